// graph.html: a network payload drawn with the ECharts graph series.
#include <string_view>
#include <vector>

#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/pages/page_parts.hpp"

namespace vexo::builder {

namespace {

const std::vector<detail::Bundle>& graph_bundles() {
    static const std::vector<detail::Bundle> bundles = {
        {"echarts/dist/echarts.min.js", "echarts.min.js"},
    };
    return bundles;
}

// The payload's texts reach the figure only as the text of labels drawn
// on the canvas and, in tooltips (which ECharts writes as markup), escaped.
// A colour that is not "#" and hexadecimal digits, rgb()/rgba() of
// numbers or a colour name is replaced by the default one. Link ends name
// nodes by id as a number or a text holding one ("3" and 3 are the same
// node); a link whose end names no node is not drawn, and a link from a
// node to itself rings that node in the link's colour.
constexpr std::string_view kGraphBoot = R"JS(    if (typeof echarts === 'undefined') throw new Error('echarts did not load');
    var graph = payload && payload.graph_object;
    if (!graph || !Array.isArray(graph.nodes) || !Array.isArray(graph.links)) {
      throw new Error('the network payload has no graph_object with nodes and links');
    }
    var colour = function (value, fallback) {
      return typeof value === 'string' &&
             /^(#[0-9a-fA-F]{3,8}|rgba?\([0-9.,% ]+\)|[a-zA-Z]{3,20})$/.test(value) ? value : fallback;
    };
    var text = function (value) {
      if (value === null || value === undefined) return '';
      return typeof value === 'string' ? value : JSON.stringify(value);
    };
    var key = function (value) {
      var number = typeof value === 'number' || (typeof value === 'string' && value.trim() !== '') ? Number(value) : NaN;
      return isFinite(number) ? String(number) : text(value);
    };
    var escapeHtml = function (value) {
      return text(value).replace(/[&<>"']/g, function (c) {
        return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c];
      });
    };
    var names = Object.create(null);
    var nodes = graph.nodes.map(function (node, i) {
      node = node !== null && typeof node === 'object' ? node : {};
      var id = node.id === undefined || node.id === null ? String(i) : key(node.id);
      var name = node.name === undefined || node.name === null ? id : text(node.name);
      names[id] = name;
      return {id: id, name: name, itemStyle: {color: colour(node.color, '#5470c6')}};
    });
    var named = function (id) { return id in names; };
    var links = [];
    var loops = Object.create(null);  // node id -> its links to itself
    graph.links.forEach(function (link) {
      link = link !== null && typeof link === 'object' ? link : {};
      var source = key(link.source), target = key(link.target);
      if (!named(source) || !named(target)) return;
      var color = colour(link.color, '#aaaaaa');
      links.push({source: source, target: target, name: text(link.name), lineStyle: {color: color}});
      if (source === target) (loops[source] = loops[source] || []).push({name: text(link.name), color: color});
    });
    // ECharts draws no line from a node to itself: such a node is drawn
    // larger, with a dashed ring in the link's colour, and its tooltip
    // names the link.
    nodes.forEach(function (node) {
      var own = loops[node.id];
      if (!own) return;
      node.itemStyle.borderColor = own[0].color;
      node.itemStyle.borderWidth = 3;
      node.itemStyle.borderType = 'dashed';
      node.symbolSize = 28;
      node.loops = own.map(function (loop) { return loop.name; });
    });
    // The force layout runs to its end before the page is drawn; the
    // settled places are then fitted into the canvas (a margin on the right
    // for the labels), so a network of any size fills the page. The
    // repulsion and link length follow the node count so that links stay
    // about as long as the room each node has.
    var gravity = 0.1;
    var side = Math.max(200, Math.min(figure.clientWidth || 800, figure.clientHeight || 600));
    var count = Math.max(1, nodes.length);
    var radius = 0.4 * side;
    var room = 1.77 * radius / Math.sqrt(count);
    var symbolSize = Math.max(6, Math.min(18, room / 4));
    nodes.forEach(function (node) { if (node.symbolSize) node.symbolSize = Math.max(12, symbolSize * 1.6); });
    var series = {
      type: 'graph',
      layout: 'force',
      roam: true,
      draggable: true,
      symbolSize: symbolSize,
      edgeSymbol: ['none', 'arrow'],
      edgeSymbolSize: 7,
      force: {repulsion: gravity * Math.pow(radius / 0.9, 2) / count,
              edgeLength: Math.max(20, Math.min(250, room)), gravity: gravity, layoutAnimation: false},
      label: {show: true, position: 'right', color: '#eeeeee',
              formatter: function (params) { return params.name; }},
      // Labels that would cover one another are left out (a node's name
      // stays in its tooltip), and show again as the view is zoomed in.
      labelLayout: {hideOverlap: true},
      lineStyle: {width: 1.5, opacity: 0.8, curveness: 0.1},
      emphasis: {focus: 'adjacency'},
      data: nodes,
      links: links
    };
    var option = {
      animation: false,
      tooltip: {
        formatter: function (params) {
          if (params.dataType === 'edge') {
            var d = params.data;
            var ends = escapeHtml(names[d.source]) + ' \u2192 ' + escapeHtml(names[d.target]);
            return d.name ? escapeHtml(d.name) + ': ' + ends : ends;
          }
          var own = params.data && params.data.loops;
          return escapeHtml(params.name) +
                 (own ? '<br>' + own.map(function (name) { return escapeHtml(name || 'a link') + ' to itself'; })
                                   .join('<br>') : '');
        }
      },
      series: [series]
    };
    // The page's title (the figure's own, as the other pages show theirs)
    // is drawn above the network as canvas text, never as markup.
    var heading = document.title;
    var headRoom = heading ? 36 : 0;
    if (heading) {
      option.title = {text: heading, left: 12, top: 8,
                      textStyle: {color: '#eeeeee', fontSize: 16, fontWeight: 'bold'}};
    }
    // A large network is laid out step by step on the page (one pass
    // over all pairs of nodes a step, which would hold the page still for
    // seconds), and fitted once its places stop moving.
    var stepwise = nodes.length > 400;
    series.force.layoutAnimation = stepwise;
    document.body.style.background = '#100c2a';
    var chart = echarts.init(figure);
    chart.setOption(option);
    var settled = null;
    var places = function () {
      try {
        var data = chart.getModel().getSeriesByIndex(0).getData();
        var out = [];
        for (var i = 0; i < data.count(); ++i) {
          var at = data.getItemLayout(i);
          if (!at || !isFinite(at[0]) || !isFinite(at[1])) return null;
          out.push([at[0], at[1]]);
        }
        return out.length === nodes.length ? out : null;
      } catch (e) {
        return null;  // the force view stays as drawn
      }
    };
    // The box the settled network is drawn in: as large as the canvas
    // allows less its margins, with the network's own proportions (a
    // box of other proportions would stretch the nodes).
    var box = function () {
      var lo = [Infinity, Infinity], hi = [-Infinity, -Infinity];
      settled.forEach(function (at) {
        for (var k = 0; k < 2; ++k) { lo[k] = Math.min(lo[k], at[k]); hi[k] = Math.max(hi[k], at[k]); }
      });
      var aspect = Math.max(2, hi[0] - lo[0]) / Math.max(2, hi[1] - lo[1]);
      var roomX = Math.max(40, chart.getWidth() - 190), roomY = Math.max(40, chart.getHeight() - 60 - headRoom);
      var width = Math.min(roomX, roomY * aspect), height = width / aspect;
      return {left: 30 + (roomX - width) / 2, top: 30 + headRoom + (roomY - height) / 2, width: width, height: height,
              right: null, bottom: null};
    };
    var fit = function (at) {
      if (!at) return;
      settled = at;
      nodes.forEach(function (node, i) { node.x = settled[i][0]; node.y = settled[i][1]; });
      series.layout = 'none';
      delete series.force;
      Object.assign(series, box());
      chart.setOption(option, true);
    };
    if (!stepwise) {
      fit(places());
    } else {
      var last = null, polls = 0;
      var poll = setInterval(function () {
        var now = places();
        var moved = 0;
        if (now && last) {
          now.forEach(function (at, i) {
            moved = Math.max(moved, Math.abs(at[0] - last[i][0]), Math.abs(at[1] - last[i][1]));
          });
        }
        if (!now || ++polls > 400 || (last && moved < 0.5)) {
          clearInterval(poll);
          fit(now);
        }
        last = now;
      }, 250);
    }
    window.addEventListener('resize', function () {
      chart.resize();
      if (settled) chart.setOption({series: [box()]});
    });
    vexoOk();)JS";

}  // namespace

std::filesystem::path write_graph_page(const WriteFolder& dir, const Json& payload, std::string_view title,
                                       const PageAssets& assets) {
    detail::copy_bundles(dir, assets, graph_bundles());
    dir.write("graph.html", detail::page_html(title, graph_bundles(), payload, kGraphBoot));
    return dir.path() / "graph.html";
}

std::filesystem::path write_graph_page(const std::filesystem::path& dir, const Json& payload, std::string_view title,
                                       const PageAssets& assets) {
    return write_graph_page(WriteFolder(dir, WriteFolder::Missing::Create), payload, title, assets);
}

}  // namespace vexo::builder
