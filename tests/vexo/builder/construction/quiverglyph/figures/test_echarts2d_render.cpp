// The 2D vector-field figure of the example workspace drawn by headless
// Chromium: the page's own scripts (arrow and probe programs, tooltip,
// ECharts GL's flow particles) run without an error and draw the field,
// and a probe placed by a click shows on the pushed option.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../../driver/pages/browser_check.hpp"
#include "vexo/builder/construction/quiverglyph/figures/echarts2d.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/state.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using namespace browser_check;
using vexo::Json;
using vexo::State;
using vexo::builder::construction::ViewContext;

namespace {

const fs::path kExample =
    fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "vector-2d" / "specifications.xml";

// Viridis' dark purple end and its yellow end, within the checker's tolerance.
const Rgb PURPLE{68, 1, 84};
const Rgb YELLOW{253, 231, 37};

class VectorFigurePages : public Browser {
protected:
    // The example's one frame, built with the settings.
    Json build(const Json& settings) {
        vexo::builder::VizLoader loader;
        const auto parsed = vexo::builder::parse_and_load_frames(loader, kExample);
        EXPECT_TRUE(parsed.ok);
        if (!parsed.ok) return nullptr;
        for (const auto& [key, value] : settings.items()) state.set(key, value);
        result = qg::process_echarts_2d(*(*loader.current_frame())[0], state, &view);
        view.last_echarts_option = std::get<Json>(result.object);
        return view.last_echarts_option;
    }

    Browsed open(const Json& option, const std::string& name) {
        const fs::path page = vexo::builder::write_echarts_page(dir_ / name, option, name);
        return browse(page);
    }

    State state;
    ViewContext view;
    vexo::builder::construction::ConstructionResult result;
};

}  // namespace

TEST_F(VectorFigurePages, ArrowsAndStreamlinesAreDrawn) {
    const Json option = build({{"vector.use_arrows", true}, {"vector.use_streamlines", true}});
    ASSERT_FALSE(option.is_null());
    ASSERT_EQ(option["series"].size(), 2u);
    EXPECT_EQ(option["series"][0]["type"], "lines");
    EXPECT_GT(option["series"][0]["data"].size(), 10u);
    EXPECT_EQ(option["series"][1]["data"].size(), 1500u);
    const Browsed page = open(option, "static");
    EXPECT_EQ(page.status, "ok");
    EXPECT_GT(page.screenshot.not_background, 20000u);
    EXPECT_GT(page.screenshot.near(PURPLE), 200u);  // weak flow far from the vortices
    EXPECT_GT(page.screenshot.near(YELLOW), 50u);   // strong flow at their cores
}

TEST_F(VectorFigurePages, TheAnimatedFigureRunsWithoutAScriptError) {
    const Json option = build({{"vector.use_arrows", false}, {"vector.use_streamlines", true},
                               {"vector.animateFlow", true}});
    ASSERT_EQ(option["series"][0]["type"], "flowGL");
    // The page's scripts run without an error and draw the axes and the
    // colour bar. ECharts GL draws no particles in headless Chromium's
    // software WebGL (not even for its own minimal flowGL option), so the
    // particles themselves are not looked for here.
    const Browsed page = open(option, "flow");
    EXPECT_EQ(page.status, "ok");
    EXPECT_GT(page.screenshot.near(YELLOW), 20u);  // the colour bar's strong end
}

TEST_F(VectorFigurePages, AClickedProbeShowsOnThePushedOption) {
    build({{"vector.use_arrows", false}, {"vector.use_streamlines", true}, {"vector.AddProbes", true},
           {"vector.scale", 4.0}});
    Json pushed;
    view.echarts_update = [&pushed](const Json& option) { pushed = option; };
    const Browsed before = open(view.last_echarts_option, "before");
    // Between the vortices both push the flow the same way (upwards).
    result.on_click(Json{{"cursor", {{"x", 0.0}, {"y", 0.0}}}});
    result.on_hover(Json{{"cursor", {{"x", -3.0}, {"y", 2.0}}}});
    ASSERT_FALSE(pushed.is_null());
    ASSERT_EQ(pushed["series"].back()["name"], "__vf_hover");
    const Json probe = state.get("__vf_2d_probes")[0];
    EXPECT_GT(probe["v"].get<double>(), 1.0);
    const Browsed after = open(pushed, "probes");
    EXPECT_EQ(after.status, "ok");
    EXPECT_GT(after.screenshot.not_background, before.screenshot.not_background);
}

