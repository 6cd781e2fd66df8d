/*
 * Pins down the text form of the model enumerations: which names each one has, in what order, and
 * how text converts to a member and back. The order checks go through texts(), which flattens a
 * member list into strings, so one comparison catches a renamed, added, dropped or moved member.
 * Lookups are tested both through from_text, which throws on unknown text, and try_from_text,
 * which reports it by returning false. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vexo/models/enums.hpp"

using namespace vexo::models;
using vexo::from_text;
using vexo::members;
using vexo::to_text;

namespace {

// E appears in no parameter and cannot be deduced, so callers must name it, as in texts<Shape>().
template <class E>
std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (E e : members<E>()) out.emplace_back(to_text(e));
    return out;
}

using Texts = std::vector<std::string>;

TEST(Enums, MembersInDeclaredOrder) {
    EXPECT_EQ(texts<DataType>(), (Texts{"INTEGER", "FLOAT", "BOOLEAN", "STRING", "RAW", "DATETIME"}));
    EXPECT_EQ(texts<ScaleType>(), (Texts{"UNDEFINED", "LINEAR", "LOGARITHMIC", "EXPONENTIAL"}));
    EXPECT_EQ(texts<Coordinates>(), (Texts{"UNDEFINED", "CARTESIAN", "POLAR", "GEO"}));
    EXPECT_EQ(texts<RGBAComponent>(), (Texts{"R", "G", "B", "A"}));
    // Position matters as well as content: UNDEFINED comes last here but first in ScaleType and
    // Coordinates.
    EXPECT_EQ(texts<ColorPaletteCategory>(),
              (Texts{"QUALITATIVE", "SEQUENTIAL", "DIVERGING", "MONO", "MEDICAL", "UNDEFINED"}));
    EXPECT_EQ(texts<Ordering>(), (Texts{"DECREASING", "INCREASING", "NATURAL", "UNDEFINED"}));
    EXPECT_EQ(texts<FileFormat>(),
              (Texts{"TSV", "CSV", "JSON", "SQLITE", "MHD", "GLTF", "STL", "VTK", "XML"}));
    EXPECT_EQ(texts<Flavor>(), (Texts{"DEFAULT", "CYTOSCAPE", "GEOJSON"}));
    EXPECT_EQ(texts<TransformType>(),
              (Texts{"ADD", "COUNT", "EXTRACT_POINTS", "EXTRACT_CELLS", "UNKNOWN", "UNDEFINED"}));
    EXPECT_EQ(texts<InterpolationType>(), (Texts{"NONE", "GAUSSIAN", "SHEPARD", "UNDEFINED"}));
    EXPECT_EQ(texts<ContourFillMode>(), (Texts{"LINES", "HYBRID", "FILLED", "UNDEFINED"}));
    EXPECT_EQ(texts<Shape>(), (Texts{"POINT", "CUSTOM", "UNDEFINED"}));
    EXPECT_EQ(texts<ReferenceLineAxis>(), (Texts{"X", "Y", "Z"}));
    EXPECT_EQ(texts<ReferenceLineStyle>(), (Texts{"DOTTED", "DASHED", "SOLID"}));
    EXPECT_EQ(texts<ReferenceShapeType>(), (Texts{"RECT", "CIRCLE"}));
}

TEST(Enums, PaletteNames) {
    const auto names = texts<ColorPaletteName>();
    // A fatal check, because front() and back() below need a non-empty vector.
    ASSERT_EQ(names.size(), 43u);
    EXPECT_EQ(names.front(), "CUSTOM");
    EXPECT_EQ(names.back(), "UNDEFINED");
    const auto spectral = std::find(names.begin(), names.end(), "SPECTRAL");
    // Must stop the test when the name is absent, since the next lines step forward from this
    // iterator.
    ASSERT_NE(spectral, names.end());
    EXPECT_EQ(*(spectral + 1), "MRI_PRESET_1");
    EXPECT_EQ(*(spectral + 2), "CT_BONE");
    // rfind with position 0 can match only at the start, so this counts prefixes: CT_BONE counts,
    // MRI_PRESET_1 does not.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("CT_", 0) == 0; }),
              16);
    // A set drops duplicates, so equal sizes prove that no two palettes share a text.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(Enums, LookupIsExactAndCaseSensitive) {
    EXPECT_EQ(from_text<ScaleType>("LINEAR"), ScaleType::LINEAR);
    // Written out instead of using EXPECT_THROW because the message is checked too; FAIL() covers
    // the case where nothing is thrown.
    try {
        (void)from_text<ScaleType>("linear");
        FAIL() << "lower-case lookup accepted";
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "'linear' is not a valid ScaleType");
    }
    EXPECT_THROW((void)from_text<ScaleType>(" LINEAR"), vexo::ValueError);
    // UNDEFINED exists in ScaleType but not in DataType, so the lookup must stay within the
    // requested enumeration.
    EXPECT_THROW((void)from_text<DataType>("UNDEFINED"), vexo::ValueError);
    EXPECT_THROW((void)from_text<RGBAComponent>(""), vexo::ValueError);
}

TEST(Enums, OneLetterMembersAndSharedTexts) {
    EXPECT_EQ(to_text(RGBAComponent::A), "A");
    EXPECT_EQ(to_text(ReferenceLineAxis::X), "X");
    EXPECT_EQ(to_text(ReferenceLineAxis::Z), "Z");
    EXPECT_NE(InterpolationType::NONE, InterpolationType::UNDEFINED);
    EXPECT_EQ(to_text(InterpolationType::NONE), "NONE");
    EXPECT_EQ(from_text<TransformType>("UNKNOWN"), TransformType::UNKNOWN);
    // UNKNOWN and UNDEFINED are separate members, and lookup must not fold one into the other.
    EXPECT_NE(from_text<TransformType>("UNKNOWN"), TransformType::UNDEFINED);
    // The same text names members of different enumerations.
    EXPECT_EQ(to_text(ColorPaletteName::CUSTOM), to_text(Shape::CUSTOM));
    EXPECT_EQ(from_text<Shape>("CUSTOM"), Shape::CUSTOM);
    EXPECT_EQ(from_text<ColorPaletteName>("CUSTOM"), ColorPaletteName::CUSTOM);
}

TEST(Enums, MembersCompareEqualToTheirText) {
    EXPECT_TRUE(DataType::DATETIME == "DATETIME");
    EXPECT_FALSE(DataType::FLOAT == "DATETIME");
    EXPECT_TRUE(Coordinates::GEO == "GEO");
    EXPECT_FALSE(Coordinates::GEO == "geo");
}

TEST(Enums, NoUndefinedWhereNoneIsDeclared) {
    ColorPaletteCategory c{};
    // The one positive case shows that this text can be found where it is declared.
    EXPECT_TRUE(vexo::try_from_text("UNDEFINED", c));
    EXPECT_EQ(c, ColorPaletteCategory::UNDEFINED);
    DataType d{};
    RGBAComponent r{};
    FileFormat f{};
    Flavor fl{};
    ReferenceLineAxis a{};
    ReferenceLineStyle s{};
    ReferenceShapeType t{};
    EXPECT_FALSE(vexo::try_from_text("UNDEFINED", d));
    EXPECT_FALSE(vexo::try_from_text("UNDEFINED", r));
    EXPECT_FALSE(vexo::try_from_text("UNDEFINED", f));
    EXPECT_FALSE(vexo::try_from_text("UNDEFINED", fl));
    EXPECT_FALSE(vexo::try_from_text("UNDEFINED", a));
    EXPECT_FALSE(vexo::try_from_text("UNDEFINED", s));
    EXPECT_FALSE(vexo::try_from_text("UNDEFINED", t));
}

}  // namespace
