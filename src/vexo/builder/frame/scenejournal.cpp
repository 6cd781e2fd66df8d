/*
 * Keeps a journal of a build as a Json object inside State, and condenses frames into the
 * summaries stored there. The log functions share append_to, which repairs the journal under
 * SCENEJOURNAL_KEY and then appends to one of its lists. SceneJournal reads or replaces entries
 * under a key of its choice. build_frame_summary does not touch the State; its caller passes the
 * result to log_frame.
 */
#include "vexo/builder/frame/scenejournal.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "vexo/core/errors.hpp"
#include "vexo/core/pagefigures.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

namespace {

constexpr std::array<std::string_view, 4> kLists = {"errors", "warnings", "messages", "frames"};
constexpr std::size_t kMaxCategories = 15;

// Makes `slot` a journal: a new one for anything but an object, else the
// missing lists appended in place.
void ensure_in_place(Json& slot) {
    // Anything that is not an object, null included, is replaced whole, so its old value is lost.
    if (!slot.is_object()) {
        slot = new_scenejournal();
        return;
    }
    for (const std::string_view name : kLists) {
        const std::string key(name);
        // Only missing keys are filled. A key that holds something other than an array stays as it
        // is, and append_to throws on it.
        if (!slot.contains(key)) slot[key] = Json::array();
    }
}

void append_to(State& state, std::string_view list, Json value) {
    // The key is fixed: a journal made by ensure_scenejournal under another key does not receive
    // these entries.
    state.update(SCENEJOURNAL_KEY, [&](Json& slot) {
        ensure_in_place(slot);
        Json& entry = slot[std::string(list)];
        if (!entry.is_array())
            throw TypeError("scenejournal entry '" + std::string(list) + "' is " + entry.type_name() +
                            ", not a list");
        entry.push_back(std::move(value));
    });
}

bool is_zero(const Json& item) {
    // Booleans come first because they do not count as numbers in Json; false is treated as zero.
    // Texts and null are not zero.
    if (item.is_boolean()) return !item.get<bool>();
    return item.is_number() && item.get<double>() == 0.0;
}

bool is_unset(const Bounds& bounds) {
    // Both ends must be zero: [0, 0] reads as never set and is left out of summaries, while [0, 5]
    // is kept. A real range of [0, 0] is left out as well.
    return is_zero(bounds[0]) && is_zero(bounds[1]);
}

Json rounded(const Bounds& bounds) {
    Json out = Json::array();
    for (const Json& item : bounds) {
        // Integers and non-numbers pass through unchanged, so an integer bound does not turn into
        // a floating-point one.
        if (item.is_number_float()) {
            out.push_back(round_to(item.get<double>(), 4));
        } else {
            out.push_back(item);
        }
    }
    return out;
}

bool is_titled(const std::string& title) {
    // "EMPTY" is a placeholder title and counts the same as no title.
    return !title.empty() && title != "EMPTY";
}

void add_categories(Json& entry, const std::vector<std::string>& labels) {
    if (labels.empty()) return;
    Json categories = Json::array();
    for (std::size_t i = 0; i < labels.size() && i < kMaxCategories; ++i) categories.push_back(labels[i]);
    entry["categories"] = std::move(categories);
    // The total is given only when the list was cut: 20 labels give the first 15 and a
    // category_count of 20, while exactly 15 give no count.
    if (labels.size() > kMaxCategories) entry["category_count"] = static_cast<std::int64_t>(labels.size());
}

}  // namespace

// Keeps a pointer to the State, which must outlive this object.
SceneJournal::SceneJournal(State& state, std::string key) : state_(&state), key_(std::move(key)) {}

Json SceneJournal::value() const {
    return state_->get(key_);
}

Json SceneJournal::entry(std::string_view name) const {
    const Json journal = value();
    // Null stands for a missing journal as well as a missing entry, so callers cannot tell the two
    // apart.
    if (!journal.is_object()) return nullptr;
    auto it = journal.find(std::string(name));
    return it == journal.end() ? Json() : *it;
}

void SceneJournal::set(std::string_view name, Json value) {
    state_->update(key_, [&](Json& slot) {
        // Unlike the log functions, this does not create a journal. Call ensure_scenejournal
        // first, or the value is refused with a TypeError.
        if (!slot.is_object()) throw TypeError("scenejournal under '" + key_ + "' is not an object");
        slot[std::string(name)] = std::move(value);
    });
}

Json new_scenejournal() {
    Json journal = Json::object();
    for (const std::string_view name : kLists) journal[std::string(name)] = Json::array();
    return journal;
}

SceneJournal ensure_scenejournal(State& state, std::string_view key) {
    state.update(key, ensure_in_place);
    return SceneJournal(state, std::string(key));
}

void log_error(State& state, Json msg) {
    append_to(state, "errors", std::move(msg));
}

void log_warning(State& state, Json msg) {
    append_to(state, "warnings", std::move(msg));
}

void log_message(State& state, Json msg) {
    append_to(state, "messages", std::move(msg));
}

void log_page_note(State& state, const std::string& text) {
    append_to(state, "messages", Json(text));
    // The note also goes to the page being built, but only when the State holds a PageFigures
    // object; otherwise the journal alone has it.
    if (const auto page = state.object<PageFigures>(PAGE_FIGURES_KEY)) page->building().notes.push_back(text);
}

void log_frame(State& state, Json frame_summary) {
    append_to(state, "frames", std::move(frame_summary));
}

// Mark type, coordinate system and point count are always present; the other keys appear only when
// there is something to say, so readers must allow for their absence.
Json build_frame_summary(const VizFrame& vf, const Json& insights) {
    Json summary = Json::object();
    summary["mark_type"] = vf.markType;
    summary["coordinate_system"] =
        vf.coordinateSystem.empty() ? std::string("CARTESIAN") : vf.coordinateSystem;
    summary["point_count"] = static_cast<std::int64_t>(vf.x.size());

    Json axes = Json::object();
    for (const std::string_view letter : detail::AXES) {
        const ConstAxisFields axis = vf.axis(letter);
        // An axis without a title is dropped entirely, along with its bounds and categories.
        if (!is_titled(axis.title)) continue;
        Json entry = Json::object();
        entry["title"] = axis.title;
        if (!is_unset(axis.bounds)) entry["bounds"] = rounded(axis.bounds);
        // A discrete axis is flagged even without labels, whereas the colour below is flagged only
        // when colorToLabel has entries.
        if (axis.isDiscrete) {
            entry["discrete"] = true;
            add_categories(entry, axis.discreteLabels);
        }
        if (!axis.dataType.empty()) entry["data_type"] = axis.dataType;
        axes[std::string(letter)] = std::move(entry);
    }
    if (!axes.empty()) summary["axes"] = std::move(axes);

    if (is_titled(vf.colorTitle)) {
        Json entry = Json::object();
        entry["title"] = vf.colorTitle;
        if (!is_unset(vf.colorBounds)) entry["bounds"] = rounded(vf.colorBounds);
        if (vf.useDiscreteColor && !vf.colorToLabel.empty()) {
            entry["discrete"] = true;
            std::vector<std::string> labels;
            labels.reserve(vf.colorToLabel.size());
            // Labels follow the iteration order of colorToLabel, which decides the 15 that are
            // kept.
            for (const auto& category : vf.colorToLabel) labels.push_back(text_of(category.first));
            add_categories(entry, labels);
        }
        if (!vf.colorDataType.empty()) entry["data_type"] = vf.colorDataType;
        summary["color"] = std::move(entry);
    }
    if (is_titled(vf.sizeTitle)) summary["size"] = Json{{"title", vf.sizeTitle}};
    if (!vf.figureTitle.empty()) summary["title"] = vf.figureTitle;
    if (!vf.figureDescription.empty()) summary["description"] = vf.figureDescription;
    if (!vf.samplingInfo.empty()) summary["sampling"] = vf.samplingInfo;
    if (!vf.warnings.empty()) summary["warnings"] = vf.warnings;
    if (truthy(insights)) summary["data_insights"] = insights;
    return summary;
}

}  // namespace vexo::builder
