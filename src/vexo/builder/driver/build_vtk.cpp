/*
 * Sets up the axes box and the colour bars that accompany a VTK scene. create_cube_axes_actor
 * dresses an actor from a frame's fields, and fit_cube_axes_to_volume fits an actor to an image,
 * replacing its bounds and ranges. Both share the table of setters, the helper that attaches label
 * arrays and drops them again when the actor is deleted, and the search for a number format that
 * tells neighbouring ticks apart. The functions that create colour bars end in
 * create_lut_scalar_bar, which uses the same search; place_scalar_bars then stacks finished bars
 * at the right of the viewport.
 */
#include "vexo/builder/driver/build_vtk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <vtkCallbackCommand.h>
#include <vtkColorTransferFunction.h>
#include <vtkCubeAxesActor.h>
#include <vtkImageData.h>
#include <vtkMath.h>
#include <vtkMatrix3x3.h>
#include <vtkMatrix4x4.h>
#include <vtkMapper.h>
#include <vtkScalarBarActor.h>
#include <vtkScalarsToColors.h>
#include <vtkStringArray.h>
#include <vtkVolumeProperty.h>
#include <vtkTextProperty.h>

#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder {

namespace {

double bound_value(const Json& bound) {
    if (!bound.is_number()) throw ValueError("axis bound is not a number: " + bound.dump());
    return bound.get<double>();
}

// The smallest and largest finite value, or 0 and 0 without one.
std::array<double, 2> data_extremes(const Column& values) {
    const auto span = finite_span_of(values);
    return span ? std::array<double, 2>{span->first, span->second} : std::array<double, 2>{0.0, 0.0};
}

// VTK names its setters by axis, so pointers to them let one loop handle X, Y and Z by index.
struct AxisSetters {
    void (vtkCubeAxesActor::*range)(double, double);
    void (vtkCubeAxesActor::*minor_ticks)(vtkTypeBool);
    void (vtkCubeAxesActor::*title)(const char*);
    std::string_view date_format;
};

// Built on the first call and shared afterwards. The entries have to stay in the order of
// detail::AXES and of VTK's axis numbers, since one index reads all of them. The Z date format
// leaves out the time of day.
const std::array<AxisSetters, 3>& axis_setters() {
    static const std::array<AxisSetters, 3> setters = {{
        {&vtkCubeAxesActor::SetXAxisRange, &vtkCubeAxesActor::SetXAxisMinorTickVisibility,
         &vtkCubeAxesActor::SetXTitle, "%Y-%m-%d %H:%M"},
        {&vtkCubeAxesActor::SetYAxisRange, &vtkCubeAxesActor::SetYAxisMinorTickVisibility,
         &vtkCubeAxesActor::SetYTitle, "%Y-%m-%d %H:%M"},
        {&vtkCubeAxesActor::SetZAxisRange, &vtkCubeAxesActor::SetZAxisMinorTickVisibility,
         &vtkCubeAxesActor::SetZTitle, "%Y-%m-%d"},
    }};
    return setters;
}

// VTK's own scaling of the numbers along the axes (a power of ten in the
// title) reads a narrow range far from zero alike ("1.00001" for 1000010
// and 1000014): when an axis's range is such, the axes read numbers with
// digits enough for about ten ticks on each axis. Otherwise VTK's labels
// stay as they are.
void label_apart(vtkCubeAxesActor& axes, const std::array<std::array<double, 2>, 3>& ranges) {
    std::array<std::string, 3> formats;
    bool plain = true;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        formats[axis] = distinct_label_format(ranges[axis][0], ranges[axis][1], 11);
        // The literal has to equal kDefault in distinct_label_format. If the two drifted apart, an
        // ordinary range would no longer count as plain and VTK's scaling would be switched off
        // for it.
        plain = plain && formats[axis] == "%-#6.3g";
    }
    if (plain) return;
    axes.SetLabelScaling(false, 0, 0, 0);
    axes.SetXLabelFormat(formats[0].c_str());
    axes.SetYLabelFormat(formats[1].c_str());
    axes.SetZLabelFormat(formats[2].c_str());
}

}  // namespace

vtkSmartPointer<vtkStringArray> to_vtk_string_array(const std::vector<std::string>& texts) {
    auto array = vtkSmartPointer<vtkStringArray>::New();
    array->SetNumberOfValues(static_cast<vtkIdType>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) array->SetValue(static_cast<vtkIdType>(i), texts[i]);
    return array;
}

void set_cube_axis_labels(vtkCubeAxesActor& axes, int axis, const std::vector<std::string>& labels) {
    // One command for every actor: added once to each, it drops the
    // actor's labels while the actor is still whole.
    static vtkCallbackCommand* const release = [] {
        vtkCallbackCommand* command = vtkCallbackCommand::New();
        command->SetCallback([](vtkObject* caller, unsigned long, void*, void*) {
            auto* actor = static_cast<vtkCubeAxesActor*>(caller);
            for (int a = 0; a < 3; ++a) actor->SetAxisLabels(a, nullptr);
        });
        return command;
    }();
    // Labels may be set for up to three axes of one actor; the check keeps it at a single
    // observer.
    if (!axes.HasObserver(vtkCommand::DeleteEvent, release)) axes.AddObserver(vtkCommand::DeleteEvent, release);
    axes.SetAxisLabels(axis, to_vtk_string_array(labels));
}

// The work runs in stages: bounds and ranges, the scaled box, number formats, labels for discrete
// and then date axes, and last titles and look. Dates come after names, so an axis that is both
// discrete and DATETIME ends with date labels.
vtkSmartPointer<vtkCubeAxesActor> create_cube_axes_actor(const VizFrame& frame) {
    auto actor = vtkSmartPointer<vtkCubeAxesActor>::New();
    std::array<std::array<double, 2>, 3> bounds{};
    for (int axis = 0; axis < 3; ++axis) {
        const ConstAxisFields fields = frame.axis(detail::AXES[axis]);
        // An end the field does not declare (null) takes the data's extreme.
        const std::array<double, 2> data = data_extremes(frame.values_of(detail::AXES[axis]));
        // Each end is settled alone: bounds of null and 10 over data from 2 to 7 give 2 to 10.
        bounds[axis] = {fields.bounds[0].is_null() ? data[0] : bound_value(fields.bounds[0]),
                        fields.bounds[1].is_null() ? data[1] : bound_value(fields.bounds[1])};
        (actor.Get()->*axis_setters()[axis].range)(bounds[axis][0], bounds[axis][1]);
    }
    double box[6];
    for (int axis = 0; axis < 3; ++axis) {
        const double scaling = frame.axis(detail::AXES[axis]).scaling;
        // The box is in scene units while the range set above stays in data units: bounds of 0 and
        // 100 with a scaling of 0.01 draw a box from 0 to 1 whose labels run from 0 to 100.
        box[2 * axis] = bounds[axis][0] * scaling;
        box[2 * axis + 1] = bounds[axis][1] * scaling;
    }
    actor->SetBounds(box);
    // Axes that show names or dates of their own set no number format.
    std::array<std::array<double, 2>, 3> numeric = bounds;
    for (int axis = 0; axis < 3; ++axis) {
        const ConstAxisFields fields = frame.axis(detail::AXES[axis]);
        if ((fields.isDiscrete && !fields.discreteLabels.empty()) || fields.dataType == "DATETIME") {
            // Eleven labels from 0 to 1 lie 0.1 apart and read well with three digits, so this
            // axis does not push label_apart away from VTK's scaling.
            numeric[static_cast<std::size_t>(axis)] = {0.0, 1.0};
        }
    }
    label_apart(*actor, numeric);
    for (int axis = 0; axis < 3; ++axis) {
        const ConstAxisFields fields = frame.axis(detail::AXES[axis]);
        if (fields.isDiscrete && !fields.discreteLabels.empty()) {
            set_cube_axis_labels(*actor, axis, fields.discreteLabels);
            (actor.Get()->*axis_setters()[axis].minor_ticks)(false);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (frame.axis(detail::AXES[axis]).dataType != "DATETIME") continue;
        const double lower = bounds[axis][0];
        // Three steps give four ticks: 0 to 300 is labelled at 0, 100, 200 and 300. The last tick
        // takes the bound itself, which avoids the rounding of adding three steps.
        const double step = (bounds[axis][1] - lower) / 3.0;
        const std::vector<double> ticks = {lower, lower + step, lower + 2.0 * step, bounds[axis][1]};
        const std::vector<std::string> labels = ns_to_str(ticks, std::string(axis_setters()[axis].date_format));
        set_cube_axis_labels(*actor, axis, labels);
        (actor.Get()->*axis_setters()[axis].minor_ticks)(false);
    }
    for (int axis = 0; axis < 3; ++axis) {
        (actor.Get()->*axis_setters()[axis].title)(frame.axis(detail::AXES[axis]).title.c_str());
    }
    actor->SetFlyModeToOuterEdges();
    actor->SetInertia(2);
    actor->SetTickLocationToOutside();
    actor->SetScreenSize(8.0);
    actor->SetLabelOffset(40);
    actor->SetEnableViewAngleLOD(false);
    return actor;
}

// Works out in turn the box the image fills in the scene, the linear link from scene coordinates
// to the labelled ones, and from both the range each axis shows. image and placement decide where
// things are drawn; world, when given, decides only what the labels read. Where the link mixes
// axes, the labels give up the image's coordinates and read the scene's box instead.
void fit_cube_axes_to_volume(vtkCubeAxesActor& axes, vtkImageData& image, vtkMatrix4x4* placement,
                             vtkImageData* world) {
    vtkImageData& own = world != nullptr ? *world : image;
    const auto place = [&](const double point[3], double out[3]) {
        if (placement == nullptr) {
            std::copy(point, point + 3, out);
            return;
        }
        // The 1.0 lets the matrix translate the point. The fourth result is dropped, so placement
        // has to be affine, without perspective.
        const double in[4] = {point[0], point[1], point[2], 1.0};
        double moved[4];
        placement->MultiplyPoint(in, moved);
        std::copy(moved, moved + 3, out);
    };
    // Where the scene draws an index, and where the image's own
    // coordinates put it.
    const auto scene_of = [&](const double index[3], double out[3]) {
        double drawn[3];
        image.TransformContinuousIndexToPhysicalPoint(index, drawn);
        place(drawn, out);
    };
    int extent[6];
    image.GetExtent(extent);
    double box[6] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                     std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                     std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    // The three bits of corner choose the low or high end per axis: corner 5 (binary 101) takes
    // extent[1], extent[2] and extent[5]. All eight are needed, since a rotation can make any of
    // them the outermost.
    for (int corner = 0; corner < 8; ++corner) {
        const double index[3] = {static_cast<double>(extent[corner & 1]),
                                 static_cast<double>(extent[2 + ((corner >> 1) & 1)]),
                                 static_cast<double>(extent[4 + ((corner >> 2) & 1)])};
        double scene[3];
        scene_of(index, scene);
        for (int axis = 0; axis < 3; ++axis) {
            box[2 * axis] = std::min(box[2 * axis], scene[axis]);
            box[2 * axis + 1] = std::max(box[2 * axis + 1], scene[axis]);
        }
    }
    axes.SetBounds(box);

    // How the image's coordinates follow the scene's: K = (d world / d
    // index) · (d scene / d index)⁻¹. Where K is diagonal each scene axis
    // reads one coordinate of the image, counted up or (K negative) down.
    const double origin[3] = {static_cast<double>(extent[0]), static_cast<double>(extent[2]),
                              static_cast<double>(extent[4])};
    double scene0[3];
    double world0[3];
    scene_of(origin, scene0);
    own.TransformContinuousIndexToPhysicalPoint(origin, world0);
    double scene_steps[3][3];
    double world_steps[3][3];
    for (int column = 0; column < 3; ++column) {
        double index[3] = {origin[0], origin[1], origin[2]};
        // The mapping is linear, so one index step gives the exact column of the derivative, even
        // where the image is a single slice thick and the step leaves its extent.
        index[column] += 1.0;
        double scene[3];
        double coordinates[3];
        scene_of(index, scene);
        own.TransformContinuousIndexToPhysicalPoint(index, coordinates);
        for (int row = 0; row < 3; ++row) {
            scene_steps[row][column] = scene[row] - scene0[row];
            world_steps[row][column] = coordinates[row] - world0[row];
        }
    }
    double inverse[3][3];
    // The inverse is taken before anything is known about scene_steps; the determinant test in
    // aligned keeps the result for a singular one from being used.
    vtkMath::Invert3x3(scene_steps, inverse);
    double follow[3][3];
    vtkMath::Multiply3x3(world_steps, inverse, follow);
    double largest = 0.0;
    for (const auto& row : follow) {
        for (const double value : row) largest = std::max(largest, std::fabs(value));
    }
    bool aligned = std::isfinite(largest) && largest > 0.0 && std::fabs(vtkMath::Determinant3x3(scene_steps)) > 0.0;
    for (int row = 0; aligned && row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The comparison is negated so that a NaN counts as a failure; std::max above passes
            // over one without notice.
            if (row != column && !(std::fabs(follow[row][column]) <= 1e-9 * largest)) aligned = false;
        }
        if (!(std::fabs(follow[row][row]) > 1e-9 * largest)) aligned = false;
    }
    std::array<double, 3> sign{1.0, 1.0, 1.0};
    std::array<std::array<double, 2>, 3> ranges{};
    for (int axis = 0; axis < 3; ++axis) {
        const auto at = static_cast<std::size_t>(axis);
        double a = box[2 * axis];
        double b = box[2 * axis + 1];
        if (aligned) {
            sign[at] = follow[axis][axis] < 0 ? -1.0 : 1.0;
            // Follows the box ends from the origin index. With world0 at 100, scene0 at 0 and a
            // follow of -2, a box from 0 to 10 gives 100 and 80: sign is -1 and the range is
            // stored as 80 to 100.
            a = world0[axis] + follow[axis][axis] * (a - scene0[axis]);
            b = world0[axis] + follow[axis][axis] * (b - scene0[axis]);
        }
        ranges[at] = {std::min(a, b), std::max(a, b)};
        (axes.*axis_setters()[at].range)(ranges[at][0], ranges[at][1]);
    }
    // VTK's cube axes cannot count down along an axis (their oriented
    // bounds label the box's own coordinates): a mirrored axis labels its
    // ticks itself, from the far end of its range at the box's low side.
    // VTK spreads labels of its own evenly over the axis when they are
    // fewer than the ticks it would draw, at least five.
    axes.SetUseOrientedBounds(0);
    std::array<std::array<double, 2>, 3> numeric = ranges;
    for (int axis = 0; axis < 3; ++axis) {
        const auto at = static_cast<std::size_t>(axis);
        if (sign[at] > 0) continue;
        constexpr int kLabels = 4;
        const double high = ranges[at][1];
        // Four labels span three steps: for 80 to 100 the step is 6.67, and the texts are 100.,
        // 93.3, 86.7 and 80.0, from the box's low side up.
        const double step = (ranges[at][1] - ranges[at][0]) / (kLabels - 1);
        const std::string format = distinct_label_format(ranges[at][0], ranges[at][1], kLabels);
        std::vector<std::string> labels;
        for (int k = 0; k < kLabels; ++k) {
            char text[64];
            std::snprintf(text, sizeof text, format.c_str(), high - step * k);
            std::string label(text);
            // The default format pads to six characters, so trailing blanks would otherwise become
            // part of the label.
            label.erase(label.find_last_not_of(' ') + 1);
            labels.push_back(label);
        }
        set_cube_axis_labels(axes, axis, labels);
        (axes.*axis_setters()[at].minor_ticks)(false);
        numeric[at] = {0.0, 1.0};  // labelled above: no format of its own
    }
    label_apart(axes, numeric);
    // A null, empty or "EMPTY" title counts as no title and gets the axis letter; a title set
    // earlier is kept.
    const auto letter = [](const char* title, const char* fallback) {
        return title == nullptr || *title == '\0' || std::string_view(title) == "EMPTY" ? fallback : title;
    };
    axes.SetXTitle(letter(axes.GetXTitle(), "X"));
    axes.SetYTitle(letter(axes.GetYTitle(), "Y"));
    axes.SetZTitle(letter(axes.GetZTitle(), "Z"));
}

vtkSmartPointer<vtkScalarBarActor> create_scalar_bar(vtkAbstractMapper* mapper, const std::string& title,
                                                     int font_size, int width_pixels, int height_pixels) {
    if (mapper == nullptr) return nullptr;
    // Volume mappers derive from vtkAbstractMapper but not from vtkMapper, so they end in the
    // TypeError; create_volume_scalar_bar works from the volume's property instead.
    auto* colour_mapper = vtkMapper::SafeDownCast(mapper);
    if (colour_mapper == nullptr) {
        throw TypeError(std::string("the mapper ") + mapper->GetClassName() + " has no lookup table");
    }
    return create_lut_scalar_bar(colour_mapper->GetLookupTable(), title, font_size, width_pixels, height_pixels);
}

std::size_t place_scalar_bars(const std::vector<vtkScalarBarActor*>& bars) {
    std::vector<vtkScalarBarActor*> shown;
    for (vtkScalarBarActor* bar : bars) {
        // Bars past the limit are neither moved nor hidden, and the returned count leaves them
        // out; a null takes up no place.
        if (bar != nullptr && shown.size() < kMaxSceneScalarBars) shown.push_back(bar);
    }
    if (shown.empty()) return 0;
    // The strip's share of the viewport, and the gap between two bars
    // (room for the title of the bar below).
    constexpr double kLeft = 0.82;
    constexpr double kWidth = 0.17;
    constexpr double kBottom = 0.05;
    constexpr double kTop = 0.95;
    constexpr double kGap = 0.04;
    const auto count = static_cast<double>(shown.size());
    // Two bars get (0.90 - 0.04) / 2 = 0.43 each, with bottoms at 0.52 and 0.05: the first bar
    // stands on top and the last ends at kBottom.
    const double height = (kTop - kBottom - (count - 1.0) * kGap) / count;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const double bottom = kTop - static_cast<double>(k + 1) * height - static_cast<double>(k) * kGap;
        shown[k]->GetPositionCoordinate()->SetCoordinateSystemToNormalizedViewport();
        shown[k]->SetPosition(kLeft, bottom);
        // Position2 is measured from Position, so these are a width and a height, not a corner.
        shown[k]->SetPosition2(kWidth, height);
    }
    return shown.size();
}

vtkSmartPointer<vtkScalarBarActor> create_volume_scalar_bar(vtkVolumeProperty* property, const std::string& title,
                                                            int font_size, int width_pixels, int height_pixels,
                                                            std::optional<std::array<double, 2>> data_range) {
    // A property in grey has a scalar opacity and a grey level, no colours.
    if (property == nullptr || property->GetColorChannels(0) != 3) return nullptr;
    vtkColorTransferFunction* colours = property->GetRGBTransferFunction(0);
    // Without a usable range the bar shows the whole function. Null colours come this way too, and
    // create_lut_scalar_bar turns them into a null bar.
    if (colours == nullptr || !data_range || !std::isfinite((*data_range)[0]) || !std::isfinite((*data_range)[1]) ||
        !((*data_range)[0] < (*data_range)[1])) {
        return create_lut_scalar_bar(colours, title, font_size, width_pixels, height_pixels);
    }
    // A copy of the colours cut to the values' range: the bar's ends are the
    // data's, each in the colour its value is drawn in; the volume keeps its
    // own function.
    auto shown = vtkSmartPointer<vtkColorTransferFunction>::New();
    shown->DeepCopy(colours);
    double range[2] = {(*data_range)[0], (*data_range)[1]};
    // AdjustRange drops the points outside and puts one at each end: colours over 0 to 1000 with
    // data from 200 to 600 give a bar from 200 to 600.
    shown->AdjustRange(range);
    return create_lut_scalar_bar(shown, title, font_size, width_pixels, height_pixels);
}

vtkSmartPointer<vtkScalarBarActor> create_lut_scalar_bar(vtkScalarsToColors* lut, const std::string& title,
                                                     int font_size, int width_pixels, int height_pixels) {
    if (lut == nullptr) return nullptr;
    auto bar = vtkSmartPointer<vtkScalarBarActor>::New();
    bar->SetLookupTable(lut);
    bar->SetTitle(title.c_str());
    bar->SetNumberOfLabels(5);
    bar->SetVerticalTitleSeparation(8);
    vtkTextProperty* labels = bar->GetLabelTextProperty();
    labels->SetFontSize(font_size);
    labels->SetFontFamilyToArial();
    labels->BoldOff();
    labels->ItalicOff();
    labels->ShadowOff();
    vtkTextProperty* heading = bar->GetTitleTextProperty();
    heading->SetFontSize(font_size + 2);
    heading->SetFontFamilyToArial();
    heading->BoldOn();
    heading->ItalicOff();
    heading->ShadowOff();
    bar->SetMaximumWidthInPixels(width_pixels);
    bar->SetMaximumHeightInPixels(height_pixels);
    const double* range = lut->GetRange();
    if (range != nullptr) {
        // The label count is read back from the bar, so the format is tested for as many labels as
        // the bar is set to show.
        const std::string format = distinct_label_format(range[0], range[1], bar->GetNumberOfLabels());
        if (format != bar->GetLabelFormat()) bar->SetLabelFormat(format.c_str());
    }
    return bar;
}

// Tries formats from short to long and returns the first under which count evenly spaced labels
// can be told apart. For 1000010 to 1000014 with 11 labels the step is 0.4 and the allowed error
// 0.02: three digits read 1.00e+06, seven still lose the .4, and eight give 1000010.4, so the
// answer is %-#.8g.
std::string distinct_label_format(double low, double high, int count) {
    constexpr const char* kDefault = "%-#6.3g";  // VTK's own
    // A single label, an empty or reversed range or a non-finite end leaves nothing to tell apart;
    // dividing by count - 1 also needs at least two.
    if (count < 2 || !std::isfinite(low) || !std::isfinite(high) || !(high > low)) return kDefault;
    const double step = (high - low) / static_cast<double>(count - 1);
    // Texts that differ, each within a twentieth of a step of its value.
    const auto reads_apart = [&](const char* format) {
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) {
            const double value = low + step * static_cast<double>(i);
            char text[128];
            std::snprintf(text, sizeof text, format, value);
            // strtod stops at the padding blanks, so text in the default format can be read back
            // as it is.
            if (!(std::fabs(std::strtod(text, nullptr) - value) <= step / 20.0)) return false;
            texts.emplace_back(text);
        }
        std::sort(texts.begin(), texts.end());
        return std::adjacent_find(texts.begin(), texts.end()) == texts.end();
    };
    if (reads_apart(kDefault)) return kDefault;
    // More significant digits, up to what a double holds.
    for (int digits = 4; digits <= 17; ++digits) {
        const std::string format = "%-#." + std::to_string(digits) + "g";
        if (reads_apart(format.c_str())) return format;
    }
    // Reached when the step is finer than doubles near these values can tell apart.
    return "%-#.17g";
}

}  // namespace vexo::builder
