// The volume-mark entry, its description, insights and panel, and the
// module's C entry.
#include "vexo/builder/construction/voxel/voxel.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "vexo/builder/construction/clipping/clipping.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"
#include "vexo/palettes/presets.hpp"

namespace vexo::builder::construction::voxel {

// Lowercase suffixes, each with its dot: _is_volumetric compares them with a lowercased path, so
// an entry written in capitals would never match. A path that ends in none of them counts as a
// volume.
const std::array<std::string_view, 8> _IMAGE_EXTENSIONS = {".png", ".jpg",  ".jpeg", ".tiff",
                                                           ".tif", ".bmp", ".webp", ".gif"};

namespace {

// Null stands for both "no mark" and "attribute not set", so the caller handles the two alike. The
// settings are held in a named local because the iterator points into them; the value is copied
// out before they go.
Json volumetric_of(const VizFrame& frame) {
    if (!frame.mark) return nullptr;
    const Json settings = frame.mark->extra_xml_attrs();
    const auto found = settings.find("volumetric");
    return found == settings.end() ? Json(nullptr) : *found;
}

}  // namespace

// Chooses between the volume and the image path for building, describing and the panel, so the
// three agree on a frame. Without a deciding boolean, "scan.PNG" ends in ".png" once lowercased
// and is an image, while "scan.mhd" or an empty path is a volume.
bool _is_volumetric(const VizFrame& frame) {
    // Only a true or false decides; the unset text "UNDEFINED" leaves the
    // choice to the path.
    const Json volumetric = volumetric_of(frame);
    // A boolean wins over the suffix: true sends even a ".png" down the volume path.
    if (volumetric.is_boolean()) return volumetric.get<bool>();
    std::string path = frame.frameFilePath;
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 in a path could otherwise give.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::none_of(_IMAGE_EXTENSIONS.begin(), _IMAGE_EXTENSIONS.end(), [&](std::string_view suffix) {
        // The length test must come first: for a path shorter than the suffix the subtraction
        // would wrap around and compare would throw.
        return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}

ConstructionResult process_voxel(VizFrame& frame, State& state, ViewContext* renderer, const std::string& backend) {
    if (_is_volumetric(frame)) return _process_volume(frame, state, renderer, backend);
    return _process_image(frame, state, renderer, backend);
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& /*backend*/) {
    if (!markFrame.mark) throw AttributeError("the frame has no mark");
    return {_is_volumetric(markFrame) ? "Volume rendering" : "Image", {}};
}

// Summarises the finite values of the frame's colour column alone; the table and the mark play no
// part. For 1, 2, 3 and 4 the mean is 2.5, the squares add up to 5, and the deviation is the root
// of 5 / 3, rounded to 1.291.
Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* /*mark*/) {
    std::vector<double> values;
    for (std::size_t row = 0; row < vf.color.size(); ++row) {
        const Json cell = vf.color.cell(row);
        // NaN marks a cell without a number: nulls, arrays and objects keep it and are dropped by
        // the isfinite test below, whereas text that does not parse stops the whole computation
        // with an error.
        double value = std::nan("");
        if (cell.is_number()) {
            value = cell.get<double>();
        } else if (cell.is_boolean()) {
            value = cell.get<bool>() ? 1.0 : 0.0;
        } else if (cell.is_string()) {
            const auto parsed = parse_float(cell.get<std::string>());
            if (!parsed) throw ValueError("this text is not a number: '" + cell.get<std::string>() + "'");
            value = *parsed;
        }
        if (std::isfinite(value)) values.push_back(value);
    }
    // The sample deviation divides by n - 1, so one value would give 0 / 0. The check also ensures
    // that minmax_element returns iterators that can be dereferenced.
    if (values.size() < 2) return Json::array();
    const double n = static_cast<double>(values.size());
    double sum = 0.0;
    for (const double v : values) sum += v;
    const double mean = sum / n;
    double squares = 0.0;
    for (const double v : values) squares += (v - mean) * (v - mean);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    Json record = Json::object();
    record["type"] = "intensity_stats";
    record["mean"] = round_to(mean, 4);
    record["std"] = round_to(std::sqrt(squares / (n - 1.0)), 4);
    record["min"] = round_to(*low, 4);
    record["max"] = round_to(*high, 4);
    return Json::array({std::move(record)});
}

// ------------------------------------------------------------ panel

namespace {

// "VIRIDIS_STD" -> "Viridis Std": blanks for "_", a capital after anything
// that is no letter.
std::string title_of(std::string_view name) {
    // A digit also counts as a break, so "set1b" becomes "Set1B".
    std::string out;
    bool after_letter = false;
    for (const char c : name) {
        const char ch = c == '_' ? ' ' : c;
        const bool letter = std::isalpha(static_cast<unsigned char>(ch)) != 0;
        if (letter) {
            out += static_cast<char>(after_letter ? std::tolower(static_cast<unsigned char>(ch))
                                                  : std::toupper(static_cast<unsigned char>(ch)));
        } else {
            out += ch;
        }
        after_letter = letter;
    }
    return out;
}

// Lists the choices of the palette selector: the current palette first, then the palette registry,
// then those control-point presets whose value is not yet taken. The title is for display; the
// value keeps the registry's spelling.
Json palette_items() {
    Json items = Json::array({{{"title", "Current (AI)"}, {"value", "current"}}});
    // Starts with "current" so that a preset of that name cannot repeat the first item's value.
    std::set<std::string> offered = {"current"};
    for (const auto& [name, entry] : palettes::palette_registry()) {
        const std::string value(to_text(name));
        items.push_back({{"title", title_of(value)}, {"value", value}});
        offered.insert(value);
    }
    for (const auto& [name, preset] : palettes::control_point_registry()) {
        const std::string value(to_text(name));
        if (offered.count(value) != 0) continue;
        items.push_back({{"title", title_of(value)}, {"value", value}});
    }
    return items;
}

// Builds a visibility rule as plain data; the operator is passed on as text and not evaluated
// here. The value has to match a BLEND_MODES entry exactly.
Json condition(const std::string& prefix, const char* op, const char* value) {
    return {{"key", prefix + "BlendMode"}, {"op", op}, {"value", value}};
}

// The bounds are Json rather than double so that whole numbers such as 0 and 2 stay integers in
// the descriptor.
Json slider(const std::string& key, const char* label, const Json& min, const Json& max, const Json& step,
            const Json& start, const char* icon, Json ticks) {
    return {{"type", "slider"}, {"key", key},     {"label", label}, {"min", min},          {"max", max},
            {"step", step},     {"default", start}, {"icon", icon},   {"ticks", std::move(ticks)}};
}

// The prefix joins the controls to the state: the tag "voxel" gives "voxel.BlendMode", the key
// _process_volume reads. Slider ranges and fixed defaults repeat the limits that function enforces
// through state_keep_within, so change both together.
Json panel(const std::string& tag, const Json& width, const Json& level, const std::string& palette, bool flip) {
    const std::string prefix = tag + ".";
    Json blend_items = Json::array();
    // Taken from the same list is_blend_mode checks, so no offered mode is reset to "Composite" by
    // the build.
    for (const std::string_view mode : BLEND_MODES) blend_items.push_back({{"title", mode}, {"value", mode}});

    Json coloring = Json::array();
    coloring.push_back({{"type", "select"},
                        {"key", prefix + "BlendMode"},
                        {"label", "BlendMode"},
                        {"items", std::move(blend_items)},
                        {"default", "Composite"},
                        {"icon", "tune"}});
    // The value is a fraction of the data range, not an intensity: with data from -1000 to 3000,
    // 0.5 puts the surface at 1000.
    Json iso = slider(prefix + "IsoSurfaceValue", "IsoSurfaceValue", 0, 1, 0.01, 0.5, "gradient", {0.5});
    iso["visible_when"] = condition(prefix, "===", "Isosurface");
    coloring.push_back(std::move(iso));
    coloring.push_back({{"type", "select"},
                        {"key", "SelectedPalette"},
                        {"label", "ColorPalette"},
                        {"items", palette_items()},
                        {"default", palette},
                        {"icon", "palette"}});
    coloring.push_back(
        {{"type", "switch"}, {"key", "FlipPalette"}, {"label", "InvertColorPalette"}, {"default", flip}, {"icon", "flip"}});
    Json width_slider = slider(prefix + "windowWidth", "WindowWidth", 0, 2, 0.01, width, "contrast", {width});
    // The opposite of the isosurface slider's rule, so either that slider or the two window
    // sliders show.
    width_slider["visible_when"] = condition(prefix, "!==", "Isosurface");
    coloring.push_back(std::move(width_slider));
    Json level_slider = slider(prefix + "windowLevel", "WindowLevel", 0, 1, 0.01, level, "brightness", {level});
    level_slider["visible_when"] = condition(prefix, "!==", "Isosurface");
    coloring.push_back(std::move(level_slider));
    // The preview the volume build leaves in the state (transfer.cpp).
    coloring.push_back({{"type", "sparkline"},
                        {"key", WINDOW_OPACITY_VALUES_KEY},
                        {"gradient_key", WINDOW_COLOR_VALUES_KEY},
                        {"height", 120}});

    Json quality = Json::array();
    quality.push_back(slider("rendering.graphicalQuality", "GraphicalQuality", 1, 3, 1, 2, "hd", {1, 2, 3}));
    quality.push_back(slider("rendering.opacityDensity", "OpacityDensity", 0.1, 3.0, 0.1, 1.0, "blur", {1.0}));
    quality.push_back(
        slider("rendering.scatteringBlending", "ScatteringBlending", 0, 2, 0.01, 1.0, "gradient", {1.0}));
    quality.push_back(
        slider("rendering.scatteringAnisotropy", "ScatteringAnisotropy", -1, 1, 0.01, 0.0, "scatter", {0.0}));

    Json out = Json::array();
    out.push_back({{"type", "info"}, {"title", "VolumeRenderingNoteTitle"}, {"text", "VolumeRenderingNote"}});
    out.push_back(
        {{"type", "switch"}, {"key", prefix + "showMPR"}, {"label", "ShowMPR"}, {"default", false}, {"icon", "3d"}});
    out.push_back({{"type", "group"},
                   {"label", "Coloring"},
                   {"icon", "palette"},
                   {"expanded", false},
                   {"children", std::move(coloring)}});
    // Shown for "Composite" only, since the build returns before it reads the opacity density and
    // scattering settings in the other modes.
    out.push_back({{"type", "group"},
                   {"label", "GraphicalQuality"},
                   {"icon", "hd"},
                   {"visible_when", condition(prefix, "===", "Composite")},
                   {"children", std::move(quality)}});
    out.push_back(clipping::clipping_widget_descriptors());
    return out;
}

}  // namespace

Json voxel_widget_descriptors(const State& /*state*/, const VizFrame& markFrame) {
    // Comes before the mark check, so a frame without a mark but with an image path gets an empty
    // panel instead of an error.
    if (!_is_volumetric(markFrame)) return Json::array();
    if (!markFrame.mark) throw AttributeError("the frame has no mark");
    const models::Mark& mark = *markFrame.mark;
    // The palette the specification binds to the colour channel.
    std::string palette = "current";
    bool flip = false;
    // The cast gives null both when there is no colour channel and when it is of another type; the
    // defaults above then stand.
    const auto* channel = dynamic_cast<const models::ColorChannel*>(mark.color_channel().get());
    if (channel != nullptr && channel->getPalette()) {
        const models::ColorPalette& bound = *channel->getPalette();
        // An undefined name keeps "current", the first item of the selector.
        if (bound.name != models::ColorPaletteName::UNDEFINED) palette = std::string(to_text(bound.name));
        flip = bound.flipped.get().value_or(false);
    }
    // The fallbacks 1.0 and 0.5 equal those of the volume build, which also copies the mark's own
    // window into a state that has none, so sliders and first picture start alike.
    return panel(mark._tag, mark.number_setting("windowWidth", 1.0), mark.number_setting("windowLevel", 0.5), palette,
                 flip);
}

// The module is built once, on the first call, and every caller gets a reference to that same
// object, which lives until the program ends.
const MarkModule& voxel_module() {
    static const MarkModule module{
        .kind = "Voxel",
        .backends = {std::string(BACKEND_VTK)},
        .construct = process_voxel,
        .describe = describe_mark,
        .insights = compute_insights,
        // Without a frame: the volume panel at its defaults.
        .widgets = [](const State&) { return panel("voxel", 1.0, 0.5, "current", false); },
        .frame_widgets = [](State& state, const VizFrame& frame) { return voxel_widget_descriptors(state, frame); },
    };
    return module;
}

}  // namespace vexo::builder::construction::voxel

VEXO_MARK_MODULE_ENTRY(voxel, ::vexo::builder::construction::voxel::voxel_module())
