// The vector-map example's layers written into map.html and opened in
// headless Chromium: the page reports "ok" and shows the arrows and the
// streamlines over the region.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../driver/pages/browser_check.hpp"
#include "vexo/builder/construction/quiverglyph/maplayers/maplayers.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/deckbuilder.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/loader/scenebinder.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using namespace browser_check;
using vexo::Json;
using vexo::State;

namespace {

using VectorMapPage = Browser;

// The example's frame through the map output, with the switches given.
Json example_layers(bool arrows, bool lines) {
    const fs::path example = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "vector-map";
    vexo::builder::VizLoader loader;
    EXPECT_TRUE(vexo::builder::parse_and_load_frames(loader, example / "specifications.xml").ok);
    const vexo::builder::VizFrame& frame = *(*loader.current_frame())[0];
    State state;
    state.set("vector.use_arrows", arrows);
    state.set("vector.use_streamlines", lines);
    return std::get<Json>(qg::process_quiverglyph_deckgl(frame, state).object);
}

// The view that frames every shaft's foot and tip.
Json view_of(const Json& layers) {
    std::vector<Json> positions;
    for (const Json& layer : layers) {
        if (layer["id"] != "vf-shafts") continue;
        for (const Json& shaft : layer["data"]) {
            positions.push_back(shaft["source"]);
            positions.push_back(shaft["target"]);
        }
    }
    return vexo::builder::deck::fit_view(positions);
}

}  // namespace

TEST_F(VectorMapPage, ArrowsAndStreamlinesAreDrawn) {
    const Json all = example_layers(true, true);
    ASSERT_EQ(all.size(), 3u);
    const Json view = view_of(all);
    const Browsed both = browse(vexo::builder::write_deck_page(dir_ / "both", all, "vector-map", view));
    EXPECT_EQ(both.status, "ok");
    EXPECT_EQ(both.screenshot.width, 800);
    EXPECT_GT(both.screenshot.colours, 50u);
    EXPECT_GT(both.screenshot.not_background, 800u * 600u / 20);

    // Each kind of layer draws on its own, in its own colours: the arrows
    // in viridis (yellow for the jet's core), the streamlines on the
    // blue-to-red ramp of their seed speed.
    const Browsed arrows =
        browse(vexo::builder::write_deck_page(dir_ / "arrows", example_layers(true, false), "arrows", view));
    EXPECT_EQ(arrows.status, "ok");
    EXPECT_GT(arrows.screenshot.not_background, 800u * 600u / 40);
    const Browsed lines =
        browse(vexo::builder::write_deck_page(dir_ / "lines", example_layers(false, true), "lines", view));
    EXPECT_EQ(lines.status, "ok");
    EXPECT_GT(lines.screenshot.not_background, 800u * 600u / 40);
    // Colours at alpha 200 over the white page: viridis' yellow end on the
    // jet's strongest arrows, the ramp's red on its fastest streamlines.
    const Rgb yellow{254, 237, 85}, red{228, 103, 55};
    EXPECT_GT(arrows.screenshot.near(yellow), 200u);
    EXPECT_EQ(lines.screenshot.near(yellow), 0u);
    EXPECT_GT(lines.screenshot.near(red), 200u);
    EXPECT_EQ(arrows.screenshot.near(red), 0u);
}
