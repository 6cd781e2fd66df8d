// The build journal and the frame summary.
//
// The journal records, in memory, what the builds made with one State did:
// a Json object kept on the State under "scenejournal" with four lists, in
// this order: "errors", "warnings", "messages" (texts as the caller passed
// them) and "frames" (one frame summary per frame turned into a figure).
// Entries accumulate over every build made with that State; nothing here
// trims, clears or writes them anywhere else. Every operation looks the
// journal up anew and works on it in place under the State's lock, so a
// key added through one SceneJournal handle (or by the host on the State)
// is visible through every other.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/scenejournal.h"

namespace vexo::builder {

// The default key of the journal on the State.
inline constexpr std::string_view SCENEJOURNAL_KEY = "scenejournal";

// A view of the journal kept on a State under a key. It holds no entries of
// its own: every read is a fresh copy, every write goes to the State.
class VEXO_SCENEJOURNAL_EXPORT SceneJournal {
public:
    SceneJournal(State& state, std::string key);

    [[nodiscard]] const std::string& key() const { return key_; }
    [[nodiscard]] State& state() const { return *state_; }

    // A copy of the whole journal as it is on the State now (null when the
    // host removed it).
    [[nodiscard]] Json value() const;
    // A copy of one entry ("errors", "frames", a key of the host's own...);
    // null when the journal or the entry is absent.
    [[nodiscard]] Json entry(std::string_view name) const;
    // Adds or replaces a key of the journal. TypeError when the value under
    // the journal's key is not an object.
    void set(std::string_view name, Json value);

private:
    State* state_;
    std::string key_;
};

// A new journal: the four empty lists, in order. Stored nowhere.
VEXO_SCENEJOURNAL_EXPORT Json new_scenejournal();

// The journal under `key`: made and stored there when the key is absent or
// holds anything but an object (replacing that value); completed in place
// when it is an object lacking some of the four lists (each missing one is
// appended, empty, after the existing keys; other keys and values stay).
VEXO_SCENEJOURNAL_EXPORT SceneJournal ensure_scenejournal(State& state,
                                                          std::string_view key = SCENEJOURNAL_KEY);

// Append to "errors", "warnings", "messages" or "frames" of the journal under
// "scenejournal" (ensured first), unchanged. A value under that list's key
// that is not a list makes the call throw TypeError and appends nothing.
VEXO_SCENEJOURNAL_EXPORT void log_error(State& state, Json msg);
VEXO_SCENEJOURNAL_EXPORT void log_warning(State& state, Json msg);
VEXO_SCENEJOURNAL_EXPORT void log_message(State& state, Json msg);
VEXO_SCENEJOURNAL_EXPORT void log_frame(State& state, Json frame_summary);
// Appends `text` to "messages" and, for a build written as pages, to the
// notes the figure being built says under its title (how it drew its
// numbers, where that is not what the rest of the figure's notes say).
VEXO_SCENEJOURNAL_EXPORT void log_page_note(State& state, const std::string& text);

// What a built frame shows, as an ordered object:
//   "mark_type", "coordinate_system" ("CARTESIAN" when empty), "point_count"
//   (always); "axes" (x, y, z that have a title other than "" and "EMPTY"),
//   "color" and "size" (titled legends), "title", "description",
//   "sampling", "warnings" (when non-empty) and "data_insights" (when
//   `insights` is truthy). Bounds other than [0, 0] are copied with their
//   floating-point ends rounded half-to-even to 4 decimals; category lists
//   are capped at 15 with "category_count" giving the full number.
VEXO_SCENEJOURNAL_EXPORT Json build_frame_summary(const VizFrame& vf, const Json& insights = nullptr);

}  // namespace vexo::builder
