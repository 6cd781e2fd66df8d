// figure.html: an ECharts option shown with ECharts 5 and ECharts GL 2.
#include <string_view>
#include <vector>

#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/pages/page_parts.hpp"

namespace vexo::builder {

namespace {

const std::vector<detail::Bundle>& echarts_bundles() {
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
      if (value !== null && typeof value === 'object') {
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
    // The figure is drawn once the chart says it has finished: its entry
    // animation over, every progressive chunk drawn, nothing pending. Until
    // then the status stays "pending". A flow of particles moves for as
    // long as the page is open, so its chart never finishes: it is drawn
    // once a frame leaves no data still to be drawn.
    var moving = (Array.isArray(payload.series) ? payload.series : []).some(function (series) {
      return series !== null && typeof series === 'object' && series.type === 'flowGL';
    });
    var drawn = function () {
      chart.off('finished', drawn);
      chart.off('rendered', framed);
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
    (Array.isArray(series) ? series : [series]).forEach(function (one) {
      if (one === null || typeof one !== 'object' || one.progressive === 0) return;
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
          if (one === null || typeof one !== 'object' || !Array.isArray(one.data)) return;
          if (flat ? (one[key + 'Index'] || 0) !== index : one.coordinateSystem && one.coordinateSystem !== 'cartesian3D') return;
          var encoded = flat && one.encode && one.encode[key.charAt(0)];
          var at = typeof encoded === 'number' ? encoded : dim;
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
    chart.setOption(revive(payload));
    window.addEventListener('resize', function () { chart.resize(); });)JS";

}  // namespace

std::filesystem::path write_echarts_page(const WriteFolder& dir, const Json& option, std::string_view title,
                                         const PageAssets& assets, const DeferredArrays* deferred,
                                         const std::vector<std::string>& not_drawn) {
    detail::copy_bundles(dir, assets, echarts_bundles());
    dir.write("figure.html",
              detail::page_html(title, echarts_bundles(), option, kEchartsBoot, deferred, not_drawn));
    return dir.path() / "figure.html";
}

std::filesystem::path write_echarts_page(const std::filesystem::path& dir, const Json& option, std::string_view title,
                                         const PageAssets& assets) {
    return write_echarts_page(WriteFolder(dir, WriteFolder::Missing::Create), option, title, assets);
}

}  // namespace vexo::builder
