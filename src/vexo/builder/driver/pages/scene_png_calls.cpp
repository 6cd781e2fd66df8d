// scene.png (scene_png.hpp), rendered by the driver's VTK part
// (driver_vtk_internal.hpp), which is loaded on the first call.
#include "vexo/builder/driver/driver_vtk_internal.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"

namespace vexo::builder {

std::filesystem::path write_vtk_png(const std::filesystem::path& dir, vtkRenderer* renderer, int width, int height) {
    return detail::driver_vtk().write_vtk_png_in(dir, renderer, width, height);
}

std::filesystem::path write_vtk_png(const WriteFolder& dir, vtkRenderer* renderer, int width, int height) {
    return detail::driver_vtk().write_vtk_png_into(dir, renderer, width, height);
}

std::filesystem::path write_vtk_png(const std::filesystem::path& dir, const std::vector<vtkProp*>& props, int width,
                                    int height) {
    return detail::driver_vtk().write_vtk_png_of(dir, props, width, height);
}

}  // namespace vexo::builder
