/*
 * Turns click and pointer events on a 2D vector field into probe records and redraws them on the
 * chart already shown. Both handlers pass the same gates in turn: probes enabled, a usable cursor,
 * a field to read, and a reading at that point. The result goes into the state first and then, as
 * custom series, into a copy of the view's option that replaces the old one. Placed probes and the
 * hover probe sit under separate state keys, so the overlay is given both each time it is rebuilt.
 */
#include "vexo/builder/construction/quiverglyph/figures/probes2d.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/quiverglyph/figures/axes.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// Each failure names the key, so a damaged record in the state can be traced to its field.
double record_number(const Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end()) throw KeyError(std::string("'") + key + "'");
    if (!it->is_number()) throw TypeError(std::string("probe ") + key + " must be a number, not '" +
                                          type_name_of(*it) + "'");
    return it->get<double>();
}

// The event's cursor position, when the event has one with both coordinates.
std::optional<std::pair<double, double>> cursor_of(const Json& event_data) {
    // An event without a usable position is ignored by answering nullopt, whereas coordinates that
    // are present but not numeric raise a TypeError. A coordinate of 0 is valid, which is why x
    // and y are tested for null and not for truthiness.
    if (!truthy(event_data) || !event_data.is_object()) return std::nullopt;
    const auto cursor = event_data.find("cursor");
    if (cursor == event_data.end() || !truthy(*cursor) || !cursor->is_object()) return std::nullopt;
    const Json x = cursor->value("x", Json(nullptr));
    const Json y = cursor->value("y", Json(nullptr));
    if (x.is_null() || y.is_null()) return std::nullopt;
    if (!x.is_number() || !y.is_number())
        throw TypeError("cursor coordinates must be numbers, not '" + type_name_of(x.is_number() ? y : x) + "'");
    return std::make_pair(x.get<double>(), y.get<double>());
}

// The vector is stored unscaled, since the arrow program applies the length factor when it draws.
// The magnitude is left out because probe_datum derives it from u and v.
Json probe_record(double x, double y, const ProbeReading& reading) {
    return Json{{"ax", x}, {"ay", y}, {"u", reading.u}, {"v", reading.v}, {"color", reading.color}};
}

// Returns a copy, so a caller may append to it freely, but the state changes only once the list is
// written back. An absent, null or empty entry reads as an empty list.
Json stored_probes(const State& state) {
    Json probes = state_get(state, "__vf_2d_probes", nullptr);
    if (!truthy(probes)) return Json::array();
    if (!probes.is_array())
        throw TypeError("__vf_2d_probes must be a list, not '" + type_name_of(probes) + "'");
    return probes;
}

}  // namespace

Json probe_datum(const Json& record) {
    if (!record.is_object()) throw TypeError("a probe record must be a mapping, not '" + type_name_of(record) + "'");
    const double ax = record_number(record, "ax");
    const double ay = record_number(record, "ay");
    const double u = record_number(record, "u");
    const double v = record_number(record, "v");
    // The fifth value is computed anew from the components: u = 3 and v = 4 give 5.
    return Json::array({ax, ay, u, v, std::sqrt(u * u + v * v)});
}

// The encode entry ties only the first two values of a row to the axes; the arrow program picks up
// the components from the same row by index.
Json probe_series(const Json& probes, const std::string& probe_ri) {
    Json data = Json::array();
    for (const Json& record : probes) data.push_back(probe_datum(record));
    return Json{{"type", "custom"},
                {"name", PROBE_SERIES_NAME},
                {"coordinateSystem", "cartesian2d"},
                {"data", std::move(data)},
                {"encode", {{"x", 0}, {"y", 1}}},
                {"renderItem", probe_ri},
                {"z", 10}};
}

// Rebuilds the overlay from scratch on each call: earlier probe and hover series are filtered out
// by name, then the given ones are appended. Repeated calls therefore never pile up arrows, and
// passing a null hover probe is how the hover arrow is removed. An exception raised while the new
// option is assembled leaves the view as it was.
void push_probe_overlay(ViewContext* ctx, const Json& probes_list, const std::string& probe_ri,
                        const Json& hover_probe) {
    if (ctx == nullptr || !ctx->echarts_update) return;
    const Json& last = ctx->last_echarts_option;
    if (!truthy(last)) return;
    if (!last.is_object()) throw TypeError("the shown option must be a mapping, not '" + type_name_of(last) + "'");

    Json opt = last;  // a deep copy: the view's option is never changed in place
    Json series = Json::array();
    if (const auto it = opt.find("series"); it != opt.end() && !it->is_null()) {
        if (!it->is_array()) throw TypeError("option series must be a list");
        for (Json& one : *it) {
            if (!one.is_object()) throw TypeError("a series must be a mapping, not '" + type_name_of(one) + "'");
            const Json name = one.value("name", Json(nullptr));
            // A series without a name yields null here, which equals neither overlay name, so it
            // is kept.
            if (name == PROBE_SERIES_NAME || name == HOVER_SERIES_NAME) continue;
            // Moving is fine because the element belongs to the local copy, whose series entry is
            // replaced further down.
            series.push_back(std::move(one));
        }
    }
    if (truthy(probes_list)) {
        if (!probes_list.is_array()) throw TypeError("probes must be a list");
        series.push_back(probe_series(probes_list, probe_ri));
    }
    // The hover arrow gets a higher z than the placed probes, 11 against 10, so it is drawn above
    // them where they overlap.
    if (truthy(hover_probe)) {
        series.push_back(Json{{"type", "custom"},
                              {"name", HOVER_SERIES_NAME},
                              {"coordinateSystem", "cartesian2d"},
                              {"data", Json::array({probe_datum(hover_probe)})},
                              {"encode", {{"x", 0}, {"y", 1}}},
                              {"renderItem", probe_ri},
                              {"z", 11},
                              {"itemStyle", {{"opacity", 0.6}}}});
    }
    // The probe and hover arrows take their colour from the figure's
    // magnitude maps, which must name their new places.
    if (const auto maps = opt.find("visualMap"); maps != opt.end())
        *maps = visualmaps_for_series(*maps, series);
    // This has to follow the visual map step, which still reads the finished list; after the move
    // it is gone.
    opt["series"] = std::move(series);
    // The new option is stored before the callback runs, so the view already holds it when the
    // host is told, and the next overlay starts from it.
    ctx->last_echarts_option = std::move(opt);
    ctx->echarts_update(ctx->last_echarts_option);
}

// Either key is enough on its own, so switching off just one of them does not disable probes while
// the other is truthy.
bool probes_enabled(const State& state) {
    return truthy(state.get("AddProbes", false)) || truthy(state.get("vector.AddProbes", false));
}

// The checks run from cheap to costly, and the state is touched only after a reading exists, so
// each early return leaves earlier probes and the shown chart alone.
Json on_click_2d(ViewContext* ctx, const Json& event_data, State& state, const ProbeFigure& figure) {
    if (!probes_enabled(state)) return nullptr;
    const auto cursor = cursor_of(event_data);
    if (!cursor) return nullptr;
    const auto [x, y] = *cursor;
    // Two cases end up as null here: a figure without a field object, and a field object whose
    // get() has nothing to offer.
    const auto field = figure.field ? figure.field->get() : nullptr;
    if (!field) {
        journalbridge::logger().logp(journalbridge::levels().WARNING,
                                     "VectorField: No interpolator cache found");
        return nullptr;
    }
    // Tested ahead of the interpolation so that a point off the data gets its own message; a
    // missing reading further down stays silent.
    if (!inside_samples(*field, x, y)) {
        const std::string refusal = "VectorField: No probe at (" + format_fixed(x, 3) + ", " +
                                    format_fixed(y, 3) + "): the point lies outside the data of the field";
        journalbridge::logger().logp(journalbridge::levels().WARNING, refusal);
        return refusal;
    }
    const auto reading = interpolate_and_color(figure.record, *field, state, x, y);
    if (!reading) return nullptr;

    journalbridge::logger().logp(journalbridge::levels().INFO,
                                 "VectorField probe placed: (" + format_fixed(x, 3) + ", " + format_fixed(y, 3) +
                                     ") \u2192 u=" + format_fixed(reading->u, 4) + " v=" + format_fixed(reading->v, 4) +
                                     " mag=" + format_fixed(reading->magnitude, 4));
    Json probes = stored_probes(state);
    // The list is extended at its end, which keeps the oldest probe first, and the same list is
    // then both stored and drawn.
    probes.push_back(probe_record(x, y, *reading));
    state_set(state, "__vf_2d_probes", probes);
    // The pointer rests on the spot just clicked, so a hover arrow kept here would double the new
    // probe.
    state_set(state, "__vf_hover_probe", nullptr);
    push_probe_overlay(ctx, probes, figure.probe_ri, nullptr);
    return nullptr;
}

// Runs the same gates as the click but logs nothing and returns null on each path. It overwrites
// the single hover record instead of adding to a list, and passes the placed probes along because
// the overlay drops their series on every redraw.
Json on_hover_2d(ViewContext* ctx, const Json& event_data, State& state, const ProbeFigure& figure) {
    if (!probes_enabled(state)) return nullptr;
    const auto cursor = cursor_of(event_data);
    if (!cursor || !figure.field) return nullptr;
    const auto field = figure.field->get();
    if (!field) return nullptr;
    const auto [x, y] = *cursor;
    const auto reading = interpolate_and_color(figure.record, *field, state, x, y);
    if (!reading) {
        // Off the data: an arrow left from an earlier hover would stand for
        // a reading that no longer applies.
        if (!inside_samples(*field, x, y) && truthy(state_get(state, "__vf_hover_probe", nullptr))) {
            state_set(state, "__vf_hover_probe", nullptr);
            push_probe_overlay(ctx, stored_probes(state), figure.probe_ri, nullptr);
        }
        return nullptr;
    }

    Json hover = probe_record(x, y, *reading);
    state_set(state, "__vf_hover_probe", hover);
    push_probe_overlay(ctx, stored_probes(state), figure.probe_ri, hover);
    return nullptr;
}

}  // namespace vexo::builder::construction::quiverglyph
