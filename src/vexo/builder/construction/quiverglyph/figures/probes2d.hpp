// The probes of the 2D vector-field figure: arrows the user drops by
// clicking the chart, a provisional arrow that follows the pointer, and the
// overlay that redraws both on the chart the host shows, without a rebuild.
//
// The placed probes live in the construction state under "__vf_2d_probes"
// (a list of probe records, oldest first) and survive rebuilds: every new
// figure draws them again. The hover probe goes under "__vf_hover_probe".
// A probe record is {"ax", "ay", "u", "v", "color"}: the point in data
// coordinates, the field's vector there (unscaled) and the colour of its
// magnitude on the figure's colour scale.
#pragma once

#include <memory>
#include <string>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// Names of the overlay series.
inline constexpr const char* PROBE_SERIES_NAME = "__vf_probes";
inline constexpr const char* HOVER_SERIES_NAME = "__vf_hover";

// The row drawn for a probe record: [ax, ay, u, v, magnitude], the shape of
// the figure's arrow rows, so its tooltip and visual maps read it too.
// KeyError for a missing coordinate or component; TypeError for a record
// that is no mapping or a value that is no number (the row goes into the
// page, where only numbers belong).
VEXO_QUIVERGLYPH_EXPORT Json probe_datum(const Json& record);

// The custom series drawing `probes` (a list of records) with the arrow
// program `probe_ri`: {"type": "custom", "name": "__vf_probes",
// "coordinateSystem": "cartesian2d", "data", "encode": {"x": 0, "y": 1},
// "renderItem", "z": 10}.
VEXO_QUIVERGLYPH_EXPORT Json probe_series(const Json& probes, const std::string& probe_ri);

// Redraws the probes on the shown chart: a copy of the view's
// last_echarts_option without any "__vf_probes" or "__vf_hover" series,
// then the probe series when `probes_list` holds records and the hover
// series ("z" 11, opacity 0.6) when `hover_probe` is a non-empty record,
// its "visualMap" split anew for those series (visualmaps_for_series), so
// both arrows are coloured by magnitude;
// the copy becomes the view's last_echarts_option and goes to its
// echarts_update. Nothing happens without a view, without echarts_update,
// or when the view shows no option (null or empty). The view's option is
// replaced only once the new one is complete.
VEXO_QUIVERGLYPH_EXPORT void push_probe_overlay(ViewContext* ctx, const Json& probes_list,
                                                const std::string& probe_ri, const Json& hover_probe = nullptr);

// Whether the state lets clicks and hovers place probes: "AddProbes" or the
// panel's switch "vector.AddProbes", by truthiness.
VEXO_QUIVERGLYPH_EXPORT bool probes_enabled(const State& state);

// What the probe handlers of one figure keep: the arrow program of its
// probes, its own field and the colour record of its build, so a probe on
// an older figure reads that figure's field, not the newest one's.
struct ProbeFigure {
    std::string probe_ri;                          // the figure's probe arrow program
    std::shared_ptr<const LazyField2D> field;      // its get() is null: no field between the samples
    Json record;                                   // "colorscale", "mag_min", "mag_max"
};

// The click on the chart: with probes enabled and an event whose "cursor"
// holds non-null "x" and "y" (data coordinates), the figure's field is read
// there (interpolate_and_color); when it has a value, a probe record is
// appended to "__vf_2d_probes", the hover probe is cleared and the overlay
// redrawn, and the placed probe is logged. A point outside the hull of the
// figure's samples places nothing: the warning "VectorField: No probe at
// (x, y): the point lies outside the data of the field" is logged and
// returned, for the host to show. Anything else short of a reading (no
// field: "VectorField: No interpolator cache found") changes nothing.
// Returns null but for that refusal.
VEXO_QUIVERGLYPH_EXPORT Json on_click_2d(ViewContext* ctx, const Json& event_data, State& state,
                                         const ProbeFigure& figure);

// The pointer over the chart: the same checks and reading; the record goes
// to "__vf_hover_probe" (the placed probes stay as they are) and the
// overlay is redrawn with it as the hover arrow. Outside the hull of the
// samples a hover arrow still shown is taken away. Returns null.
VEXO_QUIVERGLYPH_EXPORT Json on_hover_2d(ViewContext* ctx, const Json& event_data, State& state,
                                         const ProbeFigure& figure);

}  // namespace vexo::builder::construction::quiverglyph
