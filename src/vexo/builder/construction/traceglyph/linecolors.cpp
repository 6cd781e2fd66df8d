// Colours of the 2D line chart: translucent band fills and the vertical
// area gradients under date-time lines.
#include <algorithm>
#include <cmath>

#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::traceglyph {

namespace {

int hex_digit(char c, const std::string& pair) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw ValueError("not a pair of hexadecimal colour digits: '" + pair + "'");
}

// The red, green and blue of "#rrggbb" (leading '#' removed); grey 128
// for any other length.
std::array<int, 3> channels_of(const std::string& hex_color) {
    // Leading '#' signs are all dropped. For an empty text or one of only '#', find_first_not_of
    // gives npos, which substr would throw on; the min turns it into the size, so the digits are
    // empty and the grey applies.
    const std::string digits = hex_color.substr(std::min(hex_color.find_first_not_of('#'), hex_color.size()));
    if (digits.size() != 6) return {128, 128, 128};
    std::array<int, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string pair = digits.substr(2 * i, 2);
        // High digit times 16 plus the low one: "1f" gives 1 * 16 + 15 = 31. Six characters that
        // are not all hexadecimal throw, unlike a wrong length.
        out[i] = hex_digit(pair[0], pair) * 16 + hex_digit(pair[1], pair);
    }
    return out;
}

std::string rgba_text(const std::array<int, 3>& rgb, const std::string& alpha) {
    return "rgba(" + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + "," +
           alpha + ")";
}

// One channel by its place on the hue circle: it climbs from m1 to m2 in the first sixth, holds to
// one half, falls back by two thirds and then rests at m1. The wrap is needed because callers pass
// hues a third below 0 or above 1.
double hls_value(double m1, double m2, double hue) {
    hue = floor_mod(hue, 1.0);
    if (hue < 1.0 / 6.0) return m1 + (m2 - m1) * hue * 6.0;
    if (hue < 0.5) return m2;
    if (hue < 2.0 / 3.0) return m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6.0;
    return m1;
}

}  // namespace

std::string _hex_to_rgba(const std::string& hex_color, double alpha) {
    return rgba_text(channels_of(hex_color), format_float(alpha));
}

// Goes to hue, lightness and saturation, shifts them and converts back. Pure red (hue 0, lightness
// 0.5) moves to 0.11 and 0.625 and returns as about 1.0, 0.745 and 0.25.
std::array<int, 3> _companion_color(int r, int g, int b) {
    const double red = r / 255.0;
    const double green = g / 255.0;
    const double blue = b / 255.0;
    const double mx = std::max({red, green, blue});
    const double mn = std::min({red, green, blue});
    double l = (mx + mn) / 2.0;
    double h = 0.0;
    double s = 0.0;
    // A grey has no spread to divide by; its saturation stays 0, so it comes back as a grey.
    if (mx != mn) {
        s = l <= 0.5 ? (mx - mn) / (mx + mn) : (mx - mn) / (2.0 - mx - mn);
        const double rc = (mx - red) / (mx - mn);
        const double gc = (mx - green) / (mx - mn);
        const double bc = (mx - blue) / (mx - mn);
        if (red == mx) h = bc - gc;
        else if (green == mx) h = 2.0 + rc - bc;
        else h = 4.0 + gc - rc;
        // Red with more blue than green gives a negative hue: magenta's -1/6 wraps to 5/6.
        h = floor_mod(h / 6.0, 1.0);
    }
    h = floor_mod(h + 0.11, 1.0);
    s = std::min(s * 1.1, 1.0);
    // The cap makes white darker: 1.2 is cut to 0.85, channel 216.
    l = std::min(l * 1.15 + 0.05, 0.85);
    double out_r = l;
    double out_g = l;
    double out_b = l;
    if (s != 0.0) {
        const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
        const double m1 = 2.0 * l - m2;
        out_r = hls_value(m1, m2, h + 1.0 / 3.0);
        out_g = hls_value(m1, m2, h);
        out_b = hls_value(m1, m2, h - 1.0 / 3.0);
    }
    // The casts cut off the fraction: 0.745 * 255 = 189.975 becomes 189.
    return {static_cast<int>(out_r * 255), static_cast<int>(out_g * 255), static_cast<int>(out_b * 255)};
}

Json _area_gradient(const std::string& hex_color) {
    const std::array<int, 3> base = channels_of(hex_color);
    const std::array<int, 3> top = _companion_color(base[0], base[1], base[2]);
    Json gradient = Json::object();
    gradient["type"] = "linear";
    // Equal x and y from 0 to 1 run the gradient straight down, from the companion colour to the
    // nearly clear line colour.
    gradient["x"] = 0;
    gradient["y"] = 0;
    gradient["x2"] = 0;
    gradient["y2"] = 1;
    gradient["colorStops"] = Json::array({{{"offset", 0}, {"color", rgba_text(top, "0.8")}},
                                          {{"offset", 1}, {"color", rgba_text(base, "0.05")}}});
    return {{"color", std::move(gradient)}};
}

}  // namespace vexo::builder::construction::traceglyph
