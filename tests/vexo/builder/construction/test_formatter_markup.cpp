// Markup from the data never runs in a chart: every module's option is
// built from frames with markup in each title, label and category, and each
// function text of the option runs in Node.js with markup (or a code that
// looks such a label up) in every slot of its parameters. A tooltip
// formatter returns HTML, which may hold only its own tags; a label, legend,
// axis or value formatter returns text, drawn as it is (ECharts escapes
// what a valueFormatter returns), which must not hold HTML entities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "dotglyph/point_frames.hpp"
#include "isoglyph/contour_frames.hpp"
#include "latticeglyph/grid_frames.hpp"
#include "mark_frames.hpp"
#include "node_run.hpp"
#include "quiverglyph/figures/field_fixtures.hpp"
#include "sheetglyph/surface_frames.hpp"
#include "traceglyph/line_frames.hpp"
#include "vexo/builder/construction/binglyph/binglyph.hpp"
#include "vexo/builder/construction/columnglyph/columnglyph.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/builder/construction/ohlcglyph/ohlcglyph.hpp"
#include "vexo/builder/construction/quiverglyph/figures/echarts2d.hpp"
#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "whiskerglyph/box_frames.hpp"

namespace {

using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;
namespace vc = vexo::builder::construction;
using vc::ConstructionResult;

// The same text as MARKUP in the harness, which searches the results for it, so the two must
// change together. Labels with a suffix, such as M + "b", stay distinct but still contain the
// whole markup.
const std::string M = "<img src=x onerror=alert(1)>";

// The checks, in Node.js, over `options` (name -> ECharts option). For each
// option: every function text with its path, where its result goes
// ("html", "text" or "drawing"), how often it ran without an error, the
// results that hold foreign markup or HTML entities, and whether some
// result shows the markup (escaped in HTML, as written in text); then the
// plain texts of the option outside tooltips that are HTML-escaped (they
// would show "&lt;" on the canvas).
constexpr std::string_view kHarness = R"JS(
'use strict';
const MARKUP = '<img src=x onerror=alert(1)>';
const MARKER = '<span style="display:inline-block;background-color:#5470c6;"></span>';
const OWN_TAGS = ['<b>', '</b>', '<br/>', MARKER];
const ENTITY = /&(lt|gt|amp|quot|#x27);/;

function walk(value, path, onText) {
  if (typeof value === 'string') {
    onText(value, path);
  } else if (value !== null && typeof value === 'object') {
    for (const key of Object.keys(value)) walk(value[key], path.concat(key), onText);
  }
}

function sinkOf(path) {
  const last = path[path.length - 1];
  if (last === 'renderItem') return 'drawing';
  if (last === 'valueFormatter') return 'text';
  if (last === 'formatter') return path.includes('tooltip') ? 'html' : 'text';
  return 'unknown';
}

// Item parameters with the markup in every slot, then with the codes 0 to
// 4 in the value slots; each with its data as an array and as an object.
function itemParams() {
  const out = [];
  for (const slot of [MARKUP, 0, 1, 2, 3, 4]) {
    const value = [slot, slot, slot, slot, slot];
    const item = {componentType: 'series', seriesType: 'custom', seriesIndex: 0, seriesName: MARKUP,
                  name: MARKUP, dataIndex: 0, color: '#5470c6', marker: MARKER, value: value, data: value};
    out.push(item, Object.assign({}, item, {data: {name: MARKUP, value: value}}));
  }
  return out;
}

function check(option) {
  const found = [];
  const escapedTexts = [];
  walk(option, [], function (text, path) {
    if (text.lastIndexOf('__JSFN__', 0) === 0) {
      found.push({path: path, fn: new Function('params', 'api', text.slice(8))});
    } else if (!path.includes('tooltip') && ENTITY.test(text)) {
      escapedTexts.push(path.join('.') + ' = ' + text);
    }
  });
  const functions = found.map(function (f) {
    const sink = sinkOf(f.path);
    const report = {path: f.path.join('.'), sink: sink, ran: 0, faults: [], shows: false};
    if (sink === 'drawing' || sink === 'unknown') return report;
    const args = [];
    for (const item of itemParams()) args.push(item, [item]);
    if (sink === 'text') args.push(MARKUP, 1234.5, null);
    for (const arg of args) {
      let result;
      try {
        result = f.fn(arg, undefined);
      } catch (failure) {
        continue;
      }
      report.ran += 1;
      const text = String(result);
      if (sink === 'html') {
        let rest = text;
        for (const tag of OWN_TAGS) rest = rest.split(tag).join('');
        if (rest.indexOf('<') >= 0) report.faults.push(text);
        if (text.indexOf('&lt;img') >= 0) report.shows = true;
      } else {
        if (ENTITY.test(text)) report.faults.push(text);
        if (text.indexOf(MARKUP) >= 0) report.shows = true;
      }
    }
    report.faults = report.faults.slice(0, 2);
    return report;
  });
  return {functions: functions, escapedTexts: escapedTexts.slice(0, 3)};
}

const out = {};
for (const name of Object.keys(options)) out[name] = check(options[name]);
console.log(JSON.stringify(out));
)JS";

using node_run::have_node;

// Runs the harness over the options; the program goes to a new file of its
// own, which is removed afterwards.
Json run_harness(const Json& options) {
    // The harness reads a constant named options, so its declaration has to come first in the
    // program. The last argument of dump writes non-ASCII characters as escapes, so the option
    // text stays plain ASCII whatever the labels hold.
    const std::string out = node_run::run_node("const options = " + options.dump(-1, ' ', true) + ";\n" +
                                               std::string(kHarness));
    // With exceptions turned off, output that is not JSON gives a discarded value, and the
    // expectation below prints what came back. One function text with a syntax error is enough for
    // that: the harness compiles the texts outside its try block, so the whole program ends.
    const Json parsed = Json::parse(out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << out;
    return parsed;
}

// Takes the option out of a builder's result. std::get throws when the result holds another
// alternative, so such a result fails the test here.
Json option_of(const ConstructionResult& result) {
    return std::get<Json>(result.object);
}

// ---- The frames, markup in every text

VizFrame point_frame() {
    VizFrame frame = point_frames::frame_of({0, 1, 2, 0}, {1.5, 2, 3, 4});
    frame.xTitle = frame.yTitle = M;
    return frame;
}

// Categories on x and colour groups, every label markup.
VizFrame categorical_points() {
    VizFrame frame = point_frame();
    // The x values 0, 1, 2, 0 now count as codes into the three labels, so each label belongs to
    // at least one row.
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = {M, M + "b", M + "c"};
    point_frames::discrete_colors(frame, {0, 1, 1, 0}, {M, M + "2"});
    frame.colorTitle = M;
    return frame;
}

// Six rows fill each cell of a grid of three columns and two rows once. The colour is twice y, so
// only the values 0 and 2 occur. Without discrete, the markup sits in the three titles alone.
VizFrame grid_frame(bool discrete) {
    VizFrame frame = grid_frames::frame_of({0, 0, 1, 2, 2, 1}, {0, 1, 1, 0, 1, 0}, {0, 2, 2, 0, 2, 0});
    frame.xTitle = frame.yTitle = frame.colorTitle = M;
    if (discrete) {
        frame.isXDiscrete = frame.isYDiscrete = true;
        frame.xDiscreteLabels = {M, M + "b", M + "c"};
        frame.yDiscreteLabels = {M, M + "y"};
        frame.useDiscreteColor = true;
        // The keys are the colour values themselves, not positions in a list: 0 and 2 have a
        // label, 1 has none. The harness passes the codes 0 to 4, so a formatter also meets codes
        // without a label.
        frame.labelToColor[Json(0)] = M;
        frame.labelToColor[Json(2)] = M + "2";
    }
    return frame;
}

// In the first row y is below z (10 and 11), in the second above it (11 and 10), so there is one
// candle in each direction. The high and low values, 12 and 9, then 13 and 8, enclose both.
VizFrame candle_frame() {
    VizFrame frame;
    frame.markType = "Candle";
    frame.x = Column::float64({0.5, 1.5});
    frame.y = Column::float64({10, 11});
    frame.z = Column::float64({11, 10});
    frame.extraData["high"] = Column::float64({12, 13});
    frame.extraData["low"] = Column::float64({9, 8});
    frame.extraData["high_title"] = M;
    frame.xTitle = frame.yTitle = frame.zTitle = M;
    frame.vizName = M;
    frame.colorTitle = "EMPTY";
    return frame;
}

// Three rows per category with alternating colour codes, so both groups occur in both categories:
// the first has the values 1 and 3 in group 0 and the value 2 in group 1.
VizFrame box_frame(bool violin) {
    VizFrame frame = box_frames::category_frame({M, M + "b"}, {0, 0, 0, 1, 1, 1}, {1, 2, 3, 4, 5, 6});
    frame.mark = box_frames::box_mark(violin, false);
    box_frames::color_groups(frame, {0, 1, 0, 1, 0, 1}, {M, M + "2"});
    frame.xTitle = frame.yTitle = frame.colorTitle = M;
    return frame;
}

// Two lines of three points, both over x = 0, 1, 2; the colour codes 0, 0, 0, 1, 1, 1 split the
// rows between them. An empty z vector stands for a frame without z.
VizFrame line_frame(bool with_z) {
    VizFrame frame =
        line_frames::frame_of({0, 1, 2, 0, 1, 2}, {1, 2, 3, 3, 2, 1},
                              with_z ? std::vector<double>{1, 2, 3, 4, 5, 6} : std::vector<double>{});
    line_frames::discrete_colors(frame, {0, 0, 0, 1, 1, 1}, {M, M + "2"});
    frame.xTitle = frame.yTitle = frame.colorTitle = M;
    if (with_z) frame.zTitle = M;
    return frame;
}

// The x codes 0, 1, 0, 1 against the colour codes 0, 0, 1, 1 give each pair of category and group
// exactly one row.
VizFrame bar_frame() {
    auto mark = std::make_shared<vexo::models::BarMark>(vexo::models::BarMark({.id = 1, .name = "b"}));
    VizFrame frame = mark_frames::frame_of(mark, {0, 1, 0, 1}, {1, 2, 3, 4}, M, M, 10.0);
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = {M, M + "b"};
    mark_frames::label_colors(frame, {0, 0, 1, 1}, {M, M + "2"});
    frame.colorTitle = M;
    return frame;
}

// One chart to check. The builder is kept as a function, so that no option is built before the
// test has found Node.js.
struct Case {
    const char* name;
    std::function<Json()> option;
    // Written as the harness joins a path, with dots and list positions, as in
    // series.0.label.formatter. A formatter that is not listed is still checked for foreign tags
    // and entities; it just need not show the markup.
    std::vector<std::string> showing;  // function paths whose results must show the markup
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"point 2D, categories on x and colour groups",
         [] {
             VizFrame frame = categorical_points();
             return option_of(vc::dotglyph::process_2D_dotglyph_echarts(frame, State()));
         },
         {"tooltip.formatter"}},
        {"point 2D, time on x and a colour scale",
         [] {
             VizFrame frame = point_frame();
             frame.xDataType = "DATETIME";
             frame.x = Column::float64({1.0e15, 2.0e15, 3.0e15, 4.0e15});
             frame.color = Column::float64({1, 2, 3, 4});
             frame.isDefinedColorField = true;
             frame.colorTitle = M;
             frame.colorBounds = {1.0, 4.0};
             return option_of(vc::dotglyph::process_2D_dotglyph_echarts(frame, State()));
         },
         {"tooltip.formatter"}},
        {"point 3D, colour groups",
         [] {
             VizFrame frame = point_frames::frame_of({0, 1, 2}, {1, 2, 3}, {3, 2, 1});
             point_frames::discrete_colors(frame, {0, 1, 1}, {M, M + "2"});
             frame.xTitle = frame.yTitle = frame.zTitle = frame.colorTitle = M;
             return option_of(vc::dotglyph::process_3D_dotglyph_echarts(frame, State()));
         },
         {"tooltip.formatter"}},
        {"heatmap, categories on both axes and in the colour",
         [] {
             // Two formatters must show the markup here, each in its own way: the label formatter
             // returns text and keeps it as written, the tooltip formatter returns HTML and
             // escapes it.
             VizFrame frame = grid_frame(true);
             State state;
             return option_of(vc::latticeglyph::process_2D_latticeglyph_echarts(frame, state));
         },
         {"tooltip.formatter", "series.0.label.formatter"}},
        {"heatmap, continuous axes",
         [] {
             VizFrame frame = grid_frame(false);
             State state;
             return option_of(vc::latticeglyph::process_2D_latticeglyph_echarts(frame, state));
         },
         {"tooltip.formatter"}},
        {"candlesticks",
         [] { return option_of(vc::ohlcglyph::process_ohlcglyph_echarts(candle_frame(), State())); },
         {"tooltip.formatter"}},
        {"box plot, colour groups",
         [] { return option_of(vc::whiskerglyph::_process_box_echarts(box_frame(false), State())); },
         {"tooltip.formatter", "tooltip.valueFormatter"}},
        {"violin plot, colour groups",
         [] { return option_of(vc::whiskerglyph::_process_violin_echarts(box_frame(true), State())); },
         {"tooltip.valueFormatter"}},
        {"contour bands",
         [] {
             // The tooltip formatter is expected under the series in this chart. The harness looks
             // for tooltip anywhere in the path, so it still judges the result as HTML.
             VizFrame frame = contour_frames::ramp_frame();
             frame.xTitle = frame.yTitle = frame.colorTitle = M;
             State state;
             state.set("contour.influence", -1);
             state.set("contour.delta", 2);
             return option_of(vc::isoglyph::process_2D_isoglyph_echarts(frame, state));
         },
         {"series.0.tooltip.formatter"}},
        {"vector field 2D",
         [] {
             VizFrame frame = field_fixtures::grid_frame(field_fixtures::sloped);
             frame.xTitle = frame.yTitle = frame.colorTitle = M;
             State state;
             return option_of(vc::quiverglyph::process_echarts_2d(frame, state));
         },
         {"tooltip.formatter"}},
        {"line 2D, colour groups",
         [] {
             // To functions that return text, the harness also passes bare values (the markup,
             // 1234.5 and null), since ECharts calls a valueFormatter with a value and not with
             // item parameters. A result that contains the markup unchanged counts as showing it.
             State state;
             return option_of(vc::traceglyph::process_2D_traceglyph_echarts(line_frame(false), state));
         },
         {"tooltip.valueFormatter"}},
        {"line 3D, colour groups",
         [] { return option_of(vc::traceglyph::process_3D_traceglyph_echarts(line_frame(true), State())); },
         {"tooltip.formatter"}},
        {"bar chart, categories and colour groups",
         [] {
             VizFrame frame = bar_frame();
             State state;
             return option_of(vc::columnglyph::process_columnglyph(frame, state, nullptr, "echarts"));
         },
         {"tooltip.valueFormatter"}},
        {"histogram",
         [] {
             auto mark =
                 std::make_shared<vexo::models::Histogram>(vexo::models::Histogram({.id = 1, .name = "h"}));
             VizFrame frame = mark_frames::frame_of(mark, {1, 2, 2, 3, 5}, {}, M, M, 0.0);
             State state;
             return option_of(vc::binglyph::process_histogram_echarts(frame, state));
         },
         {"tooltip.valueFormatter"}},
        {"filled area",
         [] {
             VizFrame frame = surface_frames::frame_of({0, 1, 2, 3}, {1, 2, 1, 2}, {0, 0, 0, 0});
             frame.xTitle = frame.yTitle = M;
             State state;
             return option_of(vc::sheetglyph::process_2D_sheetglyph_echarts(frame, state));
         },
         {"tooltip.valueFormatter"}},
    };
    return table;
}

// All options go to Node.js in a single run, whose result is keyed by case name. Names must
// therefore be unique: a second case of the same name would overwrite the first option, and both
// would be judged by one result.
TEST(FormatterMarkup, NoValueFromTheDataRunsAsMarkupAndNoTextIsEscapedTwice) {
    if (!have_node()) GTEST_SKIP() << "Node.js is not available";
    Json options = Json::object();
    for (const Case& c : cases()) options[c.name] = c.option();
    const Json results = run_harness(options);
    // Output that did not parse is not an object, so the test stops here, before at() would throw
    // on it.
    ASSERT_TRUE(results.is_object());
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Json& result = results.at(c.name);
        EXPECT_TRUE(result["escapedTexts"].empty()) << result["escapedTexts"].dump();
        std::vector<std::string> shown;
        for (const Json& function : result["functions"]) {
            const std::string path = function["path"];
            const std::string sink = function["sink"];
            // A function under a key that sinkOf does not list is reported with ran at 0, so it
            // fails here and again at the count below. A new kind of function text needs its sink
            // in the harness before its results can be judged.
            EXPECT_NE(sink, "unknown") << path << ": a function text whose use the check does not know";
            // The harness does not run drawing functions, so their ran stays 0 and the count below
            // must not be applied to them.
            if (sink == "drawing") continue;
            // The harness skips a call that throws, since a function may fit just some of the
            // argument shapes. Without this count, a formatter that threw on every argument would
            // have an empty fault list and pass.
            EXPECT_GT(function["ran"].get<int>(), 0) << path;
            EXPECT_TRUE(function["faults"].empty())
                << path << " (" << sink << "): " << function["faults"].dump();
            if (function["shows"].get<bool>()) shown.push_back(path);
        }
        // A formatter that leaves the data out altogether has no faults either. Requiring the
        // markup in some result proves that a title or label reached the output, so the checks
        // above had something to judge.
        for (const std::string& path : c.showing) {
            EXPECT_NE(std::find(shown.begin(), shown.end(), path), shown.end())
                << path << " never showed the markup";
        }
    }
}

}  // namespace
