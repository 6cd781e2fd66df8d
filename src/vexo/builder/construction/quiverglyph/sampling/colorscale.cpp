/*
 * Turns a palette into a list of stops and reads a colour back out of such a list at a position.
 * Colours travel as "rgb(r,g,b)" text: palette_to_colorscale writes it, sample_colorscale parses
 * the stops, blends two of them and writes text again, and colorscale_rgb parses that result once
 * more to get channels from 0 to 1. Nothing is kept between calls, so each sample parses the whole
 * scale anew.
 */
#include "vexo/builder/construction/quiverglyph/sampling/colorscale.hpp"

#include <algorithm>
#include <cmath>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

std::string rgb_text(long long r, long long g, long long b) {
    return "rgb(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}

std::string trim(const std::string& text) {
    const auto start = text.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string::npos) return "";
    const auto end = text.find_last_not_of(" \t\n\r\f\v");
    return text.substr(start, end - start + 1);
}

// Called only for the stops of the chosen segment, so a colour with two or four numbers elsewhere
// in the scale does not stop the sample.
const std::vector<long long>& three(const std::vector<long long>& colour) {
    if (colour.size() != 3)
        throw ValueError("expected 3 colour channels, got " + std::to_string(colour.size()));
    return colour;
}

// From 0 to 255 at alpha 0.5 the value is 127.5 and rounds to 128; from 0 to 25 it is 12.5 and
// rounds to 12.
long long blend(long long a, long long b, double alpha) {
    const double value = static_cast<double>(a) + static_cast<double>(b - a) * alpha;
    return round_to_int(value);
}

double position(const Json& stop) {
    // The size check also covers sample_colorscale, which reads the colour at index 1 right after
    // this returns.
    if (!stop.is_array() || stop.size() < 2)
        throw TypeError("a colour-scale stop is a position and a colour");
    const Json& p = stop[0];
    if (p.is_boolean()) return p.get<bool>() ? 1.0 : 0.0;
    if (!p.is_number())
        throw TypeError("a colour-scale position must be a number, not '" + type_name_of(p) + "'");
    return p.get<double>();
}

}  // namespace

std::vector<long long> parse_rgb_text(const std::string& rgb_str) {
    std::string body = "0,0,0";
    if (rgb_str.rfind("rgb", 0) == 0) {
        const std::string stripped = trim(rgb_str);
        // Drops the four characters up to the bracket and the last one: "rgb(1,2,3)" has 10
        // characters, so 5 are kept from index 4, "1,2,3". The length test keeps the unsigned size
        // - 5 from wrapping around.
        body = stripped.size() >= 5 ? stripped.substr(4, stripped.size() - 5) : std::string();
    }
    std::vector<long long> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = body.find(',', start);
        const std::string piece =
            body.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto value = parse_float(piece);
        if (!value || !std::isfinite(*value))
            throw ValueError("this text is not a number: '" + piece + "'");
        out.push_back(trunc_to_int(*value));  // OverflowError beyond the 64-bit range
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

Json palette_to_colorscale(models::ColorPalette& palette) {
    Json scale = Json::array();
    for (const auto& [offset, colour] : palette.gradient_stops(11))
        scale.push_back(Json::array({static_cast<double>(offset), rgb_text(colour.r, colour.g, colour.b)}));
    return scale;
}

std::string sample_colorscale(const Json& colorscale, double t) {
    if (!colorscale.is_array() || colorscale.empty()) return COLORSCALE_GREY;
    if (t < 0.0) t = 0.0;
    if (t > 1.0) t = 1.0;
    const std::size_t n = colorscale.size();
    std::vector<double> positions(n);
    std::vector<std::vector<long long>> colours(n);
    // Every stop is parsed before the search, so a malformed one throws even when t lies in
    // another segment.
    for (std::size_t i = 0; i < n; ++i) {
        positions[i] = position(colorscale[i]);
        const Json& text = colorscale[i][1];
        if (!text.is_string())
            throw TypeError("a colour-scale colour must be a text, not '" + type_name_of(text) + "'");
        colours[i] = parse_rgb_text(text.get<std::string>());
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double p0 = positions[i];
        const double p1 = positions[i + 1];
        if (!(p0 <= t && t <= p1)) continue;
        // Two stops at one position would divide by zero below. With stops at 0, 0 and 1, t = 0
        // gets the first stop's colour here; with 0, 0.5, 0.5 and 1, the segment from 0 to 0.5 has
        // already taken t = 0.5.
        if (p1 == p0) {
            const auto& c = three(colours[i]);
            return rgb_text(c[0], c[1], c[2]);
        }
        const double alpha = (t - p0) / (p1 - p0);
        const auto& c0 = three(colours[i]);
        const auto& c1 = three(colours[i + 1]);
        return rgb_text(blend(c0[0], c1[0], alpha), blend(c0[1], c1[1], alpha), blend(c0[2], c1[2], alpha));
    }
    // A scale of one stop also ends here, since the loop then has no segment to look at.
    const auto& last = colours.back();
    if (last.size() < 3) throw IndexError("fewer values than expected");
    return rgb_text(last[0], last[1], last[2]);
}

std::array<double, 3> colorscale_rgb(const Json& colorscale, double t) {
    const std::vector<long long> channels = parse_rgb_text(sample_colorscale(colorscale, t));
    if (channels.size() < 3) throw IndexError("a list is shorter than the rows it describes");
    return {static_cast<double>(channels[0]) / 255.0, static_cast<double>(channels[1]) / 255.0,
            static_cast<double>(channels[2]) / 255.0};
}

}  // namespace vexo::builder::construction::quiverglyph
