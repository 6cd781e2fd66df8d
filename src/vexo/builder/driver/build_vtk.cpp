#include "vexo/builder/driver/build_vtk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include <vtkColorTransferFunction.h>
#include <vtkCubeAxesActor.h>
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

struct AxisSetters {
    void (vtkCubeAxesActor::*range)(double, double);
    void (vtkCubeAxesActor::*minor_ticks)(vtkTypeBool);
    void (vtkCubeAxesActor::*title)(const char*);
    std::string_view date_format;
};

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

}  // namespace

vtkSmartPointer<vtkStringArray> to_vtk_string_array(const std::vector<std::string>& texts) {
    auto array = vtkSmartPointer<vtkStringArray>::New();
    array->SetNumberOfValues(static_cast<vtkIdType>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) array->SetValue(static_cast<vtkIdType>(i), texts[i]);
    return array;
}

vtkSmartPointer<vtkCubeAxesActor> create_cube_axes_actor(const VizFrame& frame) {
    auto actor = vtkSmartPointer<vtkCubeAxesActor>::New();
    std::array<std::array<double, 2>, 3> bounds{};
    for (int axis = 0; axis < 3; ++axis) {
        const ConstAxisFields fields = frame.axis(detail::AXES[axis]);
        // An end the field does not declare (null) takes the data's extreme.
        const std::array<double, 2> data = data_extremes(frame.values_of(detail::AXES[axis]));
        bounds[axis] = {fields.bounds[0].is_null() ? data[0] : bound_value(fields.bounds[0]),
                        fields.bounds[1].is_null() ? data[1] : bound_value(fields.bounds[1])};
        (actor.Get()->*axis_setters()[axis].range)(bounds[axis][0], bounds[axis][1]);
    }
    double box[6];
    for (int axis = 0; axis < 3; ++axis) {
        const double scaling = frame.axis(detail::AXES[axis]).scaling;
        box[2 * axis] = bounds[axis][0] * scaling;
        box[2 * axis + 1] = bounds[axis][1] * scaling;
    }
    actor->SetBounds(box);
    for (int axis = 0; axis < 3; ++axis) {
        const ConstAxisFields fields = frame.axis(detail::AXES[axis]);
        if (fields.isDiscrete && !fields.discreteLabels.empty()) {
            actor->SetAxisLabels(axis, to_vtk_string_array(fields.discreteLabels));
            (actor.Get()->*axis_setters()[axis].minor_ticks)(false);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (frame.axis(detail::AXES[axis]).dataType != "DATETIME") continue;
        const double lower = bounds[axis][0];
        const double step = (bounds[axis][1] - lower) / 3.0;
        const std::vector<double> ticks = {lower, lower + step, lower + 2.0 * step, bounds[axis][1]};
        const std::vector<std::string> labels = ns_to_str(ticks, std::string(axis_setters()[axis].date_format));
        actor->SetAxisLabels(axis, to_vtk_string_array(labels));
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

vtkSmartPointer<vtkScalarBarActor> create_scalar_bar(vtkAbstractMapper* mapper, const std::string& title,
                                                     int font_size, int width_pixels, int height_pixels) {
    if (mapper == nullptr) return nullptr;
    auto* colour_mapper = vtkMapper::SafeDownCast(mapper);
    if (colour_mapper == nullptr) {
        throw TypeError(std::string("the mapper ") + mapper->GetClassName() + " has no lookup table");
    }
    return create_lut_scalar_bar(colour_mapper->GetLookupTable(), title, font_size, width_pixels, height_pixels);
}

std::size_t place_scalar_bars(const std::vector<vtkScalarBarActor*>& bars) {
    std::vector<vtkScalarBarActor*> shown;
    for (vtkScalarBarActor* bar : bars) {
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
    const double height = (kTop - kBottom - (count - 1.0) * kGap) / count;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const double bottom = kTop - static_cast<double>(k + 1) * height - static_cast<double>(k) * kGap;
        shown[k]->GetPositionCoordinate()->SetCoordinateSystemToNormalizedViewport();
        shown[k]->SetPosition(kLeft, bottom);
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
    return bar;
}

}  // namespace vexo::builder
