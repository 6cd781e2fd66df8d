// The HTML colour legend of choropleth maps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "region_frames.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace region_frames;
namespace rg = vexo::builder::construction::regionglyph;

// The five tick labels of a legend.
std::vector<std::string> ticks_of(const std::string& html) {
    // Relies on each `<span>` being written without attributes and without nesting; the legend's
    // other boxes are `<div>`s, so only tick labels are collected, in the order they stand.
    std::vector<std::string> out;
    // Resuming at `at + 1` keeps a tag from being found twice, and an empty label still counts as
    // a tick, so a blank one is returned as "" and keeps its place among the five.
    for (std::size_t at = html.find("<span>"); at != std::string::npos; at = html.find("<span>", at + 1)) {
        // The 6 is the length of `<span>`: for `<span>25</span>` at position 0 the closing tag is
        // at 8, and 8 - 0 - 6 leaves the two characters of "25".
        out.push_back(html.substr(at + 6, html.find("</span>", at) - at - 6));
    }
    return out;
}

// The region map's key reads its numbers as every key and axis does: short,
// from ten thousand by their unit, a year as written, never in exponent
// form above 1e-4.
TEST(ChoroplethLegend, TickLabelsFollowTheMapKeysRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pairs to keep together: 1250 and -2500 stay whole below ten thousand while 12500 becomes
    // 12.5k, and 0.0001234 stays decimal while a tenth of it turns to exponent form. Negative zero
    // loses its sign, NaN gives an empty label and infinity a word.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},         {-0.0, "0"},        {0.5, "0.5"},         {12.345, "12.35"},
        {99.95, "99.95"},   {999.4, "999"},     {1000, "1000"},       {1250, "1250"},
        {2014, "2014"},     {-2500, "-2500"},   {12500, "12.5k"},     {123456, "123k"},
        {5578868, "5.58M"}, {0.0001234, "0.00012"}, {0.00001234, "1.23e-5"}, {nan, ""}, {INFINITY, "inf"},
    };
    for (const auto& [value, label] : cases) EXPECT_EQ(rg::detail::tick_label(value), label) << value;
}

TEST(ChoroplethLegend, FiveTicksFromTheLowerToTheUpperBound) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The bounds are Json because a frame's `colorBounds` are, so a row may mix whole numbers,
    // fractions and NaN.
    struct Case {
        Json lo, hi;
        std::vector<std::string> ticks;
    };
    // Ticks stand at quarters of the span, and one rule serves a whole legend: 3125 reads 3.13k
    // beside 12.5k, though 1250 beside 5000 stays whole. Reversed bounds count downwards. With a
    // NaN upper bound even the first tick is blank, but with a NaN lower bound the last still
    // shows 7.
    const Case cases[] = {
        {0, 100, {"0", "25", "50", "75", "100"}},
        {0, 1, {"0", "0.25", "0.5", "0.75", "1"}},
        {0, 5000, {"0", "1250", "2500", "3750", "5000"}},
        {0, 2000, {"0", "500", "1000", "1500", "2000"}},
        {0, 22315472, {"0", "5.58M", "11.2M", "16.7M", "22.3M"}},
        {0, 12500, {"0", "3.13k", "6.25k", "9.38k", "12.5k"}},
        {-12500, 0, {"-12.5k", "-9.38k", "-6.25k", "-3.13k", "0"}},
        // A small span needs its decimals; a span small beside its values
        // needs all its digits.
        {1000.1, 1000.5, {"1000.1", "1000.2", "1000.3", "1000.4", "1000.5"}},
        {1000000, 1000400, {"1,000,000", "1,000,100", "1,000,200", "1,000,300", "1,000,400"}},
        {0.1, 0.9, {"0.1", "0.3", "0.5", "0.7", "0.9"}},
        {0.0, 0.0, {"0", "0", "0", "0", "0"}},
        {10, -10, {"10", "5", "0", "-5", "-10"}},
        {0, nan, {"", "", "", "", ""}},
        {nan, 7, {"", "", "", "", "7"}},
    };
    for (const Case& c : cases) {
        VizFrame frame = region_frame({}, {});
        frame.colorBounds = {c.lo, c.hi};
        // One band is enough here: the ticks come from the bounds, but an empty band list would
        // give no legend at all.
        const auto html = rg::_legend_html(frame, {{1, 2, 3}});
        ASSERT_TRUE(html.has_value());
        EXPECT_EQ(ticks_of(*html), c.ticks) << c.lo << " " << c.hi;
    }
}

TEST(ChoroplethLegend, CardTitleAndGradientExactly) {
    // The frame's own bounds are left alone, and the expected ticks 0 to 10 in steps of 2.5 come
    // from them.
    VizFrame frame = region_frame({}, {});
    frame.colorTitle = "Rate <%> & \"share\" it's";
    const auto html = rg::_legend_html(frame, {{65, 105, 225}, {220, 20, 60}});
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(*html,
              "<div style=\"background:rgba(33,33,33,0.85);color:#f5f5f5;padding:8px 12px;border-radius:6px;"
              "font-family:Inter Tight;font-size:12px;min-width:160px;\">"
              "<div style=\"font-weight:600;margin-bottom:4px;\">Rate &lt;%&gt; &amp; &quot;share&quot; it's</div>"
              "<div style=\"height:10px;border-radius:3px;background:linear-gradient(to right,"
              "rgb(65,105,225), rgb(220,20,60));\"></div>"
              "<div style=\"display:flex;justify-content:space-between;gap:8px;margin-top:4px;\">"
              "<span>0</span><span>2.5</span><span>5</span><span>7.5</span><span>10</span></div></div>");
    // An alpha item is ignored; an empty title keeps its box.
    frame.colorTitle = "";
    EXPECT_EQ(*rg::_legend_html(frame, {{65, 105, 225, 9}, {220, 20, 60, 9}}),
              *rg::_legend_html(frame, {{65, 105, 225}, {220, 20, 60}}));
    EXPECT_NE(rg::_legend_html(frame, {{1, 2, 3}})->find("margin-bottom:4px;\"></div>"), std::string::npos);
    // Without a colour channel (title "EMPTY") the title is left blank too.
    frame.colorTitle = "EMPTY";
    EXPECT_EQ(
        *rg::_legend_html(frame, {{1, 2, 3}}), *[&] {
            // The copy leaves `frame` with its title "EMPTY", so the two legends differ in nothing
            // but that title.
            VizFrame blank = frame;
            blank.colorTitle = "";
            return rg::_legend_html(blank, {{1, 2, 3}});
        }());
}

TEST(ChoroplethLegend, NothingWithoutColoursAndErrorsForBadInput) {
    VizFrame frame = region_frame({}, {});
    EXPECT_FALSE(rg::_legend_html(frame, {}).has_value());
    // A band needs three channels; two raise an error instead of being filled up, while a fourth
    // is merely ignored.
    EXPECT_THROW(rg::_legend_html(frame, {{1, 2}}), vexo::IndexError);
    // Only the lower bound is text and the band below is well formed, so the TypeError can come
    // from nothing but the bound.
    frame.colorBounds = {Json("low"), 1.0};
    EXPECT_THROW(rg::_legend_html(frame, {{1, 2, 3}}), vexo::TypeError);
}

}  // namespace
