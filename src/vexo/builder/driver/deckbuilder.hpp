// The deck.gl layer builder: the few pieces of a deck that the engine makes
// itself. A deck is the JSON that deck.gl's JSON converter takes:
//
//   {"initialViewState": {"latitude": .., "longitude": .., "zoom": ..},
//    "layers": [<layer>, ...]}
//
// Positions are [longitude, latitude] pairs, as deck.gl reads them.
#pragma once

#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/export/deckbuilder.h"

namespace vexo::builder::deck {

// A view state at a latitude, longitude and zoom, values kept as given.
VEXO_DECKBUILDER_EXPORT Json view_state(const Json& latitude, const Json& longitude, const Json& zoom);

// The view state that shows every position in a view of 800 x 600 pixels
// (the pages' size) with a tenth to spare: its centre is the middle of the
// positions' bounding box on the Web Mercator map, its zoom the largest
// whole level (0 to 20) at which that box fits, or 12 for a single place.
// Positions that are not pairs of finite numbers are passed over; none at
// all gives latitude 0, longitude 0, zoom 1.
VEXO_DECKBUILDER_EXPORT Json fit_view(const std::vector<Json>& positions);
// The same over longitudes and latitudes given apart (pairs up to the
// shorter list).
VEXO_DECKBUILDER_EXPORT Json fit_view(const std::vector<double>& longitudes, const std::vector<double>& latitudes);

// The view of fit_view over the layers' positions, tilted by 40 degrees
// ("pitch") when a layer draws raised columns ("extruded": true), so that
// their heights show; `layers` is one layer or a list of them. The
// placeholders of `deferred` in them (a page's map features) are looked
// into as well.
VEXO_DECKBUILDER_EXPORT Json fit_layers_view(const Json& layers, const DeferredArrays* deferred = nullptr);

// The "position" entries of the records in the layers' "data" lists, in
// order; `layers` is one layer or a list of them (lists may nest). A layer
// whose data is a GeoJSON feature collection gives the coordinate pairs of
// its geometries; other data that is not a list (a URL) gives none.
VEXO_DECKBUILDER_EXPORT std::vector<Json> positions_of(const Json& layers);

// A deck of the layers with the view state as its initial view; nothing else.
VEXO_DECKBUILDER_EXPORT Json make_deck(Json layers, Json view);

}  // namespace vexo::builder::deck
