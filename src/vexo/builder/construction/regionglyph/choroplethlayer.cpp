// The GeoJSON layer of a choropleth mark.
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "loomwright/readers.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph_internal.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::regionglyph {

namespace jb = journalbridge;

const std::vector<std::array<int, 3>> DEFAULT_LEGEND_COLORS = {
    {65, 105, 225}, {100, 149, 237}, {255, 255, 224}, {255, 165, 0}, {255, 69, 0}, {220, 20, 60},
};

namespace {

Json empty_layer() {
    Json layer = Json::object();
    layer["type"] = "GeoJsonLayer";
    layer["data"] = Json::array();
    layer["id"] = "choropleth-empty";
    return layer;
}

}  // namespace

ConstructionResult process_choropleth_deckgl(const VizFrame& frame, State& state) {
    jb::logger().logp(jb::levels().INFO, "Processing choropleth for deckgl...");
    const auto found = frame.extraData.find(std::string(framekeys::GEOMETRY));
    const Column* geometry = found == frame.extraData.end() ? nullptr : std::get_if<Column>(&found->second);
    if (geometry == nullptr) {
        jb::logger().logp(jb::levels().WARNING,
                          "No geometry data found in frame. Choropleth requires geometry column.");
        return ConstructionResult{empty_layer(), std::string(KIND_MAP), {}, {}};
    }

    const double min_val = internal::region_value(frame.colorBounds[0]);
    const double max_val = internal::region_value(frame.colorBounds[1]);

    std::vector<std::vector<int>> palette_rgb;
    if (frame.cp) {
        for (const auto& color : frame.cp->sample(256)) palette_rgb.push_back({static_cast<int>(color.r), static_cast<int>(color.g), static_cast<int>(color.b)});
    }
    // The regions take their fill from the scale the legend shows: the
    // frame's palette, or the default ramp when it gives no colour.
    std::shared_ptr<models::ColorPalette> fill_palette = frame.cp;
    if (palette_rgb.empty()) {
        std::vector<std::string> ramp;
        for (const auto& [r, g, b] : DEFAULT_LEGEND_COLORS) {
            palette_rgb.push_back({r, g, b});
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02X%02X%02X", r, g, b);
            ramp.emplace_back(hex);
        }
        fill_palette =
            std::make_shared<models::ColorPalette>(models::ColorPalette({.id = 1, .colors = ramp}));
    }

    Json features = Json::array();
    // The rows left out, each with why (the first few are named).
    constexpr std::size_t kNamed = 5;
    std::size_t left_out = 0;
    std::string named;
    for (std::size_t i = 0; i < geometry->size(); ++i) {
        const Json entry = geometry->cell(i);
        std::string problem;
        std::optional<Json> parsed = internal::region_shape(entry, &problem);
        if (!parsed) {
            if (!problem.empty()) {
                jb::logger().logp(jb::levels().WARNING,
                                  "Geometry at index " + std::to_string(i) + " left out: " + problem);
                if (left_out++ < kNamed) {
                    named += (named.empty() ? "" : "; ") + ("row " + std::to_string(i + 1) + ": " + problem);
                }
            }
            continue;
        }
        Json shape = std::move(*parsed);
        const Json color_val = i < frame.color.size() ? frame.color.cell(i) : Json(0);
        const auto rgba = fill_palette->map_value(internal::region_value(color_val), min_val, max_val);
        Json fill = Json::array(
            {static_cast<int>(rgba[0]), static_cast<int>(rgba[1]), static_cast<int>(rgba[2]), 180});
        Json feature = Json::object();
        feature["type"] = "Feature";
        feature["geometry"] = std::move(shape);
        feature["properties"] = {{"value", color_val}, {"fill_color", std::move(fill)},
                                 {"index", static_cast<std::int64_t>(i)}};
        features.push_back(std::move(feature));
    }
    if (left_out > 0) {
        log_warning(state, "Choropleth map: " + std::to_string(left_out) + (left_out == 1 ? " region" : " regions") +
                               " left out, which the map cannot place (rows of the mark's data, counted from 1): " +
                               named + (left_out > kNamed ? "; and " + std::to_string(left_out - kNamed) + " more" : ""));
    }
    const std::size_t count = features.size();
    Json collection = Json::object();
    collection["type"] = "FeatureCollection";
    collection["features"] = std::move(features);
    jb::logger().logp(jb::levels().INFO, "Created GeoJSON with " + std::to_string(count) + " features for choropleth");

    Json layer = Json::object();
    layer["type"] = "GeoJsonLayer";
    layer["id"] = "choropleth-layer";
    layer["data"] = std::move(collection);
    layer["pickable"] = true;
    layer["stroked"] = true;
    layer["filled"] = true;
    layer["extruded"] = false;
    layer["wireframe"] = false;
    layer["get_fill_color"] = "properties.fill_color";
    layer["auto_highlight"] = true;
    layer["highlight_color"] = Json::array({255, 255, 0, 128});
    const std::optional<std::string> legend = _legend_html(frame, palette_rgb);
    layer["description"] = legend ? Json(*legend) : Json(nullptr);
    return ConstructionResult{std::move(layer), std::string(KIND_MAP), {}, {}};
}

}  // namespace vexo::builder::construction::regionglyph
