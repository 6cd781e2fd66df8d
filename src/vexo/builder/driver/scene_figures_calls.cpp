// The scene of a build's "vtk" figures (workspace_figures.hpp), made by
// the driver's VTK part (driver_vtk_internal.hpp); lists without a "vtk"
// figure are answered here, without loading it.
#include "vexo/builder/driver/driver_vtk_internal.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"

namespace vexo::builder {

std::array<double, 3> scene_background(const FigureLists& lists) {
    if (!detail::has_scalar_bar(lists)) return {0.0, 0.0, 0.0};
    return detail::driver_vtk().scene_background(lists);
}

vtkSmartPointer<vtkRenderer> figure_scene(const FigureLists& lists) {
    if (!detail::has_vtk_figure(lists)) return nullptr;
    return detail::driver_vtk().figure_scene(lists);
}

bool add_figure_scene(vtkRenderer& renderer, const FigureLists& lists) {
    if (!detail::has_vtk_figure(lists)) return false;
    return detail::driver_vtk().add_figure_scene(renderer, lists);
}

std::optional<std::string> scalar_bars_left_out(const FigureLists& lists) {
    if (!detail::has_scalar_bar(lists)) return std::nullopt;
    return detail::driver_vtk().scalar_bars_left_out(lists);
}

}  // namespace vexo::builder
