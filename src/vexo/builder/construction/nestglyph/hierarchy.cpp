// Hierarchy assembly of partition marks: category codes to ids, the
// synthetic root, and the node tree.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vexo/builder/construction/nestglyph/nestglyph.hpp"
#include "vexo/builder/construction/nestglyph/nestglyph_internal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction::nestglyph {

namespace internal {

std::optional<double> value_number(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return parse_float(value.get<std::string>());
    return std::nullopt;
}

std::vector<std::uint64_t> text_hashes(const std::vector<std::string>& texts) {
    std::vector<std::uint64_t> out(texts.size());
    parallel_blocks(texts.size(), 16384, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out[i] = keyed_hash(std::string_view(texts[i]));
    });
    return out;
}

IdIndex::IdIndex(std::size_t expected) {
    int bits = 4;
    while ((std::size_t{1} << bits) < 2 * expected) ++bits;
    slots_.resize(std::size_t{1} << bits);
    shift_ = 64 - bits;
}

std::size_t IdIndex::insert(std::string_view id, std::uint64_t hash, std::size_t row) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = start(hash);; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.row == npos) {
            slot = {hash, row, id};
            ++used_;
            return row;
        }
        if (slot.hash == hash && slot.id == id) return slot.row;
    }
}

std::size_t IdIndex::find(std::string_view id, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = start(hash);; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.row == npos) return npos;
        if (slot.hash == hash && slot.id == id) return slot.row;
    }
}

void IdIndex::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    --shift_;
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.row == npos) continue;
        std::size_t at = start(slot.hash);
        while (slots_[at].row != npos) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

}  // namespace internal

std::vector<std::string> _resolve_discrete_labels(const Column& data, const std::vector<std::string>& labels) {
    std::vector<std::string> resolved;
    resolved.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (labels.empty()) {
            resolved.push_back(data.text(i));
            continue;
        }
        resolved.push_back(category_label(data.cell(i), labels));
    }
    return resolved;
}

bool _ensure_single_root(std::vector<std::string>& raw_ids, std::vector<std::string>& parents, NodeValues& values) {
    std::vector<std::size_t> root_indices;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        if (parents[i].empty()) root_indices.push_back(i);
    }
    if (root_indices.size() <= 1) return false;

    // The root's id is one no row holds, so that a unit of the data named
    // "Total" stays a unit of its own rather than a repeat of the root.
    std::string root_label(SYNTHETIC_ROOT);
    while (std::find(raw_ids.begin(), raw_ids.end(), root_label) != raw_ids.end()) root_label += ' ';
    for (std::size_t i : root_indices) parents[i] = root_label;

    // The root is sized by the top-level rows that have a size: one without
    // (a made parent whose children have no values) adds nothing, instead of
    // leaving the whole figure without area.
    Json root_value = nullptr;
    if (values) {
        double sum = 0.0;
        bool any_number = false;
        for (std::size_t i : root_indices) {
            if (i >= values->size()) throw IndexError("a list is shorter than the rows it describes");
            const std::optional<double> number = internal::value_number((*values)[i]);
            if (!number || !std::isfinite(*number)) continue;
            sum += *number;
            any_number = true;
        }
        root_value = any_number ? Json(sum) : Json(0);
    }

    raw_ids.insert(raw_ids.begin(), root_label);
    parents.insert(parents.begin(), std::string());
    if (values) {
        std::vector<Json> with_root;
        with_root.reserve(values->size() + 1);
        with_root.push_back(std::move(root_value));
        with_root.insert(with_root.end(), values->begin(), values->end());
        values = std::move(with_root);
    }
    return true;
}

namespace {

// Up to five ids in quotes, then how many more there are.
std::string id_list(const std::vector<std::string>& ids) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(ids.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += ", ";
        out += quoted_text(ids[i]);
    }
    if (ids.size() > shown) out += " and " + std::to_string(ids.size() - shown) + " more";
    return out;
}

}  // namespace

CompletedHierarchy _complete_hierarchy(std::vector<std::string>& raw_ids, std::vector<std::string>& parents,
                                       NodeValues& values, std::vector<std::string>* warnings) {
    const std::size_t given = raw_ids.size();
    if (parents.size() < given) throw IndexError("a list is shorter than the rows it describes");
    CompletedHierarchy out;

    // Parents without a row: made, with their path prefix as parent when
    // the ids are paths. The ids are looked up in place: each made parent
    // is one of the given rows' parents, or the prefix of another made
    // one, at most one per row and one per slash of its path, so room for
    // them all is made first and no id moves while the table views it.
    const bool path_ids = std::any_of(raw_ids.begin(), raw_ids.end(),
                                      [](const std::string& id) { return id.find('/') != id.npos; });
    std::size_t room = given;
    for (std::size_t i = 0; i < given; ++i) {
        room += 1 + (path_ids ? static_cast<std::size_t>(std::count(parents[i].begin(), parents[i].end(), '/')) : 0);
    }
    raw_ids.reserve(room);
    parents.reserve(room);
    std::vector<std::uint64_t> id_hash = internal::text_hashes(raw_ids);
    std::vector<std::uint64_t> parent_hash = internal::text_hashes(parents);
    internal::IdIndex row_of_id(given);
    std::vector<std::size_t> first_row(given);  // of each row's id
    for (std::size_t i = 0; i < given; ++i) first_row[i] = row_of_id.insert(raw_ids[i], id_hash[i], i);
    for (std::size_t i = 0; i < raw_ids.size(); ++i) {
        if (parents[i].empty() || row_of_id.find(parents[i], parent_hash[i]) != internal::IdIndex::npos) continue;
        const std::string parent = parents[i];
        std::string grandparent;
        if (const auto slash = parent.rfind('/'); path_ids && slash != std::string::npos && slash > 0) {
            grandparent = parent.substr(0, slash);
        }
        raw_ids.push_back(parent);
        id_hash.push_back(parent_hash[i]);
        first_row.push_back(row_of_id.insert(raw_ids.back(), id_hash.back(), raw_ids.size() - 1));
        parents.push_back(grandparent);
        parent_hash.push_back(keyed_hash(std::string_view(grandparent)));
        out.inferred.push_back(parent);
    }
    const std::size_t n = raw_ids.size();
    if (values) {
        // Values past the given ids belong to no row, least of all a made one.
        values->resize(given, nullptr);
        values->resize(n, nullptr);
    }

    if (values) {
        // Children by first row of each id, then each row after its children.
        std::vector<std::vector<std::size_t>> children(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (first_row[i] != i || parents[i].empty()) continue;
            const std::size_t parent = row_of_id.find(parents[i], parent_hash[i]);
            if (parent != internal::IdIndex::npos && parent != i) children[parent].push_back(i);
        }
        enum : std::uint8_t { kNew, kOpen, kDone };
        std::vector<std::uint8_t> state(n, kNew);
        std::vector<double> size(n, 0.0);  // what each row adds to its parent
        std::vector<bool> filled(n, false);
        std::vector<std::size_t> stack;
        for (std::size_t start = 0; start < n; ++start) {
            if (state[start] != kNew) continue;
            stack.assign(1, start);
            while (!stack.empty()) {
                const std::size_t row = stack.back();
                if (state[row] == kNew) {
                    state[row] = kOpen;
                    for (std::size_t child : children[row]) {
                        if (state[child] == kNew) stack.push_back(child);
                    }
                    continue;
                }
                stack.pop_back();
                if (state[row] == kDone) continue;
                state[row] = kDone;
                const std::optional<double> own = internal::value_number((*values)[row]);
                if (own && std::isfinite(*own)) {
                    size[row] = *own < 0 ? 0.0 : *own;
                    continue;
                }
                bool any = false;
                double sum = 0.0;
                for (std::size_t child : children[row]) {
                    // A child still open sits on a cycle through this row.
                    if (state[child] != kDone) continue;
                    const std::optional<double> value = internal::value_number((*values)[child]);
                    if (!value || !std::isfinite(*value)) continue;
                    sum += size[child];
                    any = true;
                }
                if (!any) continue;
                (*values)[row] = sum;
                size[row] = sum;
                filled[row] = true;
            }
        }
        for (std::size_t i = 0; i < given; ++i) {
            if (filled[i]) out.filled.push_back(raw_ids[i]);
        }
    }

    if (warnings != nullptr) {
        if (!out.inferred.empty()) {
            warnings->push_back(
                "Partition mark: parents without a row of their own: " + id_list(out.inferred) +
                " \u2014 made as inner nodes from the rows that name them" +
                (values ? ", sized by their children" : ""));
        }
        if (!out.filled.empty()) {
            warnings->push_back("Partition mark: blank values filled with the sum of their children's: " +
                                id_list(out.filled));
        }
        // An area cannot be less than nothing: such a row is not drawn and
        // adds nothing to its parent's area.
        std::vector<std::string> negative;
        for (std::size_t i = 0; values && i < given; ++i) {
            const std::optional<double> own = internal::value_number((*values)[i]);
            if (own && *own < 0.0) negative.push_back(raw_ids[i]);
        }
        if (!negative.empty()) {
            warnings->push_back("Partition mark: negative values have no area and are not drawn: " +
                                id_list(negative));
        }
        // A unit with neither a value nor children with values has no area
        // either: it is named, not left out in silence.
        // (Each id once, at its first row.)
        std::vector<std::string> unsized;
        for (std::size_t i = 0; values && i < n; ++i) {
            if (first_row[i] != i) continue;
            const std::optional<double> own = internal::value_number((*values)[i]);
            if (!own || !std::isfinite(*own)) unsized.push_back(raw_ids[i]);
        }
        if (!unsized.empty()) {
            warnings->push_back(
                "Partition mark: units without a value, and without children with values to size them, have no "
                "area and are not drawn: " +
                id_list(unsized));
        }
    }
    return out;
}

Json _build_tree(const std::vector<std::string>& raw_ids, const std::vector<std::string>& parents,
                 const NodeValues& values, const std::optional<std::vector<std::string>>& labels,
                 std::vector<std::string>* warnings, std::size_t max_levels, std::size_t max_units) {
    const std::vector<std::string>& names = labels ? *labels : raw_ids;
    const std::size_t n = raw_ids.size();
    if (names.size() < n || parents.size() < n) throw IndexError("a list is shorter than the rows it describes");
    max_levels = std::max<std::size_t>(max_levels, 1);

    // One node per id: the first row of an id keeps it, later rows drop.
    const std::vector<std::uint64_t> id_hash = internal::text_hashes(raw_ids);
    const std::vector<std::uint64_t> parent_hash = internal::text_hashes(parents);
    internal::IdIndex row_of_id(n);
    std::vector<std::string> repeated;
    vexo::KeyedMap<std::string, std::size_t> drops;
    std::vector<bool> kept(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (row_of_id.insert(raw_ids[i], id_hash[i], i) == i) {
            kept[i] = true;
        } else if (drops[raw_ids[i]]++ == 0) {
            repeated.push_back(raw_ids[i]);
        }
    }

    // Links, by row; a parent that names no id makes a root.
    std::vector<std::size_t> roots;
    std::vector<std::vector<std::size_t>> children(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!kept[i]) continue;
        const std::size_t parent =
            parents[i].empty() ? internal::IdIndex::npos : row_of_id.find(parents[i], parent_hash[i]);
        if (parent == internal::IdIndex::npos) {
            roots.push_back(i);
        } else {
            children[parent].push_back(i);
        }
    }

    // Pre-order from the roots, with each row's depth (0 for a root); every
    // kept row has one parent link, so the rows no root reaches are exactly
    // the circles and what hangs below.
    std::vector<std::size_t> order;
    std::vector<std::size_t> depth(n, 0);
    std::vector<bool> reached(n, false);
    std::vector<std::size_t> stack(roots.rbegin(), roots.rend());
    std::size_t deepest = 0;
    std::vector<std::size_t> on_level;  // the rows reached on each level
    while (!stack.empty()) {
        const std::size_t row = stack.back();
        stack.pop_back();
        if (reached[row]) continue;
        reached[row] = true;
        order.push_back(row);
        deepest = std::max(deepest, depth[row]);
        if (depth[row] >= on_level.size()) on_level.resize(depth[row] + 1, 0);
        ++on_level[depth[row]];
        for (auto child = children[row].rbegin(); child != children[row].rend(); ++child) {
            depth[*child] = depth[row] + 1;
            stack.push_back(*child);
        }
    }
    // The levels drawn: at most max_levels, and only as many whole levels
    // as hold at most max_units units together (the first level always).
    const std::size_t deep_levels = std::min(max_levels, on_level.size());
    std::size_t levels = 0;
    std::size_t drawn_units = 0;
    while (levels < deep_levels && (levels == 0 || drawn_units + on_level[levels] <= max_units)) {
        drawn_units += on_level[levels++];
    }
    const bool cut_by_units = levels < deep_levels;
    max_levels = std::max<std::size_t>(levels, 1);
    std::size_t below_cut = 0;
    for (std::size_t level = max_levels; level < on_level.size(); ++level) below_cut += on_level[level];

    if (warnings != nullptr) {
        for (const std::string& id : repeated) {
            warnings->push_back("Partition mark: id " + quoted_text(id) + " repeats on " +
                                std::to_string(drops[id] + 1) + " rows \u2014 only its first row is drawn");
        }
        std::vector<std::string> unreached;
        for (std::size_t i = 0; i < n; ++i) {
            if (kept[i] && !reached[i]) unreached.push_back(raw_ids[i]);
        }
        if (!unreached.empty()) {
            warnings->push_back("Partition mark: " + id_list(unreached) +
                                " reach no top-level row (their parents run in a circle) \u2014 left out");
        }
        if (cut_by_units) {
            warnings->push_back("Partition mark: the hierarchy has " + std::to_string(order.size()) +
                                " units, more than the " + std::to_string(max_units) +
                                " a figure draws \u2014 only its first " + std::to_string(max_levels) + " level" +
                                (max_levels == 1 ? "" : "s") + " (" + std::to_string(drawn_units) +
                                " units) are drawn, each unit of the last one sized by all below it; the " +
                                std::to_string(below_cut) +
                                " units below are left out (give the mark fewer units, or parents to group them)");
        } else if (below_cut > 0) {
            warnings->push_back("Partition mark: the hierarchy is " + std::to_string(deepest + 1) +
                                " levels deep \u2014 only its first " + std::to_string(max_levels) +
                                " levels are drawn (ECharts cannot lay out deeper trees); the " +
                                std::to_string(below_cut) + " rows below them are left out");
        }
    }

    const auto own_value = [&](std::size_t row) -> std::optional<double> {
        if (!values || row >= values->size()) return std::nullopt;
        return internal::value_number((*values)[row]);
    };

    // What ECharts gives a node from its subtree: its own value when that
    // is a finite number (a negative one as 0), else the sum of its
    // children's. A node of the last level drawn takes it in place of the
    // rows left out below it, so that it keeps its share of the figure.
    std::vector<double> subtree_value;
    if (below_cut > 0 && values) {
        subtree_value.assign(n, 0.0);
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const std::size_t row = *it;
            const std::optional<double> own = own_value(row);
            double sum = 0.0;
            for (std::size_t child : children[row]) sum += subtree_value[child];
            subtree_value[row] = own && std::isfinite(*own) ? (*own < 0 ? 0.0 : *own) : sum;
        }
    }

    // Nodes built children first (reverse pre-order), each moved into its
    // parent's list. A node has room for its own keys and the three of the
    // colouring, so that no key added later copies its children.
    std::vector<Json> built(n);
    const auto build_node = [&](std::size_t row) {
        if (depth[row] >= max_levels) return;
        const bool cut_below = depth[row] + 1 == max_levels && !children[row].empty();
        Json node = json_object_with_room(6);
        node["name"] = names[row];
        if (!children[row].empty() && !cut_below) {
            Json list = json_array_with_room(children[row].size());
            for (std::size_t child : children[row]) list.push_back(std::move(built[child]));
            node["children"] = std::move(list);
        }
        const std::optional<double> number = own_value(row);
        if (cut_below && !subtree_value.empty() && !(number && std::isfinite(*number))) {
            node["value"] = subtree_value[row];
        } else if (number) {
            node["value"] = *number;
        }
        built[row] = std::move(node);
    };
    // Where a level holds some four subtrees a thread, its subtrees are
    // built side by side (each is a run of the pre-order, sharing no node
    // with another), then the levels above them.
    std::size_t split = max_levels;
    if (parallel_width() > 1 && order.size() >= 4096) {
        for (std::size_t level = 1; level < std::min(max_levels, on_level.size()); ++level) {
            if (on_level[level] >= 4 * parallel_width()) {
                split = level;
                break;
            }
        }
    }
    if (split < max_levels) {
        std::vector<std::size_t> subtree(n, 1);  // the rows of each row's subtree
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            for (std::size_t child : children[*it]) subtree[*it] += subtree[child];
        }
        std::vector<std::size_t> starts;  // where each subtree of the level starts in the pre-order
        for (std::size_t at = 0; at < order.size(); ++at) {
            if (depth[order[at]] == split) starts.push_back(at);
        }
        parallel_for(starts.size(), [&](std::size_t t) {
            const std::size_t begin = starts[t];
            for (std::size_t at = begin + subtree[order[begin]]; at-- > begin;) build_node(order[at]);
        });
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (depth[*it] < split) build_node(*it);
    }
    Json tree = json_array_with_room(roots.size());
    for (std::size_t row : roots) tree.push_back(std::move(built[row]));
    return tree;
}

}  // namespace vexo::builder::construction::nestglyph
