// The page's form of a treemap's nodes: flat columns in pre-order.
#include "vexo/builder/driver/pages/tree_form.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexo::builder::detail {

namespace {

bool is_own_key(const std::string& key) {
    return key == "name" || key == "value" || key == "children";
}

// A node's other keys, looked at in place.
std::size_t hash_of_rest(const Json& node) {
    std::size_t h = 0x9e3779b97f4a7c15ULL;
    for (auto item = node.begin(); item != node.end(); ++item) {
        if (is_own_key(item.key())) continue;
        h ^= std::hash<std::string>()(item.key()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<Json>()(*item) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
}

bool same_rest(const Json& a, const Json& b) {
    auto i = a.begin(), j = b.begin();
    while (true) {
        while (i != a.end() && is_own_key(i.key())) ++i;
        while (j != b.end() && is_own_key(j.key())) ++j;
        if (i == a.end() || j == b.end()) return i == a.end() && j == b.end();
        if (i.key() != j.key() || *i != *j) return false;
        ++i;
        ++j;
    }
}

struct RestHash {
    std::size_t operator()(const Json* node) const { return hash_of_rest(*node); }
};
struct RestEqual {
    bool operator()(const Json* a, const Json* b) const { return same_rest(*a, *b); }
};
struct ValueHash {
    std::size_t operator()(const Json* value) const { return std::hash<Json>()(*value); }
};
struct ValueEqual {
    bool operator()(const Json* a, const Json* b) const { return *a == *b; }
};

// Each distinct thing once (compared through Hash and Equal), in the order
// first met, by the first one in place: nothing is copied to be compared.
template <class Hash, class Equal>
class Distinct {
public:
    std::size_t index(const Json* value) {
        const auto [at, fresh] = index_.try_emplace(value, first_.size());
        if (fresh) first_.push_back(value);
        return at->second;
    }
    std::size_t size() const { return first_.size(); }
    const std::vector<const Json*>& first() const { return first_; }

private:
    std::unordered_map<const Json*, std::size_t, Hash, Equal> index_;
    std::vector<const Json*> first_;
};

}  // namespace

std::optional<Json> flat_tree(const Json& data) {
    if (!data.is_array()) return std::nullopt;
    std::vector<std::int64_t> kids;
    std::vector<std::size_t> name, style;
    std::vector<const Json*> values, own_names;
    std::vector<std::size_t> bare, empty_lists;
    Distinct<ValueHash, ValueEqual> names;
    Distinct<RestHash, RestEqual> styles;
    static const Json kNone;
    // Pre-order: the top nodes, then each node's children before its next
    // sibling, on a stack of its own so that any depth fits.
    std::vector<const Json*> pending;
    pending.reserve(data.size());
    for (auto it = data.rbegin(); it != data.rend(); ++it) pending.push_back(&*it);
    while (!pending.empty()) {
        const Json& node = *pending.back();
        pending.pop_back();
        if (!node.is_object()) return std::nullopt;
        const auto found_name = node.find("name");
        if (found_name == node.end()) return std::nullopt;
        const std::size_t at = kids.size();
        own_names.push_back(&*found_name);
        name.push_back(names.index(&*found_name));
        const auto found_value = node.find("value");
        if (found_value == node.end()) {
            values.push_back(&kNone);
            bare.push_back(at);
        } else {
            values.push_back(&*found_value);
        }
        const auto children = node.find("children");
        if (children != node.end() && !children->is_array()) return std::nullopt;
        style.push_back(styles.index(&node));
        kids.push_back(children != node.end() ? static_cast<std::int64_t>(children->size()) : 0);
        if (children == node.end()) continue;
        if (children->empty()) empty_lists.push_back(at);
        for (auto it = children->rbegin(); it != children->rend(); ++it) pending.push_back(&*it);
    }
    const auto copied = [](const std::vector<const Json*>& list) {
        Json out = Json::array();
        out.get_ref<Json::array_t&>().reserve(list.size());
        for (const Json* value : list) out.push_back(*value);
        return out;
    };
    Json rests = Json::array();
    for (const Json* node : styles.first()) {
        Json rest = Json::object();
        for (auto item = node->begin(); item != node->end(); ++item) {
            if (!is_own_key(item.key())) rest[item.key()] = *item;
        }
        rests.push_back(std::move(rest));
    }
    Json tree = Json::object();
    tree["roots"] = data.size();
    tree["kids"] = std::move(kids);
    if (names.size() == own_names.size()) {
        // Every name a node's own: listed in node order, without indices.
        tree["names"] = copied(own_names);
    } else {
        tree["names"] = copied(names.first());
        tree["name"] = std::move(name);
    }
    tree["values"] = copied(values);
    tree["bare"] = std::move(bare);
    tree["emptyLists"] = std::move(empty_lists);
    tree["styles"] = std::move(rests);
    tree["style"] = std::move(style);
    Json form = Json::object();
    form["vexoTree"] = std::move(tree);
    return form;
}

Json with_flat_trees(const Json& option) {
    const auto series = option.find("series");
    if (!option.is_object() || series == option.end()) return option;
    // A series as the page writes it: a treemap's nodes in their flat form.
    const auto page_series = [](const Json& one) -> Json {
        if (!one.is_object() || one.value("type", Json()) != "treemap") return one;
        const auto data = one.find("data");
        if (data == one.end()) return one;
        std::optional<Json> flat = flat_tree(*data);
        if (!flat) return one;
        Json out = Json::object();
        for (auto item = one.begin(); item != one.end(); ++item) {
            out[item.key()] = item.key() == "data" ? std::move(*flat) : *item;
        }
        return out;
    };
    Json out = Json::object();
    for (auto item = option.begin(); item != option.end(); ++item) {
        if (item.key() != "series") {
            out[item.key()] = *item;
        } else if (item->is_array()) {
            Json list = Json::array();
            for (const Json& one : *item) list.push_back(page_series(one));
            out[item.key()] = std::move(list);
        } else {
            out[item.key()] = page_series(*item);
        }
    }
    return out;
}

}  // namespace vexo::builder::detail
