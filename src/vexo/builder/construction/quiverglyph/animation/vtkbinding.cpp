#include "vexo/builder/construction/quiverglyph/animation/vtkbinding.hpp"

#include <atomic>
#include <mutex>

#include <vtkAutoInit.h>

// The registration entry of VTK's OpenGL module (it also readies the
// module's own dependencies, such as the platform window classes). Called
// here by hand rather than through a static initialiser, so that loading
// the library registers nothing.
VTK_AUTOINIT_DECLARE(vtkRenderingOpenGL2)

namespace vexo::builder::construction::quiverglyph {

namespace {
std::atomic<bool> bound{false};
std::mutex bind_mutex;
}  // namespace

void ensure_vtk() {
    if (bound.load(std::memory_order_acquire)) return;
    const std::lock_guard lock(bind_mutex);
    if (bound.load(std::memory_order_relaxed)) return;
    VTK_AUTOINIT_CONSTRUCT(vtkRenderingOpenGL2)
    bound.store(true, std::memory_order_release);
}

bool vtk_bound() { return bound.load(std::memory_order_acquire); }

}  // namespace vexo::builder::construction::quiverglyph
