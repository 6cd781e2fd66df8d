// The picture of a 3D scene of several marks (scene.png) holds every mark:
// built the way vexo-render builds it, the scene of a pair of marks is
// neither mark's picture alone, in either order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../example_copy.hpp"
#include "browser_check.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/loader/scenebinder.hpp"

namespace {

using namespace browser_check;
using vexo::Json;

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

// The example `example` with its marks replaced by `marks` (elements).
fs::path with_marks(const fs::path& ws, const std::string& example, const std::vector<std::string>& marks) {
    fs::create_directories(ws.parent_path());
    copy_example_workspace(kExamples / example, ws, fs::copy_options::recursive);
    std::ifstream in(ws / "specifications.xml", std::ios::binary);
    std::string spec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t from = spec.find("<marks>") + 7;
    const std::size_t to = spec.find("</marks>");
    std::string elements;
    for (const std::string& mark : marks) elements += "\n    " + mark;
    spec.replace(from, to - from, elements + "\n  ");
    std::ofstream(ws / "specifications.xml", std::ios::binary | std::ios::trunc) << spec;
    return ws / "specifications.xml";
}

// The scene's picture, built as vexo-render builds it; none when the
// document is no VTK scene (points alone are drawn by ECharts).
std::optional<Picture> scene_picture(const fs::path& spec, const fs::path& out) {
    vexo::builder::VizLoader loader;
    EXPECT_TRUE(vexo::builder::parse_and_load_frames(loader, spec).ok);
    vexo::State state;
    vexo::builder::FrameList frames = *loader.current_frame();
    vexo::builder::seed_widget_state(frames, state);
    const auto lists = vexo::builder::frames_to_figures(frames, state, nullptr);
    const auto scene = vexo::builder::figure_scene(lists);
    if (!scene) return std::nullopt;
    return read_png(vexo::builder::write_vtk_png(out, scene, 480, 360));
}

// The pixels of the scene (left of the strip of colour bars at its right)
// that differ between two pictures of one size.
std::size_t pixels_apart(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return a.pixels.size();
    std::size_t n = 0;
    const int scene = a.width * 8 / 10;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < scene; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x);
            n += a.pixels[at] != b.pixels[at];
        }
    }
    return n;
}

std::string vector_mark(int id, bool arrows, bool streamlines) {
    return fmt::format(
        R"(<vector id="{0}" name="field {0}" x="1" y="2" z="3" u="4" v="5" w="6" color="7" scale="3" use_arrows="{1}" )"
        R"(use_streamlines="{2}" useCones="UNDEFINED" animateFlow="UNDEFINED" animationSpeed="UNDEFINED" )"
        R"(streamlineDensity="3" tubeDiameter="UNDEFINED"/>)",
        id, arrows ? "true" : "false", streamlines ? "true" : "false");
}

class SceneMarks : public PageFolder {};

// Pairs of marks of one scene, in either order: the picture of the pair
// differs from the picture of each of its marks alone.
TEST_F(SceneMarks, APictureOfSeveralMarksHoldsEveryMark) {
    struct Pair {
        std::string name, example, first, second;
    };
    const std::string head = R"(<voxel id="1" name="head" x="21" y="22" z="23" color="1" time="UNDEFINED" volumetric="TRUE" showMPR="UNDEFINED" windowWidth="0.9" windowLevel="0.55"/>)";
    const std::string markers = R"(<point id="2" name="markers" x="2" y="3" z="4" color="5" time="UNDEFINED" shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)";
    const Pair pairs[] = {
        {"streamlines and arrows", "vortex-tubes", vector_mark(1, false, true), vector_mark(2, true, false)},
        {"arrows and streamlines", "vortex-tubes", vector_mark(1, true, false), vector_mark(2, false, true)},
        {"a volume and points", "volume-points", head, markers},
        {"points and a volume", "volume-points", markers, head},
    };
    int n = 0;
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        const fs::path ws = dir_ / ("scene-" + std::to_string(++n));
        const auto both = scene_picture(with_marks(ws / "both", p.example, {p.first, p.second}), ws / "both-out");
        ASSERT_TRUE(both.has_value());
        keep_picture(ws / "both-out" / "scene.png", std::to_string(n));
        // More than a hundredth of the picture tells each mark's part apart.
        const std::size_t least = both->pixels.size() / 100;
        std::size_t alone = 0;
        for (const auto& [name, mark] : {std::pair{"first", p.first}, std::pair{"second", p.second}}) {
            const auto own = scene_picture(with_marks(ws / name, p.example, {mark}), ws / (std::string(name) + "-out"));
            if (!own) continue;
            ++alone;
            EXPECT_GT(pixels_apart(*both, *own), least) << "the picture is the " << name << " mark's alone";
        }
        EXPECT_GT(alone, 0u);
    }
}

}  // namespace
