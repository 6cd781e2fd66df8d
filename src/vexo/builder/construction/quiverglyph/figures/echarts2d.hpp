// The ECharts figure of a 2D vector field.
//
// process_echarts_2d draws a frame without a depth component: streamlines
// (particles animated by ECharts GL's "flowGL", or static, evenly spaced
// lines), arrows that the page's own script scales and draws, value axes
// spanning the data, an item tooltip, magnitude colour bars and the probes
// the user placed (see probes2d.hpp). It also leaves in the state what the
// probe handlers need: the record "__vf_cache" naming the field's entry in
// the module's 2D cache. The interpolators of the field are built when the
// static streamlines or the first probe need them, and cached then.
//
// Settings read from the state: the arrow scale, render mode and sample
// count through the getters of sampling/settings.hpp (counts clamped there),
// "vector.animateFlow", "FlipPalette", "vector.tubeDiameter" (line width,
// 1.5), "vector.streamlineDensity" (clamped, 10) and
// "vector.animationSpeed" (2.0 while animated).
#pragma once

#include <cstdint>
#include <string>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The arrow program of the arrow series: "__JSFN__" function text of
// (params, api) drawing each datum [x, y, u, v, ...] from (x, y) to
// (x + u·s, y + v·s) in data units, s = `scale` written in as the shortest
// text that reads back as it; nothing under one pixel; a 1.5 pixel shaft
// and a head 0.25 of the length long and 0.24 of it wide, in the datum's
// visual-map colour. ValueError for a scale that is not finite.
VEXO_QUIVERGLYPH_EXPORT std::string arrow_render_item_js(double scale);

// The tooltip formatter ("__JSFN__" text of (params)): for a datum whose
// values are an array (the datum itself when it is one, else its "value"),
// five lines "<b>label:</b> value" joined by "<br/>" with the labels
// x title, y title, "u", "v", "mag"; for a static streamline, whose
// "value" is the mean magnitude along it, the one line
// "<b>mean mag:</b> value". Numbers print whole or with two decimals at
// most (trailing zeros cut), integer digits grouped by threes with U+00A0,
// a leading "-" when negative; anything else prints as U+2013. The titles
// show as typed: HTML-escaped, then written as JavaScript string literals.
VEXO_QUIVERGLYPH_EXPORT std::string vector_tooltip_js(const std::string& x_title, const std::string& y_title);

// Particles of the flow animation for a streamline density d:
// trunc((d - 3) / 22 * 224 + 32); 3 -> 32, 10 -> 103, 25 -> 256.
VEXO_QUIVERGLYPH_EXPORT std::int64_t particle_density_for(std::int64_t density);

// The key under which a field's interpolators are cached: made from the
// finite rows themselves, so a frame whose data changed never meets the
// interpolators of its old data, and equal data share one entry.
VEXO_QUIVERGLYPH_EXPORT std::string field_cache_key(const std::vector<double>& x, const std::vector<double>& y,
                                                    const std::vector<double>& u, const std::vector<double>& v);

// The figure: {option, "echarts", click handler, hover handler}. The
// handlers work on `ctx`, the view that shows the option (null: they keep
// the probes in `state` but redraw nothing), and on `state`; once the host
// has destroyed either, they do nothing and answer null. They read this
// figure's own field and colour scale, even after newer figures were built
// over the same state. Without a "u" or "v" column (a warning is logged) or
// without a row whose x, y, u and v are all finite: {{"series": []},
// "echarts"} without handlers. Errors of the data, the settings and the
// theme reach the caller.
VEXO_QUIVERGLYPH_EXPORT ConstructionResult process_echarts_2d(const VizFrame& frame, State& state,
                                                              ViewContext* ctx = nullptr);

}  // namespace vexo::builder::construction::quiverglyph
