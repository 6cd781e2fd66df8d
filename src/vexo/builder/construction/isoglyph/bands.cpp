// Band clipping of triangles and the filled contour bands, with the custom
// series that lines and bands share.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph_internal.hpp"
#include "vexo/builder/construction/delaunay.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::isoglyph {

namespace internal {

const std::string& palette_at(const std::vector<std::string>& palette, double t) {
    if (palette.empty()) throw IndexError("a list is shorter than the rows it describes");
    const double last = static_cast<double>(palette.size() - 1);
    // A NaN position (an infinite value span) has no colour: round_to_int names it.
    const double index = std::clamp(round_half_even(t * last), 0.0, last);
    return palette[static_cast<std::size_t>(round_to_int(index))];
}

std::string js_quoted_body(std::string_view text) {
    // js_string writes a double-quoted literal with ", \, <, >, & and
    // control characters escaped; inside single quotes only ' needs more.
    const std::string literal = js_string(text);
    std::string out;
    out.reserve(literal.size());
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        if (literal[i] == '\'') {
            out += "\\u0027";
        } else {
            out += literal[i];
        }
    }
    return out;
}

std::string shapes_render_item(std::string_view var, const std::function<void(std::string&)>& write_shapes,
                               std::string_view shape_type, const std::string& style,
                               const std::string& group_tail) {
    const std::string v(var);
    std::string ri = "__JSFN__if(params.context.rendered)return;params.context.rendered=true;var " + v + "=";
    write_shapes(ri);
    ri += ";var ch=[];for(var p=0;p<" + v + ".length;p++){var pts=[];for(var i=0;i<" + v +
          "[p].length;i++){pts.push(api.coord(" + v + "[p][i]));}ch.push({type:'";
    ri += shape_type;
    ri +=
        "',shape:{points:pts},style:{" + style + "}});}return {type:'group',children:ch" + group_tail + "};";
    return ri;
}

Json shape_series(std::string name, Json first_point, std::string render_item) {
    Json series = Json::object();
    series["type"] = "custom";
    series["name"] = std::move(name);
    series["coordinateSystem"] = "cartesian2d";
    series["data"] = Json::array({std::move(first_point)});
    series["renderItem"] = std::move(render_item);
    series["clip"] = true;
    series["tooltip"] = {{"show", true},
                         {"formatter", std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) +
                                           "return _escHtml(params.seriesName);"}};
    return series;
}

}  // namespace internal

namespace {

// One clipping step from n vertices at `in` to the vertices written at
// `out`: their number. Each edge writes at most two, so `out` has room for
// 2 × n (a triangle gives at most 4, and clipping that at most 5).
template <class Inside>
std::size_t clip_into(const Vertex* in, std::size_t n, double level, Inside inside, Vertex* out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex& cur = in[i];
        const Vertex& nxt = in[(i + 1) % n];
        const bool c_in = inside(cur[2]);
        const bool n_in = inside(nxt[2]);
        if (c_in) out[written++] = cur;
        if (c_in != n_in) {
            const double t = (level - cur[2]) / (nxt[2] - cur[2]);
            out[written++] = {cur[0] + t * (nxt[0] - cur[0]), cur[1] + t * (nxt[1] - cur[1]), level};
        }
    }
    return written;
}

template <class Inside>
Polygon clip(const Polygon& poly, double level, Inside inside) {
    Polygon out(2 * poly.size());
    out.resize(clip_into(poly.data(), poly.size(), level, inside, out.data()));
    return out;
}

bool at_least(double value, double level) {
    return value >= level;
}

bool at_most(double value, double level) {
    return value <= level;
}

}  // namespace

namespace internal {

double round4(double value) {
    // Correctly rounded to four decimals (ties on the exact binary value to
    // even), as round_to(value, 4) gives, without going through printf.
    std::array<char, 64> buf{};
    const auto written =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 4);
    if (written.ec != std::errc()) return round_to(value, 4);
    double out = 0.0;
    std::from_chars(buf.data(), written.ptr, out);
    return std::copysign(out, value);
}

void append_float(std::string& out, double value) {
    // Between 1e-4 and 1e15 the shortest round-trip text is written without
    // an exponent, and to_chars' shortest fixed form has its digits.
    const double magnitude = std::fabs(value);
    if (value == 0.0 || (magnitude >= 1e-4 && magnitude < 1e15)) {
        std::array<char, 48> buf{};
        const auto written =
            std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
        if (written.ec == std::errc()) {
            const std::string_view text(buf.data(), static_cast<std::size_t>(written.ptr - buf.data()));
            out += text;
            if (text.find('.') == std::string_view::npos) out += ".0";
            return;
        }
    }
    out += format_float(value);
}

void append_round4(std::string& out, double value) {
    // Below 1e11 the four-decimal text has at most 15 significant digits,
    // so the double it reads back as has that text, without its trailing
    // zeros, as its shortest round-trip text.
    if (std::fabs(value) < 1e11) {
        std::array<char, 48> buf{};
        const auto written =
            std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 4);
        if (written.ec == std::errc()) {
            const char* end = written.ptr;
            while (end[-1] == '0' && end[-2] != '.') --end;
            out.append(buf.data(), static_cast<std::size_t>(end - buf.data()));
            return;
        }
    }
    out += format_float(round4(value));
}

}  // namespace internal

namespace {

// One band polygon as JSON text, [[x,y],...], coordinates rounded to
// four decimals.
void append_polygon_js(std::string& out, const Vertex* vertices, std::size_t n) {
    out += '[';
    for (std::size_t k = 0; k < n; ++k) {
        if (k) out += ',';
        out += '[';
        internal::append_round4(out, vertices[k][0]);
        out += ',';
        internal::append_round4(out, vertices[k][1]);
        out += ']';
    }
    out += ']';
}

// What one block of triangles gives one band: its polygons as JSON text
// without the enclosing brackets, and the first vertex of the first.
struct BandPiece {
    std::string text;
    bool any = false;
    std::array<double, 2> first{};
};

}  // namespace

Polygon _clip_polygon_above(const Polygon& poly, double level) {
    return clip(poly, level, [level](double value) { return at_least(value, level); });
}

Polygon _clip_polygon_below(const Polygon& poly, double level) {
    return clip(poly, level, [level](double value) { return at_most(value, level); });
}

FilledBands filled_contour_bands(const Triangulation& tri, const std::vector<double>& values,
                                 std::int64_t n_levels, const std::vector<std::string>& palette,
                                 const std::string& color_title) {
    if (values.size() != tri.points.size()) {
        throw ValueError("contour values: " + std::to_string(values.size()) + " values for " +
                         std::to_string(tri.points.size()) + " points");
    }
    FilledBands out;
    if (values.empty()) return out;
    const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
    const double vmin = *lo_it;
    const double vmax = *hi_it;
    out.vmin = vmin;
    out.vmax = vmax;
    if (vmin == vmax) return out;

    std::vector<double> edges{vmin - 1.0};
    for (const double level : contour_levels(vmin, vmax, n_levels)) edges.push_back(level);
    edges.push_back(vmax + 1.0);
    const std::size_t band_count = edges.size() - 1;

    // Every band's colour is chosen before any clipping.
    const double vrange = vmax - vmin;
    std::vector<const std::string*> colors(band_count);
    for (std::size_t band = 0; band < band_count; ++band) {
        const double mid = std::max(std::min((edges[band] + edges[band + 1]) / 2.0, vmax), vmin);
        colors[band] = &internal::palette_at(palette, (mid - vmin) / vrange);
    }

    // The triangles are cut into blocks on the pool; a block clips each of
    // its triangles to the bands its values reach and writes the polygons
    // into its piece of each band. A band's text is its pieces in block
    // order, so the polygons keep the triangle order.
    const std::size_t triangle_count = tri.triangles.size();
    const Blocks blocks = plan_blocks(triangle_count, 2048);
    std::vector<BandPiece> pieces(blocks.count * band_count);
    const auto clip_block = [&](std::size_t block) {
        BandPiece* piece = pieces.data() + block * band_count;
        std::array<Vertex, 3> triangle{};
        std::array<Vertex, 6> above{};
        std::array<Vertex, 12> inside{};
        for (std::size_t t = blocks.begin(block); t < blocks.end(block); ++t) {
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t k = tri.triangles[t][c];
                triangle[c] = {tri.points[k][0], tri.points[k][1], values[k]};
            }
            const auto [t_lo, t_hi] = std::minmax({triangle[0][2], triangle[1][2], triangle[2][2]});
            // The bands from the first whose upper edge reaches t_lo to the
            // last whose lower edge is at most t_hi; the others would clip
            // the triangle away.
            std::size_t band = static_cast<std::size_t>(
                                   std::lower_bound(edges.begin() + 1, edges.end(), t_lo) - edges.begin()) -
                               1;
            for (; band < band_count && edges[band] <= t_hi; ++band) {
                const double lo = edges[band];
                const double hi = edges[band + 1];
                const Vertex* polygon = triangle.data();
                std::size_t size = 3;
                if (t_lo < lo || t_hi > hi) {  // else both clips keep it whole
                    size = clip_into(
                        triangle.data(), 3, lo, [lo](double v) { return at_least(v, lo); }, above.data());
                    if (size < 3) continue;
                    size = clip_into(
                        above.data(), size, hi, [hi](double v) { return at_most(v, hi); }, inside.data());
                    if (size < 3) continue;
                    polygon = inside.data();
                }
                BandPiece& part = piece[band];
                if (part.any) {
                    part.text += ',';
                } else {
                    part.any = true;
                    part.first = {polygon[0][0], polygon[0][1]};
                }
                append_polygon_js(part.text, polygon, size);
            }
        }
    };
    if (blocks.count == 1) {
        clip_block(0);
    } else {
        parallel_for(blocks.count, clip_block);
    }

    // The series, one per band that keeps a polygon, in band order.
    std::vector<std::optional<Json>> built(band_count);
    parallel_for(band_count, [&](std::size_t band) {
        const BandPiece* first_piece = nullptr;
        std::size_t text_size = 2;
        for (std::size_t block = 0; block < blocks.count; ++block) {
            const BandPiece& part = pieces[block * band_count + band];
            if (!part.any) continue;
            if (!first_piece) first_piece = &part;
            text_size += part.text.size() + 1;
        }
        if (!first_piece) return;
        const auto write_polygons = [&](std::string& text) {
            text.reserve(text.size() + text_size + 512);
            text += '[';
            bool any = false;
            for (std::size_t block = 0; block < blocks.count; ++block) {
                const BandPiece& part = pieces[block * band_count + band];
                if (!part.any) continue;
                if (any) text += ',';
                any = true;
                text += part.text;
            }
            text += ']';
        };
        const double lo = edges[band];
        const double hi = edges[band + 1];
        const std::string js_color = internal::js_quoted_body(*colors[band]);
        std::string ri = internal::shapes_render_item(
            "polys", write_polygons, "polygon",
            "fill:'" + js_color + "',stroke:'" + js_color + "',lineWidth:1.5", ",z2:" + std::to_string(band));

        const std::string range =
            format_g(lo > vmin ? lo : vmin, 4) + " \u2013 " + format_g(hi < vmax ? hi : vmax, 4);
        const std::string label = color_title.empty() ? range : color_title + ": " + range;
        built[band] = internal::shape_series(neutralize_text(label),
                                             Json::array({first_piece->first[0], first_piece->first[1]}),
                                             std::move(ri));
    });
    for (std::optional<Json>& series : built) {
        if (series) out.series.push_back(std::move(*series));
    }
    return out;
}

FilledBands _build_filled_contour_series(const std::vector<double>& x, const std::vector<double>& y,
                                         const std::vector<double>& values, std::int64_t n_levels,
                                         const std::vector<std::string>& palette, const Json& /*tokens*/,
                                         const std::string& color_title) {
    const internal::FinitePoints pts = internal::finite_points(x, y, values);
    // Points on one line (one x or one y value among them) span no band.
    if (pts.x.size() < 3 || on_one_line(pts.x, pts.y)) return {};
    return filled_contour_bands(delaunay(pts.x, pts.y), pts.values, n_levels, palette, color_title);
}

}  // namespace vexo::builder::construction::isoglyph
