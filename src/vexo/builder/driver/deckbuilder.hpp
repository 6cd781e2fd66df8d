// The deck.gl layer builder: the few pieces of a deck that the engine makes
// itself. A deck is the JSON that deck.gl's JSON converter takes:
//
//   {"initialViewState": {"latitude": .., "longitude": .., "zoom": ..},
//    "layers": [<layer>, ...]}
//
// Positions are [longitude, latitude] pairs, as deck.gl reads them.
#pragma once

#include <string>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/export/deckbuilder.h"

namespace vexo::builder::deck {

// A view state at a latitude, longitude and zoom, values kept as given.
VEXO_DECKBUILDER_EXPORT Json view_state(const Json& latitude, const Json& longitude, const Json& zoom);

// The view state that shows every position in a view of 800 x 600 pixels
// (the pages' size) with a tenth to spare: its centre is the middle of the
// positions' box on the Web Mercator map, whose east-west extent is the
// shortest arc of longitudes that holds them (across the date line where
// that is shorter; the centre's longitude is then given from -180 up to
// 180), its zoom the largest whole level (0 to 20) at which that box
// fits, or 12 for a single place. Places count where deck.gl draws them:
// past the square map's edge (85.05 degrees) up to 89.9 degrees.
// Positions that are not pairs of finite numbers are passed over; none at
// all gives latitude 0, longitude 0, zoom 1.
VEXO_DECKBUILDER_EXPORT Json fit_view(const std::vector<Json>& positions);
// The same over longitudes and latitudes given apart (pairs up to the
// shorter list).
VEXO_DECKBUILDER_EXPORT Json fit_view(const std::vector<double>& longitudes, const std::vector<double>& latitudes);

// The longitude from -180 up to, not including, 180 of the same meridian.
VEXO_DECKBUILDER_EXPORT double wrapped_longitude(double longitude);
// The longitude of the same meridian within 180 degrees of `centre` (from
// centre - 180 up to centre + 180, `centre` taken from -180 to 180): where
// a map centred there draws a place without a copy of the world, so that
// places either side of the date line lie side by side.
VEXO_DECKBUILDER_EXPORT double longitude_near(double longitude, double centre);

// The degrees of the shortest arc of longitudes that holds these (across
// the date line where that is shorter; values that are not finite passed
// over), 0 for none or one.
VEXO_DECKBUILDER_EXPORT double longitude_arc(const std::vector<double>& longitudes);

// The view of fit_view over the layers' positions, tilted by 40 degrees
// ("pitch") when a layer draws raised columns ("extruded": true), so that
// their heights show, and then zoomed out (by whole steps) until the
// box's corners, seen at that slant, lie inside the middle 720 x 540 of
// an 800 x 600 picture; `layers` is one layer or a list of them. The
// placeholders of `deferred` in them (a page's map features, a layer's
// PlaceColumns) are looked into as well.
VEXO_DECKBUILDER_EXPORT Json fit_layers_view(const Json& layers, const DeferredArrays* deferred = nullptr);

// The box fit_layers_view frames, {"west", "south", "east", "north"} in
// degrees, east past 180 where the shortest arc crosses the date line (a
// page fits it to its own size); null without a place.
VEXO_DECKBUILDER_EXPORT Json fit_layers_box(const Json& layers, const DeferredArrays* deferred = nullptr);

// The "position" entries of the records in the layers' "data" lists, in
// order; `layers` is one layer or a list of them (lists may nest). A layer
// whose data is a GeoJSON feature collection gives the coordinate pairs of
// its geometries; other data that is not a list (a URL) gives none.
VEXO_DECKBUILDER_EXPORT std::vector<Json> positions_of(const Json& layers);

// The records of a layer as columns: record i is {"position": [longitude
// i, latitude i], <weight key>: weight i} (the weight as a double). A layer
// built for a page (see DeferredArrays) leaves its records to the page's
// store as these columns, and the page writer writes them from here, in
// deck.gl's binary form where the layer takes it; a layer built for a
// host holds record(i) for each i, the same records.
class VEXO_DECKBUILDER_EXPORT PlaceColumns final : public DeferredArray {
public:
    // The lists are of one length (ValueError otherwise).
    PlaceColumns(std::vector<double> longitudes, std::vector<double> latitudes, std::string weight_key,
                 std::vector<double> weights);
    ~PlaceColumns() override;

    [[nodiscard]] std::size_t size() const override { return longitudes_.size(); }
    // The text json_text gives record(i).
    void write_item(std::size_t i, JsonTextWriter& out) const override;
    [[nodiscard]] Json record(std::size_t i) const;
    // The records as a host receives them.
    [[nodiscard]] Json records() const;

    [[nodiscard]] const std::vector<double>& longitudes() const noexcept { return longitudes_; }
    [[nodiscard]] const std::vector<double>& latitudes() const noexcept { return latitudes_; }
    [[nodiscard]] const std::string& weight_key() const noexcept { return weight_key_; }
    [[nodiscard]] const std::vector<double>& weights() const noexcept { return weights_; }

private:
    std::vector<double> longitudes_;
    std::vector<double> latitudes_;
    std::string weight_key_;
    std::vector<double> weights_;
};

// A deck of the layers with the view state as its initial view; nothing else.
VEXO_DECKBUILDER_EXPORT Json make_deck(Json layers, Json view);

}  // namespace vexo::builder::deck
