// Hierarchical colouring of partition trees: one base colour per bucket
// (child of a root), shaded by depth.
#include <algorithm>
#include <cctype>
#include <map>
#include <utility>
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

// Fill and label colour of one (bucket colour, depth): the same for every
// node there, so worked out once per call.
class Shades {
public:
    const std::pair<std::string, std::string>& at(const std::string& base, int depth) {
        auto found = cache_.find({base, depth});
        if (found == cache_.end()) {
            std::string fill = _color_for_depth(base, depth);
            std::string label = lower(models::Color::from_hex(fill).contrast_text().getHexValue());
            found = cache_.emplace(std::make_pair(base, depth), std::make_pair(std::move(fill), std::move(label))).first;
        }
        return found->second;
    }

private:
    std::map<std::pair<std::string, int>, std::pair<std::string, std::string>> cache_;
};

void walk(Json& node, const std::string* bucket_color, int depth, const std::vector<std::string>& palette,
          Shades& shades) {
    if (depth == 0) {
        Json& style = entry(node, "itemStyle");
        style["color"] = "transparent";
        style["borderColor"] = "transparent";
        style["borderWidth"] = 0;
    }
    if (bucket_color != nullptr) {
        const auto& [fill, label_color] = shades.at(*bucket_color, depth);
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
        walk(children[i], next, depth + 1, palette, shades);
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
    Shades shades;
    for (Json& root : tree) walk(root, nullptr, 0, palette_colors, shades);
}

}  // namespace vexo::builder::construction::nestglyph
