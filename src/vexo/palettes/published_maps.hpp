// Published colour maps used by the palette presets (library-internal).
#pragma once

#include <array>
#include <cstdint>

namespace vexo::palettes::detail {

// One colour as 8-bit red, green and blue.
struct Rgb8 {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
};

extern const std::array<Rgb8, 256> VIRIDIS_RGB;
extern const std::array<Rgb8, 256> PLASMA_RGB;

}  // namespace vexo::palettes::detail
