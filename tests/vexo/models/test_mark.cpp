/*
 * Follows marks from class lookup to output. A tag selects a class object, its create builds a
 * mark from JSON, and the mark then answers for its slots, resolved channels and settings. Slot
 * tables are shared by the marks of a class, while resolved channels and settings belong to one
 * mark. Settings leave in two forms with different treatment of unset values: attributes list them
 * as "UNDEFINED", facts omit them.
 */
#include <gtest/gtest.h>

#include "vexo/models/mark.hpp"

using namespace vexo::models;
using vexo::Json;
using Facts = std::vector<std::string>;

namespace {

// Returns names in the table's iteration order, so the comparisons below pin the order of slots as
// well as their presence.
std::vector<std::string> keys(const SlotTable& slots) {
    std::vector<std::string> out;
    for (const auto& [name, info] : slots) out.push_back(name);
    return out;
}

TEST(MarkBase, DefaultsSlotsAndValidation) {
    Mark m({.id = 1, .name = "m"});
    EXPECT_EQ(keys(m.channel_slots()), (std::vector<std::string>{"x", "y", "z", "color", "time"}));
    EXPECT_EQ(m.channel_slots().at("color").channel_type, "color");
    EXPECT_FALSE(m.isDefined());
    EXPECT_TRUE(m.extra_xml_attrs().empty());
    EXPECT_TRUE(m.extra_asp_facts("m1").empty());
    EXPECT_EQ(m._tag, "mark");
    EXPECT_THROW(Mark({.id = 0, .name = "m"}), vexo::ValidationError);
    EXPECT_THROW(Mark({.id = 1}), vexo::ValidationError);
    // A refused set leaves the record as it was: 0 throws, and id still reads 1 afterwards.
    EXPECT_THROW(m.set("id", 0), vexo::ValidationError);
    EXPECT_EQ(m.id, 1);
}

TEST(MarkBase, IsDefinedForAnyIntegerSlot) {
    // Zero and a negative id must count too, so isDefined has to ask whether a slot holds an
    // integer, not whether that integer is positive or non-zero.
    for (std::int64_t id : {3, 0, -2}) {
        PointMark m({.id = 1, .name = "p"});
        m.set("x", id);
        EXPECT_TRUE(m.isDefined()) << id;
    }
    // A ChannelState in a slot is not an id. Two slots are filled here, yet the mark stays
    // undefined.
    PointMark states(
        {.id = 1, .name = "p", .y = ChannelState::UNDESIRED, .shape = ChannelState::HANDLED_BY_MODE});
    EXPECT_FALSE(states.isDefined());
}

TEST(MarkBase, SlotTablesAreBuiltOncePerClass) {
    PointMark a({.id = 1, .name = "a"});
    PointMark b({.id = 2, .name = "b"});
    // Addresses are compared, not contents: two marks of one class, and the class object itself,
    // must refer to a single table.
    EXPECT_EQ(&a.channel_slots(), &b.channel_slots());
    EXPECT_EQ(&a.channel_slots(), &PointMark::mark_class().channel_slots);
    // A subclass has a table of its own, even though it starts with the same five slots as Mark.
    EXPECT_NE(&Mark::mark_class().channel_slots, &PointMark::mark_class().channel_slots);
    EXPECT_EQ(keys(a.channel_slots()),
              (std::vector<std::string>{"x", "y", "z", "color", "time", "shape", "size"}));
    EXPECT_EQ(a.channel_slots().at("shape").channel_type, "shape");
    // Slots run from base to derived: Mark's five, then PointMark's shape and size, then the three
    // that Node adds.
    EXPECT_EQ(keys(Node::mark_class().channel_slots),
              (std::vector<std::string>{"x", "y", "z", "color", "time", "shape", "size", "sources", "targets",
                                        "nodeProperties"}));
    EXPECT_EQ(keys(LineMark::mark_class().channel_slots),
              (std::vector<std::string>{"x", "y", "z", "color", "time", "size", "upper_y", "lower_y"}));
    EXPECT_EQ(keys(VectorField::mark_class().channel_slots),
              (std::vector<std::string>{"x", "y", "z", "color", "time", "u", "v", "w"}));
}

TEST(MarkBase, AccessorFallback) {
    auto numeric = std::make_shared<NumericChannel>(NumericChannel::Init{.id = 5});
    Node n({.id = 1, .name = "n"});
    EXPECT_EQ(n.channel("x_channel"), nullptr);  // never resolved
    // Entries are keyed by the slot's declared spelling. The lookups below show that both the
    // snake-case and the declared spelling, with _channel appended, reach the same entry.
    n._resolved_channels.insert_or_assign("nodeProperties", numeric);
    n._resolved_channels.insert_or_assign("x", numeric);
    EXPECT_EQ(n.channel("node_properties_channel"), numeric);
    EXPECT_EQ(n.channel("nodeProperties_channel"), numeric);
    EXPECT_EQ(n.node_properties_channel(), numeric);
    EXPECT_EQ(n.channel("x_channel"), numeric);
    EXPECT_EQ(n.channel("foo_channel"), nullptr);
    EXPECT_EQ(n.channel("x_channel_channel"), nullptr);  // only one suffix is cut
    // Two kinds of bad name behave differently. A leading underscore or an absent _channel suffix
    // throws, while a well-formed name with an unknown stem, such as foo_channel, just gives null.
    EXPECT_THROW((void)n.channel("_x_channel"), vexo::AttributeError);
    EXPECT_THROW((void)n.channel("colour"), vexo::AttributeError);

    LineMark line({.id = 2, .name = "l"});
    line._resolved_channels.insert_or_assign("upper_y", numeric);
    EXPECT_EQ(line.channel("upper_y_channel"), numeric);
    EXPECT_EQ(line.upper_y_channel(), numeric);

    // Plain auto takes the map by value, so the y added on the next line must not show up in the
    // mark's own map.
    auto copy = n.get_all_resolved_channels();
    copy.insert_or_assign("y", numeric);
    EXPECT_FALSE(n._resolved_channels.contains("y"));
}

TEST(MarkBase, SnakeCase) {
    // An underscore is placed where a capital follows a lower-case letter or digit, so dim4X
    // becomes dim4_x. ABc has no such boundary and is merely lowered, and in showMPR only the
    // first capital of the run gets one.
    const std::pair<const char*, const char*> cases[] = {
        {"nodeProperties", "node_properties"},
        {"upper_y", "upper_y"},
        {"dim4", "dim4"},
        {"dim4X", "dim4_x"},
        {"ABc", "abc"},
        {"showMPR", "show_mpr"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(detail::snake_case(in), out) << in;
}

TEST(MarkTagMap, OrderClassesAndTags) {
    const auto& map = MARK_TAG_MAP();
    // The size must match before begin and prev(end) are used, since an empty map has no first or
    // last entry to read.
    ASSERT_EQ(map.size(), 21u);
    EXPECT_EQ(map.begin()->first, "point");
    EXPECT_EQ(std::prev(map.end())->first, "mark");
    std::vector<std::string> tags;
    for (const auto& [tag, cls] : map) {
        tags.push_back(tag);
        // An id and a name are enough to create a mark of any class in the map.
        const auto mark = cls->create(Json{{"id", 1}, {"name", "m"}});
        EXPECT_EQ(mark->class_name(), cls->name);
        // This key is the exception: it builds a mark whose own tag is "mark", so key and tag
        // differ, as checked further down.
        if (tag != "not_implemented_yet") {
            EXPECT_EQ(mark->_tag, tag);
        }
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"point",     "node",       "line",   "unigrid",
                                              "contour",   "surface",    "voxel",  "bar",
                                              "histogram", "meshcell",   "box",    "sector",
                                              "text",      "choropleth", "candle", "flow",
                                              "parallel",  "partition",  "vector", "not_implemented_yet",
                                              "mark"}));
    EXPECT_EQ(map.at("vector")->name, "VectorField");
    EXPECT_EQ(map.at("box")->name, "BoxViolin");
    // Keys are tags in their exact letter case; class names do not work as keys.
    EXPECT_FALSE(map.contains("Voxel"));
    EXPECT_FALSE(map.contains("VectorField"));
    const auto plain = map.at("not_implemented_yet")->create(Json{{"id", 1}, {"name", "m"}});
    EXPECT_EQ(plain->_tag, "mark");
    // The free function does not fail on an unknown tag but falls back to the plain Mark class, so
    // a misspelt tag goes unnoticed by its caller.
    EXPECT_EQ(mark_class_for_tag("no_such_tag").name, "Mark");
    EXPECT_EQ(mark_class_for_tag("no_such_tag").create(Json{{"id", 1}, {"name", "m"}})->_tag, "mark");
}

TEST(MarkTagMap, KindsAreDistinctClasses) {
    const auto contour = mark_class_for_tag("contour").create(Json{{"id", 1}, {"name", "c"}});
    // Contour is not derived from UniGridMark, so code that casts to UniGridMark will not catch
    // contours. Node, below, does pass a cast to PointMark.
    EXPECT_EQ(dynamic_cast<UniGridMark*>(contour.get()), nullptr);
    const auto node = mark_class_for_tag("node").create(Json{{"id", 1}, {"name", "n"}});
    EXPECT_NE(dynamic_cast<PointMark*>(node.get()), nullptr);
    EXPECT_EQ(node->class_name(), "Node");
    EXPECT_EQ(node->_tag, "node");
}

TEST(MarkSettings, NumberSettingGivesNumbersOnly) {
    Voxel v({.id = 1, .name = "v", .volumetric = true, .windowWidth = 2});
    EXPECT_EQ(v.number_setting("windowWidth", 1.0), 2);
    EXPECT_TRUE(v.number_setting("windowWidth", 1.0).is_number_integer());
    EXPECT_EQ(v.number_setting("windowLevel", 0.5), 0.5);            // unset
    // A true flag could be mistaken for the number 1; the caller's fallback, here null, must come
    // back instead.
    EXPECT_EQ(v.number_setting("volumetric", nullptr), nullptr);     // a flag
    EXPECT_EQ(v.number_setting("pointSize", 0.333), 0.333);          // not a Voxel setting
    PointMark p({.id = 2, .name = "p", .pointOpacity = 0.25});
    EXPECT_EQ(p.number_setting("pointOpacity", 1.0), 0.25);
}

TEST(MarkFacts, PointNodeLine) {
    PointMark p({.id = 1, .name = "p"});
    // Unset settings still take a place in the attributes as "UNDEFINED", in a fixed order, but
    // yield no facts at all.
    EXPECT_EQ(p.extra_xml_attrs().dump(), R"({"pointSize":"UNDEFINED","pointOpacity":"UNDEFINED"})");
    EXPECT_TRUE(p.extra_asp_facts("m1").empty());
    p.set_pointSize(2);
    p.set_pointOpacity(0.5);
    EXPECT_EQ(p.extra_asp_facts("m1"),
              (Facts{"attribute(m1,pointSize,2).", "attribute(m1,pointOpacity,0.5)."}));
    // The number kind survives into the text: integer 2 was written as 2, while the real 2.0 keeps
    // its decimal part.
    p.set_pointSize(2.0);
    EXPECT_EQ(p.extra_asp_facts("m2")[0], "attribute(m2,pointSize,2.0).");

    Node n({.id = 2, .name = "n", .pointOpacity = 0.8, .is3D = true});
    EXPECT_EQ(n.extra_asp_facts("n1"), (Facts{"attribute(n1,pointOpacity,0.8).", "attribute(n1,is3D,1)."}));
    EXPECT_EQ(Node({.id = 2, .name = "n"}).extra_xml_attrs().dump(),
              R"({"pointSize":"UNDEFINED","pointOpacity":"UNDEFINED","is3D":"UNDEFINED"})");
    // An explicit false is a value and gives a fact with 0; only an unset flag gives none.
    EXPECT_EQ(Node({.id = 2, .name = "n", .is3D = false}).extra_asp_facts("n"),
              (Facts{"attribute(n,is3D,0)."}));

    LineMark l({.id = 3, .name = "l", .smooth = false});
    EXPECT_EQ(l.extra_asp_facts("l1"), (Facts{"attribute(l1,smooth,0)."}));
    // The text "UNDEFINED" returns a setting to unset, so the fact seen just before disappears.
    l.set("smooth", "UNDEFINED");
    EXPECT_TRUE(l.extra_asp_facts("l1").empty());
    EXPECT_EQ(l.extra_xml_attrs().dump(), R"({"smooth":"UNDEFINED"})");
}

TEST(MarkFacts, GriddedMarks) {
    UniGridMark u({.id = 1, .name = "u", .resolution = 30, .interpolation = InterpolationType::GAUSSIAN});
    // Enum values are written in double quotes, numbers are not.
    EXPECT_EQ(u.extra_asp_facts("m1"),
              (Facts{"attribute(m1,resolution,30).", "attribute(m1,interpolation,\"GAUSSIAN\")."}));
    // NONE is a chosen value, distinct from unset, and so still produces a fact.
    u.set_interpolation(InterpolationType::NONE);
    u.set_radius(8);
    EXPECT_EQ(u.extra_asp_facts("m1")[1], "attribute(m1,interpolation,\"NONE\").");
    EXPECT_EQ(u.extra_asp_facts("m1")[2], "attribute(m1,radius,8).");
    // Small reals switch to exponent form with a two-digit exponent: 0.00001 is written 1e-05.
    u.set_radius(0.00001);
    EXPECT_EQ(u.extra_asp_facts("m1")[2], "attribute(m1,radius,1e-05).");
    EXPECT_EQ(
        UniGridMark({.id = 1, .name = "u"}).extra_xml_attrs().dump(),
        R"({"resolution":"UNDEFINED","interpolation":"UNDEFINED","radius":"UNDEFINED","influence":"UNDEFINED"})");

    Contour c({.id = 1, .name = "c", .fill = ContourFillMode::FILLED, .delta = 5});
    EXPECT_EQ(c.extra_asp_facts("c"), (Facts{"attribute(c,fill,\"FILLED\").", "attribute(c,delta,5)."}));
    // Repeats the values that u holds after its setters ran: 30, NONE and 0.00001. Changing u
    // above therefore means changing s too, or the comparisons fail.
    Surface s({.id = 1,
               .name = "s",
               .resolution = 30,
               .interpolation = InterpolationType::NONE,
               .radius = 0.00001});
    EXPECT_EQ(s.extra_asp_facts("m1"), u.extra_asp_facts("m1"));
    EXPECT_EQ(s.extra_xml_attrs(), u.extra_xml_attrs());
}

TEST(MarkFacts, VolumeVectorAndCharts) {
    // Unlike the marks above, a new VectorField already emits facts, because its two flags start
    // with values: arrows on, streamlines off.
    VectorField v({.id = 1, .name = "v"});
    EXPECT_EQ(v.extra_asp_facts("v1"),
              (Facts{"attribute(v1,use_arrows,1).", "attribute(v1,use_streamlines,0)."}));
    EXPECT_EQ(v.extra_xml_attrs()["use_arrows"], true);
    EXPECT_EQ(v.extra_xml_attrs()["scale"], "UNDEFINED");
    v.set_streamlineDensity(3);
    v.set_tubeDiameter(0.5);
    // Unsetting a flag that has a default drops its fact; the default does not come back.
    v.set("use_arrows", "UNDEFINED");
    EXPECT_EQ(v.extra_asp_facts("v1"),
              (Facts{"attribute(v1,use_streamlines,0).", "attribute(v1,streamlineDensity,3).",
                     "attribute(v1,tubeDiameter,0.5)."}));
    // This setting takes integers only: 3 was accepted above, 2.5 is refused. tubeDiameter does
    // accept a real.
    EXPECT_THROW(v.set("streamlineDensity", 2.5), vexo::ValidationError);

    Voxel vox({.id = 2, .name = "vol", .volumetric = false, .windowWidth = 400.0});
    EXPECT_EQ(vox.extra_asp_facts("m2"),
              (Facts{"attribute(m2,volumetric,0).", "attribute(m2,windowWidth,400.0)."}));

    EXPECT_EQ(Histogram({.id = 1, .name = "h", .bins = 20}).extra_asp_facts("h"),
              (Facts{"attribute(h,bins,20)."}));
    EXPECT_EQ(BoxViolin({.id = 1, .name = "b", .horizontal = true}).extra_asp_facts("b"),
              (Facts{"attribute(b,horizontal,1)."}));
    EXPECT_EQ(Sector({.id = 1, .name = "s"}).extra_xml_attrs().dump(), R"({"donut":"UNDEFINED"})");
    // These kinds add no settings of their own, so both outputs must be empty.
    for (const char* tag :
         {"bar", "meshcell", "text", "choropleth", "candle", "flow", "parallel", "partition"}) {
        const auto m = mark_class_for_tag(tag).create(Json{{"id", 1}, {"name", "m"}});
        EXPECT_TRUE(m->extra_xml_attrs().empty()) << tag;
        EXPECT_TRUE(m->extra_asp_facts("t").empty()) << tag;
    }
}

TEST(MarkJson, PolymorphicRoundTrip) {
    // The pointer is held as the base type, so the class name has to be written to "_class";
    // from_json_any needs it to rebuild a Voxel and not a plain Mark.
    const Json j = vexo::models::FieldTraits<std::shared_ptr<Mark>>::to_json(
        std::make_shared<Voxel>(Voxel::Init{.id = 4, .name = "v", .x = 2, .windowLevel = 40}));
    EXPECT_EQ(j["_class"], "Voxel");
    const auto back = Mark::from_json_any(j);
    EXPECT_EQ(back->class_name(), "Voxel");
    EXPECT_EQ(back->_tag, "voxel");
    EXPECT_EQ(back->get("x"), 2);
    // An unknown class name in JSON throws, in contrast to an unknown tag, which falls back to
    // Mark.
    EXPECT_THROW(Mark::from_json_any(Json{{"_class", "Nope"}, {"id", 1}, {"name", "n"}}),
                 vexo::ValidationError);
}

}  // namespace
