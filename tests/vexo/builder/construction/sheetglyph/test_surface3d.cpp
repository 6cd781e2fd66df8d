// The 3D route: the surface grids of a frame and their ECharts GL option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "surface_frames.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"

namespace {

using namespace surface_frames;
const double nan = std::numeric_limits<double>::quiet_NaN();

const Json& option_of(const vexo::builder::construction::ConstructionResult& result) {
    return std::get<Json>(result.object);
}

TEST(SurfaceGrids, DiscreteAxesTakeTheNaturalOrderOfTheirLabels) {
    // x positions 0, 1, 2 carry the labels b10, b2, a; z tells the columns apart.
    VizFrame frame = frame_of({0, 1, 2, 0, 1, 2}, {0, 0, 0, 4, 4, 4}, {10, 20, 30, 11, 21, 31});
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = {"b10", "b2", "a"};
    State state;
    state.set("surface.resolution", 2);
    state.set("surface.influence", 1.0);  // no smoothing with a discrete axis
    const sg::SurfaceGrids grids = sg::_compute_surface_grids(frame, state);
    EXPECT_EQ(grids.XX, Json::array({"a", "b2", "b10"}));
    EXPECT_EQ(grids.YY, Json::array({1.0, 3.0}));
    ASSERT_EQ(grids.ZZ.cols, 3u);
    ASSERT_EQ(grids.ZZ.rows, 2u);
    EXPECT_EQ(grids.ZZ.at(0, 0), 30.0);
    EXPECT_EQ(grids.ZZ.at(0, 1), 20.0);
    EXPECT_EQ(grids.ZZ.at(0, 2), 10.0);
    EXPECT_EQ(grids.ZZ.at(1, 0), 31.0);
    EXPECT_TRUE(grids.x_is_discrete);
    EXPECT_FALSE(grids.y_is_discrete);

    // The same on y reorders rows; a flag without labels is no discrete axis.
    VizFrame by_y = frame_of({0, 4, 0, 4}, {0, 0, 1, 1}, {1, 2, 3, 4});
    by_y.isYDiscrete = true;
    by_y.yDiscreteLabels = {"Zone 10", "Zone 2"};
    by_y.isXDiscrete = true;
    const sg::SurfaceGrids rows = sg::_compute_surface_grids(by_y, state);
    EXPECT_EQ(rows.YY, Json::array({"Zone 2", "Zone 10"}));
    EXPECT_FALSE(rows.x_is_discrete);
    EXPECT_EQ(rows.ZZ.at(0, 0), 3.0);
    EXPECT_EQ(rows.ZZ.at(1, 0), 1.0);
}

TEST(SurfaceGrids, AveragingOntoTheGridIsToldWithTheSettingsThatKeepSamplesApart) {
    // A regular 20 × 12 grid with a peak of 100 at (7, 7) over 0: a 10 × 10
    // grid asked for averages about 2.4 samples per cell, so the peak is
    // drawn lower.
    std::vector<double> x, y, z;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 12; ++j) {
            x.push_back(i);
            y.push_back(j);
            z.push_back(i == 7 && j == 7 ? 100.0 : 0.0);
        }
    }
    VizFrame frame = frame_of(x, y, z);
    State state;
    state.set("surface.resolution", 10);
    const Json option = option_of(sg::process_surface(frame, state, nullptr, "echarts"));
    const Json messages = state.get("scenejournal")["messages"];
    ASSERT_EQ(messages.size(), 1u);
    const std::string note = messages[0];
    std::string subtext = option["title"]["subtext"];
    std::replace(subtext.begin(), subtext.end(), '\n', ' ');
    EXPECT_EQ(subtext, note);
    EXPECT_EQ(
        note,
        "Smoothed: the 240 samples are averaged onto a 10 \u00d7 10 grid (about 2.4 per filled cell); z "
        "values of 0\u2013100 are drawn as 0\u201350. Without a surface.resolution, the samples of a regular "
        "grid (here 20 \u00d7 12 values) get a cell each.");

    // With a blur too, the note names it and the setting that leaves it out.
    State blurred;
    blurred.set("surface.resolution", 10);
    blurred.set("surface.influence", 0.25);
    (void)sg::process_surface(frame, blurred, nullptr, "echarts");
    const std::string with_blur = blurred.get("scenejournal")["messages"][0];
    EXPECT_NE(with_blur.find("(about 2.4 per filled cell), then blurred by a Gaussian of \u03c3 = 2 cells;"),
              std::string::npos);
    EXPECT_NE(with_blur.find(". A surface.influence of 0 leaves out the blur. Without a surface.resolution, "),
              std::string::npos);

    // Scattered samples, fewer than the cells, blurred: placed, not
    // averaged, and the blur is what the note names.
    EXPECT_EQ(
        sg::_surface_smoothing_note({1, 5, 9}, {2, 5, 8, 5}, 3, 10, 10, 0.5, 3, 3),
        "Smoothed: the 3 samples are placed on a 10 \u00d7 10 grid, then blurred by a Gaussian of \u03c3 = "
        "4 cells; z values of 1\u20139 are drawn as 2\u20138. A surface.influence of 0 leaves out the blur.");
    // Averaged scattered samples: no regular grid to promise a cell each.
    EXPECT_TRUE(sg::_surface_smoothing_note({1, 2, 3, 4}, {1.5, 3.5}, 2, 1, 1, 0.0, 4, 4)
                    .ends_with(" A larger surface.resolution averages fewer samples per cell."));
    EXPECT_EQ(sg::_surface_smoothing_note({1, 2}, {1, 2}, 2, 10, 10, 0.0, 2, 1), "");

    // A cell for every sample and no blur: the samples are drawn as they
    // are, and nothing is told. Without a resolution the grid is the
    // samples' own: 20 × 12 cells, one per sample, centred on it.
    State fine;
    const Json exact = option_of(sg::process_surface(frame, fine, nullptr, "echarts"));
    EXPECT_FALSE(exact["title"].contains("subtext"));
    const sg::SurfaceGrids grids = sg::_compute_surface_grids(frame, fine);
    ASSERT_EQ(grids.ZZ.cols, 20u);
    ASSERT_EQ(grids.ZZ.rows, 12u);
    EXPECT_EQ(grids.XX[7], 7.0);
    EXPECT_EQ(grids.YY[11], 11.0);
    EXPECT_EQ(grids.ZZ.at(7, 7), 100.0);
    EXPECT_EQ(std::count(grids.ZZ.values.begin(), grids.ZZ.values.end(), 0.0), 239);
}

TEST(SurfaceGrids, DateAxesBecomeTextsAndIncompleteRowsAreDropped) {
    VizFrame frame = frame_of({0, 3e9, 0}, {0, 1, 1}, {1, 3, 100}, {5, 6, nan});
    frame.xDataType = "DATETIME";
    State state;
    state.set("surface.resolution", 1);
    const sg::SurfaceGrids grids = sg::_compute_surface_grids(frame, state);
    EXPECT_EQ(grids.XX, Json::array({"1970-01-01 00:00:01"}));
    EXPECT_TRUE(grids.x_is_datetime);
    EXPECT_EQ(grids.ZZ.at(0, 0), 2.0);  // the row without a colour is left out
    EXPECT_EQ(grids.CC.at(0, 0), 5.5);

    VizFrame uneven = frame_of({0, 1}, {0, 1}, {1, 2});
    uneven.color = Column::float64({1});
    EXPECT_THROW(sg::_compute_surface_grids(uneven, state), vexo::ValueError);
}

sg::SurfaceGrids small_grids() {
    // Three columns, two rows; the cell (column 2, row 1) has no height.
    sg::SurfaceGrids grids;
    grids.XX = Json::array({1.0, 2.0, 3.0});
    grids.YY = Json::array({10.0, 20.0});
    grids.ZZ = {2, 3, {1, 2, 3, 4, 5, nan}};
    grids.CC = {2, 3, {0, 1, 0.5, 0.25, 0.75, nan}};
    return grids;
}

TEST(SurfaceOption, CellsRunDownColumnsWithNullHeightsAndPlainColour) {
    VizFrame frame = frame_of({0, 1}, {0, 1}, {0, 1});
    State state;
    const Json option = option_of(sg::_render_surface_echarts(frame, state, small_grids()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : option.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title", "tooltip",
                                              "grid3D", "xAxis3D", "yAxis3D", "zAxis3D", "series"}));
    EXPECT_EQ(option["renderer"], "canvas");
    EXPECT_EQ(option["title"]["text"], "Surface of \"Z\" by \"X\" and by \"Y\"");
    const Json& series = option["series"][0];
    EXPECT_EQ(series["type"], "surface");
    EXPECT_EQ(series["name"], "surface");
    EXPECT_EQ(series["itemStyle"], (Json{{"opacity", 0.95}, {"color", "#112233"}}));
    const Json expected = Json::array({Json::array({1.0, 10.0, 1.0}), Json::array({1.0, 20.0, 4.0}),
                                       Json::array({2.0, 10.0, 2.0}), Json::array({2.0, 20.0, 5.0}),
                                       Json::array({3.0, 10.0, 3.0}), Json::array({3.0, 20.0, nullptr})});
    EXPECT_EQ(series["data"], expected);
    EXPECT_EQ(option.dump().find("NaN"), std::string::npos);
}

TEST(SurfaceOption, ColoursCellsFromTheirStopsAndShowsTheBar) {
    VizFrame frame = frame_of({0, 1}, {0, 1}, {0, 1}, {-7, 9});
    frame.cp = palette({"#000000", "#FF0000", "#FFFFFF"});
    State state;
    const Json option = option_of(sg::_render_surface_echarts(frame, state, small_grids()));
    std::vector<std::string> stops;
    for (const auto& color : frame.cp->sample(64)) stops.push_back(color.getHexValue());
    const Json& data = option["series"][0]["data"];
    EXPECT_EQ(data[0]["itemStyle"]["color"], stops[0]);    // colour 0: the span's low end
    EXPECT_EQ(data[2]["itemStyle"]["color"], stops[63]);   // colour 1: its high end
    EXPECT_EQ(data[4]["itemStyle"]["color"], stops[32]);   // 0.5 × 63 = 31.5 rounds to even
    EXPECT_EQ(data[5]["itemStyle"]["color"], "#888888");   // no colour value
    EXPECT_EQ(data[5]["value"], Json::array({3.0, 20.0, nullptr}));
    EXPECT_EQ(option["series"][0]["itemStyle"], (Json{{"opacity", 1}}));
    EXPECT_EQ(option["series"][0]["name"], "C");
    EXPECT_EQ(option["title"]["text"], "Surface of \"Z\" by \"X\" and by \"Y\" colored by \"C\"");
    const Json& bar = option["visualMap"][0];
    EXPECT_EQ(bar["min"], 0.0);  // the grid's colours, not the frame's bounds -7 … 9
    EXPECT_EQ(bar["max"], 1.0);
    EXPECT_EQ(bar["seriesIndex"], Json::array({99}));
    EXPECT_EQ(bar["inRange"]["color"].size(), 32u);
    EXPECT_EQ(option["graphic"].back()["style"]["text"], "C");

    // Equal colour bounds: the colour title stays, the bar goes.
    frame.colorBounds = {2.0, 2.0};
    const Json flat = option_of(sg::_render_surface_echarts(frame, state, small_grids()));
    EXPECT_FALSE(flat.contains("visualMap"));
    EXPECT_TRUE(flat["series"][0]["data"][0].is_array());
    EXPECT_EQ(flat["series"][0]["name"], "C");
}

TEST(SurfaceOption, ColourValuesWithoutAUsableSpanAreAnError) {
    VizFrame frame = frame_of({0, 1}, {0, 1}, {0, 1}, {-7, 9});
    frame.cp = palette({"#000000", "#FF0000", "#FFFFFF"});
    State state;
    const auto with_colours = [](std::vector<double> colours) {
        sg::SurfaceGrids grids = small_grids();
        grids.CC = {2, 3, std::move(colours)};
        return grids;
    };
    // Equal values: the span is v to v + 1, and every finite cell takes the first stop.
    const Json equal = option_of(sg::_render_surface_echarts(frame, state, with_colours({5, 5, 5, nan, 5, 5})));
    EXPECT_EQ(equal["series"][0]["data"][0]["itemStyle"]["color"], "#000000");
    EXPECT_EQ(equal["series"][0]["data"][1]["itemStyle"]["color"], "#888888");
    // From 2^53 on, adding 1 leaves the span empty; a span beyond the double
    // range has no position for its ends. Either way no stop exists.
    const double two53 = 9007199254740992.0;
    const double big = std::numeric_limits<double>::max();
    for (const std::vector<double>& colours :
         {std::vector<double>{two53, two53, two53, two53, two53, nan}, std::vector<double>(6, 1e300),
          std::vector<double>{-big, big, 0, 0, 0, 0}}) {
        EXPECT_THROW(sg::_render_surface_echarts(frame, state, with_colours(colours)), vexo::ValueError)
            << colours[0];
    }
    // No finite colour at all: the span 0 to 1, every cell grey.
    const Json none = option_of(sg::_render_surface_echarts(frame, state, with_colours(std::vector<double>(6, nan))));
    EXPECT_EQ(none["series"][0]["data"][3]["itemStyle"]["color"], "#888888");
}

TEST(SurfaceOption, DiscreteAndDateAxesAreCategoryAxes) {
    VizFrame frame = frame_of({0, 1}, {0, 1}, {0, 1});
    sg::SurfaceGrids grids = small_grids();
    grids.XX = Json::array({"a", "b", "c"});
    grids.x_is_discrete = true;
    grids.YY = Json::array({"2020-01-01 00:00:00", "2020-01-02 00:00:00"});
    grids.y_is_datetime = true;
    State state;
    const Json option = option_of(sg::_render_surface_echarts(frame, state, grids));
    EXPECT_EQ(option["xAxis3D"]["type"], "category");
    EXPECT_EQ(option["xAxis3D"]["data"], grids.XX);
    EXPECT_EQ(option["yAxis3D"]["data"], grids.YY);
    EXPECT_EQ(option["zAxis3D"]["type"], "value");
    EXPECT_EQ(option["series"][0]["data"][1], Json::array({"a", "2020-01-02 00:00:00", 4.0}));
}

}  // namespace
