// The VTK scene of a build's "vtk" figures (scene.png and a host's own
// renderer): part of the driver's VTK back end (libvexo_driver_vtk), whose
// functions vexo_workspace declares and calls through the part's table.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <vtkAbstractVolumeMapper.h>
#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkCubeAxesActor.h>
#include <vtkImageChangeInformation.h>
#include <vtkImageData.h>
#include <vtkMapper.h>
#include <vtkMath.h>
#include <vtkProp3D.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkScalarsToColors.h>
#include <vtkTransform.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include "vexo/builder/driver/build_vtk.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"

namespace vexo::builder {

namespace {

using construction::VtkMarkResult;

// A volume frame carries no x, y and z bounds, so the cube axes made from
// it enclose nothing: around a volume drawn alone they take the volume's
// box in the scene and read the image's own coordinates, those of the
// image as read (its origin and direction), which the change filter before
// the mapper drew with its origin at 0 (fit_cube_axes_to_volume). Its axes
// have no channel either: they are titled by their letter instead of
// "EMPTY".
void fit_axes_to_volume(vtkCubeAxesActor& axes, vtkVolume& volume, vtkImageData* image) {
    auto* mapper = vtkAbstractVolumeMapper::SafeDownCast(volume.GetMapper());
    if (image == nullptr && mapper != nullptr) image = vtkImageData::SafeDownCast(mapper->GetDataSetInput());
    vtkImageData* world = nullptr;
    if (mapper != nullptr && mapper->GetNumberOfInputConnections(0) > 0) {
        if (auto* change = vtkImageChangeInformation::SafeDownCast(mapper->GetInputAlgorithm())) {
            world = vtkImageData::SafeDownCast(change->GetInputDataObject(0, 0));
        }
    }
    if (image != nullptr) {
        fit_cube_axes_to_volume(axes, *image, volume.GetMatrix(), world);
        return;
    }
    double bounds[6];
    volume.GetBounds(bounds);
    axes.SetBounds(bounds);
    axes.SetXAxisRange(bounds[0], bounds[1]);
    axes.SetYAxisRange(bounds[2], bounds[3]);
    axes.SetZAxisRange(bounds[4], bounds[5]);
}

// The mappers of a VTK figure that colour by values through a lookup
// table: its own, and those of its actors.
std::vector<vtkMapper*> colouring_mappers(const construction::VtkMarkResult& result) {
    std::vector<vtkMapper*> out;
    const auto take = [&out](vtkMapper* mapper) {
        if (mapper != nullptr && mapper->GetScalarVisibility() && mapper->GetLookupTable() != nullptr &&
            std::find(out.begin(), out.end(), mapper) == out.end())
            out.push_back(mapper);
    };
    take(vtkMapper::SafeDownCast(result.mapper));
    if (auto* actor = vtkActor::SafeDownCast(result.actor)) take(actor->GetMapper());
    for (const auto& prop : result.extra_actors) {
        if (auto* actor = vtkActor::SafeDownCast(prop)) take(actor->GetMapper());
    }
    return out;
}

// The figures whose scalar bar the scene shows: of the figures that are
// not volumes and whose bars are titled alike (marks coloured by one
// field), the first one's. Each of them with the figures it stands for.
std::vector<std::vector<std::size_t>> scene_bar_groups(const FigureLists& lists) {
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < lists.scalar_bars.size() && i < lists.vizObjects.size(); ++i) {
        const auto* result = std::get_if<construction::VtkMarkResult>(&lists.vizObjects[i]);
        if (!lists.scalar_bars[i] || result == nullptr) continue;
        const char* text = lists.scalar_bars[i]->GetTitle();
        const std::string title = text != nullptr ? text : "";
        const bool shared = !result->volume.value_or(false) && !title.empty();
        const auto same = shared ? std::find(titles.begin(), titles.end(), title) : titles.end();
        if (same != titles.end()) {
            groups[static_cast<std::size_t>(same - titles.begin())].push_back(i);
            continue;
        }
        // A volume's bar is its own.
        titles.push_back(shared ? title : std::string("\n") + std::to_string(i));
        groups.push_back({i});
    }
    return groups;
}

// The figures of one group colour their values over one range, the union
// of theirs, so that one value takes one colour in every mark and the one
// bar shown reads them all.
void share_colour_range(const FigureLists& lists, const std::vector<std::size_t>& group) {
    if (group.size() < 2) return;
    std::vector<vtkMapper*> mappers;
    for (const std::size_t i : group) {
        for (vtkMapper* mapper : colouring_mappers(std::get<construction::VtkMarkResult>(lists.vizObjects[i]))) {
            mappers.push_back(mapper);
        }
    }
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (vtkMapper* mapper : mappers) {
        const double* range = mapper->GetScalarRange();
        if (!std::isfinite(range[0]) || !std::isfinite(range[1])) continue;
        low = std::min(low, range[0]);
        high = std::max(high, range[1]);
    }
    vtkScalarBarActor& bar = *lists.scalar_bars[group.front()];
    if (!(low < high) || bar.GetLookupTable() == nullptr) return;
    // The first bar's colours, stretched over the union: a colour transfer
    // function places its colours at values of its own (a mapper's range
    // does not move them), a table spreads its colours over its range.
    vtkSmartPointer<vtkScalarsToColors> shared;
    if (auto* function = vtkColorTransferFunction::SafeDownCast(bar.GetLookupTable())) {
        auto copy = vtkSmartPointer<vtkColorTransferFunction>::Take(function->NewInstance());
        copy->DeepCopy(function);
        const double* own = function->GetRange();
        const double from = own[0];
        const double span = own[1] - own[0];
        // Every node read before any moves: a node set to a new value is
        // sorted into its place, and one read after it would be moved twice.
        std::vector<std::array<double, 6>> nodes(static_cast<std::size_t>(copy->GetSize()));
        for (std::size_t k = 0; k < nodes.size(); ++k) copy->GetNodeValue(static_cast<int>(k), nodes[k].data());
        copy->RemoveAllPoints();
        for (auto& node : nodes) {
            node[0] = span > 0 ? low + (node[0] - from) / span * (high - low) : low;
            copy->AddRGBPoint(node[0], node[1], node[2], node[3], node[4], node[5]);
        }
        copy->Build();
        shared = copy;
    } else {
        shared = vtkSmartPointer<vtkScalarsToColors>::Take(bar.GetLookupTable()->NewInstance());
        shared->DeepCopy(bar.GetLookupTable());
        shared->SetRange(low, high);
    }
    for (vtkMapper* mapper : mappers) {
        mapper->SetLookupTable(shared);
        mapper->SetScalarRange(low, high);
    }
    bar.SetLookupTable(shared);
}

}  // namespace

// The room the camera leaves on every side of the props, for the labels
// and titles of the axes, as a share of the props' longest side.
constexpr double kLabelRoom = 0.12;

namespace {

void frame_scene_camera(vtkRenderer& renderer) {
    // A view from above and aside, so all three axes show: 30 degrees round
    // the y axis from +z, then 30 degrees up, y up. Everything is set from
    // the props' bounds alone, so the framing is the same whatever camera
    // the renderer held before. The camera frames the props with room
    // around them for the axes' tick labels and titles, which lie outside
    // the axes' box.
    const double azimuth = vtkMath::RadiansFromDegrees(30.0);
    const double elevation = vtkMath::RadiansFromDegrees(30.0);
    const double toward[3] = {std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
                              std::cos(elevation) * std::cos(azimuth)};
    double bounds[6];
    renderer.ComputeVisiblePropBounds(bounds);
    const bool any = vtkMath::AreBoundsInitialized(bounds);
    double centre[3] = {0.0, 0.0, 0.0};
    if (any) {
        const double longest = std::max({bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4]});
        for (int axis = 0; axis < 3; ++axis) {
            bounds[2 * axis] -= kLabelRoom * longest;
            bounds[2 * axis + 1] += kLabelRoom * longest;
            centre[axis] = 0.5 * (bounds[2 * axis] + bounds[2 * axis + 1]);
        }
    }
    vtkCamera* camera = renderer.GetActiveCamera();
    camera->SetFocalPoint(centre);
    camera->SetPosition(centre[0] + toward[0], centre[1] + toward[1], centre[2] + toward[2]);
    camera->SetViewUp(0.0, 1.0, 0.0);
    // The distance that shows the whole box, along the direction just set.
    if (any) {
        renderer.ResetCamera(bounds);
    } else {
        renderer.ResetCamera();
    }
}

}  // namespace

bool add_figure_scene(vtkRenderer& renderer, const FigureLists& lists) {
    bool added = false;
    std::vector<vtkScalarBarActor*> bars;
    const auto vtk_figures = std::count_if(lists.vizObjects.begin(), lists.vizObjects.end(), [](const auto& object) {
        return std::holds_alternative<VtkMarkResult>(object);
    });
    for (std::size_t i = 0; i < lists.vizObjects.size(); ++i) {
        const auto* result = std::get_if<VtkMarkResult>(&lists.vizObjects[i]);
        if (result == nullptr) continue;
        added = true;
        // A mark that hands over its mapper alone is drawn by an actor (or,
        // for a volume mapper, a volume) of the host's.
        if (result->actor) {
            renderer.AddViewProp(result->actor);
        } else if (auto* mapper = vtkMapper::SafeDownCast(result->mapper)) {
            auto actor = vtkSmartPointer<vtkActor>::New();
            actor->SetMapper(mapper);
            renderer.AddViewProp(actor);
        } else if (auto* volume_mapper = vtkAbstractVolumeMapper::SafeDownCast(result->mapper)) {
            auto volume = vtkSmartPointer<vtkVolume>::New();
            volume->SetMapper(volume_mapper);
            if (result->volume_property) volume->SetProperty(result->volume_property);
            if (result->volume_transform) volume->SetUserTransform(result->volume_transform);
            renderer.AddViewProp(volume);
            if (vtk_figures == 1 && i < lists.axes.size() && lists.axes[i]) fit_axes_to_volume(*lists.axes[i], *volume, result->image_data);
        }
        for (const auto& prop : result->extra_actors) {
            if (prop) renderer.AddViewProp(prop);
        }
        if (i < lists.axes.size() && lists.axes[i]) {
            lists.axes[i]->SetCamera(renderer.GetActiveCamera());
            renderer.AddViewProp(lists.axes[i]);
        }
    }
    // One bar of each colour field; each bar in a place of its own; those
    // past the scene's room stay out.
    for (const std::vector<std::size_t>& group : scene_bar_groups(lists)) {
        share_colour_range(lists, group);
        bars.push_back(lists.scalar_bars[group.front()].Get());
    }
    bars.resize(place_scalar_bars(bars));
    for (vtkScalarBarActor* bar : bars) renderer.AddViewProp(bar);
    if (added) frame_scene_camera(renderer);
    return added;
}

std::optional<std::string> scalar_bars_left_out(const FigureLists& lists) {
    std::vector<std::string> left_out;
    std::size_t bars = 0;
    for (const std::vector<std::size_t>& group : scene_bar_groups(lists)) {
        const std::size_t i = group.front();
        if (++bars <= kMaxSceneScalarBars) continue;
        const char* title = lists.scalar_bars[i]->GetTitle();
        left_out.push_back(title != nullptr && *title != '\0' ? "'" + std::string(title) + "'"
                                                               : "the bar of figure " + std::to_string(i + 1));
    }
    if (left_out.empty()) return std::nullopt;
    return fmt::format("scene.png: the scene has room for {} colour bars; {} of {} are left out: {} \u2014 build "
                       "fewer coloured VTK marks at once to see every bar",
                       kMaxSceneScalarBars, left_out.size(), bars, fmt::join(left_out, ", "));
}

namespace {

// The relative luminance of an sRGB colour of channels 0..1 (WCAG).
double luminance(const double rgb[3]) {
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    double out = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double c = rgb[i] <= 0.04045 ? rgb[i] / 12.92 : std::pow((rgb[i] + 0.055) / 1.055, 2.4);
        out += weights[i] * c;
    }
    return out;
}

}  // namespace

std::array<double, 3> scene_background(const FigureLists& lists) {
    constexpr std::array<double, 3> kBlack = {0.0, 0.0, 0.0};
    std::vector<double> ends;  // the luminances of the bars' end colours
    for (const auto& bar : lists.scalar_bars) {
        vtkScalarsToColors* colours = bar ? bar->GetLookupTable() : nullptr;
        if (colours == nullptr) continue;
        const double* range = colours->GetRange();
        for (const double end : {range[0], range[1]}) {
            double rgb[3];
            colours->GetColor(end, rgb);
            ends.push_back(luminance(rgb));
        }
    }
    const auto least = [&](const std::array<double, 3>& background) {
        const double behind = luminance(background.data());
        double out = std::numeric_limits<double>::infinity();
        for (const double end : ends) out = std::min(out, (std::max(end, behind) + 0.05) / (std::min(end, behind) + 0.05));
        return out;
    };
    return !ends.empty() && least(SCENE_BACKGROUND) > least(kBlack) ? SCENE_BACKGROUND : kBlack;
}

vtkSmartPointer<vtkRenderer> figure_scene(const FigureLists& lists) {
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    renderer->SetBackground(scene_background(lists).data());
    if (!add_figure_scene(*renderer, lists)) return nullptr;
    return renderer;
}

}  // namespace vexo::builder
