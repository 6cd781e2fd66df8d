// The browser check of written pages: a page opened in headless Chromium,
// its status line read from the DOM, and its screenshot decoded.
#pragma once

#include <gtest/gtest.h>
#include <vtkImageData.h>
#include <vtkPNGReader.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "page_folder.hpp"

namespace browser_check {

using Rgb = std::array<int, 3>;
namespace fs = std::filesystem;

// What a picture holds: its size, how many colours, how many pixels differ
// from the top-left one (the background), and how many lie within 40 of a
// wanted colour on every channel.
struct Picture {
    int width = 0;
    int height = 0;
    std::size_t colours = 0;
    std::size_t not_background = 0;
    std::vector<Rgb> pixels;

    std::size_t near(Rgb wanted) const {
        std::size_t n = 0;
        for (const Rgb& p : pixels) {
            if (std::abs(p[0] - wanted[0]) <= 40 && std::abs(p[1] - wanted[1]) <= 40 &&
                std::abs(p[2] - wanted[2]) <= 40) {
                ++n;
            }
        }
        return n;
    }
};

inline Picture read_png(const fs::path& path) {
    Picture picture;
    auto reader = vtkSmartPointer<vtkPNGReader>::New();
    if (!fs::is_regular_file(path) || !reader->CanReadFile(path.c_str())) return picture;
    reader->SetFileName(path.c_str());
    reader->Update();
    vtkImageData* image = reader->GetOutput();
    int dims[3];
    image->GetDimensions(dims);
    picture.width = dims[0];
    picture.height = dims[1];
    const int channels = image->GetNumberOfScalarComponents();
    const auto* data = static_cast<const unsigned char*>(image->GetScalarPointer());
    std::set<int> colours;
    const std::size_t count = static_cast<std::size_t>(dims[0]) * dims[1];
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + i * channels;
        const Rgb rgb = channels >= 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]};
        picture.pixels.push_back(rgb);
        colours.insert(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
    }
    picture.colours = colours.size();
    // VTK's rows run bottom to top: the top-left pixel is the first of the last row.
    const Rgb background = picture.pixels.empty() ? Rgb{} : picture.pixels[count - dims[0]];
    for (const Rgb& p : picture.pixels) picture.not_background += p != background;
    return picture;
}

inline std::string unescape_html(std::string text) {
    const std::array<std::pair<std::string, std::string>, 6> entities = {
        {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\u00a0"}, {"&amp;", "&"}}};
    for (const auto& [entity, plain] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + plain.size())) {
            text.replace(at, entity.size(), plain);
        }
    }
    return text;
}

// With VEXO_KEEP_SCREENSHOTS=DIR, a copy of the picture goes to DIR, named
// after the test, for a person to look at.
inline void keep_picture(const fs::path& picture, const std::string& part = "") {
    const char* keep = std::getenv("VEXO_KEEP_SCREENSHOTS");
    if (keep == nullptr || *keep == '\0' || !fs::is_regular_file(picture)) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + (part.empty() ? "" : "." + part);
    std::replace(name.begin(), name.end(), '/', '_');
    fs::create_directories(keep);
    fs::copy_file(picture, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing);
}

// One page in headless Chromium: its DOM after three seconds of page time,
// the status line read from it, and a screenshot of 800 x 600 pixels.
struct Browsed {
    std::string dom;
    std::string status;
    Picture screenshot;
};

// A probe script (Browser::probe) for graph.html: once the page has run
// for a second, one line per node of the drawn graph series ("node <name>
// | <fill colour> | placed" when the layout gave it a finite position, then
// " | ring <colour>" when it wears a ring),
// one per drawn link ("link <source name> -> <target name> | <colour>"),
// then the tooltip of the first node is shown and the page's <img>
// elements are counted ("img <n>"), with the status line last ("status
// <text>").
inline constexpr const char* kGraphProbe = R"JS(
setTimeout(function () {
  var chart = vexoChart();
  if (!chart) { vexoProbe('no chart'); return; }
  var lines = [];
  var titles = chart.getOption().title || [];
  lines.push('title ' + (titles.length && titles[0].text ? titles[0].text : '(none)'));
  var series = chart.getModel().getSeriesByIndex(0);
  var data = series.getData();
  for (var i = 0; i < data.count(); ++i) {
    var at = data.getItemLayout(i);
    var placed = at && isFinite(at[0]) && isFinite(at[1]);
    var style = data.getItemVisual(i, 'style');
    lines.push('node ' + data.getName(i) + ' | ' + style.fill + ' | ' + (placed ? 'placed' : 'not placed') +
               (style.lineWidth > 0 ? ' | ring ' + style.stroke : ''));
  }
  var graph = series.getGraph();
  graph.edges.forEach(function (edge) {
    var style = series.getEdgeData().getItemVisual(edge.dataIndex, 'style');
    lines.push('link ' + data.getName(edge.node1.dataIndex) + ' -> ' + data.getName(edge.node2.dataIndex) +
               ' | ' + style.stroke);
  });
  chart.dispatchAction({type: 'showTip', seriesIndex: 0, dataIndex: 0});
  setTimeout(function () {
    lines.push('img ' + document.getElementsByTagName('img').length);
    lines.push('status ' + document.getElementById('vexo-status').textContent);
    vexoProbe(lines.join('\n'));
  }, 200);
}, 1000);
)JS";

// The time zone of every page opened (UTC-8 in winter, UTC-7 in summer).
inline constexpr std::string_view kBrowserTimeZone = "America/Los_Angeles";

class Browser : public PageFolder {
protected:
    // Headless Chromium runs no animation frames while its page time is
    // virtual, so a chart would never get past its first frame and never
    // finish: the copies whose DOM is read pace requestAnimationFrame on
    // 16 ms timers of page time instead, set before the libraries load.
    static std::string paced(const std::string& text) {
        // Into the page's first script (its status script, ahead of the
        // bundles), so the page keeps its own scripts and no more.
        const std::string first = "<script>\n";
        const std::size_t at = text.find(first);
        if (at == std::string::npos) return text;
        const std::string pace =
            "window.requestAnimationFrame = function (step) {\n"
            "  return setTimeout(function () { step(performance.now()); }, 16);\n"
            "};\n"
            "window.cancelAnimationFrame = function (id) { clearTimeout(id); };\n";
        return text.substr(0, at + first.size()) + pace + text.substr(at + first.size());
    }

    static fs::path paced_copy(const fs::path& page) {
        std::ifstream in(page, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const fs::path copy = page.parent_path() / (page.stem().string() + "-paced.html");
        std::ofstream(copy, std::ios::binary) << paced(text);
        return copy;
    }

    // The picture is taken of a copy of the page whose ECharts figures are
    // drawn without their entry animation. Headless Chromium lays the page
    // out in a smaller viewport while it runs and resizes it to the window
    // only to take the picture; an entry animation still running then shows
    // bars or lines part-grown (the parallel coordinates draw without one,
    // and ParallelLines looks at their page as it is). The status line is
    // read from the page itself.
    static fs::path still_copy(const fs::path& page) {
        std::ifstream in(page, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string tag = ".min.js\"></script>";
        const std::size_t last = text.rfind(tag);
        if (last == std::string::npos || text.find("vendor/echarts", 0) == std::string::npos) return page;
        const std::string still =
            "\n<script>(function () {\n"
            "  if (typeof echarts === 'undefined') return;\n"
            "  var init = echarts.init;\n"
            "  echarts.init = function () {\n"
            "    var chart = init.apply(this, arguments);\n"
            "    var set = chart.setOption;\n"
            "    chart.setOption = function (option) {\n"
            "      if (option !== null && typeof option === 'object') option.animation = false;\n"
            "      return set.apply(this, arguments);\n"
            "    };\n"
            "    return chart;\n"
            "  };\n"
            "})();</script>";
        const fs::path copy = page.parent_path() / (page.stem().string() + "-still.html");
        std::ofstream(copy, std::ios::binary)
            << text.substr(0, last + tag.size()) << still << text.substr(last + tag.size());
        return copy;
    }

    // A copy of a page with the switch `on` of one of its forms turned to
    // `off`, named with `suffix`.
    static fs::path switched_copy(const fs::path& page, const std::string& on, const std::string& off,
                                  const std::string& suffix) {
        std::ifstream in(page, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find(on);
        EXPECT_NE(at, std::string::npos) << "the page has no switch " << on;
        if (at != std::string::npos) text.replace(at, on.size(), off);
        const fs::path copy = page.parent_path() / (page.stem().string() + "-" + suffix + ".html");
        std::ofstream(copy, std::ios::binary) << text;
        return copy;
    }

    // A copy of a page that draws the cells of a heat map as the
    // rectangles its option's function returns, one by one, instead of as
    // one image (which shows the same).
    static fs::path cells_as_rectangles(const fs::path& page) {
        return switched_copy(page, "var cellsAsOneImage = true;", "var cellsAsOneImage = false;", "rectangles");
    }

    // A copy of a page that draws the points of large scatter series as
    // ECharts' own symbols instead of as one image.
    static fs::path points_as_symbols(const fs::path& page) {
        return switched_copy(page, "var pointsAsOneImage = true;", "var pointsAsOneImage = false;", "symbols");
    }

    // A copy of a page that draws the lines of parallel coordinates as
    // ECharts' own shapes, one a line, instead of as one image.
    static fs::path lines_as_shapes(const fs::path& page) {
        return switched_copy(page, "var linesAsOneImage = true;", "var linesAsOneImage = false;", "shapes");
    }

    std::string run_chromium(const fs::path& page, const std::string& mode, int run, int budget_ms = 3000) {
        const char* from_env = std::getenv("VEXO_CHROMIUM");
        const std::string program = from_env != nullptr && *from_env != '\0' ? from_env : "chromium";
        const fs::path profile = dir_ / ("profile-" + std::to_string(run));
        // timeout(1) ends a browser that hangs instead of the page's budget.
        // The browser runs in a time zone that is not UTC (nor a whole day
        // from it), as a person's does, so that a page showing times in the
        // browser's zone instead of as written is caught.
        const std::string command =
            "TZ=" + std::string(kBrowserTimeZone) + " timeout 120 '" + program + "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
            " --disable-background-networking --disable-component-update --disable-sync"
            " --allow-file-access-from-files --use-gl=swiftshader --enable-unsafe-swiftshader"
            " --virtual-time-budget=" + std::to_string(budget_ms) + " --window-size=800,600 --user-data-dir='" + profile.string() + "' " +
            mode + " 'file://" + page.string() + "' 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            std::array<char, 65536> buffer;
            while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
            const int status = ::pclose(pipe);
            EXPECT_EQ(status, 0) << command;
        } else {
            ADD_FAILURE() << "cannot run " << command;
        }
        return out;
    }

    // What a script finds in the page after its figure is drawn: the page
    // is copied with the script at its end, opened in headless Chromium, and
    // the text the script leaves in <pre id="vexo-probe"> comes back. The
    // script finds the chart with `vexoChart()` and calls `vexoProbe(text)`.
    // `budget_ms` is the browser's (virtual) time for the page; a map's
    // WebGL drawing takes more of it than a chart's.
    std::string probe(const fs::path& page, const std::string& script, int budget_ms = 3000) {
        std::ifstream in(page, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string helpers =
            "\n<script>(function () {\n"
            "  window.vexoChart = function () {\n"
            "    var all = document.getElementsByTagName('div');\n"
            "    for (var i = 0; i < all.length; ++i) {\n"
            "      var chart = echarts.getInstanceByDom(all[i]);\n"
            "      if (chart) return chart;\n"
            "    }\n"
            "    return null;\n"
            "  };\n"
            "  // Calls `then` once the page's status says it is drawn (or failed),\n"
            "  // at the latest 1.2 s before the browser's time ends.\n"
            "  window.vexoWhenDrawn = function (then) {\n"
            "    var waited = 0;\n"
            "    var look = function () {\n"
            "      var status = document.getElementById('vexo-status');\n"
            "      var text = status ? status.textContent : '';\n"
            "      if ((text === '' || text === 'pending') && (waited += 50) < " + std::to_string(budget_ms - 1200) + ") return setTimeout(look, 50);\n"
            "      then();\n"
            "    };\n"
            "    setTimeout(look, 50);\n"
            "  };\n"
            "  // Calls `then` a moment after read() first differs from `before`, or\n"
            "  // after 0.9 s where it does not.\n"
            "  window.vexoWhenChanged = function (read, before, then) {\n"
            "    var left = 900;\n"
            "    var look = function () {\n"
            "      if (read() === before && (left -= 50) > 0) return setTimeout(look, 50);\n"
            "      setTimeout(then, 250);\n"
            "    };\n"
            "    setTimeout(look, 50);\n"
            "  };\n"
            "  window.vexoProbe = function (text) {\n"
            "    var out = document.createElement('pre');\n"
            "    out.id = 'vexo-probe';\n"
            "    out.textContent = text;\n"
            "    document.body.appendChild(out);\n"
            "  };\n"
            "})();</script>\n<script>" +
            script + "</script>\n";
        const fs::path copy = page.parent_path() / (page.stem().string() + "-probe.html");
        std::ofstream(copy, std::ios::binary) << paced(text) << helpers;
        const std::string dom = run_chromium(copy, "--dump-dom", 3, budget_ms);
        const std::string open = "<pre id=\"vexo-probe\">";
        const std::size_t from = dom.find(open);
        if (from == std::string::npos) return {};
        const std::size_t to = dom.find("</pre>", from);
        return unescape_html(dom.substr(from + open.size(), to - from - open.size()));
    }

    // `still`: the copy of the page without entry animations (see
    // still_copy) gives the screenshot; else the page as it is.
    Browsed browse(const fs::path& page, bool still = true) {
        Browsed result;
        result.dom = run_chromium(paced_copy(page), "--dump-dom", 1);
        const std::string open = "<div id=\"vexo-status\">";
        const std::size_t from = result.dom.find(open);
        if (from != std::string::npos) {
            const std::size_t to = result.dom.find("</div>", from);
            result.status = unescape_html(result.dom.substr(from + open.size(), to - from - open.size()));
        }
        const fs::path shot = page.parent_path() / (page.stem().string() + "-screenshot.png");
        run_chromium(still ? still_copy(page) : page, "--screenshot='" + shot.string() + "'", 2);
        result.screenshot = read_png(shot);
        keep_picture(shot, page.parent_path() == dir_ ? "" : page.parent_path().filename().string());
        return result;
    }
};

}  // namespace browser_check
