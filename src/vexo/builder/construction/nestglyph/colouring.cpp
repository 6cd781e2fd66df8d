// Hierarchical colouring of partition trees: one base colour per bucket
// (child of a root), shaded by depth.
#include <algorithm>
#include <cctype>
#include <string>

#include "vexo/builder/construction/nestglyph/nestglyph.hpp"
#include "vexo/models/color_value.hpp"

namespace vexo::builder::construction::nestglyph {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The dictionary under `key`, created when missing.
Json& entry(Json& node, const char* key) {
    Json& value = node[key];
    if (!value.is_object()) value = Json::object();
    return value;
}

bool has_children(const Json& node) {
    const auto found = node.find("children");
    return found != node.end() && found->is_array() && !found->empty();
}

void walk(Json& node, const std::string* bucket_color, int depth, const std::vector<std::string>& palette) {
    if (depth == 0) {
        Json& style = entry(node, "itemStyle");
        style["color"] = "transparent";
        style["borderColor"] = "transparent";
        style["borderWidth"] = 0;
    }
    if (bucket_color != nullptr) {
        const std::string fill = _color_for_depth(*bucket_color, depth);
        Json& style = entry(node, "itemStyle");
        style["color"] = fill;
        if (has_children(node)) {
            style["borderColor"] = fill;
            style["borderWidth"] = std::max(2, 8 - 2 * (depth - 1));
            style["borderRadius"] = std::max(4, 10 - 2 * (depth - 1));
            style["gapWidth"] = 1;
        } else {
            style["borderRadius"] = 4;
        }
        const std::string label_color = lower(models::Color::from_hex(fill).contrast_text().getHexValue());
        entry(node, "label")["color"] = label_color;
        Json& upper = entry(node, "upperLabel");
        upper["color"] = label_color;
        upper["backgroundColor"] = fill;
        upper["padding"] = Json::array({0, 8, 0, 8});
    }
    if (!has_children(node)) return;
    Json& children = node["children"];
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::string* next = bucket_color != nullptr ? bucket_color : &palette[i % palette.size()];
        walk(children[i], next, depth + 1, palette);
    }
}

}  // namespace

std::string _color_for_depth(const std::string& base, int depth) {
    if (depth == 2) return base;
    const models::Color color = models::Color::from_hex(base);
    if (depth <= 1) return lower(color.darken(0.3).getHexValue());
    return lower(color.lighten(std::min(0.16 * (depth - 2), 0.55)).getHexValue());
}

void _assign_hierarchical_colors(Json& tree, const std::vector<std::string>& palette_colors) {
    if (palette_colors.empty() || !tree.is_array()) return;
    for (Json& root : tree) walk(root, nullptr, 0, palette_colors);
}

}  // namespace vexo::builder::construction::nestglyph
