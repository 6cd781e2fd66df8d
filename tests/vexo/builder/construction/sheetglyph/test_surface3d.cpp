// The 3D route: the surface grids of a frame and their ECharts GL option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "surface_frames.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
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

// Smoothed without a resolution, a surface whose values lie on a lattice
// of more points than an axis draws cells takes even cells and says so;
// a lattice within the bound takes one cell per point, silently.
TEST(SurfaceGrids, ALatticePastTheBoundTakesEvenCellsWithAWarning) {
    for (const std::size_t points : {1000u, 1001u}) {
        SCOPED_TRACE(points);
        std::vector<double> x, y, z;
        for (std::size_t i = 0; i < points; ++i) {
            for (const double row : {0.0, 1.0}) {
                x.push_back(static_cast<double>(i));
                y.push_back(row);
                z.push_back(row + static_cast<double>(i % 7));
            }
        }
        VizFrame frame = frame_of(x, y, z);
        State state;
        state.set("surface.influence", 1.0);
        const sg::SurfaceGrids grids = sg::_compute_surface_grids(frame, state);
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        if (points == 1000u) {
            EXPECT_EQ(grids.ZZ.cols, 1000u);
            EXPECT_EQ(warnings, Json::array());
        } else {
            EXPECT_LT(grids.ZZ.cols, 1000u);
            EXPECT_EQ(warnings, Json::array({"Surface: the x values ('X') lie on a lattice of 1001 points, more than "
                                             "the 1000 cells an axis draws one per point; " +
                                             std::to_string(grids.ZZ.cols) +
                                             " even cells are used (set resolution to choose another count)"}));
        }
    }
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

TEST(SurfaceOption, CellsRunAlongRowsWithTheirShapeNullHeightsAndPlainColour) {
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
    // ECharts GL reads rows of the lattice (one y each, along x) and the
    // shape [rows, columns].
    const Json expected = Json::array({Json::array({1.0, 10.0, 1.0}), Json::array({2.0, 10.0, 2.0}),
                                       Json::array({3.0, 10.0, 3.0}), Json::array({1.0, 20.0, 4.0}),
                                       Json::array({2.0, 20.0, 5.0}), Json::array({3.0, 20.0, nullptr})});
    EXPECT_EQ(series["data"], expected);
    EXPECT_EQ(series.value("dataShape", Json()), Json::array({2, 3}));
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
    EXPECT_EQ(data[1]["itemStyle"]["color"], stops[63]);   // colour 1: its high end
    EXPECT_EQ(data[2]["itemStyle"]["color"], stops[32]);   // 0.5 × 63 = 31.5 rounds to even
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
    EXPECT_EQ(equal["series"][0]["data"][3]["itemStyle"]["color"], "#888888");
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
    EXPECT_EQ(option["series"][0]["data"][3], Json::array({"a", "2020-01-02 00:00:00", 4.0}));
}

}  // namespace

namespace {

// A lattice of `columns` x values (step 0.25) by `rows` y values (step
// 0.5), z = sin x · cos y with a tilt that tells every cell apart; the
// samples are listed x-outer, as a table of a grid usually is.
VizFrame lattice_frame(std::size_t columns, std::size_t rows) {
    std::vector<double> x, y, z;
    for (std::size_t i = 0; i < columns; ++i) {
        for (std::size_t j = 0; j < rows; ++j) {
            x.push_back(0.25 * double(i));
            y.push_back(0.5 * double(j));
            z.push_back(std::sin(x.back()) * std::cos(y.back()) + 0.001 * double(i * rows + j));
        }
    }
    return frame_of(x, y, z);
}

TEST(SurfaceLattice, AnyLatticeIsWrittenInTheRowsAndShapeThatTheSeriesReads) {
    struct Case {
        std::size_t columns, rows;
    };
    for (const Case c : {Case{80, 60}, Case{60, 80}, Case{20, 8}, Case{2, 7}, Case{7, 2}, Case{5, 5}}) {
        VizFrame frame = lattice_frame(c.columns, c.rows);
        State state;
        const Json option = option_of(sg::process_surface(frame, state, nullptr, "echarts"));
        const Json& series = option["series"][0];
        EXPECT_EQ(surface_lattice_fault(series, c.columns, c.rows), "") << c.columns << " x " << c.rows;
        // Each vertex holds its own sample: the one at column i, row j.
        const std::size_t i = c.columns - 1, j = c.rows / 2;
        const double expected = std::sin(0.25 * double(i)) * std::cos(0.5 * double(j)) + 0.001 * double(i * c.rows + j);
        EXPECT_DOUBLE_EQ(series["data"][j * c.columns + i][2].get<double>(), expected) << c.columns << " x " << c.rows;
    }
    // A category axis is written in the same order.
    VizFrame discrete = lattice_frame(3, 4);
    discrete.isXDiscrete = true;
    discrete.x = Column::float64({0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2});
    discrete.xDiscreteLabels = {"a", "b", "c"};
    State state;
    const Json option = option_of(sg::process_surface(discrete, state, nullptr, "echarts"));
    EXPECT_EQ(surface_lattice_fault(option["series"][0], 3, 4), "");
    EXPECT_EQ(option["series"][0]["data"][3][0], "a");
}

TEST(SurfaceLattice, OneColumnOrRowDrawsItsHeightsAsAProfile) {
    // 1 × 9 and 9 × 1 lattices: no area to span, the nine heights along
    // the other axis, with a journal word.
    for (const bool one_column : {true, false}) {
        std::vector<double> x, y, z;
        for (int k = 0; k < 9; ++k) {
            x.push_back(one_column ? 3.0 : double(k));
            y.push_back(one_column ? double(k) : 3.0);
            z.push_back(double(k * k));
        }
        VizFrame frame = frame_of(x, y, z);
        State state;
        const Json option = option_of(sg::process_surface(frame, state, nullptr, "echarts"));
        const Json& series = option["series"][0];
        EXPECT_EQ(series["type"], "line");
        // The interpolating spline of the nine heights passes through them.
        double top = -1.0;
        for (const Json& point : series["data"]) top = std::max(top, point[1].get<double>());
        EXPECT_NEAR(top, 64.0, 1e-9);
        EXPECT_EQ(series["data"].front()[0], 0.0);
        EXPECT_EQ(series["data"].back()[0], 8.0);
        const Json warnings = journal_list(state, "warnings");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].get<std::string>().find(one_column ? "its heights are drawn along y"
                                                                 : "its heights are drawn along x"),
                  std::string::npos);
    }
}

// 900 points at random in the square ±10 of z = cos(1.5 r) · e^(−r/4),
// with one sample near the centre.
VizFrame ripple_frame() {
    std::mt19937 generator(48);
    std::uniform_real_distribution<double> at(-10.0, 10.0);
    std::vector<double> x, y, z;
    for (int k = 0; k < 900; ++k) {
        x.push_back(k == 0 ? 0.004 : at(generator));
        y.push_back(k == 0 ? -0.003 : at(generator));
        const double r = std::hypot(x.back(), y.back());
        z.push_back(std::cos(1.5 * r) * std::exp(-r / 4.0));
    }
    return frame_of(x, y, z);
}

TEST(SurfaceScattered, PassesThroughThePointsOverTheirHullWithoutHoles) {
    VizFrame frame = ripple_frame();
    const std::vector<double> x = frame.x.to_numeric(), y = frame.y.to_numeric(), z = frame.z.to_numeric();
    State state;
    const Json option = option_of(sg::process_surface(frame, state, nullptr, "echarts"));
    const Json& series = option["series"][0];
    const Json shape = series.value("dataShape", Json::array({0, 0}));
    const std::size_t rows = shape[0], columns = shape[1];
    EXPECT_EQ(surface_lattice_fault(series, columns, rows), "");
    // Fine enough to show the points: 2 √900 = 60 lines per axis, and one
    // more through each of the lowest and the highest sample.
    EXPECT_GE(columns, 60u);
    EXPECT_GE(rows, 60u);
    EXPECT_LE(columns, 62u);
    EXPECT_EQ(holes_inside_hull(series, x, y), 0u);
    // The drawn heights span the data's: the peak near 0.99 shows.
    double lo = 1e9, hi = -1e9;
    for (const Json& item : series["data"]) {
        if (item[2].is_null()) continue;
        lo = std::min(lo, item[2].get<double>());
        hi = std::max(hi, item[2].get<double>());
    }
    EXPECT_EQ(hi, *std::max_element(z.begin(), z.end()));
    EXPECT_GT(hi, 0.99);
    EXPECT_EQ(lo, *std::min_element(z.begin(), z.end()));
    // The note says what was done and how to average instead.
    const std::string note = journal_list(state, "messages").at(0);
    EXPECT_TRUE(note.starts_with("Interpolated: the 900 scattered samples are joined by their Delaunay triangulation"))
        << note;
    EXPECT_NE(note.find("A surface.resolution averages the samples onto cells instead."), std::string::npos);
    EXPECT_EQ(sg::_unset_resolution(frame), static_cast<std::int64_t>(columns));
    // Samples on one slanted line span no triangle: they are averaged onto
    // the 10 cells the slider then starts at.
    EXPECT_EQ(sg::_unset_resolution(frame_of({0, 1.3, 2.9, 4.1}, {0, 2.6, 5.8, 8.2}, {1, 4, 2, 3})), sg::RESOLUTION_FALLBACK);

    // A stated resolution and a stated smoothing keep their meaning: the
    // samples are averaged onto cells.
    for (const char* key : {"surface.resolution", "surface.influence"}) {
        State asked;
        asked.set(key, std::string(key) == "surface.resolution" ? Json(25) : Json(0.2));
        const Json cells = option_of(sg::process_surface(frame, asked, nullptr, "echarts"));
        EXPECT_EQ(cells["series"][0].value("dataShape", Json()), std::string(key) == "surface.resolution" ? Json::array({25, 25}) : Json::array({10, 10}));
        EXPECT_TRUE(journal_list(asked, "messages").at(0).get<std::string>().starts_with("Smoothed: ")) << key;
    }
}

TEST(SurfaceScattered, InterpolatesLinearlyWithinEachTriangle) {
    // Four corners of a unit square and its centre, z = x + 2y: a plane,
    // which linear interpolation reproduces at every vertex.
    const std::vector<double> x = {0, 1, 0, 1, 0.5}, y = {0, 0, 1, 1, 0.5};
    std::vector<double> z;
    for (std::size_t k = 0; k < x.size(); ++k) z.push_back(x[k] + 2 * y[k]);
    const std::vector<double> xs = {0, 0.1, 0.5, 0.9, 1}, ys = {0, 0.25, 1};
    const auto grids = sg::_interpolate_on_grid(x, y, {&z}, xs, ys);
    ASSERT_TRUE(grids.has_value());
    const sg::ValueGrid& zz = (*grids)[0];
    ASSERT_EQ(zz.rows, 3u);
    ASSERT_EQ(zz.cols, 5u);
    for (std::size_t j = 0; j < ys.size(); ++j) {
        for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(zz.at(j, i), xs[i] + 2 * ys[j], 1e-12) << i << "," << j;
    }
    // Outside the hull: no value. Repeated positions count once, with
    // their mean; points on one line span no triangle.
    const std::vector<double> tx = {0, 1, 0, 0}, ty = {0, 0, 1, 1}, tz = {1, 1, 2, 4};
    const auto triangle = sg::_interpolate_on_grid(tx, ty, {&tz}, {0, 1}, {0, 1});
    ASSERT_TRUE(triangle.has_value());
    EXPECT_EQ((*triangle)[0].at(1, 0), 3.0);
    EXPECT_TRUE(std::isnan((*triangle)[0].at(1, 1)));
    const std::vector<double> line = {0, 1, 2};
    EXPECT_FALSE(sg::_interpolate_on_grid(line, line, {&line}, {0, 2}, {0, 2}).has_value());
    EXPECT_THROW(sg::_interpolate_on_grid(line, line, {&line}, {2, 0}, {0, 2}), vexo::ValueError);
    // The grid lines: evenly spaced, ends included, through the extremes.
    EXPECT_EQ(sg::_scatter_axis({0, 4, 1}, 3, {1.5, 9}), (std::vector<double>{0, 1.5, 2, 4}));
    EXPECT_EQ(sg::_scatter_lines(900), 60);
    EXPECT_EQ(sg::_scatter_lines(3), sg::SCATTER_LINES_MIN);
    EXPECT_EQ(sg::_scatter_lines(1000000), sg::SCATTER_LINES_MAX);
}

TEST(SurfaceScattered, ADateAxisTakesEvenlySpacedLinesAsTexts) {
    // 100 samples at random times over 30 days: the date axis is a
    // category axis of the lines' texts, evenly spaced (no line is added
    // through an extreme), and the surface reads as a lattice.
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x, y, z;
    for (int k = 0; k < 100; ++k) {
        x.push_back(1.7e18 + std::floor(unit(generator) * 30 * 86400) * 1e9);
        y.push_back(unit(generator) * 5);
        z.push_back(std::sin(y.back()) + (x.back() - 1.7e18) / 1e15);
    }
    VizFrame frame = frame_of(x, y, z);
    frame.xDataType = "DATETIME";
    State state;
    const sg::SurfaceGrids grids = sg::_compute_surface_grids(frame, state);
    EXPECT_TRUE(grids.x_is_datetime);
    ASSERT_EQ(grids.XX.size(), 20u);  // 2 √100
    EXPECT_TRUE(grids.XX[0].is_string());
    EXPECT_EQ(grids.ZZ.cols, 20u);
    EXPECT_EQ(grids.ZZ.rows, 22u);  // 20 and the lines through the two extremes
    const Json option = option_of(sg::process_surface(frame, state, nullptr, "echarts"));
    EXPECT_EQ(surface_lattice_fault(option["series"][0], 20, 22), "");
}

TEST(SurfaceScattered, RoundedScatteredPointsAreNoLattice) {
    // 900 random points rounded to 0.1: each axis lies on the lattice of
    // tenths, but the points fill few of its 201 × 201 points.
    VizFrame frame = ripple_frame();
    std::vector<double> x = frame.x.to_numeric(), y = frame.y.to_numeric();
    for (double& v : x) v = std::round(v * 10.0) / 10.0;
    for (double& v : y) v = std::round(v * 10.0) / 10.0;
    VizFrame rounded = frame_of(x, y, frame.z.to_numeric());
    State state;
    const Json option = option_of(sg::process_surface(rounded, state, nullptr, "echarts"));
    EXPECT_EQ(holes_inside_hull(option["series"][0], x, y), 0u);
}

}  // namespace
