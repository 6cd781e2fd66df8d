// The entry of the part libvexo_driver_vtk (driver_vtk_internal.hpp), and
// the decorations the build adds to a "vtk" figure.
#include "vexo/builder/driver/driver_vtk_internal.hpp"

#include <vtkActor.h>
#include <vtkCubeAxesActor.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkScalarBarActor.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include "vexo/builder/driver/build_vtk.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/export/driver_vtk.h"

namespace vexo::builder::detail {

namespace {

VtkDecorations decorate(const construction::VtkMarkResult& vtk, const VizFrame& vf) {
    VtkDecorations out;
    out.axes = create_cube_axes_actor(vf);
    if (!*vtk.volume) {
        // The mark's mapper; without one, that of its actor or of the
        // first of its other actors that colours by its values (a scene
        // of streamline tubes alone).
        vtkAbstractMapper* mapper = vtk.mapper.Get();
        if (mapper == nullptr) {
            if (auto* actor = vtkActor::SafeDownCast(vtk.actor.Get())) mapper = actor->GetMapper();
        }
        for (std::size_t i = 0; mapper == nullptr && i < vtk.extra_actors.size(); ++i) {
            auto* actor = vtkActor::SafeDownCast(vtk.extra_actors[i].Get());
            vtkMapper* colouring = actor != nullptr ? actor->GetMapper() : nullptr;
            if (colouring != nullptr && colouring->GetScalarVisibility() && colouring->GetLookupTable() != nullptr) {
                mapper = colouring;
            }
        }
        const std::string& title = vtk.colour_bar_title.empty() ? vf.colorTitle : vtk.colour_bar_title;
        out.scalar_bar = create_scalar_bar(mapper, title, 12, 100, 400);
    } else {
        // A volume's colours come from its property, the host's or the
        // one of the volume the mark made.
        vtkVolumeProperty* property = vtk.volume_property.Get();
        if (property == nullptr) {
            if (auto* volume = vtkVolume::SafeDownCast(vtk.actor.Get())) property = volume->GetProperty();
        }
        const bool titled = !vf.colorTitle.empty() && vf.colorTitle != "EMPTY";
        // The bar spans the finite values the volume holds (an
        // infinite one would leave the bar the function's whole range).
        std::optional<std::array<double, 2>> values;
        if (vtk.image_data != nullptr && vtk.image_data->GetPointData() != nullptr &&
            vtk.image_data->GetPointData()->GetScalars() != nullptr) {
            double range[2];
            vtk.image_data->GetPointData()->GetScalars()->GetFiniteRange(range, 0);
            values = std::array<double, 2>{range[0], range[1]};
        }
        out.scalar_bar = create_volume_scalar_bar(property, titled ? vf.colorTitle : "Value", 12, 100, 400, values);
    }
    return out;
}

const DriverVtk kTable = {
    .to_vtk_string_array = &to_vtk_string_array,
    .set_cube_axis_labels = &set_cube_axis_labels,
    .create_cube_axes_actor = &create_cube_axes_actor,
    .fit_cube_axes_to_volume = &fit_cube_axes_to_volume,
    .create_scalar_bar = &create_scalar_bar,
    .distinct_label_format = &distinct_label_format,
    .create_lut_scalar_bar = &create_lut_scalar_bar,
    .create_volume_scalar_bar = &create_volume_scalar_bar,
    .place_scalar_bars = &place_scalar_bars,
    .decorate = &decorate,
    .scene_background = &scene_background,
    .figure_scene = &figure_scene,
    .add_figure_scene = &add_figure_scene,
    .scalar_bars_left_out = &scalar_bars_left_out,
    .write_vtk_png_in = [](const std::filesystem::path& dir, vtkRenderer* renderer, int width, int height) {
        return write_vtk_png(dir, renderer, width, height);
    },
    .write_vtk_png_into = [](const WriteFolder& dir, vtkRenderer* renderer, int width, int height) {
        return write_vtk_png(dir, renderer, width, height);
    },
    .write_vtk_png_of = [](const std::filesystem::path& dir, const std::vector<vtkProp*>& props, int width,
                           int height) { return write_vtk_png(dir, props, width, height); },
};

}  // namespace

}  // namespace vexo::builder::detail

extern "C" VEXO_DRIVER_VTK_EXPORT const vexo::builder::detail::DriverVtk* vexo_driver_vtk_part() {
    return &vexo::builder::detail::kTable;
}
