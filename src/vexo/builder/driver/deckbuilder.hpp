// The deck.gl layer builder: the few pieces of a deck that the engine makes
// itself. A deck is the JSON that deck.gl's JSON converter takes:
//
//   {"initialViewState": {"latitude": .., "longitude": .., "zoom": ..},
//    "layers": [<layer>, ...]}
//
// Positions are [longitude, latitude] pairs, as deck.gl reads them. The
// view states, the arcs of longitudes and the place columns it fits decks
// with are the map geometry the marks share (mapgeometry.hpp, included).
#pragma once

#include <string>
#include <vector>

#include "vexo/builder/mapgeometry/mapgeometry.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/export/deckbuilder.h"

namespace vexo::builder::deck {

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

// A deck of the layers with the view state as its initial view; nothing else.
VEXO_DECKBUILDER_EXPORT Json make_deck(Json layers, Json view);

}  // namespace vexo::builder::deck
