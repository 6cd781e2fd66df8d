// Tables past the loader's sample of 1,000,000 rows: a figure that is a
// statistic of its rows (counts, sums, means, quartiles, cell values,
// flows, hexagon counts, subtree sums) computes it over every row, checked
// here against the same statistic computed straight from the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vexo/builder/construction/binglyph/binglyph.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/pagefigures.hpp"
#include "vexo/core/state.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;

// Past the sample by a fifth: a sample would keep 5 of every 6 rows.
constexpr std::size_t kRows = 1'200'000;
constexpr int kCategories = 7;

// The rows, as the workspace's CSV holds them: a category of uneven
// frequency, a value with one lowest and one highest row per category (a
// sample loses some of them), a weight, a 20 x 20 lattice, the two ends
// of a flow, and the category's group (a parent no row holds).
struct Rows {
    std::vector<int> cat;
    std::vector<double> val;
    std::vector<int> w, gx, gy, src, dst;
};

Rows make_rows() {
    Rows r;
    for (std::size_t i = 0; i < kRows; ++i) {
        r.cat.push_back(static_cast<int>((i % 13) % 7));
        double v = static_cast<double>((i * 2654435761ULL) % 1000003ULL) / 1000.0;
        if (i < 7) v = -500.0 - static_cast<double>(i);
        if (i >= 7 && i < 14) v = 5000.0 + static_cast<double>(i);
        r.val.push_back(v);
        r.w.push_back(1 + static_cast<int>(i % 10));
        r.gx.push_back(static_cast<int>(i % 20));
        r.gy.push_back(static_cast<int>((i * 7 / 20) % 20));
        r.src.push_back(static_cast<int>(i % 3));
        r.dst.push_back(static_cast<int>(i % 4));
    }
    return r;
}

const Rows& rows() {
    static const Rows r = make_rows();
    return r;
}

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string rows_csv() {
    const Rows& r = rows();
    std::string out = "cat,val,w,gx,gy,src,dst,lon,lat,grp\n";
    out.reserve(kRows * 48);
    for (std::size_t i = 0; i < kRows; ++i) {
        // Places over France for the hexagon map, spread by the row.
        const double lon = -1.0 + static_cast<double>((i * 7919) % 10007) / 10007.0 * 8.0;
        const double lat = 43.0 + static_cast<double>((i * 104729) % 9973) / 9973.0 * 6.0;
        out += fmt::format("c{},{},{},{},{},s{},t{},{:.5f},{:.5f},g{}\n", r.cat[i], r.val[i], r.w[i], r.gx[i],
                           r.gy[i], r.src[i], r.dst[i], lon, lat, r.cat[i] % 3);
    }
    return out;
}

// The specification over the rows, its marks (XML elements) given, the
// channels numbered as below.
std::string spec(const std::string& coordinates, const std::vector<std::string>& marks) {
    std::string body;
    for (const std::string& m : marks) body += "    " + m + "\n";
    const auto numeric = [](int id, int field, bool discrete) {
        return fmt::format(R"(      <numericChannel id="{}" label="f{}" dataId="1" fieldId="{}" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="{}" ordering="UNDEFINED"/>)",
                           id, field, field, discrete ? "1" : "UNDEFINED") + "\n";
    };
    std::string channels;
    for (int f = 1; f <= 9; ++f) channels += numeric(f, f, f == 1 || f == 6 || f == 7);
    channels += numeric(12, 10, true);
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="rows" schemaVersion="1.0.0">
  <coordinates>)" + coordinates + R"(</coordinates>
  <datas>
    <rawData id="1" name="rows" rows="1200000">
      <fields>
        <field id="1" name="cat" dataType="STRING" fieldMin="0" fieldMax="6"/>
        <field id="2" name="val" dataType="FLOAT" fieldMin="-506" fieldMax="5013"/>
        <field id="3" name="w" dataType="FLOAT" fieldMin="1" fieldMax="10"/>
        <field id="4" name="gx" dataType="INTEGER" fieldMin="0" fieldMax="19"/>
        <field id="5" name="gy" dataType="INTEGER" fieldMin="0" fieldMax="19"/>
        <field id="6" name="src" dataType="STRING" fieldMin="0" fieldMax="2"/>
        <field id="7" name="dst" dataType="STRING" fieldMin="0" fieldMax="3"/>
        <field id="8" name="lon" dataType="FLOAT" fieldMin="-1" fieldMax="7"/>
        <field id="9" name="lat" dataType="FLOAT" fieldMin="43" fieldMax="49"/>
        <field id="10" name="grp" dataType="STRING" fieldMin="0" fieldMax="2"/>
      </fields>
      <file format="CSV" location="data/rows.csv"/>
    </rawData>
  </datas>
  <colorPalettes>
    <colorPalette id="1" name="TABLEAU_20" type="QUALITATIVE" size="UNDEFINED" flipped="UNDEFINED"/>
  </colorPalettes>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>
)" + channels + R"(    </numericChannels>
    <colorChannels>
      <colorChannel id="10" label="cat" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED" colorPaletteId="1"/>
      <colorChannel id="11" label="val" dataId="1" fieldId="2" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED" colorPaletteId="1"/>
    </colorChannels>
    <shapeChannels/>
  </channels>
  <marks>
)" + body + R"(  </marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
</chartDoc>
)";
}

const char* const kPipeline = R"(<?xml version="1.0" encoding="UTF-8"?>
<loomwright version="1">
  <input id="1" name="rows" label="rows" format="CSV" location="data/rows.csv"/>
</loomwright>
)";

class PastTheSample : public WorkspaceTest {
protected:
    // The figures (one per mark, in their order) and the journal's
    // messages of one build of the marks over the rows.
    std::vector<Json> build(const std::string& coordinates, const std::vector<std::string>& marks) {
        if (!fs::exists(workspace_ / "data" / "rows.csv")) write_text(workspace_ / "data" / "rows.csv", rows_csv());
        write_text(workspace_ / "loomwright.xml", kPipeline);
        write_text(workspace_ / "specifications.xml", spec(coordinates, marks));
        vexo::builder::VizLoader loader;
        vexo::State state;
        pages_ = std::make_shared<vexo::PageFigures>();
        state.set_object(std::string(vexo::PAGE_FIGURES_KEY), pages_);
        const auto parsed = vexo::builder::parse_and_load_frames(loader, workspace_ / "specifications.xml");
        EXPECT_TRUE(parsed.ok);
        std::vector<Json> out;
        if (!parsed.ok) return out;
        frames_ = *loader.current_frame();
        const vexo::builder::FigureLists lists = vexo::builder::frames_to_figures(frames_, state, nullptr);
        messages_ = state.get("scenejournal")["messages"];
        for (const auto& object : lists.vizObjects) {
            if (std::holds_alternative<Json>(object)) out.push_back(std::get<Json>(object));
        }
        return out;
    }

    vexo::builder::FrameList frames_;
    Json messages_;
    std::shared_ptr<vexo::PageFigures> pages_;
};

// The series of a figure of the given ECharts type.
const Json& series_of(const Json& option, const std::string& type) {
    for (const Json& s : option["series"]) {
        if (s.value("type", "") == type) return s;
    }
    static const Json none = Json::object();
    ADD_FAILURE() << "no " << type << " series in " << option.dump().substr(0, 300);
    return none;
}

// The value of a datum as ECharts reads it: a number, or an item's "value".
double number_of(const Json& datum) {
    return datum.is_object() ? datum["value"].get<double>() : datum.get<double>();
}

// Quantile at q by linear interpolation between ranks, of sorted values.
double quantile(const std::vector<double>& sorted, double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - static_cast<double>(lo));
}

void expect_close(double got, double want, const std::string& what) {
    EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::abs(want))) << what;
}

TEST_F(PastTheSample, EveryChartOfAStatisticComputesItOverEveryRow) {
    const std::vector<Json> figures = build(
        "CARTESIAN",
        {R"(<bar id="1" name="count" x="1" y="UNDEFINED" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED"/>)",
         R"(<bar id="2" name="mean" x="1" y="2" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED"/>)",
         R"(<histogram id="3" name="hist" x="2" y="UNDEFINED" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" bins="10"/>)",
         R"(<box id="4" name="box" x="1" y="2" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" violin="false" horizontal="false"/>)",
         R"(<box id="5" name="violin" x="1" y="2" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" violin="true" horizontal="false"/>)",
         R"(<sector id="6" name="pie" x="1" y="3" z="UNDEFINED" color="10" time="UNDEFINED" donut="false"/>)",
         R"(<sector id="7" name="polar" x="1" y="3" z="3" color="10" time="UNDEFINED" donut="false"/>)",
         R"(<unigrid id="8" name="heat" x="4" y="5" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence="UNDEFINED"/>)",
         R"(<unigrid id="9" name="heatmean" x="4" y="5" z="UNDEFINED" color="11" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence="UNDEFINED"/>)",
         R"(<flow id="10" name="flow" x="UNDEFINED" y="UNDEFINED" z="3" color="UNDEFINED" time="UNDEFINED" source="6" target="7"/>)"});
    ASSERT_EQ(figures.size(), 10u);
    const Rows& r = rows();

    // The statistics straight from the rows.
    std::vector<double> count(kCategories, 0), sum(kCategories, 0), weight(kCategories, 0);
    std::vector<std::vector<double>> by_cat(kCategories);
    std::map<std::pair<int, int>, double> cell_count, cell_sum;
    std::map<std::pair<int, int>, double> flows;
    for (std::size_t i = 0; i < kRows; ++i) {
        count[r.cat[i]] += 1;
        sum[r.cat[i]] += r.val[i];
        weight[r.cat[i]] += r.w[i];
        by_cat[r.cat[i]].push_back(r.val[i]);
        cell_count[{r.gx[i], r.gy[i]}] += 1;
        cell_sum[{r.gx[i], r.gy[i]}] += r.val[i];
        flows[{r.src[i], r.dst[i]}] += r.w[i];
    }
    for (auto& values : by_cat) std::sort(values.begin(), values.end());
    const auto category = [](const Json& label) { return std::stoi(label.get<std::string>().substr(1)); };

    // Bars of counts and of means, in the order of their category axis.
    for (const std::size_t k : {std::size_t{0}, std::size_t{1}}) {
        const Json& labels = figures[k]["xAxis"]["data"];
        const Json& bars = series_of(figures[k], "bar")["data"];
        ASSERT_EQ(labels.size(), static_cast<std::size_t>(kCategories));
        for (std::size_t b = 0; b < labels.size(); ++b) {
            const int c = category(labels[b]);
            const double want = k == 0 ? count[c] : sum[c] / count[c];
            expect_close(number_of(bars[b]), want, fmt::format("bar {} of figure {}", labels[b].dump(), k));
        }
    }

    // Histogram: ten equal bins from the lowest value to the highest.
    {
        const auto [lo, hi] = std::minmax_element(r.val.begin(), r.val.end());
        std::vector<double> bins(10, 0);
        const double width = (*hi - *lo) / 10.0;
        for (const double v : r.val) bins[std::min<std::size_t>(9, static_cast<std::size_t>((v - *lo) / width))] += 1;
        const Json& data = series_of(figures[2], "bar")["data"];
        ASSERT_EQ(data.size(), 10u);
        for (std::size_t b = 0; b < 10; ++b) {
            const Json& datum = data[b].is_object() ? data[b]["value"] : data[b];
            EXPECT_EQ(datum[1].get<double>(), bins[b]) << "bin " << b;
        }
    }

    // Box plot: the whiskers reach each category's lowest and highest
    // value, the box its quartiles.
    {
        const Json& boxes = series_of(figures[3], "boxplot")["data"];
        const Json& labels = figures[3]["xAxis"]["data"];
        ASSERT_EQ(boxes.size(), static_cast<std::size_t>(kCategories));
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            const std::vector<double>& v = by_cat[category(labels[b])];
            const Json& five = boxes[b].is_object() ? boxes[b]["value"] : boxes[b];
            const double want[5] = {v.front(), quantile(v, 0.25), quantile(v, 0.5), quantile(v, 0.75), v.back()};
            for (std::size_t q = 0; q < 5; ++q) expect_close(five[q].get<double>(), want[q], fmt::format("box {} number {}", b, q));
        }
    }

    // Violins span each category's lowest to highest value (past a million
    // values a host gets each violin's curve, not every value), and their
    // inner box holds its median.
    {
        const Json& spans = series_of(figures[4], "custom")["data"];
        ASSERT_EQ(spans.size(), static_cast<std::size_t>(kCategories));
        for (const Json& span : spans) {
            const std::vector<double>& v = by_cat[category(span["value"][0])];
            EXPECT_EQ(span["value"][1].get<double>(), v.front());
            EXPECT_EQ(span["value"][3].get<double>(), v.back());
        }
        const Json& inner = series_of(figures[4], "boxplot")["data"];
        ASSERT_EQ(inner.size(), static_cast<std::size_t>(kCategories));
        for (std::size_t b = 0; b < inner.size(); ++b) {
            const std::vector<double>& v = by_cat[category(spans[b]["value"][0])];
            expect_close(inner[b]["value"][2].get<double>(), quantile(v, 0.5), fmt::format("violin {} median", b));
        }
    }

    // Pie and polar bars: the sum of the weights of each category.
    {
        for (const Json& slice : series_of(figures[5], "pie")["data"]) {
            expect_close(slice["value"].get<double>(), weight[category(slice["name"])], "slice " + slice["name"].dump());
        }
        const Json& labels = figures[6]["angleAxis"]["data"];
        const Json& bars = series_of(figures[6], "bar")["data"];
        ASSERT_EQ(labels.size(), static_cast<std::size_t>(kCategories));
        for (std::size_t b = 0; b < labels.size(); ++b) {
            expect_close(number_of(bars[b]), weight[category(labels[b])], "polar bar " + labels[b].dump());
        }
    }

    // Heat maps: points per lattice cell, and the mean colour value.
    for (const std::size_t k : {std::size_t{7}, std::size_t{8}}) {
        const Json& cells = series_of(figures[k], "custom")["data"];
        ASSERT_EQ(cells.size(), cell_count.size());
        for (const Json& cell : cells) {
            const std::pair<int, int> at{static_cast<int>(cell[0].get<double>()), static_cast<int>(cell[1].get<double>())};
            const double want = k == 7 ? cell_count.at(at) : cell_sum.at(at) / cell_count.at(at);
            expect_close(cell[2].get<double>(), want, fmt::format("cell {} {} of figure {}", at.first, at.second, k));
        }
    }

    // Sankey: one band per source and target, their weights' total.
    {
        const Json& links = series_of(figures[9], "sankey")["links"];
        ASSERT_EQ(links.size(), flows.size());
        for (const Json& link : links) {
            const int s = std::stoi(link["source"].get<std::string>().substr(1));
            const int t = std::stoi(link["target"].get<std::string>().substr(1));
            expect_close(link["value"].get<double>(), flows.at({s, t}), "flow " + link.dump());
        }
    }

    // No statistic was drawn from a sample, so none says it was.
    for (const Json& message : messages_) {
        EXPECT_EQ(message.get<std::string>().find("sampled"), std::string::npos) << message;
    }
}

// A treemap and a sunburst of the rows over their categories: the rows of
// a category are one tile, sized by the sum of their weights; the groups,
// which no row holds, are made and sized by their categories; a root,
// Total, holds the sum of every row.
TEST_F(PastTheSample, ATreemapAndASunburstSumTheRowsOfEachUnit) {
    const Rows& r = rows();
    std::vector<double> weight(kCategories, 0), group(3, 0);
    double total = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
        weight[r.cat[i]] += r.w[i];
        group[r.cat[i] % 3] += r.w[i];
        total += r.w[i];
    }
    for (const std::string coordinates : {"CARTESIAN", "POLAR"}) {
        SCOPED_TRACE(coordinates);
        const std::vector<Json> figures = build(
            coordinates, {R"(<partition id="1" name="tree" x="1" y="3" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" parent="12"/>)"});
        ASSERT_EQ(figures.size(), 1u);
        const Json& roots = series_of(figures[0], coordinates == "POLAR" ? "sunburst" : "treemap")["data"];
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(roots[0]["name"], "Total");
        expect_close(roots[0]["value"].get<double>(), total, "the root");
        std::size_t units = 0;
        for (const Json& g : roots[0]["children"]) {
            const int k = std::stoi(g["name"].get<std::string>().substr(1));
            expect_close(g["value"].get<double>(), group[k], "group " + g["name"].dump());
            for (const Json& c : g["children"]) {
                const int cat = std::stoi(c["name"].get<std::string>().substr(1));
                EXPECT_EQ(cat % 3, k);
                expect_close(c["value"].get<double>(), weight[cat], "category " + c["name"].dump());
                ++units;
            }
        }
        EXPECT_EQ(units, static_cast<std::size_t>(kCategories));
        EXPECT_EQ(frames_[0]->x.size(), kRows);  // every row read, none sampled
    }
}

// The hexagon map counts every point: its places weigh the points of
// their hexagons, as many in all as there are rows.
TEST_F(PastTheSample, AHexagonMapCountsEveryPoint) {
    const std::vector<Json> layers = build(
        "GEO", {R"(<histogram id="1" name="places" x="8" y="9" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" bins="40"/>)"});
    ASSERT_EQ(layers.size(), 1u);
    const Json& layer = layers[0];
    EXPECT_EQ(layer["@@type"], "HexagonLayer");
    EXPECT_EQ(layer["getColorWeight"], "@@=count");
    double total = 0;
    for (const Json& place : layer["data"]) total += place["count"].get<double>();
    EXPECT_EQ(total, static_cast<double>(kRows));
    EXPECT_LT(layer["data"].size(), kRows / 10);  // a place per hexagon, not per row
}

// A heat map on a map without a colour value is the density of every
// point: its places weigh the points they stand for, as many in all as
// there are rows, and nothing is said to be a sample.
TEST_F(PastTheSample, AHeatLayerWeighsEveryPoint) {
    const std::vector<Json> layers = build(
        "GEO", {R"(<unigrid id="1" name="heat" x="8" y="9" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence="UNDEFINED"/>)"});
    ASSERT_EQ(layers.size(), 1u);
    const Json& layer = layers[0];
    EXPECT_EQ(layer["@@type"], "HeatmapLayer");
    EXPECT_EQ(layer["aggregation"], "SUM");
    EXPECT_EQ(layer["getWeight"], "@@=color");
    double total = 0;
    for (const Json& place : layer["data"]) total += place["color"].get<double>();
    EXPECT_EQ(total, static_cast<double>(kRows));
    EXPECT_LE(layer["data"].size(), 900'000u);
    for (const Json& message : messages_) {
        EXPECT_EQ(message.get<std::string>().find("sample"), std::string::npos) << message;
    }
}

// A heat map on a map coloured by a value is the mean of every point: its
// places carry their points' mean weight and count them, as many in all
// as there are rows, their weighted mean the mean weight of every row; the
// page says so under its title, as the journal does.
TEST_F(PastTheSample, AHeatLayerOfValuesAveragesEveryPoint) {
    const std::vector<Json> layers = build(
        "GEO", {R"(<unigrid id="1" name="heat" x="8" y="9" z="UNDEFINED" color="11" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence="UNDEFINED"/>)"});
    ASSERT_EQ(layers.size(), 1u);
    const Json& layer = layers[0];
    EXPECT_EQ(layer["@@type"], "HeatmapLayer");
    EXPECT_EQ(layer["aggregation"], "MEAN");
    EXPECT_EQ(layer["getCount"], "@@=count");
    const Rows& r = rows();
    const auto [lo, hi] = std::minmax_element(r.val.begin(), r.val.end());
    double exact = 0.0;
    for (const double v : r.val) exact += 0.05 + 0.95 * ((v / 2.0 - *lo / 2.0) / (*hi / 2.0 - *lo / 2.0));
    double count = 0, weighed = 0;
    for (const Json& place : layer["data"]) {
        count += place["count"].get<double>();
        weighed += place["count"].get<double>() * place["color"].get<double>();
    }
    EXPECT_EQ(count, static_cast<double>(kRows));
    expect_close(weighed / count, exact / static_cast<double>(kRows), "the mean weight");
    EXPECT_LE(layer["data"].size(), 900'000u);
    ASSERT_EQ(pages_->figures().size(), 1u);
    const std::vector<std::string>& notes = pages_->figures()[0].notes;
    const auto said = [](const std::vector<std::string>& texts) {
        return std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
            return text.starts_with("Heatmap map: 1200000 points with a value") &&
                   text.find("the colours are means over every point") != std::string::npos;
        });
    };
    EXPECT_TRUE(said(notes));
    EXPECT_TRUE(said(messages_.get<std::vector<std::string>>()));
}

// A contour of how densely the points lie counts that density over every
// row, while it traces the contours through the sample: on the 20 x 20
// lattice, whose sites lie a whole step apart, the radius (a tenth of the
// 19 steps) reaches a site's eight neighbours, so the density at a site is
// the rows of its 3 x 3 block over the circle's area; the key runs from
// the least of those to the greatest, and the page says what it counts.
TEST_F(PastTheSample, AContourOfDensityCountsEveryRow) {
    const std::vector<Json> figures = build(
        "CARTESIAN", {R"(<contour id="1" name="density" x="4" y="5" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence="0" fill="FILLED" delta="UNDEFINED"/>)"});
    ASSERT_EQ(figures.size(), 1u);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0]->x.size(), 1'000'000u);  // the contours' points: a sample
    const Rows& r = rows();
    std::map<std::pair<int, int>, double> site;
    for (std::size_t i = 0; i < kRows; ++i) site[{r.gx[i], r.gy[i]}] += 1;
    const double radius = 1.9, area = 3.141592653589793 * radius * radius;
    double least = INFINITY, most = 0;
    for (const auto& [at, rows_there] : site) {
        double block = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const auto found = site.find({at.first + dx, at.second + dy});
                if (found != site.end()) block += found->second;
            }
        }
        least = std::min(least, block / area);
        most = std::max(most, block / area);
    }
    const Json& scale = figures[0]["visualMap"][0];
    expect_close(scale["min"].get<double>(), least, "the key's least density");
    expect_close(scale["max"].get<double>(), most, "the key's greatest density");
    const std::string note =
        "Contour mark: the point density is counted over all 1200000 rows; the contours are traced through the "
        "1000000 rows drawn";
    ASSERT_EQ(pages_->figures().size(), 1u);
    const std::vector<std::string>& notes = pages_->figures()[0].notes;
    EXPECT_NE(std::find(notes.begin(), notes.end(), note), notes.end());
    EXPECT_NE(std::find(messages_.begin(), messages_.end(), Json(note)), messages_.end());
}

// Where each row is drawn as itself, the sample stays, and a page says so
// under the title as the journal does.
TEST_F(PastTheSample, PointsDrawASampleAndSaySo) {
    const std::vector<Json> figures =
        build("CARTESIAN", {R"(<point id="1" name="points" x="4" y="2" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED"/>)"});
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0]->x.size(), 1'000'000u);
    EXPECT_EQ(frames_[0]->samplingInfo,
              "Your dataset contains too many rows. Data was sampled from 1200000 to 1000000 rows");
    bool said = false;
    for (const Json& message : messages_) said = said || message == frames_[0]->samplingInfo;
    EXPECT_TRUE(said);
    ASSERT_EQ(pages_->figures().size(), 1u);
    const std::vector<std::string>& notes = pages_->figures()[0].notes;
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(), frames_[0]->samplingInfo);
}

// Hexagons as the map's layer lays them: each cell weighs its points, a
// point without a place is counted apart, and the rows that hold the
// bounds stay among the places.
TEST(HexagonCounts, EachHexagonWeighsItsPointsAndTheBoundsStay) {
    namespace bg = vexo::builder::construction::binglyph;
    const std::vector<double> lon = {2.0, 2.0001, 2.0002, 2.5, 2.5001, 3.0, std::nan("")};
    const std::vector<double> lat = {48.0, 48.0001, 48.0, 48.5, 48.5, 48.2, 48.0};
    const bg::HexagonCounts counted = bg::count_hexagons(lon, lat, 1000.0);
    EXPECT_EQ(counted.unplaced, 1u);
    std::int64_t total = 0;
    for (const std::int64_t c : counted.counts) total += c;
    EXPECT_EQ(total, 6);
    // Three hexagons hold points (two close clusters and one lone point).
    EXPECT_EQ(std::count_if(counted.counts.begin(), counted.counts.end(), [](std::int64_t c) { return c > 0; }), 3);
    // The rows of the lowest and highest longitude and latitude are places.
    for (const std::size_t row : {std::size_t{0}, std::size_t{5}, std::size_t{3}}) {
        EXPECT_NE(std::find(counted.rows.begin(), counted.rows.end(), row), counted.rows.end()) << row;
    }
}

}  // namespace
