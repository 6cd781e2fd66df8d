#include "vexo/models/category_spread.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace vexo::models {

namespace {

using Lab = std::array<double, 3>;

// Made colours stop once the best one left would lie closer than this to a
// colour already taken: past it the eye no longer tells them apart.
constexpr double kTellApart = 12.0;

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double lab_f(double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3.0 * d * d) + 4.0 / 29.0;
}

Lab to_lab(std::int64_t r8, std::int64_t g8, std::int64_t b8) {
    const double r = linear(static_cast<double>(r8) / 255.0);
    const double g = linear(static_cast<double>(g8) / 255.0);
    const double b = linear(static_cast<double>(b8) / 255.0);
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const double fy = lab_f(y);
    return {116.0 * fy - 16.0, 500.0 * (lab_f(x) - fy), 200.0 * (fy - lab_f(z))};
}

Lab to_lab(const Color& c) {
    const auto rgba = c.getRGBAValues();
    return to_lab(rgba[0], rgba[1], rgba[2]);
}

double distance(const Lab& p, const Lab& q) {
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

double chroma(const Lab& p) { return std::hypot(p[1], p[2]); }

// The colours new ones are chosen from: an sRGB lattice of 18 steps a
// channel, without the very dark and the very light, which read as text
// or background on some theme.
const std::vector<std::pair<Color, Lab>>& candidates() {
    static const std::vector<std::pair<Color, Lab>> table = [] {
        std::vector<std::pair<Color, Lab>> out;
        for (std::int64_t r = 0; r <= 255; r += 15) {
            for (std::int64_t g = 0; g <= 255; g += 15) {
                for (std::int64_t b = 0; b <= 255; b += 15) {
                    const Lab lab = to_lab(r, g, b);
                    if (lab[0] < 35.0 || lab[0] > 88.0) continue;
                    out.emplace_back(Color(r, g, b), lab);
                }
            }
        }
        return out;
    }();
    return table;
}

}  // namespace

double color_difference(const Color& x, const Color& y) { return distance(to_lab(x), to_lab(y)); }

CategorySpread spread_category_colors(const ColorList& base, std::int64_t n) {
    CategorySpread out;
    if (n <= 0 || base.empty()) return out;
    const auto wanted = static_cast<std::size_t>(n);
    const std::size_t limit = std::min(wanted, kMaxDistinctCategoryColors);

    // The palette's own colours, in its own order, as many as it has.
    ColorList distinct(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(std::min(limit, base.size())));
    std::vector<Lab> taken;
    taken.reserve(distinct.size());
    for (const Color& c : distinct) taken.push_back(to_lab(c));
    out.palette_distinct = distinct.size();

    if (distinct.size() < limit) {
        // Farthest-point choice: each new colour is the candidate farthest
        // from every colour taken so far, so neighbours differ as much as
        // the colours left allow. The candidates as muted and as light as
        // the palette's own come first (a vintage palette is extended with
        // muted colours, not with pure blue and green); the rest of the
        // lattice only once those no longer differ enough.
        const auto& pool = candidates();
        double most_chroma = 0.0, darkest = 100.0, lightest = 0.0;
        for (const Lab& t : taken) {
            most_chroma = std::max(most_chroma, chroma(t));
            darkest = std::min(darkest, t[0]);
            lightest = std::max(lightest, t[0]);
        }
        const auto like_the_palette = [&](const Lab& lab) {
            return chroma(lab) <= most_chroma + 5.0 && lab[0] >= darkest - 8.0 && lab[0] <= lightest + 8.0;
        };
        std::vector<double> nearest(pool.size(), std::numeric_limits<double>::infinity());
        for (std::size_t c = 0; c < pool.size(); ++c) {
            for (const Lab& t : taken) nearest[c] = std::min(nearest[c], distance(pool[c].second, t));
        }
        for (const bool muted : {true, false}) {
            while (distinct.size() < limit) {
                std::size_t best = pool.size();
                for (std::size_t c = 0; c < pool.size(); ++c) {
                    if (muted && !like_the_palette(pool[c].second)) continue;
                    if (best == pool.size() || nearest[c] > nearest[best]) best = c;
                }
                if (best == pool.size() || nearest[best] < kTellApart) break;
                const auto& [colour, lab] = pool[best];
                distinct.push_back(Color(colour.r, colour.g, colour.b, base.front().a));
                for (std::size_t c = 0; c < pool.size(); ++c)
                    nearest[c] = std::min(nearest[c], distance(pool[c].second, lab));
            }
        }
    }
    out.distinct = distinct.size();
    out.colors.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) out.colors.push_back(distinct[i % distinct.size()]);
    return out;
}

std::string category_spread_note(const std::string& palette, const CategorySpread& spread, std::int64_t n) {
    if (n <= 0 || static_cast<std::size_t>(n) <= spread.palette_distinct) return {};
    std::string note = fmt::format("Colour palette {} gives {} distinct colours for {} categories", palette,
                                   spread.palette_distinct, n);
    if (spread.distinct > spread.palette_distinct) {
        const std::size_t added = spread.distinct - spread.palette_distinct;
        note += added == 1 ? std::string(": 1 more colour, made to differ most from those taken, was added")
                           : fmt::format(": {} more colours, each made to differ most from those taken, were added",
                                         added);
    }
    if (static_cast<std::size_t>(n) > spread.distinct) {
        note += fmt::format("; past {} colours categories can no longer be told apart by colour, so the "
                            "colours repeat from the first (filter the categories, or group the small ones)",
                            spread.distinct);
    }
    return note + ".";
}

namespace {
thread_local CategoryNoteScope* innermost_scope = nullptr;
}  // namespace

CategoryNoteScope::CategoryNoteScope() : outer_(innermost_scope) { innermost_scope = this; }

CategoryNoteScope::~CategoryNoteScope() { innermost_scope = outer_; }

void CategoryNoteScope::add(std::string note) {
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(std::move(note));
}

std::vector<std::string> CategoryNoteScope::take() { return std::exchange(notes_, {}); }

void note_category_spread(std::string note) {
    if (innermost_scope != nullptr && !note.empty()) innermost_scope->add(std::move(note));
}

}  // namespace vexo::models
