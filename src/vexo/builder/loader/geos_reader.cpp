// The part libvexo_geos_reader (geos_reader_internal.hpp): WKB and WKT
// read through GEOS' reentrant C interface, one context per thread.
#include "vexo/builder/loader/geos_reader_internal.hpp"

#include <geos_c.h>

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "vexo/core/errors.hpp"
#include "vexo/export/geos_reader.h"

namespace vexo::builder::detail {

namespace {

// A GEOS context of the calling thread, with its last error message.
class GeosContext {
public:
    // The handler is registered with this object's own address, so the object must stay where it
    // was made; the deleted copy operations keep that true. It is set before a read can happen, so
    // the first failure already leaves its message here.
    GeosContext() : handle_(GEOS_init_r()) {
        GEOSContext_setErrorMessageHandler_r(handle_, &GeosContext::on_error, this);
    }
    ~GeosContext() { GEOS_finish_r(handle_); }
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;

    [[nodiscard]] GEOSContextHandle_t handle() const { return handle_; }
    // Hands over the last message and leaves an empty one, so that a later failure for which GEOS
    // gives no message does not repeat this text.
    std::string take_error() { return std::exchange(error_, std::string()); }

    // The context is made at a thread's first call and finished when that thread ends. Reads on
    // different threads thus share neither the handle nor the error text, and need no lock.
    static GeosContext& current() {
        thread_local GeosContext context;
        return context;
    }

private:
    // GEOS owns `message` and may reuse it after the call, so the text is copied. A second error
    // before take_error replaces the first.
    static void on_error(const char* message, void* self) {
        static_cast<GeosContext*>(self)->error_ = message != nullptr ? message : "";
    }

    GEOSContextHandle_t handle_;
    std::string error_;
};

// How a geometry is written as a mapping: with Z coordinates where it has
// them, or (a WKT text's, as its WKB of two dimensions gives it) with x and
// y only and a linear ring as a line string.
struct MappingForm {
    // An upper bound, not a demand: with 3 a geometry of two dimensions still gives two numbers,
    // while with 2 one that has Z loses it.
    int most_dims = 3;
    bool ring_as_line = false;
};

// The point (1 2 5) gives [1, 2, 5] when `dims` is 3 and [1, 2] when it is 2. `i` must be below
// the sequence's size, which the loop in positions ensures.
Json position(GEOSContextHandle_t h, const GEOSCoordSequence* seq, unsigned int i, int dims) {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    GEOSCoordSeq_getX_r(h, seq, i, &x);
    GEOSCoordSeq_getY_r(h, seq, i, &y);
    Json out = Json::array({x, y});
    if (dims >= 3) {
        GEOSCoordSeq_getZ_r(h, seq, i, &z);
        out.push_back(z);
    }
    return out;
}

// The sequence belongs to `g` and is not freed here. Points, line strings and rings have one, so
// polygons, multi-part geometries and collections must be taken apart first, as mapping and
// polygon_rings do.
Json positions(GEOSContextHandle_t h, const GEOSGeometry* g, const MappingForm& form) {
    Json out = Json::array();
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, g);
    if (seq == nullptr) return out;
    unsigned int size = 0;
    GEOSCoordSeq_getSize_r(h, seq, &size);
    const int dims = std::min(GEOSGeom_getCoordinateDimension_r(h, g), form.most_dims);
    out.get_ref<Json::array_t&>().reserve(size);
    for (unsigned int i = 0; i < size; ++i) out.push_back(position(h, seq, i, dims));
    return out;
}

// The exterior ring comes first and the holes after it, since GeoJSON tells them apart by their
// order alone. An empty polygon gives [] and not [[]]. The rings are borrowed from `g`.
Json polygon_rings(GEOSContextHandle_t h, const GEOSGeometry* g, const MappingForm& form) {
    Json out = Json::array();
    if (GEOSisEmpty_r(h, g) == 1) return out;
    out.push_back(positions(h, GEOSGetExteriorRing_r(h, g), form));
    const int holes = GEOSGetNumInteriorRings_r(h, g);
    for (int i = 0; i < holes; ++i) out.push_back(positions(h, GEOSGetInteriorRingN_r(h, g, i), form));
    return out;
}

// `g` stays the caller's, and the parts reached through it are borrowed, so nothing is freed here.
// When this throws, the caller still has the root geometry to destroy.
Json mapping(GEOSContextHandle_t h, const GEOSGeometry* g, const MappingForm& form = {}) {
    Json out = Json::object();
    const int type = GEOSGeomTypeId_r(h, g);
    switch (type) {
        case GEOS_POINT:
            out["type"] = "Point";
            // An empty point has no first position, and at(0) on its empty array would throw, so
            // emptiness is asked before the coordinates are read.
            out["coordinates"] = GEOSisEmpty_r(h, g) == 1 ? Json::array() : positions(h, g, form).at(0);
            return out;
        case GEOS_LINESTRING:
            out["type"] = "LineString";
            out["coordinates"] = positions(h, g, form);
            return out;
        case GEOS_LINEARRING:
            out["type"] = form.ring_as_line ? "LineString" : "LinearRing";
            out["coordinates"] = positions(h, g, form);
            return out;
        case GEOS_POLYGON:
            out["type"] = "Polygon";
            out["coordinates"] = polygon_rings(h, g, form);
            return out;
        case GEOS_MULTIPOINT:
        case GEOS_MULTILINESTRING:
        case GEOS_MULTIPOLYGON: {
            out["type"] = type == GEOS_MULTIPOINT        ? "MultiPoint"
                          : type == GEOS_MULTILINESTRING ? "MultiLineString"
                                                         : "MultiPolygon";
            Json parts = Json::array();
            const int n = GEOSGetNumGeometries_r(h, g);
            for (int i = 0; i < n; ++i) {
                const GEOSGeometry* part = GEOSGetGeometryN_r(h, g, i);
                if (type == GEOS_MULTIPOINT) {
                    // GeoJSON has no empty position: an empty point adds
                    // nothing to the set and is left out.
                    if (GEOSisEmpty_r(h, part) != 1) parts.push_back(positions(h, part, form).at(0));
                } else if (type == GEOS_MULTILINESTRING) {
                    parts.push_back(positions(h, part, form));
                } else {
                    // Unlike an empty point of a multipoint, an empty polygon keeps its place in
                    // the list, as [].
                    parts.push_back(polygon_rings(h, part, form));
                }
            }
            out["coordinates"] = std::move(parts);
            return out;
        }
        case GEOS_GEOMETRYCOLLECTION: {
            out["type"] = "GeometryCollection";
            Json parts = Json::array();
            const int n = GEOSGetNumGeometries_r(h, g);
            // Each nested collection takes one more level of the call stack, and no depth is
            // checked here: the nesting has to be bounded before the text or bytes reach GEOS.
            for (int i = 0; i < n; ++i) parts.push_back(mapping(h, GEOSGetGeometryN_r(h, g, i), form));
            out["geometries"] = std::move(parts);
            return out;
        }
        default:
            throw ValueError(fmt::format("unsupported geometry type {}", type));
    }
}

Json read_wkb(std::string_view data) {
    GeosContext& context = GeosContext::current();
    const GEOSContextHandle_t h = context.handle();
    GEOSWKBReader* reader = GEOSWKBReader_create_r(h);
    if (reader == nullptr) throw RuntimeError("GEOS cannot make a WKB reader");
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    GEOSGeometry* geometry = GEOSWKBReader_read_r(h, reader, bytes, data.size());
    // The geometry does not depend on the reader that made it, so the reader is freed at once,
    // ahead of the throw below.
    GEOSWKBReader_destroy_r(h, reader);
    if (geometry == nullptr) {
        std::string error = context.take_error();
        throw ValueError(error.empty() ? std::string("GEOS cannot read the WKB geometry") : error);
    }
    // mapping can throw, for an unsupported type for instance, and a GEOS geometry has no
    // destructor to run, so both ways out free it by hand.
    try {
        Json out = mapping(h, geometry);
        GEOSGeom_destroy_r(h, geometry);
        return out;
    } catch (...) {
        GEOSGeom_destroy_r(h, geometry);
        throw;
    }
}

WktGeometry read_wkt(std::string_view text, bool terminated, std::uint64_t most_points) {
    GeosContext& context = GeosContext::current();
    const GEOSContextHandle_t h = context.handle();
    GEOSWKTReader* reader = GEOSWKTReader_create_r(h);
    if (reader == nullptr) throw RuntimeError("GEOS cannot make a WKT reader");
    GEOSGeometry* geometry = nullptr;
    // GEOS takes a C string without a length and reads up to the NUL. A view that does not end in
    // one is copied first; `terminated` spares that copy for a long text.
    if (terminated) {
        geometry = GEOSWKTReader_read_r(h, reader, text.data());
    } else {
        const std::string copy(text);
        geometry = GEOSWKTReader_read_r(h, reader, copy.c_str());
    }
    GEOSWKTReader_destroy_r(h, reader);
    if (geometry == nullptr) {
        const std::string error = context.take_error();
        throw ValueError("the WKT geometry cannot be read" + (error.empty() ? std::string() : ": " + error) +
                         "; a geometry is GeoJSON, WKT or hex WKB text");
    }
    try {
        // GEOS reports a failed count as -1. It must be caught before the cast below, which would
        // turn it into a huge unsigned number and pass it off as a geometry beyond the bound.
        const int points = GEOSGetNumCoordinates_r(h, geometry);
        if (points < 0) throw RuntimeError("GEOS cannot count the points of the WKT geometry");
        // The mapping starts as null and stays null past the bound, so the caller still learns the
        // count: 500 points against a bound of 100 give a null mapping and 500.
        WktGeometry out{nullptr, static_cast<std::uint64_t>(points)};
        // Past the bound, no mapping is made.
        if (out.points <= most_points) {
            out.mapping = mapping(h, geometry, MappingForm{.most_dims = 2, .ring_as_line = true});
        }
        GEOSGeom_destroy_r(h, geometry);
        return out;
    } catch (...) {
        GEOSGeom_destroy_r(h, geometry);
        throw;
    }
}

const GeosReader kTable = {.read_wkb = &read_wkb, .read_wkt = &read_wkt};

}  // namespace

}  // namespace vexo::builder::detail

// C linkage gives the symbol a plain name to look it up by. The table has static storage: the
// pointer holds for as long as the library stays loaded, and the caller must not free it.
extern "C" VEXO_GEOS_READER_EXPORT const vexo::builder::detail::GeosReader* vexo_geos_reader_part() {
    return &vexo::builder::detail::kTable;
}
