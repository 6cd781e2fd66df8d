// Settings getters, frame description, module cache, magnitudes, the
// arrow-scale slider and the VTK quality tiers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vexo/builder/construction/quiverglyph/sampling/cache.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/quality.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/mark.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::SceneJournal;
using vexo::builder::VizFrame;

namespace {

// Reads the journal's "warnings" entry back out of the same state the getters were given. The
// tests use its size and texts to tell whether a getter clamped a stored value or took it
// silently.
Json warnings_of(State& state) {
    return SceneJournal(state, "scenejournal").entry("warnings");
}

// Gives every named component the same two rows, 1.0 and 2.0. The callers care about which names
// are present and about the extents, not about the data.
VizFrame frame_with(std::initializer_list<const char*> components, double z_extent) {
    VizFrame frame;
    frame.zExtent = z_extent;
    for (const char* name : components) frame.extraData[name] = Column::float64({1.0, 2.0});
    return frame;
}

// Takes the init by value so that id and name can be filled in here. A test then names only the
// settings it is about, and whatever it leaves out keeps the default of Init.
vexo::models::VectorField vector_mark(vexo::models::VectorField::Init init) {
    init.id = 1;
    init.name = "field";
    return vexo::models::VectorField(init);
}

}  // namespace

// The backend is looked at before the depth: "deckgl" with an extent of 5.0 is still a geo field,
// while "vtk" with 2.5 is a 3D one.
TEST(DescribeMark, NameFollowsBackendThenDepthAndComponentsLine) {
    struct Case {
        std::vector<const char*> components;
        double z_extent;
        const char* backend;
        const char* name;
        std::vector<std::string> extras;
    };
    // The fourth row has depth but no w and is still named 3D, so the extent decides and not the
    // component. The last two rows show that the components line needs both u and v; with one
    // alone, extras stays empty.
    const std::vector<Case> cases = {
        {{"u", "v"}, 0.0, "echarts", "Vector Field", {"components: u, v"}},
        {{"u", "v", "w"}, 2.5, "vtk", "3D Vector Field", {"components: u, v, w"}},
        {{"u", "v", "w"}, 5.0, "deckgl", "Geo vector field", {"components: u, v, w"}},
        {{"u", "v"}, 1.0, "vtk", "3D Vector Field", {"components: u, v"}},
        {{"u"}, 0.0, "echarts", "Vector Field", {}},
        {{"w"}, 0.0, "echarts", "Vector Field", {}},
    };
    for (const auto& c : cases) {
        VizFrame frame;
        frame.zExtent = c.z_extent;
        for (const char* name : c.components) frame.extraData[name] = Column::float64({1.0});
        const auto d = qg::describe_mark(frame, c.backend);
        EXPECT_EQ(d.display_name, c.name) << c.backend;
        EXPECT_EQ(d.extras, c.extras) << c.backend;
    }
}

// A value in the state wins over the mark, and the mark wins over the default of 1.0. Either
// pointer may be null, which simply skips that layer.
TEST(Settings, ScaleFromStateThenMarkThenDefault) {
    State state;
    const auto mark3 = vector_mark({.scale = 3});
    const auto mark2 = vector_mark({.scale = 2.0});
    const auto unset = vector_mark({});
    EXPECT_EQ(qg::get_scale(&state, &mark3), 3.0);
    EXPECT_EQ(qg::get_scale(&state, &unset), 1.0);
    EXPECT_EQ(qg::get_scale(&state, nullptr), 1.0);
    EXPECT_EQ(qg::get_scale(nullptr, &mark3), 3.0);
    // Text is accepted when it holds a number, with blanks around it ignored: " 2.5 " gives 2.5
    // and hides the mark's 3.
    state.set("vector.scale", " 2.5 ");
    EXPECT_EQ(qg::get_scale(&state, &mark3), 2.5);
    // Zero is a real setting and must not fall through to the mark's 2.0. A stored null, just
    // below, does fall through.
    state.set("vector.scale", 0);
    EXPECT_EQ(qg::get_scale(&state, &mark2), 0.0);
    state.set("vector.scale", nullptr);
    EXPECT_EQ(qg::get_scale(&state, &mark2), 2.0);
    // Text that is no number is a ValueError, whereas a value of the wrong kind, such as a list,
    // is a TypeError. Callers can tell the two apart, so keep both.
    state.set("vector.scale", "big");
    EXPECT_THROW(qg::get_scale(&state, &mark2), vexo::ValueError);
    state.set("vector.scale", Json::array({1}));
    EXPECT_THROW(qg::get_scale(&state, &mark2), vexo::TypeError);
}

// The three flags of RenderMode are arrows, streamlines and cones, in that order. With neither
// state nor mark saying anything, only streamlines are on.
TEST(Settings, RenderModeLayersMarkAndState) {
    State state;
    EXPECT_EQ(qg::get_render_mode(&state), (qg::RenderMode{false, true, false}));
    EXPECT_EQ(qg::get_render_mode(nullptr), (qg::RenderMode{false, true, false}));
    const auto arrows_only = vector_mark({.use_arrows = true, .use_streamlines = false});
    EXPECT_EQ(qg::get_render_mode(&state, &arrows_only), (qg::RenderMode{true, false, false}));
    // The text "UNDEFINED" on a mark means not set, so the defaults come back. It must be
    // recognised before any test for truth, since other non-empty text counts as true.
    const auto undefined = vector_mark({.use_arrows = "UNDEFINED", .use_streamlines = "UNDEFINED"});
    EXPECT_EQ(qg::get_render_mode(&state, &undefined), (qg::RenderMode{false, true, false}));
    const auto cones = vector_mark({.use_arrows = true, .use_streamlines = false, .useCones = true});
    EXPECT_EQ(qg::get_render_mode(&state, &cones), (qg::RenderMode{true, false, true}));
    // The state overrides flag by flag. Arrows go off through 0 and cones go on, while
    // streamlines, absent from the state, keep the mark's false instead of returning to the
    // default true.
    state.set("vector.use_arrows", 0);
    state.set("vector.useCones", "false");  // any non-empty text is true
    EXPECT_EQ(qg::get_render_mode(&state, &arrows_only), (qg::RenderMode{false, false, true}));
}

TEST(Settings, StreamlineDensityParsesAndClampsWithAWarning) {
    State state;
    EXPECT_EQ(qg::get_streamline_density(&state), 10);
    EXPECT_EQ(qg::get_streamline_density(nullptr), 10);
    // A number is cut towards zero, not rounded: 7.9 gives 7.
    state.set("vector.streamlineDensity", 7.9);
    EXPECT_EQ(qg::get_streamline_density(&state), 7);
    state.set("vector.streamlineDensity", " 12 ");
    EXPECT_EQ(qg::get_streamline_density(&state), 12);
    // This check has to come before the out-of-range values below, because the journal in this
    // state keeps what was added to it.
    EXPECT_TRUE(warnings_of(state).empty());

    // The upper limit is 50 and the lower is 1, so a density of 0 is raised and does not switch
    // streamlines off.
    state.set("vector.streamlineDensity", 100000);
    EXPECT_EQ(qg::get_streamline_density(&state), qg::STREAMLINE_DENSITY_MAX);
    state.set("vector.streamlineDensity", 0);
    EXPECT_EQ(qg::get_streamline_density(&state), 1);
    // Two clamped reads leave two entries, in the order of the reads. Each names the setting, the
    // stored value, the range and the value used instead.
    const Json warnings = warnings_of(state);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "vector.streamlineDensity 100000 is outside 1 to 50; 50 is used");
    EXPECT_EQ(warnings[1], "vector.streamlineDensity 0 is outside 1 to 50; 1 is used");

    // Text must hold a whole number, so "2.5" is refused although the number 7.9 was accepted and
    // cut. NaN has no integer value and is refused too, not clamped.
    state.set("vector.streamlineDensity", "2.5");
    EXPECT_THROW(qg::get_streamline_density(&state), vexo::ValueError);
    state.set("vector.streamlineDensity", std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(qg::get_streamline_density(&state), vexo::ValueError);
}

// The result is limited twice: the stored value is held to 0 to 10000, then no more than n_total
// samples are returned. With nothing stored, 5000 takes the place of the stored value.
TEST(Settings, VectorSampleCountCapsAndClamps) {
    struct Case {
        Json stored;
        std::int64_t n_total;
        std::int64_t expected;
    };
    // For example, 15000 of 20000 becomes 10000, 3000 of 1000 becomes 1000, and 2500.7 is cut to
    // 2500. A stored 0 is kept as 0 and does not bring the default back.
    const std::vector<Case> cases = {
        {nullptr, 1200, 1200}, {nullptr, 5000, 5000}, {nullptr, 8000, 5000}, {nullptr, 20000, 5000},
        {15000, 20000, 10000}, {3000, 1000, 1000},    {2500.7, 9000, 2500},  {0, 9000, 0},
        {nullptr, 0, 0},       {-40, 9000, 0},
    };
    for (const auto& c : cases) {
        State state;
        // A null row leaves the key out of the state altogether, so these rows cover a missing
        // key, not a stored null.
        if (!c.stored.is_null()) state.set("vector.VectorSampleCount", c.stored);
        EXPECT_EQ(qg::get_vector_sample_count(&state, c.n_total), c.expected) << c.stored << " " << c.n_total;
    }
    EXPECT_EQ(qg::get_vector_sample_count(nullptr, 7000), 5000);

    // Out-of-range stored values are clamped with a warning; in-range ones are not.
    State state;
    // With 20000 samples in total, n_total never limits the result here, so the warnings come from
    // the range alone. The returned counts are covered by the table above.
    state.set("vector.VectorSampleCount", 15000);
    qg::get_vector_sample_count(&state, 20000);
    state.set("vector.VectorSampleCount", -3);
    qg::get_vector_sample_count(&state, 20000);
    state.set("vector.VectorSampleCount", 300);
    qg::get_vector_sample_count(&state, 20000);
    const Json warnings = warnings_of(state);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "vector.VectorSampleCount 15000 is outside 0 to 10000; 10000 is used");
    EXPECT_EQ(warnings[1], "vector.VectorSampleCount -3 is outside 0 to 10000; 0 is used");

    // Unlike the density, which reads " 12 " as 12, the sample count takes no text at all, not
    // even a clean number.
    state.set("vector.VectorSampleCount", "300");
    EXPECT_THROW(qg::get_vector_sample_count(&state, 20000), vexo::TypeError);
}

TEST(ModuleCache, KeepsThreeOldestOutFirstWithoutRefreshingOnReplace) {
    qg::ModuleCache<int> cache;
    const auto value = [](int v) { return std::make_shared<const int>(v); };
    // The fourth insertion pushes out A, the first one in, and keys() lists the rest from oldest
    // to newest.
    for (const char* key : {"A", "B", "C", "D"}) qg::cache_put(cache, key, value(1));
    EXPECT_EQ(cache.keys(), (std::vector<Json>{"B", "C", "D"}));
    // Replacing a key that is present changes its value but evicts nothing, so the size stays at
    // three.
    qg::cache_put(cache, "C", value(7));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(*cache.get("C"), 7);
    EXPECT_EQ(cache.get("A"), nullptr);

    qg::ModuleCache<int> abc;
    for (const char* key : {"A", "B", "C"}) qg::cache_put(abc, key, value(1));
    // B gets a new value but keeps its old place. D then evicts A, and E evicts B; had the
    // replacement counted as a new insertion, C would have gone before B.
    qg::cache_put(abc, "B", value(2));
    qg::cache_put(abc, "D", value(3));
    EXPECT_EQ(abc.keys(), (std::vector<Json>{"B", "C", "D"}));
    qg::cache_put(abc, "E", value(4));
    EXPECT_EQ(abc.keys(), (std::vector<Json>{"C", "D", "E"}));
    // Numeric keys compare by value.
    qg::cache_put(abc, 1, value(5));
    EXPECT_EQ(*abc.get(1.0), 5);
}

// Four threads write 2000 distinct keys each, in ranges 10000 apart, so no put replaces another
// thread's key and each one has to evict once the cache is full.
TEST(ModuleCache, StaysBoundedUnderConcurrentWriters) {
    qg::ModuleCache<int> cache;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                // The read asks for the key this thread wrote just before, which the other writers
                // may already have evicted. Its result is therefore ignored; it is there only to
                // run get against concurrent puts. For i = 0 the key was never written.
                cache.put(t * 10000 + i, std::make_shared<const int>(i));
                (void)cache.get(t * 10000 + i - 1);
            }
        });
    // The size is read only after all the writers have finished, so it is the settled value and
    // not a passing one.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(cache.size(), qg::VF_CACHE_MAX);
}

TEST(Magnitude, ElementWiseLengths) {
    EXPECT_EQ(qg::compute_magnitude(std::vector<double>{3, 0}, std::vector<double>{4, 0}),
              (std::vector<double>{5.0, 0.0}));
    // The third component is optional. With it, the lengths 1, 2 and 2 give the root of 1 + 4 + 4,
    // which is 3.
    const std::vector<double> one{1}, two{2};
    EXPECT_EQ(qg::compute_magnitude(one, two, std::span<const double>(two)), (std::vector<double>{3.0}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN passes through to its own element only. The square of 1e200 overflows a double, so that
    // element becomes infinite even though the true length would fit; the last one stays exact.
    const auto m = qg::compute_magnitude(std::vector<double>{nan, 1e200, 1.0}, std::vector<double>{0, 0, 0});
    EXPECT_TRUE(std::isnan(m[0]));
    EXPECT_TRUE(std::isinf(m[1]));
    EXPECT_EQ(m[2], 1.0);
    // Components of unequal length are an error; they are not cut to the shorter one.
    EXPECT_THROW(qg::compute_magnitude(one, std::vector<double>{1, 2}), vexo::ValueError);
}

TEST(ScaleSlider, RangesFromMagnitudesExtentsAndDefault) {
    struct Case {
        double max_mag;
        double x_extent, y_extent, z_extent;
        double x_scaling;
        double default_scale;
        double min, max, step;
    };
    // In most rows min is 1 / max to three decimals: 1 / 16.667 gives 0.06 and 1 / 12 gives 0.083.
    // Doubling x_scaling halves max. A default above the computed max raises it, as 20 does over
    // 16.667. The step follows max: 0.1 at 5, 0.25 at 10 and 0.5 at 12. A default of zero or less
    // instead opens max to 1000000.
    const std::vector<Case> cases = {
        {2.0, 10, 5, 0, 1.0, 1.0, 0.06, 16.667, 0.5},    {2.0, 10, 5, 0, 2.0, 1.0, 0.12, 8.333, 0.25},
        {0.5, 10, 5, 0, 1.0, 1.0, 0.2, 5.0, 0.1},        {2.0, 10, 5, 0, 1.0, 20.0, 0.05, 20.0, 0.5},
        {2.0, 10, 5, 0, 1.0, 0.0, 0.02, 1000000.0, 0.5}, {2.0, 10, 5, 0, 1.0, -3.0, 0.02, 1000000.0, 0.5},
        {2.0, 0, 0, 0, 1.0, 1.0, 0.02, 50.0, 0.5},       {2.0, 10, 5, 3, 1.0, 1.0, 0.18, 5.556, 0.25},
        {2.0, 10, 5, 3, 1.0, 10.0, 0.1, 10.0, 0.25},     {2.0, 10, 5, 3, 1.0, 12.0, 0.083, 12.0, 0.5},
        {0.0, 10, 5, 0, 1.0, 1.0, 0.1, 5.0, 0.1},  // all-zero 2D field: default range
    };
    for (const auto& c : cases) {
        VizFrame frame;
        // The second row and all of v are zero, so the largest magnitude in the frame is exactly
        // max_mag.
        frame.extraData["u"] = Column::float64({c.max_mag, 0.0});
        frame.extraData["v"] = Column::float64({0.0, 0.0});
        frame.xExtent = c.x_extent;
        frame.yExtent = c.y_extent;
        frame.zExtent = c.z_extent;
        frame.xScaling = c.x_scaling;
        const Json out = qg::compute_scale_slider_config(frame, c.default_scale);
        ASSERT_EQ(out.size(), 3u);
        // Pins the order of the keys as well: they stay as inserted, whereas sorted keys would put
        // "max" first.
        EXPECT_EQ(out.begin().key(), "min");
        EXPECT_DOUBLE_EQ(out["min"].get<double>(), c.min) << c.max_mag << " " << c.default_scale;
        EXPECT_DOUBLE_EQ(out["max"].get<double>(), c.max) << c.max_mag << " " << c.default_scale;
        EXPECT_DOUBLE_EQ(out["step"].get<double>(), c.step) << c.max_mag << " " << c.default_scale;
    }
}

TEST(ScaleSlider, DefaultRangeWithoutUsableComponents) {
    // With v missing there is no magnitude to measure, so the fixed range 0.1 to 5.0 is used. Its
    // max still grows to hold the default scale, as 7.0 shows.
    VizFrame missing = frame_with({"u"}, 0.0);
    EXPECT_EQ(qg::compute_scale_slider_config(missing, 1.0),
              (Json{{"min", 0.1}, {"max", 5.0}, {"step", 0.1}}));
    EXPECT_EQ(qg::compute_scale_slider_config(missing, 7.0)["max"], 7.0);
    VizFrame not_finite;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both magnitudes here are unusable, one NaN and one infinite. Neither may reach the slider's
    // bounds, so the fixed range applies.
    not_finite.extraData["u"] = Column::float64({nan, std::numeric_limits<double>::infinity()});
    not_finite.extraData["v"] = Column::float64({0.0, 0.0});
    EXPECT_EQ(qg::compute_scale_slider_config(not_finite, 1.0)["max"], 5.0);
    // Here the components are good but the extents are NaN, which must lead to the same fixed
    // range and not to NaN bounds.
    VizFrame nan_extent = frame_with({"u", "v"}, 0.0);
    nan_extent.xExtent = nan;
    nan_extent.yExtent = nan;
    EXPECT_EQ(qg::compute_scale_slider_config(nan_extent, 1.0)["min"], 0.1);
}

TEST(QualityTiers, ValuesAtTheirThresholds) {
    struct Case {
        std::int64_t count;
        std::int64_t arrow, cone, probe, tube, steps;
    };
    // Neighbouring counts such as 6 and 7 or 1072 and 1073 sit on either side of a change, so
    // moving a threshold by one fails a row. Steps drop by 24 for each tenfold count up to 1000
    // (180, 156, 132, 108) and end at 48. Cone is arrow + 2 until it stops at 5; probe equals
    // arrow until it stops at 5. Counts below 1 act like 1, and the largest 64-bit count must not
    // overflow.
    const std::vector<Case> cases = {
        {-5, 14, 16, 14, 10, 180}, {0, 14, 16, 14, 10, 180},
        {1, 14, 16, 14, 10, 180},  {2, 14, 16, 14, 9, 173},
        {6, 14, 16, 14, 9, 161},   {7, 13, 15, 13, 8, 160},
        {10, 13, 15, 13, 8, 156},  {100, 10, 12, 10, 6, 132},
        {500, 8, 10, 8, 5, 115},   {1000, 7, 9, 7, 5, 108},
        {1001, 7, 9, 7, 5, 108},   {1072, 7, 9, 7, 5, 106},
        {1073, 7, 9, 7, 4, 106},   {1873, 6, 8, 6, 4, 94},
        {1874, 5, 7, 5, 4, 94},    {2000, 5, 7, 5, 4, 92},
        {2848, 5, 7, 5, 4, 84},    {2849, 4, 6, 5, 4, 84},
        {4328, 4, 6, 5, 4, 75},    {4329, 4, 5, 5, 4, 75},
        {5000, 4, 5, 5, 4, 72},    {10000, 4, 5, 5, 4, 56},
        {13938, 4, 5, 5, 4, 49},   {13939, 4, 5, 5, 4, 48},
        {100000, 4, 5, 5, 4, 48},  {std::numeric_limits<std::int64_t>::max(), 4, 5, 5, 4, 48},
    };
    for (const auto& c : cases) {
        const Json q = qg::compute_vtk_quality_settings(c.count);
        ASSERT_EQ(q.size(), 5u);
        std::vector<std::string> keys;
        for (auto it = q.begin(); it != q.end(); ++it) {
            keys.push_back(it.key());
            EXPECT_TRUE(it->is_number_integer()) << it.key();
        }
        // The order matters here too: sorted keys would put "streamline_steps" before
        // "tube_sides".
        EXPECT_EQ(keys, (std::vector<std::string>{"arrow_resolution", "cone_resolution", "probe_resolution",
                                                  "tube_sides", "streamline_steps"}));
        EXPECT_EQ(q["arrow_resolution"], c.arrow) << c.count;
        EXPECT_EQ(q["cone_resolution"], c.cone) << c.count;
        EXPECT_EQ(q["probe_resolution"], c.probe) << c.count;
        EXPECT_EQ(q["tube_sides"], c.tube) << c.count;
        EXPECT_EQ(q["streamline_steps"], c.steps) << c.count;
    }
}
