// The map heatmap: compact tick texts, the HTML legend, and the density
// and colour-value layers with their weights and settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "grid_frames.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/mapgeometry/mapgeometry.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/jsontext.hpp"

namespace {

using namespace grid_frames;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(CompactNumber, ScalesRoundsAndTrims) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {nan, ""},
        {inf, "inf"},
        {-inf, "-inf"},
        {0.0, "0"},
        {-0.0, "0"},
        {999.4, "999"},
        {999.7, "1000"},
        {1000, "1000"},
        {1234, "1234"},
        {12345, "12.3k"},
        {123456, "123k"},
        {100000, "100k"},
        {250000, "250k"},
        {999999.9, "1M"},
        {1e15, "1e15"},
        {1.5e6, "1.5M"},
        {2e9, "2B"},
        {3.5e12, "3.5T"},
        {-2500, "-2500"},
        {-25000, "-25k"},
        {99.999, "100"},
        {0.99999, "1"},
        {0.009999, "0.01"},
        {3.14159, "3.14"},
        {2.0, "2"},
        {-7.25, "-7.25"},
        {0.1234, "0.123"},
        {0.00123, "0.00123"},
        {0.0001, "0.0001"},
        {0.0000999, "9.99e-5"},
        {0.0000123, "1.23e-5"},
        {-0.0000456, "-4.56e-5"},
        {123.6, "124"},
    };
    for (const Case& c : cases) EXPECT_EQ(lg::_format_compact_number(c.value), c.text) << c.value;
}

TEST(CompactNumber, OtherValuesAreReadOrGivenBack) {
    EXPECT_EQ(lg::_format_compact_number(Json(nullptr)), "");
    EXPECT_EQ(lg::_format_compact_number(Json("abc")), "abc");
    EXPECT_EQ(lg::_format_compact_number(Json(" 12 ")), "12");
    EXPECT_EQ(lg::_format_compact_number(Json("nan")), "");
    EXPECT_EQ(lg::_format_compact_number(Json(true)), "1");
    EXPECT_EQ(lg::_format_compact_number(Json(1500)), "1500");
    EXPECT_EQ(lg::_format_compact_number(Json(15000)), "15k");
}

TEST(MapLegend, WritesTheBoxGradientAndFiveTicks) {
    VizFrame frame = frame_of({0, 1}, {0, 1}, {0, 100});
    frame.colorTitle = "PM <10> & co";
    const Json colors = Json::parse("[[10,20,30],[200,150,0]]");
    EXPECT_EQ(lg::_deckgl_legend_html(frame, colors).value(),
              "<div style=\"background:rgba(33,33,33,0.85);color:#f5f5f5;padding:8px 12px;border-radius:6px;"
              "font-family:Inter Tight;font-size:12px;min-width:160px;\"><div style=\"font-weight:600;"
              "margin-bottom:4px;\">PM &lt;10&gt; &amp; co</div><div style=\"height:10px;border-radius:3px;"
              "background:linear-gradient(to right,rgb(10,20,30), rgb(200,150,0));\"></div><div "
              "style=\"display:flex;"
              "justify-content:space-between;gap:8px;margin-top:4px;\"><span>0</span><span>25</span><span>50</span>"
              "<span>75</span><span>100</span></div></div>");
    struct Case {
        double lo, hi;
        const char* ticks;
    };
    const Case cases[] = {
        {0, 2500, "<span>0</span><span>625</span><span>1250</span><span>1875</span><span>2500</span>"},
        {0, 25000, "<span>0</span><span>6.25k</span><span>12.5k</span><span>18.8k</span><span>25k</span>"},
        {-1, 1, "<span>-1</span><span>-0.5</span><span>0</span><span>0.5</span><span>1</span>"},
        {0.2, 3.7, "<span>0.2</span><span>1.07</span><span>1.95</span><span>2.83</span><span>3.7</span>"},
        {100, 0, "<span>100</span><span>75</span><span>50</span><span>25</span><span>0</span>"},
        {0, 0, "<span>0</span><span>0</span><span>0</span><span>0</span><span>0</span>"},
        // A span wider than the largest double: quarters of it, no "inf".
        {-1e308, 1e308, "<span>-1e308</span><span>-5e307</span><span>0</span><span>5e307</span><span>1e308</span>"},
        {-1.7976931348623157e308, 1.7976931348623157e308,
         "<span>-1.8e308</span><span>-8.99e307</span><span>0</span><span>8.99e307</span><span>1.8e308</span>"},
    };
    for (const Case& c : cases) {
        frame.colorBounds = {c.lo, c.hi};
        const std::string html = lg::_deckgl_legend_html(frame, colors).value();
        EXPECT_NE(html.find(c.ticks), std::string::npos) << c.lo << " " << c.hi << ": " << html;
    }
    // A title of the caller wins; an empty one falls back to the frame's.
    EXPECT_NE(lg::_deckgl_legend_html(frame, colors, "Dust")->find(">Dust</div>"), std::string::npos);
    EXPECT_NE(lg::_deckgl_legend_html(frame, colors, "")->find(">PM &lt;10&gt; &amp; co</div>"),
              std::string::npos);
    EXPECT_FALSE(lg::_deckgl_legend_html(frame, Json::array()).has_value());
}

TEST(MapLegend, PaletteListKeepsRedGreenBlue) {
    VizFrame frame = frame_of({0}, {0});
    frame.cp = palette({"#0CC80780"});
    EXPECT_EQ(lg::_palette_rgb_list(frame, 1), Json::parse("[[12,200,7]]"));
    EXPECT_EQ(lg::_palette_rgb_list(frame, 0), Json::array());
    EXPECT_EQ(lg::_palette_rgb_list(frame_of({0}, {0}), 256).size(), 256u);
}

Json layer_of(VizFrame& frame, State& state) {
    const auto result = lg::process_unigrid_deckgl(frame, state);
    EXPECT_EQ(result.kind, "map");
    return std::get<Json>(result.object);
}

std::vector<Json> weights_of(const Json& layer) {
    std::vector<Json> out;
    for (const Json& record : layer["data"]) out.push_back(record["color"]);
    return out;
}

TEST(MapHeatmap, DensityLayerCountsPointsAndDerivesItsThreshold) {
    struct Case {
        Json resolution;
        double threshold;
    };
    const Case cases[] = {{nullptr, 0.75}, {30, 0.75}, {10, 0.95}, {100, 0.05}, {104, 0.01}, {150, 0.01}};
    for (const Case& c : cases) {
        VizFrame frame = frame_of({1, 2, 3}, {4, 5, 6});  // colours all 0
        State state;
        if (!c.resolution.is_null()) state.set("unigrid.resolution", c.resolution);
        const Json layer = layer_of(frame, state);
        EXPECT_NEAR(layer["threshold"].get<double>(), c.threshold, 1e-12) << c.resolution;
        EXPECT_EQ(layer["aggregation"], "SUM");
        EXPECT_EQ(weights_of(layer), std::vector<Json>(3, 1.0));
        EXPECT_EQ(layer["data"][0]["position"], Json::array({1.0, 4.0}));
        const Json messages = vexo::builder::SceneJournal(state, "scenejournal").entry("messages");
        EXPECT_EQ(
            messages,
            Json::array({"We will use density for colors since you did not specify any other variable."}));
    }
}

// Weights follow the data's own span, whatever the legend's bounds (a
// wider declared range must not dim the map); the lowest value weighs the
// colour domain's floor (0.05), as a weight of 0 draws nothing.
TEST(MapHeatmap, VariableLayerWeighsValuesOnTheDatasSpanAndNeverCarriesNan) {
    struct Case {
        std::vector<double> colors;
        std::vector<double> bounds;
        std::vector<double> weights;  // 0.05 + 0.95 * the value's place in the span
    };
    const Case cases[] = {
        {{10, 20, 30}, {0, 0}, {0.05, 0.525, 1.0}},  // no bounds: the data's span
        {{1, nan, 3}, {0, 0}, {0.05, 1.0}},         // the point without a value is left out
        {{7, 7, 7}, {0, 14}, {0.525, 0.525, 0.525}},
        {{7, 7, 7}, {0, 0}, {0.525, 0.525, 0.525}},
        {{2, 3, 4}, {0, 10}, {0.05, 0.525, 1.0}},      // a wider legend: still the data's 2 to 4
        {{2, 3, 4}, {0, 1000}, {0.05, 0.525, 1.0}},
        {{-5, 50, 140}, {5, 95}, {0.05, 0.410345, 1.0}},  // past the legend: the data's ends
        {{nan, 0, 0}, {0, 0}, {0.525, 0.525}},  // some missing, the rest 0: still the colour path
        // A span wider than the largest double: weighed on it all the same.
        {{1e308, -1e308, 0}, {-1e308, 1e308}, {1.0, 0.05, 0.525}},
    };
    for (const Case& c : cases) {
        VizFrame frame = frame_of({1, 2, 3}, {4, 5, 6}, c.colors);
        frame.colorBounds = {c.bounds[0], c.bounds[1]};
        State state;
        const Json layer = layer_of(frame, state);
        EXPECT_EQ(layer["aggregation"], "MEAN");
        const std::vector<Json> weights = weights_of(layer);
        ASSERT_EQ(weights.size(), c.weights.size());
        for (std::size_t i = 0; i < weights.size(); ++i) EXPECT_NEAR(weights[i].get<double>(), c.weights[i], 1e-6);
        EXPECT_EQ(layer.dump().find("NaN"), std::string::npos);
        EXPECT_EQ(layer["colorDomain"], Json::array({0.05, 1}));
    }
    VizFrame frame = frame_of({1, 2, 3}, {4, 5, 6}, {1, nan, 3});
    State state;
    (void)layer_of(frame, state);
    EXPECT_EQ(vexo::builder::SceneJournal(state, "scenejournal").entry("messages"),
              Json::array({"DeckGL Heatmap: 1 points without a colour value were left out of the heatmap."}));
}

TEST(MapHeatmap, PointsWithoutAFinitePositionAreLeftOutWithAMessage) {
    // Density (no colours) and colour values alike: only rows 0 and 4 have
    // a finite x and y.
    const std::vector<double> xs = {1, nan, 3, inf, 5};
    const std::vector<double> ys = {4, 5, -inf, 7, 8};
    struct Case {
        std::vector<double> colors;
        std::vector<Json> weights;
    };
    const Case cases[] = {{{}, {1.0, 1.0}}, {{10, 20, 30, 40, 50}, {0.05, 1.0}}};
    for (const Case& c : cases) {
        VizFrame frame = frame_of(xs, ys, c.colors);
        State state;
        const Json layer = layer_of(frame, state);
        ASSERT_EQ(layer["data"].size(), 2u);
        EXPECT_EQ(layer["data"][0]["position"], Json::array({1.0, 4.0}));
        EXPECT_EQ(layer["data"][1]["position"], Json::array({5.0, 8.0}));
        EXPECT_EQ(weights_of(layer), c.weights);
        const Json messages = vexo::builder::SceneJournal(state, "scenejournal").entry("messages");
        ASSERT_TRUE(messages.is_array());
        EXPECT_EQ(messages[0],
                  "DeckGL Heatmap: 3 points without a finite position were left out of the heatmap.");
    }
}

TEST(MapHeatmap, RadiusAndIntensityComeFromTheState) {
    struct Case {
        Json radius, influence;
        std::int64_t pixels;
        double intensity;
    };
    const Case cases[] = {
        {nullptr, nullptr, 15, 1.0}, {7.4, 2, 14, 2.0}, {8, 0.5, 16, 0.5}, {500, nullptr, 200, 1.0}};
    for (const Case& c : cases) {
        VizFrame frame = frame_of({1, 2}, {4, 5}, {1, 2});
        State state;
        if (!c.radius.is_null()) state.set("unigrid.radius", c.radius);
        if (!c.influence.is_null()) state.set("unigrid.influence", c.influence);
        const Json layer = layer_of(frame, state);
        EXPECT_EQ(layer["radiusPixels"], c.pixels);
        EXPECT_EQ(layer["intensity"], c.intensity);
        EXPECT_EQ(layer["@@type"], "HeatmapLayer");
        EXPECT_EQ(layer["id"], "heatmaplayer");
        EXPECT_NE(layer["description"].get<std::string>().find("linear-gradient"), std::string::npos);
    }
}

}  // namespace

namespace {

// The tick texts of a legend, in order.
std::vector<std::string> ticks_of(const std::string& html) {
    std::vector<std::string> out;
    for (std::size_t at = html.find("<span>"); at != std::string::npos; at = html.find("<span>", at + 1)) {
        const std::size_t from = at + 6;
        out.push_back(html.substr(from, html.find("</span>", from) - from));
    }
    return out;
}

std::string title_of(const std::string& html) {
    const std::size_t from = html.find("margin-bottom:4px;\">") + 20;
    return html.substr(from, html.find("</div>", from) - from);
}

// The layer's weighted count at a pixel: every point within the radius
// weighs exp(-(d / r)^2 / 0.05555).
double brute_count(const std::vector<std::pair<double, double>>& pixels, double px, double py, double radius) {
    double sum = 0.0;
    for (const auto& [x, y] : pixels) {
        const double d = std::hypot(x - px, y - py) / radius;
        if (d <= 1.0) sum += std::exp(-d * d / 0.05555);
    }
    return sum;
}

}  // namespace

// Without a colour channel the map key counts points: its title names the
// square a count stands for and its ticks run from 0 to the count the top
// colour stands for, the densest place's count over the intensity.
TEST(MapHeatmap, DensityKeyCountsThePointsOfTheDensestPlace) {
    struct Case {
        std::vector<double> lon, lat;
        Json radius, influence;
        const char* title;
        std::vector<std::string> ticks;
    };
    const Case cases[] = {
        // 8 points on one place: the count there is 8.
        {std::vector<double>(8, 2.35), std::vector<double>(8, 48.85), nullptr, nullptr, "Points per 6.3 px square",
         {"0", "2", "4", "6", "8"}},
        // Two places far apart, 3 and 12 points: the key tops at 12.
        {{-3.7, -3.7, -3.7, 2.35, 2.35, 2.35, 2.35, 2.35, 2.35, 2.35, 2.35, 2.35, 2.35, 2.35, 2.35},
         {40.4, 40.4, 40.4, 48.85, 48.85, 48.85, 48.85, 48.85, 48.85, 48.85, 48.85, 48.85, 48.85, 48.85, 48.85},
         12, nullptr, "Points per 10 px square", {"0", "3", "6", "9", "12"}},
        // Twice the intensity: the top colour is reached at half the count.
        {std::vector<double>(8, 2.35), std::vector<double>(8, 48.85), nullptr, 2, "Points per 6.3 px square",
         {"0", "1", "2", "3", "4"}},
        // One point alone.
        {{10.0}, {50.0}, nullptr, nullptr, "Points per 6.3 px square", {"0", "0.25", "0.5", "0.75", "1"}},
    };
    for (const Case& c : cases) {
        VizFrame frame = frame_of(c.lon, c.lat);  // no colour channel: colours all 0
        frame.coordinateSystem = "GEO";
        frame.colorTitle = "EMPTY";
        State state;
        if (!c.radius.is_null()) state.set("unigrid.radius", c.radius);
        if (!c.influence.is_null()) state.set("unigrid.influence", c.influence);
        const std::string key = layer_of(frame, state)["description"].get<std::string>();
        EXPECT_EQ(title_of(key), c.title) << key;
        EXPECT_EQ(ticks_of(key), c.ticks) << key;
        EXPECT_NE(key.find("class=\"vexo-count-ticks\""), std::string::npos);
    }
}

// The density key shows the layer's fade: its bar's alpha rises from 0 to
// full over the layer's threshold (marked there, and the count it ends at
// said), and where points lie at places the layer draws at under half
// strength, the key and a journal warning count them: two clusters of 500
// points, one a hundred times denser than the other, and 500 points on one
// place (nothing faded).
TEST(MapHeatmap, DensityKeyAndJournalSayWhatTheLayerFades) {
    std::mt19937 random(3);
    std::normal_distribution<double> around(0.0, 1.0);
    const auto cluster = [&](double lon, double lat, double spread, std::size_t n, std::vector<double>& lons,
                             std::vector<double>& lats) {
        for (std::size_t i = 0; i < n; ++i) {
            lons.push_back(lon + spread * around(random));
            lats.push_back(lat + spread * around(random));
        }
    };
    struct Case {
        const char* name;
        std::size_t sparse;  // points of the sparse cluster (0: none, and the dense one on one place)
    };
    for (const Case& c : {Case{"two clusters", 500}, Case{"one place", 0}}) {
        SCOPED_TRACE(c.name);
        std::vector<double> lon, lat;
        cluster(8.0, 50.0, c.sparse == 0 ? 0.0 : 0.01, 500, lon, lat);
        cluster(12.0, 48.0, 0.1, c.sparse, lon, lat);
        VizFrame frame = frame_of(lon, lat);
        frame.coordinateSystem = "GEO";
        State state;
        const Json layer = layer_of(frame, state);
        const double threshold = layer["threshold"].get<double>();
        const std::string key = layer["description"].get<std::string>();
        EXPECT_NE(key.find("class=\"vexo-fade\" data-fade=\"" + std::to_string(threshold).substr(0, 4)), std::string::npos)
            << key;
        EXPECT_NE(key.find("linear-gradient(to right,rgba("), std::string::npos) << key;
        EXPECT_NE(key.find(",0), rgba("), std::string::npos) << "the bar starts transparent: " << key;
        EXPECT_NE(key.find("left:75%"), std::string::npos) << "the fade's end is marked: " << key;
        EXPECT_NE(key.find("Fades out under"), std::string::npos);
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        std::string said;
        for (const Json& w : warnings) {
            if (w.is_string() && w.get<std::string>().find("under half strength") != std::string::npos) said = w;
        }
        if (c.sparse == 0) {
            EXPECT_EQ(key.find("vexo-fade-note"), std::string::npos) << key;
            EXPECT_EQ(said, "");
            continue;
        }
        // Every point of the sparse cluster is under the fade, besides the
        // dense cluster's outliers.
        unsigned under = 0, points = 0;
        ASSERT_EQ(std::sscanf(said.c_str(), "Heatmap map: %u of the %u points", &under, &points), 2) << said;
        EXPECT_EQ(points, 1000u);
        EXPECT_GE(under, 500u);
        EXPECT_LT(under, 600u);
        EXPECT_NE(key.find("vexo-fade-note"), std::string::npos);
        EXPECT_NE(key.find(std::to_string(under) + " of the 1000 points in view"), std::string::npos) << key;
        EXPECT_NE(said.find("higher resolution"), std::string::npos) << said;
    }
}

// The densest place on the grid agrees with the layer's kernel summed at
// the points themselves, for clustered and spread points and radii whose
// grid is fine or coarsened to its bound.
TEST(MapHeatmap, DensityPeakMatchesTheKernelSummedAtThePoints) {
    struct Case {
        std::size_t n;
        double spread;  // degrees around the centre
        double radius;     // pixels
        double tolerance;  // share of the count
    };
    // A radius of 2 px meets a grid coarsened to its bound (cells of about
    // 0.6 px, still finer than the layer's own texels of 2 px).
    const Case cases[] = {{300, 0.5, 15, 0.06}, {300, 5.0, 24, 0.06}, {2000, 0.05, 40, 0.06}, {500, 20.0, 2, 0.5}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        std::normal_distribution<double> around(0.0, c.spread);
        std::vector<double> lon;
        std::vector<double> lat;
        for (std::size_t i = 0; i < c.n; ++i) {
            // Half the points in a tight knot, the rest spread out.
            const double scale = i % 2 == 0 ? 0.1 : 1.0;
            lon.push_back(10.0 + scale * around(random));
            lat.push_back(45.0 + scale * around(random));
        }
        const double zoom = lg::_map_opening_zoom(lon, lat);
        const lg::MapDensityPeak peak = lg::_map_density_peak(lon, lat, c.radius, zoom);
        // Web Mercator pixels at that zoom.
        const double world = 512.0 * std::exp2(zoom);
        const auto pixel = [&](double lo, double la) {
            const double phi = la * M_PI / 180.0;
            return std::pair{(lo + 180.0) / 360.0 * world,
                             (0.5 - std::log(std::tan(M_PI / 4 + phi / 2)) / (2 * M_PI)) * world};
        };
        std::vector<std::pair<double, double>> pixels;
        for (std::size_t i = 0; i < c.n; ++i) pixels.push_back(pixel(lon[i], lat[i]));
        double best = 0.0;
        for (const auto& [px, py] : pixels) best = std::max(best, brute_count(pixels, px, py, c.radius));
        // The place found is as dense as the grid says, and no point is denser.
        const auto [px, py] = pixel(peak.longitude, peak.latitude);
        EXPECT_NEAR(brute_count(pixels, px, py, c.radius), peak.count, c.tolerance * peak.count)
            << c.n << " " << c.radius;
        EXPECT_NEAR(peak.count, best, c.tolerance * best) << c.n << " " << c.radius;
    }
    const lg::MapDensityPeak none = lg::_map_density_peak({}, {}, 15, 3);
    EXPECT_EQ(none.count, 0.0);
    const lg::MapDensityPeak unplaced =
        lg::_map_density_peak({std::numeric_limits<double>::quiet_NaN()}, {1.0}, 15, 3);
    EXPECT_TRUE(std::isnan(unplaced.longitude));
}

namespace {

// Web Mercator pixels at a zoom, longitudes taken within 180 degrees of
// `centre` as the page draws them.
std::pair<double, double> mercator_pixel(double lon, double lat, double zoom, double centre) {
    const double world = 512.0 * std::exp2(zoom);
    const double phi = lat * M_PI / 180.0;
    return {(vexo::builder::deck::longitude_near(lon, centre) + 180.0) / 360.0 * world,
            (0.5 - std::log(std::tan(M_PI / 4 + phi / 2)) / (2 * M_PI)) * world};
}

// The layer's weighted count at a pixel over places that weigh `weights`.
double weighted_count(const std::vector<std::pair<double, double>>& pixels, const std::vector<double>& weights,
                      double px, double py, double radius) {
    double sum = 0.0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const double d = std::hypot(pixels[i].first - px, pixels[i].second - py) / radius;
        if (d <= 1.0) sum += weights[i] * std::exp(-d * d / 0.05555);
    }
    return sum;
}

}  // namespace

// Points gathered into weighted places: at most the places asked for, each
// weighing the points of its cell at their mean place, so that the places
// weigh every point and keep their mean; points that are no place are left
// out, and points that fit the bound keep a place each.
TEST(MapWeightedPlaces, WeighEveryPointWithinTheBound) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Case {
        double lon, lat, spread;  // the box the points lie in, in degrees
        std::size_t n, max_places;
    };
    const Case cases[] = {{10, 45, 2, 20000, 1},     {10, 45, 2, 20000, 7},     {-70, -30, 30, 20000, 100},
                          {179.8, 0, 0.5, 20000, 500}, {0, 60, 0.01, 5000, 100000}, {150, 10, 100, 20000, 3000}};
    for (const Case& c : cases) {
        std::vector<double> lon, lat;
        for (std::size_t i = 0; i < c.n; ++i) {
            lon.push_back(c.lon + c.spread * (unit(random) - 0.5));
            lat.push_back(std::clamp(c.lat + c.spread * (unit(random) - 0.5), -80.0, 80.0));
        }
        lon[3] = std::numeric_limits<double>::quiet_NaN();
        lat[5] = std::numeric_limits<double>::infinity();
        const lg::WeightedPlaces places = lg::_map_weighted_places(lon, lat, c.max_places);
        const std::size_t placed = c.n - 2;
        ASSERT_EQ(places.weights.size(), places.longitudes.size());
        ASSERT_EQ(places.weights.size(), places.latitudes.size());
        EXPECT_LE(places.weights.size(), std::max<std::size_t>(1, c.max_places)) << c.max_places;
        if (c.max_places >= placed) {
            // Room for every point: each its own place, at its own position.
            EXPECT_EQ(places.weights.size(), placed);
            EXPECT_EQ(places.weights, std::vector<double>(places.weights.size(), 1.0));
        }
        double weight = 0.0, x_places = 0.0, y_places = 0.0, x_points = 0.0, y_points = 0.0;
        for (std::size_t i = 0; i < places.weights.size(); ++i) {
            weight += places.weights[i];
            const auto [x, y] = mercator_pixel(places.longitudes[i], places.latitudes[i], 0.0, c.lon);
            x_places += places.weights[i] * x;
            y_places += places.weights[i] * y;
        }
        for (std::size_t i = 0; i < c.n; ++i) {
            if (!std::isfinite(lon[i]) || !std::isfinite(lat[i])) continue;
            const auto [x, y] = mercator_pixel(lon[i], lat[i], 0.0, c.lon);
            x_points += x;
            y_points += y;
        }
        EXPECT_EQ(weight, static_cast<double>(placed)) << c.max_places;
        // The mean place of all points (in the world's 512 pixels), to a
        // finest cell.
        EXPECT_NEAR(x_places / weight, x_points / weight, 1e-6) << c.lon << " " << c.max_places;
        EXPECT_NEAR(y_places / weight, y_points / weight, 1e-6) << c.lon << " " << c.max_places;
        // Cells halve from the whole world.
        EXPECT_EQ(std::exp2(std::round(std::log2(places.cell))), places.cell);
        EXPECT_LE(places.cell, 1.0);
    }
    EXPECT_TRUE(lg::_map_weighted_places({}, {}, 10).weights.empty());
    EXPECT_TRUE(lg::_map_weighted_places({std::numeric_limits<double>::quiet_NaN()}, {1.0}, 10).weights.empty());
}

// A density of more points than MAX_MAP_POINTS is the density of every
// point: the layer's places weigh the points they stand for, and the kernel
// summed over them is the kernel summed over every point, at the view the
// map opens at and deeper, for knots of points in a spread, across the date
// line and with points that are no place; the key counts every point.
TEST(MapHeatmap, DensityPastTheBoundWeighsEveryPoint) {
    struct Case {
        double lon, lat, spread;  // the box of the spread points, in degrees
        std::size_t unplaced;     // points without a finite position
    };
    const Case cases[] = {{10, 45, 1.0, 0}, {180, -17, 0.6, 1000}, {-100, 40, 20.0, 3}};
    const std::size_t n = lg::MAX_MAP_POINTS + 100000;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(-0.5, 0.5);
    for (const Case& c : cases) {
        // One point in ten in a knot a thousandth of the box wide, the rest
        // spread over the box.
        std::vector<double> lon(n), lat(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double scale = i % 10 == 0 ? 0.001 * c.spread : c.spread;
            lon[i] = vexo::builder::deck::wrapped_longitude(c.lon + scale * unit(random));
            lat[i] = c.lat + scale * unit(random);
        }
        for (std::size_t i = 0; i < c.unplaced; ++i) lon[7 * i + 1] = std::numeric_limits<double>::quiet_NaN();
        VizFrame frame = frame_of(lon, lat);
        State state;
        const auto store = std::make_shared<vexo::DeferredArrays>();
        state.set_object(vexo::DEFERRED_ARRAYS_KEY, store);
        const Json layer = layer_of(frame, state);
        EXPECT_EQ(layer["aggregation"], "SUM");
        const auto* places = dynamic_cast<const vexo::builder::deck::PlaceColumns*>(store->find(layer["data"]));
        ASSERT_NE(places, nullptr);
        EXPECT_LE(places->size(), lg::MAX_MAP_POINTS);
        const std::vector<double>& weights = places->weights();
        double weight = 0.0;
        for (const double w : weights) weight += w;
        EXPECT_EQ(weight, static_cast<double>(n - c.unplaced)) << c.lon;
        const double radius = layer["radiusPixels"].get<double>();
        const double opening = lg::_map_opening_zoom(places->longitudes(), places->latitudes());
        for (const double zoom : {opening, opening + 3.0}) {
            std::vector<std::pair<double, double>> points, at;
            for (std::size_t i = 0; i < n; ++i) {
                if (std::isfinite(lon[i])) points.push_back(mercator_pixel(lon[i], lat[i], zoom, c.lon));
            }
            for (std::size_t i = 0; i < places->size(); ++i) {
                at.push_back(mercator_pixel(places->longitudes()[i], places->latitudes()[i], zoom, c.lon));
            }
            const std::vector<double> ones(points.size(), 1.0);
            // At the knot, and at points of the spread.
            std::vector<std::pair<double, double>> probes = {mercator_pixel(c.lon, c.lat, zoom, c.lon)};
            for (std::size_t i = 1; i < n; i += n / 12) probes.push_back(points[i]);
            // At the opening view the cells lie well under a pixel: the same
            // density to a ten-thousandth of the knot's. Three zooms deeper,
            // where a knot's cells are pixels wide, to a thousandth.
            const double knot = weighted_count(points, ones, probes[0].first, probes[0].second, radius);
            for (const auto& [px, py] : probes) {
                const double exact = weighted_count(points, ones, px, py, radius);
                EXPECT_NEAR(weighted_count(at, weights, px, py, radius), exact,
                            zoom == opening ? 1e-4 * knot : 1e-3 * exact)
                    << c.lon << " at zoom " << zoom << ", " << px << " " << py;
            }
        }
        // What the journal says is of every point: no sample.
        const auto journal = vexo::builder::ensure_scenejournal(state);
        for (const char* kind : {"messages", "warnings"}) {
            for (const Json& said : journal.entry(kind)) {
                EXPECT_EQ(said.get<std::string>().find("sample"), std::string::npos) << said;
            }
        }
        const std::string description = layer["description"].get<std::string>();
        const std::string marker = "vexo-fade-note\" data-points=\"";
        const std::size_t note = description.find(marker);
        if (note != std::string::npos) {
            EXPECT_EQ(description.substr(note + marker.size(), std::to_string(n - c.unplaced).size() + 1),
                      std::to_string(n - c.unplaced) + "\"");
        }
    }
}

// Colour values past MAX_MAP_POINTS points are means over every point: the
// layer's places carry their points' mean weight and their count, which
// the page's layer weighs each place's value and kernel by. A knot of
// points, far from the rest, whose values are mostly the lowest and one in
// a hundred the highest (a sample's mean there is off by about a tenth of
// its own), is the mean of all of its points; the layer's mean at a pixel,
// as the page weighs the places, is the mean over every point; points
// without a value or a place are left out and counted apart.
TEST(MapHeatmap, ColourValuesPastTheBoundAreMeansOverEveryPoint) {
    const std::size_t n = lg::MAX_MAP_POINTS + 100000;
    const std::size_t knot = 4000;
    const double knot_lon = 10.0, knot_lat = 45.0;
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> lon(n), lat(n), values(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i < knot) {
            lon[i] = knot_lon + 0.001 * unit(random);
            lat[i] = knot_lat + 0.001 * unit(random);
            values[i] = i % 100 == 0 ? 1000.0 : 0.0;
            continue;
        }
        // The rest spread over 0 to 20 E and 40 to 50 N, none within half
        // a degree of the knot, valued 1 to 100.
        do {
            lon[i] = 20.0 * unit(random);
            lat[i] = 40.0 + 10.0 * unit(random);
        } while (std::fabs(lon[i] - knot_lon) < 0.5 && std::fabs(lat[i] - knot_lat) < 0.5);
        values[i] = 1.0 + 99.0 * unit(random);
    }
    for (std::size_t i = knot; i < knot + 500; ++i) values[i] = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = knot + 500; i < knot + 800; ++i) lat[i] = std::numeric_limits<double>::infinity();
    VizFrame frame = frame_of(lon, lat, values);
    State state;
    const auto store = std::make_shared<vexo::DeferredArrays>();
    state.set_object(vexo::DEFERRED_ARRAYS_KEY, store);
    const Json layer = layer_of(frame, state);
    EXPECT_EQ(layer["aggregation"], "MEAN");
    EXPECT_EQ(layer["getWeight"], "@@=color");
    EXPECT_EQ(layer["getCount"], "@@=count");
    const auto* places = dynamic_cast<const vexo::builder::deck::PlaceColumns*>(store->find(layer["data"]));
    ASSERT_NE(places, nullptr);
    EXPECT_LE(places->size(), lg::MAX_MAP_POINTS);
    ASSERT_EQ(places->counts().size(), places->size());
    // Each point's weight, as the layer weighs values: the floor to 1 over
    // the values' span.
    const double floor = 0.05, low = 0.0, high = 1000.0;
    const auto weight_of = [&](double v) { return floor + (1.0 - floor) * ((v / 2.0 - low / 2.0) / (high / 2.0 - low / 2.0)); };
    std::vector<std::size_t> drawn;  // the rows with a place and a value
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(lon[i]) && std::isfinite(lat[i]) && std::isfinite(values[i])) drawn.push_back(i);
    }
    double counted = 0.0, in_knot = 0.0, knot_weighed = 0.0;
    for (std::size_t p = 0; p < places->size(); ++p) {
        counted += places->counts()[p];
        if (std::fabs(places->longitudes()[p] - knot_lon) < 0.1 && std::fabs(places->latitudes()[p] - knot_lat) < 0.1) {
            in_knot += places->counts()[p];
            knot_weighed += places->counts()[p] * places->weights()[p];
        }
    }
    EXPECT_EQ(counted, static_cast<double>(drawn.size()));
    double knot_exact = 0.0;
    for (std::size_t i = 0; i < knot; ++i) knot_exact += weight_of(values[i]);
    EXPECT_EQ(in_knot, static_cast<double>(knot));
    EXPECT_NEAR(knot_weighed / in_knot, knot_exact / static_cast<double>(knot), 1e-12);
    // The mean at pixels, as the page's layer weighs the places (each
    // place's weight and kernel times its count) and over every point.
    const double radius = layer["radiusPixels"].get<double>();
    const double zoom = lg::_map_opening_zoom(places->longitudes(), places->latitudes());
    std::vector<std::pair<double, double>> points, at;
    std::vector<double> point_weights, ones, place_weighed;
    for (const std::size_t i : drawn) {
        points.push_back(mercator_pixel(lon[i], lat[i], zoom, 10.0));
        point_weights.push_back(weight_of(values[i]));
    }
    ones.assign(points.size(), 1.0);
    for (std::size_t p = 0; p < places->size(); ++p) {
        at.push_back(mercator_pixel(places->longitudes()[p], places->latitudes()[p], zoom, 10.0));
        place_weighed.push_back(places->counts()[p] * places->weights()[p]);
    }
    std::vector<std::pair<double, double>> probes = {mercator_pixel(knot_lon + 0.0005, knot_lat + 0.0005, zoom, 10.0)};
    for (std::size_t k = 1; k < drawn.size(); k += drawn.size() / 8) probes.push_back(points[k]);
    for (const auto& [px, py] : probes) {
        const double exact = weighted_count(points, point_weights, px, py, radius) / weighted_count(points, ones, px, py, radius);
        const double drawn_mean = weighted_count(at, place_weighed, px, py, radius) /
                                  weighted_count(at, places->counts(), px, py, radius);
        EXPECT_NEAR(drawn_mean, exact, 1e-4) << px << " " << py;
    }
    // What the journal says is of every point, and how they are drawn.
    const auto journal = vexo::builder::ensure_scenejournal(state);
    for (const Json& said : journal.entry("warnings")) {
        EXPECT_EQ(said.get<std::string>().find("sample"), std::string::npos) << said;
    }
    bool said = false;
    for (const Json& message : journal.entry("messages")) {
        said = said || message.get<std::string>().starts_with(
                           "Heatmap map: " + std::to_string(drawn.size()) +
                           " points with a value, more than the 900000 places a heat map layer draws; the colours are "
                           "means over every point");
    }
    EXPECT_TRUE(said) << journal.entry("messages");
    // Within the bound, a record a point, without counts.
    VizFrame few = frame_of({1, 2, 3}, {4, 5, 6}, {1, 5, 9});
    State small;
    const Json plain = layer_of(few, small);
    EXPECT_FALSE(plain.contains("getCount"));
    EXPECT_EQ(plain["data"].size(), 3u);
    EXPECT_FALSE(plain["data"][0].contains("count"));
}
