/*
 * Builds the table that maps each palette name to a shared, read-only colour list and a category.
 * The lists come from packed hex codes, published 256-entry maps, an interpolated transfer
 * function with alpha, ramps mixed in CIELAB, and ramps drawn through per-channel knots.
 * build_palette_registry runs these builders, enters the results, and then forces the
 * control-point presets to be built as well. The two accessors at the end tie both tables to one
 * load, so callers see either both or an exception. Calls must run one way, from the palettes to
 * the medical presets: calling back would re-enter a static that is still being initialised.
 */
#include "vexo/palettes/presets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "vexo/core/text.hpp"
#include "vexo/palettes/medical_presets.hpp"
#include "vexo/palettes/published_maps.hpp"

namespace vexo::palettes {

// Gathers four integer channels into one Color, on the 0 to 255 scale used throughout the
// builders. mri_preset_1 is the one caller here that works out its own alpha; the others pass just
// red, green and blue.
models::Color _c(std::int64_t r, std::int64_t g, std::int64_t b, std::int64_t a) {
    return models::Color({.r = r, .g = g, .b = b, .a = a});
}

namespace {

using models::ColorPaletteCategory;
using models::ColorPaletteName;
using ListPtr = std::shared_ptr<const ColorList>;

// ---- short lists, written as 0xRRGGBB ---------------------------------------

constexpr std::array<std::uint32_t, 12> COLORBREWER_PAIRED = {0xA6CEE3, 0x1F78B4, 0xB2DF8A, 0x33A02C,
                                                              0xFB9A99, 0xE31A1C, 0xFDBF6F, 0xFF7F00,
                                                              0xCAB2D6, 0x6A3D9A, 0xFFFF99, 0xB15928};
// Ten pairs, each a darker colour followed by its lighter partner, such as 0x4E79A7 and 0xA0CBE8;
// COLORBREWER_PAIRED runs the other way, light first. The sizes of these arrays are written out,
// so removing a code without lowering the count would leave a trailing 0x000000, which from_codes
// turns into black.
constexpr std::array<std::uint32_t, 20> TABLEAU_20 = {
    0x4E79A7, 0xA0CBE8, 0xF28E2B, 0xFFBE7D, 0x59A14F, 0x8CD17D, 0xB6992D, 0xF1CE63, 0x499894, 0x86BCB6,
    0xE15759, 0xFF9D9A, 0x79706E, 0xBAB0AC, 0xD37295, 0xFABFD2, 0xB07AA1, 0xD4A6C8, 0x9D7660, 0xD7B5A6};
// The hues run round the circle without repeating the first colour at the end.
constexpr std::array<std::uint32_t, 19> HUE_CIRCLE = {
    0x1BA3C6, 0x2CB5C0, 0x30BCAD, 0x21B087, 0x33A65C, 0x57A337, 0xA2B627, 0xD5BB21, 0xF8B620, 0xF89217,
    0xF06719, 0xE03426, 0xF64971, 0xFC719E, 0xEB73B3, 0xCE69BE, 0xA26DC2, 0x7873C0, 0x4F7CBA};
// Positions 4 and 7 differ by one step of blue; both are kept.
constexpr std::array<std::uint32_t, 10> HC_DEFAULT = {0x7CB5EC, 0x434348, 0x90ED7D, 0xF7A35C, 0x8085E9,
                                                      0xF15C80, 0xE4D354, 0x8085E8, 0x8D4653, 0x91E8E1};
// Nine steps from red to blue with the neutral 0xF7F7F7 in the middle, at index 4. The continuous
// variant is drawn from its own knot tables, so a change here does not reach it.
constexpr std::array<std::uint32_t, 9> RDBU = {0xB2182B, 0xD6604D, 0xF4A582, 0xFDDBC7, 0xF7F7F7,
                                               0xD1E5F0, 0x92C5DE, 0x4393C3, 0x2166AC};
constexpr std::array<std::uint32_t, 11> VAPORWAVE = {0x20DE8B, 0xCCDE8B, 0xFFDE8B, 0xFFA88B,
                                                     0xFF6A8B, 0xFF6AD5, 0xC874AA, 0xC774E7,
                                                     0xAD8CFF, 0x966BFF, 0x90CFFF};
constexpr std::array<std::uint32_t, 9> ECHARTS_DARK = {0x4992FF, 0x7CFFB2, 0xFDDD60, 0xFF6E76, 0x58D9F9,
                                                       0x05C091, 0xFF8A45, 0x8D48E3, 0xDD79FF};
constexpr std::array<std::uint32_t, 10> ECHARTS_VINTAGE = {0xD87C7C, 0x919E8B, 0xD7AB82, 0x6E7074, 0x61A0A8,
                                                           0xEFA18D, 0x787464, 0xCC7E63, 0x724E58, 0x4B565B};
constexpr std::array<std::uint32_t, 20> ECHARTS_MACARONS = {
    0x2EC7C9, 0xB6A2DE, 0x5AB1EF, 0xFFB980, 0xD87A80, 0x8D98B3, 0xE5CF0D, 0x97B552, 0x95706D, 0xDC69AA,
    0x07A2A4, 0x9A7FD1, 0x588DD5, 0xF5994E, 0xC05050, 0x59678C, 0xC9AB00, 0x7EB00A, 0x6F5553, 0xC14089};
constexpr std::array<std::uint32_t, 11> ECHARTS_GREY = {0xDD6B66, 0x759AA0, 0xE69D87, 0x8DC1A9,
                                                        0xEA7E53, 0xEEDD78, 0x73A373, 0x73B9BC,
                                                        0x7289AB, 0x91CA8C, 0xF49F42};

// Unpacks each code into a colour, keeping the order and any near-duplicates. Taking a span lets
// arrays of different lengths share this one function.
ListPtr from_codes(std::span<const std::uint32_t> codes) {
    ColorList out;
    out.reserve(codes.size());
    for (const std::uint32_t code : codes) {
        // Red is the highest of the three bytes: 0x1F78B4 becomes 31, 120, 180. The masks drop
        // anything above the low 24 bits, so a code cannot carry alpha.
        out.push_back(_c((code >> 16) & 0xFF, (code >> 8) & 0xFF, code & 0xFF));
    }
    return std::make_shared<const ColorList>(std::move(out));
}

// A single colour is still wrapped in a list, so that mono palettes have the same form in the
// registry as all the others.
ListPtr single(std::int64_t r, std::int64_t g, std::int64_t b) {
    return std::make_shared<const ColorList>(ColorList{_c(r, g, b)});
}

// The parameter type fixes the length at 256, so a map of another size does not compile. The
// entries are copied in order, without resampling.
ListPtr from_published(const std::array<detail::Rgb8, 256>& map) {
    ColorList out;
    out.reserve(map.size());
    for (const auto& c : map) out.push_back(_c(c.r, c.g, c.b));
    return std::make_shared<const ColorList>(std::move(out));
}

// ---- transfer function with opacity ------------------------------------------

// Linear interpolation over points with increasing x; x lies within them.
template <std::size_t N>
double interpolate(const std::array<std::pair<double, double>, N>& points, double x) {
    // Finds the first segment whose right end is not below x. An x that falls exactly on an inner
    // point uses the segment to its left, where the fraction is 1 and the result is that point's
    // value.
    for (std::size_t i = 1; i < N; ++i) {
        const auto [x0, v0] = points[i - 1];
        const auto [x1, v1] = points[i];
        // For the red channel of mri_preset_1 at x = 30, the segment runs from (20, 43) to (40,
        // 103), so the result is 43 + 0.5 * 60 = 73. Two points with equal x would make the
        // divisor zero, hence the need for increasing x.
        if (x <= x1) return v0 + (x - x0) / (x1 - x0) * (v1 - v0);
    }
    // Reached when x lies past the last point; the curve then holds its final value.
    return points[N - 1].second;
}

// 255 samples of a scalar axis 0..1024 through colour and opacity points.
ListPtr mri_preset_1() {
    // The positions are uneven, closer together at the low end where colour and opacity change
    // fastest. xs, rgb and opacity are parallel arrays: index k in each describes the same point,
    // so a point has to be added to or removed from all three.
    constexpr std::array<double, 6> xs = {0, 20, 40, 120, 220, 1024};
    constexpr std::array<std::array<double, 3>, 6> rgb = {
        {{0, 0, 0}, {43, 0, 0}, {103, 37, 20}, {199, 155, 97}, {216, 213, 201}, {255, 255, 255}}};
    // Opacity is a fraction here, while the colours above are already on the 0 to 255 scale. It is
    // zero up to x = 20 and reaches no more than 0.5, so even the last entry is half transparent.
    constexpr std::array<double, 6> opacity = {0, 0, 0.15, 0.3, 0.375, 0.5};

    // Regroups the rows by channel, red, green, blue and then opacity, because interpolate works
    // on one list of (x, value) pairs at a time.
    std::array<std::array<std::pair<double, double>, 6>, 4> channels{};
    for (std::size_t k = 0; k < xs.size(); ++k) {
        for (std::size_t c = 0; c < 3; ++c) channels[c][k] = {xs[k], rgb[k][c]};
        channels[3][k] = {xs[k], opacity[k]};
    }
    constexpr int n = 255;
    ColorList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 puts the first sample at 0 and the last exactly at 1024. Entry 127
        // lies at x = 512, between the points at 220 and 1024, and comes out as red 230, green
        // 228, blue 221 and alpha 107.
        const double x = 1024.0 * i / (n - 1);
        // Only the opacity is scaled by 255. Rounding is left to the end, so that the
        // interpolation itself loses nothing.
        out.push_back(_c(round_to_int(interpolate(channels[0], x)), round_to_int(interpolate(channels[1], x)),
                         round_to_int(interpolate(channels[2], x)),
                         round_to_int(255.0 * interpolate(channels[3], x))));
    }
    return std::make_shared<const ColorList>(std::move(out));
}

// ---- CIELAB ramps -----------------------------------------------------------

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// sRGB (linear) to XYZ, D65.
constexpr Mat3 SRGB_TO_XYZ = {{{0.4124564, 0.3575761, 0.1804375},
                               {0.2126729, 0.7151522, 0.0721750},
                               {0.0193339, 0.1191920, 0.9503041}}};
// This white matches the row sums of SRGB_TO_XYZ, for example 0.4124564 + 0.3575761 + 0.1804375 =
// 0.95047. Equal red, green and blue therefore give a and b values of practically zero, so the
// matrix and the white point must be changed together.
constexpr Vec3 D65_WHITE = {0.95047, 1.0, 1.08883};
// The point where the CIELAB curve switches between its cube-root and straight parts. lab_f
// compares its input with the cube of this, about 0.008856, while lab_f_inverse compares with the
// value itself, because lab_f maps one onto the other.
constexpr double LAB_DELTA = 6.0 / 29.0;

// Divides the transposed cofactors by the determinant. The determinant is not tested, so the
// matrix has to be invertible; the one matrix passed in here, SRGB_TO_XYZ, is.
Mat3 inverse(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            // Cofactor of m[j][i] over the determinant.
            const std::size_t r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            // Taking the rows and columns cyclically builds the cofactor's sign into the order of
            // the products, so no separate sign factor is needed. For i = 0, j = 1 it gives
            // m[2][1] * m[0][2] - m[2][2] * m[0][1], which is already the negated minor.
            out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    }
    return out;
}

Vec3 multiply(const Mat3& m, const Vec3& v) {
    Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return out;
}

// Undoes the sRGB transfer curve for a channel between 0 and 1; an input of 0.5 gives about 0.214.
// The straight part near black ends at 0.04045, which maps to about 0.0031308, the threshold used
// by linear_to_srgb.
double srgb_to_linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// Small and slightly negative inputs take the straight branch, so pow is not given a negative
// base, which would yield NaN.
double linear_to_srgb(double x) {
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}
// The straight part replaces the cube root near zero, where the root's slope grows without limit.
// At u = 0 the result is 4/29, which hex_to_lab turns into a lightness of 116 * 4/29 - 16 = 0.
double lab_f(double u) {
    return u > LAB_DELTA * LAB_DELTA * LAB_DELTA ? std::cbrt(u)
                                                 : u / (3.0 * LAB_DELTA * LAB_DELTA) + 4.0 / 29.0;
}
// Inverts each branch of lab_f separately; v = 4/29 gives back 0.
double lab_f_inverse(double v) {
    return v > LAB_DELTA ? v * v * v : 3.0 * LAB_DELTA * LAB_DELTA * (v - 4.0 / 29.0);
}

// Goes from packed code to linear light, then XYZ, then CIELAB. The transfer curve has to be
// undone before the matrix is applied, since the matrix holds for linear values only. 0x000000
// gives lightness 0, and 0xFFFFFF gives about 100 with a and b close to zero.
Vec3 hex_to_lab(std::uint32_t code) {
    const Vec3 linear = {srgb_to_linear(static_cast<double>((code >> 16) & 0xFF) / 255.0),
                         srgb_to_linear(static_cast<double>((code >> 8) & 0xFF) / 255.0),
                         srgb_to_linear(static_cast<double>(code & 0xFF) / 255.0)};
    const Vec3 xyz = multiply(SRGB_TO_XYZ, linear);
    const double fx = lab_f(xyz[0] / D65_WHITE[0]);
    const double fy = lab_f(xyz[1] / D65_WHITE[1]);
    const double fz = lab_f(xyz[2] / D65_WHITE[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Runs the steps of hex_to_lab backwards and rounds to whole channels at the end. fy has to be
// recovered first, because both fx and fz are defined by their distance from it. The inverse
// matrix is passed in so that it is not worked out again for each colour.
models::Color lab_to_color(const Vec3& lab, const Mat3& xyz_to_srgb) {
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0;
    const double fz = fy - lab[2] / 200.0;
    const Vec3 xyz = {lab_f_inverse(fx) * D65_WHITE[0], lab_f_inverse(fy) * D65_WHITE[1],
                      lab_f_inverse(fz) * D65_WHITE[2]};
    const Vec3 linear = multiply(xyz_to_srgb, xyz);
    return _c(round_to_int(linear_to_srgb(linear[0]) * 255.0),
              round_to_int(linear_to_srgb(linear[1]) * 255.0),
              round_to_int(linear_to_srgb(linear[2]) * 255.0));
}

// 256 entries interpolated in CIELAB through seven anchors at k/6.
ListPtr lab_ramp(const std::array<std::uint32_t, 7>& anchors) {
    // Computed on the first call and then shared by every ramp. Deriving it from SRGB_TO_XYZ, not
    // typing in a second table, keeps both directions consistent, so an anchor converted to CIELAB
    // and back keeps its colour.
    static const Mat3 xyz_to_srgb = inverse(SRGB_TO_XYZ);
    std::array<Vec3, 7> lab{};
    for (std::size_t k = 0; k < anchors.size(); ++k) lab[k] = hex_to_lab(anchors[k]);
    ColorList out;
    out.reserve(256);
    for (int i = 0; i < 256; ++i) {
        // Maps entries 0 to 255 onto 0 to 6, one unit for each gap between anchors. Anchors 0, 2,
        // 4 and 6 land on entries 0, 85, 170 and 255; the odd ones fall halfway between two
        // entries, so their exact colours need not appear in the ramp.
        const double s = 6.0 * (static_cast<double>(i) / 255.0);
        // The cap matters for the last entry: there s is 6, and k = 6 would make lab[k + 1] read
        // past the seven anchors. With k held at 5, f becomes 1 and the result is the final
        // anchor.
        const auto k = static_cast<std::size_t>(std::min(std::floor(s), 5.0));
        const double f = s - static_cast<double>(k);
        Vec3 mixed{};
        // Each Lab component is mixed on its own. Entry 100 has s of about 2.353, so it lies about
        // 35 percent of the way from anchor 2 to anchor 3.
        for (std::size_t c = 0; c < 3; ++c) mixed[c] = lab[k][c] + (lab[k + 1][c] - lab[k][c]) * f;
        out.push_back(lab_to_color(mixed, xyz_to_srgb));
    }
    return std::make_shared<const ColorList>(std::move(out));
}

// ---- sampled diverging ramps -----------------------------------------------

// One channel as knots (entry, value) from entry 0 to entry 255, linear
// between knots. Knots sit on every 16th entry and at the edges of the
// plateaus and clipped runs, so that each run has exactly its extent.
struct Knot {
    // Entries must rise strictly within a table, since their difference is a divisor in
    // channel_from_knots. Values are channel levels from 0 to 255.
    int entry;
    double value;
};

// Expands one knot table to 256 levels in a single pass, with k moving only forward. The table
// needs at least two knots, the first at entry 0 and the last at 255; a last knot below 255 would
// let k run off the end. The declared array sizes must match the rows too, as missing rows would
// be filled with entry 0.
std::array<std::int64_t, 256> channel_from_knots(std::span<const Knot> knots) {
    std::array<std::int64_t, 256> out{};
    std::size_t k = 1;
    for (int i = 0; i < 256; ++i) {
        while (i > knots[k].entry) ++k;
        const Knot& a = knots[k - 1];
        const Knot& b = knots[k];
        // Both differences are converted before dividing, as integer division would give 0
        // everywhere except at the right-hand knot.
        const double t = static_cast<double>(i - a.entry) / static_cast<double>(b.entry - a.entry);
        // For RDBU_R, entry 8 lies halfway between (0, 97) and (16, 143), giving 97 + 46 * 0.5 =
        // 120. On a knot's own entry the result is exactly that knot's value.
        out[static_cast<std::size_t>(i)] = round_to_int(a.value + (b.value - a.value) * t);
    }
    return out;
}

// Each channel is expanded to 256 levels before the three are joined, so their tables may have
// different numbers of knots at different entries.
ListPtr knotted_ramp(std::span<const Knot> r, std::span<const Knot> g, std::span<const Knot> b) {
    const auto rs = channel_from_knots(r);
    const auto gs = channel_from_knots(g);
    const auto bs = channel_from_knots(b);
    ColorList out;
    out.reserve(256);
    for (std::size_t i = 0; i < 256; ++i) out.push_back(_c(rs[i], gs[i], bs[i]));
    return std::make_shared<const ColorList>(std::move(out));
}

// Dark red-brown through near-white (#F9F9F9 at 127..129) to dark blue.
constexpr std::array<Knot, 17> RDBU_R = {{{0, 97},
                                          {16, 143},
                                          {32, 190},
                                          {48, 210},
                                          {64, 223},
                                          {80, 233},
                                          {96, 239},
                                          {112, 244},
                                          {125, 248},
                                          {126, 249},
                                          {129, 249},
                                          {144, 233},
                                          {160, 203},
                                          {176, 162},
                                          {192, 108},
                                          {206, 0},
                                          {255, 0}}};
// Green holds 249 over entries 127 to 130, red over 126 to 129 and blue over 127 to 131. The
// neutral grey exists only where all three overlap, so moving one plateau edge changes its width
// or tints it.
constexpr std::array<Knot, 18> RDBU_G = {{{0, 19},
                                          {16, 34},
                                          {32, 50},
                                          {48, 92},
                                          {64, 131},
                                          {80, 166},
                                          {96, 199},
                                          {112, 228},
                                          {127, 249},
                                          {130, 249},
                                          {144, 239},
                                          {160, 222},
                                          {176, 199},
                                          {192, 174},
                                          {208, 147},
                                          {224, 120},
                                          {240, 85},
                                          {255, 53}}};
// Blue stays at 0 through entry 38 and only then climbs: entry 40 is a fifth of the way to 63 and
// rounds to 13. Without the knot at 38 the rise would start too early. The pair at 131 and 132
// fixes where the plateau drops by one level.
constexpr std::array<Knot, 18> RDBU_B = {{{0, 0},
                                          {38, 0},
                                          {48, 63},
                                          {64, 114},
                                          {80, 156},
                                          {96, 194},
                                          {112, 226},
                                          {127, 249},
                                          {131, 249},
                                          {132, 248},
                                          {144, 244},
                                          {160, 235},
                                          {176, 223},
                                          {192, 209},
                                          {208, 193},
                                          {224, 178},
                                          {240, 136},
                                          {255, 96}}};

// Crimson through orange and pale yellow to green, teal and blue-violet.
constexpr std::array<Knot, 19> SPECTRAL_R = {{{0, 167},
                                              {16, 196},
                                              {32, 222},
                                              {48, 236},
                                              {64, 243},
                                              {80, 248},
                                              {96, 251},
                                              {112, 253},
                                              {113, 254},
                                              {127, 254},
                                              {128, 253},
                                              {144, 212},
                                              {160, 163},
                                              {176, 107},
                                              {192, 28},
                                              {195, 0},
                                              {232, 0},
                                              {240, 48},
                                              {255, 88}}};
// Green has no clipped run, just a short peak of 253 over entries 127 to 129. At entry 128 the
// three tables meet as 253, 253, 190, the pale yellow in the middle of the ramp.
constexpr std::array<Knot, 18> SPECTRAL_G = {{{0, 27},
                                              {16, 60},
                                              {32, 89},
                                              {48, 123},
                                              {64, 156},
                                              {80, 186},
                                              {96, 212},
                                              {112, 236},
                                              {127, 253},
                                              {129, 253},
                                              {144, 245},
                                              {160, 232},
                                              {176, 215},
                                              {192, 194},
                                              {208, 171},
                                              {224, 143},
                                              {240, 111},
                                              {255, 75}}};
// Blue falls to 2 at entries 43 to 45, climbs to 190 at 128, then dips slightly to 173 and rises
// again to 182, so it needs more knots than the other channels. Knots on adjacent entries, such as
// 155 and 156, pin a one-level step to an exact place.
constexpr std::array<Knot, 25> SPECTRAL_B = {{{0, 75},    {16, 66},   {32, 36},   {43, 2},    {45, 2},
                                              {48, 5},    {64, 41},   {80, 80},   {96, 119},  {112, 157},
                                              {128, 190}, {144, 178}, {155, 174}, {156, 173}, {170, 173},
                                              {171, 174}, {176, 175}, {192, 179}, {205, 181}, {206, 182},
                                              {217, 182}, {218, 181}, {224, 180}, {240, 173}, {255, 159}}};

// ---- the registry -------------------------------------------------------------

PaletteRegistry build_palette_registry() {
    // The lists, in the order they are built.
    const ListPtr paired = from_codes(COLORBREWER_PAIRED);
    // The published maps are stored entry by entry, so these two ramps involve no interpolation,
    // unlike the CIELAB and knot ramps below.
    const ListPtr plasma = from_published(detail::PLASMA_RGB);
    const ListPtr viridis = from_published(detail::VIRIDIS_RGB);
    const ListPtr mri = mri_preset_1();
    const ListPtr tableau = from_codes(TABLEAU_20);
    const ListPtr hue_circle = from_codes(HUE_CIRCLE);
    const ListPtr hc_default = from_codes(HC_DEFAULT);
    const ListPtr rdbu = from_codes(RDBU);
    const ListPtr vaporwave = from_codes(VAPORWAVE);
    const ListPtr rdbu_cont = knotted_ramp(RDBU_R, RDBU_G, RDBU_B);
    // lab_ramp takes exactly seven anchors, here from light to dark, and the end entries of the
    // ramp reproduce the first and last of them.
    const ListPtr classic_blue =
        lab_ramp({0xB4D4DA, 0x7BC8E2, 0x67ADD4, 0x3A87B7, 0x1C73B1, 0x1C5998, 0x26456E});
    // The middle anchor, 0xF6BA57, belongs at position 3 of 6, which falls between entries 127 and
    // 128; the two entries on either side come very close to it.
    const ListPtr sunset = lab_ramp({0x33608C, 0x9768A5, 0xE7718A, 0xF6BA57, 0xED7846, 0xD54C45, 0xB81840});
    const ListPtr spectral = knotted_ramp(SPECTRAL_R, SPECTRAL_G, SPECTRAL_B);
    const ListPtr mono_red = single(220, 50, 50);
    const ListPtr mono_green = single(50, 180, 50);
    const ListPtr mono_blue = single(50, 100, 220);
    const ListPtr mono_violet = single(148, 50, 211);
    const ListPtr mono_yellow = single(230, 200, 30);
    const ListPtr mono_cyan = single(0, 190, 210);
    const ListPtr echarts_dark = from_codes(ECHARTS_DARK);
    const ListPtr echarts_vintage = from_codes(ECHARTS_VINTAGE);
    const ListPtr echarts_macarons = from_codes(ECHARTS_MACARONS);
    const ListPtr echarts_grey = from_codes(ECHARTS_GREY);
    // A placeholder grey, one list for both theme-automatic names.
    const ListPtr theme_auto = single(128, 128, 128);

    using C = ColorPaletteCategory;
    using N = ColorPaletteName;
    PaletteRegistry registry;
    // Stores a copy of the shared pointer, not of the colours. A repeated name would overwrite the
    // earlier entry without any error, so each name is to be added once.
    auto add = [&registry](N name, const ListPtr& colors, C category) {
        registry.insert_or_assign(name, PaletteEntry{colors, category});
    };
    add(N::COLORBREWER_PAIRED, paired, C::QUALITATIVE);
    add(N::VIRIDIS_PLASMA, plasma, C::SEQUENTIAL);
    add(N::VIRIDIS_STD, viridis, C::SEQUENTIAL);
    add(N::MRI_PRESET_1, mri, C::SEQUENTIAL);
    add(N::TABLEAU_20, tableau, C::QUALITATIVE);
    add(N::HUE_CIRCLE, hue_circle, C::QUALITATIVE);
    add(N::HC_DEFAULT, hc_default, C::QUALITATIVE);
    add(N::RDBU, rdbu, C::DIVERGING);
    add(N::VAPORWAVE, vaporwave, C::QUALITATIVE);
    add(N::RDBU_CONTINUOUS, rdbu_cont, C::DIVERGING);
    add(N::CLASSIC_BLUE, classic_blue, C::SEQUENTIAL);
    add(N::SUNSET_SUNRISE_DIVERGING, sunset, C::DIVERGING);
    add(N::SPECTRAL, spectral, C::DIVERGING);
    add(N::MONO_RED, mono_red, C::MONO);
    add(N::MONO_GREEN, mono_green, C::MONO);
    add(N::MONO_BLUE, mono_blue, C::MONO);
    add(N::MONO_VIOLET, mono_violet, C::MONO);
    add(N::MONO_YELLOW, mono_yellow, C::MONO);
    add(N::MONO_CYAN, mono_cyan, C::MONO);
    add(N::ECHARTS_DARK, echarts_dark, C::QUALITATIVE);
    add(N::ECHARTS_VINTAGE, echarts_vintage, C::QUALITATIVE);
    add(N::ECHARTS_MACARONS, echarts_macarons, C::QUALITATIVE);
    add(N::ECHARTS_GREY, echarts_grey, C::QUALITATIVE);
    // Both theme names point at the same list object and differ only in category.
    add(N::THEME_AUTO_QUALITATIVE, theme_auto, C::QUALITATIVE);
    add(N::THEME_AUTO_SEQUENTIAL, theme_auto, C::SEQUENTIAL);

    // The control-point presets come last; if they cannot be built, neither
    // registry is published.
    (void)medical_preset_registry();
    return registry;
}

}  // namespace

// Returns the same object on every call, valid until static objects are destroyed at exit. Nothing
// that runs during the build may call this function, since re-entering the initialisation of a
// local static is undefined behaviour.
const PaletteRegistry& palette_registry() {
    // Built by the first caller; concurrent first callers wait for it. A
    // failed build publishes nothing and the next call tries again.
    static const PaletteRegistry registry = build_palette_registry();
    return registry;
}

// If the palette build throws, the exception leaves from the first call and no preset table is
// returned. Calling medical_preset_registry directly gives the same table but without this tie to
// the palettes.
const ControlPointRegistry& control_point_registry() {
    // Both registries belong to one load: the control points are handed out
    // only once the palette registry exists.
    (void)palette_registry();
    return medical_preset_registry();
}

}  // namespace vexo::palettes
