// The applicator on hand-written answer sets: the identity map, the four
// phases, the conversion of values, pruning, and the driver that sorts the
// atoms and swaps the result in only when every step succeeded.
#include <gtest/gtest.h>

#include <clingo.hh>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vexo/asp/applicator.hpp"
#include "vexo/asp/aspdriver.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/chartdoc.hpp"

namespace {

using namespace vexo::asp;
using namespace vexo::models;
using vexo::Json;
namespace d = vexo::asp::detail;

// T::Init is a non-deduced context, so a caller names T itself, as in make<Mark>({.id = 1}). In
// return the braced designated initialisers reach a parameter of a known type, which
// std::make_shared could not take directly because it cannot deduce a type from a braced list.
template <class T>
std::shared_ptr<T> make(typename T::Init init) {
    return std::make_shared<T>(init);
}

// Each text must be a complete ground term in clingo syntax, since parse_term throws on a syntax
// error and the test would then fail before it reaches the code under test. The symbols keep the
// order of the texts, which matters to the tests that call a single phase.
std::vector<Clingo::Symbol> parse(const std::vector<std::string>& texts) {
    std::vector<Clingo::Symbol> out;
    for (const auto& text : texts) out.push_back(Clingo::parse_term(text.c_str()));
    return out;
}

// The keys come in the map's own iteration order. The tests compare them with lists that are not
// alphabetical, so they rely on the map keeping its entries in the order of insertion.
std::vector<std::string> keys_of(const d::IdentityMap& map) {
    std::vector<std::string> out;
    for (const auto& [key, value] : map) out.push_back(key);
    return out;
}

// The auto parameter makes this a template, so one helper serves the lists of channels, palettes
// and marks alike; it needs only elements that point to something with an id.
std::vector<std::int64_t> ids_of(const auto& list) {
    std::vector<std::int64_t> out;
    for (const auto& item : list) out.push_back(item->id);
    return out;
}

std::vector<std::string> tags_of(const MarkList& marks) {
    std::vector<std::string> out;
    for (const auto& mark : marks) out.push_back(mark->_tag);
    return out;
}

// Everything a document says, the marks' tags included.
Json snapshot(const ChartDoc& doc) {
    Json out = doc.to_json();
    out["tags"] = tags_of(doc.marks);
    return out;
}

// Numeric channels 1 and 12, colour channel 1 on palette 1, shape palette
// 1001, an untyped channel 5, and an untyped mark "scatter" (id 1) whose x
// slot names channel 1.
ChartDoc scatter_document() {
    // Every call builds new records, so two documents from here share no channel, palette or mark,
    // and a test may change one and compare it with the other. The largest channel id is 12, so
    // the first channel that an application adds gets 13.
    return ChartDoc({
        .color_palettes = {make<ColorPalette>({.id = 1})},
        .shape_palettes = {make<ShapePalette>({.id = 1001})},
        .channels = ChannelGroup({
            .undefined_channels = {make<Channel>({.id = 5, .label = "loose"})},
            .numeric_channels = {make<NumericChannel>({.id = 1, .label = "X axis"}),
                                 make<NumericChannel>({.id = 12})},
            .color_channels = {make<ColorChannel>({.id = 1, .colorPaletteId = 1})},
        }),
        .marks = {make<Mark>({.id = 1, .name = "scatter", .x = 1})},
    });
}

// ---- the driver ------------------------------------------------------------------

TEST(ApplyAspModel, AnUntypedMarkEndsAsOneTypedMarkWithItsIdAndSettings) {
    // Runs all phases at once. The palettes, channels and marks must exist before the attribute
    // atoms are read, because an attribute finds its object, and often its value, through the
    // identity map that the earlier phases extend.
    ChartDoc doc = scatter_document();
    // The last atom addresses the mark by its untyped identity. Once the mark phase has added the
    // point mark, that key belongs to the typed mark too, so the atom reaches the record that
    // survives and not the one that pruning removes.
    const auto atoms = parse({"mark(\"scatter\")", "mark(\"scatter\",point)", "channel(nch1,numeric)",
                              "attribute(mark(\"scatter\",point),x,channel(nch1,numeric))",
                              "attribute(mark(\"scatter\",point),color,channel(cch1,color))",
                              "attribute(mark(\"scatter\",point),y,undesired)",
                              "attribute(mark(\"scatter\"),x,channel(nch1,numeric))"});
    ChartDoc& result = apply_asp_model(doc, atoms);
    EXPECT_EQ(&result, &doc);
    ASSERT_EQ(doc.marks.size(), 1u);
    const auto point = std::dynamic_pointer_cast<PointMark>(doc.marks[0]);
    ASSERT_NE(point, nullptr);
    // A new mark is numbered one above the ids still in use, and an untyped mark that is being
    // replaced no longer counts. Here that leaves no other mark, so the result is 1 again. The
    // number is computed and not copied: in the mark phase cases below, an untyped mark with id 5
    // also gives way to a typed mark with id 1.
    EXPECT_EQ(point->id, 1);
    EXPECT_EQ(point->_tag, "point");
    EXPECT_EQ(point->name, "scatter");
    EXPECT_EQ(point->x, NumericRef(1));
    EXPECT_EQ(point->color, ColorRef(1));
    EXPECT_EQ(point->y, NumericRef(ChannelState::UNDESIRED));
    // References are resolved on the records that stay in the document.
    EXPECT_EQ(point->x_channel(), doc.channels.numeric_channels[0]);
    // The numeric and the colour channel both have id 1. The slot decides which list is searched,
    // so x finds the numeric one and color the colour one.
    EXPECT_EQ(point->color_channel(), doc.channels.color_channels[0]);
    EXPECT_EQ(doc.channels.color_channels[0]->getPalette(), doc.color_palettes[0]);
    // The untyped channel went; channel 12 said nothing and no slot named it.
    EXPECT_TRUE(doc.channels.undefined_channels.empty());
    EXPECT_EQ(ids_of(doc.channels.numeric_channels), (std::vector<std::int64_t>{1}));
}

TEST(ApplyAspModel, PalettesAreAppendedInTheTextOrderOfTheirAtoms) {
    // The document already holds palette 1, so cp1 adds nothing and the new palettes follow it.
    // Text order compares characters, not numbers: "cp10" comes before "cp2" because '1' sorts
    // before '2', which gives 1, 10, 2.
    ChartDoc doc = scatter_document();
    const auto atoms = parse({"colorPalette(cp2)", "colorPalette(cp10)", "colorPalette(cp1)"});
    const auto given = atoms;
    apply_asp_model(doc, atoms);
    EXPECT_EQ(ids_of(doc.color_palettes), (std::vector<std::int64_t>{1, 10, 2}));
    // The caller's list keeps its order.
    EXPECT_EQ(atoms, given);
}

// Ids are handed out in the order in which atoms are processed, and a later attribute overwrites
// an earlier one. Both would follow the order of the caller's list if the driver did not sort the
// atoms first.
TEST(ApplyAspModel, TheResultDoesNotDependOnTheOrderOfTheAtoms) {
    std::vector<std::string> texts = {
        "mark(\"scatter\",point)",
        "mark(\"lines\",line)",
        "channel(empty_nch,numeric)",
        "channel(nch10,numeric)",
        "channel(nch2,numeric)",
        "channel(empty_cch,color)",
        "colorPalette(cp1031)",
        "attribute(colorPalette(cp1031),name,\"THEME_AUTO_QUALITATIVE\")",
        "attribute(channel(empty_cch,color),colorPaletteId,colorPalette(cp1031))",
        "attribute(mark(\"scatter\",point),x,channel(nch10,numeric))",
        "attribute(mark(\"scatter\",point),y,channel(nch2,numeric))",
        "attribute(mark(\"scatter\",point),color,channel(empty_cch,color))",
        "attribute(mark(\"lines\",line),x,channel(empty_nch,numeric))",
        "attribute(channel(nch10,numeric),label,\"ten\")",
        "attribute(channel(nch10,numeric),label,\"TEN\")"};
    ChartDoc first = scatter_document();
    apply_asp_model(first, parse(texts));
    // Reversing also swaps the two label atoms of nch10, so without the sort the second run would
    // end with the other label and with other channel ids.
    std::reverse(texts.begin(), texts.end());
    ChartDoc second = scatter_document();
    apply_asp_model(second, parse(texts));
    EXPECT_EQ(snapshot(first), snapshot(second));

    // Sorted by text, channel(nch10,...) comes before channel(nch2,...), and
    // the channels after "empty_cch" and "empty_nch"; of two labels for one
    // channel the later text wins.
    std::vector<std::pair<std::string, std::int64_t>> numeric;
    // Ids start at 13, above the largest id 12. In text order empty_cch gets 13, empty_nch 14,
    // nch10 15 and nch2 16; the digits in the names play no part. Numeric channel 12 is pruned.
    // Channels 14 and 16 also say nothing, but slots of the two new marks name them. The label is
    // "ten" because 'T' sorts before 't', so "ten" is assigned last.
    for (const auto& channel : first.channels.numeric_channels)
        numeric.emplace_back(channel->label, channel->id);
    EXPECT_EQ(numeric, (std::vector<std::pair<std::string, std::int64_t>>{
                           {"X axis", 1}, {"UNDEFINED", 14}, {"ten", 15}, {"UNDEFINED", 16}}));
    // The untyped mark has been removed by now, and "lines" sorts before "scatter", so the point
    // mark stands second.
    const auto& scatter = *first.marks[1];
    EXPECT_EQ(scatter.get("x"), Json(15));
    EXPECT_EQ(scatter.get("y"), Json(16));
    // Colour channel 1 says nothing but its palette; the numeric slot x of
    // the untyped mark keeps it by its id.
    ASSERT_EQ(first.color_palettes.size(), 2u);
    EXPECT_EQ(first.color_palettes[1]->name, ColorPaletteName::THEME_AUTO_QUALITATIVE);
    // Channel 13 has nothing but a palette either, which does not count as saying something; it
    // stays because the color slot of the point mark names it.
    ASSERT_EQ(ids_of(first.channels.color_channels), (std::vector<std::int64_t>{1, 13}));
    EXPECT_EQ(first.channels.color_channels[1]->getPalette(), first.color_palettes[1]);
    EXPECT_EQ(scatter.color_channel(), first.channels.color_channels[1]);
}

// With no atoms the four phases have nothing to do, yet the driver must still prune and then link
// the references. Channel 9 goes because it is untyped, channel 2 because it says nothing and no
// slot names it, and the untyped "dots" because a typed mark has the same name when letter case is
// ignored.
TEST(ApplyAspModel, AnEmptyAnswerSetStillPrunesAndResolves) {
    auto used = make<NumericChannel>({.id = 3});
    ChartDoc doc({
        .channels = ChannelGroup({
            .undefined_channels = {make<Channel>({.id = 9})},
            .numeric_channels = {make<NumericChannel>({.id = 2}), used},
        }),
        .marks = {make<PointMark>({.id = 1, .name = "Dots", .x = 3}), make<Mark>({.id = 2, .name = "dots"})},
    });
    apply_asp_model(doc, {});
    EXPECT_TRUE(doc.channels.undefined_channels.empty());
    EXPECT_EQ(ids_of(doc.channels.numeric_channels), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(tags_of(doc.marks), (std::vector<std::string>{"point"}));
    EXPECT_EQ(doc.marks[0]->x_channel(), doc.channels.numeric_channels[0]);
}

// Mend: a failing step leaves the whole document as it was, although the
// phases before it had added palettes, channels and marks.
TEST(ApplyAspModel, AFailingApplicationLeavesTheDocumentUnchanged) {
    // The first list gets through the palette, channel and mark phases before the slot throws, so
    // a partly changed result exists at that moment and must not reach the caller's document. In
    // the second list cp0 sorts before cp1000, so the failure comes at the first palette atom.
    const std::vector<std::vector<std::string>> failing = {
        // The attribute phase: a slot refuses a word that is no state.
        {"colorPalette(cp1000)", "channel(empty_nch,numeric)", "mark(\"scatter\",point)",
         "attribute(mark(\"scatter\",point),x,somewhere)"},
        // The palette phase: no palette has the number 0.
        {"colorPalette(cp1000)", "colorPalette(cp0)", "mark(\"scatter\",point)"},
    };
    for (const auto& texts : failing) {
        ChartDoc doc = scatter_document();
        const Json before = snapshot(doc);
        // The pointers show that the document still holds its very own records and not equal
        // copies, which the snapshot alone could not tell. Keeping them here also keeps the old
        // records alive, so a new record cannot take over the same address and pass the comparison
        // by chance.
        const auto mark = doc.marks[0];
        const auto channel = doc.channels.numeric_channels[0];
        EXPECT_THROW(apply_asp_model(doc, parse(texts)), vexo::ValidationError) << texts.back();
        EXPECT_EQ(snapshot(doc), before) << texts.back();
        EXPECT_EQ(doc.marks[0], mark);
        EXPECT_EQ(doc.channels.numeric_channels[0], channel);
    }
}

// ---- the identity map ----------------------------------------------------------------

TEST(IdentityMap, NamesEveryObjectByItsTerm) {
    // The space is a member of the document and not an entry of a list, so its key is there even
    // when every list is empty.
    ChartDoc empty = ChartDoc::defaults();
    EXPECT_EQ(keys_of(d::build_identity_map(empty)), (std::vector<std::string>{"s(1)"}));

    ChartDoc doc = scatter_document();
    // The second mark differs from the first in its type and in the capital letter. Identities use
    // the name in lower case, so both marks claim mark("scatter").
    doc.marks.push_back(make<PointMark>({.id = 2, .name = "Scatter"}));
    // The colour palette gets the same number as the shape palette. The prefixes cp and sp keep
    // their keys apart.
    doc.color_palettes.push_back(make<ColorPalette>({.id = 1001}));
    const auto map = d::build_identity_map(doc);
    // A typed mark has two keys, one with its type and one without, while an untyped mark has only
    // the second. The point mark therefore takes over the existing key mark("scatter"), which
    // keeps its earlier place in the order, and adds one key of its own.
    EXPECT_EQ(keys_of(map),
              (std::vector<std::string>{"channel(nch1,numeric)", "channel(nch12,numeric)",
                                        "channel(cch1,color)", "channel(ch5)", "mark(\"scatter\")",
                                        "mark(\"scatter\",point)", "colorPalette(cp1)",
                                        "colorPalette(cp1001)", "shapePalette(sp1001)", "s(1)"}));
    EXPECT_EQ(map.at("mark(\"scatter\")"), doc.marks[1].get());
    EXPECT_EQ(map.at("mark(\"scatter\",point)"), doc.marks[1].get());
    EXPECT_EQ(map.at("channel(ch5)"), doc.channels.undefined_channels[0].get());
    EXPECT_EQ(map.at("shapePalette(sp1001)"), doc.shape_palettes[0].get());
    EXPECT_EQ(map.at("s(1)"), &doc.space);
}

// The typed keys of the two marks differ, so both marks can still be reached by type. Only the
// shared untyped key depends on the order of the marks in the document, which is why the test
// swaps them and looks again.
TEST(IdentityMap, TheLastOfTheObjectsSharingAnIdentityWins) {
    auto point = make<PointMark>({.id = 1, .name = "Scatter"});
    auto line = make<LineMark>({.id = 2, .name = "scatter"});
    ChartDoc doc({.marks = {point, line}});
    auto map = d::build_identity_map(doc);
    EXPECT_EQ(map.at("mark(\"scatter\",point)"), point.get());
    EXPECT_EQ(map.at("mark(\"scatter\",line)"), line.get());
    EXPECT_EQ(map.at("mark(\"scatter\")"), line.get());
    doc.marks = {line, point};
    EXPECT_EQ(d::build_identity_map(doc).at("mark(\"scatter\")"), point.get());

    // Two channels of one kind with the same id have the same full key, so the earlier one can no
    // longer be reached through the map, although it remains in the document.
    auto first = make<NumericChannel>({.id = 4});
    auto second = make<NumericChannel>({.id = 4});
    ChartDoc channels({.channels = ChannelGroup({.numeric_channels = {first, second}})});
    EXPECT_EQ(d::build_identity_map(channels).at("channel(nch4,numeric)"), second.get());
}

// Mend: a name holding a double quote or a backslash is matched by its
// content; its identity is the term the fact encoder writes, as clingo
// prints it.
TEST(IdentityMap, MarkNamesAreWrittenAsTheEncoderEscapesThem) {
    // The name is put in lower case and its quotes and backslashes are escaped before it becomes
    // part of the key. Parsing the encoder's text and printing it again gives clingo's own
    // spelling, which is what an atom from an answer set looks like when it is used as a key.
    const PointMark mark({.id = 1, .name = "Say \"Hi\" \\ Now"});
    const std::string fact = "mark(" + quote("say \"hi\" \\ now") + ",point)";
    EXPECT_EQ(d::asp_id_for_mark(mark), Clingo::parse_term(fact.c_str()).to_string());
    EXPECT_EQ(d::asp_id_for_mark(Mark({.id = 1, .name = "Ärger"})), "mark(\"ärger\")");

    // The untyped mark becomes a typed one named by the content of the
    // string, and its typed form receives the slot the answer set gives.
    ChartDoc doc({
        .channels = ChannelGroup({.numeric_channels = {make<NumericChannel>({.id = 1})}}),
        .marks = {make<Mark>({.id = 1, .name = "Say \"Hi\" \\ Now"})},
    });
    // This is the escaped spelling, quotes included, so it can be put straight into the text of an
    // atom.
    const std::string name = quote("say \"hi\" \\ now");
    apply_asp_model(doc, parse({"mark(" + name + ")", "mark(" + name + ",point)",
                                "attribute(mark(" + name + ",point),x,channel(nch1,numeric))"}));
    ASSERT_EQ(doc.marks.size(), 1u);
    EXPECT_EQ(doc.marks[0]->_tag, "point");
    // The new mark takes its name from the atom, unescaped and in lower case. The spelling "Say"
    // and "Hi" of the untyped mark goes away with that mark.
    EXPECT_EQ(doc.marks[0]->name, "say \"hi\" \\ now");
    EXPECT_EQ(doc.marks[0]->get("x"), Json(1));

    // A typed mark of that name is found: nothing new is made.
    ChartDoc typed({.marks = {make<PointMark>({.id = 1, .name = "A\"b"})}});
    // The document's name has a capital A and the atom a small one. The lookup succeeds because
    // the key of the mark was built in lower case.
    apply_asp_model(typed, parse({"mark(" + quote("a\"b") + ",point)"}));
    EXPECT_EQ(typed.marks.size(), 1u);
}

TEST(IdentityMap, ValueTexts) {
    // A Json string gives its bare content, without the quotes it would have in serialised JSON,
    // so an enum member and a string with the same word yield the same text.
    EXPECT_EQ(d::ev(ScaleType::UNDEFINED), "UNDEFINED");
    EXPECT_EQ(d::ev(Json("UNDEFINED")), "UNDEFINED");
    EXPECT_EQ(d::ev(Json(3)), "3");
}

// ---- palette atoms --------------------------------------------------------------------

struct PaletteCase {
    // Printed with a failed expectation, to tell which row of the table it was.
    const char* name;
    std::vector<std::string> atoms;
    std::vector<std::int64_t> color_ids;  // the colour palettes afterwards
    std::vector<std::string> new_keys;    // identity entries added, in order
};

// The number is read from the digits after "cp" and stops at the first other character, so cp008
// gives 8 and cp12x gives 12. A palette is added only if no palette has that number, but the new
// key keeps the spelling of the atom. For cp07 the number 7 is in use, so neither a palette nor a
// key is added. A quoted name, a bare number, two arguments, another prefix, another letter case
// of the predicate or a missing number makes the phase pass over the atom.
TEST(PalettePhase, CreatesTheMissingPalettesOnly) {
    const std::vector<PaletteCase> cases = {
        {"present", {"colorPalette(cp1)"}, {1, 7}, {}},
        {"new", {"colorPalette(cp1000)"}, {1, 7, 1000}, {"colorPalette(cp1000)"}},
        {"leading zeros", {"colorPalette(cp008)"}, {1, 7, 8}, {"colorPalette(cp008)"}},
        {"number in use", {"colorPalette(cp07)"}, {1, 7}, {}},
        {"first spelling wins",
         {"colorPalette(cp05)", "colorPalette(cp5)"},
         {1, 7, 5},
         {"colorPalette(cp05)"}},
        {"start of the text", {"colorPalette(cp12x)"}, {1, 7, 12}, {"colorPalette(cp12x)"}},
        {"passed over",
         {"colorPalette(\"cp5\")", "colorPalette(5)", "colorPalette(cp5,cp6)", "colorPalette(xp5)",
          "colorpalette(cp5)", "colorPalette(cp)"},
         {1, 7},
         {}},
    };
    for (const auto& c : cases) {
        ChartDoc doc({.color_palettes = {make<ColorPalette>({.id = 1}), make<ColorPalette>({.id = 7})}});
        auto map = d::build_identity_map(doc);
        const auto before = keys_of(map);
        d::process_palette_atoms(doc, parse(c.atoms), map);
        EXPECT_EQ(ids_of(doc.color_palettes), c.color_ids) << c.name;
        auto keys = keys_of(map);
        // Cutting off the first entries leaves just the new ones, because the phase adds its keys
        // behind those already in the map.
        keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(before.size()));
        EXPECT_EQ(keys, c.new_keys) << c.name;
        // Comparing with the last palette works as long as no row adds more than one; a row with
        // two new palettes would need a different check.
        for (const auto& key : c.new_keys) EXPECT_EQ(map.at(key), doc.color_palettes.back().get()) << c.name;
    }
}

TEST(PalettePhase, NewPalettesHaveOnlyTheirIds) {
    ChartDoc doc = ChartDoc::defaults();
    auto map = d::build_identity_map(doc);
    d::process_palette_atoms(doc, parse({"colorPalette(cp1000)", "shapePalette(sp1001)"}), map);
    ASSERT_EQ(doc.color_palettes.size(), 1u);
    // Comparing with a palette built from the id alone shows that the phase fills in nothing else;
    // names, types and the like are left to the attribute atoms.
    EXPECT_EQ(doc.color_palettes[0]->to_json(), ColorPalette({.id = 1000}).to_json());
    ASSERT_EQ(doc.shape_palettes.size(), 1u);
    EXPECT_EQ(doc.shape_palettes[0]->id, 1001);
    EXPECT_TRUE(doc.shape_palettes[0]->shapes.empty());
    EXPECT_EQ(map.at("shapePalette(sp1001)"), doc.shape_palettes[0].get());
}

// cp00 reads as 0, which the palette's validation rejects. Palette 3 came first and stays in the
// document: a phase called directly works in place and undoes nothing. Only apply_asp_model
// protects the caller's document from such a half-done state.
TEST(PalettePhase, PaletteZeroIsRefused) {
    ChartDoc doc = ChartDoc::defaults();
    auto map = d::build_identity_map(doc);
    EXPECT_THROW(d::process_palette_atoms(doc, parse({"colorPalette(cp3)", "colorPalette(cp00)"}), map),
                 vexo::ValidationError);
    EXPECT_EQ(ids_of(doc.color_palettes), (std::vector<std::int64_t>{3}));
}

// ---- channel atoms --------------------------------------------------------------------

TEST(ChannelPhase, NewChannelsAreNumberedAboveEveryChannelOfTheDocument) {
    // Numbering runs over all kinds together and counts the untyped channels, so the largest id
    // here is 5 and the next is 6.
    ChartDoc doc({.channels = ChannelGroup({
                      .undefined_channels = {make<Channel>({.id = 5})},
                      .numeric_channels = {make<NumericChannel>({.id = 1})},
                      .color_channels = {make<ColorChannel>({.id = 2})},
                  })});
    auto map = d::build_identity_map(doc);
    // The phase takes atoms in the order given, without sorting. ch5 and nch1 are already present,
    // so empty_cch gets 6, empty_nch 7 and the shape channel 8. The last atom has a channel term
    // only inside another term and is not taken for a channel atom.
    auto atoms = parse({"channel(ch5)", "channel(empty_cch,color)", "channel(empty_nch,numeric)",
                        "channel(nch1,numeric)", "channel(x1,size)", "channel(ch5,shape)",
                        "generated(channel(sch9,shape))"});
    // A type in another letter case (no constant of the rules) is no kind.
    atoms.insert(atoms.begin() + 1, Clingo::Function("channel", {Clingo::Id("ch5"), Clingo::Id("Numeric")}));
    d::process_channel_atoms(doc, atoms, map);
    const auto& group = doc.channels;
    EXPECT_EQ(ids_of(group.color_channels), (std::vector<std::int64_t>{2, 6}));
    EXPECT_EQ(ids_of(group.numeric_channels), (std::vector<std::int64_t>{1, 7}));
    // The skipped size channel used up no id.
    EXPECT_EQ(ids_of(group.shape_channels), (std::vector<std::int64_t>{8}));
    // channel(ch5) and channel(ch5,shape) are different identities. The atom with a type makes a
    // new shape channel and leaves the untyped channel 5 alone; that one is removed later, by
    // pruning.
    EXPECT_EQ(ids_of(group.undefined_channels), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(map.at("channel(empty_cch,color)"), group.color_channels[1].get());
    EXPECT_EQ(map.at("channel(empty_nch,numeric)"), group.numeric_channels[1].get());
    EXPECT_EQ(map.at("channel(ch5,shape)"), group.shape_channels[0].get());
    EXPECT_EQ(map.at("channel(ch5)"), group.undefined_channels[0].get());
    // This term had to be built with Clingo::Id, because parse_term would read the capitalised
    // word as a variable and refuse it.
    EXPECT_FALSE(map.contains("channel(ch5,Numeric)"));
    EXPECT_EQ(group.shape_channels[0]->to_json(), ShapeChannel({.id = 8}).to_json());

    // With no channel in the document the largest id counts as 0, so the first new channel gets 1.
    ChartDoc none = ChartDoc::defaults();
    auto empty_map = d::build_identity_map(none);
    d::process_channel_atoms(none, parse({"channel(empty_nch,numeric)"}), empty_map);
    EXPECT_EQ(ids_of(none.channels.numeric_channels), (std::vector<std::int64_t>{1}));
}

// ---- mark atoms -------------------------------------------------------------------------

struct MarkCase {
    const char* name;
    MarkList marks;
    std::vector<std::string> atoms;
    // (class, id, name, tag) of every mark afterwards
    std::vector<std::tuple<std::string, std::int64_t, std::string, std::string>> after;
    // A row that leaves this out skips the check of the untyped key.
    std::string untyped_key = "";  // the untyped identity, held by the last mark
};

// A typed atom adds a mark unless its text is already a key. Keys from the document are in lower
// case while the atom is compared as written, so "Scatter" in an atom misses the mark named
// "Scatter" and a second one is made. A type without a class of its own becomes a plain Mark
// tagged with that word. Ids are one above the largest in use: with 9 kept and 4 replaced the next
// is 10, and with only 5 replaced numbering starts again at 1.
TEST(MarkPhase, TypedMarksAreAddedForTypedMarkAtomsTheDocumentLacks) {
    const std::vector<MarkCase> cases = {
        {"untyped scatter",
         {make<Mark>({.id = 1, .name = "scatter"})},
         {"mark(\"scatter\")", "mark(\"scatter\",point)"},
         {{"Mark", 1, "scatter", "mark"}, {"PointMark", 1, "scatter", "point"}},
         "mark(\"scatter\")"},
        {"present",
         {make<PointMark>({.id = 1, .name = "scatter"})},
         {"mark(\"scatter\",point)"},
         {{"PointMark", 1, "scatter", "point"}}},
        {"another type",
         {make<PointMark>({.id = 1, .name = "scatter"})},
         {"mark(\"scatter\",line)"},
         {{"PointMark", 1, "scatter", "point"}, {"LineMark", 2, "scatter", "line"}},
         "mark(\"scatter\")"},
        {"unknown types",
         {},
         {"mark(\"a\",foo)", "mark(\"b\",not_implemented_yet)"},
         {{"Mark", 1, "a", "foo"}, {"Mark", 2, "b", "not_implemented_yet"}},
         "mark(\"b\")"},
        {"two types for one name",
         {},
         {"mark(\"a\",bar)", "mark(\"a\",line)"},
         {{"BarMark", 1, "a", "bar"}, {"LineMark", 2, "a", "line"}},
         "mark(\"a\")"},
        {"letter case",
         {make<PointMark>({.id = 1, .name = "Scatter"})},
         {"mark(\"Scatter\",point)"},
         {{"PointMark", 1, "Scatter", "point"}, {"PointMark", 2, "Scatter", "point"}},
         "mark(\"scatter\")"},
        {"unquoted name",
         {},
         {"mark(scatter,point)"},
         {{"PointMark", 1, "scatter", "point"}},
         "mark(\"scatter\")"},
        {"other arities", {}, {"mark(\"a\")", "mark(\"a\",point,x)"}, {}},
        // Mend: one more than the largest id in use (not the typed count).
        {"ids 1 and 3 in use",
         {make<PointMark>({.id = 1, .name = "a"}), make<LineMark>({.id = 3, .name = "b"})},
         {"mark(\"c\",bar)"},
         {{"PointMark", 1, "a", "point"}, {"LineMark", 3, "b", "line"}, {"BarMark", 4, "c", "bar"}},
         "mark(\"c\")"},
        // An untyped mark that stays keeps its id in use; one that a typed
        // mark replaces gives its id up.
        {"untyped marks",
         {make<Mark>({.id = 9, .name = "kept"}), make<Mark>({.id = 4, .name = "B"})},
         {"mark(\"b\",bar)"},
         {{"Mark", 9, "kept", "mark"}, {"Mark", 4, "B", "mark"}, {"BarMark", 10, "b", "bar"}},
         "mark(\"b\")"},
        {"three new marks",
         {make<Mark>({.id = 5, .name = "x"})},
         {"mark(\"x\",bar)", "mark(\"y\",box)", "mark(\"z\",vector)"},
         {{"Mark", 5, "x", "mark"},
          {"BarMark", 1, "x", "bar"},
          {"BoxViolin", 2, "y", "box"},
          {"VectorField", 3, "z", "vector"}},
         "mark(\"z\")"},
    };
    for (const auto& c : cases) {
        // The document gets a copy of the list but shares the records with the row. The row's own
        // list keeps its length, so the comparison of sizes below can tell whether a mark was
        // added.
        ChartDoc doc({.marks = c.marks});
        auto map = d::build_identity_map(doc);
        d::process_mark_atoms(doc, parse(c.atoms), map);
        std::vector<std::tuple<std::string, std::int64_t, std::string, std::string>> after;
        for (const auto& mark : doc.marks)
            after.emplace_back(mark->class_name(), mark->id, mark->name, mark->_tag);
        EXPECT_EQ(after, c.after) << c.name;
        if (!c.untyped_key.empty()) {
            EXPECT_EQ(map.at(c.untyped_key), doc.marks.back().get()) << c.name;
        }
        if (doc.marks.size() > c.marks.size()) {
            // A new mark is also entered under the exact text of its atom, which can differ from
            // the key built from its name: mark(scatter,point) has no quotes, while the untyped
            // key beside it is mark("scatter").
            EXPECT_EQ(map.at(c.atoms.back()), doc.marks.back().get()) << c.name;
        }
    }
}

// ---- attribute atoms ---------------------------------------------------------------------

TEST(AttributePhase, ValuesAreResolvedBeforeTheyAreAssigned) {
    // The two marks share a name but not a type, so atoms written for mark("scatter",point) must
    // reach the second one.
    ChartDoc doc = scatter_document();
    doc.marks.push_back(make<PointMark>({.id = 2, .name = "scatter"}));
    auto map = d::build_identity_map(doc);
    // Run first so that channel(empty_cch,color) is a key of the map. Its text has no digits, so
    // the id 13 can only come from the record that the key leads to.
    d::process_channel_atoms(doc, parse({"channel(empty_cch,color)"}), map);
    ASSERT_EQ(doc.channels.color_channels.back()->id, 13);
    // A value that is the key of another object gives the id of that object. Other terms give
    // digits found in their text: rd(1) gives 1, and nch40 gives 40 although there is no such
    // channel. Atoms about an object the map does not know, such as rd(1), and atoms with too few
    // arguments change nothing. viz_1 stands for the document itself.
    d::process_attribute_atoms(
        doc,
        parse({"attribute(viz_1,coordinates,\"GEO\")", "attribute(channel(nch1,numeric),dataId,rd(1))",
               "attribute(channel(nch1,numeric),fieldId,f(1,2))",
               "attribute(channel(nch1,numeric),label,\"Say \\\"hi\\\" \\\\ now\")",
               "attribute(channel(nch1,numeric),categories,channel(nch1,numeric))",
               "attribute(channel(nch12,numeric),dataId,channel(nch40,numeric))",
               "attribute(channel(nch12,numeric),fieldId,channel(empty_nch,numeric))",
               "attribute(channel(nch12,numeric),categories,s(1))",
               "attribute(channel(nch12,numeric),discrete,1)",
               "attribute(channel(cch1,color),colorPaletteId,colorPalette(cp1))",
               "attribute(mark(\"scatter\",point),color,channel(empty_cch,color))",
               "attribute(mark(\"scatter\",point),x,channel(nch12,numeric))",
               "attribute(mark(\"scatter\",point),y,undesired)", "attribute(mark(\"scatter\",point),z,0)",
               "attribute(mark(\"scatter\",point),pointSize,\"2.5\")", "attribute(rd(1),name,\"weather\")",
               "attribute(channel(nch12,numeric),label)"}),
        map);
    EXPECT_EQ(doc.coordinates, Coordinates::GEO);
    const auto& x = *doc.channels.numeric_channels[0];
    EXPECT_EQ(x.dataId, UndefinableInteger(1));
    // f(1,2) holds two numbers, and the field receives the second.
    EXPECT_EQ(x.fieldId, UndefinableInteger(2));
    // Mend: a string gives its content; escapes are not doubled.
    EXPECT_EQ(x.label, "Say \"hi\" \\ now");
    // Its own identity is not resolved to its id: the digits of the term.
    EXPECT_EQ(x.categories, UndefinableInteger(1));
    const auto& twelve = *doc.channels.numeric_channels[1];
    EXPECT_EQ(twelve.dataId, UndefinableInteger(40));
    // channel(empty_nch,numeric) is not in the map here and has no digits, so there is no number
    // to assign and the field stays unset. The space s(1) leaves categories unset as well: it is
    // in the map, so it is not read for its digits as rd(1) is.
    EXPECT_FALSE(twelve.fieldId.is_set());
    EXPECT_FALSE(twelve.categories.is_set());
    EXPECT_EQ(twelve.discrete, UndefinableBoolean(true));
    EXPECT_EQ(twelve.label, "UNDEFINED");
    const auto& point = *doc.marks[1];
    EXPECT_EQ(point.get("color"), Json(13));
    EXPECT_EQ(point.get("x"), Json(12));
    EXPECT_EQ(point.get("y"), Json("UNDESIRED"));
    // The type is checked apart from the value, so that a zero stored as a floating-point number
    // or as a flag does not pass.
    EXPECT_TRUE(point.get("z").is_number_integer());
    EXPECT_EQ(point.get("z"), Json(0));
    EXPECT_EQ(point.get("pointSize"), Json(2.5));
    EXPECT_EQ(doc.datas.size(), 0u);

    // A lower-case coordinate system is no member: nothing changes.
    d::process_attribute_atoms(doc, parse({"attribute(viz_1,coordinates,\"geo\")"}), map);
    EXPECT_EQ(doc.coordinates, Coordinates::GEO);
}

// Entries are appended and never merged, so POINT may stand in the list twice. The five atoms
// leave three entries, so not every atom adds one, and those that add nothing raise no error.
TEST(AttributePhase, ShapeEntriesAccumulateOnShapePalettes) {
    ChartDoc doc = scatter_document();
    auto map = d::build_identity_map(doc);
    d::process_attribute_atoms(doc,
                               parse({"attribute(shapePalette(sp1001),shapeType,\"POINT\")",
                                      "attribute(shapePalette(sp1001),shape,\"POINT\")",
                                      "attribute(shapePalette(sp1001),shape,\"point\")",
                                      "attribute(shapePalette(sp1001),shapes,\"CUSTOM\")",
                                      "attribute(shapePalette(sp1001),shapeType,\"CUSTOM\")"}),
                               map);
    EXPECT_EQ(doc.shape_palettes[0]->shapes, (std::vector<Shape>{Shape::POINT, Shape::POINT, Shape::CUSTOM}));
}

// ---- value conversion ---------------------------------------------------------------------

struct ConversionCase {
    const char* name;
    // Each row has its own object, so a value set by one row cannot affect another.
    std::shared_ptr<VexoBaseModel> object;
    const char* attr;
    std::string value;
    // Null is a marker here: it says that the object must not have the field at all, not that the
    // field holds null.
    Json expected;  // the field afterwards
};

TEST(SetModelAttr, ConvertsTheTextToTheFieldsType) {
    // Starting from LINEAR makes a refused value visible: the field keeps LINEAR, whereas an
    // accepted UNDEFINED replaces it.
    const auto linear = [] { return make<NumericChannel>({.id = 1, .scaleType = ScaleType::LINEAR}); };
    const auto point = [] { return make<PointMark>({.id = 1, .name = "p", .x = 4}); };
    // Enum fields need the exact name, so "linear" and " LINEAR" are ignored without an error.
    // Slots are more lenient: blanks around the word are cut off and letter case does not matter,
    // and the dotless i matches because its upper-case form is a plain I. Numbers must suit the
    // field: 2.5 is refused by an integer field, 0 by an id, while a slot takes 0 and -3. A
    // refused value leaves the old one in place.
    const std::vector<ConversionCase> cases = {
        {"scale type", make<NumericChannel>({.id = 1}), "scaleType", "LINEAR", "LINEAR"},
        {"scale type undefined", linear(), "scaleType", "UNDEFINED", "UNDEFINED"},
        {"scale type lower case", linear(), "scaleType", "linear", "LINEAR"},
        {"scale type with a blank", linear(), "scaleType", " LINEAR", "LINEAR"},
        {"interpolation", make<Contour>({.id = 1, .name = "c"}), "interpolation", "GAUSSIAN", "GAUSSIAN"},
        {"fill", make<Contour>({.id = 1, .name = "c"}), "fill", "FILLED", "FILLED"},
        {"palette name", make<ColorPalette>({.id = 1}), "name", "VIRIDIS_STD", "VIRIDIS_STD"},
        {"unknown palette name", make<ColorPalette>({.id = 1}), "name", "NOPE", "UNDEFINED"},
        {"palette type", make<ColorPalette>({.id = 1}), "type", "SEQUENTIAL", "SEQUENTIAL"},
        {"mark name", point(), "name", " Any Text ", " Any Text "},
        {"slot undesired", point(), "x", "undesired", "UNDESIRED"},
        {"slot handled by mode", point(), "x", " handled_by_mode ", "UNDEFINED"},
        {"slot mixed case", point(), "x", "\tHandled_By_Mode\n", "UNDEFINED"},
        {"slot undefined", point(), "x", "undefined", "UNDEFINED"},
        {"slot dotless i", point(), "x", "undef\xC4\xB1ned", "UNDEFINED"},
        {"slot id", point(), "x", " 12 ", 12},
        {"slot zero", point(), "x", "0", 0},
        {"slot negative", point(), "x", "-3", -3},
        {"integer field", make<NumericChannel>({.id = 1}), "id", "5", 5},
        {"integer field given a fraction", make<NumericChannel>({.id = 1}), "id", "2.5", 1},
        {"integer field given a word", make<NumericChannel>({.id = 1}), "id", "abc", 1},
        {"id below its bound", make<NumericChannel>({.id = 1}), "id", "0", 1},
        {"undefinable integer", make<NumericChannel>({.id = 1}), "categories", "12", 12},
        {"undefinable integer given a fraction", make<NumericChannel>({.id = 1, .categories = 3}),
         "categories", "2.5", 3},
        {"floating point given UNDEFINED", make<NumericChannel>({.id = 1, .boundMin = 1.5}), "boundMin",
         "UNDEFINED", "UNDEFINED"},
        {"floating point", make<NumericChannel>({.id = 1, .boundMin = 1.5}), "boundMin", "-2.25", -2.25},
        {"unset bound given a number", make<NumericChannel>({.id = 1}), "boundMin", "-180", -180},
        {"unset bound given a fraction", make<NumericChannel>({.id = 1}), "boundMax", "0.5", 0.5},
        {"unset flag", make<NumericChannel>({.id = 1}), "discrete", "1", true},
        {"set flag", make<NumericChannel>({.id = 1, .discrete = true}), "discrete", "0", false},
        {"grid resolution", make<UniGridMark>({.id = 1, .name = "g"}), "resolution", "30", 30},
        {"grid radius", make<UniGridMark>({.id = 1, .name = "g"}), "radius", "8", 8},
        {"palette size stays a number", make<ColorPalette>({.id = 1}), "size", "256", "UNDEFINED"},
        {"space scaling", std::make_shared<Space>(Space({.xSpatialScaling = 2.0})), "xSpatialScaling", "3",
         3.0},
        {"no such field", make<NumericChannel>({.id = 1}), "nonsense", "1", nullptr},
    };
    for (const auto& c : cases) {
        d::set_model_attr(*c.object, c.attr, c.value);
        // Setting an unknown field must neither throw nor create it, so the row ends here; there
        // would be no value to read.
        if (c.expected.is_null()) {
            EXPECT_FALSE(c.object->has_field(c.attr)) << c.name;
            continue;
        }
        const Json got = c.object->get(c.attr);
        EXPECT_EQ(got, c.expected) << c.name;
        // Checked separately because the text must end up with the right type as well as the right
        // value: "3" becomes 3.0 in a floating-point field, and "1" becomes true in a flag.
        EXPECT_EQ(got.type(), c.expected.type()) << c.name;
    }
}

// Unlike the other fields, a slot throws when it cannot read the value, and this is what makes
// apply_asp_model give up the whole result. The text of a channel term is refused as well, because
// set_model_attr has no identity map: the attribute phase must turn the term into an id before the
// call.
TEST(SetModelAttr, ASlotRefusesAWordThatIsNoState) {
    PointMark mark({.id = 1, .name = "p", .x = 4});
    for (const char* value : {"somewhere", "channel(nch1,numeric)", "HANDLED BY MODE", "2.5"}) {
        EXPECT_THROW(d::set_model_attr(mark, "x", value), vexo::ValidationError) << value;
        // The old value is still there after the exception, so the refused text never reached the
        // slot.
        EXPECT_EQ(mark.x, NumericRef(4)) << value;
    }
}

// ---- pruning ------------------------------------------------------------------------------

TEST(Pruning, AChannelSaysNothingOnlyWithEveryTestedFieldUnset) {
    // The fields that count are the label, the scale type, the data and field ids and the two
    // bounds. A palette, categories or the discrete flag alone do not. An id of 0 counts as set
    // but -1 does not, and an empty label counts because an unset one reads "UNDEFINED".
    struct Case {
        const char* name;
        std::shared_ptr<Channel> channel;
        bool all_undefined;
    };
    const std::vector<Case> cases = {
        {"nothing", make<NumericChannel>({.id = 1}), true},
        {"a label", make<NumericChannel>({.id = 1, .label = "L"}), false},
        {"an empty label", make<NumericChannel>({.id = 1, .label = ""}), false},
        {"a scale type", make<NumericChannel>({.id = 1, .scaleType = ScaleType::LINEAR}), false},
        {"data id 0", make<NumericChannel>({.id = 1, .dataId = 0}), false},
        {"field id 0", make<NumericChannel>({.id = 1, .fieldId = 0}), false},
        {"a negative data id", make<NumericChannel>({.id = 1, .dataId = -1}), true},
        {"a lower bound", make<NumericChannel>({.id = 1, .boundMin = 0}), false},
        {"an upper bound", make<NumericChannel>({.id = 1, .boundMax = 2.5}), false},
        {"only a palette", make<ColorChannel>({.id = 1, .colorPaletteId = 3}), true},
        {"only categories", make<NumericChannel>({.id = 1, .categories = 3, .discrete = true}), true},
    };
    for (const auto& c : cases) EXPECT_EQ(d::is_all_undefined(*c.channel), c.all_undefined) << c.name;
}

// The untyped channel goes although it has a label and a slot names it. Numeric 7, 5 and 3 are
// held by the slots x, y and size, and 2 by its label. Use is looked up by id alone, without
// regard to the kind of channel, while colour 8 and shape 4 are named nowhere. Neither -2 nor
// UNDESIRED names a channel. "BARS" and "Bars" give way to the typed "bars"; "Solo" has no typed
// counterpart and stays.
TEST(Pruning, RemovesWithoutRenumbering) {
    ChartDoc doc({
        .channels = ChannelGroup({
            .undefined_channels = {make<Channel>({.id = 1, .label = "used"})},
            .numeric_channels = {make<NumericChannel>({.id = 7}), make<NumericChannel>({.id = 3}),
                                 make<NumericChannel>({.id = 2, .label = "said"}),
                                 make<NumericChannel>({.id = 5})},
            // A numeric slot that holds 5 keeps this colour channel as well.
            .color_channels = {make<ColorChannel>({.id = 5}), make<ColorChannel>({.id = 8})},
            .shape_channels = {make<ShapeChannel>({.id = 4})},
        }),
        .marks = {make<Mark>({.id = 4, .name = "Solo"}), make<Mark>({.id = 1, .name = "BARS", .x = 1}),
                  make<BarMark>({.id = 2, .name = "bars", .x = 7, .y = 5}),
                  make<Mark>({.id = 1, .name = "Bars"}), make<LineMark>({.id = 3, .name = "bars", .size = 3}),
                  make<PointMark>(
                      {.id = 6, .name = "p", .x = -2, .shape = ShapeRef(ChannelState::UNDESIRED)})},
    });
    // The calls follow the order in which the driver prunes. The marks come last, so the slots of
    // an untyped mark that is about to go still count as uses of a channel.
    d::remove_undefined_channels(doc);
    d::remove_unused_typed_channels(doc);
    d::remove_undefined_marks(doc);
    EXPECT_TRUE(doc.channels.undefined_channels.empty());
    // The survivors keep their ids and their order. Renumbering would break the slots, which refer
    // to channels by id.
    EXPECT_EQ(ids_of(doc.channels.numeric_channels), (std::vector<std::int64_t>{7, 3, 2, 5}));
    EXPECT_EQ(ids_of(doc.channels.color_channels), (std::vector<std::int64_t>{5}));
    EXPECT_TRUE(doc.channels.shape_channels.empty());
    EXPECT_EQ(ids_of(doc.marks), (std::vector<std::int64_t>{4, 2, 3, 6}));
    EXPECT_EQ(tags_of(doc.marks), (std::vector<std::string>{"mark", "bar", "line", "point"}));
}

// Channel 4 is named only by the untyped "a". In the first application that mark still exists when
// the channels are pruned, so the channel outlives it by one run. In the second run no slot names
// the channel any more and it is removed. One application is therefore not always enough to reach
// a document that further runs leave unchanged.
TEST(Pruning, AChannelNamedOnlyByAReplacedUntypedMarkGoesInTheNextApplication) {
    ChartDoc doc({
        .channels = ChannelGroup({.undefined_channels = {make<Channel>({.id = 1})},
                                  .numeric_channels = {make<NumericChannel>({.id = 4})}}),
        .marks = {make<Mark>({.id = 1, .name = "a", .x = 4, .y = 1}),
                  make<PointMark>({.id = 2, .name = "A"})},
    });
    apply_asp_model(doc, {});
    EXPECT_EQ(ids_of(doc.channels.numeric_channels), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(tags_of(doc.marks), (std::vector<std::string>{"point"}));
    apply_asp_model(doc, {});
    EXPECT_TRUE(doc.channels.numeric_channels.empty());
}

}  // namespace
