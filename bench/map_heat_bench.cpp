// map_heat_bench: the whole vexo-render job of a density heat map of N
// places (map.html, its places in deck.gl's binary attribute arrays),
// against a pandas + numpy script writing a deck.gl page of the same heat
// layer from binary attribute arrays.
//
//   map_heat_bench [--places N] [--pairs P] [--cache DIR]
//
// The workspace (made once per size under DIR): a CSV of longitude and
// latitude (five decimals), N places (default 135,233) around 400 centres
// over Europe, from one fixed seed; its specification has one uniform-grid
// mark on a map without a colour channel (a heat layer of point density,
// resolution 30, radius 7.5).
//
// The sides, each a process of its own, timed whole (wall time, CPU time
// = user + system, peak resident memory from wait4):
//   vexo-render  : `vexo-render WS --out DIR`;
//   pandas+numpy : read_csv with both columns as float64 (the C parser),
//                  the places as one n x 2 float32 array, the first view
//                  fitted on its box with numpy's min and max, the array
//                  written as base64 into a deck.gl page of one
//                  HeatmapLayer over {length, attributes: {getPosition}}
//                  with a weight of 1 a place and the same radius,
//                  intensity and threshold (Debian's python3-pandas); the
//                  step after read_csv timed inside. The page loads deck.gl
//                  from vendor/ beside it, where vexo-render copies it.
// The result compared: the number of places and the sums of longitude and
// latitude over the 32-bit places each page carries. The pages' sizes are
// printed after the rounds.
//
// The bench binds itself to the bench cores (see pin_to_bench_cores), so
// both sides run on the same cores however it is started.
//
// After one warm-up round, P rounds (default 3) run every side once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when the sides
// disagree.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;  // bump when the generated data changes

const char* kPeerScript = R"PY(
import base64, json, math, sys, time
import numpy as np
import pandas as pd
path, out = sys.argv[1], sys.argv[2]
df = pd.read_csv(path, dtype={"longitude": "float64", "latitude": "float64"}, engine="c")
read = time.perf_counter()
xy = np.ascontiguousarray(df[["longitude", "latitude"]].to_numpy(dtype=np.float32))
lo, hi = xy.min(axis=0).astype(np.float64), xy.max(axis=0).astype(np.float64)
merc = lambda lat: math.degrees(math.log(math.tan(math.pi / 4 + math.radians(lat) / 2)))
y0, y1 = merc(lo[1]), merc(hi[1])
zoom = max(0, min(20, math.floor(math.log2(min(720 * 360 / (512 * (hi[0] - lo[0])), 540 * 360 / (512 * (y1 - y0)))))))
lat = math.degrees(2 * math.atan(math.exp(math.radians((y0 + y1) / 2))) - math.pi / 2)
view = {"longitude": (lo[0] + hi[0]) / 2, "latitude": lat, "zoom": zoom}
places = base64.b64encode(xy.tobytes()).decode("ascii")
page = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>places</title>
<style>html,body{margin:0;height:100%}#map{position:absolute;inset:0}</style>
<script src="vendor/deck.gl.min.js"></script></head><body><div id="map"></div><script>
var text = atob("@PLACES@"), bytes = new Uint8Array(text.length);
for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
var positions = new Float32Array(bytes.buffer);
new deck.Deck({parent: document.getElementById('map'), initialViewState: @VIEW@, controller: true,
  layers: [new deck.HeatmapLayer({id: 'heat', data: {length: @LENGTH@, attributes: {getPosition: {value: positions, size: 2}}},
    getWeight: 1, radiusPixels: 15, intensity: 1, threshold: 0.75, aggregation: 'SUM'})]});
</script></body></html>
""".replace("@VIEW@", json.dumps(view)).replace("@LENGTH@", str(len(xy))).replace("@PLACES@", places)
with open(out, "w") as f:
    f.write(page)
sums = xy.astype(np.float64).sum(axis=0)
elapsed = time.perf_counter() - read
print(json.dumps({"step_ms": elapsed * 1000,
                  "result": {"places": len(xy), "sum_lon": float(sums[0]), "sum_lat": float(sums[1])}}))
)PY";

std::string specification(std::size_t n, double lon0, double lon1, double lat0, double lat1) {
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="bench map heat" schemaVersion="1.0.0">
  <coordinates>GEO</coordinates>
  <datas><rawData id="1" name="places" rows="{}"><fields>
    <field id="1" name="longitude" dataType="FLOAT" fieldMin="{}" fieldMax="{}"/>
    <field id="2" name="latitude" dataType="FLOAT" fieldMin="{}" fieldMax="{}"/>
  </fields><file format="CSV" location="data/places.csv"/></rawData></datas>
  <colorPalettes><colorPalette id="1" name="VIRIDIS_STD" type="SEQUENTIAL" size="UNDEFINED" flipped="UNDEFINED"/></colorPalettes>
  <shapePalettes/>
  <channels><undefinedChannels/><numericChannels>
    <numericChannel id="1" label="longitude" dataId="1" fieldId="1"/>
    <numericChannel id="2" label="latitude" dataId="1" fieldId="2"/>
  </numericChannels><colorChannels/><shapeChannels/></channels>
  <marks><unigrid id="1" name="places" x="1" y="2" resolution="30" radius="7.5"/></marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="places" description=""/>
</chartDoc>
)",
                       n, lon0, lon1, lat0, lat1);
}

// The places: 400 centres uniform over 10 W to 30 E and 36 to 60 N, each
// place about its centre (0.3 degrees of longitude, 0.2 of latitude).
fs::path make_workspace(const fs::path& cache, std::size_t n) {
    const fs::path dir = cache / fmt::format("v{}-map-heat-{}", kDataVersion, n);
    // The bounds of the specification: those the generator keeps to.
    return csv_workspace(dir, "places", specification(n, -12.0, 32.0, 34.0, 62.0), [&](std::ostream& out) {
        vexo::Random rng(20261219);
        std::vector<std::pair<double, double>> centres;
        for (int i = 0; i < 400; ++i) centres.emplace_back(-10.0 + 40.0 * rng.uniform(), 36.0 + 24.0 * rng.uniform());
        std::string text = "longitude,latitude\n";
        for (std::size_t i = 0; i < n; ++i) {
            const auto& [cx, cy] = centres[i % centres.size()];
            // Two uniforms about the centre, summed: a tent of that width.
            const double dx = 0.3 * (rng.uniform() + rng.uniform() - 1.0);
            const double dy = 0.2 * (rng.uniform() + rng.uniform() - 1.0);
            fmt::format_to(std::back_inserter(text), "{:.5f},{:.5f}\n", cx + dx, cy + dy);
        }
        out << text;
    });
}

// The places vexo's page carries: its heat layer's binary positions
// (32-bit floats, little-endian, as base-85 text).
std::optional<Json> page_places(const fs::path& page) {
    const auto payload = page_option(page, "map_heat_bench");
    if (!payload) return std::nullopt;
    try {
        const Json& layer = payload->at("layers").at(0);
        // Base-85 text: five digits ("!" to "~" less " & < > and
        // backslash) for each four bytes, read as a big-endian number.
        const std::vector<std::uint8_t> bytes = binary_bytes(
            layer.at("data").at("attributes").at("getPosition").at("vexoFloat32").get<std::string>());
        // (Little-endian 32-bit floats.)
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        double lon = 0, lat = 0;
        for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
            lon += values[i];
            lat += values[i + 1];
        }
        return Json{{"places", values.size() / 2}, {"sum_lon", lon}, {"sum_lat", lat}};
    } catch (const std::exception& e) {
        std::cerr << "map_heat_bench: the page's heat layer carries no binary places: " << e.what() << "\n";
        return std::nullopt;
    }
}

bool bench(std::size_t n, int pairs, const fs::path& cache) {
    const fs::path scratch = cache / "scratch";
    fs::create_directories(scratch);
    const fs::path ws = make_workspace(cache, n);
    const fs::path out = scratch / "map-heat-out";
    const fs::path peer_page = out / "peer-map.html";
    const std::vector<ProcessSide> sides = {
        {"vexo-render",
         {render_program(), ws.string(), "--out", out.string()},
         [&](const Run&) -> std::optional<SideResult> {
             auto result = page_places(out / "map.html");
             if (!result) return std::nullopt;
             return SideResult{std::move(*result)};
         }},
        {"pandas+numpy",
         {python_program(), "-c", kPeerScript, (ws / "data/places.csv").string(), peer_page.string()},
         [&](const Run& run) -> std::optional<SideResult> {
             const auto j = printed_json(run, "map_heat_bench");
             if (!j) return std::nullopt;
             return SideResult{j->at("result"), j->at("step_ms").get<double>()};
         }},
    };
    const ResultCheck check{[](const Json& a, const Json& b) { return differing_entry(a, b); },
                            [](const Json& r) {
                                return fmt::format("{} places, sums of longitude {:.3f} and latitude {:.3f}",
                                                   r.at("places").get<std::int64_t>(), r.at("sum_lon").get<double>(),
                                                   r.at("sum_lat").get<double>());
                            }};
    const bool agreed = compare_processes(fmt::format("density heat map of {} places", n), sides, pairs,
                                          "map_heat_bench", check);
    const auto bytes = [](const fs::path& page) { return fs::exists(page) ? fs::file_size(page) : 0; };
    const auto ours = bytes(out / "map.html"), theirs = bytes(peer_page);
    std::cout << fmt::format("pages: map.html {} bytes, the peer's binary page {} bytes: {:.2f} x\n", ours, theirs,
                             theirs > 0 ? static_cast<double>(ours) / static_cast<double>(theirs) : NAN);
    return agreed;
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("map_heat_bench")) return 1;
    std::size_t n = 135'233;
    int pairs = 3;
    fs::path cache = fs::canonical("/proc/self/exe").parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--places", [&](const char* v) { n = std::max<std::size_t>(2, std::stoul(v)); }},
        {"--pairs", [&](const char* v) { pairs = std::max(1, std::stoi(v)); }},
        {"--cache", [&](const char* v) { cache = v; }},
    };
    if (!apply_value_options(argc, argv, 1, options, "map_heat_bench [--places N] [--pairs P] [--cache DIR]")) {
        return 2;
    }
    if (!pin_to_bench_cores("map_heat_bench")) return 1;
    return bench(n, pairs, cache) ? 0 : 1;
}
