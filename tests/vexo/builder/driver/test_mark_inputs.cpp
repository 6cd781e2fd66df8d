// What the real construction modules make of numbers that are not numbers:
// a text where a number belongs, or a flow without a value, stops the
// insights or the chart with the conversion error, and the driver journals
// it instead of computing on NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace {

using namespace vexo::builder;
using vexo::Column;
using vexo::Json;
using vexo::State;
namespace models = vexo::models;

// Stands in a float64 column for a value that is missing; the sankey case puts it in z as the
// second link's value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The whole message of the conversion error: the test compares it for equality with what() and
// joins it into the journaled lines, so the bad cell of each case that expects it has to be
// exactly abc.
const char* const NOT_A_NUMBER = "this text is not a number: 'abc'";

// Makes a frame with a mark, palette and titles but no data columns, which each case's fill adds.
// The kind doubles as the mark's name and the id is 1, hence endings such as "Candle 'Candle' (id
// 1)" in the expected journal lines.
FramePtr frame_of(const std::string& kind) {
    auto vf = std::make_shared<VizFrame>();
    vf->mark = models::Mark::from_json_any(Json{{"_class", kind}, {"id", 1}, {"name", kind}});
    vf->markType = kind;
    vf->coordinateSystem = "CARTESIAN";
    vf->cp = std::make_shared<models::ColorPalette>(models::ColorPalette::Init{.id = 1, .name = models::ColorPaletteName::VIRIDIS_STD});
    vf->xTitle = "X";
    vf->yTitle = "Y";
    vf->zTitle = "Z";
    return vf;
}

// Finds the module by scanning the mark table for the kind and loading its row. An unknown kind
// throws, since there is no module a reference could be returned to.
const construction::MarkModule& real_module(const std::string& kind) {
    for (const MarkTableRow& row : mark_table()) {
        if (row.kind == kind) return row.load();
    }
    throw vexo::KeyError(kind);
}

// One bad input and the two places its failure has to show: the exception from the insights, and
// the journal entry left by the driver. With insights_error empty, the direct insights call is
// left out and the journal alone is checked.
struct Case {
    const char* name;
    const char* kind;
    std::function<void(VizFrame&)> fill;
    std::optional<std::string> insights_error;  // what the insights raise, when they are reached
    const char* journal_list;                    // where the driver writes the failure
    std::string journaled;
};

// Runs each case twice over the same frame: first through the module's insights directly, to see
// the raw exception, then through frames_to_figures, which has to catch the failure and journal
// it. Failed insights are expected among the warnings, a mark that could not be built among the
// errors.
TEST(MarkInputs, TextOrMissingValuesFailWithTheConversionErrorAndAreJournaled) {
    const auto labels = [](VizFrame& vf, std::vector<std::string> names) {
        vf.isXDiscrete = true;
        vf.xDiscreteLabels = std::move(names);
    };
    // The keys are the numeric codes 0 and 1, so a colour cell has to convert to a number before
    // it can be matched to a label.
    const auto two_colours = [](VizFrame& vf) {
        vf.useDiscreteColor = true;
        vf.labelToColor.insert_or_assign(Json(0), Json("p"));
        vf.labelToColor.insert_or_assign(Json(1), Json("q"));
    };
    const Case cases[] = {
        {"box y", "BoxViolin",
         [&](VizFrame& vf) {
             labels(vf, {"A"});
             vf.x = Column::float64({0, 0, 0});
             // The texts 1 and 2 come before the bad cell, and the expected message names abc:
             // numeric text has to convert, and only the last cell may fail.
             vf.y = Column::string({"1", "2", "abc"});
         },
         NOT_A_NUMBER, "warnings", std::string("insights computation failed for BoxViolin: ") + NOT_A_NUMBER},
        {"box colour code", "BoxViolin",
         [&](VizFrame& vf) {
             labels(vf, {"A"});
             two_colours(vf);
             vf.x = Column::float64({0, 0, 0});
             vf.y = Column::float64({1, 2, 3});
             vf.color = Column::string({"0", "1", "abc"});
         },
         NOT_A_NUMBER, "warnings", std::string("insights computation failed for BoxViolin: ") + NOT_A_NUMBER},
        {"sector y", "Sector",
         [&](VizFrame& vf) {
             labels(vf, {"A", "B"});
             vf.x = Column::float64({0, 1});
             vf.y = Column::string({"3", "abc"});
             vf.yExtent = 1.0;
         },
         NOT_A_NUMBER, "warnings", std::string("insights computation failed for Sector: ") + NOT_A_NUMBER},
        {"bar y", "BarMark",
         [&](VizFrame& vf) {
             labels(vf, {"A"});
             vf.x = Column::float64({0, 0});
             vf.y = Column::string({"2", "abc"});
             vf.yExtent = 1.0;  // a y field: the bars are means, not counts
             vf.color = Column::float64({0, 0});
         },
         NOT_A_NUMBER, "warnings", std::string("insights computation failed for BarMark: ") + NOT_A_NUMBER},
        {"histogram x", "Histogram",
         [&](VizFrame& vf) {
             vf.x = Column::string({"1", "2", "3", "abc"});
             vf.y = Column::float64({0, 0, 0, 0});
             vf.color = Column::float64({0, 0, 0, 0});
         },
         NOT_A_NUMBER, "warnings", std::string("insights computation failed for Histogram: ") + NOT_A_NUMBER},
        {"histogram colour code", "Histogram",
         [&](VizFrame& vf) {
             two_colours(vf);
             vf.x = Column::float64({1, 2, 3, 4});
             vf.y = Column::float64({0, 0, 0, 0});
             // An object column mixes numbers with a text, so the conversion has to be checked
             // cell by cell and not by the column's type.
             vf.color = Column::object({0, 1, 0, "abc"});
         },
         NOT_A_NUMBER, "warnings", std::string("insights computation failed for Histogram: ") + NOT_A_NUMBER},
        {"candle open", "Candle",
         [&](VizFrame& vf) {
             vf.x = Column::float64({0, 1});
             // Only y holds a bad cell; z, high and low are numeric, so the error can come from no
             // other column.
             vf.y = Column::string({"1", "abc"});
             vf.z = Column::float64({2, 3});
             vf.extraData.insert_or_assign("high", Column::float64({4, 5}));
             vf.extraData.insert_or_assign("low", Column::float64({0, 1}));
         },
         NOT_A_NUMBER, "errors",
         std::string("Building the mark of type 'Candle' failed: ") + NOT_A_NUMBER + " \u2014 the mark was skipped: Candle 'Candle' (id 1)."},
        {"candle high", "Candle",
         [&](VizFrame& vf) {
             vf.x = Column::float64({0, 1});
             vf.y = Column::float64({1, 2});
             vf.z = Column::float64({2, 3});
             vf.extraData.insert_or_assign("high", Column::string({"4", "abc"}));
             vf.extraData.insert_or_assign("low", Column::float64({0, 1}));
         },
         NOT_A_NUMBER, "errors",
         std::string("Building the mark of type 'Candle' failed: ") + NOT_A_NUMBER + " \u2014 the mark was skipped: Candle 'Candle' (id 1)."},
        {"sankey link without value", "Flow",
         [&](VizFrame& vf) {
             vf.extraData.insert_or_assign("source", Column::string({"a", "b"}));
             vf.extraData.insert_or_assign("target", Column::string({"b", "c"}));
             // The NaN is in the second row, the link from b to c, which is why the expected
             // message names those two nodes and not a and b.
             vf.z = Column::float64({1.0, NaN});
             vf.zExtent = 1.0;
         },
         std::nullopt, "errors",
         "Building the mark of type 'Flow' failed: Flow mark: the flow from 'b' to 'c' has no value \u2014 the mark "
         "was skipped: Flow 'Flow' (id 1)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new frame for each case, because fill changes it and settings such as the discrete
        // labels would otherwise carry over.
        FramePtr vf = frame_of(c.kind);
        c.fill(*vf);
        if (c.insights_error) {
            const construction::MarkModule& module = real_module(c.kind);
            // An empty insights function would throw on the call below; the assertion ends the
            // whole test here, with the remaining cases not run.
            ASSERT_TRUE(module.insights);
            try {
                (void)module.insights(*vf, nullptr, vf->mark.get());
                // Records the failure without leaving the test, so the journal of this case is
                // still checked.
                ADD_FAILURE() << "no error";
            } catch (const vexo::ValueError& error) {
                EXPECT_EQ(error.what(), *c.insights_error);
            }
        }
        FrameList frames{vf};
        // A new state for each case keeps the journal free of entries from earlier ones, which
        // matters because several cases expect the very same line.
        State state;
        (void)frames_to_figures(frames, state, nullptr);
        const Json listed = SceneJournal(state, "scenejournal").entry(c.journal_list);
        // The entry has to match in full, but its position is free and other entries may stand
        // beside it; on failure the whole list is printed.
        EXPECT_NE(std::find(listed.begin(), listed.end(), Json(c.journaled)), listed.end()) << listed.dump();
    }
}

}  // namespace
