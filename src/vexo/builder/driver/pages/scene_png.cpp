#include "vexo/builder/driver/pages/scene_png.hpp"

#include <fmt/format.h>
#include <vtkCamera.h>
#include <vtkPNGWriter.h>
#include <vtkProp.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWindowToImageFilter.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "vexo/core/errors.hpp"
#include "vexo/core/gl_driver.hpp"

namespace vexo::builder {

namespace fs = std::filesystem;

namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, CloseDisplay>;

// VTK's render window here is an X window, and VTK ends the process when it
// cannot reach the X server: find out first, and say what is missing. The
// window is then given this connection, not left to open one of its own: an
// X server with no client left resets, and a second connection opened just
// after the first one closed can find it resetting and fail.
DisplayConnection open_x_display() {
    DisplayConnection display(XOpenDisplay(nullptr));
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        throw RuntimeError(fmt::format(
            "scene.png needs an X display, and the display '{}' cannot be opened (on a machine without a screen, "
            "run under xvfb-run)",
            name != nullptr ? name : ""));
    }
    return display;
}

fs::path render_to_png(const WriteFolder& dir, vtkRenderer* scene, int width, int height) {
    if (width < 1 || height < 1) {
        throw ValueError(fmt::format("a scene picture needs a size of at least 1 x 1, not {} x {}", width, height));
    }
    // Declared before the window, so that it closes after the window is gone.
    const DisplayConnection display = open_x_display();
    auto window = vtkSmartPointer<vtkRenderWindow>::New();
    window->SetDisplayId(display.get());
    window->SetOffScreenRendering(1);
    window->SetMultiSamples(0);
    window->SetSize(width, height);
    window->AddRenderer(scene);
    window->Render();
    keep_gl_driver_loaded();  // see gl_driver.hpp

    auto grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
    grab->SetInput(window);
    grab->SetInputBufferTypeToRGB();
    grab->ReadFrontBufferOff();
    grab->Update();

    // The picture is made in memory and written like every other file, so
    // no name in the folder is opened by the PNG writer.
    const fs::path path = dir.path() / "scene.png";
    auto writer = vtkSmartPointer<vtkPNGWriter>::New();
    writer->WriteToMemoryOn();
    writer->SetInputConnection(grab->GetOutputPort());
    writer->Write();
    const unsigned long failed = writer->GetErrorCode();
    window->RemoveRenderer(scene);
    window->Finalize();
    vtkUnsignedCharArray* bytes = writer->GetResult();
    if (failed != 0 || bytes == nullptr || bytes->GetNumberOfValues() == 0) {
        throw RuntimeError(fmt::format("cannot write {}: the PNG writer failed", path.string()));
    }
    dir.write("scene.png", std::string_view(reinterpret_cast<const char*>(bytes->GetPointer(0)),
                                            static_cast<std::size_t>(bytes->GetNumberOfValues())));
    return path;
}

}  // namespace

fs::path write_vtk_png(const WriteFolder& dir, vtkRenderer* renderer, int width, int height) {
    if (renderer == nullptr) throw ValueError("a scene picture needs a renderer");
    // A renderer of its own, sharing the caller's camera and props, so the
    // caller's renderer may stay in its own window.
    auto scene = vtkSmartPointer<vtkRenderer>::New();
    scene->SetActiveCamera(renderer->GetActiveCamera());
    scene->SetBackground(renderer->GetBackground());
    scene->SetBackground2(renderer->GetBackground2());
    scene->SetGradientBackground(renderer->GetGradientBackground());
    vtkPropCollection* props = renderer->GetViewProps();
    props->InitTraversal();
    while (vtkProp* prop = props->GetNextProp()) scene->AddViewProp(prop);
    return render_to_png(dir, scene, width, height);
}

fs::path write_vtk_png(const fs::path& dir, vtkRenderer* renderer, int width, int height) {
    if (renderer == nullptr) throw ValueError("a scene picture needs a renderer");
    return write_vtk_png(WriteFolder(dir, WriteFolder::Missing::Create, WriteFolder::Owner::Own), renderer, width, height);
}

fs::path write_vtk_png(const fs::path& dir, const std::vector<vtkProp*>& props, int width, int height) {
    auto scene = vtkSmartPointer<vtkRenderer>::New();
    for (vtkProp* prop : props) {
        if (prop != nullptr) scene->AddViewProp(prop);
    }
    scene->ResetCamera();
    return render_to_png(WriteFolder(dir, WriteFolder::Missing::Create, WriteFolder::Owner::Own), scene, width, height);
}

}  // namespace vexo::builder
