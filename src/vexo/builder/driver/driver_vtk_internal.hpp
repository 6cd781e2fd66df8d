// The VTK back end of the build driver and its pages: the part
// libvexo_driver_vtk, loaded the first time a build draws a "vtk" figure
// (vexo::load_part), so that a build of ECharts, deck.gl, graph or HTML
// figures starts without VTK's rendering libraries (OpenGL, GLEW, X11,
// FreeType, the image writers). It holds the decorations of a "vtk"
// figure (build_vtk.hpp), the scene of a build's "vtk" figures
// (workspace_figures.hpp) and scene.png (pages/scene_png.hpp); the
// libraries that declare those functions (vexo_build, vexo_workspace,
// vexo_figurepages) define them by calling this table.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The complete types of the smart pointers the table passes (declarations
// only: nothing of theirs is called here).
#include <vtkCubeAxesActor.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>

#include "vexo/_extras.hpp"
#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/files.hpp"

class vtkAbstractMapper;
class vtkImageData;
class vtkMatrix4x4;
class vtkProp;
class vtkScalarsToColors;
class vtkVolumeProperty;

namespace vexo::builder::detail {

// What the build adds to a "vtk" figure: its cube axes and, unless its
// result draws nothing that colours by value, its scalar bar.
struct VtkDecorations {
    vtkSmartPointer<vtkCubeAxesActor> axes;
    vtkSmartPointer<vtkScalarBarActor> scalar_bar;
};

struct DriverVtk {
    // build_vtk.hpp
    vtkSmartPointer<vtkStringArray> (*to_vtk_string_array)(const std::vector<std::string>&);
    void (*set_cube_axis_labels)(vtkCubeAxesActor&, int, const std::vector<std::string>&);
    vtkSmartPointer<vtkCubeAxesActor> (*create_cube_axes_actor)(const VizFrame&);
    void (*fit_cube_axes_to_volume)(vtkCubeAxesActor&, vtkImageData&, vtkMatrix4x4*, vtkImageData*);
    vtkSmartPointer<vtkScalarBarActor> (*create_scalar_bar)(vtkAbstractMapper*, const std::string&, int, int, int);
    std::string (*distinct_label_format)(double, double, int);
    vtkSmartPointer<vtkScalarBarActor> (*create_lut_scalar_bar)(vtkScalarsToColors*, const std::string&, int, int,
                                                                int);
    vtkSmartPointer<vtkScalarBarActor> (*create_volume_scalar_bar)(vtkVolumeProperty*, const std::string&, int, int,
                                                                   int, std::optional<std::array<double, 2>>);
    std::size_t (*place_scalar_bars)(const std::vector<vtkScalarBarActor*>&);
    // The decorations of the "vtk" figure `result` of the frame `vf`: the
    // cube axes around its geometry; the scalar bar over the colours of
    // its mapper (that of its actor, or of the first of its other actors
    // that colours by value) titled by its own title or the frame's
    // colour title, or for a volume over its property's colours across
    // the finite values of its image.
    VtkDecorations (*decorate)(const construction::VtkMarkResult& result, const VizFrame& vf);
    // workspace_figures.hpp
    std::array<double, 3> (*scene_background)(const FigureLists&);
    vtkSmartPointer<vtkRenderer> (*figure_scene)(const FigureLists&);
    bool (*add_figure_scene)(vtkRenderer&, const FigureLists&);
    std::optional<std::string> (*scalar_bars_left_out)(const FigureLists&);
    // pages/scene_png.hpp
    std::filesystem::path (*write_vtk_png_in)(const std::filesystem::path&, vtkRenderer*, int, int);
    std::filesystem::path (*write_vtk_png_into)(const WriteFolder&, vtkRenderer*, int, int);
    std::filesystem::path (*write_vtk_png_of)(const std::filesystem::path&, const std::vector<vtkProp*>&, int, int);
};

// The part's table (loaded once; ImportError with the install hint when
// VTK's libraries are missing).
inline const DriverVtk& driver_vtk() {
    static const DriverVtk& table = load_part<DriverVtk>("driver_vtk");
    return table;
}

// Whether the lists hold a "vtk" figure, or a scalar bar: what a build of
// other figures leaves without loading the part.
inline bool has_vtk_figure(const FigureLists& lists) {
    for (const auto& object : lists.vizObjects) {
        if (std::holds_alternative<construction::VtkMarkResult>(object)) return true;
    }
    return false;
}
inline bool has_scalar_bar(const FigureLists& lists) {
    for (const auto& bar : lists.scalar_bars) {
        if (bar) return true;
    }
    return false;
}

}  // namespace vexo::builder::detail
