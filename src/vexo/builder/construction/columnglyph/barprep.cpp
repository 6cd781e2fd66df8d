// The bar labels, the lighter shades of a bar colour and the folding of a
// frame's rows into ordered bars.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <utility>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/cell_labels.hpp"
#include "vexo/builder/construction/columnglyph/columnglyph.hpp"
#include "vexo/core/enum.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/keyed_hash.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::columnglyph {

namespace {

// Turns the rows of a frame into the ordered bars that the bar chart draws, and supplies the
// lighter shades used for single-colour charts. _prepare_bar_df drives the work: it resolves each
// distinct x and colour cell to a label, ranks the labels, gathers rows into groups keyed by both
// ranks, and turns each group into one bar. The order comes from _bar_ordering, which looks at the
// state, then the x channel, then a default by data type. Later steps depend on earlier ones,
// since totals and categories need the bars of one x label to stand next to each other.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads two digits from position at, so "ff" gives 15 * 16 + 15 = 255. The caller must make sure
// that at + 1 lies inside h; _lighten_hex does so by its length check.
int hex_channel(std::string_view h, std::size_t at) {
    const int hi = hex_digit(h[at]);
    const int lo = hex_digit(h[at + 1]);
    if (hi < 0 || lo < 0) {
        throw ValueError("not a pair of hexadecimal colour digits: " + quoted_text(h.substr(at, 2)));
    }
    return hi * 16 + lo;
}

// The value's whole number as a colour or category position: truncated
// numbers, whole-number texts; nullopt for what is no whole number.
std::optional<std::int64_t> position_of(const Json& value) {
    if (value.is_null()) return std::nullopt;
    // Thrown outside the try below, so an infinite number reaches the caller as an error instead
    // of becoming nullopt and being labelled by its own text.
    if (value.is_number_float() && std::isinf(value.get<double>())) {
        throw OverflowError("an infinite value is not a whole number");
    }
    try {
        return whole_number(value);
    } catch (const ValueError&) {
        return std::nullopt;
    } catch (const TypeError&) {
        return std::nullopt;
    }
}

// A cell's own text where it is no whole number: "nan" for a missing or
// NaN number, a text as it stands.
std::string own_text(const Column& column, std::size_t row) {
    const Json cell = column.cell(row);
    if (cell.is_string()) return cell.get<std::string>();
    if (cell.is_null() || (cell.is_number() && std::isnan(cell.get<double>()))) return "nan";
    return text_of(cell);
}

// Division rounded towards minus infinity, where C++ rounds towards zero; b must not be 0. With a
// = -1 and b = 1000000000 the quotient 0 has remainder -1 and the signs differ, so the result is
// -1. Times before 1970 thus fall into the second that contains them.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Null, an empty text and "UNDEFINED" all count as no choice, which lets _bar_ordering go on to
// its next source.
bool unset_ordering(const Json& value) {
    return value.is_null() || (value.is_string() && (value.get<std::string>().empty() ||
                                                     value.get<std::string>() == "UNDEFINED"));
}

}  // namespace

// Moves each channel the share amount of its way to 255: 0 keeps the colour, 1 gives white.
// "#336699" with 0.5 has channels 51, 102, 153, which become 153, 178.5 (rounded to the even 178)
// and 204, so the result is "#99b2cc".
std::string _lighten_hex(std::string_view hex_color, double amount) {
    std::string_view h = hex_color;
    while (!h.empty() && h.front() == '#') h.remove_prefix(1);
    // A text without exactly six characters after the leading # signs comes back unchanged, with
    // those signs. Six characters that are not all hexadecimal digits raise ValueError in
    // hex_channel instead.
    if (h.size() != 6) return std::string(hex_color);
    const int channels[3] = {hex_channel(h, 0), hex_channel(h, 2), hex_channel(h, 4)};
    double a = amount < 1.0 ? amount : 1.0;  // NaN fails the test: 1.0
    a = a > 0.0 ? a : 0.0;
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "#";
    for (const int c : channels) {
        const int v = static_cast<int>(round_half_even(c + (255 - c) * a));
        out += digits[v / 16];
        out += digits[v % 16];
    }
    return out;
}

// Gives one entry per row, in row order. Only the date-time branch yields nullopt, for a value
// that is no time, and _prepare_bar_df leaves such rows out of the bars. Date labels are shortened
// by looking at the whole column passed in, so the same day can read differently in another
// column.
std::vector<std::optional<std::string>> _resolve_x_labels(const VizFrame& frame, const Column& x) {
    std::vector<std::optional<std::string>> out;
    out.reserve(x.size());
    if (frame.is_discrete("x")) {
        const std::vector<std::string> labels = frame.axis_labels("x").value_or(std::vector<std::string>{});
        for (std::size_t row = 0; row < x.size(); ++row) {
            const std::optional<std::int64_t> idx = position_of(x.cell(row));
            if (!idx) {
                out.emplace_back(own_text(x, row));
            } else if (*idx >= 0 && static_cast<std::size_t>(*idx) < labels.size()) {
                out.emplace_back(labels[static_cast<std::size_t>(*idx)]);
            } else {
                out.emplace_back(format_int(*idx));
            }
        }
        return out;
    }
    if (frame.xDataType == "DATETIME") {
        constexpr std::int64_t NS_PER_S = 1'000'000'000;
        for (std::size_t row = 0; row < x.size(); ++row) {
            const Json cell = x.cell(row);
            std::optional<std::int64_t> ns;
            // Integers are read directly, because a double has 53 bits of precision and would lose
            // the last digits of a present-day time in nanoseconds.
            if (cell.is_number_integer()) {
                ns = cell.get<std::int64_t>();
            } else if (cell.is_number() && std::isfinite(cell.get<double>())) {
                ns = trunc_to_int(cell.get<double>());
            }
            if (!ns || *ns == NaT) {
                out.emplace_back(std::nullopt);
                continue;
            }
            // The time is cut to its whole second before it becomes text, so times within one
            // second share a label and therefore a bar: 1999999999 ns is named as second 1.
            const std::string text = datetime_text(floor_div(*ns, NS_PER_S) * NS_PER_S);
            out.emplace_back(text == "NaT" ? std::nullopt : std::optional<std::string>(text));
        }
        // Days without a time of day are named by their date alone.
        constexpr std::string_view MIDNIGHT = " 00:00:00";
        // One label with a time of day keeps the full form for all of them; missing labels have no
        // say.
        const bool days = std::all_of(out.begin(), out.end(), [&](const std::optional<std::string>& label) {
            return !label || label->ends_with(MIDNIGHT);
        });
        if (days) {
            for (std::optional<std::string>& label : out) {
                if (label) label->resize(label->size() - MIDNIGHT.size());
            }
            // Months (every day the first of its month) are named by their
            // month, years (every day the first of January) by their year,
            // as a time axis labels them.
            // A single day keeps its date.
            const auto every = [&](std::string_view tail) {
                // The views point into the labels of out, which stay unchanged until both calls of
                // every are done. The set counts distinct days, so one day repeated over many rows
                // still counts as a single day.
                std::set<std::string_view> days;
                const bool all = std::all_of(out.begin(), out.end(), [&](const std::optional<std::string>& label) {
                    if (label) days.insert(*label);
                    // The length test admits plain YYYY-MM-DD texts only, because the cut to 4 or
                    // 7 characters below assumes a four-digit year.
                    return !label || (label->size() == 10 && label->ends_with(tail));
                });
                return all && days.size() > 1;
            };
            // The year test has to come first, since a label ending in "-01-01" also ends in
            // "-01". 2020-01-01 and 2021-01-01 become "2020" and "2021"; 2020-01-01 and 2020-02-01
            // become "2020-01" and "2020-02"; with 2020-01-15 among them, all keep 10 characters.
            const std::size_t keep = every("-01-01") ? 4 : every("-01") ? 7 : 10;
            for (std::optional<std::string>& label : out) {
                if (label && label->size() == 10) label->resize(keep);
            }
        }
        return out;
    }
    const std::vector<double> values = x.to_numeric();
    for (std::size_t row = 0; row < x.size(); ++row) {
        const Json cell = x.cell(row);
        // A text cell is refused on a number axis even when it spells a number.
        if (cell.is_string()) throw ValueError("an x value is text on a number axis: mark the x channel discrete (discrete=\"1\") to draw its values as categories");
        out.emplace_back(format_g(values[row]));
    }
    return out;
}

// Every row gets a label: that of its code, the code's own number when the frame has no label for
// it, or the cell's text when it is no whole number. A missing colour therefore forms a category
// "nan" and drops no row.
std::vector<std::string> _resolve_color_labels(const VizFrame& frame, const Column& color_series) {
    const ColorLabels labels = frame.color_labels().value_or(ColorLabels{});
    std::vector<std::string> out;
    out.reserve(color_series.size());
    for (std::size_t row = 0; row < color_series.size(); ++row) {
        const std::optional<std::int64_t> code = position_of(color_series.cell(row));
        if (!code) {
            out.push_back(own_text(color_series, row));
            continue;
        }
        const auto found = labels.find(*code);
        out.push_back(found != labels.end() ? found->second : format_int(*code));
    }
    return out;
}

namespace {

// Whether the bars stand on a number axis: an x of numbers not drawn as
// categories (years, sizes), whose bars keep the numbers' order.
bool numbers_on_x(const VizFrame& frame) {
    return (frame.xDataType == "INTEGER" || frame.xDataType == "FLOAT") && !frame.is_discrete("x");
}

}  // namespace

// Dates and number axes keep their own order; everything else, including numbers drawn as
// categories, starts with the largest total.
std::string _default_bar_ordering(const VizFrame& frame) {
    return frame.xDataType == "DATETIME" || numbers_on_x(frame) ? "NATURAL" : "DECREASING";
}

// The state's setting wins over the x channel's ordering, and the data type decides when both are
// unset. The text is not checked here: _prepare_bar_df treats whatever is neither "NATURAL" nor
// "INCREASING" as decreasing.
std::string _bar_ordering(const VizFrame& frame, const State* state) {
    Json value = "UNDEFINED";
    if (state != nullptr) value = state_get(*state, ORDERING_KEY, nullptr);
    if (unset_ordering(value) && frame.mark) {
        const std::shared_ptr<models::Channel> channel = frame.mark->x_channel();
        value = channel ? Json(std::string(to_text(channel->ordering))) : Json("UNDEFINED");
    }
    if (unset_ordering(value)) return _default_bar_ordering(frame);
    return value.is_string() ? value.get<std::string>() : text_of(value);
}

// Folds the rows into one bar per x label, or per pair of x label and colour label when the colour
// is discrete. A height is the row count in count mode, else the mean of the y values present.
// Empty slots for other timesteps are added before the sorting, so they take part in the order.
BarPreparation _prepare_bar_df(const VizFrame& frame, const State* state) {
    const std::size_t n = frame.x.size();
    // The row loop below uses one index for x, y and colour, so unequal lengths would read past
    // the end of the shorter lists.
    if (frame.y.size() != n || frame.color.size() != n) throw ValueError("the value lists of the frame differ in length");
    BarPreparation prep;
    // A y extent of exactly 0.0 selects count mode, in which the y values have no influence on the
    // heights.
    prep.count_mode = frame.yExtent == 0.0;

    const NumericView y(frame.y);

    // Colour decisions, from the raw colour values.
    const NumericView color(frame.color);
    if (n > 0) {
        double lo = INFINITY;
        double hi = -INFINITY;
        bool any_nan = false;
        for (const double c : color) {
            if (std::isnan(c)) {
                any_nan = true;
                continue;
            }
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
        // The spread of the values; a missing value makes it unknown, which
        // counts as a variation.
        prep.has_color_variation = any_nan || hi - lo != 0.0;
    }
    // At most one of the two flags is set. With neither, process_columnglyph draws a single-colour
    // series.
    prep.is_discrete_color = prep.has_color_variation && frame.useDiscreteColor;
    prep.is_continuous_color = prep.has_color_variation && !frame.useDiscreteColor;
    // Groups in ascending key order: x label, then colour label. Each
    // distinct cell is labelled once and the labels ranked; a row joins
    // the group of its ranks.
    const auto [x_codes, x_labels] = labels_by_cell<std::optional<std::string>>(
        frame.x, [&](const Column& cells) { return _resolve_x_labels(frame, cells); });
    std::vector<std::uint32_t> color_codes;
    std::vector<std::string> color_labels;
    if (prep.is_discrete_color) {
        std::tie(color_codes, color_labels) = labels_by_cell<std::string>(
            frame.color, [&](const Column& cells) { return _resolve_color_labels(frame, cells); });
    }
    // A missing label is passed as null and has no place in the ranking; the row loop skips rows
    // without a rank.
    const auto [x_rank, x_code_of_rank] =
        label_ranks(x_labels, [](const std::optional<std::string>& label) { return label ? &*label : nullptr; });
    std::vector<std::uint32_t> color_rank;
    // Without discrete colours this one entry stands for a single colour rank 0, so a group's key
    // is just its x rank.
    std::vector<std::uint32_t> color_code_of_rank{0};
    if (prep.is_discrete_color) {
        std::tie(color_rank, color_code_of_rank) =
            label_ranks(color_labels, [](const std::string& label) { return &label; });
    }
    const std::uint64_t color_ranks = std::max<std::size_t>(color_code_of_rank.size(), 1);

    struct Acc {
        std::size_t count = 0;
        double sum = 0.0;
        std::size_t present = 0;
        double color_sum = 0.0;
        std::size_t colors_present = 0;
        std::uint64_t key = 0;
    };
    std::vector<Acc> groups;
    const std::uint64_t pairs = static_cast<std::uint64_t>(x_code_of_rank.size()) * color_ranks;
    // A flat table is used while it stays in proportion to the rows, a hash map beyond that. For
    // 100 rows the limit is 1224 pairs: 50 labels by 20 colours (1000) use the table, 1000 by 1000
    // use the map.
    const bool dense = pairs <= 2 * static_cast<std::uint64_t>(n) + 1024;
    std::vector<std::uint32_t> dense_group(dense ? static_cast<std::size_t>(pairs) : 0, kNoRank);
    vexo::KeyedMap<std::uint64_t, std::uint32_t> sparse_group;
    for (std::size_t row = 0; row < n; ++row) {
        const std::uint32_t xr = x_rank[x_codes[row]];
        if (xr == kNoRank) continue;
        const std::uint64_t cr = prep.is_discrete_color ? color_rank[color_codes[row]] : 0;
        // Packs both ranks into one number that sorts by x first. With 3 colour ranks, x rank 2
        // and colour rank 1 give 7, and later 7 / 3 = 2 and 7 % 3 = 1 give them back.
        const std::uint64_t key = xr * color_ranks + cr;
        std::uint32_t& slot =
            dense ? dense_group[static_cast<std::size_t>(key)] : sparse_group.try_emplace(key, kNoRank).first->second;
        // The slot lives in the table or the map, not in groups, so it stays valid when groups
        // grows. The reference acc is taken only after that growth.
        if (slot == kNoRank) {
            slot = static_cast<std::uint32_t>(groups.size());
            groups.push_back(Acc{.key = key});
        }
        Acc& acc = groups[slot];
        ++acc.count;
        // A missing y counts as a row but not towards the mean: for 2, NaN and 4 the count is 3
        // and the mean 6 / 2 = 3.
        if (!std::isnan(y[row])) {
            acc.sum += y[row];
            ++acc.present;
        }
        if (prep.is_continuous_color && std::isfinite(color[row])) {
            acc.color_sum += color[row];
            ++acc.colors_present;
        }
    }
    // Keys are unique, so an unstable sort gives a fixed result. It also brings the bars of one x
    // label together, which the totals below rely on.
    std::sort(groups.begin(), groups.end(), [](const Acc& a, const Acc& b) { return a.key < b.key; });
    std::vector<BarRow> rows;
    rows.reserve(groups.size());
    for (const Acc& acc : groups) {
        BarRow bar;
        bar.x = *x_labels[x_code_of_rank[acc.key / color_ranks]];
        if (prep.is_discrete_color) bar.color = color_labels[color_code_of_rank[acc.key % color_ranks]];
        if (prep.count_mode) {
            bar.height = static_cast<double>(acc.count);
        } else {
            // A group without any y value has no mean; its NaN becomes null in the chart data.
            bar.height = acc.present > 0 ? acc.sum / static_cast<double>(acc.present) : std::nan("");
        }
        if (acc.colors_present > 0) bar.color_mean = acc.color_sum / static_cast<double>(acc.colors_present);
        rows.push_back(std::move(bar));
    }

    // Over timesteps every timestep's x categories have their slot, an
    // empty one (no rows: a count of 0, no mean) where this timestep has no
    // row: one category axis for all timesteps.
    if (const Column* all_steps = frame.extra_column("x_all_steps")) {
        std::set<std::string> present;
        for (const BarRow& bar : rows) present.insert(bar.x);
        // An added slot needs a colour, as the colour of each bar is read without a check when
        // colours are discrete. It borrows that of the first bar; when this timestep has no bars
        // there is none to borrow, and no slots are added.
        const std::optional<std::string> colour =
            prep.is_discrete_color && !rows.empty() ? rows.front().color : std::nullopt;
        for (const std::optional<std::string>& label : _resolve_x_labels(frame, *all_steps)) {
            // The insertion is tested last and also records the label, so a label repeated across
            // timesteps gets one slot only.
            if (!label || (prep.is_discrete_color && !colour) || !present.insert(*label).second) continue;
            BarRow bar;
            bar.x = *label;
            bar.color = colour;
            bar.height = prep.count_mode ? 0.0 : std::nan("");
            rows.push_back(std::move(bar));
        }
    }

    // Texts.
    const auto quoted = [](const std::string& title) { return "\"" + title + "\""; };
    if (prep.count_mode) {
        prep.y_label = "Count";
        prep.title_text = "Bar chart : Count of " + quoted(frame.xTitle);
    } else {
        prep.y_label = frame.yTitle;
        prep.title_text = "Bar chart : " + quoted(frame.yTitle) + " by " + quoted(frame.xTitle);
    }
    if (prep.has_color_variation) prep.title_text += " grouped by " + quoted(frame.colorTitle);

    // Ordering.
    const std::string ordering = _bar_ordering(frame, state);
    if (ordering == "NATURAL" && numbers_on_x(frame)) {
        // Numbers by value (-2 before 1.5 before 10), a label that is no
        // number last.
        const auto value_of = [](const BarRow& bar) { return parse_float(bar.x).value_or(std::nan("")); };
        // A stable sort leaves the bars of one x label in their colour order.
        std::stable_sort(rows.begin(), rows.end(), [&](const BarRow& a, const BarRow& b) {
            const double va = value_of(a);
            const double vb = value_of(b);
            // NaN compares false with everything, which would break the consistent order that the
            // sort requires. Here a number comes before a NaN, and two NaN count as equal.
            if (std::isnan(va) || std::isnan(vb)) return !std::isnan(va) && std::isnan(vb);
            return va < vb;
        });
    } else if (ordering == "NATURAL") {
        // Each key is built once and sorted together with its row index, and the rows are then
        // moved once into their final places.
        std::vector<std::pair<NaturalKey, std::size_t>> keyed;
        keyed.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) keyed.emplace_back(natural_key(rows[i].x), i);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<BarRow> sorted;
        sorted.reserve(rows.size());
        for (const auto& entry : keyed) sorted.push_back(std::move(rows[entry.second]));
        rows = std::move(sorted);
    } else {
        // Totals per x label, in ascending label order: of this timestep's
        // bars, or over timesteps of every timestep's rows (their count, or
        // the sum of their values), so that every timestep's bars stand in
        // one order on their one axis.
        std::vector<std::pair<std::string, double>> totals;
        if (const Column* all_x = frame.extra_column("x_all_steps")) {
            // Null in count mode, and also when the frame lacks the column; in both cases the
            // totals count rows.
            const Column* all_y = prep.count_mode ? nullptr : frame.extra_column("y_all_steps");
            const std::vector<double> values = all_y != nullptr ? all_y->to_numeric() : std::vector<double>();
            std::map<std::string, double> sums;
            const std::vector<std::optional<std::string>> labels = _resolve_x_labels(frame, *all_x);
            for (std::size_t r = 0; r < labels.size(); ++r) {
                if (!labels[r]) continue;
                double& sum = sums[*labels[r]];
                if (all_y == nullptr) {
                    sum += 1.0;
                } else if (r < values.size() && !std::isnan(values[r])) {
                    sum += values[r];
                }
            }
            // Gives a total of 0 to a bar whose label is absent from the collected rows and leaves
            // existing sums alone, so that every bar has an entry in rank.
            for (const BarRow& bar : rows) sums.try_emplace(bar.x, 0.0);
            totals.assign(sums.begin(), sums.end());
        } else {
            for (const BarRow& bar : rows) {
                // Comparing with the last entry is enough because equal labels are adjacent.
                // Colour bars add up: heights 3 and 4 under one label total 7. A label with only
                // NaN heights totals 0.
                if (totals.empty() || totals.back().first != bar.x) totals.emplace_back(bar.x, 0.0);
                if (!std::isnan(bar.height)) totals.back().second += bar.height;
            }
        }
        const bool increasing = ordering == "INCREASING";
        // Equal totals stay in ascending label order in both directions. For A 2, B 5, C 5,
        // decreasing gives B, C, A and increasing gives A, B, C.
        std::stable_sort(totals.begin(), totals.end(), [&](const auto& a, const auto& b) {
            return increasing ? a.second < b.second : a.second > b.second;
        });
        std::map<std::string, std::size_t> rank;
        for (std::size_t i = 0; i < totals.size(); ++i) rank[totals[i].first] = i;
        // Whole labels move as blocks with their colour order kept. process_columnglyph starts a
        // new category whenever the label changes, so a split block would show the same label
        // twice.
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const BarRow& a, const BarRow& b) { return rank[a.x] < rank[b.x]; });
    }

    if (prep.is_discrete_color) {
        std::map<std::string, std::set<std::string>> colors_per_x;
        for (const BarRow& bar : rows) colors_per_x[bar.x].insert(*bar.color);
        // One x label with two colours is enough to put the bars side by side. If A has only red
        // and B only blue, this stays false and category_series stacks the series, so each bar
        // fills its slot.
        prep.needs_grouping = std::any_of(colors_per_x.begin(), colors_per_x.end(),
                                          [](const auto& entry) { return entry.second.size() > 1; });
    }
    prep.df_agg = std::move(rows);
    return prep;
}

}  // namespace vexo::builder::construction::columnglyph
