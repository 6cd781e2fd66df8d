// The example workspaces through the whole road: each is built with its
// history in a copy of its own, its figures are written, and every page
// opens in headless Chromium with status "ok" and a drawing on it; every
// scene picture has the asked size and more than a background.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "browser_check.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"

namespace {

using namespace browser_check;
using vexo::Json;
namespace fs = std::filesystem;

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

struct Example {
    const char* name;
    std::vector<const char*> figures;  // the figure files the example must give
};

class ExampleFigures : public Browser, public ::testing::WithParamInterface<Example> {};

TEST_P(ExampleFigures, OpenWithTheirFiguresDrawn) {
    const Example& example = GetParam();
    const fs::path workspace = dir_ / "workspace";
    fs::copy(kExamples / example.name, workspace, fs::copy_options::recursive);
    const fs::path out = dir_ / "out";
    vexo::builder::FigureRunOptions options;
    options.png_width = 640;
    options.png_height = 480;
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

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFigures,
                         ::testing::Values(Example{"scatter", {"figure.html"}}, Example{"readings", {"figure.html"}},
                                           // x, y and z all carry data: the ECharts GL scatter.
                                           Example{"scatter3d", {"figure.html"}},
                                           // A geographic space: the deck.gl point layer.
                                           Example{"geo-points", {"map.html"}},
                                           // Surface marks: the ECharts GL surface coloured by
                                           // moisture, and the smoothed filled area of a flat frame.
                                           Example{"terrain", {"figure.html"}},
                                           Example{"rainfall", {"figure.html"}}),
                         [](const auto& info) {
                             // Test names take letters, digits and underscores only.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
