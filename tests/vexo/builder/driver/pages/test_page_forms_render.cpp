// The forms a page draws in place of a host's option, opened in headless
// Chromium beside the host's option: violins drawn from their density
// curves and filled contour bands drawn as merged rings show what the
// host's option shows, and both show the figure (not only its boxes or
// axes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../construction/isoglyph/contour_frames.hpp"
#include "../../construction/whiskerglyph/box_frames.hpp"
#include "browser_check.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/models/color.hpp"

namespace {

using namespace browser_check;
namespace fs = std::filesystem;
namespace iso = vexo::builder::construction::isoglyph;
using box_frames::box_mark;
using box_frames::category_frame;
using box_frames::color_groups;
using box_frames::option_of;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

// The pixels where two pictures of one size differ by more than 40 on a
// channel.
std::size_t differing(const Picture& a, const Picture& b) {
    if (a.pixels.size() != b.pixels.size()) return std::max(a.pixels.size(), b.pixels.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(a.pixels[i][c] - b.pixels[i][c]) > 40) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// A state that builds for a page: a store of deferred arrays in it.
void for_a_page(State& state) {
    state.set_object(vexo::DEFERRED_ARRAYS_KEY, std::make_shared<vexo::DeferredArrays>());
}

class PageForms : public Browser {
protected:
    // The screenshot of an option written as a page of its own: for the
    // page's form its status must say "ok"; the host's option and the
    // option stripped of its figure are only pictured.
    Picture shot(const Json& option, const std::string& name, bool read_status) {
        const fs::path page = vexo::builder::write_echarts_page(dir_ / name, option, name);
        if (read_status) {
            const Browsed browsed = browse(page);
            EXPECT_EQ(browsed.status, "ok") << name;
            return browsed.screenshot;
        }
        const fs::path picture = page.parent_path() / "screenshot.png";
        run_chromium(still_copy(page), "--screenshot='" + picture.string() + "'", 2);
        keep_picture(picture, name);
        return read_png(picture);
    }

    // The host's option and the page's form of it draw the same picture
    // (within half a percent of its pixels: the edges of the host's
    // triangles and of the merged rings fall a little differently);
    // returns the page's picture.
    Picture expect_same_drawing(const Json& host, const Json& page, const std::string& name) {
        const Picture a = shot(host, name + "-host", false);
        const Picture b = shot(page, name + "-page", true);
        EXPECT_EQ(a.pixels.size(), 800u * 600u);
        EXPECT_LT(differing(a, b), a.pixels.size() / 200) << name;
        return b;
    }
};

TEST_F(PageForms, ViolinsDrawnFromTheirCurvesShowWhatTheValuesShow) {
    std::vector<double> codes, values, colours;
    for (int i = 0; i < 3000; ++i) {
        codes.push_back(i % 3);
        colours.push_back(i / 3 % 2);
        values.push_back(10 * (i % 3) + 8 * std::sin(i * 0.37) * std::cos(i * 0.11) + (i % 7 == 0 ? 6 : 0));
    }
    // Lying violins are compared point by point under Node.js.
    VizFrame frame = category_frame({"north", "south", "west"}, codes, values);
    frame.cp = box_frames::palette({"#e15759", "#4e79a7"});
    color_groups(frame, colours, {"online", "store"});
    frame.mark = box_mark(true, false);
    const Json host = option_of(box_frames::wg::_process_violin_echarts(frame, State()));
    State page_state;
    for_a_page(page_state);
    const Json page = option_of(box_frames::wg::_process_violin_echarts(frame, page_state));
    ASSERT_EQ(page["series"][0]["data"].size(), 6u);
    const Picture drawn = expect_same_drawing(host, page, "violins");
    // The violins show, not only their boxes.
    Json boxes = host;
    boxes["series"].erase(0);
    EXPECT_GT(differing(drawn, shot(boxes, "boxes", false)), 5000u);
}

TEST_F(PageForms, ContourBandsDrawnAsRingsShowWhatTheirTrianglesShow) {
    std::vector<double> x, y, v;
    for (int i = 0; i < 60; ++i) {
        for (int j = 0; j < 60; ++j) {
            const double px = i + 0.3 * std::sin(7.0 * i + 3.0 * j);
            const double py = j + 0.3 * std::cos(5.0 * i - 2.0 * j);
            x.push_back(px);
            y.push_back(py);
            v.push_back(std::sin(px / 6.0) * std::cos(py / 8.0));
        }
    }
    VizFrame frame = contour_frames::contour_frame(
        x, y, v,
        std::make_shared<vexo::models::Contour>(
            vexo::models::Contour({.id = 1, .name = "c", .fill = vexo::models::ContourFillMode::FILLED, .delta = 5.0})));
    frame.cp = box_frames::palette({"#440154", "#21918c", "#fde725"});
    State host_state;
    State for_page;
    for_a_page(for_page);
    const Json host = option_of(iso::process_2D_isoglyph_echarts(frame, host_state));
    const Json page = option_of(iso::process_2D_isoglyph_echarts(frame, for_page));
    ASSERT_EQ(host["series"].size(), 6u);
    ASSERT_EQ(page["series"].size(), host["series"].size());
    // The bands show: the top band's yellow covers a good part of the plot.
    EXPECT_GT(expect_same_drawing(host, page, "contours").near({0xfd, 0xe7, 0x25}), 20000u);
}

}  // namespace
