// draw_bench: how long headless Chromium takes to draw the scatter page of
// N points with a continuous colour scale that vexo-render writes, against
// the same points written as 32 large-mode series, one per colour step of
// the scale.
//
//   draw_bench [--points N] [--pairs P] [--cache DIR]
//
// The workspace (made once per size under DIR): a CSV of x and y uniform
// in [0, 100) and a colour value uniform in [0, 1000), four decimals each;
// its specification has one point mark of y by x coloured by the value.
// `vexo-render WS --out DIR` writes the vexo page once, untimed. The peer
// page is written from the vexo page's option: its points binned into 32
// equal steps of the colour range, one large series per step in that
// step's colour of the colour bar, the rest of the option as it is.
//
// The sides, each a headless Chromium process timed whole (wall time, CPU
// time = user + system, peak resident memory of the browser's first
// process): a copy of each page opened with --dump-dom, in which
// animation frames run on 16 ms timers of page time (headless Chromium
// runs none while its page time is virtual) and a script reports, once the
// page's status line says "ok" (the chart has finished drawing), the
// number of points the chart holds. Page time ends after 5 s; what runs
// after the drawing is the same few idle frames on both sides.
// The result compared: "ok" and the number of points.
//
// After one warm-up round, P rounds (default 3) run both sides once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when a page does not
// finish or the sides disagree.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;  // bump when the generated data changes
constexpr int kSteps = 32;

const std::string kSpecification = specification_text({
    .name = "bench draw",
    .data = "points",
    .fields = {{"x", "FLOAT", 0, 100}, {"y", "FLOAT", 0, 100}, {"value"}},
    .channels = {{1}, {2}, {3, true}},
    .marks = {R"(<point id="1" name="points" x="1" y="2" z="UNDEFINED" color="3" time="UNDEFINED" )"
              R"(shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)"},
});

fs::path make_workspace(const fs::path& cache, std::size_t n) {
    return csv_workspace(cache / fmt::format("v{}-draw-{}", kDataVersion, n), "points", kSpecification,
                         [&](std::ostream& out) {
                             vexo::Random rng(20261218);
                             std::string text = "x,y,value\n";
                             for (std::size_t i = 0; i < n; ++i) {
                                 const double x = rng.uniform() * 100, y = rng.uniform() * 100;
                                 const double v = rng.uniform() * 1000;
                                 fmt::format_to(std::back_inserter(text), "{:.4f},{:.4f},{:.4f}\n", x, y, v);
                             }
                             out << text;
                         });
}

// The peer's option: the vexo option with its points in kSteps large
// series, one per equal step of the colour range, each in the colour bar's
// colour of its step.
std::optional<Json> stepped_option(Json option) {
    try {
        const Json& bar = option.at("visualMap").at(0);
        const double lo = bar.at("min").get<double>(), hi = bar.at("max").get<double>();
        const Json& stops = bar.at("inRange").at("color");
        std::vector<Json> data(kSteps, Json::array());
        for (const Json& series : option.at("series")) {
            for (const Json& point : series.at("data")) {
                const double v = point.at(2).is_number() ? point.at(2).get<double>() : lo;
                const double t = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
                data[static_cast<std::size_t>(std::min(kSteps - 1.0, std::floor(t * kSteps)))].push_back(point);
            }
        }
        Json series_list = Json::array();
        const Json first = option.at("series").at(0);
        for (int k = 0; k < kSteps; ++k) {
            const std::size_t stop = static_cast<std::size_t>(
                std::lround((k + 0.5) / kSteps * static_cast<double>(stops.size() - 1)));
            Json series = {{"type", "scatter"},
                           {"name", first.at("name")},
                           {"data", std::move(data[k])},
                           {"itemStyle", {{"color", stops.at(stop)}, {"opacity", 1}, {"borderWidth", 0}}},
                           {"large", true},
                           {"largeThreshold", 2000},
                           {"symbolSize", first.value("symbolSize", Json(3))}};
            series_list.push_back(std::move(series));
        }
        option["series"] = std::move(series_list);
        option["visualMap"][0]["seriesIndex"] = Json::array();
        return option;
    } catch (const std::exception& e) {
        std::cerr << "draw_bench: the vexo option does not read as a coloured scatter: " << e.what() << "\n";
        return std::nullopt;
    }
}

// A copy of the page that paces animation frames on page-time timers and
// reports, once its status line says "ok", the points its chart holds in
// <pre id="drawn">.
fs::path timed_copy(const fs::path& page) {
    std::ifstream in(page, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string first = "<script>\n";
    const std::size_t at = text.find(first);
    if (at != std::string::npos) {
        text.insert(at + first.size(),
                    "window.requestAnimationFrame = function (step) {\n"
                    "  return setTimeout(function () { step(performance.now()); }, 16);\n"
                    "};\n"
                    "window.cancelAnimationFrame = function (id) { clearTimeout(id); };\n");
    }
    text +=
        "<script>(function () {\n"
        "  var wait = function () {\n"
        "    var status = document.getElementById('vexo-status').textContent;\n"
        "    if (status !== 'ok') { setTimeout(wait, 16); return; }\n"
        "    var chart = echarts.getInstanceByDom(document.getElementById('vexo-figure'));\n"
        "    var points = 0;\n"
        "    chart.getModel().getSeries().forEach(function (s) { points += s.getData().count(); });\n"
        "    var out = document.createElement('pre');\n"
        "    out.id = 'drawn';\n"
        "    out.textContent = 'ok ' + points;\n"
        "    document.body.appendChild(out);\n"
        "  };\n"
        "  wait();\n"
        "})();</script>\n";
    const fs::path copy = page.parent_path() / (page.stem().string() + "-timed.html");
    std::ofstream(copy, std::ios::binary) << text;
    return copy;
}

std::vector<std::string> chromium_command(const fs::path& page, const fs::path& profile) {
    return {"chromium",
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--allow-file-access-from-files",
            "--virtual-time-budget=5000",
            "--window-size=1200,800",
            "--user-data-dir=" + profile.string(),
            "--dump-dom",
            "file://" + page.string()};
}

// "ok N" from the dumped DOM: the page finished, holding N points.
std::optional<SideResult> drawn(const Run& run) {
    const std::string open = "<pre id=\"drawn\">";
    const std::size_t from = run.out.find(open);
    if (from == std::string::npos) {
        std::cerr << "draw_bench: the page did not finish drawing within its page time\n";
        return std::nullopt;
    }
    const std::size_t to = run.out.find("</pre>", from);
    const std::string said = run.out.substr(from + open.size(), to - from - open.size());
    if (said.rfind("ok ", 0) != 0) return std::nullopt;
    return SideResult{Json{{"points", std::stoll(said.substr(3))}}};
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = parse_bench_args(argc, argv, "draw_bench", "points", 1'000'000);
    if (!args || args->once) return 2;
    const std::size_t n = args->count;
    const int pairs = args->pairs == 5 ? 3 : args->pairs;
    const fs::path workspace = make_workspace(args->cache, n);
    const fs::path scratch = args->cache / "scratch" / "draw";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const fs::path vexo_out = scratch / "vexo";
    if (!run_child({render_program(), workspace.string(), "--out", vexo_out.string()}, "draw_bench")) return 1;
    const auto option = page_option(vexo_out / "figure.html", "draw_bench");
    if (!option) return 1;
    const auto stepped = stepped_option(*option);
    if (!stepped) return 1;
    const fs::path peer_page = vexo::builder::write_echarts_page(scratch / "steps", *stepped, "32 steps");
    std::cout << fmt::format("vexo page: {} series; peer page: {} series\n", option->at("series").size(),
                             stepped->at("series").size());
    const std::vector<ProcessSide> sides = {
        {"vexo page", chromium_command(timed_copy(vexo_out / "figure.html"), scratch / "profile-vexo"), drawn},
        {"32 large series", chromium_command(timed_copy(peer_page), scratch / "profile-steps"), drawn},
    };
    const ResultCheck check{[](const Json& a, const Json& b) { return differing_entry(a, b); },
                            [](const Json& r) {
                                return fmt::format("both finished, {} points drawn", r.at("points").get<std::int64_t>());
                            }};
    return compare_processes(fmt::format("headless Chromium drawing a scatter of {} points", n), sides, pairs,
                             "draw_bench", check)
               ? 0
               : 1;
}
