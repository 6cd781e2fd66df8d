// The probe-arrow renderItem text: its marker, the scale placeholder and the
// arrow it draws (run in node when the machine has it).
#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "vexo/builder/construction/quiverglyph/figures/scripts.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"

namespace qg = vexo::builder::construction::quiverglyph;

namespace {

// Tests the JavaScript text of the probe arrow in two ways. The first tests search the text for
// its marker, its placeholder and the number written in its place, where count_of counts
// occurrences and moves on by one character, so overlapping ones count too. The last test runs the
// filled-in function through run_in_node, which writes a small script to a temporary file and
// returns what node prints. That test is skipped when run_in_node returns an empty string.
std::size_t count_of(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Runs the function body on a datum [0, 0, dx, dy] with the scale filled in
// and api.coord the identity (one data unit per pixel); prints its result
// as JSON. Empty when node is not installed.
std::string run_in_node(double scale, double dx, double dy) {
    // The empty result is what the caller takes as the sign to skip.
    if (access("/usr/bin/node", X_OK) != 0) return {};
    const std::string body = qg::probe_arrow_render_item_js(scale).substr(8);  // without "__JSFN__"
    const auto dir = std::filesystem::temp_directory_path();
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's script.
    const auto script = dir / ("qg_probe_arrow_" + std::to_string(getpid()) + ".js");
    {
        // The inner block closes the stream, and so flushes the file, before node reads it.
        std::ofstream out(script);
        // Dumping the body as a JSON string escapes its quotes and line breaks, which makes it a
        // valid JavaScript string literal for new Function.
        out << "const f = new Function('params', 'api', " << vexo::Json(body).dump() << ");\n"
            << "const datum = [0, 0, " << dx << ", " << dy << ", 1];\n"
            << "const api = {value: i => datum[i], coord: p => p, visual: k => 'red'};\n"
            << "process.stdout.write(JSON.stringify(f({}, api)));\n";
    }
    std::string output;
    // Error output is merged in, so a script that fails gives text that does not parse as JSON
    // instead of an empty result that would pass for a missing node.
    if (FILE* pipe = popen(("/usr/bin/node " + script.string() + " 2>&1").c_str(), "r")) {
        std::array<char, 4096> buffer{};
        // Reads until fread returns 0, so output longer than the buffer is collected in pieces.
        while (const std::size_t got = fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), got);
        pclose(pipe);
    }
    std::filesystem::remove(script);
    return output;
}

}  // namespace

TEST(ProbeArrowScript, MarkedFunctionWithOneScalePlaceholder) {
    const std::string text(qg::PROBE_ARROW_RENDER_ITEM_JS);
    // rfind with position 0 can match at the start alone, so this means "begins with".
    EXPECT_EQ(text.rfind("__JSFN__var x  = api.value(0);", 0), 0u);
    EXPECT_EQ(count_of(text, "__SCALE__"), 1u);
    EXPECT_NE(text.find("var s  = __SCALE__;"), std::string::npos);
    EXPECT_NE(text.find("api.visual('color')"), std::string::npos);
}

TEST(ProbeArrowScript, ScaleIsWrittenAsShortestRoundTripText) {
    // 2.0 keeps its decimal point, -0.0 its sign, and 0.1 + 0.2 all 17 digits it needs to read
    // back as the same double.
    const struct {
        double scale;
        const char* text;
    } cases[] = {{0.5, "var s  = 0.5;"},
                 {2.0, "var s  = 2.0;"},
                 {0.1 + 0.2, "var s  = 0.30000000000000004;"},
                 {1e-05, "var s  = 1e-05;"},
                 {-0.0, "var s  = -0.0;"}};
    for (const auto& c : cases) {
        const std::string text = qg::probe_arrow_render_item_js(c.scale);
        EXPECT_NE(text.find(c.text), std::string::npos) << c.text;
        EXPECT_EQ(text.find("__SCALE__"), std::string::npos);
        EXPECT_EQ(text.rfind("__JSFN__", 0), 0u);
    }
}

// NaN and the infinities have no JSON number form, so they must be refused before they reach the
// script text.
TEST(ProbeArrowScript, NonFiniteScaleIsRefused) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()})
        EXPECT_THROW(qg::probe_arrow_render_item_js(bad), vexo::ValueError);
}

TEST(ProbeArrowScript, ArrowOfHundredPixelsHasItsHeadAndShaftShortOnesDrawNothing) {
    const std::string drawn = run_in_node(2.0, 50.0, 0.0);  // 100 pixels along +x
    if (drawn.empty()) GTEST_SKIP() << "node is not installed";
    // Throws, and so fails the test, when node printed an error message instead of the result.
    const vexo::Json group = vexo::Json::parse(drawn);
    ASSERT_EQ(group["type"], "group");
    const vexo::Json& shaft = group["children"][0];
    const vexo::Json& head = group["children"][1];
    EXPECT_EQ(shaft["type"], "line");
    EXPECT_DOUBLE_EQ(shaft["shape"]["x1"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(shaft["shape"]["x2"].get<double>(), 75.0);  // shaft ends at the head's base
    EXPECT_DOUBLE_EQ(shaft["style"]["lineWidth"].get<double>(), 2.5);
    EXPECT_EQ(shaft["style"]["stroke"], "red");
    const vexo::Json& points = head["shape"]["points"];
    EXPECT_DOUBLE_EQ(points[0][0].get<double>(), 100.0);                              // tip
    EXPECT_DOUBLE_EQ(points[1][0].get<double>(), 75.0);                               // head 25 long
    // The two base corners lie on either side of the shaft, so the difference of their y values is
    // the full width of the head.
    EXPECT_DOUBLE_EQ(points[1][1].get<double>() - points[2][1].get<double>(), 30.0);  // and 30 wide
    EXPECT_EQ(head["style"]["fill"], "red");

    // The length is sqrt(0.36 + 0.36) = 0.85 at scale 1. The function returns null for it, which
    // JSON.stringify prints as the word null.
    EXPECT_EQ(run_in_node(1.0, 0.6, 0.6), "null");  // 0.85 pixels
}
