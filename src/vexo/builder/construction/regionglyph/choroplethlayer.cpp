// The GeoJSON layer of a choropleth mark.
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "loomwright/readers.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph_internal.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::regionglyph {

namespace jb = journalbridge;

const std::vector<std::array<int, 3>> DEFAULT_LEGEND_COLORS = {
    {65, 105, 225}, {100, 149, 237}, {255, 255, 224}, {255, 165, 0}, {255, 69, 0}, {220, 20, 60},
};

namespace {

// The mark as the journal names it.
std::string mark_who(const VizFrame& frame) {
    return frame.mark ? frame.mark->class_name() + " '" + frame.mark->name + "' (id " + std::to_string(frame.mark->id) +
                            ")"
                      : std::string("Choropleth mark");
}

Json empty_layer() {
    Json layer = Json::object();
    layer["type"] = "GeoJsonLayer";
    layer["data"] = Json::array();
    layer["id"] = "choropleth-empty";
    return layer;
}

// One drawn region of a page's map: its shape (a mapping of the frame's
// geometry column, or one parsed from a GeoJSON text) and its properties.
struct Region {
    const Json* mapping = nullptr;  // in the frame's column; null for `parsed`
    Json parsed;
    Json properties;
    [[nodiscard]] const Json& shape() const { return mapping != nullptr ? *mapping : parsed; }
};

// The features of a map built for a page, written straight from the frame's
// geometry column rather than from a copy of every region in the layer: a
// region may hold a million positions, each costing about a hundred bytes
// as Json. Each item's text is that of the feature the layer holds without
// a page ({"type":"Feature","geometry":...,"properties":...}).
class FeatureRows final : public DeferredArray {
public:
    FeatureRows(Column geometry, std::vector<Region> regions)
        : geometry_(std::move(geometry)), regions_(std::move(regions)) {}
    [[nodiscard]] std::size_t size() const override { return regions_.size(); }
    void write_item(std::size_t i, JsonTextWriter& out) const override {
        const Region& region = regions_[i];
        out.raw(R"({"type":"Feature","geometry":)");
        out.value(region.shape());
        out.raw(R"(,"properties":)");
        out.value(region.properties);
        out.raw('}');
    }
    [[nodiscard]] const Json* json_part(std::size_t i) const override { return &regions_[i].shape(); }

private:
    Column geometry_;  // holds the shapes the regions point at
    std::vector<Region> regions_;
};

}  // namespace

ConstructionResult process_choropleth_deckgl(const VizFrame& frame, State& state) {
    jb::logger().logp(jb::levels().INFO, "Processing choropleth for deckgl...");
    const auto found = frame.extraData.find(std::string(framekeys::GEOMETRY));
    const Column* geometry = found == frame.extraData.end() ? nullptr : std::get_if<Column>(&found->second);
    if (geometry == nullptr) {
        jb::logger().logp(jb::levels().WARNING,
                          "No geometry data found in frame. Choropleth requires geometry column.");
        log_error(state, mark_who(frame) +
                             " is not drawn: it has no geometry to draw \u2014 bind its geometry slot to a channel "
                             "of a column of GeoJSON, WKT or hex WKB");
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

    // Built for a page, the features are written from the frame's column
    // (see FeatureRows); else each region is copied into the layer once.
    const std::shared_ptr<DeferredArrays> deferred = state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY);
    const std::span<const Json> entries =
        geometry->type() == ColumnType::Object ? geometry->object_values() : std::span<const Json>();
    const bool to_page = deferred && !entries.empty();
    std::vector<Region> regions;
    Json features = Json::array();
    // The rows left out, each with why (the first few are named).
    constexpr std::size_t kNamed = 5;
    std::size_t left_out = 0;
    std::string named;
    for (std::size_t i = 0; i < geometry->size(); ++i) {
        Json cell;
        const Json& entry = i < entries.size() ? entries[i] : (cell = geometry->cell(i));
        std::string problem;
        Region region;
        const Json* shape = internal::region_shape_of(entry, region.parsed, &problem);
        if (shape == nullptr) {
            if (!problem.empty()) {
                jb::logger().logp(jb::levels().WARNING,
                                  "Geometry at index " + std::to_string(i) + " left out: " + problem);
                if (left_out++ < kNamed) {
                    named += (named.empty() ? "" : "; ") + ("row " + std::to_string(i + 1) + ": " + problem);
                }
            }
            continue;
        }
        const Json color_val = i < frame.color.size() ? frame.color.cell(i) : Json(0);
        const auto rgba = fill_palette->map_value(internal::region_value(color_val), min_val, max_val);
        Json fill = Json::array(
            {static_cast<int>(rgba[0]), static_cast<int>(rgba[1]), static_cast<int>(rgba[2]), 180});
        region.properties = {{"value", color_val}, {"fill_color", std::move(fill)},
                             {"index", static_cast<std::int64_t>(i)}};
        if (to_page) {
            if (shape != &region.parsed) region.mapping = shape;
            regions.push_back(std::move(region));
            continue;
        }
        Json feature = Json::object();
        feature["type"] = "Feature";
        feature["geometry"] = shape == &region.parsed ? std::move(region.parsed) : *shape;
        feature["properties"] = std::move(region.properties);
        features.push_back(std::move(feature));
    }
    if (left_out > 0) {
        log_warning(state, "Choropleth map: " + std::to_string(left_out) + (left_out == 1 ? " region" : " regions") +
                               " left out, which the map cannot place (rows of the mark's data, counted from 1): " +
                               named + (left_out > kNamed ? "; and " + std::to_string(left_out - kNamed) + " more" : ""));
    }
    const std::size_t count = features.size() + regions.size();
    if (count == 0) {
        log_error(state, mark_who(frame) + " is not drawn: none of its " + std::to_string(geometry->size()) +
                             " regions has a geometry the map can draw (the warnings say why)");
    }
    Json collection = Json::object();
    collection["type"] = "FeatureCollection";
    if (to_page) {
        // Every region drawn went to the page's rows (none was a copy).
        collection["features"] = deferred->hold(std::make_shared<FeatureRows>(*geometry, std::move(regions)));
    } else {
        collection["features"] = std::move(features);
    }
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
