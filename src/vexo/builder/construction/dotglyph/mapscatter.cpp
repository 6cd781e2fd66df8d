// The scatterplot layer of a point mark for the host's deck.gl map view.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph_internal.hpp"
#include "vexo/builder/construction/smoothing_note.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::dotglyph {

namespace {

// A colour cell as a number: numbers as they are, texts that read as a
// number; anything else is missing.
double color_number(const Json& cell) {
    if (cell.is_number()) return cell.get<double>();
    if (cell.is_string()) return internal::cell_number(cell);
    return std::nan("");
}

}  // namespace

namespace {

// The values the colour scale runs over: the colour bounds (what the
// legend shows), or the values' own span when the bounds are no span.
std::pair<double, double> colour_range(const VizFrame& frame, const std::vector<double>& values) {
    const auto bound = [](const Json& b) { return b.is_number() ? b.get<double>() : std::nan(""); };
    const double low = bound(frame.colorBounds[0]);
    const double high = bound(frame.colorBounds[1]);
    if (std::isfinite(low) && std::isfinite(high) && low < high) return {low, high};
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (const double c : values) {
        if (std::isnan(c)) continue;
        lowest = std::min(lowest, c);
        highest = std::max(highest, c);
    }
    return {lowest, highest};
}

// The legend of a colour scale: its title, the palette as a gradient and
// five values from its low to its high end.
std::string colour_legend(const VizFrame& frame, double low, double high) {
    std::string gradient;
    for (const auto& c : frame.cp->sample(16)) {
        if (!gradient.empty()) gradient += ", ";
        gradient += "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
    }
    std::string ticks;
    for (int i = 0; i < 5; ++i) {
        const double value = i < 4 ? low + (high - low) * i / 4.0 : high;
        const bool time = frame.colorDataType == "DATETIME";
        ticks += "<span>" + html_escape(time ? key_time_text(value) : key_number_text(value, (high - low) / 4.0, std::max(std::fabs(low), std::fabs(high)))) + "</span>";
    }
    return "<div style=\"background:rgba(33,33,33,0.85);color:#f5f5f5;padding:8px 12px;border-radius:6px;"
           "font-family:Inter Tight;font-size:12px;min-width:160px;\"><div style=\"font-weight:600;"
           "margin-bottom:4px;\">" +
           html_escape(frame.colorTitle) +
           "</div><div style=\"height:10px;border-radius:3px;background:linear-gradient(to right," + gradient +
           ");\"></div><div style=\"" + std::string(KEY_TICK_ROW_STYLE) + "\">" + ticks +
           "</div></div>";
}

// A map's key names at most this many colour categories; the rest are
// counted under them.
constexpr std::size_t kKeyCategories = 24;

// The number of colour categories the points take colours for: one past the
// highest category position among them.
std::int64_t category_count(const std::vector<double>& positions) {
    std::int64_t count = 0;
    for (const double c : positions) {
        if (std::isfinite(c) && c >= 0) count = std::max(count, static_cast<std::int64_t>(c) + 1);
    }
    return count;
}

// The key of colour categories: a disc in each category's colour and its
// name, in the categories' order; past kKeyCategories, how many more.
std::string category_legend(const VizFrame& frame, const models::ColorList& colours) {
    std::string rows;
    std::size_t shown = 0;
    std::size_t more = 0;
    for (const auto& [position, label] : frame.labelToColor) {
        const double p = internal::cell_number(position);
        if (!std::isfinite(p) || p < 0 || p >= static_cast<double>(colours.size())) continue;
        if (shown == kKeyCategories) {
            ++more;
            continue;
        }
        const auto& c = colours[static_cast<std::size_t>(p)];
        const std::string name = label.is_string() ? label.get<std::string>() : text_of(label);
        rows += "<div class=\"vexo-category\" style=\"display:flex;align-items:center;gap:6px;\"><span "
                "style=\"display:inline-block;width:10px;height:10px;border-radius:50%;background:rgb(" +
                std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ");\"></span><span>" +
                html_escape(name) + "</span></div>";
        ++shown;
    }
    if (shown == 0) return {};
    if (more > 0) rows += "<div style=\"opacity:0.8;\">and " + std::to_string(more) + " more</div>";
    return "<div style=\"background:rgba(33,33,33,0.85);color:#f5f5f5;padding:8px 12px;border-radius:6px;"
           "font-family:Inter Tight;font-size:12px;min-width:120px;\"><div style=\"font-weight:600;"
           "margin-bottom:4px;\">" +
           html_escape(frame.colorTitle) + "</div>" + rows + "</div>";
}

}  // namespace

std::shared_ptr<const Table> get_deckgl_point_dataframe(const VizFrame& frame) {
    const std::size_t n = frame.x.size();
    if (frame.y.size() != n) throw ValueError("the value lists of the frame differ in length");
    std::vector<std::size_t> rows(n);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    if (n > MAX_MAP_POINTS) {
        Random random(MAP_SAMPLE_SEED);
        rows = random.sample(n, MAX_MAP_POINTS);
        std::sort(rows.begin(), rows.end());
    }
    const bool has_color = frame.color.size() == n && n > 0;
    // Sizes follow the kept rows; without per-point values the layer keeps
    // its constant radius.
    const bool has_size = frame.sizeExtent != 0.0 && frame.size.size() == n && n > 0;

    std::vector<double> color;
    std::vector<Json> positions;
    for (const std::size_t row : rows) {
        if (has_color) color.push_back(color_number(frame.color.cell(row)));
        positions.push_back(Json::array({frame.x.cell(row), frame.y.cell(row)}));
    }
    bool has_numeric_color = false;
    if (has_color) {
        double lowest = INFINITY;
        double highest = -INFINITY;
        for (const double c : color) {
            if (std::isnan(c)) continue;
            lowest = std::min(lowest, c);
            highest = std::max(highest, c);
        }
        has_numeric_color = lowest <= highest && highest != lowest;
    }
    std::vector<Json> rgba(rows.size(), Json::array({255, 140, 0, 180}));
    if (frame.cp && has_color && frame.useDiscreteColor) {
        // Categories (codes 0, 1, ...) take their palette colours, not
        // points of a scale spread between the lowest and highest code.
        const auto colours = frame.cp->category_colors(category_count(color));
        for (std::size_t i = 0; i < color.size() && !colours.empty(); ++i) {
            if (!std::isfinite(color[i]) || color[i] < 0) continue;
            const auto& c = colours[static_cast<std::size_t>(color[i])];
            rgba[i] = Json::array({c.r, c.g, c.b, 180});
        }
    } else if (frame.cp && has_numeric_color) {
        // Over the legend's span, so that a colour means the value the
        // legend gives it.
        const auto [low, high] = colour_range(frame, color);
        const auto mapped = frame.cp->map_values(color, {.vmin = low, .vmax = high, .alpha = 180.0});
        for (std::size_t i = 0; i < mapped.size(); ++i) {
            rgba[i] = Json::array({mapped[i][0], mapped[i][1], mapped[i][2], mapped[i][3]});
        }
    }

    TableBuilder builder;
    if (has_color) builder.add("color", Column::float64(color));
    builder.add("position", Column::object(std::move(positions)));
    builder.add("rgba", Column::object(std::move(rgba)));
    if (has_size) {
        // Radii in screen pixels at a point size of 1, so that a point's
        // size follows its value at every zoom (metres shrink to the layer's
        // smallest radius at regional and world zoom).
        const std::vector<double> all = rescale_size(internal::numbers_of(frame.size), SIZED_RADIUS_MIN_PIXELS,
                                                     SIZED_RADIUS_MAX_PIXELS, frame.sizeExtent);
        std::vector<double> pixels;
        for (const std::size_t row : rows) pixels.push_back(all[row]);
        builder.add("size", Column::float64(std::move(pixels)));
    }
    return builder.build();
}

ConstructionResult process_dotglyph_deckgl(const VizFrame& frame, const State& state,
                                           ViewContext* /*renderer*/) {
    const std::shared_ptr<const Table> df = get_deckgl_point_dataframe(frame);
    const double scale_factor = internal::point_setting(state, "point.pointSize");
    const double opacity = internal::point_setting(state, "point.pointOpacity");
    Json records = Json::array();
    const std::vector<std::string>& names = df->column_names();
    for (std::size_t row = 0; row < df->num_rows(); ++row) {
        Json record = Json::object();
        for (const std::string& name : names) record[name] = df->cell(row, name);
        records.push_back(std::move(record));
    }
    Json layer = Json::object();
    layer["@@type"] = "ScatterplotLayer";
    layer["id"] = "scatterlayer";
    layer["data"] = std::move(records);
    layer["getPosition"] = "@@=position";
    layer["getFillColor"] = "@@=rgba";
    if (df->has_column("size")) {
        // Sized points: pixel radii scaled by the point size, from
        // SIZED_RADIUS_MIN_PIXELS to SIZED_RADIUS_MAX_PIXELS times it; no
        // lower clamp that would make small values look alike.
        layer["getRadius"] = "@@=size";
        layer["radiusUnits"] = "pixels";
        // Discs of pixels facing the viewer: laid flat on the map, a disc of
        // pixels was drawn as an ellipse away from the equator.
        layer["billboard"] = true;
        layer["radiusScale"] = scale_factor;
        layer["radiusMinPixels"] = 1;
    } else {
        layer["getRadius"] = 1000;
        layer["radiusScale"] = 1.0;
        layer["radiusMinPixels"] = 10;
    }
    layer["radiusMaxPixels"] = 50 * scale_factor;
    layer["opacity"] = opacity;
    layer["pickable"] = false;
    // Points coloured on a scale carry its legend.
    if (frame.cp && !frame.useDiscreteColor && df->has_column("color")) {
        const std::vector<double> values = df->column("color").to_numeric();
        const auto [low, high] = colour_range(frame, values);
        if (low < high) layer["description"] = colour_legend(frame, low, high);
    }
    // Points coloured by category carry a key of their categories, in the
    // colours the points take.
    if (frame.cp && frame.useDiscreteColor && df->has_column("color")) {
        const std::vector<double> positions = df->column("color").to_numeric();
        std::string key = category_legend(frame, frame.cp->category_colors(category_count(positions)));
        if (!key.empty()) layer["description"] = std::move(key);
    }
    return {std::move(layer), std::string(KIND_MAP), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::dotglyph
