// The line-mark entry, its description and widgets, and the module's C
// entry.
#include "vexo/builder/construction/traceglyph/traceglyph.hpp"

#include <algorithm>
#include <cmath>

#include "vexo/builder/construction/traceglyph/traceglyph_internal.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::traceglyph {

// Logged for either backend; construction carries on afterwards, so it accompanies the result and
// doesn't replace it.
const std::string_view NO_FINITE_ROWS_WARNING = "Line mark: no rows with finite values \u2014 the figure is empty";

namespace internal {

// The text "EMPTY" stands for an absent title, the same convention _prepare_line_df applies to the
// colour title.
bool has_title(const std::string& title) {
    return !title.empty() && title != "EMPTY";
}

std::vector<std::string> palette_or_fallback(const VizFrame& frame, std::int64_t n) {
    std::vector<std::string> out;
    if (frame.cp) {
        for (const auto& color : frame.cp->category_colors(n)) out.push_back(color.getHexValue());
    }
    // Covers both a frame without a palette and a palette that returns no colours, so callers can
    // rely on at least one entry.
    if (out.empty()) out.emplace_back(FALLBACK_LINE_COLOR);
    return out;
}

// Collects breaks given by row number instead of by x. Without a gap_row column the list stays
// empty and between answers false.
RowGaps::RowGaps(const VizFrame& frame, const std::vector<std::string>& groups) {
    const Column* rows = frame.extra_column("gap_row");
    if (rows == nullptr) return;
    const Column* colours = frame.extra_column("gap_row_color");
    const std::vector<double> before = rows->to_numeric();
    for (std::size_t g = 0; g < before.size(); ++g) {
        // Written as a negated comparison so that NaN is skipped too, before the cast to an
        // unsigned index.
        if (!(before[g] >= 1.0)) continue;  // nothing before the first row to break from
        std::optional<std::string> group;
        if (colours != nullptr && g < colours->size() && !colours->is_missing(g)) {
            const std::string text = colours->text(g);
            // A colour that names none of the given groups leaves the gap without a group, and
            // such a gap breaks every line.
            if (std::find(groups.begin(), groups.end(), text) != groups.end()) group = text;
        }
        gaps_.push_back({static_cast<std::size_t>(before[g]), std::move(group)});
    }
    // between searches this list by bisection and needs it ascending by row.
    std::stable_sort(gaps_.begin(), gaps_.end(), [](const Gap& a, const Gap& b) { return a.before < b.before; });
}

// A gap before row g lies between two rows when from < g <= to. For a gap before row 5, between(4,
// 5) and between(3, 7) are true, while between(5, 6) is false because the line has already
// resumed.
bool RowGaps::between(std::size_t from, std::size_t to, const std::string* group) const {
    auto it = std::upper_bound(gaps_.begin(), gaps_.end(), from,
                               [](std::size_t row, const Gap& gap) { return row < gap.before; });
    for (; it != gaps_.end() && it->before <= to; ++it) {
        // A null group asks about any gap; otherwise gaps of other groups are passed over and the
        // search continues up to row to.
        if (group == nullptr || !it->group || *it->group == *group) return true;
    }
    return false;
}

}  // namespace internal

namespace {

// Whether some row can be drawn: finite x and y for the charts, every one
// of the five values for the tube.
bool has_drawable_row(const VizFrame& frame, bool all_five) {
    // Stops at the first complete row. A column shorter than x counts as not finite beyond its
    // end, so unequal lengths are tolerated here and not read out of bounds.
    const std::size_t n = frame.x.size();
    std::vector<std::vector<double>> columns = {frame.x.to_numeric(), frame.y.to_numeric()};
    if (all_five) {
        for (const Column* column : {&frame.z, &frame.color, &frame.size}) columns.push_back(column->to_numeric());
    }
    for (std::size_t r = 0; r < n; ++r) {
        bool finite = true;
        for (const auto& column : columns) finite = finite && r < column.size() && std::isfinite(column[r]);
        if (finite) return true;
    }
    return false;
}

}  // namespace

// Chooses the construction by backend and by the extents of the frame. Warnings are logged before
// the choice and don't stop it, so an empty figure is still built.
ConstructionResult process_traceglyph(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                      const std::string& backend) {
    if (backend == BACKEND_ECHARTS) {
        if (!has_drawable_row(frame, false)) log_warning(state, std::string(NO_FINITE_ROWS_WARNING));
        // A line chart draws each line at one width: sizes asked of it are
        // not drawn, and are said not to be (the VTK tube draws them).
        if (frame.sizeExtent > 0.0 && frame.size.size() > 0) {
            log_warning(state, "Line mark: its sizes ('" + frame.sizeTitle +
                                   "') are not drawn: a line chart draws each line at one width "
                                   "(a line drawn as a VTK tube beside a volume takes its radius from them)");
        }
        // A single axis without extent is enough for the flat chart; the 3D one needs all three
        // extents to be nonzero.
        if (frame.xExtent == 0.0 || frame.yExtent == 0.0 || frame.zExtent == 0.0) {
            return process_2D_traceglyph_echarts(frame, state);
        }
        return process_3D_traceglyph_echarts(frame, state);
    }
    if (backend == BACKEND_VTK) {
        if (!has_drawable_row(frame, true)) log_warning(state, std::string(NO_FINITE_ROWS_WARNING));
        return _process_traceglyph_vtk(frame);
    }
    // Reached when the name matches neither backend, so an unknown one fails loudly instead of
    // yielding an empty result.
    throw ValueError("Line mark does not support backend " + quoted_text(backend) +
                     " \u2014 use 'echarts' or 'vtk'");
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend) {
    MarkDescription description;
    const bool is_3d = markFrame.zExtent > 0;
    if (backend == BACKEND_VTK) {
        description.display_name = "3D line";
    } else {
        description.display_name = is_3d ? "3D line chart" : "Line chart";
    }
    for (const auto& [key, label] : {std::pair<const char*, const char*>{"upper_y", "upper bound: "},
                                     std::pair<const char*, const char*>{"lower_y", "lower bound: "}}) {
        // The bounds are described independently, so a frame with one of them still gets that
        // line. The title comes from the key plus "_title"; without it the key stands in, as in
        // upper bound: "upper_y".
        if (!markFrame.extraData.contains(key)) continue;
        const std::string* title = markFrame.extra_text(std::string(key) + "_title");
        description.extras.push_back(std::string(label) + "\"" + (title != nullptr ? *title : std::string(key)) +
                                     "\"");
    }
    return description;
}

namespace {

// Shared by the widgets with and without a frame, so both offer the same controls and differ in
// the tag and the starting position. The tag prefixes the switch's key, giving "line.smooth" for
// the tag "line".
Json descriptors(const std::string& tag, bool smooth_default) {
    Json out = Json::array();
    out.push_back({{"type", "info"}, {"title", "LineNoteTitle"}, {"text", "LineNote"}});
    out.push_back({{"type", "switch"},
                   {"key", tag + ".smooth"},
                   {"label", "Smoothing"},
                   {"default", smooth_default},
                   {"icon", "smooth"}});
    return out;
}

}  // namespace

Json line_widget_descriptors(const State& /*state*/, const VizFrame& markFrame) {
    // Checked before the dereference below: a frame may come without a mark.
    if (!markFrame.mark) throw AttributeError("the frame has no mark");
    const models::Mark& mark = *markFrame.mark;
    const Json settings = mark.extra_xml_attrs();
    const auto found = settings.find("smooth");
    // A JSON boolean alone sets the default; a missing attribute or another type, such as the text
    // "false", leaves smoothing on.
    const bool smooth_default = found != settings.end() && found->is_boolean() ? found->get<bool>() : true;
    return descriptors(mark._tag, smooth_default);
}

const MarkModule& traceglyph_module() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and every caller shares one record. C++ guarantees that concurrent first calls
    // initialise it once.
    static const MarkModule module{
        .kind = "LineMark",
        .backends = {std::string(BACKEND_ECHARTS), std::string(BACKEND_VTK)},
        .construct = process_traceglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        // Without a frame the switch starts on.
        .widgets = [](const State&) { return descriptors("line", true); },
        .frame_widgets = [](State& state, const VizFrame& frame) { return line_widget_descriptors(state, frame); },
    };
    return module;
}

}  // namespace vexo::builder::construction::traceglyph

// Stands outside the namespace, hence the fully qualified name of the function that supplies the
// module record.
VEXO_MARK_MODULE_ENTRY(traceglyph, ::vexo::builder::construction::traceglyph::traceglyph_module())
