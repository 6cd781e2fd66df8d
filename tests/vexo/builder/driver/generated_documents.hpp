// A seeded generator of documents: workspaces of one to nine marks of every
// kind that draws on a page, a map or in a 3D scene, over one to three data
// sets whose columns share their names (a field name may stand for other
// categories in another set), marks sharing or not their x, y and colour
// fields, with and without timesteps (a time channel on any of the marks),
// in 2D, 3D and map coordinates, at one of two page sizes; boxes and
// violins upright or lying.
//
//   const Document doc = generate_document(seed);
//   write_document(doc, "/tmp/ws");   // data/*.csv, loomwright.xml, specifications.xml
//
// The same seed gives the same document on every machine (the draws are
// the generator's own, not a library's distributions).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/core/escape.hpp"

namespace generated {

namespace fs = std::filesystem;

// splitmix64 with bounded draws of its own.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    // Only unsigned 64-bit arithmetic, which wraps by the language's rules, so the sequence is the
    // same with any compiler. Each call moves the state on by one step; one call more or fewer
    // changes whatever is drawn afterwards.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A whole number in [0, n).
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    // The top 53 bits over 2^53: a double holds each such fraction exactly, and the result is at
    // least 0 and always less than 1.
    double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ULL << 53); }
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // Takes one draw whatever p is. As unit() stays below 1, a p of 1 always holds and a p of 0
    // never does.
    bool chance(double p) { return unit() < p; }
    // Returns a reference into the given vector, which must not be empty: below(0) answers 0, and
    // there would be no element 0.
    template <typename T>
    const T& pick(const std::vector<T>& from) { return from[below(from.size())]; }

private:
    std::uint64_t state_;
};

struct Column {
    std::string name;
    std::string type;   // FLOAT, INTEGER, STRING or DATETIME
    std::string label;  // the channel's label (what axes and legends read)
    // The text that goes into the CSV file as it stands, without quoting, so a cell must not hold
    // a comma, a quote or a line break.
    std::vector<std::string> cells;
    bool declared = true;  // the field states fieldMin and fieldMax
};

struct DataSet {
    std::string name;
    std::vector<Column> cols;
    // Read from the first column alone: the columns of a set must have the same number of cells.
    std::size_t rows() const { return cols.empty() ? 0 : cols.front().cells.size(); }
    // The pointer is valid until cols changes. Besides looking up a column, it tells the sorts of
    // set apart: "site" marks measurements, "parent" a hierarchy and "u" a vector field.
    const Column* find(const std::string& column) const {
        for (const Column& c : cols) {
            if (c.name == column) return &c;
        }
        return nullptr;
    }
};

// A slot of a mark bound to a column of one of the data sets.
struct Slot {
    std::string slot;
    // An index into Document::sets, from 0; the written dataId is one more.
    std::size_t set = 0;
    std::string column;
    bool discrete = false;
};

struct Mark {
    std::string kind;     // point, line, bar, histogram, box, violin, sector, candle, heatmap, contour,
                          // parallel, text, treemap, sankey, surface, arrows, streamlines
    std::string element;  // its element in the specification
    std::string name;
    std::string attributes;
    std::vector<Slot> slots;
    const Slot* slot(const std::string& wanted) const {
        for (const Slot& s : slots) {
            if (s.slot == wanted) return &s;
        }
        return nullptr;
    }
};

struct Document {
    std::uint64_t seed = 0;
    std::string space = "2D";               // "2D", "3D" or "map"
    std::string coordinates = "CARTESIAN";  // the document's <coordinates>
    // Measurements come first, then a hierarchy, then a vector field, the last two only if a mark
    // needs them. Slots refer to sets by position, so the order must not change once marks exist.
    std::vector<DataSet> sets;
    std::vector<Mark> marks;
    std::size_t steps = 0;    // distinct values of the time column (0: no mark has a time channel)
    int width = 800;
    int height = 600;
    // One line that says what the document is, for a failure's message.
    std::string summary() const {
        // The seed comes first because it is all that is needed to build the document again.
        std::string out = fmt::format("seed {} ({}, {}x{}, {} set{}, {} step{}):", seed, space, width, height, sets.size(),
                                      sets.size() == 1 ? "" : "s", steps, steps == 1 ? "" : "s");
        for (const Mark& m : marks) {
            out += " " + m.kind + "[";
            for (std::size_t i = 0; i < m.slots.size(); ++i) {
                out += (i ? "," : "") + m.slots[i].slot + "=" + sets[m.slots[i].set].name + "." + m.slots[i].column;
            }
            out += "]";
        }
        return out;
    }
};

// ------------------------------------------------------------ data sets

inline std::string number(double v) { return fmt::format("{}", v); }
// The nearest multiple of the unit: 0.34 at a unit of 0.1 becomes 3 units. The product is still a
// binary double, so its text can have more digits than the unit suggests.
inline double rounded(double v, double unit) { return std::round(v / unit) * unit; }

// The categories a field may hold; each data set takes some of them, so a
// field of one name holds other categories in another set.
inline const std::vector<std::string>& site_names() {
    static const std::vector<std::string> names = {"Oslo", "Lima", "Pune", "Kobe", "Accra", "Quito", "Perth", "Riga"};
    return names;
}
inline const std::vector<std::string>& group_names() {
    static const std::vector<std::string> names = {"north", "south", "east"};
    return names;
}

// A data set of `rows` rows over `steps` timesteps (the column "step";
// every value of every column drifts with the step, so that each step
// spans a range of its own) or none.
inline DataSet measurements(Rng& rng, const std::string& name, std::size_t rows, std::size_t steps) {
    DataSet d{name, {}};
    const std::size_t k = 2 + rng.below(4);
    std::vector<std::string> sites = site_names();
    // Shuffles the whole list and then keeps the first k, two to five sites, so sets differ both
    // in which sites they hold and in how many.
    for (std::size_t i = sites.size(); i > 1; --i) std::swap(sites[i - 1], sites[rng.below(i)]);
    sites.resize(k);
    const std::size_t groups = 2 + rng.below(2);
    d.cols.reserve(18);  // the columns below are held by reference while they fill
    // The returned reference stays valid only while cols does not reallocate. The 18 calls below
    // fill the reserved room exactly; a further column needs a larger reserve.
    auto add = [&](std::string column, std::string type, std::string label) -> Column& {
        d.cols.push_back({std::move(column), std::move(type), std::move(label), {}});
        return d.cols.back();
    };
    Column& step = add("step", "INTEGER", "Step");
    Column& site = add("site", "STRING", "Site");
    Column& group = add("group", "STRING", "Group");
    Column& x = add("x", "FLOAT", "x");
    Column& y = add("y", "FLOAT", "y");
    Column& air = add("air", "FLOAT", "Air (\u00b0C)");
    Column& sea = add("sea", "FLOAT", "Sea (\u00b0C)");
    Column& revenue = add("revenue", "FLOAT", "Revenue (USD)");
    Column& share = add("share", "FLOAT", "Share");
    Column& count = add("count", "INTEGER", "Count");
    Column& lon = add("lon", "FLOAT", "Longitude");
    Column& lat = add("lat", "FLOAT", "Latitude");
    Column& z = add("z", "FLOAT", "z");
    Column& day = add("day", "DATETIME", "Day");
    Column& open = add("open", "FLOAT", "Open");
    Column& close = add("close", "FLOAT", "Close");
    Column& high = add("high", "FLOAT", "High");
    Column& low = add("low", "FLOAT", "Low");
    // One rate for the whole set. With four steps and a drift of 2, t runs over 0, 2, 4 and 6.
    const double drift = rng.between(0.5, 3.0);
    for (std::size_t r = 0; r < rows; ++r) {
        // The steps take turns row by row: with three steps, rows 0, 1, 2, 3 belong to steps 0, 1,
        // 2, 0.
        const std::size_t s = steps > 0 ? r % steps : 0;
        const double t = static_cast<double>(s) * drift;
        step.cells.push_back(std::to_string(s));
        // The site changes only after a full round of steps, so one site is followed through time:
        // with three steps and two sites, rows 0 to 2 have the first, rows 3 to 5 the second, rows
        // 6 to 8 the first again. The max avoids a division by zero when there are no steps.
        site.cells.push_back(sites[(r / std::max<std::size_t>(steps, 1)) % k]);
        group.cells.push_back(group_names()[rng.below(groups)]);
        x.cells.push_back(number(rounded(rng.between(0, 10) + t, 0.01)));
        y.cells.push_back(number(rounded(rng.between(-3, 3) + t, 0.01)));
        air.cells.push_back(number(rounded(rng.between(-5, 30) + 2 * t, 0.1)));
        sea.cells.push_back(number(rounded(rng.between(8, 20) + t, 0.1)));
        // Grows by a factor rather than a sum: at t = 2 the amounts are 1.6 times as large, so the
        // spread widens along with the level.
        revenue.cells.push_back(number(rounded(rng.between(1000, 90000) * (1 + 0.3 * t), 1)));
        // Takes no t, so a share stays between 0.01 and 1 at each step.
        share.cells.push_back(number(rounded(rng.between(0.01, 1), 0.001)));
        count.cells.push_back(std::to_string(rng.below(60) + static_cast<std::size_t>(5 * t)));
        lon.cells.push_back(number(rounded(rng.between(2, 20) + t, 0.001)));
        lat.cells.push_back(number(rounded(rng.between(42, 56), 0.001)));
        z.cells.push_back(number(rounded(rng.between(0, 5) + t, 0.01)));
        // Days run from 1 to 28 and then start again, so row 28 has the same day as row 0.
        const std::size_t d_of = r % 28;
        day.cells.push_back(fmt::format("2024-02-{:02d}T00:00:00", d_of + 1));
        // Open and close are fixed first. High then starts from the larger and low from the
        // smaller of the two, so each candle's body lies within its wicks.
        const double o = rounded(rng.between(90, 110) + t, 0.01), c = rounded(o + rng.between(-5, 5), 0.01);
        open.cells.push_back(number(o));
        close.cells.push_back(number(c));
        high.cells.push_back(number(rounded(std::max(o, c) + rng.between(0, 3), 0.01)));
        low.cells.push_back(number(rounded(std::min(o, c) - rng.between(0, 3), 0.01)));
    }
    // A field that states no range gives its channel no bounds.
    for (Column& c : d.cols) {
        // Step always states its range, as do text and dates. The short circuit means that only
        // the other number columns take a draw, so a new number column shifts the sequence for
        // what follows.
        if ((c.type == "FLOAT" || c.type == "INTEGER") && c.name != "step" && rng.chance(0.15)) c.declared = false;
    }
    return d;
}

// A hierarchy (id, parent, value) of a root, k branches and leaves.
inline DataSet hierarchy(Rng& rng, const std::string& name) {
    // The root "all" has no row of its own and appears only as the parent of the branches.
    DataSet d{name, {{"id", "STRING", "Unit", {}}, {"parent", "STRING", "Parent", {}}, {"value", "FLOAT", "Amount", {}}}};
    const std::size_t branches = 2 + rng.below(3);
    auto row = [&](std::string id, std::string parent, double value) {
        d.cols[0].cells.push_back(std::move(id));
        d.cols[1].cells.push_back(std::move(parent));
        d.cols[2].cells.push_back(number(value));
    };
    for (std::size_t b = 0; b < branches; ++b) {
        // A branch carries 0 itself; the amounts sit on its leaves.
        row(fmt::format("branch {}", b + 1), "all", 0);
        // The limit is drawn afresh at each test of the loop. A branch ends up with two to four
        // leaves either way, but drawing it once would change the documents of existing seeds.
        for (std::size_t l = 0; l < 2 + rng.below(3); ++l) {
            row(fmt::format("leaf {}.{}", b + 1, l + 1), fmt::format("branch {}", b + 1), rounded(rng.between(1, 50), 1));
        }
    }
    return d;
}

// A lattice of a vector field turning about the z axis (x, y, z, u, v, w).
inline DataSet vortex(Rng& rng, const std::string& name) {
    DataSet d{name, {{"x", "FLOAT", "x", {}}, {"y", "FLOAT", "y", {}}, {"z", "FLOAT", "z", {}},
                     {"u", "FLOAT", "u", {}}, {"v", "FLOAT", "v", {}}, {"w", "FLOAT", "w", {}}}};
    // Four to six points along x and y and three layers along z, so 48 to 108 rows.
    const int n = 4 + static_cast<int>(rng.below(3));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < 3; ++k) {
                // Centres the lattice on the z axis: with n = 4, x and y take -1.5, -0.5, 0.5 and
                // 1.5.
                const double x = i - (n - 1) / 2.0, y = j - (n - 1) / 2.0, z = k;
                // In the order of the columns above. The vector (-y, x) stands at right angles to
                // (x, y) and grows with the distance from the axis; the constant 0.2 adds a slow
                // rise, which makes the paths spiral.
                const double values[6] = {x, y, z, -y, x, 0.2};
                for (int c = 0; c < 6; ++c) d.cols[static_cast<std::size_t>(c)].cells.push_back(number(values[c]));
            }
        }
    }
    return d;
}

// ------------------------------------------------------------ marks

inline const std::vector<std::string>& numbers() {
    // Each name here must be a number column that measurements() makes, because marks bind it
    // without a check.
    static const std::vector<std::string> columns = {"x", "y", "air", "sea", "revenue", "share", "count"};
    return columns;
}
inline const std::vector<std::string>& categories() {
    static const std::vector<std::string> columns = {"site", "group"};
    return columns;
}

// The kinds a space draws, each as often as it stands in the list.
inline const std::vector<std::string>& kinds_of(const std::string& space) {
    // A pick is uniform over the entries, so a repeated kind is twice as likely: 2 in 18 for a
    // point, 1 in 18 for a box.
    static const std::vector<std::string> flat = {"point", "point", "line", "line", "bar", "bar", "histogram", "histogram",
                                                  "box", "violin", "sector", "candle", "heatmap", "contour", "parallel",
                                                  "text", "treemap", "sankey"};
    static const std::vector<std::string> solid = {"point", "point", "line", "surface", "arrows", "streamlines"};
    static const std::vector<std::string> map = {"point", "point", "histogram", "heatmap"};
    // A space other than "3D" and "map" gets the flat list.
    return space == "3D" ? solid : space == "map" ? map : flat;
}

// The marks drawn so far, for a new mark to share their fields.
struct Shared {
    // Empty until a mark sets them, which shared_or takes as nothing to share. The set starts at
    // 0, which generate_document fills with measurements.
    std::string x, y, color;
    std::size_t set = 0;
};

// The sets must be there already: one of measurements at least, a hierarchy for treemap and
// sankey, a vector field for arrows and streamlines. Without the matching set, the slots would
// point past the end of doc.sets.
inline Mark make_mark(Rng& rng, const std::string& space, const std::string& kind, std::size_t index,
                      const Document& doc, Shared& last) {
    // The element starts as the kind itself and is replaced below for the kinds whose element has
    // another name.
    Mark m{kind, kind, fmt::format("{} {}", kind, index + 1), "", {}};
    // A data set of measurements: the last mark's (often) or another.
    std::vector<std::size_t> measured;
    for (std::size_t i = 0; i < doc.sets.size(); ++i) {
        if (doc.sets[i].find("site") != nullptr) measured.push_back(i);
    }
    // The other way is a pick among the measurement sets, which can hit the same set again, so
    // with several sets the last one is reused in more than 60 percent of cases.
    const std::size_t set = rng.chance(0.6) && doc.sets[last.set].find("site") != nullptr ? last.set : rng.pick(measured);
    // Takes over the earlier field only if the new slot may hold it. After a bar on "site", a
    // line's x cannot be "site", so a number column is drawn without spending the 0.5 chance.
    const auto shared_or = [&](const std::string& previous, const std::vector<std::string>& from) {
        if (!previous.empty() && std::find(from.begin(), from.end(), previous) != from.end() && rng.chance(0.5)) return previous;
        return rng.pick(from);
    };
    // SIZE_MAX stands for the set chosen above; the hierarchy and vector marks pass their own.
    const auto bind = [&](std::string slot, std::string column, bool discrete = false, std::size_t in = SIZE_MAX) {
        m.slots.push_back({std::move(slot), in == SIZE_MAX ? set : in, std::move(column), discrete});
    };
    // A mark without colour leaves last.color alone, so a later mark can still share the colour of
    // one further back.
    const auto colour = [&](double p) {
        if (!rng.chance(p)) return;
        const std::string c = shared_or(last.color, categories());
        bind("color", c, true);
        last.color = c;
    };
    // None of these columns goes below zero, unlike y and air; they size the sectors and give the
    // text marks their numbers.
    const std::vector<std::string> amounts = {"revenue", "share", "count"};
    if (space == "map") {
        m.element = kind == "heatmap" ? "unigrid" : kind;
        bind("x", "lon");
        bind("y", "lat");
        if (kind == "histogram") m.attributes = fmt::format(R"(bins="{}")", 5 + rng.below(20));
        if (kind == "point") colour(0.5);
        if (kind == "heatmap" && rng.chance(0.6)) bind("color", rng.pick(numbers()));
    } else if (space == "3D") {
        if (kind == "arrows" || kind == "streamlines") {
            std::size_t field = doc.sets.size();
            for (std::size_t i = 0; i < doc.sets.size(); ++i) {
                if (doc.sets[i].find("u") != nullptr) field = i;
            }
            m.element = "vector";
            // Slots and columns have the same names here, so one list serves for both.
            for (const char* slot : {"x", "y", "z", "u", "v", "w"}) bind(slot, slot, false, field);
            m.attributes = kind == "arrows" ? R"(use_arrows="true" use_streamlines="false")"
                                            : R"(use_arrows="false" use_streamlines="true")";
        } else {
            bind("x", shared_or(last.x, numbers()));
            bind("y", shared_or(last.y, numbers()));
            bind("z", "z");
            if (kind != "surface") colour(0.4);
        }
    } else if (kind == "point" || kind == "line") {
        const std::string x = shared_or(last.x, numbers()), y = shared_or(last.y, numbers());
        bind("x", x);
        bind("y", y);
        last.x = x;
        last.y = y;
        colour(0.35);
    } else if (kind == "bar" || kind == "box" || kind == "violin") {
        // Boxes and violins lie (their categories on y) now and then.
        const bool lying = kind != "bar" && rng.chance(0.3);
        // The axis that holds the categories swaps with the orientation, and the discrete flags
        // and the horizontal attribute below follow the same variable, so the three cannot
        // disagree.
        const std::string x = shared_or(last.x, lying ? numbers() : categories());
        const std::string y = shared_or(last.y, lying ? categories() : numbers());
        bind("x", x, !lying);
        bind("y", y, lying);
        last.x = x;
        last.y = y;
        // A bar gets a colour in a quarter of cases, 0.5 times 0.5; boxes and violins skip the
        // first draw and get one in 30 percent.
        if (kind != "bar" || rng.chance(0.5)) colour(kind == "bar" ? 0.5 : 0.3);
        const std::string horizontal = fmt::format(R"(horizontal="{}")", lying ? "true" : "false");
        if (kind == "box") m.attributes = R"(violin="false" )" + horizontal;
        if (kind == "violin") m.attributes = R"(violin="true" )" + horizontal;
        m.element = kind == "bar" ? "bar" : "box";
    } else if (kind == "histogram") {
        const std::string x = shared_or(last.x, numbers());
        bind("x", x);
        last.x = x;
        colour(0.4);
        m.attributes = fmt::format(R"(bins="{}")", 5 + rng.below(26));
    } else if (kind == "sector") {
        bind("x", shared_or(last.x, categories()), true);
        bind("y", rng.pick(amounts));
        m.attributes = rng.chance(0.5) ? R"(donut="false")" : R"(donut="true")";
    } else if (kind == "candle") {
        bind("x", "day");
        // The body of the candle is spread over y (open) and z (close); only high and low have
        // slots named after them.
        bind("y", "open");
        bind("z", "close");
        bind("high", "high");
        bind("low", "low");
    } else if (kind == "heatmap" || kind == "contour") {
        bind("x", "x");
        // pick returns a reference into this temporary list. That is sound because bind takes its
        // string by value, so the copy is made before the list goes away at the end of the
        // statement.
        bind("y", rng.pick(std::vector<std::string>{"y", "air"}));
        bind("color", rng.pick(numbers()));
        m.element = kind == "heatmap" ? "unigrid" : "contour";
        if (kind == "contour") m.attributes = rng.chance(0.5) ? R"(fill="LINES")" : R"(fill="FILLED")";
    } else if (kind == "parallel") {
        bind("x", "x");
        bind("y", "air");
        bind("z", "revenue");
    } else if (kind == "text") {
        bind("x", "site", true);
        bind("z", rng.pick(amounts));
    } else if (kind == "treemap" || kind == "sankey") {
        std::size_t tree = doc.sets.size();
        for (std::size_t i = 0; i < doc.sets.size(); ++i) {
            if (doc.sets[i].find("parent") != nullptr) tree = i;
        }
        m.element = kind == "treemap" ? "partition" : "flow";
        if (kind == "treemap") {
            bind("x", "id", true, tree);
            bind("y", "value", false, tree);
            bind("parent", "parent", true, tree);
        } else {
            // Each row becomes a link from parent to id, so the same hierarchy serves the flow and
            // the treemap.
            bind("source", "parent", true, tree);
            bind("target", "id", true, tree);
            bind("z", "value", false, tree);
        }
    }
    // Records the measurement set chosen above even when the slots point to the hierarchy or the
    // vector field, so the next mark can share it.
    last.set = set;
    return m;
}

// The order of the draws is part of the result: adding, removing or moving one gives existing
// seeds other documents, and a seed noted from a failure no longer reproduces it.
inline Document generate_document(std::uint64_t seed) {
    Rng rng(seed * 0x2545F4914F6CDD1DULL + 17);
    Document doc;
    doc.seed = seed;
    const double space = rng.unit();
    // About 72 percent flat documents, 14 percent 3D and 14 percent maps.
    doc.space = space < 0.72 ? "2D" : space < 0.86 ? "3D" : "map";
    doc.coordinates = doc.space == "map" ? "GEO" : "CARTESIAN";
    if (rng.chance(0.5)) {
        doc.width = 1280;
        doc.height = 960;
    }
    const bool timed = rng.chance(0.35);
    doc.steps = timed ? 2 + rng.below(3) : 0;
    // Half the time one set, otherwise one to three with equal odds, so a single set comes out in
    // about two thirds of documents.
    const std::size_t n_sets = 1 + rng.below(rng.chance(0.5) ? 3 : 1);
    for (std::size_t i = 0; i < n_sets; ++i) {
        // 12 can be divided by 2, 3 and 4, the possible numbers of steps, and the rest is a
        // multiple of the steps, so each step gets the same number of rows. With three steps there
        // are 12 to 93 rows, without steps 12 to 39.
        doc.sets.push_back(measurements(rng, fmt::format("set{}", i + 1), 12 + rng.below(28) * std::max<std::size_t>(doc.steps, 1),
                                        doc.steps));
    }
    const std::size_t n_marks = 1 + rng.below(rng.chance(0.3) ? 9 : 4);
    std::vector<std::string> kinds;
    // The kinds are drawn before the marks are made, because they decide which further sets must
    // exist.
    for (std::size_t i = 0; i < n_marks; ++i) kinds.push_back(rng.pick(kinds_of(doc.space)));
    const auto wants = [&](std::initializer_list<const char*> any) {
        return std::any_of(kinds.begin(), kinds.end(), [&](const std::string& k) {
            return std::any_of(any.begin(), any.end(), [&](const char* a) { return k == a; });
        });
    };
    // Appended after the measurements, so set 0 keeps its "site" column and indices already given
    // out stay right. One hierarchy serves all the treemaps and sankeys of the document.
    if (wants({"treemap", "sankey"})) doc.sets.push_back(hierarchy(rng, fmt::format("set{}", doc.sets.size() + 1)));
    if (wants({"arrows", "streamlines"})) doc.sets.push_back(vortex(rng, fmt::format("set{}", doc.sets.size() + 1)));
    Shared last;
    for (std::size_t i = 0; i < n_marks; ++i) doc.marks.push_back(make_mark(rng, doc.space, kinds[i], i, doc, last));
    if (timed) {
        // A time channel on some of the marks over measurements, not always the first.
        std::vector<std::size_t> over_steps;
        for (std::size_t i = 0; i < doc.marks.size(); ++i) {
            const Mark& m = doc.marks[i];
            // The first slot tells which set the mark reads. Hierarchies and vector fields have no
            // "step" column, so their marks drop out here.
            if (!m.slots.empty() && doc.sets[m.slots.front().set].find("step") != nullptr && m.kind != "arrows" &&
                m.kind != "streamlines")
                over_steps.push_back(i);
        }
        std::size_t given = 0;
        for (const std::size_t i : over_steps) {
            // The last candidate is given the channel if none before it was, so a timed document
            // with any candidate has at least one time channel.
            if (rng.chance(0.6) || (given == 0 && i == over_steps.back())) {
                doc.marks[i].slots.push_back({"time", doc.marks[i].slots.front().set, "step", false});
                ++given;
            }
        }
        // Without a candidate, for instance when there are only treemaps, the document counts as
        // untimed, though its sets keep their step columns.
        if (given == 0) doc.steps = 0;
    }
    return doc;
}

// ------------------------------------------------------------ the workspace

inline void write_text(const fs::path& path, const std::string& text) {
    // Makes the missing folders on the way, so the workspace need not exist beforehand. Binary
    // mode keeps line ends as "\n" on each platform.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The stated range of a column: its values' extent; a text's categories 0
// to k - 1; a date's first and last millisecond.
inline std::pair<std::string, std::string> stated_range(const Column& col) {
    // Three different sites give 0 to 2. The max keeps a column without cells from wrapping below
    // zero in unsigned arithmetic.
    if (col.type == "STRING") {
        const std::set<std::string> distinct(col.cells.begin(), col.cells.end());
        return {"0", std::to_string(std::max<std::size_t>(distinct.size(), 1) - 1)};
    }
    double lo = INFINITY, hi = -INFINITY;
    for (const std::string& cell : col.cells) {
        double v = 0;
        if (col.type == "DATETIME") {
            int year = 0, month = 0, day = 0;
            // Reading stops at the "T" after the day. Only the day is used below, so the cells
            // must be dates of February 2024, as measurements() writes them: day 3 gives
            // 1706918400000.
            std::sscanf(cell.c_str(), "%d-%d-%d", &year, &month, &day);
            // Days of February 2024 from its first, in milliseconds.
            v = (1706745600.0 + (day - 1) * 86400.0) * 1000.0;
        } else {
            v = std::stod(cell);
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {number(lo), number(hi)};
}

inline void write_document(const Document& doc, const fs::path& ws) {
    std::string inputs, datas;
    // Keyed by set and column, because the sets share their column names; the numbers run on
    // across the sets, so a field id is unique in the document.
    std::map<std::pair<std::size_t, std::string>, int> field_ids;
    int field_id = 0;
    for (std::size_t s = 0; s < doc.sets.size(); ++s) {
        const DataSet& d = doc.sets[s];
        std::string csv, fields, columns;
        // The separator goes before each name but the first, so no line ends in a comma.
        for (std::size_t i = 0; i < d.cols.size(); ++i) csv += (i ? "," : "") + d.cols[i].name;
        csv += "\n";
        for (std::size_t r = 0; r < d.rows(); ++r) {
            for (std::size_t i = 0; i < d.cols.size(); ++i) csv += (i ? "," : "") + d.cols[i].cells[r];
            csv += "\n";
        }
        write_text(ws / "data" / (d.name + ".csv"), csv);
        for (const Column& col : d.cols) {
            field_ids[{s, col.name}] = ++field_id;
            const auto [lo, hi] = stated_range(col);
            // An undeclared column leaves both attributes out rather than writing them empty.
            fields += col.declared ? fmt::format(R"(<field id="{}" name="{}" dataType="{}" fieldMin="{}" fieldMax="{}"/>)",
                                                 field_id, col.name, col.type, lo, hi)
                                   : fmt::format(R"(<field id="{}" name="{}" dataType="{}"/>)", field_id, col.name, col.type);
            // Only dates and text are listed with a type in the input; number columns go without
            // an entry.
            if (col.type == "DATETIME" || col.type == "STRING") {
                columns += fmt::format(R"(<column name="{}" type="{}"/>)", col.name, col.type);
            }
        }
        // The input here and the rawData below get the same number, s + 1, which the channels'
        // dataId also uses. The three must stay in step.
        inputs += fmt::format(R"(<input id="{0}" name="{1}" label="{1}" format="CSV" location="data/{1}.csv">{2}</input>)",
                              s + 1, d.name, columns);
        datas += fmt::format(R"(<rawData id="{}" name="{}" rows="{}"><fields>{}</fields><file format="CSV" location="data/{}.csv"/></rawData>)",
                             s + 1, d.name, d.rows(), fields, d.name);
    }
    std::string numeric, colour, marks;
    int channel_id = 0;
    for (std::size_t m = 0; m < doc.marks.size(); ++m) {
        const Mark& mark = doc.marks[m];
        std::string slots;
        for (const Slot& slot : mark.slots) {
            // Dereferenced without a check: a slot must name a column of its own set.
            const Column& col = *doc.sets[slot.set].find(slot.column);
            // Each slot gets a channel of its own, even when two marks read the same field;
            // sharing shows in equal dataId and fieldId. The counter goes up here once and is read
            // again below for the mark's attribute.
            const std::string attributes =
                fmt::format(R"(id="{}" label="{}" dataId="{}" fieldId="{}"{})", ++channel_id, vexo::html_escape(col.label), slot.set + 1,
                            field_ids.at({slot.set, slot.column}), slot.discrete ? R"( discrete="1")" : "");
            // Categories take palette 1, the qualitative one, and numbers palette 2, the
            // sequential one, both declared in the document below. Other slots, also discrete
            // ones, go to the numeric channels.
            if (slot.slot == "color") {
                colour += "<colorChannel " + attributes + (slot.discrete ? R"( colorPaletteId="1"/>)" : R"( colorPaletteId="2"/>)");
            } else {
                numeric += "<numericChannel " + attributes + "/>";
            }
            slots += fmt::format(R"( {}="{}")", slot.slot, channel_id);
        }
        // The name is escaped but the attributes are inserted as they are, so make_mark must leave
        // them as well-formed XML.
        marks += fmt::format(R"(<{} id="{}" name="{}"{} {}/>)", mark.element, m + 1, vexo::html_escape(mark.name), slots, mark.attributes);
    }
    write_text(ws / "loomwright.xml",
               R"(<?xml version="1.0" encoding="UTF-8"?><loomwright version="1">)" + inputs + "</loomwright>\n");
    // The seed appears in the name and in the legend's title, so a written workspace can be traced
    // back to the call that made it.
    write_text(ws / "specifications.xml",
               fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="generated {0}" schemaVersion="1.0.0">
  <coordinates>{1}</coordinates>
  <datas>{2}</datas>
  <colorPalettes><colorPalette id="1" name="TABLEAU_20" type="QUALITATIVE" size="UNDEFINED" flipped="UNDEFINED"/><colorPalette id="2" name="VIRIDIS_STD" type="SEQUENTIAL" size="UNDEFINED" flipped="UNDEFINED"/></colorPalettes>
  <shapePalettes/>
  <channels><undefinedChannels/><numericChannels>{3}</numericChannels><colorChannels>{4}</colorChannels><shapeChannels/></channels>
  <marks>{5}</marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="generated {0}" description=""/>
</chartDoc>
)",
                           doc.seed, doc.coordinates, datas, numeric, colour, marks));
}

}  // namespace generated
