// Compositions of several marks, written as vexo-render --out writes them
// and read back from the page: each mark on its own axes over timesteps and
// in a shared chart, marks of one unit on one axis, a box beside a violin,
// and what a page cannot draw said as an error of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "drawn_pages.hpp"
#include "../node_script.hpp"
#include "generated_documents.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/build_render.hpp"
#include "vexo/builder/driver/build_timeline.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using generated::Column;
using generated::DataSet;
using generated::Document;
using generated::Mark;
using generated::PageRun;
using generated::Slot;
using generated::panels_of;
using nlohmann::json;

Column numbers_column(std::string name, std::string label, const std::vector<double>& values, bool declared = true) {
    Column c{std::move(name), "FLOAT", std::move(label), {}, declared};
    for (const double v : values) c.cells.push_back(generated::number(v));
    return c;
}

Column texts_column(std::string name, std::string label, std::vector<std::string> values) {
    return {std::move(name), "STRING", std::move(label), std::move(values)};
}

Column steps_column(const std::vector<int>& values) {
    Column c{"step", "INTEGER", "Step", {}};
    for (const int v : values) c.cells.push_back(std::to_string(v));
    return c;
}

Mark mark(std::string kind, std::string element, std::string name, std::vector<Slot> slots, std::string attributes = "") {
    return {std::move(kind), std::move(element), std::move(name), std::move(attributes), std::move(slots)};
}

Slot at(std::string slot, std::string column, bool discrete = false, std::size_t set = 0) {
    return {std::move(slot), set, std::move(column), discrete};
}

const json* axis(const json& panel, const char* key, std::size_t index = 0) {
    if (!panel.contains(key)) return nullptr;
    const json& axes = panel[key];
    if (axes.is_array()) return index < axes.size() ? &axes[index] : nullptr;
    return index == 0 ? &axes : nullptr;
}

std::string title_of(const json& panel) {
    return panel.contains("title") && panel["title"].is_object() ? panel["title"].value("text", "") : "";
}

const json& panel_titled(const std::vector<json>& panels, const std::string& title) {
    for (const json& panel : panels) {
        if (title_of(panel) == title) return panel;
    }
    throw std::out_of_range("no panel titled " + title);
}

class Compositions : public WorkspaceTest {
protected:
    PageRun render(const Document& doc, const std::string& name, std::optional<json> step = {}) {
        const fs::path ws = workspace_ / name;
        if (!fs::exists(ws)) generated::write_document(doc, ws);
        return generated::run_pages(ws, workspace_ / (name + "-out-" + (step ? step->dump() : "")), doc, step);
    }
};

// ------------------------------------------------------------ over timesteps

// A line whose values climb step by step beside bars and a histogram of
// their own, over three timesteps: at every step each chart stands on its
// own axes, the same at each step and holding every step's data (the bars
// from zero to their own highest, the histogram's counts included), never
// on the line's.
TEST_F(Compositions, OverTimestepsEachMarkKeepsItsOwnAxes) {
    Document doc;
    std::vector<int> steps;
    std::vector<double> x, level, amount, width;
    std::vector<std::string> site;
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < 4 + 4 * s; ++i) {
            steps.push_back(s);
            x.push_back(i % 4);
            level.push_back(-5 + 100 * s + i);
            amount.push_back(2 + 10 * s + (i % 4));
            width.push_back(1 + 0.5 * (i % 4) + s);
            site.push_back(std::string(1, static_cast<char>('a' + i % 4)));
        }
    }
    doc.sets = {DataSet{"d", {steps_column(steps), numbers_column("x", "x", x), numbers_column("level", "Level", level),
                              numbers_column("amount", "Amount", amount), numbers_column("width", "Width", width, false),
                              texts_column("site", "Site", site)}}};
    doc.marks = {mark("line", "line", "levels", {at("x", "x"), at("y", "level"), at("time", "step")}),
                 mark("bar", "bar", "amounts", {at("x", "site", true), at("y", "amount"), at("time", "step")}),
                 mark("histogram", "histogram", "widths", {at("x", "width"), at("time", "step")}, R"(bins="4")")};
    std::vector<std::vector<json>> pages;
    for (const int step : {0, 1, 2}) {
        const PageRun run = render(doc, "steps", json(step));
        ASSERT_TRUE(run.payload) << run.thrown;
        pages.push_back(panels_of(*run.payload));
        ASSERT_EQ(pages.back().size(), 3u);
    }
    const auto range = [](const json* a) { return std::pair(a->at("min").get<double>(), a->at("max").get<double>()); };
    for (const auto& [title, key, lo, hi] : {std::tuple{"levels", "yAxis", -5.0, 206.0}, std::tuple{"amounts", "yAxis", 0.0, 25.0},
                                            std::tuple{"levels", "xAxis", 0.0, 3.0}}) {
        SCOPED_TRACE(std::string(title) + " " + key);
        for (const auto& panels : pages) {
            const json* a = axis(panel_titled(panels, title), key);
            ASSERT_TRUE(a != nullptr && a->contains("min") && a->contains("max")) << (a ? a->dump() : "no axis");
            EXPECT_DOUBLE_EQ(range(a).first, lo);
            EXPECT_DOUBLE_EQ(range(a).second, hi);
        }
    }
    // The histogram: its width axis (a field that states no range) and its
    // count axis alike at every step, and holding the most of any step's bins.
    std::optional<std::pair<double, double>> counts, widths;
    double most = 0;
    for (const auto& panels : pages) {
        const json& histogram = panel_titled(panels, "widths");
        const json* y = axis(histogram, "yAxis");
        const json* x = axis(histogram, "xAxis");
        ASSERT_TRUE(y->contains("max") && x->contains("max"));
        if (!counts) counts = range(y), widths = range(x);
        EXPECT_EQ(range(y), *counts);
        EXPECT_EQ(range(x), *widths);
        for (const json& item : histogram["series"][0]["data"]) most = std::max(most, item[1].get<double>());
    }
    EXPECT_EQ(counts->first, 0.0);
    EXPECT_GE(counts->second, most);
    EXPECT_LE(widths->first, 1.0);
    EXPECT_GE(widths->second, 4.5);
}

// Candles over timesteps, each step's days three apart and the steps' days
// interleaved: the host's option of every step puts the candle's time axis
// over every step's days, the same at each step, with room for the end
// candles (half their spacing), never over that step's days alone.
TEST_F(Compositions, OverTimestepsCandlesKeepEveryStepsDays) {
    constexpr double kDay = 86400000.0;
    constexpr double kFirst = 1706745600000.0;  // 2024-02-01, as the generated fields state it
    Document doc;
    std::vector<int> steps;
    std::vector<double> open, close, high, low;
    Column day{"day", "DATETIME", "Day", {}};
    for (int d = 0; d < 12; ++d) {
        steps.push_back(d % 3);
        day.cells.push_back(fmt::format("2024-02-{:02d}T00:00:00", d + 1));
        open.push_back(100 + d);
        close.push_back(101 + d % 4);
        high.push_back(106 + d);
        low.push_back(95 + d % 3);
    }
    doc.sets = {DataSet{"d", {steps_column(steps), day, numbers_column("open", "Open", open),
                              numbers_column("close", "Close", close), numbers_column("high", "High", high),
                              numbers_column("low", "Low", low)}}};
    doc.steps = 3;
    doc.marks = {mark("candle", "candle", "prices", {at("x", "day"), at("y", "open"), at("z", "close"), at("high", "high"),
                                                    at("low", "low"), at("time", "step")})};
    const fs::path ws = workspace_ / "candles";
    generated::write_document(doc, ws);
    vexo::builder::VizLoader loader;
    ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, (ws / "specifications.xml").string().c_str()).ok);
    const auto timeline = vexo::builder::get_timeline_info(loader);
    ASSERT_TRUE(timeline.has_value());
    std::optional<std::pair<double, double>> first_step;
    for (const vexo::Json& value : (*timeline)["values"]) {
        SCOPED_TRACE("step " + value.dump());
        vexo::builder::FrameList frames = *vexo::builder::switch_timestep(loader, value);
        vexo::State state;
        const vexo::builder::FigureLists lists = vexo::builder::frames_to_figures(frames, state, nullptr);
        ASSERT_EQ(lists.vizObjects.size(), 1u);
        const json option = json::parse(std::get<vexo::Json>(lists.vizObjects[0]).dump());
        const json* x = axis(option, "xAxis");
        ASSERT_TRUE(x != nullptr && x->contains("min") && x->contains("max")) << option.dump().substr(0, 300);
        const std::pair range{x->at("min").get<double>(), x->at("max").get<double>()};
        EXPECT_LE(range.first, kFirst - kDay);  // the first day's candle whole: three days apart, half of that
        EXPECT_GE(range.second, kFirst + 12 * kDay);
        EXPECT_GE(range.first, kFirst - 2 * kDay);
        EXPECT_LE(range.second, kFirst + 13 * kDay);
        if (!first_step) first_step = range;
        EXPECT_EQ(range, *first_step);
    }
    loader.close(true);
}

// ------------------------------------------------------------ a box beside a violin

// A box mark and a violin over one x, in either order, over two to five
// categories, upright and lying (the categories on y): the page's panel
// and the option a host's render merges, each drawn by ECharts in Node.js.
// Each mark's boxes are drawn in a colour of their own, named by the mark
// in the legend in that colour, the box beside the violin in every
// category (never over it), and the violin's shape round its inner box's
// centre line.
TEST_F(Compositions, ABoxAndAViolinOverOneXStandSideBySide) {
    const auto modules = vexo::testing::echarts_modules(VEXO_JS_MODULES_DIR);
    if (!modules) GTEST_SKIP() << "Node.js or ECharts is not installed";
    struct Case {
        int categories;
        bool violin_first;
        bool horizontal;
    };
    for (const Case& c : {Case{2, false, false}, Case{3, true, false}, Case{5, false, false}, Case{4, true, false},
                          Case{3, false, true}, Case{4, true, true}}) {
        SCOPED_TRACE(fmt::format("{} categories, violin first: {}, horizontal: {}", c.categories, c.violin_first, c.horizontal));
        Document doc;
        std::vector<double> v;
        std::vector<std::string> cats;
        for (int i = 0; i < 30 * c.categories; ++i) {
            cats.push_back(std::string(1, static_cast<char>('a' + i % c.categories)));
            v.push_back(std::fmod(i * 1.37, 7.0) + (i % c.categories));
        }
        doc.sets = {DataSet{"d", {texts_column("c", "C", cats), numbers_column("v", "V", v)}}};
        const std::vector<Slot> slots = c.horizontal ? std::vector<Slot>{at("x", "v"), at("y", "c", true)}
                                                     : std::vector<Slot>{at("x", "c", true), at("y", "v")};
        const std::string lying = fmt::format(R"(horizontal="{}")", c.horizontal ? "true" : "false");
        Mark box = mark("box", "box", "boxes", slots, R"(violin="false" )" + lying);
        Mark violin = mark("violin", "box", "violins", slots, R"(violin="true" )" + lying);
        doc.marks = c.violin_first ? std::vector<Mark>{violin, box} : std::vector<Mark>{box, violin};
        const std::string name = fmt::format("box-violin-{}{}", c.categories, c.horizontal ? "-lying" : "");
        const PageRun run = render(doc, name);
        ASSERT_TRUE(run.payload) << run.thrown;
        const std::vector<json> panels = panels_of(*run.payload);
        ASSERT_EQ(panels.size(), 1u);
        vexo::State state;
        const auto host = vexo::builder::render(workspace_ / name / "specifications.xml", nullptr, &state);
        ASSERT_TRUE(std::holds_alternative<vexo::Json>(host));
        for (const auto& [drawn_from, option] : {std::pair{"the page", panels[0]},
                                                  std::pair{"the host's option", json::parse(std::get<vexo::Json>(host).dump())}}) {
            SCOPED_TRACE(drawn_from);
            const std::string script = "const echarts = require(" + json((*modules / "echarts/dist/echarts.min.js").string()).dump() +
                                       R"JS();
const revive = (v) => {
  if (typeof v === 'string') return v.startsWith('__JSFN__') ? new Function('params', 'api', v.slice(8)) : v;
  if (v !== null && typeof v === 'object') for (const k of Object.keys(v)) v[k] = revive(v[k]);
  return v;
};
const option = revive()JS" + option.dump() + R"JS();
option.animation = false;
const chart = echarts.init(null, null, {renderer: 'svg', ssr: true, width: 900, height: 600});
chart.setOption(option);
chart.renderToSVGString();
const out = [];
chart.getModel().eachSeries((series) => {
  const data = series.getData();
  for (let i = 0; i < data.count(); ++i) {
    const el = data.getItemGraphicEl(i);
    if (!el) continue;
    const box = el.getBoundingRect().clone();
    const m = el.getComputedTransform();
    if (m) box.applyTransform(m);
    out.push({series: series.name, type: series.subType, item: i, from: [box.x, box.y], to: [box.x + box.width, box.y + box.height],
              colour: data.getItemVisual(i, 'style').fill});
  }
});
const legend = chart.getModel().getComponent('legend');
out.push({legend: (option.legend && option.legend.data) || [], shown: !!legend && legend.get('show') !== false});
process.stdout.write(JSON.stringify(out) + '\n', () => process.exit(0));
)JS";
            const std::optional<std::string> output = vexo::testing::node_output(script);
            ASSERT_TRUE(output.has_value());
            const json drawn = json::parse(output->substr(output->find('[')));
            std::vector<json> boxes, inner, shapes;
            json legend;
            for (const json& e : drawn) {
                if (e.contains("legend")) {
                    EXPECT_TRUE(e["shown"].get<bool>());
                    legend = e["legend"];
                } else if (e["type"] == "custom") {
                    EXPECT_EQ(e["series"], "violins");
                    shapes.push_back(e);
                } else if (e["type"] == "boxplot") {
                    (e["series"] == "violins" ? inner : boxes).push_back(e);
                    if (e["series"] != "violins") {
                        EXPECT_EQ(e["series"], "boxes");
                    }
                }
            }
            ASSERT_EQ(boxes.size(), static_cast<std::size_t>(c.categories)) << drawn.dump();
            ASSERT_EQ(inner.size(), boxes.size());
            ASSERT_EQ(shapes.size(), boxes.size());
            // An entry per mark, named by it, in its boxes' colour, in the
            // document's order.
            ASSERT_EQ(legend.size(), 2u) << legend.dump();
            const json& box_entry = legend[c.violin_first ? 1 : 0];
            const json& violin_entry = legend[c.violin_first ? 0 : 1];
            EXPECT_EQ(box_entry.value("name", ""), "boxes") << legend.dump();
            EXPECT_EQ(violin_entry.value("name", ""), "violins") << legend.dump();
            EXPECT_EQ(box_entry.value("itemStyle", json::object()).value("color", ""), boxes[0]["colour"]) << legend.dump();
            EXPECT_EQ(violin_entry.value("itemStyle", json::object()).value("color", ""), inner[0]["colour"]) << legend.dump();
            // Along the category axis: x upright, y lying.
            const std::size_t along = c.horizontal ? 1 : 0;
            const auto low = [&](const json& e) { return e["from"][along].get<double>(); };
            const auto high = [&](const json& e) { return e["to"][along].get<double>(); };
            const auto mid = [&](const json& e) { return (low(e) + high(e)) / 2; };
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                SCOPED_TRACE("category " + std::to_string(i));
                EXPECT_NEAR(mid(shapes[i]), mid(inner[i]), 1.5);
                // The box stands beside the violin's shape, not over it.
                EXPECT_TRUE(high(boxes[i]) <= low(shapes[i]) + 1 || low(boxes[i]) >= high(shapes[i]) - 1)
                    << boxes[i].dump() << " " << shapes[i].dump();
                EXPECT_EQ(c.violin_first, mid(boxes[i]) > mid(shapes[i]));
                EXPECT_NE(boxes[i]["colour"], inner[i]["colour"]);
                EXPECT_EQ(shapes[i]["colour"], inner[i]["colour"]);
                EXPECT_EQ(boxes[i]["colour"], boxes[0]["colour"]);
            }
        }
    }
}

// Bars and violins coloured by one field of two data sets, whose groups
// differ (east and south, north and south): the page gives each group one
// colour, the bars' first, and north one of its own; the violins' shapes
// take those colours as their boxes and legend entries do.
TEST_F(Compositions, AViolinsShapesTakeTheColoursThePageGivesItsGroups) {
    Document doc;
    for (const char* other : {"east", "north"}) {
        std::vector<double> v;
        std::vector<std::string> cats, groups;
        for (int i = 0; i < 48; ++i) {
            cats.push_back(i % 2 == 0 ? "b" : "a");
            groups.push_back((i / 2) % 2 == 0 ? "south" : other);
            v.push_back(std::fmod(i * 2.71, 9.0) + (i % 3));
        }
        doc.sets.push_back(
            DataSet{fmt::format("d{}", doc.sets.size() + 1), {texts_column("c", "C", cats), texts_column("g", "G", groups), numbers_column("v", "V", v)}});
    }
    doc.marks = {mark("bar", "bar", "bars", {at("x", "c", true), at("y", "v"), at("color", "g", true)}),
                 mark("violin", "box", "violins", {at("x", "c", true, 1), at("y", "v", false, 1), at("color", "g", true, 1)},
                      R"(violin="true" horizontal="false")")};
    const PageRun run = render(doc, "violin-groups");
    ASSERT_TRUE(run.payload) << run.thrown;
    std::map<std::string, std::string> bars, boxes, shown;  // group -> colour
    std::size_t shapes = 0;
    for (const json& panel : panels_of(*run.payload)) {
        const json& all = panel.at("series");
        for (std::size_t s = 0; s < all.size(); ++s) {
            const json& series = all[s];
            const std::string colour = series.value("itemStyle", json::object()).value("color", "");
            if (series["type"] == "bar") bars[series.value("name", "")] = colour;
            if (series["type"] == "boxplot") boxes[series.value("name", "")] = colour;
            for (const json& entry : panel.value("legend", json::object()).value("data", json::array())) {
                if (entry.is_object()) shown[entry.value("name", "")] = entry.value("itemStyle", json::object()).value("color", "");
            }
            if (series["type"] != "custom") continue;
            // The shapes' groups are the box plots after them, in order.
            std::vector<std::string> order;
            for (std::size_t b = s + 1; b < all.size() && all[b]["type"] == "boxplot"; ++b) order.push_back(all[b].value("name", ""));
            ASSERT_EQ(order.size(), 2u) << series.dump().substr(0, 300);
            for (const json& item : series.at("data")) {
                const std::size_t group = item.at("value").at(2).get<std::size_t>();
                ASSERT_LT(group, order.size());
                const std::string shape = item.at("itemStyle").at("color").get<std::string>();
                const auto box = std::find_if(all.begin(), all.end(), [&](const json& one) {
                    return one["type"] == "boxplot" && one.value("name", "") == order[group];
                });
                EXPECT_EQ(shape, (*box)["itemStyle"].value("color", "")) << order[group];
                ++shapes;
            }
        }
    }
    EXPECT_EQ(shapes, 4u);  // two categories of two groups
    ASSERT_EQ(bars.size(), 2u);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes["south"], bars["south"]);
    EXPECT_NE(boxes["north"], bars["east"]);
    EXPECT_NE(boxes["north"], boxes["south"]);
    EXPECT_EQ(shown["north"], boxes["north"]);
}

// ------------------------------------------------------------ settings of their own

// Two histograms of a document, each with the bins it states; a --set
// value is every histogram's.
TEST_F(Compositions, EachHistogramTakesItsOwnBins) {
    Document doc;
    std::vector<double> a, b;
    for (int i = 0; i < 90; ++i) {
        a.push_back(std::fmod(i * 0.37, 10.0));
        b.push_back(std::fmod(i * 1.91, 50.0));
    }
    doc.sets = {DataSet{"d", {numbers_column("a", "A", a), numbers_column("b", "B", b)}}};
    doc.marks = {mark("histogram", "histogram", "thirty", {at("x", "a")}, R"(bins="30")"),
                 mark("histogram", "histogram", "twelve", {at("x", "b")}, R"(bins="12")")};
    const auto bars = [](const json& payload, const std::string& title) {
        return panel_titled(panels_of(payload), title)["series"][0]["data"].size();
    };
    const PageRun run = render(doc, "bins");
    ASSERT_TRUE(run.payload) << run.thrown;
    EXPECT_EQ(bars(*run.payload, "thirty"), 30u);
    EXPECT_EQ(bars(*run.payload, "twelve"), 12u);

    const PageRun set = generated::run_pages(workspace_ / "bins", workspace_ / "bins-set", doc, {},
                                             {{"histogram.bins", vexo::Json(8)}});
    ASSERT_TRUE(set.payload) << set.thrown;
    EXPECT_EQ(bars(*set.payload, "thirty"), 8u);
    EXPECT_EQ(bars(*set.payload, "twelve"), 8u);
}

// ------------------------------------------------------------ what a page cannot draw

std::vector<std::string> texts_of(const json& list) {
    std::vector<std::string> out;
    for (const json& item : generated::as_list(list)) out.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    return out;
}

// Bars and boxes over one x field name of two data sets whose categories
// differ share one category axis: each box stands on its own category, and
// a category without a box is empty ("-"), never null, which ECharts
// cannot draw.
TEST_F(Compositions, BarsAndBoxesOverOneFieldOfTwoDataSetsShareTheirCategories) {
    Document doc;
    doc.sets = {DataSet{"a", {texts_column("c", "C", {"p", "q", "r"}), numbers_column("v", "V", {1, 2, 3})}},
                DataSet{"b", {texts_column("c", "C", {"q", "r", "s", "s", "q", "r"}),
                              numbers_column("v", "V", {4, 5, 6, 7, 8, 9})}}};
    doc.marks = {mark("bar", "bar", "bars", {at("x", "c", true), at("y", "v")}),
                 mark("box", "box", "boxes", {at("x", "c", true, 1), at("y", "v", false, 1)}, R"(violin="false" horizontal="false")")};
    const PageRun run = render(doc, "bars-and-boxes");
    ASSERT_TRUE(run.payload) << run.thrown;
    EXPECT_EQ(texts_of(run.journal.value("errors", json::array())), std::vector<std::string>{});
    const std::vector<json> panels = panels_of(*run.payload);
    ASSERT_EQ(panels.size(), 1u);
    const json& categories = (*axis(panels[0], "xAxis"))["data"];
    for (const json& series : panels[0]["series"]) {
        if (series["type"] != "boxplot") continue;
        ASSERT_EQ(series["data"].size(), categories.size());
        for (std::size_t i = 0; i < categories.size(); ++i) {
            const std::string category = categories[i].get<std::string>();
            EXPECT_EQ(series["data"][i].is_string(), category == "p") << category << ": " << series["data"][i].dump();
            EXPECT_FALSE(series["data"][i].is_null());
        }
    }
}

// A figure the page would refuse (its values span more than the largest
// number) is an error of the run, listed on the page as not drawn.
TEST_F(Compositions, WhatAPageCannotDrawIsAnErrorOfTheRun) {
    Document doc;
    doc.sets = {DataSet{"a", {numbers_column("x", "x", {1, 2, 3}), numbers_column("y", "y", {-1e308, 0, 1e308})}}};
    doc.marks = {mark("line", "line", "extremes", {at("x", "x"), at("y", "y")})};
    const PageRun run = render(doc, "extremes");
    const std::vector<std::string> errors = texts_of(run.journal.value("errors", json::array()));
    ASSERT_EQ(errors.size(), 1u) << run.thrown;
    EXPECT_NE(errors[0].find("cannot be drawn"), std::string::npos) << errors[0];
    EXPECT_EQ(run.not_drawn, errors);
}

}  // namespace
