// WKB and WKT geometries read through GEOS: the part libvexo_geos_reader,
// loaded the first time a choropleth's geometry is read (not a GeoJSON
// text), so that a build of other figures starts without GEOS. The
// loader checks a geometry's nesting and points before GEOS reads it
// (step_extras.cpp) and calls this table.
#pragma once

#include <cstdint>
#include <string_view>

#include "vexo/_extras.hpp"
#include "vexo/core/json.hpp"

namespace vexo::builder::detail {

// A WKT geometry read: its points, and its mapping when they are at most
// the bound asked for (null otherwise).
struct WktGeometry {
    Json mapping;
    std::uint64_t points = 0;
};

struct GeosReader {
    // The GeoJSON-like mapping of a WKB geometry, with Z coordinates
    // where it has them. ValueError (GEOS' message) for bytes GEOS cannot
    // read.
    Json (*read_wkb)(std::string_view wkb);
    // A WKT text read, its mapping the one its WKB of two dimensions gives
    // (a linear ring as a line string). `terminated`: the text ends with a
    // NUL character, so that GEOS reads it where it is. ValueError for a
    // text GEOS cannot read.
    WktGeometry (*read_wkt)(std::string_view text, bool terminated, std::uint64_t most_points);
};

}  // namespace vexo::builder::detail
