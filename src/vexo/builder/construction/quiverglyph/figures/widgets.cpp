/*
 * Builds the control panel of a vector-field figure as a JSON list of widget descriptors and seeds
 * the state keys those widgets are bound to. The entry point picks the 2D or 3D panel; both call
 * vf_widgets_common, which writes missing defaults and returns a record of ranges and start values
 * that the group builders read. Defaults are written only where a key is absent, so the first
 * writer of a key wins and the order of the calls matters.
 */
#include "vexo/builder/construction/quiverglyph/figures/widgets.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/clipping/clipping.hpp"
#include "vexo/builder/construction/quiverglyph/module.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/models/enums.hpp"
#include "vexo/models/mark.hpp"
#include "vexo/palettes/presets.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// Presence is what counts, not the value: a key holding false, 0 or an empty text is left alone.
void set_if_absent(State& state, const char* key, Json value) {
    if (!state_contains(state, key)) state_set(state, key, std::move(value));
}

// The condition compares strictly with the boolean true, so a truthy 1 or a text does not satisfy
// it.
Json when_true(const char* key) {
    return {{"key", key}, {"op", "==="}, {"value", true}};
}

Json palette_item(std::string title, std::string value) {
    return {{"title", std::move(title)}, {"value", std::move(value)}};
}

// Lists the current palette first, then the registry palettes, then the control-point presets
// whose names have not appeared yet. A name in both registries is thus offered once, at its place
// in the first.
Json palette_items() {
    Json items = Json::array({palette_item("Current (AI)", PALETTE_CURRENT)});
    vexo::KeyedSet<std::string> seen;
    for (const auto& [name, entry] : palettes::palette_registry()) {
        std::string value(vexo::to_text(name));
        seen.insert(value);
        items.push_back(palette_item(palette_title(value), value));
    }
    for (const auto& [name, preset] : palettes::control_point_registry()) {
        std::string value(vexo::to_text(name));
        // The insert doubles as the lookup: its second result is false for a name already seen,
        // and that preset is skipped.
        if (!seen.insert(value).second) continue;
        items.push_back(palette_item(palette_title(value), value));
    }
    return items;
}

// The start value only fills the descriptor's default; writing the state is left to the panel
// functions.
Json switch_widget(const char* key, const char* label, const Json& start, const char* icon) {
    return {{"type", "switch"}, {"key", key}, {"label", label}, {"default", start}, {"icon", icon}};
}

// Takes the widget by value and returns it with the condition attached, so calls can be nested
// around a freshly built one. An earlier condition on the widget would be replaced, so a widget
// depends on one key at most.
Json visible_when(Json widget, const char* key) {
    widget["visible_when"] = when_true(key);
    return widget;
}

Json group(const char* label, const char* icon, bool expanded, Json children) {
    return {{"type", "group"},
            {"label", label},
            {"icon", icon},
            {"expanded", expanded},
            {"children", std::move(children)}};
}

Json note() {
    // Only the first descriptor of the note is used, and at() raises an error if there is none.
    return info_note("VectorFieldNoteTitle", "VectorFieldNote").at(0);
}

// The four controls every panel opens its render-mode group with, then the
// sample-count slider and the streamline density.
Json render_mode_head(const Json& c) {
    // Expects the record made by vf_widgets_common, which sets every key read here. The order of
    // the result matters as well: the 3D panel inserts its cones switch at index 2, directly
    // behind the two switches that open this list.
    const Json& range = c["scale_config"];
    const double scale = c["default_scale"].get<double>();
    const std::int64_t sample = c["default_sample"].get<std::int64_t>();
    return Json::array({
        switch_widget("vector.use_arrows", "Arrows", c["show_arrows_default"], "arrow"),
        switch_widget("vector.use_streamlines", "Streamlines", c["show_lines_default"], "line"),
        visible_when(widget_slider("vector.scale", "ArrowScale", range["min"], range["max"], range["step"],
                                   scale, "resize"),
                     "vector.use_arrows"),
        visible_when(widget_slider("vector.VectorSampleCount", "VectorSampling", c["sample_floor"],
                                   c["sample_max"], 1, sample, "grid"),
                     "vector.use_arrows"),
        visible_when(widget_slider("vector.streamlineDensity", "StreamlineDensity", 3, 25, 1, 10, "line"),
                     "vector.use_streamlines"),
    });
}

// The select starts on the record's palette default and takes its choices from the record too, so
// both panels offer the same palettes.
Json coloring_group(const Json& c) {
    return group("Coloring", "palette", true,
                 Json::array({
                     {{"type", "select"},
                      {"key", "SelectedPalette"},
                      {"label", "ColorPalette"},
                      {"items", c["palette_items"]},
                      {"default", c["palette_default"]},
                      {"icon", "palette"}},
                     switch_widget("FlipPalette", "InvertColorPalette", c["flipped_default"], "flip"),
                 }));
}

// Carries no visibility condition, so placed probes can still be cleared after the probe switch is
// turned off.
Json clear_probes_button() {
    return {{"type", "button"},
            {"label", "ClearProbes"},
            {"icon", "delete"},
            {"variant", "warning"},
            {"trigger_key", "trigger_clear_probes"}};
}

// Smallest and largest finite value of a coordinate list; [0, 0] when it
// has none, so that the guide-plane slider still has a range.
std::pair<double, double> finite_range(const Column& values) {
    const std::vector<double> numbers = values.to_numeric();
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const double value : numbers) {
        if (!std::isfinite(value)) continue;
        lo = std::min(lo, value);
        hi = std::max(hi, value);
    }
    // With no finite value the bounds keep their infinite starting values, so lo is above hi. A
    // single finite value gives lo equal to hi and passes through.
    if (lo > hi) return {0.0, 0.0};
    return {lo, hi};
}

}  // namespace

// Underscores become spaces and each run of letters gets one capital, the rest lowered. A digit
// also ends a run: "blue_red" becomes "Blue Red", and "map2x" becomes "Map2X".
std::string palette_title(std::string_view name) {
    std::string out(name);
    bool in_word = false;
    for (char& ch : out) {
        if (ch == '_') ch = ' ';
        // The character functions are defined only for unsigned char values and EOF, so a negative
        // char must be converted before it reaches them.
        const auto byte = static_cast<unsigned char>(ch);
        if (std::isalpha(byte) != 0) {
            ch = static_cast<char>(in_word ? std::tolower(byte) : std::toupper(byte));
            in_word = true;
        } else {
            in_word = false;
        }
    }
    return out;
}

// Works out the defaults shared by both panels, writes those the state lacks and returns them as a
// record. The record carries the mark's and the data's defaults, not the user's current choices;
// the one exception is sample_max, which follows the stored sample count.
Json vf_widgets_common(State& state, const VizFrame& markFrame, bool /*is_geo*/) {
    const models::Mark* mark = markFrame.mark.get();
    const auto* field = dynamic_cast<const models::VectorField*>(mark);

    // A frame without a vector-field mark, or a mark whose scale was never set, starts at 1.0.
    // That value also goes into the slider configuration, so range and start belong together.
    const Json default_scale = field != nullptr && field->scale.is_set() ? field->scale.to_json() : Json(1.0);
    Json scale_config = compute_scale_slider_config(markFrame, default_scale.get<double>());
    // The builders' rule for the mark's own flags: unset means streamlines only.
    const RenderMode mark_mode = get_render_mode(nullptr, mark);
    const bool show_arrows = mark_mode.arrows;
    const bool show_lines = mark_mode.streamlines;
    const auto n = static_cast<std::int64_t>(markFrame.x.size());
    // Both bounds shrink with the data: 5000 rows give a floor of 100 and a start of 1000, while
    // 40 rows give 40 for both, which keeps the floor from exceeding the start.
    const std::int64_t sample_floor = std::min<std::int64_t>(n, 100);
    const std::int64_t default_sample = std::min<std::int64_t>(n, 1000);
    // The slider reaches the count the state holds (as the builders cap it),
    // so a user's count above the panel's start is not cut back.
    std::int64_t sample_max = default_sample;
    // The finiteness test comes first because converting NaN or an infinity to an integer is
    // undefined.
    if (const Json stored = state_get(state, "vector.VectorSampleCount", nullptr);
        stored.is_number() && std::isfinite(stored.get<double>())) {
        const double cap = std::min(static_cast<double>(n), static_cast<double>(VF_HARD_MAX));
        // The stored count can raise the upper end but not lower it. With 5000 rows and a cap of
        // at least 3000, a stored 3000 gives 3000, while a stored 200 leaves the end at 1000.
        sample_max =
            std::max(sample_max, static_cast<std::int64_t>(std::clamp(stored.get<double>(), 0.0, cap)));
    }

    // Only what the state lacks: the user's own settings stay.
    set_if_absent(state, "vector.use_arrows", show_arrows);
    set_if_absent(state, "vector.use_streamlines", show_lines);
    set_if_absent(state, "vector.VectorSampleCount", default_sample);
    // Takes effect for the 3D panel only, as the 2D panel has already put true under this key
    // before calling here.
    set_if_absent(state, "vector.animateFlow", false);
    set_if_absent(state, "vector.AddProbes", false);

    Json record = Json::object();
    record["default_scale"] = default_scale;
    record["scale_config"] = std::move(scale_config);
    record["show_arrows_default"] = show_arrows;
    record["show_lines_default"] = show_lines;
    record["sample_floor"] = sample_floor;
    record["default_sample"] = default_sample;
    record["sample_max"] = sample_max;
    record["palette_items"] = palette_items();
    record["palette_default"] = PALETTE_CURRENT;
    record["flipped_default"] = false;

    set_if_absent(state, "SelectedPalette", PALETTE_CURRENT);
    set_if_absent(state, "FlipPalette", false);
    return record;
}

// Extends the shared controls with line width, flow animation and a probe group. A geo frame gets
// none of these, just the note, the render-mode group and the coloring group.
Json vf_widgets_2d(State& state, const VizFrame& markFrame, bool is_geo) {
    // The 2D figure starts with its flow animated.
    set_if_absent(state, "vector.animateFlow", true);
    const Json c = vf_widgets_common(state, markFrame, is_geo);

    Json render = render_mode_head(c);
    if (!is_geo) {
        render.push_back(
            visible_when(widget_slider("vector.tubeDiameter", "StreamlineSize", 0.5, 5.0, 0.5, 1.5, "resize"),
                         "vector.use_streamlines"));
        render.push_back(visible_when(switch_widget("vector.animateFlow", "Animate flow", true, "play"),
                                      "vector.use_streamlines"));
        // This slider hangs on the animation switch alone, so it stays visible when streamlines
        // are turned off while the animation key is still true.
        render.push_back(
            visible_when(widget_slider("vector.animationSpeed", "AnimationSpeed", 1, 20, 1, 2, "speed"),
                         "vector.animateFlow"));
    }

    Json out =
        Json::array({note(), group("VectorRenderMode", "tune", true, std::move(render)), coloring_group(c)});
    if (!is_geo) {
        // A plain divider separates the probe group, which starts collapsed.
        out.push_back({{"type", "divider"}});
        out.push_back(group("Probes", "probe", false,
                            Json::array({
                                switch_widget("vector.AddProbes", "AddProbes", false, "probe"),
                                {{"type", "text"},
                                 {"content", "ClickToAddProbe"},
                                 {"muted", true},
                                 {"visible_when", when_true("vector.AddProbes")}},
                                clear_probes_button(),
                            })));
    }
    return out;
}

// Adds cones, a tube diameter and three guide planes for placing probes, one per axis. The plane
// sliders span the finite data range of their axis and start at its middle, and the state is
// seeded with the same middles so that slider and plane agree from the start.
Json vf_widgets_3d(State& state, const VizFrame& markFrame, bool is_geo) {
    const Json c = vf_widgets_common(state, markFrame, is_geo);

    Json render = render_mode_head(c);
    // The cones switch goes after the two switches; the 3D tube slider has
    // its own range and label.
    const auto* field = dynamic_cast<const models::VectorField*>(markFrame.mark.get());
    // An unset flag and a mark of another type both read as false.
    const bool cones = field != nullptr && field->useCones.get().value_or(false);
    render.insert(render.begin() + 2, switch_widget("vector.useCones", "Cones", cones, "3d"));
    render.push_back(
        visible_when(widget_slider("vector.tubeDiameter", "TubeDiameter", 0.1, 3.0, 0.1, 1.0, "resize"),
                     "vector.use_streamlines"));
    render.push_back(switch_widget("vector.animateFlow", "Animate flow", false, "play"));

    const auto [x_min, x_max] = finite_range(markFrame.x);
    const auto [y_min, y_max] = finite_range(markFrame.y);
    const auto [z_min, z_max] = finite_range(markFrame.z);
    // Coordinates from -2 to 6 give a middle of 2; an axis without finite values gives 0, since
    // its range is then [0, 0].
    const double x_mid = (x_min + x_max) * 0.5;
    const double y_mid = (y_min + y_max) * 0.5;
    const double z_mid = (z_min + z_max) * 0.5;

    set_if_absent(state, "vector.AddProbes", false);
    set_if_absent(state, "vector.PlaneYZPos", x_mid);
    set_if_absent(state, "vector.PlaneXZPos", y_mid);
    set_if_absent(state, "vector.PlaneXYPos", z_mid);
    // The preview texts start empty and the place button starts disabled, as no position has been
    // previewed yet.
    set_if_absent(state, "vector.ProbePreviewComponents", "");
    set_if_absent(state, "vector.ProbePreviewMagnitude", "");
    set_if_absent(state, "vector.PlaceProbeDisabled", true);

    Json probes = Json::array({
        switch_widget("vector.AddProbes", "AddProbes", false, "probe"),
        {{"type", "text"},
         {"content", "ProbeSliderHint"},
         {"muted", true},
         {"visible_when", when_true("vector.AddProbes")}},
    });
    // Each plane is moved along the axis it is perpendicular to, so the YZ plane takes the x
    // range, the XZ plane the y range and the XY plane the z range. Swapping two rows' bounds
    // would send a plane outside the data.
    const struct {
        const char* key;
        const char* label;
        const char* icon;
        double lo, hi, mid;
    } planes[] = {{"vector.PlaneYZPos", "X", "axis-x", x_min, x_max, x_mid},
                  {"vector.PlaneXZPos", "Y", "axis-y", y_min, y_max, y_mid},
                  {"vector.PlaneXYPos", "Z", "axis-z", z_min, z_max, z_mid}};
    // The three sliders share a step of 0.01 in data units, whatever the extent of their axis.
    for (const auto& plane : planes) {
        Json slider = widget_slider(plane.key, plane.label, plane.lo, plane.hi, 0.01, plane.mid, plane.icon);
        slider["set_on_drag"] = "vector.ShowPlanePreview";
        probes.push_back(visible_when(std::move(slider), "vector.AddProbes"));
    }
    // These two texts name a state key in place of fixed content, so what they show follows the
    // preview values seeded above.
    probes.push_back({{"type", "text"},
                      {"state_key", "vector.ProbePreviewComponents"},
                      {"fallback", ""},
                      {"mono", true},
                      {"visible_when", when_true("vector.AddProbes")}});
    probes.push_back({{"type", "text"},
                      {"state_key", "vector.ProbePreviewMagnitude"},
                      {"fallback", ""},
                      {"mono", true},
                      {"muted", true},
                      {"visible_when", when_true("vector.AddProbes")}});
    // Two separate conditions apply: the probe switch decides whether the button is shown, and the
    // disabled key whether it can be pressed.
    probes.push_back({{"type", "button"},
                      {"label", "PlaceProbe"},
                      {"icon", "marker-plus"},
                      {"variant", "primary"},
                      {"trigger_key", "trigger_place_probe"},
                      {"disabled_when", when_true("vector.PlaceProbeDisabled")},
                      {"visible_when", when_true("vector.AddProbes")}});
    probes.push_back(clear_probes_button());

    // The clipping descriptor comes last and as a single element of the list, in whatever form the
    // clipping module returns it.
    return Json::array({note(), group("VectorRenderMode", "tune", true, std::move(render)), coloring_group(c),
                        group("Probes", "probe", false, std::move(probes)),
                        clipping::clipping_widget_descriptors()});
}

// A frame counts as 3D only with both a positive z extent and a "w" entry, so a flat field gets
// the 2D panel even when it carries "w". Only the presence of "w" is tested here, not its content.
Json quiverglyph_widgets_descriptors(State& state, const VizFrame& markFrame) {
    const bool is_3d = markFrame.zExtent > 0 && markFrame.extraData.find("w") != markFrame.extraData.end();
    const bool is_geo = markFrame.coordinateSystem == "GEO";
    return is_3d ? vf_widgets_3d(state, markFrame, is_geo) : vf_widgets_2d(state, markFrame, is_geo);
}

}  // namespace vexo::builder::construction::quiverglyph
