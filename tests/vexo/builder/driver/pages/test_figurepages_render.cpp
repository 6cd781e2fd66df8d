// The written pages opened in headless Chromium and the scene pictures
// decoded: every page reports "ok" in its status line and draws its
// figure, a page whose script fails reports the error, and no data text
// escapes the embedded option.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkLookupTable.h>
#include <vtkPNGReader.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser_check.hpp"
#include "own_display.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace browser_check;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using vexo::Json;
using namespace vexo::builder;
namespace fs = std::filesystem;

// ---- ECharts pages -------------------------------------------------------------

struct ChartCase {
    const char* name;
    Json option;
    Rgb drawn;  // the series colour, which must show in the screenshot
    friend void PrintTo(const ChartCase& c, std::ostream* out) { *out << c.name; }
};

Json scatter_2d() {
    Json data = Json::array();
    for (int i = 0; i < 40; ++i) data.push_back({i, (i * 37) % 23});
    return {{"animation", false},
            {"title", {{"text", "Scatter"}}},
            {"xAxis", {{"type", "value"}}},
            {"yAxis", {{"type", "value"}}},
            // An engine function: the body of a function of `params`, which
            // ECharts calls for every label it draws.
            {"series", {{{"type", "scatter"}, {"symbolSize", 14}, {"itemStyle", {{"color", "#d62728"}, {"opacity", 1}}},
                         {"label", {{"show", true}, {"formatter", "__JSFN__return params.value[0] > 99 ? 'x' : '';"}}},
                         {"data", data}}}}};
}

Json scatter_3d() {
    Json data = Json::array();
    for (int i = 0; i < 60; ++i) data.push_back({i % 5, (i * 7) % 11, (i * 13) % 17});
    return {{"animation", false},
            {"grid3D", Json::object()},
            {"xAxis3D", {{"type", "value"}}},
            {"yAxis3D", {{"type", "value"}}},
            {"zAxis3D", {{"type", "value"}}},
            {"series", {{{"type", "scatter3D"}, {"symbolSize", 16}, {"itemStyle", {{"color", "#1f77b4"}, {"opacity", 1}}},
                         {"data", data}}}}};
}

class EchartsPage : public Browser, public ::testing::WithParamInterface<ChartCase> {};

TEST_P(EchartsPage, DrawsTheFigureAndReportsOk) {
    const fs::path page = write_echarts_page(dir_, GetParam().option, GetParam().name);
    const Browsed browsed = browse(page);
    EXPECT_EQ(browsed.status, "ok");
    EXPECT_EQ(browsed.screenshot.width, 800);
    EXPECT_EQ(browsed.screenshot.height, 600);
    EXPECT_GT(browsed.screenshot.colours, 20u);
    EXPECT_GT(browsed.screenshot.near(GetParam().drawn), 500u);
}

INSTANTIATE_TEST_SUITE_P(Options, EchartsPage,
                         ::testing::Values(ChartCase{"scatter", scatter_2d(), {0xd6, 0x27, 0x28}},
                                           ChartCase{"scatter3D", scatter_3d(), {0x1f, 0x77, 0xb4}}),
                         [](const auto& info) { return std::string(info.param.name) == "scatter" ? "Scatter2D"
                                                                                                : "Scatter3D"; });

// The status line says "ok" only once the chart has finished drawing
// (entry animation over, every progressive chunk drawn): a figure still in
// its entry animation is "pending" when the three seconds of page time run
// out, and the same figure drawn at once is "ok".
struct DrawingCase {
    const char* name;
    Json option;
    const char* status;
    friend void PrintTo(const DrawingCase& c, std::ostream* out) { *out << c.name; }
};

Json slow_entry(bool animated) {
    Json option = scatter_2d();
    option["animation"] = animated;
    option["animationDuration"] = 60000;
    return option;
}

class EchartsDrawing : public Browser, public ::testing::WithParamInterface<DrawingCase> {};

TEST_P(EchartsDrawing, SaysOkOnlyOnceTheChartHasFinished) {
    const fs::path page = write_echarts_page(dir_, GetParam().option, GetParam().name);
    EXPECT_EQ(browse(page, false).status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Figures, EchartsDrawing,
                         ::testing::Values(DrawingCase{"in_a_long_entry_animation", slow_entry(true), "pending"},
                                           DrawingCase{"without_animation", slow_entry(false), "ok"}),
                         [](const auto& info) { return std::string(info.param.name); });

using EchartsPageText = Browser;

// Sized points drawn in steps, as the scatter builder writes them
// (progressive 400 past 3,000 points): the page draws them in steps of at
// least 20,000 items, so 6,000 of them take one frame, not the 15 steps
// of 400 in which every step sorts all drawn before it (a page of 100,000
// took minutes). The frames are counted, not timed; every point is drawn
// when the page says "ok".
// Set between the libraries and the page's own script: every chart made
// counts the frames it renders, and the moment the status line turns to
// "ok" the elements on its display list are counted; once the chart has
// finished and the status line has left "pending", both counts and the
// status go into <pre id="vexo-frames">.
constexpr const char* kFramesCounter = R"JS(<script>(function () {
  var init = echarts.init;
  echarts.init = function () {
    var chart = init.apply(this, arguments);
    var frames = 0;
    var atOk = -1;
    var status = document.getElementById('vexo-status');
    new MutationObserver(function () {
      if (atOk < 0 && status.textContent === 'ok') atOk = chart.getZr().storage.getDisplayList(true).length;
    }).observe(status, {childList: true, characterData: true, subtree: true});
    chart.on('rendered', function () { ++frames; });
    chart.on('finished', function () {
      var written = false;
      var write = function () {
        if (written || status.textContent === 'pending') return;
        written = true;
        var out = document.createElement('pre');
        out.id = 'vexo-frames';
        out.textContent = 'frames ' + frames + ' shown ' + atOk + ' status ' + status.textContent;
        document.body.appendChild(out);
      };
      new MutationObserver(write).observe(status, {childList: true, characterData: true, subtree: true});
      write();
    });
    return chart;
  };
})();</script>)JS";

class EchartsFrames : public Browser {
protected:
    // What a counter script (set after the libraries of a paced copy of the
    // page) leaves in <pre id="`id`">.
    std::string counted(const fs::path& page, const char* counter, const std::string& id) {
        std::string text = read(paced_copy(page));
        const std::string tag = ".min.js\"></script>";
        const std::size_t last = text.rfind(tag);
        if (last == std::string::npos) return {};
        text.insert(last + tag.size(), counter);
        const fs::path copy = page.parent_path() / "counted.html";
        std::ofstream(copy, std::ios::binary) << text;
        const std::string dom = run_chromium(copy, "--dump-dom", 4);
        const std::string open = "<pre id=\"" + id + "\">";
        const std::size_t from = dom.find(open);
        if (from == std::string::npos) {
            // (Without a report, the status the page came to.)
            const std::string status = "<div id=\"vexo-status\">";
            const std::size_t at = dom.find(status);
            return at == std::string::npos ? std::string("no status")
                                           : "status " + dom.substr(at + status.size(), dom.find("</div>", at) - at - status.size());
        }
        return dom.substr(from + open.size(), dom.find("</pre>", from) - from - open.size());
    }
};

TEST_F(EchartsFrames, ManySizedPointsAreDrawnInFewSteps) {
    constexpr int kPoints = 6000;
    Json data = Json::array();
    for (int i = 0; i < kPoints; ++i) {
        data.push_back({{"value", {i % 400, (i * 37) % 211}}, {"symbolSize", 4 + i % 7}});
    }
    const Json option = {{"animation", false},
                         {"xAxis", {{"type", "value"}}},
                         {"yAxis", {{"type", "value"}}},
                         {"series", {{{"type", "scatter"},
                                      {"itemStyle", {{"color", "#d62728"}, {"opacity", 1}}},
                                      {"data", data},
                                      {"large", false},
                                      {"progressive", 400},
                                      {"progressiveThreshold", 3000}}}}};
    const std::string report = counted(write_echarts_page(dir_, option, "sized"), kFramesCounter, "vexo-frames");
    int frames = -1;
    std::size_t shown = 0;
    char status[64] = {};
    ASSERT_EQ(std::sscanf(report.c_str(), "frames %d shown %zu status %63s", &frames, &shown, status), 3) << report;
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 2) << report;
    EXPECT_GE(shown, static_cast<std::size_t>(kPoints)) << report;
    EXPECT_STREQ(status, "ok");
}

// Set between the libraries and the page's own script: the clock runs on
// by a hundredth of a millisecond at every reading, so that the canvas
// painter, which paints a layer drawn in steps for 15 ms a frame, spreads
// it over frames as in real time (page time stands still while a script
// runs). The moment the status line turns to "ok", and once more a second
// later, the pixels of the chart's canvases near the colour #59a14f are
// counted into <pre id="vexo-painted">: "<at ok> <a second later>".
constexpr const char* kPaintCounter = R"JS(<script>(function () {
  var now = Date.now.bind(Date);
  var ticks = 0;
  Date.now = function () { ticks += 0.01; return now() + ticks; };
  var green = function () {
    var n = 0;
    var canvases = document.getElementById('vexo-figure').getElementsByTagName('canvas');
    for (var c = 0; c < canvases.length; ++c) {
      var px = canvases[c].getContext('2d').getImageData(0, 0, canvases[c].width, canvases[c].height).data;
      for (var i = 0; i < px.length; i += 4) {
        if (px[i + 3] > 0 && Math.abs(px[i] - 0x59) < 40 && Math.abs(px[i + 1] - 0xa1) < 40 &&
            Math.abs(px[i + 2] - 0x4f) < 40) ++n;
      }
    }
    return n;
  };
  var init = echarts.init;
  echarts.init = function () {
    var status = document.getElementById('vexo-status');
    var seen = false;
    new MutationObserver(function () {
      if (seen || status.textContent !== 'ok') return;
      seen = true;
      var atOk = green();
      setTimeout(function () {
        var out = document.createElement('pre');
        out.id = 'vexo-painted';
        out.textContent = atOk + ' ' + green();
        document.body.appendChild(out);
      }, 1000);
    }).observe(status, {childList: true, characterData: true, subtree: true});
    return init.apply(this, arguments);
  };
})();</script>)JS";

// Parallel coordinates of three species, 8,000 lines each, drawn in steps:
// the page says "ok" only once the lines of the last species are painted
// (ECharts reported finished while its painter still had slices of the
// lines to paint, and the page said "ok" over one species of three).
TEST_F(EchartsFrames, ParallelLinesArePaintedWhenThePageSaysOk) {
    constexpr int kLines = 8000;
    Json series = Json::array();
    const char* colours[] = {"#e15759", "#4e79a7", "#59a14f"};
    for (int k = 0; k < 3; ++k) {
        Json data = Json::array();
        for (int i = 0; i < kLines; ++i) data.push_back({k + (i % 97) / 97.0, (i * 37 % 101) / 101.0, (i % 13) / 13.0});
        series.push_back({{"type", "parallel"},
                          {"name", std::string("species ") + std::to_string(k)},
                          {"lineStyle", {{"color", colours[k]}, {"width", 1}, {"opacity", 1}}},
                          {"animation", false},
                          {"data", std::move(data)}});
    }
    const Json option = {{"animation", false},
                         {"parallel", Json::object()},
                         {"parallelAxis", {{{"dim", 0}, {"type", "value"}}, {{"dim", 1}, {"type", "value"}},
                                           {{"dim", 2}, {"type", "value"}}}},
                         {"series", std::move(series)}};
    const std::string report = counted(write_echarts_page(dir_, option, "parallel"), kPaintCounter, "vexo-painted");
    long at_ok = -1, later = -1;
    ASSERT_EQ(std::sscanf(report.c_str(), "%ld %ld", &at_ok, &later), 2) << report;
    EXPECT_GT(later, 2000L) << report;
    EXPECT_EQ(at_ok, later) << report;
}

// A lattice of 37 x 23 cells of one colour, a custom series of rectangles
// as the grid builder writes them, on a grid of 720 x 520 pixels: each
// cell is a fraction of a pixel wider and higher than a whole number.
Json red_cells() {
    constexpr int kColumns = 37, kRows = 23;
    Json data = Json::array();
    for (int i = 0; i < kColumns; ++i) {
        for (int j = 0; j < kRows; ++j) data.push_back({i, j, 1});
    }
    const Json hidden = {{"show", false}};
    const auto axis = [&](int cells) {
        return Json{{"type", "value"}, {"min", -0.5}, {"max", cells - 0.5}, {"axisLine", hidden},
                    {"axisTick", hidden}, {"axisLabel", hidden}, {"splitLine", hidden}};
    };
    return {
        {"animation", false},
        {"grid", {{"left", 40}, {"right", 40}, {"top", 40}, {"bottom", 40}}},
        {"xAxis", axis(kColumns)},
        {"yAxis", axis(kRows)},
        {"series",
         {{{"type", "custom"},
           {"coordinateSystem", "cartesian2d"},
           {"data", data},
           {"encode", {{"x", 0}, {"y", 1}}},
           {"progressive", 1000},
           {"renderItem",
            "__JSFN__var x = api.value(0);var y = api.value(1);var c = api.coord([x, y]);"
            "var s = api.size([1, 1], [x, y]);var w = Math.abs(s[0]);var h = Math.abs(s[1]);"
            "return {type: 'rect', shape: {x: c[0] - w / 2, y: c[1] - h / 2, width: w, height: h},"
            " style: api.style({fill: '#d62728'})};"}}}}};
}

// Set between the libraries and the page's own script: the animation
// frames are counted (the count goes up first thing in every frame), and
// the frame of every drawing call on a canvas (2D or WebGL) is noted (the
// frame after a drawing call begins once the drawing is on the page), with
// the frame that hands it to the compositor: the same frame for a call made
// in its callbacks, the next one for a call made outside a frame; a frame
// is handed over once a task queued from its first callback runs (the
// frame's update, its canvases handed over, ends the task of its callbacks). The
// moment the page says "ok", how many frames after the last drawing call
// it comes, and whether the frame that hands that drawing over was handed
// over, are noted; a second later these and the count of drawing calls
// made after "ok" go into <pre id="vexo-ok">.
constexpr const char* kOkAfterDrawing = R"JS(<script>(function () {
  var frame = 0, drawnIn = -1, carriedBy = -1, handed = -1, inFrame = false, atOk = null, after = 0;
  var note = function (P, names) {
    if (!P) return;
    names.forEach(function (name) {
      var inner = P[name];
      if (typeof inner !== 'function') return;
      P[name] = function () {
        drawnIn = frame;
        carriedBy = inFrame ? frame : frame + 1;
        if (atOk !== null) ++after;
        return inner.apply(this, arguments);
      };
    });
  };
  note(CanvasRenderingContext2D.prototype,
       ['fill', 'stroke', 'fillRect', 'strokeRect', 'drawImage', 'putImageData', 'fillText', 'strokeText']);
  // (The drawing calls of a WebGL canvas: a 3D chart, a map.)
  ['WebGLRenderingContext', 'WebGL2RenderingContext'].forEach(function (name) {
    note(window[name] && window[name].prototype, ['drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced']);
  });
  var tick = function () {
    var now = ++frame;
    inFrame = true;
    var channel = new MessageChannel();
    channel.port1.onmessage = function () {
      inFrame = false;
      handed = now;
    };
    channel.port2.postMessage(null);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  // (The status script, ahead of this one, defines how the page says ok.)
  var ok = window.vexoOk;
  window.vexoOk = function () {
    var said = ok.apply(this, arguments);
    if (atOk !== null || document.getElementById('vexo-status').textContent !== 'ok') return said;
    atOk = drawnIn < 0 ? 'with nothing drawn'
                       : (frame - drawnIn) + ' frames after its last drawing, ' +
                             (handed >= carriedBy ? 'its frame handed over' : 'before its frame was handed over');
    setTimeout(function () {
      var out = document.createElement('pre');
      out.id = 'vexo-ok';
      out.textContent = 'ok ' + atOk + ', ' + after + ' drawing calls later';
      document.body.appendChild(out);
    }, 1000);
    return said;
  };
})();</script>)JS";

// A page says "ok" once its figure is on the page, and at once: once the
// frame of its last drawing call is handed over, within two frames of it,
// with nothing drawn after it (a heat map of 40,000 cells said "ok" before the frame that showed
// them; a scatter of a million points said it a frame later, seconds after
// the picture). The figures, one of each form a page draws: points, points
// in large mode (drawn as one image), cells, lines drawn in steps and as
// one image, a Sankey diagram, a treemap (its nodes nested, and as flat
// columns), a 3D scatter, a long line, a page of two panels, a map and the
// network page.
// Whether kOkAfterDrawing reports a page that says "ok" as it should: once
// the frame that carries its last drawing is handed over, in that frame's
// wake or within the two frames after it (the task that says it and the
// next frame's callbacks come in either order), with nothing drawn after.
// A page that said "ok" before its drawing was shown, or seconds after it,
// fails.
::testing::AssertionResult ok_in_its_frame(const std::string& report) {
    static const std::regex form(
        "ok ([0-9]+) frames after its last drawing, its frame handed over, 0 drawing calls later");
    std::smatch match;
    if (std::regex_match(report, match, form) && std::stoi(match[1].str()) <= 2) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the page reports: " << report;
}

TEST_F(EchartsFrames, SaysOkInTheFrameAfterItsLastDrawing) {
    Json large = scatter_2d();
    for (int i = 0; i < 3000; ++i) large["series"][0]["data"].push_back({i % 101, i % 37});
    large["series"][0]["large"] = true;
    large["series"][0]["largeThreshold"] = 2000;
    Json lines = Json::array();
    for (int i = 0; i < 30000; ++i) lines.push_back({i % 97, (i * 37) % 101, i % 13});
    const Json parallel = {{"animation", false},
                           {"parallel", Json::object()},
                           {"parallelAxis", {{{"dim", 0}}, {{"dim", 1}}, {{"dim", 2}}}},
                           {"series", {{{"type", "parallel"}, {"animation", false}, {"data", lines}}}}};
    Json image_lines = parallel;
    image_lines["series"][0]["data"] = Json::array();
    for (int i = 0; i < 3000; ++i) image_lines["series"][0]["data"].push_back({i % 97, (i * 37) % 101, i % 13});
    Json nodes = Json::array(), links = Json::array(), leaves = Json::array();
    for (int i = 0; i < 12; ++i) {
        nodes.push_back({{"name", "n" + std::to_string(i)}});
        if (i >= 4) links.push_back({{"source", "n" + std::to_string(i % 4)}, {"target", "n" + std::to_string(i)}, {"value", i}});
        if (i >= 4) links.push_back({{"source", "n" + std::to_string(i % 4)}, {"target", "n" + std::to_string(i)}, {"value", 1}});
        leaves.push_back({{"name", "leaf " + std::to_string(i)}, {"value", 1 + i % 5}});
    }
    const Json sankey = {{"series", {{{"type", "sankey"}, {"data", nodes}, {"links", links},
                                      {"lineStyle", {{"color", "gradient"}, {"curveness", 0.5}}}}}}};
    const Json treemap = {{"series", {{{"type", "treemap"}, {"data", {{{"name", "all"}, {"children", leaves}}}}}}}};
    // (A line over time drawn through a few of its points a column of
    // pixels, filled down to its axis, with a legend.)
    Json walk = Json::array();
    for (int i = 0; i < 20000; ++i) walk.push_back({1704067200000.0 + 60000.0 * i, (i * 7919) % 101 + i / 100});
    const Json long_line = {{"animation", false},
                            {"legend", {{"data", {"walk"}}}},
                            {"xAxis", {{"type", "time"}}},
                            {"yAxis", {{"type", "value"}}},
                            {"series", {{{"type", "line"}, {"name", "walk"}, {"data", walk}, {"showSymbol", false},
                                         {"smooth", true}, {"areaStyle", {{"opacity", 0.4}}}}}}};
    // (Three large series past ECharts' progressive threshold, drawn into
    // one canvas, and a Sankey diagram of 1,200 bands, its layer painted
    // on workers.)
    Json several_large = {{"animation", false}, {"xAxis", {{"type", "value"}}}, {"yAxis", {{"type", "value"}}},
                          {"series", Json::array()}};
    for (int k = 0; k < 3; ++k) {
        Json data = Json::array();
        for (int i = 0; i < 6000; ++i) data.push_back({(i * 7 + k) % 997, (i * 13 + 5 * k) % 991});
        several_large["series"].push_back({{"type", "scatter"}, {"large", true}, {"largeThreshold", 2000},
                                           {"symbolSize", 4}, {"data", std::move(data)}});
    }
    Json wide_nodes = Json::array(), bands = Json::array();
    for (int i = 0; i < 80; ++i) wide_nodes.push_back({{"name", "w" + std::to_string(i)}});
    for (int i = 0; i < 1200; ++i) {
        bands.push_back({{"source", "w" + std::to_string(i % 40)}, {"target", "w" + std::to_string(40 + (i * 7 + i / 40) % 40)},
                         {"value", 1 + i % 9}});
    }
    const Json wide_sankey = {{"animation", false},
                              {"series", {{{"type", "sankey"}, {"data", wide_nodes}, {"links", bands},
                                           {"lineStyle", {{"color", "gradient"}, {"curveness", 0.5}}}}}}};
    const std::pair<const char*, Json> cases[] = {
        {"points", scatter_2d()},     {"large", large},   {"cells", red_cells()}, {"lines", parallel},
        {"image lines", image_lines}, {"sankey", sankey}, {"treemap", treemap},   {"3D", scatter_3d()},
        {"long line", long_line},     {"several large", several_large},           {"wide sankey", wide_sankey}};
    for (const auto& [name, option] : cases) {
        SCOPED_TRACE(name);
        const fs::path page = write_echarts_page(dir_ / name, option, name);
        EXPECT_TRUE(ok_in_its_frame(counted(page, kOkAfterDrawing, "vexo-ok")));
    }
    // The treemap as vexo-render writes it: its nodes as flat columns.
    const auto store = std::make_shared<vexo::DeferredArrays>();
    const fs::path columns =
        write_echarts_page(vexo::WriteFolder(dir_ / "treemap columns", vexo::WriteFolder::Missing::Create), treemap,
                           "treemap columns", default_page_assets(), store.get());
    EXPECT_THAT(read(columns), HasSubstr("\"vexoTree\":{"));
    EXPECT_TRUE(ok_in_its_frame(counted(columns, kOkAfterDrawing, "vexo-ok")));
    const fs::path panels =
        write_echarts_panels_page(vexo::WriteFolder(dir_ / "panels", vexo::WriteFolder::Missing::Create),
                                  {scatter_2d(), large}, "panels");
    EXPECT_TRUE(ok_in_its_frame(counted(panels, kOkAfterDrawing, "vexo-ok")));
    Json places = Json::array();
    for (int i = 0; i < 500; ++i) places.push_back({{"position", {2.3 + (i % 25) * 0.01, 48.8 + (i / 25) * 0.01}}});
    const Json heat = {{"@@type", "HeatmapLayer"}, {"id", "heat"}, {"data", places}, {"getPosition", "@@=position"},
                       {"radiusPixels", 30}};
    fs::create_directories(dir_ / "map");
    EXPECT_TRUE(ok_in_its_frame(counted(write_deck_page(dir_ / "map", Json::array({heat}), "map"), kOkAfterDrawing, "vexo-ok")));
    Json graph_nodes = Json::array(), graph_links = Json::array();
    for (int i = 0; i < 40; ++i) {
        graph_nodes.push_back({{"id", std::to_string(i)}, {"name", "n" + std::to_string(i)}});
        if (i > 0) graph_links.push_back({{"source", i}, {"target", i / 2}});
    }
    const Json network = {{"graph_object", {{"nodes", graph_nodes}, {"links", graph_links}}}, {"is_3d", false}};
    fs::create_directories(dir_ / "network");
    EXPECT_TRUE(ok_in_its_frame(counted(write_graph_page(dir_ / "network", network, "net"), kOkAfterDrawing, "vexo-ok")));
}

// Set between the libraries and the page's own script: the times the
// page reads a chart's whole option back (`getOption`, a copy of every
// series' data) until it says "ok" go into <pre id="vexo-reads">.
constexpr const char* kOptionReads = R"JS(<script>(function () {
  var init = echarts.init;
  echarts.init = function () {
    var chart = init.apply(this, arguments);
    var reads = 0, get = chart.getOption, status = document.getElementById('vexo-status');
    chart.getOption = function () { ++reads; return get.apply(this, arguments); };
    var observer = new MutationObserver(function () {
      if (status.textContent !== 'ok') return;
      observer.disconnect();
      var out = document.createElement('pre');
      out.id = 'vexo-reads';
      out.textContent = 'reads ' + reads;
      document.body.appendChild(out);
    });
    observer.observe(status, {childList: true, characterData: true, subtree: true});
    return chart;
  };
})();</script>)JS";

// A page lays out its legend and its caption from their own options, not
// from a copy of the chart's whole option (for a line of a million points
// that copy kept the page from saying "ok" for over a second): a line with
// a legend of one row and one whose legend takes many.
TEST_F(EchartsFrames, OpensWithoutReadingTheWholeOptionBack) {
    Json walk = Json::array(), names = Json::array(), series = Json::array();
    for (int i = 0; i < 3000; ++i) walk.push_back({i, (i * 7919) % 101});
    for (int k = 0; k < 60; ++k) {
        names.push_back("series with a long name " + std::to_string(k));
        series.push_back({{"type", "line"}, {"name", names.back()}, {"data", k == 0 ? walk : Json::array({{k, k}})}});
    }
    const Json one_row = {{"legend", {{"data", {names[0]}}}},
                          {"xAxis", {{"type", "value"}}},
                          {"yAxis", {{"type", "value"}}},
                          {"series", {series[0]}}};
    Json many_rows = one_row;
    many_rows["legend"]["data"] = names;
    many_rows["series"] = series;
    for (const auto& [name, option] : {std::pair{"one row", one_row}, std::pair{"many rows", many_rows}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(counted(write_echarts_page(dir_ / name, option, name), kOptionReads, "vexo-reads"), "reads 0");
    }
}

// The cells of a heat map (a custom series of rectangles, each centred on
// its point with its bin's size, as the grid builder writes them) meet
// without seams: on a grid whose cells are fractions of a pixel wide and
// high, every pixel inside the grid is the cells' colour, none shows the
// page between two cells.
TEST_F(EchartsPageText, HeatMapCellsMeetWithoutSeams) {
    const Json option = red_cells();
    const Browsed browsed = browse(write_echarts_page(dir_, option, "cells"));
    ASSERT_EQ(browsed.status, "ok");
    const Picture& picture = browsed.screenshot;
    ASSERT_EQ(picture.width, 800);
    std::size_t seams = 0;
    for (int y = 42; y < picture.height - 42; ++y) {
        for (int x = 42; x < picture.width - 42; ++x) {
            const Rgb& p = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            if (std::abs(p[0] - 0xd6) > 40 || std::abs(p[1] - 0x27) > 40 || std::abs(p[2] - 0x28) > 40) ++seams;
        }
    }
    EXPECT_EQ(seams, 0u) << "pixels of the page between the cells";
}

// Data texts that look like markup, a line separator and a neutralised
// function prefix stay text: the page still reports ok, holds only its own
// scripts, and the chart's accessible description carries the texts.
TEST_F(EchartsPageText, DataTextsStayText) {
    const std::string hostile = "</script><script>alert(1)</script>";
    const std::string separated = "line\u2028break\u2029here";
    const std::string neutralised = "\u200B__JSFN__x";
    Json option = scatter_2d();
    option["aria"] = {{"enabled", true}};
    option["title"]["text"] = hostile;
    option["series"][0]["name"] = separated;
    option["legend"] = {{"data", {separated}}};
    option["xAxis"] = {{"type", "category"}, {"data", {neutralised, "b", "c"}}};
    option["series"][0]["data"] = Json::array({Json::array({neutralised, 3}), Json::array({"b", 5}), Json::array({"c", 4})});
    const fs::path page = write_echarts_page(dir_, option, hostile);
    const Browsed browsed = browse(page);
    EXPECT_EQ(browsed.status, "ok");
    std::size_t page_scripts = 0, dom_scripts = 0;
    const std::string written = read(page);
    for (std::size_t at = written.find("<script"); at != std::string::npos; at = written.find("<script", at + 1)) {
        ++page_scripts;
    }
    for (std::size_t at = browsed.dom.find("<script"); at != std::string::npos; at = browsed.dom.find("<script", at + 1)) {
        ++dom_scripts;
    }
    EXPECT_EQ(dom_scripts, page_scripts);
    const std::string dom = unescape_html(browsed.dom);
    EXPECT_THAT(dom, HasSubstr("<title>" + hostile + "</title>"));
    EXPECT_THAT(dom, HasSubstr("aria-label=\""));
    EXPECT_THAT(dom, HasSubstr(hostile + "\""));  // the title, quoted in the description
    EXPECT_THAT(dom, HasSubstr(separated));
    EXPECT_THAT(dom, HasSubstr("the data for " + neutralised + " is 0, 3"));
    EXPECT_GT(browsed.screenshot.near({0xd6, 0x27, 0x28}), 100u);
}

// A figure drawn without some of its marks does not say "ok": the marks
// left out are listed above it, each text escaped, and the status counts
// them.
TEST_F(EchartsPageText, MarksNotDrawnAreListedAndTheStatusIsNotOk) {
    const std::vector<std::string> not_drawn = {
        "PointMark '<b>p</b>' (id 2) is not drawn: channel 3 of its x slot reads the field 'Petal.Lenght'",
        "BoxViolin 'b' (id 3) is not drawn as a box plot: neither axis shows categories"};
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {not_drawn, "incomplete: 2 marks are not drawn"},
        {{not_drawn.front()}, "incomplete: 1 mark is not drawn"},
        {{}, "ok"},
    };
    for (const auto& [texts, status] : cases) {
        SCOPED_TRACE(status);
        const fs::path page = write_echarts_page(vexo::WriteFolder(dir_, vexo::WriteFolder::Missing::Create),
                                                 scatter_2d(), "partial", default_page_assets(), nullptr, texts);
        const Browsed browsed = browse(page);
        EXPECT_EQ(browsed.status, status);
        for (const std::string& text : texts) EXPECT_THAT(unescape_html(browsed.dom), HasSubstr("<li>" + text + "</li>"));
        EXPECT_EQ(browsed.dom.find("<b>p</b>"), std::string::npos);
        EXPECT_GT(browsed.screenshot.near({0xd6, 0x27, 0x28}), 100u);  // the figure is drawn
    }
}

// A failing page must say so: the status line carries the error and the
// error text replaces the figure.
struct FailingCase {
    const char* name;
    const char* broken;  // the label formatter of the series, or "" to remove a library instead
    const char* status;
    friend void PrintTo(const FailingCase& c, std::ostream* out) { *out << c.name; }
};

class EchartsPageError : public Browser, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(EchartsPageError, ShowsTheErrorInsteadOfAFigure) {
    Json option = scatter_2d();
    if (*GetParam().broken != '\0') option["series"][0]["label"]["formatter"] = GetParam().broken;
    const fs::path page = write_echarts_page(dir_, option, "broken");
    if (*GetParam().broken == '\0') fs::remove(dir_ / "vendor" / "echarts-gl.min.js");
    const Browsed browsed = browse(page);
    EXPECT_THAT(browsed.status, StartsWith(GetParam().status));
    EXPECT_THAT(unescape_html(browsed.dom), HasSubstr("<pre id=\"vexo-error\">" + browsed.status + "</pre>"));
    EXPECT_GT(browsed.screenshot.near({0xff, 0xf3, 0xf3}), 400000u);  // the error panel covers the page
    EXPECT_GT(browsed.screenshot.near({0xa0, 0x00, 0x00}), 100u);     // and its text shows
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EchartsPageError,
    ::testing::Values(FailingCase{"BrokenEngineFunction", "__JSFN__return params.value +;",
                                  "error: the engine function \"return params.value +;\" cannot be made: "},
                      FailingCase{"FailingEngineFunction", "__JSFN__return params.no.such.field;",
                                  "error: "},
                      FailingCase{"MissingLibrary", "", "error: cannot load vendor/echarts-gl.min.js"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- deck.gl pages -------------------------------------------------------------

using DeckPage = Browser;

// Layers as the engine's layer builder describes them: the point marks'
// scatter layer and the histogram's hexagon layer (deck.gl's default colours).
TEST_F(DeckPage, DrawsEngineLayersWithoutABaseMap) {
    Json points = Json::array(), cloud = Json::array();
    for (int i = 0; i < 30; ++i) {
        points.push_back({{"position", {2.0 + 0.05 * (i % 6), 48.7 + 0.05 * (i / 6)}}, {"name", "</script>"}});
    }
    for (int i = 0; i < 300; ++i) {
        cloud.push_back({{"position", {2.0 + 0.002 * ((i * 37) % 100), 48.7 + 0.002 * ((i * 53) % 100)}}});
    }
    const Json scatter = {{"type", "ScatterplotLayer"},
                          {"id", "points"},
                          {"data", points},
                          {"get_position", "position"},
                          {"get_fill_color", {200, 30, 30}},
                          {"radius_min_pixels", 8},
                          {"pickable", true}};
    const Json hexagon = {{"type", "HexagonLayer"},          {"id", "hexagon-layer"},
                          {"data", cloud},                   {"get_position", "position"},
                          {"get_color_weight", 1},           {"get_elevation_weight", 1},
                          {"radius", 1000.0},                {"elevation_scale", 500},
                          {"elevation_range", {0, 30000}},   {"extruded", true},
                          {"coverage", 1}};

    const Browsed dots = browse(write_deck_page(dir_ / "scatter", Json::array({scatter}), "map"));
    EXPECT_EQ(dots.status, "ok");
    EXPECT_EQ(dots.screenshot.width, 800);
    EXPECT_GT(dots.screenshot.near({200, 30, 30}), 30u * 100u);  // thirty discs of 16 pixels across

    const Browsed cells = browse(write_deck_page(dir_ / "hexagon", hexagon, "histogram"));
    EXPECT_EQ(cells.status, "ok");
    EXPECT_GT(cells.screenshot.not_background, 800u * 600u / 5);
    EXPECT_GT(cells.screenshot.colours, 10u);
}

// The page's title shows over the map as text: a title of markup makes
// The browser's time for a probe of a map page: its WebGL drawing takes
// more of it than a chart's, the more so on a loaded machine.
constexpr int kMapBudget = 10000;

// no element.
TEST_F(DeckPage, ShowsItsTitleAsText) {
    const std::string hostile = "<img src=x onerror=vexoFail(1)> & \"co\"";
    const Json scatter = {{"type", "ScatterplotLayer"},
                          {"id", "points"},
                          {"data", Json::array({{{"position", {2.0, 48.7}}}})},
                          {"get_position", "position"},
                          {"radius_min_pixels", 8}};
    const char* title_probe = R"JS(
vexoWhenDrawn(function () {
  var heading = document.getElementById('vexo-title');
  vexoProbe((heading ? heading.textContent : '(none)') + ' | img ' + document.getElementsByTagName('img').length +
            ' | ' + document.getElementById('vexo-status').textContent);
});
)JS";
    EXPECT_EQ(probe(write_deck_page(dir_, Json::array({scatter}), hostile), title_probe, kMapBudget), hostile + " | img 0 | ok");
}

// A density key (a heat layer summing points, its colours relative to the
// densest place in view) is counted by the page for the view it shows: at
// the opening view a knot of 8 points reads 8 whatever the key said, and
// zoomed in until they lie 140 px apart, 1.
TEST_F(DeckPage, RecountsADensityKeyForTheViewItShows) {
    Json data = Json::array();
    for (int i = 0; i < 8; ++i) {
        const double angle = i * 3.14159265358979 / 4.0;
        data.push_back({{"position", {2.35 + 0.001 * std::cos(angle), 48.85 + 0.001 * std::sin(angle)}}});
    }
    for (int i = 0; i < 3; ++i) data.push_back({{"position", {-3.7, 40.4}}});
    const Json layer = {
        {"@@type", "HeatmapLayer"}, {"id", "heatmaplayer"},        {"data", data},
        {"getPosition", "@@=position"}, {"getWeight", 1},         {"radiusPixels", 30},
        {"intensity", 1.0},          {"threshold", 0.05},         {"aggregation", "SUM"},
        {"description", "<div>Points<div class=\"vexo-count-ticks\"><span>0</span><span>9</span><span>9</span>"
                        "<span>9</span><span>99</span></div></div>"}};
    const char* ticks_probe = R"JS(
var ticks = function () {
  var spans = document.querySelector('.vexo-count-ticks').getElementsByTagName('span'), out = [];
  for (var i = 0; i < spans.length; ++i) out.push(spans[i].textContent);
  return out.join(' ');
};
// Read once the page says it is drawn, and again once the zoomed view's
// key is counted, each as soon as it is there.
var pageStatus = function () { return document.getElementById('vexo-status').textContent; };
var waited = 0;
var opened = function () {
  if (pageStatus() !== 'ok' && (waited += 100) < 7000) return setTimeout(opened, 100);
  var before = ticks(), opening = before + ' | ' + pageStatus();
  vexoDeck.setProps({initialViewState: {longitude: 2.35, latitude: 48.85, zoom: 17}});
  var left = 1300;
  var zoomed = function () {
    if (ticks() === before && (left -= 100) > 0) return setTimeout(zoomed, 100);
    vexoProbe(opening + ' | ' + ticks());
  };
  setTimeout(zoomed, 100);
};
setTimeout(opened, 100);
)JS";
    EXPECT_EQ(probe(write_deck_page(dir_, Json::array({layer}), "map"), ticks_probe, kMapBudget),
              "0 2 4 6 8 | ok | 0 0.25 0.5 0.75 1");
}

// A heat layer of values whose places stand for several points ("count")
// averages the points: its weight pass adds each place's weight times its
// count, and its count where deck.gl's own layer adds 1, so that the mean
// it colours by (their ratio) is over the points. Two places at one spot,
// 9 points of weight 0.1 and 1 of weight 1, draw (9 x 0.1 + 1) / 10 = 0.19
// at every pixel about them (deck.gl's own layer: 0.55); a place of 4
// points alone draws its own weight.
TEST_F(DeckPage, AHeatLayerOfValuesAveragesThePointsItsPlacesStandFor) {
    const Json data = Json::array({{{"position", {2.35, 48.85}}, {"color", 0.1}, {"count", 9}},
                                   {{"position", {2.35, 48.85}}, {"color", 1.0}, {"count", 1}},
                                   {{"position", {2.45, 48.85}}, {"color", 0.5}, {"count", 4}}});
    const Json layer = {{"@@type", "HeatmapLayer"}, {"id", "heatmaplayer"},  {"data", data},
                        {"getPosition", "@@=position"}, {"getWeight", "@@=color"}, {"getCount", "@@=count"},
                        {"radiusPixels", 30},        {"threshold", 0},          {"aggregation", "MEAN"},
                        {"colorDomain", {0.05, 1}}};
    // The ratios of the layer's weight texture (weighted sum over count)
    // wherever it holds a count, to three decimals, once the page is drawn.
    const char* ratios_probe = R"JS(
vexoWhenDrawn(function () {
  var status = document.getElementById('vexo-status').textContent, out = [];
  try {
    var heat = vexoDeck.layerManager.getLayers().filter(function (l) { return l.state && l.state.weightsTexture; })[0];
    var texture = heat.state.weightsTexture;
    var texels = heat.context.device.readPixelsToArrayWebGL(texture);
    for (var i = 0; i < texels.length; i += 4) {
      if (!(texels[i + 3] > 1e-3)) continue;
      var ratio = (texels[i] / texels[i + 3]).toFixed(3);
      if (out.indexOf(ratio) < 0) out.push(ratio);
    }
    out.sort();
    vexoProbe(texture.format + ' | ' + out.join(' ') + ' | ' + status);
  } catch (failure) {
    vexoProbe('failed: ' + failure + ' | ' + status);
  }
});
)JS";
    const fs::path page = write_deck_page(dir_, Json::array({layer}), "map");
    EXPECT_THAT(read(page), HasSubstr("\"getCount\":{\"vexoFloat32\""));
    EXPECT_EQ(probe(page, ratios_probe, kMapBudget), "rgba32float | 0.190 0.500 | ok");
}

// The first view holds every place where the page draws it: places either
// side of the date line are drawn side by side (2 degrees apart, not 358),
// and places near the pole lie inside the view rather than at its edge.
TEST_F(DeckPage, DrawsThePlacesOfItsFirstViewInsideIt) {
    const auto points = [](std::vector<std::pair<double, double>> places) {
        Json data = Json::array();
        for (const auto& [lon, lat] : places) data.push_back({{"position", {lon, lat}}});
        return Json{{"type", "ScatterplotLayer"}, {"id", "points"}, {"data", data}, {"get_position", "position"},
                    {"radius_min_pixels", 4}};
    };
    const char* places_probe = R"JS(
vexoWhenDrawn(function () {
  var viewport = vexoDeck.getViewports()[0], out = [];
  var data = vexoDeck.props.layers[0].props.data, world = 512 * Math.pow(2, viewport.zoom);
  var at = data.map(function (d) { return viewport.project(d.position); });
  at.forEach(function (p) {
    var inside = p[0] >= 0.04 * viewport.width && p[0] <= 0.96 * viewport.width &&
                 p[1] >= 0.04 * viewport.height && p[1] <= 0.96 * viewport.height;
    out.push(inside ? 'inside' : 'outside ' + p.map(Math.round).join(','));
  });
  out.push('apart ' + Math.round(Math.abs(at[1][0] - at[0][0]) / world * 360));
  vexoProbe(out.join(' ') + ' | ' + document.getElementById('vexo-status').textContent);
});
)JS";
    EXPECT_EQ(probe(write_deck_page(dir_ / "dateline", points({{179.0, 10.0}, {-179.0, 12.0}}), "map"), places_probe, kMapBudget),
              "inside inside apart 2 | ok");
    EXPECT_EQ(probe(write_deck_page(dir_ / "pole", points({{20.0, 85.0}, {40.0, 60.0}}), "map"), places_probe, kMapBudget),
              "inside inside apart 20 | ok");
}

// A density key marks the range the layer fades out and the count it ends
// at, and the page says under its title how many points in view lie where
// the layer draws them at under half strength, recounted for the view: a
// knot of 8 points and 3 lone ones, then the knot alone.
TEST_F(DeckPage, SaysUnderItsTitleWhatTheHeatLayerFades) {
    Json data = Json::array();
    for (int i = 0; i < 8; ++i) data.push_back({{"position", {2.35, 48.85}}});
    for (int i = 0; i < 3; ++i) data.push_back({{"position", {2.0 + i, 45.0}}});
    const Json layer = {
        {"@@type", "HeatmapLayer"}, {"id", "heatmaplayer"}, {"data", data}, {"getPosition", "@@=position"},
        {"getWeight", 1}, {"radiusPixels", 30}, {"intensity", 1.0}, {"threshold", 0.75}, {"aggregation", "SUM"},
        {"description",
         "<div>Points<div class=\"vexo-count-ticks\"><span>0</span><span>8</span></div>"
         "<div class=\"vexo-fade\" data-fade=\"0.75\" data-share=\"0.375\" data-side=\"7.1\">Fades out under "
         "<span class=\"vexo-fade-level\">6</span></div><div class=\"vexo-fade-note\">as written</div></div>"}};
    const char* fade_probe = R"JS(
var said = function () {
  var note = document.querySelector('.vexo-fade-note'), title = document.getElementById('vexo-title');
  var under = note && title && note.parentNode === title.parentNode && note.style.display !== 'none';
  return document.querySelector('.vexo-fade-level').textContent + ' / ' + (under ? note.textContent : '(none)');
};
vexoWhenDrawn(function () {
  var before = said(), opening = before + ' | ' + document.getElementById('vexo-status').textContent;
  vexoDeck.setProps({initialViewState: {longitude: 2.35, latitude: 48.85, zoom: 12}});
  // Read a moment after the zoomed view's key changes.
  vexoWhenChanged(said, before, function () { vexoProbe(opening + ' | ' + said()); });
});
)JS";
    EXPECT_EQ(probe(write_deck_page(dir_, Json::array({layer}), "map"), fade_probe, kMapBudget),
              "6 / 3 of the 11 points in view lie where the layer draws them at under half strength (under 3 per 7.1 "
              "px square) | ok | 6 / (none)");
}

// Places that stand for several points each (a density of more points
// than a layer draws) weigh their points in the key the page counts and in
// the note under its title: a knot of 4 places of 2 points each and 3 lone
// points reads as the 8 and 3 points, at the opening view and zoomed in.
TEST_F(DeckPage, CountsThePointsThatWeightedPlacesStandFor) {
    Json data = Json::array();
    for (int i = 0; i < 4; ++i) {
        const double angle = i * 3.14159265358979 / 2.0;
        data.push_back({{"position", {2.35 + 0.001 * std::cos(angle), 48.85 + 0.001 * std::sin(angle)}}, {"color", 2.0}});
    }
    for (int i = 0; i < 3; ++i) data.push_back({{"position", {2.0 + i, 45.0}}, {"color", 1.0}});
    const Json layer = {
        {"@@type", "HeatmapLayer"}, {"id", "heatmaplayer"}, {"data", data}, {"getPosition", "@@=position"},
        {"getWeight", "@@=color"}, {"radiusPixels", 30}, {"intensity", 1.0}, {"threshold", 0.75},
        {"aggregation", "SUM"},
        {"description",
         "<div>Points<div class=\"vexo-count-ticks\"><span>0</span><span>9</span><span>9</span><span>9</span>"
         "<span>99</span></div><div class=\"vexo-fade\" data-fade=\"0.75\" data-share=\"0.375\" "
         "data-side=\"7.1\">Fades out under <span class=\"vexo-fade-level\">6</span></div>"
         "<div class=\"vexo-fade-note\">as written</div></div>"}};
    const char* weights_probe = R"JS(
var said = function () {
  var spans = document.querySelector('.vexo-count-ticks').getElementsByTagName('span'), out = [];
  for (var i = 0; i < spans.length; ++i) out.push(spans[i].textContent);
  var note = document.querySelector('.vexo-fade-note');
  return out.join(' ') + ' / ' + (note && note.style.display !== 'none' ? note.textContent : '(none)');
};
vexoWhenDrawn(function () {
  var before = said(), opening = before + ' | ' + document.getElementById('vexo-status').textContent;
  vexoDeck.setProps({initialViewState: {longitude: 2.35, latitude: 48.85, zoom: 17}});
  // Read a moment after the zoomed view's key changes.
  vexoWhenChanged(said, before, function () { vexoProbe(opening + ' | ' + said()); });
});
)JS";
    EXPECT_EQ(probe(write_deck_page(dir_, Json::array({layer}), "map"), weights_probe, kMapBudget),
              "0 2 4 6 8 / 3 of the 11 points in view lie where the layer draws them at under half strength (under "
              "3 per 7.1 px square) | ok | 0 0.5 1 1.5 2 / (none)");
}

// A heat layer's records are written in deck.gl's binary form (32-bit
// float attribute arrays) and draw the same picture as the records do (a
// layer that can be picked keeps its records): two knots of 1,500 points
// of weights 1 to 4, and of weights all 1, whose weights are not written
// one by one (the page fills them in).
TEST_F(DeckPage, DrawsAHeatLayerFromBinaryArraysAsFromItsRecords) {
    std::uintmax_t binary_sizes[2] = {0, 0};
    for (const bool weighed : {true, false}) {
        Json data = Json::array();
        for (int i = 0; i < 3000; ++i) {
            const double angle = i * 2.399963, r = std::sqrt((i % 1500) / 1500.0) * (i < 1500 ? 0.02 : 0.2);
            data.push_back({{"position", {(i < 1500 ? 2.35 : 2.9) + r * std::cos(angle), 48.85 + r * std::sin(angle)}},
                            {"color", weighed ? 1.0 + i % 4 : 1.0}});
        }
        Json layer = {{"@@type", "HeatmapLayer"}, {"id", "heatmaplayer"},     {"data", data},
                      {"getPosition", "@@=position"}, {"getWeight", "@@=color"}, {"radiusPixels", 30},
                      {"intensity", 1.0},            {"threshold", 0.05},       {"aggregation", "SUM"},
                      // The weights are laid out again at once when the view changes, so that
                      // both pictures are of a settled layer.
                      {"debounceTimeout", 0}};
        const std::string form = weighed ? "weighed" : "alike";
        const fs::path binary = write_deck_page(dir_ / ("binary-" + form), Json::array({layer}), "heat");
        layer["pickable"] = true;
        const fs::path records = write_deck_page(dir_ / ("records-" + form), Json::array({layer}), "heat");
        const auto size = [](const fs::path& page) { return fs::file_size(page); };
        EXPECT_LT(2 * size(binary), size(records)) << "the binary page is not the smaller";
        binary_sizes[weighed ? 0 : 1] = size(binary);
        // The picture once the layer has settled: drawn anew and read from
        // the canvas in the same task, as a hash of its pixels' data URL.
        const char* picture_probe = R"JS(
vexoWhenDrawn(function () { setTimeout(function () {
  vexoDeck.redraw('probe');
  var url = vexoDeck.getCanvas().toDataURL('image/png'), hash = 0;
  for (var i = 0; i < url.length; ++i) hash = (hash * 31 + url.charCodeAt(i)) | 0;
  vexoProbe(document.getElementById('vexo-status').textContent + ' ' + url.length + ' ' + hash);
}, 1000); });
)JS";
        const std::string a = probe(binary, picture_probe, kMapBudget), b = probe(records, picture_probe, kMapBudget);
        EXPECT_EQ(a.substr(0, 3), "ok ") << a;
        EXPECT_GT(std::atoi(a.c_str() + 3), 5000) << "the heat layer drew too little to compare: " << a;
        EXPECT_EQ(a, b) << (weighed ? "weighed" : "weights all 1");
    }
    // The 3,000 weights of the first page took five characters each.
    EXPECT_GT(binary_sizes[0], binary_sizes[1] + 14000);
}

// A key of points per hexagon takes the counts its six colours run over
// once the layer has counted them: 1 to 30 for a lone point and a place
// of 30 far apart.
TEST_F(DeckPage, NumbersAHexagonKeyWithTheLayersCounts) {
    Json data = Json::array({{{"position", {-3.7, 40.4}}}});
    for (int i = 0; i < 30; ++i) data.push_back({{"position", {2.35, 48.85}}});
    std::string swatches;
    for (int i = 0; i < 6; ++i) swatches += "<span style=\"flex:1;height:10px;\"></span>";
    const Json layer = {{"@@type", "HexagonLayer"},
                        {"id", "hexagon-layer"},
                        {"data", data},
                        {"getPosition", "@@=position"},
                        {"radius", 20000.0},
                        {"description", "<div><div>Points per hexagon</div><div>" + swatches +
                                            "</div><div class=\"vexo-bin-ticks\"><span>fewest</span>"
                                            "<span>most</span></div></div>"}};
    const char* ticks_probe = R"JS(
vexoWhenDrawn(function () {
  var spans = document.querySelector('.vexo-bin-ticks').getElementsByTagName('span'), out = [];
  for (var i = 0; i < spans.length; ++i) out.push(spans[i].textContent);
  vexoProbe(out.join(' ') + ' | ' + document.getElementById('vexo-status').textContent);
});
)JS";
    // Counts are whole: each edge is the least count of the colour above
    // it (a hexagon of 6 points takes the second of six colours over 1 to
    // 30, one of 5 the first).
    EXPECT_EQ(probe(write_deck_page(dir_, Json::array({layer}), "map"), ticks_probe, kMapBudget),
              "1 6 11 16 21 26 30 | ok");
}

// A hexagon layer of deck.gl's own colours stands out from the page: on a
// page so light that its palest colour would vanish (the paper theme's
// cream), the layer and its key take the scheme's darker colours, and the
// key keeps its ticks; on the dark page they stay deck.gl's own.
TEST_F(DeckPage, DrawsHexagonsInColoursThatStandOutFromThePage) {
    Json data = Json::array({{{"position", {-3.7, 40.4}}}});
    for (int i = 0; i < 30; ++i) data.push_back({{"position", {2.35, 48.85}}});
    std::string swatches;
    for (int i = 0; i < 6; ++i) swatches += "<span style=\"flex:1;height:10px;background:rgb(255,255,178);\"></span>";
    const Json layer = {{"@@type", "HexagonLayer"},
                        {"id", "hexagon-layer"},
                        {"data", data},
                        {"getPosition", "@@=position"},
                        {"radius", 20000.0},
                        {"description", "<div><div>Points per hexagon</div><div>" + swatches +
                                            "</div><div class=\"vexo-bin-ticks\"><span>fewest</span>"
                                            "<span>most</span></div></div>"}};
    const char* colour_probe = R"JS(
vexoWhenDrawn(function () {
  var range = vexoDeck.props.layers[0].props.colorRange;
  var swatch = document.querySelector('.vexo-legend span').style.background;
  var ticks = document.querySelector('.vexo-bin-ticks').getElementsByTagName('span').length;
  vexoProbe(range[0].join(',') + ' | ' + swatch + ' | ' + ticks + ' ticks | ' +
            document.getElementById('vexo-status').textContent);
});
)JS";
    const Json cream = {{"background", "#fef8ef"}, {"text", "#f5ead8"}, {"panel", "rgba(50,35,20,0.88)"}};
    EXPECT_EQ(probe(write_deck_page(vexo::WriteFolder(dir_ / "paper", vexo::WriteFolder::Missing::Create), Json::array({layer}),
                                    "map", nullptr, default_page_assets(), {}, cream),
                    colour_probe, kMapBudget),
              "254,178,76 | rgb(254, 178, 76) | 7 ticks | ok");
    EXPECT_EQ(probe(write_deck_page(dir_ / "dark", Json::array({layer}), "map"), colour_probe, kMapBudget),
              "255,255,178 | rgb(255, 255, 178) | 7 ticks | ok");
}

TEST_F(DeckPage, UnknownLayerTypeIsAnError) {
    const Json layer = {{"type", "NoSuchLayer"}, {"id", "x"}, {"data", Json::array()}};
    const Browsed browsed = browse(write_deck_page(dir_, layer, "map"));
    EXPECT_EQ(browsed.status, "error: unknown layer type \"NoSuchLayer\"");
}

// ---- Network pages -------------------------------------------------------------

using GraphPage = Browser;

// Node names and a title that are markup, and a link text end: the title
// is drawn above the network as text, every node is drawn and
// labelled with its name as text (its tooltip too, so no element of the
// name is made), a colour that is not a colour falls back to the default,
// a link whose end names no node is not drawn, an id held as a text
// names the same node as the number, and a node linked to itself wears a
// ring in that link's colour.
TEST_F(GraphPage, DrawsEveryNodeAndLinkWithTheirTextsAsText) {
    const std::string hostile = "</script><img src=x onerror=vexoFail(1)>";
    const Json payload = {
        {"graph_object",
         {{"nodes",
           {{{"id", 0}, {"name", hostile}, {"color", "#FF0000"}},
            {{"id", 1}, {"name", "a & b"}, {"color", "red; background: url(x)"}},
            {{"id", 2}, {"name", "Mill"}, {"color", "#00FF00"}}}},
          {"links",
           {{{"source", 0}, {"target", 1}, {"color", "white"}, {"name", "Link 0"}},
            {{"source", "2"}, {"target", 0}, {"color", "#0000FF"}, {"name", "<b>Link 1</b>"}},
            {{"source", 1}, {"target", 9}, {"color", "#0000FF"}, {"name", "Link 2"}},
            {{"source", 2}, {"target", "2"}, {"color", "#FFFF00"}, {"name", "Link 3"}}}}}},
        {"is_3d", false}};
    const fs::path page = write_graph_page(dir_, payload, hostile);
    EXPECT_EQ(page, dir_ / "graph.html");
    EXPECT_EQ(probe(page, kGraphProbe), "title " + hostile + "\n"
                                        "node " + hostile + " | #FF0000 | placed\n"
                                        "node a & b | #5470c6 | placed\n"
                                        "node Mill | #00FF00 | placed | ring #FFFF00\n"
                                        "link " + hostile + " -> a & b | white\n"
                                        "link Mill -> " + hostile + " | #0000FF\n"
                                        "link Mill -> Mill | #FFFF00\n"
                                        "img 0\n"
                                        "status ok");
    const Browsed browsed = browse(page);
    EXPECT_EQ(browsed.status, "ok");
    EXPECT_GT(browsed.screenshot.near({0xff, 0x00, 0x00}), 50u);
    EXPECT_GT(browsed.screenshot.near({0x00, 0xff, 0x00}), 50u);
}

// A network fills its canvas whatever its size: the drawn nodes span most
// of the canvas's width or height, none is off the canvas and none lies
// under the page's title. Two linked
// nodes, chains of 5 and 59 nodes and a star of 39 leaves, each of the last
// three with one more node of no link.
TEST_F(GraphPage, TheNetworkFillsTheCanvas) {
    const char* spanProbe = R"JS(
setTimeout(function () {
  var chart = vexoChart();
  var data = chart.getModel().getSeriesByIndex(0).getData();
  var lo = [Infinity, Infinity], hi = [-Infinity, -Infinity];
  for (var i = 0; i < data.count(); ++i) {
    var at = chart.convertToPixel({seriesIndex: 0}, data.getItemLayout(i));
    for (var k = 0; k < 2; ++k) { lo[k] = Math.min(lo[k], at[k]); hi[k] = Math.max(hi[k], at[k]); }
  }
  var w = chart.getWidth(), h = chart.getHeight();
  vexoProbe((Math.max((hi[0] - lo[0]) / w, (hi[1] - lo[1]) / h) > 0.6 ? 'fills' : 'small') + ' ' +
            (lo[0] >= 0 && lo[1] >= 0 && hi[0] <= w && hi[1] <= h ? 'inside' : 'outside') +
            (lo[1] > 40 ? '' : ' under the title'));
}, 1500);
)JS";
    struct Case {
        int nodes;
        bool star;
    };
    for (const Case c : {Case{2, false}, Case{6, false}, Case{60, false}, Case{41, true}}) {
        Json nodes = Json::array();
        Json links = Json::array();
        for (int i = 0; i < c.nodes; ++i) {
            nodes.push_back({{"id", i}, {"name", "n" + std::to_string(i)}});
            if (i > 0 && i + 1 < c.nodes) links.push_back({{"source", c.star ? 0 : i - 1}, {"target", i}});
        }
        if (!c.star && c.nodes == 2) links.push_back({{"source", 0}, {"target", 1}});
        const Json payload = {{"graph_object", {{"nodes", nodes}, {"links", links}}}, {"is_3d", false}};
        EXPECT_EQ(probe(write_graph_page(dir_, payload, "net"), spanProbe), "fills inside")
            << c.nodes << " nodes" << (c.star ? " in a star" : " in a chain");
    }
}

// The page draws the network at the places laid out before it was
// written, already when it says "ok": every node's drawn place is the
// laid-out one, scaled alike on both axes and moved, for a network past
// the size a page once laid out step by step (and said "ok" before it had
// settled), of a ring, chords and a node of no link.
TEST_F(GraphPage, DrawsTheNodesAtTheirLaidOutPlacesWhenItSaysOk) {
    const char* placesProbe = R"JS(
var poll = setInterval(function () {
  var status = document.getElementById('vexo-status').textContent;
  if (status === 'pending') return;
  clearInterval(poll);
  var chart = vexoChart();
  var data = chart.getModel().getSeriesByIndex(0).getData();
  var out = [];
  for (var i = 0; i < data.count(); ++i) out.push(chart.convertToPixel({seriesIndex: 0}, data.getItemLayout(i)));
  vexoProbe(status + ' ' + JSON.stringify(out));
}, 20);
)JS";
    constexpr int kNodes = 600;
    Json nodes = Json::array();
    Json links = Json::array();
    for (int i = 0; i < kNodes; ++i) {
        nodes.push_back({{"id", std::to_string(i)}, {"name", "n" + std::to_string(i)}});
        if (i + 1 < kNodes) links.push_back({{"source", i}, {"target", (i + 1) % (kNodes - 1)}});
        if (i % 7 == 0 && i + 1 < kNodes) links.push_back({{"source", i}, {"target", (i * 13) % (kNodes - 1)}});
    }
    const Json payload = {{"graph_object", {{"nodes", nodes}, {"links", links}}}, {"is_3d", false}};
    const GraphPlaces places = graph_places(payload);
    ASSERT_EQ(places.size(), static_cast<std::size_t>(kNodes));
    EXPECT_EQ(places, graph_places(payload)) << "the same network gets the same places";
    const std::string probed = probe(write_graph_page(dir_, payload, "net"), placesProbe);
    ASSERT_EQ(probed.substr(0, 3), "ok ") << probed.substr(0, 200);
    const Json drawn = Json::parse(probed.substr(3));
    ASSERT_EQ(drawn.size(), places.size());
    // The scale and offsets from the two nodes farthest apart in x.
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i][0] < places[lo][0]) lo = i;
        if (places[i][0] > places[hi][0]) hi = i;
    }
    const double scale = (drawn[hi][0].get<double>() - drawn[lo][0].get<double>()) / (places[hi][0] - places[lo][0]);
    EXPECT_GT(scale, 0);
    const double dx = drawn[lo][0].get<double>() - scale * places[lo][0];
    const double dy = drawn[lo][1].get<double>() - scale * places[lo][1];
    std::size_t off = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const double ex = dx + scale * places[i][0], ey = dy + scale * places[i][1];
        if (std::abs(drawn[i][0].get<double>() - ex) > 0.5 || std::abs(drawn[i][1].get<double>() - ey) > 0.5) ++off;
    }
    EXPECT_EQ(off, 0u) << "nodes drawn away from their laid-out places";
}

// Nodes with a size of their own are drawn at it (a node linked to itself
// too, with its ring); a size that is no positive number, or none, is the
// page's one size for all.
TEST_F(GraphPage, DrawsEachNodeAtItsOwnSize) {
    const char* sizeProbe = R"JS(
var poll = setInterval(function () {
  var status = document.getElementById('vexo-status').textContent;
  if (status === 'pending') return;
  clearInterval(poll);
  var data = vexoChart().getModel().getSeriesByIndex(0).getData();
  var out = [];
  for (var i = 0; i < data.count(); ++i) out.push(data.getItemVisual(i, 'symbolSize'));
  vexoProbe(status + ' ' + JSON.stringify(out));
}, 20);
)JS";
    const Json payload = {
        {"graph_object",
         {{"nodes",
           {{{"id", 0}, {"symbolSize", 6}},
            {{"id", 1}, {"symbolSize", 28}},
            {{"id", 2}, {"symbolSize", 17.5}},
            {{"id", 3}, {"symbolSize", "28"}},
            {{"id", 4}, {"symbolSize", -3}},
            {{"id", 5}}}},
          {"links", {{{"source", 2}, {"target", 2}}, {{"source", 0}, {"target", 1}}}}}},
        {"is_3d", false}};
    const std::string probed = probe(write_graph_page(dir_, payload, "net"), sizeProbe);
    ASSERT_EQ(probed.substr(0, 3), "ok ") << probed;
    const Json drawn = Json::parse(probed.substr(3));
    ASSERT_EQ(drawn.size(), 6u) << probed;
    EXPECT_EQ(drawn[0], 6);
    EXPECT_EQ(drawn[1], 28);
    EXPECT_EQ(drawn[2], 17.5);
    EXPECT_EQ(drawn[3], drawn[5]);
    EXPECT_EQ(drawn[4], drawn[5]);
    EXPECT_EQ(drawn[5], 18) << "the page's one size for six nodes";
}

// A network past largeNetworkItems is drawn in the page's large form: its
// dots, rings and links are those the graph series draws, at the same
// pixels, sizes and colours, and the page says "ok". Both forms of one
// page are drawn (the large one with the bound set to none): nodes of
// their own colours and sizes with a ring and links of their colours; and
// nodes without colours of their own, coloured by their parts, the links
// inside a part in its colour.
TEST_F(GraphPage, TheLargeFormDrawsWhatTheGraphSeriesDraws) {
    const char* drawnProbe = R"JS(
var poll = setInterval(function () {
  var status = document.getElementById('vexo-status').textContent;
  if (status === 'pending') return;
  clearInterval(poll);
  var chart = vexoChart(), out = [];
  var px = function (at, finder) {
    var p = chart.convertToPixel(finder, at);
    return Math.round(p[0] * 10) / 10 + ',' + Math.round(p[1] * 10) / 10;
  };
  chart.getModel().getSeries().forEach(function (s) {
    var data = s.getData();
    if (s.subType === 'graph') {
      for (var i = 0; i < data.count(); ++i) {
        var style = data.getItemVisual(i, 'style');
        out.push('node ' + px(data.getItemLayout(i), {seriesIndex: 0}) + ' ' + style.fill + ' ' +
                 data.getItemVisual(i, 'symbolSize') + (style.lineWidth > 0 ? ' ring ' + style.stroke : ''));
      }
      s.getGraph().edges.forEach(function (edge) {
        if (edge.node1 === edge.node2) return;
        out.push('link ' + px(edge.node1.getLayout(), {seriesIndex: 0}) + ' ' + px(edge.node2.getLayout(), {seriesIndex: 0}) +
                 ' ' + s.getEdgeData().getItemVisual(edge.dataIndex, 'style').stroke);
      });
    } else if (s.subType === 'scatter') {
      for (var i = 0; i < data.count(); ++i) {
        var style = data.getItemVisual(i, 'style');
        out.push('node ' + px([data.get('x', i), data.get('y', i)], {xAxisIndex: 0, yAxisIndex: 0}) + ' ' +
                 style.fill + ' ' + data.getItemVisual(i, 'symbolSize') + (style.lineWidth > 0 ? ' ring ' + style.stroke : ''));
      }
    } else if (s.subType === 'lines') {
      var colour = data.getVisual('style').stroke, at = [];
      for (var i = 0; i < data.count(); ++i) {
        s.getLineCoords(i, at);
        out.push('link ' + px(at[0], {xAxisIndex: 0, yAxisIndex: 0}) + ' ' + px(at[1], {xAxisIndex: 0, yAxisIndex: 0}) +
                 ' ' + colour);
      }
    }
  });
  out.sort();
  vexoProbe(status + '\n' + out.join('\n'));
}, 20);
)JS";
    const auto network = [](bool own) {
        Json nodes = Json::array(), links = Json::array(), parts = Json::array();
        const char* colours[] = {"#1F77B4", "#FF7F0E", "#2CA02C"};
        for (int i = 0; i < 40; ++i) {
            Json node = {{"id", i}, {"name", "n" + std::to_string(i)}};
            if (own) {
                node["color"] = colours[i % 3];
                if (i % 4 == 0) node["symbolSize"] = 8 + i % 3;
            }
            nodes.push_back(std::move(node));
            parts.push_back(i < 20 ? 0 : 1);
            links.push_back({{"source", i}, {"target", (i + 1) % 40}, {"color", own ? colours[(i + 1) % 3] : "white"}});
            if (i % 5 == 0) links.push_back({{"source", i}, {"target", (i * 7 + 3) % 40}});
        }
        links.push_back({{"source", 6}, {"target", 6}, {"color", "#D62728"}});
        Json payload = {{"graph_object", {{"nodes", nodes}, {"links", links}}}, {"is_3d", false}};
        if (!own) payload["node_parts"] = parts;
        return payload;
    };
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own colours and sizes" : "coloured by parts");
        const fs::path dir = dir_ / (own ? "own" : "parts");
        const fs::path page = write_graph_page(dir, network(own), "net");
        std::string text;
        {
            std::ifstream in(page, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string bound = "var largeNetworkItems = " + std::to_string(kLargeNetworkItems) + ";";
        const std::size_t at = text.find(bound);
        ASSERT_NE(at, std::string::npos);
        const fs::path large = dir / "graph-large.html";
        std::ofstream(large, std::ios::binary) << text.replace(at, bound.size(), "var largeNetworkItems = 0;");
        const std::string graph = probe(page, drawnProbe), paths = probe(large, drawnProbe);
        ASSERT_EQ(graph.substr(0, 3), "ok\n") << graph.substr(0, 300);
        EXPECT_EQ(paths, graph);
        // 40 dots, one of them ringed, and the 48 links between two nodes.
        EXPECT_EQ(std::count(graph.begin(), graph.end(), '\n'), 88);
        EXPECT_NE(graph.find(" ring #D62728"), std::string::npos);
        if (!own) {
            EXPECT_NE(graph.find("#5470c6"), std::string::npos) << "the first part in ECharts' first colour";
            EXPECT_NE(graph.find("#91cc75"), std::string::npos) << "the second part in its second";
        }
    }
}

TEST_F(GraphPage, APayloadWithoutNodesAndLinksIsAnError) {
    const Browsed browsed = browse(write_graph_page(dir_, {{"graph_object", {{"nodes", 3}}}}, "net"));
    EXPECT_EQ(browsed.status, "error: the network payload has no graph_object with nodes and links");
}

// ---- VTK scenes ---------------------------------------------------------------

vtkSmartPointer<vtkActor> sphere(double x, Rgb colour) {
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetCenter(x, 0.0, 0.0);
    source->SetRadius(0.8);
    source->SetThetaResolution(32);
    source->SetPhiResolution(32);
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(source->GetOutputPort());
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->GetProperty()->SetColor(colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0);
    actor->GetProperty()->SetAmbient(1.0);
    actor->GetProperty()->SetDiffuse(0.0);
    return actor;
}

using ScenePicture = PageFolder;

TEST_F(ScenePicture, RendersPropsOffScreenAtTheAskedSize) {
    const auto red = sphere(-2.0, {255, 0, 0}), green = sphere(0.0, {0, 255, 0}), blue = sphere(2.0, {0, 0, 255});
    const fs::path path = write_vtk_png(dir_ / "scene", {red, green, blue}, 320, 200);
    EXPECT_EQ(path, dir_ / "scene" / "scene.png");
    keep_picture(path);
    const Picture picture = read_png(path);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 200);
    for (const Rgb colour : {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}}) EXPECT_GT(picture.near(colour), 1000u);
    EXPECT_GT(picture.near({0, 0, 0}), 320u * 200u / 2);  // the black background
}

TEST_F(ScenePicture, KeepsTheRenderersBackgroundCameraAndAnnotations) {
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    renderer->SetBackground(1.0, 1.0, 1.0);
    renderer->AddActor(sphere(0.0, {255, 0, 0}));
    auto lut = vtkSmartPointer<vtkLookupTable>::New();
    lut->SetHueRange(0.66, 0.66);  // all blue
    lut->SetSaturationRange(1.0, 1.0);
    lut->SetValueRange(1.0, 1.0);
    lut->Build();
    auto bar = vtkSmartPointer<vtkScalarBarActor>::New();
    bar->SetLookupTable(lut);
    bar->SetTitle("value");
    renderer->AddViewProp(bar);
    renderer->ResetCamera();
    // Zoomed in, the sphere fills the middle of the picture.
    renderer->GetActiveCamera()->Zoom(1.5);
    const fs::path path = write_vtk_png(dir_, renderer, 400, 300);
    keep_picture(path);
    const Picture picture = read_png(path);
    EXPECT_EQ(picture.width, 400);
    EXPECT_EQ(picture.height, 300);
    EXPECT_GT(picture.near({255, 255, 255}), 400u * 300u / 4);
    EXPECT_GT(picture.near({255, 0, 0}), 400u * 300u / 8);
    EXPECT_GT(picture.near({0, 0, 255}), 500u);  // the scalar bar's colours
    // The caller's renderer is left as it was.
    EXPECT_EQ(renderer->GetViewProps()->GetNumberOfItems(), 2);
    EXPECT_EQ(renderer->GetRenderWindow(), nullptr);
}

// The picture's bytes reach the folder only through a new file of an
// unpredictable name: no name planted in the folder in advance (such as the
// "<pid>" temporary name VTK's writer was once given) is opened.
TEST_F(ScenePicture, APlantedLinkInThePictureFolderIsNeverFollowed) {
    const fs::path victim = dir_ / "specifications.xml";
    std::ofstream(victim) << "<chartDoc/>";
    fs::create_directories(dir_ / "out");
    fs::create_symlink(victim, dir_ / "out" / (".scene.png." + std::to_string(::getpid()) + ".tmp"));
    fs::create_symlink(victim, dir_ / "out" / "scene.png");
    const fs::path path = write_vtk_png(dir_ / "out", {sphere(0.0, {255, 0, 0})}, 64, 48);
    EXPECT_EQ(read(victim), "<chartDoc/>");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_png(path).width, 64);
}

TEST_F(ScenePicture, RefusesAnEmptySize) {
    EXPECT_THROW(write_vtk_png(dir_, std::vector<vtkProp*>{}, 0, 10), vexo::ValueError);
    EXPECT_THROW(write_vtk_png(dir_, static_cast<vtkRenderer*>(nullptr), 10, 10), vexo::ValueError);
}

TEST_F(ScenePicture, WithoutAnXDisplayTheErrorSaysSoInsteadOfEndingTheProcess) {
    // VTK's X window would abort the whole process here.
    const char* shown = std::getenv("DISPLAY");
    const std::string saved = shown != nullptr ? shown : "";
    ::setenv("DISPLAY", ":9999", 1);
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    try {
        write_vtk_png(dir_, renderer, 10, 10);
        ADD_FAILURE() << "a picture without an X display";
    } catch (const vexo::RuntimeError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("scene.png needs an X display, and the display ':9999'"));
    }
    if (shown != nullptr) {
        ::setenv("DISPLAY", saved.c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "scene.png"));
}

}  // namespace

// The process draws on the X server it started itself (the peer of its
// connection to DISPLAY is that server, a child of this process), and a
// client without the process's key is turned away: render tests that run
// side by side never share a display.
TEST_F(ScenePicture, IsDrawnOnAnXServerOfThisProcessAlone) {
    const pid_t server = own_display::server();
    ASSERT_GT(server, 0);
    EXPECT_EQ(::waitpid(server, nullptr, WNOHANG), 0);  // a running child
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    if (Display* with_key = XOpenDisplay(nullptr)) {
        ucred peer{};
        socklen_t size = sizeof peer;
        EXPECT_EQ(::getsockopt(ConnectionNumber(with_key), SOL_SOCKET, SO_PEERCRED, &peer, &size), 0);
        EXPECT_EQ(peer.pid, server) << display;
        XCloseDisplay(with_key);
    } else {
        ADD_FAILURE() << "the process's own display " << display << " refuses it";
    }

    const char* key = std::getenv("XAUTHORITY");
    ASSERT_NE(key, nullptr);
    const std::string saved = key;
    ::setenv("XAUTHORITY", "/dev/null", 1);
    Display* without_key = XOpenDisplay(nullptr);
    ::setenv("XAUTHORITY", saved.c_str(), 1);
    EXPECT_EQ(without_key, nullptr) << "a client without the key reached " << display;
    if (without_key != nullptr) XCloseDisplay(without_key);
}
