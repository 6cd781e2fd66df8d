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
#include "vexo/builder/driver/workspace_complete.hpp"
#include "vexo/models/chartdoc.hpp"
#include "vexo/xml/serializer.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexo::models;

// T can't be deduced from the nested type T::Init, so callers name it. That in turn lets them pass
// a bare list of designated initializers.
template <class T>
std::shared_ptr<T> make(typename T::Init init) {
    return std::make_shared<T>(init);
}

// A scatter plot of two numeric columns coloured by a third.
ChartDoc scatter(std::optional<std::int64_t> rows) {
    // The objects are made anew on each call and held by shared pointers, so a test can change one
    // in place, as ViolationsArePrintedOnePerLine does through datas[0]->fields[1], without
    // touching another test's document.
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
    // The parts refer to each other by id: the mark's x names numeric channel 1, which reads field
    // 1 of data set 1, and its color names channel 2, which reads field 2 and uses palette 1. The
    // channel bounds repeat the fields' own ranges, -180 to 180 and -40 to 50.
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
    // Writes the document over specifications.xml and returns run_check's status. In the tests
    // below 0 goes with "consistent", 1 with violations on out_, and 2 with a failure told on err_
    // alone. The streams are not cleared, so a second call in one test appends to the first call's
    // text.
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
    // A stream of its own, because out_ still holds the answer of the first run.
    EXPECT_EQ(vexo::builder::run_check(workspace_ / "specifications.xml", out, err_), 0);
    EXPECT_EQ(out.str(), "consistent\n");
}

// Many marks: the check ends in seconds with the answer of few, and past
// the pairs of marks it compares one by one it says that a violation
// between two marks names their slot.
TEST_F(CheckMode, ManyMarksAreCheckedAndTheBoundIsSaid) {
    // 150 marks make 150 * 149 / 2 = 11175 pairs, over the 5000 named in the message below; 100
    // marks would make 4950 and stay under it.
    ChartDoc doc = scatter(1000);
    doc.marks.clear();
    for (int i = 1; i <= 150; ++i) {
        doc.marks.push_back(make<PointMark>({.id = i, .name = "Stations " + std::to_string(i), .x = 1, .color = 2}));
    }
    EXPECT_EQ(check(doc), 0) << err_.str();
    EXPECT_EQ(out_.str(), "consistent\n");
    // The number of pairs alone brings no note: it is expected further down, once a violation is
    // found.
    EXPECT_EQ(err_.str(), "");

    // A third of them 3D beside the flat rest.
    out_.str("");
    // Indices 0, 3, ..., 147 give 50 marks a z, the next loop's 1, 4, ..., 148 state for 50 marks
    // that they have none, and the remaining 50 keep z unset. The first two sorts together break
    // the rule on mixing 2D and 3D.
    for (int i = 0; i < 150; i += 3) {
        // The list holds pointers to a base type, so the cast is needed to copy the mark as a
        // PointMark and reach z. It can't give null here, since the loop above filled the list
        // with PointMarks.
        auto deep = std::make_shared<PointMark>(*std::dynamic_pointer_cast<PointMark>(doc.marks[i]));
        deep->z = 1;
        doc.marks[i] = deep;
    }
    for (int i = 1; i < 150; i += 3) {
        auto flat = std::make_shared<PointMark>(*std::dynamic_pointer_cast<PointMark>(doc.marks[i]));
        // UNDESIRED states that the mark has no z, as for the point named 'flat' in a later test,
        // while a slot left unset stays open.
        flat->z = ChannelState::UNDESIRED;
        doc.marks[i] = flat;
    }
    EXPECT_EQ(check(doc), 1) << err_.str();
    EXPECT_NE(out_.str().find("two_marks_mix_2D_3D"), std::string::npos) << out_.str();
    EXPECT_NE(err_.str().find("more than 5000 pairs, so the rules between two marks were checked per slot"),
              std::string::npos)
        << err_.str();
}

TEST_F(CheckMode, ViolationsArePrintedOnePerLine) {
    ChartDoc doc = scatter(std::nullopt);
    doc.datas[0]->fields[1]->field_min = std::nullopt;
    EXPECT_EQ(check(doc), 1);
    // Every violation has its line, each names the object the rule is
    // about by its name and id, and a rule without a description is named
    // once.
    EXPECT_EQ(out_.str(),
              "field is missing a fieldMin attribute [field 'temperature' (id 2) of data set 1]\n"
              "Data is missing a rows attribute [data set 'weather' (id 1)]\n");
    // Violations are the answer and go to out_; err_ stays empty even though the status is 1.
    EXPECT_EQ(err_.str(), "");
}

// A specification as a user writes it: one CSV data set, its fields, the
// channels and one mark.
std::string written_spec(const std::string& coordinates, const std::string& fields,
                         const std::string& channels, const std::string& mark) {
    // The literal opens right at the XML declaration, which has to be the first thing in the
    // document. Around the spliced parts the text is fixed: one data set with id 1, and colour
    // channel 9, which reads field 1 through palette 1. So fields must contain id 1, and a mark
    // may set color to 9.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="t" schemaVersion="1.0.0">
  <coordinates>)" +
           coordinates + R"(</coordinates>
  <datas>
    <rawData id="1" name="d" rows="9">
      <fields>)" +
           fields + R"(</fields>
      <file format="CSV" location="data/d.csv"/>
    </rawData>
  </datas>
  <colorPalettes>
    <colorPalette id="1" name="TABLEAU_20" type="QUALITATIVE" size="UNDEFINED" flipped="UNDEFINED"/>
  </colorPalettes>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>)" +
           channels + R"(</numericChannels>
    <colorChannels>
      <colorChannel id="9" label="c" dataId="1" fieldId="1" discrete="1" colorPaletteId="1"/>
    </colorChannels>
    <shapeChannels/>
  </channels>
  <marks>)" +
           mark + R"(</marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
</chartDoc>
)";
}

// The range 0 to 8 is given for strings as well as numbers, since a field without one can add the
// fieldMin and fieldMax violations to a case's exact output. Names go in as they are, so they must
// hold no characters that XML reserves.
std::string field(int id, const std::string& name, const std::string& type) {
    return "<field id=\"" + std::to_string(id) + "\" name=\"" + name + "\" dataType=\"" + type +
           "\" fieldMin=\"0\" fieldMax=\"8\"/>";
}

// The discrete attribute is written just when it is true: channel(2, "sales", 2, false) ends in
// fieldId="2" with nothing after it. dataId is fixed at 1, the one data set of written_spec().
std::string channel(int id, const std::string& label, int field_id, bool discrete) {
    return "<numericChannel id=\"" + std::to_string(id) + "\" label=\"" + label +
           "\" dataId=\"1\" fieldId=\"" + std::to_string(field_id) + "\"" +
           (discrete ? " discrete=\"1\"" : "") + "/>";
}

struct WrittenCase {
    const char* name;
    std::string spec;
    // What run_check must return. It also selects how err is compared: with 2, the first line is
    // searched for a phrase and the rest compared exactly; with another status the whole text has
    // to equal err.
    int status;
    std::string out;  // exactly
    std::string err;  // every line after the first, exactly
};

TEST_F(CheckMode, EachCaseSaysWhatToChange) {
    const std::string pie_fields = field(1, "fruit", "STRING") + field(2, "sales", "FLOAT");
    const std::string pie_channels = channel(1, "fruit", 1, true) + channel(2, "sales", 2, false);
    const std::string flow_fields =
        field(1, "from", "STRING") + field(2, "to", "STRING") + field(3, "people", "FLOAT");
    const std::string flow_channels =
        channel(1, "from", 1, true) + channel(2, "to", 2, true) + channel(3, "people", 3, false);
    // Source, target and z name channels 1, 2 and 3, and color the fixed channel 9. Two cases
    // share this mark and its channels and differ in the field names, which is what the three
    // Sankey rules look at.
    const std::string flow =
        R"(<flow id="1" name="moves" x="UNDEFINED" y="UNDEFINED" z="3" color="9" source="1" target="2"/>)";
    const std::string sankey_tail =
        " Swap 'source' and 'target' so that source=parent, target=id, z=value. [mark 'moves' (id 1)] "
        "\u2014 ";
    // The two Sankey cases get different advice from the same rules. With from, to and people
    // there is no field of the wanted name, so the message says to rename the column. With id,
    // parent and value the fields exist but are swapped: source reads id through channel 1, so it
    // is told to bind the field parent (id 2), and target the field id (id 1). The z rule is
    // silent there, because field 3 is named value.
    const WrittenCase cases[] = {
        {"a pie in cartesian coordinates names the rule and the system it needs",
         written_spec("CARTESIAN", pie_fields, pie_channels,
                      R"(<sector id="1" name="sales" x="1" y="2" color="9" donut="false"/>)"),
         2, "",
         "vexo-render --check: it breaks the rule Can't mix coordinate systems [the visualization] \u2014 "
         "mark "
         "'sales' (sector) allows only POLAR: set <coordinates> to POLAR\n"},
        {"a Sankey over other column names is told the field it reads and the name the rule wants",
         written_spec("CARTESIAN", flow_fields, flow_channels, flow), 1,
         "flow_source_must_be_parent_column: Sankey flows read from the output of a hierarchical rollup: the "
         "'source' channel must be bound to the field named 'parent' (the upper hierarchy level). If "
         "'source' "
         "points at 'id' instead, the flow direction is inverted." +
             sankey_tail +
             "the slot 'source' reads the field 'from' (channel 'from', id 1); the rule expects the field "
             "named "
             "'parent': rename the column 'from' to 'parent' in the data file and in the field's name\n"
             "flow_target_must_be_id_column: Sankey flows read from the output of a hierarchical rollup: the "
             "'target' channel must be bound to the field named 'id' (the lower hierarchy level / leaf "
             "node). If "
             "'target' points at 'parent' instead, the flow direction is inverted." +
             sankey_tail +
             "the slot 'target' reads the field 'to' (channel 'to', id 2); the rule expects the field named "
             "'id': "
             "rename the column 'to' to 'id' in the data file and in the field's name\n"
             "flow_z_must_be_value_column: Sankey flows read from the output of a hierarchical rollup: the "
             "'z' "
             "channel (link weight) must be bound to the field named 'value'. Map z to the 'value' column "
             "produced "
             "by hierarchical_rollup. [mark 'moves' (id 1)] \u2014 the slot 'z' reads the field 'people' "
             "(channel "
             "'people', id 3); the rule expects the field named 'value': rename the column 'people' to "
             "'value' in "
             "the data file and in the field's name\n",
         ""},
        {"a flat mark beside a deep one names both marks",
         written_spec("CARTESIAN", field(1, "a", "FLOAT") + field(2, "b", "FLOAT") + field(3, "c", "FLOAT"),
                      channel(1, "a", 1, false) + channel(2, "b", 2, false) + channel(3, "c", 3, false),
                      R"(<point id="1" name="flat" x="1" y="2" z="UNDESIRED"/>)"
                      R"(<point id="2" name="deep" x="1" y="2" z="3"/>)"),
         1,
         "two_marks_mix_2D_3D: For x,y,z you can't mix marks (at least in the same visualization) involving "
         "channel associated to those axes that are not both either 2D or 3D. [mark 'flat' (id 1) and mark "
         "'deep' "
         "(id 2)]\n",
         ""},
        {"a Sankey whose slots are swapped is told to bind the fields the rules want",
         written_spec("CARTESIAN",
                      field(1, "id", "STRING") + field(2, "parent", "STRING") + field(3, "value", "FLOAT"),
                      flow_channels, flow),
         1,
         "flow_source_must_be_parent_column: Sankey flows read from the output of a hierarchical rollup: the "
         "'source' channel must be bound to the field named 'parent' (the upper hierarchy level). If "
         "'source' "
         "points at 'id' instead, the flow direction is inverted." +
             sankey_tail +
             "the slot 'source' reads the field 'id' (channel 'from', id 1); the rule expects the field "
             "named "
             "'parent': bind 'source' to the field 'parent' (id 2)\n"
             "flow_target_must_be_id_column: Sankey flows read from the output of a hierarchical rollup: the "
             "'target' channel must be bound to the field named 'id' (the lower hierarchy level / leaf "
             "node). If "
             "'target' points at 'parent' instead, the flow direction is inverted." +
             sankey_tail +
             "the slot 'target' reads the field 'parent' (channel 'to', id 2); the rule expects the field "
             "named "
             "'id': bind 'target' to the field 'id' (id 1)\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's streams are reused from case to case and compared exactly, so the text of
        // the case before has to go.
        out_.str("");
        err_.str("");
        {
            // The inner block closes the file, so that its content is written out before run_check
            // reads it.
            std::ofstream file(workspace_ / "specifications.xml");
            file << c.spec;
        }
        EXPECT_EQ(vexo::builder::run_check(workspace_, out_, err_), c.status) << err_.str();
        EXPECT_EQ(out_.str(), c.out);
        const std::string err = err_.str();
        const std::size_t first_end = err.find('\n');
        if (c.status == 2) {
            // Without a line break, first_end + 1 would wrap to 0 and the comparison below would
            // take the whole text for the part after the first line.
            ASSERT_NE(first_end, std::string::npos);
            EXPECT_NE(err.substr(0, first_end).find("no relaxable violation explains"), std::string::npos);
            EXPECT_EQ(err.substr(first_end + 1), c.err);
        } else {
            EXPECT_EQ(err, c.err);
        }
    }
}

TEST_F(CheckMode, AFailureNoViolationExplainsIsNoSuccess) {
    ChartDoc doc = scatter(1000);
    doc.channels.numeric_channels[0]->scaleType = ScaleType::LOGARITHMIC;  // every channel must be linear
    // Status 2 and an empty out_ keep this apart from both other outcomes: it is neither
    // consistent nor a list of violations. The rule broken here is not one the check can relax and
    // list, so the reason is given on err_.
    EXPECT_EQ(check(doc), 2);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("no relaxable violation"), std::string::npos) << err_.str();
    // The rule is named, with the object and what to change.
    EXPECT_NE(err_.str().find("vexo-render --check: it breaks the rule Channel have duplicated attributes "
                              "[channel 'Longitude' (id 1)] \u2014 its scaleType is \"LOGARITHMIC\" in the "
                              "specification, and the rules allow only \"LINEAR\"\n"),
              std::string::npos)
        << err_.str();
}

TEST_F(CheckMode, AMissingSpecificationIsReported) {
    // The test does not create this directory, so there is no specification to read. That has
    // status 2 like an unexplained failure, and out_ stays empty so that it is not taken for an
    // answer.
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
    // Ends with an opening quote, so the expected text goes on with the slot's name and closes it.
    const std::string sankey_rule =
        ": Sankey flows read from the output of a hierarchical rollup: the '";
    // Deleting the ranges of fields x and y gives four lines, grouped by rule and then by field:
    // fieldMin for x and y, then fieldMax for x and y. A reference to an undefined channel, data
    // set, field or palette has status 1, and its line lists the ids that are defined. With
    // palette 9 and no range on x, the reference comes first and the two field rules follow.
    const struct {
        const char* example;
        // An empty replacement deletes the text, which is how an attribute is taken out.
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
        // A reference that leads nowhere is said once, and no rule that its
        // absence trips is reported (nor any term of the solver's).
        {"scatter",
         {{"label=\"petal_length\" dataId=\"1\"", "label=\"petal_length\" dataId=\"7\""}},
         1,
         "PointMark 'flowers' (id 1) is not drawn: channel 1 of its x slot names data set 7, which the "
         "specification does not define (its data sets: 1 'points')\n",
         ""},
        {"scatter",
         {{"label=\"petal_length\" dataId=\"1\" fieldId=\"1\"", "label=\"petal_length\" dataId=\"1\" fieldId=\"9\""}},
         1,
         "PointMark 'flowers' (id 1) is not drawn: channel 1 of its x slot names field 9, which data set 'points' "
         "does not define (its fields: 1 'x', 2 'y', 3 'species')\n",
         ""},
        {"scatter",
         {{"</numericChannels>", "<numericChannel id=\"8\" label=\"lost\" dataId=\"7\" fieldId=\"1\"/></numericChannels>"}},
         1,
         "channel 8 names data set 7, which the specification does not define (its data sets: 1 'points')\n",
         ""},
        {"scatter",
         {{"colorPaletteId=\"1\"", "colorPaletteId=\"9\""}},
         1,
         "colour channel 3 names colour palette 9, which the specification does not define (its colour palettes: "
         "1 'ECHARTS_DARK')\n",
         ""},
        // Beside it, a rule the rest breaks is still said.
        {"scatter",
         {{"colorPaletteId=\"1\"", "colorPaletteId=\"9\""}, {" fieldMin=\"0\" fieldMax=\"10\"", ""}},
         1,
         "colour channel 3 names colour palette 9, which the specification does not define (its colour palettes: "
         "1 'ECHARTS_DARK')\n"
         "field is missing a fieldMin attribute [field 'x' (id 1) of data set 1]\n"
         "field is missing a fieldMax attribute [field 'x' (id 1) of data set 1]\n",
         ""},
        {"pie",
         {{"<coordinates>POLAR</coordinates>", "<coordinates>CARTESIAN</coordinates>"}},
         2,
         "",
         "it breaks the rule Can't mix coordinate systems [the visualization] \u2014 mark 'sales' (sector) allows "
         "only POLAR: set <coordinates> to POLAR\n"},
        {"energy-sankey",
         {{"name=\"parent\" dataType", "name=\"from\" dataType"}},
         1,
         "flow_source_must_be_parent_column" + sankey_rule +
             "source' channel must be bound to the field named 'parent' (the upper hierarchy level). If 'source' "
             "points at 'id' instead, the flow direction is inverted. Swap 'source' and 'target' so that "
             "source=parent, target=id, z=value. [mark 'energy' (id 1)] \u2014 the slot 'source' reads the field "
             "'from' (channel 'from', id 1); the rule expects the field named 'parent': rename the column 'from' to "
             "'parent' in the data file and in the field's name\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.example);
        // The workspace is removed so that no file of the previous example stays, and because
        // fs::copy with this option does not overwrite; the copy creates the directory again
        // itself.
        fs::remove_all(workspace_);
        fs::copy(examples / c.example, workspace_, fs::copy_options::recursive);
        std::string text;
        {
            std::ifstream in(workspace_ / "specifications.xml");
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        for (const auto& [from, to] : c.edits) {
            // The first occurrence is the one replaced, so an edit needs a text that marks its
            // place: the range ending in fieldMax="10" finds field x, the one ending in
            // fieldMax="5" field y.
            const auto at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        }
        std::ofstream(workspace_ / "specifications.xml") << text;
        std::ostringstream out, err;
        EXPECT_EQ(vexo::builder::run_check(workspace_, out, err), c.status);
        EXPECT_EQ(out.str(), c.out);
        // An empty part would be found in any text, so an empty expectation is checked as
        // equality: nothing may be printed on err.
        if (c.err.empty()) {
            EXPECT_EQ(err.str(), "");
        } else {
            EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        }
    }
}

// examples/bars-count with its bar 400 times: each breaks one of two rules
// whichever channel its open y gets, so both are said for every bar, by
// --check and by --complete, and nothing is left unexamined.
TEST_F(CheckMode, EveryViolationOfManyViolatingMarksIsSaid) {
    const fs::path examples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";
    fs::remove_all(workspace_);
    fs::copy(examples / "bars-count", workspace_, fs::copy_options::recursive);
    std::string text;
    {
        std::ifstream in(workspace_ / "specifications.xml");
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Has to match the bar of the example character for character, as it is searched for and
    // replaced as a whole.
    const std::string bar = R"(<bar id="1" name="sales" x="1" y="UNDEFINED" z="UNDEFINED" color="2" time="UNDEFINED"/>)";
    const auto at = text.find(bar);
    ASSERT_NE(at, std::string::npos);
    // 400 bars make 400 * 399 / 2 = 79800 pairs, well past 5000, so the note on checking per slot
    // is expected as well.
    constexpr int kBars = 400;
    std::string bars;
    // One text per rule, not per bar: the output lists the first rule for bars 1 to 400 and then
    // the second for bars 1 to 400, 800 lines together.
    std::string expected[2];
    for (int i = 1; i <= kBars; ++i) {
        const std::string id = std::to_string(i);
        bars += R"(<bar id=")" + id + R"(" name="sales)" + id +
                R"(" x="1" y="UNDEFINED" z="UNDEFINED" color="2" time="UNDEFINED"/>)";
        const std::string subject = " [mark 'sales" + id + "' (id " + id + ")]\n";
        expected[0] += "bar_Y_shouldnt_be_empty: Bar Y should not be empty !" + subject;
        expected[1] += "bar_Y_shouldnt_use_a_discrete_channel: Bar diagrams are typically used to represent "
                       "categorical data, where each bar corresponds to a distinct category or group. Using a "
                       "discrete channel for the y attribute can lead to misinterpretation of the data, as it may "
                       "suggest distinct categories rather than a continuous measurement." + subject;
    }
    text.replace(at, bar.size(), bars);
    std::ofstream(workspace_ / "specifications.xml") << text;
    const std::string per_slot =
        "vexo-render --check: the marks make more than 5000 pairs, so the rules between two marks were checked "
        "per slot: a violation between two marks names the slot (x, y or z), not the two marks\n";
    EXPECT_EQ(vexo::builder::run_check(workspace_, out_, err_), 1);
    EXPECT_EQ(out_.str(), expected[0] + expected[1]);
    // The note is expected although both rules concern single marks, whereas the 150 consistent
    // marks of the earlier test bring none.
    EXPECT_EQ(err_.str(), per_slot);

    std::ostringstream out, err;
    // run_complete has to give the same violations as the check, on streams of its own so that the
    // comparison sees just its output.
    EXPECT_EQ(vexo::builder::run_complete(workspace_, out, err), 1);
    EXPECT_EQ(out.str(), expected[0] + expected[1]);
    // Cuts the 19 characters of the program and option off the note and puts the other option in
    // front; the rest of the sentence must be the same for both.
    EXPECT_EQ(err.str(), "vexo-render --complete" + per_slot.substr(std::string("vexo-render --check").size()));
    // With status 1 no completed specification may be left in the workspace. rfind(prefix, 0)
    // looks at position 0 alone, so it gives npos for a name that does not start with the prefix.
    for (const auto& entry : fs::directory_iterator(workspace_)) {
        EXPECT_EQ(entry.path().filename().string().rfind("specificationsEnhanced_", 0), std::string::npos)
            << entry.path();
    }
}

}  // namespace
