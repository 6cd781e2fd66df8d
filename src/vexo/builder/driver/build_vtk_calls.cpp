// The decorations of "vtk" figures (build_vtk.hpp), drawn by the driver's
// VTK part (driver_vtk_internal.hpp), which is loaded on the first call.
#include "vexo/builder/driver/build_vtk.hpp"
#include "vexo/builder/driver/driver_vtk_internal.hpp"

namespace vexo::builder {

vtkSmartPointer<vtkStringArray> to_vtk_string_array(const std::vector<std::string>& texts) {
    return detail::driver_vtk().to_vtk_string_array(texts);
}

void set_cube_axis_labels(vtkCubeAxesActor& axes, int axis, const std::vector<std::string>& labels) {
    detail::driver_vtk().set_cube_axis_labels(axes, axis, labels);
}

vtkSmartPointer<vtkCubeAxesActor> create_cube_axes_actor(const VizFrame& frame) {
    return detail::driver_vtk().create_cube_axes_actor(frame);
}

void fit_cube_axes_to_volume(vtkCubeAxesActor& axes, vtkImageData& image, vtkMatrix4x4* placement,
                             vtkImageData* world) {
    detail::driver_vtk().fit_cube_axes_to_volume(axes, image, placement, world);
}

vtkSmartPointer<vtkScalarBarActor> create_scalar_bar(vtkAbstractMapper* mapper, const std::string& title,
                                                     int font_size, int width_pixels, int height_pixels) {
    return detail::driver_vtk().create_scalar_bar(mapper, title, font_size, width_pixels, height_pixels);
}

std::string distinct_label_format(double low, double high, int count) {
    return detail::driver_vtk().distinct_label_format(low, high, count);
}

vtkSmartPointer<vtkScalarBarActor> create_lut_scalar_bar(vtkScalarsToColors* lut, const std::string& title,
                                                         int font_size, int width_pixels, int height_pixels) {
    return detail::driver_vtk().create_lut_scalar_bar(lut, title, font_size, width_pixels, height_pixels);
}

vtkSmartPointer<vtkScalarBarActor> create_volume_scalar_bar(vtkVolumeProperty* property, const std::string& title,
                                                            int font_size, int width_pixels, int height_pixels,
                                                            std::optional<std::array<double, 2>> data_range) {
    return detail::driver_vtk().create_volume_scalar_bar(property, title, font_size, width_pixels, height_pixels,
                                                         data_range);
}

std::size_t place_scalar_bars(const std::vector<vtkScalarBarActor*>& bars) {
    return detail::driver_vtk().place_scalar_bars(bars);
}

}  // namespace vexo::builder
