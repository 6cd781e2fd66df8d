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
// The sides, each a process of its own timed whole (wall time, CPU time
// = user + system, peak resident memory of the driver and the browsers it
// waited for): a small Python driver (kDriverScript) that starts headless
// Chromium with the DevTools protocol on a pipe, opens the page and polls
// it in real time until its status line says "ok", that is until the
// chart reports it has finished drawing, then counts the points the chart
// holds. Its inner step is the time from the browser's start to "ok".
// The result compared: the number of points drawn.
//
// After one warm-up round, P rounds (default 3) run both sides once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when a page does not
// finish or the sides disagree.
#include <algorithm>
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
    .marks = {kColouredPointMark},
});

fs::path make_workspace(const fs::path& cache, std::size_t n) {
    return csv_workspace(cache / fmt::format("v{}-draw-{}", kDataVersion, n), "points", kSpecification,
                         [&](std::ostream& out) { write_valued_points(out, n); });
}

// The driver of one side (kBrowserPipeDriver, then its own steps): starts
// headless Chromium on a blank page with the DevTools protocol on a pipe,
// opens the page, and asks it every 50 ms (real time) whether its status
// line says "ok" (its chart has finished drawing); then counts the points
// the chart holds, ends the browser and prints {"step_ms": time from the
// browser's start to "ok", "result": {"points": N}}. Gives up after the
// limit in seconds.
constexpr std::string_view kDriverSteps = R"PY(
target = call("Target.createTarget", {"url": "file://" + page})["targetId"]
session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
ASK = ("(function () { var s = document.getElementById('vexo-status');"
       " if (!s || s.textContent !== 'ok') return -1;"
       " var c = echarts.getInstanceByDom(document.getElementById('vexo-figure')), n = 0;"
       " c.getModel().getSeries().forEach(function (x) { n += x.getData().count(); }); return n; })()")
points = -1
while time.monotonic() - start < limit:
    points = call("Runtime.evaluate", {"expression": ASK, "returnByValue": True}, session)["result"].get("value", -1)
    if points >= 0:
        break
    time.sleep(0.05)
elapsed = (time.monotonic() - start) * 1000
browser.kill()
browser.wait()
if points < 0:
    raise SystemExit("the page did not finish drawing within %s s" % limit)
print(json.dumps({"step_ms": elapsed, "result": {"points": points}}))
)PY";
const std::string kDriverScript = std::string(kBrowserPipeDriver) + std::string(kDriverSteps);

std::optional<SideResult> printed(const Run& run) {
    const auto found = printed_json(run, "draw_bench");
    if (!found) return std::nullopt;
    return SideResult{found->at("result"), found->at("step_ms").get<double>()};
}

std::vector<std::string> driver_command(const fs::path& page) {
    return {python_program(), "-c", kDriverScript, page.string(), "180"};
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("draw_bench")) return 1;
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
    const auto stepped = stepped_scatter_option(*option, kSteps, "draw_bench", "vexo");
    if (!stepped) return 1;
    const fs::path peer_page = vexo::builder::write_echarts_page(scratch / "steps", *stepped, "32 steps");
    std::cout << fmt::format("vexo page: {} series; peer page: {} series\n", option->at("series").size(),
                             stepped->at("series").size());
    const std::vector<ProcessSide> sides = {
        {"vexo page", driver_command(vexo_out / "figure.html"), printed},
        {"32 large series", driver_command(peer_page), printed},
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
