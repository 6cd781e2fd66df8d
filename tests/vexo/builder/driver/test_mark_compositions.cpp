// Documents of several marks, built the way vexo-render builds them (the
// marks' own settings seeded into the state first, then the figures), and
// read back from what is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkScalarBarActor.h>
#include <vtkProp.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>
#include <vtkScalarsToColors.h>

#include "example_copy.hpp"
#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/render_warnings.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "table_workspace.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// ------------------------------------------------------------ VTK scenes

// A vector mark of the vortex example: arrows, streamlines and cones as
// its attributes say ("UNDEFINED" leaves one unset).
struct VectorMark {
    std::string arrows;
    std::string streamlines;
    std::string cones = "UNDEFINED";
    std::string v = "5";  // the channel of its second component
    std::string color = "7";  // its colour channel, or UNDEFINED
};

std::string vector_element(int id, const VectorMark& m) {
    return fmt::format(
        R"(<vector id="{0}" name="field {0}" x="1" y="2" z="3" u="4" v="{1}" w="6" color="{5}" scale="UNDEFINED" )"
        R"(use_arrows="{2}" use_streamlines="{3}" useCones="{4}" animateFlow="UNDEFINED" animationSpeed="UNDEFINED" )"
        R"(streamlineDensity="4" tubeDiameter="UNDEFINED"/>)",
        id, m.v, m.arrows, m.streamlines, m.cones, m.color);
}

// The vortex example with the given vector marks in place of its own.
fs::path vortex_workspace(const fs::path& ws, const std::vector<VectorMark>& marks) {
    copy_example_workspace(kExamples / "vortex-tubes", ws, fs::copy_options::recursive);
    std::string spec = read_text(ws / "specifications.xml");
    const std::size_t from = spec.find("<vector ");
    const std::size_t to = spec.find("/>", from) + 2;
    std::string elements;
    for (std::size_t i = 0; i < marks.size(); ++i) elements += vector_element(static_cast<int>(i) + 1, marks[i]) + "\n    ";
    spec.replace(from, to - from, elements);
    write_text(ws / "specifications.xml", spec);
    return ws / "specifications.xml";
}

struct Built {
    vexo::builder::VizLoader loader;
    vexo::State state;
    vexo::builder::FrameList frames;
    vexo::builder::FigureLists lists;
};

// The document built as vexo-render builds it: the settings given (as
// --set gives them), the marks' own settings seeded, then the figures.
void build_as_pages(Built& built, const fs::path& spec, const std::vector<std::pair<std::string, Json>>& settings = {}) {
    ASSERT_TRUE(vexo::builder::parse_and_load_frames(built.loader, spec).ok);
    for (const auto& [key, value] : settings) built.state.set(key, value);
    built.frames = *built.loader.current_frame();
    vexo::builder::seed_widget_state(built.frames, built.state);
    built.lists = vexo::builder::frames_to_figures(built.frames, built.state, nullptr);
}

std::vector<vtkProp*> props_of(vtkRenderer& renderer) {
    std::vector<vtkProp*> out;
    vtkPropCollection* props = renderer.GetViewProps();
    props->InitTraversal();
    while (vtkProp* prop = props->GetNextProp()) out.push_back(prop);
    return out;
}

// Several vector marks of one field in one scene: each is drawn as its own
// attributes say (arrows or cones through the result's glyph mapper,
// streamlines as a tube actor of its own), whatever mark comes first and
// whatever the first one's settings seeded into the state; a setting
// given for the kind (--set, a host's control) is every mark's. Each
// mark's props are in the scene.
TEST_F(WorkspaceTest, EveryVectorMarkOfASceneIsDrawnOnItsOwnSettings) {
    const VectorMark lines{"false", "true"};
    const VectorMark arrows{"true", "false"};
    const VectorMark cones{"false", "false", "true"};
    const VectorMark unset{"UNDEFINED", "UNDEFINED"};
    const VectorMark both{"true", "true"};
    const auto uncoloured = [](VectorMark m) {
        m.color = "UNDEFINED";
        return m;
    };
    struct Case {
        std::string name;
        std::vector<VectorMark> marks;
        std::vector<std::pair<std::string, Json>> settings = {};
        // What each mark draws: glyphs (arrows or cones), tubes.
        std::vector<std::pair<bool, bool>> drawn = {};
    };
    std::vector<Case> cases = {
        {"streamlines then arrows", {lines, arrows}},
        {"arrows then streamlines", {arrows, lines}},
        {"cones then streamlines", {cones, lines}},
        {"streamlines, arrows, both", {lines, arrows, both}},
        {"unset then streamlines", {unset, lines}},
        {"arrows then unset", {arrows, unset}},
        {"arrows then streamlines, streamlines set on for all", {arrows, lines}, {{"vector.use_streamlines", true}}},
        // Coloured by their lengths in the theme's palette, of many colours.
        {"streamlines then arrows, no colour channel", {uncoloured(lines), uncoloured(arrows)}},
    };
    for (Case& c : cases) {
        for (const VectorMark& m : c.marks) {
            // A mark with neither flag set draws streamlines alone.
            const bool unset = m.arrows == "UNDEFINED" && m.streamlines == "UNDEFINED";
            const bool glyphs = m.arrows == "true" || m.cones == "true";
            bool tubes = m.streamlines == "true" || unset;
            for (const auto& [key, value] : c.settings) {
                if (key == "vector.use_streamlines") tubes = value.get<bool>();
            }
            c.drawn.emplace_back(glyphs, tubes);
        }
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built built;
        build_as_pages(built, vortex_workspace(workspace_ / ("vortex-" + std::to_string(++n)), c.marks), c.settings);
        ASSERT_EQ(built.lists.vizObjects.size(), c.marks.size());
        EXPECT_EQ(built.state.get("scenejournal").value("errors", Json::array()), Json::array());
        std::vector<vtkMapper*> colouring;
        for (const auto& object : built.lists.vizObjects) {
            const auto& result = std::get<vexo::builder::construction::VtkMarkResult>(object);
            if (auto* mapper = vtkMapper::SafeDownCast(result.mapper)) colouring.push_back(mapper);
            for (const auto& prop : result.extra_actors) {
                if (auto* actor = vtkActor::SafeDownCast(prop); actor != nullptr && actor->GetMapper()->GetScalarVisibility())
                    colouring.push_back(actor->GetMapper());
            }
        }
        ASSERT_FALSE(colouring.empty());
        // The colours of the palette's ends, as the first mark's own table
        // gives them before the scene shares one.
        const auto ends = [](vtkMapper* mapper) {
            std::array<std::array<double, 3>, 2> out{};
            const double* range = mapper->GetScalarRange();
            mapper->GetLookupTable()->GetColor(range[0], out[0].data());
            mapper->GetLookupTable()->GetColor(range[1], out[1].data());
            return out;
        };
        const auto palette_ends = ends(colouring.front());
        EXPECT_GT(palette_ends[1][0] + palette_ends[1][1] + palette_ends[1][2], 0.0) << "the marks are drawn black";
        const auto scene = vexo::builder::figure_scene(built.lists);
        ASSERT_NE(scene, nullptr);
        const std::vector<vtkProp*> in_scene = props_of(*scene);
        const auto shown = [&](vtkProp* prop) { return std::find(in_scene.begin(), in_scene.end(), prop) != in_scene.end(); };
        // The marks colour one field: one colour bar, and one value takes
        // one colour in every mark, the palette's ends at the ends of the
        // shared range.
        EXPECT_EQ(std::count_if(in_scene.begin(), in_scene.end(),
                                [](vtkProp* prop) { return vtkScalarBarActor::SafeDownCast(prop) != nullptr; }),
                  1);
        for (vtkMapper* mapper : colouring) {
            EXPECT_EQ(mapper->GetLookupTable(), colouring.front()->GetLookupTable());
            EXPECT_EQ(mapper->GetScalarRange()[0], colouring.front()->GetScalarRange()[0]);
            EXPECT_EQ(mapper->GetScalarRange()[1], colouring.front()->GetScalarRange()[1]);
            for (std::size_t end = 0; end < 2; ++end) {
                for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(ends(mapper)[end][c], palette_ends[end][c], 1e-9) << "end " << end;
            }
        }
        for (std::size_t i = 0; i < c.marks.size(); ++i) {
            const auto& result = std::get<vexo::builder::construction::VtkMarkResult>(built.lists.vizObjects[i]);
            std::size_t tubes = 0;
            for (const auto& prop : result.extra_actors) {
                if (vtkActor::SafeDownCast(prop) != nullptr) ++tubes;
                EXPECT_TRUE(shown(prop)) << "mark " << i + 1 << ": a prop of its own is not in the scene";
            }
            EXPECT_EQ(result.mapper != nullptr, c.drawn[i].first) << "mark " << i + 1 << " glyphs";
            EXPECT_EQ(tubes > 0, c.drawn[i].second) << "mark " << i + 1 << " streamlines";
        }
        // The seeded state is as it was: the first mark's settings, for a
        // host's controls to show.
        if (c.settings.empty() && c.marks.front().arrows != "UNDEFINED") {
            EXPECT_EQ(built.state.get("vector.use_arrows"), Json(c.marks.front().arrows == "true"));
        }
    }
}

// A VTK mark that gives its scene nothing to draw is not drawn, and the
// journal names it (an error: the run does not end as done).
TEST_F(WorkspaceTest, AVtkMarkWithNothingToDrawIsNamed) {
    Built built;
    VectorMark broken{"true", "false"};
    broken.v = "UNDEFINED";
    build_as_pages(built, vortex_workspace(workspace_ / "vortex", {VectorMark{"false", "true"}, broken}));
    const Json errors = built.state.get("scenejournal").value("errors", Json::array());
    ASSERT_EQ(errors.size(), 1u) << errors.dump();
    EXPECT_NE(errors[0].get<std::string>().find("'field 2'"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].get<std::string>().find("is not drawn"), std::string::npos) << errors[0];
}

// ------------------------------------------------------------ tooltips

// A table of small amounts (2e-6, 1e-5), of parts whose sums show the
// last binary digit of a double (0.1 + 0.2), names and flows between them.
const std::vector<table_workspace::TableColumn>& small_amounts() {
    static const std::vector<table_workspace::TableColumn> table = {
        {"name", "STRING", true, {"a", "a", "b", "b", "c", "c"}},
        {"x", "FLOAT", false, {"1", "2", "3", "4", "5", "6"}},
        {"micro", "FLOAT", false, {"0.000002", "0.00001", "0.000003", "0.000004", "0.000005", "0.000006"}},
        {"part", "FLOAT", false, {"0.1", "0.2", "0.25", "0.5", "0.7", "0.125"}},
        {"y", "FLOAT", false, {"1", "2", "3", "1", "2", "3"}},
        {"src", "STRING", true, {"mine", "mine", "mill", "mill", "port", "port"}},
        {"dst", "STRING", true, {"mill", "mill", "port", "port", "ship", "ship"}},
    };
    return table;
}

// Calls every tooltip formatter and value formatter of an option (its own
// and its series') with what ECharts hands them for each item of each
// series, and prints one line of JSON: the values read wrong (a small
// amount not written as its shortest text, a sum written with the noise of
// its last binary digit, a non-zero value written 0) and how many small
// amounts were read.
constexpr std::string_view kTooltipHarness = R"JS(
var option = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
var revive = function (f) { return typeof f === 'string' && f.lastIndexOf('__JSFN__', 0) === 0 ? new Function('params', 'api', f.slice(8)) : null; };
var wrong = [], small = 0, templates = [];
var shortest = function (v) { return v === 0 ? '0' : String(+v.toPrecision(15)); };
var numbers = function (value) {
  var out = [];
  (Array.isArray(value) ? value : [value]).forEach(function (v) { if (typeof v === 'number' && isFinite(v)) out.push(v); });
  return out;
};
var check = function (text, values, exact) {
  text = String(text).replace(/\u00a0/g, '');
  values.forEach(function (v) {
    if (v !== 0 && Math.abs(v) < 1e-4) {
      ++small;
      if (text.indexOf(shortest(v)) < 0) wrong.push(text + ' for ' + v);
    }
    if (String(v) !== shortest(v) && text.indexOf(String(v)) >= 0) wrong.push(text + ' shows the noise of ' + v);
  });
  if (exact && values.length === 1 && text !== shortest(values[0])) wrong.push(text + ' for ' + values[0]);
};
var series = Array.isArray(option.series) ? option.series : option.series ? [option.series] : [];
var tooltips = [option.tooltip].concat(series.map(function (s) { return s && s.tooltip; }));
series.forEach(function (s, k) {
  if (!s || !Array.isArray(s.data) && !Array.isArray(s.links)) return;
  var items = (s.data || []).concat(s.links || []);
  [option.tooltip, s.tooltip].forEach(function (tooltip) {
    if (!tooltip || typeof tooltip !== 'object') return;
    if (typeof tooltip.formatter === 'string' && !revive(tooltip.formatter) && /\{[cd]\}/.test(tooltip.formatter)) templates.push(tooltip.formatter);
    var format = revive(tooltip.formatter), value = revive(tooltip.valueFormatter);
    items.forEach(function (item, i) {
      var v = item !== null && typeof item === 'object' && !Array.isArray(item) ? item.value : item;
      var params = {data: item, value: v, name: item && item.name || 'n', seriesName: s.name || 's', seriesIndex: k,
                    dataIndex: i, percent: 50, marker: ''};
      if (format) check(format(tooltip.trigger === 'axis' ? [params] : params), numbers(v), false);
      if (value) numbers(v).forEach(function (one) { check(value(one), [one], true); });
    });
  });
});
console.log(JSON.stringify({wrong: wrong, small: small, templates: templates}));
)JS";

// Every mark kind's tooltip writes a value as the data hold it: a small
// amount as its shortest text (never 0), a sum without the noise of its
// last binary digit.
TEST_F(WorkspaceTest, EveryTooltipReadsTheValuesAsTheDataHoldThem) {
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "Node.js is not available";
    struct Case {
        std::string kind;
        std::string mark;
        bool small;  // the figure shows the small amounts
    };
    const Case cases[] = {
        {"scatter", R"(<point id="1" name="m" x="2" y="3" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)", true},
        {"coloured scatter", R"(<point id="1" name="m" x="2" y="5" z="UNDEFINED" color="103" time="UNDEFINED" shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)", true},
        {"3D scatter", R"(<point id="1" name="m" x="2" y="5" z="3" color="UNDEFINED" time="UNDEFINED" shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)", true},
        {"line", R"(<line id="1" name="m" x="2" y="3" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" size="UNDEFINED" upper_y="UNDEFINED" lower_y="UNDEFINED" smooth="UNDEFINED"/>)", true},
        {"bars", R"(<bar id="1" name="m" x="1" y="3" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED"/>)", true},
        {"pie of parts", R"(<sector id="1" name="m" x="1" y="4" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" donut="false"/>)", false},
        {"pie of small amounts", R"(<sector id="1" name="m" x="1" y="3" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" donut="false"/>)", true},
        {"polar bars", R"(<sector id="1" name="m" x="1" y="4" z="5" color="UNDEFINED" time="UNDEFINED" donut="false"/>)", false},
        {"boxes", R"(<box id="1" name="m" x="1" y="3" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" violin="false" horizontal="false"/>)", true},
        {"heat map", R"(<unigrid id="1" name="m" x="2" y="5" z="UNDEFINED" color="103" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence="UNDEFINED"/>)", true},
        {"flows", R"(<flow id="1" name="m" x="UNDEFINED" y="UNDEFINED" z="4" color="UNDEFINED" time="UNDEFINED" source="6" target="7"/>)", false},
        {"parallel", R"(<parallel id="1" name="m" x="2" y="3" z="4" color="UNDEFINED" time="UNDEFINED" dim4="UNDEFINED" dim5="UNDEFINED" dim6="UNDEFINED"/>)", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Built built;
        build_as_pages(built, table_workspace::write_table_workspace(workspace_ / ("amounts-" + std::to_string(++n)), small_amounts(), c.mark));
        ASSERT_EQ(built.lists.vizObjects.size(), 1u);
        const Json* option = std::get_if<Json>(&built.lists.vizObjects[0]);
        ASSERT_NE(option, nullptr);
        const fs::path file = workspace_ / ("option-" + std::to_string(n) + ".json");
        write_text(file, option->dump());
        const fs::path harness = workspace_ / "harness.js";
        write_text(harness, std::string(kTooltipHarness));
        std::string output;
        if (FILE* pipe = ::popen(("node '" + harness.string() + "' '" + file.string() + "' 2>&1").c_str(), "r")) {
            char buffer[4096];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
            ::pclose(pipe);
        }
        const Json read = Json::parse(output, nullptr, false);
        ASSERT_TRUE(read.is_object()) << output;
        EXPECT_EQ(read["wrong"], Json::array()) << read.dump(1);
        EXPECT_EQ(read["templates"], Json::array()) << "a template writes a value as JavaScript does";
        if (c.small) {
            EXPECT_GT(read["small"].get<int>(), 0) << "no small amount reached a tooltip";
        }
    }
}

// ------------------------------------------------------------ category order

// A heat map of weekdays by stages, written Mon ... Sun and Stage 10, 2, 1
// (neither in letter order): its category axes keep the order the data
// write them unless their channel states an ordering, and every cell keeps
// its own value wherever its categories stand.
TEST_F(WorkspaceTest, AHeatMapsCategoriesStandInTheDataOrderOrInTheStatedOne) {
    const std::vector<std::string> days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const std::vector<std::string> stages = {"Stage 10", "Stage 2", "Stage 1"};
    struct Case {
        std::string x_ordering, y_ordering;
        std::vector<std::string> x_order, y_order;
    };
    const Case cases[] = {
        {"UNDEFINED", "UNDEFINED", days, stages},
        {"UNDEFINED", "NATURAL", days, {"Stage 1", "Stage 2", "Stage 10"}},
        {"INCREASING", "DECREASING", {"Fri", "Mon", "Sat", "Sun", "Thu", "Tue", "Wed"}, {"Stage 10", "Stage 2", "Stage 1"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x_ordering + " / " + c.y_ordering);
        table_workspace::TableColumn day{"day", "STRING", true, {}, c.x_ordering};
        table_workspace::TableColumn stage{"stage", "STRING", true, {}, c.y_ordering};
        table_workspace::TableColumn value{"value", "FLOAT", false};
        for (std::size_t s = 0; s < stages.size(); ++s) {
            for (std::size_t d = 0; d < days.size(); ++d) {
                day.cells.push_back(days[d]);
                stage.cells.push_back(stages[s]);
                value.cells.push_back(std::to_string(10 * s + d));
            }
        }
        Built built;
        build_as_pages(built, table_workspace::write_table_workspace(
                                  workspace_ / ("order-" + std::to_string(++n)), {day, stage, value},
                                  R"(<unigrid id="1" name="m" x="1" y="2" z="UNDEFINED" color="103" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence="UNDEFINED"/>)"));
        const Json& option = std::get<Json>(built.lists.vizObjects.at(0));
        EXPECT_EQ(option["xAxis"]["data"], Json(c.x_order));
        EXPECT_EQ(option["yAxis"]["data"], Json(c.y_order));
        const Json& cells = option["series"][0]["data"];
        ASSERT_EQ(cells.size(), days.size() * stages.size());
        for (const Json& cell : cells) {
            const auto d = std::find(days.begin(), days.end(), cell[0].get<std::string>()) - days.begin();
            const auto s = std::find(stages.begin(), stages.end(), cell[1].get<std::string>()) - stages.begin();
            EXPECT_EQ(cell[2].get<double>(), 10.0 * static_cast<double>(s) + static_cast<double>(d)) << cell.dump();
        }
        // The orderings are read: none is said to have no effect.
        for (const std::string& warning : vexo::builder::render_warnings(built.loader)) {
            EXPECT_EQ(warning.find("ordering"), std::string::npos) << warning;
        }
    }
}

}  // namespace
