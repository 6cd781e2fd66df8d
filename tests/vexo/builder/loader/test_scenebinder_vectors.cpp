// Per-frame computations: helpers, value vectors, supplementary channels,
// colouring, scales, names and legend texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "scenebinder_support.hpp"
#include "vexo/core/logging.hpp"

namespace {

using namespace scenebinder_test;
using namespace vexo::builder::scenebinder;
using vexo::logging::ScopedCapture;
namespace logging = vexo::logging;

// Stands for a missing cell in the float64 columns below. NaN compares unequal to itself, so a
// result that may be NaN has to be tested with std::isnan; EXPECT_EQ against kNaN would fail even
// on a correct result.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- helpers

TEST(LoaderHelpers, NumberConversionAndExtents) {
    // Whatever is not a number gives -1.0, and a text that spells one is not parsed: "2.5" gives
    // -1.0, not 2.5. A boolean counts as a number, and NaN passes through instead of turning into
    // the -1.0 fall-back.
    EXPECT_EQ(_to_num("UNDEFINED"), -1.0);
    EXPECT_EQ(_to_num(nullptr), -1.0);
    EXPECT_EQ(_to_num("2.5"), -1.0);
    EXPECT_EQ(_to_num(2), 2.0);
    EXPECT_EQ(_to_num(true), 1.0);
    EXPECT_TRUE(std::isnan(_to_num(kNaN)));

    // The extent is the upper bound minus the lower, with its sign kept: 2 to 10 gives 8 and 10 to
    // 2 gives -8. One absent end is enough to make it 0, and the discrete flag has no influence,
    // as the first two cases show by differing in that flag alone.
    struct ChannelCase {
        std::optional<double> lo, hi;
        bool discrete;
        double extent;
    };
    const ChannelCase channel_cases[] = {
        {2, 10, false, 8.0}, {2, 10, true, 8.0}, {10, 2, false, -8.0}, {std::nullopt, 10, false, 0.0}};
    for (const auto& c : channel_cases) {
        models::NumericChannel ch({.id = 1, .discrete = c.discrete});
        // Bounds go in through the setters only where the case names them, so the nullopt case
        // leaves the lower end truly unset instead of setting it to some number.
        if (c.lo) ch.set_boundMin(*c.lo);
        if (c.hi) ch.set_boundMax(*c.hi);
        EXPECT_EQ(get_extent_from_channel(&ch), c.extent);
    }
    EXPECT_EQ(get_extent_from_channel(nullptr), 0.0);

    EXPECT_EQ(get_extent_from_bounds(Json::array({1.0, 4.0})), 3.0);
    EXPECT_EQ(get_extent_from_bounds(Json::array({4.0, 1.0})), -3.0);
    // Malformed bounds yield 0 instead of throwing: a null end, an empty array, three elements and
    // a plain null are each tried. A caller therefore cannot tell "no usable bounds" from "both
    // ends equal" by the extent alone.
    for (const Json& b :
         {Json::array({nullptr, 4.0}), Json::array(), Json::array({1, 2, 3}), Json(nullptr)}) {
        EXPECT_EQ(get_extent_from_bounds(b), 0.0) << b.dump();
    }
}

TEST(LoaderHelpers, PrimaryChannelsTextKeysAndLabelCodes) {
    DocBuilder b;
    b.data(3, "d3");
    b.field(3, "f");
    const auto bound = b.channel(b.numeric(3, "f"));
    // Data set 3 declares only "f", so this channel names a field that does not exist there. It is
    // expected not to count as primary even when asked about data set 3 itself.
    const auto unbound = b.channel(b.numeric(3, "missing"));
    b.resolve();
    EXPECT_TRUE(_is_primary_channel(bound.get(), 3));
    EXPECT_FALSE(_is_primary_channel(bound.get(), 4));
    EXPECT_FALSE(_is_primary_channel(bound.get(), -1));
    EXPECT_FALSE(_is_primary_channel(unbound.get(), 3));
    EXPECT_FALSE(_is_primary_channel(nullptr, 3));
    bound->field()->_data_ref.reset();  // a field without a data set counts as primary
    // The id -1 was refused four checks earlier for this same channel. After the reset it is
    // accepted, so with no data set on the field the id no longer decides the answer.
    EXPECT_TRUE(_is_primary_channel(bound.get(), -1));

    // The numbers compare by their text, character by character: "10" comes before "2" and "2"
    // before "9". The discrete axes and colours tested further down order numbers by value
    // instead, so the two orders must not be swapped for one another.
    auto sorted = vexo::sort_by_text({9, 10, 2});
    EXPECT_EQ(sorted, (std::vector<Json>{10, 2, 9}));
    EXPECT_EQ(_text_sort_key(1), "1");
    // The key keeps the difference between an integer and a floating-point number: 1 becomes "1"
    // and 1.0 becomes "1.0". The label lookups below depend on that spelling, since 2 finds the
    // entry "2" while 2.0 finds nothing and falls back to 0.0.
    EXPECT_EQ(_text_sort_key(1.0), "1.0");
    const LabelMap map{{"10", 0.0}, {"2", 1.0}};
    EXPECT_EQ(_label_code(2, map), 1.0);
    EXPECT_EQ(_label_code(2.0, map), 0.0);  // "2.0" is another label
    // 64-bit FNV-1a, masked: the same in every run and build.
    EXPECT_EQ(document_seed("UserFile"), 1383226868);
    // Seeds stay within 0 to 2147483647, which is 2^31 - 1, so they fit a non-negative signed
    // 32-bit integer. The exact value pinned above changes as soon as the hash or its mask does.
    EXPECT_LE(document_seed("UserFile"), 2147483647);
    EXPECT_GE(document_seed(""), 0);
    EXPECT_NE(document_seed("a"), document_seed("b"));
}

TEST(LoaderNames, DataTypesLabelsAndMarkTypes) {
    EXPECT_EQ(VizLoader::_get_data_type_str(models::DataType::DATETIME), "DATETIME");
    EXPECT_EQ(VizLoader::_get_data_type_str(Json(nullptr)), "UNDEFINED");
    // Only a value of the enumeration yields a type name. A JSON text gives "UNDEFINED" even when
    // it spells an existing type, just as a JSON null does.
    EXPECT_EQ(VizLoader::_get_data_type_str(Json("FLOAT")), "UNDEFINED");

    // Each underscore turns into one space and the first character is upper-cased; the others keep
    // their case, so "AIR_temp" becomes "AIR temp" and "pH_value" becomes "PH value". Underscores
    // are not merged: "a__b" gets two spaces. In "_lead" the first character is the space itself,
    // which leaves the l small. An absent label and an empty one both give an empty title.
    const std::pair<std::optional<std::string>, std::string> labels[] = {
        {std::nullopt, ""},
        {"", ""},
        {"temperature_max", "Temperature max"},
        {"AIR_temp", "AIR temp"},
        {"a__b", "A  b"},
        {"_lead", " lead"},
        {"pH_value", "PH value"},
        {"9_lives", "9 lives"},
        {"\xC3\x9F"
         "e",
         "SSe"},                                     // ß takes the full mapping
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // été -> Été
    };
    for (const auto& [label, title] : labels) EXPECT_EQ(VizLoader::_format_label(label), title);

    VizFrame vf;
    VizLoader::computeMarkName(vf, models::Node({.id = 1, .name = "n"}));
    EXPECT_EQ(vf.markType, "Node");
    // The frame is used a second time on purpose: the class name of the new object must replace
    // the "Node" left by the call before.
    VizLoader::computeMarkName(vf, models::Mark({.id = 1, .name = "m"}));
    EXPECT_EQ(vf.markType, "Mark");
}

// ---------------------------------------------------------------- vectors

struct VectorsFixture : ::testing::Test {
    // Data set 1 is the mark's own, and its rows are handed to the loader as a table argument.
    // Data set 2 is the other one, whose rows the loader gets from the engine. A test declares
    // fields and marks on the builder, calls use(), and only then runs a computation on a fresh
    // frame.
    DocBuilder b;
    VizLoader loader;
    // Loader and test share this one engine, so an answer changed after SetUp is the one the
    // loader's next request receives. Answers are keyed by the data set id as text, "2" for the
    // data set "other".
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    void SetUp() override {
        b.data(1, "main");
        b.data(2, "other");
        loader.set_engine(engine);
    }
    // Resolving comes first, so that the loader receives a document whose channels are already
    // tied to their fields. Marks or fields added later, or a field changed later, call for
    // another use() before the next computation; several tests below do just that.
    void use() {
        b.resolve();
        loader.set_document(b.doc);
    }
};

TEST_F(VectorsFixture, MissingValuesInPrimaryColumnsRemoveRowsAndAreReported) {
    b.field(1, "x", models::DataType::FLOAT, models::Number(0), models::Number(9));
    b.field(1, "t", models::DataType::INTEGER);
    b.field(2, "y");
    auto mark = b.mark<models::PointMark>(
        {.x = b.numeric(1, "x"), .y = b.numeric(2, "y"), .time = b.numeric(1, "t")});
    use();
    // Three of ten x values are missing, which leaves 7 rows. The empty t on row 2 would make it 6
    // if the time column counted, so the row count below tells the two behaviours apart.
    std::vector<double> x(10, 1.0);
    x[1] = x[4] = x[7] = kNaN;
    std::vector<double> t(10, 0.0);
    t[2] = kNaN;  // the time column removes nothing
    const auto df = table({{"x", Column::float64(x)}, {"t", Column::float64(t)}});
    // Seven rows, not ten: the column of the other data set has to match the row count after the
    // removal, because that is the length the frame's vectors get.
    engine->answers["2"] = table({{"y", Column::float64(std::vector<double>(7, 5.0))}});

    VizFrame vf;
    const auto clean = loader.computeVectors(vf, *mark, df, 1);
    EXPECT_EQ(clean->num_rows(), 7u);
    EXPECT_EQ(vf.samplingInfo, "Your dataset contains empty cells. Removed 3 rows containing NaN values");
    // Five vectors are checked although only x and y have a channel here: z, size and color are
    // filled to the length of the cleaned table too, so code that walks the vectors side by side
    // can rely on equal lengths.
    for (const char* target : {"x", "y", "z", "size", "color"}) EXPECT_EQ(vf.values_of(target).size(), 7u);
    EXPECT_EQ(numbers(vf.y), std::vector<double>(7, 5.0));  // other data set, same row count
    EXPECT_EQ(vf.xBounds[0], 0);
    // The range was declared with integers, and the bound keeps that type as long as no widening
    // takes place. The check on the value alone would pass for 0.0 as well.
    EXPECT_TRUE(vf.xBounds[0].is_number_integer());
    EXPECT_EQ(vf.xBounds[1], 9);
    EXPECT_TRUE(vf.yBounds[0].is_null());  // the field declares no range
    EXPECT_EQ(vf.zBounds[0], 0.0);         // no channel: left as it was

    // With nothing to remove, the message stays empty instead of reporting 0 rows. The table also
    // lacks the time column t, and that alone does not stop the computation.
    VizFrame clean_frame;
    engine->answers["2"] = table({{"y", Column::float64({5.0, 6.0})}});
    loader.computeVectors(clean_frame, *mark, table({{"x", Column::float64({1.0, 2.0})}}), 1);
    EXPECT_EQ(clean_frame.samplingInfo, "");

    // A position of another row count is not zero-filled: the mark is not drawn.
    engine->answers["2"] = table({{"y", Column::float64(std::vector<double>(7, 5.0))}});
    VizFrame short_frame;
    // Seven y values meet two x values. For a position this ends the mark with an exception, while
    // a colour of the wrong length is only replaced by zeros with warnings, as a later test shows.
    EXPECT_THROW(loader.computeVectors(short_frame, *mark, table({{"x", Column::float64({1.0, 2.0})}}), 1),
                 MarkNotDrawn);
}

// A declared range that leaves data out is widened to the data, end by
// end, with a warning that names the field and both ranges; a range that
// holds the data, or an end not declared, stays as declared.
TEST(LoaderVectors, DeclaredAxisRangesAreWidenedToHoldTheData) {
    using N = std::optional<models::Number>;
    // One declared range, one column of data and the outcome. The bounds are held as JSON because
    // an end that was not declared stays null, which a pair of numbers could not express.
    struct Case {
        std::string what;
        N lo, hi;
        std::vector<double> data;
        Json bounds;
        std::string warning;  // empty: none
    };
    // Each end is judged by itself. In "stale above only" the data run from 1 to 12.25 against 0
    // to 9.5: the low end 0 already holds 1 and stays, the high end moves to 12.25. An undeclared
    // end stays null even when the other one moves. When range and data do not overlap, as 0 to 1
    // against 50 to 80, the declared range is given up altogether: the result is 50 to 80, not 0
    // to 80.
    const Case cases[] = {
        {"declared range holds the data", models::Number(-3), models::Number(3), {-2, 0, 2},
         Json::array({-3, 3}), ""},
        {"stale on both ends", models::Number(-1), models::Number(1), {-2, 0.5, 2},
         Json::array({-2.0, 2.0}),
         "Axis x: the data of field 'x' run from -2 to 2, beyond its declared range -1 to 1 \u2014 the axis "
         "covers the data"},
        {"stale above only, missing values aside", models::Number(0.0), models::Number(9.5), {kNaN, 1, 12.25},
         Json::array({0.0, 12.25}),
         "Axis x: the data of field 'x' run from 1 to 12.25, beyond its declared range 0 to 9.5 \u2014 the "
         "axis covers the data"},
        {"low end not declared", std::nullopt, models::Number(1), {-5, 4}, Json::array({nullptr, 4.0}),
         "Axis x: the data of field 'x' run from -5 to 4, beyond its declared range none to 1 \u2014 the axis "
         "covers the data"},
        {"nothing declared", std::nullopt, std::nullopt, {-5, 4}, Json::array({nullptr, nullptr}), ""},
        {"declared range below all the data", models::Number(0), models::Number(1), {50, 80},
         Json::array({50.0, 80.0}),
         "Axis x: the data of field 'x' run from 50 to 80, outside its declared range 0 to 1, which holds none "
         "of them \u2014 the axis covers the data alone"},
        {"declared range above all the data", models::Number(100), models::Number(200), {-3, -1},
         Json::array({-3.0, -1.0}),
         "Axis x: the data of field 'x' run from -3 to -1, outside its declared range 100 to 200, which holds "
         "none of them \u2014 the axis covers the data alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Document, loader and frame are built anew for each case, so no declared range or warning
        // of one case can reach the next.
        DocBuilder b;
        b.data(1, "main");
        b.field(1, "x", models::DataType::FLOAT, c.lo, c.hi);
        auto mark = b.mark<models::PointMark>({.x = b.numeric(1, "x")});
        b.resolve();
        VizLoader loader;
        loader.set_document(b.doc);
        VizFrame vf;
        (void)loader.computeVectors(vf, *mark, table({{"x", Column::float64(c.data)}}), 1);
        EXPECT_EQ(Json::array({vf.xBounds[0], vf.xBounds[1]}), c.bounds);
        // The rows an empty cell leaves out are warned of apart.
        std::vector<std::string> axis_warnings;
        for (const std::string& warning : vf.warnings) {
            // The case with a NaN also collects a warning about the row left out. Keeping only
            // those that start with "Axis " lets the same exact comparison serve every case.
            if (warning.rfind("Axis ", 0) == 0) axis_warnings.push_back(warning);
        }
        if (c.warning.empty()) {
            // Reading front() of an empty list would be undefined, but the streamed message is
            // evaluated only when the expectation fails, and then the list holds at least one
            // entry.
            EXPECT_TRUE(axis_warnings.empty()) << axis_warnings.front();
        } else {
            EXPECT_EQ(axis_warnings, std::vector<std::string>{c.warning});
        }
    }
    // Slices show no axis: the bounds widen all the same, without a word.
    DocBuilder b;
    b.data(1, "main");
    // The same mismatch as in the case "stale on both ends" above: declared -1 to 1, data -2 to 2.
    // Only the kind of mark differs, so the absence of the warning is due to that.
    b.field(1, "x", models::DataType::FLOAT, models::Number(-1), models::Number(1));
    auto slices = b.mark<models::Sector>({.x = b.numeric(1, "x")});
    b.resolve();
    VizLoader loader;
    loader.set_document(b.doc);
    VizFrame vf;
    (void)loader.computeVectors(vf, *slices, table({{"x", Column::float64({-2, 2})}}), 1);
    EXPECT_EQ(Json::array({vf.xBounds[0], vf.xBounds[1]}), Json::array({-2.0, 2.0}));
    EXPECT_TRUE(vf.warnings.empty());
}

// A date field declares its range in milliseconds since 1970 and the frame
// holds nanoseconds: the bounds are taken over in nanoseconds, and a range
// that leaves dates out is widened to them, the warning naming dates.
TEST(LoaderVectors, DeclaredDateRangesAreTakenInNanosecondsAndWidenedToHoldTheData) {
    using N = std::optional<models::Number>;
    constexpr std::int64_t kDay = 86'400'000;         // ms
    constexpr std::int64_t kMarch1 = 1'709'251'200'000;  // 2024-03-01, ms
    // Nanoseconds per millisecond. The resulting bounds lie near 1.7e18, past 2^53, where doubles
    // no longer hold every integer. Each time used here is a multiple of 10^11 ns, though, and so
    // of 2^11, which is coarser than the spacing of 256 at that size; the products are exact and
    // may be compared for equality.
    constexpr double kNs = 1e6;
    struct Case {
        std::string what;
        N lo, hi;
        std::vector<std::int64_t> data_ms;
        Json bounds;  // ns
        std::string warning;
    };
    // The last case starts half a day before March 1, which is February 29 at 12:00, and ends a
    // quarter day into it, at 06:00. Only the low end is widened, since 06:00 still lies before
    // the declared end on March 2. Because some of the times are not midnight, all four are
    // written with their time of day; the case before it has midnights only and shows plain dates.
    const Case cases[] = {
        {"declared range holds the dates", models::Number(kMarch1), models::Number(kMarch1 + 30 * kDay),
         {kMarch1 + kDay, kMarch1 + 19 * kDay}, Json::array({kMarch1 * kNs, (kMarch1 + 30 * kDay) * kNs}), ""},
        {"stale above", models::Number(kMarch1), models::Number(kMarch1 + 9 * kDay),
         {kMarch1, kMarch1 + 19 * kDay}, Json::array({kMarch1 * kNs, (kMarch1 + 19 * kDay) * kNs}),
         "Axis y: the data of field 'day' run from 2024-03-01 to 2024-03-20, beyond its declared range "
         "2024-03-01 to 2024-03-10 \u2014 the axis covers the data"},
        {"stale below, times of day", models::Number(kMarch1), models::Number(kMarch1 + kDay),
         {kMarch1 - kDay / 2, kMarch1 + kDay / 4}, Json::array({(kMarch1 - kDay / 2) * kNs, (kMarch1 + kDay) * kNs}),
         "Axis y: the data of field 'day' run from 2024-02-29 12:00:00 to 2024-03-01 06:00:00, beyond its "
         "declared range 2024-03-01 00:00:00 to 2024-03-02 00:00:00 \u2014 the axis covers the data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocBuilder b;
        b.data(1, "main");
        b.field(1, "day", models::DataType::DATETIME, c.lo, c.hi);
        b.field(1, "v", models::DataType::FLOAT);
        auto mark = b.mark<models::PointMark>({.x = b.numeric(1, "v"), .y = b.numeric(1, "day")});
        b.resolve();
        VizLoader loader;
        loader.set_document(b.doc);
        std::vector<std::int64_t> ns;
        // The conversion is done in integers, since the datetime column takes whole nanoseconds.
        // The expected bounds above are computed as doubles instead, because that is how the frame
        // is compared.
        for (const std::int64_t ms : c.data_ms) ns.push_back(ms * 1'000'000);
        // The x column is filled with ones and its field declares no range, so the date axis is
        // the only one that can warn. That is why the complete list of warnings can be compared
        // below, without the filter of the test before.
        VizFrame vf;
        (void)loader.computeVectors(
            vf, *mark,
            table({{"v", Column::float64(std::vector<double>(ns.size(), 1.0))}, {"day", Column::datetime(ns)}}), 1);
        EXPECT_EQ(Json::array({vf.yBounds[0], vf.yBounds[1]}), c.bounds);
        if (c.warning.empty()) {
            EXPECT_TRUE(vf.warnings.empty()) << vf.warnings.front();
        } else {
            EXPECT_EQ(vf.warnings, std::vector<std::string>{c.warning});
        }
    }
}

TEST_F(VectorsFixture, InfiniteValuesInPlottedColumnsRemoveRowsWithAWarningPerChannel) {
    const double inf = std::numeric_limits<double>::infinity();
    b.field(1, "x");
    b.field(1, "c");
    b.field(1, "hi");
    b.field(1, "t");
    b.field(2, "y");
    auto mark = b.mark<models::LineMark>({.name = "sales",
                                          .x = b.numeric(1, "x"),
                                          .y = b.numeric(2, "y"),
                                          .color = b.color(1, "c"),
                                          .time = b.numeric(1, "t"),
                                          .upper_y = b.numeric(1, "hi")});
    use();
    //           rows: 0    1    2     3    4    5    6    7
    const auto df = table({{"x", Column::float64({0, inf, 2, -inf, 4, kNaN, 6, 7})},
                           {"c", Column::float64({0, inf, 2, 3, 4, -inf, inf, 7})},
                           {"hi", Column::float64({0, 1, 2, 3, 4, 5, 6, -inf})},
                           {"t", Column::float64({inf, 1, 2, 3, 4, 5, 6, 7})}});
    // The other data set's column is read as it is: it removes no row.
    engine->answers["2"] = table({{"y", Column::float64({inf, 1, 2})}});

    VizFrame vf;
    // Rows 1 and 3 go for an infinite x, rows 1 and 6 for an infinite colour, row 7 for its upper
    // y and row 5 for the missing x, which leaves rows 0, 2 and 4. Row 1 is counted under both x
    // and colour, so the counts in the warnings add up to 6 while only 5 rows disappear.
    const auto clean = loader.computeVectors(vf, *mark, df, 1);
    // Row 5 has a missing x (its infinite colour is not counted again); the
    // time column removes nothing.
    EXPECT_EQ(numbers(vf.x), (std::vector<double>{0, 2, 4}));
    EXPECT_EQ(clean->num_rows(), 3u);
    EXPECT_EQ(numbers(clean->column("hi")), (std::vector<double>{0, 2, 4}));
    EXPECT_EQ(vf.samplingInfo, "Your dataset contains empty cells. Removed 1 rows containing NaN values");
    // The order is part of the contract: infinities channel by channel, then the empty cells, then
    // the pairing with the other data set. Row numbers in the text start at 1, so index 5 is
    // reported as row 6. The sampling message counts just the one missing value and none of the
    // infinities.
    EXPECT_EQ(vf.warnings,
              (std::vector<std::string>{
                  "LineMark 'sales' (id 1): 2 rows left out, its x value (column 'x') is not finite",
                  "LineMark 'sales' (id 1): 2 rows left out, its color value (column 'c') is not finite",
                  "LineMark 'sales' (id 1): 1 row left out, its upper_y value (column 'hi') is not finite",
                  "LineMark 'sales' (id 1): 1 row is left out for empty cells: column 'x' on row 6 (data rows, "
                  "the header not counted)",
                  "LineMark 'sales' (id 1): its y channel takes field 'y' of data set 'other' (id 2) beside its own "
                  "data set 'main' (id 1), 3 rows each: rows are paired by position (row i with row i), not "
                  "matched on a key"}));

    // Only infinities: no missing-value message.
    engine->answers["2"] = table({{"y", Column::float64({1.0})}});
    // Eight rows shrink to one here, so the other data set has to answer with a single y. The
    // table has none of the columns c, hi and t, and still only two warnings are expected.
    VizFrame only;
    loader.computeVectors(only, *mark, table({{"x", Column::float64({1, inf})}}), 1);
    EXPECT_EQ(only.samplingInfo, "");
    EXPECT_EQ(numbers(only.x), std::vector<double>{1});
    EXPECT_EQ(only.warnings.size(), 2u);  // the infinity, and the pairing
}

// On a map y is a latitude: a row past the poles is no place and is left
// out with a warning; a longitude past 180 (a 0 to 360 grid) stays, and
// off a map the same numbers stay.
TEST_F(VectorsFixture, OnAMapRowsWithALatitudePastThePolesAreLeftOutWithAWarning) {
    b.field(1, "longitude");
    b.field(1, "latitude");
    auto mark = b.mark<models::PointMark>(
        {.name = "cities", .x = b.numeric(1, "longitude"), .y = b.numeric(1, "latitude")});
    use();
    const auto df = table({{"longitude", Column::float64({2.35, 200, 13.4, -0.1})},
                           {"latitude", Column::float64({48.9, 40, 95, -90})}});
    // The coordinate system has to be on the frame before the vectors are computed, since it is
    // what turns the latitude check on. The row with 95 is dropped; -90 is kept, so the limits
    // belong to the allowed range; the longitude 200 is not checked against any limit.
    VizFrame map;
    map.coordinateSystem = "GEO";
    loader.computeVectors(map, *mark, df, 1);
    EXPECT_EQ(numbers(map.x), (std::vector<double>{2.35, 200, -0.1}));
    EXPECT_EQ(map.warnings, (std::vector<std::string>{"PointMark 'cities' (id 1): 1 row left out, its y value "
                                                      "(column 'latitude') is not a latitude (-90 to 90)"}));
    VizFrame plane;
    plane.coordinateSystem = "CARTESIAN";
    loader.computeVectors(plane, *mark, df, 1);
    EXPECT_EQ(numbers(plane.y), (std::vector<double>{48.9, 40, 95, -90}));
    EXPECT_TRUE(plane.warnings.empty());

    // Every longitude within -90 to 90 and a latitude past it: the columns
    // were likely bound the wrong way round, and the warning says so.
    const auto swapped = table({{"longitude", Column::float64({48.9, 52.5, -33.9})},
                                {"latitude", Column::float64({2.35, 13.4, 151.2})}});
    // All three longitudes lie within -90 to 90 while the latitude 151.2 does not, and both
    // conditions are needed for the hint. The first table had a longitude of 200, so its warning
    // ended after the row count. The hint changes nothing in the data: the row is left out as
    // before.
    VizFrame crossed;
    crossed.coordinateSystem = "GEO";
    loader.computeVectors(crossed, *mark, swapped, 1);
    EXPECT_EQ(crossed.warnings,
              (std::vector<std::string>{"PointMark 'cities' (id 1): 1 row left out, its y value (column 'latitude') "
                                        "is not a latitude (-90 to 90); latitude and longitude may be swapped: every "
                                        "longitude (x, column 'longitude') lies within -90 to 90 while some latitude "
                                        "(y, column 'latitude') does not \u2014 bind x to the longitudes and y to the "
                                        "latitudes"}));
}

TEST_F(VectorsFixture, SamplingOnlyAboveAMillionRowsAndItsMessageWins) {
    b.field(1, "x");
    auto mark = b.mark<models::PointMark>({.x = b.numeric(1, "x")});
    use();
    // Each x equals its row number, so the values in a frame tell which rows were kept and in what
    // order. Missing values go to every seventh row; with 100000 of them the last lands on row
    // 699993, within the 1.2 million rows.
    auto rows = [](std::size_t n, std::size_t nan_rows) {
        std::vector<double> x(n);
        std::iota(x.begin(), x.end(), 0.0);
        for (std::size_t i = 0; i < nan_rows; ++i) x[i * 7] = kNaN;
        return table({{"x", Column::float64(std::move(x))}});
    };
    VizFrame exact;
    // The limit itself is still allowed: exactly 1000000 rows are kept whole, one more triggers
    // the sampling.
    loader.computeVectors(exact, *mark, rows(1'000'000, 0), 1);
    EXPECT_EQ(exact.samplingInfo, "");
    EXPECT_EQ(exact.x.size(), 1'000'000u);

    VizFrame over;
    // The sample is drawn with the frame's seed, which therefore has to be set before the call. A
    // frame with the same seed over the same table gets the same rows, as the comparison with
    // "again" checks.
    over.seed = 42;
    loader.computeVectors(over, *mark, rows(1'000'001, 0), 1);
    EXPECT_EQ(over.samplingInfo,
              "Your dataset contains too many rows. Data was sampled from 1000001 to 1000000 rows");
    ASSERT_EQ(over.x.size(), 1'000'000u);
    const auto xs = over.x.float64_values();
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));  // rows keep their order

    // Both reasons to remove rows apply: 1200000 less 100000 missing leaves 1100000, still above
    // the limit. Only the sampling is reported, and its text counts from the 1200000 rows of the
    // original table, not from the cleaned ones.
    VizFrame both;
    both.seed = 42;
    const auto with_missing = rows(1'200'000, 100'000);
    loader.computeVectors(both, *mark, with_missing, 1);
    EXPECT_EQ(both.samplingInfo,
              "Your dataset contains too many rows. Data was sampled from 1200000 to 1000000 rows");
    const auto sampled = both.x.float64_values();
    EXPECT_TRUE(std::none_of(sampled.begin(), sampled.end(), [](double v) { return std::isnan(v); }));
    // The sample is the seeded sample of the table without missing values.
    const auto expected_table = with_missing->drop_missing()->sample(1'000'000, 42);
    // Dropping comes before sampling. In the other order the missing values would be drawn as
    // well, and fewer than a million usable rows would remain.
    const auto expected = expected_table->column("x").float64_values();
    ASSERT_EQ(sampled.size(), expected.size());
    EXPECT_TRUE(std::equal(sampled.begin(), sampled.end(), expected.begin()));

    VizFrame again;
    again.seed = 42;
    loader.computeVectors(again, *mark, rows(1'000'001, 0), 1);
    EXPECT_TRUE(std::equal(xs.begin(), xs.end(), again.x.float64_values().begin()));

    // A mark whose figure is a statistic of its rows reads every row: only
    // the rows with an empty cell go, and nothing is sampled.
    const std::shared_ptr<models::Mark> statistics[] = {
        b.mark<models::BarMark>({.x = b.numeric(1, "x")}),     b.mark<models::Histogram>({.x = b.numeric(1, "x")}),
        b.mark<models::BoxViolin>({.x = b.numeric(1, "x")}),   b.mark<models::Sector>({.x = b.numeric(1, "x")}),
        b.mark<models::UniGridMark>({.x = b.numeric(1, "x")}), b.mark<models::Partition>({.x = b.numeric(1, "x")}),
        b.mark<models::Flow>({.x = b.numeric(1, "x")})};
    // These marks were added after the first use(), so the document is resolved and handed over
    // again before the loader works with them.
    use();
    // The table has 1100000 complete rows, above the limit that made the point mark sample. Here
    // all of them must arrive, and the message speaks of empty cells again because no sampling
    // replaced it.
    for (const auto& statistic : statistics) {
        VizFrame every;
        loader.computeVectors(every, *statistic, with_missing, 1);
        EXPECT_EQ(every.x.size(), 1'100'000u) << statistic->class_name();
        EXPECT_EQ(every.samplingInfo, "Your dataset contains empty cells. Removed 100000 rows containing NaN values")
            << statistic->class_name();
    }

    // Text cells are sampled with their rows: each row's colour code is its
    // text's place among the sorted texts.
    b.field(1, "s", models::DataType::STRING);
    auto coloured =
        b.mark<models::PointMark>({.x = b.numeric(1, "x"), .color = b.color(1, "s", {.discrete = true})});
    use();
    // The texts repeat c, a, b by row, and the x column is reused with its missing values. A
    // colour that was sampled apart from its row would therefore almost surely show a wrong code.
    std::vector<std::string> texts(1'200'000);
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = std::string(1, "cab"[i % 3]);
    const auto with_texts =
        table({{"x", with_missing->column("x")}, {"s", Column::string(std::move(texts))}});
    VizFrame by_text;
    by_text.seed = 7;
    loader.computeVectors(by_text, *coloured, with_texts, 1);
    const auto expected_text_table = with_texts->drop_missing()->sample(1'000'000, 7);
    const auto expected_texts = expected_text_table->column("s").string_values();
    const std::vector<double> codes = numbers(by_text.color);
    ASSERT_EQ(codes.size(), expected_texts.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Sorted, the texts are a, b, c with the codes 0, 1, 2, which is the distance of the
        // letter from 'a'. Mismatches are counted and checked once, so a failure prints a single
        // line instead of up to a million.
        mismatches += codes[i] == static_cast<double>(expected_texts[i][0] - 'a') ? 0 : 1;
    }
    EXPECT_EQ(mismatches, 0u);
}

// A line past its point budget keeps, per bucket of x, the first, last,
// lowest and highest row: every spike, dip and edge of a gap of a long
// series is drawn, where a random sample of its rows loses some of them.
TEST_F(VectorsFixture, ALinePastItsBudgetKeepsEachBucketsExtremesAndEdges) {
    b.field(1, "t");
    b.field(1, "v");
    b.field(1, "s", models::DataType::STRING);
    // Two marks read the same columns: this one draws a single line, the next one a line for each
    // sensor. The reduction has to keep extremes per line, so both are run over the same table.
    auto line = b.mark<models::LineMark>({.name = "readings", .x = b.numeric(1, "t"), .y = b.numeric(1, "v")});
    auto per_sensor = b.mark<models::LineMark>({.name = "sensors",
                                                .x = b.numeric(1, "t"),
                                                .y = b.numeric(1, "v"),
                                                .color = b.color(1, "s", {.discrete = true})});
    use();
    constexpr std::size_t n = 1'300'000;
    std::vector<double> t(n), v(n);
    std::vector<std::string> sensor(n);
    // No readings from t = 600000 to 650000: a gap the line must keep.
    for (std::size_t i = 0; i < n; ++i) {
        // The jump in t leaves neighbouring rows at 599999 and 650000 and makes the last t 1349999
        // instead of 1299999. From row 600000 on, row number and t differ, so expected points must
        // be looked up through t[i].
        t[i] = static_cast<double>(i < 600'000 ? i : i + 50'000);
        v[i] = 280.0 + std::sin(static_cast<double>(i) / 5000.0);
        sensor[i] = i % 2 == 0 ? "a" : "b";
    }
    // Thirty one-reading spikes up and down, the highest 300.5.
    std::vector<std::pair<double, double>> spikes;
    for (std::size_t k = 0; k < 30; ++k) {
        const std::size_t at = 1'000 + k * 41'117;
        // The sine keeps ordinary readings within 279 to 281, so each spike stands clear of them.
        // Even k give peaks from 290 up to 290 + 28/3, about 299.33; odd k give dips from 249 down
        // to 221. The step 41117 is odd, so an even k lands on an even row and belongs to sensor
        // a, and an odd k to sensor b.
        v[at] = k % 2 == 0 ? 290.0 + static_cast<double>(k) / 3.0 : 250.0 - static_cast<double>(k);
        spikes.emplace_back(t[at], v[at]);
    }
    v[n - 5] = kNaN;  // a reading without a value: its row goes
    const auto df = table({{"t", Column::float64(t)}, {"v", Column::float64(v)}, {"s", Column::string(sensor)}});

    VizFrame vf;
    vf.seed = 42;
    loader.computeVectors(vf, *line, df, 1);
    const auto xs = vf.x.float64_values();
    const auto ys = vf.y.float64_values();
    // 250000 buckets with at most 4 rows each give at most 1000000 points. A bucket may contribute
    // fewer, when one row is both first and lowest for example, so only the upper limit can be
    // checked.
    ASSERT_LE(xs.size(), 1'000'000u);
    // The order is needed by more than the drawing: the lookup below is a binary search over xs
    // and would give wrong answers on unsorted values.
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    // Finds the x by binary search and then compares the y at the same position. Each t occurs
    // once in this table, so the first hit is the only candidate.
    const auto drawn = [&](double x, double y) {
        const auto at = std::lower_bound(xs.begin(), xs.end(), x);
        return at != xs.end() && *at == x && ys[static_cast<std::size_t>(at - xs.begin())] == y;
    };
    for (const auto& [x, y] : spikes) EXPECT_TRUE(drawn(x, y)) << "the reading " << y << " at " << x;
    // The last five readings are cut off because the fifth from the end is NaN, and a comparison
    // with NaN is always false, which would break the search for the maximum.
    EXPECT_EQ(*std::max_element(ys.begin(), ys.end()), *std::max_element(v.begin(), v.end() - 5));
    // Both edges of the gap, and both ends of the series.
    EXPECT_TRUE(drawn(599'999.0, v[599'999]));
    // Row 600000 is the first after the gap and carries t = 650000. If either edge were lost, the
    // gap would look wider than it is or a neighbouring reading would stand in for its end.
    EXPECT_TRUE(drawn(650'000.0, v[600'000]));
    EXPECT_EQ(xs.front(), 0.0);
    EXPECT_EQ(xs.back(), t[n - 1]);
    EXPECT_EQ(vf.samplingInfo,
              fmt::format("Your dataset contains too many rows. The line draws {} of its 1300000 rows: of each of "
                          "250000 buckets of equal width along x, its first, last, lowest and highest row, so that "
                          "it reaches the data's extremes and gaps",
                          xs.size()));

    // A line per colour keeps each colour's extremes: every spike is drawn
    // in its sensor's colour.
    VizFrame by_sensor;
    by_sensor.seed = 42;
    // The returned table holds the same rows in the same order as the frame's vectors. That is how
    // the sensor of each drawn point can be read from its column "s" at the same index.
    const TablePtr kept = loader.computeVectors(by_sensor, *per_sensor, df, 1);
    const auto sx = by_sensor.x.float64_values();
    const auto sy = by_sensor.y.float64_values();
    const auto texts = kept->column("s").string_values();
    ASSERT_LE(sx.size(), 1'000'000u);
    for (std::size_t k = 0; k < spikes.size(); ++k) {
        const std::size_t at = 1'000 + k * 41'117;
        bool found = false;
        for (std::size_t i = 0; i < sx.size() && !found; ++i) {
            // Position and value alone are not enough: the point must also belong to the sensor
            // whose row held the spike, or a peak could have moved to the other line unnoticed.
            found = sx[i] == spikes[k].first && sy[i] == spikes[k].second && texts[i] == sensor[at];
        }
        EXPECT_TRUE(found) << "spike " << k;
    }
    EXPECT_NE(by_sensor.samplingInfo.find("buckets of equal width along x per colour"), std::string::npos)
        << by_sensor.samplingInfo;

    // Rows that share their x are one point of a 2D line, their mean: a
    // long table over few x values keeps every row, so each mean is exact.
    std::vector<double> few(n);
    // 1300000 rows over 1000 different x values make 1300 rows per x. The table is longer than the
    // line's budget, yet no row may go except the one without a reading, hence n - 1.
    for (std::size_t i = 0; i < n; ++i) few[i] = static_cast<double>(i % 1000);
    VizFrame shared;
    loader.computeVectors(shared, *line, table({{"t", Column::float64(few)}, {"v", Column::float64(v)}}), 1);
    EXPECT_EQ(shared.x.size(), n - 1);
    EXPECT_EQ(shared.samplingInfo, "Your dataset contains empty cells. Removed 1 rows containing NaN values");
}

// Numbers as categories run by value (2 before 10), texts in text order.
TEST_F(VectorsFixture, DiscreteAxesSortLabelsByValueAndCodeTheRows) {
    b.field(1, "n", models::DataType::INTEGER);
    b.field(1, "f", models::DataType::FLOAT);
    b.field(1, "s", models::DataType::STRING);
    b.field(1, "empty");
    auto mark = b.mark<models::PointMark>({.x = b.numeric(1, "n", {.discrete = true}),
                                           .y = b.numeric(1, "f", {.discrete = true}),
                                           .z = b.numeric(1, "empty"),
                                           .color = b.color(1, "n", {.discrete = true}),
                                           .size = b.numeric(1, "s")});
    // Index 3 is the field declared fourth, "empty", renamed before use() resolves the document.
    // Under the name EMPTY it gives zeros, whereas the table holds no such column at all; the four
    // rows stay.
    b.doc->datas[0]->fields[3]->name = "EMPTY";
    use();
    const auto df = table({{"n", Column::int64({1, 2, 10, 10})},
                           {"f", Column::float64({1.0, 2.0, 10.0, 1.0})},
                           {"s", Column::string({"a", "__JSFN__x", "b", "c"})}});
    VizFrame vf;
    loader.computeVectors(vf, *mark, df, 1);
    // The values 1, 2, 10, 10 become the codes 0, 1, 2, 2, so equal values share a place on the
    // axis. Text order would have put "10" before "2" and changed both the labels and the codes.
    EXPECT_EQ(vf.xDiscreteLabels, (std::vector<std::string>{"1", "2", "10"}));
    EXPECT_EQ(numbers(vf.x), (std::vector<double>{0.0, 1.0, 2.0, 2.0}));
    EXPECT_EQ(vf.yDiscreteLabels, (std::vector<std::string>{"1.0", "2.0", "10.0"}));  // 1 and 1.0 differ
    EXPECT_EQ(numbers(vf.z), std::vector<double>(4, 0.0));                            // an EMPTY field
    EXPECT_EQ(numbers(vf.color), (std::vector<double>{0.0, 1.0, 2.0, 2.0}));          // codes, no label list
    // A size over text not marked discrete is read as categories (labels in
    // text order, neutralised), and the frame says so.
    EXPECT_EQ(vf.sizeDiscreteLabels, (std::vector<std::string>{"\xE2\x80\x8B__JSFN__x", "a", "b", "c"}));
    // "__JSFN__x" is sorted by its raw text, where the underscore comes before small letters, and
    // so takes code 0. The zero-width space in front of its label begins with a higher byte and
    // would have moved it behind "c" had it been added before sorting.
    EXPECT_EQ(numbers(vf.size), (std::vector<double>{1.0, 0.0, 2.0, 3.0}));
    ASSERT_EQ(vf.warnings.size(), 1u);
    EXPECT_NE(vf.warnings[0].find("of its size slot reads field 's', which holds text, but is not marked discrete"),
              std::string::npos)
        << vf.warnings[0];

    // A mark kind without a size slot gets zeros; text in a FLOAT column
    // that is no number is a missing value: its row is left out, and counted.
    auto bar = b.mark<models::BarMark>({.x = b.numeric(1, "s")});
    // Index 2 is the field "s", declared as text until now. The same column name is then read as
    // numbers, which takes another use() after the change.
    b.doc->datas[0]->fields[2]->data_type = models::DataType::FLOAT;
    use();
    VizFrame bars;
    loader.computeVectors(bars, *bar, table({{"s", Column::string({"1.5", "abc", "2"})}}), 1);
    // Three rows went in and "abc" was dropped, so the zeros have length 2. They follow the
    // cleaned table, not the one passed in.
    EXPECT_EQ(numbers(bars.size), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(numbers(bars.x), (std::vector<double>{1.5, 2.0}));
    EXPECT_EQ(bars.samplingInfo, "Your dataset contains empty cells. Removed 1 rows containing NaN values");
}

TEST_F(VectorsFixture, SupplementaryChannelsNeedTheSameRowCount) {
    b.field(1, "x");
    b.field(1, "t");
    b.field(2, "pressure");
    b.field(2, "t");
    const auto other = b.channel(b.numeric(2, "pressure"));
    auto mark = b.mark<models::PointMark>({.x = b.numeric(1, "x"), .time = b.numeric(1, "t")});
    use();
    // The supplementary loader takes what it needs from the frame: the mark, whose time channel
    // names the column t, and the current timestep. Both must therefore be set before the call,
    // which a bare frame would not have.
    auto frame_at = [&](Json t) {
        VizFrame vf;
        vf.mark = mark;
        vf.timestep = std::move(t);
        return vf;
    };
    engine->answers["2"] = table({{"pressure", Column::float64(std::vector<double>(80, 1.0))}});
    VizFrame vf = frame_at(0);
    // On a wrong length the result is empty and the warning is already on the frame. The caller
    // then has to supply the zeros the message speaks of, as computeColoring does in a later test.
    EXPECT_FALSE(loader._load_supplementary_channel_data(other, vf, 100));
    EXPECT_EQ(vf.warnings,
              std::vector<std::string>{"Channel 'pressure' from dataset 2 has 80 rows but primary "
                                       "dataset has 100. Channel was zero-filled."});

    // A mapping is one row; the time column restricts the rows.
    engine->answers["2"] = Json{{"pressure", 1}, {"t", 0}};
    VizFrame one = frame_at(0);
    ASSERT_TRUE(loader._load_supplementary_channel_data(other, one, 1));
    engine->answers["2"] =
        table({{"pressure", Column::int64({1, 2, 3, 4})}, {"t", Column::int64({0, 0, 1, 1})}});
    // Timestep 1 keeps the last two of four rows, so the values are 3 and 4. The row count is
    // compared after this restriction: 2 matches the primary's 2, although the answer itself has 4
    // rows.
    VizFrame t1 = frame_at(1);
    const auto restricted = loader._load_supplementary_channel_data(other, t1, 2);
    ASSERT_TRUE(restricted);
    EXPECT_EQ(numbers(*restricted), (std::vector<double>{3, 4}));

    // Missing column: a log line, no frame warning. No engine: a frame warning.
    engine->answers["2"] = table({{"other", Column::int64({1})}});
    // Logging is captured from here on, because this case reports to the log and not to the frame.
    // The capture has to exist before the call whose message it should hold.
    ScopedCapture log("vexo.builder");
    VizFrame missing = frame_at(0);
    EXPECT_FALSE(loader._load_supplementary_channel_data(other, missing, 1));
    EXPECT_TRUE(missing.warnings.empty());
    EXPECT_TRUE(
        log->contains(logging::WARNING,
                      "[_load_supplementary_channel_data] Column 'pressure' not in supplementary dataset 2"));
    loader.set_engine(nullptr);
    VizFrame no_engine = frame_at(0);
    EXPECT_FALSE(loader._load_supplementary_channel_data(other, no_engine, 1));
    ASSERT_EQ(no_engine.warnings.size(), 1u);
    // Only the beginning of the message is compared, as the rest describes the cause of the
    // failure and may be worded differently.
    EXPECT_EQ(no_engine.warnings[0].rfind("Failed to load channel 'pressure' from dataset 2: ", 0), 0u);
}

// --------------------------------------------------------------- colouring

TEST_F(VectorsFixture, DiscreteColourCodesSortedByValueWithIntegerBounds) {
    b.field(1, "c", models::DataType::INTEGER);
    auto mark = b.mark<models::PointMark>({.color = b.color(1, "c", {.discrete = true})});
    use();
    VizFrame vf;
    // The values 9, 10, 2, 9 sort to 2, 9, 10, which gives the rows the codes 1, 2, 0, 1.
    // colorToLabel leads from a cell's value to its code, labelToColor from the code to the text
    // that is shown; the two have to agree for a legend to match the points.
    EXPECT_TRUE(loader.computeColoring(vf, table({{"c", Column::int64({9, 10, 2, 9})}}), *mark, 1));
    EXPECT_TRUE(vf.useDiscreteColor);
    EXPECT_TRUE(vf.useCharColor);
    EXPECT_EQ(vf.colorToLabel.at(2), 0);
    EXPECT_EQ(vf.colorToLabel.at(9), 1);
    EXPECT_EQ(vf.colorToLabel.at(10), 2);
    EXPECT_EQ(vf.labelToColor.at(0), "2");
    EXPECT_EQ(vf.labelToColor.at(1), "9");
    EXPECT_EQ(vf.labelToColor.at(2), "10");
    EXPECT_EQ(numbers(vf.color), (std::vector<double>{1, 2, 0, 1}));
    EXPECT_TRUE(vf.colorBounds[0].is_number_integer());
    EXPECT_TRUE(vf.colorBounds[1].is_number_integer());
    // Codes start at 0, so the upper bound is the number of categories less one: three categories
    // give 2. For a column without rows the same rule gives -1, as checked below.
    EXPECT_EQ(vf.colorBounds[1], 2);
    ASSERT_NE(vf.cp, nullptr);
    EXPECT_EQ(vf.cp->id, 1);  // no palette on the channel: the default one

    VizFrame empty;
    EXPECT_TRUE(loader.computeColoring(empty, table({{"c", Column::int64({})}}), *mark, 1));
    EXPECT_EQ(empty.colorBounds[1], -1);
    EXPECT_TRUE(empty.colorToLabel.empty());

    // Category texts reach the frame neutralised; the rows still find their codes.
    b.field(1, "s", models::DataType::STRING);
    auto texts_mark = b.mark<models::PointMark>({.color = b.color(1, "s", {.discrete = true})});
    use();
    // Two categories for three rows: both "__JSFN__a" cells take code 0. The key in colorToLabel
    // carries the guard while the table's cells do not, so looking up a raw cell in that map would
    // miss it.
    VizFrame named;
    loader.computeColoring(named, table({{"s", Column::string({"__JSFN__a", "b", "__JSFN__a"})}}),
                           *texts_mark, 1);
    EXPECT_EQ(named.labelToColor.at(0), "\xE2\x80\x8B__JSFN__a");
    EXPECT_EQ(named.colorToLabel.begin()->first, "\xE2\x80\x8B__JSFN__a");
    EXPECT_EQ(numbers(named.color), (std::vector<double>{0, 1, 0}));

    // A text and its guarded form stay two categories with two labels.
    const std::string guard = "\xE2\x80\x8B";
    VizFrame both;
    loader.computeColoring(both, table({{"s", Column::string({guard + "__JSFN__a", "b", "__JSFN__a"})}}),
                           *texts_mark, 1);
    // By raw text the order is "__JSFN__a", "b", then the form that already starts with the guard,
    // since its first byte is the highest. The rows therefore get 2, 1, 0. The text that was
    // guarded already receives a second guard; without it, labels 0 and 2 would be the same and
    // one map entry would overwrite the other.
    EXPECT_EQ(both.colorBounds[1], 2);
    ASSERT_EQ(both.labelToColor.size(), 3u);
    EXPECT_EQ(both.labelToColor.at(0), guard + "__JSFN__a");
    EXPECT_EQ(both.labelToColor.at(2), guard + guard + "__JSFN__a");
    ASSERT_EQ(both.colorToLabel.size(), 3u);
    EXPECT_EQ(both.colorToLabel.at(Json(guard + "__JSFN__a")), 0);
    EXPECT_EQ(both.colorToLabel.at(Json(guard + guard + "__JSFN__a")), 2);
    EXPECT_EQ(numbers(both.color), (std::vector<double>{2, 1, 0}));
}

TEST_F(VectorsFixture, EmptyDiscreteColourOverAnEmptyTable) {
    b.field(1, "c", models::DataType::INTEGER);
    auto mark = b.mark<models::PointMark>({.color = b.color(1, "c", {.discrete = true})});
    use();
    VizFrame empty;
    // The column exists but has no rows, and that still counts as a successful colouring. A mark
    // without a colour channel is different and returns false.
    EXPECT_TRUE(loader.computeColoring(empty, table({{"c", Column::int64({})}}), *mark, 1));
    EXPECT_EQ(empty.colorBounds[1], -1);
    EXPECT_TRUE(empty.colorToLabel.empty());
}

TEST_F(VectorsFixture, DiscreteColourLabelsCoverEveryTimestepOfTheCachedDataSet) {
    b.field(1, "c", models::DataType::STRING);
    auto mark = b.mark<models::PointMark>({.color = b.color(1, "c", {.discrete = true})});
    use();
    // With the source "column" all timesteps live in one table, so the labels come from the whole
    // cached data set and not from the rows of one frame. A category then keeps its code in every
    // frame, even in frames where other categories do not occur.
    loader.set_timestep_index(std::make_shared<TimestepIndex>(
        TimestepIndexInit{.values = {0, 1}, .labels = {"0", "1"}, .source_type = "column"}));
    loader._cache_dataset("1",
                          table({{"c", Column::string({"b", "c", "a", "z"}, {true, true, true, false})}}));
    VizFrame vf;
    loader.computeColoring(vf, table({{"c", Column::string({"c", "b"})}}), *mark, 1);
    // The frame shows only c and b, but the labels a, b, c give them the codes 2 and 1. From the
    // frame's rows alone they would be 1 and 0, which is what the "file" source below yields
    // although the cached table is still there.
    EXPECT_EQ(vf.labelToColor.size(), 3u);  // a, b, c; the missing cell is no label
    EXPECT_EQ(numbers(vf.color), (std::vector<double>{2, 1}));

    loader.set_timestep_index(std::make_shared<TimestepIndex>(
        TimestepIndexInit{.values = {0, 1}, .labels = {"0", "1"}, .source_type = "file"}));
    VizFrame own;
    loader.computeColoring(own, table({{"c", Column::string({"c", "b"})}}), *mark, 1);
    EXPECT_EQ(own.labelToColor.size(), 2u);
    EXPECT_EQ(numbers(own.color), (std::vector<double>{1, 0}));
}

TEST_F(VectorsFixture, ContinuousColourRangesAndZeroFilledColours) {
    b.field(1, "v");
    auto undeclared = b.mark<models::PointMark>({.color = b.color(1, "v")});
    auto declared =
        b.mark<models::PointMark>({.color = b.color(1, "v", {.bound_min = 2.0, .bound_max = 5.0})});
    auto low_only = b.mark<models::PointMark>({.color = b.color(1, "v", {.bound_min = 2.0})});
    auto none = b.mark<models::PointMark>({});
    use();
    // The channels were filled from the field's (absent) range: keep them unset.
    const auto df = table({{"v", Column::float64({3.0, kNaN, 7.0})}});
    // Without a declared range the bounds are the lowest and highest value present, 3 and 7. The
    // missing value in the middle row is skipped and does not spoil the comparison.
    VizFrame a;
    EXPECT_TRUE(loader.computeColoring(a, df, *undeclared, 1));
    EXPECT_EQ(a.colorBounds[0], 3.0);
    EXPECT_EQ(a.colorBounds[1], 7.0);
    EXPECT_FALSE(a.useDiscreteColor);
    // A declared range that leaves values out is widened to them, with a
    // warning; one that holds them stays.
    VizFrame c;
    loader.computeColoring(c, df, *declared, 1);
    EXPECT_EQ(c.colorBounds[0], 2.0);
    EXPECT_EQ(c.colorBounds[1], 7.0);
    EXPECT_EQ(c.warnings, std::vector<std::string>{"Colour: the data of field 'v' run from 3 to 7, beyond its "
                                                   "declared range 2 to 5 \u2014 the colour scale covers the data"});
    // One that holds none of them (a placeholder range) gives way to the
    // data's own: otherwise every value takes the colour of one end.
    VizFrame apart;
    loader.computeColoring(apart, table({{"v", Column::float64({50.0, 80.0})}}), *declared, 1);
    EXPECT_EQ(apart.colorBounds[0], 50.0);
    EXPECT_EQ(apart.colorBounds[1], 80.0);
    EXPECT_EQ(apart.warnings,
              std::vector<std::string>{"Colour: the data of field 'v' run from 50 to 80, outside its declared range "
                                       "2 to 5, which holds none of them \u2014 the colour scale covers the data "
                                       "alone"});
    // Values from 3 to 4.5 fit into the declared 2 to 5, so the range is not narrowed to the data
    // either: the upper bound stays 5, and no warning is given.
    VizFrame held;
    loader.computeColoring(held, table({{"v", Column::float64({3.0, 4.5})}}), *declared, 1);
    EXPECT_EQ(held.colorBounds[1], 5.0);
    EXPECT_TRUE(held.warnings.empty());
    VizFrame d;
    loader.computeColoring(d, df, *low_only, 1);
    EXPECT_EQ(d.colorBounds[0], 2.0);
    EXPECT_EQ(d.colorBounds[1], 0.0);
    VizFrame e;
    // Without a colour channel the call returns false but still leaves a usable frame: one zero
    // per row of the table and the default palette.
    EXPECT_FALSE(loader.computeColoring(e, df, *none, 1));
    EXPECT_EQ(numbers(e.color), std::vector<double>(3, 0.0));
    EXPECT_EQ(e.cp->id, 1);
    EXPECT_FALSE(e.useCharColor);
}

// A continuous colour runs its scale through the palette's colours in
// their listed order: a qualitative palette gives a scale whose colours
// follow no order of the values. It is drawn so, with a warning naming the
// channel, the palette and the way out; categories and ramps warn of nothing.
TEST_F(VectorsFixture, AQualitativePaletteOnAContinuousColourIsWarnedOf) {
    using models::ColorPaletteName;
    struct Case {
        const char* what;
        ColorPaletteName palette;
        models::ColorPaletteCategory category;
        bool discrete;
        bool warned;
    };
    // The first two cases differ only in the discrete flag and the warning goes away. The last one
    // is a qualitative palette on continuous values too, yet is not warned of, so the palette's
    // category alone does not decide.
    const std::vector<Case> cases = {
        {"cycle on values", ColorPaletteName::TABLEAU_20, models::ColorPaletteCategory::QUALITATIVE, false, true},
        {"cycle on categories", ColorPaletteName::TABLEAU_20, models::ColorPaletteCategory::QUALITATIVE, true,
         false},
        {"ramp on values", ColorPaletteName::VIRIDIS_STD, models::ColorPaletteCategory::SEQUENTIAL, false, false},
        {"theme's cycle on values", ColorPaletteName::THEME_AUTO_QUALITATIVE,
         models::ColorPaletteCategory::QUALITATIVE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the fixture's builder, so each case gets a document with a single palette of id
        // 7 and no marks from earlier cases. The loader stays the same and takes the new document
        // in use().
        b = DocBuilder();
        b.data(1, "d");
        b.field(1, "v");
        b.doc->color_palettes.push_back(std::make_shared<models::ColorPalette>(
            models::ColorPalette::Init{.id = 7, .name = c.palette, .type = c.category}));
        auto mark =
            b.mark<models::PointMark>({.color = b.color(1, "v", {.discrete = c.discrete, .palette = 7})});
        use();
        VizFrame vf;
        ASSERT_TRUE(loader.computeColoring(vf, table({{"v", Column::float64({0.5, 2.0, 9.0})}}), *mark, 1));
        ASSERT_NE(vf.cp, nullptr);
        EXPECT_EQ(vf.cp->name, c.palette);
        if (!c.warned) {
            EXPECT_TRUE(vf.warnings.empty());
            continue;
        }
        ASSERT_EQ(vf.warnings.size(), 1u);
        const std::string& warning = vf.warnings[0];
        // Only the pieces a user needs are checked: the field, the palette in use, a ramp to take
        // instead and the discrete setting. The wording around them may change freely.
        for (const char* named : {"'v'", "TABLEAU_20", "VIRIDIS_STD", "discrete"})
            EXPECT_NE(warning.find(named), std::string::npos) << named;
    }
}

// A date colour declares its range in milliseconds since 1970 and holds
// nanoseconds: the scale takes the declared range in nanoseconds, widened
// to dates past it with a warning that names dates.
TEST_F(VectorsFixture, DeclaredDateColourRangesAreTakenInNanosecondsAndWidened) {
    const double march1 = 1709251200000.0;  // 2024-03-01, ms
    const double day = 86400000.0;
    b.field(1, "day", models::DataType::DATETIME);
    auto mark = b.mark<models::PointMark>(
        {.color = b.color(1, "day", {.bound_min = march1, .bound_max = march1 + 9 * day})});
    auto low_only = b.mark<models::PointMark>({.color = b.color(1, "day", {.bound_min = march1})});
    use();
    VizFrame one_end;
    loader.computeColoring(one_end, table({{"day", Column::datetime({1709337600000000000})}}), *low_only, 1);
    EXPECT_EQ(one_end.colorBounds[0], march1 * 1e6);
    VizFrame held;
    loader.computeColoring(held, table({{"day", Column::datetime({1709337600000000000})}}), *mark, 1);
    EXPECT_EQ(held.colorBounds[0], march1 * 1e6);
    EXPECT_EQ(held.colorBounds[1], (march1 + 9 * day) * 1e6);
    EXPECT_TRUE(held.warnings.empty());
    // The two dates are March 2 and March 20, 1 and 19 days after the declared start. The start
    // holds both and stays; the end, 9 days after it, moves to day 19.
    VizFrame past;
    loader.computeColoring(past, table({{"day", Column::datetime({1709337600000000000, 1710892800000000000})}}),
                           *mark, 1);
    EXPECT_EQ(past.colorBounds[1], (march1 + 19 * day) * 1e6);
    EXPECT_EQ(past.warnings,
              std::vector<std::string>{"Colour: the data of field 'day' run from 2024-03-02 to 2024-03-20, beyond "
                                       "its declared range 2024-03-01 to 2024-03-10 \u2014 the colour scale "
                                       "covers the data"});
}

// Large columns go through the pool block by block; the results must be
// those of one scan over all rows.
TEST_F(VectorsFixture, LargeDiscreteColumnsCodeEveryRowByItsSortedLabel) {
    // Large enough that the work is split into blocks, which is what the test needs: with few rows
    // it would not show whether codes from different blocks agree.
    constexpr std::size_t n = 300'000;
    std::mt19937_64 rng(7);
    const std::vector<std::string> names = {"zeta", "b", "A", "beta", "10", "9"};
    std::vector<std::string> cells(n);
    std::vector<bool> valid(n, true);
    for (std::size_t i = 0; i < n; ++i) {
        cells[i] = names[rng() % names.size()];
        // Missing cells start after row 200000, about one row in fifty, so the blocks before them
        // never meet one. The label "None" must still get its place among all labels, and with it
        // the rows of the early blocks their right codes.
        if (i > 200'000 && rng() % 50 == 0) valid[i] = false;  // missing cells appear late only
    }
    std::vector<std::int64_t> ints(n);
    for (auto& v : ints) v = std::array<std::int64_t, 5>{20, 1, 100, 2, 10}[rng() % 5];
    b.field(1, "c", models::DataType::STRING);
    b.field(1, "k", models::DataType::INTEGER);
    auto mark = b.mark<models::PointMark>(
        {.x = b.numeric(1, "k", {.discrete = true}), .color = b.color(1, "c", {.discrete = true})});
    use();
    const Column c = Column::string(cells, valid);
    const auto df = table({{"c", c}, {"k", Column::int64(ints)}});

    VizFrame vf;
    ASSERT_TRUE(loader.computeColoring(vf, df, *mark, 1));
    // computeColoring gets the table as it is, so missing cells remain and form a category of
    // their own, sorted in as the text "None". Text order puts "10" before "9", digits before
    // capitals and capitals before small letters. Seven labels give the upper bound 6.
    std::vector<std::string> labels = {"10", "9", "A", "None", "b", "beta", "zeta"};  // "None": missing
    ASSERT_EQ(vf.labelToColor.size(), labels.size());
    for (std::size_t pos = 0; pos < labels.size(); ++pos) EXPECT_EQ(vf.labelToColor.at(pos), labels[pos]);
    EXPECT_EQ(vf.colorBounds[1], 6);
    const auto codes = vf.color.float64_values();
    ASSERT_EQ(codes.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto want = std::find(labels.begin(), labels.end(), c.text(i)) - labels.begin();
        // An assertion rather than an expectation, so the loop stops at the first wrong row and
        // does not report up to 300000 of them.
        ASSERT_EQ(codes[i], static_cast<double>(want)) << "row " << i;
    }

    VizFrame axes;
    loader.computeVectors(axes, *mark, df, 1);
    EXPECT_EQ(axes.xDiscreteLabels, (std::vector<std::string>{"1", "2", "10", "20", "100"}));
    const auto x = axes.x.float64_values();
    // Unlike computeColoring above, computeVectors drops the rows whose colour is missing. The
    // codes of x therefore cover only the valid rows, even though the column k has no gap itself.
    ASSERT_EQ(x.size(), n - static_cast<std::size_t>(std::count(valid.begin(), valid.end(), false)));
    const std::map<std::int64_t, double> code_of = {{1, 0}, {2, 1}, {10, 2}, {20, 3}, {100, 4}};
    // Two positions run side by side: i over the original rows and row over the kept ones. row
    // moves on only for a valid cell, which keeps each code beside the integer it came from.
    for (std::size_t i = 0, row = 0; i < n; ++i) {
        if (!valid[i]) continue;  // the colour column's missing cells drop the row
        ASSERT_EQ(x[row++], code_of.at(ints[i])) << "row " << i;
    }
}

TEST_F(VectorsFixture, LargeContinuousColourRangeKeepsTheFirstOfEqualExtremes) {
    b.field(1, "v");
    auto mark = b.mark<models::PointMark>({.color = b.color(1, "v")});
    use();
    for (const bool negative_first : {false, true}) {
        SCOPED_TRACE(negative_first);
        std::vector<double> v(300'000, kNaN);  // the first blocks hold no value at all
        for (std::size_t i = 150'000; i < v.size(); ++i) v[i] = 1.0 + static_cast<double>(i % 97);
        // Two zeros of opposite sign are the only values below 1, and they lie 130000 rows apart.
        // They compare equal, so a scan from the start keeps the first one. Blocks that are merged
        // in the order they finish could return either, which is why the result has to follow row
        // order.
        v[160'000] = negative_first ? -0.0 : 0.0;
        v[290'000] = negative_first ? 0.0 : -0.0;
        VizFrame vf;
        loader.computeColoring(vf, table({{"v", Column::float64(v)}}), *mark, 1);
        const double lo = vf.colorBounds[0].get<double>();
        EXPECT_EQ(lo, 0.0);
        // EXPECT_EQ cannot tell -0.0 from 0.0, so the sign bit is what shows which of the two
        // zeros was kept.
        EXPECT_EQ(std::signbit(lo), negative_first);
        EXPECT_EQ(vf.colorBounds[1], 97.0);
    }
}

TEST_F(VectorsFixture, ColourOfAnotherDataSetWithTheWrongLengthGivesTwoWarnings) {
    b.field(1, "x");
    b.field(2, "heat");
    auto mark = b.mark<models::PointMark>({.x = b.numeric(1, "x"), .color = b.color(2, "heat")});
    use();
    engine->answers["2"] = table({{"heat", Column::float64(std::vector<double>(80, 1.0))}});
    VizFrame vf;
    // The frame is given its mark by hand, since loading a column from another data set reads it
    // from the frame, as in the test of the supplementary channels above.
    vf.mark = mark;
    // Two layers report the same mismatch: the supplementary loading warns about the channel, then
    // the colouring warns about the colour it replaced. The zeros follow the 100 rows of the
    // primary table, not the 80 that arrived.
    EXPECT_FALSE(
        loader.computeColoring(vf, table({{"x", Column::float64(std::vector<double>(100, 0.0))}}), *mark, 1));
    EXPECT_EQ(
        vf.warnings,
        (std::vector<std::string>{
            "Channel 'heat' from dataset 2 has 80 rows but primary dataset has 100. Channel was zero-filled.",
            "Color channel 'heat' from dataset 2 has 80 rows but primary dataset has 100. Color was "
            "zero-filled."}));
    EXPECT_EQ(numbers(vf.color), std::vector<double>(100, 0.0));

    engine->answers["2"] = table({{"heat", Column::float64(std::vector<double>(100, 4.0))}});
    VizFrame ok;
    ok.mark = mark;
    EXPECT_TRUE(
        loader.computeColoring(ok, table({{"x", Column::float64(std::vector<double>(100, 0.0))}}), *mark, 1));
    EXPECT_EQ(numbers(ok.color), std::vector<double>(100, 4.0));
}

// ------------------------------------------------------------------ scales

struct ScaleCase {
    // The three scalings as they stand in the document, the three extents, and the scalings
    // expected from them. The settings are JSON because a case may give a number or the text
    // "UNDEFINED".
    Json xs, ys, zs;
    double xe, ye, ze;
    double want_x, want_y, want_z;
};

TEST(Scales, ScalingsAreComputedForUndefinedAxesAndSettledIntoTheDocument) {
    // An undefined axis is scaled to the same drawn length as a reference axis, which is the
    // defined one or else x with scaling 1. With extents 10, 2 and 5 the length is 10, so y gets
    // 10/2 = 5 and z gets 10/5 = 2. In the third case y is set to 2 over 4, a length of 8, so x
    // gets 0.8 and z 8/6. An undefined axis without extent gets 1, and an x of extent 0 makes the
    // length 0 for the others.
    const ScaleCase cases[] = {
        {"UNDEFINED", "UNDEFINED", "UNDEFINED", 10, 2, 5, 1.0, 5.0, 2.0},
        {2, "UNDEFINED", "UNDEFINED", 10, 4, 0, 2.0, 5.0, 1.0},
        {"UNDEFINED", 2, "UNDEFINED", 10, 4, 6, 0.8, 2.0, 8.0 / 6.0},
        {1, 1, 1, 10, 2, 5, 1.0, 1.0, 1.0},
        {"UNDEFINED", "UNDEFINED", "UNDEFINED", 0, 2, 5, 1.0, 0.0, 0.0},
        {-1, -1, -1, 10, 2, 5, 1.0, 5.0, 2.0},  // -1 is the same as undefined
    };
    for (const auto& c : cases) {
        VizLoader loader;
        loader.set_document(std::make_shared<models::ChartDoc>(models::ChartDoc::defaults()));
        models::Space& space = loader.document()->space;
        space.set("xSpatialScaling", c.xs);
        space.set("ySpatialScaling", c.ys);
        space.set("zSpatialScaling", c.zs);
        VizFrame vf;
        vf.xBounds = {0.0, c.xe};
        vf.yBounds = {0.0, c.ye};
        vf.zBounds = {0.0, c.ze};
        if (c.xe == 0) vf.xBounds = {1.0, 1.0};
        ScopedCapture log("vexo.builder");
        loader.computeScales(vf, models::PointMark({.id = 1, .name = "p"}));
        EXPECT_DOUBLE_EQ(vf.xScaling, c.want_x) << c.xs.dump() << c.ys.dump();
        EXPECT_DOUBLE_EQ(vf.yScaling, c.want_y) << c.xs.dump() << c.ys.dump();
        EXPECT_DOUBLE_EQ(vf.zScaling, c.want_z) << c.xs.dump() << c.ys.dump();
        // Only the case with all three axes set to 1 needs no computation. The warning also
        // appears when a single axis is undefined, and for -1, so a test on x alone is enough just
        // because of how the cases are chosen.
        const bool computed = c.xs != Json(1);
        EXPECT_EQ(
            log->contains(logging::WARNING, "Scaling is not defined for all axes. Computing scaling..."),
            computed);
        EXPECT_EQ(vf.sizeScaling, 1.0);
        EXPECT_EQ(space.xSpatialScaling.value(), vf.xScaling);
        EXPECT_EQ(space.zSpatialScaling.value(), vf.zScaling);
        EXPECT_EQ(space.sizeSpatialScaling.value(), 1.0);

        // A second frame of the same document reuses the written numbers.
        log->clear();
        // The second frame has an x extent of 1, from which other scalings would follow. They stay
        // as the first frame settled them, because they are now read from the document; the frames
        // of one document thus share their proportions.
        VizFrame again;
        again.xBounds = {0.0, 1.0};
        loader.computeScales(again, models::PointMark({.id = 1, .name = "p"}));
        EXPECT_FALSE(log->contains("Scaling is not defined"));
        EXPECT_DOUBLE_EQ(again.yScaling, c.want_y);
    }
}

TEST(Scales, TheDocumentHoldsEachSettledScalingAsAFloatingPointNumber) {
    VizLoader loader;
    loader.set_document(std::make_shared<models::ChartDoc>(models::ChartDoc::defaults()));
    models::Space& space = loader.document()->space;
    space.set("ySpatialScaling", 2);  // an integer is written again, as 2.0
    VizFrame vf;
    loader.computeScales(vf, models::PointMark({.id = 1, .name = "p"}));
    EXPECT_EQ(space.xSpatialScaling.value(), 1.0);
    EXPECT_FALSE(space.xSpatialScaling.is_integer());
    EXPECT_EQ(space.ySpatialScaling.value(), 2.0);
    EXPECT_FALSE(space.ySpatialScaling.is_integer());
    EXPECT_EQ(vf.yScaling, 2.0);
}

TEST(Scales, ExtentsComeFromBoundsUnlessTheyAreZero) {
    DocBuilder b;
    b.data(1, "d");
    b.field(1, "f");
    auto mark = b.mark<models::PointMark>({.x = b.numeric(1, "f", {.bound_min = 2, .bound_max = 10}),
                                           .y = b.numeric(1, "f", {.bound_min = 0, .bound_max = 4}),
                                           .size = b.numeric(1, "f", {.bound_min = 1, .bound_max = 3})});
    b.resolve();
    VizLoader loader;
    loader.set_document(b.doc);
    VizFrame vf;
    // The channel declares 0 to 4 while the frame's bounds say 0 to 3, and the frame wins: the
    // extent is 3, with a debug line naming both. xBounds is left at its initial [0, 0], so the
    // extent of x comes from the channel, 10 - 2 = 8.
    vf.yBounds = {0.0, 3.0};
    vf.zBounds = {nullptr, nullptr};
    // The capture is opened at debug level because the adjustment is logged there and not as a
    // warning.
    ScopedCapture log("vexo.builder", logging::DEBUG);
    loader.computeScales(vf, *mark);
    EXPECT_EQ(vf.xExtent, 8.0);  // [0, 0] bounds: from the channel
    EXPECT_EQ(vf.yExtent, 3.0);
    EXPECT_EQ(vf.zExtent, 0.0);  // bounds with missing ends give 0
    EXPECT_EQ(vf.sizeExtent, 2.0);
    EXPECT_TRUE(log->contains(logging::DEBUG, "yExtent adjusted: XML=4.0, actual data=3.0"));
}

// A size channel over a field that declares no range takes the span of
// its finite sizes (every mark reads its sizes by that span); one that
// spans nothing stays unsized, and a declared range keeps its own span.
TEST(Scales, ASizeChannelWithoutARangeSpansItsValues) {
    struct Case {
        const char* name;
        std::optional<double> bound_min, bound_max;
        std::vector<double> sizes;
        double extent;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In the first case NaN and infinity are skipped and the span is 709037 - 2417 = 706620. One
    // declared end is not enough: with a minimum of 0 alone, the sizes 5 to 11 still give 6, not
    // 11. A fully declared range of 1 to 3 gives 2 even though the sizes span 6.
    const Case cases[] = {
        {"no range", std::nullopt, std::nullopt, {2417, 709037, nan, inf, 77544}, 709037.0 - 2417.0},
        {"one end only", 0.0, std::nullopt, {5, 7, 11}, 6.0},
        {"one value", std::nullopt, std::nullopt, {3, 3, 3}, 0.0},
        {"declared", 1.0, 3.0, {5, 7, 11}, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocBuilder b;
        b.data(1, "d");
        b.field(1, "f");
        auto mark = b.mark<models::PointMark>({.x = b.numeric(1, "f", {.bound_min = 0, .bound_max = 1}),
                                               .y = b.numeric(1, "f", {.bound_min = 0, .bound_max = 1}),
                                               .size = b.numeric(1, "f", {.bound_min = c.bound_min,
                                                                          .bound_max = c.bound_max})});
        b.resolve();
        VizLoader loader;
        loader.set_document(b.doc);
        VizFrame vf;
        // The sizes are put on the frame directly, since computeScales reads them from there. In a
        // full run they have to be computed before the scales for the same reason.
        vf.size = Column::float64(c.sizes);
        loader.computeScales(vf, *mark);
        EXPECT_EQ(vf.sizeExtent, c.extent);
    }
}

// ------------------------------------------------------------------ legend

TEST(Legend, TitlesAndRecordsAreNeutralisedAndReplaced) {
    DocBuilder b;
    b.data(1, "d");
    b.field(1, "f");
    auto mark = b.mark<models::PointMark>({.x = b.numeric(1, "f", {.label = "flow_rate_max"}),
                                           .y = b.numeric(1, "f"),
                                           .z = b.numeric(1, "f", {.label = ""}),
                                           .color = b.color(1, "f", {.label = "danger_zone"})});
    b.resolve();
    models::Legend legend = models::Legend::defaults();
    legend.title = "__JSFN__alert(1)";
    legend.description = "Description";
    legend.reference_lines = std::vector<models::ReferenceLine>{
        models::ReferenceLine({.axis = models::ReferenceLineAxis::X, .value = 2.5, .label = "__JSFN__x"})};
    legend.annotations = std::vector<models::TextAnnotation>{models::TextAnnotation({.text = "note"})};
    b.doc->legend = legend;

    VizLoader loader;
    VizFrame vf;
    // The titles come from the mark's own channels and need no document. Figure title, reference
    // lines and annotations belong to the document's legend and are filled only after
    // set_document.
    loader.computeLegend(vf, *mark);  // no document: titles only
    EXPECT_EQ(vf.xTitle, "Flow rate max");
    EXPECT_TRUE(vf.referenceLines.empty());

    loader.set_document(b.doc);
    loader.computeLegend(vf, *mark);
    loader.computeLegend(vf, *mark);
    // Three kinds of "no title" stay distinct: a channel without a label gives "UNDEFINED", a
    // channel with an empty label gives an empty title, and a slot without a channel gives
    // "EMPTY".
    EXPECT_EQ(vf.yTitle, "UNDEFINED");
    EXPECT_EQ(vf.zTitle, "");
    EXPECT_EQ(vf.sizeTitle, "EMPTY");
    EXPECT_EQ(vf.colorTitle, "Danger zone");
    EXPECT_EQ(vf.figureTitle, "\xE2\x80\x8B__JSFN__alert(1)");
    EXPECT_EQ(vf.figureDescription, "Description");
    ASSERT_EQ(vf.referenceLines.size(), 1u);  // replaced, not appended
    // Style and colour were not set on the reference line, so "DASHED" and the empty colour are
    // its defaults. The label has its guard here, as the figure title does.
    const Json expected_line = {{"axis", "X"},
                                {"value", 2.5},
                                {"label", "\xE2\x80\x8B__JSFN__x"},
                                {"style", "DASHED"},
                                {"color", ""}};
    EXPECT_EQ(vf.referenceLines[0], expected_line);
    EXPECT_EQ(vf.referenceLines[0].begin().key(), "axis");
    EXPECT_TRUE(vf.referenceShapes.empty());
    ASSERT_EQ(vf.annotations.size(), 1u);
    // An annotation without a z still carries the key with a null value. The key is checked first,
    // so that an absent key cannot pass for a null one.
    EXPECT_TRUE(vf.annotations[0].contains("z"));
    EXPECT_TRUE(vf.annotations[0]["z"].is_null());
}

}  // namespace
