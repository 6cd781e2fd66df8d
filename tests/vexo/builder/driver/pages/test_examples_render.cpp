// The example workspaces through the whole road: each is built with its
// history in a copy of its own, its figures are written, and every page
// opens in headless Chromium with status "ok" and a drawing on it; every
// scene picture has the asked size and more than a background.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <vtkCubeAxesActor.h>
#include <vtkScalarsToColors.h>
#include <vtkScalarBarActor.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>
#include <vtkStringArray.h>
#include <vtkVolume.h>
#include <vtkVolumeCollection.h>

#include "../example_copy.hpp"
#include "../volume_boxes.hpp"
#include "browser_check.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/state.hpp"

namespace {

using namespace browser_check;
using vexo::Json;
namespace fs = std::filesystem;

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

struct Example {
    const char* name;
    std::vector<const char*> figures;  // the figure files the example must give
    std::vector<std::pair<std::string, Json>> settings = {};  // as vexo-render --set gives them
    const char* label = nullptr;  // the case's name when one example runs with several settings
    void (*look)(const Picture&) = nullptr;  // a closer look at the first page's screenshot
};

// Pixels that differ from the page's background (its top-left pixel) in the
// rectangle [left, right) x [top, bottom), counted from the picture's top.
std::size_t drawn_in(const Picture& picture, int left, int right, int top, int bottom) {
    const auto at = [&picture](int x, int y) {
        // The rows run bottom to top.
        return picture.pixels[static_cast<std::size_t>(picture.height - 1 - y) * picture.width + x];
    };
    const Rgb background = at(0, 0);
    std::size_t n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) n += at(x, y) != background;
    }
    return n;
}

// Setosa's short, narrow petals lie at the low ends of the last two axes
// (which end at y 468 of 600, above the legend and its title): its lines
// run there between them.
void parallel_lines_reach_the_low_ends(const Picture& picture) {
    ASSERT_EQ(picture.height, 600);
    EXPECT_GT(drawn_in(picture, 560, 700, 420, 470), 300u);
}

class ExampleFigures : public Browser, public ::testing::WithParamInterface<Example> {};

TEST_P(ExampleFigures, OpenWithTheirFiguresDrawn) {
    const Example& example = GetParam();
    const fs::path workspace = dir_ / "workspace";
    copy_example_workspace(kExamples / example.name, workspace, fs::copy_options::recursive);
    const fs::path out = dir_ / "out";
    vexo::builder::FigureRunOptions options;
    options.png_width = 640;
    options.png_height = 480;
    for (const auto& [key, value] : example.settings) options.settings.emplace_back(key, value);
    const auto result = vexo::builder::write_workspace_figures(workspace, out, options);

    EXPECT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    for (const char* figure : example.figures) {
        const fs::path path = out / figure;
        ASSERT_TRUE(fs::is_regular_file(path)) << figure << "\n" << result.journal.dump(2);
        if (path.extension() == ".html") {
            const Browsed page = browse(path);
            EXPECT_EQ(page.status, "ok") << figure;
            EXPECT_GT(page.screenshot.colours, 8u) << figure << ": a blank page";
            EXPECT_GT(page.screenshot.not_background, 2000u) << figure << ": nothing drawn";
            if (example.look != nullptr && figure == example.figures.front()) example.look(page.screenshot);
        } else if (path.extension() == ".json") {
            // A payload file: JSON with something in it.
            std::ifstream in(path);
            const Json payload = Json::parse(in);
            EXPECT_FALSE(payload.empty()) << figure;
            if (payload.contains("graph_object")) {
                EXPECT_FALSE(payload["graph_object"]["nodes"].empty()) << figure;
                EXPECT_FALSE(payload["graph_object"]["links"].empty()) << figure;
            }
        } else {
            const Picture picture = read_png(path);
            keep_picture(path, "scene");
            EXPECT_EQ(picture.width, 640);
            EXPECT_EQ(picture.height, 480);
            EXPECT_GT(picture.not_background, 2000u) << figure << ": nothing drawn";
        }
    }
    // The journal and the timeline are always written.
    EXPECT_TRUE(fs::is_regular_file(out / "journal.json"));
    EXPECT_TRUE(fs::is_regular_file(out / "timeline.json"));
}

// The network example's graph.html draws every node of its graph.json,
// labelled with its name in its colour at a place of the force layout, and
// every link between the nodes it names, in its colour; a node linked to
// itself wears a ring in that link's colour.
using NetworkPage = Browser;

TEST_F(NetworkPage, ShowsEveryNodeAndLinkOfItsPayload) {
    const fs::path workspace = dir_ / "workspace";
    copy_example_workspace(kExamples / "network", workspace, fs::copy_options::recursive);
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "out", {});
    ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    std::ifstream in(dir_ / "out" / "graph.json");
    const Json graph = Json::parse(in)["graph_object"];
    ASSERT_GE(graph["nodes"].size(), 2u);
    ASSERT_GE(graph["links"].size(), 2u);
    // Titled as the example's legend is.
    std::string expected = "title Roads of a small town\n";
    std::map<int, std::string> names;
    std::map<int, std::string> rings;  // a node linked to itself: the first such link's colour
    for (const Json& link : graph["links"]) {
        if (link["source"] == link["target"]) rings.emplace(link["source"].get<int>(), link["color"].get<std::string>());
    }
    ASSERT_FALSE(rings.empty()) << "the example has a node linked to itself";
    for (const Json& node : graph["nodes"]) {
        const int id = node["id"].get<int>();
        names[id] = node["name"].get<std::string>();
        expected += "node " + names[id] + " | " + node["color"].get<std::string>() + " | placed" +
                    (rings.contains(id) ? " | ring " + rings[id] : "") + "\n";
    }
    for (const Json& link : graph["links"]) {
        expected += "link " + names.at(link["source"].get<int>()) + " -> " + names.at(link["target"].get<int>()) +
                    " | " + link["color"].get<std::string>() + "\n";
    }
    EXPECT_EQ(probe(dir_ / "out" / "graph.html", kGraphProbe), expected + "img 0\nstatus ok");
}

// A map and a network drawn over timesteps (a file per timestep, the
// mark's time channel bound to the collection's partition) name on their
// page the timestep they show, as a figure page does: "Timestep 1 of 3:
// ..." under the page's title, for the first and for one asked for.
using TimestepPages = Browser;

TEST_F(TimestepPages, MapAndNetworkPagesNameTheTimestepShown) {
    constexpr const char* kNotesProbe = R"JS(
var poll = setInterval(function () {
  var status = document.getElementById('vexo-status').textContent;
  if (status === 'pending') return;
  clearInterval(poll);
  var lines = [];
  var notes = document.querySelectorAll('.vexo-note');
  for (var i = 0; i < notes.length; ++i) lines.push(notes[i].textContent);
  var chart = typeof echarts !== 'undefined' ? vexoChart() : null;
  var titles = chart ? chart.getOption().title || [] : [];
  if (titles.length && titles[0].subtext) lines.push(titles[0].subtext);
  lines.push('status ' + status);
  vexoProbe(lines.join('\n'));
}, 20);
)JS";
    struct Case {
        const char* example;
        const char* file;   // the data file that becomes one file per timestep
        const char* field;  // the last field of its data set, the partition after it
        const char* mark;   // the mark's opening, whose time channel is bound
        const char* page;
    };
    for (const Case& c : {Case{"geo-points", "stations", R"(name="reading")", "<point id=\"1\"", "map.html"},
                          Case{"network", "nodes", R"(name="properties")", "<node id=\"1\"", "graph.html"}}) {
        SCOPED_TRACE(c.example);
        const fs::path workspace = dir_ / c.example;
        copy_example_workspace(kExamples / c.example, workspace, fs::copy_options::recursive);
        const std::string file = c.file;
        for (int day = 0; day < 3; ++day) {
            fs::copy_file(workspace / "data" / (file + ".csv"), workspace / "data" / (file + std::to_string(day) + ".csv"));
        }
        const auto edit = [&](const char* name, const std::string& from, const std::string& to) {
            std::string text = read(workspace / name);
            const std::size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
            std::ofstream(workspace / name, std::ios::trunc) << text;
        };
        edit("loomwright.xml", "location=\"data/" + file + ".csv\"/>",
             "location=\"data/" + file + "0.csv\"><option key=\"temporalFiles\">" + file + "0.csv|" + file + "1.csv|" + file +
                 "2.csv</option><option key=\"collectionTimeMode\">index</option></input>");
        edit("specifications.xml", "data/" + file + ".csv", "data/" + file + "0.csv");
        // The partition field after the data set's last one, a channel of
        // it, and the mark's time channel bound to it.
        const std::string spec = read(workspace / "specifications.xml");
        const std::size_t field = spec.find(c.field);
        ASSERT_NE(field, std::string::npos);
        const std::size_t data_id = spec.rfind("<rawData id=\"", field) + 13;
        const std::string data = spec.substr(data_id, spec.find('"', data_id) - data_id);
        std::string text = spec;
        const std::size_t field_end = text.find("/>", field) + 2;
        text.insert(field_end, R"(<field id="99" name="__partition__" dataType="INTEGER" fieldMin="0" fieldMax="2"/>)");
        const std::size_t channels = text.find("</numericChannels>");
        text.insert(channels, R"(<numericChannel id="99" label="day" dataId=")" + data +
                                  R"(" fieldId="99" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>)");
        const std::size_t mark = text.find(c.mark);
        ASSERT_NE(mark, std::string::npos);
        const std::size_t time = text.find("time=\"UNDEFINED\"", mark);
        text.replace(time, 16, "time=\"99\"");
        std::ofstream(workspace / "specifications.xml", std::ios::trunc) << text;

        for (const auto& [asked, expected] : {std::pair<std::optional<Json>, std::string>{std::nullopt, "Timestep 1 of 3: " + file + "0"},
                                              std::pair<std::optional<Json>, std::string>{Json(file + "2"), "Timestep 3 of 3: " + file + "2"}}) {
            vexo::builder::FigureRunOptions options;
            options.timestep = asked;
            const fs::path out = dir_ / (std::string(c.example) + "-out" + (asked ? "-asked" : ""));
            const auto result = vexo::builder::write_workspace_figures(workspace, out, options);
            ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
            const std::string probed = probe(out / c.page, kNotesProbe);
            EXPECT_NE(probed.find(expected + " (vexo-render --timestep LABEL shows another)"), std::string::npos) << probed;
            EXPECT_NE(probed.find("status ok"), std::string::npos) << probed;
        }
    }
}

// The hexagon map's first view looks down at a slant (its columns stand
// up), and every place (one per hexagon, weighing its points, beside the
// places that hold the points' bounds) stands inside the first picture as that view
// projects it, for places spread far north and south, round the world,
// or across the date line (fitted as if looking straight down, the near
// corners of places spread round the world fell past the picture's sides).
using PitchedHexagons = Browser;

TEST_F(PitchedHexagons, EveryPlaceIsInsideTheFirstPicture) {
    constexpr const char* kPlacesProbe = R"JS(
var poll = setInterval(function () {
  var status = document.getElementById('vexo-status').textContent;
  if (status === 'pending') return;
  clearInterval(poll);
  var viewport = vexoDeck.getViewports()[0], outside = 0, points = 0;
  vexoDeck.props.layers.forEach(function (layer) {
    (Array.isArray(layer.props.data) ? layer.props.data : []).forEach(function (record) {
      var p = viewport.project(record.position);
      points += record.count;
      if (!(p[0] >= 0 && p[0] <= viewport.width && p[1] >= 0 && p[1] <= viewport.height)) ++outside;
    });
  });
  vexoProbe('status ' + status + ', pitch ' + viewport.pitch + ', ' + outside + ' places outside, weighing ' + points +
            ' points');
}, 20);
)JS";
    struct Spread {
        const char* name;
        double west, east, south, north;
    };
    for (const Spread& spread : {Spread{"north-south", 5, 30, 36, 70}, Spread{"round-the-world", -170, 170, -50, 70},
                                 Spread{"date-line", 170, 200, -45, -10}}) {
        SCOPED_TRACE(spread.name);
        const fs::path workspace = dir_ / spread.name;
        copy_example_workspace(kExamples / "hex-map", workspace, fs::copy_options::recursive);
        {
            std::ofstream csv(workspace / "data" / "sightings.csv", std::ios::trunc);
            csv << "longitude,latitude\n";
            for (int i = 0; i < 400; ++i) {
                const double lon = spread.west + (spread.east - spread.west) * ((i * 7919) % 400) / 399.0;
                const double lat = spread.south + (spread.north - spread.south) * ((i * 104729) % 400) / 399.0;
                csv << (lon > 180 ? lon - 360 : lon) << ',' << lat << '\n';
            }
        }
        const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / (std::string(spread.name) + "-out"), {});
        ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        EXPECT_EQ(probe(dir_ / (std::string(spread.name) + "-out") / "map.html", kPlacesProbe),
                  "status ok, pitch 40, 0 places outside, weighing 400 points");
    }
}

// Violins of many values finish drawing: the violins example with 6,000
// scores (2,000 per region) says "ok" and draws its violins (ECharts drew
// a violin series of more than 3,000 items in steps and never finished;
// the page now holds one item per violin, drawn from its curve).
class ManyViolins : public Browser {};

TEST_F(ManyViolins, FinishDrawing) {
    const fs::path workspace = dir_ / "workspace";
    copy_example_workspace(kExamples / "violins", workspace, fs::copy_options::recursive);
    {
        std::ofstream csv(workspace / "data" / "scores.csv", std::ios::trunc);
        csv << "region,score,kind\n";
        const char* regions[] = {"North", "South", "West"};
        for (int i = 0; i < 6000; ++i) {
            csv << regions[i % 3] << ',' << 20 + (i * 37 % 700) / 10.0 << ',' << (i % 2 == 0 ? "online" : "store")
                << '\n';
        }
    }
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "out", {});
    ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    const Browsed page = browse(dir_ / "out" / "figure.html");
    EXPECT_EQ(page.status, "ok");
    EXPECT_GT(page.screenshot.colours, 20u);
}

// A line whose band lies wholly below zero: the band is drawn around its
// line, so in every column the rows just below the line are the band's
// tint, not the page's background (stacked by sign, the band's upper edge
// sat above zero and nothing was drawn below the line).
class NegativeBand : public Browser {};

TEST_F(NegativeBand, IsDrawnAroundItsLine) {
    const fs::path workspace = dir_ / "workspace";
    fs::copy(fs::path(VEXO_TEST_DATA_DIR) / "figures" / "negative-band", workspace, fs::copy_options::recursive);
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "out", {});
    ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    const Browsed page = browse(dir_ / "out" / "figure.html");
    ASSERT_EQ(page.status, "ok");
    const Picture& picture = page.screenshot;
    ASSERT_EQ(picture.height, 600);
    const Rgb line{0x54, 0x70, 0xc6};  // the single line's colour
    for (const int x : {200, 300, 400, 500, 600}) {
        int at = -1;
        for (int y = 100; y < 520 && at < 0; ++y) {
            const Rgb& p = picture.pixels[static_cast<std::size_t>(picture.height - 1 - y) * picture.width + x];
            if (std::abs(p[0] - line[0]) <= 40 && std::abs(p[1] - line[1]) <= 40 && std::abs(p[2] - line[2]) <= 40) at = y;
        }
        ASSERT_GE(at, 0) << "no line in column " << x;
        EXPECT_GE(drawn_in(picture, x, x + 1, at + 10, at + 30), 18u) << "no band below the line in column " << x;
    }
}

// The volume example drawn alone: its frame has no x, y and z bounds, so
// the cube axes take the volume's, and their lines and labels show beyond
// the volume in the picture.
// The scene pictures of the 3D examples keep their axes, tick labels and
// titles inside the picture: nothing but background in a border of 2% of
// the picture's height along its edges (a scalar bar stands right of the
// scene, inside). A volume scene has its scalar bar too.
class ScenePictures : public PageFolder {};

TEST_F(ScenePictures, KeepTheirAxesInsideAndShowAScalarBar) {
    for (const char* example : {"vortex-arrows", "volume", "vortex-tubes"}) {
        SCOPED_TRACE(example);
        vexo::builder::VizLoader loader;
        ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, kExamples / example / "specifications.xml").ok);
        vexo::State state;
        const auto lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
        ASSERT_EQ(lists.scalar_bars.size(), 1u);
        EXPECT_NE(lists.scalar_bars[0], nullptr);
        const auto renderer = vexo::builder::figure_scene(lists);
        ASSERT_NE(renderer, nullptr);
        const fs::path folder = dir_ / example;
        const Picture picture = read_png(vexo::builder::write_vtk_png(folder, renderer, 640, 480));
        keep_picture(folder / "scene.png", example);
        ASSERT_EQ(picture.width, 640);
        const Rgb background = picture.pixels.back();
        const int border = 480 / 50;
        std::size_t drawn = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                if (x >= border && x < 640 - border && y >= border && y < 480 - border) continue;
                drawn += picture.pixels[static_cast<std::size_t>(y) * 640 + x] != background;
            }
        }
        EXPECT_EQ(drawn, 0u);
    }
}

// A 3D grid is a VTK scene whichever back end the build chose for it (a
// uniform grid of depth drawn for ECharts too): its cells are drawn in
// VTK's OpenGL mappers, not left out of a picture that still shows its axes
// and bar. Most of the scene's part of the picture (left of the bar) is
// the grid's.
TEST_F(ScenePictures, AGridOfDepthIsDrawnWhateverTheBackEnd) {
    const fs::path workspace = dir_ / "grid3d";
    copy_example_workspace(kExamples / "grid3d", workspace, fs::copy_options::recursive);
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "grid3d-out",
                                                               {.png_width = 640, .png_height = 480});
    const Picture picture = read_png(dir_ / "grid3d-out" / "scene.png");
    keep_picture(dir_ / "grid3d-out" / "scene.png", "grid3d");
    ASSERT_EQ(picture.width, 640);
    const Rgb background = picture.pixels.back();
    std::size_t drawn = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 480; ++x) drawn += picture.pixels[static_cast<std::size_t>(y) * 640 + x] != background;
    }
    EXPECT_GT(drawn, 480u * 480u / 5) << "the grid's cells are missing from the scene";
}

class LoneVolumeScene : public PageFolder {};

// The clipping planes a specification states cut the volume as the
// clipping control's keys do (--set space.clipping.xPlane), and a theme,
// which a VTK scene does not take, is warned of.
TEST_F(LoneVolumeScene, TheSpecificationsClippingPlanesCutTheVolume) {
    const auto picture_of = [&](const std::string& name, const std::string& planes,
                                const vexo::builder::FigureRunOptions& options) {
        const fs::path workspace = dir_ / name;
        copy_example_workspace(kExamples / "volume", workspace, fs::copy_options::recursive);
        std::string spec = read(workspace / "specifications.xml");
        const std::size_t space = spec.find("<space ");
        const std::size_t end = spec.find("/>", space);
        if (!planes.empty()) spec.replace(end, 2, "><clippingPlanes mode=\"axis\" " + planes + "/></space>");
        std::ofstream(workspace / "specifications.xml", std::ios::trunc) << spec;
        const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / (name + "-out"), options);
        return std::pair{read_png(dir_ / (name + "-out") / "scene.png"), result.journal};
    };
    vexo::builder::FigureRunOptions plain;
    const auto [whole, whole_journal] = picture_of("whole", "", plain);
    const auto [stated, stated_journal] = picture_of("stated", "xPlane=\"0.5\"", plain);
    vexo::builder::FigureRunOptions set;
    set.settings = {{"space.clipping.xPlane", 0.5}};
    const auto [by_set, set_journal] = picture_of("set", "", set);
    EXPECT_EQ(stated.pixels, by_set.pixels);
    EXPECT_NE(stated.pixels, whole.pixels);
    // --set wins over the specification.
    set.settings = {{"space.clipping.xPlane", 0.0}};
    const auto [unclipped, unclipped_journal] = picture_of("set-over", "xPlane=\"0.5\"", set);
    EXPECT_EQ(unclipped.pixels, whole.pixels);

    vexo::builder::FigureRunOptions themed;
    themed.theme = "paper";
    const auto [paper, paper_journal] = picture_of("themed", "", themed);
    EXPECT_EQ(paper.pixels, whole.pixels);
    EXPECT_EQ(paper_journal["warnings"],
              Json::array({"--theme paper has no effect on a VTK scene: scene.png is drawn in VTK's own colours (a "
                           "theme colours figure.html, map.html, graph.html and cards.html)"}));
    EXPECT_EQ(whole_journal["warnings"], Json::array());
}

TEST_F(LoneVolumeScene, HasCubeAxesAroundTheVolume) {
    vexo::builder::VizLoader loader;
    ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, kExamples / "volume" / "specifications.xml").ok);
    vexo::State state;
    const auto lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
    const auto renderer = vexo::builder::figure_scene(lists);
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->GetVolumes()->GetNumberOfItems(), 1);
    vtkVolume* volume = vtkVolume::SafeDownCast(renderer->GetVolumes()->GetItemAsObject(0));
    ASSERT_EQ(lists.axes.size(), 1u);
    vtkCubeAxesActor* axes = lists.axes[0];
    ASSERT_NE(axes, nullptr);
    const double* around = volume->GetBounds();
    const double* box = axes->GetBounds();
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(box[i], around[i]) << i;
    for (int axis = 0; axis < 3; ++axis) EXPECT_GT(around[2 * axis + 1] - around[2 * axis], 1.0) << axis;
    // The image's own coordinates (48 × 48 × 40 voxels at offset 0,
    // spacing 1), x and y mirrored ("RAI") and so labelled from 47 down.
    EXPECT_DOUBLE_EQ(axes->GetXAxisRange()[0], 0.0);
    EXPECT_DOUBLE_EQ(axes->GetXAxisRange()[1], 47.0);
    EXPECT_DOUBLE_EQ(axes->GetZAxisRange()[0], 0.0);
    EXPECT_DOUBLE_EQ(axes->GetZAxisRange()[1], 39.0);
    ASSERT_NE(axes->GetAxisLabels(0), nullptr);
    EXPECT_EQ(std::stod(axes->GetAxisLabels(0)->GetValue(0)), 47.0);
    EXPECT_EQ(axes->GetAxisLabels(2), nullptr);
    EXPECT_STREQ(axes->GetXTitle(), "X");  // no channel: the letter, not "EMPTY"
    EXPECT_STREQ(axes->GetZTitle(), "Z");

    // The picture with the axes against the one without: pixels change
    // outside the rectangle the volume covers.
    const Picture with = read_png(vexo::builder::write_vtk_png(dir_ / "with", renderer, 640, 480));
    keep_picture(dir_ / "with" / "scene.png");
    axes->VisibilityOff();
    const Picture without = read_png(vexo::builder::write_vtk_png(dir_ / "without", renderer, 640, 480));
    ASSERT_EQ(with.pixels.size(), without.pixels.size());
    const Rgb background = without.pixels.back();
    int left = 640, right = -1, bottom = 480, top = -1;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (without.pixels[static_cast<std::size_t>(y) * 640 + x] == background) continue;
            left = std::min(left, x), right = std::max(right, x);
            bottom = std::min(bottom, y), top = std::max(top, y);
        }
    }
    ASSERT_GE(right, left) << "no volume drawn";
    std::size_t beyond = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 640 + x;
            const bool inside = x >= left && x <= right && y >= bottom && y <= top;
            beyond += !inside && with.pixels[i] != without.pixels[i];
        }
    }
    EXPECT_GT(beyond, 500u);
}

// The volume example with its image replaced: `header` names the shape and
// `head.raw` holds the voxels (by default a ramp of bytes, 0 to 199).
fs::path volume_workspace(const fs::path& folder, const std::array<int, 3>& sides, const std::string& header,
                          const std::string& voxel_bytes = {}, const char* element_type = "MET_UCHAR") {
    fs::create_directories(folder / "data");
    fs::copy_file(kExamples / "volume" / "specifications.xml", folder / "specifications.xml");
    fs::copy_file(kExamples / "volume" / "loomwright.xml", folder / "loomwright.xml");
    std::ofstream(folder / "data" / "head.mhd")
        << "ObjectType = Image\nNDims = 3\nDimSize = " << sides[0] << ' ' << sides[1] << ' ' << sides[2] << '\n'
        << header << "ElementType = " << element_type << "\nElementDataFile = head.raw\n";
    std::string voxels = voxel_bytes;
    if (voxels.empty()) {
        voxels.assign(static_cast<std::size_t>(sides[0]) * sides[1] * sides[2], '\0');
        for (std::size_t i = 0; i < voxels.size(); ++i) voxels[i] = static_cast<char>(i % 200);
    }
    std::ofstream(folder / "data" / "head.raw", std::ios::binary) << voxels;
    return folder / "specifications.xml";
}

// Around a volume the axes read the image's own coordinates, origin +
// direction · index · spacing, for any shape, offset, spacing, direction
// (TransformMatrix) and orientation. The volume is drawn without the
// offset, turned along its direction and mirrored where the orientation
// says ("R", "A", "S" first, second, third); the box is where it is drawn,
// the ranges carry the offset, and a mirrored axis labels its ticks from
// the far end down.
TEST_F(LoneVolumeScene, ItsAxesReadTheImagesOwnCoordinates) {
    using M3 = std::array<double, 9>;  // the direction of index axis k in column k
    struct Case {
        const char* name;
        std::array<int, 3> sides;
        std::array<double, 3> offset, spacing;
        const char* orientation;
        const char* matrix;  // TransformMatrix as written; null: none
        M3 direction = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    };
    const std::vector<Case> cases = {
        {"mirrored, offset 0", {31, 41, 11}, {0, 0, 0}, {1, 1, 1}, "RAS", nullptr},
        {"z mirrored", {20, 10, 5}, {100, -50, 7.5}, {0.5, 2, 3}, "LPS", nullptr},
        {"none mirrored, far away", {8, 6, 4}, {1e6, 0, -3}, {1, 0.25, 1}, "LPI", nullptr},
        {"x and y mirrored", {16, 12, 3}, {-120, 80, 0}, {0.75, 0.75, 2.5}, "RAI", nullptr},
        {"turned: i onto +y, j onto -x", {40, 30, 4}, {100, 10, 20}, {0.5, 1, 3}, "LPS", "0 1 0 -1 0 0 0 0 1",
         {0, -1, 0, 1, 0, 0, 0, 0, 1}},
        {"turned and mirrored", {40, 30, 4}, {100, 10, 20}, {0.5, 1, 3}, "RAS", "0 1 0 -1 0 0 0 0 1",
         {0, -1, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream header;
        header << "Offset = " << c.offset[0] << ' ' << c.offset[1] << ' ' << c.offset[2]
               << "\nElementSpacing = " << c.spacing[0] << ' ' << c.spacing[1] << ' ' << c.spacing[2]
               << "\nAnatomicalOrientation = " << c.orientation << '\n';
        if (c.matrix != nullptr) header << "TransformMatrix = " << c.matrix << '\n';
        const fs::path spec = volume_workspace(dir_ / (std::string(c.orientation) + (c.matrix ? "-turned" : "")), c.sides,
                                               header.str());
        vexo::builder::VizLoader loader;
        ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, spec).ok);
        vexo::State state;
        const auto lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
        const auto renderer = vexo::builder::figure_scene(lists);
        ASSERT_NE(renderer, nullptr);
        ASSERT_EQ(renderer->GetVolumes()->GetNumberOfItems(), 1);
        vtkVolume* volume = vtkVolume::SafeDownCast(renderer->GetVolumes()->GetItemAsObject(0));
        ASSERT_EQ(lists.axes.size(), 1u);
        vtkCubeAxesActor* axes = lists.axes[0];
        ASSERT_NE(axes, nullptr);
        // The host's transform keeps no translation.
        const auto& result = std::get<vexo::builder::construction::VtkMarkResult>(lists.vizObjects[0]);
        for (int row = 0; row < 3; ++row) EXPECT_EQ(result.volume_transform->GetMatrix()->GetElement(row, 3), 0.0);
        // The image's own box and where it is drawn.
        const auto [own, placed] = volume_boxes::of(c.sides, c.offset, c.spacing, c.direction, c.orientation);
        const double* drawn = volume->GetBounds();
        const double* box = axes->GetBounds();
        const double* ranges[3] = {axes->GetXAxisRange(), axes->GetYAxisRange(), axes->GetZAxisRange()};
        EXPECT_EQ(axes->GetUseOrientedBounds(), 0);
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(axis);
            const bool mirrored = c.orientation[axis] == "RAS"[axis];
            EXPECT_NEAR(ranges[axis][0], own[2 * axis], 1e-9);
            EXPECT_NEAR(ranges[axis][1], own[2 * axis + 1], 1e-9);
            EXPECT_NEAR(drawn[2 * axis], placed[2 * axis], 1e-9);
            EXPECT_NEAR(drawn[2 * axis + 1], placed[2 * axis + 1], 1e-9);
            EXPECT_NEAR(box[2 * axis], drawn[2 * axis], 1e-9);
            EXPECT_NEAR(box[2 * axis + 1], drawn[2 * axis + 1], 1e-9);
            vtkStringArray* labels = axes->GetAxisLabels(axis);
            ASSERT_EQ(labels != nullptr, mirrored);
            if (!mirrored) continue;
            const double scale = std::max(1.0, std::fabs(own[2 * axis + 1]));
            EXPECT_NEAR(std::stod(labels->GetValue(0)), own[2 * axis + 1], 1e-2 * scale);
            EXPECT_NEAR(std::stod(labels->GetValue(labels->GetNumberOfValues() - 1)), own[2 * axis], 1e-2 * scale);
        }
    }
}


// The colour bar of a volume under the CT_BONE preset (made for -1000 to
// 3000) reads apart and varies over the volume's (finite) values, whether
// they lie within the preset's range or far outside it: five
// labels that differ, each near its value and within the data's range, and
// different colours at the bar's ends. A preset that the values miss
// entirely is spread over them, with a warning.
TEST_F(LoneVolumeScene, ItsColourBarReadsApartAndVariesOverTheValues) {
    // Eight steps from low to high, again and again; with `holes`, every
    // ninth value infinite.
    const auto floats = [](std::size_t count, double low, double high, bool holes = false) {
        std::vector<float> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = static_cast<float>(low + (high - low) * static_cast<double>(i % 8) / 7.0);
            if (holes && i % 9 == 4) values[i] = std::numeric_limits<float>::infinity();
        }
        return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    };
    struct Case {
        const char* name;
        std::string voxels;
        const char* type;
        double low, high;  // the volume's values
        bool spread;       // the preset misses them
    };
    const std::vector<Case> cases = {
        {"within", {}, "MET_UCHAR", 0, 199, false},
        {"far above", floats(8 * 8 * 4, 1e6, 1e6 + 5), "MET_FLOAT", 1e6, 1e6 + 5, true},
        {"far below", floats(8 * 8 * 4, -50000, -49999), "MET_FLOAT", -50000, -49999, true},
        {"with infinities", floats(8 * 8 * 4, 10, 300, true), "MET_FLOAT", 10, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path spec = volume_workspace(dir_ / c.name, {8, 8, 4}, "", c.voxels, c.type);
        vexo::builder::VizLoader loader;
        ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, spec).ok);
        vexo::State state;
        const auto lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
        ASSERT_EQ(lists.scalar_bars.size(), 1u);
        vtkScalarBarActor* bar = lists.scalar_bars[0];
        ASSERT_NE(bar, nullptr);
        vtkScalarsToColors* colours = bar->GetLookupTable();
        const double* range = colours->GetRange();
        const double tolerance = (c.high - c.low) * 1e-6;
        EXPECT_NEAR(range[0], c.low, tolerance);
        EXPECT_NEAR(range[1], c.high, tolerance);
        const int count = bar->GetNumberOfLabels();
        std::vector<std::string> labels;
        const double step = (range[1] - range[0]) / (count - 1);
        for (int i = 0; i < count; ++i) {
            const double value = range[0] + step * i;
            char text[128];
            std::snprintf(text, sizeof text, bar->GetLabelFormat(), value);
            labels.emplace_back(text);
            const double read = std::strtod(text, nullptr);
            EXPECT_NEAR(read, value, step / 10) << text;
            EXPECT_GE(read, c.low - step / 10) << text;
            EXPECT_LE(read, c.high + step / 10) << text;
        }
        std::vector<std::string> sorted = labels;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << ::testing::PrintToString(labels);
        double first[3], last[3];
        colours->GetColor(range[0], first);
        colours->GetColor(range[1], last);
        const double apart = std::max({std::fabs(first[0] - last[0]), std::fabs(first[1] - last[1]),
                                       std::fabs(first[2] - last[2])});
        EXPECT_GT(apart, 0.1);
        const std::string said = vexo::builder::ensure_scenejournal(state).entry("warnings").dump();
        EXPECT_EQ(said.find("CT_BONE is made for") != std::string::npos, c.spread) << said;
    }
}


// A host that builds the volume example for its own renderer and fills it
// with add_figure_scene sees the picture of scene.png: the build sets no
// render pass that hides the volume, and the mapper-only result is
// completed with its volume and fitted axes.
TEST_F(LoneVolumeScene, AHostsRendererShowsWhatScenePngShows) {
    vexo::builder::VizLoader loader;
    ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, kExamples / "volume" / "specifications.xml").ok);
    vexo::State png_state;
    const auto png_lists = vexo::builder::frames_to_figures(*loader.current_frame(), png_state, nullptr);
    const auto png_renderer = vexo::builder::figure_scene(png_lists);
    ASSERT_NE(png_renderer, nullptr);
    const Picture png = read_png(vexo::builder::write_vtk_png(dir_ / "png", png_renderer, 640, 480));

    // The background is the host's own: here the one scene.png has.
    auto host = vtkSmartPointer<vtkRenderer>::New();
    host->SetBackground(vexo::builder::SCENE_BACKGROUND.data());
    vexo::builder::construction::ViewContext view{.renderer = host};
    vexo::State state;
    const auto lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, &view);
    ASSERT_TRUE(vexo::builder::add_figure_scene(*host, lists));
    EXPECT_EQ(host->GetPass(), nullptr);
    ASSERT_EQ(host->GetVolumes()->GetNumberOfItems(), 1);
    const Picture shown = read_png(vexo::builder::write_vtk_png(dir_ / "host", host, 640, 480));
    keep_picture(dir_ / "host" / "scene.png");
    ASSERT_EQ(shown.pixels.size(), png.pixels.size());
    const Rgb background = png.pixels.back();
    std::size_t drawn = 0;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < png.pixels.size(); ++i) {
        drawn += shown.pixels[i] != background;
        differ += shown.pixels[i] != png.pixels[i];
    }
    EXPECT_GT(drawn, 640u * 480u / 20) << "the host's picture shows little beside the background";
    EXPECT_LT(differ, png.pixels.size() / 100) << "the host's picture is not scene.png's";

    // Nothing to add: the renderer stays as it was.
    auto untouched = vtkSmartPointer<vtkRenderer>::New();
    EXPECT_FALSE(vexo::builder::add_figure_scene(*untouched, vexo::builder::FigureLists{}));
    EXPECT_EQ(untouched->GetViewProps()->GetNumberOfItems(), 0);
}

// The budget examples with a hierarchy 200,000 levels deep, each row the
// parent of the next: the figure is built (no stack runs out on the way),
// cut to the levels ECharts can lay out with a warning in the journal, and
// the page opens with its figure drawn.
class DeepHierarchy : public Browser {};

TEST_F(DeepHierarchy, IsCutToTheLevelsThePageCanDrawAndOpens) {
    constexpr int kLevels = 200000;
    for (const char* example : {"budget-treemap", "budget-sunburst"}) {
        SCOPED_TRACE(example);
        const fs::path workspace = dir_ / example / "workspace";
        fs::create_directories(workspace.parent_path());
        copy_example_workspace(kExamples / example, workspace, fs::copy_options::recursive);
        {
            std::ofstream csv(workspace / "data" / "budget.csv", std::ios::trunc);
            csv << "id,parent,value\nn0,,1\n";
            for (int i = 1; i < kLevels; ++i) csv << 'n' << i << ",n" << i - 1 << ",1\n";
        }
        const fs::path out = dir_ / example / "out";
        const auto result = vexo::builder::write_workspace_figures(workspace, out, {});
        EXPECT_TRUE(result.journal["errors"].empty()) << result.journal["errors"].dump(2);
        EXPECT_EQ(result.journal["warnings"],
                  Json::array({"Partition mark: the hierarchy is 200000 levels deep \u2014 only its first 500 "
                               "levels are drawn (ECharts cannot lay out deeper trees); the 199500 rows below them "
                               "are left out"}));
        const Browsed page = browse(out / "figure.html");
        EXPECT_EQ(page.status, "ok");
        EXPECT_GT(page.screenshot.not_background, 2000u) << "nothing drawn";
    }
}

// A colour channel without a palette, over a text field not marked
// discrete or over numbers: the page draws the points in colours it can
// read (the theme's palette), instead of failing on a scale of none.
class ColourWithoutPalette : public Browser {};

TEST_F(ColourWithoutPalette, PagesOpenWithTheThemePalette) {
    const fs::path fixture = fs::path(VEXO_TEST_DATA_DIR) / "vexo-render" / "warn-text-colour";
    const struct {
        const char* name;
        const char* colour_field;  // the field id of the colour channel
        const char* warning;       // a journal warning that must be there, or null
    } cases[] = {
        {"text", "3", "Color channel 'species' holds text but is not marked discrete: its values are drawn as "
                      "categories."},
        {"numbers", "1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path workspace = dir_ / c.name;
        fs::copy(fixture, workspace, fs::copy_options::recursive);
        {
            std::ifstream in(workspace / "specifications.xml");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string from = R"(label="species" dataId="1" fieldId="3")";
            text.replace(text.find(from), from.size(),
                         std::string(R"(label="species" dataId="1" fieldId=")") + c.colour_field + "\"");
            std::ofstream(workspace / "specifications.xml", std::ios::trunc) << text;
        }
        const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / (std::string(c.name) + "-out"));
        EXPECT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        if (c.warning != nullptr) {
            const Json& warnings = result.journal["warnings"];
            EXPECT_NE(std::find(warnings.begin(), warnings.end(), Json(c.warning)), warnings.end())
                << warnings.dump();
        }
        const Browsed page = browse(dir_ / (std::string(c.name) + "-out") / "figure.html");
        EXPECT_EQ(page.status, "ok");
        EXPECT_GT(page.screenshot.colours, 8u) << "a blank page";
    }
}

// A category, slice or flow node named "__proto__" would, as a key of the
// chart library's plain objects, set their prototype and fail the figure:
// the pages draw it as any other name.
class ProtoNames : public Browser {};

TEST_F(ProtoNames, AreDrawnAsAnyOtherName) {
    const struct {
        const char* example;
        const char* data;  // the data file, whose first row's first text becomes "__proto__"
        const char* text;
    } cases[] = {
        {"scatter", "data/points.csv", "setosa"},
        {"pie", "data/sales.csv", "apples"},
        {"energy-sankey", "data/energy.csv", "Coal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.example);
        const fs::path workspace = dir_ / c.example;
        copy_example_workspace(kExamples / c.example, workspace, fs::copy_options::recursive);
        {
            std::ifstream in(workspace / c.data);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::size_t at = text.find(c.text);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, std::string_view(c.text).size(), "__proto__");
            std::ofstream(workspace / c.data, std::ios::trunc) << text;
        }
        const fs::path out = dir_ / (std::string(c.example) + "-out");
        const auto result = vexo::builder::write_workspace_figures(workspace, out);
        EXPECT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        const Browsed page = browse(out / "figure.html");
        EXPECT_EQ(page.status, "ok");
        EXPECT_GT(page.screenshot.colours, 8u) << "a blank page";
    }
}

// The axis names of figures whose tick labels are wide ("105.00",
// "4,200", "North"): in the drawn page no axis name's box meets another
// text, and every name lies wholly inside the page.
class AxisNames : public Browser {};

TEST_F(AxisNames, ClearTheirTickLabels) {
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var option = chart.getOption();
  var names = [];
  ['xAxis', 'yAxis'].forEach(function (key) {
    (option[key] || []).forEach(function (axis) { if (axis.name) names.push(axis.name); });
  });
  // Every piece of text the chart draws, with its box on the page.
  var texts = [];
  chart.getZr().storage.getDisplayList(true).forEach(function (el) {
    if (el.ignore || el.invisible || !el.style || typeof el.style.text !== 'string' || !el.style.text) return;
    var box = el.getBoundingRect().clone();
    var m = el.getComputedTransform();
    if (m) box.applyTransform(m);
    texts.push({text: el.style.text, l: box.x, r: box.x + box.width, t: box.y, b: box.y + box.height});
  });
  var out = [];
  names.forEach(function (name) {
    var own = texts.filter(function (t) { return t.text === name; });
    if (!own.length) out.push('no text "' + name + '"');
    own.forEach(function (n) {
      if (n.l < 0 || n.t < 0 || n.r > innerWidth || n.b > innerHeight) out.push('"' + name + '" leaves the page');
      texts.forEach(function (o) {
        if (o !== n && o.l < n.r && n.l < o.r && o.t < n.b && n.t < o.b) out.push('"' + name + '" meets "' + o.text + '"');
      });
    });
  });
  vexoProbe(out.length ? out.join('\n') : 'clear');
}, 1500);)JS";
    for (const char* example : {"candles", "hist-mean", "violins-horizontal", "violins", "boxes", "bars-mean", "bars-count",
                                "timeseries", "scatter"}) {
        SCOPED_TRACE(example);
        const fs::path workspace = dir_ / example / "workspace";
        fs::create_directories(workspace.parent_path());
        copy_example_workspace(kExamples / example, workspace, fs::copy_options::recursive);
        const fs::path out = dir_ / example / "out";
        const auto result = vexo::builder::write_workspace_figures(workspace, out, {});
        ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        EXPECT_EQ(probe(out / "figure.html", script), "clear");
    }
}

// Thirty bars named with 50 to 58 characters: their turned labels, the
// axis name and the legend below them all lie inside the page, and the
// axis name meets no other text.
class LongCategoryNames : public Browser {};

TEST_F(LongCategoryNames, KeepTheirLabelsAndTheAxisNameOnThePage) {
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var name = chart.getOption().xAxis[0].name;
  var texts = [];
  chart.getZr().storage.getDisplayList(true).forEach(function (el) {
    if (el.ignore || el.invisible || !el.style || typeof el.style.text !== 'string' || !el.style.text) return;
    var box = el.getBoundingRect().clone();
    var m = el.getComputedTransform();
    if (m) box.applyTransform(m);
    texts.push({text: el.style.text, l: box.x, r: box.x + box.width, t: box.y, b: box.y + box.height});
  });
  var out = [];
  var turned = texts.filter(function (t) { return t.text.indexOf('\u2026') >= 0; }).length;
  if (turned < 30) out.push(turned + ' cut labels');
  texts.forEach(function (n) {
    if (n.l < 0 || n.t < 0 || n.r > innerWidth || n.b > innerHeight) out.push('"' + n.text + '" leaves the page');
    if (n.text !== name) return;
    texts.forEach(function (o) {
      if (o !== n && o.l < n.r && n.l < o.r && o.t < n.b && n.t < o.b) out.push('"' + name + '" meets "' + o.text + '"');
    });
  });
  vexoProbe(out.length ? out.join('\n') : 'clear');
}, 1500);)JS";
    const fs::path workspace = dir_ / "workspace";
    copy_example_workspace(kExamples / "bars-count", workspace, fs::copy_options::recursive);
    {
        std::ofstream csv(workspace / "data" / "sales.csv", std::ios::trunc);
        csv << "fruit,store\n";
        for (int i = 0; i < 30; ++i) {
            std::string name = "Distribution centre " + std::to_string(100 + i) + " of the northern region, lane ";
            name.resize(50 + i % 9, 'x');
            for (int k = 0; k <= (i * 7) % 5; ++k) csv << '"' << name << "\"," << (k % 2 ? "north" : "south") << "\n";
        }
    }
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "out", {});
    ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    EXPECT_EQ(probe(dir_ / "out" / "figure.html", script), "clear");
    browse(dir_ / "out" / "figure.html");  // kept for a person to look at (VEXO_KEEP_SCREENSHOTS)
}

// The box of a 3D figure, seen from where the figure starts, lies inside
// the viewport of its scene (above the legend where there is one) with
// room for the labels at its corners: its eight corners projected by the
// scene's camera fall at least 4% of the viewport's height inside it.
class SceneBoxes : public Browser {};

TEST_F(SceneBoxes, LieInsideTheirViewports) {
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var out = [], grids = 0;
  chart.getModel().eachComponent('grid3D', function (grid) {
    var view = grid.coordinateSystem && grid.coordinateSystem.viewGL;
    if (!view) return out.push('no scene view');
    grids += 1;
    var camera = view.camera;
    camera.update(true);
    var vm = camera.viewMatrix.array, pm = camera.projectionMatrix.array, vp = view.viewport;
    var o = grid.option, half = [o.boxWidth / 2, o.boxHeight / 2, o.boxDepth / 2];
    var times = function (m, v) {
      return [0, 1, 2, 3].map(function (r) { return m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3]; });
    };
    var room = 0.04 * vp.height;
    for (var k = 0; k < 8; ++k) {
      var corner = [k & 1 ? 1 : -1, k & 2 ? 1 : -1, k & 4 ? 1 : -1].map(function (s, i) { return s * half[i]; });
      var p = times(pm, times(vm, corner.concat([1])));
      var x = vp.x + (p[0] / p[3] + 1) / 2 * vp.width, y = vp.y + (1 - p[1] / p[3]) / 2 * vp.height;
      if (x < vp.x + room || x > vp.x + vp.width - room || y < vp.y + room || y > vp.y + vp.height - room) {
        out.push('corner ' + corner.join(',') + ' at ' + Math.round(x) + ',' + Math.round(y) + ' outside ' +
                 [vp.x, vp.y, vp.width, vp.height].map(Math.round).join(','));
      }
    }
  });
  vexoProbe(grids === 0 ? 'no grid3D' : out.length ? out.join('\n') : 'inside');
}, 1500);)JS";
    struct Case {
        const char* example;
        std::vector<std::pair<std::string, std::string>> settings;
    };
    const Case cases[] = {
        {"scatter3d", {}},
        {"terrain", {}},
        {"line3d", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.example);
        const fs::path workspace = dir_ / c.example / "workspace";
        fs::create_directories(workspace.parent_path());
        copy_example_workspace(kExamples / c.example, workspace, fs::copy_options::recursive);
        const fs::path out = dir_ / c.example / "out";
        vexo::builder::FigureRunOptions options;
        for (const auto& [key, value] : c.settings) options.settings.emplace_back(key, value);
        const auto result = vexo::builder::write_workspace_figures(workspace, out, options);
        ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        EXPECT_EQ(probe(out / "figure.html", script), "inside");
        browse(out / "figure.html");  // kept for a person to look at (VEXO_KEEP_SCREENSHOTS)
    }
}

// A scatter of years against amounts in the tens of thousands: the year
// axis reads 1990, not 1,990 nor 1.99k, and the amounts read in thousands
// (12k), as a map key reads them, not 12,000.
class ValueAxisLabels : public Browser {};

TEST_F(ValueAxisLabels, ShowYearsWithoutASeparator) {
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var texts = [];
  chart.getZr().storage.getDisplayList(true).forEach(function (el) {
    if (!el.ignore && el.style && typeof el.style.text === 'string' && /^[0-9,.k\s]+$/.test(el.style.text)) texts.push(el.style.text);
  });
  var years = texts.filter(function (t) { return /^(19|20)[0-9]{2}$/.test(t); }).length;
  var thousands = texts.filter(function (t) { return /^[0-9]{2}k$/.test(t); }).length;
  var split = texts.filter(function (t) { return /^[12](,[0-9]{3}|\.[0-9]+k)$/.test(t) || /^[0-9]{2},000$/.test(t); });
  vexoProbe((years > 0 ? 'years' : 'no years') + ' / ' + (thousands > 0 ? 'thousands' : 'no thousands') +
            (split.length ? ' / written apart ' + split.join(' ') : ''));
}, 1500);)JS";
    const fs::path workspace = dir_ / "workspace";
    copy_example_workspace(kExamples / "scatter", workspace, fs::copy_options::recursive);
    {
        std::ofstream csv(workspace / "data" / "points.csv", std::ios::trunc);
        csv << "x,y,species\n";
        for (int year = 1990; year <= 2020; ++year) csv << year << ',' << 10000 + 1000 * (year % 7) << ",a\n";
    }
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "out", {});
    ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    EXPECT_EQ(probe(dir_ / "out" / "figure.html", script), "years / thousands");
    browse(dir_ / "out" / "figure.html");  // kept for a person to look at (VEXO_KEEP_SCREENSHOTS)
}

// Times as written, in a browser whose zone is not UTC: every label of a
// time axis names its tick's time as written (its UTC wall time: a time
// without a zone is read as UTC), whether the axis counts hours (trading
// hours 09:00 to 16:00) or days (daily candles, whose ticks fall on the
// candles' midnights).
class TimesAsWritten : public Browser {};

TEST_F(TimesAsWritten, LabelEveryTimeAxisInTheWrittenTimesWhateverTheBrowsersZone) {
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var months = ['Jan','Feb','Mar','Apr','May','Jun','Jul','Aug','Sep','Oct','Nov','Dec'];
  var pad = function (n) { return (n < 10 ? '0' : '') + n; };
  var read = 0, wrong = [];
  chart.getModel().getComponent('xAxis', 0).axis.getViewLabels().forEach(function (label) {
    var d = new Date(label.tickValue), text = label.formattedLabel, want = null;
    if (/^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(text)) want = d.toISOString().slice(0, 10);
    else if (/^[0-9]{2}:[0-9]{2}$/.test(text)) want = pad(d.getUTCHours()) + ':' + pad(d.getUTCMinutes());
    else if (/^[0-9]{4}$/.test(text)) want = String(d.getUTCFullYear());
    else if (/^[0-9]{1,2}$/.test(text)) want = String(d.getUTCDate());
    else if (/^[A-Z][a-z]{2}$/.test(text)) want = months[d.getUTCMonth()];
    if (want === null) wrong.push('unread ' + text);
    else if (want !== text) wrong.push(text + ' for ' + d.toISOString());
    else read += 1;
  });
  var first = chart.getOption().series[0].data[0];
  var at = Array.isArray(first) ? first[0] : first.value[0];
  vexoProbe((read > 2 ? 'as written' : 'only ' + read + ' labels') + (wrong.length ? ' / ' + wrong.join(', ') : '') +
            ' / first ' + new Date(at).toISOString());
}, 1500);)JS";
    // Hourly prices of one day, drawn as a line.
    const fs::path hours = dir_ / "hours";
    copy_example_workspace(kExamples / "timeseries", hours, fs::copy_options::recursive);
    {
        std::ofstream csv(hours / "data" / "sales.csv", std::ios::trunc);
        csv << "date,value,region,low,high\n";
        for (int hour = 9; hour <= 16; ++hour) {
            csv << "2024-03-01T" << (hour < 10 ? "0" : "") << hour << ":00:00," << 100 + hour << ",north,"
                << 99 + hour << ',' << 101 + hour << "\n";
        }
    }
    const auto hourly = vexo::builder::write_workspace_figures(hours, dir_ / "hours-out", {});
    ASSERT_TRUE(hourly.journal["errors"].empty()) << hourly.journal.dump(2);
    EXPECT_EQ(probe(dir_ / "hours-out" / "figure.html", script), "as written / first 2024-03-01T09:00:00.000Z");
    browse(dir_ / "hours-out" / "figure.html");  // kept for a person to look at (VEXO_KEEP_SCREENSHOTS)

    const fs::path candles = dir_ / "candles";
    copy_example_workspace(kExamples / "candles", candles, fs::copy_options::recursive);
    const auto daily = vexo::builder::write_workspace_figures(candles, dir_ / "candles-out", {});
    ASSERT_TRUE(daily.journal["errors"].empty()) << daily.journal.dump(2);
    EXPECT_EQ(probe(dir_ / "candles-out" / "figure.html", script), "as written / first 2024-03-01T00:00:00.000Z");
}

// Points coloured by their time: the colour key's ends and the tooltip
// name the times as written (09:00 and 16:00 of the day), not their epoch
// numbers, nor the browser's hours.
TEST_F(TimesAsWritten, NameTheTimesOfAColourKeyAndItsTooltip) {
    const fs::path workspace = dir_ / "coloured";
    fs::create_directories(workspace / "data");
    {
        std::ofstream csv(workspace / "data" / "hours.csv");
        csv << "t,v\n";
        for (int hour = 9; hour <= 16; ++hour) csv << "2024-03-01T" << (hour < 10 ? "0" : "") << hour << ":00:00," << hour << "\n";
        std::ofstream(workspace / "loomwright.xml")
            << R"(<?xml version="1.0" encoding="UTF-8"?><loomwright version="1">)"
               R"(<input id="1" name="hours" label="hours" format="CSV" location="data/hours.csv"><column name="t" type="DATETIME"/></input></loomwright>)";
        std::ofstream(workspace / "specifications.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="coloured" schemaVersion="1.0.0"><coordinates>CARTESIAN</coordinates>
<datas><rawData id="1" name="hours" rows="8"><fields>
<field id="1" name="t" dataType="DATETIME" fieldMin="1709283600000" fieldMax="1709308800000"/>
<field id="2" name="v" dataType="FLOAT" fieldMin="9" fieldMax="16"/></fields>
<file format="CSV" location="data/hours.csv"/></rawData></datas>
<colorPalettes><colorPalette id="1" name="VIRIDIS_STD" type="SEQUENTIAL" size="UNDEFINED" flipped="UNDEFINED"/></colorPalettes>
<shapePalettes/><channels><undefinedChannels/><numericChannels>
<numericChannel id="1" label="v" dataId="1" fieldId="2"/></numericChannels>
<colorChannels><colorChannel id="2" label="t" dataId="1" fieldId="1" colorPaletteId="1"/></colorChannels><shapeChannels/></channels>
<marks><point id="1" name="hours" x="1" y="1" color="2"/></marks>
<space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/></chartDoc>)";
    }
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "out", {});
    ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var key = [];
  chart.getZr().storage.getDisplayList(true).forEach(function (el) {
    // The key's texts: its dates and its times of day (each line its own text).
    if (el.style && typeof el.style.text === 'string' && /^([0-9]{4}-[0-9]{2}-[0-9]{2}|[0-9]{2}:[0-9]{2})$/.test(el.style.text)) key.push(el.style.text);
  });
  chart.dispatchAction({type: 'showTip', seriesIndex: 0, dataIndex: 0});
  setTimeout(function () {
    var tip = '';
    document.querySelectorAll('div').forEach(function (div) {
      var html = div.innerHTML;
      if (/^<b>/.test(html.trim()) || (html.indexOf('<b>') >= 0 && html.indexOf('<div') < 0)) tip = div.textContent;
    });
    vexoProbe('key ' + key.sort().join(' / ') + ' | tip ' + tip);
  }, 300);
}, 1500);)JS";
    EXPECT_EQ(probe(dir_ / "out" / "figure.html", script),
              "key 09:00 / 16:00 / 2024-03-01 / 2024-03-01 | tip V: 9V: 9T: 2024-03-01 09:00:00");
    browse(dir_ / "out" / "figure.html");  // kept for a person to look at (VEXO_KEEP_SCREENSHOTS)
}

// A scatter whose y values reach any magnitude (1e308, 1e-300 among
// ones or only such, 12- and 13-digit integers): the plot keeps its room
// on the page, each axis holds the data's extent, and no two tick labels
// of an axis read the same.
class ValueAxisMagnitudes : public Browser {};

TEST_F(ValueAxisMagnitudes, KeepThePlotOnThePage) {
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var model = chart.getModel(), out = [];
  var rect = model.getComponent('grid', 0).coordinateSystem.getRect();
  if (rect.x < 0 || rect.x + rect.width > innerWidth || rect.width < innerWidth / 2)
    out.push('plot from ' + Math.round(rect.x) + ' to ' + Math.round(rect.x + rect.width) + ' of ' + innerWidth);
  ['xAxis', 'yAxis'].forEach(function (key, dim) {
    var axis = model.getComponent(key, 0).axis;
    // The axis holds the data's extent, with room between its ends.
    var values = chart.getOption().series[0].data.map(function (d) { return (Array.isArray(d) ? d : d.value)[dim]; });
    var extent = axis.scale.getExtent();
    if (!(extent[1] > extent[0]) || extent[0] > Math.min.apply(null, values) || extent[1] < Math.max.apply(null, values))
      out.push(key + ' spans ' + extent.join(' to '));
    // The labels drawn: an end the axis is fixed at, not at a tick, is
    // not labelled.
    var hideMin = axis.model.get(['axisLabel', 'showMinLabel']) === false;
    var hideMax = axis.model.get(['axisLabel', 'showMaxLabel']) === false;
    var labels = axis.getViewLabels().filter(function (l) {
      return !(hideMin && l.tickValue === extent[0]) && !(hideMax && l.tickValue === extent[1]);
    }).map(function (l) { return l.formattedLabel; });
    var seen = {};
    labels.forEach(function (l) {
      if (seen[l]) out.push(key + ' repeats ' + l);
      seen[l] = true;
      if (l.length > 18) out.push(key + ' label ' + l);
    });
  });
  vexoProbe(out.length ? out.join('\n') : 'fits');
}, 1500);)JS";
    const struct {
        const char* name;
        std::vector<const char*> values;
    } cases[] = {
        {"huge", {"1", "2", "1e308", "3"}},
        {"tiny", {"1e-300", "1", "2", "0.5"}},
        {"tiny span", {"1e-300", "2e-300", "3e-300", "2.5e-300"}},
        {"twelve digits", {"123456789012", "123456789099", "123456789055"}},
        {"thirteen digits", {"1234567890123", "1234567890133", "1234567890128"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / c.name;
        const fs::path workspace = folder / "workspace";
        fs::create_directories(folder);
        copy_example_workspace(kExamples / "scatter", workspace, fs::copy_options::recursive);
        {
            std::ofstream csv(workspace / "data" / "points.csv", std::ios::trunc);
            csv << "x,y,species\n";
            for (std::size_t k = 0; k < c.values.size(); ++k) csv << k << ',' << c.values[k] << ",a\n";
        }
        const auto result = vexo::builder::write_workspace_figures(workspace, folder / "out", {});
        ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        EXPECT_EQ(probe(folder / "out" / "figure.html", script), "fits");
    }
}

// Values near -1e308 and 1e308 span more than the largest number: no
// scale can hold them, and the page says so instead of "ok" over an empty
// plot.
TEST_F(ValueAxisMagnitudes, ASpanBeyondTheLargestNumberIsAnErrorOnThePage) {
    const fs::path workspace = dir_ / "workspace";
    copy_example_workspace(kExamples / "scatter", workspace, fs::copy_options::recursive);
    std::ofstream(workspace / "data" / "points.csv", std::ios::trunc) << "x,y,species\n0,-1e308,a\n1,0,a\n2,1e308,a\n";
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "out", {});
    ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    const Browsed page = browse(dir_ / "out" / "figure.html");
    EXPECT_EQ(page.status.rfind("error: the y axis cannot be drawn: its values run from -1e+308 to 1e+308, a span "
                                "beyond the largest number",
                                0),
              0u)
        << page.status;
}

// The 3D box holds heights near 1e-300 apart too, each at its own height.
TEST_F(ValueAxisMagnitudes, ATinySpanKeepsItsExtentInTheBox) {
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var data = chart.getModel().getSeriesByIndex(0).getData(), values = [];
  for (var i = 0; i < data.count(); ++i) values.push(data.get(data.mapDimension('z'), i));
  var extent = chart.getModel().getComponent('zAxis3D', 0).axis.scale.getExtent();
  var low = Math.min.apply(null, values), high = Math.max.apply(null, values);
  var ok = high > low && extent[1] > extent[0] && extent[0] <= low && extent[1] >= high;
  vexoProbe(ok ? 'holds' : 'zAxis3D spans ' + extent.join(' to '));
}, 1500);)JS";
    const fs::path workspace = dir_ / "workspace";
    copy_example_workspace(kExamples / "scatter3d", workspace, fs::copy_options::recursive);
    {
        std::ofstream csv(workspace / "data" / "helix.csv", std::ios::trunc);
        csv << "x,y,z,energy\n";
        for (int k = 0; k < 20; ++k) csv << k % 5 << ',' << k / 5 << ',' << 1 + k << "e-300," << k << '\n';
    }
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "out", {});
    ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    EXPECT_EQ(probe(dir_ / "out" / "figure.html", script), "holds");
}

// Surfaces over non-square lattices and over scattered points, through
// the terrain example: ECharts GL draws every cell of a lattice (an n × m
// lattice as (n − 1) × (m − 1) quadrilaterals between its points, none
// hidden), and scattered points as a grid whose quadrilaterals inside
// their hull are all drawn.
class SurfaceCells : public Browser {};

TEST_F(SurfaceCells, EveryLatticeIsDrawnInItsOwnShape) {
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var view = (chart._chartsViews || []).filter(function (v) { return v._surfaceMesh; })[0];
  if (!view) return vexoProbe('no surface');
  var geometry = view._surfaceMesh.geometry, position = geometry.attributes.position;
  var quads = geometry.indices.length / 6, shown = 0, p = [];
  for (var q = 0; q < quads; ++q) {
    position.get(q * 4, p);
    if (p[0] < 1e6) shown += 1;  // a quadrilateral without a height is moved far away
  }
  vexoProbe(quads + ' quads, ' + shown + ' drawn');
}, 1500);)JS";
    const auto write_csv = [](const fs::path& file, const auto& rows) {
        std::ofstream csv(file, std::ios::trunc);
        csv.precision(17);
        csv << "easting,northing,elevation,moisture\n";
        for (const auto& [x, y, z] : rows) csv << x << ',' << y << ',' << z << ',' << 20 + z << '\n';
    };
    const auto ripple = [](double x, double y) {
        const double r = std::hypot(x, y);
        return std::cos(1.5 * r) * std::exp(-r / 4.0);
    };
    struct Case {
        std::string name;
        std::vector<std::tuple<double, double, double>> rows;
    };
    std::vector<Case> cases;
    for (const auto& [columns, rows] : {std::pair{80, 60}, std::pair{20, 8}, std::pair{2, 7}}) {
        Case lattice{std::to_string(columns) + "x" + std::to_string(rows), {}};
        for (int i = 0; i < columns; ++i) {
            for (int j = 0; j < rows; ++j) lattice.rows.emplace_back(0.25 * i, 0.5 * j, std::sin(0.25 * i) * std::cos(0.5 * j));
        }
        cases.push_back(std::move(lattice));
    }
    Case scattered{"scattered", {}};
    unsigned state = 48;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return -10.0 + 20.0 * static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    };
    for (int k = 0; k < 900; ++k) {
        const double x = next(), y = next();
        scattered.rows.emplace_back(x, y, ripple(x, y));
    }
    cases.push_back(std::move(scattered));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / c.name;
        const fs::path workspace = folder / "workspace";
        fs::create_directories(folder);
        copy_example_workspace(kExamples / "terrain", workspace, fs::copy_options::recursive);
        write_csv(workspace / "data" / "terrain.csv", c.rows);
        const auto result = vexo::builder::write_workspace_figures(workspace, folder / "out", {});
        ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        const std::string found = probe(folder / "out" / "figure.html", script);
        if (c.name == "scattered") {
            // 2 √900 = 60 lines and one through each extreme: 61 × 61 points.
            int quads = 0, drawn = 0;
            ASSERT_EQ(std::sscanf(found.c_str(), "%d quads, %d drawn", &quads, &drawn), 2) << found;
            EXPECT_GE(quads, 59 * 59);
            EXPECT_GT(drawn, quads * 8 / 10);  // all but the edge of the hull
        } else {
            const std::size_t x = c.name.find('x');
            const int columns = std::stoi(c.name.substr(0, x)), rows = std::stoi(c.name.substr(x + 1));
            const int quads = (columns - 1) * (rows - 1);
            EXPECT_EQ(found, std::to_string(quads) + " quads, " + std::to_string(quads) + " drawn");
        }
        browse(folder / "out" / "figure.html");  // kept for a person to look at (VEXO_KEEP_SCREENSHOTS)
    }
}

// A heat map over one category axis and one number axis (days by hour,
// either way round): each drawn cell is centred on its category and its
// number, and is as tall (or wide) as its category's band.
class HeatMapCells : public Browser {};

TEST_F(HeatMapCells, CentreOnTheirCategoriesAndFillTheirBands) {
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var option = chart.getOption(), out = [], cells = 0;
  var catAxis = option.xAxis[0].type === 'category' ? 'xAxis' : 'yAxis', k = catAxis === 'xAxis' ? 0 : 1;
  var band = chart.getModel().getComponent(catAxis, 0).axis.getBandWidth();
  var data = chart.getModel().getSeriesByIndex(0).getData();
  option.series[0].data.forEach(function (d, i) {
    var el = data.getItemGraphicEl(i);
    if (!el || !el.shape) return out.push('item ' + i + ' not drawn');
    cells += 1;
    var s = el.shape, at = chart.convertToPixel({gridIndex: 0}, [d[0], d[1]]);
    var centre = [s.x + s.width / 2, s.y + s.height / 2], size = [Math.abs(s.width), Math.abs(s.height)];
    if (Math.abs(centre[0] - at[0]) > 1 || Math.abs(centre[1] - at[1]) > 1)
      out.push(d[0] + ',' + d[1] + ' centred at ' + centre.map(Math.round) + ', not ' + at.map(Math.round));
    if (Math.abs(size[k] - band) > 1) out.push(d[0] + ',' + d[1] + ' spans ' + Math.round(size[k]) + ' of a band of ' + Math.round(band));
  });
  vexoProbe(out.length ? out.slice(0, 5).join('\n') : cells + ' cells');
}, 1500);)JS";
    for (const bool days_on_x : {false, true}) {
        SCOPED_TRACE(days_on_x ? "days on x" : "days on y");
        const fs::path workspace = dir_ / (days_on_x ? "x" : "y") / "workspace";
        fs::create_directories(workspace.parent_path());
        copy_example_workspace(kExamples / "heatmap-count", workspace, fs::copy_options::recursive);
        {
            std::ofstream csv(workspace / "data" / "visits.csv", std::ios::trunc);
            csv << "day,shift\n";
            for (const char* day : {"Mon", "Tue", "Wed"}) {
                for (int hour = 0; hour < 4; ++hour) csv << day << ',' << hour << '\n';
            }
        }
        std::string spec;
        {
            std::ifstream in(workspace / "specifications.xml");
            spec.assign(std::istreambuf_iterator<char>(in), {});
        }
        const auto replace = [&](const std::string& from, const std::string& to) {
            const auto at = spec.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            spec.replace(at, from.size(), to);
        };
        replace(R"(name="shift" dataType="STRING")", R"(name="shift" dataType="INTEGER")");
        replace(R"(label="shift" dataId="1" fieldId="2" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1")",
                R"(label="shift" dataId="1" fieldId="2" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED")");
        replace(R"(x="1" y="2")", days_on_x ? R"(x="1" y="2")" : R"(x="2" y="1")");
        replace(R"(resolution="30")", R"(resolution="UNDEFINED")");
        std::ofstream(workspace / "specifications.xml", std::ios::trunc) << spec;
        const fs::path out = dir_ / (days_on_x ? "x" : "y") / "out";
        const auto result = vexo::builder::write_workspace_figures(workspace, out, {});
        ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        // The cells as the option's rectangles (the page draws them as one
        // image of the same pixels).
        EXPECT_EQ(probe(cells_as_rectangles(out / "figure.html"), script), "12 cells");
        browse(out / "figure.html");  // kept for a person to look at (VEXO_KEEP_SCREENSHOTS)
    }
}

// The labels in the cells of a heat map over two category axes, in every
// theme: each label's colour against its cell's fill has a contrast ratio
// (as the web's accessibility guidelines reckon it) of at least 4.5.
class HeatMapLabels : public Browser {};

TEST_F(HeatMapLabels, ContrastWithTheirCells) {
    const std::string script = R"JS(setTimeout(function () {
  var chart = vexoChart();
  if (!chart) return vexoProbe('no chart');
  var luminance = function (colour) {
    var rgba = echarts.color.parse(colour);
    if (!rgba) return null;
    var c = rgba.slice(0, 3).map(function (v) {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  };
  var worst = Infinity, labels = 0;
  chart.getZr().storage.getDisplayList(true).forEach(function (el) {
    var label = el.getTextContent && el.getTextContent();
    if (!label || label.ignore || !label.style || !label.style.text) return;
    // The colour the text is drawn in: that of its drawn pieces.
    var pieces = label.childrenRef ? label.childrenRef() : [];
    var ink = pieces.length && pieces[0].style && pieces[0].style.fill ? pieces[0].style.fill
            : label.style.fill != null ? label.style.fill : (label._defaultStyle || {}).fill;
    var a = luminance(el.style.fill), b = luminance(ink);
    if (a === null || b === null) return;
    labels += 1;
    worst = Math.min(worst, (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05));
  });
  vexoProbe(labels + ' ' + worst.toFixed(2));
}, 1500);)JS";
    for (const char* theme : {"white", "dark", "grey", "deep_blue"}) {
        SCOPED_TRACE(theme);
        const fs::path workspace = dir_ / theme / "workspace";
        fs::create_directories(workspace.parent_path());
        copy_example_workspace(kExamples / "heatmap-count", workspace, fs::copy_options::recursive);
        const fs::path out = dir_ / theme / "out";
        vexo::builder::FigureRunOptions options;
        options.settings.emplace_back("PlotTheme", theme);
        const auto result = vexo::builder::write_workspace_figures(workspace, out, options);
        ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        const std::string found = probe(out / "figure.html", script);
        std::istringstream in(found);
        int labels = 0;
        double worst = 0;
        in >> labels >> worst;
        EXPECT_GT(labels, 0) << found;
        EXPECT_GE(worst, 4.5) << found;
        browse(out / "figure.html");  // kept for a person to look at (VEXO_KEEP_SCREENSHOTS)
    }
}

// Parallel coordinates opened as a page is, entry animation and all:
// headless Chromium lays the page out again at its window's size while the
// figure enters, and the lines still reach the low ends of the axes.
class ParallelLines : public Browser {};

TEST_F(ParallelLines, ReachTheAxisEndsAfterALayoutDuringTheEntry) {
    const fs::path workspace = dir_ / "workspace";
    copy_example_workspace(kExamples / "flowers-parallel", workspace, fs::copy_options::recursive);
    const auto result = vexo::builder::write_workspace_figures(workspace, dir_ / "out", {});
    ASSERT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    const Browsed page = browse(dir_ / "out" / "figure.html", false);
    ASSERT_EQ(page.status, "ok");
    parallel_lines_reach_the_low_ends(page.screenshot);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFigures,
                         ::testing::Values(Example{"scatter", {"figure.html"}}, Example{"readings", {"figure.html"}},
                                           // x, y and z all carry data: the ECharts GL scatter.
                                           Example{"scatter3d", {"figure.html"}},
                                           // A geographic space: the deck.gl point layer.
                                           Example{"geo-points", {"map.html"}},
                                           // A network mark: the graph payload beside the journal.
                                           Example{"network", {"graph.html", "graph.json"}},
                                           // Text marks: groups of cards with numbers and dates.
                                           Example{"cards", {"cards.html"}},
                                           // A choropleth of hex WKB outlines with its legend.
                                           Example{"regions", {"map.html"}},
                                           // Box plots with colour subgroups.
                                           Example{"boxes", {"figure.html"}},
                                           // Violins drawn in the browser: vertical with colour
                                           // subgroups, and horizontal.
                                           Example{"violins", {"figure.html"}},
                                           Example{"violins-horizontal", {"figure.html"}},
                                           // Sector marks: a pie, a donut with its total, and
                                           // polar bars (a third axis).
                                           Example{"pie", {"figure.html"}}, Example{"donut", {"figure.html"}},
                                           Example{"polar-bar", {"figure.html"}},
                                           // Daily candles on a time axis.
                                           Example{"candles", {"figure.html"}},
                                           // Counts per category in three colour groups, side by side.
                                           Example{"bars-count", {"figure.html"}},
                                           // Means per category on a continuous colour scale.
                                           Example{"bars-mean", {"figure.html"}},
                                           // Three colour groups over shared bins.
                                           Example{"hist-groups", {"figure.html"}},
                                           // Mean y per bin, with empty bins between two age ranges.
                                           Example{"hist-mean", {"figure.html"}},
                                           // A geographic histogram: the deck.gl hexagon layer.
                                           Example{"hex-map", {"map.html"}},
                                           // Two regions over dates, each line with its band.
                                           Example{"timeseries", {"figure.html"}},
                                           // A line through x, y and z: the ECharts GL line chart.
                                           Example{"line3d", {"figure.html"}},
                                           // Contour lines and filled bands over 3000 scattered samples.
                                           Example{"contour-lines", {"figure.html"}},
                                           Example{"contour-bands", {"figure.html"}},
                                           // A MetaImage volume with a CT preset and the mark's window.
                                           Example{"volume", {"scene.png"}},
                                           // The same volume cropped to the upper half in x and the
                                           // lower half in z: the shell opens on the ball inside.
                                           Example{"volume",
                                                   {"scene.png"},
                                                   {{"space.clipping.xPlane", -0.5}, {"space.clipping.zPlane", 0.5}},
                                                   "volume_cropped"},
                                           // A folder of DICOM slices.
                                           Example{"dicom", {"scene.png"}},
                                           // A PNG picture shown as an image actor.
                                           Example{"picture", {"scene.png"}},
                                           // A volume beside a point mark: the volume asks for VTK,
                                           // so the points become sphere glyphs in the same scene.
                                           Example{"volume-points", {"scene.png"}},
                                           // Likewise a line beside a volume becomes a VTK tube.
                                           Example{"volume-track", {"scene.png"}},
                                           // One hierarchy (three top-level units under "Total") as a
                                           // treemap and, in polar coordinates, as a sunburst.
                                           Example{"budget-treemap", {"figure.html"}},
                                           Example{"budget-sunburst", {"figure.html"}},
                                           // Flows between sectors, and flows between "/" paths drawn
                                           // level by level below their single root.
                                           Example{"energy-sankey", {"figure.html"}},
                                           Example{"exports-paths", {"figure.html"}},
                                           // Four dimensions as parallel axes, one series per species.
                                           Example{"flowers-parallel",
                                                   {"figure.html"},
                                                   {},
                                                   nullptr,
                                                   parallel_lines_reach_the_low_ends},
                                           // Uniform grids: a heatmap of a continuous colour, of a
                                           // discrete category, of counts over two category axes, a
                                           // frame with a z extent (the VTK cubes) and a map heatmap.
                                           Example{"heatmap", {"figure.html"}},
                                           Example{"heatmap-category", {"figure.html"}},
                                           Example{"heatmap-count", {"figure.html"}},
                                           Example{"grid3d", {"scene.png"}},
                                           Example{"geo-heatmap", {"map.html"}},
                                           // Surface marks: the ECharts GL surface coloured by
                                           // moisture, and the smoothed filled area of a flat frame.
                                           Example{"terrain", {"figure.html"}},
                                           Example{"rainfall", {"figure.html"}},
                                           // Vector fields: a pair of vortices drawn in 2D by the
                                           // page (arrows and streamlines), a wind field on a map,
                                           // and a 3D vortex as arrow glyphs and as speed-coloured
                                           // streamline tubes.
                                           Example{"vector-2d", {"figure.html"}},
                                           Example{"vector-map", {"map.html"}},
                                           Example{"vortex-arrows", {"scene.png"}},
                                           Example{"vortex-tubes", {"scene.png"}}),
                         [](const auto& info) {
                             // Test names take letters, digits and underscores only.
                             std::string name = info.param.label != nullptr ? info.param.label : info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
