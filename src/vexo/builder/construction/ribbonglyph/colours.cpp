// Colour texts, RGB triples and the fixed-hue shading of Sankey columns.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "vexo/builder/construction/ribbonglyph/ribbonglyph.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::ribbonglyph {

namespace {

// One piece of a colour text as a base-16 integer: blanks around it and a
// sign allowed.
std::int64_t hex_piece(std::string_view piece) {
    std::string_view digits = piece;
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front()))) digits.remove_prefix(1);
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back()))) digits.remove_suffix(1);
    bool negative = false;
    // One sign is taken off before the digit check, so "-f" gives -15 and "+-f" is refused.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Checking each character first matters because stoll would read "1g" as 1 and stop there
    // without complaint.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        throw ValueError("not a pair of hexadecimal colour digits: '" + std::string(piece) + "'");
    }
    const std::int64_t value = std::stoll(std::string(digits), nullptr, 16);
    return negative ? -value : value;
}

// All three are fractions; the hue is counted in turns, so 1/3 is green and 2/3 is blue.
struct Hls {
    double h, l, s;
};

// The HLS (double hexcone) model on components in 0..1.
Hls rgb_to_hls(double r, double g, double b) {
    const double maxc = std::max({r, g, b});
    const double minc = std::min({r, g, b});
    const double sumc = maxc + minc;
    const double rangec = maxc - minc;
    const double l = sumc / 2.0;
    // A grey has no hue, and returning here keeps `rangec` from being a zero divisor below.
    if (minc == maxc) return {0.0, l, 0.0};
    const double divisor = l <= 0.5 ? sumc : 2.0 - maxc - minc;
    // Components within 0..1 that differ cannot give zero here; only values outside that range
    // can.
    if (divisor == 0.0) throw ValueError("float division by zero");
    const double s = rangec / divisor;
    const double rc = (maxc - r) / rangec;
    const double gc = (maxc - g) / rangec;
    const double bc = (maxc - b) / rangec;
    double h = 0;
    if (r == maxc) {
        h = bc - gc;
    } else if (g == maxc) {
        h = 2.0 + rc - bc;
    } else {
        h = 4.0 + gc - rc;
    }
    // The wrap brings a negative hue back into the turn: red 1, green 0, blue 0.5 give h = -0.5,
    // and -0.5 / 6 becomes about 0.917.
    return {floor_mod(h / 6.0, 1.0), l, s};
}

double hue_part(double m1, double m2, double hue) {
    // hls_to_rgb passes hues shifted by a third of a turn either way, which can leave 0..1. After
    // the wrap, the component climbs from m1 to m2 over the first sixth, stays there until a half,
    // falls back by two thirds and rests at m1.
    hue = floor_mod(hue, 1.0);
    if (hue < 1.0 / 6.0) return m1 + (m2 - m1) * hue * 6.0;
    if (hue < 0.5) return m2;
    if (hue < 2.0 / 3.0) return m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6.0;
    return m1;
}

Rgb hls_to_rgb(double h, double l, double s) {
    if (s == 0.0) return {l, l, l};
    // m2 is the highest component and m1 the lowest, placed evenly about the lightness: l = 0.5
    // and s = 1 give 1 and 0.
    const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - (l * s);
    const double m1 = 2.0 * l - m2;
    return {hue_part(m1, m2, h + 1.0 / 3.0), hue_part(m1, m2, h), hue_part(m1, m2, h - 1.0 / 3.0)};
}

}  // namespace

std::array<std::int64_t, 3> _hex_to_rgb(std::string_view h) {
    while (!h.empty() && h.front() == '#') h.remove_prefix(1);
    std::array<std::int64_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The start is held to the text's length so that substr cannot throw on short input.
        // "#fff" splits into "ff", "f" and an empty piece, which hex_piece refuses with a
        // ValueError; anything after the sixth digit is ignored.
        const std::size_t start = std::min(2 * i, h.size());
        out[i] = hex_piece(h.substr(start, std::min<std::size_t>(2, h.size() - start)));
    }
    return out;
}

std::string _rgb_to_hex(const Rgb& rgb) {
    std::array<int, 3> channel{};
    for (std::size_t i = 0; i < 3; ++i) {
        // NaN has to stop here, because it would pass through the clamp and converting it to int
        // is undefined.
        if (!std::isfinite(rgb[i])) (void)round_to_int(rgb[i]);  // ValueError / OverflowError
        // Ties round to the even number, so 2.5 gives 2, and the clamp keeps each channel at two
        // hex digits, which the eight-byte buffer below needs.
        channel[i] = static_cast<int>(std::clamp(round_half_even(rgb[i]), 0.0, 255.0));
    }
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel[0], channel[1], channel[2]);
    return text;
}

// The hue comes from `a` alone; only lightness and saturation move towards `b`. From red (255, 0,
// 0) to white at t = 0.5, l is 0.75 and s is 0.5, which gives about (223.1, 159.4, 159.4). `t` is
// not clamped here.
Rgb _lerp_ls_fixed_hue(const Rgb& a, const Rgb& b, double t) {
    const Hls from = rgb_to_hls(a[0] / 255.0, a[1] / 255.0, a[2] / 255.0);
    const Hls to = rgb_to_hls(b[0] / 255.0, b[1] / 255.0, b[2] / 255.0);
    const double l = from.l + (to.l - from.l) * t;
    const double s = from.s + (to.s - from.s) * t;
    const Rgb rgb = hls_to_rgb(from.h, l, s);
    return {rgb[0] * 255.0, rgb[1] * 255.0, rgb[2] * 255.0};
}

}  // namespace vexo::builder::construction::ribbonglyph
