/*
 * Fits map views to places and turns place columns into records. ViewBox takes places one at a
 * time and keeps only the lowest and highest longitude in each degree plus the two extreme
 * latitudes, and arc() reduces those bins to the shortest arc that the box, the view and the
 * corner test build on. arc() needs at least one place, so callers that may have none ask any()
 * first. PlaceColumns gives the same record in two ways, as text through write_item and as Json
 * through record, and the two must stay in step.
 */
#include "vexo/builder/mapgeometry/mapgeometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "vexo/core/errors.hpp"

namespace vexo::builder::deck {

Json view_state(const Json& latitude, const Json& longitude, const Json& zoom) {
    Json out = Json::object();
    out["latitude"] = latitude;
    out["longitude"] = longitude;
    out["zoom"] = zoom;
    return out;
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
// deck.gl draws a place at its own latitude up to 89.9 degrees, past the
// square world's edge at 85.05 (the page's view may reach past that edge).
constexpr double kMaxLatitude = 89.9;

// Web Mercator's y of a latitude, in degrees of longitude at the equator.
double mercator_y(double latitude) {
    // The clamp keeps the logarithm finite, since y grows without bound towards the poles.
    // Latitude 0 gives log(tan(45 degrees)) = 0, the equator.
    const double phi = std::clamp(latitude, -kMaxLatitude, kMaxLatitude) * kPi / 180.0;
    return std::log(std::tan(kPi / 4.0 + phi / 2.0)) * 180.0 / kPi;
}

// The inverse of mercator_y for latitudes inside its clamp: y = 0 gives 2 * atan(1) - pi/2 = 0.
double latitude_of(double y) {
    return (2.0 * std::atan(std::exp(y * kPi / 180.0)) - kPi / 2.0) * 180.0 / kPi;
}

}  // namespace

// The infinities mark emptiness: a degree with no place has low above high, which arc() tests, and
// the first place added wins each min and max.
ViewBox::ViewBox() : min_lat_(kInf), max_lat_(-kInf) {
    low_.fill(kInf);
    high_.fill(-kInf);
}

void ViewBox::add(const Json& p) {
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return;
    add(p[0].get<double>(), p[1].get<double>());
}

void ViewBox::add(double lon, double lat) {
    // This must come before any_ is set and before the cast below, as a NaN has no valid integer
    // index.
    if (!std::isfinite(lon) || !std::isfinite(lat)) return;
    any_ = true;
    const double x = wrapped_longitude(lon);
    // Longitude -74.5 falls in bin floor(105.5) = 105. The clamp holds the index inside the array
    // even if rounding brings x to 180.
    const auto degree = static_cast<std::size_t>(std::clamp(std::floor(x + 180.0), 0.0, 359.0));
    low_[degree] = std::min(low_[degree], x);
    high_[degree] = std::max(high_[degree], x);
    min_lat_ = std::min(min_lat_, lat);
    max_lat_ = std::max(max_lat_, lat);
}

std::pair<double, double> ViewBox::arc() const {
    std::vector<std::size_t> held;
    for (std::size_t d = 0; d < low_.size(); ++d) {
        if (low_[d] <= high_[d]) held.push_back(d);
    }
    double west = low_[held.front()];
    // The search starts with the stretch across the date line, from the easternmost place round to
    // the westernmost, and only a strictly wider stretch replaces it. For places at -170 and 170
    // it starts at 20 degrees; the 340 between them is wider, so the arc begins at 170 and spans
    // 360 - 340 = 20.
    double gap = low_[held.front()] + 360.0 - high_[held.back()];
    for (std::size_t i = 1; i < held.size(); ++i) {
        const double between = low_[held[i]] - high_[held[i - 1]];
        if (between > gap) {
            gap = between;
            west = low_[held[i]];
        }
    }
    return {west, 360.0 - gap};
}

Json ViewBox::box() const {
    if (!any_) return nullptr;
    const auto [west, lon_span] = arc();
    Json out = Json::object();
    out["west"] = west;
    out["south"] = min_lat_;
    out["east"] = west + lon_span;
    out["north"] = max_lat_;
    return out;
}

Json ViewBox::view() const {
    if (!any_) return view_state(0, 0, 1);
    const auto [west, lon_span] = arc();
    const double min_y = mercator_y(min_lat_), max_y = mercator_y(max_lat_);
    const double y_span = max_y - min_y;
    std::int64_t zoom = 12;
    if (lon_span > 0 || y_span > 0) {
        // At zoom z the 360 degrees of the world span 512 * 2^z pixels; the
        // box may take 720 x 540 of the 800 x 600.
        const double fit_x = lon_span > 0 ? 720.0 * 360.0 / (512.0 * lon_span) : kInf;
        // An axis without extent gets infinity, so the other axis alone decides the zoom. A 90
        // degree span with no height gives 720 * 360 / (512 * 90) = 5.625, whose log2 is 2.49, so
        // zoom 2: the box takes 512 pixels there and would take 1024 at zoom 3.
        const double fit_y = y_span > 0 ? 540.0 * 360.0 / (512.0 * y_span) : kInf;
        zoom = static_cast<std::int64_t>(std::floor(std::log2(std::min(fit_x, fit_y))));
        zoom = std::clamp<std::int64_t>(zoom, 0, 20);
    }
    // One latitude stays as given rather than through the projection and back.
    const double latitude = min_lat_ == max_lat_ ? min_lat_ : latitude_of((min_y + max_y) / 2.0);
    // The middle of an arc across the date line can reach 180 or more: west 170 with span 20 gives
    // 180, which wraps to -180.
    return view_state(latitude, wrapped_longitude(west + lon_span / 2.0), zoom);
}

// Projects each corner as an offset from the box's middle, measured in picture heights, and stops
// at the first one outside the margins. Like arc(), it needs a place to have been added.
bool ViewBox::corners_inside(double zoom, double pitch) const {
    constexpr double kWidth = 800.0, kHeight = 600.0, kAltitude = 1.5;
    const auto [west, lon_span] = arc();
    const double min_y = mercator_y(min_lat_), max_y = mercator_y(max_lat_);
    const double scale = std::exp2(zoom) * 512.0 / 360.0 / kHeight;  // a degree, in picture heights
    const double tilt = pitch * kPi / 180.0;
    for (const double dx : {-lon_span / 2.0, lon_span / 2.0}) {
        for (const double dy : {(min_y - max_y) / 2.0, (max_y - min_y) / 2.0}) {
            const double x = dx * scale, y = dy * scale;
            // With a positive pitch, northern corners (y > 0) lie farther from the camera and
            // southern ones nearer.
            const double depth = kAltitude + y * std::sin(tilt);
            // A corner level with the camera or behind it has no place in the picture. The negated
            // test also turns away a NaN depth.
            if (!(depth > 0)) return false;
            const double half = depth * 0.5 / kAltitude;  // half the picture's height at that depth
            const double px = (1.0 + x / (half * kWidth / kHeight)) / 2.0 * kWidth;
            // Picture y runs downwards from the top, hence the minus; the cosine shortens
            // north-south distances as the view tilts.
            const double py = (1.0 - y * std::cos(tilt) / half) / 2.0 * kHeight;
            if (px < 0.05 * kWidth || px > 0.95 * kWidth || py < 0.05 * kHeight || py > 0.95 * kHeight) return false;
        }
    }
    return true;
}

double wrapped_longitude(double longitude) {
    // Values already in range come back bit for bit, without the rounding of adding and
    // subtracting 180.
    if (longitude >= -180.0 && longitude < 180.0) return longitude;
    const double x = std::fmod(longitude + 180.0, 360.0);
    // fmod keeps the sign of its input: -190 gives -10, lifted to 350 and so 170, while 190 gives
    // 10 and so -170.
    return (x < 0 ? x + 360.0 : x) - 180.0;
}

double longitude_near(double longitude, double centre) {
    double x = wrapped_longitude(longitude);
    const double middle = wrapped_longitude(centre);
    // Both values are wrapped and so less than 360 apart, which makes one shift enough. Longitude
    // -170 near centre 170 becomes 190.
    if (x < middle - 180.0) x += 360.0;
    if (x >= middle + 180.0) x -= 360.0;
    return x;
}

double longitude_arc(const std::vector<double>& longitudes) {
    ViewBox box;
    // The latitude is a mere filler, because arc() reads longitudes only.
    for (const double lon : longitudes) box.add(lon, 0.0);
    return box.any() ? box.arc().second : 0.0;
}

Json fit_view(const std::vector<Json>& positions) {
    ViewBox box;
    for (const Json& p : positions) box.add(p);
    return box.view();
}

Json fit_view(const std::vector<double>& longitudes, const std::vector<double>& latitudes) {
    ViewBox box;
    for (std::size_t i = 0; i < longitudes.size() && i < latitudes.size(); ++i) box.add(longitudes[i], latitudes[i]);
    return box.view();
}

PlaceColumns::PlaceColumns(std::vector<double> longitudes, std::vector<double> latitudes, std::string weight_key,
                           std::vector<double> weights, std::vector<double> counts)
    : longitudes_(std::move(longitudes)),
      latitudes_(std::move(latitudes)),
      weight_key_(std::move(weight_key)),
      weights_(std::move(weights)),
      counts_(std::move(counts)) {
    // The check reads the members because the parameters have already been moved from.
    if (latitudes_.size() != longitudes_.size() || weights_.size() != longitudes_.size() ||
        (!counts_.empty() && counts_.size() != longitudes_.size())) {
        throw ValueError("the place columns differ in length");
    }
}

PlaceColumns::~PlaceColumns() = default;

void PlaceColumns::write_item(std::size_t i, JsonTextWriter& out) const {
    constexpr std::string_view kPosition = "{\"position\":[";
    // The buffer is refilled after each key, so it holds at most the prefix, two numbers and their
    // punctuation at once. Adding text between two out.raw calls means checking this size again.
    char buffer[kPosition.size() + 3 * JsonTextWriter::kNumberRoom + 8];
    char* at = std::copy(kPosition.begin(), kPosition.end(), buffer);
    at = JsonTextWriter::format_number(longitudes_[i], at);
    *at++ = ',';
    at = JsonTextWriter::format_number(latitudes_[i], at);
    *at++ = ']';
    *at++ = ',';
    out.raw(std::string_view(buffer, static_cast<std::size_t>(at - buffer)));
    out.string(weight_key_);
    at = buffer;
    *at++ = ':';
    at = JsonTextWriter::format_number(weights_[i], at);
    // With counts, the weight is flushed first so that the count key can go through out.string.
    // Either way the closing brace joins the last number in the buffer.
    if (!counts_.empty()) {
        *at++ = ',';
        out.raw(std::string_view(buffer, static_cast<std::size_t>(at - buffer)));
        out.string(kCountKey);
        at = buffer;
        *at++ = ':';
        at = JsonTextWriter::format_number(counts_[i], at);
    }
    *at++ = '}';
    out.raw(std::string_view(buffer, static_cast<std::size_t>(at - buffer)));
}

// Keys and their order match write_item; a change to one needs the same change in the other.
Json PlaceColumns::record(std::size_t i) const {
    Json out = Json::object();
    out["position"] = Json::array({longitudes_[i], latitudes_[i]});
    out[weight_key_] = weights_[i];
    if (!counts_.empty()) out[std::string(kCountKey)] = counts_[i];
    return out;
}

Json PlaceColumns::records() const {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(record(i));
    return out;
}

}  // namespace vexo::builder::deck
