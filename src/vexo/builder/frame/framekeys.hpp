// The frame contract: the keys under which the loader stores a frame's
// extra columns (VizFrame::extraData) for each mark kind, and the mark
// slots they come from. The loader writes these keys; a kind's
// construction module reads them.
//
//   kind         columns (and texts)
//   Candle       high, low
//   BarMark      x_all_steps, y_all_steps (over timesteps: every timestep's x and y values)
//   Contour      x_every_row, y_every_row (past the sample, without colour);
//                point_density (written by the construction, for the insights)
//   LineMark     upper_y, lower_y; gap_x, gap_color (where rows were left
//                out for empty cells: their x values and colour texts);
//                gap_row, gap_row_color (where rows were left out for empty
//                cells, in the order of the rows: before which row, and
//                their colour texts)
//   Flow         source, target (source_title, target_title: field names)
//   Parallel     dim4, dim5, dim6 (dim4_title ...: written like the axis
//                titles); each optional
//   Partition    parent
//   VectorField  u, v, w
//   Node         sources, targets, nodeProperties, nodeSizes (at the frame's
//                timestep; nodeSizes from the size slot)
//   Choropleth   geometry (GeoJSON-like mappings; null where unreadable)
#pragma once

#include <array>
#include <string_view>

namespace vexo::builder::framekeys {

// ---- Candle
inline constexpr std::string_view HIGH = "high";
inline constexpr std::string_view LOW = "low";
// ---- LineMark bands
inline constexpr std::string_view UPPER_Y = "upper_y";
inline constexpr std::string_view LOWER_Y = "lower_y";
// ---- LineMark gaps: the x values (as the frame holds x) of the rows left
// out for empty cells, and the texts of their colour values (missing where
// the colour cell is empty); the line breaks there.
inline constexpr std::string_view GAP_X = "gap_x";
inline constexpr std::string_view GAP_COLOR = "gap_color";
// ---- LineMark gaps in the rows' order: for each run of rows left out
// for empty cells, the number of the frame's rows before it (the path
// breaks between that row and the one before), and the text of the run's
// colour value (missing where the colour cell is empty or the run mixes
// colours); a path through the rows in their order breaks there.
inline constexpr std::string_view GAP_ROW = "gap_row";
inline constexpr std::string_view GAP_ROW_COLOR = "gap_row_color";
// ---- BarMark over timesteps: the x values of every timestep's rows (as
// the frame holds x), so that each timestep's bars stand on one category
// axis, and their y values (numbers, beside x_all_steps row by row; only
// with a y field), so that the axis is ordered by the totals over all
// timesteps.
inline constexpr std::string_view X_ALL_STEPS = "x_all_steps";
inline constexpr std::string_view Y_ALL_STEPS = "y_all_steps";
// ---- Contour drawn through a sample of its rows, without a colour field:
// the x and y of every row of the table (as doubles, as the frame holds
// them; a row that the frame would leave out is not finite in one of
// them), over which the density of the points is counted.
inline constexpr std::string_view X_EVERY_ROW = "x_every_row";
inline constexpr std::string_view Y_EVERY_ROW = "y_every_row";
// ---- Contour without a colour field, once drawn on axes of numbers: the
// point density at each point it drew (its rows with a finite x and y, in
// order), for its insights to read rather than count again.
inline constexpr std::string_view POINT_DENSITY = "point_density";
// ---- Flow
inline constexpr std::string_view SOURCE = "source";
inline constexpr std::string_view TARGET = "target";
inline constexpr std::string_view SOURCE_TITLE = "source_title";
inline constexpr std::string_view TARGET_TITLE = "target_title";
// ---- Parallel
inline constexpr std::string_view DIM4 = "dim4";
inline constexpr std::string_view DIM5 = "dim5";
inline constexpr std::string_view DIM6 = "dim6";
inline constexpr std::string_view DIM4_TITLE = "dim4_title";
inline constexpr std::string_view DIM5_TITLE = "dim5_title";
inline constexpr std::string_view DIM6_TITLE = "dim6_title";
// ---- Partition
inline constexpr std::string_view PARENT = "parent";
// ---- VectorField
inline constexpr std::string_view U = "u";
inline constexpr std::string_view V = "v";
inline constexpr std::string_view W = "w";
// ---- Node
inline constexpr std::string_view SOURCES = "sources";
inline constexpr std::string_view TARGETS = "targets";
inline constexpr std::string_view NODE_PROPERTIES = "nodeProperties";
// The "node_id" column beside the node properties, row by row, when the
// properties' data set has one: the ids that link ends name.
inline constexpr std::string_view NODE_IDS = "nodeIds";
inline constexpr std::string_view NODE_ID_FIELD = "node_id";
// The size channel's column of a network mark, read like the node lists
// from the channel's own data set, one value per row of that data set.
inline constexpr std::string_view NODE_SIZES = "nodeSizes";
// ---- Choropleth
inline constexpr std::string_view GEOMETRY = "geometry";

// One extra channel of a mark slot: the column's key, and the key of the
// text holding the channel's field name (empty when there is none).
// An optional channel is left out, silently, when its slot has no field
// (or a placeholder one), and its title comes with its column; a channel
// that is not optional has its title whenever its slot has a field.
struct ExtraChannel {
    std::string_view slot;
    std::string_view column;
    std::string_view title = {};
    bool optional = false;
};

// The extra channels read straight from a slot, by slot name. A kind's own
// slots that appear here are its extra channels, in the kind's slot order.
// (Node lists and choropleth geometries are loaded their own way.)
inline constexpr std::array<ExtraChannel, 13> EXTRA_CHANNELS = {{
    {"high", HIGH},
    {"low", LOW},
    {"upper_y", UPPER_Y},
    {"lower_y", LOWER_Y},
    {"source", SOURCE, SOURCE_TITLE},
    {"target", TARGET, TARGET_TITLE},
    {"dim4", DIM4, DIM4_TITLE, true},
    {"dim5", DIM5, DIM5_TITLE, true},
    {"dim6", DIM6, DIM6_TITLE, true},
    {"parent", PARENT},
    {"u", U},
    {"v", V},
    {"w", W},
}};

// The extra channel of a slot; nullptr for a slot that has none.
constexpr const ExtraChannel* extra_channel(std::string_view slot) {
    for (const ExtraChannel& channel : EXTRA_CHANNELS) {
        if (channel.slot == slot) return &channel;
    }
    return nullptr;
}

// The slots of the node lists of a network mark, in loading order; each
// slot's key is its name.
inline constexpr std::array<std::string_view, 3> NODE_LIST_SLOTS = {SOURCES, TARGETS, NODE_PROPERTIES};

}  // namespace vexo::builder::framekeys
