// Colour scales: made from a palette, sampled at their ends, middle and
// stops, and the grey and error cases.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "vexo/builder/construction/quiverglyph/sampling/colorscale.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Json;

namespace {

// Builds the [position, colour] pairs in the order given, without sorting or checking, so cases
// can hold repeated positions and malformed colours.
Json scale(std::vector<std::pair<double, std::string>> stops) {
    Json out = Json::array();
    for (auto& [p, c] : stops) out.push_back(Json::array({p, c}));
    return out;
}

}  // namespace

// Eleven colours land on the positions 0, 0.1 and so on to 1. The two end colours differ, so a
// flipped palette that was honoured would give another scale.
TEST(ColorScale, FromAPaletteElevenStopsFlipIgnored) {
    const std::vector<std::string> hex = {"#FF000A", "#000000", "#111111", "#222222", "#333333", "#444444",
                                          "#555555", "#666666", "#777777", "#888888", "#0000FF"};
    vexo::models::ColorPalette plain({.id = 1, .colors = hex});
    vexo::models::ColorPalette flipped({.id = 1, .flipped = true, .colors = hex});
    const Json s = qg::palette_to_colorscale(plain);
    ASSERT_EQ(s.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(s[i][0].get<double>(), static_cast<double>(i) / 10);
    EXPECT_EQ(s[0][1], "rgb(255,0,10)");
    // Hex 44 is 4 * 16 + 4 = 68. This stop sits exactly at 0.5, so sampling there returns it
    // unblended.
    EXPECT_EQ(s[5][1], "rgb(68,68,68)");
    EXPECT_EQ(s[10][1], "rgb(0,0,255)");
    EXPECT_EQ(qg::palette_to_colorscale(flipped), s);
    EXPECT_EQ(qg::sample_colorscale(s, 0.0), "rgb(255,0,10)");
    EXPECT_EQ(qg::sample_colorscale(s, 1.0), "rgb(0,0,255)");
    EXPECT_EQ(qg::sample_colorscale(s, 0.5), "rgb(68,68,68)");
}

TEST(ColorScale, EndsMiddleAndStops) {
    const Json bw = scale({{0.0, "rgb(0,0,0)"}, {1.0, "rgb(255,255,255)"}});
    struct Case {
        Json s;
        double t;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first segment whose closed range holds t decides, so at a repeated position the earlier
    // stop wins. If no segment holds t, as for 0.1 on a scale starting at 0.2, the last stop
    // answers. Halfway to rgb(1,3,5) the channels 0.5, 1.5 and 2.5 become 0, 2 and 2. The fraction
    // in 10.9 is cut off, 300 and -5 are not clamped, and text not starting with a lower-case rgb
    // counts as black. An empty or non-array scale gives grey.
    const std::vector<Case> cases = {
        {bw, 0.0, "rgb(0,0,0)"},
        {bw, 1.0, "rgb(255,255,255)"},
        {bw, 0.5, "rgb(128,128,128)"},
        {bw, -3.0, "rgb(0,0,0)"},
        {bw, 7.0, "rgb(255,255,255)"},
        {bw, nan, "rgb(255,255,255)"},  // no segment holds NaN: the last stop
        {scale({{0.0, "rgb(0,0,0)"}, {1.0, "rgb(1,3,5)"}}), 0.5, "rgb(0,2,2)"},  // halves to even
        {scale({{0.0, "rgb(0,0,0)"}, {0.5, "rgb(10,20,30)"}, {0.5, "rgb(90,90,90)"}, {1.0, "rgb(0,0,0)"}}),
         0.5, "rgb(10,20,30)"},
        {scale({{0.5, "rgb(1,1,1)"}, {0.5, "rgb(2,2,2)"}, {1.0, "rgb(3,3,3)"}}), 0.5, "rgb(1,1,1)"},
        {scale({{0.2, "rgb(1,1,1)"}, {1.0, "rgb(9,9,9)"}}), 0.1, "rgb(9,9,9)"},
        {scale({{0.3, "rgb(4,5,6)"}}), 0.9, "rgb(4,5,6)"},
        {scale({{0.0, "rgb(10.9, 20 ,30)"}, {1.0, "#FFFFFF"}}), 0.0, "rgb(10,20,30)"},
        {scale({{0.0, "RGB(1,2,3)"}, {1.0, " rgb(1,2,3)"}}), 0.5, "rgb(0,0,0)"},
        {scale({{0.0, "rgb(300,-5,0)"}, {1.0, "rgb(0,0,0)"}}), 0.0, "rgb(300,-5,0)"},
        {Json::array(), 0.5, "rgb(128,128,128)"},
        {Json("Viridis"), 0.5, "rgb(128,128,128)"},
        {Json(nullptr), 0.5, "rgb(128,128,128)"},
    };
    for (const auto& c : cases) EXPECT_EQ(qg::sample_colorscale(c.s, c.t), c.expected) << c.s << " " << c.t;
}

TEST(ColorScale, MalformedScalesThrow) {
    // Unlike upper-case RGB, which reads as black, a colour with an alpha channel is an error, and
    // so is one with too few channels.
    EXPECT_THROW(qg::sample_colorscale(scale({{0.0, "rgb(0,0,0)"}, {1.0, "rgba(1,2,3,4)"}}), 0.1),
                 vexo::ValueError);
    EXPECT_THROW(qg::sample_colorscale(scale({{0.0, "rgb(0,0)"}, {1.0, "rgb(1,1,1)"}}), 0.5),
                 vexo::ValueError);
    // A stop without a colour, or with a number in its place, is a TypeError even when it is the
    // only stop.
    EXPECT_THROW(qg::sample_colorscale(Json::array({Json::array({0.0})}), 0.5), vexo::TypeError);
    EXPECT_THROW(qg::sample_colorscale(Json::array({Json::array({0.0, 5})}), 0.5), vexo::TypeError);
}

TEST(ColorScale, ChannelsFromZeroToOne) {
    const Json bw = scale({{0.0, "rgb(0,0,0)"}, {1.0, "rgb(255,255,255)"}});
    EXPECT_EQ(qg::colorscale_rgb(bw, 0.0), (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(qg::colorscale_rgb(bw, 1.0), (std::array<double, 3>{1.0, 1.0, 1.0}));
    // 51 / 255 = 0.2 and 102 / 255 = 0.4. A lone stop answers for t = 0.4 although it sits at 0.
    EXPECT_EQ(qg::colorscale_rgb(scale({{0.0, "rgb(51,102,0)"}}), 0.4),
              (std::array<double, 3>{0.2, 0.4, 0.0}));
    EXPECT_EQ(qg::colorscale_rgb(Json::array(), 0.5),
              (std::array<double, 3>{128 / 255.0, 128 / 255.0, 128 / 255.0}));
    // The errors of the sampling pass through unchanged; only an unusable scale as a whole turns
    // grey.
    EXPECT_THROW(qg::colorscale_rgb(scale({{0.0, "rgb(0,0)"}, {1.0, "rgb(1,1,1)"}}), 0.5), vexo::ValueError);
}
