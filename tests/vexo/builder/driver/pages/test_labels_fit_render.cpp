// Pages whose labels and panels fit, opened in headless Chromium and read
// from what ECharts drew: a heat map writes a cell's value only where it
// fits in the cell, a network's labels end before the next node, and a
// panel keeps the height its kind of figure needs (the page scrolls).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../example_copy.hpp"
#include "../table_workspace.hpp"
#include "browser_check.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/figure_panels.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/themes/theme.hpp"

namespace {

using namespace browser_check;
using table_workspace::TableColumn;
using vexo::Json;

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

// The rectangles (x, y, width, height in page pixels) that `rects` of the
// probe give, with the overlaps of any two of them that share more than
// half a pixel each way.
std::vector<std::string> overlaps(const Json& rects, const char* what) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const Json& a = rects[i];
            const Json& b = rects[j];
            const double w = std::min(a[0].get<double>() + a[2].get<double>(), b[0].get<double>() + b[2].get<double>()) -
                             std::max(a[0].get<double>(), b[0].get<double>());
            const double h = std::min(a[1].get<double>() + a[3].get<double>(), b[1].get<double>() + b[3].get<double>()) -
                             std::max(a[1].get<double>(), b[1].get<double>());
            if (w > 0.5 && h > 0.5) out.push_back(fmt::format("{} {} over {} {}", what, a.dump(), what, b.dump()));
        }
    }
    return out;
}

// The heat map's drawn cell labels: each text's rectangle and the
// rectangle of its cell, once the page says it is drawn.
constexpr const char* kCellLabelsProbe = R"JS(
var poll = setInterval(function () {
  if (document.getElementById('vexo-status').textContent === 'pending') return;
  clearInterval(poll);
  var chart = vexoChart(), model = chart.getModel().getSeriesByIndex(0), data = model.getData();
  var labels = [], cells = [];
  data.each(function (i) {
    var cell = data.getItemGraphicEl(i);
    if (!cell) return;
    var box = cell.getBoundingRect().clone();
    if (cell.transform) box.applyTransform(cell.transform);
    cells.push([box.x, box.y, box.width, box.height]);
    var text = cell.getTextContent && cell.getTextContent();
    if (!text || text.ignore || text.invisible || !text.style.text) return;
    var r = text.getBoundingRect().clone();
    text.updateTransform();
    if (text.transform) r.applyTransform(text.transform);
    labels.push({text: text.style.text, rect: [r.x, r.y, r.width, r.height], cell: [box.x, box.y, box.width, box.height]});
  });
  vexoProbe(JSON.stringify({labels: labels, cells: cells.length}));
}, 20);
)JS";

// A heat map of `columns` × `rows` categories whose values are of the
// magnitude `scale` (several digits each).
fs::path heat_map_workspace(const fs::path& ws, int columns, int rows, double scale) {
    TableColumn x{"sample", "STRING", true}, y{"gene", "STRING", true}, v{"expression", "FLOAT", false};
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            x.cells.push_back(fmt::format("S{:03d}", i));
            y.cells.push_back(fmt::format("G{:02d}", j));
            v.cells.push_back(fmt::format("{}", std::round((std::sin(i * 0.7 + j) + 1.3) * scale * 1000) / 1000));
        }
    }
    return table_workspace::write_table_workspace(
        ws, {x, y, v},
        R"(<unigrid id="1" name="expression" x="1" y="2" z="UNDEFINED" color="103" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence="UNDEFINED"/>)");
}

class LabelsFit : public Browser {};

// A cell's label is drawn only inside its cell, no two over each other;
// where the cells are large every cell has its label.
TEST_F(LabelsFit, AHeatMapWritesACellsValueOnlyWhereItFits) {
    struct Case {
        int columns, rows;
        double scale;
        bool all;  // every cell large enough for its label
    };
    const Case cases[] = {{128, 50, 5.0, false}, {7, 4, 5.0, true}, {30, 12, 1234.5, false}, {3, 3, 1e6, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} x {} of {}", c.columns, c.rows, c.scale));
        const fs::path ws = dir_ / ("heat-" + std::to_string(++n));
        heat_map_workspace(ws, c.columns, c.rows, c.scale);
        vexo::builder::write_workspace_figures(ws, ws / "out");
        const std::string probed = probe(ws / "out" / "figure.html", kCellLabelsProbe);
        ASSERT_FALSE(probed.empty()) << "the probe did not run";
        const Json drawn = Json::parse(probed);
        ASSERT_EQ(drawn["cells"], c.columns * c.rows);
        Json rects = Json::array();
        for (const Json& label : drawn["labels"]) {
            const Json& r = label["rect"];
            const Json& cell = label["cell"];
            EXPECT_GE(r[0].get<double>(), cell[0].get<double>() - 0.5) << label.dump();
            EXPECT_LE(r[0].get<double>() + r[2].get<double>(), cell[0].get<double>() + cell[2].get<double>() + 0.5)
                << label.dump();
            EXPECT_GE(r[1].get<double>(), cell[1].get<double>() - 0.5) << label.dump();
            EXPECT_LE(r[1].get<double>() + r[3].get<double>(), cell[1].get<double>() + cell[3].get<double>() + 0.5)
                << label.dump();
            rects.push_back(r);
        }
        EXPECT_EQ(overlaps(rects, "label"), std::vector<std::string>());
        if (c.all) {
            EXPECT_EQ(drawn["labels"].size(), drawn["cells"].get<std::size_t>());
        }
    }
}

// Each node's label and symbol, once the page says it is drawn.
constexpr const char* kNodeLabelsProbe = R"JS(
var poll = setInterval(function () {
  if (document.getElementById('vexo-status').textContent === 'pending') return;
  clearInterval(poll);
  var chart = vexoChart(), data = chart.getModel().getSeriesByIndex(0).getData();
  var out = [];
  data.each(function (i) {
    var node = data.getItemGraphicEl(i);
    if (!node) return;
    var box = node.getBoundingRect().clone();
    node.updateTransform();
    if (node.transform) box.applyTransform(node.transform);
    var symbol = node.childAt ? node.childAt(0) : node;
    var text = symbol && symbol.getTextContent && symbol.getTextContent();
    var label = null;
    if (text && !text.ignore && !text.invisible && text.style.text && text.style.fontSize !== 0) {
      text.updateTransform();
      var r = text.getBoundingRect().clone();
      if (text.transform) r.applyTransform(text.transform);
      label = [r.x, r.y, r.width, r.height];
    }
    out.push({node: [box.x, box.y, box.width, box.height], label: label});
  });
  vexoProbe(JSON.stringify(out));
}, 20);
)JS";

// A network of a ring, a chain and `loose` nodes of no link with long
// names: the nodes of no link stand in columns beside the parts.
fs::path network_workspace(const fs::path& ws, int loose) {
    copy_example_workspace(kExamples / "network", ws, fs::copy_options::recursive);
    std::string links = "source_node_id,target_node_id,weight\n";
    for (int i = 0; i < 20; ++i) links += fmt::format("{},{},1\n", i, (i + 1) % 20);
    for (int i = 20; i < 26; ++i) links += fmt::format("{},{},1\n", i, i + 1);
    std::string nodes = "node_id,rank,properties\n";
    for (int i = 0; i < 27 + loose; ++i) {
        nodes += fmt::format("{},{},\"{{\"\"label\"\": \"\"{} {:03d}\"\"}}\"\n", i, 1 + i % 4,
                             i < 27 ? "Hub" : "Station of the far north", i);
    }
    table_workspace::write_file(ws / "data" / "links.csv", links);
    table_workspace::write_file(ws / "data" / "nodes.csv", nodes);
    return ws;
}

// A loose node's label ends before any other node and any other label:
// the long names, in columns closer than a name is long, are cut short or
// left out rather than written over the next column.
TEST_F(LabelsFit, ANetworksLabelsEndBeforeTheNextNode) {
    for (const int loose : {12, 100}) {
        SCOPED_TRACE(loose);
        const fs::path ws = network_workspace(dir_ / ("network-" + std::to_string(loose)), loose);
        vexo::builder::write_workspace_figures(ws, ws / "out");
        const std::string probed = probe(ws / "out" / "graph.html", kNodeLabelsProbe);
        ASSERT_FALSE(probed.empty()) << "the probe did not run";
        const Json drawn = Json::parse(probed);
        ASSERT_EQ(drawn.size(), static_cast<std::size_t>(27 + loose));
        Json labels = Json::array();
        std::size_t shown = 0;
        // (The nodes of the ring and the chain come first; their labels
        // keep clear of one another.)
        for (std::size_t i = 27; i < drawn.size(); ++i) {
            const Json& label = drawn[i]["label"];
            if (label.is_null()) continue;
            ++shown;
            labels.push_back(label);
            for (std::size_t j = 0; j < drawn.size(); ++j) {
                if (j == i) continue;
                const Json pair = Json::array({label, drawn[j]["node"]});
                EXPECT_EQ(overlaps(pair, "box"), std::vector<std::string>()) << "the label of node " << i << " over node " << j;
            }
        }
        EXPECT_EQ(overlaps(labels, "label"), std::vector<std::string>());
        // The last column's names have room.
        EXPECT_GT(shown, 0u) << "labels are shown where they fit";
    }
}

// The box a panel's figure is drawn in: the plot of a grid, the box of a
// treemap or Sankey diagram, and the page's scroll height.
constexpr const char* kPanelBoxesProbe = R"JS(
var poll = setInterval(function () {
  if (document.getElementById('vexo-status').textContent === 'pending') return;
  clearInterval(poll);
  var out = [];
  var cells = document.querySelectorAll('.vexo-panel');
  for (var i = 0; i < cells.length; ++i) {
    var chart = echarts.getInstanceByDom(cells[i]), model = chart.getModel();
    model.eachSeries(function (one) {
      var high = null;
      if (one.layoutInfo) high = one.layoutInfo.height;
      else if (one.coordinateSystem && one.coordinateSystem.type === 'cartesian2d') {
        high = one.coordinateSystem.getArea ? one.coordinateSystem.getArea().height : null;
      }
      out.push({type: one.subType, height: high, nodes: one.subType === 'sankey' ? one.getGraph().nodes.length : 0});
    });
  }
  var figure = document.getElementById('vexo-figure');
  vexoProbe(JSON.stringify({series: out, scroll: figure.scrollHeight, view: figure.clientHeight}));
}, 20);
)JS";

// At 800 × 600, a page of a treemap, a Sankey diagram and plots: every
// figure keeps the least height its kind needs, and the page scrolls.
TEST_F(LabelsFit, APanelKeepsTheHeightItsFigureNeeds) {
    std::vector<Json> figures;
    std::vector<vexo::State> states(4);
    int k = 0;
    for (const char* example : {"budget-treemap", "energy-sankey", "scatter", "bars-count"}) {
        vexo::builder::VizLoader loader;
        ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, kExamples / example / "specifications.xml").ok);
        vexo::builder::FrameList frames = *loader.current_frame();
        auto lists = vexo::builder::frames_to_figures(frames, states[static_cast<std::size_t>(k++)], nullptr);
        figures.push_back(std::get<Json>(lists.vizObjects.at(0)));
    }
    std::vector<const Json*> pointers;
    for (const Json& figure : figures) pointers.push_back(&figure);
    const auto panels = vexo::builder::figure_panels(pointers, {}, vexo::builder::themes::echarts_theme_tokens().at("deep_blue"));
    ASSERT_EQ(panels.size(), 4u);
    const auto page = vexo::builder::write_echarts_panels_page(vexo::WriteFolder(dir_, vexo::WriteFolder::Missing::Create),
                                                               panels, "dashboard");
    const std::string probed = probe(page, kPanelBoxesProbe);
    ASSERT_FALSE(probed.empty()) << "the probe did not run";
    const Json drawn = Json::parse(probed);
    for (const Json& one : drawn["series"]) {
        if (one["height"].is_null()) continue;
        const double least = one["type"] == "sankey" || one["type"] == "treemap" ? 200.0 : 160.0;
        EXPECT_GE(one["height"].get<double>(), least - 1) << one.dump();
    }
    EXPECT_GT(drawn["scroll"].get<double>(), drawn["view"].get<double>()) << "the page does not scroll";
}

// The texts of a hexagon map's key of counts, once the map says it is drawn.
constexpr const char* kHexKeyProbe = R"JS(
var poll = setInterval(function () {
  var status = document.getElementById('vexo-status').textContent;
  var ticks = document.querySelectorAll('.vexo-bin-ticks span');
  if (status === 'pending' || ticks.length === 0) return;
  clearInterval(poll);
  vexoProbe(JSON.stringify(Array.prototype.map.call(ticks, function (tick) { return tick.textContent; })));
}, 20);
)JS";

// A hexagon map's key counts points per hexagon in whole numbers, rising
// from its least count to its greatest, for maps of few and of many
// points.
TEST_F(LabelsFit, AHexagonKeyCountsWholePoints) {
    for (const int n : {40, 700, 5000}) {
        SCOPED_TRACE(n);
        TableColumn lon{"longitude", "FLOAT", false}, lat{"latitude", "FLOAT", false};
        std::uint64_t seed = 7;
        for (int i = 0; i < n; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53);
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const double w = static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53);
            // Points on rings about a middle, denser towards it: counts of
            // many sizes.
            const double r = 2.0 * u * u * u, angle = 6.283185307179586 * w;
            lon.cells.push_back(fmt::format("{:.4f}", 2.0 + r * std::cos(angle)));
            lat.cells.push_back(fmt::format("{:.4f}", 46.0 + r * std::sin(angle)));
        }
        const fs::path ws = dir_ / ("hex-" + std::to_string(n));
        const fs::path spec = table_workspace::write_table_workspace(
            ws, {lon, lat},
            R"(<histogram id="1" name="sightings" x="1" y="2" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" bins="30"/>)");
        std::string text = read(spec);
        text.replace(text.find("CARTESIAN"), 9, "GEO");
        table_workspace::write_file(spec, text);
        vexo::builder::write_workspace_figures(ws, ws / "out");
        const std::string probed = probe(ws / "out" / "map.html", kHexKeyProbe);
        ASSERT_FALSE(probed.empty()) << "the probe did not run";
        const Json ticks = Json::parse(probed);
        ASSERT_GE(ticks.size(), 2u) << ticks;
        double last = -INFINITY;
        for (const Json& tick : ticks) {
            std::string digits = tick.get<std::string>();
            digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
            EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << ticks;
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
            const double count = std::stod(digits);
            EXPECT_GE(count, last) << ticks;
            last = count;
        }
    }
}

// Of each chart of the page: the box of its title with the notes under
// it, and the boxes of its axes' texts (tick labels and names).
constexpr const char* kTitleAndAxesProbe = R"JS(
var poll = setInterval(function () {
  if (document.getElementById('vexo-status').textContent === 'pending') return;
  clearInterval(poll);
  var out = [];
  var cells = document.querySelectorAll('.vexo-panel');
  var list = cells.length ? Array.prototype.slice.call(cells) : [document.getElementById('vexo-figure')];
  list.forEach(function (cell) {
    var chart = echarts.getInstanceByDom(cell), model = chart.getModel();
    var box = function (el) {
      var r = el.getBoundingRect().clone(), m = el.getComputedTransform();
      if (m) r.applyTransform(m);
      return [r.x, r.y, r.width, r.height];
    };
    var title = null, texts = [];
    model.eachComponent('title', function (one) { title = box(chart.getViewOfComponentModel(one).group); });
    ['xAxis', 'yAxis'].forEach(function (type) {
      model.eachComponent(type, function (one) {
        chart.getViewOfComponentModel(one).group.traverse(function (el) {
          if ((el.type === 'text' || el.type === 'tspan') && !el.ignore && !el.invisible && el.style && el.style.text) texts.push(box(el));
        });
      });
    });
    out.push({title: title, texts: texts});
  });
  vexoProbe(JSON.stringify(out));
}, 20);
)JS";

// A scatter whose title carries `notes` lines of notes under it, its y
// axis named at its end or along its middle.
Json noted_scatter(int notes, bool name_at_end) {
    std::string subtext;
    for (int k = 0; k < notes; ++k) subtext += (k ? "\n" : "") + fmt::format("A note of what was left out, line {}", k + 1);
    Json option = {{"animation", false},
                   {"title", {{"text", "Readings"}, {"subtext", subtext}, {"subtextStyle", {{"lineHeight", 16}}}}},
                   {"grid", {{"top", 60}, {"bottom", 60}, {"left", 80}, {"right", 40}}},
                   {"xAxis", {{"type", "value"}, {"name", "time"}, {"nameLocation", "middle"}}},
                   {"yAxis", {{"type", "value"}, {"name", "reading"}, {"nameLocation", name_at_end ? "end" : "middle"}}},
                   {"series", Json::array({{{"type", "scatter"}, {"data", {{0, 1}, {5, 120}, {10, 80}}}}})}};
    if (notes == 0) option["title"].erase("subtext");
    return option;
}

// The notes under a chart's title, of any number of lines, stay above the
// top label and the name of its axes: on a page of one chart and of panels.
TEST_F(LabelsFit, NotesUnderATitleStayAboveTheAxes) {
    for (const bool panels : {false, true}) {
        for (const int notes : {0, 3, 7}) {
            for (const bool at_end : {false, true}) {
                SCOPED_TRACE(fmt::format("{} notes, name {}, {}", notes, at_end ? "at the end" : "in the middle",
                                         panels ? "panels" : "one chart"));
                const fs::path folder = dir_ / fmt::format("notes-{}-{}-{}", panels, notes, at_end);
                const vexo::WriteFolder out(folder, vexo::WriteFolder::Missing::Create);
                const Json option = noted_scatter(notes, at_end);
                const fs::path page = panels ? vexo::builder::write_echarts_panels_page(out, {option, noted_scatter(1, false)}, "page")
                                             : vexo::builder::write_echarts_page(out, option, "page");
                const std::string probed = probe(page, kTitleAndAxesProbe);
                ASSERT_FALSE(probed.empty()) << "the probe did not run";
                const Json drawn = Json::parse(probed);
                ASSERT_FALSE(drawn.empty());
                const Json& chart = drawn[0];
                ASSERT_TRUE(chart["title"].is_array());
                for (const Json& text : chart["texts"]) {
                    EXPECT_EQ(overlaps(Json::array({chart["title"], text}), "box"), std::vector<std::string>());
                }
            }
        }
    }
}

}  // namespace
