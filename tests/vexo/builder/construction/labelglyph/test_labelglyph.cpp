// The text-mark entry: its table of values, its flags, its failures, its
// description and its panel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "text_frames.hpp"
#include "vexo/builder/construction/labelglyph/labelglyph.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"

// Builds small frames with text_frame and follows them in two stages: _resolve_text_df turns a
// frame into a table, and process_text turns a frame into card JSON tagged "html". The table stage
// throws on bad input, while process_text answers with an empty object and leaves its trace in the
// log and in the State's journal. The tests therefore open a log capture before the call and read
// the journal after it. The module accessor declared here has C linkage, and the last test calls
// it directly.
extern "C" const vexo::builder::construction::MarkModule* vexo_labelglyph_mark_module();

namespace {

using namespace text_frames;
namespace lg = vexo::builder::construction::labelglyph;
namespace logging = vexo::logging;
using vexo::State;

// Has to be the channel process_text logs to, since the captures below listen on this name.
constexpr const char* kChannel = "vexo.builder.construction";

// Gathers a column as Json values so that one vector can hold label text or numbers, whichever the
// column resolved to.
std::vector<Json> cells_of(const vexo::Table& df, const char* name) {
    std::vector<Json> out;
    for (std::size_t row = 0; row < df.num_rows(); ++row) out.push_back(df.cell(row, name));
    return out;
}

// A code picks its label by position, so 0.0 gives "North" and 1.0 gives "South". Codes outside
// the list, here 2.0 and -1.0, become their whole-number text, "2" and "-1", instead of failing.
TEST(TextTable, DiscreteAxesShowTheirLabelsEachWithItsOwnList) {
    VizFrame frame = text_frame(Column::float64({0.0, 1.0, 2.0, -1.0}), Column::float64({5, 6, 7, 8}),
                                Column::float64({1.9, 0.0, 1.0, 0.0}));
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = {"North", "South"};
    frame.isZDiscrete = true;
    frame.zDiscreteLabels = {"low", "high"};
    frame.yDiscreteLabels = {"unused"};  // y is not discrete: left as it is
    const auto df = lg::_resolve_text_df(frame);
    EXPECT_EQ(df->column_names(), (std::vector<std::string>{"x", "y", "z", "color"}));
    EXPECT_EQ(cells_of(*df, "x"), (std::vector<Json>{"North", "South", "2", "-1"}));
    EXPECT_EQ(cells_of(*df, "y"), (std::vector<Json>{5.0, 6.0, 7.0, 8.0}));
    EXPECT_EQ(cells_of(*df, "z"), (std::vector<Json>{"high", "low", "high", "low"}));  // 1.9 is cut to 1

    // Discrete without labels: the codes stay numbers.
    VizFrame unlabelled = text_frame(Column::float64({0.0, 1.0}), {}, {});
    unlabelled.isXDiscrete = true;
    EXPECT_EQ(cells_of(*lg::_resolve_text_df(unlabelled), "x"), (std::vector<Json>{0.0, 1.0}));
}

TEST(TextTable, SizeColumnOnlyWithValuesAndEqualLengthsRequired) {
    VizFrame frame = text_frame(Column::float64({1, 2}), {}, {});
    EXPECT_EQ(lg::_resolve_text_df(frame)->num_columns(), 4u);
    // Zeros are still values: having rows is enough for the size column to appear, as the last
    // one.
    frame.size = Column::float64({0.0, 0.0});
    EXPECT_EQ(lg::_resolve_text_df(frame)->column_names().back(), "size");
    // One y against two x values: the table refuses columns of different lengths.
    frame.y = Column::float64({1.0});
    EXPECT_THROW(lg::_resolve_text_df(frame), vexo::ValueError);
    // NaN has no whole-number code to look a label up with, so resolving it must throw; the
    // exception type is left open.
    VizFrame bad_code = text_frame(Column::float64({std::nan("")}), {}, {});
    bad_code.isXDiscrete = true;
    bad_code.xDiscreteLabels = {"a"};
    EXPECT_ANY_THROW(lg::_resolve_text_df(bad_code));
}

// A frame without rows counts as a warning, not a failure, so the journal's error list stays
// empty.
TEST(TextEntry, EmptyFrameWarnsAndGivesNothing) {
    VizFrame frame = text_frame(Column::float64({}), {}, {});
    State state;
    logging::ScopedCapture capture(kChannel, logging::DEBUG);
    const auto result = lg::process_text(frame, state, nullptr, "html");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(result.object));
    EXPECT_FALSE(result.kind.has_value());
    EXPECT_TRUE(capture->contains(logging::INFO, "Processing Text mark with backend: html"));
    EXPECT_TRUE(capture->contains(logging::WARNING, "Empty dataframe for Text"));
    EXPECT_TRUE(vexo::builder::ensure_scenejournal(state).entry("errors").empty());
}

// A failure is logged twice at error level, journalled, and answered with
// an empty result, never raised.
TEST(TextEntry, FailuresAreLoggedJournalledAndNeverRaised) {
    VizFrame mismatched = text_frame(Column::float64({1, 2, 3}), Column::float64({1, 2}), Column::float64({1, 2, 3}));
    VizFrame infinite = text_frame(Column::float64({1}), {}, Column::float64({INFINITY}));
    // A non-zero extent makes the card show z, so the infinite value is really used.
    infinite.zExtent = 1.0;
    for (VizFrame* frame : {&mismatched, &infinite}) {
        // A fresh State for each frame, so that the count of one journal entry below belongs to
        // this call alone.
        State state;
        logging::ScopedCapture capture(kChannel, logging::DEBUG);
        const auto result = lg::process_text(*frame, state, nullptr, "html");
        EXPECT_TRUE(std::holds_alternative<std::monostate>(result.object));
        EXPECT_FALSE(result.kind.has_value());
        std::vector<std::string> errors;
        // The capture starts at DEBUG and holds lower levels too, so only the error records are
        // kept for counting.
        for (const auto& record : capture->records()) {
            if (record.level == logging::ERROR) errors.push_back(record.message);
        }
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_TRUE(errors[0].starts_with("Detailed error in process_text: ")) << errors[0];
        const Json journal_errors = vexo::builder::ensure_scenejournal(state).entry("errors");
        ASSERT_EQ(journal_errors.size(), 1u);
        EXPECT_TRUE(journal_errors[0].get<std::string>().starts_with(lg::CARDS_FAILED_ERROR));
    }
}

TEST(TextEntry, FlagsFromDiscretenessExtentAndTitles) {
    struct Case {
        bool x_discrete, y_discrete;
        double z_extent;
        const char* z_title;
        const char* color_title;
        bool has_label, has_sub_label, has_value, palette_colour;
    };
    const double nan = std::nan("");
    // The value shows when the extent is not 0 or the z title is not "EMPTY". A NaN extent is
    // unequal to 0, so the fourth row shows it with both titles "EMPTY". The colour title differs:
    // an empty one gives no palette colour, just as "EMPTY" does.
    const Case cases[] = {
        {false, false, 0.0, "EMPTY", "EMPTY", false, false, false, false},
        {false, false, 0.0, "", "", false, false, true, false},  // any title but "EMPTY" shows z
        {false, false, 0.5, "EMPTY", "Kind", false, false, true, true},
        {true, false, nan, "EMPTY", "EMPTY", true, false, true, false},
        {true, true, 0.0, "Z", "Kind", true, true, true, true},
    };
    for (const Case& c : cases) {
        // The colour code 0.0 points at the first and only palette entry, "#123456".
        VizFrame frame = text_frame(Column::float64({0.0}), Column::float64({0.0}), Column::float64({3.0}),
                                    Column::float64({0.0}));
        frame.isXDiscrete = c.x_discrete;
        frame.isYDiscrete = c.y_discrete;
        frame.zExtent = c.z_extent;
        frame.zTitle = c.z_title;
        frame.colorTitle = c.color_title;
        frame.cp = palette({"#123456"});
        State state;
        const auto result = lg::process_text(frame, state, nullptr, "html");
        ASSERT_EQ(result.kind, "html");
        // The card is a reference into result, which has to outlive it.
        const Json& card = std::get<Json>(result.object)[0]["cards"][0];
        SCOPED_TRACE(card.dump());
        EXPECT_EQ(card.contains("sub_label"), c.has_sub_label);
        EXPECT_EQ(card.contains("value"), c.has_value);
        EXPECT_EQ(card["color"] == "#123456", c.palette_colour);
        if (c.has_label) {
            // No x labels are set, so the code stays a number and is written as "0.0".
            EXPECT_EQ(card["label"], "0.0");
        }
        // Another back end name gives the same cards.
        EXPECT_EQ(lg::process_text(frame, state, nullptr, "echarts").kind, "html");
        EXPECT_EQ(std::get<Json>(lg::process_text(frame, state, nullptr, "echarts").object),
                  std::get<Json>(result.object));
    }
}

TEST(TextEntry, DescriptionModuleAndPanel) {
    const auto description = lg::describe_mark(VizFrame{}, "html");
    EXPECT_EQ(description.display_name, "Text card");
    EXPECT_TRUE(description.extras.empty());
    const auto* module = vexo_labelglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "Text");
    EXPECT_EQ(module->backends, std::vector<std::string>{"html"});
    EXPECT_FALSE(module->insights);

    std::string language = "en";
    // The translator holds language by reference, so changing that string later changes what the
    // same host returns. The prefixes show which texts went through which callback.
    const lg::PanelHost host{.t = [&](std::string_view key) { return language + ":" + std::string(key); },
                             .icon = [](std::string_view icon) { return "mdi-" + std::string(icon); }};
    const Json panel = lg::text_widgets(nullptr, State{}, VizFrame{}, host);
    // Comparing the dumped text also fixes the order of the keys: component, props, children.
    EXPECT_EQ(panel.dump(),
              R"j([{"component":"VCard","props":{"elevation":0},"children":[{"component":"VExpansionPanels",)j"
              R"j("props":{},"children":[{"component":"VExpansionPanel","props":{"title":"en:TextMarkNoteTitle",)j"
              R"j("text":"en:TextMarkNote","prepend_icon":"mdi-FORMAT_TEXT"},"children":[]}]}]},)j"
              R"j({"component":"VDivider","props":{},"children":[]}])j");
    language = "de";  // translated anew at every call
    EXPECT_EQ(lg::text_widgets(nullptr, State{}, VizFrame{}, host)[0]["children"][0]["children"][0]["props"]["title"],
              "de:TextMarkNoteTitle");
}

}  // namespace
