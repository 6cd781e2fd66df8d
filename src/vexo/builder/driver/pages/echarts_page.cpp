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

// Strings that begin with exactly "__JSFN__" carry the text of a function
// the engine made (texts from data are written with a U+200B in front, so
// they never begin with it); every other string stays text. Properties are
// redefined rather than assigned so that no key (not even "__proto__")
// reaches a setter.
constexpr std::string_view kEchartsBoot = R"JS(    if (typeof echarts === 'undefined') throw new Error('echarts did not load');
    var PREFIX = '__JSFN__';
    var toFunction = function (text) {
      var made;
      try {
        made = new Function('return (' + text + '\n);')();
      } catch (failure) {
        throw new Error('the engine function ' + JSON.stringify(text.slice(0, 120)) +
                        ' cannot be made: ' + failure.message);
      }
      if (typeof made !== 'function') {
        throw new Error('the engine function ' + JSON.stringify(text.slice(0, 120)) + ' is not a function');
      }
      return made;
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
    var chart = echarts.init(figure);
    chart.setOption(revive(payload));
    window.addEventListener('resize', function () { chart.resize(); });
    vexoOk();)JS";

}  // namespace

std::filesystem::path write_echarts_page(const std::filesystem::path& dir, const Json& option, std::string_view title,
                                         const PageAssets& assets) {
    detail::copy_bundles(dir, assets, echarts_bundles());
    const std::filesystem::path page = dir / "figure.html";
    write_text_file(page, detail::page_html(title, echarts_bundles(), script_json(option), kEchartsBoot));
    return page;
}

}  // namespace vexo::builder
