/*
 * Produces a palette's colours and maps numbers onto them. The colours come from control points,
 * from the palette's own hex texts or, by name, from the registries; get_values_unlocked picks the
 * source and keeps the list in _resolved_values. sample turns either form into n colours, and
 * gradient_stops and map_values build on it. resolve_mutex_ guards the control points and the kept
 * list: the methods ending in _unlocked take no lock and rely on the caller holding it, while the
 * locking methods must not be called with it held.
 */
#include "vexo/models/color.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::models {

VEXO_RECORD_IMPL(ColorPalette, VEXO_ALL_FIELDS_ColorPalette)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A channel value in 0..1 as a byte: times 255, rounded half to even,
// clamped to 0..255.
std::int64_t component_to_byte(double v) {
    // For example, 0.5 gives 127.5, which rounds to the even 128, and 1.2 gives 306, which is
    // clamped to 255.
    const double rounded = round_half_even(v * 255.0);
    // Tested before the clamp, which would let NaN through to the cast, where converting it to an
    // integer is undefined.
    if (std::isnan(rounded)) throw ValueError("a missing value (NaN) is not a whole number");
    return static_cast<std::int64_t>(std::clamp(rounded, 0.0, 255.0));
}

// A channel value already on the 0..255 scale, rounded half to even and
// clamped.
std::int64_t channel_to_byte(double v) {
    const double rounded = round_half_even(v);
    if (std::isnan(rounded)) throw ValueError("a missing value (NaN) is not a whole number");
    return static_cast<std::int64_t>(std::clamp(rounded, 0.0, 255.0));
}

// Piecewise-linear interpolation of the points (xs[j], ys[j]), held flat at
// the first and last ordinate beyond the end points. NaN for a NaN x.
double interpolate(double x, const std::vector<double>& xs, const std::vector<double>& ys) {
    // Needs at least one point and as many ordinates as positions. NaN is caught first because it
    // fails every comparison below and would come out as the last ordinate.
    if (std::isnan(x)) return kNaN;
    const std::size_t k = xs.size();
    if (x <= xs.front()) return ys.front();
    if (x >= xs.back()) return ys.back();
    for (std::size_t j = 0; j + 1 < k; ++j) {
        // The interval is open on the right, so its width is never zero in the division. Two inner
        // points at the same position make a jump: with positions 0, 0.5, 0.5, 1, an x of 0.5
        // takes the third ordinate.
        if (xs[j] <= x && x < xs[j + 1]) {
            const double slope = (ys[j + 1] - ys[j]) / (xs[j + 1] - xs[j]);
            return slope * (x - xs[j]) + ys[j];
        }
    }
    return ys.back();  // only for points out of increasing order
}

}  // namespace

// ---- copying ---------------------------------------------------------------

#define VEXO_COLOR_PALETTE_COPY_FIELD_(T, name, def, desc, ...) this->name = other.name;

// Locks the source, since another thread may be resolving its colours meanwhile. The copy has its
// own mutex and shares the resolved list through the pointer, so the colours themselves are not
// duplicated.
ColorPalette::ColorPalette(const ColorPalette& other) : VexoBaseModel(other) {
    const std::scoped_lock lock(other.resolve_mutex_);
    VEXO_ALL_FIELDS_ColorPalette(VEXO_COLOR_PALETTE_COPY_FIELD_);
    _resolved_values = other._resolved_values;
}

ColorPalette& ColorPalette::operator=(const ColorPalette& other) {
    // Needed for more than speed: the lock below would otherwise be asked to take the same mutex
    // twice.
    if (this == &other) return *this;
    // Taking both mutexes in one scoped_lock avoids a deadlock when two threads assign a pair of
    // palettes to each other in opposite directions.
    const std::scoped_lock lock(resolve_mutex_, other.resolve_mutex_);
    VexoBaseModel::operator=(other);
    VEXO_ALL_FIELDS_ColorPalette(VEXO_COLOR_PALETTE_COPY_FIELD_);
    _resolved_values = other._resolved_values;
    return *this;
}

#undef VEXO_COLOR_PALETTE_COPY_FIELD_

ColorPalette::~ColorPalette() = default;

// ---- control points ----------------------------------------------------------

bool ColorPalette::is_control_point_unlocked() const {
    return color_control_points.has_value() && !color_control_points->empty();
}

bool ColorPalette::is_control_point() const {
    const std::scoped_lock lock(resolve_mutex_);
    return is_control_point_unlocked();
}

bool ColorPalette::is_absolute_control_points() const {
    return is_control_point();
}

// Looks up the palette's name and overwrites its control points, gradient opacity and shading with
// the preset's. From then on the palette counts as a control-point palette if the preset has
// colour points; true only says that the name was found.
bool ColorPalette::resolve_control_point_registry_unlocked() {
    const auto& registry = palettes::control_point_registry();
    const auto it = registry.find(name);
    if (it == registry.end()) return false;
    const ControlPointPreset& preset = it->second;
    color_control_points = preset.color_points;
    opacity_control_points = preset.opacity_points;
    gradient_opacity = preset.gradient_opacity;
    shading = preset.shading;
    return true;
}

bool ColorPalette::_resolve_control_point_registry() {
    const std::scoped_lock lock(resolve_mutex_);
    return resolve_control_point_registry_unlocked();
}

// The caller holds resolve_mutex_. A palette without colour points gives an empty list even for a
// negative n; the exception is for palettes that have them.
ColorList ColorPalette::sample_control_points_unlocked(std::int64_t n) const {
    if (!is_control_point_unlocked()) return {};
    if (n < 0) throw ValueError(fmt::format("Number of samples, {}, must be non-negative.", n));
    if (n == 0) return {};
    const auto& colour_points = *color_control_points;
    const bool has_opacity = opacity_control_points.has_value() && !opacity_control_points->empty();

    // The range: first and last stored colour points, widened by the first
    // and last opacity points.
    double lo = colour_points.front().value;
    double hi = colour_points.back().value;
    if (has_opacity) {
        const double first_opacity = opacity_control_points->front().value;
        const double last_opacity = opacity_control_points->back().value;
        // Opacity points can widen the range but not narrow it: colours over 0 to 1 with opacities
        // over -1 to 2 are sampled from -1 to 2, and the end colours are held flat outside 0 to 1.
        if (first_opacity < lo) lo = first_opacity;
        if (last_opacity > hi) hi = last_opacity;
    }

    std::vector<double> xs;
    std::vector<double> reds;
    std::vector<double> greens;
    std::vector<double> blues;
    for (const auto& point : colour_points) {
        xs.push_back(point.value);
        reds.push_back(point.r);
        greens.push_back(point.g);
        blues.push_back(point.b);
    }
    std::vector<double> opacity_xs;
    std::vector<double> opacities;
    if (has_opacity) {
        for (const auto& point : *opacity_control_points) {
            opacity_xs.push_back(point.value);
            opacities.push_back(point.opacity);
        }
    }

    const auto count = static_cast<std::size_t>(n);
    // Three samples over 0 to 10 have a step of 5 and fall on 0, 5 and 10; a single sample falls
    // on the lower end.
    const double step = count > 1 ? (hi - lo) / static_cast<double>(count - 1) : 0.0;
    ColorList out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The last sample takes hi itself, because adding up rounded steps could land just beside
        // it.
        const double x = (count > 1 && i == count - 1) ? hi : lo + static_cast<double>(i) * step;
        const double opacity = has_opacity ? interpolate(x, opacity_xs, opacities) : 1.0;
        out.push_back(Color({.r = component_to_byte(interpolate(x, xs, reds)),
                             .g = component_to_byte(interpolate(x, xs, greens)),
                             .b = component_to_byte(interpolate(x, xs, blues)),
                             .a = component_to_byte(opacity)}));
    }
    return out;
}

ColorList ColorPalette::_sample_control_points(std::int64_t n) const {
    const std::scoped_lock lock(resolve_mutex_);
    return sample_control_points_unlocked(n);
}

// ---- base colours and sampling -------------------------------------------------

ColorListPtr ColorPalette::get_values_unlocked() {
    // The caller holds resolve_mutex_. The sources are tried in the order hex texts, colour
    // registry, control-point registry, and the first that gives colours is kept for later calls.
    // The result is never null; a palette without colours gives an empty list.
    if (_resolved_values) return _resolved_values;

    if (!colors.empty()) {
        // Filled apart from the member, so an exception while parsing a text leaves nothing
        // half-built in _resolved_values.
        auto parsed = std::make_shared<ColorList>();
        parsed->reserve(colors.size());
        for (const auto& text : colors) parsed->push_back(Color::from_hex(text));
        _resolved_values = std::move(parsed);
        return _resolved_values;
    }

    if (name == ColorPaletteName::UNDEFINED || name == ColorPaletteName::CUSTOM) {
        // The empty list is not kept, so a later call looks again, for instance after the palette
        // has been given a name or colours.
        return std::make_shared<const ColorList>();
    }

    const auto& registry = palettes::palette_registry();
    if (const auto it = registry.find(name); it != registry.end() && it->second.colors) {
        _resolved_values = it->second.colors;  // the registry's own list, shared
        return _resolved_values;
    }

    if (resolve_control_point_registry_unlocked()) {
        // The palette now has the preset's colour points; sample them
        // directly (what sample(256) would do) so that a preset without
        // colour points cannot send us back here.
        ColorList sampled = sample_control_points_unlocked(256);
        // A preset may be found and still have no colour points, in which case the palette ends up
        // with the empty list below.
        if (!sampled.empty()) {
            _resolved_values = std::make_shared<const ColorList>(std::move(sampled));
            return _resolved_values;
        }
    }

    return std::make_shared<const ColorList>();
}

ColorListPtr ColorPalette::getValues() {
    const std::scoped_lock lock(resolve_mutex_);
    return get_values_unlocked();
}

ColorListPtr ColorPalette::resolved_values() const {
    const std::scoped_lock lock(resolve_mutex_);
    return _resolved_values;
}

std::int64_t ColorPalette::getPaletteSize() {
    // The colours actually found decide the size; the declared size counts only when there are
    // none.
    const ColorListPtr values = getValues();
    if (!values->empty()) return static_cast<std::int64_t>(values->size());
    if (const auto declared = size.get()) return *declared;
    return 0;
}

ColorList ColorPalette::sample(std::optional<std::int64_t> n) {
    if (!n || *n <= 0) return {};
    ColorListPtr base;
    {
        // The test for control points and the fetching of base colours share one lock, so no other
        // thread can resolve the palette between them. The pointer keeps the list alive after the
        // lock ends, and the interpolation runs without it.
        const std::scoped_lock lock(resolve_mutex_);
        if (is_control_point_unlocked()) return sample_control_points_unlocked(*n);
        base = get_values_unlocked();
    }
    if (base->empty()) return {};
    return _interp_sampled(*base, *n);
}

bool ColorPalette::is_qualitative() {
    const std::scoped_lock lock(resolve_mutex_);
    if (is_control_point_unlocked()) return false;
    // The palette's own hex texts make its own type decide. Without them, a registry entry that
    // has colours overrides the type with its category.
    if (colors.empty()) {
        const auto& registry = palettes::palette_registry();
        if (const auto it = registry.find(name); it != registry.end() && it->second.colors)
            return it->second.category == ColorPaletteCategory::QUALITATIVE;
    }
    return type == ColorPaletteCategory::QUALITATIVE;
}

ColorList ColorPalette::category_colors(std::int64_t n) {
    if (n <= 0) return {};
    // Other palettes are spread over their whole range instead of being cycled through.
    if (!is_qualitative()) return sample(n);
    const ColorListPtr base = getValues();
    if (base->empty()) return {};
    ColorList out;
    out.reserve(static_cast<std::size_t>(n));
    // Past the end the colours start over: with three base colours and n = 5, the categories take
    // colours 0, 1, 2, 0, 1.
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) out.push_back((*base)[i % base->size()]);
    return out;
}

ColorList ColorPalette::_interp_sampled(const ColorList& source, std::int64_t n) {
    if (n <= 0 || source.empty()) return {};
    const auto count = static_cast<std::size_t>(n);
    const std::size_t m = source.size();
    // These two cases also keep the divisions by m - 1 and count - 1 below from dividing by zero.
    if (count == 1) return {source.front()};
    if (m == 1) return ColorList(count, source.front());
    if (count == m) return source;

    // Source and target positions: j * (1 / (m - 1)), the last exactly 1.0.
    std::vector<double> positions(m);
    const double source_step = 1.0 / static_cast<double>(m - 1);
    for (std::size_t j = 0; j < m; ++j) positions[j] = static_cast<double>(j) * source_step;
    // Set outright because the product may miss 1.0 by rounding, and the last target, also exactly
    // 1.0, has to meet it.
    positions[m - 1] = 1.0;
    const double target_step = 1.0 / static_cast<double>(count - 1);

    auto channel = [&](std::size_t j, std::size_t c) {
        return static_cast<double>(source[j].getRGBAValues()[c]);
    };

    ColorList out;
    out.reserve(count);
    // The targets only grow, so j moves forward and never back, and one pass over the source
    // serves all of them.
    std::size_t j = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = i == count - 1 ? 1.0 : static_cast<double>(i) * target_step;
        while (j + 1 < m && positions[j + 1] <= x) ++j;
        std::array<std::int64_t, 4> rgba{};
        for (std::size_t c = 0; c < 4; ++c) {
            double value = channel(j, c);
            // At a source position the colour is taken as it is. This also covers the last target,
            // where j is the last index and j + 1 would lie outside the source. Between two reds
            // of 0 and 255, a target at 0.5 gives 127.5, stored as 128.
            if (positions[j] != x) {
                const double slope = (channel(j + 1, c) - value) / (positions[j + 1] - positions[j]);
                value = value + slope * (x - positions[j]);
            }
            rgba[c] = channel_to_byte(value);
        }
        out.push_back(Color({.r = rgba[0], .g = rgba[1], .b = rgba[2], .a = rgba[3]}));
    }
    return out;
}

std::vector<ColorStop> ColorPalette::gradient_stops(std::int64_t n) {
    if (n <= 0) return {};
    const ColorList colours = sample(n);
    if (colours.empty()) return {};
    // A single stop sits at 0, since n - 1 would be a zero divisor below.
    if (n == 1) return {{0.0, colours.front()}};
    std::vector<ColorStop> out;
    out.reserve(colours.size());
    // Offsets run evenly from 0 to 1: n = 5 gives 0, 0.25, 0.5, 0.75 and 1.
    const auto last = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < colours.size(); ++i)
        out.emplace_back(static_cast<double>(i) / last, colours[i]);
    return out;
}

// Stops of a control-point palette keep their stored positions, which need not lie within 0 to 1;
// base colours have no positions and are placed evenly from 0 to 1.
std::vector<ColorStop> ColorPalette::control_points() {
    ColorListPtr base;
    {
        const std::scoped_lock lock(resolve_mutex_);
        if (is_control_point_unlocked()) {
            std::vector<ColorStop> out;
            out.reserve(color_control_points->size());
            for (const auto& point : *color_control_points) {
                // Opacity of the last opacity point at exactly this value; no interpolation.
                double opacity = 1.0;
                if (opacity_control_points) {
                    for (const auto& o : *opacity_control_points) {
                        if (o.value == point.value) opacity = o.opacity;
                    }
                }
                out.emplace_back(point.value, Color({.r = component_to_byte(point.r),
                                                     .g = component_to_byte(point.g),
                                                     .b = component_to_byte(point.b),
                                                     .a = component_to_byte(opacity)}));
            }
            return out;
        }
        base = get_values_unlocked();
    }
    const std::size_t m = base->size();
    if (m == 0) return {};
    if (m == 1) return {{0.0, base->front()}};
    std::vector<ColorStop> out;
    out.reserve(m);
    const auto last = static_cast<double>(m - 1);
    for (std::size_t i = 0; i < m; ++i) out.emplace_back(static_cast<double>(i) / last, (*base)[i]);
    return out;
}

// ---- mapping values to colours ---------------------------------------------------

std::vector<RGBARow> ColorPalette::map_values(std::span<const double> values,
                                              const MapValuesOptions& options) {
    // Samples the palette once into a table of rows, then picks a row for each value by its place
    // between the bounds. The result has one row per value, in input order.
    const std::size_t count = values.size();
    if (count == 0) return {};

    // Bounds from the values where not given, NaN ignored (NaN when all are NaN).
    auto bound = [&](bool lower) {
        double out = kNaN;
        for (const double v : values) {
            if (std::isnan(v)) continue;
            // The first number replaces the NaN start, and later ones replace it only when they
            // lie further out.
            if (std::isnan(out) || (lower ? v < out : v > out)) out = v;
        }
        return out;
    };
    const double vmin = options.vmin ? *options.vmin : bound(true);
    const double vmax = options.vmax ? *options.vmax : bound(false);
    double span = vmax - vmin;
    // Covers equal and reversed bounds. If all values are 7 and no bounds are given, each
    // difference is 0 and each value gets the first colour.
    if (span <= 0.0) span = 1.0;  // a NaN span stays NaN

    const std::int64_t n_colors = std::max<std::int64_t>(options.n_colors, 1);
    const ColorList colours = sample(n_colors);
    // Without colours each value becomes transparent black, and since this returns before the
    // alpha option is read, it stays transparent.
    if (colours.empty()) return std::vector<RGBARow>(count, RGBARow{0, 0, 0, 0});

    std::vector<RGBARow> table;
    table.reserve(colours.size());
    for (const auto& colour : colours) {
        table.push_back({static_cast<std::uint8_t>(colour.r), static_cast<std::uint8_t>(colour.g),
                         static_cast<std::uint8_t>(colour.b), static_cast<std::uint8_t>(colour.a)});
    }

    const auto top = static_cast<double>(table.size() - 1);
    std::vector<RGBARow> out;
    out.reserve(count);
    for (const double v : values) {
        // Cut down to a whole row, not rounded: with 256 rows and bounds 0 and 1, a value of 0.5
        // lies at 127.5 and takes row 127, and the last row is reached only from the upper bound
        // on.
        const double position = (v - vmin) / span * top;
        std::size_t row = 0;
        // The clamp comes before the cast because a negative or huge double has no defined
        // conversion to an index. Values outside the bounds thus take the end colours, and NaN
        // keeps row 0.
        if (!std::isnan(position)) row = static_cast<std::size_t>(std::clamp(position, 0.0, top));
        out.push_back(table[row]);
    }

    if (options.alpha) {
        if (std::isnan(*options.alpha)) throw ValueError("a missing value (NaN) is not a whole number");
        // The option is on the 0 to 255 scale and loses its fraction, so 127.9 becomes 127. It
        // replaces the alpha of the palette's colours in every row.
        const auto alpha = static_cast<std::uint8_t>(std::clamp(*options.alpha, 0.0, 255.0));
        for (auto& row : out) row[3] = alpha;
    }
    return out;
}

Color::RGBA ColorPalette::map_value(double value, std::optional<double> vmin, std::optional<double> vmax,
                                    const MapValueOptions& options) {
    // Runs a batch of one, which yields exactly one row. With neither bound given, both equal the
    // value itself, so the first colour comes back; with only a lower vmin given, the value is its
    // own upper bound and takes the last.
    const std::vector<RGBARow> rows =
        map_values(std::span<const double>(&value, 1),
                   {.vmin = vmin, .vmax = vmax, .n_colors = options.n_colors, .alpha = options.alpha});
    const RGBARow& row = rows.front();
    return {row[0], row[1], row[2], row[3]};
}

}  // namespace vexo::models
