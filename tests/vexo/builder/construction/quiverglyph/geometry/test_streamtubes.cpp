/*
 * Checks streamline tubes against fields whose answers can be worked out by hand. Small tables go
 * through build_streamline_polydata, which gives either nothing or a result holding the tube mesh
 * together with the trajectories it was swept along. Hand-made lines also go straight into the two
 * steps that turn lines into polydata and polydata into tubes. Most expected numbers rest on a
 * rotation about the z axis, where speed equals distance from the axis and each path is a circle
 * at constant height. Each test makes its own frame and, where warnings matter, its own state, so
 * the tests can run in any order.
 */
#include "vexo/builder/construction/quiverglyph/geometry/streamtubes.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>

#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Column;
using vexo::Json;
using vexo::Table;
using vexo::builder::VizFrame;

// Columns are matched to names by position, and the names decide how many are read, so there must
// be at least as many columns as names. A shorter name list gives a table that lacks a component,
// which the missing-column check relies on.
std::shared_ptr<const Table> table(const std::vector<std::vector<double>>& columns,
                                   const std::vector<std::string>& names = {"x", "y", "z", "u", "v", "w"}) {
    vexo::TableBuilder builder;
    for (std::size_t c = 0; c < names.size(); ++c) builder.add(names[c], Column::float64(columns[c]));
    return builder.build();
}

// A rotation about the z axis, u = -y, v = x, w = 0, sampled on a 9 x 9 x 5
// lattice over [-1, 1] x [-1, 1] x [0, 1].
std::shared_ptr<const Table> rotation_table() {
    std::vector<std::vector<double>> c(6);
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) {
            for (int k = 0; k < 5; ++k) {
                // Steps of 0.25 are exact in binary, so the lattice hits its limits exactly: i = 8
                // gives x = 1 and k = 4 gives z = 1.
                const double x = -1 + 0.25 * i, y = -1 + 0.25 * j, z = 0.25 * k;
                for (const auto& [col, value] :
                     {std::pair{0, x}, {1, y}, {2, z}, {3, -y}, {4, x}, {5, 0.0}}) {
                    c[static_cast<std::size_t>(col)].push_back(value);
                }
            }
        }
    }
    return table(c);
}

// Gives 0 for an empty list. The longest line is the useful measure because lines that leave the
// sampled box stop early.
std::size_t longest(const std::vector<qg::StreamTrajectory>& trajectories) {
    std::size_t n = 0;
    for (const auto& t : trajectories) n = std::max(n, t.points.size());
    return n;
}

TEST(StreamTubes, TubesCarryMagnitudeTravelTimeAndTexture) {
    const VizFrame frame;
    const auto plain = qg::build_streamline_polydata(*rotation_table(), frame, 2, nullptr, {.n_steps = 40});
    ASSERT_TRUE(plain.has_value());
    vtkPointData* pd = plain->tubes->GetPointData();
    // Active scalars are what VTK mappers colour by default, so Magnitude has to be the active
    // array and not merely be present.
    ASSERT_NE(pd->GetScalars(), nullptr);
    EXPECT_STREQ(pd->GetScalars()->GetName(), "Magnitude");
    ASSERT_NE(pd->GetArray("TravelTime"), nullptr);
    EXPECT_EQ(pd->GetTCoords(), nullptr);
    // A tube surface may be stored as polygons or as triangle strips; the sum accepts either.
    EXPECT_GT(plain->tubes->GetNumberOfPolys() + plain->tubes->GetNumberOfStrips(), 0);
    double range[2];
    pd->GetArray("TravelTime")->GetRange(range);
    EXPECT_GE(range[0], 0.0);
    pd->GetArray("Magnitude")->GetRange(range);
    EXPECT_GT(range[0], 0.5);  // seeds at radius 0.9 and 1.27, speed = radius
    EXPECT_LT(range[1], 1.45);

    // Density counts seeds per axis, so 2 gives 2 x 2 x 2 = 8 lines. The comparison by index
    // further down needs this count too.
    ASSERT_EQ(plain->trajectories.size(), 8u);
    for (const qg::StreamTrajectory& t : plain->trajectories) {
        ASSERT_GE(t.points.size(), 2u);
        ASSERT_EQ(t.speeds.size(), t.points.size());
        for (std::size_t i = 0; i < t.points.size(); ++i) {
            // In this field the speed at a point is its distance from the axis, for example 1 at
            // (0.6, 0.8). The tolerance leaves room for interpolation between samples.
            EXPECT_NEAR(t.speeds[i], std::hypot(t.points[i][0], t.points[i][1]), 0.1);
        }
    }

    const auto textured = qg::build_streamline_polydata(*rotation_table(), frame, 2, nullptr,
                                                        {.n_steps = 40, .texture_length = 2.0});
    ASSERT_TRUE(textured.has_value());
    vtkPointData* tpd = textured->tubes->GetPointData();
    vtkDataArray* tcoords = tpd->GetTCoords();
    ASSERT_NE(tcoords, nullptr);
    EXPECT_STREQ(tcoords->GetName(), "TCoords");
    EXPECT_EQ(tcoords->GetNumberOfComponents(), 2);
    ASSERT_EQ(tcoords->GetNumberOfTuples(), textured->tubes->GetNumberOfPoints());
    vtkDataArray* travel = tpd->GetArray("TravelTime");
    for (vtkIdType j = 0; j < tcoords->GetNumberOfTuples(); j += 7) {
        // The first texture coordinate is travel time over texture length: with length 2, a travel
        // time of 3 gives 1.5. Both sides are compared in single precision, and the second
        // coordinate stays 0.
        EXPECT_FLOAT_EQ(static_cast<float>(tcoords->GetComponent(j, 0)),
                        static_cast<float>(travel->GetTuple1(j) / 2));
        EXPECT_EQ(tcoords->GetComponent(j, 1), 0.0);
    }
    // Adding texture coordinates must not displace Magnitude as the active array.
    EXPECT_STREQ(tpd->GetScalars()->GetName(), "Magnitude");

    // Equal inputs, equal results, random phases included.
    const auto again = qg::build_streamline_polydata(*rotation_table(), frame, 2, nullptr, {.n_steps = 40});
    ASSERT_TRUE(again.has_value());
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(again->trajectories[k].points, plain->trajectories[k].points);
    vtkDataArray* tt1 = plain->tubes->GetPointData()->GetArray("TravelTime");
    vtkDataArray* tt2 = again->tubes->GetPointData()->GetArray("TravelTime");
    ASSERT_EQ(tt1->GetNumberOfTuples(), tt2->GetNumberOfTuples());
    for (vtkIdType j = 0; j < tt1->GetNumberOfTuples(); ++j) ASSERT_EQ(tt1->GetTuple1(j), tt2->GetTuple1(j));
}

TEST(StreamTubes, FlatFieldStaysInItsPlane) {
    // The rotation on one layer z = 2: planar grid, density² seeds at z = 2.
    std::vector<std::vector<double>> c(6);
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) {
            const double x = -1 + 0.25 * i, y = -1 + 0.25 * j;
            for (const auto& [col, value] : {std::pair{0, x}, {1, y}, {2, 2.0}, {3, -y}, {4, x}, {5, 0.0}}) {
                c[static_cast<std::size_t>(col)].push_back(value);
            }
        }
    }
    VizFrame frame;
    frame.zScaling = 1000;  // no z extent enters the radius of a flat field
    // A planar field is seeded in two dimensions, so density 3 gives 3 x 3 = 9 lines, not 27.
    const auto result = qg::build_streamline_polydata(*table(c), frame, 3, nullptr, {.n_steps = 30});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->trajectories.size(), 9u);
    for (const auto& t : result->trajectories) {
        // Exact equality: with w = 0 the integration may not drift off the plane, not even by
        // rounding.
        for (const auto& p : t.points) ASSERT_EQ(p[2], 2.0);
    }
    double bounds[6];
    result->tubes->GetBounds(bounds);
    // The surface may rise above the plane by one radius at most: extent 2 / 300, about 0.0067,
    // with a tiny allowance for rounding.
    EXPECT_LE(bounds[5] - 2.0, 2.0 / 300.0 * (1 + 1e-9));
}

TEST(StreamTubes, LinePolyDataJoinsTheLinesInOrder) {
    qg::StreamLines lines;
    // Each value encodes its point's index, so a shifted or reordered array shows up: point 9 must
    // carry 4.5 and 18.
    for (int i = 0; i < 14; ++i) {
        lines.points.push_back({static_cast<double>(i), 0, 0});
        lines.mag.push_back(i * 0.5);
        lines.travel_time.push_back(i * 2.0);
    }
    // Each cell is a first point and a count, not a first and last point: {5, 2} covers points 5
    // and 6. The three counts 5 + 2 + 7 use up all 14 points.
    lines.cells = {{0, 5}, {5, 2}, {7, 7}};
    const auto poly = qg::streamline_lines_polydata(lines);
    EXPECT_EQ(poly->GetNumberOfPoints(), 14);
    ASSERT_EQ(poly->GetNumberOfLines(), 3);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    const std::vector<std::vector<vtkIdType>> want = {{0, 1, 2, 3, 4}, {5, 6}, {7, 8, 9, 10, 11, 12, 13}};
    for (vtkIdType c = 0; c < 3; ++c) {
        poly->GetLines()->GetCellAtId(c, ids);
        std::vector<vtkIdType> got(ids->begin(), ids->end());
        EXPECT_EQ(got, want[static_cast<std::size_t>(c)]);
    }
    EXPECT_EQ(poly->GetPointData()->GetArray("Magnitude")->GetTuple1(9), 4.5);
    EXPECT_EQ(poly->GetPointData()->GetArray("TravelTime")->GetTuple1(9), 18.0);
    EXPECT_STREQ(poly->GetPointData()->GetScalars()->GetName(), "Magnitude");
}

TEST(StreamTubes, TubeRadiusSidesAndTextureLength) {
    qg::StreamLines line;
    // The line runs along the x axis, so a surface point's distance from the line is simply
    // hypot(y, z).
    line.points = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}};
    line.mag = {1, 1, 1};
    line.travel_time = {0, 1, 2};
    line.cells = {{0, 3}};
    const auto poly = qg::streamline_lines_polydata(line);
    const auto tubes = qg::streamline_tubes(poly, 0.5, 6, std::nullopt);
    ASSERT_GT(tubes->GetNumberOfPoints(), 0);
    // Points come in rings of one per side, so six sides must give a multiple of 6.
    EXPECT_EQ(tubes->GetNumberOfPoints() % 6, 0);
    for (vtkIdType i = 0; i < tubes->GetNumberOfPoints(); ++i) {
        double p[3];
        tubes->GetPoint(i, p);
        EXPECT_NEAR(std::hypot(p[1], p[2]), 0.5, 1e-6);
    }
    // Texture length divides the travel time, so zero is refused; nullopt is the way to ask for no
    // texture.
    EXPECT_THROW(qg::streamline_tubes(poly, 0.5, 6, 0.0), vexo::ValueError);

    // Through the builder: radius = largest scaled extent / 300 x diameter
    // (x extent 2 scaled by 3 here), sides from "tube_sides" truncated.
    VizFrame frame;
    frame.xScaling = 3.0;
    const auto built = qg::build_streamline_polydata(*rotation_table(), frame, 2, Json{{"tube_sides", 12.9}},
                                                     {.n_steps = 30, .tube_diameter = 2.0});
    const auto eight = qg::build_streamline_polydata(*rotation_table(), frame, 2, nullptr,
                                                     {.n_steps = 30, .tube_diameter = 2.0});
    ASSERT_TRUE(built && eight);
    // Points divided by sides is the number of rings. It must match, since the side count (12.9
    // becomes 12, the default is 8) may not change the lines themselves.
    EXPECT_EQ(built->tubes->GetNumberOfPoints() / 12, eight->tubes->GetNumberOfPoints() / 8);
    EXPECT_EQ(built->tubes->GetNumberOfPoints() % 12, 0);
    // The lines lie at z = 0.05 and 0.95 (w = 0): the tubes reach about one
    // radius beyond.
    const double radius = 6.0 / 300.0 * 2.0;
    double bounds[6];
    eight->tubes->GetBounds(bounds);
    EXPECT_LE(bounds[5] - 0.95, radius * (1 + 1e-9));
    // An eight-sided ring need not have a corner pointing straight up. Its highest corner may be
    // 22.5 degrees off, reaching cos(22.5°) = 0.92 of the radius, hence the bound of 0.9.
    EXPECT_GE(bounds[5] - 0.95, radius * 0.9);
}

TEST(StreamTubes, StepCountFromSettingsOrArgument) {
    // Seeds at the centre and at radius 0.9 circle without leaving, so the
    // longest line has 2 n + 1 points.
    const auto table3 = rotation_table();
    const VizFrame frame;
    // The point counts are 2 n + 1, the seed plus n steps on either side. A setting of 20.9 is cut
    // to 20 and gives 41, an argument of 12 wins over a setting of 20 and gives 25, and without
    // either the default of 150 gives 301.
    const struct {
        Json quality;
        std::optional<std::int64_t> n_steps;
        std::size_t points;
    } cases[] = {{Json{{"streamline_steps", 20.9}}, std::nullopt, 41},
                 {Json{{"streamline_steps", 20}}, 12, 25},
                 {Json::object(), std::nullopt, 301},
                 {nullptr, std::nullopt, 301}};
    for (const auto& c : cases) {
        const auto result =
            qg::build_streamline_polydata(*table3, frame, 3, c.quality, {.n_steps = c.n_steps});
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(longest(result->trajectories), c.points) << c.quality.dump();
    }
    // Settings of the wrong shape are a type error; a setting that is present but not numeric is a
    // value error.
    EXPECT_THROW(qg::build_streamline_polydata(*table3, frame, 3, Json::array({1})), vexo::TypeError);
    EXPECT_THROW(qg::build_streamline_polydata(*table3, frame, 3, Json{{"streamline_steps", "x"}}),
                 vexo::ValueError);
}

TEST(StreamTubes, NothingToDraw) {
    const VizFrame frame;
    const std::vector<double> ones(5, 1.0), line = {0, 1, 2, 3, 4}, zeros(5, 0.0);
    // All samples at one position; no sample moving; no step taken.
    EXPECT_FALSE(qg::build_streamline_polydata(*table({ones, ones, ones, ones, ones, ones}), frame, 4));
    EXPECT_FALSE(
        qg::build_streamline_polydata(*table({line, {0, 1, 0, 1, 0}, line, zeros, zeros, zeros}), frame, 4));
    EXPECT_FALSE(qg::build_streamline_polydata(*rotation_table(), frame, 3, nullptr, {.n_steps = 0}));
    EXPECT_FALSE(qg::build_streamline_polydata(*rotation_table(), frame, 0));

    // Errors: a missing column, too few samples, no rows, all at one x.
    EXPECT_THROW(qg::build_streamline_polydata(
                     *table({line, line, line, ones, ones}, {"x", "y", "z", "u", "v"}), frame, 4),
                 vexo::KeyError);
    EXPECT_THROW(qg::build_streamline_polydata(
                     *table({{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), frame, 2),
                 vexo::IndexError);
    EXPECT_THROW(qg::build_streamline_polydata(*table({{}, {}, {}, {}, {}, {}}), frame, 2), vexo::ValueError);
    // Zero steps draws nothing, but a negative count is refused.
    EXPECT_THROW(qg::build_streamline_polydata(*rotation_table(), frame, 2, nullptr, {.n_steps = -2}),
                 vexo::ValueError);
    EXPECT_THROW(
        qg::build_streamline_polydata(*table({ones, line, {0, 2, 1, 3, 0}, ones, ones, ones}), frame, 2),
        vexo::ValueError);
}

TEST(StreamTubes, DensityIsBoundedWithAJournalWarning) {
    vexo::State state;
    const VizFrame frame;
    const auto table3 = rotation_table();
    // Density grows with the cube, 32 x 32 x 32 = 32768 seeds at the limit, so two steps per side
    // keep the lines short.
    const auto capped =
        qg::build_streamline_polydata(*table3, frame, 500, nullptr, {.n_steps = 2, .journal = &state});
    // Built without a journal, so the warning counted below can only come from the capped call.
    const auto at_max =
        qg::build_streamline_polydata(*table3, frame, qg::STREAMTUBE_DENSITY_MAX, nullptr, {.n_steps = 2});
    ASSERT_TRUE(capped && at_max);
    EXPECT_EQ(capped->trajectories.size(), at_max->trajectories.size());
    EXPECT_EQ(capped->trajectories.back().points, at_max->trajectories.back().points);
    const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Vector field: streamline density 500 is outside 0..32; 32 is used");

    // A negative density is brought up to 0, which leaves no seeds and so no result, yet it still
    // adds a second warning to the same journal.
    EXPECT_FALSE(qg::build_streamline_polydata(*table3, frame, -3, nullptr, {.journal = &state}));
    EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings").size(), 2u);
}

}  // namespace
