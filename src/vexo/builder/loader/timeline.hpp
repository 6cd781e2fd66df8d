// The timeline of a document: temporal file collections, the discovery of
// timestep values, and the timestep index a parse builds from them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexo/builder/loader/stepinput.hpp"
#include "vexo/builder/loader/timestep_index.hpp"
#include "vexo/core/json.hpp"
#include "vexo/export/scenebinder.h"
#include "vexo/models/chartdoc.hpp"

namespace vexo::builder {

// The temporal file collection that feeds the first mark: an index over
// its files (by position, or by time with "collectionTimeMode"
// "time_based" and a "collectionTimeDelta"), labelled by the neutralised
// file names; null when its input declares fewer than two "temporalFiles".
VEXO_SCENEBINDER_EXPORT std::shared_ptr<TimestepIndex> detect_file_collection(const StepInput& in,
                                                                              const models::Mark& first_mark);

// The timestep values of a time channel, and whether they are datetimes.
struct TimestepDiscovery {
    std::vector<Json> values;
    bool datetime = false;
};

// The distinct values of the time column in their natural order, the
// values of a file index for "__partition__", or the whole numbers
// between the field's bounds when the first mark reads a file directly;
// the single value 0 without a time field.
VEXO_SCENEBINDER_EXPORT TimestepDiscovery discover_timestep_values(const StepInput& in,
                                                                   const std::shared_ptr<models::Channel>& time_ch);

// The mark whose time channel sets the timeline: the first whose time
// channel is bound to a field, else the first mark. ValueError for a
// document without marks.
VEXO_SCENEBINDER_EXPORT const models::Mark& timeline_mark(const models::ChartDoc& doc);

// The timestep index of the loader. Used from the host's thread; a build
// reads the index it was given in its snapshot.
class VEXO_SCENEBINDER_EXPORT Timeline {
public:
    [[nodiscard]] const std::shared_ptr<const TimestepIndex>& index() const { return index_; }
    void set_index(std::shared_ptr<const TimestepIndex> index) { index_ = std::move(index); }

    // Builds the index of a parse from the document's timeline mark
    // (timeline_mark): its file collection, or the values of its time
    // channel, with those of the other marks' time channels over other
    // fields (labelled by their neutralised texts; the values stay as
    // found). The user-facing
    // warning when a collection has no time channel (only its last file is
    // shown).
    std::optional<std::string> rebuild(const StepInput& in, const models::Mark& first_mark);

private:
    std::shared_ptr<const TimestepIndex> index_;
};

}  // namespace vexo::builder
