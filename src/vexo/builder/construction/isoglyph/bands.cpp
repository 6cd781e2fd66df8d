// Band clipping of triangles and the filled contour bands, with the custom
// series that lines and bands share.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph_internal.hpp"
#include "vexo/builder/construction/delaunay.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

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

// Throws unless there is one value to each point of the triangulation.
void check_value_count(const Triangulation& tri, const std::vector<double>& values) {
    if (values.size() != tri.points.size()) {
        throw ValueError("contour values: " + std::to_string(values.size()) + " values for " +
                         std::to_string(tri.points.size()) + " points");
    }
}

// The bands of a filled contour: their edges, from below the lowest value
// through the contour levels to above the highest, and every band's colour
// (that of its middle held to the values' range), chosen before any
// clipping.
struct BandPlan {
    double vmin = 0.0;
    double vmax = 0.0;
    std::vector<double> edges;
    std::vector<const std::string*> colors;
};

// The bands of the values at the triangulation's points (one each, else
// it throws), with their range written into out; none when there are no
// values or all are alike.
std::optional<BandPlan> plan_bands(const Triangulation& tri, const std::vector<double>& values,
                                   std::int64_t n_levels, const std::vector<std::string>& palette,
                                   FilledBands& out) {
    check_value_count(tri, values);
    if (values.empty()) return std::nullopt;
    const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
    BandPlan plan;
    plan.vmin = *lo_it;
    plan.vmax = *hi_it;
    const double vmin = plan.vmin;
    const double vmax = plan.vmax;
    out.vmin = vmin;
    out.vmax = vmax;
    if (vmin == vmax) return std::nullopt;
    std::vector<double>& edges = plan.edges;
    edges.push_back(vmin - 1.0);
    for (const double level : contour_levels(vmin, vmax, n_levels)) edges.push_back(level);
    edges.push_back(vmax + 1.0);
    const std::size_t band_count = edges.size() - 1;
    const double vrange = vmax - vmin;
    plan.colors.resize(band_count);
    for (std::size_t band = 0; band < band_count; ++band) {
        const double mid = std::max(std::min((edges[band] + edges[band + 1]) / 2.0, vmax), vmin);
        plan.colors[band] = &internal::palette_at(palette, (mid - vmin) / vrange);
    }
    return plan;
}

// The legend name of the band from lo to hi: its range held to the
// values' own, after the colour title if there is one.
std::string band_label(double lo, double hi, double vmin, double vmax, const std::string& color_title) {
    const std::string range =
        format_g(lo > vmin ? lo : vmin, 4) + " \u2013 " + format_g(hi < vmax ? hi : vmax, 4);
    return color_title.empty() ? range : color_title + ": " + range;
}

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
    FilledBands out;
    const std::optional<BandPlan> plan = plan_bands(tri, values, n_levels, palette, out);
    if (!plan) return out;
    // Named, not bound: the lambdas below capture them.
    const double vmin = plan->vmin;
    const double vmax = plan->vmax;
    const std::vector<double>& edges = plan->edges;
    const std::vector<const std::string*>& colors = plan->colors;
    const std::size_t band_count = edges.size() - 1;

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

        const std::string label = band_label(lo, hi, vmin, vmax, color_title);
        built[band] = internal::shape_series(neutralize_text(label),
                                             Json::array({first_piece->first[0], first_piece->first[1]}),
                                             std::move(ri));
    });
    for (std::optional<Json>& series : built) {
        if (series) out.series.push_back(std::move(*series));
    }
    return out;
}

namespace {

// A vertex of a band piece named by what it is, so that two pieces that
// share it name it alike: a point of the triangulation (its index), or the
// crossing of a triangle edge with one of the band's two levels (the edge's
// end points, lower index first, and which level), computed the same way
// from whichever triangle it is reached.
constexpr std::uint64_t kCrossing = std::uint64_t{1} << 63;
constexpr std::uint64_t kUpperLevel = std::uint64_t{1} << 62;

struct NamedVertex {
    std::uint64_t key;
    double x;
    double y;
};

struct EdgeKey {
    std::uint64_t from;
    std::uint64_t to;
    bool operator==(const EdgeKey&) const = default;
};

struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& e) const noexcept {
        return vexo::KeyedHash{}(std::pair{e.from, e.to});
    }
};

// The edges of the triangulation that only one triangle has (its hull),
// each as (lower point, higher point).
std::unordered_set<EdgeKey, EdgeKeyHash> hull_edges(const Triangulation& tri) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    edges.reserve(tri.triangles.size() * 3);
    for (const auto& corners : tri.triangles) {
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t a = corners[c];
            const std::uint32_t b = corners[(c + 1) % 3];
            edges.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    std::sort(edges.begin(), edges.end());
    std::unordered_set<EdgeKey, EdgeKeyHash> hull;
    for (std::size_t k = 0; k < edges.size();) {
        std::size_t same = k + 1;
        while (same < edges.size() && edges[same] == edges[k]) ++same;
        if (same - k == 1) hull.insert({edges[k].first, edges[k].second});
        k = same;
    }
    return hull;
}

// The band's pieces of every triangle, their shared edges cancelled, the
// rest traced into rings. An edge from one point of the triangulation to
// another inside the band lies wholly in the band, so the triangle across
// it has it too, once, when one of its ends lies strictly inside the band,
// and it cancels unless it is a hull edge: such edges are counted only on
// the hull. (With both ends on the band's levels the triangle across may
// give the edge both ways, a piece of no area, and it is counted.)
BandRings band_rings(const Triangulation& tri, const std::vector<double>& values, double lo, double hi,
                     const std::unordered_set<EdgeKey, EdgeKeyHash>& hull) {
    const std::uint64_t n = tri.points.size();
    const auto crossing = [&](std::uint32_t i, std::uint32_t j, bool upper) -> NamedVertex {
        const double level = upper ? hi : lo;
        if (i > j) std::swap(i, j);
        const double vi = values[i];
        const double vj = values[j];
        if (vi == level) return {i, tri.points[i][0], tri.points[i][1]};
        if (vj == level) return {j, tri.points[j][0], tri.points[j][1]};
        const double t = (level - vi) / (vj - vi);
        const auto& a = tri.points[i];
        const auto& b = tri.points[j];
        return {kCrossing | (upper ? kUpperLevel : 0) | (std::uint64_t{i} * n + j), a[0] + t * (b[0] - a[0]),
                a[1] + t * (b[1] - a[1])};
    };
    // The signed count of each undirected edge (lower key first: +1 for an
    // edge run that way, -1 the other), and the coordinates of each key.
    std::unordered_map<EdgeKey, int, EdgeKeyHash> count;
    vexo::KeyedMap<std::uint64_t, std::array<double, 2>> where;
    std::vector<NamedVertex> piece;
    const auto strictly_inside = [&](std::uint64_t point) { return values[point] > lo && values[point] < hi; };
    for (const auto& corners : tri.triangles) {
        const double v0 = values[corners[0]], v1 = values[corners[1]], v2 = values[corners[2]];
        if (std::max({v0, v1, v2}) < lo || std::min({v0, v1, v2}) > hi) continue;
        piece.clear();
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t p = corners[c];
            const std::uint32_t q = corners[(c + 1) % 3];
            const double vp = values[p];
            const double vq = values[q];
            if (vp >= lo && vp <= hi) piece.push_back({p, tri.points[p][0], tri.points[p][1]});
            const bool cross_lo = (vp >= lo) != (vq >= lo);
            const bool cross_hi = (vp <= hi) != (vq <= hi);
            if (vp < vq) {
                if (cross_lo) piece.push_back(crossing(p, q, false));
                if (cross_hi) piece.push_back(crossing(p, q, true));
            } else {
                if (cross_hi) piece.push_back(crossing(p, q, true));
                if (cross_lo) piece.push_back(crossing(p, q, false));
            }
        }
        for (std::size_t k = 0; k < piece.size(); ++k) {
            const NamedVertex& a = piece[k];
            const NamedVertex& b = piece[(k + 1) % piece.size()];
            if (a.key == b.key) continue;
            if (a.key < kCrossing && b.key < kCrossing && (strictly_inside(a.key) || strictly_inside(b.key)) &&
                !hull.contains({std::min(a.key, b.key), std::max(a.key, b.key)}))
                continue;
            where.try_emplace(a.key, std::array<double, 2>{a.x, a.y});
            where.try_emplace(b.key, std::array<double, 2>{b.x, b.y});
            if (a.key < b.key) {
                ++count[{a.key, b.key}];
            } else {
                --count[{b.key, a.key}];
            }
        }
    }
    // What stays, as edges out of each vertex.
    vexo::KeyedMap<std::uint64_t, std::vector<std::uint64_t>> out;
    for (const auto& [edge, net] : count) {
        for (int k = 0; k < std::abs(net); ++k) {
            if (net > 0) {
                out[edge.from].push_back(edge.to);
            } else {
                out[edge.to].push_back(edge.from);
            }
        }
    }
    // Rings traced from the smallest key still having an edge, so the
    // rings come out in one order whatever the hash maps' order.
    std::vector<std::uint64_t> starts;
    starts.reserve(out.size());
    for (const auto& [key, next] : out) starts.push_back(key);
    std::sort(starts.begin(), starts.end());
    for (auto& [key, next] : out) std::sort(next.begin(), next.end(), std::greater<>());
    BandRings band;
    for (const std::uint64_t start : starts) {
        for (;;) {
            auto first = out.find(start);
            if (first == out.end() || first->second.empty()) break;
            std::vector<std::array<double, 2>> ring;
            std::uint64_t at = start;
            do {
                // Every vertex of a boundary whose edges balance has an
                // edge out for each edge in; the checks only keep a fault
                // from going further.
                const auto found = out.find(at);
                const auto place = where.find(at);
                if (found == out.end() || found->second.empty() || place == where.end()) break;
                auto& next = found->second;
                ring.push_back(place->second);
                const std::uint64_t to = next.back();
                next.pop_back();
                at = to;
            } while (at != start);
            if (ring.size() >= 3) band.rings.push_back(std::move(ring));
        }
    }
    return band;
}

}  // namespace

std::vector<BandRings> merged_band_rings(const Triangulation& tri, const std::vector<double>& values,
                                         const std::vector<double>& edges) {
    check_value_count(tri, values);
    if (tri.points.size() >= (std::size_t{1} << 31)) {
        throw ValueError("contour bands: " + std::to_string(tri.points.size()) +
                         " points are more than a band merge names (2^31)");
    }
    const std::size_t band_count = edges.size() < 2 ? 0 : edges.size() - 1;
    std::vector<BandRings> bands(band_count);
    const auto hull = hull_edges(tri);
    parallel_for(band_count, [&](std::size_t band) {
        bands[band] = band_rings(tri, values, edges[band], edges[band + 1], hull);
    });
    return bands;
}

FilledBands merged_filled_contour_bands(const Triangulation& tri, const std::vector<double>& values,
                                        std::int64_t n_levels, const std::vector<std::string>& palette,
                                        const std::string& color_title) {
    FilledBands out;
    const std::optional<BandPlan> plan = plan_bands(tri, values, n_levels, palette, out);
    if (!plan) return out;
    const auto& [vmin, vmax, edges, colors] = *plan;
    const std::size_t band_count = edges.size() - 1;
    const std::vector<BandRings> bands = merged_band_rings(tri, values, edges);
    for (std::size_t band = 0; band < band_count; ++band) {
        const auto& rings = bands[band].rings;
        if (rings.empty()) continue;
        const std::string js_color = internal::js_quoted_body(*colors[band]);
        // One path of every ring: "M" to a ring's first point, "L" along
        // it, "Z" to close it; the rings' windings leave the holes open.
        std::string ri = "__JSFN__if(params.context.rendered)return;params.context.rendered=true;var polys=[";
        for (std::size_t r = 0; r < rings.size(); ++r) {
            if (r) ri += ',';
            ri += '[';
            for (std::size_t k = 0; k < rings[r].size(); ++k) {
                if (k) ri += ',';
                ri += '[';
                internal::append_round4(ri, rings[r][k][0]);
                ri += ',';
                internal::append_round4(ri, rings[r][k][1]);
                ri += ']';
            }
            ri += ']';
        }
        ri += "];var d=[];for(var p=0;p<polys.length;p++){var r=polys[p];for(var i=0;i<r.length;i++){"
              "var c=api.coord(r[i]);d.push((i?'L':'M')+c[0]+' '+c[1]);}d.push('Z');}"
              "return {type:'group',children:[{type:'path',shape:{pathData:d.join('')},style:{fill:'" +
              js_color + "',stroke:'" + js_color + "',lineWidth:1.5}}],z2:" + std::to_string(band) + "};";
        const double lo = edges[band];
        const double hi = edges[band + 1];
        const std::string label = band_label(lo, hi, vmin, vmax, color_title);
        out.series.push_back(internal::shape_series(neutralize_text(label),
                                                    Json::array({rings[0][0][0], rings[0][0][1]}), std::move(ri)));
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
