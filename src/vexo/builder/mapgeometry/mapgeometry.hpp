// The map geometry that the marks and the build driver share: view states
// fitted to places on the Web Mercator map, arcs of longitudes across the
// date line, and the place columns of a layer's records. Positions are
// [longitude, latitude] pairs, as deck.gl reads them. The deck builder
// (vexo/builder/driver/deckbuilder.hpp) fits its decks with these.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/export/mapgeometry.h"

namespace vexo::builder::deck {

// A view state at a latitude, longitude and zoom, values kept as given.
VEXO_MAPGEOMETRY_EXPORT Json view_state(const Json& latitude, const Json& longitude, const Json& zoom);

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
VEXO_MAPGEOMETRY_EXPORT Json fit_view(const std::vector<Json>& positions);
// The same over longitudes and latitudes given apart (pairs up to the
// shorter list).
VEXO_MAPGEOMETRY_EXPORT Json fit_view(const std::vector<double>& longitudes, const std::vector<double>& latitudes);

// The longitude from -180 up to, not including, 180 of the same meridian.
VEXO_MAPGEOMETRY_EXPORT double wrapped_longitude(double longitude);
// The longitude of the same meridian within 180 degrees of `centre` (from
// centre - 180 up to centre + 180, `centre` taken from -180 to 180): where
// a map centred there draws a place without a copy of the world, so that
// places either side of the date line lie side by side.
VEXO_MAPGEOMETRY_EXPORT double longitude_near(double longitude, double centre);

// The degrees of the shortest arc of longitudes that holds these (across
// the date line where that is shorter; values that are not finite passed
// over), 0 for none or one.
VEXO_MAPGEOMETRY_EXPORT double longitude_arc(const std::vector<double>& longitudes);

// The box of positions on the Web Mercator map, grown one position at a
// time (no copy of the positions is kept). Along x it is the shortest arc
// of the circle of longitudes that holds them: the circle less its widest
// empty stretch, across the date line where that is shorter. Longitudes are
// kept per degree (the lowest and highest of each), which finds that
// stretch exactly whenever it is wider than a degree; a narrower one leaves
// the positions all round the world, shown whole at zoom 0 either way.
// Places count up to 89.9 degrees of latitude, where deck.gl draws them.
class VEXO_MAPGEOMETRY_EXPORT ViewBox {
public:
    ViewBox();

    // A [longitude, latitude] pair; anything else is passed over.
    void add(const Json& position);
    // A place; one that is not finite is passed over.
    void add(double longitude, double latitude);
    // Whether a place was added.
    [[nodiscard]] bool any() const noexcept { return any_; }

    // The west end and the span in degrees of the shortest arc. Of arcs
    // alike, the one that does not cross the date line. Only with a place.
    [[nodiscard]] std::pair<double, double> arc() const;
    // {"west", "south", "east", "north"}: east lies past 180 where the arc
    // crosses the date line; null without a place.
    [[nodiscard]] Json box() const;
    // The view state of fit_view.
    [[nodiscard]] Json view() const;
    // Whether the box's corners lie inside the middle 720 x 540 of an
    // 800 x 600 picture at `zoom`, looking down at `pitch` degrees from
    // the vertical, as deck.gl's Web Mercator view projects them (the
    // camera 1.5 picture heights above the view's centre, no bearing).
    [[nodiscard]] bool corners_inside(double zoom, double pitch) const;

private:
    std::array<double, 360> low_, high_;
    // Web Mercator's y rises with the latitude: the box's ends along y are
    // those of its lowest and highest latitudes, projected once.
    double min_lat_, max_lat_;
    bool any_ = false;
};

// The records of a layer as columns: record i is {"position": [longitude
// i, latitude i], <weight key>: weight i} (the weight as a double), and
// "count": count i where counts are given (the points a place stands for). A layer
// built for a page (see DeferredArrays) leaves its records to the page's
// store as these columns, and the page writer writes them from here, in
// deck.gl's binary form where the layer takes it; a layer built for a
// host holds record(i) for each i, the same records.
class VEXO_MAPGEOMETRY_EXPORT PlaceColumns final : public DeferredArray {
public:
    // The lists are of one length (ValueError otherwise).
    PlaceColumns(std::vector<double> longitudes, std::vector<double> latitudes, std::string weight_key,
                 std::vector<double> weights, std::vector<double> counts = {});
    // The key of the counts in a record.
    static constexpr std::string_view kCountKey = "count";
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
    // Empty: the records have no count.
    [[nodiscard]] const std::vector<double>& counts() const noexcept { return counts_; }

private:
    std::vector<double> longitudes_;
    std::vector<double> latitudes_;
    std::string weight_key_;
    std::vector<double> weights_;
    std::vector<double> counts_;
};

}  // namespace vexo::builder::deck
