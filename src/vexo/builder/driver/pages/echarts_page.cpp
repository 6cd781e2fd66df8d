// figure.html: an ECharts option shown with ECharts 5 and ECharts GL 2.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/pages/page_parts.hpp"
#include "vexo/builder/driver/pages/tree_form.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/styling/plotfuse.hpp"
#include "vexo/core/text.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder {

namespace {

// Turns ECharts options into figure.html, one chart or a grid of panels, as a script that rebuilds
// the option in the browser and draws it. An option goes through page_form, which swaps bulky data
// for compact forms, and then into detail::page_html as the payload; the boot script undoes those
// forms, adds the number labels listed by number_label_plan, and calls setOption. The keys
// vexoFlat, vexoColumns, vexoShorts, count, width and step are an agreement between the C++ and
// the script, so both sides change together. undrawable_parts stands apart: it reads an option and
// returns sentences, writing nothing.
const std::vector<detail::Bundle>& echarts_bundles() {
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid for every caller. The order matters: ECharts GL attaches itself to an ECharts that is
    // already loaded, so its entry stays second. Both page writers give this one list to
    // copy_bundles and to page_html, which keeps the files copied and the files the page names the
    // same.
    static const std::vector<detail::Bundle> bundles = {
        {"echarts/dist/echarts.min.js", "echarts.min.js"},
        {"echarts-gl/dist/echarts-gl.min.js", "echarts-gl.min.js"},
    };
    return bundles;
}

// Strings that begin with exactly "__JSFN__" carry the body of a function
// the engine made, whose parameters are `params` and `api` (texts from data
// are written with a U+200B in front, so they never begin with it); every
// other string stays text. Properties are
// redefined rather than assigned so that no key (not even "__proto__")
// reaches a setter.
constexpr std::string_view kEchartsBoot = R"JS(    if (typeof echarts === 'undefined') throw new Error('echarts did not load');
    var PREFIX = '__JSFN__';
    var toFunction = function (text) {
      try {
        return new Function('params', 'api', text);
      } catch (failure) {
        throw new Error('the engine function ' + JSON.stringify(text.slice(0, 120)) +
                        ' cannot be made: ' + failure.message);
      }
    };
    var revive = function (value) {
      if (typeof value === 'string') {
        return value.lastIndexOf(PREFIX, 0) === 0 ? toFunction(value.slice(PREFIX.length)) : value;
      }
      // (A typed array holds numbers only.)
      if (value !== null && typeof value === 'object' && !ArrayBuffer.isView(value)) {
        Object.keys(value).forEach(function (key) {
          var revived = revive(value[key]);
          if (revived !== value[key]) {
            Object.defineProperty(value, key, {value: revived, writable: true, enumerable: true, configurable: true});
          }
        });
      }
      return value;
    };
    // The page takes the figure's background; a transparent figure (the
    // deep_blue theme) is meant for the host's deep blue.
    var background = payload && payload.backgroundColor;
    if (typeof background === 'string' && /^(#[0-9a-fA-F]{3,8}|rgba?\([0-9., ]+\)|transparent)$/.test(background)) {
      document.body.style.background = background === 'transparent' ? '#100c2a' : background;
    }
    var chart = echarts.init(figure);
    var afterItsFrame = window.vexoAfterFrame;
    // The layer of a 3D box (ECharts GL's) draws its whole scene each time
    // it is refreshed, and while a chart opens it is refreshed several
    // times in a row (the chart drawn, then the camera set, then the axes'
    // labels drawn into their texture, each in a frame of its own): with a
    // million points each drawing took seconds. While it opens, the layer
    // draws once, after the first step of kOpeningStep ms that asks nothing
    // more of it (or after kOpeningFrames steps); later refreshes draw at
    // once. (Steps of a timer, not of frames: a page pictured in a
    // browser's page time draws no frames.)
    var kOpeningFrames = 8, kOpeningStep = 20, openings = 0;
    var painter = chart.getZr().painter, insertLayer = painter && painter.insertLayer;
    if (typeof insertLayer === 'function') {
      painter.insertLayer = function (zlevel, layer) {
        if (layer && typeof layer.refresh === 'function' && layer.renderer && Array.isArray(layer.views)) {
          var refresh = layer.refresh, opening = null;  // null: not asked yet; false: opened
          layer.refresh = function (background) {
            if (opening === false) return refresh.apply(this, arguments);
            if (opening) {
              opening.background = background;
              opening.asked = true;
              return;
            }
            opening = {background: background, asked: false, frames: 0};
            ++openings;
            // The layer draws in a frame (or, where no frame comes, a
            // page pictured in page time, a little later on a timer), and
            // "ok" follows in the next frame.
            var draw = function () {
              if (opening === false) return;
              var last = opening.background;
              opening = false;
              --openings;
              refresh.call(layer, last);
              if (awaitingOk && painted()) afterItsFrame(sayOk);
            };
            var step = function () {
              if ((opening.asked || opening.frames === 0) && ++opening.frames < kOpeningFrames) {
                opening.asked = false;
                setTimeout(step, kOpeningStep);
                return;
              }
              requestAnimationFrame(draw);
              setTimeout(draw, 10 * kOpeningStep);
            };
            setTimeout(step, kOpeningStep);
          };
        }
        return insertLayer.apply(this, arguments);
      };
    }
    // The layers of a Sankey diagram are painted on workers. A canvas
    // keeps the drawing calls made on it and paints them at the end of the
    // task or frame, on the page's one thread: the 1,645 gradient bands of
    // a diagram took the browser 140 ms to paint after the last call. A
    // layer's drawing is made on a recorder instead, which keeps every call
    // and setting in order (and the state on a canvas that paints nothing,
    // so that what is read back stays true); its paints are cut into
    // consecutive parts, each painted by a worker onto a canvas of its own
    // from the state its part begins in, and the parts are laid over one
    // another in order onto the layer, once all are back: painting over is
    // the same done in parts. The layer keeps what it showed until then.
    // Only the paint that opens a layer, once the chart has stopped moving,
    // is made so. A drawing with a call a worker cannot make (an image, a
    // pattern, a pixel read, a clearing after paint or another blending) or
    // of few paints is painted as recorded on the page itself, at once.
    var layersOnWorkers = true;
    var kWorkerPaints = 1000, kWorkerWait = 1000, kWorkerLayerTypes = {sankey: 1};
    var kPaints = {fill: 1, stroke: 1, fillRect: 1, strokeRect: 1, fillText: 1, strokeText: 1, clearRect: 1};
    var kKept = {save: 1, restore: 1, scale: 1, rotate: 1, translate: 1, transform: 1, setTransform: 1,
                 resetTransform: 1, beginPath: 1, closePath: 1, moveTo: 1, lineTo: 1, bezierCurveTo: 1,
                 quadraticCurveTo: 1, arc: 1, arcTo: 1, ellipse: 1, rect: 1, roundRect: 1, clip: 1, setLineDash: 1};
    var kAsked = {measureText: 1, getTransform: 1, getLineDash: 1, isPointInPath: 1, isPointInStroke: 1,
                  getContextAttributes: 1};
    var kGradients = {createLinearGradient: 1, createRadialGradient: 1, createConicGradient: 1};
    // Plays recorded ops [0, to) onto `g`, their paints from `from` on.
    var playOps = function (g, ops, from, to) {
      for (var i = 0; i < to; ++i) {
        var op = ops[i], name = op[0];
        if (name === '=') {
          g[op[1]] = op[2];
        } else if (i >= from || !kPaints[name]) {
          g[name].apply(g, op[1]);
        }
      }
    };
    // The ops in a form a worker takes at the cost of a copy: for each op
    // its name's number and its count of arguments; for each argument its
    // kind (0 a number, 1 a text, 2 a truth, 3 a gradient, 4 nothing given,
    // 5 null, 6 a list of numbers) and its numbers (a text's and a
    // gradient's place in their lists, a list's length and its numbers).
    var encodeOps = function (ops, gradientAt) {
      var names = [], nameAt = new Map(), texts = [], textAt = new Map(), total = 0, wide = 0;
      ops.forEach(function (op) {
        var n = op[0] === '=' ? 2 : op[1].length;
        total += n;
        wide += n;
        if (op[0] !== '=') op[1].forEach(function (v) { if (Array.isArray(v)) wide += v.length; });
      });
      var codes = new Uint16Array(ops.length), counts = new Uint8Array(ops.length);
      var kinds = new Uint8Array(total), numbers = new Float64Array(wide);
      var a = 0, k = 0;
      var text = function (v) {
        var at = textAt.get(v);
        if (at === undefined) {
          at = texts.length;
          textAt.set(v, at);
          texts.push(v);
        }
        return at;
      };
      var put = function (v) {
        if (typeof v === 'number') {
          kinds[a++] = 0;
          numbers[k++] = v;
        } else if (typeof v === 'string') {
          kinds[a++] = 1;
          numbers[k++] = text(v);
        } else if (typeof v === 'boolean') {
          kinds[a++] = 2;
          numbers[k++] = v ? 1 : 0;
        } else if (v === undefined) {
          kinds[a++] = 4;
        } else if (v === null) {
          kinds[a++] = 5;
        } else if (Array.isArray(v)) {
          kinds[a++] = 6;
          numbers[k++] = v.length;
          for (var j = 0; j < v.length; ++j) numbers[k++] = +v[j];
        } else {
          kinds[a++] = 3;
          numbers[k++] = gradientAt(v);
        }
      };
      ops.forEach(function (op, i) {
        var at = nameAt.get(op[0]);
        if (at === undefined) {
          at = names.length;
          nameAt.set(op[0], at);
          names.push(op[0]);
        }
        codes[i] = at;
        if (op[0] === '=') {
          counts[i] = 2;
          put(op[1]);
          put(op[2]);
        } else {
          counts[i] = op[1].length;
          op[1].forEach(put);
        }
      });
      return {names: names, texts: texts, codes: codes, counts: counts, kinds: kinds, numbers: numbers.subarray(0, k)};
    };
    // Plays coded ops [0, to) onto `g`, their paints from `from` on, a
    // gradient standing for made[its place].
    var playCoded = function (g, coded, from, to, made) {
      var names = coded.names, texts = coded.texts, codes = coded.codes, counts = coded.counts;
      var kinds = coded.kinds, numbers = coded.numbers, a = 0, k = 0;
      for (var i = 0; i < to; ++i) {
        var name = names[codes[i]], n = counts[i], args = new Array(n);
        for (var j = 0; j < n; ++j) {
          var kind = kinds[a++];
          if (kind === 0) {
            args[j] = numbers[k++];
          } else if (kind === 1) {
            args[j] = texts[numbers[k++]];
          } else if (kind === 2) {
            args[j] = numbers[k++] !== 0;
          } else if (kind === 3) {
            args[j] = made[numbers[k++]];
          } else if (kind === 4) {
            args[j] = undefined;
          } else if (kind === 5) {
            args[j] = null;
          } else {
            var length = numbers[k++];
            args[j] = Array.prototype.slice.call(numbers.subarray(k, k + length));
            k += length;
          }
        }
        if (name === '=') {
          g[args[0]] = args[1];
        } else if (i >= from || !kPaints[name]) {
          g[name].apply(g, args);
        }
      }
    };
    var gradientRecipes = new WeakMap();  // a gradient made through a recorder: how
    var recorderOf = function (real) {
      var shadow = document.createElement('canvas');
      shadow.width = real.canvas.width;
      shadow.height = real.canvas.height;
      var s = shadow.getContext('2d');
      // (What the layer keeps on its context, its pixel ratio.)
      Object.keys(real).forEach(function (key) { s[key] = real[key]; });
      var rec = {ops: [], paints: 0, painted: false, alone: false, real: real};
      var calls = {};
      var call = function (name) {
        var own = s[name];
        if (kAsked[name]) return function () { return own.apply(s, arguments); };
        if (kGradients[name]) {
          return function () {
            var made = own.apply(s, arguments), recipe = {kind: name, args: Array.prototype.slice.call(arguments), stops: []};
            var add = made.addColorStop;
            made.addColorStop = function (offset, colour) {
              recipe.stops.push([offset, colour]);
              return add.call(made, offset, colour);
            };
            gradientRecipes.set(made, recipe);
            return made;
          };
        }
        return function () {
          var args = Array.prototype.slice.call(arguments);
          if (kKept[name]) {
            own.apply(s, args);
          } else if (!kPaints[name]) {
            rec.alone = true;
          } else {
            ++rec.paints;
            if (name === 'clearRect' && rec.painted) rec.alone = true;
            if (name !== 'clearRect') rec.painted = true;
          }
          for (var i = 0; i < args.length; ++i) {
            if (args[i] !== null && typeof args[i] === 'object' && !(name === 'setLineDash' && Array.isArray(args[i]))) rec.alone = true;
          }
          rec.ops.push([name, args]);
        };
      };
      rec.proxy = new Proxy(s, {
        get: function (target, key) {
          var v = target[key];
          if (typeof v !== 'function' || typeof key !== 'string') return v;
          return calls[key] || (calls[key] = call(key));
        },
        set: function (target, key, value) {
          target[key] = value;
          if (typeof key !== 'string' || !(key in CanvasRenderingContext2D.prototype)) return true;
          if (value !== null && typeof value === 'object' && !gradientRecipes.has(value)) rec.alone = true;
          if (key === 'globalCompositeOperation' && value !== 'source-over') rec.alone = true;
          rec.ops.push(['=', key, value]);
          return true;
        }
      });
      return rec;
    };
    var layerPainters = null;  // made on first use; [] where they cannot be
    var layerPaintsAsked = 0, layersPending = 0, layerAnswers = {};
    var painters = function () {
      if (layerPainters) return layerPainters;
      layerPainters = [];
      try {
        var source = 'var kPaints = ' + JSON.stringify(kPaints) + ';\nvar playCoded = ' + playCoded.toString() + ';\n' +
          'onmessage = function (event) {\n' +
          '  var m = event.data;\n' +
          '  try {\n' +
          '    var canvas = new OffscreenCanvas(m.width, m.height), g = canvas.getContext("2d");\n' +
          '    var made = m.coded.gradients.map(function (r) {\n' +
          '      var x = g[r.kind].apply(g, r.args);\n' +
          '      r.stops.forEach(function (stop) { x.addColorStop(stop[0], stop[1]); });\n' +
          '      return x;\n' +
          '    });\n' +
          '    playCoded(g, m.coded, m.from, m.to, made);\n' +
          '    var bitmap = canvas.transferToImageBitmap();\n' +
          '    postMessage({id: m.id, bitmap: bitmap}, [bitmap]);\n' +
          '  } catch (failure) {\n' +
          '    postMessage({id: m.id, failed: String(failure && failure.message || failure)});\n' +
          '  }\n' +
          '};\n';
        var url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
        var count = Math.max(1, Math.min(8, navigator.hardwareConcurrency || 4));
        for (var w = 0; w < count; ++w) {
          var worker = new Worker(url);
          worker.onmessage = function (event) {
            var answer = layerAnswers[event.data.id];
            delete layerAnswers[event.data.id];
            if (answer) answer(event.data);
          };
          layerPainters.push(worker);
        }
      } catch (failure) {
        layerPainters = [];
      }
      return layerPainters;
    };
    var paintRecorded = function (rec) {
      var layer = rec.layer, real = rec.real, ops = rec.ops;
      if (ops.length === 0) return;
      var token = layer.__vexoPaint = {};
      var pool = rec.alone || rec.paints < kWorkerPaints ? [] : painters();
      // (Only the paint that opens the layer: a later one, a hover or the
      // window resized to take a picture, is painted at once, as ever; a
      // picture taken in page time showed the layer as the workers still
      // held it, blank.)
      if (pool.length > 0) layer.__vexoOpened = true;
      if (pool.length === 0) {
        playOps(real, ops, 0, ops.length);
        return;
      }
      // The layer's context takes the state the drawing left, as drawn.
      playOps(real, ops, ops.length, ops.length);
      var recipes = [], indexOf = new Map();
      var coded = encodeOps(ops, function (gradient) {
        var at = indexOf.get(gradient);
        if (at === undefined) {
          at = recipes.length;
          indexOf.set(gradient, at);
          recipes.push(gradientRecipes.get(gradient));
        }
        return at;
      });
      coded.gradients = recipes;
      // Where each part's paints begin.
      var parts = pool.length, starts = [], seen = 0;
      for (var i = 0; i < ops.length && starts.length < parts; ++i) {
        if (ops[i][0] === '=' || !kPaints[ops[i][0]]) continue;
        if (seen >= Math.floor(rec.paints * starts.length / parts)) starts.push(i);
        ++seen;
      }
      starts[0] = 0;
      parts = starts.length;
      var bitmaps = new Array(parts), left = parts, failed = false, settled = false, waited = null;
      var width = real.canvas.width, height = real.canvas.height;
      var close = function () {
        bitmaps.forEach(function (one) { if (one && typeof one.close === 'function') one.close(); });
      };
      // Once every part is back (or, past kWorkerWait ms, at once, the parts
      // then painted on the page: where no frame comes, a page pictured in
      // page time, the workers' answers come after the picture).
      var settle = function (onPage) {
        settled = true;
        clearTimeout(waited);
        --layersPending;
        if (layer.__vexoPaint === token) {
          if (onPage) {
            playOps(real, ops, 0, ops.length);
          } else {
            real.save();
            real.setTransform(1, 0, 0, 1, 0, 0);
            real.globalAlpha = 1;
            real.globalCompositeOperation = 'source-over';
            real.filter = 'none';
            real.shadowColor = 'rgba(0, 0, 0, 0)';
            real.clearRect(0, 0, width, height);
            bitmaps.forEach(function (one) { real.drawImage(one, 0, 0); });
            real.restore();
          }
        }
        if (awaitingOk && painted()) afterItsFrame(sayOk);
      };
      var back = function (part, answer) {
        if (answer.failed) failed = true;
        bitmaps[part] = answer.bitmap;
        if (--left > 0) return;
        if (!settled) settle(failed);
        close();
      };
      ++layersPending;
      waited = setTimeout(function () { if (!settled) settle(true); }, kWorkerWait);
      for (var part = 0; part < parts; ++part) {
        var id = ++layerPaintsAsked, to = part + 1 < parts ? starts[part + 1] : ops.length;
        layerAnswers[id] = back.bind(null, part);
        pool[part].postMessage({id: id, width: width, height: height, from: starts[part], to: to, coded: coded});
      }
    };
    // Whether the chart's layers are painted on workers.
    var onWorkers = function () {
      var model = chart.getModel(), any = false;
      if (model) model.eachSeries(function (one) { if (kWorkerLayerTypes[one.subType]) any = true; });
      return any;
    };
    var zrPainter = chart.getZr().painter;
    if (layersOnWorkers && zrPainter && typeof zrPainter._doPaintList === 'function' &&
        typeof zrPainter.eachBuiltinLayer === 'function' && typeof Proxy === 'function' &&
        typeof OffscreenCanvas !== 'undefined' && typeof Worker !== 'undefined' && typeof Blob !== 'undefined' &&
        typeof CanvasRenderingContext2D !== 'undefined') {
      var paintList = zrPainter._doPaintList;
      zrPainter._doPaintList = function (list, prevList, paintAll) {
        // (While the chart moves, each frame is painted as it comes: a
        // frame's paint in parts is worth it for the picture that stays.)
        if (!onWorkers() || !chart.getZr().animation.isFinished()) return paintList.apply(this, arguments);
        var painter = this, recorders = [];
        painter.eachBuiltinLayer(function (layer) {
          if (layer === painter._hoverlayer || layer.incremental || layer.__vexoOpened || !(layer.__dirty || paintAll) ||
              !layer.ctx || !layer.ctx.canvas) return;
          var rec = recorderOf(layer.ctx);
          rec.layer = layer;
          layer.ctx = rec.proxy;
          recorders.push(rec);
        });
        var out;
        try {
          out = paintList.apply(this, arguments);
        } finally {
          recorders.forEach(function (rec) { rec.layer.ctx = rec.real; });
        }
        recorders.forEach(paintRecorded);
        return out;
      };
      // (The workers start while the chart is laid out.)
      if ((Array.isArray(payload.series) ? payload.series : [payload.series]).some(function (one) {
        return one !== null && typeof one === 'object' && kWorkerLayerTypes[one.type];
      })) painters();
    }
    // The figure is drawn once the chart says it has finished: its entry
    // animation over, every progressive chunk drawn, nothing pending. Until
    // then the status stays "pending". A flow of particles moves for as
    // long as the page is open, so its chart never finishes: it is drawn
    // once a frame leaves no data still to be drawn.
    var moving = (Array.isArray(payload.series) ? payload.series : []).some(function (series) {
      return series !== null && typeof series === 'object' && series.type === 'flowGL';
    });
    // ECharts says it has finished once every element is made; the canvas
    // layer of the elements drawn in steps (a series drawn progressively)
    // is then still painted a slice of 15 ms per frame, for seconds with
    // 100,000 lines. The figure is drawn once no such layer has elements
    // left to paint, and no image of lines is still being drawn.
    var painted = function () {
      var painter = chart.getZr().painter;
      var left = false;
      if (painter && typeof painter.eachBuiltinLayer === 'function') {
        painter.eachBuiltinLayer(function (layer) {
          if (layer.incremental && typeof layer.__drawIndex === 'number' &&
              typeof layer.__endIndex === 'number' && layer.__drawIndex < layer.__endIndex) left = true;
        });
      }
      return !left && !linesPending && !layersPending && openings === 0;
    };
    var drawn = function () {
      chart.off('finished', drawn);
      chart.off('rendered', framed);
      // The drawing calls made, the figure is on the page once the frame
      // that shows them is made: "ok" comes as soon as that frame is handed
      // over (it came before the figure of 40,000 cells was on the page;
      // waiting a whole frame more put it a frame late, seconds for a
      // million points).
      awaitingOk = true;
      var settle = function () {
        if (painted()) {
          afterItsFrame(sayOk);
        } else {
          requestAnimationFrame(settle);
        }
      };
      settle();
    };
    // (Said once, by whichever comes first: the frame that finds the figure
    // painted, or the drawing of a 3D box that was all it waited for.)
    var awaitingOk = false, okSaid = false;
    var sayOk = function () {
      if (okSaid) return;
      okSaid = true;
      vexoOk();
    };
    var framed = function () {
      if (!(chart._scheduler && chart._scheduler.unfinished)) drawn();
    };
    chart.on('finished', drawn);
    if (moving) chart.on('rendered', framed);
    // A series drawn in steps (ECharts' progressive rendering) is drawn in
    // steps of at least 20,000 items. In steps of a few hundred (400 for
    // sized points, ECharts' own defaults elsewhere) a page of 100,000
    // points took minutes to finish: every step sorts all that was drawn
    // before it. A series drawn in one pass (progressive 0) stays so.
    var series = payload && payload.series;
    // The points of a large series may come as one flat list of their
    // numbers ({"vexoFlat": [x0, y0, x1, y1, ...], "width": 2}, null for a
    // missing one): ECharts takes them as one typed array (its form for a
    // large series), not as a small array a point, which took it seconds
    // to copy and read for a million points.
    // The nodes of a treemap may come as flat columns ({"vexoTree": ...}):
    // rebuilt into the nested list of the option.
    (Array.isArray(series) ? series : [series]).forEach(function (one) {
      var data = one !== null && typeof one === 'object' ? one.data : null;
      if (data !== null && typeof data === 'object' && data.vexoTree != null) one.data = readFlatTree(data.vexoTree);
    });
    (Array.isArray(series) ? series : [series]).forEach(function (one) {
      var data = one !== null && typeof one === 'object' ? one.data : null;
      if (data === null || typeof data !== 'object' || !Array.isArray(data.vexoFlat)) return;
      var flat = data.vexoFlat, width = Math.max(1, Math.floor(data.width) || 1), values = new Float64Array(flat.length);
      for (var i = 0; i < flat.length; ++i) values[i] = flat[i] === null ? NaN : flat[i];
      one.data = values;
      if (one.dimensions == null && one.type === 'parallel') {
        one.dimensions = [];
        for (var p = 0; p < width; ++p) one.dimensions.push('dim' + p);
      } else if (one.dimensions == null) {
        one.dimensions = ['x', 'y'].concat(width > 2 ? ['value'] : []);
        for (var d = 3; d < width; ++d) one.dimensions.push('value' + (d - 3));
      }
    });
    // The points of a 3D scatter may come as columns of binary text
    // ({"vexoColumns": [...], "count": n, "sizes": {"vexoShorts": text,
    // "step": s} for the points' symbol sizes}): ECharts takes the values
    // as one typed array, and each point's symbol size from its column.
    (Array.isArray(series) ? series : [series]).forEach(function (one) {
      var data = one !== null && typeof one === 'object' ? one.data : null;
      if (data === null || typeof data !== 'object' || !Array.isArray(data.vexoColumns)) return;
      var n = Math.max(0, Math.floor(data.count) || 0);
      var columns = data.vexoColumns.map(function (column) {
        var values = typeof column.vexoFloat64 === 'string' ? decodeDoubles(column.vexoFloat64) : decodeFloats(column.vexoFloat32);
        if (values.length !== n) throw new Error('a column of ' + values.length + ' values for ' + n + ' points');
        return values;
      });
      var width = columns.length, values = new Float64Array(n * width);
      var sizes = data.sizes && typeof data.sizes.vexoShorts === 'string' ? decodeShorts(data.sizes.vexoShorts, n) : null;
      var step = sizes ? +data.sizes.step : 0;
      for (var d = 0; d < width; ++d) {
        for (var i = 0, column = columns[d]; i < n; ++i) values[i * width + d] = column[i];
      }
      one.data = values;
      if (one.dimensions == null) {
        one.dimensions = ['x', 'y', 'z'].slice(0, width);
        for (var e = 3; e < width; ++e) one.dimensions.push(e === 3 ? 'value' : 'value' + (e - 4));
      }
      if (sizes) {
        // (A point without a size takes the series' own.)
        var own = one.symbolSize;
        one.symbolSize = function (value, params) {
          var steps = sizes[params.dataIndex];
          return steps === 65535 ? own : steps * step;
        };
      }
    });
    // The links of a Sankey diagram are drawn once for each pair of nodes:
    // links alike but for their value (the same source, target and style)
    // become one of their summed values, where the first of them stood.
    // ECharts draws each link as a band of its own, and the bands of one
    // pair lie side by side, as one band of their summed width would.
    // (Links whose values are not all numbers stay as they are.)
    var linksOncePerPair = true;
    (Array.isArray(series) ? series : [series]).forEach(function (one) {
      if (!linksOncePerPair || one === null || typeof one !== 'object' || one.type !== 'sankey') return;
      var key = Array.isArray(one.links) ? 'links' : Array.isArray(one.edges) ? 'edges' : null;
      var links = key ? one[key] : [];
      var merged = [], firstOf = new Map();
      for (var i = 0; i < links.length; ++i) {
        var link = links[i];
        if (link === null || typeof link !== 'object' || typeof link.value !== 'number' || !isFinite(link.value)) return;
        var alike = {};
        Object.keys(link).forEach(function (name) { if (name !== 'value') alike[name] = link[name]; });
        var text = JSON.stringify(alike), at = firstOf.get(text);
        if (at === undefined) {
          firstOf.set(text, merged.length);
          merged.push(Object.assign({}, link));
        } else {
          merged[at].value += link.value;
        }
      }
      if (key) one[key] = merged;
    });
    (Array.isArray(series) ? series : [series]).forEach(function (one) {
      if (one === null || typeof one !== 'object' || one.progressive === 0) return;
      // A series drawn as one path (large mode) is drawn in one pass: in
      // steps, eight such series of 100,000 points had not finished after
      // a minute (in one pass: 8 s).
      // (ECharts gives each scatter series past its progressive threshold
      // a canvas of its own, for its steps: drawn in one pass, the series
      // share one, and the points of eight series were eight canvases of
      // the whole chart's size to hand over at every frame.)
      if (one.large === true) {
        one.progressive = 0;
        if (one.type === 'scatter') one.progressiveThreshold = Infinity;
        return;
      }
      // A series of the 3D box is drawn in one pass: each step of it draws
      // the whole box again (fifty times for a million points).
      if (typeof one.type === 'string' && /3D$|GL$/.test(one.type)) {
        one.progressive = 0;
        return;
      }
      var step = typeof one.progressive === 'number' && isFinite(one.progressive) ? one.progressive : 0;
      one.progressive = Math.max(step, 20000);
    });
    // ECharts rounds the ticks of a value axis to at most 20 decimals, so
    // data spanning less than about 1e-16 (values near 1e-300) fall onto
    // one tick and one line: such an axis (of the plane or of the 3D box)
    // is fixed to the data's extent.
    [['xAxis', 0], ['yAxis', 1], ['xAxis3D', 0], ['yAxis3D', 1], ['zAxis3D', 2]].forEach(function (pair) {
      var key = pair[0], dim = pair[1], flat = key.length === 5;
      var axes = payload[key];
      (Array.isArray(axes) ? axes : axes ? [axes] : []).forEach(function (axis, index) {
        if (axis === null || typeof axis !== 'object' || axis.type !== 'value' || axis.min != null || axis.max != null) return;
        var lo = Infinity, hi = -Infinity;
        (Array.isArray(series) ? series : [series]).forEach(function (one) {
          if (one === null || typeof one !== 'object' || !(Array.isArray(one.data) || one.data instanceof Float64Array)) return;
          if (flat ? (one[key + 'Index'] || 0) !== index : one.coordinateSystem && one.coordinateSystem !== 'cartesian3D') return;
          var encoded = flat && one.encode && one.encode[key.charAt(0)];
          var at = typeof encoded === 'number' ? encoded : dim;
          if (one.data instanceof Float64Array) {
            var width = Array.isArray(one.dimensions) ? one.dimensions.length : 2;
            for (var i = at; i < one.data.length; i += width) {
              var w = one.data[i];
              if (isFinite(w)) { lo = Math.min(lo, w); hi = Math.max(hi, w); }
            }
            return;
          }
          one.data.forEach(function (item) {
            var row = Array.isArray(item) ? item : item !== null && typeof item === 'object' && Array.isArray(item.value) ? item.value : null;
            var v = row ? row[at] : undefined;
            if (typeof v === 'number' && isFinite(v)) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
          });
        });
        if (hi > lo && hi - lo < 1e-16) { axis.min = lo; axis.max = hi; }
        // A span beyond the largest double (values near -1e308 and 1e308)
        // has no scale to draw on: the page says so instead of an empty plot.
        if (hi - lo === Infinity) {
          throw new Error('the ' + key.replace('Axis', ' axis') + ' cannot be drawn: its values run from ' + lo + ' to ' +
                          hi + ', a span beyond the largest number (' + Number.MAX_VALUE + ') \u2014 leave out the ' +
                          'extreme rows, or rescale the field');
        }
      });
    });
    revive(payload);
    // A heat map's cell shows its label only where the label fits in the
    // cell as drawn (its tooltip keeps the value): 6,400 cells of a page
    // would write their values over one another. The cells' size is read
    // from the axes each time the labels are laid out, so a zoom or a
    // larger window shows the labels that fit then.
    var labelMeasure = null;
    (Array.isArray(series) ? series : [series]).forEach(function (one) {
      if (one === null || typeof one !== 'object' || one.type !== 'heatmap' || !one.label || one.label.show !== true ||
          typeof one.label.formatter !== 'function') return;
      var own = one.label.formatter, label = one.label;
      var font = (label.fontWeight || 'normal') + ' ' + (label.fontSize || 12) + 'px ' + (label.fontFamily || 'sans-serif');
      var high = (label.fontSize || 12) + 2;
      label.formatter = function (params) {
        var text = own(params);
        var model = chart.getModel().getSeriesByIndex(params.seriesIndex);
        var system = model && model.coordinateSystem;
        var band = function (dim) {
          var axis = system && typeof system.getAxis === 'function' && system.getAxis(dim);
          return axis && typeof axis.getBandWidth === 'function' ? Math.abs(axis.getBandWidth()) : Infinity;
        };
        if (text == null || text === '') return text;
        // The text as drawn: rich-text markup ({dark|12.5}) taken off.
        var shown = String(text).replace(/^\{[A-Za-z0-9_]+\|([\s\S]*)\}$/, '$1');
        if (!labelMeasure) labelMeasure = document.createElement('canvas').getContext('2d');
        labelMeasure.font = font;
        return labelMeasure.measureText(shown).width + 4 <= band('x') && high <= band('y') ? text : '';
      };
    });
    // A rectangle of a custom series (the cells of a heat map) is drawn
    // with its edges on whole device pixels: cells whose edges fall
    // between pixels were each drawn part-covering the pixels they share,
    // which left a hairline of the background between every two cells.
    // The low edge rounds as if a hundredth of a pixel lower, the high
    // edge as if that much higher, so that two cells meeting at a place
    // that rounds either way meet or overlap by a pixel, never part. Each
    // edge moves by about half a pixel at most.
    var ratio = window.devicePixelRatio || 1;
    var low = function (at) { return Math.round(at * ratio - 0.01); };
    var high = function (at) { return Math.round(at * ratio + 0.01); };
    // A rectangle that would lose its width or height so is drawn as it was.
    var snap = function (out) {
      var shape = out && out.type === 'rect' && out.shape;
      if (shape && !shape.r && isFinite(shape.x) && isFinite(shape.y) && isFinite(shape.width) &&
          isFinite(shape.height)) {
        var x0 = low(Math.min(shape.x, shape.x + shape.width)), x1 = high(Math.max(shape.x, shape.x + shape.width));
        var y0 = low(Math.min(shape.y, shape.y + shape.height)), y1 = high(Math.max(shape.y, shape.y + shape.height));
        if (x0 < x1 && y0 < y1) {
          shape.x = x0 / ratio;
          shape.width = (x1 - x0) / ratio;
          shape.y = y0 / ratio;
          shape.height = (y1 - y0) / ratio;
        }
      }
      return out;
    };
    // The colour a cell is filled with, as the bytes of an image pixel
    // (red lowest); null for a fill an image cannot take (a gradient, a
    // pattern). The colours read are kept for one image.
    var colours = new Map();
    var probe = null;
    var bytesOf = function (fill, opacity) {
      if (typeof fill !== 'string') return null;
      var key = fill + '|' + opacity;
      if (colours.has(key)) return colours.get(key);
      var text = fill.trim().toLowerCase(), rgba = null, m;
      if ((m = /^#([0-9a-f]{3,8})$/.exec(text)) && m[1].length !== 5 && m[1].length !== 7) {
        var h = m[1], short = h.length <= 4, part = function (k) {
          return short ? parseInt(h.charAt(k) + h.charAt(k), 16) : parseInt(h.substr(2 * k, 2), 16);
        };
        rgba = [part(0), part(1), part(2), (short ? h.length === 4 : h.length === 8) ? part(3) / 255 : 1];
      } else if ((m = /^rgba?\(\s*([-+0-9.e]+)\s*,\s*([-+0-9.e]+)\s*,\s*([-+0-9.e]+)\s*(?:,\s*([-+0-9.e]+%?)\s*)?\)$/.exec(text))) {
        var alpha = m[4] === undefined ? 1 : /%$/.test(m[4]) ? parseFloat(m[4]) / 100 : parseFloat(m[4]);
        rgba = [+m[1], +m[2], +m[3], alpha];
      } else {
        // Any other colour the canvas reads (a name, hsl()): the canvas
        // says it as #rrggbb or rgba().
        if (!probe) probe = document.createElement('canvas').getContext('2d');
        probe.fillStyle = '#010203';
        probe.fillStyle = fill;
        var said = String(probe.fillStyle);
        var back = said !== fill && (said !== '#010203' || text === '#010203') ? bytesOf(said, opacity) : null;
        colours.set(key, back);
        return back;
      }
      var clamp = function (v) { return Math.max(0, Math.min(255, Math.round(isFinite(v) ? v : 0))); };
      var a = Math.max(0, Math.min(1, isFinite(rgba[3]) ? rgba[3] : 1)) * opacity;
      var bytes = ((clamp(a * 255) << 24) | (clamp(rgba[2]) << 16) | (clamp(rgba[1]) << 8) | clamp(rgba[0])) >>> 0;
      colours.set(key, bytes);
      return bytes;
    };
    var little = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
    // A plain cell: a rectangle filled with one colour, drawn as it
    // stands (no outline, text, shadow, blending, transform or state of
    // its own). Its style may name a text's look and an outline's or a
    // shadow's parts that draw nothing.
    var harmless = {fill: 1, opacity: 1, fillOpacity: 1, legacy: 1, stroke: 1, lineWidth: 1, strokeOpacity: 1,
                    lineDash: 1, lineDashOffset: 1, lineCap: 1, lineJoin: 1, miterLimit: 1, strokeNoScale: 1,
                    strokeFirst: 1, shadowColor: 1, shadowBlur: 1, shadowOffsetX: 1, shadowOffsetY: 1};
    var plainStyle = function (style) {
      if (style === null || typeof style !== 'object') return false;
      if (style.text != null && style.text !== '') return false;
      if (style.stroke != null && style.stroke !== 'none' && style.lineWidth !== 0) return false;
      if (style.shadowColor != null && style.shadowColor !== 'none' &&
          (style.shadowBlur > 0 || style.shadowOffsetX || style.shadowOffsetY)) return false;
      var keys = Object.keys(style);
      for (var k = 0; k < keys.length; ++k) {
        if (style[keys[k]] != null && !harmless[keys[k]] && !/^(text|font)/.test(keys[k])) return false;
      }
      return true;
    };
    var plainCell = function (out) {
      if (out === null || typeof out !== 'object' || out.type !== 'rect') return false;
      var keys = Object.keys(out);
      for (var k = 0; k < keys.length; ++k) {
        if (keys[k] !== 'type' && keys[k] !== 'shape' && keys[k] !== 'style' && out[keys[k]] != null) return false;
      }
      var shape = out.shape;
      return shape !== null && typeof shape === 'object' && !shape.r && isFinite(shape.x) && isFinite(shape.y) &&
             isFinite(shape.width) && isFinite(shape.height) && plainStyle(out.style || {});
    };
    // A custom series of many such cells is drawn as one image, pixel by
    // pixel as the snapped rectangles draw (an image of tens of thousands
    // of cells opens in a fraction of the time the same count of shapes
    // takes): its first item in a pass carries the image, the others draw
    // nothing. Each cell is asked of the series' own drawing function as
    // ever (its value, place, size and visual colour), so a colour key or
    // a zoom that changes the cells changes the image. A pass holding any
    // other shape draws every item as its function returns it.
    var oneImage = new WeakMap();  // the canvas of an image: where its pixels lie, which cell each pixel shows
    var asImage = function (drawItem, params, api) {
      var count = params.dataInsideLength, seriesModel = chart.getModel().getSeriesByIndex(params.seriesIndex);
      var data = seriesModel && seriesModel.getData();
      if (!data || !(count > 0)) return null;
      colours.clear();
      var outs = new Array(count);
      var boxes = new Int32Array(4 * count), fills = new Uint32Array(count);
      var plain = true;
      var left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
      // The function is asked about item `at` through an api whose
      // item-reading calls name it.
      var at = 0;
      var a = Object.create(api);
      a.value = function (dim, index) { return api.value(dim, index == null ? at : index); };
      a.ordinalRawValue = function (dim, index) { return api.ordinalRawValue(dim, index == null ? at : index); };
      a.style = function (extra, index) { return api.style(extra, index == null ? at : index); };
      a.styleEmphasis = function (extra, index) { return api.styleEmphasis(extra, index == null ? at : index); };
      a.visual = function (type, index) { return api.visual(type, index == null ? at : index); };
      for (var i = 0; i < count; ++i) {
        at = i;
        var p = Object.create(params);
        p.dataIndexInside = i;
        p.dataIndex = data.getRawIndex(i);
        var out = outs[i] = drawItem(p, a);
        if (!plain) continue;
        if (!plainCell(out)) { plain = false; continue; }
        var s = out.shape, style = out.style || {};
        var opacity = (style.opacity == null ? 1 : +style.opacity) * (style.fillOpacity == null ? 1 : +style.fillOpacity);
        var bytes = bytesOf(style.fill, isFinite(opacity) ? Math.max(0, Math.min(1, opacity)) : 1);
        if (bytes === null && style.fill !== 'none') { plain = false; continue; }
        var x0 = low(Math.min(s.x, s.x + s.width)), x1 = high(Math.max(s.x, s.x + s.width));
        var y0 = low(Math.min(s.y, s.y + s.height)), y1 = high(Math.max(s.y, s.y + s.height));
        // A cell thinner than half a pixel keeps one pixel.
        if (x1 <= x0) x1 = x0 + 1;
        if (y1 <= y0) y1 = y0 + 1;
        boxes[4 * i] = x0; boxes[4 * i + 1] = y0; boxes[4 * i + 2] = x1; boxes[4 * i + 3] = y1;
        fills[i] = bytes === null ? 0 : bytes;
        if (bytes !== null && bytes >>> 24 !== 0) {
          left = Math.min(left, x0); top = Math.min(top, y0); right = Math.max(right, x1); bottom = Math.max(bottom, y1);
        }
      }
      if (!plain) return {outs: outs.map(snap)};
      // The image covers the cells within the chart's own canvas.
      left = Math.max(left, 0); top = Math.max(top, 0);
      right = Math.min(right, Math.ceil(api.getWidth() * ratio));
      bottom = Math.min(bottom, Math.ceil(api.getHeight() * ratio));
      var image = {first: params.dataIndexInside, element: null};
      if (!(right > left && bottom > top)) return image;
      var width = right - left, height = bottom - top;
      var canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      var context = canvas.getContext('2d');
      var picture = context.createImageData(width, height);
      var pixels = new Uint32Array(picture.data.buffer);
      var cellAt = new Int32Array(width * height).fill(-1);
      for (var c = 0; c < count; ++c) {
        var colour = fills[c];
        if (colour >>> 24 === 0) continue;
        if (!little) colour = ((colour & 0xff) << 24 | (colour >>> 8 & 0xff) << 16 | (colour >>> 16 & 0xff) << 8 | colour >>> 24) >>> 0;
        var cx0 = Math.max(boxes[4 * c], left) - left, cx1 = Math.min(boxes[4 * c + 2], right) - left;
        var cy0 = Math.max(boxes[4 * c + 1], top) - top, cy1 = Math.min(boxes[4 * c + 3], bottom) - top;
        // A cell off the image (zoomed away) has nothing to fill: its
        // ends would read from the end of the rows.
        if (cx1 <= cx0 || cy1 <= cy0) continue;
        for (var y = cy0; y < cy1; ++y) {
          pixels.fill(colour, y * width + cx0, y * width + cx1);
          cellAt.fill(c, y * width + cx0, y * width + cx1);
        }
      }
      context.putImageData(picture, 0, 0);
      oneImage.set(canvas, {left: left, top: top, width: width, height: height, cellAt: cellAt});
      image.element = {type: 'image', style: {image: canvas, x: left / ratio, y: top / ratio, width: width / ratio, height: height / ratio}};
      return image;
    };
    // A series that may be drawn so is drawn in one pass (the image of
    // all its cells at once): it is one whose function returns a
    // rectangle for its first item.
    var mayBeCells = function (one, drawItem) {
      if (!Array.isArray(one.data) || one.data.length === 0 || (one.coordinateSystem && one.coordinateSystem !== 'cartesian2d')) return false;
      var first = one.data[0];
      var row = Array.isArray(first) ? first : first !== null && typeof first === 'object' && Array.isArray(first.value) ? first.value : [first];
      var stub = {
        value: function (dim) { var v = row[typeof dim === 'number' ? dim : 0]; return typeof v === 'number' ? v : 0; },
        ordinalRawValue: function (dim) { return row[typeof dim === 'number' ? dim : 0]; },
        coord: function () { return [0, 0]; },
        size: function () { return [1, 1]; },
        style: function (extra) { var s = {fill: '#000'}; for (var k in extra) s[k] = extra[k]; return s; },
        styleEmphasis: function () { return {}; },
        visual: function () { return '#000'; },
        getWidth: function () { return 1; },
        getHeight: function () { return 1; },
        getDevicePixelRatio: function () { return ratio; },
        currentSeriesIndices: function () { return []; },
        font: function () { return ''; },
        barLayout: function () { return []; }
      };
      try {
        var out = drawItem({context: {}, dataIndex: 0, dataIndexInside: 0, dataInsideLength: one.data.length,
                            coordSys: {x: 0, y: 0, width: 1, height: 1}, encode: {}}, stub);
        return plainCell(out);
      } catch (failure) {
        return false;
      }
    };
    var cellsAsOneImage = true;
    (Array.isArray(series) ? series : [series]).forEach(function (one) {
      if (one === null || typeof one !== 'object' || one.type !== 'custom' || typeof one.renderItem !== 'function') {
        return;
      }
      var drawItem = one.renderItem;
      var cells = mayBeCells(one, drawItem);
      // Cells are cut at the plot's edges: zoomed in, they covered the
      // axes, the title and the colour key.
      if (cells && one.clip == null) one.clip = true;
      cells = cells && cellsAsOneImage;
      if (cells) one.progressive = 0;
      one.renderItem = function (params, api) {
        if (!cells) return snap(drawItem(params, api));
        var pass = params.context;
        if (!pass.vexoCells) pass.vexoCells = asImage(drawItem, params, api) || {outs: []};
        var drawn = pass.vexoCells;
        if (drawn.outs) return drawn.outs[params.dataIndexInside] || snap(drawItem(params, api));
        return params.dataIndexInside === drawn.first ? drawn.element : null;
      };
    });
    // The cell under the pointer is the item an image shows there: the
    // tooltip and the colour key read the item of the element hovered,
    // which is set before they look; going from one cell to the next is
    // leaving one item and entering another, as between two rectangles.
    var zr = chart.getZr();
    var itemKey = null;
    var hovered = null;  // the image under the pointer and its cell
    zr.on('mousemove', function (event) {
      var target = event.target, image = target && target.style && target.style.image;
      var place = image && oneImage.get(image);
      if (!place) {
        hovered = null;
        return;
      }
      if (itemKey === null || !target[itemKey]) {
        itemKey = null;
        for (var key in target) {
          var v = target[key];
          if (key.lastIndexOf('__ec_inner_', 0) === 0 && v && typeof v === 'object' && 'dataIndex' in v && 'seriesIndex' in v) {
            itemKey = key;
            break;
          }
        }
        if (itemKey === null) return;
      }
      var x = Math.floor(event.offsetX * ratio) - place.left, y = Math.floor(event.offsetY * ratio) - place.top;
      var cell = x >= 0 && y >= 0 && x < place.width && y < place.height ? place.cellAt[y * place.width + x] : -1;
      var moved = hovered !== null && hovered.image === image && hovered.cell !== cell;
      var handler = zr.handler, dispatch = moved && handler && typeof handler.dispatchToElement === 'function';
      if (dispatch && hovered.cell >= 0) handler.dispatchToElement({target: target, topTarget: target}, 'mouseout', event.event);
      target[itemKey].dataIndex = cell >= 0 ? cell : null;
      if (dispatch && cell >= 0) handler.dispatchToElement({target: target, topTarget: target}, 'mouseover', event.event);
      hovered = {image: image, cell: cell};
    });
    // The points of a large scatter series are drawn as one image. ECharts
    // draws such a series as one path of every point's symbol (or, below 4
    // pixels, one small square a point), which the canvas then paints for
    // seconds with a million points: the drawing calls are made at once,
    // the picture follows long after. Each symbol's cover of the pixels is
    // read once, from the symbol as the canvas draws it at each of 8 x 8
    // places within a pixel, and the series' points are laid onto an image
    // in its colour and opacity: a path's symbols as their union (the path
    // is filled once), squares one over another. Series drawn one after
    // another in the same layer, under the same clip, go into the same
    // image. The points keep their element, which finds the point under the
    // pointer as before; a series whose style an image cannot take (a
    // shadow, an outline, a gradient) is drawn as ECharts draws it.
    var pointsAsOneImage = true;
    var kStampSteps = 8, kLargestStamp = 64;
    var ScatterView = echarts.ChartView && typeof echarts.ChartView.getClass === 'function' &&
                      echarts.ChartView.getClass('scatter');
    // A symbol's cover at each place: {width, height, cover: [Uint8Array of
    // width * height for each place], offsets: {W: Int32Array of the pixel
    // offsets in a row of W pixels}}, kept for each symbol and size.
    var stamps = {};
    var stampOf = function (proxy, squares, w, h) {
      var key = (squares ? 'square' : proxy.shape.symbolType) + '|' + w + '|' + h;
      if (stamps[key]) return stamps[key];
      var tw = Math.ceil(w) + 2, th = Math.ceil(h) + 2, n = kStampSteps;
      var canvas = document.createElement('canvas');
      canvas.width = tw * n;
      canvas.height = th * n;
      var g = canvas.getContext('2d');
      g.fillStyle = '#ffffff';
      for (var sy = 0; sy < n; ++sy) {
        for (var sx = 0; sx < n; ++sx) {
          var x = sx * tw + sx / n, y = sy * th + sy / n;
          if (squares) {
            g.fillRect(x, y, w, h);
            continue;
          }
          var shape = {};
          for (var k in proxy.shape) shape[k] = proxy.shape[k];
          shape.x = x;
          shape.y = y;
          shape.width = w;
          shape.height = h;
          g.beginPath();
          proxy.buildPath(g, shape, true);
          g.fill();
        }
      }
      var alpha = g.getImageData(0, 0, canvas.width, canvas.height).data;
      var stamp = {width: tw, height: th, places: []};
      for (var py = 0; py < n; ++py) {
        for (var px = 0; px < n; ++px) {
          var dx = [], dy = [], cover = [];
          for (var y = 0; y < th; ++y) {
            for (var x = 0; x < tw; ++x) {
              var c = alpha[((py * th + y) * canvas.width + px * tw + x) * 4 + 3];
              if (c === 0) continue;
              dx.push(x);
              dy.push(y);
              cover.push(c);
            }
          }
          stamp.places.push({dx: new Int32Array(dx), dy: new Int32Array(dy), cover: new Uint8Array(cover), at: null, row: -1});
        }
      }
      return stamps[key] = stamp;
    };
    // Whether a points element may be drawn so: a proxy that builds a path,
    // a size an image holds.
    var mayBeImage = function (el) {
      var shape = el.shape, size = shape && shape.size, proxy = el.symbolProxy;
      return !!(shape && shape.points && size && proxy && typeof proxy.buildPath === 'function' && proxy.shape &&
                isFinite(size[0]) && isFinite(size[1]) && size[0] > 0 && size[1] > 0 &&
                size[0] * ratio <= kLargestStamp && size[1] * ratio <= kLargestStamp && !el.incremental);
    };
    // Its colour as image bytes, or null where the style takes more than a
    // plain fill.
    var pointsFill = function (el) {
      var style = el.style;
      if (!style || (style.stroke != null && style.stroke !== 'none' && style.lineWidth !== 0) ||
          (style.shadowBlur > 0 && style.shadowColor != null && style.shadowColor !== 'none') ||
          (style.blend != null && style.blend !== 'source-over')) return null;
      var opacity = (style.opacity == null ? 1 : +style.opacity) * (style.fillOpacity == null ? 1 : +style.fillOpacity);
      return bytesOf(style.fill, isFinite(opacity) ? Math.max(0, Math.min(1, opacity)) : 1);
    };
    var sameClips = function (a, b) {
      a = a || [];
      b = b || [];
      if (a.length !== b.length) return false;
      for (var i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
      return true;
    };
    var sameTransform = function (a, b) {
      if (!a || !b) return !a && !b;
      for (var i = 0; i < 6; ++i) if (a[i] !== b[i]) return false;
      return true;
    };
    // The image's premultiplied pixels, each point's cover of a path's
    // pixels, and the pixels a path covers, kept for the next image.
    var laid = null, covered = null, touched = null;
    // Lays the points of `el` onto `laid` (W x H pixels) through the
    // canvas transform `m`, in colour `bytes`; returns the box it covered
    // as [x0, y0, x1, y1], grown from `box`.
    var layPoints = function (el, m, bytes, W, H, box) {
      var shape = el.shape, points = shape.points, size = shape.size, clip = el.softClipShape;
      var squares = size[0] < 4;
      var w = size[0] * m.a, h = size[1] * m.d;
      var stamp = stampOf(el.symbolProxy, squares, w, h), tw = stamp.width, th = stamp.height, n = kStampSteps;
      var r = bytes & 0xff, g = bytes >>> 8 & 0xff, b = bytes >>> 16 & 0xff, alpha = (bytes >>> 24) / 255 / 255;
      if (alpha === 0) return box;
      // (A clip of the plot's rectangle is read as the rectangle.)
      var rect = clip && typeof clip.x === 'number' && typeof clip.width === 'number' && clip.contain === Object.getPrototypeOf(clip).contain;
      var cx0 = rect ? clip.x : 0, cy0 = rect ? clip.y : 0, cx1 = rect ? clip.x + clip.width : 0, cy1 = rect ? clip.y + clip.height : 0;
      var x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3], count = 0;
      var places = stamp.places, j, at, c, old;
      // Lays c (0 to 255) of the colour onto pixel `at`.
      var lay = function (at, c) {
        var a = c * alpha, k = 4 * at, q = 1 - a;
        laid[k] = r * a + laid[k] * q;
        laid[k + 1] = g * a + laid[k + 1] * q;
        laid[k + 2] = b * a + laid[k + 2] * q;
        laid[k + 3] = 255 * a + laid[k + 3] * q;
      };
      for (j = 0; j < places.length; ++j) {
        var p = places[j];
        if (p.row === W) continue;
        p.at = new Int32Array(p.dx.length);
        for (var e = 0; e < p.dx.length; ++e) p.at[e] = p.dy[e] * W + p.dx[e];
        p.row = W;
      }
      for (var i = 0; i < points.length; i += 2) {
        var x = points[i], y = points[i + 1];
        if (x !== x || y !== y) continue;
        if (rect ? x < cx0 || x > cx1 || y < cy0 || y > cy1 : clip && !clip.contain(x, y)) continue;
        var left = m.a * x + m.e - w / 2, top = m.d * y + m.f - h / 2;
        var ix = Math.floor(left), iy = Math.floor(top);
        if (!(ix > -tw && iy > -th && ix < W && iy < H)) continue;
        var place = places[((top - iy) * n | 0) * n + ((left - ix) * n | 0)];
        var cover = place.cover, length = cover.length;
        if (ix < x0) x0 = ix;
        if (iy < y0) y0 = iy;
        if (ix + tw > x1) x1 = ix + tw;
        if (iy + th > y1) y1 = iy + th;
        var inside = ix >= 0 && iy >= 0 && ix + tw <= W && iy + th <= H;
        var base = iy * W + ix, offsets = place.at, dx = place.dx, dy = place.dy;
        for (j = 0; j < length; ++j) {
          if (inside) {
            at = base + offsets[j];
          } else {
            var px = ix + dx[j], py = iy + dy[j];
            if (px < 0 || py < 0 || px >= W || py >= H) continue;
            at = py * W + px;
          }
          c = cover[j];
          if (squares) {
            lay(at, c);
            continue;
          }
          old = covered[at];
          if (old === 0) touched[count++] = at;
          if (c > old) covered[at] = c;
        }
      }
      for (var t = 0; t < count; ++t) {
        at = touched[t];
        lay(at, covered[at]);
        covered[at] = 0;
      }
      return [x0, y0, x1, y1];
    };
    if (pointsAsOneImage && ScatterView && !ScatterView.prototype.__vexoPoints) {
      var renderPoints = ScatterView.prototype.render;
      ScatterView.prototype.__vexoPoints = true;
      var patched = false;
      ScatterView.prototype.render = function () {
        var out = renderPoints.apply(this, arguments);
        if (patched) return out;
        var found = null;
        this.group.traverse(function (el) {
          if (!found && el.symbolProxy && el.shape && el.shape.points && typeof el.findDataIndex === 'function') found = el;
        });
        if (!found) return out;
        patched = true;
        var Points = Object.getPrototypeOf(found), build = Points.buildPath, after = Points.afterBrush;
        Points.buildPath = function (path, shape) {
          var context = path && typeof path.getContext === 'function' ? path.getContext() : null;
          this.__vexoImage = !!context && mayBeImage(this);
          if (!this.__vexoImage) return build.apply(this, arguments);
          this.__vexoContext = context;
          this._ctx = null;
        };
        Points.afterBrush = function () {
          if (!this.__vexoImage) return after.apply(this, arguments);
          if (this.__vexoLaid) return;
          var ctx = this.__vexoContext, m = ctx.getTransform();
          var bytes = pointsFill(this);
          if (bytes === null || m.b !== 0 || m.c !== 0 || !(m.a > 0) || !(m.d > 0)) {
            // Drawn as ECharts draws it, after all.
            var shape = this.shape;
            ctx.beginPath();
            build.call(this, ctx, shape);
            ctx.fill();
            after.apply(this, arguments);
            return;
          }
          var W = ctx.canvas.width, H = ctx.canvas.height;
          if (!laid || laid.length !== 4 * W * H) {
            laid = new Float32Array(4 * W * H);
            covered = new Uint8Array(W * H);
            touched = new Int32Array(W * H);
          }
          // The series drawn next in this layer under the same clip and
          // transform go into this image.
          var run = [this];
          var list = this.__zr && this.__zr.storage ? this.__zr.storage.getDisplayList() : [];
          for (var j = list.indexOf(this) + 1; j > 0 && j < list.length; ++j) {
            var next = list[j];
            if (!(next instanceof Object) || Object.getPrototypeOf(next) !== Points || !mayBeImage(next) ||
                next.ignore || next.invisible || next.zlevel !== this.zlevel || !sameClips(next.__clipPaths, this.__clipPaths) ||
                !sameTransform(next.transform, this.transform) || pointsFill(next) === null) break;
            run.push(next);
          }
          var box = [W, H, 0, 0];
          for (var k = 0; k < run.length; ++k) {
            box = layPoints(run[k], m, k === 0 ? bytes : pointsFill(run[k]), W, H, box);
            if (k > 0) run[k].__vexoLaid = true;
          }
          // (Those laid here are drawn once this layer is drawn.)
          if (run.length > 1) Promise.resolve().then(function () { run.forEach(function (el) { el.__vexoLaid = false; }); });
          var x0 = Math.max(0, box[0]), y0 = Math.max(0, box[1]), x1 = Math.min(W, box[2]), y1 = Math.min(H, box[3]);
          if (!(x1 > x0 && y1 > y0)) return;
          var bw = x1 - x0, bh = y1 - y0;
          var canvas = document.createElement('canvas');
          canvas.width = bw;
          canvas.height = bh;
          var image = canvas.getContext('2d');
          var picture = image.createImageData(bw, bh), bytesOut = picture.data;
          for (var y = 0; y < bh; ++y) {
            for (var x = 0, k4 = 4 * ((y0 + y) * W + x0), o = 4 * y * bw; x < bw; ++x, k4 += 4, o += 4) {
              var a = laid[k4 + 3];
              if (a > 0) {
                var s = 255 / a;
                bytesOut[o] = laid[k4] * s;
                bytesOut[o + 1] = laid[k4 + 1] * s;
                bytesOut[o + 2] = laid[k4 + 2] * s;
                bytesOut[o + 3] = a;
                laid[k4] = laid[k4 + 1] = laid[k4 + 2] = laid[k4 + 3] = 0;
              }
            }
          }
          image.putImageData(picture, 0, 0);
          ctx.save();
          ctx.setTransform(1, 0, 0, 1, 0, 0);
          ctx.globalAlpha = 1;
          ctx.drawImage(canvas, x0, y0);
          ctx.restore();
        };
        return out;
      };
    }
    // The line and the area of a line series of many points are drawn
    // through fewer of them. Where more than one of its points fall in one
    // column half a device pixel wide (its points in the order of one
    // axis, as a line over time), the path goes through the first and the
    // last of them and, between them in their order, through the lowest
    // and the highest (and those of the line an area is filled down to):
    // the line enters and leaves the column where it did and covers the
    // same span of it. A smooth line's curve from one point to the next
    // stays within their box, so there too the column is covered as
    // before. A path of a million points took the browser over a second to
    // paint. A missing point still breaks the line; the series' data stay
    // whole (its tooltip reads every point), and a line whose points are
    // in no axis's order, or an area stacked on another, is drawn through
    // all of them.
    var linesThinned = true;
    var kThinFrom = 2000;
    // (Columns of whole pixels moved the antialiased edges of the stroke
    // by a pixel in about every column; narrower ones took longer to
    // paint.)
    var kColumnsAPixel = 2;
    var LineView = echarts.ChartView && typeof echarts.ChartView.getClass === 'function' &&
                   echarts.ChartView.getClass('line');
    // The points of `points` (and of `under`, the line an area is filled
    // down to) that the path of `el` goes through, as {points, under}; null
    // where all of them are drawn.
    var thinLine = function (el, points, under) {
      var n = points && points.length / 2;
      if (!(n > kThinFrom) || (under && under.length !== points.length)) return null;
      var m = el.transform;
      if (m && (m[1] !== 0 || m[2] !== 0 || !(m[0] !== 0) || !(m[3] !== 0))) return null;
      var missing = function (i) {
        return points[2 * i] !== points[2 * i] || points[2 * i + 1] !== points[2 * i + 1] ||
               (under !== null && (under[2 * i] !== under[2 * i] || under[2 * i + 1] !== under[2 * i + 1]));
      };
      // The axis the points are in order of: x, else y.
      var order = function (u) {
        var sign = 0, prev = NaN;
        for (var i = 0; i < n; ++i) {
          if (missing(i)) continue;
          var at = points[2 * i + u];
          if (under !== null && under[2 * i + u] !== at) return false;
          var s = at > prev ? 1 : at < prev ? -1 : 0;
          if (s !== 0 && sign !== 0 && s !== sign) return false;
          if (s !== 0) sign = s;
          prev = at;
        }
        return true;
      };
      var u = order(0) ? 0 : order(1) ? 1 : -1;
      if (u < 0) return null;
      // An area filled down to a line of its own (one stacked on another)
      // is drawn through all of its points: the foot of its fill crosses
      // the line below it, whose antialiased edge would show where the
      // foot went.
      if (under !== null) {
        var foot = NaN;
        for (var w = 0; w < n; ++w) {
          if (missing(w)) continue;
          if (foot !== foot) foot = under[2 * w + 1 - u];
          else if (under[2 * w + 1 - u] !== foot) return null;
        }
      }
      var v = 1 - u, scale = ratio * (m ? m[u === 0 ? 0 : 3] : 1), shift = ratio * (m ? m[u === 0 ? 4 : 5] : 0);
      var keep = new Uint8Array(n);
      var column = NaN, first = -1, last = -1, lo = -1, hi = -1, underLo = -1, underHi = -1;
      var close = function () {
        if (first < 0) return;
        keep[first] = keep[last] = keep[lo] = keep[hi] = 1;
        if (under !== null) keep[underLo] = keep[underHi] = 1;
        first = -1;
      };
      for (var i = 0; i < n; ++i) {
        if (missing(i)) {
          close();
          column = NaN;
          // (One point of a run of missing ones breaks the line.)
          if (i === 0 || !missing(i - 1)) keep[i] = 1;
          continue;
        }
        var at = Math.floor((points[2 * i + u] * scale + shift) * kColumnsAPixel), value = points[2 * i + v];
        if (at !== column) {
          close();
          column = at;
          first = lo = hi = underLo = underHi = i;
        } else {
          if (value < points[2 * lo + v]) lo = i;
          if (value > points[2 * hi + v]) hi = i;
          if (under !== null) {
            if (under[2 * i + v] < under[2 * underLo + v]) underLo = i;
            if (under[2 * i + v] > under[2 * underHi + v]) underHi = i;
          }
        }
        last = i;
      }
      close();
      var count = 0;
      for (var k = 0; k < n; ++k) count += keep[k];
      if (count > n / 2) return null;
      var out = new Float32Array(2 * count), outUnder = under !== null ? new Float32Array(2 * count) : null;
      var widest = 0, before = NaN;
      for (var j = 0, o = 0; j < n; ++j) {
        if (!keep[j]) continue;
        out[o] = points[2 * j];
        out[o + 1] = points[2 * j + 1];
        if (outUnder) {
          outUnder[o] = under[2 * j];
          outUnder[o + 1] = under[2 * j + 1];
        }
        o += 2;
        var along = missing(j) ? NaN : points[2 * j + u] * scale;
        if (along === along && before === before) widest = Math.max(widest, Math.abs(along - before));
        before = along;
      }
      // Where no two points it goes through stand more than two pixels
      // apart along the axis, the line's curves are as wide as their
      // chords: it is drawn straight (a curve a point took the browser
      // twice a straight line's time to paint).
      return {points: out, under: outUnder, straight: widest <= 2};
    };
    // The path of a line or an area element through the points thinLine
    // keeps, built as the element builds its own.
    var thinPaths = function (Shape, polygon) {
      if (!Shape || Shape.__vexoThinned || typeof Shape.buildPath !== 'function') return;
      Shape.__vexoThinned = true;
      var build = Shape.buildPath;
      Shape.buildPath = function (path, shape) {
        var thin = shape && thinLine(this, shape.points, polygon ? shape.stackedOnPoints || null : null);
        if (!thin) return build.apply(this, arguments);
        var fewer = {};
        for (var key in shape) fewer[key] = shape[key];
        fewer.points = thin.points;
        if (polygon) fewer.stackedOnPoints = thin.under;
        if (thin.straight) fewer.smooth = fewer.stackedOnSmooth = 0;
        return build.call(this, path, fewer);
      };
    };
    if (linesThinned && LineView && !LineView.prototype.__vexoThinned) {
      var renderLine = LineView.prototype.render;
      LineView.prototype.__vexoThinned = true;
      LineView.prototype.render = function () {
        var out = renderLine.apply(this, arguments);
        if (this._polyline) thinPaths(Object.getPrototypeOf(this._polyline), false);
        if (this._polygon) thinPaths(Object.getPrototypeOf(this._polygon), true);
        return out;
      };
    }
    // Parallel coordinates of many lines are drawn as one image: each line
    // stroked onto a canvas of the chart's size with the style ECharts
    // gives it (its colour, width and opacity, a brushed axis's opacities
    // among them), in the order ECharts draws them, instead of one shape a
    // line (a million lines took ECharts most of a minute). The lines are
    // stroked in consecutive parts on workers, each onto a canvas of its
    // own, and the parts laid over one another in order (where workers or
    // their canvases are missing, on the page itself). The image answers
    // no pointer; fewer lines stay shapes.
    var linesAsOneImage = true;
    var kImageLines = 2000, kWorkerLines = 100000, kParts = 3;
    var ParallelView = echarts.ChartView && typeof echarts.ChartView.getClass === 'function' &&
                       echarts.ChartView.getClass('parallel');
    var manyLines = false;
    (Array.isArray(series) ? series : [series]).forEach(function (one) {
      if (one === null || typeof one !== 'object' || one.type !== 'parallel' || !linesAsOneImage || !ParallelView) return;
      // (Lines as one typed array hold a value a dimension.)
      var lines = Array.isArray(one.data) ? one.data.length :
                  one.data instanceof Float64Array && Array.isArray(one.dimensions) ? one.data.length / one.dimensions.length : 0;
      if (lines > kImageLines) one.progressive = 0;
      if (lines > kWorkerLines) manyLines = true;
    });
    // Lines [from, to) of `points` (x, y of every dimension of a line in
    // turn, NaN where a value is missing), line i in style styles[of[i]]
    // ([colour, opacity, width]; none for a line not drawn).
    var strokeLines = function (context, ratio, points, dims, of, styles, from, to) {
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.lineCap = 'butt';
      context.lineJoin = 'miter';
      context.miterLimit = 10;
      var last = -1;
      for (var i = from; i < to; ++i) {
        var k = of[i];
        if (k >= styles.length) continue;
        if (k !== last) {
          context.strokeStyle = styles[k][0];
          context.globalAlpha = styles[k][1];
          context.lineWidth = styles[k][2];
          last = k;
        }
        context.beginPath();
        var started = false;
        for (var d = 0; d < dims; ++d) {
          var x = points[2 * (i * dims + d)], y = points[2 * (i * dims + d) + 1];
          if (x !== x) continue;
          if (started) {
            context.lineTo(x, y);
          } else {
            context.moveTo(x, y);
            started = true;
          }
        }
        context.stroke();
      }
    };
    var lineWorkers = null;  // made on first use; [] where they cannot be
    var linesAsked = 0, linesPending = 0, answers = {};
    var workers = function () {
      if (lineWorkers) return lineWorkers;
      lineWorkers = [];
      if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined' || typeof Blob === 'undefined') {
        return lineWorkers;
      }
      try {
        var source = 'var strokeLines = ' + strokeLines.toString() + ';\n' +
          'onmessage = function (event) {\n' +
          '  var m = event.data, canvas = new OffscreenCanvas(m.width, m.height);\n' +
          '  strokeLines(canvas.getContext("2d"), m.ratio, m.points, m.dims, m.of, m.styles, 0, m.count);\n' +
          '  var bitmap = canvas.transferToImageBitmap();\n' +
          '  postMessage({id: m.id, bitmap: bitmap}, [bitmap]);\n' +
          '};\n';
        var url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
        var count = Math.max(1, Math.min(8, navigator.hardwareConcurrency || 4));
        for (var w = 0; w < count; ++w) {
          var worker = new Worker(url);
          worker.__vexoAsked = 0;  // parts asked of it and not yet answered
          worker.onmessage = function (event) {
            --this.__vexoAsked;
            var answer = answers[event.data.id];
            delete answers[event.data.id];
            if (answer) answer(event.data.bitmap);
          };
          lineWorkers.push(worker);
        }
      } catch (failure) {
        lineWorkers = [];
      }
      return lineWorkers;
    };
    // (The workers start while the chart reads its data: their start waits
    // for a page that is not busy.)
    if (linesAsOneImage && ParallelView && manyLines) workers();
    // Whether two lists of numbers hold the same bits.
    var sameBits = function (a, b) {
      if (!a || !b || a.length !== b.length) return false;
      var x = new Uint32Array(a.buffer, a.byteOffset, a.length), y = new Uint32Array(b.buffer, b.byteOffset, b.length);
      for (var i = 0; i < x.length; ++i) {
        if (x[i] !== y[i]) return false;
      }
      return true;
    };
    if (linesAsOneImage && ParallelView) {
      var renderLines = ParallelView.prototype.render;
      ParallelView.prototype.render = function (seriesModel, ecModel, api) {
        var data = seriesModel.getData(), coordSys = seriesModel.coordinateSystem;
        if (data.count() <= kImageLines || seriesModel.get('smooth')) {
          this.__vexoLines = this.__vexoDrawing = null;
          return renderLines.apply(this, arguments);
        }
        this._data = null;
        var view = this, drawing = this.__vexoDrawing = {};  // a later drawing of the view replaces this one
        ++linesPending;
        // The lines of a view drawn before (the window resized, an axis
        // brushed) are drawn at once. The first are placed and stroked once
        // the chart's own drawing is over: the page draws the chart again
        // in the same task when it fits the legend and the axes, and only
        // the last of these drawings is made (the workers start meanwhile).
        if (this.__vexoLines) {
          drawLines(view, drawing, seriesModel, api, false);
          return;
        }
        setTimeout(function () {
          if (view.__vexoDrawing === drawing) {
            drawLines(view, drawing, seriesModel, api, true);
          } else {
            --linesPending;
          }
        }, 0);
      };
      // Draws the lines of `seriesModel` into its view's group; done with
      // `drawing` once the image of them is shown. The lines are placed in
      // consecutive parts (`inSteps`: a task each), and each part is
      // stroked (on a worker when there are many lines) as soon as it is
      // placed: the workers start, and stroke, while the rest is placed.
      var drawLines = function (view, drawing, seriesModel, api, inSteps) {
        var data = seriesModel.getData(), coordSys = seriesModel.coordinateSystem, group = view._dataGroup;
        var width = api.getWidth(), height = api.getHeight();
        var pixelsWide = Math.ceil(width * ratio), pixelsHigh = Math.ceil(height * ratio);
        var dims = coordSys.dimensions, count = data.count();
        var dataDims = dims.map(function (dim) { return data.mapDimension(dim); });
        var categorical = dims.map(function (dim) { return coordSys.getAxis(dim).type === 'category'; });
        var points = new Float32Array(2 * dims.length * count), of = new Uint32Array(count);
        // A linear axis (of values, times or categories) places a value
        // at its first point plus its slope times the value's distance from
        // the first: the axis is asked twice, not once a line; another axis
        // is asked for every value.
        var places = dims.map(function (dim) {
          var type = coordSys.getAxis(dim).type;
          if (type !== 'value' && type !== 'time' && type !== 'category') return null;
          var p0 = coordSys.dataToPoint(0, dim), p1 = coordSys.dataToPoint(1, dim);
          return isFinite(p0[0]) && isFinite(p0[1]) && isFinite(p1[0]) && isFinite(p1[1]) ?
                 [p0[0], p0[1], p1[0] - p0[0], p1[1] - p0[1]] : null;
        });
        var styles = [], styleKeys = new Map(), lastStyle = null, lastKey = -1;
        // Places lines [from, to).
        var placeLines = function (from, to) {
          for (var i = from; i < to; ++i) {
            var style = data.getItemVisual(i, 'style') || {};
            var colour = style.stroke, a = (style.opacity == null ? 1 : style.opacity) *
                                            (style.strokeOpacity == null ? 1 : style.strokeOpacity);
            var w = style.lineWidth == null ? 1 : style.lineWidth;
            if (!colour || colour === 'none' || typeof colour !== 'string' || !(a > 0) || !(w > 0)) {
              of[i] = 0xffffffff;
              continue;
            }
            // (The lines of a series mostly share their style.)
            var k = lastKey;
            if (!lastStyle || lastStyle[0] !== colour || lastStyle[1] !== a || lastStyle[2] !== w) {
              var key = colour + '|' + a + '|' + w;
              k = styleKeys.get(key);
              if (k === undefined) {
                k = styles.length;
                styleKeys.set(key, k);
                styles.push([colour, a, w]);
              }
              lastStyle = styles[k];
              lastKey = k;
            }
            of[i] = k;
            for (var d = 0; d < dims.length; ++d) {
              var value = data.get(dataDims[d], i), at = 2 * (i * dims.length + d);
              if (categorical[d] ? value == null : value == null || isNaN(value)) {
                points[at] = points[at + 1] = NaN;
                continue;
              }
              var place = places[d];
              if (place) {
                points[at] = place[0] + value * place[2];
                points[at + 1] = place[1] + value * place[3];
                continue;
              }
              var p = coordSys.dataToPoint(value, dims[d]);
              points[at] = p[0];
              points[at + 1] = p[1];
            }
          }
        };
        var pool = count > kWorkerLines ? workers() : [];
        var parts = pool.length || kParts, bitmaps = new Array(parts), left = parts, over = false;
        var partOf = function (part) { return Math.floor(count * part / parts); };
        var canvas = null;
        // (Said once: the image shown, or the drawing given up.)
        var finish = function () {
          if (over) return;
          over = true;
          --linesPending;
        };
        var show = function () {
          if (view.__vexoDrawing !== drawing) return;
          group.removeAll();
          group.add(new echarts.graphic.Image({silent: true, z2: 10,
                                               style: {image: canvas, x: 0, y: 0, width: width, height: height}}));
          api.getZr().refresh();
        };
        var done = function (part, bitmap) {
          if (over) {
            if (typeof bitmap.close === 'function') bitmap.close();
            return;
          }
          bitmaps[part] = bitmap;
          if (--left > 0) return;
          var context = canvas.getContext('2d');
          context.setTransform(1, 0, 0, 1, 0, 0);
          bitmaps.forEach(function (one) {
            context.drawImage(one, 0, 0);
            if (typeof one.close === 'function') one.close();
          });
          show();
          finish();
        };
        var stroke = function (part) {
          var from = partOf(part), to = partOf(part + 1);
          if (pool.length === 0) {
            var own = document.createElement('canvas');
            own.width = pixelsWide;
            own.height = pixelsHigh;
            strokeLines(own.getContext('2d'), ratio, points, dims.length, of, styles, from, to);
            done(part, own);
            return;
          }
          // (The parts of the series drawn side by side go to the workers
          // with the fewest parts still to stroke.)
          var worker = pool[0];
          pool.forEach(function (one) {
            if (one.__vexoAsked < worker.__vexoAsked) worker = one;
          });
          ++worker.__vexoAsked;
          var id = ++linesAsked;
          answers[id] = done.bind(null, part);
          worker.postMessage({id: id, width: pixelsWide, height: pixelsHigh, ratio: ratio, dims: dims.length,
                              points: points.slice(2 * dims.length * from, 2 * dims.length * to),
                              of: of.slice(from, to), styles: styles.slice(), count: to - from});
        };
        // The same lines in the same styles at the same places as the
        // view's last drawing (the chart drawn again with nothing of the
        // lines changed) keep the image made, or still being made, for
        // them: nothing is stroked until a part differs.
        var before = view.__vexoLines;
        var same = !!before && before.width === pixelsWide && before.height === pixelsHigh && before.ratio === ratio &&
                   before.points.length === points.length;
        var placed = 0, stroked = 0;
        var step = function () {
          if (view.__vexoDrawing !== drawing) {
            // (Its lines, placed in part, are none to keep.)
            if (view.__vexoLines && view.__vexoLines.drawing === drawing) view.__vexoLines = null;
            finish();
            return;
          }
          var from = partOf(placed), to = partOf(placed + 1), span = 2 * dims.length;
          placeLines(from, to);
          ++placed;
          if (same) {
            same = sameBits(before.of.subarray(from, to), of.subarray(from, to)) &&
                   sameBits(before.points.subarray(span * from, span * to), points.subarray(span * from, span * to)) &&
                   JSON.stringify(before.styles.slice(0, styles.length)) === JSON.stringify(styles);
          }
          if (!same) {
            if (canvas === null) {
              group.removeAll();
              group.removeClipPath();
              view.__vexoLines = {width: pixelsWide, height: pixelsHigh, ratio: ratio, styles: styles, of: of,
                                  points: points, drawing: drawing};
              canvas = document.createElement('canvas');
              canvas.width = pixelsWide;
              canvas.height = pixelsHigh;
            }
            while (stroked < placed) stroke(stroked++);
          }
          if (placed < parts) {
            if (inSteps) {
              setTimeout(step, 0);
            } else {
              step();
            }
          } else if (same) {
            // (A style is listed once a line takes it: the lists match.)
            view.__vexoDrawing = before.drawing;
            finish();
          }
        };
        step();
      };
    }
    labelNumbers(chart, payload, plan || {});
    chart.setOption(payload);
    // Room for the axes of the plane: each axis's tick labels are measured
    // as drawn (their texts and font at this size), and its name in the
    // middle stands past them (the gap grows where they reach beyond it),
    // turned along a y axis. A name longer than its axis is set on up to
    // three lines, and cut short with an ellipsis only where three do not
    // hold it. Where an axis's labels or name reach past the edge of the
    // chart (across the axis, or along it: the end labels of an x axis
    // stand half out of the plot), the grid's margin on that side grows by
    // what is missing: the margins a figure is given (a tenth of its width
    // by default, an estimate of the labels' width) cut them off in a
    // chart narrower or in a font wider than they allow for (a panel of a
    // third of the page, a serif theme). The plot then shrinks, and the
    // labels are measured again.
    var measure = document.createElement('canvas').getContext('2d');
    var widthOf = function (text, font) {
      measure.font = font;
      return measure.measureText(text).width;
    };
    // The lines of `text` no wider than `room`, broken at blanks.
    var wrapped = function (text, font, room) {
      var lines = [];
      text.split(' ').forEach(function (word) {
        var last = lines.length - 1;
        if (last >= 0 && widthOf(lines[last] + ' ' + word, font) <= room) {
          lines[last] += ' ' + word;
        } else {
          lines.push(word);
        }
      });
      return lines;
    };
    var kNameLines = 3;
    var heldBack = 0;  // the height the last pass did not give the axes
    var axisRoom = function () {
      var model = chart.getModel();
      if (!model) return false;
      var width = chart.getWidth(), height = chart.getHeight();
      var grids = [], axes = {xAxis: [], yAxis: []}, changed = false;
      heldBack = 0;
      // A grid's margin on one side in pixels, as stated.
      var stated = function (gridModel, side) {
        var margin = gridModel.get(side), whole = side === 'left' || side === 'right' ? width : height;
        if (margin == null) return null;
        return typeof margin === 'string' && /%$/.test(margin) ? parseFloat(margin) / 100 * whole
                                                               : parseFloat(margin) || 0;
      };
      var grow = function (gridModel, side, need, room) {
        var wants = grids[gridModel.componentIndex] = grids[gridModel.componentIndex] || {};
        var margin = stated(gridModel, side);
        if (!(need > room + 0.5) || margin === null) return;
        wants[side] = Math.max(wants[side] || 0, Math.ceil(margin + need - room));
      };
      // The margins grow by no more than leaves the plot a third of the
      // chart's width and height (in a chart too small for its axes, the
      // names are then cut short rather than the plot squeezed away).
      // (What is held back is kept: a panel grows by it.)
      var bound = function (gridModel, wants, low, high, whole) {
        var a = stated(gridModel, low), b = stated(gridModel, high);
        if (a === null || b === null || (wants[low] === undefined && wants[high] === undefined)) return 0;
        var ga = wants[low] === undefined ? 0 : wants[low] - a, gb = wants[high] === undefined ? 0 : wants[high] - b;
        var room = whole * 2 / 3 - a - b, most = Math.max(0, room);
        if (ga + gb <= most) return 0;
        var k = most / (ga + gb);
        if (wants[low] !== undefined) wants[low] = Math.floor(a + ga * k);
        if (wants[high] !== undefined) wants[high] = Math.floor(b + gb * k);
        return Math.ceil(ga + gb - room);
      };
      // The boxes of the legends and of the texts drawn about them (a
      // legend's title): a legend of many rows rises over the room below
      // the plot that the axis's labels and name were given.
      var keys = [];
      var boxOf = function (el) {
        var box = el.getBoundingRect().clone(), m = el.getComputedTransform();
        if (m) box.applyTransform(m);
        return box;
      };
      var legendTop = height, legends = [];
      model.eachComponent('legend', function (keyModel, index) {
        var view = chart.getViewOfComponentModel(keyModel);
        if (!view || !view.group || keyModel.get('show') === false || !view.group.children().length) return;
        var box = boxOf(view.group);
        // A legend of so many entries that its rows would take more than
        // a fifth of the chart is drawn in pages of one row (as the
        // legends of other figures are), leaving the plot its room.
        // (A legend of another type is a component of its own: the whole
        // legend is given again, its type changed.)
        if (keyModel.get('type') !== 'scroll' && keyModel.get('orient') !== 'vertical' && box.height > height / 5) {
          // (The option the legend was given, read from its model: the
          // chart's getOption copies every series' data, seconds for a
          // line of a million points.)
          var stated = keyModel.option || {};
          var paged = {};
          Object.keys(stated).forEach(function (key) { paged[key] = stated[key]; });
          paged.type = 'scroll';
          legends[index] = paged;
          return;
        }
        keys.push(box);
        if (box.y > height / 2) legendTop = Math.min(legendTop, box.y);
      });
      // The legend's title stands a fixed height above the legend's foot:
      // above a legend of several rows it is moved up to stand over its
      // top row.
      var moved = null;
      if (!legends.length) model.eachComponent('graphic', function (component) {
        ((component.option && component.option.elements) || []).forEach(function (element) {
          if (element.id !== kCaptionId || typeof element.bottom !== 'number') return;
          var over = Math.ceil(height - legendTop + 6);
          if (legendTop < height && element.bottom < over - 0.5) moved = {id: kCaptionId, bottom: over};
        });
      });
      model.eachComponent('graphic', function (keyModel) {
        var view = chart.getViewOfComponentModel(keyModel);
        if (!view || !view.group) return;
        view.group.traverse(function (el) {
          if (el.type === 'text' && !el.ignore && !el.invisible && el.style && el.style.text) keys.push(boxOf(el));
        });
      });
      // Where the room below a plot ending at `bottom` ends: the top of the
      // highest key that stands wholly below it.
      var footOf = function (bottom) {
        var foot = height;
        keys.forEach(function (box) {
          if (box.height > 0 && box.y >= bottom - 0.5) foot = Math.min(foot, box.y);
        });
        return foot;
      };
      // The foot of the title and the notes under it: the room above a
      // plot ends there (notes of several lines ran over the top label of
      // the axes).
      var titleFoot = 0;
      model.eachComponent('title', function (titleModel) {
        var view = chart.getViewOfComponentModel(titleModel);
        if (!view || !view.group || titleModel.get('show') === false || !view.group.children().length) return;
        var box = boxOf(view.group);
        if (box.height > 0 && box.y < height / 2) titleFoot = Math.max(titleFoot, box.y + box.height);
      });
      ['xAxis', 'yAxis'].forEach(function (type) {
        model.eachComponent(type, function (axisModel, index) {
          var own = axes[type][index] = {};
          var axis = axisModel.axis, grid = axis && axis.grid;
          if (!grid || typeof grid.getRect !== 'function' || axisModel.get('show') === false) return;
          var vertical = type === 'yAxis', rect = grid.getRect(), gridModel = grid.model;
          var room = {left: rect.x, right: width - rect.x - rect.width, top: rect.y - titleFoot,
                      bottom: footOf(rect.y + rect.height) - rect.y - rect.height};
          // Above the plot, a vertical axis's top label stands half its
          // height out, and a name at its end its gap and its lines more.
          if (vertical) {
            var above = 0, topLabels = axisModel.getModel('axisLabel');
            if (topLabels.get('show') !== false) above = (topLabels.get('lineHeight') || (topLabels.get('fontSize') || 12) * 1.25) / 2;
            var topName = axisModel.get('name'), at = axisModel.get('nameLocation') || 'end';
            if (topName != null && String(topName) !== '' && at === 'end' && !axisModel.get('inverse')) {
              var topStyle = axisModel.getModel('nameTextStyle');
              var nameLines = String(topName).split('\n').length;
              above = Math.max(above, (axisModel.get('nameGap') || 0) +
                                      nameLines * (topStyle.get('lineHeight') || (topStyle.get('fontSize') || 12) * 1.25));
            }
            if (above > 0) grow(gridModel, 'top', above + 4, room.top);
          }
          // How far the tick labels reach out from the axis line, and (an x
          // axis's) how far along it past either end of the plot.
          var reach = 0, before = 0, after = 0;
          var labels = axisModel.getModel('axisLabel');
          if (labels.get('show') !== false && !labels.get('inside')) {
            var font = labels.getFont(), size = labels.get('fontSize') || 12;
            var turn = (labels.get('rotate') || 0) * Math.PI / 180;
            var cos = Math.abs(Math.cos(turn)), sin = Math.abs(Math.sin(turn));
            var ends = [];
            // (Labels at the axis's ends that it does not show take no room.)
            var shown = axis.getViewLabels();
            if (labels.get('showMaxLabel') === false) shown = shown.slice(0, -1);
            if (labels.get('showMinLabel') === false) shown = shown.slice(1);
            shown.forEach(function (label) {
              var parts = String(label.formattedLabel == null ? '' : label.formattedLabel).split('\n');
              var wide = 0;
              parts.forEach(function (part) { wide = Math.max(wide, widthOf(part, font)); });
              var high = parts.length * (labels.get('lineHeight') || size * 1.25);
              reach = Math.max(reach, vertical ? wide * cos + high * sin : wide * sin + high * cos);
              if (vertical) return;
              // Level labels are centred on their tick; turned ones end at it.
              var at = axis.toGlobalCoord(axis.dataToCoord(label.tickValue));
              var left = turn === 0 ? wide / 2 : turn > 0 ? wide * cos + high * sin / 2 : high * sin / 2;
              var right = turn === 0 ? wide / 2 : turn > 0 ? high * sin / 2 : wide * cos + high * sin / 2;
              before = Math.max(before, rect.x - (at - left));
              after = Math.max(after, at + right - (rect.x + rect.width));
              ends.push([at - left, at + right]);
            });
            // Level labels of a narrow axis that would run into each other
            // leave out those that do (ECharts spaces the ticks of a value
            // axis by their count, not by the labels' width).
            ends.sort(function (p, q) { return p[0] - q[0]; });
            var crowded = ends.some(function (end, k) { return k > 0 && end[0] < ends[k - 1][1] + 4; });
            if (crowded && turn === 0 && !labels.get('hideOverlap')) own.axisLabel = {hideOverlap: true};
            reach += labels.get('margin') == null ? 8 : labels.get('margin');
          }
          var need = reach + 4;
          var name = axisModel.get('name'), location = axisModel.get('nameLocation');
          if (name != null && String(name) !== '' && (location === 'middle' || location === 'center')) {
            var nameStyle = axisModel.getModel('nameTextStyle');
            var nameFont = nameStyle.getFont(), nameSize = nameStyle.get('fontSize') || 12;
            var lineHeight = nameStyle.get('lineHeight') || Math.ceil(nameSize * 1.25);
            var along = Math.max(60, (vertical ? rect.height : rect.width) + 32);
            // (A name set on lines by an earlier pass is set anew.)
            var lines = wrapped(String(name).split('\n').join(' '), nameFont, along);
            if (lines.length > kNameLines) lines = lines.slice(0, kNameLines - 1).concat([lines.slice(kNameLines - 1).join(' ')]);
            var cut = lines.some(function (line) { return widthOf(line, nameFont) > along; });
            var set = lines.join('\n');
            if (set !== String(name)) {
              own.name = set;
              own.nameTextStyle = {lineHeight: lineHeight};
            }
            if (cut) {
              own.nameTruncate = {maxWidth: Math.floor(along), ellipsis: '\u2026'};
            } else if (axisModel.get(['nameTruncate', 'maxWidth'])) {
              own.nameTruncate = {maxWidth: null};
            }
            var gap = axisModel.get('nameGap') || 0;
            if (gap < reach + 6) own.nameGap = gap = Math.ceil(reach + 6);
            need = gap + lines.length * lineHeight + 10;
          }
          need += Math.abs(axisModel.get('offset') || 0);
          if (Object.keys(own).length) changed = true;
          if (room[axis.position] !== undefined) grow(gridModel, axis.position, need, room[axis.position]);
          if (!vertical) {
            grow(gridModel, 'left', before + 2, room.left);
            grow(gridModel, 'right', after + 2, room.right);
          }
        });
      });
      for (var g = 0; g < grids.length; ++g) {
        grids[g] = grids[g] || {};
        var gridModel = model.getComponent('grid', g);
        if (gridModel) {
          bound(gridModel, grids[g], 'left', 'right', width);
          heldBack = Math.max(heldBack, bound(gridModel, grids[g], 'top', 'bottom', height));
        }
        Object.keys(grids[g]).forEach(function (side) {
          if (grids[g][side] === stated(gridModel, side)) delete grids[g][side];
        });
        if (Object.keys(grids[g]).length) changed = true;
      }
      if (moved || legends.length) changed = true;
      if (changed) {
        var update = {grid: grids, xAxis: axes.xAxis, yAxis: axes.yAxis};
        if (moved) update.graphic = [moved];
        if (legends.length) update.legend = legends;
        chart.setOption(update);
      }
      return changed;
    };
    // The height the axes still want once they are fitted.
    var fitAxes = function () {
      for (var pass = 0; pass < 4 && axisRoom(); ++pass) {}
      return heldBack;
    };
    fitAxes();
    window.addEventListener('resize', function () {
      chart.resize();
      fitAxes();
    });
    return {chart: chart, fitAxes: fitAxes};)JS";

// The labels of a number-label plan (number_label_plan) written by the one
// number rule, each axis's among its ticks as ECharts draws them (the
// interval of its scale, read when the label is made).
constexpr std::string_view kNumberLabels = R"JS(    var labelNumbers = function (chart, payload, plan) {
      var componentOf = function (key, index) {
        var list = payload[key];
        var one = Array.isArray(list) ? list[index] : list;
        return one !== null && typeof one === 'object' ? one : null;
      };
      var part = function (owner, key) {
        if (owner[key] === null || typeof owner[key] !== 'object') owner[key] = {};
        return owner[key];
      };
      // The text of a value among the ticks of an axis: their interval
      // and the farther end of the scale.
      var textOf = function (key, index, value) {
        var model = chart.getModel(), component = model && model.getComponent(key, index);
        var scale = component && component.axis && component.axis.scale;
        var step = scale && typeof scale.getInterval === 'function' ? scale.getInterval() : 0;
        var ends = scale && typeof scale.getExtent === 'function' ? scale.getExtent() : [0, 0];
        var reach = Math.max(Math.abs(ends[0]), Math.abs(ends[1]));
        return _numberText(value, typeof step === 'number' && isFinite(step) ? step : 0, isFinite(reach) ? reach : 0);
      };
      (Array.isArray(plan.axes) ? plan.axes : []).forEach(function (entry) {
        var key = entry[0], index = entry[1], dim = entry[2], axis = componentOf(key, index);
        if (!axis) return;
        part(axis, 'axisLabel').formatter = function (value) { return textOf(key, index, value); };
        var pointer = part(part(axis, 'axisPointer'), 'label');
        if (pointer.formatter != null) return;
        // A 3D box's pointer is given the label's text and the point.
        pointer.formatter = typeof dim === 'number' ? function (text, point) {
          return Array.isArray(point) ? textOf(key, index, point[dim]) : text;
        } : function (params) {
          return textOf(key, index, params !== null && typeof params === 'object' ? params.value : params);
        };
      });
      (Array.isArray(plan.keys) ? plan.keys : []).forEach(function (entry) {
        var key = componentOf('visualMap', entry[0]), step = entry[1], reach = entry[2];
        if (key) key.formatter = function (value) { return _numberText(value, step, reach); };
      });
    };)JS";

// The drawing of one option, as a function of the element it is drawn
// into, the option, and what to call once it is drawn; it returns the
// chart and the function that fits its axes to its size.
std::string draw_chart_function() {
    // The id of the legend's title (keyhelpers), which the fitting moves
    // above a legend of several rows.
    return std::string(detail::kEchartsTextMeasure) + std::string(detail::kBinaryTextDecoder) +
           std::string(detail::kFlatTreeReader) + number_labels_js() +
           "\n    var kCaptionId = " +
           script_json(Json(std::string(keyhelpers::detail::COLOR_TITLE_ID))) + ";" +
           "\n    var drawChart = function (figure, payload, vexoOk, plan) {\n" + std::string(kEchartsBoot) +
           "\n    };\n";
}

// A figure drawn in a box of its own (a treemap, a sunburst, a pie, Sankey
// flows, parallel axes) keeps at least kLeastBox pixels of height for it,
// and Sankey flows kSankeyNode for each node of their tallest column:
// squeezed under a panel's title and notes, a treemap was a strip of 60
// pixels. A pie or a sunburst counts the disc it draws, a share of its
// box's shorter side, which grows by that share of what its box grows by
// where the box's height is the shorter side. The panel grows by what is
// missing, and the page scrolls.
constexpr std::string_view kPanelBoxMissing = R"JS(    var panelBoxMissing = function (chart) {
      var kLeastBox = 200, kSankeyNode = 20;
      var model = chart.getModel(), missing = 0;
      var size = {width: chart.getWidth(), height: chart.getHeight()};
      model.eachSeries(function (one) {
        var type = one.subType, high = null, least = kLeastBox;
        if ((type === 'treemap' || type === 'sankey') && one.layoutInfo) high = one.layoutInfo.height;
        if ((type === 'pie' || type === 'sunburst') && echarts.helper && echarts.helper.getLayoutRect) {
          var box = echarts.helper.getLayoutRect(one.getBoxLayoutParams(), size);
          var data = one.getData(), r = 0;
          data.each(function (k) {
            var at = data.getItemLayout(k);
            if (at && isFinite(at.r)) r = Math.max(r, at.r);
          });
          high = box.height;
          if (r > 0 && box.height <= box.width && 2 * r < least) {
            missing = Math.max(missing, (least - 2 * r) * box.height / (2 * r));
          }
        }
        if (type === 'sankey' && typeof one.getGraph === 'function') {
          var columns = {};
          one.getGraph().nodes.forEach(function (node) {
            var depth = node.getLayout() && node.getLayout().depth;
            columns[depth] = (columns[depth] || 0) + 1;
          });
          Object.keys(columns).forEach(function (depth) { least = Math.max(least, kSankeyNode * columns[depth]); });
        }
        if (high !== null && isFinite(high)) missing = Math.max(missing, least - high);
      });
      var parallel = model.getComponent('parallel', 0);
      var rect = parallel && parallel.coordinateSystem && parallel.coordinateSystem.getRect && parallel.coordinateSystem.getRect();
      if (rect) missing = Math.max(missing, kLeastBox - rect.height);
      return missing;
    };
)JS";

// A page of panels (their number-label plans in `plans`): a heading, then a grid of panels, each drawn by
// drawChart; "ok" once every one is drawn. The columns are those that give
// a panel the most room (its width counted at two thirds, for a plot
// wider than high), none narrower than 360 pixels where there are several,
// the rows at least 320 pixels high (the page scrolls
// below them), and higher where a panel's plot or its figure's own box
// (a treemap, a Sankey diagram) would be lower than its kind needs; laid
// out again when the window's size changes, before the
// charts take their new size.
constexpr std::string_view kPanelsBoot = R"JS(    var panels = Array.isArray(payload.panels) ? payload.panels : [];
    var first = panels.length > 0 && panels[0] !== null && typeof panels[0] === 'object' ? panels[0] : {};
    var heading = document.createElement('div');
    heading.id = 'vexo-heading';
    heading.textContent = typeof payload.title === 'string' ? payload.title : '';
    var ink = first.title && first.title.textStyle && first.title.textStyle.color;
    if (typeof ink === 'string' && /^(#[0-9a-fA-F]{3,8}|rgba?\([0-9., ]+\))$/.test(ink)) heading.style.color = ink;
    figure.parentNode.insertBefore(heading, figure);
    figure.className = 'vexo-panels';
    // Below the list of marks not drawn, when there is one.
    var missing = document.getElementById('vexo-not-drawn');
    if (missing) {
      heading.style.top = missing.offsetHeight + 'px';
      figure.style.top = (missing.offsetHeight + heading.offsetHeight) + 'px';
    }
    var cells = panels.map(function () {
      var cell = document.createElement('div');
      cell.className = 'vexo-panel';
      figure.appendChild(cell);
      return cell;
    });
    // A column narrower than kLeastWidth pixels has no room for a plot
    // between two value axes with their labels and names.
    var kLeastWidth = 360;
    var layout = function () {
      var width = figure.clientWidth, height = figure.clientHeight, n = Math.max(cells.length, 1);
      var best = 1, room = -1;
      for (var columns = 1; columns <= n; ++columns) {
        if (columns > 1 && width / columns < kLeastWidth) break;
        var rows = Math.ceil(n / columns);
        var r = Math.min(width / columns * 2 / 3, height / rows);
        if (r > room + 0.5) { room = r; best = columns; }
      }
      var high = Math.max(320, Math.floor(height / Math.ceil(n / best)));
      figure.style.gridTemplateColumns = 'repeat(' + best + ', minmax(0, 1fr))';
      // Each row as high as its highest panel wants (least[i]).
      var rows = [];
      cells.forEach(function (cell, i) {
        var row = Math.floor(i / best);
        rows[row] = Math.max(rows[row] || high, least[i] || 0);
      });
      figure.style.gridTemplateRows = rows.map(function (h) { return h + 'px'; }).join(' ');
    };
    var least = [];
    layout();
    window.addEventListener('resize', layout);
    var left = panels.length;
    var one = function () { if (--left === 0) vexoOk(); };
    if (left === 0) vexoOk();
    // A panel whose title, notes and axes leave its plot less than
    // kLeastPlot pixels high, or its axes less than they want, grows by
    // what is missing (its row with it).
    var kLeastPlot = 160;
    var charts = panels.map(function (panel, i) {
      var drawn = drawChart(cells[i], panel, one, plans[i]);
      var wanted = drawn.fitAxes();
      var grid = drawn.chart.getModel().getComponent('grid', 0);
      var rect = grid && grid.coordinateSystem && grid.coordinateSystem.getRect();
      // (The margins may take two thirds of what the panel grows by.)
      var plotted = rect && drawn.chart.getModel().getSeries().some(function (one) {
        return one.coordinateSystem && one.coordinateSystem.type === 'cartesian2d';
      });
      var missing = Math.max(plotted ? Math.max(wanted > 0 ? 1.5 * wanted + 2 : 0, kLeastPlot - rect.height) : 0,
                             panelBoxMissing(drawn.chart));
      if (missing > 0) least[i] = Math.ceil(drawn.chart.getHeight() + missing);
      return drawn;
    });
    // The rows that grew, and every chart in them, take their new height.
    if (least.length) {
      layout();
      charts.forEach(function (drawn, i) {
        if (drawn.chart.getHeight() === cells[i].clientHeight) return;
        drawn.chart.resize();
        drawn.fitAxes();
      });
    }
)JS";

// The heading's 32 pixels (its 6 pixel padding counted in, by border-box) and the figure's top of
// 32 pixels belong together: change one and the other must follow. kPanelsBoot gives the figure
// its vexo-panels class, and sets both tops anew where a list of marks not drawn stands above
// them. The stable scrollbar gutter keeps the grid's clientWidth the same when rows grow and the
// page starts to scroll, so the column count that layout chose still holds for its second run.
constexpr std::string_view kPanelsStyle = R"CSS(<style>
#vexo-heading { position: absolute; top: 0; left: 0; right: 0; height: 32px; padding: 6px 12px 0; box-sizing: border-box;
  font: 600 18px sans-serif; color: #333333; }
#vexo-figure.vexo-panels { top: 32px; display: grid; overflow-x: hidden; overflow-y: auto; scrollbar-gutter: stable; }
.vexo-panel { position: relative; min-width: 0; min-height: 0; }
</style>
)CSS";

// Each series of an option given as one object or a list of them.
template <class Visit>
void each_series(Json& option, const Visit& visit) {
    // The lookup gives an iterator into the option itself, not a copy, so what visit changes
    // through its reference is changed in the option. page_form depends on that to replace a
    // series' data in place.
    const auto found = option.find("series");
    // An option without series is left as it is and visit is not called.
    if (found == option.end()) return;
    // A lone object is treated as a list of one, the same reading the boot script uses when it
    // wraps a series that is not an array. Without this branch a large scatter given as a single
    // object would keep its long form.
    if (found->is_object()) {
        visit(*found);
    } else if (found->is_array()) {
        // The loop takes each entry by mutable reference; by value, the edits of visit would be
        // lost with the copy. visit may replace the contents of its entry but must not add or
        // remove series, which would upset the iteration.
        for (Json& one : *found) {
            // Entries that are null or of another kind are stepped over, because the visitor of
            // page_form calls value() on what it is given and that call throws on anything but an
            // object.
            if (one.is_object()) visit(one);
        }
    }
}

// Whether a value reads the same in a tooltip (a whole number as it is,
// another to four decimals) when it is kept as a 32-bit float.
bool reads_the_same_as_float(double v) {
    // The value as the page would get it back: rounded to the nearest 32-bit float, then widened
    // again. 0.5 returns unchanged, 0.1 returns as about 0.1000000015, and 1e300 is beyond a float
    // and returns as infinity.
    const auto f = static_cast<double>(static_cast<float>(v));
    // Exact survivors are settled first: 0.5, whole numbers up to 16,777,216, and the infinities,
    // which equal themselves. NaN equals nothing, itself included, so a missing value needs the
    // second test; without it one gap would push a whole column into 64-bit form.
    if (f == v || (std::isnan(v) && std::isnan(f))) return true;
    // From here on f differs from v. A whole number that changed would show another number in the
    // tooltip (16,777,217 turns into 16,777,216), so it is refused, as is a value whose float is
    // infinite. The bound of 1e11 keeps the scaled value below at most 1e15, where a double still
    // has binary digits after the point for the halfway test that follows.
    if (!std::isfinite(v) || !std::isfinite(f) || std::floor(v) == v || std::fabs(v) > 1e11) return false;
    // Four decimals become the whole part: 12.34567 gives 123456.7. Its fraction lies 0.2 from one
    // half, so it passes the next test, while 0.12345 gives 1234.5 and is refused whatever its
    // float looks like.
    const double scaled = v * 1e4;
    // (A value a hair from halfway between two texts may round either way.)
    if (std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-3) return false;
    // Both sides are compared as the whole number of ten-thousandths they round to. 0.1 gives 1000
    // against 1000.000015, both 1000, so it may be a float. 12345.6789 gives 123456789, but its
    // nearest float is about 12345.67871 and gives 123456787, so it may not.
    return std::nearbyint(scaled) == std::nearbyint(f * 1e4);
}

// The points of a 3D scatter series as columns of binary text, one a
// number of the items ({"vexoColumns": [{"vexoFloat32": text} or
// {"vexoFloat64": text}, ...], "count": n, and "sizes": {"vexoShorts":
// text, "step": s} where the items have symbol sizes}): a column is
// written as 32-bit floats where every value reads the same so
// (reads_the_same_as_float) and stays within a millionth of the column's
// span of itself, as 64-bit ones otherwise; a symbol size as a
// whole number of steps of 16 bits (the largest size / 65,535, a few
// thousandths of a pixel).
Json binary_columns(const DeferredArray& array) {
    // The number of points. It sizes every column below and is written as count, against which the
    // page checks each decoded column's length.
    const std::size_t n = array.size();
    // Numbers per point, the symbol size counted in where the array is sized. The caller must make
    // sure it is above zero: a sized array of width 0 would make width - 1 wrap round to a huge
    // count of columns further down.
    const std::size_t width = array.width();
    // The items arrive point by point and are needed number by number, so they are turned round
    // here: columns[k][i] is number k of point i. Each column is allocated at its full length up
    // front, since the blocks below write into them at the same time and nothing may move while
    // they do.
    std::vector<std::vector<double>> columns(width, std::vector<double>(n));
    // Each call handles the points from begin up to but not including end, and writes those rows
    // alone. Calls for separate ranges therefore touch separate elements of the shared columns and
    // need no lock. Anything added to this body must keep to its own rows.
    parallel_blocks(n, 1 << 16, [&](std::size_t begin, std::size_t end) {
        // One scratch row for each block, inside the body on purpose: shared between blocks, it
        // would be overwritten by another thread between being filled and being copied out.
        std::vector<double> item(width);
        for (std::size_t i = begin; i < end; ++i) {
            // Puts the numbers of point i into the scratch row, which has to have room for width
            // of them. Going through numbers() avoids building a Json value for each point.
            array.numbers(i, item.data());
            // Spreads the row over the columns. For a point (1, 2, 3) with size 8, the four
            // columns get 1, 2, 3 and 8 at row i, the size in the last one.
            for (std::size_t k = 0; k < width; ++k) columns[k][i] = item[k];
        }
    });
    // In a sized array the last column holds the symbol sizes and is no coordinate. With x, y, z,
    // a value and a size, width is 5 and value_columns is 4, so columns 0 to 3 are written as
    // values and column 4 goes to sizes. Without sizes the two are equal, and no index k below
    // ever reaches value_columns.
    const std::size_t value_columns = array.sized() ? width - 1 : width;
    // One slot for each value column, made before the parallel work starts. Each task fills the
    // slot of its own index, so the columns come out in the order of the dimensions whichever task
    // ends first.
    std::vector<Json> written(value_columns);
    // Written by the one task whose index equals value_columns and read after parallel_for is
    // done, so it is shared without a lock. It stays null for an array without sizes, and is then
    // not put into the result.
    Json sizes = nullptr;
    // One task for each column: every column is scanned and encoded independently of the others,
    // each one choosing between 32 and 64 bits by its own values.
    parallel_for(width, [&](std::size_t k) {
        const std::vector<double>& values = columns[k];
        // The size column takes another road than the values: 16 bits a point instead of 32 or 64,
        // since a symbol size needs far less precision than a position.
        if (k == value_columns) {
            // Starting from zero means that negative sizes do not count towards the largest, and
            // that a column with no positive finite size leaves zero here, which the choice of
            // step below looks for.
            double largest = 0;
            for (const double s : values) {
                // An infinite size would make the step infinite and turn every other size into
                // zero steps, so it is passed over, as NaN is.
                if (std::isfinite(s)) largest = std::max(largest, s);
            }
            // The unit in which sizes are counted. With a largest size of 20 it is 20 / 65535,
            // about 0.000305; a size of 5 then takes 16,384 steps and reads back as about 5.00008.
            // Where no size is positive the step is 1, which avoids a division by zero and changes
            // nothing, as the steps are then 0 or the mark for no size.
            const double step = largest > 0 ? largest / 65535.0 : 1.0;
            // (A size that is no number stays none: 65,535 steps and more.)
            std::vector<std::uint8_t> bytes(2 * n);
            // Two bytes a point, in the order of the points: the page looks up a size by the
            // point's dataIndex, so no point may be left out, not even one without a size.
            for (std::size_t i = 0; i < n; ++i) {
                // The size of point i as the array gave it, which may be NaN, infinite, zero or
                // negative; the expression below gives each of these a count of steps.
                const double s = values[i];
                // 65,535 is kept back as the mark for no size, which the page answers with the
                // series' own symbolSize. A real size therefore stops at 65,534: the largest size
                // comes to 65,535 steps, is cut by one, and with a largest of 20 reads back as
                // about 19.9997. Zero and negative sizes become 0, while NaN and infinities become
                // the mark. All results lie between 0 and 65,535, so the narrowing loses nothing.
                const auto steps = static_cast<std::uint16_t>(
                    std::isfinite(s) && s > 0 ? std::min(65534.0, std::nearbyint(s / step)) : std::isfinite(s) ? 0 : 65535);
                // The low byte goes first, written by shifts and masks so that the text is the
                // same whatever the byte order of the machine making it. 16,384 steps, 0x4000,
                // become the bytes 0x00 and 0x40. The page's decodeShorts has to read them in this
                // order.
                bytes[2 * i] = static_cast<std::uint8_t>(steps & 0xFFU);
                // The high byte. Since steps has 16 bits, the shift leaves at most 255 and the
                // cast cuts nothing off.
                bytes[2 * i + 1] = static_cast<std::uint8_t>(steps >> 8);
            }
            // The step travels with the counts because the page needs it to get back to pixels: it
            // multiplies each count by this number. The braces make an object of two named
            // members, the shape the page looks for under sizes.
            sizes = {{"vexoShorts", detail::binary_text(bytes)}, {"step", step}};
            // Ends this column's task alone, not binary_columns. It keeps the sizes away from the
            // code below, which would index written one past its last slot.
            return;
        }
        // (And stands where it stood, within a millionth of the column's
        // span: values near 1e-300 are no 32-bit floats at all.)
        double lo = INFINITY, hi = -INFINITY;
        // The span is taken over the finite values. One infinity would make it infinite and the
        // tolerance with it, and then the second test for floats would let everything through.
        for (const double v : values) {
            // NaN is kept out as well. A column with no finite value leaves lo and hi as they
            // began, with hi below lo, which the next step reads as no span.
            if (std::isfinite(v)) {
                // With a NaN ruled out just before, the order of the arguments to min and max does
                // not matter.
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        // How far a point may move by being kept as a float: a millionth of what the column spans,
        // which is far less than a pixel in a plot of ordinary size. A column from 0 to 1000
        // allows 0.001. A column of one repeated value, or of no finite value, allows nothing, so
        // that values such as 0.1 repeated are then written in 64 bits.
        const double room = hi > lo ? 1e-6 * (hi - lo) : 0.0;
        // One value that does not survive sends the whole column to 64 bits, as the page decodes a
        // column in one way throughout. A column without points passes, all_of being true of an
        // empty range, and is written as an empty list of floats.
        const bool doubles = !std::all_of(values.begin(), values.end(), [room](double v) {
            // The same round trip as in reads_the_same_as_float, needed here again because the
            // distance moved is measured, not just the text compared.
            const auto f = static_cast<double>(static_cast<float>(v));
            // Two separate conditions have to hold: the tooltip's text and the place in the plot.
            // Values near 1e-300 show why the first is not enough: as floats they are 0, and both
            // read as 0 to four decimals, but the move is as large as the values themselves and
            // exceeds a millionth of their span. NaN is let through by name, since its distance is
            // NaN and compares false.
            return reads_the_same_as_float(v) && (f == v || std::isnan(v) || std::fabs(f - v) <= room);
        });
        Json column = Json::object();
        // The member's name tells the page how to decode the text: it tries vexoFloat64 first and
        // takes vexoFloat32 otherwise. The name and the flag given to binary_text come from the
        // same bool, so they cannot disagree. The values are handed over by a function of the
        // index, and any narrowing to floats happens inside binary_text.
        column[doubles ? "vexoFloat64" : "vexoFloat32"] =
            detail::binary_text(n, doubles, [&values](std::size_t i) { return values[i]; });
        // The move spares a copy of what may be megabytes of text. The slot belongs to this task,
        // so no other thread looks at it.
        written[k] = std::move(column);
    });
    // Put together after parallel_for has returned, when all the columns and the sizes have been
    // filled in by their tasks.
    Json out = Json::object();
    // The order is the meaning: the page names the columns x, y, z, then value, value0, value1 and
    // so on where the series states no dimensions. It interleaves them by their position, so value
    // i * width + d of the typed array comes from column d.
    out["vexoColumns"] = Json(std::move(written));
    // The page throws an error when a decoded column has another length than this count, so a text
    // cut short shows itself instead of drawing points at wrong places.
    out["count"] = n;
    // The key is left out when there are no sizes. The page then keeps symbolSize as the option
    // states it; with the key, symbolSize becomes a function reading each point's own.
    if (array.sized()) out["sizes"] = std::move(sizes);
    return out;
}

// The option as its page writes it: the points of a large scatter series
// (and the lines of parallel coordinates) left to `deferred` as lists of
// numbers are written as one flat list ({"vexoFlat": [x0, y0, x1, y1,
// ...], "width": 2}), which the page reads into the typed array ECharts
// takes for a large series; the points of a
// 3D scatter as columns of binary text (binary_columns), a quarter of the
// text of their numbers.
Json page_form(const Json& option, const DeferredArrays* deferred) {
    // With no deferred arrays the option goes out as it came, treemap nodes included, since the
    // flat tree form is applied after this line. The boot script copes with both, because it
    // rebuilds data only where it finds one of the vexo keys. In either case the result is a new
    // value and the caller's option is untouched.
    if (deferred == nullptr || !option.is_object()) return option;
    // A treemap's nodes are written as flat columns (detail::flat_tree),
    // made from the option's own: they are not copied first.
    Json out = detail::with_flat_trees(option);
    // Works on out, the copy, and replaces a series' data member in place. The visitor returns
    // early wherever a series has nothing to convert, which leaves that series as with_flat_trees
    // gave it.
    each_series(out, [&](Json& series) {
        // A null Json as the default keeps the comparison in Json: a type that is absent, or is no
        // string, simply compares unequal. A std::string default would throw on a type of another
        // kind.
        if (series.value("type", Json()) == "scatter3D") {
            // An iterator into the series itself, so that the assignment further down replaces the
            // data where it stands.
            const auto data = series.find("data");
            // The series may have no data, and data written out in the option is not known to
            // deferred; both come out as a null pointer here and are left alone. Such points are
            // then drawn from the ordinary list.
            const DeferredArray* array = data == series.end() ? nullptr : deferred->find(*data);
            // Width must be above zero because binary_columns subtracts one from it for a sized
            // array. The right side is computed in full before it is assigned, so the member that
            // served to find the array is overwritten after its last use.
            if (array != nullptr && array->width() > 0) *data = binary_columns(*array);
            // A 3D scatter is done here whether it was converted or not, and must not go on to the
            // flat list below, which the page reads as x and y pairs by default.
            return;
        }
        // Read as Json again for the same reason as above: an unusual type compares unequal
        // instead of throwing.
        const Json type = series.value("type", Json());
        // A plain scatter is converted when it says large is true, and parallel axes whatever
        // their size. A scatter that is not large keeps its list of items, since the flat form
        // holds numbers alone and has no room for a style or a name on a single point. large is
        // compared as Json, so an absent or null one counts as not large.
        if (!(type == "scatter" && series.value("large", Json()) == true) && type != "parallel") return;
        const auto data = series.find("data");
        // Nothing to flatten, and the iterator may not be read when it is the end.
        if (data == series.end()) return;
        const DeferredArray* array = deferred->find(*data);
        // Data that was not deferred is already spelled out in the option and stays as it is; the
        // page draws it without the flat form.
        if (array == nullptr) return;
        // Asked before anything in the series is changed, so that a refusal in the next line
        // leaves the data exactly as it was.
        Json flat = deferred->flat(*data);
        // flat() may give something that is no flat list; the series then keeps its former data,
        // and page_html, which gets the same deferred arrays, has it to write.
        if (!DeferredArrays::is_flat(flat)) return;
        Json form = Json::object();
        // The numbers stand point after point, and the page copies them into one Float64Array,
        // turning null into NaN. For the points (1, 2) and (3, null) the list is 1, 2, 3, null.
        form["vexoFlat"] = std::move(flat);
        // The stride by which the page cuts the list, and its way to name dimensions where the
        // series has none: a width of 4 gives x, y, value and value0 for a scatter, and dim0 to
        // dim3 for parallel axes. The number of points is not written, as it is the list's length
        // divided by this.
        form["width"] = array->width();
        *data = std::move(form);
    });
    // The result still refers to any deferred data that was not converted, so whoever writes it
    // out needs the same deferred arrays that were passed in here.
    return out;
}

}  // namespace

// The script text that defines panelBoxMissing, for callers that build a page of their own; it
// expects a global echarts and a chart that has been laid out. Its result is the largest shortage
// found, in pixels, and zero when nothing is short. A treemap 60 pixels high lacks 140 of 200. A
// pie of radius 60 in a box 200 high and wider than that needs (200 - 120) * 200 / 120, about 133.
// A Sankey column of 15 nodes raises the least height from 200 to 300.
std::string panel_box_missing_js() { return std::string(kPanelBoxMissing); }

// The script text that defines labelNumbers. That function does not draw: it writes formatter
// functions into the payload, so a page has to call it after the chart object exists and before
// setOption takes the payload, as the boot script does. The formatters look up the axis's scale
// when a label is made, because the tick interval is not known until the chart is laid out.
std::string number_labels_js() {
    // JS_NUMBER_TEXT goes in front because the formatters of kNumberLabels call _numberText, which
    // kNumberLabels does not define. The line break keeps the two texts from running into one
    // line.
    return "    " + std::string(JS_NUMBER_TEXT) + "\n" + std::string(kNumberLabels);
}

// Lists which axes and colour keys get the page's number labels, as plain data, since JSON cannot
// carry functions; labelNumbers turns each entry into one. An axis entry is [key, index, dimension
// or null] and a key entry is [index, step, reach]. An option with one value x axis and a
// continuous visualMap from 0 to 100 gives axes [["xAxis", 0, null]] and keys [[0, 25, 100]].
// Series and their data are not looked at, so the plan can be made before or after page_form.
Json number_label_plan(const Json& option) {
    // Both lists exist from the start, so the pushes below always meet an array and the page gets
    // two lists even when they are empty.
    Json plan = {{"axes", Json::array()}, {"keys", Json::array()}};
    // For anything that is no object the plan stays empty, and the page then sets no formatters.
    // The code below calls contains and value on parts of the option and relies on this.
    if (!option.is_object()) return plan;
    // The number is the axis's place in the [x, y, z] point that a 3D box hands to its pointer
    // label, so zAxis3D reads point[2]. A -1 marks an axis whose pointer label receives one params
    // object instead; it leaves here as null, and labelNumbers tells the two apart by its type. A
    // key added here must be one that both the payload and ECharts' getComponent know by that
    // name.
    static constexpr std::array<std::pair<std::string_view, int>, 9> kAxes = {{{"xAxis", -1},
                                                                             {"yAxis", -1},
                                                                             {"radiusAxis", -1},
                                                                             {"angleAxis", -1},
                                                                             {"singleAxis", -1},
                                                                             {"parallelAxis", -1},
                                                                             {"xAxis3D", 0},
                                                                             {"yAxis3D", 1},
                                                                             {"zAxis3D", 2}}};
    // Each object of a key given as one object or a list, with its index.
    const auto each = [&option](std::string_view key, const auto& visit) {
        // The string_view is made into a std::string for the lookup. The lambda holds the option
        // by reference and is used inside this function alone, so the reference does not outlive
        // it.
        const auto found = option.find(std::string(key));
        if (found == option.end()) return;
        // A component given as one object is ECharts' component number 0, and componentOf in the
        // page returns that object for it. A null or a plain value under the key is passed over.
        if (!found->is_array()) {
            if (found->is_object()) visit(*found, 0);
            return;
        }
        // The index is the place in the list, counting the entries that are skipped: in [null,
        // {...}] the object is number 1. The page looks it up again with list[index] and asks
        // ECharts for the component of that number, so counting the objects alone would label the
        // wrong axis.
        for (std::size_t i = 0; i < found->size(); ++i) {
            // visit calls value() and contains() on what it gets, and value() throws on anything
            // but an object, so other entries end here.
            if ((*found)[i].is_object()) visit((*found)[i], static_cast<std::int64_t>(i));
        }
    };
    // Decides whether the page may put its own formatter in place. It may where there is none,
    // where it is null, or where it is, letter for letter, the one the engine wrote; a formatter
    // that came from the user's option differs from that text and stays.
    const auto engine_or_none = [](const Json& owner, std::string_view key, const std::string& engine) {
        const auto found = owner.find(std::string(key));
        // is_string has to come before get_ref, which throws on any other type. get_ref compares
        // the text where it lies, without a copy.
        return found == owner.end() || found->is_null() || (found->is_string() && found->get_ref<const std::string&>() == engine);
    };
    // Made once, ahead of the loop, as every axis is compared with the same text. It has to be the
    // exact string the themes write into an option: if the two came apart, engine formatters would
    // look like a user's and keep the older labels.
    const std::string axis_formatter(themes::ECHARTS_AXIS_NUMBER_FORMATTER_JS);
    for (const auto& entry : kAxes) {
        const auto& key = entry.first;
        const auto dimension = entry.second;
        // Runs once for each axis under this key. An axis that gets past both tests below adds one
        // entry, so the plan lists axes by kind in the order of kAxes, and by index within a kind.
        each(key, [&](const Json& axis, std::int64_t index) {
            // Kept as Json because an absent type has its own meaning in the next test, and a null
            // tells it apart from every type that is stated.
            const Json type = axis.value("type", Json());
            // An axis counts as numeric when it says value, or when it states no type and has no
            // data: ECharts takes an untyped axis with data for categories and one without for
            // values. Axes of type category, time and log are left out and keep the labels ECharts
            // gives them.
            if (!(type == "value" || (type.is_null() && !axis.contains("data")))) return;
            const auto label = axis.find("axisLabel");
            // An axisLabel that is absent or no object does not rule the axis out, as labelNumbers
            // makes an object of it before it sets the formatter. Only a formatter that is not the
            // engine's own keeps the axis off the plan.
            if (label != axis.end() && label->is_object() && !engine_or_none(*label, "formatter", axis_formatter)) return;
            // The dimension is written as null for a plane axis instead of -1, so that the page's
            // test for a number picks the right form of pointer label: the point of a 3D box with
            // a number, a params object without.
            plan["axes"].push_back(Json::array({key, index, dimension < 0 ? Json() : Json(dimension)}));
        });
    }
    // Colour keys follow their own rules: whether one is continuous may have to be worked out, and
    // the step of its labels is settled here, not read from a scale in the page.
    each("visualMap", [&](const Json& key, std::int64_t index) {
        const Json type = key.value("type", Json());
        // A visualMap without a type is continuous or cut into pieces depending on its other
        // settings, and the labels planned here suit the continuous kind. The few lines below
        // repeat that choice, so they have to match the ECharts version the page loads.
        if (type.is_null()) {
            // ECharts' own choice for a key without a type.
            const Json pieces = key.value("pieces", Json());
            // Read as Json so that a splitNumber that is absent or no number falls through to no
            // split, without an exception.
            const Json split = key.value("splitNumber", Json());
            // A list of pieces decides by itself: an empty one means no pieces, even with a
            // splitNumber beside it. Without such a list, a splitNumber above zero cuts the key
            // up.
            const bool split_up = pieces.is_array() ? !pieces.empty() : split.is_number() && split.get<double>() > 0;
            // Categories always make a key piecewise. A key that is split up is piecewise too,
            // unless calculable is true, which asks for the handles of a continuous one:
            // splitNumber 5 alone is left out, splitNumber 5 with calculable true is kept.
            if (key.contains("categories") || (split_up && key.value("calculable", Json()) != true)) return;
        } else if (type != "continuous") {
            // A stated type is taken at its word, so any type other than continuous is left to
            // ECharts' own labels.
            return;
        }
        // The engine's formatter for a key is made from the key's own settings, so the text to
        // compare with is built for each key rather than once, as it is for axes.
        if (!engine_or_none(key, "formatter", themes::echarts_key_formatter_of(key))) return;
        // The ends are read as Json, as either may be absent or no number, and that is tested
        // before they are used.
        const Json low = key.value("min", Json());
        const Json high = key.value("max", Json());
        // Both ends are needed: with one of them there is no span to take a step from, and step
        // and reach both fall to zero.
        const bool ends = low.is_number() && high.is_number();
        // A key has no ticks whose interval could be read, so a quarter of its span stands in for
        // one. From 0 to 100 that is 25; from -3 to 1 it is 1.
        double step = ends ? (high.get<double>() - low.get<double>()) / 4.0 : 0.0;
        // The span can overflow to infinity when the ends are near the largest doubles of opposite
        // sign, and is negative when min lies above max. Zero takes their place, which is also
        // what labelNumbers passes when an axis has no interval; infinity could not be written as
        // JSON.
        if (!std::isfinite(step) || step < 0) step = 0;
        // The end farther from zero, whatever its sign: from -3 to 1 it is 3. It is the same
        // measure that labelNumbers takes of an axis from its scale's extent, so keys and axes are
        // written by one rule.
        double reach = ends ? std::max(std::fabs(low.get<double>()), std::fabs(high.get<double>())) : 0.0;
        // Keeps infinity and NaN out of the plan, for which JSON has no number.
        if (!std::isfinite(reach)) reach = 0;
        // Step and reach are fixed in the plan, so a key's labels do not change when the chart is
        // resized or zoomed, whereas an axis reads its interval anew for each label.
        plan["keys"].push_back(Json::array({index, step, reach}));
    });
    return plan;
}

// Looks for what would keep the chart from being drawn and returns one sentence for each finding,
// or an empty list when it finds none. Two things are tested: a null item in a boxplot or
// candlestick series, and a value axis whose data spans more than the largest double. The option
// is read, not changed. Data that does not stand in the option as a list is passed over by the
// first test.
std::vector<std::string> undrawable_parts(const Json& option) {
    std::vector<std::string> out;
    // Without series there are no items to test and no values to give an axis its extent, so both
    // checks can be left out. The line also guards the next one.
    if (!option.is_object() || !option.contains("series")) return out;
    // operator[] on a const Json does not add a key that is absent but requires it to be there,
    // which the contains above has made sure of.
    const Json& all = option["series"];
    // (The series looked at where they are: a copy of a treemap's nodes
    // took longer than the whole check.)
    std::vector<const Json*> listed;
    // The pointers lead into option, which is const here and outlives the list, so they stay valid
    // for the whole function.
    if (all.is_array()) {
        // Taken by reference on purpose: the address of a loop variable that was a copy would
        // point to nothing after its turn.
        for (const Json& one : all) listed.push_back(&one);
    } else {
        // A single series becomes a list of one, so that the loop below has one shape to deal
        // with. If it is no object, the loop skips it.
        listed.push_back(&all);
    }
    // The name every sentence starts with: the chart 'Sales' when the title's text is Sales,
    // otherwise just the chart. The tests run from the outside in, each making the next one valid,
    // so a title given as a list or without a text falls to the plain form.
    const std::string chart = option.contains("title") && option["title"].is_object() && option["title"].contains("text") &&
                                      option["title"]["text"].is_string()
                                  ? "the chart '" + option["title"]["text"].get<std::string>() + "'"
                                  : std::string("the chart");
    // Each series is tested for itself, and several of them may each add a sentence.
    for (const Json* one : listed) {
        const Json& series = *one;
        // Stops at series that are no objects and at data that is no list, such as an object
        // standing for data kept elsewhere: the loop below indexes by position, which an object
        // does not allow.
        if (!series.is_object() || !series.contains("data") || !series["data"].is_array()) continue;
        const std::string type = series.value("type", "");
        // The two kinds whose items are lists of several numbers for each category. Null items in
        // other kinds of series are not reported here.
        if (type != "boxplot" && type != "candlestick") continue;
        const Json& data = series["data"];
        // Runs through the items in their order, so the number in the sentence is that of the
        // first null one.
        for (std::size_t i = 0; i < data.size(); ++i) {
            // The test is for null alone: an item of "-", which ECharts takes for a category
            // without a value, is a string and passes.
            if (!data[i].is_null()) continue;
            // Items are counted from one for the reader, so index 0 is called item 1. The name is
            // first fetched as Json and tested, as asking for a string outright throws when the
            // name is a number; such a name, or none, is shown as two quotes with nothing between.
            out.push_back(fmt::format("{} cannot be drawn: item {} of its {} series '{}' is null, where ECharts takes "
                                      "\"-\" for a category without one",
                                      chart, i + 1, type, series.value("name", Json("")).is_string() ? series.value("name", "") : ""));
            // One sentence a series is enough, and the loop ends at the first null item: a series
            // with a thousand of them would otherwise fill the list.
            break;
        }
    }
    // The page refuses a value axis (without stated ends) whose values
    // span beyond the largest double.
    for (const char* key : {"xAxis", "yAxis"}) {
        // The option itself is known to be an object by now. A chart without this axis, a pie for
        // example, has nothing to test and goes on to the next key.
        const auto axes = option.find(key);
        if (axes == option.end()) continue;
        // Brings an axis given as one object into a list of one, so that the position in the list
        // is the axis index in both cases. This copies the axes, not the series, so it stays
        // cheap.
        const Json list = axes->is_array() ? *axes : Json::array({*axes});
        // The position doubles as the axis index that series refer to by xAxisIndex or yAxisIndex,
        // so entries that are skipped still have to be counted.
        for (std::size_t index = 0; index < list.size(); ++index) {
            const Json& axis = list[index];
            // An axis with a stated end is left out, since it is then not fitted to the data and
            // the page does not test it either. Axes of categories and others that are not of type
            // value have no such span.
            if (!axis.is_object() || axis.value("type", "") != "value" || axis.contains("min") || axis.contains("max")) continue;
            // An empty range to start with, lo above hi, which stays that way when no series draws
            // on this axis. The test after the loop relies on telling this apart from a real
            // extent.
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            // series_extents works from the whole option and names each extent by its axis key and
            // index, so this loop picks out the one that belongs to the axis at hand.
            for (const AxisExtent& e : series_extents(option)) {
                // Key and index both have to agree: x axis 1 and y axis 1 carry the same number,
                // and a chart may have several of each. The comma makes the two assignments one
                // statement under the if.
                if (e.key == key && e.index == index) lo = e.lo, hi = e.hi;
            }
            // Each end may be finite while their distance is not: from -1e308 to 1e308 it is
            // 2e308, beyond the largest double of about 1.8e308, and becomes infinity. The first
            // condition is needed because the untouched range also gives an infinite difference,
            // minus infinity, and an axis without data would be reported.
            if (lo <= hi && std::isinf(hi - lo)) {
                // Says the same as the error the page itself throws for such an axis, with the
                // chart's name in front, so the reader learns of it without opening the page. The
                // ends are written with format_g, as values near 1e308 spelled out would run to
                // some 300 digits.
                out.push_back(fmt::format("{} cannot be drawn: the values on its {} run from {} to {}, a span beyond the "
                                          "largest number \u2014 leave out the extreme rows, or rescale the field",
                                          chart, std::string(key) == "xAxis" ? "x axis" : "y axis", format_g(lo), format_g(hi)));
            }
        }
    }
    return out;
}

// Writes the page of one option and returns the path of its figure.html. The plan and the compact
// data are both made from the option as given, which is not changed. The deferred arrays are used
// twice, by page_form to rewrite what it can and by page_html, which also gets the payload; both
// must be given the same ones. not_drawn is passed through to page_html.
std::filesystem::path write_echarts_page(const WriteFolder& dir, const Json& option, std::string_view title,
                                         const PageAssets& assets, const DeferredArrays* deferred,
                                         const std::vector<std::string>& not_drawn) {
    // The script files go into the folder before the page is written, so that an error while
    // copying them leaves no page behind that would look for them.
    detail::copy_bundles(dir, assets, echarts_bundles());
    // The script text comes in two parts: the definitions, then one call. The call has to stand
    // last, because drawChart is a variable that holds its function only once the assignment has
    // run. The names figure, payload and vexoOk are not defined in this text and have to be there
    // in the page around it. The plan is written straight into the call as a literal, and the
    // script falls back to an empty one if it were null.
    const std::string boot =
        draw_chart_function() + "    drawChart(figure, payload, vexoOk, " + script_json(number_label_plan(option)) + ");";
    // page_html returns the page as a list of texts, which go to write_pieces as they are; joining
    // them first would hold a page of a million points in memory twice.
    dir.write_pieces("figure.html",
                     detail::page_html(title, echarts_bundles(), page_form(option, deferred), boot, deferred, not_drawn));
    // The name must stay the same as the one given to write_pieces just above.
    return dir.path() / "figure.html";
}

// Writes one page with a chart for each option, under a heading. It differs from the single page
// in three ways: the payload is an object of a title and a list of panels, the plans are a list
// read by the panel's index, and a style block is added to the head. Each panel is drawn by the
// same drawChart as a single figure, so a change there reaches both kinds of page. An empty list
// still gives a page, with the heading alone and the status set at once.
std::filesystem::path write_echarts_panels_page(const WriteFolder& dir, const std::vector<Json>& panels,
                                                std::string_view title, const PageAssets& assets,
                                                const DeferredArrays* deferred,
                                                const std::vector<std::string>& not_drawn) {
    detail::copy_bundles(dir, assets, echarts_bundles());
    // The shape kPanelsBoot expects: title for the heading and panels for the cells. It is no
    // ECharts option itself, and each panel within it is one.
    Json payload = Json::object();
    // Used a second time next to the title given to page_html: this copy is what the script puts
    // into the heading above the grid, as text and not as HTML.
    payload["title"] = std::string(title);
    // Copies the options, so that the rewriting below works on the payload and leaves the caller's
    // panels as they were.
    payload["panels"] = Json(panels);
    Json plans = Json::array();
    // Every panel adds a plan, even one without an axis or a key to label, since the page pairs
    // them by position with plans[i]. Leaving out an empty one would give the panels after it the
    // labels of their neighbours.
    for (const Json& panel : panels) plans.push_back(number_label_plan(panel));
    // page_form looks for series at the top of what it is given, so it has to be called on each
    // panel; called on the payload as a whole it would find none and convert nothing. The new
    // value is complete before it replaces the panel it was read from.
    for (Json& panel : payload["panels"]) panel = page_form(panel, deferred);
    // kPanelsBoot runs as soon as it is reached and uses drawChart, plans and panelBoxMissing, so
    // all three have to be assigned before it. Unlike the single page, no call is added here:
    // kPanelsBoot makes one for each panel and says ok after the last of them is drawn.
    const std::string boot =
        draw_chart_function() + "    var plans = " + script_json(plans) + ";\n" + std::string(kPanelBoxMissing) +
        std::string(kPanelsBoot);
    // Not const, because the style is still to be inserted into the first of the texts. As on the
    // single page, page_html gets the deferred arrays for the data page_form left in place.
    std::vector<std::string> page = detail::page_html(title, echarts_bundles(), payload, boot, deferred, not_drawn);
    // The panels' own style follows the page's.
    const std::size_t head = page.front().find("</head>");
    // Insertion right before the closing head tag puts these rules after the page's own, so they
    // win where both weigh the same. The search covers the first piece alone, which therefore has
    // to hold the whole head. The test matters because insert throws when given npos as a
    // position; the page is then written without the panel style.
    if (head != std::string::npos) page.front().insert(head, kPanelsStyle);
    // Comes after the insertion, as the pieces are written as they stand at this moment.
    dir.write_pieces("figure.html", page);
    // The same file name as for a single chart, so a folder holds one or the other and callers can
    // treat both alike.
    return dir.path() / "figure.html";
}

// The short form for a caller with nothing but a path and an option: it has no deferred arrays or
// list of marks to hand over, and the defaults of the longer form take their place. Data must then
// stand in the option itself.
std::filesystem::path write_echarts_page(const std::filesystem::path& dir, const Json& option, std::string_view title,
                                         const PageAssets& assets) {
    // The folder object is a temporary that lives until this whole expression is done, so it is
    // there for the full length of the write and is gone when the path, a value of its own,
    // reaches the caller. Missing::Create asks for a folder that does not exist yet to be made.
    return write_echarts_page(WriteFolder(dir, WriteFolder::Missing::Create, WriteFolder::Owner::Own), option, title, assets);
}

}  // namespace vexo::builder
