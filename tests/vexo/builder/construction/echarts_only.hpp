// Checks shared by the tests of the construction modules that draw ECharts
// only: "echarts" gives an ECharts result without handlers and every other
// back end is refused with the module's message; an example workspace
// builds through the driver's own mark table into one ECharts option.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/errors.hpp"

namespace construction_checks {

// `head` is the message before the quoted back end ("Flow mark does not
// support backend ").
inline void expect_echarts_only(const vexo::builder::construction::ConstructFn& construct,
                                vexo::builder::VizFrame& frame, const std::string& head) {
    vexo::State state;
    const auto result = construct(frame, state, nullptr, "echarts");
    EXPECT_EQ(result.kind, "echarts");
    EXPECT_TRUE(std::holds_alternative<vexo::Json>(result.object));
    EXPECT_FALSE(result.on_click);
    EXPECT_FALSE(result.on_hover);
    for (const char* backend : {"vtk", "deckgl", "ECharts", " echarts"}) {
        try {
            (void)construct(frame, state, nullptr, backend);
            ADD_FAILURE() << backend << " was not refused";
        } catch (const vexo::ValueError& error) {
            EXPECT_EQ(std::string(error.what()), head + "'" + backend + "' \u2014 use 'echarts'");
        }
    }
}

// The one ECharts option that the example workspace `name` (a folder of
// examples/) builds into, with the journal in `state`; its module is loaded
// from the build's library folder.
inline vexo::Json example_option(const std::string& name, vexo::State& state) {
    const std::filesystem::path spec = std::filesystem::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() /
                                       "examples" / name / "specifications.xml";
    vexo::builder::VizLoader loader;
    const auto parsed = vexo::builder::parse_and_load_frames(loader, spec);
    EXPECT_TRUE(parsed.ok) << name;
    if (!parsed.ok) return nullptr;
    auto lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
    EXPECT_EQ(lists.vizObjects.size(), 1u) << name;
    if (lists.vizObjects.size() != 1) return nullptr;
    EXPECT_EQ(lists.objectTypes[0], "echarts");
    EXPECT_TRUE(state.get("scenejournal")["errors"].empty()) << state.get("scenejournal").dump(2);
    return std::get<vexo::Json>(lists.vizObjects[0]);
}

}  // namespace construction_checks
