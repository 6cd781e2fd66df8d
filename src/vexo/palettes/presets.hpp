// The catalogue of named palettes: PALETTE_REGISTRY maps 25 palette names to
// their colour list and category; CONTROL_POINT_REGISTRY holds the
// control-point presets used for volumes. Both are built once per process,
// on first use, and never change afterwards.
#pragma once

#include <memory>
#include <vector>

#include "vexo/core/ordered_map.hpp"
#include "vexo/export/presets.h"
#include "vexo/models/color_value.hpp"
#include "vexo/models/enums.hpp"

namespace vexo::palettes {

using ColorList = std::vector<models::Color>;

// One registry entry: the colours (position 0 first) and the category.
struct PaletteEntry {
    std::shared_ptr<const ColorList> colors;
    models::ColorPaletteCategory category;
};

using PaletteRegistry = OrderedMap<models::ColorPaletteName, PaletteEntry>;
using ControlPointRegistry = OrderedMap<models::ColorPaletteName, models::ControlPointPreset>;

// PALETTE_REGISTRY: optional lookup with find(), required lookup with at()
// (KeyError naming the key), iteration in registry order.
VEXO_PRESETS_EXPORT const PaletteRegistry& palette_registry();

// CONTROL_POINT_REGISTRY: the very registry of the medical presets module.
VEXO_PRESETS_EXPORT const ControlPointRegistry& control_point_registry();

// The colour constructor of the tables: a new Color from its components.
VEXO_PRESETS_TESTED models::Color _c(std::int64_t r, std::int64_t g, std::int64_t b, std::int64_t a = 255);

}  // namespace vexo::palettes
