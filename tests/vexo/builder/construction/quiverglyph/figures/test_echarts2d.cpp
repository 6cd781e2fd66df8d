// The ECharts figure of a 2D vector field: series by render mode, axes,
// arrow length, the record the probes read back, stored probes, and the
// texts of the page's scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "field_fixtures.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/construction/quiverglyph/figures/echarts2d.hpp"
#include "vexo/builder/construction/quiverglyph/figures/scripts.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/colorscale.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using namespace field_fixtures;
using vexo::State;

namespace {

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

std::vector<std::string> series_types(const Json& option) {
    std::vector<std::string> out;
    for (const Json& s : option["series"]) out.push_back(s["type"].get<std::string>());
    return out;
}

Json build(const VizFrame& frame, State& state) {
    return std::get<Json>(qg::process_echarts_2d(frame, state).object);
}

}  // namespace

TEST(Vector2DFigure, OptionHoldsAxesOverTheDataTitleTooltipAndCacheRecord) {
    qg::detail::VF_2D_CACHE().clear();
    qg::detail::VF_2D_FIELDS().clear();
    State state;
    set_all(state, {{"vector.use_arrows", true}, {"vector.use_streamlines", false}});
    const VizFrame frame = grid_frame(eastward);
    const auto result = qg::process_echarts_2d(frame, state);
    ASSERT_EQ(result.kind, "echarts");
    EXPECT_TRUE(result.on_click);
    EXPECT_TRUE(result.on_hover);
    const Json& option = std::get<Json>(result.object);
    EXPECT_EQ(keys_of(option), (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title", "xAxis",
                                                         "yAxis", "tooltip", "legend", "visualMap", "series",
                                                         "graphic", "dataZoom"}));
    EXPECT_EQ(option["renderer"], "canvas");
    EXPECT_EQ(option["title"]["text"], "Vector field of \"east\" by \"north\"");
    EXPECT_EQ(option["xAxis"]["name"], "east");
    EXPECT_EQ(option["xAxis"]["min"], 0.0);
    EXPECT_EQ(option["xAxis"]["max"], 11.0);  // the arrow at x = 10 reaches 11
    EXPECT_EQ(option["yAxis"]["min"], 0.0);
    EXPECT_EQ(option["yAxis"]["max"], 5.0);
    EXPECT_EQ(option["tooltip"]["trigger"], "item");
    EXPECT_EQ(option["legend"], (Json{{"show", false}}));
    EXPECT_EQ(option["graphic"][0]["style"]["text"], "Magnitude");
    EXPECT_EQ(option["dataZoom"].size(), 2u);
    EXPECT_EQ(series_types(option), (std::vector<std::string>{"custom"}));
    const Json& arrows = option["series"][0];
    EXPECT_EQ(arrows["name"], "Arrows");
    EXPECT_EQ(arrows["encode"], (Json{{"x", 0}, {"y", 1}}));
    // Every grid point is an arrow (66 < 5000); rows are [x, y, u, v, |(u, v)|].
    ASSERT_EQ(arrows["data"].size(), 66u);
    EXPECT_EQ(arrows["data"][0], (Json::array({0.0, 0.0, 0.5, 0.0, 0.5})));

    EXPECT_EQ(state.get("__vf_is_echarts_2d"), true);
    const Json record = state.get("__vf_cache");
    EXPECT_EQ(keys_of(record), (std::vector<std::string>{"cache_key", "x", "y", "u", "v", "colorscale", "mag_min",
                                                         "mag_max", "bounds"}));
    EXPECT_EQ(record["mag_min"], 0.5);
    EXPECT_EQ(record["mag_max"], 2.0);
    EXPECT_EQ(record["bounds"], (Json::array({0.0, 10.0, 0.0, 5.0})));
    EXPECT_EQ(record["colorscale"].size(), 11u);
    // Arrows alone need no field between the samples: the interpolators are
    // built, and cached under the record's key, when the first probe or the
    // host's read-out through the record asks.
    EXPECT_FALSE(qg::detail::VF_2D_CACHE().get(record["cache_key"]));
    const auto reading = qg::interpolate_and_color(state, 2.5, 1.5);
    ASSERT_TRUE(reading);
    EXPECT_NEAR(reading->u, 0.875, 1e-12);  // 0.5 + 0.15 x
    const auto field = qg::detail::VF_2D_CACHE().get(record["cache_key"]);
    ASSERT_TRUE(field);
    state.set("vector.AddProbes", true);
    result.on_hover(Json{{"cursor", {{"x", 2.5}, {"y", 1.5}}}});
    EXPECT_NEAR(state.get("__vf_hover_probe")["u"].get<double>(), 0.875, 1e-12);
    result.on_click(Json{{"cursor", {{"x", 2.5}, {"y", 1.5}}}});
    EXPECT_EQ(state.get("__vf_2d_probes").size(), 1u);
    EXPECT_EQ(qg::detail::VF_2D_CACHE().get(record["cache_key"]), field);  // built once
}

TEST(Vector2DFigure, SeriesFollowTheRenderModeAndTheAnimation) {
    struct Case {
        bool arrows, lines, animate;
        std::vector<std::string> types;
    };
    const std::vector<Case> cases = {
        {false, false, false, {}},
        {true, false, false, {"custom"}},
        {false, true, false, {"lines"}},
        {false, true, true, {"flowGL"}},
        {true, true, false, {"lines", "custom"}},
        {true, true, true, {"flowGL", "custom"}},
    };
    const VizFrame frame = grid_frame(sloped);
    for (const Case& c : cases) {
        State state;
        set_all(state, {{"vector.use_arrows", c.arrows},
                        {"vector.use_streamlines", c.lines},
                        {"vector.animateFlow", c.animate}});
        const Json option = build(frame, state);
        EXPECT_EQ(series_types(option), c.types) << c.arrows << c.lines << c.animate;
        // The colour-bar caption only with series; the visual maps then exist.
        EXPECT_EQ(option.contains("graphic"), !c.types.empty());
        EXPECT_EQ(option["visualMap"].empty(), c.types.empty());
    }
}

TEST(Vector2DFigure, ParticleSettingsAreReadAndBounded) {
    struct Case {
        Json settings;
        std::int64_t density;
        double speed;
        double size;
    };
    const std::vector<Case> cases = {
        {Json::object(), 103, 0.0, 1.5},
        {{{"vector.animateFlow", true}}, 103, 2.0, 1.5},
        {{{"vector.animateFlow", true}, {"vector.animationSpeed", 5}}, 103, 5.0, 1.5},
        {{{"vector.streamlineDensity", 3}}, 32, 0.0, 1.5},
        {{{"vector.streamlineDensity", 25}}, 256, 0.0, 1.5},
        {{{"vector.streamlineDensity", 10.9}}, 103, 0.0, 1.5},
        // A stored density far beyond the panel is held at the densest seeding.
        {{{"vector.streamlineDensity", 1000000000}}, qg::particle_density_for(50), 0.0, 1.5},
        {{{"vector.tubeDiameter", 0.5}}, 103, 0.0, 1.0},
        {{{"vector.tubeDiameter", 2.5}}, 103, 0.0, 2.5},
    };
    const VizFrame frame = grid_frame(sloped);
    for (const Case& c : cases) {
        State state;
        set_all(state, c.settings);
        set_all(state, {{"vector.use_arrows", false}, {"vector.use_streamlines", true}});
        // The particle settings show on the flow series, so every case is
        // built animated; the speed is checked where the case animates.
        const bool animated = state.get("vector.animateFlow", false) == true;
        state.set("vector.animateFlow", true);
        Json flow = build(frame, state)["series"][0];
        ASSERT_EQ(flow["type"], "flowGL");
        EXPECT_EQ(flow["particleDensity"], c.density) << c.settings.dump();
        EXPECT_EQ(flow["particleSize"], c.size) << c.settings.dump();
        EXPECT_EQ(flow["particleTrail"], 2);
        EXPECT_EQ(flow["data"].size(), 66u);
        if (animated) {
            EXPECT_EQ(flow["particleSpeed"], c.speed) << c.settings.dump();
        }
    }
    EXPECT_EQ(qg::particle_density_for(3), 32);
    EXPECT_EQ(qg::particle_density_for(10), 103);
    EXPECT_EQ(qg::particle_density_for(25), 256);
}

TEST(Vector2DFigure, AFlowOverALatticeTakesItsShape) {
    // ECharts GL guesses a flow's texture from the extents (here 19 by
    // 1.75, which it would take for 42 × 4 pixels); the lattice's own
    // 20 × 8 is given instead.
    for (const auto& [nx, ny, x_step, y_step] :
         {std::tuple{20, 8, 1.0, 0.25}, std::tuple{11, 6, 1.0, 1.0}, std::tuple{3, 40, 5.0, 0.1}}) {
        VizFrame frame = grid_frame(sloped, nx, ny);
        std::vector<double> x = frame.x.to_numeric(), y = frame.y.to_numeric();
        for (double& value : x) value *= x_step;
        for (double& value : y) value *= y_step;
        frame.x = Column::float64(x);
        frame.y = Column::float64(y);
        State state;
        set_all(state, {{"vector.use_arrows", false}, {"vector.use_streamlines", true}, {"vector.animateFlow", true}});
        const Json flow = build(frame, state)["series"][0];
        ASSERT_EQ(flow["type"], "flowGL");
        EXPECT_EQ(flow.value("gridWidth", Json()), nx);
        EXPECT_EQ(flow.value("gridHeight", Json()), ny);
    }
}

// A lattice of more points an axis than a flow's texture takes is read as
// scattered vectors are, with a warning naming the points and the bound.
TEST(Vector2DFigure, AFlowOverALatticePastTheBoundIsReadAtASmallerOneWithAWarning) {
    for (const int nx : {4096, 4097}) {
        SCOPED_TRACE(nx);
        VizFrame frame = grid_frame(sloped, nx, 2);
        State state;
        set_all(state, {{"vector.use_arrows", false}, {"vector.use_streamlines", true}, {"vector.animateFlow", true}});
        const Json flow = build(frame, state)["series"][0];
        ASSERT_EQ(flow["type"], "flowGL");
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        if (nx == 4096) {
            EXPECT_EQ(flow.value("gridWidth", Json()), 4096);
            EXPECT_EQ(warnings, Json::array());
        } else {
            EXPECT_LE(flow.value("gridWidth", Json(0)).get<int>(), 256);
            EXPECT_EQ(warnings, Json::array({"Vector field: the x values lie on a lattice of 4097 points, more than "
                                             "the 4096 a flow takes one pixel each; the flow is read at a lattice "
                                             "of at most 256 points a side instead"}));
        }
    }
}

TEST(Vector2DFigure, AFlowOverScatteredVectorsReadsTheFieldAtALattice) {
    // 400 vectors at random places of u = 0.5 + 0.15 x, v = 0.2 y - 0.5:
    // the flow gets a lattice of √400 = 20 points a side over them, each
    // point inside their hull with the field's (linear) value there.
    VizFrame frame = grid_frame(sloped);
    std::vector<double> x, y, u, v;
    unsigned seed = 11;
    const auto next = [&seed](double span) {
        seed = seed * 1664525u + 1013904223u;
        return span * static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    for (int k = 0; k < 400; ++k) {
        x.push_back(next(10.0));
        y.push_back(next(5.0));
        const auto [a, b] = sloped(x.back(), y.back());
        u.push_back(a);
        v.push_back(b);
    }
    frame.x = Column::float64(x);
    frame.y = Column::float64(y);
    frame.extraData["u"] = Column::float64(u);
    frame.extraData["v"] = Column::float64(v);
    State state;
    set_all(state, {{"vector.use_arrows", false}, {"vector.use_streamlines", true}, {"vector.animateFlow", true}});
    const Json flow = build(frame, state)["series"][0];
    ASSERT_EQ(flow["type"], "flowGL");
    EXPECT_EQ(flow.value("gridWidth", Json()), 20);
    EXPECT_EQ(flow.value("gridHeight", Json()), 20);
    const Json& data = flow["data"];
    EXPECT_GT(data.size(), 300u);  // the lattice points inside the hull
    EXPECT_LE(data.size(), 400u);
    const double x_lo = *std::min_element(x.begin(), x.end()), x_hi = *std::max_element(x.begin(), x.end());
    for (const Json& row : data) {
        const double px = row[0].get<double>(), py = row[1].get<double>();
        const double column = (px - x_lo) / (x_hi - x_lo) * 19.0;
        EXPECT_NEAR(column, std::round(column), 1e-9);
        const auto [a, b] = sloped(px, py);
        EXPECT_NEAR(row[2].get<double>(), a, 1e-9);
        EXPECT_NEAR(row[3].get<double>(), b, 1e-9);
    }
}

TEST(Vector2DFigure, StaticStreamlinesCarryTheirMeanMagnitude) {
    State state;
    set_all(state, {{"vector.use_arrows", false}, {"vector.use_streamlines", true}, {"vector.tubeDiameter", 2.5}});
    const Json option = build(grid_frame(eastward), state);
    const Json& lines = option["series"][0];
    ASSERT_EQ(lines["type"], "lines");
    EXPECT_EQ(lines["polyline"], true);
    EXPECT_EQ(lines["lineStyle"], (Json{{"width", 2.5}, {"opacity", 0.85}}));
    ASSERT_FALSE(lines["data"].empty());
    for (const Json& line : lines["data"]) {
        ASSERT_GE(line["coords"].size(), 2u);
        // u = 0.5 + 0.15 x along an eastward line: the mean magnitude is the
        // mean of u over its points.
        double sum = 0.0;
        for (const Json& p : line["coords"]) {
            EXPECT_NEAR(p[1].get<double>(), line["coords"][0][1].get<double>(), 1e-9);  // due east
            sum += 0.5 + 0.15 * p[0].get<double>();
        }
        EXPECT_NEAR(line["value"].get<double>(), sum / line["coords"].size(), 1e-9);
    }
}

// Arrows that point out of the data at every edge (a field whirling and
// spreading from the middle), at two arrow scales: the axes hold the data
// and every arrow's tip, and end on the first whole half step (of the
// axis's ticks) past the farthest tip, so that the end labels read well.
TEST(Vector2DFigure, ArrowsStayInsideThePlot) {
    const auto outward = [](double x, double y) { return std::pair{x - 5.0 - (y - 2.5), y - 2.5 + (x - 5.0)}; };
    for (const double scale : {1.0, 3.0}) {
        SCOPED_TRACE(scale);
        State state;
        set_all(state, {{"vector.use_arrows", true}, {"vector.use_streamlines", false}, {"vector.scale", scale}});
        const Json option = build(grid_frame(outward), state);
        const std::string js = option["series"][0]["renderItem"];
        const std::size_t at = js.find("var s  = ") + 9;
        const double s = std::stod(js.substr(at, js.find(';', at) - at));
        const double x_min = option["xAxis"]["min"], x_max = option["xAxis"]["max"];
        const double y_min = option["yAxis"]["min"], y_max = option["yAxis"]["max"];
        EXPECT_LE(x_min, 0.0);
        EXPECT_GE(x_max, 10.0);
        EXPECT_LE(y_min, 0.0);
        EXPECT_GE(y_max, 5.0);
        double far[4] = {0.0, 10.0, 0.0, 5.0};
        for (const Json& row : option["series"][0]["data"]) {
            const double tip_x = row[0].get<double>() + row[2].get<double>() * s;
            const double tip_y = row[1].get<double>() + row[3].get<double>() * s;
            EXPECT_GE(tip_x, x_min - 1e-9);
            EXPECT_LE(tip_x, x_max + 1e-9);
            EXPECT_GE(tip_y, y_min - 1e-9);
            EXPECT_LE(tip_y, y_max + 1e-9);
            far[0] = std::min(far[0], tip_x), far[1] = std::max(far[1], tip_x);
            far[2] = std::min(far[2], tip_y), far[3] = std::max(far[3], tip_y);
        }
        const auto [x_lo, x_hi] = vexo::builder::widen_to_half_steps(far[0], far[1]);
        const auto [y_lo, y_hi] = vexo::builder::widen_to_half_steps(far[2], far[3]);
        EXPECT_DOUBLE_EQ(x_min, x_lo);
        EXPECT_DOUBLE_EQ(x_max, x_hi);
        EXPECT_DOUBLE_EQ(y_min, y_lo);
        EXPECT_DOUBLE_EQ(y_max, y_hi);
        EXPECT_LT(x_min, 0.0);  // the edge arrows do point out
    }
}

TEST(Vector2DFigure, ArrowLengthFollowsTheExtentAndTheStrongestVector) {
    struct Case {
        double scale;
        std::string scale_text;
    };
    // x spans 10, magnitudes reach 2.0: 0.1 * 10 / 2 = 0.5 data units per
    // vector unit at scale 1.
    for (const Case& c : std::vector<Case>{{1.0, "0.5"}, {3.0, "1.5"}}) {
        State state;
        set_all(state, {{"vector.use_arrows", true}, {"vector.use_streamlines", false}, {"vector.scale", c.scale}});
        state.set("__vf_2d_probes", Json::array({{{"ax", 1.0}, {"ay", 2.0}, {"u", 3.0}, {"v", 4.0}}}));
        const Json option = build(grid_frame(eastward), state);
        const std::string arrow_js = option["series"][0]["renderItem"];
        EXPECT_EQ(arrow_js, qg::arrow_render_item_js(c.scale * 0.5));
        EXPECT_NE(arrow_js.find("var s  = " + c.scale_text + ";var base"), std::string::npos) << arrow_js;
        const std::string probe_js = option["series"].back()["renderItem"];
        EXPECT_EQ(probe_js, qg::probe_arrow_render_item_js(c.scale * 0.5));
        EXPECT_EQ(probe_js.find("__SCALE__"), std::string::npos);
    }
    // A uniform field: the magnitude range opens to [5, 6]; all zero: [0, 1].
    for (const auto& [u, lo, hi] : std::vector<std::tuple<double, double, double>>{{5.0, 5.0, 6.0}, {0.0, 0.0, 1.0}}) {
        State state;
        const double value = u;
        build(grid_frame([value](double, double) { return std::pair{value, 0.0}; }), state);
        EXPECT_EQ(state.get("__vf_cache")["mag_min"], lo);
        EXPECT_EQ(state.get("__vf_cache")["mag_max"], hi);
    }
    EXPECT_EQ(qg::arrow_render_item_js(1e-5).find("var s  = 1e-05;"), 105u - 9u);
    EXPECT_THROW(qg::arrow_render_item_js(std::nan("")), vexo::ValueError);
}

TEST(Vector2DFigure, NothingToDrawGivesTheEmptyFigure) {
    {
        Captured log;
        State state;
        VizFrame frame = grid_frame(sloped);
        frame.extraData.erase("v");
        const auto result = qg::process_echarts_2d(frame, state);
        EXPECT_EQ(std::get<Json>(result.object), (Json{{"series", Json::array()}}));
        EXPECT_EQ(result.kind, "echarts");
        EXPECT_FALSE(result.on_click);
        EXPECT_FALSE(result.on_hover);
        EXPECT_FALSE(state.contains("__vf_is_echarts_2d"));
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"VectorField: Missing u or v component data"}));
    }
    {
        Captured log;
        State state;
        VizFrame frame = grid_frame(sloped);
        frame.extraData["u"] = Column::float64(std::vector<double>(66, std::nan("")));
        const auto result = qg::process_echarts_2d(frame, state);
        EXPECT_EQ(std::get<Json>(result.object), (Json{{"series", Json::array()}}));
        EXPECT_FALSE(state.contains("__vf_cache"));
        EXPECT_TRUE(log.messages().empty());
    }
}

TEST(Vector2DFigure, RowsWithANonFiniteValueAreDroppedEverywhere) {
    VizFrame frame = grid_frame(eastward);
    std::vector<double> u = frame.extra_column("u")->to_numeric();
    u[3] = std::nan("");
    frame.extraData["u"] = Column::float64(u);
    State state;
    set_all(state, {{"vector.use_arrows", false}, {"vector.use_streamlines", true}, {"vector.animateFlow", true}});
    const Json option = build(frame, state);
    const Json& rows = option["series"][0]["data"];
    ASSERT_EQ(rows.size(), 65u);
    EXPECT_EQ(rows[2][0], 2.0);
    EXPECT_EQ(rows[3][0], 4.0);  // the row of x = 3 is gone, the order kept
    EXPECT_EQ(state.get("__vf_cache")["x"].size(), 65u);
}

TEST(Vector2DFigure, PointsOnOneLineHaveNoFieldBetweenThem) {
    VizFrame frame;
    frame.x = Column::float64({0.0, 1.0, 2.0, 3.0});
    frame.y = Column::float64({0.0, 1.0, 2.0, 3.0});
    frame.extraData["u"] = Column::float64({1.0, 1.0, 1.0, 1.0});
    frame.extraData["v"] = Column::float64({0.0, 0.5, 1.0, 1.5});
    frame.cp = std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1}));
    State state;
    set_all(state, {{"vector.use_arrows", true}, {"vector.use_streamlines", true}, {"vector.AddProbes", true}});
    const auto result = qg::process_echarts_2d(frame, state);
    // No static streamlines without a triangulation; the arrows stay.
    EXPECT_EQ(series_types(std::get<Json>(result.object)), (std::vector<std::string>{"custom"}));
    EXPECT_FALSE(qg::detail::VF_2D_CACHE().get(state.get("__vf_cache")["cache_key"]));
    Captured log;
    result.on_click(Json{{"cursor", {{"x", 1.0}, {"y", 1.0}}}});
    EXPECT_FALSE(state.contains("__vf_2d_probes"));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"VectorField: No interpolator cache found"}));
}

TEST(Vector2DFigure, StoredProbesAreDrawnAgainAsTheLastSeries) {
    const VizFrame frame = grid_frame(eastward);
    for (const Json& stored : {Json(nullptr), Json::array()}) {
        State state;
        set_all(state, {{"vector.use_arrows", true}, {"vector.use_streamlines", false}});
        if (!stored.is_null()) state.set("__vf_2d_probes", stored);
        const Json option = build(frame, state);
        EXPECT_EQ(series_types(option), (std::vector<std::string>{"custom"}));
        EXPECT_TRUE(state.contains("__vf_cache"));
    }
    State state;
    set_all(state, {{"vector.use_arrows", false}, {"vector.use_streamlines", false}});
    state.set("__vf_2d_probes", Json::array({{{"ax", 1.0}, {"ay", 2.0}, {"u", 3.0}, {"v", 4.0}, {"color", "red"}}}));
    const Json option = build(frame, state);
    // Arrows and streamlines off: the probe series is the only one, coloured
    // by magnitude under its colour bar and caption.
    ASSERT_EQ(option["series"].size(), 1u);
    const Json& probes = option["series"][0];
    EXPECT_EQ(keys_of(probes), (std::vector<std::string>{"type", "name", "coordinateSystem", "data", "encode",
                                                         "renderItem", "z"}));
    EXPECT_EQ(probes["name"], "__vf_probes");
    EXPECT_EQ(probes["data"], (Json::array({Json::array({1.0, 2.0, 3.0, 4.0, 5.0})})));
    EXPECT_EQ(probes["z"], 10);
    EXPECT_TRUE(option.contains("graphic"));
    ASSERT_EQ(option["visualMap"].size(), 1u);
    EXPECT_EQ(option["visualMap"][0]["dimension"], 4);
}

// The probe arrows are coloured by their magnitude as the arrows are: with
// static streamlines beside them the magnitude map names their series.
TEST(Vector2DFigure, StoredProbesAreColouredByTheMagnitudeMap) {
    const VizFrame frame = grid_frame(eastward);
    const Json probe = {{"ax", 1.0}, {"ay", 2.0}, {"u", 3.0}, {"v", 4.0}, {"color", "red"}};
    struct Case {
        bool arrows;
        Json shown;   // the drawn magnitude map's series
        Json hidden;  // the hidden map of the static lines' values
    };
    const Case cases[] = {{true, Json::array({1, 2}), Json::array({0})},
                          {false, Json::array({1}), Json::array({0})}};
    for (const Case& c : cases) {
        State state;
        set_all(state, {{"vector.use_arrows", c.arrows},
                        {"vector.use_streamlines", true},
                        {"vector.animateFlow", false}});
        state.set("__vf_2d_probes", Json::array({probe}));
        const Json option = build(frame, state);
        EXPECT_EQ(option["series"].back()["name"], "__vf_probes");
        const Json& maps = option["visualMap"];
        ASSERT_EQ(maps.size(), 2u) << c.arrows;
        EXPECT_EQ(maps[0]["show"], true);
        EXPECT_EQ(maps[0]["dimension"], 4);
        EXPECT_EQ(maps[0]["seriesIndex"], c.shown) << c.arrows;
        EXPECT_EQ(maps[1]["show"], false);
        EXPECT_EQ(maps[1]["seriesIndex"], c.hidden) << c.arrows;
    }
}

TEST(Vector2DFigure, StoredProbesMustHoldNumbers) {
    const VizFrame frame = grid_frame(eastward);
    struct Case {
        Json record;
        bool key_error;
    };
    // A text in a probe row would reach the page's script as data; a text
    // that starts with the function marker would even become code.
    const std::vector<Case> cases = {
        {{{"ax", "__JSFN__alert(1)"}, {"ay", 2.0}, {"u", 3.0}, {"v", 4.0}}, false},
        {{{"ax", 1.0}, {"ay", 2.0}, {"u", "3"}, {"v", 4.0}}, false},
        {{{"ax", 1.0}, {"ay", 2.0}, {"v", 4.0}}, true},
    };
    for (const Case& c : cases) {
        State state;
        state.set("__vf_2d_probes", Json::array({c.record}));
        if (c.key_error) {
            EXPECT_THROW(build(frame, state), vexo::KeyError) << c.record.dump();
        } else {
            EXPECT_THROW(build(frame, state), vexo::TypeError) << c.record.dump();
        }
    }
}

TEST(Vector2DFigure, TitlesFromDataAreEscapedForEveryPlaceTheyReach) {
    VizFrame frame = grid_frame(eastward);
    frame.xTitle = "it's \\ <b>x</b> \"q\"";
    frame.yTitle = "__JSFN__alert(1)";
    State state;
    set_all(state, {{"vector.use_arrows", true}, {"vector.use_streamlines", false}});
    const Json option = build(frame, state);
    // The chart title shows the titles as typed (no markup in a canvas
    // title), the function marker broken where a title starts with it.
    EXPECT_EQ(option["title"]["text"], "Vector field of \"it's \\ <b>x</b> \"q\"\" by \"__JSFN__alert(1)\"");
    EXPECT_NE(option["yAxis"]["name"].get<std::string>().rfind("__JSFN__", 0), 0u);
    EXPECT_EQ(option["yAxis"]["name"], "\u200b__JSFN__alert(1)");

    const std::string tooltip = option["tooltip"]["formatter"];
    ASSERT_EQ(tooltip.rfind("__JSFN__", 0), 0u);
    if (!have_node()) GTEST_SKIP() << "node is not installed";
    const std::string out = run_node("var f = new Function('params', " + Json(tooltip.substr(8)).dump() +
                                     ");process.stdout.write(f({data: [1, 2, 3, 4, 5]}));");
    EXPECT_EQ(out,
              "<b>it&#x27;s \\ &lt;b&gt;x&lt;/b&gt; &quot;q&quot;:</b> 1<br/><b>__JSFN__alert(1):</b> 2<br/>"
              "<b>u:</b> 3<br/><b>v:</b> 4<br/><b>mag:</b> 5");
}

TEST(Vector2DFigure, TooltipFormatsNumbersForReading) {
    if (!have_node()) GTEST_SKIP() << "node is not installed";
    const std::string body = qg::vector_tooltip_js("x", "y").substr(8);
    const std::string nb = "\u00a0";
    const std::string dash = "\u2013";
    struct Case {
        const char* datum;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"[1234567, 3.14159, 2.0, -1234.5, null]",
         "<b>x:</b> 1" + nb + "234" + nb + "567<br/><b>y:</b> 3.14159<br/><b>u:</b> 2<br/><b>v:</b> -1" + nb +
             "234.5<br/><b>mag:</b> " + dash},
        {"[0.005, -0.1, 1000, NaN, 12345.678]",
         "<b>x:</b> 0.005<br/><b>y:</b> -0.1<br/><b>u:</b> 1" + nb + "000<br/><b>v:</b> " + dash +
             "<br/><b>mag:</b> 12" + nb + "345.678"},
        // Small speeds read as the data hold them, never 0; a sum without
        // the noise of its last binary digit.
        {"[2e-6, -1e-5, 0.1 + 0.2, 1e-7, 0]",
         "<b>x:</b> 0.000002<br/><b>y:</b> -0.00001<br/><b>u:</b> 0.3<br/><b>v:</b> 1e-7<br/><b>mag:</b> 0"},
        // A static streamline: a mapping whose value is its mean magnitude.
        {"{coords: [[0, 0], [1, 1]], value: 1234.5}", "<b>mean mag:</b> 1" + nb + "234.5"},
        {"{coords: [[0, 0], [1, 1]]}", "<b>mean mag:</b> " + dash},
        {"null", ""},
    };
    for (const Case& c : cases) {
        const std::string out = run_node("var f = new Function('params', " + Json(body).dump() +
                                         ");process.stdout.write(f({data: " + c.datum + "}));");
        EXPECT_EQ(out, c.shown) << c.datum;
    }
}

TEST(Vector2DFigure, InterpolatorsBelongToTheDataNotToTheFrameObject) {
    VizFrame frame = grid_frame(sloped);
    State state;
    set_all(state, {{"vector.AddProbes", true}});
    auto first = qg::process_echarts_2d(frame, state);
    const Json first_key = state.get("__vf_cache")["cache_key"];
    qg::process_echarts_2d(frame, state);
    EXPECT_EQ(state.get("__vf_cache")["cache_key"], first_key);  // same data: the entry is reused

    // The same frame object with new data must not meet the old field.
    frame = grid_frame(eastward);
    auto second = qg::process_echarts_2d(frame, state);
    EXPECT_NE(state.get("__vf_cache")["cache_key"], first_key);
    second.on_click(Json{{"cursor", {{"x", 4.5}, {"y", 2.3}}}});
    const Json probe = state.get("__vf_2d_probes")[0];
    EXPECT_NEAR(probe["u"].get<double>(), 1.175, 1e-12);
    EXPECT_NEAR(probe["v"].get<double>(), 0.0, 1e-12);
}

TEST(Vector2DFigure, AProbeOnAnOlderFigureReadsThatFiguresField) {
    State state;
    set_all(state, {{"vector.AddProbes", true}});
    const VizFrame sloped_frame = grid_frame(sloped);
    const VizFrame eastward_frame = grid_frame(eastward);
    auto first = qg::process_echarts_2d(sloped_frame, state);
    first.on_click(Json{{"cursor", {{"x", 4.5}, {"y", 2.3}}}});
    auto second = qg::process_echarts_2d(eastward_frame, state);
    first.on_click(Json{{"cursor", {{"x", 4.5}, {"y", 2.3}}}});
    second.on_click(Json{{"cursor", {{"x", 4.5}, {"y", 2.3}}}});
    const Json probes = state.get("__vf_2d_probes");
    ASSERT_EQ(probes.size(), 3u);
    // u = 0.5 + 0.15 * 4.5 in both; v = 0.2 * 2.3 - 0.5 on the sloped field, 0 on the later one.
    EXPECT_NEAR(probes[0]["v"].get<double>(), -0.04, 1e-12);
    EXPECT_NEAR(probes[1]["v"].get<double>(), -0.04, 1e-12);
    EXPECT_NEAR(probes[2]["v"].get<double>(), 0.0, 1e-12);
    // Its colour comes from its own figure's range too: 0.5 .. 2.0 on the
    // later figure, 0.5 .. ~2.06 on the sloped one.
    EXPECT_NE(probes[1]["color"], probes[2]["color"]);
}

TEST(Vector2DFigure, APaletteWithoutColoursTakesTheThemesSequentialPalette) {
    // The loader's palette for a mark without a colour channel holds no colours.
    VizFrame frame = grid_frame(eastward);
    frame.cp = std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1}));
    ASSERT_TRUE(frame.cp->sample(2).empty());
    State state;
    set_all(state, {{"vector.use_arrows", true}, {"vector.use_streamlines", false}});
    const Json option = build(frame, state);
    const auto theme = vexo::builder::themes::resolve_theme_palette(state, vexo::models::ColorPaletteCategory::SEQUENTIAL);
    const Json colours = option["visualMap"][0]["inRange"]["color"];
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(colours[0], theme->sample(static_cast<std::int64_t>(colours.size()))[0].getHexValue());
    EXPECT_EQ(state.get("__vf_cache")["colorscale"], qg::palette_to_colorscale(*theme));
    // The frame itself keeps its palette.
    EXPECT_TRUE(frame.cp->sample(2).empty());
}
