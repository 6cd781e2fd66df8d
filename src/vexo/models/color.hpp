// The colour model: colour palettes and how they turn into colours.
//
// A ColorPalette names its colours in one of three ways: custom hexadecimal
// texts (`colors`), a named preset (`name`, looked up in the palette
// registry), or control points (colour and opacity points at data values, as
// volume renderings use them; a preset name without a palette-registry entry
// brings them from the control-point registry). The base colours are
// resolved once and cached; sampling, gradient stops, listings and the
// mapping of values to colours work on them.
//
// Threads: the first resolution of a palette's colours writes the palette
// (its cache and, for control-point presets, its four control-point fields).
// Each palette holds its own lock, and every operation below that resolves
// or reads what resolution writes takes it, so the same palette may be used
// from several threads at once. Direct access to the public fields is not
// covered by the lock. Copies get a lock of their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vexo/export/color.h"
#include "vexo/models/base.hpp"
#include "vexo/models/color_value.hpp"
#include "vexo/models/enums.hpp"
#include "vexo/models/types.hpp"
#include "vexo/palettes/presets.hpp"

namespace vexo::models {

// A list of colours, position 0 first. Base colours are handed out as a
// shared, read-only list: for a preset palette it is the registry's own list.
using ColorList = palettes::ColorList;
using ColorListPtr = std::shared_ptr<const ColorList>;

// A (position, colour) pair of a gradient or a listing.
using ColorStop = std::pair<double, Color>;

// One mapped colour: r, g, b, a bytes.
using RGBARow = std::array<std::uint8_t, 4>;

// Keyword arguments of ColorPalette::map_values.
struct MapValuesOptions {
    // Bounds of the value range; an unset bound is taken from the values
    // (NaN ignored).
    std::optional<double> vmin = std::nullopt;
    std::optional<double> vmax = std::nullopt;
    // Number of colours sampled from the palette (at least 1 is used).
    std::int64_t n_colors = 256;
    // Replaces every row's alpha when set (clamped to 0..255, then truncated).
    std::optional<double> alpha = 255.0;
};

// Keyword arguments of ColorPalette::map_value.
struct MapValueOptions {
    std::int64_t n_colors = 256;
    std::optional<double> alpha = 255.0;
};

// clang-format off
#define VEXO_FIELDS_ColorPalette(F)                                                                     \
    F(std::int64_t, id, 0, "Palette identifier (positive integer)", .required = true, .ge = 1,         \
      .xml = {.name = "id", .required = true})                                                         \
    F(ColorPaletteName, name, ColorPaletteName::UNDEFINED, "Named preset palette", .xml = {"name"})    \
    F(ColorPaletteCategory, type, ColorPaletteCategory::UNDEFINED, "Palette category",                 \
      .xml = {"type"})                                                                                 \
    F(UndefinableInteger, size, "UNDEFINED", "Number of colors", .xml = {"size"})              \
    F(UndefinableBoolean, flipped, "UNDEFINED", "Reverse palette orientation",                         \
      .xml = {"flipped", XmlForm::FlagUpper})                                                          \
    F(std::vector<std::string>, colors, {}, "Custom color hex values")                                 \
    F(std::optional<std::vector<RGBControlPoint>>, color_control_points, std::nullopt, "")             \
    F(std::optional<std::vector<OpacityControlPoint>>, opacity_control_points, std::nullopt, "")       \
    F(std::optional<std::vector<GradientOpacityPoint>>, gradient_opacity, std::nullopt, "")            \
    F(std::optional<ShadingParams>, shading, std::nullopt, "")
#define VEXO_ALL_FIELDS_ColorPalette(F) VEXO_FIELDS_ColorPalette(F)
// clang-format on

// A colour palette of a specification: custom colours, a named preset or
// control points. Only is_qualitative (and so category_colors) reads
// `type`; none reads `flipped`: colours always come out in their stored
// order.
class VEXO_COLOR_EXPORT ColorPalette : public VexoBaseModel {
    VEXO_RECORD(ColorPalette, VEXO_FIELDS_ColorPalette, VEXO_ALL_FIELDS_ColorPalette, VEXO_COLOR_EXPORT)
public:
    // A copy holds the same fields and cache as the source (read under the
    // source's lock) and a lock of its own.
    ColorPalette(const ColorPalette& other);
    ColorPalette& operator=(const ColorPalette& other);
    ~ColorPalette() override;

    // ---- control points ---------------------------------------------------

    // True when `color_control_points` holds at least one point (opacity
    // points alone do not count).
    [[nodiscard]] bool is_control_point() const;
    // The value of is_control_point: true means control_points() yields the
    // points' own values as positions, false normalised positions in 0..1.
    [[nodiscard]] bool is_absolute_control_points() const;
    // Looks `name` up in the control-point registry. With an entry, replaces
    // the four control-point fields by the preset's (gradient opacity and
    // shading become none where the preset has none) and returns true;
    // otherwise returns false and changes nothing. The fields are copies of
    // the registry's points.
    VEXO_COLOR_TESTED bool _resolve_control_point_registry();
    // n colours sampled evenly over the control points' range (the first
    // and last colour points, widened by the first and last opacity points),
    // red, green, blue and opacity interpolated piecewise linearly and held
    // flat beyond the end points (opacity 1.0 without opacity points). Empty
    // without colour points or for n = 0; ValueError for a negative n.
    [[nodiscard]] VEXO_COLOR_TESTED ColorList _sample_control_points(std::int64_t n) const;

    // ---- base colours and sampling ------------------------------------------

    // The base colours, resolved at the first call that finds any and cached
    // from then on (never refreshed): the parsed custom colours, else the
    // palette registry's own list for the name, else 256 colours sampled
    // from the control-point preset of the name. A call that finds no colours
    // returns a new empty list and caches nothing; a custom text that is not
    // a colour throws ValueError (nothing cached). Never null.
    [[nodiscard]] ColorListPtr getValues();
    // The number of base colours; without any, `size` when it is set, else 0.
    [[nodiscard]] std::int64_t getPaletteSize();
    // n colours spread evenly over the palette: from the colour control
    // points when there are any (base colours not consulted), else
    // interpolated over the base colours. Empty for n unset or <= 0, or when
    // the palette has no colours.
    [[nodiscard]] ColorList sample(std::optional<std::int64_t> n);
    // True when the palette's colours name categories rather than a scale:
    // a palette with colours of its own, or without a registry entry for
    // its name, by its `type`; a registry palette by the registry's
    // category. A control-point palette is a scale.
    [[nodiscard]] bool is_qualitative();
    // The colours of n categories, the first category's first: a
    // qualitative palette's colours spread so that categories stay apart
    // (spread_category_colors: its own colours, then made ones, repeating
    // only past the colours the eye tells apart; the thread's
    // CategoryNoteScope hears of any colour past the palette's own); any
    // other palette sampled evenly (sample(n)). Empty for n <= 0 or a
    // palette without colours.
    [[nodiscard]] ColorList category_colors(std::int64_t n);
    // n colours interpolated evenly over `source` (each channel, alpha
    // included, linear between neighbours, rounded half to even, clamped to
    // 0..255). The first and last equal the source's first and last. For
    // n = 1 the first source colour; for one source colour n copies of it;
    // for n equal to the source's length a copy of the source.
    [[nodiscard]] static VEXO_COLOR_TESTED ColorList _interp_sampled(const ColorList& source, std::int64_t n);
    // n pairs (i / (n - 1), colour i) over sample(n); (0.0, colour) for n = 1;
    // empty for n <= 0 or a palette without colours.
    [[nodiscard]] std::vector<ColorStop> gradient_stops(std::int64_t n);
    // The palette as (position, colour) pairs. A control-point palette lists
    // its colour points at their own values, alpha from the opacity point of
    // exactly that value (the last such point) or 1.0; otherwise the base
    // colours at i / (m - 1) ((0.0, colour) for one colour).
    [[nodiscard]] std::vector<ColorStop> control_points();

    // ---- mapping values to colours ------------------------------------------

    // Maps every value to one of the colours of sample(n_colors): row
    // floor(clamp((v - vmin) / span * (k - 1), 0, k - 1)), span = vmax - vmin
    // or 1.0 when that is <= 0; NaN positions take row 0. Without colours
    // every row is (0, 0, 0, 0) and alpha is not applied. The result has one
    // row of r, g, b, a bytes per value, in input order; no values give no
    // rows (the palette is not consulted).
    [[nodiscard]] std::vector<RGBARow> map_values(std::span<const double> values,
                                                  const MapValuesOptions& options = {});
    // map_values of the one value; an unset bound behaves as in map_values.
    [[nodiscard]] Color::RGBA map_value(double value, std::optional<double> vmin, std::optional<double> vmax,
                                        const MapValueOptions& options = {});

    // The cached base colours, or null while none are cached. For
    // inspection only; getValues is the reader.
    [[nodiscard]] ColorListPtr resolved_values() const;

private:
    bool is_control_point_unlocked() const;
    bool resolve_control_point_registry_unlocked();
    ColorList sample_control_points_unlocked(std::int64_t n) const;
    ColorListPtr get_values_unlocked();

    ColorListPtr _resolved_values;      // the cache; null while unresolved
    mutable std::mutex resolve_mutex_;  // guards resolution and the fields it writes
};

}  // namespace vexo::models
