// The histogram module: the bin count, shared bins, per-bin counts and
// means, colour groups, the ECharts option, the hexagon layer, the entry,
// the description and the slider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../example_build.hpp"
#include "../mark_frames.hpp"
#include "vexo/builder/construction/binglyph/binglyph.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"
#include "vexo/builder/construction/drawn_bound.hpp"
#include "vexo/models/mark.hpp"

extern "C" const vexo::builder::construction::MarkModule* vexo_binglyph_mark_module();

namespace {

using namespace mark_frames;
namespace bg = vexo::builder::construction::binglyph;

// A histogram frame of x (and y: averaged when `averaged`) with no colour;
// the mark's bins when given.
VizFrame hist_frame(const std::vector<double>& x, const std::vector<double>& y = {}, bool averaged = false,
                    vexo::models::UndefinableDouble bins = "UNDEFINED") {
    auto mark = std::make_shared<vexo::models::Histogram>(vexo::models::Histogram({.id = 1, .name = "h"}));
    mark->bins = bins;
    return mark_frames::frame_of(mark, x, y, "Size", "Weight", averaged ? 5.0 : 0.0);
}

Json option_of(VizFrame& frame, State& state) {
    return std::get<Json>(bg::process_histogram_echarts(frame, state).object);
}

// ---------------------------------------------------------------- bin count

TEST(HistogramBins, StateThenMarkThenDefaultBoundedWithAWarning) {
    struct Case {
        Json state_value;  // null: no key
        vexo::models::UndefinableDouble mark_bins;
        std::int64_t expected;
        const char* warning;  // null: none
    };
    const Case cases[] = {
        {nullptr, 30.0, 30, nullptr},
        {7.9, 10, 7, nullptr},
        {"12", 10, 12, nullptr},
        {" 12 ", 10, 12, nullptr},
        {0, 10, 20, "Histogram: 0 bins asked, 20 used"},
        {-3, 10, 20, "Histogram: -3 bins asked, 20 used"},
        {0.5, 10, 20, "Histogram: 0 bins asked, 20 used"},
        {"-4", 10, 20, "Histogram: -4 bins asked, 20 used"},
        {nullptr, 0.0, 20, "Histogram: 0 bins asked, 20 used"},
        {nullptr, -7.0, 20, "Histogram: -7 bins asked, 20 used"},
        {true, 10, 1, nullptr},
        {false, 10, 20, nullptr},
        {50, 10, 50, nullptr},
        {nullptr, "UNDEFINED", 20, nullptr},
        {"many", 10, 20, nullptr},
        {NaN, 10, 20, nullptr},
        {1e12, 10, bg::MAX_BINS, "Histogram: 1000000000000 bins asked, 100000 used"},
        {nullptr, 250000, bg::MAX_BINS, "Histogram: 250000 bins asked, 100000 used"},
    };
    for (const Case& c : cases) {
        VizFrame frame = hist_frame({1, 2, 3}, {}, false, c.mark_bins);
        State state;
        if (!c.state_value.is_null()) state.set("histogram.bins", c.state_value);
        EXPECT_EQ(bg::resolve_bins(frame, state), c.expected) << c.state_value.dump();
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        EXPECT_EQ(warnings, c.warning ? Json::array({c.warning}) : Json::array())
            << c.state_value.dump() << " " << warnings.dump();
    }
    VizFrame frame = hist_frame({1, 2, 3});
    frame.mark.reset();
    State state;
    EXPECT_EQ(bg::resolve_bins(frame, state), 20);
    state.set("histogram.bins", 1e12);
    (void)bg::resolve_bins(frame, state);
    EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"),
              Json::array({"Histogram: 1000000000000 bins asked, 100000 used"}));
}

// ---------------------------------------------------------------- shared bins

TEST(HistogramBins, SharedEdgesAndCentres) {
    const bg::BinLayout spread = bg::shared_bins(std::vector<double>{10, 0, 4}, 5);
    EXPECT_EQ(spread.edges, (std::vector<double>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(spread.centers, (std::vector<double>{1, 3, 5, 7, 9}));
    const bg::BinLayout flat = bg::shared_bins(std::vector<double>{5, 5, 5}, 20);
    EXPECT_EQ(flat.edges.front(), 5.0);
    EXPECT_EQ(flat.edges.back(), 6.0);
    EXPECT_EQ(flat.edges.size(), 21u);
    const bg::BinLayout none = bg::shared_bins(std::vector<double>{NaN, INFINITY}, 4);
    EXPECT_EQ(none.edges.front(), 0.0);
    EXPECT_EQ(none.edges.back(), 1.0);
}

TEST(HistogramBins, CountsAndMeansPerBin) {
    const bg::BinLayout layout = bg::shared_bins(std::vector<double>{0, 2}, 2);  // edges 0, 1, 2
    struct CountCase {
        std::vector<double> values;
        Json expected;
    };
    const CountCase counts[] = {
        {{0, 1, 2}, Json::parse("[[0.5, 1], [1.5, 2]]")},
        {{-1, 0.5, 3, NaN}, Json::parse("[[0.5, 1], [1.5, 0]]")},
        {{}, Json::parse("[[0.5, 0], [1.5, 0]]")},
    };
    for (const CountCase& c : counts) EXPECT_EQ(bg::_bin_counts(layout, c.values), c.expected);

    struct MeanCase {
        std::vector<double> x, y;
        Json expected;
    };
    const MeanCase means[] = {
        {{0.5, 0.7}, {1, 2}, Json::parse("[[0.5, 1.5], [1.5, null]]")},   // an empty bin is null
        {{-1, 3}, {10, 20}, Json::parse("[[0.5, 10.0], [1.5, 20.0]]")},   // outside: nearest end
        {{0.5, NaN}, {1, 3}, Json::parse("[[0.5, 1.0], [1.5, 3.0]]")},    // missing x: last bin
        {{1.2, 1.4, 1.6}, {4, NaN, 6}, Json::parse("[[0.5, null], [1.5, 5.0]]")},
        {{1.2, 1.3}, {INFINITY, -INFINITY}, Json::parse("[[0.5, null], [1.5, null]]")},  // never NaN
        {{1.2, 1.3}, {INFINITY, 1}, Json::parse("[[0.5, null], [1.5, null]]")},          // nor infinity
        {{}, {1}, Json::parse("[[0.5, null], [1.5, null]]")},
    };
    for (const MeanCase& c : means) EXPECT_EQ(bg::_bin_means(layout, c.x, c.y), c.expected) << c.expected.dump();
    EXPECT_THROW(bg::_bin_means(layout, std::vector<double>{1}, std::vector<double>{}), vexo::ValueError);
}

// Enough rows for the loops to run in blocks on the worker threads: the
// blocks' partial bins and colours add up to the whole.
TEST(HistogramBins, LargeInputsGatherAcrossBlocks) {
    const std::size_t n = 300000;
    std::vector<double> x(n), y(n), codes(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i % 10) + 0.5;
        y[i] = static_cast<double>(i % 10);
    }
    codes[250000] = 5;  // seen before 1, listed after it
    codes[n - 1] = 1;
    const bg::BinLayout layout = bg::shared_bins(std::vector<double>{0, 10}, 10);
    const Json counts = bg::_bin_counts(layout, x);
    const Json means = bg::_bin_means(layout, x, y);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(counts[i][1], 30000) << i;
        EXPECT_EQ(means[i][1], static_cast<double>(i)) << i;
    }
    const std::vector<bg::ColorCategory> expected = {{0, "0"}, {1, "1"}, {5, "5"}};
    EXPECT_EQ(bg::_color_categories_in_order(Column::float64(codes), std::nullopt), expected);
    EXPECT_EQ(bg::shared_bins(x, 4).edges.front(), 0.5);
    EXPECT_EQ(bg::shared_bins(x, 4).edges.back(), 9.5);
}

// ---------------------------------------------------------------- colour groups

TEST(HistogramColours, CategoriesInTheirOrderAndPalette) {
    const vexo::builder::ColorLabels labels{{1, "one"}};
    const auto categories = bg::_color_categories_in_order(
        Column::object({Json(2), Json(1), Json(1.0), Json(2.9), Json("x"), Json(nullptr), Json("3"), Json(-1)}),
        labels);
    // By code, whatever order the rows meet them in; no category (-1) last.
    const std::vector<bg::ColorCategory> expected = {{1, "one"}, {2, "2"}, {3, "3"}, {-1, "-1"}};
    EXPECT_EQ(categories, expected);
    EXPECT_THROW(bg::_color_categories_in_order(Column::float64({INFINITY}), std::nullopt), vexo::OverflowError);
    EXPECT_THROW(bg::_color_categories_in_order(Column::float64({1e300}), std::nullopt), vexo::OverflowError);

    VizFrame frame = hist_frame({1});
    EXPECT_EQ(bg::_palette(frame, 0), (std::vector<std::string>{"#FF0000"}));
    EXPECT_EQ(bg::_palette(frame, -2), (std::vector<std::string>{"#FF0000"}));
    EXPECT_EQ(bg::_palette(frame, 3), (std::vector<std::string>{"#FF0000", "#00FF00", "#0000FF"}));
    frame.cp = std::make_shared<ColorPalette>(ColorPalette({.id = 1}));
    EXPECT_TRUE(bg::_palette(frame, 3).empty());
}

// ---------------------------------------------------------------- option

TEST(HistogramOption, CountModeSingleSeriesAndOptionLayout) {
    VizFrame frame = hist_frame({0, 10, 2, 2.5}, {}, false, 5);
    State state;
    const auto result = bg::process_histogram(frame, state, nullptr, "echarts");
    EXPECT_EQ(result.kind, "echarts");
    const Json& option = std::get<Json>(result.object);
    EXPECT_EQ(keys_of(option), (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title", "xAxis",
                                                         "yAxis", "tooltip", "legend", "series", "dataZoom"}));
    EXPECT_EQ(option["title"]["text"], "Histogram chart : Distribution of [Size]");
    EXPECT_EQ(option["xAxis"]["min"], 0.0);
    EXPECT_EQ(option["xAxis"]["max"], 10.0);
    EXPECT_EQ(option["yAxis"]["name"], "Count");
    EXPECT_EQ(keys_of(option["tooltip"]), (std::vector<std::string>{"trigger", "backgroundColor", "borderColor",
                                                                    "borderWidth", "textStyle", "valueFormatter"}));
    EXPECT_EQ(option["legend"]["show"], false);
    ASSERT_EQ(option["series"].size(), 1u);
    const Json& series = option["series"][0];
    EXPECT_EQ(keys_of(series), (std::vector<std::string>{"type", "name", "data", "itemStyle", "barCategoryGap"}));
    EXPECT_EQ(series["name"], "Size");
    EXPECT_EQ(series["data"], Json::parse("[[1.0, 1], [3.0, 2], [5.0, 0], [7.0, 0], [9.0, 1]]"));
    EXPECT_EQ(series["itemStyle"], Json::parse(R"({"color": "#FF0000", "borderRadius": [4, 4, 0, 0]})"));

    // No numeric x: the placeholder 0 in the first of the bins 0 to 1; an
    // empty palette falls back to one colour.
    VizFrame empty = hist_frame({NaN, NaN}, {}, false, 4);
    empty.cp = std::make_shared<ColorPalette>(ColorPalette({.id = 1}));
    const Json none = option_of(empty, state);
    EXPECT_EQ(none["series"][0]["data"], Json::parse("[[0.125, 1], [0.375, 0], [0.625, 0], [0.875, 0]]"));
    EXPECT_EQ(none["series"][0]["itemStyle"]["color"], "#5470c6");
}

TEST(HistogramOption, GroupSeriesOrderedByTotalWithPaletteByPosition) {
    // Groups A (code 0): 2 values, B (1): 3 values, C (2): 2 values; first
    // rows in the order A, B, C.
    VizFrame frame = hist_frame({0, 1, 2, 3, 4, 4, 2}, {}, false, 2);
    mark_frames::label_colors(frame, {0, 1, 2, 1, 0, 1, 2}, {"A", "B", "C"});
    State state;
    Json option = option_of(frame, state);
    EXPECT_EQ(option["title"]["text"], "Histogram chart : Distribution of [Size] by [Kind]");
    EXPECT_EQ(option["legend"]["show"], true);
    EXPECT_EQ(option["graphic"][0]["style"]["text"], "Kind");
    // Three bar series laid over each other, and nothing else (a page draws
    // their outlines).
    ASSERT_EQ(option["series"].size(), 3u);
    EXPECT_EQ(option["series"][0]["name"], "B");
    EXPECT_EQ(option["series"][1]["name"], "A");  // equal totals keep their order
    EXPECT_EQ(option["series"][2]["name"], "C");
    // The legend lists the groups in the categories' order all the same.
    EXPECT_EQ(option["legend"]["data"], Json::array({"A", "B", "C"}));
    EXPECT_EQ(option["series"][0]["itemStyle"]["color"], "#00FF00");
    EXPECT_EQ(option["series"][1]["itemStyle"]["color"], "#FF0000");
    EXPECT_EQ(option["series"][0]["data"], Json::parse("[[1.0, 1], [3.0, 2]]"));
    EXPECT_EQ(keys_of(option["series"][0]), (std::vector<std::string>{"type", "name", "data", "itemStyle", "barGap",
                                                                      "barCategoryGap", "emphasis"}));
    EXPECT_EQ(option["series"][0]["itemStyle"]["opacity"], 0.7);
    for (const Json& series : option["series"]) {
        EXPECT_EQ(series["type"], "bar");
        EXPECT_EQ(series["barGap"], "-100%");
    }

    // Averaged: per-group means over the shared bins, empty bins null.
    frame.yExtent = 3.0;
    frame.y = Column::float64({10, 20, 30, 40, 50, 60, 70});
    option = option_of(frame, state);
    EXPECT_EQ(option["title"]["text"],
              "Histogram chart : Distribution of [Size] averaged by [Weight] grouped by [Kind]");
    EXPECT_EQ(option["yAxis"]["name"], "Weight");
    EXPECT_EQ(option["series"][0]["name"], "B");
    EXPECT_EQ(option["series"][0]["data"], Json::parse("[[1.0, 20.0], [3.0, 50.0]]"));
    EXPECT_EQ(option["series"][2]["data"], Json::parse("[[1.0, null], [3.0, 50.0]]"));  // C: 2 and 2, second bin

    // Colour bounds without spread: one series.
    frame.colorBounds = {Json(2), Json(2)};
    EXPECT_EQ(option_of(frame, state)["series"].size(), 1u);
}

// The x axis ends at the data's minimum and maximum: an end that is no
// round tick is not labelled (9172 would print into the 10,000 beside it);
// an end on a tick keeps its label.
TEST(HistogramOption, AnEndOffTheAxissTicksIsNotLabelled) {
    struct Case {
        std::vector<double> x;
        bool min_shown, max_shown;
    };
    const Case cases[] = {
        {{9172, 20000, 48123}, false, false},
        {{0, 10, 2, 2.5}, true, true},
        {{0.5, 3.3, 2}, false, false},
        {{-40, 17.3, 60}, true, true},
        {{1000, 2500, 4567}, true, false},
    };
    for (const Case& c : cases) {
        VizFrame frame = hist_frame(c.x, {}, false, 5);
        State state;
        const Json label = option_of(frame, state)["xAxis"].value("axisLabel", Json::object());
        EXPECT_EQ(label.value("showMinLabel", true), c.min_shown) << c.x.front();
        EXPECT_EQ(label.value("showMaxLabel", true), c.max_shown) << c.x.back();
    }
}

// The bins of all colour groups together are held to what a figure draws:
// 100000 bins (within the bins' own bound) × 30 groups would be 3000000
// bars and twice as many outline points; each group gets 11111 bins, with
// a warning naming the setting, the groups and the bound. Without colour
// groups the bins are drawn as asked.
TEST(HistogramOption, BinsTimesColourGroupsAreBoundedTogether) {
    std::vector<double> x;
    std::vector<double> codes;
    std::vector<std::string> names;
    for (int g = 0; g < 30; ++g) {
        names.push_back("g" + std::to_string(g));
        for (int k = 0; k < 3; ++k) {
            x.push_back(g * 3 + k);
            codes.push_back(g);
        }
    }
    VizFrame frame = hist_frame(x, {}, false, 100000);
    mark_frames::label_colors(frame, codes, names);
    State state;
    const Json option = option_of(frame, state);
    std::size_t bars = 0;
    std::size_t drawn = 0;
    for (const Json& series : option["series"]) {
        if (series["type"] == "bar") bars += series["data"].size();
        drawn += series["data"].size();
    }
    EXPECT_LE(drawn, vexo::builder::construction::MAX_DRAWN_ITEMS);
    EXPECT_EQ(bars, 30u * 11111u);
    EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"),
              Json::array({"Histogram: 100000 bins × 30 colour groups would draw 9000000 bars and outline points, "
                           "more than the 1000000 a figure draws; 11111 bins used"}));

    VizFrame single = hist_frame(x, {}, false, 100000);
    State plain;
    EXPECT_EQ(option_of(single, plain)["series"][0]["data"].size(), 100000u);
    EXPECT_EQ(vexo::builder::ensure_scenejournal(plain).entry("warnings"), Json::array());
}

TEST(HistogramOption, TheValueAxisStartsAtZeroSoTheLowestBarShows) {
    // Bars all well above zero: an axis fitted to the heights (ECharts'
    // "scale") starts at the lowest bar and draws it with no height.
    struct Case {
        const char* what;
        std::vector<double> x;
        std::vector<double> y;
        bool averaged;
    };
    const std::vector<Case> cases = {
        {"counts of 3 and 4", {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}, {}, false},
        {"means of 0.2 and 0.5", {0, 1, 2, 3}, {0.2, 0.2, 0.5, 0.5}, true},
        {"negative means", {0, 1, 2, 3}, {-5, -5, -3, -3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VizFrame frame = hist_frame(c.x, c.y, c.averaged, 2);
        State state;
        const Json option = option_of(frame, state);
        ASSERT_TRUE(option["yAxis"].contains("scale"));
        EXPECT_EQ(option["yAxis"]["scale"], false);
        EXPECT_FALSE(option["yAxis"].contains("min"));
        // Counts are whole numbers and tick so; means tick as they fall.
        if (c.averaged) {
            EXPECT_FALSE(option["yAxis"].contains("minInterval"));
        } else {
            EXPECT_EQ(option["yAxis"]["minInterval"], 1);
        }
    }
}

TEST(HistogramOption, MeansBelowZeroRoundTheirBottomEnd) {
    // Bin means 4 and -3: the second bar hangs from zero, its tip below.
    VizFrame frame = hist_frame({0, 1, 2, 3}, {4, 4, -3, -3}, true, 2);
    State state;
    const Json option = option_of(frame, state);
    const Json& series = option["series"][0];
    ASSERT_EQ(series["data"].size(), 2u);
    EXPECT_EQ(series["itemStyle"]["borderRadius"], Json({4, 4, 0, 0}));
    EXPECT_TRUE(series["data"][0].is_array());  // above zero: the series' corners
    const Json& below = series["data"][1];
    ASSERT_TRUE(below.is_object());
    EXPECT_EQ(below["value"][1], -3.0);
    EXPECT_EQ(below["itemStyle"]["borderRadius"], Json({0, 0, 4, 4}));
}

// ---------------------------------------------------------------- hexagons

TEST(HistogramHexagons, RadiusFromBinsAndExtent) {
    EXPECT_DOUBLE_EQ(bg::hexagon_radius(1.0, 100), 555.0);
    EXPECT_DOUBLE_EQ(bg::hexagon_radius(0.0, 20), 277.5);
    EXPECT_DOUBLE_EQ(bg::hexagon_radius(-4.0, 20), 277.5);
    EXPECT_DOUBLE_EQ(bg::hexagon_radius(NaN, 20), 277.5);
    EXPECT_DOUBLE_EQ(bg::hexagon_radius(INFINITY, 20), 277.5);

    // The layer sizes its hexagons and columns on the data's own span (the
    // view frames the data), not on a wider declared extent: 0.5 degree
    // of longitude and 1 of latitude here.
    VizFrame frame = hist_frame({2, 2.5}, {48, 49}, true);
    frame.xExtent = 10.0;
    frame.yExtent = 10.0;
    State state;
    state.set("histogram.bins", 100);
    const auto result = bg::process_histogram(frame, state, nullptr, "deckgl");
    EXPECT_EQ(result.kind, "map");
    const Json& layer = std::get<Json>(result.object);
    EXPECT_EQ(layer["@@type"], "HexagonLayer");
    EXPECT_EQ(layer["id"], "hexagon-layer");
    EXPECT_EQ(layer["radius"], 277.5);
    EXPECT_EQ(layer["data"][1]["position"], Json::array({2.5, 49.0}));
    EXPECT_EQ(layer["elevationRange"], Json::array({0, bg::HEXAGON_ELEVATION_RANGE}));
    EXPECT_DOUBLE_EQ(layer["elevationScale"].get<double>(), bg::hexagon_elevation_scale(0.5, 1.0));
    // The layer carries the key to its colours: points per cell, deck.gl's
    // six default colours from the fewest to the most.
    ASSERT_TRUE(layer.contains("description"));
    const std::string legend = layer["description"];
    EXPECT_NE(legend.find(">Points per hexagon (colour and height)</div>"), std::string::npos) << legend;
    const std::size_t fewest = legend.find("rgb(255,255,178)");
    const std::size_t most = legend.find("rgb(189,0,38)");
    ASSERT_NE(fewest, std::string::npos);
    ASSERT_NE(most, std::string::npos);
    EXPECT_LT(fewest, most);
    EXPECT_LT(legend.find("<span>fewest</span>"), legend.find("<span>most</span>"));
    // Places either side of the date line span their shortest arc, half a
    // degree, not 359.5 degrees round the world.
    VizFrame dateline = hist_frame({179.75, -179.75}, {48, 49}, true);
    const Json across = std::get<Json>(bg::process_histogram(dateline, state, nullptr, "deckgl").object);
    EXPECT_DOUBLE_EQ(across["radius"].get<double>(), 277.5);
    EXPECT_DOUBLE_EQ(across["elevationScale"].get<double>(), bg::hexagon_elevation_scale(0.5, 1.0));
    // A lone point: the 0.1 degree of an extent that is none.
    VizFrame lone = hist_frame({2}, {48}, true);
    lone.xExtent = 10.0;
    EXPECT_EQ(std::get<Json>(bg::process_histogram(lone, state, nullptr, "deckgl").object)["radius"],
              bg::hexagon_radius(0.0, 100));

    VizFrame empty = hist_frame({});
    const auto table = bg::get_deckgl_histogram_dataframe(empty);
    EXPECT_EQ(table->column_names(), (std::vector<std::string>{"color", "position"}));
    EXPECT_EQ(table->num_rows(), 0u);
}

// The tallest column against the ground the data cover (the larger
// extent, 111 km a degree): from a town to a continent it rises between a
// tenth and a half of that width, so that the view that frames the data
// shows it whole and tall enough to see (a fixed scale gave a continent's
// data and a town's the same 15,000 km columns). Extents that are no
// finite number above 0 count as 0.1 degree.
TEST(HistogramHexagons, TheTallestColumnFollowsTheDataWidth) {
    const struct {
        double x, y;
    } cases[] = {{0.01, 0.02}, {1, 0.5}, {40, 25}, {0, 3}, {NaN, INFINITY}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        const auto usable = [](double e) { return e > 0 && std::isfinite(e) ? e : 0.0; };
        double degrees = std::max(usable(c.x), usable(c.y));
        if (degrees <= 0) degrees = 0.1;
        const double ground = degrees * 111000.0;
        const double tallest = bg::HEXAGON_ELEVATION_RANGE * bg::hexagon_elevation_scale(c.x, c.y);
        EXPECT_GE(tallest, 0.1 * ground);
        EXPECT_LE(tallest, 0.5 * ground);
    }
}

// ---------------------------------------------------------------- entry

TEST(HistogramEntry, BackEndsDescriptionAndSlider) {
    VizFrame frame = hist_frame({1, 2, 3});
    State state;
    for (const char* backend : {"vtk", "ECHARTS", ""}) {
        try {
            (void)bg::process_histogram(frame, state, nullptr, backend);
            FAIL() << backend;
        } catch (const vexo::ValueError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Histogram mark does not support backend '") + backend +
                                                     "' \u2014 use 'echarts' or 'deckgl'");
        }
    }
    struct Case {
        vexo::models::UndefinableDouble bins;
        std::vector<std::string> extras;
        Json slider_default;
    };
    const Case cases[] = {
        {"UNDEFINED", {}, 10}, {0, {}, 0}, {-2.0, {}, -2.0}, {20.0, {"bins: 20.0"}, 20.0},
        {30, {"bins: 30"}, 30}, {250.0, {"bins: 250.0"}, 250.0},
    };
    for (const Case& c : cases) {
        VizFrame f = hist_frame({1}, {}, false, c.bins);
        EXPECT_EQ(bg::describe_mark(f, "echarts").extras, c.extras);
        const Json widgets = bg::histogram_widget_descriptors(state, f);
        ASSERT_EQ(widgets.size(), 2u);
        EXPECT_EQ(widgets[1]["key"], "histogram.bins");
        EXPECT_EQ(widgets[1]["default"], c.slider_default);
        EXPECT_EQ(widgets[1]["ticks"], Json::array({c.slider_default}));
    }
    EXPECT_EQ(bg::describe_mark(frame, "deckgl").display_name, "Geo histogram");
    EXPECT_EQ(bg::describe_mark(frame, "vtk").display_name, "Histogram");

    const auto* module = vexo_binglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "Histogram");
    EXPECT_EQ(module->backends, (std::vector<std::string>{"echarts", "deckgl"}));
}

// ---------------------------------------------------------------- driver

// Through the driver's own mark table: a histogram that fails is recorded
// in the journal and skipped, and the build goes on with the next mark.
TEST(HistogramBuild, AFailingHistogramIsSkippedAndTheRestIsBuilt) {
    vexo::builder::FrameList frames;
    frames.push_back(std::make_shared<VizFrame>(hist_frame({1, 2, 3})));
    frames.back()->markType = "Histogram";
    frames.back()->y = Column::float64({1});  // lengths differ: the build of this mark fails
    frames.push_back(std::make_shared<VizFrame>(hist_frame({1, 2, 3, 4}, {}, false, 2)));
    frames.back()->markType = "Histogram";
    State state;
    const auto lists = vexo::builder::frames_to_figures(frames, state, nullptr);
    ASSERT_EQ(lists.vizObjects.size(), 1u);
    EXPECT_EQ(std::get<Json>(lists.vizObjects[0])["series"][0]["data"].size(), 2u);
    const Json journal = state.get("scenejournal");
    ASSERT_EQ(journal["errors"].size(), 1u);
    EXPECT_EQ(journal["errors"][0],
              "Building the mark of type 'Histogram' failed: the value lists of the frame differ in length \u2014 the mark "
              "was skipped: Histogram 'h' (id 1).");
}

// The fish example: one histogram of three species over shared bins.
TEST(HistogramBuild, TheGroupExampleBecomesOneHistogramOfThreeSeries) {
    State state;
    const auto built = example_build::build_example("hist-groups", state);
    ASSERT_TRUE(built.parsed);
    const auto& lists = built.lists;
    ASSERT_EQ(lists.vizObjects.size(), 1u);
    const Json& option = std::get<Json>(lists.vizObjects[0]);
    ASSERT_EQ(option["series"].size(), 3u);  // three bar series (a page outlines them)
    std::int64_t total = 0;
    for (const Json& series : option["series"]) {
        if (series["type"] != "bar") continue;
        EXPECT_EQ(series["data"].size(), 30u);  // the mark's bins
        for (const Json& pair : series["data"]) total += pair[1].get<std::int64_t>();
    }
    EXPECT_EQ(total, static_cast<std::int64_t>(built.rows));
    const Json journal = state.get("scenejournal");
    EXPECT_EQ(journal["frames"][0]["display_name"], "Histogram");
    EXPECT_EQ(journal["frames"][0]["data_insights"]["insights"][0]["type"], "per_color_stats");
    EXPECT_TRUE(journal["errors"].empty());
}

}  // namespace
