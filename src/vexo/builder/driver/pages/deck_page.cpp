// map.html: deck.gl layers through deck.gl's JSON converter, without a base
// map (the machines that open it may be offline).
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/driver/deckbuilder.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/pages/page_parts.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder {

namespace {

// Names the two library files the map page needs, each with its source path and the name it is
// written under. write_deck_page hands the same list to copy_bundles and to page_html, so the
// files copied and the files the page is built around cannot drift apart. The boot script throws
// "deck.gl did not load" unless it finds both deck.Deck and deck.JSONConverter, so neither entry
// can be dropped alone.
const std::vector<detail::Bundle>& deck_bundles() {
    // Built on the first call and kept for the life of the program, which is why a reference can
    // be returned and held by callers. C++ makes the first construction of a local static happen
    // once even when several threads arrive together.
    static const std::vector<detail::Bundle> bundles = {
        {"deck.gl/dist.min.js", "deck.gl.min.js"},
        {"@deck.gl/json/dist.min.js", "deck.gl-json.min.js"},
    };
    return bundles;
}

// The converter knows the layer classes only, so "@@type" can name nothing
// else. Layer data stay out of the conversion (no record text is read as an
// "@@" expression) and are handed to the made layer as they are.
constexpr std::string_view kDeckBoot = R"JS(    if (typeof deck === 'undefined' || !deck.Deck || !deck.JSONConverter) throw new Error('deck.gl did not load');
    var classes = {};
    Object.keys(deck).forEach(function (name) {
      if (/Layer$/.test(name) && typeof deck[name] === 'function') classes[name] = deck[name];
    });
    // A heat layer whose places each stand for several points ("getCount":
    // how many; 1 each without it, which draws as deck.gl's own layer).
    // Its weight pass adds a place's weight times its count, and its count
    // where deck.gl's adds 1 (the alpha channel, which MEAN divides by): a
    // MEAN is then over the points, each place's value weighed by its count.
    if (typeof deck.HeatmapLayer === 'function') {
      var declared = 'in float weights;';
      var weighed = 'weightsTexture = vec4(weights * weight.weightsScale, 0., 0., 1.);';
      var CountedHeatmapLayer = class extends deck.HeatmapLayer {
        _setupAttributes() {
          if (this.context.device.type === 'webgpu') throw new Error('the heat layer draws its counts on WebGL only');
          super._setupAttributes();
          this.getAttributeManager().add({counts: {size: 1, accessor: 'getCount'}});
        }
        _createWeightsTransform(shaders) {
          var vs = shaders && shaders.vs;
          if (typeof vs !== 'string' || vs.indexOf(declared) < 0 || vs.indexOf(weighed) < 0) {
            throw new Error('the heat layer cannot weigh its places by their counts: deck.gl\'s weight pass is not ' +
                            'the one of the version this page was written for');
          }
          vs = vs.replace(declared, declared + '\nin float counts;')
            .replace(weighed, 'weightsTexture = vec4(weights * counts * weight.weightsScale, 0., 0., counts);');
          return super._createWeightsTransform(Object.assign({}, shaders, {vs: vs}));
        }
      };
      CountedHeatmapLayer.layerName = 'HeatmapLayer';
      CountedHeatmapLayer.defaultProps = {getCount: {type: 'accessor', value: 1}};
      classes.HeatmapLayer = CountedHeatmapLayer;
    }
    var converter = new deck.JSONConverter({configuration: {classes: classes}});
    // The theme's colours and font: the page's background, and the title
    // box's (a colour that is not a plain CSS colour is not taken).
    var page = payload.page || {};
    var colour = function (value, fallback) {
      return typeof value === 'string' && /^(#[0-9a-fA-F]{3,8}|rgba?\([0-9., ]+\))$/.test(value) ? value : fallback;
    };
    document.body.style.background = colour(page.background, document.body.style.background);
    // The page's title over the map's upper left corner, as text, and
    // under it the notes of what the layers draw faintly.
    var topLeft = document.createElement('div');
    topLeft.style.cssText = 'position:absolute;left:12px;top:10px;z-index:2;display:flex;flex-direction:column;' +
      'align-items:flex-start;gap:4px;max-width:45%;';
    topLeft.style.color = colour(page.text, '#222');
    topLeft.style.fontFamily = typeof page.font === 'string' ? page.font : 'sans-serif';
    document.body.appendChild(topLeft);
    var panelled = function (element) {
      element.style.padding = '3px 8px';
      element.style.borderRadius = '4px';
      element.style.background = colour(page.panel, 'rgba(255,255,255,0.85)');
      topLeft.appendChild(element);
      return element;
    };
    if (document.title) {
      var heading = panelled(document.createElement('div'));
      heading.id = 'vexo-title';
      heading.style.fontWeight = 'bold';
      heading.style.fontSize = '16px';
      heading.textContent = document.title;
    }
    // What the layers left out of their data, one line each, as text.
    (Array.isArray(page.notes) ? page.notes : []).forEach(function (text) {
      if (typeof text !== 'string') return;
      var line = panelled(document.createElement('div'));
      line.className = 'vexo-note';
      line.style.fontSize = '12px';
      line.style.maxWidth = '480px';
      line.textContent = text;
    });
    // The first view: the places' box fitted to the page's own size as the
    // engine fits it to 800 x 600 (a tenth to spare, centred on the box as
    // the map draws it), at the zoom that just holds it.
    var view = Object.assign({}, payload.viewState);
    var box = payload.viewBox;
    if (box && [box.west, box.south, box.east, box.north].every(isFinite)) {
      var mercator = function (lat) {
        var phi = Math.max(-89.9, Math.min(89.9, lat)) * Math.PI / 180;
        return Math.log(Math.tan(Math.PI / 4 + phi / 2)) * 180 / Math.PI;
      };
      var width = figure.clientWidth || 800, height = figure.clientHeight || 600;
      var spanX = box.east - box.west, low = mercator(box.south), high = mercator(box.north);
      var fit = Math.min(spanX > 0 ? 0.9 * width * 360 / (512 * spanX) : Infinity,
                         high > low ? 0.9 * height * 360 / (512 * (high - low)) : Infinity);
      if (isFinite(fit)) view.zoom = Math.max(0, Math.min(20, Math.log2(fit)));
      view.latitude = box.south === box.north ? box.south
        : (2 * Math.atan(Math.exp((low + high) / 2 * Math.PI / 180)) - Math.PI / 2) * 180 / Math.PI;
      var middle = box.west + spanX / 2;
      view.longitude = ((middle + 180) % 360 + 360) % 360 - 180;
      // A view looking down at a slant (a pitch) draws the near half of
      // the box larger and the far half smaller than looking straight
      // down: the zoom is lowered until the box's corners, as that view
      // projects them, lie inside the picture (a twentieth to spare).
      if (Number(view.pitch) > 0 && typeof deck.WebMercatorViewport === 'function') {
        // (The box's ends within half a turn of the view's centre.)
        var west = middle - spanX / 2 - 360 * Math.round((middle - view.longitude) / 360), east = west + spanX;
        var corners = [[west, box.south], [east, box.south], [west, box.north], [east, box.north]];
        var inside = function (zoom) {
          var seen = new deck.WebMercatorViewport({width: width, height: height, longitude: view.longitude,
                                                   latitude: view.latitude, zoom: zoom, pitch: Number(view.pitch),
                                                   bearing: Number(view.bearing) || 0});
          return corners.every(function (corner) {
            var p = seen.project(corner);
            return p[0] >= 0.05 * width && p[0] <= 0.95 * width && p[1] >= 0.05 * height && p[1] <= 0.95 * height;
          });
        };
        for (var step = 0; step < 200 && view.zoom > 0 && !inside(view.zoom); ++step) {
          view.zoom = Math.max(0, view.zoom - 0.05);
        }
      }
    }
    // Attribute arrays written in binary form (binary_text) become the
    // typed arrays deck.gl takes.
    payload.layers.forEach(function (description) {
      var data = description.data;
      if (!data || typeof data !== 'object' || Array.isArray(data) || !data.attributes) return;
      Object.keys(data.attributes).forEach(function (name) {
        var attribute = data.attributes[name];
        if (attribute && typeof attribute.vexoFloat32 === 'string') {
          data.attributes[name] = {value: decodeFloats(attribute.vexoFloat32), size: Number(attribute.size) || 1};
        } else if (attribute && typeof attribute.vexoEvery === 'number') {
          // One value for every record, which the page fills in.
          var size = Number(attribute.size) || 1, length = Math.max(0, Math.floor(Number(data.length)) || 0);
          data.attributes[name] = {value: new Float32Array(length * size).fill(attribute.vexoEvery), size: size};
        }
      });
    });
    // The places of a layer's binary data: {value, size}, or null.
    var binaryPlaces = function (data) {
      var attribute = data && !Array.isArray(data) && data.attributes && data.attributes.getPosition;
      return attribute && attribute.value && attribute.value.length !== undefined ? attribute : null;
    };
    // A layer's places one by one, from its records or its binary data,
    // with the weight of each (the points it stands for; 1 without one):
    // the record's `weightKey` or the binary "getWeight" attribute.
    var placesOf = function (data, weightKey) {
      var binary = binaryPlaces(data);
      var weightOf = function (w) { return typeof w === 'number' && isFinite(w) ? w : 1; };
      if (binary) {
        var weights = data.attributes.getWeight;
        weights = weights && weights.value && weights.value.length !== undefined ? weights : null;
        return {count: Math.floor(binary.value.length / binary.size),
                at: function (i) { return [binary.value[i * binary.size], binary.value[i * binary.size + 1]]; },
                weight: function (i) { return weights ? weightOf(weights.value[i * weights.size]) : 1; }};
      }
      return {count: Array.isArray(data) ? data.length : 0,
              at: function (i) { var p = data[i] && data[i].position; return Array.isArray(p) ? p : null; },
              weight: function (i) { return weightKey && data[i] ? weightOf(data[i][weightKey]) : 1; }};
    };
    // deck.gl draws no copy of the world: each place is drawn at its
    // longitude within 180 degrees of the view's centre, so that places
    // either side of the date line lie side by side, as on the globe.
    var centre = Number(view.longitude) || 0;
    var near = function (lng) {
      var x = ((lng + 180) % 360 + 360) % 360 - 180;
      if (x < centre - 180) x += 360;
      if (x >= centre + 180) x -= 360;
      return x;
    };
    var bringNear = function (value) {
      if (Array.isArray(value)) {
        if (value.length >= 2 && typeof value[0] === 'number' && typeof value[1] === 'number') {
          if (isFinite(value[0])) value[0] = near(value[0]);
        } else {
          value.forEach(bringNear);
        }
      } else if (value !== null && typeof value === 'object') {
        Object.keys(value).forEach(function (key) { if (key !== 'properties') bringNear(value[key]); });
      }
    };
    var placeKeys = function (description) {
      var keys = ['position'];
      ['getPosition', 'getSourcePosition', 'getTargetPosition', 'getPath', 'getPolygon'].forEach(function (name) {
        var m = /^@@=([A-Za-z_][A-Za-z0-9_]*)$/.exec(String(description[name] || ''));
        if (m && keys.indexOf(m[1]) < 0) keys.push(m[1]);
      });
      return keys;
    };
    payload.layers.forEach(function (description) {
      var data = description.data;
      var places = binaryPlaces(data);
      if (places) {
        for (var i = 0; i < places.value.length; i += places.size) places.value[i] = near(places.value[i]);
      } else if (data && Array.isArray(data.features)) {
        data.features.forEach(function (feature) { if (feature) bringNear(feature.geometry); });
      } else if (Array.isArray(data)) {
        var keys = placeKeys(description);
        data.forEach(function (record) {
          if (record === null || typeof record !== 'object') return;
          keys.forEach(function (key) { if (key in record) bringNear(record[key]); });
        });
      }
    });
    // A hexagon layer that names no colours draws deck.gl's own (the six
    // colours of ColorBrewer's YlOrRd from its palest); on a page so light
    // that the palest would vanish into it (a contrast under 1.5), it draws
    // the scheme's six darkest instead, and its key shows those.
    var rgbOf = function (text) {
      var m = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.exec(String(text));
      if (!m) return null;
      var h = m[1].length === 3 ? m[1].replace(/(.)/g, '$1$1') : m[1];
      return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
    };
    var luminance = function (rgb) {
      var c = rgb.map(function (v) { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });
      return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    };
    var contrast = function (a, b) {
      var la = luminance(a), lb = luminance(b);
      return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
    };
    var hexagonColours = [[255, 255, 178], [254, 217, 118], [254, 178, 76], [253, 141, 60], [240, 59, 32], [189, 0, 38]];
    var darkerHexagonColours = [[254, 178, 76], [253, 141, 60], [252, 78, 42], [227, 26, 28], [189, 0, 38],
                                [128, 0, 38]];
    var ground = rgbOf(page.background);
    var paleGround = ground !== null && contrast(hexagonColours[0], ground) < 1.5;
    var legends = null;
    var countKeys = [];
    var layers = payload.layers.map(function (description) {
      var props = {};
      Object.keys(description).forEach(function (key) {
        if (key !== 'data' && key !== 'description') props[key] = description[key];
      });
      var legend = null;
      // A layer's "description" is the engine's HTML legend of that layer
      // (its data texts escaped by the engine); the legends are shown over
      // the map's upper right corner, one box per layer, stacked.
      if (typeof description.description === 'string' && description.description) {
        if (!legends) {
          legends = document.createElement('div');
          legends.style.cssText = 'position:absolute;right:12px;top:12px;z-index:2;' +
            'display:flex;flex-direction:column;gap:8px;';
          document.body.appendChild(legends);
        }
        legend = document.createElement('div');
        legend.className = 'vexo-legend';
        legend.innerHTML = description.description;
        legends.appendChild(legend);
        // A key of counts (a heat layer that sums points, its colours
        // relative to the densest place in view) is recounted as the view
        // changes.
        var countTicks = legend.querySelector('.vexo-count-ticks');
        if (countTicks && description['@@type'] === 'HeatmapLayer' &&
            (Array.isArray(description.data) || binaryPlaces(description.data))) {
          // A key that marks the layer's fade names the count it ends at,
          // and a note under the title tells how many points in view lie
          // where the layer draws them at under half strength.
          var fade = legend.querySelector('.vexo-fade');
          var note = legend.querySelector('.vexo-fade-note');
          if (note) {
            panelled(note).style.fontSize = '12px';
            note.style.maxWidth = '480px';
          }
          var weightKey = typeof description.getWeight === 'string' && description.getWeight.indexOf('@@=') === 0
            ? description.getWeight.slice(3) : '';
          countKeys.push({ticks: countTicks, places: placesOf(description.data, weightKey),
                          radius: Math.max(1, Number(description.radiusPixels) || 50),
                          intensity: typeof description.intensity === 'number' ? description.intensity : 1,
                          fade: fade ? Number(fade.getAttribute('data-fade')) || 0 : 0,
                          share: fade ? Number(fade.getAttribute('data-share')) || 0 : 0,
                          side: fade ? fade.getAttribute('data-side') || '' : '',
                          level: legend.querySelector('.vexo-fade-level'), note: note});
        }
      }
      var layer = converter.convert(props);
      if (!layer || typeof layer.clone !== 'function') {
        throw new Error('unknown layer type ' + JSON.stringify(description['@@type']));
      }
      var more = 'data' in description ? {data: description.data} : {};
      var swatches = legend ? legend.querySelectorAll('span[style*="flex:1"]') : [];
      if (description['@@type'] === 'HexagonLayer' && !('colorRange' in description) && paleGround) {
        more.colorRange = darkerHexagonColours;
        if (swatches.length === darkerHexagonColours.length) {
          for (var s = 0; s < swatches.length; ++s) {
            swatches[s].style.background = 'rgb(' + darkerHexagonColours[s].join(',') + ')';
          }
        }
      }
      // A key of points per hexagon takes the counts the layer's colours
      // run over, once it has counted them: the edges of its six colours.
      // A count is whole: each edge is the least count drawn in the colour
      // above it (a hexagon of c points takes colour floor((c - low) / step)
      // of the six), so the key reads 10, never 9.83.
      var binTicks = legend && legend.querySelector('.vexo-bin-ticks');
      if (binTicks && description['@@type'] === 'HexagonLayer') {
        more.onSetColorDomain = function (domain) {
          if (!Array.isArray(domain) || !isFinite(domain[0]) || !isFinite(domain[1])) return;
          var steps = swatches.length || 1, low = domain[0], high = domain[1], step = (high - low) / steps;
          binTicks.innerHTML = '';
          for (var i = 0; i <= steps; ++i) {
            var tick = document.createElement('span');
            var edge = i === 0 ? low : i === steps ? high : Math.ceil(low + step * i - 1e-9 * Math.max(1, high - low));
            tick.textContent = _numberText(Math.round(edge), Math.max(1, step), Math.max(Math.abs(low), Math.abs(high)));
            binTicks.appendChild(tick);
          }
        };
      }
      return Object.keys(more).length ? layer.clone(more) : layer;
    });
    // The densest place in view as the heat layer weighs the points (and
    // how many of the points in view lie at places under `share` of it): each
    // place weighs its weight (the points it stands for) times
    // exp(-(d / r)^2 / 0.05555) at d pixels, nothing past r; the
    // points are counted on a grid of cells r / 16 wide (at most 2^20
    // cells), then the kernel runs along x and along y, as the engine
    // counts the key it writes.
    var densestCount = function (key, viewport) {
      var r = key.radius, scale = Math.pow(2, viewport.zoom);
      // The points in view (and within r of it), in the world's pixels
      // at this zoom, y downwards.
      var bounds = viewport.getBounds();
      var corner = function (lng, lat) {
        var p = viewport.projectFlat([lng, lat]);
        return [p[0] * scale, (512 - p[1]) * scale];
      };
      var low = corner(bounds[0], bounds[3]), high = corner(bounds[2], bounds[1]);
      var xs = [], ys = [], ws = [], x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
      for (var i = 0; i < key.places.count; ++i) {
        var position = key.places.at(i);
        if (!position || !isFinite(position[0]) || !isFinite(position[1])) continue;
        var p = corner(position[0], position[1]);
        if (!(p[0] >= low[0] - r && p[0] <= high[0] + r && p[1] >= low[1] - r && p[1] <= high[1] + r)) continue;
        xs.push(p[0]);
        ys.push(p[1]);
        ws.push(key.places.weight(i));
        x0 = Math.min(x0, p[0]); x1 = Math.max(x1, p[0]);
        y0 = Math.min(y0, p[1]); y1 = Math.max(y1, p[1]);
      }
      if (!xs.length) return {best: 0, points: 0, under: 0};
      var cell = Math.max(r / 16, Math.sqrt((x1 - x0 + 2 * r) * (y1 - y0 + 2 * r) / 1048576));
      var left = Math.floor((x0 - r) / cell) * cell, top = Math.floor((y0 - r) / cell) * cell;
      var nx = Math.ceil((x1 + r - left) / cell) + 1, ny = Math.ceil((y1 + r - top) / cell) + 1;
      var counts = new Float64Array(nx * ny);
      for (var j = 0; j < xs.length; ++j) {
        var ix = Math.min(nx - 1, Math.floor((xs[j] - left) / cell));
        var iy = Math.min(ny - 1, Math.floor((ys[j] - top) / cell));
        counts[iy * nx + ix] += ws[j];
      }
      var reach = Math.floor(r / cell), kernel = [];
      for (var k = -reach; k <= reach; ++k) kernel.push(Math.exp(-Math.pow(k * cell / r, 2) / 0.05555));
      var blur = function (input, alongX) {
        var output = new Float64Array(input.length);
        for (var y = 0; y < ny; ++y) {
          for (var x = 0; x < nx; ++x) {
            var v = input[y * nx + x];
            if (v === 0) continue;
            for (var k = -reach; k <= reach; ++k) {
              var jx = alongX ? x + k : x, jy = alongX ? y : y + k;
              if (jx < 0 || jy < 0 || jx >= nx || jy >= ny) continue;
              output[jy * nx + jx] += v * kernel[k + reach];
            }
          }
        }
        return output;
      };
      var density = blur(blur(counts, true), false), best = 0;
      for (var c = 0; c < density.length; ++c) if (density[c] > best) best = density[c];
      var under = 0, level = key.share * best, inView = 0;
      for (var q = 0; q < xs.length; ++q) {
        if (!(xs[q] >= low[0] && xs[q] <= high[0] && ys[q] >= low[1] && ys[q] <= high[1])) continue;
        inView += ws[q];
        var qx = Math.min(nx - 1, Math.floor((xs[q] - left) / cell));
        var qy = Math.min(ny - 1, Math.floor((ys[q] - top) / cell));
        if (density[qy * nx + qx] < level) under += ws[q];
      }
      return {best: best, points: Math.round(inView), under: Math.round(under)};
    };
    var countedView = null, countTimer = null;
    var recount = function () {
      countTimer = null;
      var viewport = map.getViewports()[0];
      if (!viewport) return;
      countKeys.forEach(function (key) {
        var count = densestCount(key, viewport);
        var top = key.intensity > 0 ? count.best / key.intensity : 0;
        var spans = key.ticks.getElementsByTagName('span');
        for (var i = 0; i < spans.length; ++i) {
          spans[i].textContent = _numberText(top * i / Math.max(1, spans.length - 1), top / Math.max(1, spans.length - 1), top);
        }
        key.ticks.setAttribute('data-top', String(top));
        if (key.level) key.level.textContent = _numberText(top * key.fade);
        if (!(key.share > 0)) return;
        if (count.under > 0 && !key.note) {
          key.note = panelled(document.createElement('div'));
          key.note.className = 'vexo-fade-note';
          key.note.style.fontSize = '12px';
          key.note.style.maxWidth = '480px';
        }
        if (!key.note) return;
        key.note.style.display = count.under > 0 ? '' : 'none';
        key.note.textContent = count.under + ' of the ' + count.points + ' points in view lie where the layer ' +
          'draws them at under half strength (under ' + _numberText(key.share * count.best) + ' per ' + key.side +
          ' px square)';
      });
      document.body.setAttribute('data-counted', String(++counted));
    };
    var counted = 0;
    var drawn = false, renders = 0;
    var map = new deck.Deck({
      parent: figure,
      initialViewState: view,
      // The view may reach past the map's north and south edges (there is
      // no base map to run out of), so that places near the poles are
      // shown inside the view rather than at its edge.
      controller: {normalize: false},
      layers: layers,
      onError: function (failure) { vexoFail(failure); },
      onAfterRender: function () {
        var viewport = countKeys.length ? map.getViewports()[0] : null;
        if (viewport) {
          var view = [viewport.width, viewport.height, viewport.zoom, viewport.longitude, viewport.latitude,
                      viewport.pitch, viewport.bearing].join(' ');
          // Counted at once for the first view, then once the view rests.
          if (view !== countedView) {
            var first = countedView === null;
            countedView = view;
            if (countTimer) clearTimeout(countTimer);
            if (first) recount(); else countTimer = setTimeout(recount, 300);
          }
        }
        // The map says ok in the frame after a drawing that no other
        // drawing follows (a layer may draw in several passes, the heat
        // layer its weights first), once every layer has its data and
        // none waits to draw anew (the heat layer weighs its places again
        // a while after the view's first zoom).
        // (Looked at once the next frame's callbacks, the deck's drawing
        // among them, have run.)
        ++renders;
        if (drawn) return;
        var seen = renders;
        requestAnimationFrame(function () {
          setTimeout(function () {
            if (drawn || seen !== renders) return;
            var manager = map.layerManager, drawnLayers = manager && typeof manager.getLayers === 'function' ? manager.getLayers() : [];
            var loaded = drawnLayers.every(function (layer) {
              return layer.isLoaded !== false && !(layer.state && layer.state.updateTimer);
            });
            if (!loaded || (typeof map.needsRedraw === 'function' && map.needsRedraw({clearRedrawFlags: false}))) return;
            drawn = true;
            vexoOk();
          }, 0);
        });
      }
    });
    // The deck, for a host's script that moves the view.
    window.vexoDeck = map;
    // Take the new size in pixels (so the drawing buffer follows it) and
    // draw at once rather than on the next animation frame.
    window.addEventListener('resize', function () {
      map.setProps({width: figure.clientWidth, height: figure.clientHeight});
      map.redraw('window resized');
    });)JS";

// Turns the snake_case property names of a layer into the camelCase ones deck.gl reads, in one
// pass: a dropped underscore sets a flag that raises the next character. "get_fill_color" becomes
// "getFillColor" and "radius_pixels" becomes "radiusPixels". A name without underscores comes out
// unchanged, so layers that mix both spellings are accepted.
std::string camel_case(std::string_view name) {
    std::string out;
    bool upper_next = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // An underscore is dropped only between a first character and a following letter or digit.
        // A leading or trailing one is kept, and of two in a row the first is kept: "_name" and
        // "name_" stay as they are, and "a__b" becomes "a_B". The length test must stand before
        // the look at name[i + 1], which would otherwise read past the end. The casts to unsigned
        // char are needed because isalnum and toupper are undefined for negative char values.
        if (c == '_' && i > 0 && i + 1 < name.size() && std::isalnum(static_cast<unsigned char>(name[i + 1]))) {
            upper_next = true;
            continue;
        }
        // A digit has no upper case, so after an underscore it is copied as it is: "line_2d"
        // becomes "line2d". The flag is cleared after each written character, so just one
        // character is raised for each dropped underscore.
        out += upper_next ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper_next = false;
    }
    return out;
}

// Brings one layer into the form the page's JSONConverter reads: the class name under "@@type",
// property names in camelCase, and field names as "@@=" expressions. {"type": "ScatterplotLayer",
// "get_position": "position"} becomes {"@@type": "ScatterplotLayer", "getPosition":
// "@@=position"}. The input is not changed. write_binary_data looks for the converted names, so it
// has to run on the result of this method and not on the caller's layer.
Json converter_layer(const Json& layer) {
    // This also catches a null inside a list of layers: collect_layers skips null only where it
    // stands for the whole argument, so [null] ends here with an error, while null alone gives no
    // layers.
    if (!layer.is_object()) {
        throw ValueError(fmt::format("a map layer must be an object, not {}", layer.dump()));
    }
    // A layer that already has "@@type" is taken as written in the converter's own form and copied
    // whole. None of its keys are renamed and none of its strings get the "@@=" prefix, so its
    // author must have written the accessors in full.
    if (layer.contains("@@type")) return layer;
    // The class name is checked here for being present and a string, not for being a class deck.gl
    // has. An unknown name gets through to the page, whose boot script throws "unknown layer type"
    // when the converter makes no layer of it.
    const auto type = layer.find("type");
    if (type == layer.end() || !type->is_string()) {
        throw ValueError("a map layer has no \"type\" naming its deck.gl layer class");
    }
    Json out = Json::object();
    out["@@type"] = *type;
    // Only the layer's own keys are renamed. Values, the records under "data" among them, are
    // copied without looking inside, and they must be: an accessor names a record's field by its
    // original spelling, so renaming "trip_count" within the records would leave "@@=trip_count"
    // reading nothing.
    for (const auto& [key, value] : layer.items()) {
        if (key == "type") continue;
        // A string under a "get_" key is the name of a record's field, so it becomes an expression
        // evaluated for each record. Numbers, arrays and other values stay constants for the whole
        // layer: "get_radius": "size" turns into "@@=size", while "get_radius": 30 stays 30. The
        // test is on the original key, so a string under a key already spelled "getRadius" is
        // passed on without a prefix.
        const bool accessor = key.starts_with("get_") && value.is_string();
        out[camel_case(key)] = accessor ? Json("@@=" + value.get<std::string>()) : value;
    }
    return out;
}

// The layers of one layer object or of a list of them; lists inside the list
// (the several layers of one mark) are taken one by one.
void collect_layers(const Json& layers, Json& out) {
    // Flattens nested lists depth first into `out`, keeping their order, which is also the order
    // in which the page passes the layers to the deck: [a, [b, c], d] gives a, b, c, d. An empty
    // inner list adds nothing. Results are appended, so `out` may already hold layers, and the
    // first layer that cannot be converted stops the walk with its ValueError.
    if (layers.is_array()) {
        for (const Json& item : layers) {
            if (item.is_array()) {
                collect_layers(item, out);
            } else {
                out.push_back(converter_layer(item));
            }
        }
    } else if (!layers.is_null()) {
        out.push_back(converter_layer(layers));
    }
}

// {"vexoFloat32": the values as binary text (detail::binary_text),
// "size": values per record}: an attribute array the page decodes (a
// sixteenth smaller than base64).
Json float32_attribute(std::size_t count, int size, const auto& value_at) {
    // `count` is the number of floats and not of records: three places with a longitude and a
    // latitude each are a count of 6 with a size of 2. The page decodes the text into a
    // Float32Array and uses "size" as the stride from one record to the next, so a size that does
    // not divide the array as it was filled would shift each later record.
    Json out = Json::object();
    out["vexoFloat32"] = detail::binary_text(count, false, value_at);
    out["size"] = size;
    return out;
}

// The name an accessor "@@=name" reads, or "" for another accessor.
std::string accessor_key(const Json& layer, const char* accessor) {
    // An empty result has several causes: no such property, a constant such as a number, a string
    // without the "@@=" prefix, or the bare prefix. A caller that must tell a constant from a
    // missing accessor has to look at the property itself, as write_binary_data does for
    // "getWeight".
    const auto found = layer.find(accessor);
    if (found == layer.end() || !found->is_string()) return {};
    const std::string& text = found->get_ref<const std::string&>();
    // What follows the prefix is not parsed. "@@=position" gives "position", but an expression
    // such as "@@=a + b" gives "a + b", which the callers then compare or look up as a plain field
    // name; where no field is called that, the layer keeps its records.
    return text.starts_with("@@=") ? text.substr(3) : std::string();
}

// {"length": n, "attributes": {"getPosition": 2 floats a record, and
// "getWeight": 1 where the weights are read from the records, or
// {"vexoEvery": w, "size": 1} where every record weighs w; "getCount": 1
// where `counts` are given}}.
Json binary_data(std::size_t length, const auto& longitude, const auto& latitude, const std::vector<double>* weights,
                 const std::vector<double>* counts = nullptr) {
    // The attributes are keyed by accessor name, since deck.gl takes a binary attribute in place
    // of the accessor of that name. The page's own code relies on the same names: it reads
    // "getPosition" to move places near the view's centre, and "getPosition" and "getWeight" to
    // recount a heat layer's key.
    Json attributes = Json::object();
    // Longitude and latitude are interleaved, even indices taking the longitude and odd ones the
    // latitude of record i / 2. For three records i runs from 0 to 5, and i = 5 reads the latitude
    // of record 2. The two callables let the same code read from a deferred layer's columns or
    // from vectors gathered out of records.
    attributes["getPosition"] =
        float32_attribute(2 * length, 2, [&](std::size_t i) { return i % 2 == 0 ? longitude(i / 2) : latitude(i / 2); });
    // (Weights alike stay an array: deck.gl's heat layer draws a constant
    // weight over binary places otherwise than the same weight per record.
    // Weights all of one value, the weight 1 of a density, are written
    // once, and the page fills the array in.)
    if (weights != nullptr && !weights->empty()) {
        // Weights are compared after narrowing to 32 bits because that is the precision the page
        // holds them in. 1.0 and 1.00000001 both become 1.0f and so count as alike, where a
        // comparison of the doubles would write out a whole array of equal floats. The emptiness
        // test above has to come first, since front() of an empty vector is undefined.
        const float first = static_cast<float>(weights->front());
        const bool every = std::all_of(weights->begin(), weights->end(),
                                       [first](double w) { return static_cast<float>(w) == first; });
        // The finite test keeps infinity out of the short form: JSON has no number for it, and the
        // page fills an array only when "vexoEvery" arrives as a number. NaN never gets this far,
        // because it is not equal to itself and `every` is then false. Both cases fall to the
        // array form, which carries the floats as binary text.
        if (every && std::isfinite(first)) {
            Json constant = Json::object();
            // The page expands this to a Float32Array of "length" times "size" entries. With a
            // length of 50000 and a weight of 1 it fills 50000 ones from a single number in the
            // file.
            constant["vexoEvery"] = static_cast<double>(first);
            constant["size"] = 1;
            attributes["getWeight"] = std::move(constant);
        } else {
            attributes["getWeight"] =
                float32_attribute(weights->size(), 1, [&](std::size_t i) { return (*weights)[i]; });
        }
    }
    // A null pointer and an empty vector both mean that there are no counts, and no attribute is
    // written. The page's heat layer then uses its default of 1 for each place, so its sums are
    // those of deck.gl's own layer. Unlike weights, equal counts are still written out in full.
    if (counts != nullptr && !counts->empty()) {
        attributes["getCount"] = float32_attribute(counts->size(), 1, [&](std::size_t i) { return (*counts)[i]; });
    }
    Json binary = Json::object();
    // This is the number of records, not of floats. deck.gl has no list to measure in this form
    // and takes the number of items from here, and the page multiplies it by "size" to fill in a
    // shared weight. It must therefore agree with the number of places written under
    // "getPosition".
    binary["length"] = length;
    binary["attributes"] = std::move(attributes);
    return binary;
}

// A heat layer's records in deck.gl's binary form: {"length": n,
// "attributes": {"getPosition": 2 floats a record, "getWeight": 1 (or the
// one weight of every record)}}. Positions as 32-bit floats lie within a
// metre of the written ones (a heat layer's kernel spans pixels). A layer
// of another form keeps its records, as does any layer that can be picked
// (a pick names its record). Records left to `deferred` as PlaceColumns
// are written straight from their columns.
bool write_binary_data(Json& layer, const DeferredArrays* deferred) {
    // Replaces the layer's "data" in place and answers whether it did. Each test that fails
    // returns before "data" is assigned, so a refused layer is left exactly as it was and is still
    // drawn from its records. That makes refusal harmless: a form not provided for here costs a
    // larger page and not a wrong picture. The layer must already be converted, as the tests look
    // for "@@type" and camelCase names.
    if (layer.value("@@type", "") != "HeatmapLayer" || layer.value("pickable", false)) return false;
    const auto data = layer.find("data");
    if (data == layer.end()) return false;
    // Positions must be read from the field "position", since that is the field the loop over the
    // records below takes them from. Any other accessor, or none, keeps the records and lets
    // deck.gl evaluate it.
    if (accessor_key(layer, "getPosition") != "position") return false;
    const std::string weight_key = accessor_key(layer, "getWeight");
    const auto weight = layer.find("getWeight");
    // Three forms of weight go through: a field name, a number, and none at all. A number stays in
    // the layer's "getWeight" as a constant and no weight attribute is written for it. Anything
    // else without a field name, such as a list or a string lacking the prefix, cannot be turned
    // into one float a record here.
    if (weight_key.empty() && weight != layer.end() && !weight->is_number()) return false;
    // Counts of the points each place stands for, read from the records'
    // "count" (any other accessor of counts keeps the records).
    const bool counted = layer.contains("getCount");
    // A constant "getCount" is refused as well: accessor_key gives an empty name for a number,
    // which does not match the key.
    if (counted && accessor_key(layer, "getCount") != deck::PlaceColumns::kCountKey) return false;
    // Data held back in `deferred` has to be looked up before the check for an array below,
    // because what stands in the layer is then not the list of records itself. If the deferred
    // array is of another kind, the cast gives null and the layer is left for page_html, which is
    // given the same `deferred`.
    if (const DeferredArray* array = deferred != nullptr ? deferred->find(*data) : nullptr) {
        const auto* places = dynamic_cast<const deck::PlaceColumns*>(array);
        if (places == nullptr || places->size() == 0) return false;
        // The columns hold one weight per place under one name. If the layer weighs by some other
        // field, writing this column would draw the wrong quantity without any error, so the names
        // must match.
        if (!weight_key.empty() && weight_key != places->weight_key()) return false;
        // The layer asks for counts but the columns carry none. Going on would leave out
        // "getCount" and make each place count as 1, so the layer stays deferred instead.
        if (counted && places->counts().empty()) return false;
        *data = binary_data(
            places->size(), [&](std::size_t i) { return places->longitudes()[i]; },
            [&](std::size_t i) { return places->latitudes()[i]; }, weight_key.empty() ? nullptr : &places->weights(),
            counted ? &places->counts() : nullptr);
        return true;
    }
    // An empty list is left as it is, since there is nothing to save and the page handles a plain
    // empty array.
    if (!data->is_array() || data->empty()) return false;
    // The columns are filled in step, so that entry i of each belongs to record i. `weights` stays
    // empty when no field is named for it, and `counts` when the layer has no "getCount";
    // binary_data reads an empty vector as an attribute to leave out. They are gathered in full
    // before "data" is replaced, because a record late in the list may still prove unfit.
    std::vector<double> longitudes, latitudes, weights, counts;
    longitudes.reserve(data->size());
    latitudes.reserve(data->size());
    weights.reserve(weight_key.empty() ? 0 : data->size());
    counts.reserve(counted ? data->size() : 0);
    for (const Json& record : *data) {
        // One unfit record refuses the whole layer. Skipping it would change the number of places
        // drawn, and a layer's data is either a list of records or binary, not some of each.
        if (!record.is_object()) return false;
        const auto place = record.find("position");
        // Exactly two numbers are asked for. A position with an altitude, [lng, lat, z], would
        // lose its third value in an attribute of two floats a record, so such a layer keeps its
        // records.
        if (place == record.end() || !place->is_array() || place->size() != 2 || !(*place)[0].is_number() ||
            !(*place)[1].is_number()) {
            return false;
        }
        longitudes.push_back((*place)[0].get<double>());
        latitudes.push_back((*place)[1].get<double>());
        // Counts are read before the weight, since the `continue` below ends the step for a layer
        // that weighs by no field. Were the two swapped, a layer with counts but no weight field
        // would end with an empty `counts` and lose them.
        if (counted) {
            const auto c = record.find(std::string(deck::PlaceColumns::kCountKey));
            if (c == record.end() || !c->is_number()) return false;
            counts.push_back(c->get<double>());
        }
        if (weight_key.empty()) continue;
        const auto w = record.find(weight_key);
        // A missing, null or textual weight keeps the records. Putting in a 0 or a 1 would change
        // the densities, and skipping the entry would move each later weight onto the wrong place.
        if (w == record.end() || !w->is_number()) return false;
        weights.push_back(w->get<double>());
    }
    *data = binary_data(
        data->size(), [&](std::size_t i) { return longitudes[i]; }, [&](std::size_t i) { return latitudes[i]; },
        &weights, &counts);
    return true;
}

}  // namespace

// Starts from an array, so the answer is a list whatever comes in: null gives [] and a single
// layer object gives a list of one. The page calls forEach and map on this value without testing
// it, so it must not be null.
Json deck_layers_json(const Json& layers) {
    Json out = Json::array();
    collect_layers(layers, out);
    return out;
}

// Takes no deferred arrays, so it fits the view to what stands in the layers themselves. When
// places may have been left to DeferredArrays, fit_layers_view needs them as well, which is how
// write_deck_page calls it.
Json deck_view_state(const Json& layers) { return deck::fit_layers_view(layers); }

// Picks out of the theme's tokens the few the map page uses and gives them under names of its own,
// for write_deck_page to place under "page". The names are a contract with the boot script, which
// reads page.background, page.text, page.panel and page.font. The title box and the notes take the
// tooltip's colours, since like a tooltip they are panels lying over the drawing.
Json page_style_of(const Json& tokens) {
    const auto token = [&](const char* key, const char* fallback) {
        // A token that is missing or not a string gives the fallback. An empty string counts as
        // present and is passed on; for the colours the page's own check then turns it down and
        // uses its default.
        const auto found = tokens.find(key);
        return found != tokens.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
    };
    std::string background = token("background", "#100c2a");
    // The page takes only hex and rgb() or rgba() colours, so "transparent" would be turned down
    // there and the body would keep whatever background it had. Naming a solid colour here also
    // gives the script a ground to measure contrast against when it decides whether a hexagon
    // layer needs the darker scheme.
    if (background == "transparent") background = "#100c2a";
    Json out = Json::object();
    out["background"] = background;
    out["text"] = token("tooltip_text", "#222222");
    out["panel"] = token("tooltip_bg", "rgba(255,255,255,0.85)");
    out["ink"] = token("text_primary", "#eeeeee");
    out["font"] = token("font_family", "sans-serif");
    return out;
}

// Gathers what the page needs into one payload, copies the libraries and writes map.html, whose
// path it returns. The layers are converted into copies, so the caller's own are left untouched.
// The view and the box are fitted from those originals and not from the payload, where the records
// of heat layers may by then have become binary text.
std::filesystem::path write_deck_page(const WriteFolder& dir, const Json& layers, std::string_view title,
                                      const Json& view_state, const PageAssets& assets,
                                      const std::vector<std::string>& not_drawn, const Json& page_style,
                                      const DeferredArrays* deferred) {
    Json payload = Json::object();
    payload["layers"] = deck_layers_json(layers);
    // Long lists of records are written in deck.gl's binary form, which the
    // page hands to the layer as typed arrays.
    for (Json& layer : payload["layers"]) write_binary_data(layer, deferred);
    // A view given by the caller is written as it is, even if it shows none of the places. A null
    // one is replaced by a fitted view, which the page starts from and then refines with the box
    // below. `deferred` goes along so that places held outside the layers count in the fit.
    payload["viewState"] = view_state.is_null() ? deck::fit_layers_view(layers, deferred) : view_state;
    // Without a view of the caller's, the page fits the places' box to the
    // size it opens at.
    if (view_state.is_null()) payload["viewBox"] = deck::fit_layers_box(layers, deferred);
    // With anything but an object, a null for instance, the key is left out and the page falls
    // back to its built-in colours and font. The notes of what the layers left out travel in this
    // object too, as its "notes" list.
    if (page_style.is_object()) payload["page"] = page_style;
    detail::copy_bundles(dir, assets, deck_bundles());
    // The numbers of the keys it rewrites, by the rule of the engine's.
    const std::string boot =
        "    " + std::string(JS_NUMBER_TEXT) + "\n" + std::string(detail::kBinaryTextDecoder) + std::string(kDeckBoot);
    // The boot text is put together from helpers first and the map script last, as that script
    // calls `_numberText` and `decodeFloats` without defining either. `deferred` is passed once
    // more for the arrays still standing in the payload: only fitting heat layers were turned into
    // binary, and other deferred data is left for page_html to write.
    dir.write_pieces("map.html", detail::page_html(title, deck_bundles(), payload, boot, deferred, not_drawn));
    return dir.path() / "map.html";
}

// The form for callers that have a plain path. It differs from the one above only in making the
// WriteFolder itself; the layers, title, view and assets are handed on unchanged.
std::filesystem::path write_deck_page(const std::filesystem::path& dir, const Json& layers, std::string_view title,
                                      const Json& view_state, const PageAssets& assets) {
    // Asks for the folder to be created when it is missing. The first argument being a WriteFolder
    // selects the other overload, so this is not a call to itself. `not_drawn`, `page_style` and
    // `deferred` are left at their defaults, so a caller with deferred columns or a theme must use
    // the longer form.
    return write_deck_page(WriteFolder(dir, WriteFolder::Missing::Create, WriteFolder::Owner::Own), layers, title, view_state, assets);
}

}  // namespace vexo::builder
