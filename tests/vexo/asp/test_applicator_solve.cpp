// The applicator end to end: documents written as facts, solved with the
// rule programs, and completed with the optimal answer set.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vexo/xml/serializer.hpp"

#include "vexo/asp/applicator.hpp"
#include "vexo/asp/aspdriver.hpp"
#include "vexo/models/chartdoc.hpp"

namespace {

using namespace vexo::asp;
using namespace vexo::models;
using vexo::Json;

template <class T>
std::shared_ptr<T> make(typename T::Init init) {
    return std::make_shared<T>(init);
}

std::shared_ptr<Field> float_field(std::int64_t id, const char* name, double min, double max) {
    return make<Field>({.id = id,
                        .name = name,
                        .data_type = DataType::FLOAT,
                        .field_min = Number(min),
                        .field_max = Number(max),
                        .distinct_count = 900});
}

std::shared_ptr<RawData> data_of(FieldList fields) {
    return make<RawData>(
        {.id = 1,
         .name = "table",
         .rows = 1000,
         .fields = std::move(fields),
         .file = FileDescription({.format = FileFormat::CSV, .location = "data/table.csv"})});
}

std::shared_ptr<NumericChannel> numeric(std::int64_t id, std::int64_t field, const char* label) {
    return make<NumericChannel>({.id = id, .label = label, .dataId = 1, .fieldId = field});
}

// Shares of five regions as a pie coloured by region: a sector mark, no
// coordinate system and no palette.
ChartDoc sector_document() {
    auto region = make<Field>({.id = 1,
                               .name = "region",
                               .data_type = DataType::STRING,
                               .field_min = Number(0),
                               .field_max = Number(0),
                               .distinct_count = 5});
    return ChartDoc({
        .datas = {data_of({region, float_field(2, "share", 0, 100)})},
        .channels = ChannelGroup({
            .numeric_channels = {numeric(1, 1, "Region"), numeric(2, 2, "Share")},
            .color_channels = {make<ColorChannel>({.id = 3, .label = "Region", .dataId = 1, .fieldId = 1})},
        }),
        .marks = {make<Sector>({.id = 1, .name = "Pie", .x = 1, .y = 2, .color = 3})},
    });
}

// A field sampled on scattered points, shown as a grid without settings.
ChartDoc unigrid_document() {
    return ChartDoc({
        .coordinates = Coordinates::CARTESIAN,
        .datas = {data_of({float_field(1, "easting", 0, 10), float_field(2, "northing", 0, 10),
                           float_field(3, "depth", -5, 5)})},
        .channels = ChannelGroup({
            .numeric_channels = {numeric(1, 1, "Easting"), numeric(2, 2, "Northing")},
            .color_channels = {make<ColorChannel>({.id = 3, .label = "Depth", .dataId = 1, .fieldId = 3})},
        }),
        .marks = {make<UniGridMark>({.id = 1, .name = "Grid", .x = 1, .y = 2, .color = 3})},
    });
}

std::vector<std::int64_t> ids_of(const auto& list) {
    std::vector<std::int64_t> out;
    for (const auto& item : list) out.push_back(item->id);
    return out;
}

// Solves with one thread and a fixed seed, and completes `doc` with the
// optimal answer set.
CheckResult complete(ChartDoc& doc) {
    CheckResult result = check_document(doc, {.seed = 1, .parallel_mode = false});
    if (result.status == CheckStatus::Consistent) apply_asp_model(doc, result.shown);
    return result;
}

TEST(ApplySolved, ASectorOnlyDocumentBecomesPolarWithAThemePalette) {
    ChartDoc doc = sector_document();
    ASSERT_EQ(complete(doc).status, CheckStatus::Consistent);
    EXPECT_EQ(doc.coordinates, Coordinates::POLAR);

    ASSERT_EQ(doc.color_palettes.size(), 1u);
    const auto& palette = doc.color_palettes[0];
    EXPECT_EQ(palette->id, 1031);
    EXPECT_EQ(palette->name, ColorPaletteName::THEME_AUTO_QUALITATIVE);
    EXPECT_EQ(palette->type, ColorPaletteCategory::QUALITATIVE);
    ASSERT_EQ(ids_of(doc.channels.color_channels), (std::vector<std::int64_t>{3}));
    const auto& color = doc.channels.color_channels[0];
    EXPECT_EQ(color->colorPaletteId, UndefinableInteger(1031));
    EXPECT_EQ(color->getPalette(), palette);
    EXPECT_EQ(color->discrete, UndefinableBoolean(true));

    ASSERT_EQ(doc.marks.size(), 1u);
    const auto pie = std::dynamic_pointer_cast<Sector>(doc.marks[0]);
    ASSERT_NE(pie, nullptr);
    EXPECT_EQ(pie->id, 1);
    EXPECT_EQ(pie->donut, UndefinableBoolean(false));
    EXPECT_EQ(pie->color_channel(), color);
    // The empty numeric channel fills the open slots under a new id.
    ASSERT_EQ(ids_of(doc.channels.numeric_channels), (std::vector<std::int64_t>{1, 2, 4}));
    const auto& empty = doc.channels.numeric_channels[2];
    EXPECT_EQ(empty->label, "EMPTY");
    EXPECT_EQ(empty->dataId, UndefinableInteger(0));
    EXPECT_EQ(empty->fieldId, UndefinableInteger(0));
    EXPECT_EQ(pie->z, NumericRef(4));
    EXPECT_EQ(pie->time_channel(), empty);
    EXPECT_TRUE(doc.channels.shape_channels.empty());
}

// The answer set of one document is refused for another, which is left as
// it was: another mark, or the same marks and channels with a palette the
// answer set does not know.
TEST(ApplySolved, AnotherDocumentsAnswerSetIsRefused) {
    ChartDoc grid = unigrid_document();
    const CheckResult grid_result = check_document(grid, {.seed = 1, .parallel_mode = false});
    ASSERT_EQ(grid_result.status, CheckStatus::Consistent);

    ChartDoc pie = sector_document();
    EXPECT_THROW(apply_asp_model(pie, grid_result.shown), vexo::ValueError);
    EXPECT_EQ(pie.coordinates, Coordinates::UNDEFINED);
    EXPECT_TRUE(pie.color_palettes.empty());
    EXPECT_EQ(pie.marks[0]->name, "Pie");

    ChartDoc painted = unigrid_document();
    painted.color_palettes = {make<ColorPalette>({.id = 7, .name = ColorPaletteName::VIRIDIS_STD})};
    try {
        apply_asp_model(painted, grid_result.shown);
        ADD_FAILURE() << "no error";
    } catch (const vexo::ValueError& error) {
        EXPECT_NE(std::string(error.what()).find("colorPalette(cp7)"), std::string::npos) << error.what();
    }
    ASSERT_EQ(ids_of(painted.color_palettes), (std::vector<std::int64_t>{7}));
    EXPECT_EQ(painted.color_palettes[0]->name, ColorPaletteName::VIRIDIS_STD);

    // Its own answer set applies.
    EXPECT_NO_THROW(apply_asp_model(grid, grid_result.shown));
}

// Completions on two threads at once give the document a completion alone
// gives, round after round (the sector's rules call @contains).
TEST(ApplySolved, CompletionsOnTwoThreadsGiveTheDocumentOfACompletionAlone) {
    // The completed document, with the answer set's atoms and cost.
    const auto completed = [] {
        ChartDoc doc = sector_document();
        const CheckResult result = complete(doc);
        if (result.status != CheckStatus::Consistent) return std::string();
        std::string out = vexo::xml::to_xml_string(doc);
        for (const auto& atom : result.shown) out += "\n" + atom.to_string();
        for (const auto cost : result.cost) out += "\ncost " + std::to_string(cost);
        return out;
    };
    const std::string alone = completed();
    ASSERT_FALSE(alone.empty());
    constexpr int kRounds = 6;
    int differences[2] = {0, 0};
    auto rounds = [&](int& out) {
        for (int round = 0; round < kRounds; ++round) out += completed() != alone ? 1 : 0;
    };
    std::thread first(rounds, std::ref(differences[0]));
    std::thread second(rounds, std::ref(differences[1]));
    first.join();
    second.join();
    EXPECT_EQ(differences[0] + differences[1], 0);
}

TEST(ApplySolved, AUniGridMarkWithoutSettingsGetsTheDefaults) {
    ChartDoc doc = unigrid_document();
    ASSERT_EQ(complete(doc).status, CheckStatus::Consistent);
    ASSERT_EQ(doc.marks.size(), 1u);
    const auto grid = std::dynamic_pointer_cast<UniGridMark>(doc.marks[0]);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->get("resolution"), Json(30));
    EXPECT_TRUE(grid->get("resolution").is_number_integer());
    EXPECT_EQ(grid->radius.get(), 8.0);
    EXPECT_EQ(grid->influence.get(), 10.0);
    EXPECT_NE(grid->interpolation, InterpolationType::UNDEFINED);
    // The continuous colour channel takes the sequential theme palette.
    ASSERT_EQ(doc.color_palettes.size(), 1u);
    EXPECT_EQ(doc.color_palettes[0]->name, ColorPaletteName::THEME_AUTO_SEQUENTIAL);
    EXPECT_EQ(grid->color_channel()->id, 3);
}

// An untyped mark and an untyped channel: the answer set types both, the
// untyped records go, and the typed ones keep their ids and links.
TEST(ApplySolved, UntypedRecordsAreReplacedByTheirTypedForms) {
    ChartDoc doc = unigrid_document();
    doc.coordinates = Coordinates::UNDEFINED;
    doc.channels.undefined_channels = {
        make<Channel>({.id = 7, .label = "Northing", .dataId = 1, .fieldId = 2})};
    doc.channels.numeric_channels.pop_back();
    doc.marks = {make<Mark>({.id = 1, .name = "Cloud", .x = 1, .y = 7, .color = 3})};
    ASSERT_EQ(complete(doc).status, CheckStatus::Consistent);

    EXPECT_TRUE(doc.channels.undefined_channels.empty());
    ASSERT_EQ(doc.marks.size(), 1u);
    const auto& mark = *doc.marks[0];
    EXPECT_NE(mark._tag, "mark");
    EXPECT_EQ(mark.id, 1);
    EXPECT_EQ(mark.class_name(), MARK_TAG_MAP().at(mark._tag)->name);
    // The channel that replaced channel 7 took its id from the answer set.
    const auto y = mark.y_channel();
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->id, 7);
    EXPECT_EQ(y->label, "Northing");
    EXPECT_EQ(mark.get("y"), Json(7));
    EXPECT_NE(doc.coordinates, Coordinates::UNDEFINED);
}

}  // namespace
