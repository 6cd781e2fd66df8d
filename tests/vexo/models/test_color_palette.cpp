/*
 * Checks colour palettes from the stored record to the mapped pixel rows. A palette gets its base
 * colours from a named preset or its own colour texts, caches them on first use, and from then on
 * ignores changes to those inputs. Sampling, gradient stops and value mapping build on those
 * colours unless the palette has colour control points, which then take over. Category colours
 * follow separate rules that depend on the palette's kind. Since resolving changes the object,
 * many tests depend on the order of their calls, and the last one lets two threads compete for the
 * first resolution.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "vexo/core/errors.hpp"
#include "vexo/models/category_spread.hpp"
#include "vexo/models/color.hpp"
#include "vexo/palettes/presets.hpp"

namespace vm = vexo::models;
namespace vp = vexo::palettes;
using vm::Color;
using vm::ColorList;
using vm::ColorPalette;
using vm::ColorPaletteName;
using RGBA = Color::RGBA;
using Row = vm::RGBARow;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

vm::RGBControlPoint cp(double value, double r, double g, double b) {
    return vm::RGBControlPoint({.value = value, .r = r, .g = g, .b = b});
}
vm::OpacityControlPoint op(double value, double opacity) {
    return vm::OpacityControlPoint({.value = value, .opacity = opacity});
}

// Colours are compared as plain component arrays, so whole lists can be checked with one
// EXPECT_EQ.
std::vector<RGBA> rgba(const ColorList& colours) {
    std::vector<RGBA> out;
    for (const auto& c : colours) out.push_back(c.getRGBAValues());
    return out;
}

std::vector<double> positions(const std::vector<vm::ColorStop>& stops) {
    std::vector<double> out;
    for (const auto& [position, colour] : stops) out.push_back(position);
    return out;
}

// Takes components in r, g, b, a order; alpha must be written out here, as nothing supplies a
// default.
ColorList colours(std::initializer_list<RGBA> items) {
    ColorList out;
    for (const auto& c : items) out.emplace_back(c[0], c[1], c[2], c[3]);
    return out;
}

// Leaves name and type undefined, so the texts are the only source of colours. They are not parsed
// until a test asks for colours.
ColorPalette custom(std::vector<std::string> texts) {
    return ColorPalette({.id = 1, .colors = std::move(texts)});
}

// Leaving out the opacity list gives a palette with no opacity points at all, which differs from
// an empty list in the record.
ColorPalette with_points(std::vector<vm::RGBControlPoint> points,
                         std::optional<std::vector<vm::OpacityControlPoint>> opacity = std::nullopt) {
    return ColorPalette(
        {.id = 1, .color_control_points = std::move(points), .opacity_control_points = opacity});
}

// ---- the record --------------------------------------------------------------

TEST(ColorPaletteRecord, DefaultsAndValidation) {
    const ColorPalette p({.id = 1});
    EXPECT_EQ(p.name, ColorPaletteName::UNDEFINED);
    EXPECT_EQ(p.type, vm::ColorPaletteCategory::UNDEFINED);
    EXPECT_FALSE(p.size.is_set());
    EXPECT_FALSE(p.flipped.is_set());
    EXPECT_TRUE(p.colors.empty());
    EXPECT_FALSE(p.color_control_points.has_value());
    EXPECT_FALSE(p.opacity_control_points.has_value());
    EXPECT_FALSE(p.gradient_opacity.has_value());
    EXPECT_FALSE(p.shading.has_value());
    // The cached list is absent until the colours are first resolved; reading it does not resolve
    // anything.
    EXPECT_EQ(p.resolved_values(), nullptr);
    EXPECT_EQ(p.to_json().dump(),
              R"({"id":1,"name":"UNDEFINED","type":"UNDEFINED","size":"UNDEFINED","flipped":"UNDEFINED",)"
              R"("colors":[],"color_control_points":null,"opacity_control_points":null,)"
              R"("gradient_opacity":null,"shading":null})");
    EXPECT_EQ(p.description("id"), "Palette identifier (positive integer)");
    EXPECT_EQ(p.description("colors"), "Custom color hex values");
    EXPECT_EQ(p.description("flipped"), "Reverse palette orientation");

    EXPECT_THROW(ColorPalette({.id = 0}), vexo::ValidationError);
    // The id has no usable default, so a palette with only a name is rejected.
    EXPECT_THROW(ColorPalette({.name = ColorPaletteName::VIRIDIS_STD}), vexo::ValidationError);
    // Colour texts are parsed only when the colours are resolved.
    EXPECT_NO_THROW(custom({"not a colour"}));
}

TEST(ColorPaletteRecord, ControlPointRecords) {
    const vm::ShadingParams shading(vm::ShadingParams::Init{});
    EXPECT_EQ(shading.to_json().dump(),
              R"({"ambient":0.2,"diffuse":1.0,"specular":0.0,"specular_power":1.0})");
    // The position of a control point may be any number, here -3, while its components must lie
    // between 0 and 1. The position is also required: the point without a value below is refused.
    EXPECT_NO_THROW(cp(-3.0, 0.0, 1.0, 0.0));
    EXPECT_THROW(cp(0.0, 1.5, 0.0, 0.0), vexo::ValidationError);
    EXPECT_THROW(vm::RGBControlPoint({.r = 0.0, .g = 0.0, .b = 0.0}), vexo::ValidationError);
    EXPECT_THROW(op(0.0, -0.1), vexo::ValidationError);
    EXPECT_NO_THROW(vm::GradientOpacityPoint({.gradient = -4.0, .opacity = 1.0}));
    EXPECT_THROW(vm::GradientOpacityPoint({.gradient = 0.0, .opacity = 1.01}), vexo::ValidationError);
    // Nested records are validated when set by name.
    ColorPalette p({.id = 1});
    p.set("color_control_points", vexo::Json::parse(R"([{"value":0,"r":0.5,"g":0,"b":1}])"));
    ASSERT_TRUE(p.is_control_point());
    // The out-of-range component sits inside a nested record, so the check has to reach through
    // the list. The opacity point in the next assignment fails for its missing value.
    EXPECT_THROW(p.set("color_control_points", vexo::Json::parse(R"([{"value":0,"r":2,"g":0,"b":1}])")),
                 vexo::ValidationError);
    EXPECT_THROW(p.set("opacity_control_points", vexo::Json::parse(R"([{"opacity":0.5}])")),
                 vexo::ValidationError);
}

// ---- interpolated sampling ---------------------------------------------------

TEST(ColorPaletteSampling, InterpSampled) {
    const RGBA black{0, 0, 0, 255};
    const RGBA white{255, 255, 255, 255};
    const RGBA red{255, 0, 0, 255};
    const RGBA green{0, 255, 0, 255};
    const RGBA blue{0, 0, 255, 255};
    // The text in what is printed on failure to tell the rows apart.
    struct Case {
        const char* what;
        ColorList source;
        std::int64_t n;
        std::vector<RGBA> expected;
    };
    // Sample i of n lies at i * (m - 1) / (n - 1) among m source colours, and each component is
    // interpolated and rounded. For black to white in five steps, i = 1 gives 63.75, so 64, and i
    // = 3 gives 191.25, so 191. For red, green, blue in four steps, i = 1 lies at 2/3 between red
    // and green, giving 85 and 170. One sample or one source colour needs its own path, as a
    // divisor or the span would be zero.
    const Case cases[] = {
        {"black-white 3", colours({black, white}), 3, {black, {128, 128, 128, 255}, white}},
        {"black-white 5",
         colours({black, white}),
         5,
         {black, {64, 64, 64, 255}, {128, 128, 128, 255}, {191, 191, 191, 255}, white}},
        {"black-white 2", colours({black, white}), 2, {black, white}},
        {"alpha interpolated",
         colours({{255, 0, 0, 255}, {0, 0, 255, 0}}),
         4,
         {{255, 0, 0, 255}, {170, 0, 85, 170}, {85, 0, 170, 85}, {0, 0, 255, 0}}},
        {"rgb 5", colours({red, green, blue}), 5, {red, {128, 128, 0, 255}, green, {0, 128, 128, 255}, blue}},
        {"rgb 4", colours({red, green, blue}), 4, {red, {85, 170, 0, 255}, {0, 170, 85, 255}, blue}},
        {"rgb 2 skips the middle", colours({red, green, blue}), 2, {red, blue}},
        {"rgb 3 is the source", colours({red, green, blue}), 3, {red, green, blue}},
        {"n = 1 takes the first", colours({green, red, blue, white}), 1, {green}},
        {"one source colour", colours({{1, 2, 3, 4}}), 3, {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}},
        {"n = 0", colours({red, blue}), 0, {}},
        {"n < 0", colours({red, blue}), -2, {}},
        {"empty source", {}, 4, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rgba(ColorPalette::_interp_sampled(c.source, c.n)), c.expected) << c.what;
    }

    // With 256 samples between 0 and 255 every grey must land on its own index, so an error in
    // rounding or spacing would show at some i.
    const ColorList greys = ColorPalette::_interp_sampled(colours({black, white}), 256);
    ASSERT_EQ(greys.size(), 256U);
    for (std::int64_t i = 0; i < 256; ++i) EXPECT_EQ(greys[i].getRGBAValues(), (RGBA{i, i, i, 255})) << i;
}

TEST(ColorPaletteSampling, SampleCountsAndForms) {
    ColorPalette p = custom({"#000000", "#FFFFFF"});
    using Count = std::optional<std::int64_t>;
    // A missing count is treated like zero or a negative one: the result is empty and nothing
    // throws.
    for (const Count n : {Count(0), Count(-3), Count()}) {
        EXPECT_TRUE(p.sample(n).empty());
    }
    EXPECT_EQ(rgba(p.sample(3)),
              (std::vector<RGBA>{{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}));

    // Custom colours and colour control points: the base colours are the
    // custom ones, sampling goes through the control points.
    ColorPalette both({.id = 1,
                       .colors = {"#FF0000"},
                       .color_control_points = std::vector{cp(0, 0, 0, 1), cp(1, 0, 1, 0)}});
    EXPECT_EQ(rgba(*both.getValues()), (std::vector<RGBA>{{255, 0, 0, 255}}));
    // Two samples return the ends of the control points, blue and green, and the custom red plays
    // no part.
    EXPECT_EQ(rgba(both.sample(2)), (std::vector<RGBA>{{0, 0, 255, 255}, {0, 255, 0, 255}}));
}

// Categories take a qualitative palette's colours as they stand, in order
// and again from the first past the last; a scale is sampled.
TEST(ColorPaletteSampling, CategoryColoursOfEachKindOfPalette) {
    using Cat = vm::ColorPaletteCategory;
    // Picks colours by index from the shared registry list, so the expected values follow the
    // registry and are not typed in.
    const auto registry_list = [](ColorPaletteName name, std::vector<std::size_t> picks) {
        const ColorList& all = *vp::palette_registry().at(name).colors;
        ColorList out;
        for (const std::size_t i : picks) out.push_back(all[i]);
        return out;
    };
    const ColorList tableau = *vp::palette_registry().at(ColorPaletteName::TABLEAU_20).colors;
    struct Case {
        std::string what;
        ColorPalette palette;
        std::int64_t n;
        ColorList expected;
    };
    ColorPalette viridis({.id = 1, .name = ColorPaletteName::VIRIDIS_STD});
    ColorPalette rdbu({.id = 1, .name = ColorPaletteName::RDBU});
    // The rows separate the two rules. Qualitative palettes hand out their colours from the front;
    // everything else is sampled from end to end. The registry's category overrides a type stated
    // on the record, and custom colours count as qualitative only when the record says so.
    const Case cases[] = {
        {"registry qualitative, fewer categories than colours: a palette of light and dark pairs keeps "
         "its pairs, in its own order",
         ColorPalette({.id = 1, .name = ColorPaletteName::TABLEAU_20}), 3,
         registry_list(ColorPaletteName::TABLEAU_20, {0, 1, 2})},
        {"registry qualitative of distinct hues, in its own order",
         ColorPalette({.id = 1, .name = ColorPaletteName::ECHARTS_DARK}), 4,
         registry_list(ColorPaletteName::ECHARTS_DARK, {0, 1, 2, 3})},
        {"the registry's category holds over a stated type",
         ColorPalette({.id = 1, .name = ColorPaletteName::TABLEAU_20, .type = Cat::SEQUENTIAL}), 2,
         {tableau[0], tableau[1]}},
        {"custom colours stated qualitative", ColorPalette({.id = 1, .type = Cat::QUALITATIVE,
                                                            .colors = {"#FF0000", "#00FF00", "#0000FF"}}),
         3, colours({{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}})},
        {"custom colours of no stated kind are a scale", custom({"#000000", "#FFFFFF"}), 3,
         colours({{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}})},
        {"sequential registry palette", viridis, 4, viridis.sample(4)},
        {"diverging registry palette", rdbu, 3, rdbu.sample(3)},
        {"no categories", ColorPalette({.id = 1, .name = ColorPaletteName::TABLEAU_20}), 0, {}},
        {"no colours", ColorPalette({.id = 1, .type = Cat::QUALITATIVE}), 3, {}},
    };
    // More than three colours are needed so that asking for three takes a real subset, and
    // sampling would give a different answer.
    ASSERT_GT(tableau.size(), 3u);
    // Each case is copied because the table is const; whatever a palette caches while answering
    // stays in the copy.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rgba(c.palette.category_colors(c.n)), rgba(c.expected));
    }
    // The cases tell the two ways apart: for these palettes sampling and
    // taking the colours in order give different lists.
    EXPECT_NE(rgba(viridis.sample(4)), rgba(registry_list(ColorPaletteName::VIRIDIS_STD, {0, 1, 2, 3})));
    EXPECT_NE(rgba(ColorPalette({.id = 1, .name = ColorPaletteName::TABLEAU_20}).sample(3)),
              rgba(registry_list(ColorPaletteName::TABLEAU_20, {0, 1, 2})));
    // A palette defined only by control points describes a scale, so it does not count as
    // qualitative.
    EXPECT_FALSE(with_points({cp(0, 0, 0, 0), cp(1, 1, 1, 1)}).is_qualitative());
}

// Every qualitative palette of the registry, for any count of categories:
// the palette's own colours first, all of them in its own order (light and
// dark pairs stay pairs, near-alike colours stay), then made colours that
// differ from every colour taken (CIE76 distance of 10 or more) up to the
// colours the eye tells apart, a journal note once the palette's own run
// out, and colours that repeat only past the bound.
TEST(ColorPaletteSampling, CategoriesTakeThePalettesOwnColoursInOrderThenMadeOnes) {
    for (const auto& [name, entry] : vp::palette_registry()) {
        // Entries without a colour list, of another category, or with a single colour are passed
        // over.
        if (!entry.colors || entry.category != vm::ColorPaletteCategory::QUALITATIVE || entry.colors->size() < 2)
            continue;
        const ColorList& own = *entry.colors;
        // The counts straddle the palette's own size: exactly that many must need no made colours,
        // and one more must need the first one. The fixed counts add small and large requests,
        // whatever the size.
        for (const std::int64_t n : {std::int64_t{1}, std::int64_t{7}, std::int64_t(own.size()),
                                     std::int64_t(own.size() + 1), std::int64_t{12}, std::int64_t{40}}) {
            SCOPED_TRACE(fmt::format("{} for {} categories", vexo::to_text(name), n));
            ColorPalette palette({.id = 1, .name = name});
            // The scope has to exist before the colours are requested, because it collects the
            // notes raised during that call. A new one per count keeps the notes of different
            // requests apart.
            vm::CategoryNoteScope notes;
            const ColorList got = palette.category_colors(n);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
            // Only the part covered by both lists is compared here: for a palette of 10 colours
            // and 7 categories that is 7, for 12 categories it is 10.
            const std::size_t taken = std::min(got.size(), own.size());
            EXPECT_EQ(rgba(ColorList(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(taken))),
                      rgba(ColorList(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(taken))));
            // Starts at the first made colour and compares it with all colours before it, own and
            // made. The palette's own colours are not compared with each other, as near-alike ones
            // are allowed to stay.
            for (std::size_t i = own.size(); i < got.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    EXPECT_GE(vm::color_difference(got[i], got[j]), 10.0) << "categories " << j << " and " << i;
                }
            }
            const std::vector<std::string> said = notes.take();
            if (static_cast<std::size_t>(n) <= own.size()) {
                EXPECT_TRUE(said.empty());
            } else {
                // One request raises one note, however many colours had to be made, and the note
                // gives the palette's name and how many colours it has of its own.
                ASSERT_EQ(said.size(), 1u);
                EXPECT_NE(said[0].find(std::string(vexo::to_text(name))), std::string::npos) << said[0];
                EXPECT_NE(said[0].find(fmt::format("gives {} distinct colours", own.size())), std::string::npos)
                    << said[0];
            }
        }
    }
    // Light and dark pairs, as the palette lays them out.
    ColorPalette paired({.id = 1, .name = ColorPaletteName::COLORBREWER_PAIRED});
    std::vector<std::string> hex;
    for (const Color& c : paired.category_colors(7)) hex.push_back(c.getHexValue());
    // Seven categories end in the middle of a pair: the light orange appears without its dark
    // partner, as the order is not rearranged to avoid that.
    EXPECT_EQ(hex, (std::vector<std::string>{"#A6CEE3", "#1F78B4", "#B2DF8A", "#33A02C", "#FB9A99", "#E31A1C",
                                             "#FDBF6F"}));
}

// A muted palette is extended with muted colours first: pure hues beside
// vintage ones read as another figure's.
TEST(ColorPaletteSampling, MadeColoursLookLikeThePalettesOwnFirst) {
    // How far a colour lies from the nearest grey: its colourfulness.
    const auto colourfulness = [](const Color& c) {
        double out = 1e9;
        for (std::int64_t g = 0; g <= 255; ++g) out = std::min(out, vm::color_difference(c, Color(g, g, g)));
        return out;
    };
    for (const ColorPaletteName name : {ColorPaletteName::ECHARTS_VINTAGE, ColorPaletteName::ECHARTS_GREY}) {
        SCOPED_TRACE(std::string(vexo::to_text(name)));
        ColorPalette palette({.id = 1, .name = name});
        // The palette's most colourful own entry sets the limit for the made ones.
        double own_most = 0.0;
        for (const Color& c : *palette.getValues()) own_most = std::max(own_most, colourfulness(c));
        const ColorList got = palette.category_colors(20);
        ASSERT_EQ(got.size(), 20u);
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Made colours may exceed that limit by at most 6, and must still differ by 10 or more
            // from those before them, so being muted does not excuse being alike.
            EXPECT_LE(colourfulness(got[i]), own_most + 6.0) << "category " << i << " " << got[i].getHexValue();
            for (std::size_t j = 0; j < i; ++j) EXPECT_GE(vm::color_difference(got[i], got[j]), 10.0);
        }
    }
}

TEST(ColorPaletteSampling, CategoryColoursPastTheBoundRepeatAndSaySo) {
    ColorPalette palette({.id = 1, .name = ColorPaletteName::ECHARTS_VINTAGE});
    vm::CategoryNoteScope notes;
    // The request is far larger than the number of colours that can be told apart, which forces
    // the repeating part.
    const ColorList got = palette.category_colors(100000);
    ASSERT_EQ(got.size(), 100000u);
    // Calling the spread function directly on the same base colours yields the number of distinct
    // colours, which category_colors does not return.
    const vm::CategorySpread spread = vm::spread_category_colors(*palette.getValues(), 100000);
    ASSERT_GT(spread.distinct, 12u);
    ASSERT_LE(spread.distinct, vm::kMaxDistinctCategoryColors);
    // Past the distinct colours the list starts again from index 0, so entry i equals entry i %
    // distinct. The stride of 997 checks about a hundred positions instead of nearly all of the
    // 100000.
    for (std::size_t i = spread.distinct; i < got.size(); i += 997) EXPECT_EQ(got[i], got[i % spread.distinct]);
    const std::vector<std::string> said = notes.take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("repeat"), std::string::npos) << said[0];
    // Without a scope the note goes nowhere and nothing else changes.
    EXPECT_EQ(palette.category_colors(3).size(), 3u);
}

// ---- control points ------------------------------------------------------------

TEST(ColorPaletteControlPoints, Sampling) {
    const auto black_white = std::vector{cp(0, 0, 0, 0), cp(1, 1, 1, 1)};
    struct Case {
        const char* what;
        ColorPalette palette;
        std::int64_t n;
        std::vector<RGBA> expected;
    };
    // Samples are evenly spaced from the lowest to the highest value among colour and opacity
    // points, and beyond its own points each curve stays flat. In the third case the samples lie
    // at 0, 0.25, 0.5, 0.75 and 1. At 0.25 the colour is still red and the opacity is 0.3, which
    // gives alpha 76. At 0.5 the colour is halfway, 128, 0, 128, with opacity 0.4 and alpha 102.
    const Case cases[] = {
        {"two points, opacity 1.0 by default",
         with_points(black_white),
         3,
         {{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}},
        {"opacity points widen the range; the first colour holds below its value",
         with_points(black_white, std::vector{op(-1, 0.0), op(1, 1.0)}),
         3,
         {{0, 0, 0, 0}, {0, 0, 0, 128}, {255, 255, 255, 255}}},
        {"the last opacity point widens the top; ends held flat",
         with_points({cp(0.25, 1, 0, 0), cp(0.75, 0, 0, 1)}, std::vector{op(0, 0.2), op(1, 0.6)}),
         5,
         {{255, 0, 0, 51}, {255, 0, 0, 76}, {128, 0, 128, 102}, {0, 0, 255, 128}, {0, 0, 255, 153}}},
        {"opacity points inside the colour range do not narrow it",
         with_points(black_white, std::vector{op(0.25, 0.0), op(0.75, 1.0)}),
         5,
         {{0, 0, 0, 0}, {64, 64, 64, 0}, {128, 128, 128, 128}, {191, 191, 191, 255}, {255, 255, 255, 255}}},
        {"a single point",
         with_points({cp(0.5, 1.0, 0.0, 0.0)}),
         4,
         {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}}},
        {"n = 1 takes lo", with_points(black_white, std::vector{op(-1, 0.4)}), 1, {{0, 0, 0, 102}}},
        {"n = 0", with_points(black_white), 0, {}},
        {"no colour points", ColorPalette({.id = 1, .opacity_control_points = std::vector{op(0, 1)}}), 3, {}},
        {"an empty list counts as none", with_points({}), 3, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rgba(c.palette._sample_control_points(c.n)), c.expected) << c.what;
    }
    // Here a negative count is an error, unlike sample, which returns an empty list for one.
    EXPECT_THROW((void)with_points(black_white)._sample_control_points(-1), vexo::ValueError);

    const ColorPalette opacity_only({.id = 1, .opacity_control_points = std::vector{op(0, 1)}});
    // Opacity points alone do not make a control point palette; at least one colour point is
    // required.
    EXPECT_FALSE(opacity_only.is_control_point());
    EXPECT_FALSE(opacity_only.is_absolute_control_points());
    EXPECT_FALSE(with_points({}).is_control_point());
    EXPECT_TRUE(with_points(black_white).is_absolute_control_points());
}

TEST(ColorPaletteControlPoints, ListingKeepsValuesAndExactOpacities) {
    ColorPalette p = with_points({cp(0, 0.5, 0.3, 0.7), cp(0.5, 0.1, 1.0, 0.0), cp(1, 0, 0, 0)},
                                 std::vector{op(0, 0.2), op(0.25, 0.0), op(1, 0.1), op(1, 0.8)});
    const auto listing = p.control_points();
    // Only colour points are listed: the opacity point at 0.25 adds no entry and does not affect
    // its neighbours.
    EXPECT_EQ(positions(listing), (std::vector<double>{0.0, 0.5, 1.0}));
    ASSERT_EQ(listing.size(), 3U);
    // Component bytes: 0.5 -> 128, 0.3 -> 76, 0.7 -> 178, 0.1 -> 26; alpha
    // from the opacity point of exactly the same value (the later of two),
    // 1.0 between points: no interpolation.
    EXPECT_EQ(listing[0].second.getRGBAValues(), (RGBA{128, 76, 178, 51}));
    EXPECT_EQ(listing[1].second.getRGBAValues(), (RGBA{26, 255, 0, 255}));
    EXPECT_EQ(listing[2].second.getRGBAValues(), (RGBA{0, 0, 0, 204}));
    // Positions are the points' own values, not normalised.
    ColorPalette wide = with_points({cp(-10, 0, 0, 0), cp(40, 1, 1, 1)});
    EXPECT_EQ(positions(wide.control_points()), (std::vector<double>{-10.0, 40.0}));
}

TEST(ColorPaletteControlPoints, ListingOfColourListsDividesPositions) {
    EXPECT_TRUE(ColorPalette({.id = 1}).control_points().empty());
    EXPECT_TRUE(ColorPalette({.id = 1, .name = ColorPaletteName::UNDEFINED}).control_points().empty());

    ColorPalette one = custom({"#102030"});
    const auto single = one.control_points();
    ASSERT_EQ(single.size(), 1U);
    // With a single colour m - 1 is zero, so the position is set to 0.0 and not computed by
    // division.
    EXPECT_EQ(single[0].first, 0.0);
    EXPECT_EQ(single[0].second.getRGBAValues(), (RGBA{16, 32, 48, 255}));

    // The position depends on the index alone, so three entries lie at 0, 1/2 and 1 whatever their
    // colours.
    EXPECT_EQ(positions(custom({"#000000", "#808080", "#FFFFFF80"}).control_points()),
              (std::vector<double>{0.0, 0.5, 1.0}));

    // i / (m - 1), correctly rounded, is not i * (1 / (m - 1)).
    std::vector<std::string> texts(50, "#000000");
    const auto listing = custom(texts).control_points();
    ASSERT_EQ(listing.size(), 50U);
    bool differs_from_reciprocal = false;
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(listing[i].first, static_cast<double>(i) / 49.0) << i;
        // Remembers whether at least one index tells the two formulas apart. Without that the
        // exact comparisons above would also pass with the reciprocal formula.
        differs_from_reciprocal |= listing[i].first != static_cast<double>(i) * (1.0 / 49.0);
    }
    EXPECT_TRUE(differs_from_reciprocal);  // the case shows the difference
}

// ---- gradient stops --------------------------------------------------------------

TEST(ColorPaletteGradient, Stops) {
    ColorPalette p = custom({"#000000", "#FFFFFF"});
    // The stops are resampled to the requested number: two base colours give three stops, with a
    // grey of 128 computed for the middle one.
    const auto three = p.gradient_stops(3);
    EXPECT_EQ(positions(three), (std::vector<double>{0.0, 0.5, 1.0}));
    ASSERT_EQ(three.size(), 3U);
    EXPECT_EQ(three[1].second.getRGBAValues(), (RGBA{128, 128, 128, 255}));
    // A single stop takes the first colour at position 0, the same rule as sampling one colour.
    const auto one = p.gradient_stops(1);
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(one[0].first, 0.0);
    EXPECT_EQ(one[0].second.getRGBAValues(), (RGBA{0, 0, 0, 255}));
    EXPECT_TRUE(p.gradient_stops(0).empty());
    EXPECT_TRUE(ColorPalette({.id = 1}).gradient_stops(5).empty());

    const auto fifty = p.gradient_stops(50);
    ASSERT_EQ(fifty.size(), 50U);
    // Exact equality is intended: stops use the same division i / (n - 1) as the listing, not a
    // running sum or a reciprocal.
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(fifty[i].first, static_cast<double>(i) / 49.0) << i;
}

// ---- base colours ----------------------------------------------------------------

TEST(ColorPaletteValues, EmptyPalettesCacheNothing) {
    ColorPalette p({.id = 1});
    EXPECT_TRUE(p.getValues()->empty());
    // An empty result is not stored, so the palette can still pick up colours that are set later.
    EXPECT_EQ(p.resolved_values(), nullptr);
    EXPECT_EQ(p.getPaletteSize(), 0);
    EXPECT_TRUE(p.sample(5).empty());
    // Without colours the palette size falls back on the size field, or on 0 when that is unset.
    p.size = 12;
    EXPECT_EQ(p.getPaletteSize(), 12);

    ColorPalette named_custom({.id = 1, .name = ColorPaletteName::CUSTOM});
    const auto first = named_custom.getValues();
    EXPECT_TRUE(first->empty());
    // Holding the first list keeps its address in use, so a different pointer really means a
    // different list.
    EXPECT_NE(named_custom.getValues(), first);  // a new list each time
    EXPECT_EQ(named_custom.resolved_values(), nullptr);
    // Nothing was cached, so a later name takes effect.
    named_custom.name = ColorPaletteName::MONO_RED;
    EXPECT_EQ(named_custom.getValues()->size(), 1U);
}

TEST(ColorPaletteValues, CustomColoursResolveOnceAndAreNeverRefreshed) {
    ColorPalette p = custom({"#FF0000", "00ff00"});
    const auto values = p.getValues();
    EXPECT_EQ(rgba(*values), (std::vector<RGBA>{{255, 0, 0, 255}, {0, 255, 0, 255}}));
    // Compares pointers, not contents: the second call has to return the very list that was
    // cached.
    EXPECT_EQ(p.getValues(), values);
    EXPECT_EQ(p.resolved_values(), values);
    p.colors = {"#0000FF"};
    p.name = ColorPaletteName::VIRIDIS_STD;
    // Neither new colour texts nor a preset name replaces a cached list, and the size below still
    // counts the two original colours. To pick up such changes, a palette must be built anew.
    EXPECT_EQ(p.getValues(), values);
    EXPECT_EQ(p.getPaletteSize(), 2);
    // Control points added later change sampling, not the base colours.
    p.color_control_points = std::vector{cp(0, 0, 0, 1)};
    EXPECT_EQ(rgba(p.sample(1)), (std::vector<RGBA>{{0, 0, 255, 255}}));
    EXPECT_EQ(p.getValues(), values);
}

TEST(ColorPaletteValues, FailuresAreNotCached) {
    ColorPalette p = custom({"#FF0000", "#GG0000"});
    EXPECT_THROW((void)p.getValues(), vexo::ValueError);
    // Asking twice shows that the failure is repeated and does not leave an empty or partial list
    // behind.
    EXPECT_THROW((void)p.getValues(), vexo::ValueError);
    EXPECT_EQ(p.resolved_values(), nullptr);
    // Each of these needs the base colours, so each reports the bad text instead of returning a
    // default.
    EXPECT_THROW((void)p.getPaletteSize(), vexo::ValueError);
    EXPECT_THROW((void)p.sample(3), vexo::ValueError);
    EXPECT_THROW((void)p.gradient_stops(3), vexo::ValueError);
    const std::vector<double> values{1.0};
    EXPECT_THROW((void)p.map_values(values), vexo::ValueError);
    // Since nothing was cached, correcting the text is enough for the next request to succeed.
    p.colors[1] = "#00FF00";
    EXPECT_EQ(p.getValues()->size(), 2U);
}

TEST(ColorPaletteValues, PresetsShareTheRegistryList) {
    const auto& registry = vp::palette_registry();
    ColorPalette viridis({.id = 1, .name = ColorPaletteName::VIRIDIS_STD});
    ColorPalette again({.id = 2, .name = ColorPaletteName::VIRIDIS_STD});
    const auto values = viridis.getValues();
    // The pointer is the registry's own, so palettes of the same name share one list and no
    // colours are copied per palette.
    EXPECT_EQ(values, registry.at(ColorPaletteName::VIRIDIS_STD).colors);
    EXPECT_EQ(again.getValues(), values);
    EXPECT_EQ(values->size(), 256U);
    EXPECT_EQ(viridis.getPaletteSize(), 256);

    ColorPalette qualitative({.id = 3, .name = ColorPaletteName::THEME_AUTO_QUALITATIVE});
    ColorPalette sequential({.id = 4, .name = ColorPaletteName::THEME_AUTO_SEQUENTIAL});
    // The two automatic theme names lead to the same one-colour list.
    EXPECT_EQ(qualitative.getValues(), sequential.getValues());
    EXPECT_EQ(qualitative.getValues()->size(), 1U);

    ColorPalette mono({.id = 5, .name = ColorPaletteName::MONO_RED});
    const auto only = mono.getValues();
    ASSERT_EQ(only->size(), 1U);
    const ColorList four = mono.sample(4);
    ASSERT_EQ(four.size(), 4U);
    // One base colour leaves nothing to interpolate, so it fills all the samples.
    for (const auto& c : four) EXPECT_EQ(c, only->front());

    // A preset name wins over the model's control points for the base colours.
    ColorPalette named_points({.id = 6,
                               .name = ColorPaletteName::VIRIDIS_STD,
                               .color_control_points = std::vector{cp(0, 1, 1, 1)}});
    EXPECT_EQ(named_points.getValues(), values);
    // Sampling still goes through the control points, so the result is white although the base
    // colours are the preset's.
    EXPECT_EQ(rgba(named_points.sample(2)), (std::vector<RGBA>{{255, 255, 255, 255}, {255, 255, 255, 255}}));
}

TEST(ColorPaletteValues, ControlPointPresetsResolveOnFirstRequest) {
    const auto& registry = vp::control_point_registry();
    const auto entry = registry.find(ColorPaletteName::CT_BONE);
    ASSERT_NE(entry, registry.end());
    const vm::ControlPointPreset& preset = entry->second;
    ASSERT_FALSE(preset.color_points.empty());

    // The model's own points are replaced by the preset's.
    ColorPalette p({.id = 1,
                    .name = ColorPaletteName::CT_BONE,
                    .color_control_points = std::vector{cp(0, 1, 0, 0)},
                    .shading = vm::ShadingParams({.ambient = 0.9})});
    // Asking for the size is what triggers the resolution here, so it has to come before the
    // checks on the replaced fields.
    EXPECT_EQ(p.getPaletteSize(), 256);
    ASSERT_TRUE(p.color_control_points.has_value());
    EXPECT_EQ(vm::FieldTraits<std::vector<vm::RGBControlPoint>>::to_json(*p.color_control_points),
              vm::FieldTraits<std::vector<vm::RGBControlPoint>>::to_json(preset.color_points));
    EXPECT_EQ(vm::FieldTraits<std::vector<vm::OpacityControlPoint>>::to_json(*p.opacity_control_points),
              vm::FieldTraits<std::vector<vm::OpacityControlPoint>>::to_json(preset.opacity_points));
    // Presence has to match in both directions: a setting the preset lacks must be absent on the
    // palette too, which covers the ambient of 0.9 given above.
    EXPECT_EQ(p.gradient_opacity.has_value(), preset.gradient_opacity.has_value());
    EXPECT_EQ(p.shading.has_value(), preset.shading.has_value());
    if (preset.shading) {
        EXPECT_EQ(p.shading->to_json(), preset.shading->to_json());
    }
    // The cache holds 256 samples of the preset's points.
    EXPECT_EQ(rgba(*p.getValues()), rgba(p._sample_control_points(256)));

    // Listing: before resolution the base colours (256 samples at i / 255),
    // afterwards the preset's points at their own values.
    ColorPalette fresh({.id = 2, .name = ColorPaletteName::CT_BONE});
    EXPECT_FALSE(fresh.is_control_point());
    // The same call gives two different answers. The first finds no points and lists the base
    // colours, but resolving them fills in the preset's points, and the second call lists those.
    const auto first = fresh.control_points();
    ASSERT_EQ(first.size(), 256U);
    EXPECT_EQ(first[1].first, 1.0 / 255.0);
    EXPECT_EQ(first.back().first, 1.0);
    EXPECT_TRUE(fresh.is_control_point());
    const auto second = fresh.control_points();
    ASSERT_EQ(second.size(), preset.color_points.size());
    for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(second[i].first, preset.color_points[i].value);

    ColorPalette resolved({.id = 3, .name = ColorPaletteName::CT_BONE});
    EXPECT_TRUE(resolved._resolve_control_point_registry());
    EXPECT_TRUE(resolved.is_control_point());
    ColorPalette unknown({.id = 4, .name = ColorPaletteName::VIRIDIS_STD});
    // A name that has a plain colour list but no control point preset is reported as false, and
    // the palette is left without points.
    EXPECT_FALSE(unknown._resolve_control_point_registry());
    EXPECT_FALSE(unknown.is_control_point());
}

// ---- mapping values ----------------------------------------------------------------

TEST(ColorPaletteMapping, MapValues) {
    const Row black{0, 0, 0, 255};
    const Row grey{128, 128, 128, 255};
    const Row white{255, 255, 255, 255};
    struct Case {
        const char* what;
        std::vector<double> values;
        // Fields left out of the options keep their defaults: bounds taken from the values and 256
        // colours.
        vm::MapValuesOptions options;
        std::vector<Row> expected;
    };
    // A value becomes (v - vmin) / span, times n - 1, truncated and held within the rows. With
    // three colours 4.99 of 10 gives 0.998 and so row 0. A span that is not positive becomes 1.0:
    // for bounds 10 and 0, the value 10.5 gives 0.5 * 2 = 1, the grey row. If the values
    // themselves supply infinite bounds, the quotients are NaN, and NaN goes to row 0.
    const Case cases[] = {
        {"even thirds", {0, 5, 10}, {.n_colors = 3}, {black, grey, white}},
        {"positions are truncated", {0, 4.99, 10}, {.n_colors = 3}, {black, black, white}},
        {"outside the bounds", {-5, 15}, {.vmin = 0.0, .vmax = 10.0, .n_colors = 3}, {black, white}},
        {"zero span is 1.0", {5, 5.5, 6}, {.vmin = 5.0, .vmax = 5.0, .n_colors = 3}, {black, grey, white}},
        {"reversed bounds are not swapped",
         {0, 10, 10.5, 11},
         {.vmin = 10.0, .vmax = 0.0, .n_colors = 3},
         {black, black, grey, white}},
        {"NaN takes row 0; bounds ignore it", {kNaN, 0, 5, 10}, {.n_colors = 3}, {black, black, grey, white}},
        {"NaN with a reversed range", {kNaN, 10}, {.vmin = 10.0, .vmax = 0.0, .n_colors = 3}, {black, black}},
        {"all NaN", {kNaN, kNaN}, {.n_colors = 3}, {black, black}},
        {"infinities", {kInf, -kInf}, {.vmin = 0.0, .vmax = 10.0, .n_colors = 3}, {white, black}},
        {"infinite bound from the values", {-kInf, 0, kInf}, {.n_colors = 3}, {black, black, black}},
        {"n_colors 0 samples one colour", {0, 5, 10}, {.n_colors = 0}, {black, black, black}},
        {"n_colors -4 samples one colour", {0, 10}, {.n_colors = -4}, {black, black}},
        {"no values", {}, {}, {}},
    };
    ColorPalette p = custom({"#000000", "#FFFFFF"});
    for (const auto& c : cases) EXPECT_EQ(p.map_values(c.values, c.options), c.expected) << c.what;

    // 256 colours: row floor(norm * 255); the top row only at vmax.
    const std::vector<double> values{5, 10, 9.99, 0};
    // Value 5 gives 127.5 and 9.99 gives 254.745, and both are cut down, so rows 127 and 254 are
    // taken.
    EXPECT_EQ(p.map_values(values),
              (std::vector<Row>{{127, 127, 127, 255}, white, {254, 254, 254, 255}, {0, 0, 0, 255}}));
}

TEST(ColorPaletteMapping, AlphaOverride) {
    // The last two hex digits set the alphas: 64 is 100 and 32 is 50.
    ColorPalette p = custom({"#00000064", "#FFFFFF32"});
    const std::vector<double> values{0, 1};
    struct Case {
        std::optional<double> alpha;
        std::uint8_t first;
        std::uint8_t second;
    };
    // With no override the palette's own alphas come through. A given one replaces them all, is
    // held within 0 to 255 and loses its fraction, so 300 becomes 255 and 100.9 becomes 100.
    const Case cases[] = {
        {std::nullopt, 100, 50}, {300.0, 255, 255}, {-5.0, 0, 0}, {180.0, 180, 180}, {100.9, 100, 100},
    };
    for (const auto& c : cases) {
        const auto rows = p.map_values(values, {.n_colors = 2, .alpha = c.alpha});
        ASSERT_EQ(rows.size(), 2U);
        EXPECT_EQ(rows[0], (Row{0, 0, 0, c.first}));
        EXPECT_EQ(rows[1], (Row{255, 255, 255, c.second}));
    }
    // Leaving alpha out is not the same as passing nullopt: the default is an override of 255,
    // which hides the palette's own 100 and 50.
    const auto defaults = p.map_values(values, {.n_colors = 2});
    EXPECT_EQ(defaults[0][3], 255);
    EXPECT_EQ(defaults[1][3], 255);
}

TEST(ColorPaletteMapping, PalettesWithoutColoursAndControlPoints) {
    ColorPalette empty({.id = 1});
    const std::vector<double> three{1, 2, 3};
    // A palette without colours still returns one row per value, so the output lines up with the
    // input. The rows are fully transparent even though an alpha of 255 is asked for.
    EXPECT_EQ(empty.map_values(three, {.alpha = 255.0}), std::vector<Row>(3, Row{0, 0, 0, 0}));
    EXPECT_EQ(empty.map_value(2, 0.0, 5.0), (RGBA{0, 0, 0, 0}));

    // No values: the palette is not consulted, so a bad colour text is no error.
    ColorPalette broken = custom({"nope"});
    EXPECT_TRUE(broken.map_values(std::vector<double>{}).empty());

    // Control points win over custom colours.
    ColorPalette both({.id = 1,
                       .colors = {"#000000", "#FFFFFF"},
                       .color_control_points = std::vector{cp(0, 1, 0, 0), cp(1, 0, 0, 1)}});
    // The ends are red and blue from the control points, not the black and white of the custom
    // list.
    EXPECT_EQ(both.map_values(std::vector<double>{0, 1}, {.n_colors = 2, .alpha = std::nullopt}),
              (std::vector<Row>{{255, 0, 0, 255}, {0, 0, 255, 255}}));
}

TEST(ColorPaletteMapping, MapValue) {
    ColorPalette p = custom({"#000000", "#FFFFFF"});
    // Mapping one value follows the same truncation as mapping a list: 0.5 * 255 is cut to 127,
    // not rounded to 128.
    EXPECT_EQ(p.map_value(5, 0.0, 10.0), (RGBA{127, 127, 127, 255}));
    EXPECT_EQ(p.map_value(10, 0.0, 10.0), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(p.map_value(9.99, 0.0, 10.0), (RGBA{254, 254, 254, 255}));
    EXPECT_EQ(p.map_value(kNaN, 0.0, 10.0), (RGBA{0, 0, 0, 255}));
    // Unset bounds come from the one value: span 0 becomes 1.0.
    EXPECT_EQ(p.map_value(7, std::nullopt, std::nullopt, {.n_colors = 3, .alpha = 9.0}), (RGBA{0, 0, 0, 9}));
}

// ---- copies and threads ---------------------------------------------------------------

TEST(ColorPaletteThreads, CopiesKeepFieldsAndCache) {
    ColorPalette p = custom({"#FF0000"});
    const auto values = p.getValues();
    ColorPalette copy(p);
    // The copy holds the same cached list, by pointer, so it does not parse the texts again.
    EXPECT_EQ(copy.resolved_values(), values);
    EXPECT_EQ(copy.colors, p.colors);
    EXPECT_EQ(copy.to_json(), p.to_json());

    ColorPalette unresolved = custom({"#00FF00"});
    ColorPalette assigned({.id = 9});
    // Nothing is cached in the source yet, so this assignment passes on the fields, id included,
    // but no list.
    assigned = unresolved;
    EXPECT_EQ(assigned.id, 1);
    const auto own = assigned.getValues();
    EXPECT_EQ(unresolved.resolved_values(), nullptr);  // the copy resolves on its own
    assigned = p;
    // Assigning a resolved palette also replaces the list that the target had cached for itself.
    EXPECT_EQ(assigned.getValues(), values);
    EXPECT_NE(own, values);
}

TEST(ColorPaletteThreads, FirstResolutionIsSafeAcrossTwoThreads) {
    std::vector<std::string> texts;
    // The step of 4099 gives 2000 different colour texts. The long list makes the first resolution
    // take longer, so that the two threads are more likely to overlap in it.
    for (int i = 0; i < 2000; ++i) texts.push_back(fmt::format("#{:06X}", i * 4099 % 0x1000000));
    for (int round = 0; round < 40; ++round) {
        // Both palettes are built anew in each round, because only the first request on a palette
        // resolves it. The repeated rounds give the threads more chances to meet.
        ColorPalette list_palette = custom(texts);
        ColorPalette preset_palette({.id = 2, .name = ColorPaletteName::CT_BONE});
        vm::ColorListPtr seen[2];
        ColorList sampled[2];
        // Neither thread goes on until both have arrived, so that the start-up time of the second
        // thread does not decide who comes first.
        std::barrier start(2);
        auto work = [&](int k) {
            start.arrive_and_wait();
            // Each thread writes only the slot with its own index, so the result arrays need no
            // lock.
            seen[k] = list_palette.getValues();
            sampled[k] = preset_palette.sample(64);
        };
        std::thread other(work, 1);
        // The calling thread does the work of index 0 itself; the join below has to come before
        // the results are read.
        work(0);
        other.join();
        // One resolution: both threads got the one cached list.
        ASSERT_EQ(seen[0], seen[1]) << "round " << round;
        ASSERT_EQ(list_palette.resolved_values(), seen[0]);
        ASSERT_EQ(seen[0]->size(), texts.size());
        // The preset resolved once: the thread that came first sampled the
        // 256 cached colours, the other the control points it had resolved.
        ASSERT_TRUE(preset_palette.is_control_point());
        // By now the preset is resolved, so both possible answers can be rebuilt: 64 samples
        // interpolated from the 256 cached colours, and 64 taken from the control points.
        const auto from_cache = rgba(ColorPalette::_interp_sampled(*preset_palette.getValues(), 64));
        const auto from_points = rgba(preset_palette._sample_control_points(64));
        // The two answers have to differ, or the checks below could not tell which way a thread
        // went.
        ASSERT_NE(from_cache, from_points);
        // Either thread may have come first, so the order is read from the result. Exactly one
        // sample list must come from the cache and the other from the points.
        const bool first_resolved = rgba(sampled[0]) == from_cache;
        ASSERT_EQ(rgba(sampled[first_resolved ? 0 : 1]), from_cache) << "round " << round;
        ASSERT_EQ(rgba(sampled[first_resolved ? 1 : 0]), from_points) << "round " << round;
    }
}

}  // namespace
