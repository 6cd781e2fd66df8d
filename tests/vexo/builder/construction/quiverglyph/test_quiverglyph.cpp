// The vector-field entry: which output a frame goes to, and the palette
// chosen in the panel.
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "vexo/builder/construction/quiverglyph/quiverglyph.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"

namespace {

using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;
namespace qg = vexo::builder::construction::quiverglyph;

// A swirl about the z axis sampled on a 5 x 5 x 3 lattice (x, y in 0..4,
// z in 0..2); without depth the z values and "w" are left out.
VizFrame swirl(bool depth, bool with_w) {
    std::vector<double> x, y, z, u, v, w;
    for (int k = 0; k < (depth ? 3 : 1); ++k) {
        for (int j = 0; j < 5; ++j) {
            for (int i = 0; i < 5; ++i) {
                x.push_back(i);
                y.push_back(j);
                z.push_back(k);
                u.push_back(2.0 - j);
                v.push_back(i - 2.0);
                w.push_back(0.1 * k);
            }
        }
    }
    VizFrame frame;
    frame.x = Column::float64(x);
    frame.y = Column::float64(y);
    frame.extraData["u"] = Column::float64(u);
    frame.extraData["v"] = Column::float64(v);
    frame.xExtent = 4.0;
    frame.yExtent = 4.0;
    if (depth) {
        frame.z = Column::float64(z);
        frame.zExtent = 2.0;
    }
    if (with_w) frame.extraData["w"] = Column::float64(w);
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 7, .colors = {"#000000", "#FFFFFF"}}));
    return frame;
}

struct Dispatch {
    const char* backend;
    bool depth;
    bool with_w;
    const char* kind;
    bool handlers;
};

TEST(VectorFieldEntry, TheMapBackEndFirstThenTheDataDecide) {
    const Dispatch cases[] = {
        {"deckgl", true, true, "map", false},     // map layers even for a 3D field
        {"vtk", false, false, "echarts", true},   // a 2D field is a chart whatever the back end
        {"echarts", true, true, "vtk", false},    // a 3D field is a scene whatever the back end
        {"echarts", true, false, "echarts", true},  // depth without "w" stays 2D
        {"vtk", false, true, "echarts", true},    // "w" without depth stays 2D
        {"html", false, false, "echarts", true},  // no back end is refused
    };
    for (const Dispatch& c : cases) {
        SCOPED_TRACE(std::string(c.backend) + (c.depth ? " depth" : "") + (c.with_w ? " w" : ""));
        VizFrame frame = swirl(c.depth, c.with_w);
        State state;
        const auto result = qg::process_quiverglyph(frame, state, nullptr, c.backend);
        ASSERT_TRUE(result.kind.has_value());
        EXPECT_EQ(*result.kind, c.kind);
        EXPECT_EQ(static_cast<bool>(result.on_click), c.handlers);
        EXPECT_EQ(static_cast<bool>(result.on_hover), c.handlers);
        if (std::string(c.kind) == "vtk") {
            EXPECT_TRUE(std::holds_alternative<vexo::builder::construction::VtkMarkResult>(result.object));
        } else {
            ASSERT_TRUE(std::holds_alternative<Json>(result.object));
        }
    }
}

TEST(VectorFieldEntry, AnEmptyWStillCountsAsA3DField) {
    VizFrame frame = swirl(true, true);
    frame.extraData["w"] = Column::float64({});
    State state;
    // The scene needs a "w" as long as the rows: an empty one is an error of
    // the scene, which proves the frame went there.
    EXPECT_ANY_THROW(qg::process_quiverglyph(frame, state, nullptr, "echarts"));
}

// The first colour of the 2D figure's magnitude bar.
std::string first_stop(const vexo::builder::construction::ConstructionResult& result) {
    return std::get<Json>(result.object)["visualMap"][0]["inRange"]["color"][0].get<std::string>();
}

TEST(VectorFieldEntry, ThePanelsPaletteColoursTheBuildAndTheFrameKeepsItsOwn) {
    const Json kept[] = {nullptr, "", "current", "Current (AI)", "viridis_std", "CURRENT", 3};
    for (const Json& selected : kept) {
        SCOPED_TRACE(selected.dump());
        VizFrame frame = swirl(false, false);
        State state;
        if (!selected.is_null()) state.set("SelectedPalette", selected);
        EXPECT_EQ(first_stop(qg::process_quiverglyph(frame, state, nullptr, "echarts")), "#000000");
    }
    // One loaded frame built again and again, as the loader's cache hands
    // it out: each choice colours its build, "current" brings the frame's
    // own palette back, and the frame is never changed.
    VizFrame frame = swirl(false, false);
    const auto loaded = frame.cp;
    State state;
    const std::pair<const char*, const char*> choices[] = {
        {"VIRIDIS_STD", "#440154"}, {"VIRIDIS_PLASMA", "#0D0887"}, {"current", "#000000"}};
    for (const auto& [choice, stop] : choices) {
        SCOPED_TRACE(choice);
        state.set("SelectedPalette", choice);
        EXPECT_EQ(first_stop(qg::process_quiverglyph(frame, state, nullptr, "echarts")), stop);
        EXPECT_EQ(frame.cp, loaded);
        ASSERT_TRUE(frame.cp);
        EXPECT_EQ(frame.cp->id, 7);
    }
    // The map back end and the 3D scene leave the frame's palette too.
    for (const auto& [backend, depth] : {std::pair{"deckgl", false}, std::pair{"vtk", true}}) {
        VizFrame other = swirl(depth, depth);
        const auto own = other.cp;
        State chosen;
        chosen.set("SelectedPalette", "VIRIDIS_STD");
        qg::process_quiverglyph(other, chosen, nullptr, backend);
        EXPECT_EQ(other.cp, own) << backend;
    }
}

TEST(VectorFieldEntry, TheModuleOffersItsThreeBackEnds) {
    const auto& module = qg::quiverglyph_module();
    EXPECT_EQ(module.kind, "VectorField");
    EXPECT_EQ(module.backends, (std::vector<std::string>{"echarts", "deckgl", "vtk"}));
    EXPECT_TRUE(module.construct && module.describe && module.insights);
}

}  // namespace
