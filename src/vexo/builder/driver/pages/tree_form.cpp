// The page's form of a treemap's nodes: flat columns in pre-order.
#include "vexo/builder/driver/pages/tree_form.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vexo/core/parallel.hpp"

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

// Each distinct item once, in the order first met, found by a hash worked
// out beforehand (side by side for all items): an open table of indices.
// The items are told apart by their hashes first, then each is checked
// against the first of its hash side by side; only where two different
// items share a hash is the table made again, comparing each item.
class Distinct {
public:
    template <class Equal>
    Distinct(const std::vector<const Json*>& items, const std::vector<std::size_t>& hashes, Equal equal) {
        build(items, hashes, [](const Json&, const Json&) { return true; });
        std::atomic<bool> apart{false};
        parallel_blocks(items.size(), 4096, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end && !apart.load(std::memory_order_relaxed); ++i) {
                if (first_[index_[i]] != items[i] && !equal(*first_[index_[i]], *items[i])) apart = true;
            }
        });
        if (apart) build(items, hashes, equal);
    }
    // The index among the distinct items of each item.
    std::vector<std::size_t>& index() { return index_; }
    std::size_t size() const { return first_.size(); }
    const std::vector<const Json*>& first() const { return first_; }

private:
    template <class Equal>
    void build(const std::vector<const Json*>& items, const std::vector<std::size_t>& hashes, Equal equal) {
        index_.clear();
        first_.clear();
        first_hash_.clear();
        int bits = 4;
        while ((std::size_t{1} << bits) < 2 * items.size()) ++bits;
        const std::size_t mask = (std::size_t{1} << bits) - 1;
        std::vector<std::uint32_t> slots(mask + 1, 0);  // 1 + the index of a distinct item; 0 for none
        index_.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::size_t h = hashes[i];
            // The hash's bits mixed, its highest ones taken.
            for (std::size_t at = (h * 0x9e3779b97f4a7c15ULL) >> (64 - bits);; at = (at + 1) & mask) {
                if (slots[at] == 0) {
                    slots[at] = static_cast<std::uint32_t>(first_.size() + 1);
                    index_.push_back(first_.size());
                    first_.push_back(items[i]);
                    first_hash_.push_back(h);
                    break;
                }
                const std::size_t d = slots[at] - 1;
                if (first_hash_[d] == h && equal(*first_[d], *items[i])) {
                    index_.push_back(d);
                    break;
                }
            }
        }
    }

    std::vector<std::size_t> index_;
    std::vector<const Json*> first_;
    std::vector<std::size_t> first_hash_;
};

// Copies of the values, made side by side.
Json copied(const std::vector<const Json*>& list) {
    Json out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.resize(list.size());
    parallel_blocks(list.size(), 8192, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) items[i] = *list[i];
    });
    return out;
}

}  // namespace

std::optional<Json> flat_tree(const Json& data) {
    if (!data.is_array()) return std::nullopt;
    // The nodes in pre-order: the top nodes, then each node's children
    // before its next sibling, on a stack of its own so that any depth fits.
    std::vector<const Json*> nodes, own_names, values;
    std::vector<std::int64_t> kids;
    std::vector<std::size_t> bare, empty_lists;
    static const Json kNone;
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
        nodes.push_back(&node);
        own_names.push_back(&*found_name);
        const auto found_value = node.find("value");
        if (found_value == node.end()) {
            values.push_back(&kNone);
            bare.push_back(at);
        } else {
            values.push_back(&*found_value);
        }
        const auto children = node.find("children");
        if (children != node.end() && !children->is_array()) return std::nullopt;
        kids.push_back(children != node.end() ? static_cast<std::int64_t>(children->size()) : 0);
        if (children == node.end()) continue;
        if (children->empty()) empty_lists.push_back(at);
        for (auto it = children->rbegin(); it != children->rend(); ++it) pending.push_back(&*it);
    }
    // The hashes of each node's name and other keys, side by side.
    const std::size_t n = nodes.size();
    std::vector<std::size_t> name_hash(n), rest_hash(n);
    parallel_blocks(n, 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            name_hash[i] = std::hash<Json>()(*own_names[i]);
            rest_hash[i] = hash_of_rest(*nodes[i]);
        }
    });
    Distinct names(own_names, name_hash, [](const Json& a, const Json& b) { return a == b; });
    Distinct styles(nodes, rest_hash, same_rest);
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
        tree["name"] = std::move(names.index());
    }
    tree["values"] = copied(values);
    tree["bare"] = std::move(bare);
    tree["emptyLists"] = std::move(empty_lists);
    tree["styles"] = std::move(rests);
    tree["style"] = std::move(styles.index());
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
