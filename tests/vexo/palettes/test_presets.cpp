/*
 * Checks the palette registry from the outside in: which names it holds and in what order, which
 * entries share a colour list, and the colours themselves. Short lists are compared whole, while
 * long ramps are sampled at stated rows. Two ramps also have their channels examined between those
 * rows for plateaus and direction. Palette names without a registry entry are matched against the
 * medical presets, which describe colours by control points instead.
 */
#include "vexo/palettes/presets.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "vexo/core/errors.hpp"
#include "vexo/palettes/medical_presets.hpp"

namespace {

using vexo::to_text;
using vexo::palettes::_c;
using vexo::palettes::ColorList;
using vexo::palettes::palette_registry;
using C = vexo::models::ColorPaletteCategory;
using N = vexo::models::ColorPaletteName;

// Formats red, green and blue as two upper-case hex digits each, so (180, 212, 218) gives #B4D4DA.
// Alpha is left out, so callers that care about it must compare it separately.
std::string hex(const vexo::models::Color& c) {
    return fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b);
}

// Returns a reference into the list owned by the registry entry, without copying. A name that is
// not registered throws KeyError from at, so pass only registered names.
const ColorList& colors_of(N name) {
    return *palette_registry().at(name).colors;
}

// A palette entry and the rows stated for it: (entry, #RRGGBB).
struct Rows {
    N name;
    std::vector<std::pair<int, const char*>> rows;
};

// Compares single rows, so a table can state a few entries of a long list. It also demands alpha
// 255, which makes it unsuitable for MRI_PRESET_1, whose alphas stop at 128.
void expect_rows(const std::vector<Rows>& tables) {
    for (const auto& table : tables) {
        const ColorList& colors = colors_of(table.name);
        for (const auto& [entry, expected] : table.rows) {
            // Bounds-checked access: a row beyond the end of the list throws and fails the test
            // instead of reading outside it.
            const auto& c = colors.at(static_cast<std::size_t>(entry));
            EXPECT_EQ(hex(c), expected) << to_text(table.name) << " entry " << entry;
            EXPECT_EQ(c.a, 255) << to_text(table.name) << " entry " << entry;
        }
    }
}

TEST(PaletteRegistry, EntriesInOrderWithCategoriesAndSizes) {
    struct Expected {
        N name;
        C category;
        std::size_t size;
    };
    // Rows stand in registry order, as the loop below compares by position. A new palette has to
    // be added here at its place, and the totals at the end of the loop change with it.
    const std::vector<Expected> expected = {
        {N::COLORBREWER_PAIRED, C::QUALITATIVE, 12},
        {N::VIRIDIS_PLASMA, C::SEQUENTIAL, 256},
        {N::VIRIDIS_STD, C::SEQUENTIAL, 256},
        {N::MRI_PRESET_1, C::SEQUENTIAL, 255},
        {N::TABLEAU_20, C::QUALITATIVE, 20},
        {N::HUE_CIRCLE, C::QUALITATIVE, 19},
        {N::HC_DEFAULT, C::QUALITATIVE, 10},
        {N::RDBU, C::DIVERGING, 9},
        {N::VAPORWAVE, C::QUALITATIVE, 11},
        {N::RDBU_CONTINUOUS, C::DIVERGING, 256},
        {N::CLASSIC_BLUE, C::SEQUENTIAL, 256},
        {N::SUNSET_SUNRISE_DIVERGING, C::DIVERGING, 256},
        {N::SPECTRAL, C::DIVERGING, 256},
        {N::MONO_RED, C::MONO, 1},
        {N::MONO_GREEN, C::MONO, 1},
        {N::MONO_BLUE, C::MONO, 1},
        {N::MONO_VIOLET, C::MONO, 1},
        {N::MONO_YELLOW, C::MONO, 1},
        {N::MONO_CYAN, C::MONO, 1},
        {N::ECHARTS_DARK, C::QUALITATIVE, 9},
        {N::ECHARTS_VINTAGE, C::QUALITATIVE, 10},
        {N::ECHARTS_MACARONS, C::QUALITATIVE, 20},
        {N::ECHARTS_GREY, C::QUALITATIVE, 11},
        {N::THEME_AUTO_QUALITATIVE, C::QUALITATIVE, 1},
        {N::THEME_AUTO_SEQUENTIAL, C::SEQUENTIAL, 1},
    };
    const auto& registry = palette_registry();
    // Must stop the test on a mismatch, because the loop indexes expected[i] for each registry
    // entry and would run past the end if the registry were longer.
    ASSERT_EQ(registry.size(), expected.size());
    std::size_t i = 0;
    // Collects list addresses, so a list used by two names is counted once.
    std::set<const ColorList*> lists;
    std::size_t colours = 0;
    for (const auto& [name, entry] : registry) {
        EXPECT_EQ(name, expected[i].name) << "position " << i;
        EXPECT_EQ(entry.category, expected[i].category) << to_text(name);
        ASSERT_NE(entry.colors, nullptr);
        EXPECT_EQ(entry.colors->size(), expected[i].size) << to_text(name);
        // insert reports true only for an address not seen before. The 25 entries hold 1930
        // colours when summed by name; the one-colour list shared by the two theme names is
        // skipped the second time, leaving 24 lists and 1929 colours.
        if (lists.insert(entry.colors.get()).second) colours += entry.colors->size();
        ++i;
    }
    EXPECT_EQ(lists.size(), 24U);
    EXPECT_EQ(colours, 1929U);

    // The two theme-automatic names hold one and the same list.
    const auto& q = registry.at(N::THEME_AUTO_QUALITATIVE);
    const auto& s = registry.at(N::THEME_AUTO_SEQUENTIAL);
    EXPECT_EQ(q.colors.get(), s.colors.get());
    EXPECT_EQ(hex(q.colors->at(0)), "#808080");
}

TEST(PaletteRegistry, OnlyMriCarriesAlpha) {
    for (const auto& [name, entry] : palette_registry()) {
        if (name == N::MRI_PRESET_1) continue;
        for (std::size_t i = 0; i < entry.colors->size(); ++i) {
            EXPECT_EQ((*entry.colors)[i].a, 255) << to_text(name) << " entry " << i;
        }
    }
    const ColorList& mri = colors_of(N::MRI_PRESET_1);
    ASSERT_EQ(mri.size(), 255U);
    for (std::size_t i = 0; i < mri.size(); ++i) {
        EXPECT_LE(mri[i].a, 128) << "entry " << i;
        // Comparing two booleans tests both directions: entries 0 to 5 must have alpha 0, and no
        // later entry may.
        EXPECT_EQ(mri[i].a == 0, i <= 5) << "entry " << i;  // transparent exactly on 0..5
        // The same two-way test for the ceiling: 128 is reached at the last entry, 254, and
        // nowhere before it.
        EXPECT_EQ(mri[i].a == 128, i == 254) << "entry " << i;
    }
}

TEST(PaletteRegistry, NamesWithoutEntryAreMissing) {
    const auto& registry = palette_registry();
    // Filled in enum declaration order, which the expected list must reproduce.
    std::vector<N> missing;
    for (const N name : vexo::members<N>()) {
        if (registry.find(name) != registry.end()) continue;
        missing.push_back(name);
        EXPECT_THROW((void)registry.at(name), vexo::KeyError) << to_text(name);
    }
    // CUSTOM, the sixteen CT names in declaration order, UNDEFINED.
    std::vector<N> expected = {N::CUSTOM};
    // Relies on the medical registry being in declaration order too. A CT name added without a
    // preset would then show up as a difference between the two lists.
    for (const auto& [name, preset] : vexo::palettes::medical_preset_registry()) expected.push_back(name);
    expected.push_back(N::UNDEFINED);
    EXPECT_EQ(missing, expected);
    try {
        (void)registry.at(N::CT_BONE);
        FAIL() << "CT_BONE found";
    } catch (const vexo::KeyError& e) {
        // The message is the name inside single quotes, with no further text.
        EXPECT_STREQ(e.what(), "'CT_BONE'");
    }
    EXPECT_EQ(missing.size(), 18U);
    // The bounds leave out the first and last elements, CUSTOM and UNDEFINED, so just the names
    // between them need the CT_ prefix. Writing i + 1 < size avoids subtracting from an unsigned
    // size.
    for (std::size_t i = 1; i + 1 < missing.size(); ++i) {
        EXPECT_EQ(std::string(to_text(missing[i])).rfind("CT_", 0), 0U) << to_text(missing[i]);
    }
}

TEST(PaletteRegistry, BuiltOnceAndSharedWithTheControlPoints) {
    const auto& first = palette_registry();
    const auto& again = palette_registry();
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(first.at(N::SPECTRAL).colors.get(), again.at(N::SPECTRAL).colors.get());
    // Both functions must return the same object, not two equal registries, so a preset is stored
    // in one place.
    EXPECT_EQ(&vexo::palettes::control_point_registry(), &vexo::palettes::medical_preset_registry());
    EXPECT_EQ(vexo::palettes::control_point_registry().size(), 16U);
}

TEST(PaletteTables, ShortListsInFull) {
    const std::vector<std::pair<N, std::string>> lists = {
        {N::COLORBREWER_PAIRED,
         "#A6CEE3 #1F78B4 #B2DF8A #33A02C #FB9A99 #E31A1C #FDBF6F #FF7F00 #CAB2D6 #6A3D9A "
         "#FFFF99 #B15928"},
        {N::TABLEAU_20,
         "#4E79A7 #A0CBE8 #F28E2B #FFBE7D #59A14F #8CD17D #B6992D #F1CE63 #499894 #86BCB6 #E15759 "
         "#FF9D9A #79706E #BAB0AC #D37295 #FABFD2 #B07AA1 #D4A6C8 #9D7660 #D7B5A6"},
        {N::HUE_CIRCLE,
         "#1BA3C6 #2CB5C0 #30BCAD #21B087 #33A65C #57A337 #A2B627 #D5BB21 #F8B620 #F89217 #F06719 "
         "#E03426 #F64971 #FC719E #EB73B3 #CE69BE #A26DC2 #7873C0 #4F7CBA"},
        {N::HC_DEFAULT, "#7CB5EC #434348 #90ED7D #F7A35C #8085E9 #F15C80 #E4D354 #8085E8 #8D4653 #91E8E1"},
        {N::RDBU, "#B2182B #D6604D #F4A582 #FDDBC7 #F7F7F7 #D1E5F0 #92C5DE #4393C3 #2166AC"},
        {N::VAPORWAVE,
         "#20DE8B #CCDE8B #FFDE8B #FFA88B #FF6A8B #FF6AD5 #C874AA #C774E7 #AD8CFF #966BFF #90CFFF"},
        {N::MONO_RED, "#DC3232"},
        {N::MONO_GREEN, "#32B432"},
        {N::MONO_BLUE, "#3264DC"},
        {N::MONO_VIOLET, "#9432D3"},
        {N::MONO_YELLOW, "#E6C81E"},
        {N::MONO_CYAN, "#00BED2"},
        {N::ECHARTS_DARK, "#4992FF #7CFFB2 #FDDD60 #FF6E76 #58D9F9 #05C091 #FF8A45 #8D48E3 #DD79FF"},
        {N::ECHARTS_VINTAGE,
         "#D87C7C #919E8B #D7AB82 #6E7074 #61A0A8 #EFA18D #787464 #CC7E63 #724E58 #4B565B"},
        {N::ECHARTS_MACARONS,
         "#2EC7C9 #B6A2DE #5AB1EF #FFB980 #D87A80 #8D98B3 #E5CF0D #97B552 #95706D #DC69AA "
         "#07A2A4 #9A7FD1 #588DD5 #F5994E #C05050 #59678C #C9AB00 #7EB00A #6F5553 #C14089"},
        {N::ECHARTS_GREY,
         "#DD6B66 #759AA0 #E69D87 #8DC1A9 #EA7E53 #EEDD78 #73A373 #73B9BC #7289AB #91CA8C #F49F42"},
        {N::THEME_AUTO_QUALITATIVE, "#808080"},
    };
    for (const auto& [name, expected] : lists) {
        std::string got;
        // Joins the whole list with single spaces. A missing, extra or swapped colour changes the
        // string, so length and order are covered by one comparison, and a failure prints the full
        // list.
        for (const auto& c : colors_of(name)) got += (got.empty() ? "" : " ") + hex(c);
        EXPECT_EQ(got, expected) << to_text(name);
    }
}

TEST(PaletteTables, CielabRampsMatchAnchorsAndStatedRows) {
    // Rows 0 and 255 fix both ends of these 256-entry lists, and the rows between catch a wrong
    // bend that correct ends would hide.
    expect_rows({
        {N::CLASSIC_BLUE,
         {{0, "#B4D4DA"},
          {16, "#A0CFDD"},
          {29, "#8FCCE0"},
          {32, "#8BCBE0"},
          {64, "#71BADB"},
          {85, "#67ADD4"},
          {93, "#5FA6CE"},
          {96, "#5CA3CC"},
          {128, "#3A87B7"},
          {160, "#2578B2"},
          {170, "#1C73B1"},
          {192, "#1C65A4"},
          {224, "#20538C"},
          {255, "#26456E"}}},
        {N::SUNSET_SUNRISE_DIVERGING,
         {{0, "#33608C"},
          {32, "#82679F"},
          {64, "#C16D98"},
          {85, "#E7718A"},
          {96, "#EC857F"},
          {98, "#ED887D"},
          {128, "#F6B957"},
          {141, "#F4A651"},
          {160, "#F0884A"},
          {170, "#ED7846"},
          {187, "#E36746"},
          {192, "#E16246"},
          {224, "#CD4044"},
          {255, "#B81840"}}},
    });
}

TEST(PaletteTables, MriTransferFunctionRows) {
    // Each row is entry, colour, alpha. Entries 0 and 5 are both fully transparent yet differ in
    // colour, so colour has to be right even where alpha is 0.
    const std::vector<std::tuple<int, const char*, std::int64_t>> rows = {
        {0, "#000000", 0},     {5, "#2B0000", 0},     {10, "#672514", 38},
        {30, "#C79C62", 77},   {55, "#D8D5C9", 96},   {64, "#DAD7CC", 97},
        {128, "#E6E4DD", 107}, {192, "#F3F2EE", 118}, {254, "#FFFFFF", 128},
    };
    const ColorList& mri = colors_of(N::MRI_PRESET_1);
    for (const auto& [entry, colour, alpha] : rows) {
        const auto& c = mri.at(static_cast<std::size_t>(entry));
        EXPECT_EQ(hex(c), colour) << "entry " << entry;
        EXPECT_EQ(c.a, alpha) << "entry " << entry;
    }
    // Alpha is part of the key, so equal colours with different alpha count as distinct. The 255
    // entries hold 179 different combinations; the rest are repeats.
    std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> distinct;
    for (const auto& c : mri) distinct.emplace(c.r, c.g, c.b, c.a);
    EXPECT_EQ(distinct.size(), 179U);
}

TEST(PaletteTables, PublishedMapsRowsAndRepeats) {
    expect_rows({
        {N::VIRIDIS_STD,
         {{0, "#440154"},
          {32, "#472D7B"},
          {64, "#3B528B"},
          {96, "#2C728E"},
          {112, "#26828E"},
          {113, "#26828E"},
          {128, "#21918C"},
          {129, "#20928C"},
          {130, "#20928C"},
          {160, "#28AE80"},
          {192, "#5EC962"},
          {224, "#ADDC30"},
          {255, "#FDE725"}}},
        {N::VIRIDIS_PLASMA,
         {{0, "#0D0887"},
          {32, "#4C02A1"},
          {64, "#7E03A8"},
          {96, "#AA2395"},
          {128, "#CC4778"},
          {160, "#E66C5C"},
          {192, "#F89540"},
          {224, "#FDC527"},
          {255, "#F0F921"}}},
    });
    // Viridis repeats a colour only at 112/113 and 129/130; plasma never.
    std::set<std::string> viridis, plasma;
    // The set drops repeats: 256 entries less the two repeated pairs leaves 254. Any further
    // accidental duplicate lowers the count.
    for (const auto& c : colors_of(N::VIRIDIS_STD)) viridis.insert(hex(c));
    for (const auto& c : colors_of(N::VIRIDIS_PLASMA)) plasma.insert(hex(c));
    EXPECT_EQ(viridis.size(), 254U);
    EXPECT_EQ(plasma.size(), 256U);
}

TEST(PaletteTables, SampledRampRows) {
    // Rows are mostly 16 apart. The extra ones at 127 to 129 in RDBU_CONTINUOUS pin the flat
    // middle, where three neighbouring entries are equal.
    expect_rows({
        {N::RDBU_CONTINUOUS,
         {{0, "#611300"},
          {16, "#8F2200"},
          {32, "#BE3200"},
          {48, "#D25C3F"},
          {64, "#DF8372"},
          {80, "#E9A69C"},
          {96, "#EFC7C2"},
          {112, "#F4E4E2"},
          {127, "#F9F9F9"},
          {128, "#F9F9F9"},
          {129, "#F9F9F9"},
          {144, "#E9EFF4"},
          {160, "#CBDEEB"},
          {176, "#A2C7DF"},
          {192, "#6CAED1"},
          {208, "#0093C1"},
          {224, "#0078B2"},
          {240, "#005588"},
          {255, "#003560"}}},
        {N::SPECTRAL,
         {{0, "#A71B4B"},
          {16, "#C43C42"},
          {32, "#DE5924"},
          {48, "#EC7B05"},
          {64, "#F39C29"},
          {80, "#F8BA50"},
          {96, "#FBD477"},
          {112, "#FDEC9D"},
          {128, "#FDFDBE"},
          {144, "#D4F5B2"},
          {160, "#A3E8AD"},
          {176, "#6BD7AF"},
          {192, "#1CC2B3"},
          {208, "#00ABB6"},
          {224, "#008FB4"},
          {240, "#306FAD"},
          {255, "#584B9F"}}},
    });
}

// The shape of one channel: the runs where it holds its extreme values, in
// order. Between runs (and before the first, after the last) the channel is
// monotonic toward the next run, and each run has exactly its extent.
struct Run {
    std::int64_t value;
    int first;
    // Inclusive, so {249, 126, 129} covers four entries and {190, 128, 128} just one.
    int last;
};
struct ChannelShape {
    N name;
    // Use 'r', 'g' or 'b'; channel() treats any letter other than the first two as blue.
    char channel;
    std::vector<Run> runs;
};

// Copies one channel out of the list, in entry order, so indexes match the palette's.
std::vector<std::int64_t> channel(N name, char which) {
    std::vector<std::int64_t> out;
    for (const auto& c : colors_of(name)) out.push_back(which == 'r' ? c.r : which == 'g' ? c.g : c.b);
    return out;
}

// Checks neighbours from index from up to index to. Equal values pass in either direction, so flat
// stretches are allowed, and from == to checks nothing. The last step reads v[to], so to must be a
// valid index.
void expect_monotonic(const std::vector<std::int64_t>& v, int from, int to, bool rising,
                      const std::string& what) {
    for (int i = from; i < to; ++i) {
        const auto a = v[static_cast<std::size_t>(i)];
        const auto b = v[static_cast<std::size_t>(i + 1)];
        if (rising) {
            EXPECT_LE(a, b) << what << " falls at " << i;
        } else {
            EXPECT_GE(a, b) << what << " rises at " << i;
        }
    }
}

TEST(PaletteTables, SampledRampRunsAndClippedChannels) {
    const std::vector<ChannelShape> shapes = {
        {N::RDBU_CONTINUOUS, 'r', {{249, 126, 129}, {0, 206, 255}}},
        {N::RDBU_CONTINUOUS, 'g', {{249, 127, 130}}},
        {N::RDBU_CONTINUOUS, 'b', {{0, 0, 38}, {249, 127, 131}}},
        {N::SPECTRAL, 'r', {{254, 113, 127}, {0, 195, 232}}},
        {N::SPECTRAL, 'g', {{253, 127, 129}}},
        {N::SPECTRAL, 'b', {{2, 43, 45}, {190, 128, 128}, {173, 156, 170}, {182, 206, 217}}},
    };
    for (const auto& shape : shapes) {
        const auto v = channel(shape.name, shape.channel);
        ASSERT_EQ(v.size(), 256U);
        const std::string what = std::string(to_text(shape.name)) + " " + shape.channel;
        // Where the next monotonic stretch begins: entry 0 at first, then the last entry of the
        // run just handled.
        int pos = 0;
        for (const auto& run : shape.runs) {
            for (int i = 0; i < 256; ++i) {
                const bool inside = i >= run.first && i <= run.last;
                if (inside) {
                    EXPECT_EQ(v[static_cast<std::size_t>(i)], run.value) << what << " at " << i;
                }
                // The entries just outside a run must differ from its value, or the run would be
                // longer than stated. A run that touches entry 0 or 255 has no neighbour on that
                // side, and i never takes that index.
                if (i == run.first - 1 || i == run.last + 1) {
                    EXPECT_NE(v[static_cast<std::size_t>(i)], run.value) << what << " run extends to " << i;
                }
            }
            // The direction comes from the data. Red in RDBU_CONTINUOUS starts at 97 (hex 61),
            // below 249, so it must rise up to entry 126; from 129 it then falls from 249 to the 0
            // run at 206.
            expect_monotonic(v, pos, run.first, v[static_cast<std::size_t>(pos)] <= run.value, what);
            pos = run.last;
        }
        // Covers the tail after the last run. When that run ends at 255, as with red in
        // RDBU_CONTINUOUS, the stretch is empty and nothing is compared.
        expect_monotonic(v, pos, 255, v[static_cast<std::size_t>(pos)] <= v[255], what);
    }
}

TEST(ColourShorthand, BuildsValidatedColours) {
    // With alpha omitted, the colour comes out opaque at 255.
    const auto opaque = _c(1, 2, 3);
    EXPECT_EQ(std::make_tuple(opaque.r, opaque.g, opaque.b, opaque.a), std::make_tuple(1, 2, 3, 255));
    const auto clear = _c(255, 255, 255, 0);
    EXPECT_EQ(clear.a, 0);

    // Each row breaks one component alone, by one step above 255 or below 0, with the other three
    // valid. A bound dropped from a single component therefore fails its own row.
    const std::vector<std::array<std::int64_t, 4>> rejected = {
        {256, 0, 0, 255}, {0, 256, 0, 255}, {0, 0, 256, 255}, {0, 0, 0, 256},
        {-1, 0, 0, 255},  {0, -1, 0, 255},  {0, 0, -1, 255},  {0, 0, 0, -1},
    };
    for (const auto& [r, g, b, a] : rejected) {
        EXPECT_THROW((void)_c(r, g, b, a), vexo::ValidationError) << r << "," << g << "," << b << "," << a;
    }
}

}  // namespace
