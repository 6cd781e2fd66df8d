// graph.html: a network payload drawn with the ECharts graph series.
#include <cmath>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/pages/page_parts.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

namespace {

// Writes a network as a web page, graph.html, that draws itself with ECharts when opened. The C++
// side copies the script bundle, then builds one script text from the places, the page's style,
// the size limit and a fixed boot script, and hands it to detail::page_html together with the
// payload. The pieces keep that order because the boot script runs straight through and reads the
// variables set before it. In the browser it cleans the payload's nodes and links, chooses between
// a graph series and a few large path series, and fits the result to the canvas. The bundle list
// is built once and serves both the copying and the page text.
const std::vector<detail::Bundle>& graph_bundles() {
    // Built on the first call and kept for the rest of the program, so the reference handed out
    // stays valid. C++ makes this first initialisation safe when several threads arrive together.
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
    // A colour of the payload that is the theme's background, or all but
    // (the white of a link or node without a colour of its own on a light
    // page), would vanish: it is drawn in the theme's text colour instead.
    var rgbOf = function (c) {
      var named = {white: 'ffffff', black: '000000'}[String(c).toLowerCase()];
      var m = named ? [null, named] : /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.exec(c);
      if (!m) return null;
      var h = m[1].length === 3 ? m[1].replace(/(.)/g, '$1$1') : m[1];
      return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
    };
    var shown = function (c) {
      var own = rgbOf(c), page = rgbOf(style.background);
      if (!own || !page) return c;
      var apart = Math.max(Math.abs(own[0] - page[0]), Math.abs(own[1] - page[1]), Math.abs(own[2] - page[2]));
      return apart < 32 ? style.ink : c;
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
      // A size of the node's own (from the mark's size channel) is a
      // number of pixels across; anything else is none.
      var own = typeof node.symbolSize === 'number' && isFinite(node.symbolSize) && node.symbolSize > 0
                ? Math.min(60, node.symbolSize) : null;
      return {id: id, name: name, ownSize: own, itemStyle: {color: shown(colour(node.color, '#5470c6'))}};
    });
    // The parts of a large network whose nodes have no colours of their
    // own (payload.node_parts, a part number a node): each part's nodes,
    // and the links between two of its nodes, in a colour of ECharts'
    // palette (a ring keeps its link's colour), so that
    // the parts stand apart where the links are too many to follow.
    var parts = Array.isArray(payload.node_parts) && payload.node_parts.length === nodes.length ? payload.node_parts : null;
    var partColours = ['#5470c6', '#91cc75', '#fac858', '#ee6666', '#73c0de', '#3ba272', '#fc8452', '#9a60b4', '#ea7ccc'];
    var partOf = Object.create(null);
    if (parts) {
      nodes.forEach(function (node, i) {
        var part = parts[i];
        if (typeof part !== 'number' || !(part >= 0) || node.id in partOf) return;
        partOf[node.id] = part;
        node.itemStyle.color = partColours[part % partColours.length];
      });
    }
    var named = function (id) { return id in names; };
    var links = [];
    var loops = Object.create(null);  // node id -> its links to itself
    graph.links.forEach(function (link) {
      link = link !== null && typeof link === 'object' ? link : {};
      var source = key(link.source), target = key(link.target);
      if (!named(source) || !named(target)) return;
      var color = shown(colour(link.color, '#aaaaaa'));
      if (source !== target && source in partOf && partOf[source] === partOf[target]) {
        color = partColours[partOf[source] % partColours.length];
      }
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
      node.ringed = true;
      node.loops = own.map(function (loop) { return loop.name; });
    });
    // The places were laid out before the page was written (one [x, y]
    // per node, in the payload's order); they are fitted into the canvas
    // (a margin on the right for the labels), so a network of any size
    // fills the page. Symbols shrink as the room of each node does; the
    // sizes of a size channel all by one factor, so that they keep their
    // proportions.
    if (!Array.isArray(places) || places.length !== nodes.length) {
      throw new Error('the page carries no places for the network\'s ' + nodes.length + ' nodes');
    }
    // A network of more nodes and links than largeNetworkItems is drawn in
    // its large form (below): the same nodes and links at the same places
    // and in the same colours, as a few paths rather than an element each.
    var largeForm = nodes.length + links.length > largeNetworkItems;
    var side = Math.max(200, Math.min(figure.clientWidth || 800, figure.clientHeight || 600));
    var count = Math.max(1, nodes.length);
    var room = 0.7 * side / Math.sqrt(count);
    // Dots as small as two pixels in the large form, where thousands of
    // them would cover one another (and the links) at six.
    var symbolSize = Math.max(largeForm ? 2 : 6, Math.min(18, room / 4));
    var ownScale = Math.min(1, symbolSize / 18);
    nodes.forEach(function (node, i) {
      if (node.ownSize !== null) {
        node.symbolSize = Math.max(3, node.ownSize * ownScale);
        // A ring no wider than a quarter of its node, which stays in sight.
        if (node.ringed) node.itemStyle.borderWidth = Math.max(1, Math.min(3, node.symbolSize / 4));
      } else if (node.ringed) {
        node.symbolSize = Math.max(12, symbolSize * 1.6);
      }
      delete node.ownSize;
      delete node.ringed;
      node.x = places[i][0];
      node.y = places[i][1];
    });
    // Of each node, the nearest node on its right at the same height (a
    // column's neighbour in the next column), or -1.
    var rightOf = nodes.map(function () { return -1; });
    var rows = new Map();
    nodes.forEach(function (node, i) {
      if (!rows.has(node.y)) rows.set(node.y, []);
      rows.get(node.y).push(i);
    });
    rows.forEach(function (row) {
      row.sort(function (a, b) { return nodes[a].x - nodes[b].x; });
      for (var k = 0; k + 1 < row.length; ++k) {
        if (nodes[row[k + 1]].x > nodes[row[k]].x) rightOf[row[k]] = row[k + 1];
      }
    });
    var series = {
      type: 'graph',
      layout: 'none',
      roam: true,
      draggable: true,
      symbolSize: symbolSize,
      edgeSymbol: ['none', 'arrow'],
      edgeSymbolSize: 7,
      label: {show: true, position: 'right', color: style.ink, fontFamily: style.font, overflow: 'truncate',
              formatter: function (params) { return params.name; }},
      // Labels that would cover one another are left out (a node's name
      // stays in its tooltip), and show again as the view is zoomed in. A
      // label ends before the next node on its right in its row (the
      // nodes of no link stand in columns): a longer one is cut short
      // with an ellipsis where the room holds a few letters, else left
      // out, and shows whole again as the view is zoomed in.
      labelLayout: function (params) {
        var out = {hideOverlap: true};
        var next = rightOf[params.dataIndex];
        var view = next >= 0 && chart.getModel().getSeriesByIndex(0);
        var system = view && view.coordinateSystem;
        if (!system || typeof system.dataToPoint !== 'function') return out;
        var own = nodes[params.dataIndex], other = nodes[next];
        var a = system.dataToPoint([own.x, own.y]), b = system.dataToPoint([other.x, other.y]);
        var half = function (node) { return (typeof node.symbolSize === 'number' ? node.symbolSize : symbolSize) / 2; };
        var room = b[0] - a[0] - half(own) - half(other) - 8;
        if (params.labelRect.width <= room) return out;
        // (A text of no size is drawn as nothing.)
        if (room < 3 * params.labelRect.height) {
          out.fontSize = 0;
        } else {
          out.width = room;
        }
        return out;
      },
      lineStyle: {width: 1.5, opacity: 0.8, curveness: 0.1},
      emphasis: {focus: 'adjacency'},
      data: nodes,
      links: links
    };
    var linkTip = function (d) {
      var ends = escapeHtml(names[d.source]) + ' \u2192 ' + escapeHtml(names[d.target]);
      return d.name ? escapeHtml(d.name) + ': ' + ends : ends;
    };
    var nodeTip = function (name, own) {
      return escapeHtml(name) +
             (own ? '<br>' + own.map(function (loop) { return escapeHtml(loop || 'a link') + ' to itself'; })
                               .join('<br>') : '');
    };
    var option = {
      animation: false,
      tooltip: {
        formatter: function (params) {
          if (params.dataType === 'edge') return linkTip(params.data);
          return nodeTip(params.name, params.data && params.data.loops);
        }
      },
      series: [series]
    };
    // The large form: the network on a plane of hidden axes spanning the
    // places, y downwards as the graph series draws them, fitted into the
    // same box. The links of each colour are one path of segments (a link
    // from a node to itself is the node's ring, as in the graph series),
    // the nodes of each colour and size one path of dots, the ringed nodes
    // a series of their own; labels stay in the tooltips, which name the
    // node or link under the pointer. The view zooms and pans as the graph
    // series roams.
    var plane = null;
    if (largeForm) {
      plane = {lo: [Infinity, Infinity], hi: [-Infinity, -Infinity]};
      places.forEach(function (at) {
        for (var k = 0; k < 2; ++k) { plane.lo[k] = Math.min(plane.lo[k], at[k]); plane.hi[k] = Math.max(plane.hi[k], at[k]); }
      });
      for (var k = 0; k < 2; ++k) {
        if (plane.hi[k] - plane.lo[k] === 0) { plane.hi[k] += 1; plane.lo[k] -= 1; }
      }
      var at = Object.create(null);
      nodes.forEach(function (node) { if (!(node.id in at)) at[node.id] = [node.x, node.y]; });
      var groups = [];
      var linkGroups = new Map(), nodeGroups = new Map();
      links.forEach(function (link) {
        if (link.source === link.target) return;
        var colour = link.lineStyle.color, group = linkGroups.get(colour);
        if (!group) {
          linkGroups.set(colour, group = {kind: 'link', colour: colour, coords: [], list: []});
          groups.push(group);
        }
        var a = at[link.source], b = at[link.target];
        group.coords.push(2, a[0], a[1], b[0], b[1]);
        group.list.push(link);
      });
      var ringed = {kind: 'node', list: []};
      nodes.forEach(function (node) {
        if (node.loops) { ringed.list.push(node); return; }
        var size = node.symbolSize || symbolSize, colour = node.itemStyle.color, key = colour + '|' + size;
        var group = nodeGroups.get(key);
        if (!group) {
          nodeGroups.set(key, group = {kind: 'node', colour: colour, size: size, points: [], list: []});
          groups.push(group);
        }
        group.points.push([node.x, node.y]);
        group.list.push(node);
      });
      // Links under the nodes, then the rings on top.
      groups.sort(function (a, b) { return (a.kind === 'link' ? 0 : 1) - (b.kind === 'link' ? 0 : 1); });
      if (ringed.list.length) groups.push(ringed);
      option.series = groups.map(function (group) {
        if (group.kind === 'link') {
          return {type: 'lines', coordinateSystem: 'cartesian2d', large: true, largeThreshold: 0, progressive: 0,
                  polyline: false, lineStyle: {color: group.colour, width: 0.6, opacity: 0.4, curveness: 0.1},
                  data: group.coords};
        }
        if (group === ringed) {
          return {type: 'scatter', progressive: 0, data: group.list.map(function (node) {
            return {value: [node.x, node.y], name: node.name, symbolSize: node.symbolSize, itemStyle: node.itemStyle};
          })};
        }
        return {type: 'scatter', large: true, largeThreshold: 0, progressive: 0, symbolSize: group.size,
                itemStyle: {color: group.colour}, data: group.points};
      });
      option.tooltip.formatter = function (params) {
        var group = groups[params.seriesIndex], item = group && group.list[params.dataIndex];
        if (!item) return '';
        return group.kind === 'link' ? linkTip(item) : nodeTip(item.name, item.loops);
      };
      var hidden = function (k) {
        return {type: 'value', show: false, scale: true, min: plane.lo[k], max: plane.hi[k], inverse: k === 1};
      };
      option.xAxis = hidden(0);
      option.yAxis = hidden(1);
      option.dataZoom = [{type: 'inside', xAxisIndex: 0, filterMode: 'none'},
                         {type: 'inside', yAxisIndex: 0, filterMode: 'none'}];
    }
    // The page's title (the figure's own, as the other pages show theirs)
    // is drawn above the network as canvas text, never as markup, with the
    // page's notes (the timestep shown) under it.
    var heading = document.title;
    var notes = (Array.isArray(payload.page_notes) ? payload.page_notes : []).filter(function (note) {
      return typeof note === 'string' && note !== '';
    });
    var headRoom = (heading ? 36 : 0) + (notes.length ? 8 + 16 * notes.length : 0);
    if (heading || notes.length) {
      option.title = {text: heading, left: 12, top: 8,
                      textStyle: {color: style.ink, fontFamily: style.font, fontSize: 16, fontWeight: 'bold'},
                      subtext: notes.join('\n'),
                      subtextStyle: {color: style.ink, fontFamily: style.font, fontSize: 12, lineHeight: 16}};
    }
    // The box the network is drawn in: as large as the canvas allows less
    // its margins, with the network's own proportions (a box of other
    // proportions would stretch the nodes).
    var box = function () {
      var lo = [Infinity, Infinity], hi = [-Infinity, -Infinity];
      places.forEach(function (at) {
        for (var k = 0; k < 2; ++k) { lo[k] = Math.min(lo[k], at[k]); hi[k] = Math.max(hi[k], at[k]); }
      });
      var spread = [Math.max(1e-9, hi[0] - lo[0]), Math.max(1e-9, hi[1] - lo[1])];
      var aspect = nodes.length < 2 ? 1 : Math.min(20, Math.max(0.05, spread[0] / spread[1]));
      var roomX = Math.max(40, chart.getWidth() - 190), roomY = Math.max(40, chart.getHeight() - 60 - headRoom);
      var width = Math.min(roomX, roomY * aspect), height = width / aspect;
      return {left: 30 + (roomX - width) / 2, top: 30 + headRoom + (roomY - height) / 2, width: width, height: height,
              right: null, bottom: null};
    };
    document.body.style.background = style.background;
    var chart = echarts.init(figure);
    var place = function () {
      if (plane) {
        option.grid = box();
      } else {
        Object.assign(series, box());
      }
    };
    place();
    // "ok" once the laid-out network is on the page: once the frame that
    // shows the chart's drawing calls is handed over (it came before that
    // frame).
    var drawn = function () {
      chart.off('finished', drawn);
      vexoAfterFrame(vexoOk);
    };
    chart.on('finished', drawn);
    chart.setOption(option);
    window.addEventListener('resize', function () {
      chart.resize();
      chart.setOption(plane ? {grid: box()} : {series: [box()]});
    });)JS";

}  // namespace

namespace {

// The page's colours and font as a JavaScript object of texts: each taken
// from `page_style` when it is a plain CSS colour (a font: letters,
// digits, blanks, commas, hyphens and quotes), else the deep blue page's.
std::string page_style_script(const Json& page_style) {
    // Letters, digits, commas, dots and blanks inside fixed shapes are all that can pass, so
    // "#fff" and "rgb(16, 12, 42)" are taken while "red" or "rgb(10%, 0%, 0%)" give the fallback.
    // This is narrower than the boot script's own colour test, which also takes names and
    // percentages. A background written as rgb() passes here, but rgbOf in the boot script reads
    // hexadecimal colours of three or six digits, so with such a background the near-background
    // check leaves node and link colours as they are.
    static const std::regex colour(R"(^(#[0-9a-fA-F]{3,8}|rgba?\([0-9., ]+\))$)");
    // The hyphen stands last in the set so that it means itself and not a range. Among quotes just
    // the single one is let in, so a font list such as 'Open Sans', sans-serif passes whole, while
    // a double quote, a semicolon or a bracket anywhere turns the whole text down. The length is 1
    // to 200 characters; at 201 the fallback is used.
    static const std::regex font(R"(^[A-Za-z0-9 ,'-]{1,200}$)");
    // Looks up one key, tests its text against `form` and gives back a finished JavaScript
    // literal. Each key falls back by itself: with a `page_style` of {"ink": "#222"}, the ink is
    // "#222" while the background stays "#100c2a" and the font sans-serif. A rejected value is
    // replaced without an error or a message.
    const auto pick = [&](const char* key, const std::regex& form, const char* fallback) {
        // The order of the tests matters: the value must be an object before a key is sought in
        // it, and the key must be there before the const lookup, which cannot add a missing one. A
        // `page_style` that is null or an array therefore yields the fallbacks for all three keys.
        const Json* value = page_style.is_object() && page_style.contains(key) ? &page_style[key] : nullptr;
        // A number, a null or an object under the key is treated like a missing key, so the
        // conversion to a string runs just for values that hold one and a wrongly typed style does
        // not stop the page from being written.
        const std::string text = value != nullptr && value->is_string() ? value->get<std::string>() : "";
        // The match must cover the whole text, so a valid colour followed by more characters is
        // refused. Both the accepted text and the fallback go through dump, which adds the double
        // quotes and any escapes; the caller must not add quotes of its own.
        return Json(std::regex_match(text, form) ? text : std::string(fallback)).dump();
    };
    // The keys background, ink and font are read by name in the boot script, so a key renamed here
    // must be renamed there too. With nothing usable in `page_style` the line written is var style
    // = {background: "#100c2a", ink: "#eeeeee", font: "sans-serif"}; and the page comes out dark
    // with light text.
    return "    var style = {background: " + pick("background", colour, "#100c2a") +
           ", ink: " + pick("ink", colour, "#eeeeee") + ", font: " + pick("font", font, "sans-serif") + "};\n";
}

}  // namespace

// Given `places` must hold one pair per node, in the order of the payload's nodes. The count is
// not compared here: the boot script does it when the page is opened and throws on a mismatch, so
// a wrong list shows up in the browser and not as an error of this call. A null `places` asks for
// the layout to be made from the payload. The result is the path of the page written.
std::filesystem::path write_graph_page(const WriteFolder& dir, const Json& payload, std::string_view title,
                                       const PageAssets& assets, const GraphPlaces* places, const Json& page_style,
                                       const std::vector<std::string>& not_drawn) {
    // The copying comes before the page, so if it throws, no graph.html is written that would
    // refer to a bundle that is not there.
    detail::copy_bundles(dir, assets, graph_bundles());
    // The layout is worked out just when the caller brings no places; otherwise `own` stays an
    // empty list. A caller that already has the places can pass them in and spare the work.
    const GraphPlaces own = places == nullptr ? graph_places(payload) : GraphPlaces{};
    // One name for either source, without copying the list. `own` is a local declared before the
    // reference and so outlives it; the caller's list has to stay unchanged until the call
    // returns.
    const GraphPlaces& at = places == nullptr ? own : *places;
    // The places are numbers only (a place that is not finite is the
    // middle), written as a JavaScript array in front of the boot script.
    std::string boot = "    var places = [";
    // Pairs are written in index order, since the boot script matches place i to node i and has no
    // other key to join them by. An empty list gives var places = []; which the script accepts for
    // a payload without nodes, because both lengths are then 0.
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (i > 0) boot += ',';
        boot += '[';
        // The order inside a pair is x, then y: the boot script reads entry 0 as x and entry 1 as
        // y.
        for (std::size_t k = 0; k < 2; ++k) {
            if (k > 0) boot += ',';
            const double v = at[i][k];
            // The test is made on each coordinate by itself, so a place of (NaN, 2) keeps its y
            // and gets 0 for x. Text such as nan or inf would be an unknown name in JavaScript and
            // would stop the script, and a value that is not finite would also spoil the smallest
            // and largest coordinates from which the drawing box is computed.
            boot += std::isfinite(v) ? format_float(v) : std::string("0");
        }
        boot += ']';
    }
    boot += "];\n";
    // Must stand ahead of the boot script, which reads style.background as soon as it gives the
    // first node its colour. With the two swapped, `style` would still be undefined at that point
    // and the script would throw.
    boot += page_style_script(page_style);
    // Passes the C++ limit on to the page so that the number is kept in one place. The boot script
    // compares it with nodes plus links, counting the links left after those with an unknown end
    // are dropped, links from a node to itself included. A sum equal to the limit still uses the
    // graph series; one more switches to the large form.
    boot += "    var largeNetworkItems = " + std::to_string(kLargeNetworkItems) + ";\n";
    // Goes in ahead of the boot script so that it is in place before the chart is created there
    // with echarts.init.
    boot += detail::kEchartsTextMeasure;
    // Comes last, as it uses all the variables above. Its symbol sizes follow the room per node:
    // 100 nodes on an 800 by 600 canvas give side 600, room 0.7 * 600 / 10 = 42 and a symbol of 42
    // / 4 = 10.5 pixels. A node with its own size of 30 is scaled by 10.5 / 18 to 17.5, and a
    // ringed node without one gets 10.5 * 1.6 = 16.8. The script creates the chart before calling
    // box, which asks it for its width and height, and listens for 'finished' before setOption, so
    // that the event cannot be missed.
    boot += kGraphBoot;
    // The page text is complete before the write is called, so a failure while building it leaves
    // no partly written graph.html. The bundle list is the same one that was copied above, which
    // keeps the scripts the page names in step with the files in the folder.
    dir.write_pieces("graph.html", detail::page_html(title, graph_bundles(), payload, boot, nullptr, not_drawn));
    // The file name is spelled out here and in the write above; the two must be changed together,
    // or callers get a path to a file that was not written.
    return dir.path() / "graph.html";
}

// A shorter form for callers that have a plain folder path. It takes no page style and no
// `not_drawn` list, so those stay at their declared defaults; a caller that needs either has to
// use the other overload. The rules for `places` are the same, null included.
std::filesystem::path write_graph_page(const std::filesystem::path& dir, const Json& payload, std::string_view title,
                                       const PageAssets& assets, const GraphPlaces* places) {
    // The WriteFolder is a temporary that lives until the call has returned, long enough for the
    // bundle and the page to be written through it. The path comes back by value and does not
    // depend on it. Passing a WriteFolder as the first argument is what selects the fuller
    // overload.
    return write_graph_page(WriteFolder(dir, WriteFolder::Missing::Create, WriteFolder::Owner::Own), payload, title, assets, places);
}

}  // namespace vexo::builder
