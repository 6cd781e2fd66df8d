// Hierarchical colouring of partition trees: one base colour per bucket
// (child of a root), shaded by depth.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vexo/builder/construction/nestglyph/nestglyph.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/models/category_spread.hpp"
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

// From this depth on every fill of a bucket is the same (the lightening
// reaches its cap).
constexpr int PALEST_DEPTH = 6;

// Fill and label colour of one (bucket colour, depth): the same for every
// node there, so worked out once per call.
class Shades {
public:
    explicit Shades(int shift) : shift_(shift) {}

    const std::pair<std::string, std::string>& at(const std::string& base, int depth) {
        depth = std::min(depth + shift_, PALEST_DEPTH);
        auto found = cache_.find({base, depth});
        if (found == cache_.end()) {
            std::string fill = _color_for_depth(base, depth);
            std::string label = lower(models::Color::from_hex(fill).contrast_text().getHexValue());
            found = cache_.emplace(std::make_pair(base, depth), std::make_pair(std::move(fill), std::move(label))).first;
        }
        return found->second;
    }

private:
    int shift_;
    std::map<std::pair<std::string, int>, std::pair<std::string, std::string>> cache_;
};

// Two colours closer than this (CIE76) read as one beside each other.
constexpr double kAlike = 10.0;

// Whether the darker shade buckets are drawn in keeps the colours of the
// buckets apart: darkening draws colours closer together, so two of the
// palette's colours apart may come out alike.
bool darkening_keeps_buckets_apart(const std::vector<std::string>& palette_colors, std::size_t buckets) {
    // Past the distinct colours the palette gives, colours repeat: the
    // first ones hold every pair there is.
    const std::size_t n = std::min({buckets, palette_colors.size(), models::kMaxDistinctCategoryColors});
    std::vector<models::Color> darker;
    std::vector<models::Color> own;
    darker.reserve(n);
    own.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        own.push_back(models::Color::from_hex(palette_colors[i]));
        darker.push_back(models::Color::from_hex(_color_for_depth(palette_colors[i], 1)));
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // Only a pair the palette keeps apart can be merged by the shade.
            if (models::color_difference(darker[i], darker[j]) < kAlike &&
                models::color_difference(own[i], own[j]) >= kAlike) {
                return false;
            }
        }
    }
    return true;
}

// A node waiting for its styling: its bucket colour (none for a root) and
// its depth.
struct Pending {
    Json* node;
    const std::string* bucket_color;
    int depth;
};

// Styles one node (its children are not visited here).
void style(Json& node, const std::string* bucket_color, int depth, Shades& shades) {
    // Room for the three entries written here: growing the node by an
    // insertion would copy its children, the whole subtree.
    if (node.is_object()) json_object_reserve(node, node.size() + 3);
    if (depth == 0) {
        Json& style = entry(node, "itemStyle");
        style["color"] = "transparent";
        style["borderColor"] = "transparent";
        style["borderWidth"] = 0;
    }
    if (bucket_color == nullptr) return;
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

}  // namespace

std::string _color_for_depth(const std::string& base, int depth) {
    if (depth == 2) return base;
    const models::Color color = models::Color::from_hex(base);
    if (depth <= 1) return lower(color.darken(0.3).getHexValue());
    return lower(color.lighten(std::min(0.16 * (depth - 2), 0.55)).getHexValue());
}

void _assign_hierarchical_colors(Json& tree, const std::vector<std::string>& palette_colors) {
    if (palette_colors.empty() || !tree.is_array()) return;
    std::size_t buckets = 0;
    for (const Json& root : tree) {
        const auto found = root.find("children");
        buckets = std::max(buckets, found != root.end() && found->is_array() ? found->size() : std::size_t{1});
    }
    const int shift = darkening_keeps_buckets_apart(palette_colors, buckets) ? 0 : 1;
    // The roots first (a root is the see-through centre of its buckets; a
    // root without any, a lone unit, is its own bucket, drawn in the first
    // colour), then each bucket's subtree on the pool: the subtrees share
    // no node, and each keeps its own table of shades.
    std::vector<Pending> tops;
    Shades root_shades(shift);
    for (Json& root : tree) {
        if (!has_children(root)) {
            tops.push_back({&root, &palette_colors.front(), 1});
            continue;
        }
        style(root, nullptr, 0, root_shades);
        Json& children = root["children"];
        for (std::size_t i = 0; i < children.size(); ++i) {
            tops.push_back({&children[i], &palette_colors[i % palette_colors.size()], 1});
        }
    }
    // Few buckets make few tasks: down to some four tasks a thread, a
    // level's nodes are styled here and their children become the tasks.
    while (tops.size() < 4 * parallel_width()) {
        std::vector<Pending> finer;
        bool split = false;
        for (const Pending& top : tops) {
            if (!has_children(*top.node)) {
                finer.push_back(top);
                continue;
            }
            style(*top.node, top.bucket_color, top.depth, root_shades);
            for (Json& child : (*top.node)["children"]) finer.push_back({&child, top.bucket_color, top.depth + 1});
            split = true;
        }
        if (!split) break;
        tops = std::move(finer);
    }
    // Depth first in pre-order, on a stack of its own rather than by
    // recursion, so that any depth fits. A node is styled before its
    // children are taken: their places do not move after that.
    parallel_for(tops.size(), [&](std::size_t t) {
        Shades shades(shift);
        std::vector<Pending> pending{tops[t]};
        while (!pending.empty()) {
            const Pending next = pending.back();
            pending.pop_back();
            style(*next.node, next.bucket_color, next.depth, shades);
            if (!has_children(*next.node)) continue;
            Json& children = (*next.node)["children"];
            for (std::size_t i = children.size(); i-- > 0;) pending.push_back({&children[i], next.bucket_color, next.depth + 1});
        }
    });
}

}  // namespace vexo::builder::construction::nestglyph
