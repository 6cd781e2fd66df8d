// A check shared by the tests of the construction modules that draw
// ECharts only: "echarts" gives an ECharts result without handlers, and
// every other back end is refused with the module's message.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "vexo/builder/construction/api.hpp"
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

}  // namespace construction_checks
