// The violin drawing function run in Node.js the way ECharts calls it: once
// per data item in one render pass, sharing the pass's context, over a
// category axis where category c sits at 100 × c and values at −10 × v.
// Each case reports, per item, either nothing or the polygon's point count,
// its centre across the category and its largest half-width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "../node_run.hpp"
#include "box_frames.hpp"
#include "vexo/core/jsontext.hpp"

namespace {

using namespace box_frames;

constexpr std::string_view kHarness = R"JS(
'use strict';
function run(program, c) {
  const render = new Function('params', 'api', program);
  const context = {};
  const out = [];
  const value = (dim, i) => c.data[i][dim];
  for (let i = 0; i < c.data.length; i++) {
    const api = {
      value: (dim, j) => value(dim, j === undefined ? i : j),
      coord: (p) => c.horizontal ? [-10 * p[0], 100 * p[1]] : [100 * p[0], -10 * p[1]],
      visual: () => '#123456',
    };
    const params = {context, itemPayload: c.payload, dataInsideLength: c.data.length, dataIndexInside: i};
    const shape = render(params, api);
    if (shape === null || shape === undefined) { out.push(null); continue; }
    const pts = shape.children[0].shape.points;
    const across = pts.map((p) => c.horizontal ? p[1] : p[0]);
    const lo = Math.min(...across), hi = Math.max(...across);
    out.push({points: pts.length, centre: (lo + hi) / 2, half: (hi - lo) / 2,
              fill: shape.children[0].style.fill, same: shape.children[1].shape.points === pts});
  }
  return out;
}
const results = {};
for (const name of Object.keys(cases)) results[name] = run(programs[cases[name].horizontal ? 1 : 0], cases[name]);
console.log(JSON.stringify(results));
)JS";

bool have_node() {
    return std::system("command -v node >/dev/null 2>&1") == 0;
}

// Runs the harness over the two drawing functions and the cases, in a new
// file of its own that is removed afterwards.
Json run_cases(const Json& cases) {
    const auto body = [](bool horizontal) {
        std::string text = wg::violin_render_item_js(horizontal);
        return text.substr(std::string_view("__JSFN__").size());
    };
    const std::string out = node_run::run_node("const programs = " +
                                               Json::array({body(false), body(true)}).dump() +
                                               ";\nconst cases = " + cases.dump() + ";\n" + std::string(kHarness));
    const Json parsed = Json::parse(out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << out;
    return parsed;
}

Json payload(Json bins, double scale = 0.9) {
    Json out = {{"bandWidthScale", scale}, {"areaOpacity", 0.35}, {"strokeWidth", 2}};
    if (!bins.is_null()) out["binCount"] = std::move(bins);
    return out;
}

TEST(ViolinScript, BinsWidthsSlotsAndGroupsTooSmallToDraw) {
    if (!have_node()) GTEST_SKIP() << "Node.js is not available";
    // Items [category, value, subgroup].
    const Json spread = Json::parse("[[0,1,0],[0,2,0],[0,2.5,0],[0,3,0],[0,5,0]]");
    const Json cases = {
        // Bin counts: as given, at least 8, 64 when missing or no number;
        // a polygon runs up one side and down the other.
        {"bins16", {{"data", spread}, {"payload", payload(16)}}},
        {"bins3", {{"data", spread}, {"payload", payload(3)}}},
        {"binsUnset", {{"data", spread}, {"payload", payload(nullptr)}}},
        {"binsText", {{"data", spread}, {"payload", payload("many")}}},
        // Widths: the category's 100 less a fifth and 2 pixels (the room
        // ECharts gives a category's boxes), half of it, times the
        // band-width scale, at the densest bin.
        {"scale09", {{"data", spread}, {"payload", payload(64, 0.9)}}},
        {"scale05", {{"data", spread}, {"payload", payload(64, 0.5)}}},
        // Slots: two subgroups in category 1 stand side by side around its
        // centre, as ECharts lays out two boxplot series (a gap of 0.3 of
        // a share between them); subgroup 1's violin comes first in the
        // data but takes the second slot.
        {"slots",
         {{"data", Json::parse("[[1,1,1],[1,4,1],[1,2,0],[1,3,0],[1,6,0]]")}, {"payload", payload(32)}}},
        // Groups of one value, or of one value repeated: nothing to draw.
        {"oneValue", {{"data", Json::parse("[[0,4,0],[1,1,0],[1,2,0]]")}, {"payload", payload(16)}}},
        {"sameValue", {{"data", Json::parse("[[0,4,0],[0,4,0],[0,4,0]]")}, {"payload", payload(16)}}},
        // Horizontal: categories on y, the width across y.
        {"horizontal", {{"data", spread}, {"payload", payload(16)}, {"horizontal", true}}},
    };
    const Json r = run_cases(cases);
    ASSERT_TRUE(r.is_object()) << r;

    // Only a group's first item draws, with the series colour on both outlines.
    for (const char* name : {"bins16", "scale09", "horizontal"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(r[name].size(), 5u);
        EXPECT_EQ(r[name][0]["fill"], "#123456");
        EXPECT_EQ(r[name][0]["same"], true);
        for (std::size_t i = 1; i < 5; ++i) EXPECT_TRUE(r[name][i].is_null()) << i;
    }
    EXPECT_EQ(r["bins16"][0]["points"], 32);
    EXPECT_EQ(r["bins3"][0]["points"], 16);
    EXPECT_EQ(r["binsUnset"][0]["points"], 128);
    EXPECT_EQ(r["binsText"][0]["points"], 128);

    EXPECT_NEAR(r["scale09"][0]["half"].get<double>(), 35.1, 1e-9);  // 78 / 2 × 0.9
    EXPECT_NEAR(r["scale05"][0]["half"].get<double>(), 19.5, 1e-9);
    EXPECT_NEAR(r["scale09"][0]["centre"].get<double>(), 0.0, 1e-9);
    EXPECT_NEAR(r["horizontal"][0]["half"].get<double>(), 35.1, 1e-9);
    EXPECT_NEAR(r["horizontal"][0]["centre"].get<double>(), 0.0, 1e-9);

    // Two boxes' room of 78 with a gap of 78 / 2 × 0.3 between them,
    // centred on 100.
    const double gap = 78.0 / 2 * 0.3, band = (78.0 - gap) / 2;
    const Json& slots = r["slots"];
    ASSERT_EQ(slots.size(), 5u);
    EXPECT_NEAR(slots[0]["centre"].get<double>(), 100.0 - 39.0 + band / 2 + gap + band, 1e-9);  // subgroup 1
    EXPECT_NEAR(slots[2]["centre"].get<double>(), 100.0 - 39.0 + band / 2, 1e-9);               // subgroup 0
    EXPECT_NEAR(slots[0]["half"].get<double>(), band / 2 * 0.9, 1e-9);
    for (const std::size_t i : {1u, 3u, 4u}) EXPECT_TRUE(slots[i].is_null()) << i;

    // A lone value in category 0 draws nothing; category 1 beside it does.
    ASSERT_EQ(r["oneValue"].size(), 3u);
    EXPECT_TRUE(r["oneValue"][0].is_null());
    EXPECT_EQ(r["oneValue"][1]["points"], 32);
    EXPECT_NEAR(r["oneValue"][1]["centre"].get<double>(), 100.0, 1e-9);
    EXPECT_TRUE(r["oneValue"][2].is_null());
    EXPECT_EQ(r["sameValue"], Json::parse("[null, null, null]"));
}

// Every polygon a drawing function gives over a series' items, run the
// way ECharts runs it (one call per item in one pass, a shared context, no
// payload: ECharts hands none over; category c at 100 × c and values at
// −10 × v), items that draw nothing left out.
constexpr std::string_view kPolygonHarness = R"JS(
'use strict';
function polygons(program, c) {
  const render = new Function('params', 'api', program);
  const context = {};
  const out = [];
  for (let i = 0; i < c.data.length; i++) {
    const api = {
      value: (dim, j) => c.data[j === undefined ? i : j][dim],
      coord: (p) => c.horizontal ? [-10 * p[0], 100 * p[1]] : [100 * p[0], -10 * p[1]],
      visual: () => '#123456',
    };
    const params = {context, dataInsideLength: c.data.length, dataIndexInside: i, dataIndex: i};
    const shape = render(params, api);
    out.push(shape ? shape.children[0].shape.points : null);
  }
  return out.filter((p) => p !== null);
}
console.log(JSON.stringify({host: polygons(programs.host, sides.host), page: polygons(programs.page, sides.page)}));
)JS";

// A series' items as the harness reads them: the category text as its
// position on the category axis.
Json numbered_items(const Json& option, const Json& series, bool horizontal) {
    const Json& axis = option[horizontal ? "yAxis" : "xAxis"]["data"];
    Json out = Json::array();
    for (const Json& item : series["data"]) {
        Json value = item["value"];
        value[0] = std::find(axis.begin(), axis.end(), value[0]) - axis.begin();
        out.push_back(std::move(value));
    }
    return out;
}

// A page draws each violin from the curve estimated before the page is
// written, a host's option from every value: for categories of markup and
// a NaN, colour subgroups, lying violins, groups too small to draw and
// many values, both drawing functions give the same polygons, point by
// point (the curves keep a millionth of a violin's width), and the page's
// option is the host's but for its violin series (and its entry
// animation, which it leaves out). One item per violin reaches the page.
TEST(ViolinScript, ThePageDrawsFromItsCurvesWhatTheValuesDraw) {
    if (!have_node()) GTEST_SKIP() << "Node.js is not available";
    const double nan = std::nan("");
    struct Case {
        std::string name;
        VizFrame frame;
        std::size_t violins;
        bool horizontal = false;
    };
    std::vector<Case> cases;
    {
        VizFrame frame = category_frame({"<b>a</b>", "b \"q\"", "\u00e9t\u00e9", "d"}, {0, 0, 1, 1, 2, 2, 2, 0, 3, 3},
                                        {1.5, nan, -2, 1e3, 0.1 + 0.2, 3, 4, 5e-3, 7, 7});
        frame.mark = box_mark(true, false);
        cases.push_back({"categories, one of one value repeated", frame, 3});
        color_groups(frame, {1, 0, 1, 1, 1, 0, 0, 0, 1, 0}, {"x</script>", "y"});
        cases.push_back({"subgroups, one of one value", frame, 2});
        frame.mark = box_mark(true, true);
        cases.push_back({"lying subgroups", frame, 2, true});
    }
    {
        std::vector<double> codes(30000), values(30000), colours(30000);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            codes[i] = static_cast<double>(i % 3);
            colours[i] = static_cast<double>(i / 7 % 2);
            values[i] = i % 101 == 0 ? nan : std::sqrt(static_cast<double>(i)) / 7 + (i % 5 == 0 ? 40.0 : 0.0);
        }
        VizFrame frame = category_frame({"a", "b", "c"}, codes, values);
        frame.mark = box_mark(true, false);
        color_groups(frame, colours, {"p", "q"});
        cases.push_back({"many values", frame, 6});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool horizontal = c.horizontal;
        Json host = option_of(wg::_process_violin_echarts(c.frame, State()));
        State page_state;
        page_state.set_object(vexo::DEFERRED_ARRAYS_KEY, std::make_shared<vexo::DeferredArrays>());
        Json page = option_of(wg::_process_violin_echarts(c.frame, page_state));
        const Json& page_violins = page["series"][0];
        const Json& host_violins = host["series"][0];
        ASSERT_TRUE(page_violins["data"].is_array());
        EXPECT_EQ(page_violins["data"].size(), c.violins);
        const Json sides = {
            {"host", {{"data", numbered_items(host, host_violins, horizontal)}, {"horizontal", horizontal}}},
            {"page", {{"data", numbered_items(page, page_violins, horizontal)}, {"horizontal", horizontal}}},
        };
        const auto body = [](const Json& text) { return text.get<std::string>().substr(8); };
        const Json programs = {{"host", body(host_violins["renderItem"])}, {"page", body(page_violins["renderItem"])}};
        const std::string out = node_run::run_node("const programs = " + programs.dump() + ";\nconst sides = " +
                                                   sides.dump() + ";\n" + std::string(kPolygonHarness));
        const Json drawn = Json::parse(out, nullptr, false);
        ASSERT_TRUE(drawn.is_object()) << out;
        ASSERT_EQ(drawn["host"].size(), c.violins);
        ASSERT_EQ(drawn["page"].size(), c.violins);
        for (std::size_t v = 0; v < c.violins; ++v) {
            const Json& a = drawn["host"][v];
            const Json& b = drawn["page"][v];
            ASSERT_EQ(a.size(), 128u);
            ASSERT_EQ(b.size(), a.size());
            double widest = 0.0;
            for (std::size_t k = 0; k < a.size(); ++k) widest = std::max(widest, std::fabs(a[k][horizontal ? 1 : 0].get<double>()));
            for (std::size_t k = 0; k < a.size(); ++k) {
                for (int d = 0; d < 2; ++d) {
                    EXPECT_NEAR(b[k][d].get<double>(), a[k][d].get<double>(), 1e-6 * std::max(widest, 1.0))
                        << "violin " << v << ", point " << k;
                }
            }
        }
        // The rest of the option is the host's, drawn without the entry
        // animation.
        EXPECT_EQ(page["animation"], false);
        page.erase("animation");
        page["series"].erase(0);
        host["series"].erase(0);
        EXPECT_EQ(page, host);
    }
}

}  // namespace
