/*
 * Checks the chart document as a container and the pass that links its parts. Records refer to
 * each other by id, and resolve_references turns those ids into pointers: channels to fields and
 * palettes, mark slots to channels, fields back to their data set. The tests change ids or lists
 * and run the pass again to see which links are kept, replaced or dropped. Ownership, JSON round
 * trips and the finders of the channel group are covered separately, without that pass.
 */
#include <gtest/gtest.h>

#include <functional>

#include "vexo/models/chartdoc.hpp"

using namespace vexo::models;
using vexo::Json;

namespace {

// Init cannot be deduced from a braced list, so T is spelled out at the call, and the braces then
// build T::Init with designated initialisers. std::make_shared alone could not forward such a
// list.
template <class T>
std::shared_ptr<T> make(typename T::Init init) {
    return std::make_shared<T>(init);
}

// Keeps the order of info.fields, so comparing the result checks order as well as names.
std::vector<std::string> field_names(const RecordInfo& info) {
    std::vector<std::string> out;
    for (const auto& [name, f] : info.fields) out.push_back(name);
    return out;
}

TEST(ChartDoc, DefaultsAndOwnership) {
    ChartDoc a = ChartDoc::defaults();
    ChartDoc b = ChartDoc::defaults();
    EXPECT_EQ(a.getName(), "UserFile");
    EXPECT_EQ(a.coordinates, Coordinates::UNDEFINED);
    EXPECT_TRUE(a.getDatas().empty());
    EXPECT_TRUE(a.channels.all_channels().empty());
    EXPECT_FALSE(a.space.xSpatialScaling.is_set());
    EXPECT_FALSE(a.rendering.has_value());
    EXPECT_FALSE(a.legend.has_value());
    // Filling one default document must leave the other empty, which would fail if defaults shared
    // their lists. getDatas is also shown to give access to the member itself: the push through it
    // is counted in a.datas.
    a.marks.push_back(make<PointMark>({.id = 1, .name = "p"}));
    a.channels.numeric_channels.push_back(make<NumericChannel>({.id = 1}));
    a.getDatas().push_back(make<RawData>({.id = 1, .name = "d"}));
    EXPECT_EQ(a.datas.size(), 1u);
    EXPECT_TRUE(b.marks.empty());
    EXPECT_TRUE(b.channels.numeric_channels.empty());
    EXPECT_TRUE(b.datas.empty());

    EXPECT_EQ(field_names(ChartDoc::static_record_info()),
              (std::vector<std::string>{"name", "coordinates", "datas", "color_palettes", "shape_palettes",
                                        "channels", "marks", "space", "rendering", "legend"}));
    EXPECT_EQ(field_names(ChartDocAI::static_record_info()),
              (std::vector<std::string>{"name", "coordinates", "color_palettes", "shape_palettes", "channels",
                                        "marks", "space", "rendering", "legend"}));
    // The two document types are unrelated by inheritance, so neither can be passed where a
    // reference to the other is expected.
    static_assert(!std::is_base_of_v<ChartDoc, ChartDocAI> && !std::is_base_of_v<ChartDocAI, ChartDoc>);
}

TEST(ChartDoc, MarksKeepTheirKindThroughJson) {
    ChartDoc doc({.marks = {make<PointMark>({.id = 1, .name = "p"}), make<Voxel>({.id = 2, .name = "v"})},
                  .legend = Legend::defaults()});
    const ChartDoc back = ChartDoc::from_json(doc.to_json());
    ASSERT_EQ(back.marks.size(), 2u);
    // The marks are held through a common pointer type, so the concrete class has to be recovered
    // from the JSON when the list is read back.
    EXPECT_EQ(back.marks[0]->class_name(), "PointMark");
    EXPECT_EQ(back.marks[1]->class_name(), "Voxel");
    EXPECT_EQ(back.to_json(), doc.to_json());
    EXPECT_THROW(ChartDoc::from_json(Json{{"coordinates", "SPHERICAL"}}), vexo::ValidationError);
}

TEST(ChannelGroup, FindersTakeTheFirstMatchInTheirOwnList) {
    ChannelGroup g({.undefined_channels = {make<Channel>({.id = 2})},
                    .numeric_channels = {make<NumericChannel>({.id = 3, .label = "first"}),
                                         make<NumericChannel>({.id = 3, .label = "second"}),
                                         make<NumericChannel>({.id = 2})},
                    .color_channels = {make<ColorChannel>({.id = 7})},
                    .shape_channels = {make<ShapeChannel>({.id = 5})}});
    std::vector<std::int64_t> ids;
    for (const auto& c : g.all_channels()) ids.push_back(c->id);
    // The combined list runs undefined, numeric, color, shape, each in its own order, and keeps
    // repeated ids.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 3, 2, 7, 5}));
    EXPECT_EQ(g.find_numeric(3)->label, "first");
    // Id 2 exists as an undefined and as a numeric channel. find_any meets the undefined one
    // first, while find_numeric looks only at its own list.
    EXPECT_EQ(g.find_any(2)->class_name(), "Channel");
    EXPECT_EQ(g.find_numeric(2)->class_name(), "NumericChannel");
    EXPECT_NE(g.find_color(7), nullptr);
    EXPECT_NE(g.find_any(7), nullptr);
    EXPECT_EQ(g.find_numeric(7), nullptr);
    EXPECT_EQ(g.find_shape(7), nullptr);
    auto all = g.all_channels();
    // all_channels returns a separate list, so adding to it does not add a channel to the group.
    all.push_back(make<Channel>({.id = 9}));
    EXPECT_EQ(g.find_any(9), nullptr);
    EXPECT_EQ(ChannelGroup::defaults().find_any(1), nullptr);
}

// Data set 1 with fields 1 (min -2, max 50) and 2; palettes; channels; marks.
struct ResolutionFixture : ::testing::Test {
    ChartDoc doc = ChartDoc::defaults();
    std::shared_ptr<Field> f1 = make<Field>({.id = 1, .field_min = Number(-2), .field_max = Number(50)});
    std::shared_ptr<Field> f2 = make<Field>({.id = 2, .field_min = Number(1.5)});
    std::shared_ptr<RawData> data = make<RawData>({.id = 1, .name = "d", .fields = {f1, f2}});

    // Only the data set is added here; each test fills in its channels, marks and palettes before
    // it resolves.
    void SetUp() override { doc.datas.push_back(data); }
};

TEST_F(ResolutionFixture, FieldsChannelsAndBounds) {
    // The four channels cover a missing minimum, an explicit zero minimum, a field id that does
    // not exist, and a field with no maximum.
    auto c = make<NumericChannel>({.id = 1, .dataId = 1, .fieldId = 1, .boundMax = 10});
    auto zero_min = make<NumericChannel>({.id = 2, .dataId = 1, .fieldId = 1, .boundMin = 0});
    auto missing = make<NumericChannel>({.id = 3, .dataId = 1, .fieldId = 9});
    auto undefined = make<Channel>({.id = 4, .dataId = 1, .fieldId = 2});
    doc.channels.numeric_channels = {c, zero_min, missing};
    doc.channels.undefined_channels = {undefined};
    doc.resolve_references();

    EXPECT_EQ(c->field(), f1);
    EXPECT_EQ(f1->data(), data);
    EXPECT_TRUE(c->boundMin.is_integer());
    // The minimum is copied from the field as the integer -2, while the maximum of 10 set on the
    // channel is not overwritten by the field's 50.
    EXPECT_EQ(c->boundMin.value(), -2);
    EXPECT_EQ(c->boundMax.value(), 10);
    // Zero counts as a bound that is set, so the field's -2 does not replace it.
    EXPECT_EQ(zero_min->boundMin.value(), 0);
    EXPECT_EQ(missing->field(), nullptr);
    EXPECT_FALSE(missing->boundMin.is_set());
    EXPECT_EQ(undefined->field(), f2);
    EXPECT_EQ(undefined->boundMin.value(), 1.5);
    EXPECT_FALSE(undefined->boundMax.is_set());

    // Bounds are filled once; a link survives an id that no longer qualifies.
    f1->field_min = Number(-100);
    c->set_dataId("UNDEFINED");
    doc.resolve_references();
    EXPECT_EQ(c->field(), f1);
    EXPECT_EQ(c->boundMin.value(), -2);
    // A link that leads nowhere now is dropped.
    c->set_dataId(1);
    c->set_fieldId(9);
    doc.resolve_references();
    EXPECT_EQ(c->field(), nullptr);
}

TEST_F(ResolutionFixture, PalettesAndLastOneWins) {
    auto p1 = make<ColorPalette>({.id = 3});
    auto p2 = make<ColorPalette>({.id = 3});
    doc.color_palettes = {make<ColorPalette>({.id = 1}), p1, p2};
    auto cc = make<ColorChannel>({.id = 1, .colorPaletteId = 3});
    auto nowhere = make<ColorChannel>({.id = 2, .colorPaletteId = 5});
    doc.channels.color_channels = {cc, nowhere};
    doc.resolve_references();
    // With two palettes of id 3 the later one is linked, the opposite of the channel finders,
    // which return the first match.
    EXPECT_EQ(cc->getPalette(), p2);
    EXPECT_EQ(nowhere->getPalette(), nullptr);
    cc->set_colorPaletteId("UNDEFINED");
    doc.color_palettes.clear();
    doc.resolve_references();
    EXPECT_EQ(cc->getPalette(), p2);  // kept, and still usable

    // A second data set with the same id and the same field id shows that the duplicate rule holds
    // for data sets too.
    auto twin = make<RawData>({.id = 1, .name = "twin", .fields = {make<Field>({.id = 1})}});
    doc.datas.push_back(twin);
    auto ch = make<NumericChannel>({.id = 8, .dataId = 1, .fieldId = 1});
    doc.channels.numeric_channels = {ch};
    doc.resolve_references();
    EXPECT_EQ(ch->field(), twin->fields[0]);
    // The back link follows which data set holds the field, not its id, so both fields keep their
    // own owner although both owners have id 1.
    EXPECT_EQ(f1->data(), data);
    EXPECT_EQ(twin->fields[0]->data(), twin);
}

TEST_F(ResolutionFixture, MarkSlotsSearchOnlyTheirKind) {
    auto n1 = make<NumericChannel>({.id = 1});
    auto n4a = make<NumericChannel>({.id = 4});
    auto n4b = make<NumericChannel>({.id = 4});
    auto s2 = make<ShapeChannel>({.id = 2});
    doc.channels.numeric_channels = {n1, n4a, n4b};
    doc.channels.shape_channels = {s2};
    doc.channels.undefined_channels = {make<Channel>({.id = 6})};
    // Each slot tests a different outcome: x and shape find a channel of their kind, z holds 0,
    // which no channel can have as id, and color names 1, which exists only as a numeric channel.
    auto p = make<PointMark>({.id = 1, .name = "p", .x = 1, .z = 0, .color = 1, .shape = 2, .size = 6});
    auto q = make<PointMark>({.id = 2, .name = "q", .x = 4, .y = 1});
    doc.marks = {p, q};
    doc.resolve_references();

    std::vector<std::string> slots;
    for (const auto& [slot, ch] : p->_resolved_channels) slots.push_back(slot);
    EXPECT_EQ(slots, (std::vector<std::string>{"x", "shape"}));
    EXPECT_EQ(p->x_channel(), n1);
    EXPECT_EQ(p->shape_channel(), s2);
    EXPECT_EQ(p->color_channel(), nullptr);
    EXPECT_EQ(p->size_channel(), nullptr);  // names an undefined channel only
    // Slots link to the last of two channels with id 4, while find_numeric in the next line
    // returns the first. Code that mixes the two lookups can therefore see different channels for
    // one id.
    EXPECT_EQ(q->x_channel(), n4b);
    EXPECT_EQ(doc.channels.find_numeric(4), n4a);

    q->set_y(ChannelState::UNDESIRED);
    doc.resolve_references();
    // A slot set to UNDESIRED loses its channel on the next pass, unlike a field link, which
    // outlives an undefined data id.
    EXPECT_EQ(q->y_channel(), nullptr);
    EXPECT_FALSE(q->_resolved_channels.contains("y"));
}

// Counts and sizes have no bound in the records: a document built in code
// takes any whole number, at construction and by assignment (a file may not
// give a negative one: the XML reader refuses it with its line).
TEST(ChartDoc, CountsAndSizesTakeAnyWholeNumber) {
    // The callable hides how a record is made, so one loop covers construction, assignment by name
    // and reading from JSON.
    struct Case {
        const char* record;
        std::function<void(std::int64_t)> build;
    };
    const Case cases[] = {
        {"Field.distinct_count", [](std::int64_t n) { (void)Field({.id = 1, .distinct_count = n}); }},
        {"NumericChannel.categories",
         [](std::int64_t n) {
             NumericChannel channel({.id = 1});
             channel.set("categories", n);
         }},
        {"ColorPalette.size", [](std::int64_t n) { (void)ColorPalette::from_json({{"id", 1}, {"size", n}}); }},
        {"RawData.rows", [](std::int64_t n) { (void)RawData::from_json({{"id", 1}, {"rows", n}}); }},
        {"FileDescription.skip_lines",
         [](std::int64_t n) { (void)FileDescription::from_json({{"skip_lines", n}}); }},
    };
    for (const Case& c : cases) {
        for (const std::int64_t n : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{7}}) {
            EXPECT_NO_THROW(c.build(n)) << c.record << " = " << n;
        }
    }
}

TEST(Resolution, EmptyDocumentIsANoOp) {
    ChartDoc doc = ChartDoc::defaults();
    // The JSON taken beforehand is the reference: resolving must neither fail on empty lists nor
    // alter what would be written out.
    const Json before = doc.to_json();
    doc.resolve_references();
    EXPECT_EQ(doc.to_json(), before);
}

}  // namespace
