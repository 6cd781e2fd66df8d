// The check workflow (`vexo-render --check WORKSPACE`) on workspaces written by the XML writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vexo/builder/driver/workspace_check.hpp"
#include "vexo/models/chartdoc.hpp"
#include "vexo/xml/serializer.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexo::models;

template <class T>
std::shared_ptr<T> make(typename T::Init init) {
    return std::make_shared<T>(init);
}

// A scatter plot of two numeric columns coloured by a third.
ChartDoc scatter(std::optional<std::int64_t> rows) {
    auto x = make<Field>({.id = 1,
                          .name = "longitude",
                          .unit = "deg",
                          .data_type = DataType::FLOAT,
                          .field_min = Number(-180),
                          .field_max = Number(180),
                          .distinct_count = 1000});
    auto t = make<Field>({.id = 2,
                          .name = "temperature",
                          .unit = "C",
                          .data_type = DataType::FLOAT,
                          .field_min = Number(-40),
                          .field_max = Number(50),
                          .distinct_count = 500});
    auto data =
        make<RawData>({.id = 1,
                       .name = "weather",
                       .rows = rows,
                       .fields = {x, t},
                       .file = FileDescription({.format = FileFormat::CSV, .location = "data/weather.csv"})});
    return ChartDoc({
        .coordinates = Coordinates::CARTESIAN,
        .datas = {data},
        .color_palettes = {make<ColorPalette>(
            {.id = 1, .name = ColorPaletteName::VIRIDIS_STD, .type = ColorPaletteCategory::SEQUENTIAL})},
        .channels = ChannelGroup({
            .numeric_channels = {make<NumericChannel>({.id = 1,
                                                       .label = "Longitude",
                                                       .dataId = 1,
                                                       .fieldId = 1,
                                                       .boundMin = -180,
                                                       .boundMax = 180})},
            .color_channels = {make<ColorChannel>({.id = 2,
                                                   .label = "Temperature",
                                                   .dataId = 1,
                                                   .fieldId = 2,
                                                   .boundMin = -40,
                                                   .boundMax = 50,
                                                   .colorPaletteId = 1})},
        }),
        .marks = {make<PointMark>({.id = 1, .name = "Stations", .x = 1, .color = 2})},
    });
}

class CheckMode : public WorkspaceTest {
protected:
    int check(const ChartDoc& doc) {
        vexo::xml::save_to_file(doc, workspace_ / "specifications.xml");
        return vexo::builder::run_check(workspace_, out_, err_);
    }
};

TEST_F(CheckMode, AConsistentWorkspace) {
    EXPECT_EQ(check(scatter(1000)), 0);
    EXPECT_EQ(out_.str(), "consistent\n");
    EXPECT_EQ(err_.str(), "");
    // The specification file itself may be named.
    std::ostringstream out;
    EXPECT_EQ(vexo::builder::run_check(workspace_ / "specifications.xml", out, err_), 0);
    EXPECT_EQ(out.str(), "consistent\n");
}

TEST_F(CheckMode, ViolationsArePrintedOnePerLine) {
    EXPECT_EQ(check(scatter(std::nullopt)), 1);
    // The line names the object the rule is about, by its name and id.
    EXPECT_EQ(out_.str(),
              "Data is missing a rows attribute [data set 'weather' (id 1)]\n");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(CheckMode, AFailureNoViolationExplainsIsNoSuccess) {
    ChartDoc doc = scatter(1000);
    doc.channels.numeric_channels[0]->scaleType = ScaleType::LOGARITHMIC;  // every channel must be linear
    EXPECT_EQ(check(doc), 2);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("no relaxable violation"), std::string::npos) << err_.str();
}

TEST_F(CheckMode, AMissingSpecificationIsReported) {
    EXPECT_EQ(vexo::builder::run_check(workspace_ / "nowhere", out_, err_), 2);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("vexo-render --check: "), std::string::npos);
}

// What --check says of a workspace: a channel a mark names that is not
// defined, every violation, each text once, the hard rule a specification
// breaks and what the marks allow, and for the
// rules that want a field of a given name, the field the channel reads and
// the name expected. Each case edits a copy of an example.
TEST_F(CheckMode, SaysEveryViolationAndWhatToChange) {
    const fs::path examples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";
    const std::string sankey_rule =
        ": Sankey flows read from the output of a hierarchical rollup: the '";
    const struct {
        const char* example;
        std::vector<std::pair<std::string, std::string>> edits;  // each text and what replaces it
        int status;
        std::string out;  // exact
        std::string err;  // a part of it
    } cases[] = {
        {"scatter",
         {{" fieldMin=\"0\" fieldMax=\"10\"", ""}, {" fieldMin=\"0\" fieldMax=\"5\"", ""}},
         1,
         "field is missing a fieldMin attribute [field 'x' (id 1) of data set 1]\n"
         "field is missing a fieldMin attribute [field 'y' (id 2) of data set 1]\n"
         "field is missing a fieldMax attribute [field 'x' (id 1) of data set 1]\n"
         "field is missing a fieldMax attribute [field 'y' (id 2) of data set 1]\n",
         ""},
        {"scatter",
         {{"<point id=\"1\" name=\"flowers\" x=\"1\"", "<point id=\"1\" name=\"flowers\" x=\"99\""}},
         1,
         "PointMark 'flowers' (id 1) is not drawn: its x slot names numeric channel 99, which the specification "
         "does not define (its numeric channels: 1 'petal_length', 2 'petal_width')\n",
         ""},
        {"pie",
         {{"<coordinates>POLAR</coordinates>", "<coordinates>CARTESIAN</coordinates>"}},
         2,
         "",
         "the specification breaks a rule that no relaxable violation explains; it breaks 'Can't mix coordinate "
         "systems' [the visualization]: sector marks allow POLAR coordinates only, and the specification sets "
         "CARTESIAN\n"},
        {"energy-sankey",
         {{"name=\"parent\" dataType", "name=\"from\" dataType"}},
         1,
         "flow_source_must_be_parent_column" + sankey_rule +
             "source' channel must be bound to the field named 'parent' (the upper hierarchy level). If 'source' "
             "points at 'id' instead, the flow direction is inverted. Swap 'source' and 'target' so that "
             "source=parent, target=id, z=value. [mark 'energy' (id 1)] (its source channel reads the field "
             "'from', where the rule expects a field named 'parent')\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.example);
        fs::remove_all(workspace_);
        fs::copy(examples / c.example, workspace_, fs::copy_options::recursive);
        std::string text;
        {
            std::ifstream in(workspace_ / "specifications.xml");
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        for (const auto& [from, to] : c.edits) {
            const auto at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        }
        std::ofstream(workspace_ / "specifications.xml") << text;
        std::ostringstream out, err;
        EXPECT_EQ(vexo::builder::run_check(workspace_, out, err), c.status);
        EXPECT_EQ(out.str(), c.out);
        if (c.err.empty()) {
            EXPECT_EQ(err.str(), "");
        } else {
            EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        }
    }
}

}  // namespace
