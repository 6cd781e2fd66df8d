// The answer-set driver end to end: documents as facts, the rule programs
// on small fact bases, and the explanation of failures.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <functional>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "vexo/asp/_rulebank.hpp"
#include "vexo/asp/aspdriver.hpp"
#include "vexo/asp/aspkernel.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/models/chartdoc.hpp"
#include "vexo/xml/reader.hpp"

namespace {

using namespace vexo::asp;
using namespace vexo::models;

template <class T>
std::shared_ptr<T> make(typename T::Init init) {
    return std::make_shared<T>(init);
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '%') out.insert(line);
    }
    return out;
}

std::string sample_facts() {
    return get_rule_content("test.lp");
}

std::string without(std::string facts, const std::string& fact) {
    const auto pos = facts.find(fact);
    EXPECT_NE(pos, std::string::npos) << fact;
    if (pos != std::string::npos) facts.erase(pos, fact.size());
    return facts;
}

// The facts without the lines that mention `needle`.
std::string without_lines_with(const std::string& facts, const std::string& needle) {
    std::string out;
    std::istringstream in(facts);
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) == std::string::npos) out += line + "\n";
    }
    return out;
}

std::set<std::string> shown_of(const CheckResult& result) {
    std::set<std::string> out;
    for (const auto& symbol : result.shown) out.insert(symbol.to_string());
    return out;
}

// The document of the sample fact base: one raw data source with two
// fields, a palette, two channels and a point mark.
ChartDoc sample_document() {
    auto longitude = make<Field>({.id = 1,
                                  .name = "longitude",
                                  .unit = "deg",
                                  .data_type = DataType::FLOAT,
                                  .field_min = Number(-180),
                                  .field_max = Number(180),
                                  .distinct_count = 1000});
    auto temperature = make<Field>({.id = 2,
                                    .name = "temperature",
                                    .unit = "C",
                                    .data_type = DataType::FLOAT,
                                    .field_min = Number(-40),
                                    .field_max = Number(50),
                                    .distinct_count = 500});
    auto data = make<RawData>(
        {.id = 1,
         .name = "weather",
         .rows = 1000,
         .fields = {longitude, temperature},
         .file = FileDescription({.format = FileFormat::CSV, .location = "/data/weather.csv"})});
    return ChartDoc({
        .coordinates = Coordinates::CARTESIAN,
        .datas = {data},
        .color_palettes = {make<ColorPalette>({.id = 1,
                                               .name = ColorPaletteName::VIRIDIS_STD,
                                               .type = ColorPaletteCategory::SEQUENTIAL,
                                               .size = 256})},
        .channels = ChannelGroup({
            .numeric_channels = {make<NumericChannel>(
                {.id = 1, .label = "X axis", .dataId = 1, .fieldId = 1, .boundMin = -180, .boundMax = 180})},
            .color_channels = {make<ColorChannel>({.id = 1,
                                                   .label = "Color by temp",
                                                   .dataId = 1,
                                                   .fieldId = 2,
                                                   .boundMin = -40,
                                                   .boundMax = 50,
                                                   .colorPaletteId = 1})},
        }),
        .marks = {make<PointMark>({.id = 1, .name = "Scatter", .x = 1, .color = 1})},
    });
}

// ---- the sample fact base ------------------------------------------------------

TEST(CheckSample, IsConsistentAndShowsTheChannelsItUses) {
    const CheckResult result = check_facts(sample_facts());
    ASSERT_EQ(result.status, CheckStatus::Consistent);
    EXPECT_TRUE(result.violations.empty());
    const auto shown = shown_of(result);
    for (const char* atom :
         {"channel(nch1,numeric)", "channel(nch1)", "channel(cch1,color)", "channel(cch1)",
          "colorPalette(cp1)", "mark(\"scatter\",point)", "attribute(viz_1,coordinates,\"CARTESIAN\")",
          "attribute(mark(\"scatter\",point),x,channel(nch1,numeric))",
          "attribute(channel(nch1,numeric),scaleType,\"LINEAR\")",
          "attribute(channel(nch1,numeric),discrete,0)"}) {
        EXPECT_EQ(shown.count(atom), 1u) << atom;
    }
    std::int64_t weights = 0;
    for (const auto& symbol : result.shown) {
        const std::string text = symbol.to_string();
        EXPECT_NE(text.rfind("violation(", 0), 0u) << text;
        EXPECT_EQ(text.find("generated(channel(nch1"), std::string::npos) << text;
        EXPECT_EQ(text.find("generated(channel(cch1"), std::string::npos) << text;
        if (symbol.match("warning_", 3)) weights += symbol.arguments()[2].number();
    }
    // A channel the solver put into a slot is shown as generated.
    bool generated_empty = false;
    for (const auto& text : shown) generated_empty |= text.rfind("generated(channel(empty_", 0) == 0;
    EXPECT_TRUE(generated_empty);
    // A weight-0 warning is still shown, and the cost is the shown weights.
    EXPECT_EQ(shown.count("warning_(avoid_empty_field,shape,0)"), 1u);
    ASSERT_EQ(result.cost.size(), 1u);
    EXPECT_EQ(result.cost[0], weights);
}

// Checks on two threads at once give the answer of a check alone, round
// after round: the solver keeps the functions of a ground call in one place
// for the whole process, so grounding one check must not drop the @-calls
// of another ("function 'contains' not found" and a smaller answer set).
// examples/bars-mean: its bar's rules call @contains on the y channel's label.
TEST(CheckSample, ChecksOnTwoThreadsGiveTheAnswerOfACheckAlone) {
    const auto spec = std::filesystem::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" /
                      "bars-mean" / "specifications.xml";
    const std::string facts = encode_facts(vexo::xml::load_chartdoc_file(spec));
    const CheckResult alone = check_facts(facts);
    const auto alone_shown = shown_of(alone);
    ASSERT_EQ(alone.status, CheckStatus::Consistent);
    constexpr int kRounds = 12;
    std::vector<std::string> differences[2];
    auto rounds = [&](std::vector<std::string>& out) {
        for (int round = 0; round < kRounds; ++round) {
            const CheckResult result = check_facts(facts);
            if (result.status != alone.status || result.violations != alone.violations ||
                result.cost != alone.cost || shown_of(result) != alone_shown)
                out.push_back("round " + std::to_string(round) + ": " + std::to_string(result.shown.size()) +
                              " atoms instead of " + std::to_string(alone.shown.size()));
        }
    };
    std::thread first(rounds, std::ref(differences[0]));
    std::thread second(rounds, std::ref(differences[1]));
    first.join();
    second.join();
    for (const auto& out : differences)
        for (const auto& difference : out) ADD_FAILURE() << difference;
}

// What the solver has to say goes to vexo's logger "vexo.asp.solver", not
// to standard error.
TEST(CheckSample, SolverMessagesGoToTheLogger) {
    vexo::logging::ScopedCapture capture("vexo.asp.solver", vexo::logging::DEBUG);
    testing::internal::CaptureStderr();
    check_facts("p(1+a).\n#show p/1.\n");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("operation undefined"), std::string::npos) << printed;
    bool logged = false;
    for (const auto& record : capture->records()) logged |= record.message.find("operation undefined") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(CheckSample, ADataSourceLackingOnlyItsIdGivesExactlyThatViolation) {
    const CheckResult result = check_facts(without(sample_facts(), "attribute(rd(1),id,\"1\")."));
    ASSERT_EQ(result.status, CheckStatus::Violations);
    EXPECT_EQ(result.violations,
              (std::vector<Violation>{{"Data is missing an id", "Data is missing an id", "rd(1)"}}));
}

// ---- rule programs on small variations of the sample --------------------------------

constexpr const char* kLatitude = R"(
attribute(rd(1),field,f(1,3)).
field(f(1,3)).
attribute(f(1,3),id,"3"). attribute(f(1,3),name,"latitude"). attribute(f(1,3),unit,"deg").
attribute(f(1,3),dataType,"FLOAT"). attribute(f(1,3),fieldMin,"-90"). attribute(f(1,3),fieldMax,"90").
attribute(f(1,3),distinctCount,800).
channel(nch3,numeric). original(channel(nch3,numeric)).
attribute(channel(nch3,numeric),label,"Y axis").
attribute(channel(nch3,numeric),dataId,rd(1)). attribute(channel(nch3,numeric),fieldId,f(1,3)).
attribute(channel(nch3,numeric),boundMin,"-90"). attribute(channel(nch3,numeric),boundMax,"90").
)";

constexpr const char* kCity = R"(
attribute(rd(1),field,f(1,3)).
field(f(1,3)).
attribute(f(1,3),id,"3"). attribute(f(1,3),name,"city"). attribute(f(1,3),unit,"").
attribute(f(1,3),dataType,"STRING"). attribute(f(1,3),fieldMin,"0"). attribute(f(1,3),fieldMax,"0").
attribute(f(1,3),distinctCount,12).
channel(nch3,numeric). original(channel(nch3,numeric)).
attribute(channel(nch3,numeric),dataId,rd(1)). attribute(channel(nch3,numeric),fieldId,f(1,3)).
channel(cch3,color). original(channel(cch3,color)).
attribute(channel(cch3,color),dataId,rd(1)). attribute(channel(cch3,color),fieldId,f(1,3)).
)";

const std::string kScatterPoint = "mark(\"scatter\",point).";
const std::string kScatterX = "attribute(mark(\"scatter\"),x,channel(nch1,numeric)).";
const std::string kCartesian = "attribute(viz_1,coordinates,\"CARTESIAN\").";

struct RuleCase {
    const char* name;
    std::string facts;
    CheckStatus status;
    std::vector<Violation> violations = {};  // exactly these
    std::vector<std::string> shown = {};     // shown atoms required
    std::vector<std::string> hidden = {};    // shown atoms that must be absent
    std::vector<Violation> hard = {};        // exactly these hard rules, when unexplained
};

std::vector<RuleCase> rule_cases() {
    const std::string sample = sample_facts();
    return {
        {"raw data without the data class",
         sample +
             "rawData(rd(4)). attribute(rd(4),dataLocation,\"a.csv\"). attribute(rd(4),fileFormat,\"CSV\").",
         CheckStatus::Violations,
         {{"rawData exist but does not inherit the data class",
           "rawData exist but does not inherit the data class", "rd(4)"}}},
        {"every missing attribute is named, not only the first",
         without(without(without(sample, "attribute(f(1,2),distinctCount,500)."),
                         "attribute(f(1,1),unit,\"deg\")."),
                 "attribute(rd(1),rows,1000)."),
         CheckStatus::Violations,
         {{"field is missing an unit attribute", "field is missing an unit attribute", "f(1,1)"},
          {"field is missing a distinctCount attribute", "field is missing a distinctCount attribute",
           "f(1,2)"},
          {"Data is missing a rows attribute", "Data is missing a rows attribute", "rd(1)"}}},
        {"field without distinct count",
         without(sample, "attribute(f(1,2),distinctCount,500)."),
         CheckStatus::Violations,
         {{"field is missing a distinctCount attribute", "field is missing a distinctCount attribute",
           "f(1,2)"}}},
        {"palette without name",
         without(sample, "attribute(colorPalette(cp1),name,\"VIRIDIS_STD\")."),
         CheckStatus::Violations,
         {{"Color Palette is missing a name",
           "A color palette should have a name to identify it. This name helps users understand the theme or "
           "purpose of the color palette, making it easier to select the appropriate one for their "
           "visualization "
           "needs.",
           "cp1"}}},
        {"palette without type takes the built-in's type",
         without(sample, "attribute(colorPalette(cp1),type,\"SEQUENTIAL\")."),
         CheckStatus::Consistent,
         {},
         {"attribute(colorPalette(cp1),type,\"SEQUENTIAL\")"}},
        {"geo: longitude on x, latitude on y",
         without(sample, kCartesian) + kLatitude +
             "attribute(viz_1,coordinates,\"GEO\"). attribute(mark(\"scatter\"),y,channel(nch3,numeric)).",
         CheckStatus::Consistent,
         {},
         {"attribute(viz_1,coordinates,\"GEO\")"}},
        {"geo: latitude on x",
         without(without(sample, kCartesian), kScatterX) + kLatitude +
             "attribute(viz_1,coordinates,\"GEO\"). attribute(mark(\"scatter\"),x,channel(nch3,numeric)). "
             "attribute(mark(\"scatter\"),z,channel(nch1,numeric)).",
         CheckStatus::Violations,
         {{"geo_x_must_be_longitude",
           "When the coordinate system is GEO and the dataset contains both longitude "
           "and latitude fields, the x channel must use the longitude field. The standard "
           "geographic convention is x=longitude (east-west) and y=latitude "
           "(north-south). Swapping them causes deck.gl to receive invalid latitude "
           "values outside the -90 to 90 range.",
           "mark(\"scatter\",point)"}}},
        {"a logarithmic scale is refused by a hard rule",
         sample + "attribute(channel(nch1,numeric),scaleType,\"LOGARITHMIC\").",
         CheckStatus::Unexplained,
         {},
         {},
         {},
         {{"Channel have duplicated attributes", "Channel have duplicated attributes",
           "channel(nch1,numeric)",
           "its scaleType is \"LOGARITHMIC\" in the specification, and the rules allow only \"LINEAR\""}}},
        {"polar coordinates for a point mark",
         without(sample, kCartesian) + "attribute(viz_1,coordinates,\"POLAR\").",
         CheckStatus::Unexplained,
         {},
         {},
         {},
         {{"Can't mix coordinate systems", "Can't mix coordinate systems", "viz(viz_1)",
           "mark 'scatter' (point) allows only CARTESIAN or GEO: set <coordinates> to CARTESIAN or GEO"}}},
        {"a sector in cartesian coordinates",
         without_lines_with(sample, "\"scatter\"") + kCity +
             "mark(\"pie\"). mark(\"pie\",sector). attribute(mark(\"pie\"),x,channel(nch3,numeric)). "
             "attribute(mark(\"pie\"),color,channel(cch3,color)).",
         CheckStatus::Unexplained,
         {},
         {},
         {},
         {{"Can't mix coordinate systems", "Can't mix coordinate systems", "viz(viz_1)",
           "mark 'pie' (sector) allows only POLAR: set <coordinates> to POLAR"}}},
        {"a hard rule beside a relaxable one: both are named",
         without(without(sample, kCartesian), "attribute(f(1,2),distinctCount,500).") +
             "attribute(viz_1,coordinates,\"POLAR\").",
         CheckStatus::Unexplained,
         {{"field is missing a distinctCount attribute", "field is missing a distinctCount attribute",
           "f(1,2)"}},
         {},
         {},
         {{"Can't mix coordinate systems", "Can't mix coordinate systems", "viz(viz_1)",
           "mark 'scatter' (point) allows only CARTESIAN or GEO: set <coordinates> to CARTESIAN or GEO"}}},
        {"a choropleth without geometry",
         without(sample, kScatterPoint) + "mark(\"scatter\",choropleth).",
         CheckStatus::Unexplained,
         {},
         {},
         {},
         {{"Choropleth must not be used without geo coordinates",
           "Choropleth must not be used without geo coordinates", "viz(viz_1)"},
          {"Choropleth is missing a 'geometry' attribute", "Choropleth is missing a 'geometry' attribute",
           "mark(\"scatter\",choropleth)"}}},
        {"a sector alone gets polar coordinates",
         without_lines_with(without(sample, kCartesian), "\"scatter\"") + kCity +
             "mark(\"pie\"). mark(\"pie\",sector). attribute(mark(\"pie\"),x,channel(nch3,numeric)). "
             "attribute(mark(\"pie\"),color,channel(cch3,color)).",
         CheckStatus::Consistent,
         {},
         {"attribute(viz_1,coordinates,\"POLAR\")", "warning_(mark_type_sector,mark(\"pie\",sector),3)",
          "attribute(channel(cch3,color),colorPaletteId,colorPalette(cp1031))",
          "attribute(channel(nch3,numeric),label,\"city\")", "attribute(mark(\"pie\",sector),donut,0)"},
         {"attribute(viz_1,coordinates,\"CARTESIAN\")"}},
        {"an excluded slot ends with the empty channel",
         sample + "attribute(mark(\"scatter\"),y,undesired).",
         CheckStatus::Consistent,
         {},
         {"attribute(mark(\"scatter\",point),y,channel(empty_nch,numeric))",
          "attribute(mark(\"scatter\",point),y,undesired)"},
         {"attribute(mark(\"scatter\",point),y,channel(nch1,numeric))"}},
        {"an untyped channel gets one type and its attributes",
         sample + "channel(ch7). original(channel(ch7)). attribute(channel(ch7),label,\"Seven\"). "
                  "attribute(channel(ch7),dataId,rd(1)). attribute(channel(ch7),fieldId,f(1,2)). "
                  "attribute(channel(ch7),boundMin,\"-40\"). attribute(channel(ch7),boundMax,\"50\"). "
                  "attribute(mark(\"scatter\"),size,channel(ch7,numeric)).",
         CheckStatus::Consistent,
         {},
         {"attribute(channel(ch7,numeric),label,\"Seven\")", "channel(ch7,numeric)", "channel(ch7)"},
         {"attribute(channel(ch7,color),label,\"Seven\")", "attribute(channel(ch7,shape),label,\"Seven\")",
          "generated(channel(ch7,numeric))"}},
        {"a uniform grid gets its default settings",
         sample + "mark(\"grid\"). mark(\"grid\",unigrid). attribute(mark(\"grid\"),resolution,50).",
         CheckStatus::Consistent,
         {},
         {"attribute(mark(\"grid\",unigrid),resolution,50)", "attribute(mark(\"grid\",unigrid),radius,8)",
          "attribute(mark(\"grid\",unigrid),influence,10)"},
         {"attribute(mark(\"grid\",unigrid),resolution,30)"}},
        {"a contour refuses an interpolation it does not offer",
         sample + "mark(\"iso\"). mark(\"iso\",contour). attribute(mark(\"iso\"),interpolation,\"SHEPARD\").",
         CheckStatus::Unexplained,
         {},
         {},
         {},
         {{"Mark have duplicated attributes", "Mark have duplicated attributes", "mark(\"iso\",contour)",
           "its interpolation is \"SHEPARD\" in the specification, and the rules allow only \"NONE\""}}},
        {"a text mark without categories needs one row",
         sample + "mark(\"t\"). mark(\"t\",text). attribute(mark(\"t\"),x,undesired). "
                  "attribute(mark(\"t\"),y,undesired). attribute(mark(\"t\"),z,undesired).",
         CheckStatus::Violations,
         {{"text_single_value_one_row",
           "When using a text mark without any category (both X and Y are empty) to "
           "display a single value, the data source must have exactly one row.",
           "mark(\"t\",text)"}}},
        {"an upper band needs a lower band",
         sample + "mark(\"l\"). mark(\"l\",line). attribute(mark(\"l\"),upper_y,channel(nch1,numeric)).",
         CheckStatus::Violations,
         {{"line_band_requires_both",
           "If an upper_y band is specified, a lower_y band must also be specified, and "
           "vice versa.",
           "mark(\"l\",line)"}}},
        {"a 2D mark beside a 3D mark",
         sample + "attribute(mark(\"scatter\"),z,undesired). mark(\"cloud\"). mark(\"cloud\",point). "
                  "attribute(mark(\"cloud\"),z,channel(nch1,numeric)).",
         CheckStatus::Violations,
         {{"two_marks_mix_2D_3D",
           "For x,y,z you can't mix marks (at least in the same visualization) involving "
           "channel associated to those axes that are not both either 2D or 3D.",
           "marks(\"scatter\",\"cloud\")"}}},
        {"exclusions and suggestions are weighted",
         sample + "exclusion_markType(point,\"*\"). concept(bar). concept(weather).",
         CheckStatus::Consistent,
         {},
         {"warning_(exclusion_markType,mark(\"scatter\",point),80)", "suggested_mark(bar)",
          "warning_(suggested_mark_not_used,bar,50)", "concept(weather)"},
         {"suggested_mark(weather)"}},
    };
}

// A sector among marks that allow no polar system (a point mark, a flow)
// is drawn as a chart of its own beside theirs, so their cartesian system
// suits it: no hard rule fails on it, as `--out` draws it; beside a
// partition, which allows polar coordinates, it keeps them.
TEST(CheckRules, ASectorAmongCartesianMarksTakesTheirSystem) {
    const std::string sample = sample_facts();
    const std::string pie = "mark(\"pie\"). mark(\"pie\",sector). attribute(mark(\"pie\"),color,channel(cch3,color)).";
    for (const auto& [name, facts, system] :
         {std::tuple{"beside a point mark", without(sample, kCartesian) + kCity + pie, "CARTESIAN"},
          std::tuple{"beside a flow", without_lines_with(without(sample, kCartesian), "\"scatter\"") + kCity + pie +
                                          " mark(\"f\"). mark(\"f\",flow).",
                     "CARTESIAN"},
          std::tuple{"given cartesian beside a point mark", sample + kCity + pie, "CARTESIAN"}}) {
        SCOPED_TRACE(name);
        const CheckResult result = check_facts(facts);
        std::string hard;
        for (const auto& v : result.hard_violations) hard += v.id + " [" + v.subject + "]\n";
        EXPECT_NE(result.status, CheckStatus::Unexplained) << hard;
        EXPECT_TRUE(result.hard_violations.empty()) << hard;
        if (result.status == CheckStatus::Consistent) {
            EXPECT_EQ(shown_of(result).count(fmt::format("attribute(viz_1,coordinates,\"{}\")", system)), 1u);
        }
    }
}

TEST(CheckRules, SmallFactBases) {
    for (const auto& c : rule_cases()) {
        SCOPED_TRACE(c.name);
        const CheckResult result = check_facts(c.facts);
        std::string reported;
        for (const auto& v : result.violations) reported += v.id + " [" + v.subject + "]\n";
        for (const auto& v : result.hard_violations) reported += "hard " + v.id + " [" + v.subject + "]\n";
        ASSERT_EQ(result.status, c.status) << reported;
        EXPECT_EQ(result.violations, c.violations) << reported;
        EXPECT_EQ(result.hard_violations, c.hard) << reported;
        const auto shown = shown_of(result);
        for (const auto& atom : c.shown) EXPECT_EQ(shown.count(atom), 1u) << atom;
        for (const auto& atom : c.hidden) EXPECT_EQ(shown.count(atom), 0u) << atom;
    }
}

TEST(CheckRules, AnUntypedMarkGetsExactlyOneImplementedType) {
    const CheckResult result = check_facts(without(sample_facts(), kScatterPoint));
    ASSERT_EQ(result.status, CheckStatus::Consistent);
    std::vector<std::string> types;
    for (const auto& symbol : result.shown) {
        if (symbol.match("mark", 2)) types.emplace_back(symbol.arguments()[1].name());
    }
    ASSERT_EQ(types.size(), 1u);
    EXPECT_NE(types[0], "not_implemented_yet");
}

// ---- documents of many marks and many fields ---------------------------------------------

// A document shape: `marks` point marks over one data set of `fields`
// fields ("x", "y", a discrete "species", then "c4"...), reading two numeric
// channels and a colour channel, with one departure from that plan.
enum class Twist {
    None,
    ZOnEveryThirdMark,     // marks 1, 4, 7... read a field on z, the others none: 2D beside 3D
    DiscreteXOnLastMark,   // the last mark's x reads "species": discrete beside continuous
    FieldWithoutCount,     // the last field lacks its distinct count
    LogarithmicScale,      // a channel the rules allow only linear: a hard rule fails
    SlotsLeftOpen,         // the marks name no channels, the rules choose them
    UpperBandOnEveryMark,  // every mark is a line with an upper band and no lower one
    SharedOpenChannels,    // marks 1, 3, 5... are bars, each reading on x a channel whose field the rules
                           // choose, which the histogram after it reads on x as well: the bar wants it
                           // discrete, the histogram continuous
};

struct DocShape {
    int marks;
    int fields;
    Twist twist = Twist::None;
};

std::string shape_facts(const DocShape& shape) {
    std::ostringstream f;
    f << "viz(viz_1).\nattribute(viz_1,coordinates,\"CARTESIAN\").\n";
    f << "data(rd(1)).\nrawData(rd(1)).\nattribute(rd(1),id,\"1\").\nattribute(rd(1),name,\"points\").\n";
    for (int i = 1; i <= shape.fields; ++i) f << "attribute(rd(1),field,f(1," << i << ")).\n";
    f << "attribute(rd(1),rows,3).\nattribute(rd(1),dataLocation,\"data/points.csv\").\n"
         "attribute(rd(1),fileFormat,\"CSV\").\n";
    for (int i = 1; i <= shape.fields; ++i) {
        const std::string field = "f(1," + std::to_string(i) + ")";
        const std::string name = i == 1 ? "x" : i == 2 ? "y" : i == 3 ? "species" : "c" + std::to_string(i);
        f << "field(" << field << ").\nattribute(" << field << ",id,\"" << i << "\").\n"
          << "attribute(" << field << ",name,\"" << name << "\").\nattribute(" << field << ",unit,\"\").\n"
          << "attribute(" << field << ",dataType,\"" << (i == 3 ? "STRING" : "FLOAT") << "\").\n"
          << "attribute(" << field << ",fieldMin,\"0\").\nattribute(" << field << ",fieldMax,\"" << i << "\").\n";
        if (!(shape.twist == Twist::FieldWithoutCount && i == shape.fields))
            f << "attribute(" << field << ",distinctCount,3).\n";
    }
    f << "colorPalette(cp1).\noriginal(colorPalette(cp1)).\nattribute(colorPalette(cp1),id,\"1\").\n"
         "attribute(colorPalette(cp1),type,\"QUALITATIVE\").\nattribute(colorPalette(cp1),name,\"TABLEAU_20\").\n";
    // A channel of the data set's field `field`; of a field the rules choose for 0.
    const auto channel = [&f](const std::string& term, int id, int field, const std::string& extra) {
        f << "channel(" << term << ").\noriginal(channel(" << term << ")).\n"
          << "attribute(channel(" << term << "),id,\"" << id << "\").\n"
          << "attribute(channel(" << term << "),dataId,rd(1)).\n";
        if (field > 0) f << "attribute(channel(" << term << "),fieldId,f(1," << field << ")).\n";
        f << extra;
    };
    channel("nch1,numeric", 1, 1,
            shape.twist == Twist::LogarithmicScale ? "attribute(channel(nch1,numeric),scaleType,\"LOGARITHMIC\").\n" : "");
    channel("nch2,numeric", 2, 2, "");
    channel("nch4,numeric", 4, 3, "");
    channel("cch3,color", 3, 3,
            "attribute(channel(cch3,color),discrete,1).\n"
            "attribute(channel(cch3,color),colorPaletteId,colorPalette(cp1)).\n");
    for (int i = 1; i <= shape.marks; ++i) {
        const std::string mark = "mark(\"m" + std::to_string(i) + "\")";
        const bool line = shape.twist == Twist::UpperBandOnEveryMark;
        if (shape.twist == Twist::SharedOpenChannels) {
            const std::string open = "nch" + std::to_string(10 + (i + 1) / 2) + ",numeric";
            if (i % 2 == 1) channel(open, 10 + (i + 1) / 2, 0, "");
            f << mark << ".\noriginal(" << mark << ").\nmark(\"m" << i << "\"," << (i % 2 == 1 ? "bar" : "histogram")
              << ").\nattribute(" << mark << ",x,channel(" << open << ")).\n";
            continue;
        }
        f << mark << ".\noriginal(" << mark << ").\nmark(\"m" << i << "\"," << (line ? "line" : "point") << ").\n";
        if (line) f << "attribute(" << mark << ",upper_y,channel(nch2,numeric)).\n";
        if (shape.twist == Twist::SlotsLeftOpen) continue;
        const bool discrete_x = shape.twist == Twist::DiscreteXOnLastMark && i == shape.marks;
        f << "attribute(" << mark << ",x,channel(" << (discrete_x ? "nch4" : "nch1") << ",numeric)).\n"
          << "attribute(" << mark << ",y,channel(nch2,numeric)).\n"
          << "attribute(" << mark << ",color,channel(cch3,color)).\n";
        if (shape.twist == Twist::ZOnEveryThirdMark) {
            f << "attribute(" << mark << ",z," << (i % 3 == 1 ? "channel(nch2,numeric)" : "undesired") << ").\n";
        }
    }
    f << "space(s(1)).\n";
    return f.str();
}

std::string shape_name(const DocShape& shape) {
    return std::to_string(shape.marks) + " marks, " + std::to_string(shape.fields) + " fields, twist " +
           std::to_string(static_cast<int>(shape.twist));
}

// The straightforward solve: every rule as the programs write it, grounded
// at once, one optimising solve with every relaxation assumed false; its
// last answer set. `finished` when that search ends within
// kBranchAndBoundConflicts; otherwise the optimum's cost is sought by
// unsatisfiable cores.
struct WholeProgram {
    bool satisfiable = false;
    bool finished = false;
    std::set<std::string> shown;
    std::vector<std::int64_t> cost;
};

// A control holding every rule as written, grounded at once with the facts.
Clingo::Control grounded_as_written(const std::string& facts) {
    Clingo::Control ctl = create_control(1, false);
    load_rules(ctl);
    ctl.add("base", {}, facts.c_str());
    std::vector<Clingo::Part> parts = {{"base", {}}};
    for (const auto& name : RULE_FILES()) parts.emplace_back(name.c_str(), Clingo::SymbolSpan{});
    ground_with_context(ctl, Clingo::PartSpan{parts.data(), parts.size()});
    return ctl;
}

WholeProgram solve_whole_program(const std::string& facts) {
    Clingo::Control ctl = grounded_as_written(facts);
    const auto literals = to_symbolic_literals(collect_assumptions(ctl).assumptions);
    WholeProgram out;
    ctl.configuration()["solve"]["solve_limit"] = std::to_string(kBranchAndBoundConflicts).c_str();
    for (const char* strategy : {"bb", "usc"}) {
        ctl.configuration()["solver"]["opt_strategy"] = strategy;
        auto handle =
            ctl.solve(Clingo::SymbolicLiteralSpan{literals.data(), literals.size()}, nullptr, false, true);
        for (const auto& model : handle) {
            out.shown.clear();
            for (const auto symbol : model.symbols(Clingo::ShowType::Shown)) out.shown.insert(symbol.to_string());
            out.cost = model.cost();
        }
        const Clingo::SolveResult result = handle.get();
        out.satisfiable = result.is_satisfiable();
        out.finished = result.is_exhausted();
        if (out.finished) return out;
        ctl.configuration()["solve"]["solve_limit"] = "umax,umax";
    }
    return out;
}

// The violations of the straightforward search: every rule as written,
// grounded at once, and every question of the bisection (does an answer set
// hold these relaxations assumed false?) put to the solver in a call of
// its own; one line per violation, in the order of the atom table.
std::string violations_asked_one_by_one(const std::string& facts) {
    Clingo::Control ctl = grounded_as_written(facts);
    const std::vector<Assumption> candidates = collect_assumptions(ctl).assumptions;
    for (const auto& candidate : candidates) ctl.assign_external(candidate.first, Clingo::TruthValue::Free);
    ctl.configuration()["solve"]["opt_mode"] = "ignore";
    ctl.configuration()["solve"]["models"] = "1";
    ctl.configuration()["solve"]["solve_limit"] = std::to_string(kTestConflicts).c_str();
    const auto fails = [&ctl](const std::vector<Assumption>& assumed) {
        const auto literals = to_symbolic_literals(assumed);
        return ctl.solve(Clingo::SymbolicLiteralSpan{literals.data(), literals.size()}, nullptr, false, false)
            .get()
            .is_unsatisfiable();
    };
    const auto joined = [](std::vector<Assumption> a, const std::vector<Assumption>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // QuickXplain: a smallest subset of `in` that fails with `background`.
    std::function<std::vector<Assumption>(const std::vector<Assumption>&, bool, const std::vector<Assumption>&)>
        smallest = [&](const std::vector<Assumption>& background, bool grew, const std::vector<Assumption>& in) {
            if (grew && fails(background)) return std::vector<Assumption>{};
            if (in.size() == 1) return in;
            const std::vector<Assumption> first(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(in.size() / 2));
            const std::vector<Assumption> second(in.begin() + static_cast<std::ptrdiff_t>(in.size() / 2), in.end());
            const std::vector<Assumption> kept_second = smallest(joined(background, first), true, second);
            return joined(smallest(joined(background, kept_second), !kept_second.empty(), first), kept_second);
        };
    std::set<std::string> found;
    std::vector<Assumption> remaining;
    for (const auto& candidate : candidates) {
        auto atom = ctl.symbolic_atoms().find(Clingo::Function("relaxable_violation", candidate.first.arguments()));
        if (atom != ctl.symbolic_atoms().end() && atom->is_fact()) {
            found.insert(candidate.first.to_string());
        } else {
            remaining.push_back(candidate);
        }
    }
    while (!remaining.empty() && fails(remaining)) {
        const std::vector<Assumption> group = smallest({}, false, remaining);
        for (const auto& member : group) found.insert(member.first.to_string());
        std::erase_if(remaining, [&found](const Assumption& a) { return found.count(a.first.to_string()) != 0; });
    }
    std::string text;
    for (const auto& candidate : candidates) {
        if (found.count(candidate.first.to_string()) == 0) continue;
        const auto arguments = candidate.first.arguments();
        text += std::string(arguments[0].string()) + " [" + arguments[1].to_string() + "]\n";
    }
    return text;
}

std::string violations_text(const CheckResult& result) {
    std::string text;
    for (const auto& v : result.violations) text += v.id + " [" + v.subject + "]\n";
    for (const auto& v : result.hard_violations) text += "hard " + v.id + " [" + v.subject + "] " + v.hint + "\n";
    return text;
}

// The violations that a shape of many makes by construction, sorted: every
// flat mark beside every deep one, every line without its lower band.
std::set<std::string> violations_by_construction(const DocShape& shape) {
    std::set<std::string> out;
    for (int i = 1; i <= shape.marks; ++i) {
        const std::string mark = "\"m" + std::to_string(i) + "\"";
        if (shape.twist == Twist::UpperBandOnEveryMark) out.insert("line_band_requires_both [mark(" + mark + ",line)]");
        if (shape.twist == Twist::SharedOpenChannels) {
            out.insert(i % 2 == 1 ? "bar_X_shouldnt_use_a_continuous_channel [mark(" + mark + ",bar)]"
                                  : "histogram_X_shouldnt_use_a_discrete_channel [mark(" + mark + ",histogram)]");
        }
        if (shape.twist != Twist::ZOnEveryThirdMark || i % 3 == 1) continue;
        for (int deep = 1; deep <= shape.marks; deep += 3)
            out.insert("two_marks_mix_2D_3D [marks(" + mark + ",\"m" + std::to_string(deep) + "\")]");
    }
    return out;
}

std::set<std::string> lines_in(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

// The check (does an answer set exist, which violations explain its
// absence) and the completion over a table of shapes give what the rules
// as written give: the same status and violations, in the same order, as
// the completion's own search over the rules as written and, for up to a
// few dozen violations, as the straightforward search that puts every
// question to the solver; past that, the violations the shape makes; and,
// where the straightforward solve ends within its bound, the same answer
// set (as written, within kPairsInRules) or else one of the same cost.
TEST(CheckAtScale, AnswersAreThoseOfTheRulesAsWritten) {
    const std::vector<DocShape> shapes = {
        {1, 3},
        {2, 3},
        {7, 3},
        {12, 3},
        {1, 40},
        {2, 20},
        {5, 3, Twist::ZOnEveryThirdMark},
        {7, 8, Twist::ZOnEveryThirdMark},
        {4, 3, Twist::DiscreteXOnLastMark},
        {3, 12, Twist::FieldWithoutCount},
        {3, 3, Twist::LogarithmicScale},
        {2, 3, Twist::SlotsLeftOpen},
        {4, 12, Twist::SlotsLeftOpen},
        {6, 3, Twist::UpperBandOnEveryMark},
        {12, 3, Twist::ZOnEveryThirdMark},        // 32 violations between two marks
        {30, 3, Twist::ZOnEveryThirdMark},        // 200
        {200, 3, Twist::UpperBandOnEveryMark},    // 200 of one mark each
        {4, 3, Twist::SharedOpenChannels},        // violations that join two marks' checks
        {6, 3, Twist::SharedOpenChannels},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape_name(shape));
        const std::string facts = shape_facts(shape);
        const CheckResult check = check_facts(facts, {.optimal_model = false});
        const CheckResult complete = check_facts(facts);
        EXPECT_FALSE(check.work.rules_as_written);
        ASSERT_EQ(check.status, complete.status) << violations_text(check) << "--\n" << violations_text(complete);
        EXPECT_EQ(violations_text(check), violations_text(complete));
        if (check.status == CheckStatus::Violations && check.violations.size() <= 40) {
            EXPECT_EQ(violations_text(check), violations_asked_one_by_one(facts));
        }
        if (shape.twist == Twist::ZOnEveryThirdMark || shape.twist == Twist::UpperBandOnEveryMark ||
            shape.twist == Twist::SharedOpenChannels) {
            EXPECT_EQ(lines_in(violations_text(check)), violations_by_construction(shape));
        }
        if (complete.status != CheckStatus::Consistent) continue;
        const WholeProgram whole = solve_whole_program(facts);
        ASSERT_TRUE(whole.satisfiable);
        EXPECT_EQ(complete.cost, whole.cost);
        if (complete.work.rules_as_written && whole.finished) {
            EXPECT_EQ(shown_of(complete), whole.shown);
        }
    }
    // Past kPairsInRules (in the equivalent forms) a field that no channel
    // reads costs nothing, as in the whole program of few fields.
    const CheckResult wide = check_facts(shape_facts({1, 420}));
    ASSERT_EQ(wide.status, CheckStatus::Consistent);
    EXPECT_FALSE(wide.work.rules_as_written);
    EXPECT_EQ(wide.cost, solve_whole_program(shape_facts({1, 40})).cost);
}

// Past kMarkPairs pairs of marks the rules between two marks hold per slot:
// the same status as a few marks of the same shape, a completion whose cost
// grows with the marks as it does for few, and a violation between two
// marks named by its slot.
TEST(CheckAtScale, ManyMarksAreCheckedPerSlot) {
    const int many = 120;  // 7140 pairs
    ASSERT_GT(many * (many - 1) / 2, kMarkPairs);
    const auto cost_of = [](int marks) {
        const CheckResult result = check_facts(shape_facts({marks, 3}));
        EXPECT_EQ(result.status, CheckStatus::Consistent);
        return result.cost.empty() ? -1 : result.cost[0];
    };
    const std::int64_t per_mark = cost_of(3) - cost_of(2);
    const CheckResult completed = check_facts(shape_facts({many, 3}));
    ASSERT_EQ(completed.status, CheckStatus::Consistent);
    EXPECT_TRUE(completed.work.marks_per_slot);
    ASSERT_EQ(completed.cost.size(), 1u);
    EXPECT_EQ(completed.cost[0], cost_of(2) + (many - 2) * per_mark);

    const CheckResult mixed = check_facts(shape_facts({many, 3, Twist::ZOnEveryThirdMark}), {.optimal_model = false});
    ASSERT_EQ(mixed.status, CheckStatus::Violations);
    ASSERT_EQ(mixed.violations.size(), 1u);
    EXPECT_EQ(mixed.violations[0].id, "two_marks_mix_2D_3D");
    EXPECT_EQ(mixed.violations[0].subject, "z");
}

// examples/bars-count with its bar `copies` times ("sales1", "sales2"...):
// each bar reads a discrete channel on x and leaves y open, where the rules
// find only the empty channel or the discrete one, so that each bar breaks
// one of two rules whichever it gets.
std::string bars_count_facts(int copies) {
    const auto spec = std::filesystem::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" /
                      "bars-count" / "specifications.xml";
    std::ifstream in(spec, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string bar = R"(<bar id="1" name="sales" x="1" y="UNDEFINED" z="UNDEFINED" color="2" time="UNDEFINED"/>)";
    std::string bars;
    for (int i = 1; i <= copies; ++i) {
        bars += R"(<bar id=")" + std::to_string(i) + R"(" name="sales)" + std::to_string(i) +
                R"(" x="1" y="UNDEFINED" z="UNDEFINED" color="2" time="UNDEFINED"/>)";
    }
    const auto at = text.find(bar);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, bar.size(), bars);
    return encode_facts(vexo::xml::load_chartdoc(text));
}

// A document of many violations asks the solver a handful of times: the
// checks of each mark are searched beside those of every other mark, their
// open questions asked in one solve call, and the answer sets met settle
// the others. Counted in the solver's work: solve calls, each weighed by
// the rules of its program, and conflicts.
TEST(CheckAtScale, ManyViolationsAreFoundInAFewSolveCalls) {
    const struct {
        const char* name;
        std::string facts;
        std::set<std::string> violations;  // else `bars` bars, each named twice
        std::size_t bars;
        bool complete;  // the completion's search as well
    } cases[] = {
        {"200 between two marks", shape_facts({30, 3, Twist::ZOnEveryThirdMark}),
         violations_by_construction({30, 3, Twist::ZOnEveryThirdMark}), 0, false},
        {"200 of one mark each", shape_facts({200, 3, Twist::UpperBandOnEveryMark}),
         violations_by_construction({200, 3, Twist::UpperBandOnEveryMark}), 0, false},
        {"200 bars of two each", bars_count_facts(200), {}, 200, true},
        {"1000 bars of two each", bars_count_facts(1000), {}, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool optimal_model : {false, true}) {
            if (optimal_model && !c.complete) continue;
            const CheckResult result = check_facts(c.facts, {.optimal_model = optimal_model});
            ASSERT_EQ(result.status, CheckStatus::Violations);
            if (c.bars == 0) {
                EXPECT_EQ(lines_in(violations_text(result)), c.violations);
            } else {
                // Every bar named for its empty y and for its discrete one.
                std::set<std::string> named[2];
                for (const auto& v : result.violations) {
                    const bool empty = v.id == "bar_Y_shouldnt_be_empty";
                    EXPECT_TRUE(empty || v.id == "bar_Y_shouldnt_use_a_discrete_channel") << v.id;
                    named[empty ? 0 : 1].insert(v.subject);
                }
                EXPECT_EQ(result.violations.size(), 2 * c.bars);
                EXPECT_EQ(named[0].size(), c.bars);
                EXPECT_EQ(named[0], named[1]);
            }
            EXPECT_LE(result.work.solve_calls, 8);
            EXPECT_LE(result.work.solved_rules, 8 * result.work.ground_rules);
            EXPECT_LT(result.work.conflicts, 5 * static_cast<std::int64_t>(result.violations.size()));
            EXPECT_EQ(result.work.unexamined_checks, 0);
            EXPECT_EQ(result.work.undecided_tests, 0);
            EXPECT_EQ(result.work.search_stopped_at, SearchBound::None);
        }
    }
}

// Checks of different marks that fail only together are searched all
// together, one group after another; the search stops once its solve calls
// have gone over kViolationSolvedRules rules, with the violations found
// and the checks left unexamined said.
TEST(CheckAtScale, TheSearchStopsAtItsBoundOfSolverWork) {
    const DocShape shape = {24, 3, Twist::SharedOpenChannels};
    const CheckResult stopped = check_facts(shape_facts(shape), {.optimal_model = false});
    ASSERT_EQ(stopped.status, CheckStatus::Violations);
    EXPECT_EQ(stopped.work.search_stopped_at, SearchBound::SolvedRules);
    EXPECT_GT(stopped.work.unexamined_checks, 0);
    EXPECT_GE(stopped.work.solved_rules, kViolationSolvedRules);
    // The bound is looked at before each solve call.
    EXPECT_LE(stopped.work.solved_rules, kViolationSolvedRules + stopped.work.ground_rules);
    const std::set<std::string> all = violations_by_construction(shape);
    EXPECT_GE(stopped.violations.size(), 2u);
    EXPECT_LT(stopped.violations.size(), all.size());
    for (const auto& line : lines_in(violations_text(stopped))) EXPECT_EQ(all.count(line), 1u) << line;
}

// A candle whose slots are all left open (given as "UNDEFINED" or not
// given at all): the check finds it consistent, and the completion is an
// optimal answer set of the rules as written, the one their straightforward
// solve meets, with a high and a low channel bound.
TEST(CheckAtScale, ACandleWithEverySlotOpenIsCompletedAsTheRulesAsWrittenAre) {
    const auto spec = std::filesystem::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" /
                      "candles" / "specifications.xml";
    std::ifstream in(spec, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string candle =
        R"(<candle id="1" name="prices" x="1" y="2" z="3" color="UNDEFINED" time="UNDEFINED" high="4" low="5"/>)";
    for (const std::string& open :
         {std::string(R"(<candle id="1" name="prices" x="UNDEFINED" y="UNDEFINED" z="UNDEFINED" color="UNDEFINED" )"
                      R"(time="UNDEFINED" high="UNDEFINED" low="UNDEFINED"/>)"),
          std::string(R"(<candle id="1" name="prices"/>)")}) {
        SCOPED_TRACE(open);
        std::string document = text;
        const auto at = document.find(candle);
        ASSERT_NE(at, std::string::npos);
        document.replace(at, candle.size(), open);
        const std::string facts = encode_facts(vexo::xml::load_chartdoc(document));
        EXPECT_EQ(check_facts(facts, {.optimal_model = false}).status, CheckStatus::Consistent);
        const CheckResult complete = check_facts(facts);
        ASSERT_EQ(complete.status, CheckStatus::Consistent) << violations_text(complete);
        EXPECT_TRUE(complete.work.rules_as_written);
        EXPECT_FALSE(complete.work.optimum_unproven);
        const WholeProgram whole = solve_whole_program(facts);
        ASSERT_TRUE(whole.satisfiable);
        EXPECT_EQ(complete.cost, whole.cost);
        ASSERT_TRUE(whole.finished);
        EXPECT_EQ(shown_of(complete), whole.shown);
        int high = 0, low = 0;
        for (const auto& symbol : complete.shown) {
            if (!symbol.match("attribute", 3) || symbol.arguments()[0].to_string() != "mark(\"prices\",candle)") continue;
            const std::string slot = symbol.arguments()[1].to_string();
            high += slot == "high" ? 1 : 0;
            low += slot == "low" ? 1 : 0;
        }
        EXPECT_EQ(high, 1);
        EXPECT_EQ(low, 1);
    }
}

// The work of a check grows with the document, not with the pairs of its
// fields or marks, and its search asks only whether an answer set exists:
// counted in the solver's own statistics.
TEST(CheckAtScale, WorkGrowsWithTheDocument) {
    const auto work_of = [](const DocShape& shape) {
        const CheckResult result = check_facts(shape_facts(shape), {.optimal_model = false});
        EXPECT_EQ(result.status, CheckStatus::Consistent) << shape_name(shape);
        EXPECT_EQ(result.work.solve_calls, 1) << shape_name(shape);
        return result.work;
    };
    const SolveWork fields_400 = work_of({1, 400});
    const SolveWork fields_800 = work_of({1, 800});
    EXPECT_LT(fields_800.ground_rules, 800 * 400);
    EXPECT_LT(static_cast<double>(fields_800.ground_rules) / fields_400.ground_rules, 2.5);
    // 45 equal marks: an optimising search under random decisions tries the
    // combinations of their equal choices for minutes.
    const SolveWork marks_45 = work_of({45, 3});
    EXPECT_LT(marks_45.conflicts, 5000);
    const SolveWork marks_200 = work_of({200, 3});
    EXPECT_LT(marks_200.ground_rules, 200 * 1000);
    EXPECT_LT(marks_200.conflicts, 5000);
}

// ---- the document as facts -------------------------------------------------------------

TEST(EncodeFacts, TheSampleDocumentGivesTheSampleFacts) {
    // The model carries no field averages or category texts.
    std::set<std::string> expected = lines_of(sample_facts());
    for (const char* missing : {"attribute(f(1,1),fieldAvg,\"0\").", "attribute(f(1,1),categories,\"0\").",
                                "attribute(f(1,2),fieldAvg,\"0\").", "attribute(f(1,2),categories,\"0\")."}) {
        ASSERT_EQ(expected.erase(missing), 1u) << missing;
    }
    const ChartDoc doc = sample_document();
    EXPECT_EQ(lines_of(encode_facts(doc)), expected);
    EXPECT_EQ(check_document(doc).status, CheckStatus::Consistent);
}

TEST(EncodeFacts, TextsAreEscapedAndEveryObjectKindIsWritten) {
    ChartDoc doc = sample_document();
    doc.marks[0]->name = "Ünïcode \"Q\" \\ new\nline";
    doc.marks.push_back(make<Mark>({.id = 2, .name = "Open", .x = 7, .y = ChannelState::UNDESIRED}));
    doc.channels.undefined_channels.push_back(
        make<Channel>({.id = 7, .label = "seven", .dataId = 1, .fieldId = 2}));
    doc.datas.push_back(make<TransformedData>(
        {.id = 2, .name = "counts \"by\" city", .original_data_id = 1, .transform = TransformType::COUNT}));
    doc.shape_palettes.push_back(make<ShapePalette>({.id = 3, .shapes = {Shape::POINT}}));
    doc.marks.push_back(make<UniGridMark>(
        {.id = 3, .name = "grid", .resolution = 50, .interpolation = InterpolationType::GAUSSIAN}));

    const auto lines = lines_of(encode_facts(doc, "viz_7"));
    for (const char* line : {
             "viz(viz_7).",
             "mark(\"ünïcode \\\"q\\\" \\\\ new\\nline\",point).",
             "mark(\"open\").",
             "attribute(mark(\"open\"),x,channel(ch7,numeric)).",
             "attribute(mark(\"open\"),y,undesired).",
             "channel(ch7).",
             "original(channel(ch7)).",
             "attribute(channel(ch7),fieldId,f(1,2)).",
             "attribute(channel(ch7),boundMin,\"UNDEFINED\").",
             "transformedData(rd(2)).",
             "attribute(rd(2),name,\"counts \\\"by\\\" city\").",
             "attribute(rd(2),originalData,rd(1)).",
             "attribute(rd(2),transformation,\"COUNT\").",
             "shapePalette(sp3).",
             "attribute(shapePalette(sp3),shapeType,\"POINT\").",
             "mark(\"grid\",unigrid).",
             "attribute(mark(\"grid\"),resolution,50).",
             "attribute(mark(\"grid\"),interpolation,\"GAUSSIAN\").",
         }) {
        EXPECT_EQ(lines.count(line), 1u) << line;
    }
    EXPECT_EQ(lines.count("mark(\"open\",mark)."), 0u);  // a plain mark's kind is left to the solver
    // The facts parse and ground; the data source without rows is reported.
    const CheckResult result = check_document(doc);
    EXPECT_EQ(result.status, CheckStatus::Violations);
}

TEST(EncodeFacts, NonIntegerSettingsBecomeQuotedTexts) {
    ChartDoc doc = sample_document();
    doc.marks.push_back(make<UniGridMark>(
        {.id = 3, .name = "grid", .resolution = 30, .radius = 0.783, .influence = 0.00001}));
    doc.marks.push_back(make<Voxel>({.id = 4, .name = "vol", .volumetric = false, .windowWidth = -2}));
    const auto lines = lines_of(encode_facts(doc));
    for (const char* line : {
             "attribute(mark(\"grid\"),resolution,30).",
             "attribute(mark(\"grid\"),radius,\"0.783\").",
             "attribute(mark(\"grid\"),influence,\"1e-05\").",
             "attribute(mark(\"vol\"),volumetric,0).",
             "attribute(mark(\"vol\"),windowWidth,-2).",
         }) {
        EXPECT_EQ(lines.count(line), 1u) << line;
    }
    // The facts parse: the solver reaches an answer instead of failing on "0.783".
    EXPECT_NE(check_document(doc).status, CheckStatus::Unexplained);
}

TEST(Quote, EscapesBackslashQuoteAndLineFeed) {
    EXPECT_EQ(quote(""), "\"\"");
    EXPECT_EQ(quote("a\"b\\c\nd\te"), "\"a\\\"b\\\\c\\nd\te\"");
}

}  // namespace
