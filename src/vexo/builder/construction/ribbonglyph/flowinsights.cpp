// Flow insights: the dominant flow, the connectivity of the flow graph and
// the share of the largest first-level source. They read the frame's flows
// themselves (path labels reduced to their last segment).
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "vexo/builder/construction/ribbonglyph/ribbonglyph.hpp"
#include "vexo/builder/construction/ribbonglyph/ribbonglyph_internal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::ribbonglyph {

namespace {

// Null becomes NaN here, not an error, so a flow without an amount still counts in the
// connectivity record and adds 0 to the sums. Booleans count as 1 or 0. A text must parse as a
// number as a whole call to parse_float decides it, otherwise the build of the insights stops with
// an error that quotes it.
double insight_value(const Json& cell) {
    if (cell.is_null()) return std::nan("");
    if (cell.is_boolean()) return cell.get<bool>() ? 1.0 : 0.0;
    if (cell.is_number()) return cell.get<double>();
    if (cell.is_string()) {
        if (const auto parsed = parse_float(cell.get<std::string>())) return *parsed;
        throw ValueError("this text is not a number: " + quoted_text(cell.get<std::string>()));
    }
    throw TypeError("a number was expected, not a value of type '" + type_name_of(cell) + "'");
}

// Rounding as numeric arrays do it: scaled, rounded half to even, scaled back.
double array_round(double value, int decimals) {
    // With one decimal, 12.25 is scaled to 122.5, goes to the even 122 and comes back as 12.2.
    const double scale = std::pow(10.0, decimals);
    return round_half_even(value * scale) / scale;
}

// One entry for each row, blank ones included, so that sources, targets and amounts can be matched
// by row number. An absent column gives an empty list, which leaves compute_insights with no rows
// and an empty result.
std::vector<std::string> labels_of(const VizFrame& frame, std::string_view key) {
    std::vector<std::string> out;
    if (const Column* column = frame.extra_column(key)) {
        for (std::size_t i = 0; i < column->size(); ++i) out.push_back(_sanitize(column->cell(i)));
    }
    return out;
}

}  // namespace

// Rows are filtered first, path labels are then pruned and cut, and only after that are amounts
// compared and summed. The lists of sources, targets and values stay parallel through all of these
// steps, so a change to one must be made to all three.
Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/, const models::Mark* /*mark*/) {
    const std::vector<std::string> raw_sources = labels_of(vf, "source");
    const std::vector<std::string> raw_targets = labels_of(vf, "target");
    std::vector<double> raw_values;
    if (vf.z.size() != 0) {
        for (std::size_t i = 0; i < vf.z.size(); ++i) raw_values.push_back(insight_value(vf.z.cell(i)));
    } else {
        // Without amounts each flow weighs 1: the dominant flow is then the first remaining row,
        // and the shares are shares of the row count.
        raw_values.assign(raw_sources.size(), 1.0);
    }

    std::vector<std::string> sources;
    std::vector<std::string> targets;
    std::vector<Json> values;
    const std::size_t rows = std::min({raw_sources.size(), raw_targets.size(), raw_values.size()});
    for (std::size_t i = 0; i < rows; ++i) {
        // A row with a blank end is dropped together with its amount, which keeps the three lists
        // aligned.
        if (raw_sources[i].empty() || raw_targets[i].empty()) continue;
        sources.push_back(raw_sources[i]);
        targets.push_back(raw_targets[i]);
        values.push_back(raw_values[i]);
    }
    Json out = Json::array();
    // Leaving here also guarantees at least one source and one target for the divisions by the set
    // sizes further down.
    if (sources.empty()) return out;

    const auto has_slash = [](const std::string& label) { return label.find('/') != std::string::npos; };
    if (std::any_of(sources.begin(), sources.end(), has_slash) ||
        std::any_of(targets.begin(), targets.end(), has_slash)) {
        // The direction has to be settled before pruning, because the root is looked for among the
        // sources. Pruning works on copies: with only "r" to "r/a" and "r" to "r/b" it would leave
        // nothing, and the uncut lists are then used.
        internal::orient(sources, targets);
        std::vector<std::string> kept_sources = sources;
        std::vector<std::string> kept_targets = targets;
        std::vector<Json> kept_values = values;
        // A root that every flow leaves keeps its flows.
        if (internal::prune_single_root(kept_sources, kept_targets, kept_values) && !kept_sources.empty()) {
            sources = std::move(kept_sources);
            targets = std::move(kept_targets);
            values = std::move(kept_values);
        }
        // Cutting comes last, since orient and prune_single_root need the full paths. From here on
        // "a/x" and "b/x" are the same label "x".
        for (std::string& label : sources) label = internal::leaf_of(label);
        for (std::string& label : targets) label = internal::leaf_of(label);
    }

    const std::size_t n = sources.size();
    std::vector<double> v(n);
    std::vector<double> v_f(n);
    bool any_finite = false;
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = values[i].get<double>();
        // Comparisons and sums use v_f, because a NaN has no order for max_element and would
        // spread through every total; v keeps the amount as read for the output.
        v_f[i] = std::isfinite(v[i]) ? v[i] : 0.0;
        any_finite = any_finite || std::isfinite(v[i]);
    }

    if (any_finite) {
        // Among equal amounts the first row wins.
        const std::size_t max_idx = static_cast<std::size_t>(std::max_element(v_f.begin(), v_f.end()) - v_f.begin());
        out.push_back({{"type", "dominant_flow"},
                       {"source", sources[max_idx]},
                       {"target", targets[max_idx]},
                       {"value", round_to(v[max_idx], 2)}});
    }

    const vexo::KeyedSet<std::string> source_set(sources.begin(), sources.end());
    const vexo::KeyedSet<std::string> target_set(targets.begin(), targets.end());
    // Rows are counted, not distinct pairs: 6 flows from 4 sources give a fan-out of 1.5, even if
    // some of them repeat the same pair.
    out.push_back({{"type", "connectivity"},
                   {"unique_sources", source_set.size()},
                   {"unique_targets", target_set.size()},
                   {"avg_fan_out", round_to(double(n) / double(source_set.size()), 1)},
                   {"avg_fan_in", round_to(double(n) / double(target_set.size()), 1)}});

    vexo::KeyedSet<std::string> first_level;
    for (const std::string& source : sources) {
        if (!target_set.contains(source)) first_level.insert(source);
    }
    // In a closed cycle such as A to B and B to A each source is also a target, so all sources
    // then count as first level.
    if (first_level.empty()) first_level = source_set;
    OrderedMap<std::string, double> source_flow;
    for (std::size_t i = 0; i < n; ++i) {
        if (first_level.contains(sources[i])) source_flow[sources[i]] += v_f[i];
    }
    double total = 0.0;
    const std::string* top = nullptr;
    double top_flow = 0.0;
    for (const auto& [label, flow] : source_flow) {
        total += flow;
        // The strict comparison keeps the earlier label on a tie.
        if (top == nullptr || flow > top_flow) {
            top = &label;
            top_flow = flow;
        }
    }
    // The test on the total protects the division: first-level flows of 30 and 10 give 75 percent,
    // while a total of 0 gives no record.
    if (total > 0 && top != nullptr) {
        out.push_back({{"type", "source_concentration"},
                       {"top_source", *top},
                       {"flow_value", array_round(top_flow, 2)},
                       {"pct", array_round(top_flow / total * 100, 1)}});
    }
    return out;
}

}  // namespace vexo::builder::construction::ribbonglyph
