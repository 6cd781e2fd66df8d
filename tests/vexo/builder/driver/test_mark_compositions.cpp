// Documents of several marks, built the way vexo-render builds them (the
// marks' own settings seeded into the state first, then the figures), and
// read back from what is drawn.
#include <gtest/gtest.h>

#include <algorithm>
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

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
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
};

std::string vector_element(int id, const VectorMark& m) {
    return fmt::format(
        R"(<vector id="{0}" name="field {0}" x="1" y="2" z="3" u="4" v="{1}" w="6" color="7" scale="UNDEFINED" )"
        R"(use_arrows="{2}" use_streamlines="{3}" useCones="{4}" animateFlow="UNDEFINED" animationSpeed="UNDEFINED" )"
        R"(streamlineDensity="4" tubeDiameter="UNDEFINED"/>)",
        id, m.v, m.arrows, m.streamlines, m.cones);
}

// The vortex example with the given vector marks in place of its own.
fs::path vortex_workspace(const fs::path& ws, const std::vector<VectorMark>& marks) {
    fs::copy(kExamples / "vortex-tubes", ws, fs::copy_options::recursive);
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
        const auto scene = vexo::builder::figure_scene(built.lists);
        ASSERT_NE(scene, nullptr);
        const std::vector<vtkProp*> in_scene = props_of(*scene);
        const auto shown = [&](vtkProp* prop) { return std::find(in_scene.begin(), in_scene.end(), prop) != in_scene.end(); };
        // The marks colour one field: one colour bar, and one value takes
        // one colour in every mark.
        EXPECT_EQ(std::count_if(in_scene.begin(), in_scene.end(),
                                [](vtkProp* prop) { return vtkScalarBarActor::SafeDownCast(prop) != nullptr; }),
                  1);
        std::vector<vtkMapper*> colouring;
        for (const auto& object : built.lists.vizObjects) {
            const auto& result = std::get<vexo::builder::construction::VtkMarkResult>(object);
            if (auto* mapper = vtkMapper::SafeDownCast(result.mapper)) colouring.push_back(mapper);
            for (const auto& prop : result.extra_actors) {
                if (auto* actor = vtkActor::SafeDownCast(prop); actor != nullptr && actor->GetMapper()->GetScalarVisibility())
                    colouring.push_back(actor->GetMapper());
            }
        }
        for (vtkMapper* mapper : colouring) {
            EXPECT_EQ(mapper->GetLookupTable(), colouring.front()->GetLookupTable());
            EXPECT_EQ(mapper->GetScalarRange()[0], colouring.front()->GetScalarRange()[0]);
            EXPECT_EQ(mapper->GetScalarRange()[1], colouring.front()->GetScalarRange()[1]);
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

}  // namespace
