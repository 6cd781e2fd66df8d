/*
 * Exercises the record classes of the models through two small samples, Probe and WideProbe, the
 * second derived from the first. Macro lists of fields feed both the class bodies and their
 * implementation, and the tests then follow values through construction, checked assignment,
 * access by name, the field table and JSON. The other tests take the building blocks by
 * themselves: numbers and booleans that may be undefined, channel references, and the candidate
 * values read from a text. Each test builds its own objects, so no order is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexo/models/base.hpp"

namespace vm = vexo::models;
using vexo::Json;

namespace sample {

// clang-format off
#define VEXO_FIELDS_Probe(F)                                                   \
    F(std::int64_t, id, 0, "Probe identifier (positive integer)",              \
      .required = true, .ge = 1)                                               \
    F(std::string, label, "UNDEFINED", "Display label")                        \
    F(vm::UndefinableDouble, level, "UNDEFINED", "Level")                      \
    F(vm::UndefinableBoolean, enabled, "UNDEFINED", "Whether enabled")         \
    F(vm::UndefinableInteger, count, "UNDEFINED", "Count")                     \
    F(double, ratio, 0.5, "Ratio", .ge = 0.0, .le = 1.0)                       \
    F(vm::ChannelState, state, vm::ChannelState::UNDEFINED, "State")           \
    F(vm::NumericRef, x, {}, "")
// A record has two lists, its own fields and all its fields. Probe inherits none, so here both are
// the same. An entry gives type, name, default and description, then optional settings such as
// bounds.
#define VEXO_ALL_FIELDS_Probe(F) VEXO_FIELDS_Probe(F)
#define VEXO_FIELDS_WideProbe(F)                                               \
    F(std::vector<std::int64_t>, tags, {}, "Tags")                             \
    F(std::optional<vm::Number>, peak, std::nullopt, "Peak value")
// The inherited fields come first, which fixes the order of the field table and of the JSON keys.
#define VEXO_ALL_FIELDS_WideProbe(F) VEXO_ALL_FIELDS_Probe(F) VEXO_FIELDS_WideProbe(F)
// clang-format on

class Probe : public vm::VexoBaseModel {
    VEXO_RECORD(Probe, VEXO_FIELDS_Probe, VEXO_ALL_FIELDS_Probe, )
    std::string _private_note;  // not a field
};

class WideProbe : public Probe {
    // Only tags and peak are listed as own fields; naming an inherited one here would declare it a
    // second time.
    VEXO_RECORD(WideProbe, VEXO_FIELDS_WideProbe, VEXO_ALL_FIELDS_WideProbe, )
};

// The implementation works from the full lists, so for WideProbe it covers the inherited fields
// too.
VEXO_RECORD_IMPL(Probe, VEXO_ALL_FIELDS_Probe)
VEXO_RECORD_IMPL(WideProbe, VEXO_ALL_FIELDS_WideProbe)

}  // namespace sample

using sample::Probe;
using sample::WideProbe;

namespace {

TEST(Record, KeywordConstructionAndDefaults) {
    // Fields left out take the default from the list. The 2 given for level stays an integer and
    // is not widened to 2.0.
    Probe p({.id = 3, .level = 2});
    EXPECT_EQ(p.id, 3);
    EXPECT_EQ(p.label, "UNDEFINED");
    EXPECT_TRUE(p.level.is_integer());
    EXPECT_FALSE(p.enabled.is_set());
    EXPECT_DOUBLE_EQ(p.ratio, 0.5);
    EXPECT_EQ(p.x.state(), vm::ChannelState::UNDEFINED);
    EXPECT_EQ(p.class_name(), "Probe");
}

TEST(Record, RequiredFieldAndBoundsAreChecked) {
    // id has 0 as its default but is marked required, so leaving it out is an error and does not
    // fall back to that value.
    EXPECT_THROW(Probe({.label = "no id"}), vexo::ValidationError);
    EXPECT_THROW(Probe({.id = 0}), vexo::ValidationError);
    EXPECT_NO_THROW(Probe({.id = 1}));
    EXPECT_THROW(Probe({.id = 1, .ratio = 1.5}), vexo::ValidationError);
    try {
        Probe({.id = 0});
        FAIL() << "id 0 accepted";
    } catch (const vexo::ValidationError& e) {
        // The message must name both class and field, so that a user can find the bad value.
        EXPECT_NE(std::string(e.what()).find("Probe.id"), std::string::npos) << e.what();
    }
}

// A refused value must leave the field as it was, which requires the check to come before the
// store, both in the setter and in set by name.
TEST(Record, ValidatedAssignmentLeavesFieldOnFailure) {
    Probe p({.id = 2});
    EXPECT_THROW(p.set_id(-5), vexo::ValidationError);
    EXPECT_EQ(p.id, 2);
    EXPECT_THROW(p.set("ratio", 2.0), vexo::ValidationError);
    EXPECT_DOUBLE_EQ(p.ratio, 0.5);
    EXPECT_THROW(p.set("level", "high"), vexo::ValidationError);
    EXPECT_FALSE(p.level.is_set());
    // Nothing is converted to fit: 1 is no boolean, 2.5 is no count, and a state must be written
    // in its exact case.
    EXPECT_THROW(p.set("enabled", 1), vexo::ValidationError);
    EXPECT_THROW(p.set("count", 2.5), vexo::ValidationError);
    EXPECT_THROW(p.set("state", "undefined"), vexo::ValidationError);
    // An unknown name raises AttributeError, unlike a bad value for a known field, which raises
    // ValidationError.
    EXPECT_THROW(p.set("nope", 1), vexo::AttributeError);
    EXPECT_THROW((void)p.get("_private_note"), vexo::AttributeError);
}

TEST(Record, GetAndSetByName) {
    Probe p({.id = 1});
    p.set("level", 400);
    p.set("enabled", false);
    p.set("state", "HANDLED_BY_MODE");
    // An integer given to a channel reference becomes its id, whereas a text is taken as the name
    // of a state.
    p.set("x", 7);
    EXPECT_TRUE(p.get("level").is_number_integer());
    EXPECT_EQ(p.get("level"), 400);
    EXPECT_EQ(p.get("enabled"), false);
    EXPECT_EQ(p.state, vm::ChannelState::HANDLED_BY_MODE);
    EXPECT_EQ(p.x.id(), 7);
    // level reports the kind last stored: an integer after 400, a float after 2.5. The text
    // "UNDEFINED" is what an unset field reads as.
    p.set("level", 2.5);
    EXPECT_TRUE(p.get("level").is_number_float());
    p.set("level", "UNDEFINED");
    EXPECT_EQ(p.get("level"), "UNDEFINED");
    EXPECT_EQ(p.description("id"), "Probe identifier (positive integer)");
}

TEST(Record, DerivedFieldTableInheritsFirstAndRoundTripsThroughJson) {
    WideProbe w({.id = 4, .label = "w", .tags = {1, 2}, .peak = vm::Number(3)});
    std::vector<std::string> names;
    for (const auto& [name, info] : w.record_info().fields) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "label", "level", "enabled", "count", "ratio", "state",
                                               "x", "tags", "peak"}));
    // The channel kind comes with the field table for reference fields; a plain field such as
    // label has none.
    EXPECT_EQ(w.record_info().fields.at("x").channel_ref, vm::ChannelRefInfo{"numeric"});
    EXPECT_FALSE(w.record_info().fields.at("label").channel_ref.has_value());

    const Json j = w.to_json();
    // Comparing the text fixes the key order and the kind of number as well: peak must come out as
    // 3 and not 3.0. Unset fields are written as "UNDEFINED" and not left out.
    EXPECT_EQ(j.dump(),
              R"({"id":4,"label":"w","level":"UNDEFINED","enabled":"UNDEFINED","count":"UNDEFINED",)"
              R"("ratio":0.5,"state":"UNDEFINED","x":"UNDEFINED","tags":[1,2],"peak":3})");
    const WideProbe back = WideProbe::from_json(j);
    EXPECT_EQ(back.to_json(), j);
    EXPECT_TRUE(back.peak->is_integer());
    // Reading JSON is as strict as construction: a missing required id is refused, and so is a key
    // that names no field.
    EXPECT_THROW(WideProbe::from_json(Json{{"label", "x"}}), vexo::ValidationError);
    EXPECT_THROW(WideProbe::from_json(Json{{"id", 1}, {"bogus", 1}}), vexo::ValidationError);
}

TEST(UndefinableTypes, SetStateAndTextForms) {
    const vm::UndefinableBoolean from_text("UNDEFINED");
    EXPECT_FALSE(from_text.is_set());
    EXPECT_EQ(from_text.text(), "UNDEFINED");
    const vm::UndefinableBoolean yes(true);
    EXPECT_TRUE(yes.value());
    EXPECT_THROW(vm::UndefinableBoolean("TRUE"), vexo::ValidationError);
    // Numbers and pointers convert to bool implicitly in C++, and bool converts to a number. These
    // checks keep such arguments from compiling, so a mistaken type cannot turn silently into a
    // value.
    static_assert(!std::is_constructible_v<vm::UndefinableBoolean, int>);
    static_assert(!std::is_constructible_v<vm::UndefinableBoolean, double>);
    static_assert(!std::is_constructible_v<vm::UndefinableBoolean, const int*>);
    static_assert(!std::is_constructible_v<vm::UndefinableDouble, bool>);
    static_assert(!std::is_constructible_v<vm::UndefinableInteger, double>);

    const vm::UndefinableDouble whole(400);
    EXPECT_TRUE(whole.is_integer());
    EXPECT_TRUE(whole.to_json().is_number_integer());
    EXPECT_EQ(whole.text(), "400");
    const vm::UndefinableDouble real(400.0);
    EXPECT_FALSE(real.is_integer());
    EXPECT_EQ(real.text(), "400.0");
    EXPECT_THROW((void)vm::UndefinableDouble().value(), vexo::ValueError);
    // NaN counts as a value that was set; it is not the same as undefined, whose value() throws.
    const vm::UndefinableDouble nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(nan.is_set());
    EXPECT_TRUE(std::isnan(nan.value()));

    EXPECT_EQ(vm::UndefinableInteger(-3).text(), "-3");
    EXPECT_FALSE(vm::UndefinableInteger::from_json("UNDEFINED").is_set());
    // From JSON the type is known only at run time, so a boolean is refused here by an exception
    // and not read as 1.
    EXPECT_THROW(vm::UndefinableInteger::from_json(true), vexo::ValidationError);
    EXPECT_THROW(vm::UndefinableDouble::from_json(true), vexo::ValidationError);
}

TEST(ChannelRefs, IdsStatesAndMetadata) {
    EXPECT_EQ(vm::ColorRef::info().channel_type, "color");
    EXPECT_EQ(vm::ShapeRef::info().channel_type, "shape");
    const auto r = vm::NumericRef::from_json("UNDESIRED");
    EXPECT_EQ(r.state(), vm::ChannelState::UNDESIRED);
    EXPECT_FALSE(r.is_id());
    EXPECT_EQ(vm::NumericRef::from_json(5).to_json(), 5);
    EXPECT_THROW(vm::NumericRef::from_json("handled_by_mode"), vexo::ValidationError);
    // 1.0 is refused although it is whole: an id must be a JSON integer.
    EXPECT_THROW(vm::NumericRef::from_json(1.0), vexo::ValidationError);
    // Runs through the states as the enumeration lists them; none of them may pass for an id.
    for (auto s : vexo::members<vm::ChannelState>()) EXPECT_FALSE(vm::NumericRef(s).is_id());
}

}  // namespace

TEST(TextValues, CandidatesMostSpecificFirstByFlagWords) {
    // Drops the text itself from the candidates, so a text that matches nothing else gives an
    // empty list.
    const vm::TextValueOptions loose{.flags = vm::FlagWords::Loose, .with_text = false};
    struct Case {
        const char* text;
        vm::TextValueOptions options;
        const char* expected;  // the values as a Json array
    };
    // Candidates run from integer through double and boolean to the text itself, so "1" gives 1,
    // 1.0, true and "1". The two settings differ in both directions: the loose rows accept "no"
    // and "tRuE" as booleans, which the default rows leave as text, but do not take "01" as true,
    // which the default does.
    const Case cases[] = {
        {"UNDEFINED", {}, R"(["UNDEFINED"])"},
        {"UNDEFINED", loose, "[]"},
        {"3", {}, R"([3,3.0,"3"])"},
        {"1", {}, R"([1,1.0,true,"1"])"},
        {"1", loose, "[1,1.0,true]"},
        {"01", {}, R"([1,1.0,true,"01"])"},
        {"01", loose, "[1,1.0]"},
        {"-2.5", {}, R"([-2.5,"-2.5"])"},
        {"1e-05", loose, "[1e-05]"},
        {"True", {}, R"([true,"True"])"},
        {"tRuE", {}, R"(["tRuE"])"},
        {"tRuE", loose, "[true]"},
        {"no", {}, R"(["no"])"},
        {"no", loose, "[false]"},
        {"DOTTED", {}, R"(["DOTTED"])"},
    };
    for (const auto& c : cases) {
        // The dumped text tells 3 from 3.0, which compare equal as Json values, and it shows the
        // order.
        EXPECT_EQ(Json(vm::text_values(c.text, c.options)).dump(), c.expected) << c.text;
    }
}
