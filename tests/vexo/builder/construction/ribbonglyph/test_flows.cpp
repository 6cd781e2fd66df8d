// Flow labels, flat depths (cycles included), path hierarchies, the
// drawable link set and the colour arithmetic of flow marks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vexo/builder/construction/ribbonglyph/ribbonglyph.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace rg = vexo::builder::construction::ribbonglyph;
using vexo::Json;
using Strings = std::vector<std::string>;
using Depths = std::vector<std::int64_t>;

TEST(FlowLabels, CellsBecomeTrimmedLabelsOrNothing) {
    // Trimming comes before the comparison, so " nan " is empty, and the comparison minds case:
    // "NaN" and "null" remain labels. A number keeps its kind, 7 against 7.0, and of the
    // non-finite numbers only NaN counts as missing. The literal with the no-break space is split
    // because a hex escape would otherwise take in the following "a".
    const std::pair<Json, const char*> cases[] = {
        {nullptr, ""},
        {std::nan(""), ""},
        {" nan ", ""},
        {"\tNone\n", ""},
        {"   ", ""},
        {"", ""},
        {" NaN ", "NaN"},
        {"null", "null"},
        {"\xC2\xA0" "a b\xE3\x80\x80", "a b"},  // no-break and ideographic spaces go
        {7, "7"},
        {7.0, "7.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {true, "True"},
    };
    for (const auto& [cell, expected] : cases) EXPECT_EQ(rg::_sanitize(cell), expected) << cell.dump();
}

TEST(FlowDepths, LongestChainFromTheRoots) {
    struct Case {
        const char* what;
        Strings labels, sources, targets;
        Depths depths;
    };
    // A depth is the longest way from a root, so D gets 3 through B and C despite its direct flow
    // from A. Flows with an end outside the labels count for nothing: Z does not push A to 1.
    // Labels on a cycle that no root enters stay at 0, sources beyond the last target are ignored,
    // and a repeated label gets its depth at each of its positions.
    const Case cases[] = {
        {"no labels", {}, {"A"}, {"B"}, {}},
        {"a chain", {"A", "B", "C"}, {"A", "B"}, {"B", "C"}, {0, 1, 2}},
        {"the longest chain wins", {"A", "B", "C", "D"}, {"A", "B", "C", "A"}, {"B", "C", "D", "D"}, {0, 1, 2, 3}},
        {"two roots", {"R1", "R2", "X", "Y"}, {"R1", "X", "R2"}, {"X", "Y", "Y"}, {0, 0, 1, 2}},
        {"an end outside the labels", {"A", "B"}, {"A", "Z"}, {"B", "A"}, {0, 1}},
        {"a cycle no root enters", {"A", "B", "C", "D"}, {"A", "B", "C"}, {"B", "A", "D"}, {0, 0, 0, 1}},
        {"surplus sources", {"A", "B"}, {"A", "B", "A"}, {"B"}, {0, 1}},
        {"a label twice", {"A", "B", "A"}, {"A"}, {"B"}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rg::_compute_depths_flat(c.labels, c.sources, c.targets), c.depths);
    }
}

TEST(FlowDepths, CyclesAndSelfLoopsReachedFromARootEnd) {
    // R -> A -> B -> A and B -> B: the raising around the cycle stops below
    // the number of labels; the root keeps 0 and every depth is bounded.
    const Depths depths = rg::_compute_depths_flat({"A", "B", "R"}, {"R", "A", "B", "B"}, {"A", "B", "A", "B"});
    // The size is asserted first because `depths[2]`, the depth of R, would otherwise read past a
    // short result.
    ASSERT_EQ(depths.size(), 3u);
    EXPECT_EQ(depths[2], 0);
    // Just the bound is checked, not the exact depths of A and B, since a cycle has no longest
    // chain to measure them by.
    for (std::int64_t depth : depths) EXPECT_LT(depth, 3);
    EXPECT_EQ(rg::_compute_depths_flat({"A"}, {"A"}, {"A"}), Depths{0});
}

TEST(FlowLinks, SelfLoopsAndClosingFlowsAreLeftOutWithOneWarningEach) {
    // Flows are taken in order, and a flow goes when those kept before it already lead from its
    // target back to its source: a to b and b to c stand, so c to a closes the ring. The sixth
    // flow repeats c to a and is dropped without a second warning, while the repeated a to b and
    // the shortcut a to c both stay.
    const rg::NamedFlows flows{{"a", "b", "c", "b", "a", "c", "a"},
                               {"b", "c", "a", "b", "b", "a", "c"},
                               {1, 2, 3, 4, 5, 6, 7}};
    Strings warnings;
    const rg::NamedFlows kept = rg::_acyclic_flows(flows, warnings);
    EXPECT_EQ(kept.sources, (Strings{"a", "b", "a", "a"}));
    EXPECT_EQ(kept.targets, (Strings{"b", "c", "b", "c"}));
    EXPECT_EQ(kept.values, (std::vector<Json>{1, 2, 5, 7}));
    EXPECT_EQ(warnings,
              (Strings{"Flow mark: the flow from 'c' to 'a' closes a cycle and is left out \u2014 a Sankey diagram "
                       "cannot draw it",
                       "Flow mark: the flow from 'b' to itself is left out \u2014 a Sankey diagram cannot draw it"}));
}

TEST(FlowHierarchy, PathsBecomeALevelTable) {
    struct Case {
        const char* what;
        Strings sources, targets;
        std::vector<Json> values;
        std::vector<std::size_t> src, tgt;
        std::vector<Json> kept_values;
        Strings names;
        Depths depths;
    };
    // Depth is the number of slashes in a path, and nodes are listed by depth, then name. Pruning
    // T drops its flows of 5 and 3, so b vanishes with them, but a and x keep depths 1 and 2
    // instead of moving up. Turning child to parent swaps the ends only; the values stay in row
    // order.
    const Case cases[] = {
        {"a single root is pruned", {"T", "T", "T/a"}, {"T/a", "T/b", "T/a/x"}, {5, 3, 2}, {0}, {1}, {2},
         {"a", "x"}, {1, 2}},
        {"two roots stay", {"A", "B"}, {"A/x", "B/y"}, {1, 1}, {0, 1}, {2, 3}, {1, 1}, {"A", "B", "x", "y"},
         {0, 0, 1, 1}},
        {"child to parent is turned", {"A/x", "A/y", "B/z"}, {"A", "A", "B"}, {4, 6, 1}, {0, 0, 1}, {2, 3, 4},
         {4, 6, 1}, {"A", "B", "x", "y", "z"}, {0, 0, 1, 1, 1}},
        {"a leaf at several depths is suffixed", {"x", "B"}, {"A/x", "A/B/x"}, {1, 1}, {1, 0}, {2, 3}, {1, 1},
         {"B", "x (L0)", "x (L1)", "x (L2)"}, {0, 0, 1, 2}},
        {"one root with one level loses everything", {"T", "T"}, {"T/a", "T/b"}, {1, 1}, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source and target indices point into `display_labels` and `node_depths`, which run
        // in parallel: in the row with two roots, 0 to 2 means A to x.
        const rg::HierarchicalFlows h = rg::_prepare_hierarchical(c.sources, c.targets, c.values);
        EXPECT_EQ(h.source_indices, c.src);
        EXPECT_EQ(h.target_indices, c.tgt);
        EXPECT_EQ(h.values, c.kept_values);
        EXPECT_EQ(h.display_labels, c.names);
        EXPECT_EQ(h.node_depths, c.depths);
    }
}

TEST(FlowColours, HexTriplesAndFixedHueShades) {
    using Triple = std::array<std::int64_t, 3>;
    // Leading hashes are all stripped, case does not matter, and digits after the sixth are
    // ignored; 54, 70 and c6 are 84, 112 and 198.
    for (const char* text : {"#5470c6", "#5470C6", "5470c6", "##5470c6", "#5470c6ff"}) {
        EXPECT_EQ(rg::_hex_to_rgb(text), (Triple{84, 112, 198})) << text;
    }
    // Five digits still pass, as the last channel is read from the single digit 5; with three
    // digits nothing is left for blue, which is an error.
    EXPECT_EQ(rg::_hex_to_rgb("#12345"), (Triple{18, 52, 5}));
    EXPECT_THROW(rg::_hex_to_rgb("#abc"), vexo::ValueError);
    EXPECT_THROW(rg::_hex_to_rgb("#zz0000"), vexo::ValueError);

    // Halves round to the even neighbour: 12.5 gives 12 (0c) and 13.5 gives 14 (0e). Results are
    // held within 0 to 255.
    EXPECT_EQ(rg::_rgb_to_hex({12.5, 13.5, 255.5}), "#0c0eff");
    EXPECT_EQ(rg::_rgb_to_hex({10.5, 11.5, 12.5}), "#0a0c0c");
    EXPECT_EQ(rg::_rgb_to_hex({-3, 300, 254.5}), "#00fffe");
    // The last channel is the double just below one half: adding 0.5 and cutting off would make it
    // 1, while proper rounding gives 0.
    EXPECT_EQ(rg::_rgb_to_hex({128.5, 129.5, 0.49999999999999994}), "#808200");
    // Huge finite values are clamped like others; only NaN and infinity raise, each with its own
    // error type.
    EXPECT_EQ(rg::_rgb_to_hex({1e300, -1e300, 0}), "#ff0000");
    EXPECT_THROW(rg::_rgb_to_hex({std::nan(""), 0, 0}), vexo::ValueError);
    EXPECT_THROW(rg::_rgb_to_hex({INFINITY, 0, 0}), vexo::OverflowError);

    const rg::Rgb blue = {84, 112, 198};
    const rg::Rgb green = {145, 204, 117};
    // Lightness and saturation move towards the second colour but the hue stays that of the first,
    // so t = 1 gives a blue and not the green. Values of t outside 0 to 1 extrapolate, ending in
    // white at 8 and black at -8.
    const std::pair<double, const char*> shades[] = {{0, "#5470c6"},     {1.0 / 3, "#5f79c8"}, {0.5, "#657dc9"},
                                                     {2.0 / 3, "#6a82ca"}, {1, "#758acc"},      {2, "#94a4d4"},
                                                     {-1, "#3858bb"},    {8, "#ffffff"},      {-8, "#000000"}};
    for (const auto& [t, hex] : shades) EXPECT_EQ(rg::_rgb_to_hex(rg::_lerp_ls_fixed_hue(blue, green, t)), hex) << t;
    // Swapping the colours changes only the hue: the strongest and weakest channels are c9 and 65
    // here as in #657dc9 above.
    EXPECT_EQ(rg::_rgb_to_hex(rg::_lerp_ls_fixed_hue(green, blue, 0.5)), "#85c965");
    // A grey first colour has the hue of red.
    EXPECT_EQ(rg::_rgb_to_hex(rg::_lerp_ls_fixed_hue({170, 170, 170}, blue, 0.5)), "#b48383");
    // Saturation runs from 1 to 1/7, so t = -1 extrapolates it to about 1.86. It is not capped at
    // 1, which would leave green and blue at 31; the channels are clamped at the end instead.
    EXPECT_EQ(rg::_rgb_to_hex(rg::_lerp_ls_fixed_hue({255, 0, 0}, {128, 96, 96}, -1)), "#ff0000");
    // The largest and smallest channel add up to 510, a lightness of exactly 1 with unequal
    // channels, where the saturation formula would divide by zero.
    EXPECT_THROW(rg::_lerp_ls_fixed_hue({382.5, 127.5, 127.5}, blue, 0.5), vexo::ValueError);
}

}  // namespace
