/*
 * Routes each widget pair by its key to a record of the document and changes that record in place
 * through its generic setter. The key tests form one chain, so a key taken by an earlier branch
 * never reaches the mark settings, even when its value is dropped. The palette branches look up
 * the bound palettes afresh for each pair and see them as earlier pairs left them, so the order of
 * pairs can change the result.
 */
#include "vexo/builder/driver/controlsync.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/enum.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/enums.hpp"
#include "vexo/models/mark.hpp"
#include "vexo/models/rendering.hpp"
#include "vexo/models/space.hpp"

namespace vexo::builder {

namespace {

using models::ColorPalette;
using models::ColorPaletteCategory;
using models::ColorPaletteName;

constexpr std::string_view RENDERING_PREFIX = "rendering.";
constexpr std::string_view CLIPPING_PREFIX = "space.clipping.";

// Sets the field when the record's class declares it; texts neutralised.
void set_if_field(models::VexoBaseModel* model, std::string_view field_name, const Json& value) {
    // An undeclared name is dropped silently here, so callers may pass whatever follows a prefix,
    // even an empty text.
    if (model == nullptr || !model->has_field(field_name)) return;
    model->set(field_name, neutralize_json(value));
}

// The palettes the colour channels name: channel order, each id once, the
// first palette of the document with that id.
std::vector<ColorPalette*> bound_palettes(const models::ChartDoc& spec) {
    // The pointers are borrowed: the document's palette list owns the records and must not change
    // while they are in use.
    std::vector<ColorPalette*> out;
    std::set<std::int64_t> seen;
    for (const auto& channel : spec.channels.color_channels) {
        if (!channel) continue;
        const std::optional<std::int64_t> id = channel->colorPaletteId.get();
        // The insert both tests and records the id: channels naming 3, 5, 3 give palette 3, then
        // 5. An id that no palette has is recorded too, and adds nothing.
        if (!id || !seen.insert(*id).second) continue;
        for (const auto& palette : spec.color_palettes) {
            if (palette && palette->id == *id) {
                out.push_back(palette.get());
                break;
            }
        }
    }
    return out;
}

// Gives the theme-automatic bound palettes the theme's concrete names.
void bake_theme_auto_palettes(const models::ChartDoc& spec, const std::string& theme_name) {
    const auto& table = themes::theme_palette_map();
    const auto row = table.find(theme_name);
    if (row == table.end()) return;
    const themes::ThemePaletteEntry& entry = row->second;
    for (ColorPalette* palette : bound_palettes(spec)) {
        if (!themes::is_theme_auto_palette(palette)) continue;
        const auto kind = entry.find(palette->type);
        // The fallback is looked up only when the type has no entry; at() then requires the theme
        // to have a qualitative one.
        palette->set_name(kind != entry.end() ? kind->second : entry.at(ColorPaletteCategory::QUALITATIVE));
    }
}

// Why a mark field may not be set from a widget, or nullopt when it may.
std::optional<std::string> refusal(const models::Mark& mark, const std::string& key,
                                   const std::string& field) {
    if (field == "id") return "Widget key '" + key + "' ignored: it would change the id of a mark";
    if (mark.channel_slots().contains(field)) {
        return "Widget key '" + key + "' ignored: it would change the channel slot '" + field + "' of a mark";
    }
    return std::nullopt;
}

// Family 6: every mark whose tag prefix the key starts with.
void apply_mark_setting(models::ChartDoc& spec, const std::string& key, const Json& value, State* state) {
    // Keeps the first refusal only, so a key that matches several marks is logged once, after the
    // loop.
    std::optional<std::string> refused;
    for (const auto& mark : spec.marks) {
        if (!mark) continue;
        // The dot belongs to the prefix: a mark tagged "bar" takes "bar.width" as field "width"
        // but does not match "barstack.width".
        const std::string prefix = mark->_tag + ".";
        if (!key.starts_with(prefix)) continue;
        const std::string field = key.substr(prefix.size());
        // Tested before the refusal, so a name this mark does not declare brings no warning.
        if (!mark->has_field(field)) continue;
        if (auto why = refusal(*mark, key, field)) {
            if (!refused) refused = std::move(why);
            continue;
        }
        set_if_field(mark.get(), field, value);
    }
    if (refused && state != nullptr) log_warning(*state, *refused);
}

}  // namespace

void controlsync_to_spec(models::ChartDoc& spec, const Json& widget_state, State* state) {
    // Checked before the loop, so a wrong argument leaves the document untouched.
    if (!widget_state.is_object()) {
        throw TypeError("controlsync_to_spec: widget_state must be a mapping of widget keys to values, got " +
                        type_name_of(widget_state));
    }
    for (const auto& [key, value] : widget_state.items()) {
        if (key.starts_with(RENDERING_PREFIX)) {
            if (!spec.rendering) spec.rendering.emplace(models::Rendering::defaults());
            // The prefix has 10 characters, so "rendering.width" leaves "width"; the view points
            // into the key, which outlives the call.
            set_if_field(&*spec.rendering, std::string_view(key).substr(RENDERING_PREFIX.size()), value);
        } else if (key.starts_with(CLIPPING_PREFIX)) {
            auto& planes = spec.space.clippingPlanes;
            if (!planes) planes.emplace(models::ClippingPlanes::defaults());
            set_if_field(&*planes, std::string_view(key).substr(CLIPPING_PREFIX.size()), value);
        } else if (key == "SelectedPalette") {
            if (!value.is_string()) continue;
            const auto& text = value.get_ref<const std::string&>();
            ColorPaletteName name{};
            // The name is used only after the conversion succeeds, so an unknown text never stores
            // the initial value.
            if (text.empty() || text == "current" || !try_from_text(text, name)) continue;
            for (ColorPalette* palette : bound_palettes(spec)) palette->set_name(name);
        } else if (key == "FlipPalette") {
            if (!value.is_boolean()) continue;
            for (ColorPalette* palette : bound_palettes(spec)) palette->set("flipped", value);
        } else if (key == "PlotTheme") {
            if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
                bake_theme_auto_palettes(spec, value.get<std::string>());
            }
        } else {
            apply_mark_setting(spec, key, value, state);
        }
    }
}

void controlsync_to_spec(models::ChartDoc& spec, State& state) {
    // Warnings go to the same State that supplied the pairs, while the loop is still reading its
    // snapshot.
    controlsync_to_spec(spec, state.snapshot(), &state);
}

}  // namespace vexo::builder
