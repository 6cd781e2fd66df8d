// A page of panels opened in headless Chromium: every panel is a chart of
// its own, drawn inside the page and beside the others (none over
// another), in columns that fit the page, under the page's heading, and
// the page says "ok" once all of them are drawn.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "browser_check.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"

namespace {

using namespace browser_check;
using vexo::Json;

// Each chart's box on the page and the count of its series drawn, once
// the status has left "pending"; the heading's text.
constexpr const char* kPanelsProbe = R"JS(
var poll = setInterval(function () {
  var status = document.getElementById('vexo-status').textContent;
  if (status === 'pending') return;
  clearInterval(poll);
  var boxes = [];
  var cells = document.querySelectorAll('.vexo-panel');
  for (var i = 0; i < cells.length; ++i) {
    var chart = echarts.getInstanceByDom(cells[i]);
    var r = cells[i].getBoundingClientRect();
    boxes.push({x: r.left, y: r.top, w: r.width, h: r.height,
                series: chart ? chart.getModel().getSeries().length : -1,
                title: chart ? chart.getOption().title[0].text : null});
  }
  vexoProbe(JSON.stringify({status: status, heading: document.getElementById('vexo-heading').textContent,
                            width: window.innerWidth, boxes: boxes}));
}, 20);
)JS";

Json panel(const std::string& title, const Json& series, bool axes) {
    Json option = {{"title", {{"text", title}}}, {"animation", false}, {"series", series}};
    if (axes) {
        option["xAxis"] = {{"type", "category"}, {"data", {"a", "b", "c"}}};
        option["yAxis"] = {{"type", "value"}};
    }
    return option;
}

class PanelsPage : public Browser {};

TEST_F(PanelsPage, EveryPanelIsAChartOfItsOwnBesideTheOthers) {
    const Json bars = Json::array({{{"type", "bar"}, {"data", {3, 1, 2}}}});
    const Json line = Json::array({{{"type", "line"}, {"data", {1, 2, 3}}}});
    const Json pie = Json::array({{{"type", "pie"}, {"data", {{{"name", "a"}, {"value", 1}}, {{"name", "b"}, {"value", 2}}}}}});
    for (const std::size_t count : {2U, 5U}) {
        SCOPED_TRACE(count);
        std::vector<Json> panels;
        for (std::size_t i = 0; i < count; ++i) {
            panels.push_back(i % 3 == 2 ? panel("pie " + std::to_string(i), pie, false)
                                        : panel("chart " + std::to_string(i), i % 3 == 0 ? bars : line, true));
        }
        const std::string heading = "Weather <b>&</b> more";
        const auto page = vexo::builder::write_echarts_panels_page(vexo::WriteFolder(dir_, vexo::WriteFolder::Missing::Create),
                                                                   panels, heading);
        const std::string probed = probe(page, kPanelsProbe);
        ASSERT_FALSE(probed.empty()) << "the probe did not run";
        const Json drawn = Json::parse(probed);
        EXPECT_EQ(drawn["status"], "ok");
        EXPECT_EQ(drawn["heading"], heading);  // as text
        const Json& boxes = drawn["boxes"];
        ASSERT_EQ(boxes.size(), count);
        const double width = drawn["width"].get<double>();
        for (std::size_t i = 0; i < count; ++i) {
            const Json& box = boxes[i];
            EXPECT_EQ(box["series"], 1) << i;
            EXPECT_EQ(box["title"], panels[i]["title"]["text"]) << i;
            EXPECT_GE(box["x"].get<double>(), 0.0);
            EXPECT_LE(box["x"].get<double>() + box["w"].get<double>(), width + 0.5);
            EXPECT_GE(box["y"].get<double>(), 30.0) << "a panel over the heading";
            EXPECT_GE(box["h"].get<double>(), 200.0) << i;
            // No more than three columns on a page of 800 pixels.
            EXPECT_GE(box["w"].get<double>(), width / 3 - 20) << i;
            for (std::size_t j = 0; j < i; ++j) {
                const Json& other = boxes[j];
                const bool apart = box["x"].get<double>() >= other["x"].get<double>() + other["w"].get<double>() - 0.5 ||
                                   other["x"].get<double>() >= box["x"].get<double>() + box["w"].get<double>() - 0.5 ||
                                   box["y"].get<double>() >= other["y"].get<double>() + other["h"].get<double>() - 0.5 ||
                                   other["y"].get<double>() >= box["y"].get<double>() + box["h"].get<double>() - 0.5;
                EXPECT_TRUE(apart) << "panels " << j << " and " << i << " overlap";
            }
        }
    }
}

// A workspace of `marks` marks over one table, all with long axis names
// and tick labels of up to six digits: bars over long region names and
// a line over the same regions share a panel (the line's axis at the
// right), and every other mark, points over fields of their own, is a
// panel of its own.
void write_marks_workspace(const fs::path& folder, int marks) {
    fs::create_directories(folder / "data");
    {
        std::ofstream csv(folder / "data" / "table.csv");
        csv << "region,f0,f1,f2,f3,f4,f5\n";
        for (int row = 0; row < 24; ++row) {
            csv << "Region of the far north number " << row % 6;
            for (int f = 0; f < 6; ++f) csv << ',' << (row * 7919 % 97) * 2771.5 * (f + 1) + 25000.0 * f;
            csv << '\n';
        }
    }
    std::ofstream(folder / "loomwright.xml")
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<loomwright version="1"><input id="1" name="table" label="table" format="CSV" location="data/table.csv"/></loomwright>
)";
    std::string fields = R"(<field id="1" name="region" dataType="STRING" fieldMin="0" fieldMax="5"/>)";
    std::string channels = R"(<numericChannel id="1" label="Region of the shops" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED"/>)";
    for (int f = 0; f < 6; ++f) {
        const std::string id = std::to_string(f + 2);
        fields += R"(<field id=")" + id + R"(" name="f)" + std::to_string(f) + R"(" dataType="FLOAT" fieldMin="0" fieldMax="10000000"/>)";
        channels += R"(<numericChannel id=")" + id + R"(" label="Number of visitors to the regional shops in quarter )" +
                    std::to_string(f + 1) + R"(" dataId="1" fieldId=")" + id +
                    R"(" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>)";
    }
    std::string all;
    for (int m = 1; m <= marks; ++m) {
        const std::string id = std::to_string(m);
        if (m == 1) {
            all += R"(<bar id="1" name="bars" x="1" y="2" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED"/>)";
        } else if (m == 2) {
            all += R"(<line id="2" name="line" x="1" y="3" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" size="UNDEFINED" upper_y="UNDEFINED" lower_y="UNDEFINED" smooth="UNDEFINED"/>)";
        } else {
            all += R"(<point id=")" + id + R"(" name="points )" + id + R"(" x=")" + std::to_string(m - 1) + R"(" y=")" +
                   std::to_string(m) + R"(" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)";
        }
    }
    std::ofstream(folder / "specifications.xml")
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="panels" schemaVersion="1.0.0"><coordinates>CARTESIAN</coordinates>
<datas><rawData id="1" name="table" rows="24"><fields>)"
        << fields << R"(</fields><file format="CSV" location="data/table.csv"/></rawData></datas>
<colorPalettes/><shapePalettes/><channels><undefinedChannels/><numericChannels>)"
        << channels << R"(</numericChannels><colorChannels/><shapeChannels/></channels><marks>)" << all
        << R"(</marks><space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/></chartDoc>
)";
}

// Every text an axis of the plane draws (its tick labels and its name),
// as boxes on its chart once the page is drawn: a line per text that
// reaches past its chart's edge, per label that runs into another or into
// a legend, per name that covers one of its axis's labels, per name cut
// short, and per legend taller than a fifth of its chart;
// "status" and the count of charts and names checked last.
constexpr const char* kAxisTextProbe = R"JS(
var poll = setInterval(function () {
  var status = document.getElementById('vexo-status').textContent;
  if (status === 'pending') return;
  clearInterval(poll);
  var faults = [], charts = 0, names = 0;
  var all = document.getElementsByTagName('div');
  for (var i = 0; i < all.length; ++i) {
    var chart = echarts.getInstanceByDom(all[i]);
    if (!chart) continue;
    ++charts;
    var width = chart.getWidth(), height = chart.getHeight();
    // The legends, each a box on the chart; one taller than a fifth of
    // the chart leaves the plot too little room.
    var legends = [];
    chart.getModel().eachComponent('legend', function (legendModel) {
      var view = chart.getViewOfComponentModel(legendModel);
      if (!view || !view.group || legendModel.get('show') === false || !view.group.children().length) return;
      var box = view.group.getBoundingRect().clone();
      var m = view.group.getComputedTransform();
      if (m) box.applyTransform(m);
      if (box.height > height / 5) faults.push('chart ' + charts + ' legend ' + Math.round(box.height) + ' high of ' + height);
      legends.push(box);
    });
    ['xAxis', 'yAxis'].forEach(function (type) {
      chart.getModel().eachComponent(type, function (axisModel, index) {
        var view = chart.getViewOfComponentModel(axisModel);
        var name = null, labels = [];
        view.group.traverse(function (el) {
          if (el.type !== 'text' || el.ignore || el.invisible || !el.style || !el.style.text) return;
          var box = el.getBoundingRect().clone();
          var m = el.getComputedTransform();
          if (m) box.applyTransform(m);
          var text = String(el.style.text);
          var where = 'chart ' + charts + ' ' + type + ' ' + index + ' "' + text.replace(/\n/g, ' ') + '"';
          legends.forEach(function (legend) {
            if (legend.intersect(box)) faults.push(where + ' runs into the legend');
          });
          if (box.x < -0.5 || box.y < -0.5 || box.x + box.width > width + 0.5 || box.y + box.height > height + 0.5) {
            faults.push(where + ' reaches past its chart: ' + [box.x, box.y, box.width, box.height].map(Math.round).join(' ') +
                        ' of ' + width + ' x ' + height);
          }
          if (text.replace(/\n/g, ' ') === String(axisModel.get('name')).replace(/\n/g, ' ')) {
            name = {box: box, where: where};
          } else {
            // Labels turned alike are compared in their own frame (their
            // boxes on the chart overlap where the texts do not).
            var local = el.getBoundingRect().clone();
            labels.forEach(function (other) {
              var there = other.local.clone();
              there.applyTransform(echarts.matrix.mul([], echarts.matrix.invert([], m || echarts.matrix.create()),
                                                      other.m || echarts.matrix.create()));
              if (there.intersect(local)) faults.push(where + ' runs into "' + other.text + '"');
            });
            labels.push({box: box, text: text, local: local, m: m});
          }
        });
        if (!axisModel.get('name')) return;
        if (!name) {
          faults.push('chart ' + charts + ' ' + type + ' ' + index + ': its name "' + axisModel.get('name') + '" is not drawn whole');
          return;
        }
        ++names;
        if (axisModel.get(['nameTruncate', 'maxWidth'])) faults.push(name.where + ' is cut short');
        labels.forEach(function (label) {
          if (label.box.intersect(name.box)) faults.push(name.where + ' covers the tick label "' + label.text + '"');
        });
      });
    });
  }
  faults.push('status ' + status + ', ' + charts + ' charts, ' + names + ' names');
  vexoProbe(faults.join('\n'));
}, 20);
)JS";

// The axes of every panel keep their names and tick labels inside their
// panel, the names whole and clear of the labels, whatever the theme and
// however many panels share the page (in panels a third of the page wide,
// the names stood past the panel's left edge, cut off).
TEST_F(PanelsPage, KeepEveryAxisNameAndLabelInsideItsPanel) {
    struct Case {
        const char* theme;
        int marks;
        int charts;
    };
    for (const Case& c : {Case{"paper", 7, 6}, Case{"paper", 3, 2}, Case{"white", 5, 4}, Case{"dark", 2, 1},
                          Case{"deep_blue", 4, 3}}) {
        const std::string label = std::string(c.theme) + "-" + std::to_string(c.marks);
        SCOPED_TRACE(label);
        const fs::path workspace = dir_ / label;
        write_marks_workspace(workspace, c.marks);
        vexo::builder::FigureRunOptions options;
        options.theme = c.theme;
        const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / (label + "-out"), options);
        ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        const std::string probed = probe(dir_ / (label + "-out") / "figure.html", kAxisTextProbe);
        // Each chart has two axes with names, the shared one three.
        const int names = 2 * c.charts + 1;
        EXPECT_EQ(probed, "status ok, " + std::to_string(c.charts) + " charts, " + std::to_string(names) + " names");
    }
}

// A bar chart of 40 categories, each its own colour, in the serif theme:
// its legend of 40 entries took five rows over the turned labels and the
// axis's name (and its title stood among its rows); the page draws it in
// pages of one row, and every axis text stands clear of it.
TEST_F(PanelsPage, AxisTextsStandClearOfALegendOfManyEntries) {
    const fs::path workspace = dir_ / "forty";
    fs::create_directories(workspace / "data");
    {
        std::ofstream csv(workspace / "data" / "table.csv");
        csv << "region,visitors\n";
        for (int row = 1; row <= 40; ++row) csv << "Region " << (row < 10 ? "0" : "") << row << ',' << 10 + row << '\n';
    }
    std::ofstream(workspace / "loomwright.xml")
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<loomwright version="1"><input id="1" name="table" label="table" format="CSV" location="data/table.csv"/></loomwright>
)";
    std::ofstream(workspace / "specifications.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="forty" schemaVersion="1.0.0"><coordinates>CARTESIAN</coordinates>
<datas><rawData id="1" name="table" rows="40"><fields><field id="1" name="region" dataType="STRING" fieldMin="0" fieldMax="39"/><field id="2" name="visitors" dataType="FLOAT" fieldMin="11" fieldMax="50"/></fields><file format="CSV" location="data/table.csv"/></rawData></datas>
<colorPalettes><colorPalette id="1" name="THEME_AUTO_QUALITATIVE" type="QUALITATIVE" size="UNDEFINED" flipped="UNDEFINED"/></colorPalettes><shapePalettes/>
<channels><undefinedChannels/><numericChannels><numericChannel id="1" label="region" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED"/><numericChannel id="2" label="visitors" dataId="1" fieldId="2" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/></numericChannels>
<colorChannels><colorChannel id="3" label="region" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED" colorPaletteId="1"/></colorChannels><shapeChannels/></channels>
<marks><bar id="1" name="bars" x="1" y="2" z="UNDEFINED" color="3" time="UNDEFINED"/></marks>
<space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/></chartDoc>
)";
    vexo::builder::FigureRunOptions options;
    options.theme = "paper";
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "forty-out", options);
    ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    EXPECT_EQ(probe(dir_ / "forty-out" / "figure.html", kAxisTextProbe), "status ok, 1 charts, 2 names");
}

// The groups of a cards page fill the page's width in columns rather than
// one column at its left; a group of more cards than two side by side
// takes a row of its own.
TEST_F(PanelsPage, CardGroupsFillThePagesWidth) {
    constexpr const char* kGroupsProbe = R"JS(
window.addEventListener('load', function () {
  var boxes = [];
  var groups = document.querySelectorAll('section.group');
  for (var i = 0; i < groups.length; ++i) {
    var r = groups[i].getBoundingClientRect();
    boxes.push({x: r.left, y: r.top, w: r.width});
  }
  vexoProbe(JSON.stringify({width: document.documentElement.clientWidth, boxes: boxes}));
});
)JS";
    Json groups = Json::array();
    for (int g = 0; g < 5; ++g) {
        Json cards = Json::array();
        for (int k = 0; k < (g == 4 ? 5 : 1 + g % 2); ++k) {
            cards.push_back({{"label", "card " + std::to_string(k)}, {"formatted_value", "1"}, {"color", "#4C72B0"}});
        }
        groups.push_back({{"group_label", "group " + std::to_string(g)}, {"cards", cards}});
    }
    const std::string probed = probe(vexo::builder::write_html_cards(dir_, groups, "cards"), kGroupsProbe);
    ASSERT_FALSE(probed.empty()) << "the probe did not run";
    const Json drawn = Json::parse(probed);
    const Json& boxes = drawn["boxes"];
    ASSERT_EQ(boxes.size(), 5u);
    const double width = drawn["width"].get<double>();
    EXPECT_NE(boxes[0]["x"], boxes[1]["x"]) << "the first two groups stand in one column";
    EXPECT_EQ(boxes[0]["y"], boxes[1]["y"]);
    EXPECT_GT(boxes[4]["w"].get<double>(), width * 0.9) << "a group of five cards is squeezed into a column";
}

// Crowded category labels said to hide their overlaps show none that
// overlap, in a page of one chart and in a panel of several, on a machine
// with no font for CJK text (ECharts sizes every line of text by the width
// of one ideograph, which such a machine measures far too narrow), and a
// line of text is as tall as its font.
TEST_F(PanelsPage, CrowdedLabelsThatHideTheirOverlapsDoNotOverlap) {
    constexpr const char* kLabelsProbe = R"JS(
var poll = setInterval(function () {
  var status = document.getElementById('vexo-status').textContent;
  if (status === 'pending') return;
  clearInterval(poll);
  var charts = [];
  var holders = document.querySelectorAll('.vexo-panel');
  if (holders.length === 0) holders = [document.getElementById('vexo-figure')];
  for (var h = 0; h < holders.length; ++h) {
    var chart = echarts.getInstanceByDom(holders[h]);
    if (!chart) continue;
    var quads = [], tallest = 0;
    chart.getZr().storage.getDisplayList(true).forEach(function (el) {
      if (el.type !== 'tspan' || !/^day /.test(el.style.text || '')) return;
      // The box the glyphs take: as tall as the font, whatever ECharts
      // took a line to be.
      var r = el.getBoundingRect(), m = el.getComputedTransform() || [1, 0, 0, 1, 0, 0];
      var size = parseFloat((/([0-9.]+)px/.exec(el.style.font || '') || [0, 12])[1]);
      var top = r.y + r.height / 2 - size / 2, bottom = top + size;
      var at = function (x, y) { return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]]; };
      quads.push([at(r.x, top), at(r.x + r.width, top), at(r.x + r.width, bottom), at(r.x, bottom)]);
    });
    var apart = function (a, b) {
      var sets = [a, b];
      for (var s = 0; s < 2; ++s) {
        for (var i = 0; i < 4; ++i) {
          var p = sets[s][i], q = sets[s][(i + 1) % 4], nx = q[1] - p[1], ny = p[0] - q[0];
          var span = function (quad) {
            var lo = Infinity, hi = -Infinity;
            quad.forEach(function (c) { var d = c[0] * nx + c[1] * ny; lo = Math.min(lo, d); hi = Math.max(hi, d); });
            return [lo, hi];
          };
          var u = span(a), v = span(b), slack = 0.5 * Math.sqrt(nx * nx + ny * ny);
          if (u[1] <= v[0] + slack || v[1] <= u[0] + slack) return true;
        }
      }
      return false;
    };
    var overlapping = 0;
    for (var i = 0; i < quads.length; ++i) {
      for (var j = i + 1; j < quads.length; ++j) if (!apart(quads[i], quads[j])) ++overlapping;
    }
    charts.push({labels: quads.length, overlapping: overlapping,
                 lineHeight: echarts.format.getTextRect('Ag', '12px sans-serif').height});
  }
  vexoProbe(JSON.stringify({status: status, charts: charts}));
}, 20);
)JS";
    Json days = Json::array(), heights = Json::array();
    for (int d = 0; d < 365; ++d) {
        days.push_back("day " + std::to_string(1000 + d));
        heights.push_back(d % 7);
    }
    const Json bars = {{"animation", false},
                       {"xAxis", {{"type", "category"}, {"data", days},
                                  {"axisLabel", {{"interval", 0}, {"hideOverlap", true}, {"rotate", 45}}}}},
                       {"yAxis", {{"type", "value"}}},
                       {"series", Json::array({{{"type", "bar"}, {"data", heights}}})}};
    const Json line = {{"animation", false}, {"xAxis", {{"type", "value"}}}, {"yAxis", {{"type", "value"}}},
                       {"series", Json::array({{{"type", "line"}, {"data", {{1, 2}, {2, 3}}}}})}};
    const fs::path pages[] = {
        vexo::builder::write_echarts_page(vexo::WriteFolder(dir_ / "one", vexo::WriteFolder::Missing::Create), bars, "one"),
        vexo::builder::write_echarts_panels_page(vexo::WriteFolder(dir_ / "two", vexo::WriteFolder::Missing::Create),
                                                 {bars, line}, "two")};
    for (const fs::path& page : pages) {
        SCOPED_TRACE(page.string());
        const std::string probed = probe(page, kLabelsProbe);
        ASSERT_FALSE(probed.empty()) << "the probe did not run";
        const Json drawn = Json::parse(probed);
        EXPECT_EQ(drawn["status"], "ok");
        ASSERT_FALSE(drawn["charts"].empty());
        const Json& chart = drawn["charts"][0];
        EXPECT_GT(chart["labels"].get<int>(), 5) << "the labels are all hidden";
        EXPECT_LT(chart["labels"].get<int>(), 365);
        EXPECT_EQ(chart["overlapping"], 0) << chart["labels"] << " labels shown";
        EXPECT_GE(chart["lineHeight"].get<double>(), 12.0);
    }
}

}  // namespace
