// Axes and magnitude visual maps of the 2D vector-field figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "vexo/builder/construction/quiverglyph/figures/axes.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Json;
using vexo::builder::VizFrame;

namespace {

// Keys come back in the object's own order, so comparing with a list checks the order of the
// entries as well as their names, and fails on an extra key.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// Returns a reference to the theme's own tokens. A test that wants to change them has to take a
// copy first, as the missing-token case does.
const Json& tokens() {
    return vexo::builder::themes::get_echarts_theme_tokens(nullptr);
}

// A palette with known ends: whatever number of colours is sampled, the first should be black and
// the last white, and a reversal is easy to see.
VizFrame black_to_white() {
    VizFrame frame;
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = {"#000000", "#FFFFFF"}}));
    return frame;
}

// Stub series that carry nothing but their type, which is enough for sorting them into arrows,
// lines and others.
Json series_of(std::initializer_list<const char*> types) {
    Json out = Json::array();
    for (const char* type : types) out.push_back({{"type", type}});
    return out;
}

}  // namespace

TEST(VectorAxis, ThemedValueAxisWithoutRange) {
    const Json& t = tokens();
    Json x = qg::axis(t, "Longitude");
    // The list is complete, so it also shows that the axis comes without "min" and "max"; the
    // caller adds those.
    EXPECT_EQ(keys_of(x),
              (std::vector<std::string>{"type", "name", "scale", "nameLocation", "nameGap", "nameTextStyle",
                                        "axisLine", "axisTick", "axisLabel", "splitLine"}));
    EXPECT_EQ(x["type"], "value");
    EXPECT_EQ(x["name"], "Longitude");
    EXPECT_EQ(x["scale"], true);
    EXPECT_EQ(x["nameGap"], 40);
    // Themed values are compared with the tokens themselves, so a change of theme does not break
    // the test, while layout numbers such as the name gap are pinned.
    EXPECT_EQ(x["nameTextStyle"], (Json{{"color", t["axis_name"]},
                                        {"fontFamily", t["font_family"]},
                                        {"fontSize", t["font_size_axis_name"]}}));
    EXPECT_EQ(x["axisLine"], (Json{{"show", false}}));
    EXPECT_EQ(x["axisTick"], (Json{{"show", true}, {"lineStyle", {{"color", t["axis_line"]}}}}));
    EXPECT_EQ(x["axisLabel"], (Json{{"color", t["axis_label"]}, {"fontFamily", t["font_family"]}}));
    EXPECT_EQ(x["splitLine"],
              (Json{{"show", true}, {"lineStyle", {{"color", t["split_line"]}, {"opacity", 0.2}}}}));

    // Two calls give two mappings; setting a range on one leaves the other.
    Json y = qg::axis(t, "Latitude");
    x["min"] = 0.0;
    EXPECT_FALSE(y.contains("min"));
}

TEST(VectorAxis, TitleFromDataCannotBecomeAFunction) {
    // Text beginning with this marker is turned into a script function on the page. The first
    // check asks that the marker no longer takes effect, the second that the shared helper did the
    // work.
    const Json x = qg::axis(tokens(), "__JSFN__alert(1)");
    EXPECT_FALSE(vexo::builder::is_jsfn_text(x["name"].get<std::string>()));
    EXPECT_EQ(x["name"], vexo::builder::neutralize_text("__JSFN__alert(1)"));
}

TEST(VectorAxis, MissingTokenFails) {
    // Erases from a copy, leaving the shared tokens intact for the other tests. A missing token
    // has to raise an error instead of putting an empty colour into the axis.
    Json t = tokens();
    t.erase("split_line");
    EXPECT_THROW(qg::axis(t, "X"), vexo::KeyError);
}

TEST(VectorVisualMaps, BaseEntryFollowsTheThemeGeometryAndPalette) {
    const VizFrame frame = black_to_white();
    const Json maps = qg::build_2d_visualmaps(series_of({"custom"}), 0.5, 4.0, frame, tokens(),
                                              {.has_custom_arrows = true});
    ASSERT_EQ(maps.size(), 1u);
    const Json& m = maps[0];
    EXPECT_EQ(keys_of(m), (std::vector<std::string>{"type", "min", "max", "calculable", "orient", "align",
                                                    "right", "top", "itemWidth", "itemHeight", "precision",
                                                    "inRange", "textStyle", "show", "dimension"}));
    EXPECT_EQ(m["type"], "continuous");
    EXPECT_EQ(m["min"], 0.5);
    EXPECT_EQ(m["max"], 4.0);
    EXPECT_EQ(m["calculable"], true);
    EXPECT_EQ(m["orient"], "vertical");
    EXPECT_EQ(m["align"], "right");
    EXPECT_EQ(m["right"], 20);
    EXPECT_EQ(m["top"], "middle");
    EXPECT_EQ(m["itemWidth"], 28);
    EXPECT_EQ(m["itemHeight"], 400);
    EXPECT_EQ(m["precision"], 2);
    const Json& colors = m["inRange"]["color"];
    // The two palette colours are sampled to 32 steps, with both ends kept.
    ASSERT_EQ(colors.size(), 32u);
    EXPECT_EQ(colors.front(), "#000000");
    EXPECT_EQ(colors.back(), "#FFFFFF");
    EXPECT_EQ(m["textStyle"], (Json{{"color", tokens()["visualmap_text"]},
                                    {"fontFamily", tokens()["font_family"]},
                                    {"fontSize", tokens()["font_size_base"]}}));
    EXPECT_EQ(m["show"], true);
    // Arrow rows are [x, y, u, v, magnitude], so index 4 is the magnitude. Without a seriesIndex
    // ECharts applies the map to every series, which suits a figure with a single kind of data.
    EXPECT_EQ(m["dimension"], 4);
    EXPECT_FALSE(m.contains("seriesIndex"));
}

TEST(VectorVisualMaps, FlippedPaletteRunsBackwardsWithTheSameRange) {
    const VizFrame frame = black_to_white();
    const Json plain = qg::build_2d_visualmaps(series_of({"custom"}), 0.0, 1.0, frame, tokens(),
                                               {.has_custom_arrows = true});
    const Json flipped = qg::build_2d_visualmaps(series_of({"custom"}), 0.0, 1.0, frame, tokens(),
                                                 {.has_custom_arrows = true, .flip_palette = true});
    // Only the colours are turned round: the value 0 now shows white and 1 shows black, while min
    // and max stay in ascending order.
    Json reversed = plain[0]["inRange"]["color"];
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(flipped[0]["inRange"]["color"], reversed);
    EXPECT_EQ(flipped[0]["min"], 0.0);
    EXPECT_EQ(flipped[0]["max"], 1.0);
}

TEST(VectorVisualMaps, EntriesFollowTheSeriesThatCarryMagnitudes) {
    struct Case {
        const char* name;
        Json series;
        qg::VisualMapFlags flags;
        // (show, dimension, seriesIndex or null) per entry
        std::vector<std::tuple<bool, Json, Json>> entries;
    };
    // Static lines keep their magnitude under "value", arrows and flow in column 4. When static
    // lines share the figure with either, one map cannot serve both, so there is a shown map for
    // column 4 and a hidden one for "value", each naming its series by position. The shown map
    // comes first even if the lines do: for lines then arrows it names [1], the hidden one [0].
    // Series of other types, like the scatter, are claimed by neither, and a map left with no
    // series is dropped.
    const std::vector<Case> cases = {
        {"arrows only", series_of({"custom"}), {.has_custom_arrows = true}, {{true, 4, nullptr}}},
        {"animated lines", series_of({"flowGL"}), {.has_flow = true}, {{true, 4, nullptr}}},
        {"animated lines and arrows",
         series_of({"flowGL", "custom"}),
         {.has_flow = true, .has_custom_arrows = true},
         {{true, 4, nullptr}}},
        {"static lines only", series_of({"lines"}), {.has_static_lines = true}, {{true, "value", nullptr}}},
        {"no flag", series_of({"custom"}), {}, {{true, 4, nullptr}}},
        {"split, lines first",
         series_of({"lines", "custom"}),
         {.has_static_lines = true, .has_custom_arrows = true},
         {{true, 4, Json::array({1})}, {false, "value", Json::array({0})}}},
        {"split with a probe series between",
         series_of({"custom", "scatter", "lines", "lines"}),
         {.has_static_lines = true, .has_custom_arrows = true},
         {{true, 4, Json::array({0})}, {false, "value", Json::array({2, 3})}}},
        {"split without arrow series",
         series_of({"lines"}),
         {.has_static_lines = true, .has_custom_arrows = true},
         {{false, "value", Json::array({0})}}},
        {"split with neither kind", series_of({"scatter"}), {.has_flow = true, .has_static_lines = true}, {}},
    };
    const VizFrame frame = black_to_white();
    for (const auto& c : cases) {
        const Json maps = qg::build_2d_visualmaps(c.series, 1.0, 2.0, frame, tokens(), c.flags);
        // Has to stop the test on a mismatch, since the loop below indexes the expected entries by
        // the position of the map.
        ASSERT_EQ(maps.size(), c.entries.size()) << c.name;
        for (std::size_t i = 0; i < maps.size(); ++i) {
            const auto& [show, dimension, index] = c.entries[i];
            EXPECT_EQ(maps[i]["show"], show) << c.name;
            EXPECT_EQ(maps[i]["dimension"], dimension) << c.name;
            // A null in the table stands for an absent key, not for a key holding null.
            if (index.is_null())
                EXPECT_FALSE(maps[i].contains("seriesIndex")) << c.name;
            else
                EXPECT_EQ(maps[i]["seriesIndex"], index) << c.name;
            // The hidden map needs its colours too, as it still paints the static lines.
            EXPECT_EQ(maps[i]["inRange"]["color"].size(), 32u) << c.name;
        }
    }
}

TEST(VectorVisualMaps, EmptySeriesNeedsNoPaletteOtherwiseAPaletteIsRequired) {
    // This frame's palette pointer is left null. With no series the function returns an empty list
    // before it needs the palette, even with the flags of a split figure; with one series the
    // missing palette is an error.
    VizFrame without_palette;
    EXPECT_EQ(qg::build_2d_visualmaps(Json::array(), 0.0, 1.0, without_palette, tokens(),
                                      {.has_flow = true, .has_static_lines = true}),
              Json::array());
    EXPECT_THROW(qg::build_2d_visualmaps(series_of({"custom"}), 0.0, 1.0, without_palette, tokens(),
                                         {.has_custom_arrows = true}),
                 vexo::AttributeError);
    // In the split case a series without a type is an error.
    EXPECT_THROW(qg::build_2d_visualmaps(Json::array({Json::object()}), 0.0, 1.0, black_to_white(), tokens(),
                                         {.has_static_lines = true, .has_custom_arrows = true}),
                 vexo::KeyError);
}
