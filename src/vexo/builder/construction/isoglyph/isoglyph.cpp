// The contour-mark entry, its description, settings widgets and insights,
// and the module's C entry.
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/frame/framekeys.hpp"

#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::isoglyph {

// The depth warning comes before the back-end check, so a frame with a z extent that also asks for
// an unsupported back end logs the warning and then throws. Only frame and state reach the figure
// builder.
ConstructionResult process_isoglyph(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                    const std::string& backend) {
    if (frame.zExtent != 0.0) {
        journalbridge::logger().logp(
            journalbridge::levels().WARNING,
            "3D contour plots are not supported. Only 2D contour plots are available. Ignoring Z axis data.");
    }
    if (backend != BACKEND_ECHARTS) {
        throw ValueError("Contour mark does not support backend " + quoted_text(backend) +
                         " \u2014 use 'echarts'");
    }
    return process_2D_isoglyph_echarts(frame, state);
}

// Reads the mark's own settings and not the state, so a fill chosen only under "contour.fill" does
// not show here. LINES, HYBRID or a missing mark leave the extras empty.
MarkDescription describe_mark(const VizFrame& markFrame, const std::string& /*backend*/) {
    MarkDescription description{"Contour plot", {}};
    if (markFrame.mark) {
        const Json settings = markFrame.mark->extra_xml_attrs();
        const auto fill = settings.find("fill");
        if (fill != settings.end() && *fill == "FILLED") description.extras.emplace_back("style: filled");
    }
    return description;
}

namespace {

// `start` fills both the default and the one entry of ticks, so the two cannot drift apart.
Json slider(const std::string& key, const char* label, const Json& min, const Json& max, const Json& step,
            const Json& start, const char* icon) {
    return {{"type", "slider"}, {"key", key},   {"label", label},
            {"min", min},       {"max", max},   {"step", step},
            {"default", start}, {"icon", icon}, {"ticks", Json::array({start})}};
}

// Anything that is not a number, such as null or the text "UNDEFINED", gives the fallback. A
// stored 0 is a number and is kept, which matters for influence, where 0 means no smoothing.
Json number_or(const Json& settings, const char* name, int fallback) {
    const auto found = settings.find(name);
    if (found != settings.end() && found->is_number()) return *found;
    return fallback;
}

// Shared by both widget paths: an empty settings object yields the defaults throughout. The tag
// becomes the key prefix, so "contour" gives "contour.delta".
Json descriptors(const std::string& tag, const Json& settings) {
    const std::string ns = tag + ".";
    std::string fill = "LINES";
    // Only these three exact texts pass, so the select's default is one of the item values listed
    // below; "filled" or "UNDEFINED" falls back to LINES. A new style has to be added in both
    // places.
    if (const auto found = settings.find("fill");
        found != settings.end() && found->is_string() &&
        (*found == "LINES" || *found == "HYBRID" || *found == "FILLED")) {
        fill = found->get<std::string>();
    }
    Json out = Json::array();
    out.push_back({{"type", "info"}, {"title", "ContourNoteTitle"}, {"text", "ContourNote"}});
    out.push_back(
        slider(ns + "delta", "NumberOfContourLines", 2, 20, 1, number_or(settings, "delta", 7), "looks"));
    out.push_back(slider(ns + "resolution", "GridResolution", 2, 100, 1,
                         number_or(settings, "resolution", 30), "grid"));
    // An unset influence draws the values unsmoothed, and 0 says so.
    out.push_back(slider(ns + "influence", "SmoothingIntensity", 0.0, 20.0, 0.1,
                         number_or(settings, "influence", 0), "bell-curve"));
    out.push_back({{"type", "select"},
                   {"key", ns + "fill"},
                   {"label", "ContourStyling"},
                   {"items", Json::array({{{"title", "Lines"}, {"value", "LINES"}},
                                          {{"title", "Hybrid"}, {"value", "HYBRID"}},
                                          {{"title", "Filled"}, {"value", "FILLED"}}})},
                   {"default", fill},
                   {"icon", "gradient"}});
    return out;
}

}  // namespace

Json contour_widget_descriptors(const State& /*state*/, const VizFrame& markFrame) {
    if (!markFrame.mark) throw AttributeError("the frame has no mark");
    const Json settings = markFrame.mark->extra_xml_attrs();
    // Only the presence of a field is tested: one that is there but unset passes and takes its
    // default in descriptors().
    for (const char* field : {"delta", "resolution", "influence", "fill"}) {
        if (!settings.contains(field)) {
            throw AttributeError("the " + markFrame.mark->kind().name + " settings have no '" + field +
                                 "'");
        }
    }
    return descriptors(markFrame.mark->_tag, settings);
}

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* /*mark*/) {
    // Without colour values (none, or all 0) the figure contours how densely
    // the points lie: the insights speak of that density, not of zeros.
    const std::size_t rows = vf.x.size();
    const std::vector<double> xs = vf.x.to_numeric_checked();
    const std::vector<double> ys = vf.y.to_numeric_checked();
    // A missing colour column becomes zeros of x's length, so it passes the length check below and
    // counts as no colour.
    const std::vector<double> cs =
        vf.color.size() == 0 ? std::vector<double>(rows, 0.0) : vf.color.to_numeric_checked();
    // The loop indexes all three vectors by the row number of x, so unequal lengths must leave
    // before it.
    if (ys.size() != rows || cs.size() != rows) return insights::field_common_insights(vf);
    std::vector<double> x;
    std::vector<double> y;
    bool colour = false;
    for (std::size_t k = 0; k < rows; ++k) {
        // Skipping the whole row keeps x and y paired. Its colour is skipped too: with rows (1, 2,
        // 0) and (NaN, 3, 5), the 5 is not seen and the insights speak of density.
        if (!std::isfinite(xs[k]) || !std::isfinite(ys[k]) || !std::isfinite(cs[k])) continue;
        x.push_back(xs[k]);
        y.push_back(ys[k]);
        colour = colour || cs[k] != 0.0;
    }
    if (colour || x.empty()) return insights::field_common_insights(vf);
    VizFrame density;
    density.x = Column::float64(x);
    density.y = Column::float64(y);
    // The density the figure drew, where it was drawn from these values;
    // else counted here (over every row where the frame holds a sample of
    // them, as drawn).
    const Column* drawn = vf.extra_column(framekeys::POINT_DENSITY);
    // Entry k of the drawn density must belong to x[k], which holds finite rows only. With 10 rows
    // and one NaN position, x has 9 entries, so a drawn column of 10 is passed over and the
    // density is counted again.
    if (drawn != nullptr && drawn->size() == x.size()) {
        density.color = *drawn;
    } else {
        const std::optional<DensityRows> every = every_row_of(vf);
        density.color = Column::float64(every ? point_density(x, y, *every) : point_density(x, y));
    }
    density.isDefinedColorField = true;
    Json out = insights::field_common_insights(density);
    for (Json& record : out) {
        // The density is a count divided by an area, hence the unit; records of other types stay
        // as they came.
        if (record.value("type", "") == "extrema") record["unit"] = "Points per unit area";
    }
    return out;
}

const MarkModule& isoglyph_module() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const MarkModule module{
        .kind = "Contour",
        .backends = {std::string(BACKEND_ECHARTS)},
        .construct = process_isoglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        // Without a frame the panel shows the defaults of an unset mark.
        .widgets = [](const State&) { return descriptors("contour", Json::object()); },
        .frame_widgets = [](State& state, const VizFrame& frame) { return contour_widget_descriptors(state, frame); },
    };
    return module;
}

}  // namespace vexo::builder::construction::isoglyph

// Stands at global scope, hence the fully qualified name of the accessor.
VEXO_MARK_MODULE_ENTRY(isoglyph, ::vexo::builder::construction::isoglyph::isoglyph_module())
