// Band clipping of triangles and the filled contour bands, with the custom
// series that lines and bands share.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph_internal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::isoglyph {

namespace internal {

const std::string& palette_at(const std::vector<std::string>& palette, double t) {
    if (palette.empty()) throw IndexError("list index out of range");
    const double last = static_cast<double>(palette.size() - 1);
    const double index = std::clamp(round_half_even(t * last), 0.0, last);
    return palette[static_cast<std::size_t>(index)];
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

std::string series_name(const std::string& text) {
    return neutralize_text(html_escape(text));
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
    series["tooltip"] = {{"show", true}, {"formatter", "__JSFN__return params.seriesName;"}};
    return series;
}

}  // namespace internal

namespace {

template <class Inside>
Polygon clip(const Polygon& poly, double level, Inside inside) {
    Polygon out;
    const std::size_t n = poly.size();
    out.reserve(n + 2);
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex& cur = poly[i];
        const Vertex& nxt = poly[(i + 1) % n];
        const bool c_in = inside(cur[2]);
        const bool n_in = inside(nxt[2]);
        if (c_in) out.push_back(cur);
        if (c_in != n_in) {
            const double t = (level - cur[2]) / (nxt[2] - cur[2]);
            out.push_back({cur[0] + t * (nxt[0] - cur[0]), cur[1] + t * (nxt[1] - cur[1]), level});
        }
    }
    return out;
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

}  // namespace internal

namespace {

// The band polygons as JSON text: [[[x,y],...],...], coordinates rounded
// to four decimals.
void append_polygons_js(std::string& out, const std::vector<Polygon>& polygons) {
    out += '[';
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        if (p) out += ',';
        out += '[';
        for (std::size_t k = 0; k < polygons[p].size(); ++k) {
            if (k) out += ',';
            out += '[';
            out += format_float(internal::round4(polygons[p][k][0]));
            out += ',';
            out += format_float(internal::round4(polygons[p][k][1]));
            out += ']';
        }
        out += ']';
    }
    out += ']';
}

std::size_t distinct_count(const std::vector<double>& v) {
    std::set<double> seen;
    for (const double d : v) {
        seen.insert(d);
        if (seen.size() > 1) break;
    }
    return seen.size();
}

}  // namespace

Polygon _clip_polygon_above(const Polygon& poly, double level) {
    return clip(poly, level, [level](double value) { return value >= level; });
}

Polygon _clip_polygon_below(const Polygon& poly, double level) {
    return clip(poly, level, [level](double value) { return value <= level; });
}

FilledBands _build_filled_contour_series(const std::vector<double>& x, const std::vector<double>& y,
                                         const std::vector<double>& values, std::int64_t n_levels,
                                         const std::vector<std::string>& palette, const Json& /*tokens*/,
                                         const std::string& color_title) {
    FilledBands out;
    const internal::FinitePoints pts = internal::finite_points(x, y, values);
    if (pts.x.size() < 3 || distinct_count(pts.x) < 2 || distinct_count(pts.y) < 2) return out;
    const Triangulation tri = delaunay(pts.x, pts.y);
    const auto [lo_it, hi_it] = std::minmax_element(pts.values.begin(), pts.values.end());
    const double vmin = *lo_it;
    const double vmax = *hi_it;
    out.vmin = vmin;
    out.vmax = vmax;
    if (vmin == vmax) return out;

    std::vector<double> edges{vmin - 1.0};
    for (const double level : contour_levels(vmin, vmax, n_levels)) edges.push_back(level);
    edges.push_back(vmax + 1.0);

    std::vector<Polygon> triangles;
    triangles.reserve(tri.triangles.size());
    for (const auto& corners : tri.triangles) {
        Polygon t;
        for (const std::uint32_t k : corners)
            t.push_back({tri.points[k][0], tri.points[k][1], pts.values[k]});
        triangles.push_back(std::move(t));
    }

    const double vrange = vmax - vmin;
    // The bands are independent: each is clipped and written on its own, on
    // the pool; the series keep the band order.
    const std::size_t band_count = edges.size() - 1;
    std::vector<std::optional<Json>> built(band_count);
    parallel_for(band_count, [&](std::size_t band) {
        const double lo = edges[band];
        const double hi = edges[band + 1];
        const double mid = std::max(std::min((lo + hi) / 2.0, vmax), vmin);
        const std::string& color = internal::palette_at(palette, (mid - vmin) / vrange);

        std::vector<Polygon> parts;
        for (const Polygon& triangle : triangles) {
            const auto [t_lo, t_hi] = std::minmax({triangle[0][2], triangle[1][2], triangle[2][2]});
            if (t_hi < lo || t_lo > hi) continue;  // both clips would leave nothing
            if (t_lo >= lo && t_hi <= hi) {        // both clips would keep it whole
                parts.push_back(triangle);
                continue;
            }
            Polygon above = _clip_polygon_above(triangle, lo);
            if (above.size() < 3) continue;
            Polygon inside = _clip_polygon_below(above, hi);
            if (inside.size() >= 3) parts.push_back(std::move(inside));
        }
        if (parts.empty()) return;

        const std::string js_color = internal::js_quoted_body(color);
        std::string ri = internal::shapes_render_item(
            "polys", [&](std::string& out) { append_polygons_js(out, parts); }, "polygon",
            "fill:'" + js_color + "',stroke:'" + js_color + "',lineWidth:1.5", ",z2:" + std::to_string(band));

        const std::string range =
            format_g(lo > vmin ? lo : vmin, 4) + " \u2013 " + format_g(hi < vmax ? hi : vmax, 4);
        const std::string label = color_title.empty() ? range : color_title + ": " + range;
        built[band] = internal::shape_series(internal::series_name(label),
                                             Json::array({parts[0][0][0], parts[0][0][1]}), std::move(ri));
    });
    for (std::optional<Json>& series : built) {
        if (series) out.series.push_back(std::move(*series));
    }
    return out;
}

}  // namespace vexo::builder::construction::isoglyph
