// The map heatmap of a uniform-grid mark: one deck.gl heatmap layer over
// the points (density or colour value), with its HTML colour legend and the
// compact tick texts.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <span>
#include <type_traits>
#include <vector>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/builder/mapgeometry/mapgeometry.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::latticeglyph {

std::string _format_compact_number(double v, double step, double reach) {
    return key_number_text(v, step, reach);
}

std::string _format_compact_number(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_boolean()) return _format_compact_number(value.get<bool>() ? 1.0 : 0.0);
    if (value.is_number()) return _format_compact_number(value.get<double>());
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (const std::optional<double> parsed = parse_float(text)) return _format_compact_number(*parsed);
        return text;
    }
    return text_of(value);
}

namespace {

Json rgb_list(models::ColorPalette& palette, std::int64_t n) {
    Json out = Json::array();
    if (n <= 0) return out;
    for (const auto& color : palette.sample(n)) out.push_back(Json::array({color.r, color.g, color.b}));
    return out;
}

// The frame's palette, or the theme's sequential one for a frame whose
// palette gives no colour (no colour channel).
Json layer_colors(const VizFrame& frame, const State& state) {
    if (frame.cp) {
        Json colors = rgb_list(*frame.cp, 256);
        if (!colors.empty()) return colors;
    }
    return rgb_list(*themes::resolve_theme_palette(state, models::ColorPaletteCategory::SEQUENTIAL), 256);
}

}  // namespace

Json _palette_rgb_list(const VizFrame& frame, std::int64_t n) {
    if (!frame.cp) throw AttributeError("the frame has no colour palette");
    return rgb_list(*frame.cp, n);
}

namespace {

// The parts of a legend box past its title and colours.
struct BoxParts {
    // The page may rewrite the tick numbers: attributes of the tick row (a
    // class the page finds it by).
    std::string tick_attributes;
    // Above 0: the bar fades as the layer does, its alpha rising from 0 to
    // full over this share of it, marked where it ends.
    double fade = 0.0;
    std::string below;  // HTML under the ticks
};

// The legend box: the title, the gradient bar and five tick texts.
std::string legend_box(const std::string& title, const Json& palette_rgb, const std::array<std::string, 5>& ticks,
                       const BoxParts& parts = {}) {
    std::string gradient_css;
    const double last = palette_rgb.size() > 1 ? static_cast<double>(palette_rgb.size() - 1) : 1.0;
    for (std::size_t i = 0; i < palette_rgb.size(); ++i) {
        const Json& c = palette_rgb[i];
        if (!gradient_css.empty()) gradient_css += ", ";
        const std::string rgb = text_of(c.at(0)) + "," + text_of(c.at(1)) + "," + text_of(c.at(2));
        if (parts.fade > 0.0) {
            const double alpha = std::min(1.0, static_cast<double>(i) / last / parts.fade);
            gradient_css += "rgba(" + rgb + "," + format_fixed_trimmed(alpha, 3) + ")";
        } else {
            gradient_css += "rgb(" + rgb + ")";
        }
    }
    std::string tick_html;
    for (const std::string& tick : ticks) tick_html += "<span>" + html_escape(tick) + "</span>";
    const std::string mark =
        parts.fade > 0.0 && parts.fade < 1.0
            ? "<span style=\"position:absolute;left:" + format_fixed_trimmed(100.0 * parts.fade, 2) +
                  "%;top:-3px;bottom:-3px;border-left:1px dashed #f5f5f5;\"></span>"
            : std::string();
    return "<div style=\"background:rgba(33,33,33,0.85);color:#f5f5f5;padding:8px 12px;border-radius:6px;"
           "font-family:Inter Tight;font-size:12px;min-width:160px;\"><div style=\"font-weight:600;"
           "margin-bottom:4px;\">" +
           html_escape(title) +
           "</div><div style=\"" + std::string(mark.empty() ? "" : "position:relative;") +
           "height:10px;border-radius:3px;background:linear-gradient(to right," +
           gradient_css + ");\">" + mark + "</div><div" + parts.tick_attributes +
           " style=\"" + std::string(KEY_TICK_ROW_STYLE) + "\">" + tick_html + "</div>" +
           parts.below + "</div>";
}

}  // namespace

std::optional<std::string> _deckgl_legend_html(const VizFrame& frame, const Json& palette_rgb,
                                               const std::optional<std::string>& title) {
    if (!palette_rgb.is_array() || palette_rgb.empty()) return std::nullopt;
    const auto bound = [](const Json& b) { return b.is_number() ? b.get<double>() : std::nan(""); };
    const double min_val = bound(frame.colorBounds[0]);
    const double max_val = bound(frame.colorBounds[1]);
    // A span wider than the largest double (-1e308 to 1e308) is taken in
    // quarters of its ends, so that its ticks stay finite.
    const bool wide = std::isfinite(min_val) && std::isfinite(max_val) && !std::isfinite(max_val - min_val);
    const double step = wide ? max_val / 4.0 - min_val / 4.0 : (max_val - min_val) / 4.0;
    std::array<std::string, 5> ticks;
    for (int i = 0; i < 5; ++i) {
        const double share = static_cast<double>(i) / 4.0;
        const double t = i == 4 ? max_val
                         : wide ? min_val * (1.0 - share) + max_val * share
                                : static_cast<double>(i) * step + min_val;
        const bool time = frame.colorDataType == "DATETIME";
        ticks[static_cast<std::size_t>(i)] = time ? key_time_text(t) : _format_compact_number(t, step, std::max(std::fabs(min_val), std::fabs(max_val)));
    }
    const std::string label_title = title && !title->empty() ? *title : frame.colorTitle;
    return legend_box(label_title, palette_rgb, ticks);
}

double _map_cell_side(double radius_pixels) { return std::sqrt(kKernelArea) * std::max(1.0, radius_pixels); }

std::string _map_density_title(double radius_pixels) {
    return "Points per " + format_fixed_trimmed(_map_cell_side(radius_pixels), 1) + " px square";
}

double _map_half_faded_share(double threshold, double intensity) {
    if (!(intensity > 0.0) || !std::isfinite(intensity) || !std::isfinite(threshold)) return 0.0;
    return std::clamp(0.5 * std::clamp(threshold, 0.0, 1.0) / intensity, 0.0, 1.0);
}

std::string _map_fade_note(const MapDensityPeak& peak, double radius_pixels, double intensity, double threshold) {
    const double level = _map_half_faded_share(threshold, intensity) * peak.count;
    return std::to_string(peak.under) + " of the " + std::to_string(peak.points) +
           " points in view lie where the layer draws them at under half strength (under " +
           _format_compact_number(level) + " per " + format_fixed_trimmed(_map_cell_side(radius_pixels), 1) +
           " px square)";
}

std::optional<std::string> _deckgl_density_legend_html(const Json& palette_rgb, double radius_pixels,
                                                       const MapDensityPeak& peak, double intensity,
                                                       double threshold) {
    if (!palette_rgb.is_array() || palette_rgb.empty()) return std::nullopt;
    // The top colour is drawn where a place's count times the intensity
    // reaches the densest place's count.
    const double top = intensity > 0.0 && std::isfinite(peak.count) ? peak.count / intensity : 0.0;
    std::array<std::string, 5> ticks;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        ticks[i] = _format_compact_number(top * static_cast<double>(i) / 4.0, top / 4.0, top);
    }
    BoxParts parts;
    parts.tick_attributes = " class=\"vexo-count-ticks\" data-top=\"" + format_fixed_trimmed(top, 6) + "\"";
    const double fade = std::isfinite(threshold) ? std::clamp(threshold, 0.0, 1.0) : 0.0;
    if (fade > 0.0) {
        parts.fade = fade;
        const std::string share = format_fixed_trimmed(_map_half_faded_share(threshold, intensity), 6);
        parts.below = "<div class=\"vexo-fade\" data-fade=\"" + format_fixed_trimmed(fade, 6) + "\" data-share=\"" + share +
                      "\" data-side=\"" + format_fixed_trimmed(_map_cell_side(radius_pixels), 1) + "\" style=\"margin-top:2px;opacity:0.85;\">Fades out under <span class=\"vexo-fade-level\">" +
                      html_escape(_format_compact_number(top * fade)) + "</span></div>";
        if (peak.under > 0) {
            parts.below += "<div class=\"vexo-fade-note\" data-points=\"" + std::to_string(peak.points) +
                           "\" style=\"margin-top:4px;max-width:220px;\">" +
                           html_escape(_map_fade_note(peak, radius_pixels, intensity, threshold)) + "</div>";
        }
    }
    return legend_box(_map_density_title(radius_pixels), palette_rgb, ticks, parts);
}

namespace {

double mercator_pixel_y(double latitude, double world) {
    constexpr double kPi = 3.14159265358979323846;
    const double phi = std::clamp(latitude, -kMaxMercatorLatitude, kMaxMercatorLatitude) * kPi / 180.0;
    return (0.5 - std::log(std::tan(kPi / 4.0 + phi / 2.0)) / (2.0 * kPi)) * world;
}

double mercator_latitude(double pixel_y, double world) {
    constexpr double kPi = 3.14159265358979323846;
    const double y = (0.5 - pixel_y / world) * 2.0 * kPi;
    return (2.0 * std::atan(std::exp(y)) - kPi / 2.0) * 180.0 / kPi;
}

}  // namespace

double _map_opening_zoom(const std::vector<double>& longitudes, const std::vector<double>& latitudes) {
    return deck::fit_view(longitudes, latitudes)["zoom"].get<double>();
}

namespace {

// The least work of one task of the density count's loops on the pool.
constexpr std::size_t kPointsPerBlock = 8192;
constexpr std::size_t kLinesPerBlock = 16;

}  // namespace

MapDensityPeak _map_density_peak(const std::vector<double>& longitudes, const std::vector<double>& latitudes,
                                 double radius_pixels, double zoom, double share, std::span<const double> weights) {
    MapDensityPeak peak;
    const double world = 512.0 * std::exp2(zoom);
    const double centre = deck::fit_view(longitudes, latitudes)["longitude"].get<double>();
    // The points' pixels (on the pool: a projection each), those that are
    // not finite then left out.
    const std::size_t n = std::min(longitudes.size(), latitudes.size());
    std::vector<std::pair<double, double>> pixels(n);
    parallel_blocks(n, kPointsPerBlock, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!std::isfinite(longitudes[i]) || !std::isfinite(latitudes[i])) {
                pixels[i] = {NAN, NAN};
                continue;
            }
            pixels[i] = {(deck::longitude_near(longitudes[i], centre) + 180.0) / 360.0 * world,
                         mercator_pixel_y(latitudes[i], world)};
        }
    });
    // Each placed point's weight (1 without weights), kept beside it.
    const bool weighed = !weights.empty();
    std::vector<double> weight_of(weighed ? n : 0);
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [px, py] = pixels[i];
        if (std::isnan(px)) continue;
        if (weighed) weight_of[kept] = i < weights.size() ? weights[i] : 1.0;
        pixels[kept++] = {px, py};
        x0 = std::min(x0, px);
        x1 = std::max(x1, px);
        y0 = std::min(y0, py);
        y1 = std::max(y1, py);
    }
    pixels.resize(kept);
    weight_of.resize(weighed ? kept : 0);
    if (pixels.empty()) return peak;
    const auto weight = [&](std::size_t i) { return weighed ? weight_of[i] : 1.0; };
    const double radius = std::max(1.0, radius_pixels);
    // Cells a sixteenth of the radius wide (the kernel's deviation is a
    // sixth), coarser where the grid would pass its bound; they sit on the
    // world's pixel grid, so that the page, which recounts the key as the
    // view changes, finds the same count for the same view.
    const double width = x1 - x0 + 2.0 * radius;
    const double height = y1 - y0 + 2.0 * radius;
    const double cell =
        std::max(radius / 16.0, std::sqrt(width * height / static_cast<double>(MAX_DENSITY_CELLS)));
    const double left = std::floor((x0 - radius) / cell) * cell;
    const double top = std::floor((y0 - radius) / cell) * cell;
    const auto nx = static_cast<std::size_t>(std::ceil((x1 + radius - left) / cell)) + 1;
    const auto ny = static_cast<std::size_t>(std::ceil((y1 + radius - top) / cell)) + 1;
    std::vector<double> counts;
    parallel_resize(counts, nx * ny);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const auto [px, py] = pixels[i];
        const auto ix = std::min(nx - 1, static_cast<std::size_t>(std::floor((px - left) / cell)));
        const auto iy = std::min(ny - 1, static_cast<std::size_t>(std::floor((py - top) / cell)));
        counts[iy * nx + ix] += weight(i);
    }
    // The layer's kernel, exp(-(d / radius)^2 / 0.05555), cut at the
    // radius; it is separable, so it runs along x, then along y.
    const auto reach = static_cast<std::ptrdiff_t>(std::floor(radius / cell));
    std::vector<double> kernel;
    for (std::ptrdiff_t k = -reach; k <= reach; ++k) {
        const double u = static_cast<double>(k) * cell / radius;
        kernel.push_back(std::exp(-u * u / kKernelSpread));
    }
    // On the pool, by blocks of rows. Each cell takes its sums in the order
    // of one pass over the grid that spreads each cell's value over its
    // neighbours (the lower neighbours first), and so the same value;
    // the values are never negative, so a zero added changes none.
    const auto sx = static_cast<std::ptrdiff_t>(nx);
    const auto sy = static_cast<std::ptrdiff_t>(ny);
    // Along x: each cell of a row spread over its neighbours in the row
    // (most cells of the counts are empty, and are passed over).
    const auto blur_x = [&](const std::vector<double>& in) {
        std::vector<double> out;
        parallel_resize(out, in.size());
        parallel_blocks(ny, kLinesPerBlock, [&](std::size_t begin, std::size_t end) {
            for (std::size_t iy = begin; iy < end; ++iy) {
                const double* row = in.data() + iy * nx;
                double* into = out.data() + iy * nx;
                for (std::ptrdiff_t ix = 0; ix < sx; ++ix) {
                    const double v = row[ix];
                    if (v == 0.0) continue;
                    const std::ptrdiff_t from = std::max(-reach, -ix), to = std::min(reach, sx - 1 - ix);
                    for (std::ptrdiff_t k = from; k <= to; ++k) {
                        into[ix + k] += v * kernel[static_cast<std::size_t>(k + reach)];
                    }
                }
            }
        });
        return out;
    };
    // Along y: each row the sum of the rows about it, the lower first,
    // each weighed by the kernel at its distance (whole rows at a time).
    const auto blur_y = [&](const std::vector<double>& in) {
        std::vector<double> out;
        parallel_resize(out, in.size());
        parallel_blocks(ny, kLinesPerBlock, [&](std::size_t begin, std::size_t end) {
            for (auto jy = static_cast<std::ptrdiff_t>(begin); jy < static_cast<std::ptrdiff_t>(end); ++jy) {
                double* into = out.data() + jy * sx;
                for (std::ptrdiff_t iy = std::max<std::ptrdiff_t>(0, jy - reach); iy <= std::min(sy - 1, jy + reach);
                     ++iy) {
                    const double weight = kernel[static_cast<std::size_t>(jy - iy + reach)];
                    const double* row = in.data() + iy * sx;
                    for (std::ptrdiff_t jx = 0; jx < sx; ++jx) into[jx] += row[jx] * weight;
                }
            }
        });
        return out;
    };
    const std::vector<double> density = blur_y(blur_x(counts));
    const auto best = static_cast<std::size_t>(std::max_element(density.begin(), density.end()) - density.begin());
    peak.count = density[best];
    // The weights are whole counts of points: their sums are kept whole.
    double points = 0.0;
    for (std::size_t i = 0; i < pixels.size(); ++i) points += weight(i);
    peak.points = static_cast<std::size_t>(std::llround(points));
    if (share > 0.0) {
        const double level = share * peak.count;
        double under = 0.0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const auto [px, py] = pixels[i];
            const auto ix = std::min(nx - 1, static_cast<std::size_t>(std::floor((px - left) / cell)));
            const auto iy = std::min(ny - 1, static_cast<std::size_t>(std::floor((py - top) / cell)));
            if (density[iy * nx + ix] < level) under += weight(i);
        }
        peak.under = static_cast<std::size_t>(std::llround(under));
    }
    peak.longitude =
        deck::wrapped_longitude((left + (static_cast<double>(best % nx) + 0.5) * cell) / world * 360.0 - 180.0);
    peak.latitude = mercator_latitude(top + (static_cast<double>(best / nx) + 0.5) * cell, world);
    return peak;
}

namespace {

// The finest cells: 2^30 to the world's width and height.
constexpr int kFinestBits = 30;
constexpr std::uint64_t kNoPlace = ~std::uint64_t{0};
// The Mercator world's width in metres (the equator's length on WGS 84).
constexpr double kEquatorMetres = 40075016.686;

// The bits of v at the even bits of the result (a Morton code's half).
std::uint64_t spread_bits(std::uint64_t v) {
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
    v = (v | (v << 2)) & 0x3333333333333333ull;
    v = (v | (v << 1)) & 0x5555555555555555ull;
    return v;
}

std::uint64_t gather_bits(std::uint64_t v) {
    v &= 0x5555555555555555ull;
    v = (v | (v >> 1)) & 0x3333333333333333ull;
    v = (v | (v >> 2)) & 0x0F0F0F0F0F0F0F0Full;
    v = (v | (v >> 4)) & 0x00FF00FF00FF00FFull;
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
    v = (v | (v >> 16)) & 0x00000000FFFFFFFFull;
    return v;
}

// A key with the value it carries.
struct KeyedValue {
    std::uint64_t key;
    double value;
};

std::uint64_t key_of(std::uint64_t key) { return key; }
std::uint64_t key_of(const KeyedValue& item) { return item.key; }

// Sorts the items by the bytes of their keys from the lowest (a byte that
// every key shares takes no pass), through `spare`, a buffer of their size.
template <class Item>
void radix_sort(std::vector<Item>& items, std::vector<Item>& spare) {
    for (int shift = 0; shift < 64; shift += 8) {
        std::array<std::size_t, 257> starts{};
        for (const Item& item : items) ++starts[((key_of(item) >> shift) & 0xFF) + 1];
        if (std::any_of(starts.begin() + 1, starts.end(), [&](std::size_t c) { return c == items.size(); })) continue;
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        for (const Item& item : items) spare[starts[(key_of(item) >> shift) & 0xFF]++] = item;
        items.swap(spare);
    }
}

// The finest cell of a place, as the Morton code of its column and row on
// the Mercator world; kNoPlace for a point that is no place.
std::uint64_t finest_cell(double longitude, double latitude) {
    if (!std::isfinite(longitude) || !std::isfinite(latitude)) return kNoPlace;
    const double side = std::exp2(kFinestBits);
    const auto last = static_cast<double>((std::uint64_t{1} << kFinestBits) - 1);
    const double u = (deck::wrapped_longitude(longitude) + 180.0) / 360.0;
    const double v = mercator_pixel_y(latitude, 1.0);
    const auto ix = static_cast<std::uint64_t>(std::clamp(std::floor(u * side), 0.0, last));
    const auto iy = static_cast<std::uint64_t>(std::clamp(std::floor(v * side), 0.0, last));
    return spread_bits(ix) | (spread_bits(iy) << 1);
}

// The places of the sorted items (kNoPlace ones left out): see
// _map_weighted_places.
template <class Item>
WeightedPlaces gather_places(std::vector<Item>& items, std::size_t max_places, bool valued) {
    WeightedPlaces out;
    const double side = std::exp2(kFinestBits);
    while (!items.empty() && key_of(items.back()) == kNoPlace) items.pop_back();
    if (items.empty()) return out;
    // Cells of level L are 2^L finest cells wide: two keys lie in one cell
    // of level L when they agree past their lowest 2L bits. Counted for
    // every level in one pass: a neighbouring pair first parts at the level
    // of its highest differing bit, and is in two cells at every finer one.
    std::array<std::size_t, kFinestBits + 1> parts{};
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::uint64_t differ = key_of(items[i]) ^ key_of(items[i - 1]);
        if (differ != 0) ++parts[static_cast<std::size_t>(std::bit_width(differ) - 1) / 2];
    }
    int level = kFinestBits;
    std::size_t cells = items.size();  // cells at the level tried
    for (int l = 0; l <= kFinestBits; ++l) {
        std::size_t count = 1;
        for (int m = l; m <= kFinestBits; ++m) count += parts[static_cast<std::size_t>(m)];
        if (count <= std::max<std::size_t>(1, max_places)) {
            level = l;
            cells = count;
            break;
        }
    }
    out.cell = std::exp2(level - kFinestBits);
    out.longitudes.reserve(cells);
    out.latitudes.reserve(cells);
    out.weights.reserve(cells);
    if (valued) out.values.reserve(cells);
    // One place per cell: the mean of its points' finest cells (the keys
    // are sorted, so a cell's points are neighbours), exact in whole sums
    // of their offsets within the cell; the mean of their values in the
    // order of the keys.
    const auto shift = static_cast<unsigned>(2 * level);
    const std::uint64_t within = level == 0 ? 0 : (~std::uint64_t{0} >> (64 - shift));
    for (std::size_t begin = 0; begin < items.size();) {
        const std::uint64_t cell = key_of(items[begin]) >> shift;
        std::uint64_t sum_x = 0, sum_y = 0;
        double sum_value = 0.0;
        std::size_t end = begin;
        for (; end < items.size() && (key_of(items[end]) >> shift) == cell; ++end) {
            const std::uint64_t key = key_of(items[end]);
            sum_x += gather_bits(key & within);
            sum_y += gather_bits((key & within) >> 1);
            if constexpr (std::is_same_v<Item, KeyedValue>) sum_value += items[end].value;
        }
        const auto count = static_cast<double>(end - begin);
        const std::uint64_t origin = cell << shift;
        const double x = (static_cast<double>(gather_bits(origin)) + static_cast<double>(sum_x) / count + 0.5) / side;
        const double y =
            (static_cast<double>(gather_bits(origin >> 1)) + static_cast<double>(sum_y) / count + 0.5) / side;
        out.longitudes.push_back(x * 360.0 - 180.0);
        out.latitudes.push_back(mercator_latitude(y, 1.0));
        out.weights.push_back(count);
        if (valued) out.values.push_back(sum_value / count);
        begin = end;
    }
    return out;
}

// The places of points that carry values, each item a point's finest cell
// and its value (sorted here).
WeightedPlaces valued_places(std::vector<KeyedValue> items, std::size_t max_places) {
    {
        std::vector<KeyedValue> spare;
        parallel_resize(spare, items.size());
        radix_sort(items, spare);
    }
    return gather_places(items, max_places, true);
}

}  // namespace

WeightedPlaces _map_weighted_places(const std::vector<double>& longitudes, const std::vector<double>& latitudes,
                                    std::size_t max_places, std::span<const double> values) {
    const std::size_t n = std::min(longitudes.size(), latitudes.size());
    if (!values.empty() && values.size() != n) throw ValueError("the places and their values differ in length");
    // Each point's finest cell (on the pool); a point that is no place
    // sorts last and is left out.
    if (values.empty()) {
        std::vector<std::uint64_t> keys;
        parallel_resize(keys, n);
        parallel_blocks(n, kPointsPerBlock, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) keys[i] = finest_cell(longitudes[i], latitudes[i]);
        });
        {
            std::vector<std::uint64_t> spare;
            parallel_resize(spare, n);
            radix_sort(keys, spare);
        }
        return gather_places(keys, max_places, false);
    }
    std::vector<KeyedValue> items;
    parallel_resize(items, n);
    parallel_blocks(n, kPointsPerBlock, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) items[i] = {finest_cell(longitudes[i], latitudes[i]), values[i]};
    });
    return valued_places(std::move(items), max_places);
}

namespace {

constexpr double kNoLimit = std::numeric_limits<double>::max();
// The weight of the legend's lower end, where the colour domain starts.
constexpr double kWeightFloor = 0.05;

// The layer pieces both variants share; its data come after (layer_data).
Json heatmap_layer(State& state, const Json& colors) {
    const double radius =
        stored_setting(state, "unigrid.radius", RADIUS_MIN, RADIUS_MAX).value_or(DEFAULT_RADIUS);
    const double intensity =
        stored_setting(state, "unigrid.influence", -kNoLimit, kNoLimit).value_or(DEFAULT_MAP_INFLUENCE);
    return {{"@@type", "HeatmapLayer"},
            {"id", "heatmaplayer"},
            {"data", nullptr},
            {"getPosition", "@@=position"},
            {"getWeight", "@@=color"},
            {"colorRange", colors},
            {"radiusPixels", trunc_to_int(radius * 2.0)},
            {"intensity", intensity}};
}

void attach_legend(Json& layer, const VizFrame& frame, const Json& colors) {
    const std::optional<std::string> legend = _deckgl_legend_html(frame, colors);
    layer["description"] = legend ? Json(*legend) : Json(nullptr);
}

// The layer's records {"position": [x, y], "color": weight} (and "count":
// the points a place stands for, with counts): left to the page's store as
// columns when the figure is built for a page, built as records for a host.
Json layer_data(State& state, std::vector<double> longitudes, std::vector<double> latitudes,
                std::vector<double> weights, std::vector<double> counts = {}) {
    auto places = std::make_shared<const deck::PlaceColumns>(std::move(longitudes), std::move(latitudes), "color",
                                                             std::move(weights), std::move(counts));
    if (const auto deferred = state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY)) return deferred->hold(std::move(places));
    return places->records();
}

// `weights`: how many points each place stands for (empty: one each).
ConstructionResult density_layer(std::vector<double> longitudes, std::vector<double> latitudes,
                                 std::vector<double> weights, const VizFrame& frame, State& state, double resolution) {
    log_message(state, "We will use density for colors since you did not specify any other variable.");
    auto& lg = journalbridge::logger();
    lg.logp(journalbridge::levels().INFO, "DeckGL Heatmap: No color data \u2192 Using point density");
    const Json colors = layer_colors(frame, state);
    Json layer = heatmap_layer(state, colors);
    layer["threshold"] = std::max(0.01, std::min(0.95, (105.0 - resolution) / 100.0));
    layer["aggregation"] = "SUM";
    layer["pickable"] = false;
    // The layer colours each place by its weighted count of points relative
    // to the densest place in view: the key counts points at the view the
    // map opens at (the page recounts them as the view changes).
    const double radius_pixels = layer["radiusPixels"].get<double>();
    const double intensity = layer["intensity"].get<double>();
    const double threshold = layer["threshold"].get<double>();
    const MapDensityPeak peak = _map_density_peak(longitudes, latitudes, radius_pixels,
                                                  _map_opening_zoom(longitudes, latitudes),
                                                  _map_half_faded_share(threshold, intensity), weights);
    // The layer fades places under the threshold's share of the densest
    // one: points that lie there are all but unseen, and the key says so.
    if (peak.under > 0) {
        log_warning(state, "Heatmap map: " + _map_fade_note(peak, radius_pixels, intensity, threshold) +
                               " at the opening view; the layer fades out places under " +
                               format_fixed_trimmed(100.0 * threshold, 1) +
                               " % of the densest one's count, and a higher resolution (up to 104) fades less");
    }
    const std::optional<std::string> legend =
        _deckgl_density_legend_html(colors, radius_pixels, peak, intensity, threshold);
    layer["description"] = legend ? Json(*legend) : Json(nullptr);
    if (weights.empty()) weights.assign(longitudes.size(), 1.0);
    layer["data"] = layer_data(state, std::move(longitudes), std::move(latitudes), std::move(weights));
    return {std::move(layer), std::string(KIND_MAP), nullptr, nullptr};
}

// Colour values: `weights` are the places' weights on the colour domain
// (kWeightFloor to 1); `counts`, where given, how many points each place
// stands for (its weight their mean), read by the page's heat layer.
ConstructionResult variable_layer(std::vector<double> longitudes, std::vector<double> latitudes,
                                  std::vector<double> weights, std::vector<double> counts, const VizFrame& frame,
                                  State& state) {
    const Json colors = layer_colors(frame, state);
    Json layer = heatmap_layer(state, colors);
    const bool counted = !counts.empty();
    layer["data"] = layer_data(state, std::move(longitudes), std::move(latitudes), std::move(weights), std::move(counts));
    if (counted) layer["getCount"] = "@@=" + std::string(deck::PlaceColumns::kCountKey);
    layer["threshold"] = 0;
    layer["aggregation"] = "MEAN";
    layer["colorDomain"] = Json::array({kWeightFloor, 1});
    layer["pickable"] = false;
    attach_legend(layer, frame, colors);
    return {std::move(layer), std::string(KIND_MAP), nullptr, nullptr};
}

}  // namespace

ConstructionResult process_unigrid_deckgl(const VizFrame& frame, State& state) {
    const std::size_t n = frame.x.size();
    if (frame.y.size() != n || (frame.color.size() != 0 && frame.color.size() != n))
        throw ValueError("the value lists of the frame differ in length");
    std::vector<double> xs = frame.x.to_numeric();
    std::vector<double> ys = frame.y.to_numeric();
    std::vector<double> cs =
        frame.color.size() == 0 ? std::vector<double>(n, std::nan("")) : frame.color.to_numeric();
    // A position that is not a pair of finite numbers cannot be drawn.
    const auto placed = [&](std::size_t row) { return std::isfinite(xs[row]) && std::isfinite(ys[row]); };
    std::size_t unplaced = 0;
    // No colour data: every placed point's value missing, or every one 0.
    bool all_missing = true, all_zero = true;
    for (std::size_t row = 0; row < n; ++row) {
        if (!placed(row)) {
            ++unplaced;
            continue;
        }
        const double c = cs[row];
        if (std::isfinite(c)) all_missing = false;
        if (!(std::isfinite(c) && c == 0.0)) all_zero = false;
    }
    if (unplaced > 0) {
        log_message(state, "DeckGL Heatmap: " + std::to_string(unplaced) +
                               " points without a finite position were left out of the heatmap.");
    }
    const bool no_color = all_missing || all_zero;
    const double resolution = stored_setting(state, "unigrid.resolution", RESOLUTION_MIN, RESOLUTION_MAX)
                                  .value_or(DEFAULT_RESOLUTION);
    if (no_color && n - unplaced > MAX_MAP_POINTS) {
        // A density of every point: the points gathered into places that
        // weigh their counts, on cells fine enough that the layer's kernel
        // sums the same density.
        cs = {};
        WeightedPlaces places = _map_weighted_places(xs, ys, MAX_MAP_POINTS);
        xs = {};
        ys = {};
        const double opening = _map_opening_zoom(places.longitudes, places.latitudes);
        const double pixels = places.cell * 512.0 * std::exp2(opening);
        const std::string said = "Heatmap map: " + std::to_string(n - unplaced) + " points, more than the " +
                                 std::to_string(MAX_MAP_POINTS) + " places a heat map layer draws; each of its " +
                                 std::to_string(places.weights.size()) +
                                 " places stands for the points of a cell " +
                                 _format_compact_number(places.cell * kEquatorMetres) +
                                 " m wide at the equator (" + format_fixed_trimmed(pixels, 3) +
                                 " px at the opening view), at their mean place, and weighs their count";
        // Cells a pixel or more wide at the opening view draw another
        // density than the points' there.
        if (pixels >= 1.0) {
            log_warning(state, said + ": the density is drawn from cells that the view can tell apart");
        } else {
            log_message(state, said);
        }
        return density_layer(std::move(places.longitudes), std::move(places.latitudes), std::move(places.weights),
                             frame, state, resolution);
    }
    if (no_color) {
        std::vector<std::size_t> rows;
        rows.reserve(std::min(n - unplaced, MAX_MAP_POINTS));
        for (std::size_t row = 0; row < n; ++row) {
            if (placed(row)) rows.push_back(row);
        }
        std::vector<double> longitudes, latitudes;
        longitudes.reserve(rows.size());
        latitudes.reserve(rows.size());
        for (const std::size_t row : rows) {
            longitudes.push_back(xs[row]);
            latitudes.push_back(ys[row]);
        }
        return density_layer(std::move(longitudes), std::move(latitudes), {}, frame, state, resolution);
    }
    // Colour values. A point without one has no weight to average: it is
    // left out rather than handed to the map as NaN. Weights run over the
    // data's own span: the lowest value weighs the floor, the highest 1,
    // whatever range the legend declares (a wider declared range would only
    // dim the map).
    const auto valued = [&](std::size_t row) { return placed(row) && std::isfinite(cs[row]); };
    double cmin = INFINITY;
    double cmax = -INFINITY;
    std::size_t kept = 0;
    for (std::size_t row = 0; row < n; ++row) {
        if (!valued(row)) continue;
        ++kept;
        cmin = std::min(cmin, cs[row]);
        cmax = std::max(cmax, cs[row]);
    }
    if (const std::size_t dropped = n - unplaced - kept; dropped > 0) {
        log_message(state, "DeckGL Heatmap: " + std::to_string(dropped) +
                               " points without a colour value were left out of the heatmap.");
    }
    // The lowest value weighs the colour domain's floor, not 0: a weight of
    // 0 draws nothing, and the place would vanish. Halves keep the
    // differences finite for values up to the largest double.
    const auto weight_of = [&](double v) {
        const double t = cmax > cmin ? std::clamp((v / 2.0 - cmin / 2.0) / (cmax / 2.0 - cmin / 2.0), 0.0, 1.0) : 0.5;
        return kWeightFloor + (1.0 - kWeightFloor) * t;
    };
    if (kept <= MAX_MAP_POINTS) {
        std::vector<double> longitudes, latitudes, weights;
        longitudes.reserve(kept);
        latitudes.reserve(kept);
        weights.reserve(kept);
        for (std::size_t row = 0; row < n; ++row) {
            if (!valued(row)) continue;
            longitudes.push_back(xs[row]);
            latitudes.push_back(ys[row]);
            weights.push_back(weight_of(cs[row]));
        }
        return variable_layer(std::move(longitudes), std::move(latitudes), std::move(weights), {}, frame, state);
    }
    // Past the bound, the points gathered into places as for a density,
    // each carrying its points' mean weight and their count: the layer's
    // mean at a pixel, each place's weight and kernel weighed by its count,
    // is the mean over every point. (Each point's cell and weight taken
    // straight from the columns.)
    std::vector<KeyedValue> items;
    items.reserve(kept);
    for (std::size_t row = 0; row < n; ++row) {
        if (valued(row)) items.push_back({finest_cell(xs[row], ys[row]), weight_of(cs[row])});
    }
    cs = {};
    xs = {};
    ys = {};
    WeightedPlaces places = valued_places(std::move(items), MAX_MAP_POINTS);
    const double opening = _map_opening_zoom(places.longitudes, places.latitudes);
    const double pixels = places.cell * 512.0 * std::exp2(opening);
    log_page_note(state, "Heatmap map: " + std::to_string(kept) + " points with a value, more than the " +
                           std::to_string(MAX_MAP_POINTS) + " places a heat map layer draws; the colours are means " +
                           "over every point: each of the " + std::to_string(places.weights.size()) +
                           " places stands for the points of a cell " +
                           _format_compact_number(places.cell * kEquatorMetres) + " m wide at the equator (" +
                           format_fixed_trimmed(pixels, 3) + " px at the opening view), at their mean place, " +
                           "with their mean value, and weighs their count");
    return variable_layer(std::move(places.longitudes), std::move(places.latitudes), std::move(places.values),
                          std::move(places.weights), frame, state);
}

}  // namespace vexo::builder::construction::latticeglyph
