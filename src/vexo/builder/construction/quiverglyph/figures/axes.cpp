#include "vexo/builder/construction/quiverglyph/figures/axes.hpp"

#include <algorithm>
#include <vector>

#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

const Json& token(const Json& tokens, const char* key) {
    const auto found = tokens.find(key);
    if (found == tokens.end()) throw KeyError("'" + std::string(key) + "'");
    return *found;
}

// The base entry with "show" and "dimension" (and "seriesIndex") after it;
// copies share nothing with the base but equal values.
Json entry(const Json& base, bool show, const Json& dimension, const std::vector<std::size_t>* series_index) {
    Json out = base;
    out["show"] = show;
    out["dimension"] = dimension;
    if (series_index != nullptr) out["seriesIndex"] = *series_index;
    return out;
}

const std::string& series_type(const Json& series) {
    const auto found = series.find("type");
    if (found == series.end() || !found->is_string()) throw KeyError("'type'");
    return found->get_ref<const std::string&>();
}

// The entries of the base for the series: see build_2d_visualmaps.
template <class TypeOf>
Json split_visualmaps(const Json& base, const Json& series_list, const VisualMapFlags& flags,
                      TypeOf type_of) {
    Json result = Json::array();
    const bool uses_dim4 = flags.has_flow || flags.has_custom_arrows;
    const bool uses_value = flags.has_static_lines;
    if (!uses_value) {
        result.push_back(entry(base, true, 4, nullptr));
        return result;
    }
    if (!uses_dim4) {
        result.push_back(entry(base, true, "value", nullptr));
        return result;
    }
    std::vector<std::size_t> idx_dim4;
    std::vector<std::size_t> idx_val;
    for (std::size_t i = 0; i < series_list.size(); ++i) {
        const std::string& type = type_of(series_list[i]);
        if (type == "flowGL" || type == "custom") idx_dim4.push_back(i);
        if (type == "lines") idx_val.push_back(i);
    }
    if (!idx_dim4.empty()) result.push_back(entry(base, true, 4, &idx_dim4));
    if (!idx_val.empty()) result.push_back(entry(base, false, "value", &idx_val));
    return result;
}

}  // namespace

Json axis(const Json& tokens, const std::string& name) {
    const Json& font_family = token(tokens, "font_family");
    return {
        {"type", "value"},
        {"name", neutralize_text(name)},
        {"scale", true},
        {"nameLocation", "middle"},
        {"nameGap", 40},
        {"nameTextStyle",
         {{"color", token(tokens, "axis_name")},
          {"fontFamily", font_family},
          {"fontSize", token(tokens, "font_size_axis_name")}}},
        {"axisLine", {{"show", false}}},
        {"axisTick", {{"show", true}, {"lineStyle", {{"color", token(tokens, "axis_line")}}}}},
        {"axisLabel", {{"color", token(tokens, "axis_label")}, {"fontFamily", font_family}}},
        {"splitLine",
         {{"show", true}, {"lineStyle", {{"color", token(tokens, "split_line")}, {"opacity", 0.2}}}}},
    };
}

Json build_2d_visualmaps(const Json& series_list, double mag_min, double mag_max, const VizFrame& frame,
                         const Json& tokens, const VisualMapFlags& flags) {
    Json result = Json::array();
    if (series_list.empty()) return result;

    if (!frame.cp) throw AttributeError("the frame has no colour palette");
    const Json& n_stops = token(tokens, "visualmap_n_stops");
    Json palette = Json::array();
    for (const auto& color : frame.cp->sample(n_stops.get<std::int64_t>()))
        palette.push_back(color.getHexValue());
    if (flags.flip_palette) std::reverse(palette.begin(), palette.end());

    Json base = {{"type", "continuous"}, {"min", mag_min}, {"max", mag_max}};
    // Every token the colour bar reads, checked first so that a missing one
    // names itself.
    for (const char* key :
         {"visualmap_align", "visualmap_right", "visualmap_top", "visualmap_item_width",
          "visualmap_item_height", "visualmap_precision", "visualmap_text", "font_family", "font_size_base"})
        token(tokens, key);
    append_color_bar_layout(base, tokens, std::move(palette));

    return split_visualmaps(base, series_list, flags, series_type);
}

Json visualmaps_for_series(const Json& visual_maps, const Json& series_list) {
    if (!visual_maps.is_array() || visual_maps.empty() || !visual_maps[0].is_object()) return visual_maps;
    Json base = visual_maps[0];
    for (const char* key : {"show", "dimension", "seriesIndex"}) base.erase(key);
    // Series of another kind (a host's own) have no type the maps colour.
    static const std::string none;
    const auto type_of = [](const Json& series) -> const std::string& {
        const auto found = series.is_object() ? series.find("type") : series.end();
        return found != series.end() && found->is_string() ? found->get_ref<const std::string&>() : none;
    };
    VisualMapFlags flags;
    for (const Json& series : series_list) {
        const std::string& type = type_of(series);
        flags.has_flow = flags.has_flow || type == "flowGL";
        flags.has_custom_arrows = flags.has_custom_arrows || type == "custom";
        flags.has_static_lines = flags.has_static_lines || type == "lines";
    }
    return split_visualmaps(base, series_list, flags, type_of);
}

}  // namespace vexo::builder::construction::quiverglyph
