// The volume's colour and opacity transfer functions in the user's window,
// and the 50-sample preview of the panel.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/selected_palette.hpp"
#include "vexo/builder/construction/voxel/voxel.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/enum.hpp"
#include "vexo/builder/styling/lut.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::voxel {

namespace {

constexpr double FLOOR = 1e-9;
constexpr int PREVIEW_SAMPLES = 50;

double floored(double value) {
    return std::max(FLOOR, value);
}

double window_number(const Json& value, const char* key) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    throw TypeError(std::string("the window setting '") + key + "' must be a number, got " + type_name_of(value));
}

// Piecewise-linear interpolation at x over ascending positions, held flat
// beyond both ends; where positions repeat, the last point applies from
// that position on.
double interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
    if (xs.empty()) throw ValueError("array of sample points is empty");
    if (x < xs.front()) return ys.front();
    if (x >= xs.back()) return ys.back();
    const auto after = std::upper_bound(xs.begin(), xs.end(), x);
    // Positions that are no numbers (a window over a range with infinite
    // ends) order nothing: the ends hold, and nothing is read past them.
    if (after == xs.begin()) return ys.front();
    if (after == xs.end()) return ys.back();
    const auto j = static_cast<std::size_t>(after - xs.begin()) - 1;
    return ys[j] + (ys[j + 1] - ys[j]) * (x - xs[j]) / (xs[j + 1] - xs[j]);
}

int eight_bit(double channel) {
    // A channel that is no number (a colour point of a degenerate window)
    // is dark, not converted undefined.
    if (!std::isfinite(channel)) return 0;
    return static_cast<int>(std::clamp(round_half_even(channel * 255.0), 0.0, 255.0));
}

// Whether the palette gives the volume an opacity of its own: opacity
// control points (a preset's, or the user's), or colours of which some are
// not opaque. A palette of opaque colours, or control points without
// opacity points, states none.
bool states_opacity(const models::ColorPalette& palette, const lut::VtkColorOpacity& points) {
    if (points.is_absolute) {
        return palette.opacity_control_points.has_value() && !palette.opacity_control_points->empty();
    }
    return std::any_of(points.opacity_points.begin(), points.opacity_points.end(),
                       [](const std::array<double, 2>& point) { return point[1] < 1.0; });
}

}  // namespace

TransferFunctions build_vtk_transfer_functions(const ColorPoints& color_points, const OpacityPoints& opacity_points,
                                               double window_level, double window_width, double colormin,
                                               double colormax) {
    const double pmin = std::min(colormin, colormax);
    const double span = floored(std::max(colormin, colormax) - pmin);
    const double span_color = floored(colormax - colormin);
    const double center = pmin + window_level * span_color;
    const double width = floored(window_width * span_color);
    const double win_min = center - 0.5 * width;
    double win_max = center + 0.5 * width;
    if (win_max <= win_min) win_max = win_min + FLOOR;
    const double wspan = win_max - win_min;
    const auto rescale = [&](double pos) { return win_min + (pos - pmin) / span * wspan; };

    TransferFunctions out;
    out.color = vtkSmartPointer<vtkColorTransferFunction>::New();
    out.color->SetColorSpaceToRGB();
    for (const auto& [pos, r, g, b] : color_points) {
        const double x = rescale(pos);
        out.rgb_points_rescaled.push_back({x, r, g, b});
        out.color->AddRGBPoint(x, r, g, b);
    }
    out.opacity = vtkSmartPointer<vtkPiecewiseFunction>::New();
    for (const auto& [pos, a] : opacity_points) {
        const double x = rescale(pos);
        out.opacity_points_rescaled.push_back({x, a});
        out.opacity->AddPoint(x, a);
    }
    return out;
}

std::pair<vtkSmartPointer<vtkColorTransferFunction>, vtkSmartPointer<vtkPiecewiseFunction>>
_build_transfer_functions_and_ui(const VizFrame& frame, double vmin, double vmax, State& state) {
    const Json level_setting = state_get(state, "voxel.windowLevel");
    const Json width_setting = state_get(state, "voxel.windowWidth");
    const bool flip = truthy(state.get("FlipPalette", false));
    const std::shared_ptr<models::ColorPalette> palette = selected_palette(frame, state);
    if (!palette) throw AttributeError("the volume has no colour palette");

    lut::VtkColorOpacity points = lut::_palette_to_vtk_color_opacity(*palette, flip);
    if (!states_opacity(*palette, points)) {
        // Opaque at every value, a volume shows only its outer face (a box
        // of air hides what it holds): the opacity rises from transparent
        // at the colours' low end to opaque at their high end, as volume
        // tools draw by default.
        const bool absolute = points.is_absolute && !points.color_points.empty();
        const double low = absolute ? points.color_points.front()[0] : 0.0;
        const double high = absolute ? points.color_points.back()[0] : 1.0;
        points.opacity_points = {{std::min(low, high), 0.0}, {std::max(low, high), 1.0}};
    }
    if (points.is_absolute && !points.color_points.empty()) {
        // A preset made for values the volume does not reach (CT numbers
        // on data of 1e6) would draw it in the one colour of its nearer
        // end: its points are then spread over the volume's values, as a
        // relative palette's are, and the journal says so.
        double low = points.color_points.front()[0];
        double high = low;
        for (const auto& point : points.color_points) {
            low = std::min(low, point[0]);
            high = std::max(high, point[0]);
        }
        if (high > low && (vmax <= low || vmin >= high)) {
            const auto spread = [&](double position) { return (position - low) / (high - low); };
            for (auto& point : points.color_points) point[0] = spread(point[0]);
            for (auto& point : points.opacity_points) point[0] = std::clamp(spread(point[0]), 0.0, 1.0);
            points.is_absolute = false;
            int digits = 6;  // enough to tell the volume's ends apart
            while (digits < 17 && format_g(vmin, digits) == format_g(vmax, digits)) ++digits;
            log_warning(state, "The volume's values, " + format_g(vmin, digits) + " to " + format_g(vmax, digits) +
                                   ", lie outside the values " + format_g(low) + " to " + format_g(high) +
                                   " its colour preset " + std::string(to_text(palette->name)) +
                                   " is made for: the preset's colours and opacities are spread over the "
                                   "volume's values instead. Choose a palette made for these values, or "
                                   "write the volume in the preset's units.");
        }
    }
    if (!points.is_absolute) {
        for (auto& point : points.color_points) point[0] = vmin + point[0] * (vmax - vmin);
        for (auto& point : points.opacity_points) point[0] = vmin + point[0] * (vmax - vmin);
    }
    // Read after the conversion, which may resolve a named preset first.
    if (palette->shading) {
        state.set_object("_preset_shading", std::make_shared<const models::ShadingParams>(*palette->shading));
    } else {
        state.erase_object("_preset_shading");
    }
    if (palette->gradient_opacity) {
        state.set_object("_preset_gradient_opacity",
                         std::make_shared<const std::vector<models::GradientOpacityPoint>>(*palette->gradient_opacity));
    } else {
        state.erase_object("_preset_gradient_opacity");
    }

    TransferFunctions functions =
        build_vtk_transfer_functions(points.color_points, points.opacity_points,
                                     window_number(level_setting, "voxel.windowLevel"),
                                     window_number(width_setting, "voxel.windowWidth"), vmin, vmax);

    const double vrange = std::max(vmax - vmin, FLOOR);
    std::vector<double> cx;
    std::vector<double> channels[3];
    for (const auto& [x, r, g, b] : functions.rgb_points_rescaled) {
        cx.push_back((x - vmin) / vrange);
        channels[0].push_back(r);
        channels[1].push_back(g);
        channels[2].push_back(b);
    }
    std::vector<double> ox;
    std::vector<double> oy;
    for (const auto& [x, a] : functions.opacity_points_rescaled) {
        ox.push_back((x - vmin) / vrange);
        oy.push_back(a);
    }
    Json colors = Json::array();
    Json opacities = Json::array();
    for (int k = 0; k < PREVIEW_SAMPLES; ++k) {
        const double u = static_cast<double>(k) / (PREVIEW_SAMPLES - 1);
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", eight_bit(interpolate(cx, channels[0], u)),
                      eight_bit(interpolate(cx, channels[1], u)), eight_bit(interpolate(cx, channels[2], u)));
        colors.push_back(hex);
        opacities.push_back(interpolate(ox, oy, u));
    }
    state.set(WINDOW_COLOR_VALUES_KEY, std::move(colors));
    state.set(WINDOW_OPACITY_VALUES_KEY, std::move(opacities));
    return {functions.color, functions.opacity};
}

}  // namespace vexo::builder::construction::voxel
