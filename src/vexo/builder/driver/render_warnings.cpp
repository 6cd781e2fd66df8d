/*
 * Collects warning texts about a chart document for the user; nothing here changes the document.
 * Two passes append to one vector of strings: check_references looks at each mark's resolved
 * channels for palettes that did not resolve, and check_unread walks channels, then data sets,
 * then marks for settings without effect. The second pass decides in code when a setting deserves
 * a warning, but takes the explanation from kUnreadSettings, so conditions and table rows have to
 * agree. Both passes read resolved links between marks, channels and palettes, so references must
 * be resolved beforehand.
 */
#include "vexo/builder/driver/render_warnings.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/chartdoc.hpp"

namespace vexo::builder {

namespace {

// A positive id held by an undefinable integer, or nullopt.
std::optional<std::int64_t> positive_id(const models::UndefinableInteger& value) {
    const auto id = value.get();
    // An id of 0 or below counts as no id, just like an undefined one, so a palette id of 0 leads
    // to no warning.
    return id && *id > 0 ? id : std::nullopt;
}

std::string data_label(const models::Data& data) {
    // An unnamed data set is called by its number, so one with id 7 and an empty name appears as
    // '7' in a warning.
    return data.name.empty() ? std::to_string(data.id) : data.name;
}

// The palettes a mark's colour and shape channels name that the
// specification does not define. (A channel, data set or field that is not
// there keeps the mark from being drawn: the loader says why.)
void check_references(const models::Mark& mark, std::vector<std::string>& out) {
    const std::string who = scenebinder::mark_label(mark);
    // The slot plays no part here: a channel found under two slots of one mark is reported twice,
    // and one shared by two marks is reported under each mark's label.
    for (const auto& [slot, channel_ptr] : mark._resolved_channels) {
        if (!channel_ptr) continue;
        const models::Channel& channel = *channel_ptr;
        if (const auto* color = dynamic_cast<const models::ColorChannel*>(&channel)) {
            // Both halves are needed: the id shows that a palette was asked for, the null palette
            // that none was found. A channel that names no palette also has a null one and must
            // stay silent.
            if (const auto id = positive_id(color->colorPaletteId); id && !color->getPalette()) {
                out.push_back(fmt::format("{}: colour channel {} names colour palette {}, which the "
                                          "specification does not define; the default palette is used",
                                          who, channel.id, *id));
            }
        }
        if (const auto* shape = dynamic_cast<const models::ShapeChannel*>(&channel)) {
            if (const auto id = positive_id(shape->shapePaletteId); id && !shape->getPalette()) {
                out.push_back(fmt::format("{}: shape channel {} names shape palette {}, which the "
                                          "specification does not define",
                                          who, channel.id, *id));
            }
        }
    }
}

// The file of a data set is read by the pipeline (loomwright.xml), by its
// input's format: these ways of reading it are not taken from the
// specification.
constexpr std::string_view kFileEffect =
    "the pipeline (loomwright.xml) reads the file by its input's format: CSV with a header row and commas, TSV "
    "with tabs, JSON as an array of row objects; write the file so";
constexpr std::string_view kGridInterpolation =
    "the grid's cells are spread over by its influence and resolution settings, whatever the interpolation";
// Used for contours and surfaces only; UniGridMark has no radius row because its radius does have
// an effect.
constexpr std::string_view kGridRadius =
    "only a heat map (unigrid) spreads its points by a radius; this mark is smoothed by its influence setting";

// Type and attribute together are the key that unread looks up, so they must match the strings
// passed to say_unread exactly. The array size is stated by hand: with a row removed but 18 kept,
// the last entry would be an empty setting, which unread_settings would also hand out.
constexpr std::array<UnreadSetting, 18> kUnreadSettings = {{
    {"Channel", "scaleType", "the axis or colour scale is drawn linear, as vexo draws every scale"},
    {"Channel", "categories", "the categories are those the data hold"},
    {"Channel", "ordering",
     "only the x channel of a bar chart and of a pie, donut or polar bar chart, and the x and y channels of a heat "
     "map, order their categories"},
    {"Field", "unit", "the unit is shown nowhere; write it into the channel's label to show it"},
    {"File", "header", kFileEffect},
    {"File", "fieldSeparator", kFileEffect},
    {"File", "recordSeparator", kFileEffect},
    {"File", "skipLines", kFileEffect},
    {"File", "rootKey", kFileEffect},
    {"File", "flavor", kFileEffect},
    {"ColorPalette", "flipped", "only a volume's palette is flipped; name a palette that runs the other way"},
    {"PointMark", "shape", "every point takes one symbol; the shape channel is not drawn"},
    {"UniGridMark", "interpolation", kGridInterpolation},
    {"Contour", "interpolation", kGridInterpolation},
    {"Contour", "radius", kGridRadius},
    {"Surface", "interpolation", kGridInterpolation},
    {"Surface", "radius", kGridRadius},
    {"Voxel", "showMPR", "no multi-planar views are drawn beside the volume"},
}};

// Returns a reference into the static table, so it stays valid after the call.
const UnreadSetting& unread(std::string_view type, std::string_view attribute) {
    for (const UnreadSetting& setting : kUnreadSettings) {
        if (setting.type == type && setting.attribute == attribute) return setting;
    }
    // Reached only when a caller passes a pair that has no row, which is a mistake in this file
    // and not in the user's document.
    throw std::logic_error(fmt::format("no unread setting {}.{}", type, attribute));
}

void say_unread(std::vector<std::string>& out, const std::string& who, std::string_view type,
                std::string_view attribute, const std::string& value) {
    out.push_back(fmt::format("{}: {}=\"{}\" has no effect: {}", who, attribute, value, unread(type, attribute).effect));
}

std::string channel_label(const models::Channel& channel) {
    // A plain channel falls through both casts. The kind goes before the id, so a colour channel 4
    // labelled Temp reads "colour channel 4 'Temp'", and without a label "colour channel 4".
    const char* kind = dynamic_cast<const models::ColorChannel*>(&channel)   ? "colour channel"
                       : dynamic_cast<const models::ShapeChannel*>(&channel) ? "shape channel"
                                                                             : "channel";
    return channel.label.empty() || channel.label == "UNDEFINED" ? fmt::format("{} {}", kind, channel.id)
                                                                 : fmt::format("{} {} '{}'", kind, channel.id, channel.label);
}

// The marks whose x channel orders their categories by its ordering.
bool orders_by_x(const models::Mark& mark) {
    const std::string kind = mark.class_name();
    return kind == "BarMark" || kind == "Sector";
}

// The settings a document states that no construction reads.
void check_unread(const models::ChartDoc& doc, std::vector<std::string>& out) {
    // Channels are taken from the document, not through the marks, so a scale type or category
    // count is reported once however many marks share the channel. Ordering depends on the slot
    // and is left to the loop over marks.
    for (const auto& channel : doc.channels.all_channels()) {
        if (!channel) continue;
        const std::string who = channel_label(*channel);
        if (channel->scaleType != models::ScaleType::UNDEFINED && channel->scaleType != models::ScaleType::LINEAR)
            say_unread(out, who, "Channel", "scaleType", std::string(to_text(channel->scaleType)));
        // Any stated number is reported, 0 included; only an undefined one is silent.
        if (const auto categories = channel->categories.get())
            say_unread(out, who, "Channel", "categories", std::to_string(*categories));
    }
    for (const auto& data : doc.datas) {
        if (!data) continue;
        for (const auto& field : data->fields) {
            if (field && !field->unit.empty()) {
                say_unread(out, fmt::format("field {} '{}' of data set '{}'", field->id, field->name, data_label(*data)),
                           "Field", "unit", field->unit);
            }
        }
        // Only raw data sets describe a file, so the remaining checks of this loop do not apply to
        // other kinds.
        const auto* raw = dynamic_cast<const models::RawData*>(data.get());
        if (!raw) continue;
        const models::FileDescription& file = raw->file;
        const std::string who = fmt::format("the file of data set '{}'", data_label(*data));
        // The file settings are reported only where they differ from what the pipeline does
        // anyway: a header stated as true, a comma, a newline or 0 skipped lines asks for nothing
        // new and stays silent.
        if (file.header && !*file.header) say_unread(out, who, "File", "header", "false");
        if (file.field_separator && !file.field_separator->empty() && *file.field_separator != ",")
            say_unread(out, who, "File", "fieldSeparator", *file.field_separator);
        if (file.record_separator && !file.record_separator->empty() && *file.record_separator != "\n")
            say_unread(out, who, "File", "recordSeparator", *file.record_separator);
        if (file.skip_lines && *file.skip_lines != 0)
            say_unread(out, who, "File", "skipLines", std::to_string(*file.skip_lines));
        if (file.root_key && !file.root_key->empty()) say_unread(out, who, "File", "rootKey", *file.root_key);
        if (file.flavor != models::Flavor::DEFAULT)
            say_unread(out, who, "File", "flavor", std::string(to_text(file.flavor)));
    }
    for (const auto& mark : doc.marks) {
        if (!mark) continue;
        const std::string who = scenebinder::mark_label(*mark);
        const std::string kind = mark->class_name();
        for (const auto& [slot, channel] : mark->_resolved_channels) {
            if (!channel || channel->ordering == models::Ordering::UNDEFINED) continue;
            // The same channel can be fine in one place and reported in another: an ordering on
            // the x channel of a BarMark is honoured, while on its y channel it is reported.
            if (slot == "x" && orders_by_x(*mark)) continue;
            if ((slot == "x" || slot == "y") && kind == "UniGridMark") continue;
            say_unread(out, who + ", " + std::string(slot) + " " + channel_label(*channel), "Channel", "ordering",
                       std::string(to_text(channel->ordering)));
        }
        // The value shown in the warning is the id of the shape channel.
        if (const auto shape = mark->shape_channel())
            say_unread(out, who, "PointMark", "shape", std::to_string(shape->id));
        // Flipped palettes of the colour channel: a volume reads it.
        if (kind != "Voxel") {
            // A mark without a colour channel gives a null pointer here, which the cast passes on
            // as null.
            if (const auto* color = dynamic_cast<const models::ColorChannel*>(mark->color_channel().get())) {
                // An undefined flipped counts as false.
                if (const auto& palette = color->getPalette(); palette && palette->flipped.get().value_or(false))
                    say_unread(out, fmt::format("{}, colour palette {}", who, palette->id), "ColorPalette", "flipped",
                               "true");
            }
        }
        for (const auto& [name, value] : mark->fact_settings()) {
            const std::string text = value.is_string() ? value.get<std::string>() : text_of(value);
            // Kind and name are passed on as the lookup key, so each kind admitted by these
            // conditions needs its own row in kUnreadSettings; adding a kind here alone would make
            // unread throw.
            if (name == "interpolation" && (kind == "UniGridMark" || kind == "Contour" || kind == "Surface"))
                say_unread(out, who, kind, name, text);
            if (name == "radius" && (kind == "Contour" || kind == "Surface")) say_unread(out, who, kind, name, text);
            // The setting arrives as a number, and only 1 asks for the views; the warning writes
            // it as "true".
            if (name == "showMPR" && kind == "Voxel" && value == Json(1)) say_unread(out, who, kind, name, "true");
        }
    }
}

}  // namespace

std::span<const UnreadSetting> unread_settings() {
    return kUnreadSettings;
}

std::vector<std::string> unread_warnings(const models::ChartDoc& doc) {
    std::vector<std::string> out;
    check_unread(doc, out);
    return out;
}

std::vector<std::string> render_warnings(VizLoader& loader) {
    std::vector<std::string> out;
    const auto& doc = loader.document();
    // Without a document there is nothing to check, and the result is empty.
    if (!doc) return out;
    for (const auto& mark : doc->marks) {
        if (!mark) continue;
        check_references(*mark, out);
    }
    // Runs after the loop, so the palette warnings of all marks come before the first warning
    // about a setting.
    check_unread(*doc, out);
    return out;
}

}  // namespace vexo::builder
