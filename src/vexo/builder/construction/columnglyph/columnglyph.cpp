// The bar mark's description, its ordering control, its ranking insights
// and the module's C entry.
#include "vexo/builder/construction/columnglyph/columnglyph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "vexo/core/enum.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::columnglyph {

MarkDescription describe_mark(const VizFrame& /*markFrame*/, const std::string& /*backend*/) {
    return {"Bar chart", {}};
}

namespace {

// Both widget paths end here with the ordering already resolved: the frame's for
// bar_widget_descriptors, a fixed one for the module's frameless selector.
Json descriptors(const std::string& default_ordering) {
    Json items = Json::array();
    items.push_back({{"title", "DecreasingByValue"}, {"value", "DECREASING"}});
    items.push_back({{"title", "IncreasingByValue"}, {"value", "INCREASING"}});
    items.push_back({{"title", "Natural"}, {"value", "NATURAL"}});
    Json out = Json::array();
    out.push_back({{"type", "info"}, {"title", "BarNoteTitle"}, {"text", "BarNote"}});
    out.push_back({{"type", "select"},
                   {"key", ORDERING_KEY},
                   {"label", "Ordering"},
                   {"icon", "sort"},
                   {"items", std::move(items)},
                   {"default", default_ordering}});
    return out;
}

}  // namespace

Json bar_widget_descriptors(const State& /*state*/, const VizFrame& markFrame) {
    // Stands for a missing mark, a missing x channel and an empty ordering text alike, so one test
    // below sends all three to the frame's default.
    std::string ordering = "UNDEFINED";
    if (markFrame.mark) {
        if (const auto channel = markFrame.mark->x_channel()) {
            const std::string_view text = to_text(channel->ordering);
            if (!text.empty()) ordering = std::string(text);
        }
    }
    return descriptors(ordering == "UNDEFINED" ? _default_bar_ordering(markFrame) : ordering);
}

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* /*mark*/) {
    // A bar without a y field counts rows: the bars show the counts, and so
    // do the insights (the loader's y holds nothing then).
    const bool count_mode = vf.yExtent == 0.0;
    // Holds a view only outside count mode, so every dereference below sits behind a count_mode
    // test.
    const std::optional<NumericView> y =
        count_mode ? std::nullopt : std::optional<NumericView>(std::in_place, vf.y, true);
    const std::vector<std::string>& labels = vf.xDiscreteLabels;
    // Must come before last is computed: with no labels, size() - 1 would wrap around to a huge
    // bound.
    if (labels.empty()) return Json::array();
    const NumericView x(vf.x, true);
    if (!count_mode && x.size() != y->size()) throw ValueError("the value lists of the frame differ in length");

    // Sums (counts) per label, in label order, over one pass of the rows
    // (a row's x is its label's position); a repeated label keeps its
    // first place.
    std::vector<double> sums(labels.size(), 0.0);
    // Tells a label that has rows from one that has none, which a sum of 0 cannot: a label whose y
    // values are all NaN still ranks, with 0.
    std::vector<std::uint8_t> selected(labels.size(), 0);
    const auto last = static_cast<double>(labels.size() - 1);
    for (std::size_t row = 0; row < x.size(); ++row) {
        const double position = x[row];
        // The range test is negated so that NaN, which fails both comparisons, is skipped too.
        // With three labels last is 2: 2.0 passes, while -1, 1.5 and 3 are skipped. The cast below
        // therefore gets a whole number within the labels.
        if (!(position >= 0.0 && position <= last) || position != std::floor(position)) continue;
        const auto i = static_cast<std::size_t>(position);
        selected[i] = 1;
        if (count_mode) {
            sums[i] += 1.0;
        } else if (!std::isnan((*y)[row])) {
            sums[i] += (*y)[row];
        }
    }
    OrderedMap<std::string, double> cat_values;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // For a repeated label the later position's sum replaces the earlier one: labels A, B, A
        // with sums 1, 2, 5 give A 5, B 2.
        if (selected[i] != 0) cat_values.insert_or_assign(labels[i], sums[i]);
    }
    // Past this point there is at least one category, which front() and back() below rely on.
    if (cat_values.empty()) return Json::array();

    std::vector<std::pair<std::string, double>> sorted_cats(cat_values.begin(), cat_values.end());
    // Stable, so equal sums stay in label order.
    std::stable_sort(sorted_cats.begin(), sorted_cats.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    double total = 0.0;
    for (const auto& entry : sorted_cats) total += entry.second;

    const auto entries = [](auto first, auto last) {
        Json out = Json::array();
        for (auto it = first; it != last; ++it) out.push_back({{"category", it->first}, {"value", round_to(it->second, 2)}});
        return out;
    };
    const std::size_t count = sorted_cats.size();
    Json insights = Json::array();
    // Both lists run from larger to smaller. With four or five categories they overlap: of four,
    // top holds the first to third and bottom the second to fourth.
    insights.push_back({{"type", "ranking"},
                        {"top", entries(sorted_cats.begin(), sorted_cats.begin() + std::min<std::size_t>(3, count))},
                        {"bottom", count > 3 ? entries(sorted_cats.end() - 3, sorted_cats.end()) : Json::array()}});
    const double top = sorted_cats.front().second;
    // Sums 6, 3 and 1 give 6 / 10, a pct of 60.0. Negative sums shrink the total, so the share can
    // pass 100: 10 and -5 give 200.
    if (total > 0) {
        insights.push_back({{"type", "dominance"},
                            {"top_category", sorted_cats.front().first},
                            {"pct", round_to(top / total * 100.0, 1)}});
    }
    const double smallest = sorted_cats.back().second;
    // The last sum is the smallest, so a positive one means all are positive and the divisor is
    // not zero; 6 over 1 gives 6.0.
    if (smallest > 0) insights.push_back({{"type", "spread_ratio"}, {"max_min_ratio", round_to(top / smallest, 2)}});
    return insights;
}

const MarkModule& columnglyph_module() {
    // Built on the first call and kept until the program ends, so each caller gets a reference to
    // the same object.
    static const MarkModule module{
        .kind = "BarMark",
        .backends = {std::string(BACKEND_ECHARTS)},
        .construct = process_columnglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        // Without a frame the selector starts on the default ordering.
        .widgets = [](const State&) { return descriptors("DECREASING"); },
        .frame_widgets = [](State& state, const VizFrame& frame) { return bar_widget_descriptors(state, frame); },
    };
    return module;
}

}  // namespace vexo::builder::construction::columnglyph

// Stands outside the namespace, hence the fully qualified call.
VEXO_MARK_MODULE_ENTRY(columnglyph, ::vexo::builder::construction::columnglyph::columnglyph_module())
