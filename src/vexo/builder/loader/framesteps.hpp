// The per-frame steps of a build, as free functions over what they read
// (a StepInput), and the build of the frames of one timestep.
//
// A step writes only into the frame it is given; it never writes into the
// document. The spatial scalings a build starts from are settled on the
// host's thread and handed to the build in its snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/builder/loader/dataengine.hpp"
#include "vexo/builder/loader/prefetcher.hpp"
#include "vexo/builder/loader/stepinput.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/export/scenebinder.h"
#include "vexo/models/chartdoc.hpp"

namespace vexo::builder {

// The document's four spatial scalings as numbers: -1.0 for an undefined
// one (see scenebinder::_to_num).
struct VEXO_SCENEBINDER_EXPORT SpaceScalings {
    double x = -1.0;
    double y = -1.0;
    double z = -1.0;
    double size = -1.0;

    // The scalings a document declares.
    static SpaceScalings of(const models::Space& space);
    // The scalings a frame settled on.
    static SpaceScalings of(const VizFrame& vf);
};

// Writes a frame's settled scalings into the document's space, each as a
// floating-point number; a value that is already that number is left as it
// is. Host's thread only.
VEXO_SCENEBINDER_EXPORT void settle_scalings(models::Space& space, const VizFrame& vf);

// What one build reads, taken on the host's thread when it starts.
struct VEXO_SCENEBINDER_EXPORT BuildContext {
    std::shared_ptr<const models::ChartDoc> doc;
    std::shared_ptr<DataEngine> engine;
    std::shared_ptr<const TimestepIndex> index;
    DatasetStore* datasets = nullptr;
    std::uint64_t generation = 0;
    SpaceScalings scalings;

    [[nodiscard]] StepInput input() const;
};

// The frames of one timestep, one per mark that has rows at it.
VEXO_SCENEBINDER_EXPORT FrameListPtr build_frames(const BuildContext& ctx, const Json& time_step,
                                                  std::int64_t seed);

// Thrown by a step when its mark cannot be drawn from what its data hold
// (a position of another data set whose rows do not pair with the mark's
// own): the frame builder leaves the mark out and records the text, which
// says why, as its reason.
class VEXO_SCENEBINDER_EXPORT MarkNotDrawn : public RuntimeError {
public:
    explicit MarkNotDrawn(const std::string& message);
    ~MarkNotDrawn() override;
};

// ---- The steps, in the order a build runs them

// The x, y, z, size and colour vectors of a frame from its rows: missing
// values of primary columns removed, sampled above SAMPLE_COUNT rows,
// discrete values coded by their sorted labels. The rows kept. With
// `colouring_follows` the colour values are left to compute_coloring.
// An x, y, z or size channel of another data set is paired with the rows
// by position when the row counts agree (a frame warning says so); when
// they do not, or its values cannot be had, MarkNotDrawn names the slot,
// both data sets and their row counts.
// `all_steps`, when given, is the table of every timestep (df holds one):
// the labels of a discrete channel of that table are those of every
// timestep, so that a category keeps its place from one timestep to the
// next, and a bar mark's frame gets the x values of every timestep under
// framekeys::X_ALL_STEPS, for one category axis over all of them.
VEXO_SCENEBINDER_EXPORT TablePtr compute_vectors(const StepInput& in, VizFrame& vf, const models::Mark& mark,
                                                 const TablePtr& df, std::int64_t primary_data_id,
                                                 bool colouring_follows, const TablePtr& all_steps = nullptr);

// A channel's column from its own (non-primary) data set, when it has the
// primary data set's row count; warnings go to the frame.
VEXO_SCENEBINDER_EXPORT std::optional<Column> load_supplementary_channel(
    const StepInput& in, const std::shared_ptr<models::Channel>& channel, VizFrame& vf,
    std::size_t primary_row_count);

// The frame's palette, colour bounds and colour values; whether a colour
// field was found. A channel over text that is not marked discrete is
// coloured by category, with a warning on the frame.
VEXO_SCENEBINDER_EXPORT bool compute_coloring(const StepInput& in, VizFrame& vf, const TablePtr& df,
                                              const models::Mark& mark, std::int64_t primary_data_id);

// The columns beyond x, y, z, size and colour that the mark's kind reads
// (see framekeys.hpp).
// A channel of another data set is paired with the frame's rows by
// position (a frame warning says so) when its rows, at the frame's
// timestep, are as many as `df`'s; otherwise MarkNotDrawn says why.
// `primary_data_id` is the id of the data set `df` comes from (-1: none).
VEXO_SCENEBINDER_EXPORT void compute_extras(const StepInput& in, VizFrame& vf, const models::Mark& mark,
                                            const TablePtr& df, std::int64_t primary_data_id = -1);
// The extra channels of the mark's own slots (none for a kind without any).
VEXO_SCENEBINDER_EXPORT void load_kind_channels(const StepInput& in, VizFrame& vf, const models::Mark& mark,
                                                const TablePtr& df, std::int64_t primary_data_id = -1);
// One extra channel under `key`: from the frame's rows, else from its data
// set by name (at the frame's timestep when that data set has the mark's
// time column).
VEXO_SCENEBINDER_EXPORT void load_extra_channel(const StepInput& in, VizFrame& vf,
                                                const std::shared_ptr<models::Channel>& channel,
                                                const std::string& key, const TablePtr& df,
                                                std::int64_t primary_data_id = -1);
// The node lists of a network mark, from their data sets at the frame's timestep.
VEXO_SCENEBINDER_EXPORT void load_node_lists(const StepInput& in, VizFrame& vf, const models::Mark& mark);
// Asks the engine to serve the column each choropleth of `doc` reads its
// geometry from as text (a hex WKB of decimal digits only is no number).
VEXO_SCENEBINDER_EXPORT void read_geometry_as_text(DataEngine& engine, const models::ChartDoc& doc);
// The geometries of a choropleth as GeoJSON-like mappings; each row whose
// region cannot be drawn (no geometry, a cell that is no geometry, a
// geometry that cannot be read or is empty) gets a frame warning naming it.
VEXO_SCENEBINDER_EXPORT void load_choropleth_geometry(const StepInput& in, VizFrame& vf,
                                                      const models::Mark& mark, const TablePtr& df);

// The frame's extents and scalings. Undefined scalings in `scalings` are
// computed from the extents; `scalings` then holds the frame's, for the
// next frame of the build.
VEXO_SCENEBINDER_EXPORT void compute_scales(VizFrame& vf, const models::Mark& mark, SpaceScalings& scalings);

// The axis titles, and the document's legend texts and records.
VEXO_SCENEBINDER_EXPORT void compute_legend(const models::ChartDoc* doc, VizFrame& vf, const models::Mark& mark);

// A label as a title: underscores as spaces, the first letter upper-cased.
VEXO_SCENEBINDER_EXPORT std::string format_label(const std::optional<std::string>& label);

}  // namespace vexo::builder
