// The forms a page draws in place of a host's option, opened in headless
// Chromium beside the host's option: violins drawn from their density
// curves, filled contour bands drawn as merged rings and the cells of a
// heat map drawn as one image show what the host's option shows, and both
// show the figure (not only its boxes or axes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../construction/isoglyph/contour_frames.hpp"
#include "../../construction/latticeglyph/grid_frames.hpp"
#include "../../construction/whiskerglyph/box_frames.hpp"
#include "browser_check.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/builder/construction/nestglyph/nestglyph.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/models/color.hpp"

namespace {

using namespace browser_check;
namespace fs = std::filesystem;
namespace iso = vexo::builder::construction::isoglyph;
using box_frames::box_mark;
using box_frames::category_frame;
using box_frames::color_groups;
using box_frames::option_of;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

// The pixels where two pictures of one size differ by more than 40 on a
// channel.
std::size_t differing(const Picture& a, const Picture& b) {
    if (a.pixels.size() != b.pixels.size()) return std::max(a.pixels.size(), b.pixels.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(a.pixels[i][c] - b.pixels[i][c]) > 40) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// A state that builds for a page: a store of deferred arrays in it.
void for_a_page(State& state) {
    state.set_object(vexo::DEFERRED_ARRAYS_KEY, std::make_shared<vexo::DeferredArrays>());
}

// The heat map the grid builder writes of scattered points over a lattice
// twice as wide as high, with a hole and a corner without points: its
// empty cells are left out.
Json heat_map_option() {
    std::vector<double> x, y, v;
    for (int i = 0; i < 4000; ++i) {
        const double px = 10.0 * ((i * 7919) % 4000) / 4000.0, py = 5.0 * ((i * 104729) % 3989) / 3989.0;
        if (std::hypot(px - 5.0, 2.0 * (py - 2.5)) < 3.0 || (px > 8.0 && py > 3.5)) continue;
        x.push_back(px);
        y.push_back(py);
        v.push_back(20.0 + 5.0 * std::sin(px) * std::cos(py));
    }
    VizFrame frame = grid_frames::frame_of(x, y, v);
    frame.mark = grid_frames::mark(40, 0, 0);
    frame.cp = box_frames::palette({"#440154", "#3b528b", "#21918c", "#5ec962", "#fde725"});
    State state;
    return option_of(vexo::builder::construction::latticeglyph::process_2D_latticeglyph_echarts(frame, state));
}

class PageForms : public Browser {
protected:
    // The screenshot of an option written as a page of its own: for the
    // page's form its status must say "ok"; the host's option and the
    // option stripped of its figure are only pictured.
    Picture shot(const Json& option, const std::string& name, bool read_status) {
        const fs::path page = vexo::builder::write_echarts_page(dir_ / name, option, name);
        if (read_status) {
            const Browsed browsed = browse(page);
            EXPECT_EQ(browsed.status, "ok") << name;
            return browsed.screenshot;
        }
        const fs::path picture = page.parent_path() / "screenshot.png";
        run_chromium(still_copy(page), "--screenshot='" + picture.string() + "'", 2);
        keep_picture(picture, name);
        return read_png(picture);
    }

    // The page and `other` (a copy of it that draws its figure in
    // another form) draw the same picture (within half a percent of its
    // pixels), which shows more than `least` pixels that are not the
    // background; the page says "ok". Returns the page's browsing.
    Browsed expect_same_as(const fs::path& page, const fs::path& other, const std::string& name, std::size_t least) {
        const fs::path picture = page.parent_path() / (other.stem().string() + ".png");
        run_chromium(still_copy(other), "--screenshot='" + picture.string() + "'", 2);
        keep_picture(picture, name + "-" + other.stem().string());
        const Picture theirs = read_png(picture);
        const Browsed ours = browse(page);
        EXPECT_EQ(ours.status, "ok");
        EXPECT_EQ(theirs.pixels.size(), 800u * 600u);
        EXPECT_LT(differing(theirs, ours.screenshot), theirs.pixels.size() / 200);
        EXPECT_GT(ours.screenshot.not_background, least);
        return ours;
    }

    // The host's option and the page's form of it draw the same picture
    // (within half a percent of its pixels: the edges of the host's
    // triangles and of the merged rings fall a little differently);
    // returns the page's picture.
    Picture expect_same_drawing(const Json& host, const Json& page, const std::string& name) {
        const Picture a = shot(host, name + "-host", false);
        const Picture b = shot(page, name + "-page", true);
        EXPECT_EQ(a.pixels.size(), 800u * 600u);
        EXPECT_LT(differing(a, b), a.pixels.size() / 200) << name;
        return b;
    }
};

TEST_F(PageForms, ViolinsDrawnFromTheirCurvesShowWhatTheValuesShow) {
    std::vector<double> codes, values, colours;
    for (int i = 0; i < 3000; ++i) {
        codes.push_back(i % 3);
        colours.push_back(i / 3 % 2);
        values.push_back(10 * (i % 3) + 8 * std::sin(i * 0.37) * std::cos(i * 0.11) + (i % 7 == 0 ? 6 : 0));
    }
    // Lying violins are compared point by point under Node.js.
    VizFrame frame = category_frame({"north", "south", "west"}, codes, values);
    frame.cp = box_frames::palette({"#e15759", "#4e79a7"});
    color_groups(frame, colours, {"online", "store"});
    frame.mark = box_mark(true, false);
    const Json host = option_of(box_frames::wg::_process_violin_echarts(frame, State()));
    State page_state;
    for_a_page(page_state);
    const Json page = option_of(box_frames::wg::_process_violin_echarts(frame, page_state));
    ASSERT_EQ(page["series"][0]["data"].size(), 6u);
    const Picture drawn = expect_same_drawing(host, page, "violins");
    // The violins show, not only their boxes.
    Json boxes = host;
    boxes["series"].erase(0);
    EXPECT_GT(differing(drawn, shot(boxes, "boxes", false)), 5000u);
}

TEST_F(PageForms, ContourBandsDrawnAsRingsShowWhatTheirTrianglesShow) {
    std::vector<double> x, y, v;
    for (int i = 0; i < 60; ++i) {
        for (int j = 0; j < 60; ++j) {
            const double px = i + 0.3 * std::sin(7.0 * i + 3.0 * j);
            const double py = j + 0.3 * std::cos(5.0 * i - 2.0 * j);
            x.push_back(px);
            y.push_back(py);
            v.push_back(std::sin(px / 6.0) * std::cos(py / 8.0));
        }
    }
    VizFrame frame = contour_frames::contour_frame(
        x, y, v,
        std::make_shared<vexo::models::Contour>(
            vexo::models::Contour({.id = 1, .name = "c", .fill = vexo::models::ContourFillMode::FILLED, .delta = 5.0})));
    frame.cp = box_frames::palette({"#440154", "#21918c", "#fde725"});
    State host_state;
    State for_page;
    for_a_page(for_page);
    const Json host = option_of(iso::process_2D_isoglyph_echarts(frame, host_state));
    const Json page = option_of(iso::process_2D_isoglyph_echarts(frame, for_page));
    ASSERT_EQ(host["series"].size(), 6u);
    ASSERT_EQ(page["series"].size(), host["series"].size());
    // The bands show: the top band's yellow covers a good part of the plot.
    EXPECT_GT(expect_same_drawing(host, page, "contours").near({0xfd, 0xe7, 0x25}), 20000u);
}

// The cells of a heat map drawn as one image show what its rectangles
// show: on a lattice with empty cells, with the colour key's range
// narrowed (the cells outside it in the key's colour for them), with
// half-transparent cells, zoomed in (the cells cut at the plot's edges,
// partly off the page) and with fills written in every notation.
TEST_F(PageForms, HeatMapCellsDrawnAsOneImageShowWhatTheirRectanglesShow) {
    const Json plain = heat_map_option();
    ASSERT_EQ(plain["series"][0]["type"], "custom");
    const std::size_t cells = plain["series"][0]["data"].size();
    ASSERT_GT(cells, 600u);
    ASSERT_LT(cells, 40u * 40u);  // some cells are empty
    Json narrowed = plain;
    const double lo = narrowed["visualMap"][0]["min"], hi = narrowed["visualMap"][0]["max"];
    narrowed["visualMap"][0]["range"] = {lo + 0.3 * (hi - lo), hi - 0.3 * (hi - lo)};
    Json faint = plain;
    faint["series"][0]["itemStyle"] = {{"opacity", 0.5}};
    Json zoomed = plain;
    ASSERT_EQ(zoomed["dataZoom"].size(), 2u);
    zoomed["dataZoom"][0].update({{"start", 5}, {"end", 40}});
    zoomed["dataZoom"][1].update({{"start", 10}, {"end", 60}});
    // Fills in every notation a canvas reads.
    Json notations = plain;
    std::string draw = notations["series"][0]["renderItem"];
    const std::string visual = "api.visual('color')";
    ASSERT_NE(draw.find(visual), std::string::npos) << draw;
    draw.replace(draw.find(visual), visual.size(),
                 "['#d62728', '#0f0', 'rgba(31, 119, 180, 0.5)', 'hsl(280, 60%, 50%)', 'orange', '#ff7f0e80', "
                 "'rgb(10%, 80%, 40%)', 'transparent'][params.dataIndex % 8]");
    notations["series"][0]["renderItem"] = draw;
    const std::pair<const char*, Json> cases[] = {{"cells", plain},   {"narrowed", narrowed},
                                                  {"faint", faint},   {"zoomed", zoomed},
                                                  {"notations", notations}};
    for (const auto& [name, option] : cases) {
        SCOPED_TRACE(name);
        const fs::path page = vexo::builder::write_echarts_page(dir_ / name, option, name);
        // The cells show, not only the axes.
        const Browsed image = expect_same_as(page, cells_as_rectangles(page), name, 60000u);
        // None shows beside the plot (zoomed in, the cells covered the page):
        // the strip along the page's left edge, left of the y axis's name
        // (which stands past the axis's widest label, 10 pixels in).
        const Picture& shown = image.screenshot;
        std::size_t beside = 0;
        for (int y = 60; y < 520; ++y) {
            for (int x = 0; x < 8; ++x) beside += shown.pixels[static_cast<std::size_t>(y) * shown.width + x] != shown.pixels[0];
        }
        EXPECT_EQ(beside, 0u);
    }
}

// Parallel coordinates of 3 x 3,000 lines, as the parallel builder writes
// them: three species on four axes, the third a category axis.
Json parallel_lines_option() {
    const char* colours[] = {"#e15759", "#4e79a7", "#59a14f"};
    const char* kinds[] = {"low", "mid", "high"};
    Json series = Json::array();
    for (int k = 0; k < 3; ++k) {
        Json data = Json::array();
        for (int i = 0; i < 3000; ++i) {
            const double t = (i * 7919 % 3000) / 3000.0;
            data.push_back({k + 3.0 * t, 10.0 * std::sin(5.0 * t + k), kinds[(i + k) % 3], t * t * (k + 1)});
        }
        series.push_back({{"type", "parallel"},
                          {"name", std::string("species ") + std::to_string(k)},
                          {"lineStyle", {{"color", colours[k]}, {"width", 1}, {"opacity", 0.15}}},
                          {"animation", false},
                          {"data", std::move(data)}});
    }
    return {{"animation", false},
            {"backgroundColor", "#100c2a"},
            {"parallel", {{"bottom", 60}}},
            {"parallelAxis",
             {{{"dim", 0}, {"type", "value"}, {"min", 0}, {"max", 6}},
              {{"dim", 1}, {"type", "value"}, {"min", -10}, {"max", 10}},
              {{"dim", 2}, {"type", "category"}, {"data", {"low", "mid", "high"}}},
              {{"dim", 3}, {"type", "value"}, {"min", 0}, {"max", 3}}}},
            {"legend", {{"show", true}, {"bottom", 10}}},
            {"series", std::move(series)}};
}

// The lines of parallel coordinates drawn as one image show what ECharts'
// own shapes of them show: faint lines of three colours over one another,
// lines wider and more opaque, and lines with a missing value (drawn past
// the axis without one).
TEST_F(PageForms, ParallelLinesDrawnAsOneImageShowWhatTheirShapesShow) {
    const Json faint = parallel_lines_option();
    Json bold = faint;
    for (Json& one : bold["series"]) one["lineStyle"].update({{"width", 2}, {"opacity", 0.6}});
    Json missing = faint;
    for (Json& one : missing["series"]) {
        for (std::size_t i = 0; i < one["data"].size(); i += 5) one["data"][i][1] = nullptr;
    }
    const std::pair<const char*, Json> cases[] = {{"faint", faint}, {"bold", bold}, {"missing", missing}};
    for (const auto& [name, option] : cases) {
        SCOPED_TRACE(name);
        const fs::path page = vexo::builder::write_echarts_page(dir_ / name, option, name);
        const Browsed image = expect_same_as(page, lines_as_shapes(page), name, 0u);
        // The lines show, not only the axes: each species' colour covers
        // a part of the plot.
        for (const Rgb colour : {Rgb{0xe1, 0x57, 0x59}, Rgb{0x4e, 0x79, 0xa7}, Rgb{0x59, 0xa1, 0x4f}}) {
            EXPECT_GT(image.screenshot.near(colour), 100u);
        }
    }
    // Brushed on its first axis (the lines outside the interval faint, as
    // ECharts' own opacities for them), the image follows as the shapes do.
    const std::string brush = "\n<script>setTimeout(function () { var all = document.getElementsByTagName('div');"
                              " for (var i = 0; i < all.length; ++i) { var c = echarts.getInstanceByDom(all[i]);"
                              " if (c) c.dispatchAction({type: 'axisAreaSelect', parallelAxisIndex: 0,"
                              " intervals: [[1, 2.5]]}); } }, 300);</script>\n";
    const auto brushed = [&](const fs::path& page, const std::string& name) {
        std::string text = read(page);
        text.insert(text.rfind("</body>"), brush);
        const fs::path copy = page.parent_path() / (name + ".html");
        std::ofstream(copy, std::ios::binary) << text;
        const fs::path picture = page.parent_path() / (name + ".png");
        run_chromium(still_copy(copy), "--screenshot='" + picture.string() + "'", 2);
        keep_picture(picture, name);
        return read_png(picture);
    };
    const fs::path faint_page = dir_ / "faint" / "figure.html";
    const Picture brushed_image = brushed(faint_page, "brushed");
    const Picture brushed_shapes = brushed(lines_as_shapes(faint_page), "brushed-shapes");
    EXPECT_LT(differing(brushed_shapes, brushed_image), brushed_shapes.pixels.size() / 200);
    EXPECT_GT(differing(brushed_image, read_png(dir_ / "faint" / "figure-screenshot.png")), 5000u);
    // The image is a handful of elements, the shapes one a line.
    const fs::path page = dir_ / "faint" / "figure.html";
    const std::string count = "setTimeout(function () { vexoProbe(String(vexoChart().getZr().storage.getDisplayList(true).length)); }, 1000);";
    const std::string image_elements = probe(page, count), shape_elements = probe(lines_as_shapes(page), count);
    ASSERT_FALSE(image_elements.empty());
    ASSERT_FALSE(shape_elements.empty());
    EXPECT_LT(std::stoul(image_elements), 200u);
    EXPECT_GE(std::stoul(shape_elements), 9000u);
}

// A copy of `page` that counts in window.vexoStrokes every stroke its
// canvases make on the page, from before its chart is made.
fs::path strokes_counted(const fs::path& page) {
    std::ifstream in(page, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string first = "<script>\n";
    const std::size_t at = text.find(first);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
        text.insert(at + first.size(),
                    "window.vexoStrokes = 0;\n(function () {\n  var P = CanvasRenderingContext2D.prototype, stroke = P.stroke;\n"
                    "  P.stroke = function () { ++window.vexoStrokes; return stroke.apply(this, arguments); };\n})();\n");
    }
    const fs::path copy = page.parent_path() / (page.stem().string() + "-counted.html");
    std::ofstream(copy, std::ios::binary) << text;
    return copy;
}

// The lines drawn as one image are stroked once for the picture shown: a
// drawing of the chart again with nothing of its lines changed (the page
// draws it again when it fits the legend and the axes, a host sets another
// title; each drawing stroked every line anew) keeps the image it has,
// while lines that change (an axis brushed) are stroked anew.
TEST_F(PageForms, ParallelLinesAreStrokedOnceForThePictureShown) {
    const fs::path page = vexo::builder::write_echarts_page(dir_ / "once", parallel_lines_option(), "once");
    const fs::path counted = strokes_counted(page);
    const std::string steps = R"JS(vexoWhenDrawn(function () {
  var chart = vexoChart(), shown = window.vexoStrokes;
  var images = function () {
    return chart.getZr().storage.getDisplayList(true).filter(function (one) { return one.type === 'image'; }).length;
  };
  var pictures = images();
  chart.setOption({title: {text: 'the same lines'}});
  setTimeout(function () {
    var again = window.vexoStrokes, kept = images();
    chart.dispatchAction({type: 'axisAreaSelect', parallelAxisIndex: 0, intervals: [[1, 2.5]]});
    setTimeout(function () {
      vexoProbe([shown, pictures, again - shown, kept, window.vexoStrokes - again].join(' '));
    }, 600);
  }, 600);
});)JS";
    unsigned shown = 0, pictures = 0, again = 0, kept = 0, brushed = 0;
    ASSERT_EQ(std::sscanf(probe(counted, steps, 5000).c_str(), "%u %u %u %u %u", &shown, &pictures, &again, &kept, &brushed),
              5);
    // 9,000 lines and the axes' few strokes.
    EXPECT_GE(shown, 9000u);
    EXPECT_LT(shown, 9300u);
    EXPECT_EQ(pictures, 3u);
    EXPECT_LT(again, 300u);
    EXPECT_EQ(kept, 3u);
    EXPECT_GE(brushed, 9000u);
}

// Scattered points in clusters that overlap, from one fixed stream: the
// option of `series` large series of `count` points each (as the scatter
// builder writes them, ECharts' large mode from 2,000 points), over an
// axis box of 0 to 100 on both axes.
Json large_points_option(int series, int count, const Json& style) {
    const char* colours[] = {"#e15759", "#4e79a7", "#59a14f"};
    Json list = Json::array();
    std::uint64_t state = 20261222;
    const auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int k = 0; k < series; ++k) {
        Json data = Json::array();
        for (int i = 0; i < count; ++i) {
            const double r = 18 * std::sqrt(uniform()), angle = 6.283185307179586 * uniform();
            data.push_back({30 + 20 * k + r * std::cos(angle), 50 + 25 * std::sin(k + 1.0) + r * std::sin(angle)});
        }
        Json one = {{"type", "scatter"},   {"name", colours[k]}, {"data", std::move(data)},
                    {"large", true},       {"largeThreshold", 2000},
                    {"itemStyle", {{"color", colours[k]}, {"opacity", 1}, {"borderWidth", 0}}}};
        one.update(style, true);
        list.push_back(std::move(one));
    }
    return {{"animation", false},
            {"xAxis", {{"type", "value"}, {"min", 0}, {"max", 100}}},
            {"yAxis", {{"type", "value"}, {"min", 0}, {"max", 100}}},
            {"series", std::move(list)}};
}

// The items of a test's points or lines handed to the page writer as a
// deferred array of lists of numbers, as the scatter and parallel builders
// hand them.
class TestPoints final : public vexo::DeferredArray {
public:
    explicit TestPoints(Json items) : items_(std::move(items)) {}
    std::size_t size() const override { return items_.size(); }
    void write_item(std::size_t i, vexo::JsonTextWriter& out) const override { out.value(items_[i]); }
    std::size_t width() const override { return items_.empty() ? 0 : items_[0].size(); }
    void numbers(std::size_t i, double* out) const override {
        for (const Json& v : items_[i]) *out++ = v.is_number() ? v.get<double>() : NAN;
    }

private:
    Json items_;
};

// The points of large scatter series drawn as one image show what
// ECharts' own drawing of them shows: circles of a size below and above
// 4 pixels (ECharts draws the small ones as squares one by one, the others
// as one path), faint diamonds over one another, points clipped at
// the plot's edges when zoomed in, and points the page writer gets as a
// deferred array (written as one flat list of numbers, one with a missing
// value), whose tooltip tells a point's values as the host's option does.
TEST_F(PageForms, LargePointsDrawnAsOneImageShowWhatTheirSymbolsShow) {
    Json zoomed = large_points_option(3, 3000, {{"symbolSize", 6}});
    zoomed["dataZoom"] = {{{"type", "inside"}, {"xAxisIndex", 0}, {"start", 20}, {"end", 60}, {"filterMode", "none"}},
                          {{"type", "inside"}, {"yAxisIndex", 0}, {"start", 30}, {"end", 70}, {"filterMode", "none"}}};
    const std::pair<const char*, Json> cases[] = {
        {"circles", large_points_option(3, 3000, {{"symbolSize", 4.662}})},
        {"squares", large_points_option(3, 3000, {{"symbolSize", 3}, {"itemStyle", {{"opacity", 0.5}}}})},
        {"diamonds", large_points_option(3, 3000, {{"symbolSize", 11}, {"symbol", "diamond"}, {"itemStyle", {{"opacity", 0.3}}}})},
        {"zoomed", zoomed},
    };
    // The points show, not only the axes.
    const auto expect_same = [&](const fs::path& page, const std::string& name) {
        return expect_same_as(page, points_as_symbols(page), name, 40000u);
    };
    for (const auto& [name, option] : cases) {
        SCOPED_TRACE(name);
        expect_same(vexo::builder::write_echarts_page(dir_ / name, option, name), name);
    }
    // The image is what is drawn: painted anew, the page draws a few
    // squares and arcs (the axes' and the grid's), not one a point.
    const std::string count = R"JS(setTimeout(function () {
  var calls = {fillRect: 0, arc: 0, drawImage: 0}, P = CanvasRenderingContext2D.prototype;
  Object.keys(calls).forEach(function (name) {
    var inner = P[name];
    P[name] = function () { ++calls[name]; return inner.apply(this, arguments); };
  });
  vexoChart().getZr().painter.refresh(true);
  vexoProbe(calls.fillRect + calls.arc + ' ' + calls.drawImage);
}, 1000);)JS";
    for (const char* name : {"circles", "squares"}) {
        SCOPED_TRACE(name);
        const fs::path page = dir_ / name / "figure.html";
        unsigned image_shapes = 0, image_pictures = 0, own_shapes = 0, own_pictures = 0;
        ASSERT_EQ(std::sscanf(probe(page, count).c_str(), "%u %u", &image_shapes, &image_pictures), 2);
        ASSERT_EQ(std::sscanf(probe(points_as_symbols(page), count).c_str(), "%u %u", &own_shapes, &own_pictures), 2);
        EXPECT_LT(image_shapes, 100u);
        EXPECT_GE(image_pictures, 1u);
        EXPECT_GE(own_shapes, 9000u);
    }
    // Handed over as deferred arrays.
    Json host = large_points_option(3, 3000, {{"symbolSize", 5}});
    host["series"][1]["data"][7] = {nullptr, 40.0};
    host["tooltip"] = {{"trigger", "item"},
                       {"formatter", "__JSFN__var d = params.data; return 'at ' + d[0].toFixed(4) + ' ' + d[1].toFixed(4);"}};
    const auto store = std::make_shared<vexo::DeferredArrays>();
    Json deferred = host;
    for (Json& one : deferred["series"]) one["data"] = store->hold(std::make_shared<TestPoints>(one["data"]));
    const fs::path flat = vexo::builder::write_echarts_page(vexo::WriteFolder(dir_ / "flat", vexo::WriteFolder::Missing::Create),
                                                            deferred, "flat", vexo::builder::default_page_assets(),
                                                            store.get());
    EXPECT_THAT(read(flat), ::testing::HasSubstr("\"vexoFlat\":["));
    expect_same(flat, "flat");
    // The pointer over a point of the last series (drawn over the others).
    const Json& point = host["series"][2]["data"][11];
    const std::string tip = fmt::format(R"JS(setTimeout(function () {{
  var chart = vexoChart();
  var p = chart.convertToPixel({{seriesIndex: 2}}, [{}, {}]);
  chart.getZr().handler.dispatch('mousemove', {{zrX: p[0], zrY: p[1]}});
  setTimeout(function () {{
    var box = document.querySelector('div[style*="z-index: 9999999"]');
    vexoProbe((box ? box.textContent : '(none)') + ' | ' + chart.getModel().getSeriesByIndex(1).getData().count());
  }}, 400);
}}, 1000);)JS", point[0].get<double>(), point[1].get<double>());
    const std::string told = probe(flat, tip);
    EXPECT_EQ(told, probe(vexo::builder::write_echarts_page(dir_ / "host", host, "host"), tip));
    EXPECT_THAT(told, ::testing::MatchesRegex("at [0-9]+\\.[0-9]{4} [0-9]+\\.[0-9]{4} \\| 3000"));
}

// Lines of parallel coordinates over four value axes that the page writer
// gets as deferred arrays (one with missing values) are written as one flat
// list of numbers and draw the picture their items draw.
TEST_F(PageForms, ParallelLinesWrittenFlatShowWhatTheirItemsShow) {
    Json host = parallel_lines_option();
    host["parallelAxis"][2] = {{"dim", 2}, {"type", "value"}, {"min", 0}, {"max", 2}};
    for (Json& one : host["series"]) {
        for (std::size_t i = 0; i < one["data"].size(); ++i) {
            Json& line = one["data"][i];
            line[2] = static_cast<double>(i % 3);
            if (i % 11 == 0) line[1] = nullptr;
        }
    }
    const auto store = std::make_shared<vexo::DeferredArrays>();
    Json deferred = host;
    for (Json& one : deferred["series"]) one["data"] = store->hold(std::make_shared<TestPoints>(one["data"]));
    const fs::path flat = vexo::builder::write_echarts_page(
        vexo::WriteFolder(dir_ / "flat-lines", vexo::WriteFolder::Missing::Create), deferred, "flat",
        vexo::builder::default_page_assets(), store.get());
    EXPECT_NE(read(flat).find("\"vexoFlat\":["), std::string::npos);
    const Browsed written = browse(flat);
    const Browsed items = browse(vexo::builder::write_echarts_page(dir_ / "item-lines", host, "items"));
    EXPECT_EQ(written.status, "ok");
    EXPECT_LT(differing(items.screenshot, written.screenshot), items.screenshot.pixels.size() / 200);
    for (const Rgb colour : {Rgb{0xe1, 0x57, 0x59}, Rgb{0x4e, 0x79, 0xa7}, Rgb{0x59, 0xa1, 0x4f}}) {
        EXPECT_GT(written.screenshot.near(colour), 100u);
    }
}

// The items of a 3D scatter handed to the page writer as a deferred
// array, as the 3D scatter builder hands them: [x, y, z] or [x, y, z,
// colour value], inside {"value": ..., "symbolSize": s} with sizes.
class TestItems3d final : public vexo::DeferredArray {
public:
    TestItems3d(Json items, bool sized) : items_(std::move(items)), sized_(sized) {}
    std::size_t size() const override { return items_.size(); }
    void write_item(std::size_t i, vexo::JsonTextWriter& out) const override { out.value(items_[i]); }
    std::size_t width() const override { return values(0).size() + (sized_ ? 1 : 0); }
    bool sized() const override { return sized_; }
    void numbers(std::size_t i, double* out) const override {
        for (const Json& v : values(i)) *out++ = v.is_number() ? v.get<double>() : NAN;
        if (sized_) *out = items_[i]["symbolSize"].is_number() ? items_[i]["symbolSize"].get<double>() : NAN;
    }

private:
    const Json& values(std::size_t i) const { return sized_ ? items_[i]["value"] : items_[i]; }
    Json items_;
    bool sized_;
};

// A 3D scatter of 4,000 points on a twisted band, as the 3D scatter
// builder writes one: sized points, points coloured by a value on a colour
// key, and points whose x lies near 10^9 (whose four decimals 32-bit floats
// cannot keep).
Json scatter_3d_option(bool sized, bool coloured, double x_offset) {
    Json data = Json::array();
    for (int i = 0; i < 4000; ++i) {
        // (Four decimals, as a CSV file gives them.)
        const auto decimals = [](double v) { return std::round(v * 1e4) / 1e4; };
        const double t = i / 4000.0 * 12.566370614359172, r = 20 + 10 * std::sin(3 * t);
        Json value = {decimals(x_offset + r * std::cos(t)), decimals(r * std::sin(t)), decimals(4 * t + (i % 7) * 0.5)};
        if (coloured) value.push_back(std::fmod(i * 0.37, 10.0));
        data.push_back(sized ? Json{{"value", value}, {"symbolSize", 4 + (i % 9) * 1.37}} : value);
    }
    Json option = {{"animation", false},
                   {"grid3D", {{"viewControl", {{"projection", "perspective"}, {"distance", 220}}}}},
                   {"xAxis3D", {{"type", "value"}, {"scale", true}}},
                   {"yAxis3D", {{"type", "value"}, {"scale", true}}},
                   {"zAxis3D", {{"type", "value"}, {"scale", true}}},
                   {"series", Json::array({{{"type", "scatter3D"}, {"data", data}, {"symbolSize", 6},
                                            {"itemStyle", {{"color", "#e15759"}, {"opacity", 1}}}}})}};
    if (coloured) {
        option["visualMap"] = Json::array({{{"type", "continuous"}, {"min", 0}, {"max", 10}, {"dimension", 3},
                                            {"inRange", {{"color", {"#440154", "#21918c", "#fde725"}}}}}});
    }
    return option;
}

// The points of a 3D scatter that the page writer gets as a deferred
// array are written as columns of binary text and draw what the host's
// option draws: sized, coloured by a value, and far from 0, whose column
// is written as 64-bit floats.
TEST_F(PageForms, ScatterPointsIn3dWrittenAsBinaryColumnsShowWhatTheirItemsShow) {
    const struct {
        const char* name;
        bool sized;
        bool coloured;
        double x_offset;
        const char* column;
    } cases[] = {{"sized", true, false, 0.0, "\"vexoFloat32\""},
                 {"coloured", false, true, 0.0, "\"vexoFloat32\""},
                 {"far", true, true, 1e9, "\"vexoFloat64\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json host = scatter_3d_option(c.sized, c.coloured, c.x_offset);
        const auto store = std::make_shared<vexo::DeferredArrays>();
        Json deferred = host;
        deferred["series"][0]["data"] = store->hold(std::make_shared<TestItems3d>(host["series"][0]["data"], c.sized));
        const fs::path page = vexo::builder::write_echarts_page(
            vexo::WriteFolder(dir_ / (std::string(c.name) + "-page"), vexo::WriteFolder::Missing::Create), deferred,
            c.name, vexo::builder::default_page_assets(), store.get());
        const std::string text = read(page);
        EXPECT_NE(text.find("\"vexoColumns\":[{" + std::string(c.column)), std::string::npos) << c.column;
        EXPECT_EQ(text.find("\"symbolSize\":4"), std::string::npos) << "an item's own size in the page";
        const Browsed written = browse(page);
        const Browsed items = browse(vexo::builder::write_echarts_page(dir_ / (std::string(c.name) + "-host"), host, c.name));
        EXPECT_EQ(written.status, "ok");
        EXPECT_EQ(items.status, "ok");
        EXPECT_LT(differing(items.screenshot, written.screenshot), items.screenshot.pixels.size() / 200);
        EXPECT_GT(written.screenshot.not_background, 20000u);
    }
}

// A walk of `count` points over a time axis, a minute apart, from one
// fixed stream: the line series of a line chart as the line builder
// writes one over dates (smooth, filled down to its axis with a gradient),
// with `style` over it.
Json walk_series(int count, std::uint64_t seed, const Json& style) {
    Json data = Json::array();
    double value = 0;
    for (int i = 0; i < count; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        value += static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
        data.push_back({1704067200000.0 + 60000.0 * i, std::round(value * 1000) / 1000});
    }
    Json series = {{"type", "line"},
                   {"data", std::move(data)},
                   {"showSymbol", false},
                   {"smooth", true},
                   {"lineStyle", {{"color", "#5470c6"}, {"width", 2}}},
                   {"itemStyle", {{"color", "#5470c6"}}},
                   {"areaStyle",
                    {{"color",
                      {{"type", "linear"}, {"x", 0}, {"y", 0}, {"x2", 0}, {"y2", 1},
                       {"colorStops",
                        {{{"offset", 0}, {"color", "rgba(167,130,218,0.8)"}}, {{"offset", 1}, {"color", "rgba(84,112,198,0.05)"}}}}}}}}};
    series.update(style, true);
    return series;
}

Json walk_option(Json series) {
    return {{"animation", false},
            {"backgroundColor", "#100c2a"},
            {"xAxis", {{"type", "time"}}},
            {"yAxis", {{"type", "value"}, {"scale", true}}},
            {"series", std::move(series)}};
}

// Lines of many points drawn through the first, lowest, highest and last
// of their points in each half of a column of pixels show what ECharts'
// drawing of every point shows: a smooth line filled down to its
// axis (as the line builder writes a line over dates), a straight one with
// gaps, two stacked areas (the upper one's fill drawn through every
// point), a line zoomed into a part of it, a line drawn down a time axis
// that stands upright, and a curve whose points go back and forth (drawn
// through all of them). A repaint of the long line makes a few path steps
// a half of a column of pixels (the line, the top and the foot of its
// area), fewer than half the steps of ECharts' path.
TEST_F(PageForms, LongLinesDrawnThroughFewerPointsShowWhatEveryPointShows) {
    constexpr int kPoints = 60000;
    Json gaps = walk_series(kPoints, 7, {{"smooth", false}});
    gaps.erase("areaStyle");
    for (int i = 5000; i < kPoints; i += 9000) {
        for (int k = 0; k < 40; ++k) gaps["data"][static_cast<std::size_t>(i + k)][1] = nullptr;
    }
    Json zoomed = walk_option(Json::array({walk_series(kPoints, 11, Json::object())}));
    zoomed["dataZoom"] = {{{"type", "inside"}, {"xAxisIndex", 0}, {"start", 40}, {"end", 46}, {"filterMode", "none"}}};
    Json upright = walk_option(Json::array({walk_series(kPoints, 13, {{"smooth", false}})}));
    upright["xAxis"] = {{"type", "value"}, {"scale", true}};
    upright["yAxis"] = {{"type", "time"}};
    for (Json& point : upright["series"][0]["data"]) point = {point[1], point[0]};
    upright["series"][0].erase("areaStyle");
    Json curve = walk_option(Json::array({walk_series(20000, 17, {{"smooth", false}})}));
    curve["xAxis"] = {{"type", "value"}, {"scale", true}};
    for (std::size_t i = 0; i < curve["series"][0]["data"].size(); ++i) {
        const double t = static_cast<double>(i) / 20000.0 * 12.566370614359172;
        curve["series"][0]["data"][i] = {std::cos(3 * t) * (1 + t), std::sin(2 * t) * (1 + t)};
    }
    const std::pair<const char*, Json> cases[] = {
        {"smooth", walk_option(Json::array({walk_series(kPoints, 3, Json::object())}))},
        {"gaps", walk_option(Json::array({gaps}))},
        {"stacked", walk_option(Json::array({walk_series(kPoints, 5, {{"stack", "all"}}),
                                             walk_series(kPoints, 6, {{"stack", "all"}, {"lineStyle", {{"color", "#91cc75"}}}})}))},
        {"zoomed", zoomed},
        {"upright", upright},
        {"curve", curve},
    };
    for (const auto& [name, option] : cases) {
        SCOPED_TRACE(name);
        const fs::path page = vexo::builder::write_echarts_page(dir_ / name, option, name);
        const fs::path every = switched_copy(page, "var linesThinned = true;", "var linesThinned = false;", "every");
        const Browsed thinned = expect_same_as(page, every, name, 5000u);
        EXPECT_GT(thinned.screenshot.near(Rgb{0x54, 0x70, 0xc6}), 1000u);
    }
    // The path steps of a repaint (the axes' few among them).
    const std::string steps = R"JS(setTimeout(function () {
  var calls = 0, P = CanvasRenderingContext2D.prototype;
  ['lineTo', 'bezierCurveTo'].forEach(function (name) {
    var inner = P[name];
    P[name] = function () { ++calls; return inner.apply(this, arguments); };
  });
  vexoChart().getZr().painter.refresh(true);
  vexoProbe(String(calls));
}, 1000);)JS";
    const fs::path page = dir_ / "smooth" / "figure.html";
    const std::string fewer = probe(page, steps), every = probe(dir_ / "smooth" / "figure-every.html", steps);
    ASSERT_FALSE(fewer.empty());
    ASSERT_FALSE(every.empty());
    EXPECT_LT(std::stoul(fewer), 3u * 4u * 2u * 800u);
    EXPECT_GT(std::stoul(every), 2u * std::stoul(fewer)) << fewer;
}

// A Sankey diagram whose links come back for the same pair of nodes, as
// the flow builder writes them (bands in a gradient from node to node):
// 90 links over 40 pairs of 22 nodes in three columns, and one link of a
// repeated pair in a style of its own.
Json repeated_links_option() {
    Json nodes = Json::array();
    const std::pair<char, int> columns[] = {{'a', 5}, {'b', 9}, {'c', 8}};
    for (const auto& [column, count] : columns) {
        for (int i = 0; i < count; ++i) nodes.push_back({{"name", std::string(1, column) + std::to_string(i)}});
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int k = 0; k < 40; ++k) {
        const bool first = k % 2 == 0;
        pairs.emplace_back(std::string(1, first ? 'a' : 'b') + std::to_string((k * 7) % (first ? 5 : 9)),
                           std::string(1, first ? 'b' : 'c') + std::to_string((k * 5 + k / 9) % (first ? 9 : 8)));
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    Json links = Json::array();
    for (int k = 0; k < 90; ++k) {
        const auto& [source, target] = pairs[static_cast<std::size_t>(k * 13) % pairs.size()];
        links.push_back({{"source", source}, {"target", target}, {"value", 1 + (k * 7) % 9}});
    }
    links.push_back({{"source", pairs[0].first}, {"target", pairs[0].second}, {"value", 4},
                     {"lineStyle", {{"color", "#ff0000"}}}});
    const Json series = {{"type", "sankey"},
                         {"data", nodes},
                         {"links", links},
                         {"emphasis", {{"focus", "trajectory"}}},
                         {"nodeAlign", "justify"},
                         {"nodeGap", 12},
                         {"nodeWidth", 18},
                         {"lineStyle", {{"curveness", 0.5}, {"color", "gradient"}, {"opacity", 0.4}}}};
    return {{"animation", false}, {"series", Json::array({series})}};
}

// The links of a Sankey diagram are drawn once for each pair of nodes
// (their values summed) and show what the links drawn one by one show; a
// link in a style of its own stays a link of its own.
TEST_F(PageForms, SankeyLinksDrawnOncePerPairShowWhatEachLinkShows) {
    const Json option = repeated_links_option();
    const fs::path page = vexo::builder::write_echarts_page(dir_ / "sankey", option, "sankey");
    const fs::path each = switched_copy(page, "var linksOncePerPair = true;", "var linksOncePerPair = false;", "each");
    expect_same_as(page, each, "sankey", 40000u);
    const std::string count = R"JS(setTimeout(function () {
  var graph = vexoChart().getModel().getSeriesByIndex(0).getGraph(), sum = 0;
  graph.edges.forEach(function (edge) { sum += edge.getValue(); });
  vexoProbe(graph.edges.length + ' ' + sum);
}, 1000);)JS";
    double total = 0;
    std::set<std::pair<std::string, std::string>> distinct;
    for (const Json& link : option["series"][0]["links"]) {
        total += link["value"].get<double>();
        distinct.emplace(link["source"], link["target"]);
    }
    EXPECT_EQ(probe(page, count), fmt::format("{} {}", distinct.size() + 1, total));
    EXPECT_EQ(probe(each, count), fmt::format("{} {}", option["series"][0]["links"].size(), total));
}

// A treemap as the partition builder writes one: path ids in four levels
// under three top rows (a made root above them), the same last segment
// under several parents, a unit without a value of its own, sized by its
// children, and units of one row and of several.
Json built_treemap() {
    std::vector<std::string> ids;
    std::vector<Json> parents;
    std::vector<double> values;
    for (const char* top : {"north", "south", "west"}) {
        ids.emplace_back(top);
        parents.emplace_back("");
        values.push_back(NAN);
        for (int k = 0; k < 4; ++k) {
            const std::string unit = std::string(top) + "/part " + std::to_string(k);
            ids.push_back(unit);
            parents.emplace_back(top);
            values.push_back(NAN);
            for (int leaf = 0; leaf < 2 + k; ++leaf) {
                ids.push_back(unit + "/" + std::to_string(leaf));
                parents.emplace_back(unit);
                values.push_back(1.5 + ((leaf * 7 + k * 3 + static_cast<int>(ids.size())) % 11));
            }
        }
    }
    // A unit written on two rows: sized by their sum.
    ids.push_back("west/part 3/0");
    parents.emplace_back("west/part 3");
    values.push_back(4.25);
    VizFrame frame;
    frame.markType = "Partition";
    frame.x = vexo::Column::string(ids);
    frame.extraData["parent"] = vexo::Column::object(parents);
    frame.y = vexo::Column::float64(values);
    frame.yExtent = 1.0;
    frame.cp = box_frames::palette({"#4e79a7", "#f28e2b", "#e15759", "#76b7b2"});
    frame.coordinateSystem = "CARTESIAN";
    frame.colorTitle = "EMPTY";
    State state;
    return option_of(vexo::builder::construction::nestglyph::process_nestglyph_echarts(frame, state));
}

// A treemap written by hand in shapes the builder does not make: two top
// nodes, a node without a value, one with an empty list of children, a
// number for a name, and names and styles shared by many nodes.
Json hand_treemap() {
    Json tops = Json::array();
    for (int t = 0; t < 2; ++t) {
        Json kids = Json::array();
        for (int k = 0; k < 6; ++k) {
            Json leaf = {{"name", k % 2 == 0 ? Json("leaf") : Json(k)}, {"value", 1 + k + 3 * t}};
            leaf["itemStyle"] = {{"color", k % 3 == 0 ? "#59a14f" : "#edc948"}, {"borderRadius", 3}};
            if (k == 4) leaf["children"] = Json::array();
            kids.push_back(leaf);
        }
        Json top = {{"name", t == 0 ? "first" : "second"}, {"children", kids}};
        top["itemStyle"] = {{"color", "#b07aa1"}, {"borderColor", "#b07aa1"}, {"borderWidth", 4}};
        tops.push_back(top);
    }
    return {{"animation", false},
            {"series", Json::array({{{"type", "treemap"}, {"data", tops}, {"visibleMin", 1}, {"roam", false},
                                     {"label", {{"show", true}, {"formatter", "{b}"}}},
                                     {"upperLabel", {{"show", true}, {"height", 24}}}}})}};
}

// The nodes of a treemap written as flat columns (as vexo-render writes a
// page) are rebuilt into the nodes the option nests: ECharts holds the
// same nodes (name, value, depth and every key of each node's own, in
// pre-order) and draws the same picture; the page says "ok".
TEST_F(PageForms, TreemapNodesWrittenAsColumnsShowWhatTheNestedNodesShow) {
    const std::string nodes = R"JS(setTimeout(function () {
  var out = [];
  vexoChart().getModel().getSeriesByIndex(0).getData().tree.root.eachNode('preorder', function (node) {
    var item = node.getModel().option, own = {};
    if (item !== null && typeof item === 'object') {
      Object.keys(item).sort().forEach(function (key) { if (key !== 'children') own[key] = item[key]; });
    }
    out.push(node.depth + ' ' + node.name + ' ' + node.getValue() + ' ' + JSON.stringify(own));
  });
  vexoProbe(out.join('\n'));
}, 1000);)JS";
    const std::pair<const char*, Json> cases[] = {{"built", built_treemap()}, {"hand", hand_treemap()}};
    for (const auto& [name, option] : cases) {
        SCOPED_TRACE(name);
        const auto store = std::make_shared<vexo::DeferredArrays>();
        const fs::path flat = vexo::builder::write_echarts_page(
            vexo::WriteFolder(dir_ / (std::string(name) + "-columns"), vexo::WriteFolder::Missing::Create), option,
            name, vexo::builder::default_page_assets(), store.get());
        const fs::path nested = vexo::builder::write_echarts_page(dir_ / (std::string(name) + "-nested"), option, name);
        EXPECT_NE(read(flat).find("\"vexoTree\":{"), std::string::npos);
        EXPECT_EQ(read(flat).find("\"children\":["), std::string::npos);
        EXPECT_NE(read(nested).find("\"children\":["), std::string::npos);
        const Browsed columns = expect_same_as(flat, nested, name, 100000u);
        std::size_t drawn = 0;
        std::vector<const Json*> pending;
        for (const Json& top : option["series"][0]["data"]) pending.push_back(&top);
        while (!pending.empty()) {
            const Json* node = pending.back();
            pending.pop_back();
            ++drawn;
            if (node->contains("children")) {
                for (const Json& child : (*node)["children"]) pending.push_back(&child);
            }
        }
        const std::string held = probe(flat, nodes);
        // (One line more: the root ECharts puts above the top nodes.)
        EXPECT_EQ(static_cast<std::size_t>(std::count(held.begin(), held.end(), '\n')), drawn);
        EXPECT_EQ(held, probe(nested, nodes));
        EXPECT_NE(held.find("\"itemStyle\":{"), std::string::npos);
    }
}

// The page of the cells as one image draws a handful of elements, not one
// per cell, and answers the pointer as the rectangles do: over a cell its
// tooltip tells that cell's values and the colour key marks its value;
// over an empty cell no tooltip shows.
TEST_F(PageForms, HeatMapImageAnswersThePointerCellByCell) {
    const Json option = heat_map_option();
    const std::size_t cells = option["series"][0]["data"].size();
    const fs::path page = vexo::builder::write_echarts_page(dir_ / "pointer", option, "pointer");
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var zr = chart.getZr(), lines = ['elements ' + zr.storage.getDisplayList(true).length];
  var data = chart.getOption().series[0].data;
  var tip = function () {
    var box = document.querySelector('div[style*="z-index: 9999999"]');
    return !box || box.style.visibility === 'hidden' || box.style.display === 'none' ? '(none)' : box.textContent;
  };
  var key = function () {
    var marks = [];
    zr.storage.getDisplayList(true).forEach(function (el) {
      if (el.style && typeof el.style.text === 'string' && !el.invisible && /^[0-9.]+$/.test(el.style.text)) marks.push(el.style.text);
    });
    return marks.join(',');
  };
  // three cells, then the middle of the hole, then a cell again
  var at = [data[0], data[Math.floor(data.length / 2)], data[data.length - 1], [5, 2.5], data[3]];
  var step = function (k) {
    if (k === at.length) return vexoProbe(lines.join('\n'));
    var p = chart.convertToPixel({seriesIndex: 0}, [at[k][0], at[k][1]]);
    zr.handler.dispatch('mousemove', {zrX: p[0] + 0.25, zrY: p[1] + 0.25});
    setTimeout(function () { lines.push('at ' + at[k][0] + ' ' + at[k][1] + ': ' + tip() + ' | key ' + key()); step(k + 1); }, 400);
  };
  step(0);
}, 1000);)JS";
    const std::string image = probe(page, script);
    const std::string rectangles = probe(cells_as_rectangles(page), script);
    ASSERT_EQ(image.rfind("elements ", 0), 0u) << image;
    const std::size_t image_elements = std::stoul(image.substr(9));
    const std::size_t rectangle_elements = std::stoul(rectangles.substr(9));
    EXPECT_LT(image_elements, 100u);
    EXPECT_GE(rectangle_elements, cells);
    const auto answers = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    EXPECT_EQ(answers(image), answers(rectangles));
    EXPECT_THAT(answers(image), ::testing::HasSubstr("Value: ")) << image;
}

}  // namespace
