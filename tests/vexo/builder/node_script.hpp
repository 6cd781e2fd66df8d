// Scripts run in Node.js, for the tests that check the JavaScript the
// engine and its pages write, alone or with the pages' own libraries.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace vexo::testing {

// What `script` prints (its errors included) when Node.js runs it; nullopt
// without Node.js.
inline std::optional<std::string> node_output(const std::string& script) {
    if (std::system("node --version > /dev/null 2>&1") != 0) return std::nullopt;
    const auto file = std::filesystem::temp_directory_path() / ("vexo_script_" + std::to_string(::getpid()) + ".js");
    std::ofstream(file) << script;
    std::string output;
    if (FILE* pipe = ::popen(("node '" + file.string() + "' 2>&1").c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) output += buffer.data();
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    return output;
}

// What an engine function ("__JSFN__" text, or a plain template string
// returned as it is) gives for `params` (JavaScript source): its text, as
// ECharts would put it into a tooltip; nullopt without Node.js.
inline std::optional<std::string> formatted(const std::string& function, const std::string& params) {
    if (function.rfind("__JSFN__", 0) != 0) return function;
    std::string literal = "\"";
    for (const char c : function.substr(8)) {
        if (c == '\\' || c == '"') literal += '\\';
        if (c == '\n') {
            literal += "\\n";
            continue;
        }
        literal += c;
    }
    literal += '"';
    return node_output("var f = new Function('params', 'api', " + literal + ");\nprocess.stdout.write(String(f(" +
                       params + ")));\n");
}

// The page libraries' folder (VEXO_JS_MODULES_DIR) when Node.js can load
// ECharts from it; nullopt otherwise.
inline std::optional<std::filesystem::path> echarts_modules(const std::filesystem::path& modules) {
    if (std::system("node --version > /dev/null 2>&1") != 0 || !std::filesystem::exists(modules / "echarts"))
        return std::nullopt;
    return modules;
}

// JavaScript that has ECharts in Node.js show tooltips as a page shows
// them, its formatters called with the parameters ECharts builds:
// `tooltipsReady(echarts)` once, before the first chart; an option whose
// `tooltip` has `renderMode: 'richText'` (ECharts writes its text into the
// chart); then `tooltipText(chart, series, item)`, the text the tooltip of
// that item shows (null for none). ECharts shows tooltips only beside a
// DOM: it is told it has one.
inline constexpr const char* TOOLTIPS_IN_NODE = R"JS(
const tooltipsReady = (echarts) => {
  echarts.env.node = false;
  const probe = echarts.init(null, null, {renderer: 'svg', ssr: true, width: 8, height: 8});
  const proto = Object.getPrototypeOf(probe), getDom = proto.getDom, dom = {};
  proto.getDom = function () { return getDom.call(this) || dom; };
  probe.dispose();
};
const tooltipText = (chart, seriesIndex, dataIndex) => {
  const view = chart._componentsViews.find((v) => v && v.type === 'tooltip');
  const content = view && view._tooltipContent;
  if (!content) return null;
  let shown = null;
  const setContent = content.setContent;
  content.setContent = function (text, ...rest) { shown = String(text); return setContent.call(this, text, ...rest); };
  try {
    try {
      chart.dispatchAction({type: 'showTip', seriesIndex, dataIndex});
    } catch (e) {
      // (ECharts finds no point for an item of some series, a parallel
      // one's: the tooltip shows where a pointer hovers the item.)
      const el = chart.getModel().getSeriesByIndex(seriesIndex).getData().getItemGraphicEl(dataIndex);
      if (!el) return null;
      const box = el.getBoundingRect().clone();
      const m = el.getComputedTransform();
      if (m) box.applyTransform(m);
      chart.dispatchAction({type: 'showTip', x: box.x + box.width / 2, y: box.y + box.height / 2});
    }
    chart.dispatchAction({type: 'hideTip'});
  } finally {
    content.setContent = setContent;
  }
  return shown;
};
)JS";

// The texts the tooltips of `items` (series and item index) of `option`
// (its JSON text, "__JSFN__" functions revived as a page revives them)
// show when ECharts in Node.js draws it, one line each ("null" for none),
// newlines written as "\n"; nullopt without Node.js or ECharts.
inline std::optional<std::string> echarts_tooltip_texts(const std::filesystem::path& modules, const std::string& option,
                                                        const std::string& items) {
    if (!echarts_modules(modules)) return std::nullopt;
    const std::string bundle = (modules / "echarts/dist/echarts.min.js").string();
    return node_output("const echarts = require('" + bundle + "');\nglobal.echarts = echarts;\n" + TOOLTIPS_IN_NODE + R"JS(
const revive = (v) => {
  if (typeof v === 'string') return v.startsWith('__JSFN__') ? new Function('params', 'api', v.slice(8)) : v;
  if (v !== null && typeof v === 'object') for (const k of Object.keys(v)) v[k] = revive(v[k]);
  return v;
};
tooltipsReady(echarts);
const option = revive()JS" + option + R"JS();
option.animation = false;
option.tooltip = Object.assign({}, option.tooltip, {renderMode: 'richText'});
const chart = echarts.init(null, null, {renderer: 'svg', ssr: true, width: 800, height: 600});
chart.setOption(option);
chart.renderToSVGString();
const out = )JS" + items + R"JS(.map(([s, i]) => JSON.stringify(tooltipText(chart, s, i)));
process.stdout.write(out.join('\n') + '\n', () => process.exit(0));
)JS");
}

}  // namespace vexo::testing
