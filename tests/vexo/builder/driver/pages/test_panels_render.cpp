// A page of panels opened in headless Chromium: every panel is a chart of
// its own, drawn inside the page and beside the others (none over
// another), in columns that fit the page, under the page's heading, and
// the page says "ok" once all of them are drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_check.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"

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

}  // namespace
