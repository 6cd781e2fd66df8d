// Data shapes the examples do not have, drawn through the example
// workspaces: a channel taken from a second data set, bars over timesteps,
// a text column on a position, rows left out for empty cells. Each mark
// draws what its data hold, or is not drawn and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "example_copy.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/state.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The lines of a data file: its header and its rows.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// What one build of a workspace gave: the figures' options, the journal's
// warnings and the reasons of the marks that were not drawn.
struct Built {
    std::vector<Json> options;
    std::vector<std::string> warnings;
    std::vector<std::string> not_drawn;

    [[nodiscard]] bool warns(const std::string& text) const {
        return std::find(warnings.begin(), warnings.end(), text) != warnings.end();
    }
    [[nodiscard]] std::string all_warnings() const {
        std::string out;
        for (const std::string& w : warnings) out += "\n  " + w;
        return out;
    }
};

class DataShapes : public WorkspaceTest {
protected:
    // A fresh copy of an example in the workspace folder.
    void copy_example(const std::string& name) {
        fs::remove_all(workspace_);
        copy_example_workspace(kExamples / name, workspace_, fs::copy_options::recursive);
    }

    // The figures of the first timestep, or of timestep `step`.
    Built build(std::size_t step = 0) {
        vexo::builder::VizLoader loader;
        vexo::State state;
        Built out;
        // A workspace none of whose marks is drawn gives no frames: its
        // reasons are what it gave.
        const auto parsed = vexo::builder::parse_and_load_frames(
            loader, workspace_ / "specifications.xml", {}, {},
            [](vexo::builder::VizLoader&, const vexo::builder::SpecInput&, const std::string&) {
                return vexo::builder::ParseResult{};
            });
        for (const auto& [id, text] : loader.mark_errors()) out.not_drawn.push_back(text);
        if (!parsed.ok) return out;
        const auto& index = loader.timestep_index();
        steps_ = index ? index->values().size() : 1;
        if (step >= steps_) return out;
        const auto frames = step == 0 ? loader.current_frame() : loader.materialize_timestep(index->values().at(step));
        const vexo::builder::FigureLists lists = vexo::builder::frames_to_figures(*frames, state, nullptr);
        const Json journal = state.get("scenejournal");
        for (const Json& w : journal["warnings"]) out.warnings.push_back(w.get<std::string>());
        for (const auto& object : lists.vizObjects) {
            if (std::holds_alternative<Json>(object)) out.options.push_back(std::get<Json>(object));
        }
        return out;
    }

    std::size_t steps_ = 0;  // the timesteps of the last build
};

// ------------------------------------------------ channels of another data set

// An example whose mark reads one slot from a copy of its own data set,
// "other" (id 9): the channel in that slot is copied to channel 99 over the
// copy's field, and `rows` of the copy's rows are kept.
struct OtherDataSet {
    std::string primary;  // the example's data set, as messages name it
    std::string column;   // the field the slot reads
    std::size_t rows;     // the example's data rows
};

OtherDataSet read_slot_from_other(const fs::path& workspace, const std::string& slot, std::size_t keep_less) {
    std::string spec = read_text(workspace / "specifications.xml");
    std::string pipeline = read_text(workspace / "loomwright.xml");
    std::smatch m;
    // The data set, copied as data set 9 over data/other.csv.
    const std::regex raw(R"re(<rawData id="1" name="([^"]+)"[^>]*>[\s\S]*?</rawData>)re");
    if (!std::regex_search(spec, m, raw)) throw std::runtime_error("no data set 1");
    const std::string primary = m[1];
    const std::regex location(R"re(location="([^"]+)")re");
    std::smatch loc;
    std::string block = m[0];
    std::regex_search(block, loc, location);
    const std::string data_file = loc[1];
    block = std::regex_replace(block, std::regex(R"re(<rawData id="1" name="[^"]+")re"),
                               "<rawData id=\"9\" name=\"other\"");
    block = std::regex_replace(block, location, "location=\"data/other.csv\"");
    spec.insert(static_cast<std::size_t>(m.position(0) + m.length(0)), "\n    " + block);
    // The mark's channel in that slot, copied as channel 99 over the copy.
    const std::regex mark_slot("(<marks>[\\s\\S]*?<\\w+ id=\"1\"[^>]*? " + slot + "=\")(\\d+)\"");
    if (!std::regex_search(spec, m, mark_slot)) throw std::runtime_error("no slot " + slot);
    const std::string channel_id = m[2];
    spec.replace(static_cast<std::size_t>(m.position(2)), static_cast<std::size_t>(m.length(2)), "99");
    const std::regex channel("<(\\w+Channel) id=\"" + channel_id + "\"[^>]*/>");
    if (!std::regex_search(spec, m, channel)) throw std::runtime_error("no channel " + channel_id);
    std::string copy = m[0];
    copy = std::regex_replace(copy, std::regex("id=\"" + channel_id + "\""), "id=\"99\"", std::regex_constants::format_first_only);
    copy = std::regex_replace(copy, std::regex("dataId=\"1\""), "dataId=\"9\"");
    spec.insert(static_cast<std::size_t>(m.position(0) + m.length(0)), "\n      " + copy);
    const std::regex field_id("fieldId=\"(\\d+)\"");
    std::regex_search(copy, m, field_id);
    const std::regex field("<field id=\"" + std::string(m[1]) + "\" name=\"([^\"]+)\"");
    std::regex_search(spec, m, field);
    const std::string column = m[1];
    write_text(workspace / "specifications.xml", spec);
    // The pipeline's input 9.
    const std::regex input(R"re(<input id="1"[^>]*?(/>|>[\s\S]*?</input>))re");
    if (!std::regex_search(pipeline, m, input)) throw std::runtime_error("no input 1");
    std::string in = m[0];
    in = std::regex_replace(in, std::regex(R"re(<input id="1" name="[^"]+")re"), "<input id=\"9\" name=\"other\"");
    in = std::regex_replace(in, std::regex(R"re(label="[^"]*")re"), "label=\"other\"");
    in = std::regex_replace(in, location, "location=\"data/other.csv\"");
    pipeline.insert(static_cast<std::size_t>(m.position(0) + m.length(0)), "\n  " + in);
    write_text(workspace / "loomwright.xml", pipeline);
    // The copy of the data, less `keep_less` rows.
    std::vector<std::string> lines = lines_of(read_text(workspace / data_file));
    const std::size_t rows = lines.size() - 1;
    lines.resize(lines.size() - keep_less);
    write_text(workspace / "data" / "other.csv", joined(lines));
    return {primary, column, rows};
}

struct SlotCase {
    const char* example;
    const char* slot;
    const char* mark;  // as messages name it
};

// The slots that place or size what a mark draws, across the kinds of mark
// (the x slot names the mark's own data set, so it is not among them).
const SlotCase kPositionSlots[] = {
    {"scatter3d", "y", "PointMark 'helix' (id 1)"},
    {"scatter3d", "z", "PointMark 'helix' (id 1)"},
    {"geo-points", "y", "PointMark 'stations' (id 1)"},
    {"line3d", "size", "LineMark 'track' (id 1)"},
    {"line3d", "z", "LineMark 'track' (id 1)"},
    {"timeseries", "y", "LineMark 'sales' (id 1)"},
    {"timeseries", "upper_y", "LineMark 'sales' (id 1)"},
    {"timeseries", "lower_y", "LineMark 'sales' (id 1)"},
    {"rainfall", "y", "Surface 'rainfall' (id 1)"},
    {"bars-mean", "y", "BarMark 'revenue' (id 1)"},
    {"candles", "high", "Candle 'prices' (id 1)"},
    {"candles", "z", "Candle 'prices' (id 1)"},
    {"heatmap", "y", "UniGridMark 'field' (id 1)"},
    {"terrain", "z", "Surface 'terrain' (id 1)"},
    {"contour-lines", "y", "Contour 'terrain' (id 1)"},
    {"vector-2d", "u", "VectorField 'vortices' (id 1)"},
    {"hist-mean", "y", "Histogram 'income by age' (id 1)"},
    {"boxes", "y", "BoxViolin 'scores' (id 1)"},
};

// A position or a size of another data set with as many rows is paired
// with the rows by position: the figure is the one of the mark's own
// column, and one warning names the slot, both data sets and the pairing.
TEST_F(DataShapes, AChannelOfAnotherDataSetWithAsManyRowsIsPairedByPosition) {
    for (const SlotCase& c : kPositionSlots) {
        SCOPED_TRACE(std::string(c.example) + " " + c.slot);
        copy_example(c.example);
        const Built own = build();
        ASSERT_EQ(own.options.size(), 1u);
        const OtherDataSet other = read_slot_from_other(workspace_, c.slot, 0);
        const Built built = build();
        EXPECT_TRUE(built.not_drawn.empty());
        ASSERT_EQ(built.options.size(), 1u);
        EXPECT_EQ(built.options[0], own.options[0]);
        const std::string warning = std::string(c.mark) + ": its " + c.slot + " channel takes field '" +
                                    other.column + "' of data set 'other' (id 9) beside its own data set '" +
                                    other.primary + "' (id 1), " + std::to_string(other.rows) +
                                    " rows each: rows are paired by position (row i with row i), not matched "
                                    "on a key";
        EXPECT_TRUE(built.warns(warning)) << warning << "\nwarnings:" << built.all_warnings();
    }
}

// One of another row count would draw invented positions: the mark is not
// drawn, and its reason names the slot, both data sets and their rows.
TEST_F(DataShapes, APositionOfAnotherDataSetWithOtherRowsLeavesTheMarkOut) {
    for (const SlotCase& c : kPositionSlots) {
        SCOPED_TRACE(std::string(c.example) + " " + c.slot);
        copy_example(c.example);
        const OtherDataSet other = read_slot_from_other(workspace_, c.slot, 2);
        const Built built = build();
        EXPECT_TRUE(built.options.empty());
        ASSERT_EQ(built.not_drawn.size(), 1u);
        const std::string n = std::to_string(other.rows);
        const std::string short_n = std::to_string(other.rows - 2);
        const std::string& reason = built.not_drawn[0];
        EXPECT_EQ(reason.rfind(std::string(c.mark) + " is not drawn: its " + c.slot + " slot reads field '" +
                                   other.column + "' of data set 'other' (id 9) (" + short_n +
                                   " rows) beside its own data set '" + other.primary + "' (id 1) (" + n +
                                   " rows)",
                               0),
                  0u)
            << reason;
        const std::string part = "Channel '" + other.column + "' from dataset 9 has " + short_n +
                                 " rows but primary dataset has " + n + ". The mark is not drawn.";
        EXPECT_TRUE(reason.ends_with(part)) << reason;
    }
}

// A colour of another row count is zero-filled, as before, with both
// texts; at equal counts it is paired by position, with the warning.
TEST_F(DataShapes, AColourOfAnotherDataSetIsZeroFilledOrPaired) {
    copy_example("scatter3d");
    const Built own = build();
    const OtherDataSet paired = read_slot_from_other(workspace_, "color", 0);
    const Built same = build();
    ASSERT_EQ(same.options.size(), 1u);
    EXPECT_EQ(same.options[0], own.options[0]);
    EXPECT_TRUE(same.warns("PointMark 'helix' (id 1): its color channel takes field 'energy' of data set 'other' "
                           "(id 9) beside its own data set 'helix' (id 1), " +
                           std::to_string(paired.rows) +
                           " rows each: rows are paired by position (row i with row i), not matched on a key"))
        << same.all_warnings();

    copy_example("scatter3d");
    const OtherDataSet other = read_slot_from_other(workspace_, "color", 2);
    const Built built = build();
    ASSERT_EQ(built.options.size(), 1u);
    const std::string counts = " has " + std::to_string(other.rows - 2) + " rows but primary dataset has " +
                               std::to_string(other.rows) + ".";
    EXPECT_TRUE(built.warns("Channel 'energy' from dataset 9" + counts + " Channel was zero-filled."))
        << built.all_warnings();
    EXPECT_TRUE(built.warns("Color channel 'energy' from dataset 9" + counts + " Color was zero-filled."))
        << built.all_warnings();
}

// ------------------------------------------------------ bars over timesteps

// A table of 19 age groups (0, 5, ..., 90) per year with populations from
// about 5,000 to 2,000,000, the oldest group missing in the second year; the
// bars by age, with the year as their timestep.
// With `rising`, the populations grow with age instead, so that the groups'
// own order and that of their sizes differ.
void write_population(const fs::path& workspace, bool text_groups, bool counts, bool rising = false) {
    fs::create_directories(workspace / "data");
    std::string csv = "year,age,population\n";
    for (const int year : {2000, 2001, 2002}) {
        for (int age = 0; age <= 90; age += 5) {
            if (year == 2001 && age == 90) continue;
            const double population = 5259.0 + (rising ? age : 90 - age) * 21000.0 + (year - 2000) * 1000.0;
            csv += fmt::format("{},{},{}\n", year, text_groups ? fmt::format("age{:02d}", age) : std::to_string(age),
                               population);
        }
    }
    write_text(workspace / "data" / "population.csv", csv);
    write_text(workspace / "loomwright.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<loomwright version="1">
  <input id="1" name="population" label="population" format="CSV" location="data/population.csv"/>
</loomwright>
)");
    write_text(workspace / "specifications.xml", fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="population" schemaVersion="1.0.0">
  <coordinates>CARTESIAN</coordinates>
  <datas>
    <rawData id="1" name="population" rows="56">
      <fields>
        <field id="1" name="year" dataType="INTEGER" fieldMin="2000" fieldMax="2002"/>
        <field id="2" name="age" dataType="{}" fieldMin="0" fieldMax="90"/>
        <field id="3" name="population" dataType="FLOAT" fieldMin="5259" fieldMax="1895259"/>
      </fields>
      <file format="CSV" location="data/population.csv"/>
    </rawData>
  </datas>
  <colorPalettes/>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>
      <numericChannel id="1" label="year" dataId="1" fieldId="1" boundMin="2000" boundMax="2002" discrete="UNDEFINED"/>
      <numericChannel id="2" label="age" dataId="1" fieldId="2" boundMin="0" boundMax="90" discrete="{}"/>
      <numericChannel id="3" label="population" dataId="1" fieldId="3" boundMin="5259" boundMax="1895259" discrete="UNDEFINED"/>
    </numericChannels>
    <colorChannels/>
    <shapeChannels/>
  </channels>
  <marks>
    <bar id="1" name="population" x="2" y="{}" z="UNDEFINED" color="UNDEFINED" time="1"/>
  </marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
</chartDoc>
)",
        text_groups ? "STRING" : "INTEGER", text_groups ? "1" : "UNDEFINED", counts ? "UNDEFINED" : "3"));
}

// Bars with a timestep are drawn as the same bars without one, timestep by
// timestep, on one category axis that every timestep shares (a slot for
// each group of any year, in the groups' order), and stand on 0.
TEST_F(DataShapes, BarsOverTimestepsShareOneCategoryAxisFromZero) {
    struct Case {
        bool text_groups;
        bool counts;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.text_groups ? "text" : "number") + " groups, " + (c.counts ? "counts" : "means"));
        fs::remove_all(workspace_);
        write_population(workspace_, c.text_groups, c.counts);
        Built first = build(0);
        ASSERT_EQ(steps_, 3u);
        std::optional<Json> categories;
        for (std::size_t step = 0; step < steps_; ++step) {
            SCOPED_TRACE(step);
            const Built built = step == 0 ? first : build(step);
            ASSERT_EQ(built.options.size(), 1u);
            const Json& option = built.options[0];
            const Json& x_axis = option["xAxis"];
            EXPECT_EQ(x_axis["type"], "category");
            EXPECT_FALSE(x_axis.contains("min")) << x_axis.dump();
            EXPECT_FALSE(x_axis.contains("max")) << x_axis.dump();
            ASSERT_EQ(x_axis["data"].size(), 19u);
            if (!categories) categories = x_axis["data"];
            EXPECT_EQ(x_axis["data"], *categories);  // one axis for every timestep
            EXPECT_EQ(x_axis["data"][0], c.text_groups ? "age00" : "0");
            EXPECT_EQ(x_axis["data"][18], c.text_groups ? "age90" : "90");
            const Json& y_axis = option["yAxis"];
            if (y_axis.contains("min")) {
                EXPECT_LE(y_axis["min"].get<double>(), 0.0) << y_axis.dump();
            }
            if (y_axis.contains("max")) {
                for (const Json& series : option["series"]) {
                    for (const Json& bar : series["data"]) {
                        const Json value = bar.is_object() ? bar["value"] : bar;
                        if (value.is_number()) {
                            EXPECT_LE(value.get<double>(), y_axis["max"].get<double>());
                        }
                    }
                }
            }
            // Each slot holds this timestep's bar of that group: 2001 has no 90.
            const Json& data = option["series"][0]["data"];
            ASSERT_EQ(data.size(), 19u);
            const Json last = data[18].is_object() ? data[18]["value"] : data[18];
            if (step == 1) {
                EXPECT_TRUE(c.counts ? last == 0 : last.is_null()) << last;
            } else {
                EXPECT_EQ(last, c.counts ? Json(1) : Json(5259.0 + step * 1000.0));
            }
        }
    }
}

// Bars with a timestep keep the order of the same bars without one
// (decreasing by default), by their totals over all timesteps: one order on
// the one axis of every timestep: the oldest group, missing in one year,
// falls below groups of smaller values.
TEST_F(DataShapes, BarsOverTimestepsAreOrderedByTheirTotalsOverAllTimesteps) {
    write_population(workspace_, /*text_groups=*/true, /*counts=*/false, /*rising=*/true);
    // The totals over the three years, largest first (ties in the groups' order).
    std::vector<std::pair<double, std::string>> totals;
    for (int age = 0; age <= 90; age += 5) {
        double total = 0.0;
        for (const int year : {2000, 2001, 2002}) {
            if (year != 2001 || age != 90) total += 5259.0 + age * 21000.0 + (year - 2000) * 1000.0;
        }
        totals.emplace_back(total, fmt::format("age{:02d}", age));
    }
    std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    Json expected = Json::array();
    for (const auto& [total, name] : totals) expected.push_back(name);
    ASSERT_EQ(expected.front(), "age85");  // neither the groups' own order nor one year's
    ASSERT_NE(expected[1], "age90");
    for (std::size_t step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        const Built built = build(step);
        ASSERT_EQ(steps_, 3u);
        ASSERT_EQ(built.options.size(), 1u);
        EXPECT_EQ(built.options[0]["xAxis"]["data"], expected);
    }
}

// ------------------------------------------------------------ text axes

// Every channel of the examples that reads a text field as categories
// (discrete="1"), left without that mark: the text is read as categories
// all the same, so the figure is the one of the discrete channel, and the
// journal names the channel, the field and the attribute to set.
TEST_F(DataShapes, ATextChannelNotMarkedDiscreteIsReadAsCategories) {
    std::size_t tried = 0;
    for (const auto& entry : fs::directory_iterator(kExamples)) {
        const std::string example = entry.path().filename().string();
        const std::string spec = read_text(entry.path() / "specifications.xml");
        const std::regex text_field(R"re(<field id="(\d+)" name="([^"]+)" dataType="STRING")re");
        const std::regex discrete_channel(R"re(<numericChannel id="(\d+)"[^>]*dataId="1" fieldId="(\d+)"[^>]*discrete="1")re");
        std::vector<std::pair<std::string, std::string>> text_fields;  // id, name
        for (std::sregex_iterator it(spec.begin(), spec.end(), text_field), end; it != end; ++it) {
            text_fields.emplace_back((*it)[1], (*it)[2]);
        }
        for (std::sregex_iterator it(spec.begin(), spec.end(), discrete_channel), end; it != end; ++it) {
            const std::string channel = (*it)[1];
            const auto field = std::find_if(text_fields.begin(), text_fields.end(),
                                            [&](const auto& f) { return f.first == std::string((*it)[2]); });
            if (field == text_fields.end()) continue;
            // The slots of the first mark that name the channel.
            std::smatch mark;
            std::regex_search(spec, mark, std::regex(R"re(<marks>\s*<\w+ [^>]*>)re"));
            std::vector<std::string> slots;
            const std::string mark_text = mark[0];
            const std::regex slot(" (\\w+)=\"" + channel + "\"");
            for (std::sregex_iterator s(mark_text.begin(), mark_text.end(), slot), e; s != e; ++s) {
                if ((*s)[1] != "id") slots.push_back((*s)[1]);
            }
            if (slots.empty()) continue;
            SCOPED_TRACE(example + " channel " + channel);
            ++tried;
            copy_example(example);
            const Built own = build();
            std::string changed = spec;
            const std::size_t at = static_cast<std::size_t>(it->position(0));
            const std::size_t discrete = changed.find("discrete=\"1\"", at);
            changed.replace(discrete, std::string("discrete=\"1\"").size(), "discrete=\"UNDEFINED\"");
            write_text(workspace_ / "specifications.xml", changed);
            const Built built = build();
            EXPECT_TRUE(built.not_drawn.empty()) << (built.not_drawn.empty() ? "" : built.not_drawn[0]);
            ASSERT_EQ(built.options.size(), own.options.size());
            for (std::size_t k = 0; k < own.options.size(); ++k) EXPECT_EQ(built.options[k], own.options[k]);
            for (const std::string& s : slots) {
                if (s != "x" && s != "y" && s != "z" && s != "size") continue;
                const std::string warning = "channel " + channel + " of its " + s + " slot reads field '" +
                                            field->second +
                                            "', which holds text, but is not marked discrete: its values are drawn "
                                            "as categories (set discrete=\"1\" on the channel to say so)";
                const bool told = std::any_of(built.warnings.begin(), built.warnings.end(), [&](const std::string& w) {
                    return w.ends_with(warning);
                });
                EXPECT_TRUE(told) << warning << built.all_warnings();
            }
        }
    }
    EXPECT_GE(tried, 8u);  // bars, pies, boxes, violins, cards, treemaps, flows, heat maps
}

// No message of the system quotes another language's error text (a
// format code, a Python or pandas error): each names its cause in the
// workspace's terms. The sources are searched for the phrases of those
// texts inside string literals.
TEST(Messages, NoneQuotesAnotherLanguagesErrorText) {
    const fs::path sources = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "src";
    const char* const phrases[] = {
        "Unknown format code",      "index out of range",       "cannot convert float",
        "could not convert string", "float() argument",         "invalid literal for int",
        "object has no attribute",  "not supported between",    "unhashable type",
        "unsupported operand",      "object is not iterable",   "did not match indexed",
        "NoneType",                 "All arrays must be of the same length",
        "does not match length of index", "must be a real number",
    };
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sources)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp") continue;
        ++files;
        const std::vector<std::string> lines = lines_of(read_text(entry.path()));
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const std::string& line = lines[l];
            const std::size_t comment = line.find("//");
            for (const char* phrase : phrases) {
                const std::size_t at = line.find(phrase);
                // In a string literal: after a quote, and not in a comment.
                if (at == std::string::npos || (comment != std::string::npos && comment < at)) continue;
                if (line.rfind('"', at) == std::string::npos) continue;
                ADD_FAILURE() << entry.path().string() << ":" << l + 1 << ": " << line;
            }
        }
    }
    EXPECT_GT(files, 100u);
}

// ------------------------------------------------------------ gaps kept

// Milliseconds since 1970 of a "YYYY-MM-DD" day (as a time axis holds it).
double day_ms(const std::string& day) {
    const int y0 = std::stoi(day.substr(0, 4));
    const unsigned m = static_cast<unsigned>(std::stoi(day.substr(5, 2)));
    const unsigned d = static_cast<unsigned>(std::stoi(day.substr(8, 2)));
    const int y = y0 - (m <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (static_cast<double>(era) * 146097 + static_cast<double>(doe) - 719468) * 86'400'000.0;
}

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) out.push_back(cell);
    return out;
}

// Whether a line series (2D or 3D, a band's edge among them) joins two
// neighbouring points across one of `holes`: an x where rows were left out.
bool joins_across(const Json& series, const std::vector<double>& holes) {
    bool joined = false;  // whether the point before this one is drawn
    double previous = 0.0;
    for (const Json& point : series["data"]) {
        if (point.size() < 2 || point[1].is_null() || (point.size() > 2 && point[2].is_null())) {
            joined = false;  // a point of no value breaks the line
            continue;
        }
        const double x = point[0].get<double>();
        if (joined) {
            const double lo = std::min(previous, x);
            const double hi = std::max(previous, x);
            for (const double hole : holes) {
                if (hole > lo && hole < hi) return true;
            }
        }
        previous = x;
        joined = true;
    }
    return false;
}

// Rows of one colour group left out for empty cells in the middle of a
// line: every line through that group (its 2D line and band edges, its 3D
// line) breaks at the hole and goes on after it, the journal still says
// which rows were left out, and the other groups are drawn as they were.
TEST_F(DataShapes, ALineBreaksWhereItsRowsWereLeftOut) {
    struct Case {
        const char* example;
        const char* data;    // under data/
        const char* x;       // the x column
        bool dates;          // whether x holds days
        const char* blank;   // the column emptied
        const char* group_column;
        const char* group;   // the group whose rows are emptied
        std::size_t from, to;  // data rows emptied (of that group), from the first
        bool flat;           // drawn in 2D: the z slot emptied
    };
    const Case cases[] = {
        {"timeseries", "sales.csv", "date", true, "value", "region", "north", 10, 15, false},
        {"timeseries", "sales.csv", "date", true, "value", "region", "south", 20, 23, false},
        {"line3d", "track.csv", "east", false, "depth", "phase", "deep", 20, 30, false},
        {"line3d", "track.csv", "east", false, "north", "phase", "shallow", 10, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example) + " " + c.blank);
        copy_example(c.example);
        if (c.flat) {
            const fs::path spec = workspace_ / "specifications.xml";
            write_text(spec, std::regex_replace(read_text(spec), std::regex(R"re( z="\d+")re"), " z=\"UNDEFINED\""));
        }
        std::vector<std::string> lines = lines_of(read_text(workspace_ / "data" / c.data));
        const std::vector<std::string> header = cells_of(lines[0]);
        const auto column = [&](const char* name) {
            return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        std::vector<double> holes;
        std::size_t seen = 0;
        for (std::size_t l = 1; l < lines.size(); ++l) {
            std::vector<std::string> cells = cells_of(lines[l]);
            if (cells[column(c.group_column)] != c.group) continue;
            if (seen >= c.from && seen < c.to) {
                const std::string& x = cells[column(c.x)];
                holes.push_back(c.dates ? day_ms(x) : std::stod(x));
                cells[column(c.blank)] = "";
                std::string line;
                for (std::size_t k = 0; k < cells.size(); ++k) line += (k ? "," : "") + cells[k];
                lines[l] = line;
            }
            ++seen;
        }
        write_text(workspace_ / "data" / c.data, joined(lines));
        const Built built = build();
        ASSERT_EQ(built.options.size(), 1u);
        const bool told = std::any_of(built.warnings.begin(), built.warnings.end(), [&](const std::string& w) {
            return w.find(std::to_string(c.to - c.from) + " rows are left out for empty cells: column '" +
                          c.blank + "'") != std::string::npos;
        });
        EXPECT_TRUE(told) << built.all_warnings();
        const double first = *std::min_element(holes.begin(), holes.end());
        const double last = *std::max_element(holes.begin(), holes.end());
        std::size_t before = 0, after = 0, lines_of_group = 0;
        for (const Json& series : built.options[0]["series"]) {
            const std::string name = series.value("name", "");
            if (name.rfind(c.group, 0) != 0) continue;
            ++lines_of_group;
            EXPECT_FALSE(joins_across(series, holes)) << name << ": " << series["data"].dump();
            for (const Json& point : series["data"]) {
                if (point[1].is_null()) continue;
                before += point[0].get<double>() < first ? 1 : 0;
                after += point[0].get<double>() > last ? 1 : 0;
            }
        }
        EXPECT_GT(lines_of_group, 0u);
        EXPECT_GT(before, 0u);
        EXPECT_GT(after, 0u);
    }
}

}  // namespace
