// The frame record: everything the figure builders need to draw one mark at
// one timestep.
//
// The scene loader creates one empty VizFrame per mark and timestep and
// fills it step by step on one thread; the build driver and the mark
// modules read it afterwards. Field names are part of the interface and are
// spelled as the builders and the frame summary reach them; the per-axis
// fields are also reachable by axis letter (axis(), values_of(),
// bounds_of(), title_of(), data_type_of()).
//
// Per-row values are Columns (no per-cell Json), bounds keep integer versus
// floating point, and the colour category maps keep their insertion order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/scenepane.h"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::models {
class Mark;
class ColorPalette;
}  // namespace vexo::models

namespace vexo::builder {

namespace detail {
// The axis names a frame answers for, in order; exactly these, lower case.
inline constexpr std::array<std::string_view, 3> AXES = {"x", "y", "z"};
}  // namespace detail

// Hash of Json keys that agrees with Json equality: numbers hash by value,
// so 1 and 1.0 are one key, as are 0.0 and -0.0.
struct VEXO_SCENEPANE_EXPORT JsonKeyHash {
    std::size_t operator()(const Json& key) const;
};

// An insertion-ordered map whose keys are values (category values, positions).
using JsonMap = OrderedMap<Json, Json, JsonKeyHash>;

// Low and high end of a scale; each end keeps integer versus floating point,
// and may be null. [0.0, 0.0] stands for unset bounds.
using Bounds = std::array<Json, 2>;

// An extraData entry: a column of cell values, or the text name of a field
// (under the "..._title" keys).
using ExtraValue = std::variant<Column, std::string>;

// Positions of the colour categories to their label texts.
using ColorLabels = OrderedMap<std::int64_t, std::string>;

// Whole-number conversion of a value: an integer as it is, a boolean 1 or 0,
// a floating-point number truncated toward zero (2.9 -> 2, -0.5 -> 0), a
// text holding a decimal whole number with an optional sign, surrounding
// blanks and single underscores between digits (" 7 " -> 7). Values beyond
// the 64-bit range saturate to its ends. Throws TypeError for null, arrays
// and objects, ValueError for other texts ("2.5", "abc", "") and NaN, and
// OverflowError for infinities.
VEXO_SCENEPANE_EXPORT std::int64_t whole_number(const Json& value);

// The fields of one axis, reached by its letter.
template <bool Const>
struct BasicAxisFields {
    template <class T>
    using Ref = std::conditional_t<Const, const T&, T&>;
    Ref<Column> values;
    Ref<Bounds> bounds;
    Ref<double> scaling;
    Ref<double> extent;
    Ref<std::string> title;
    Ref<std::string> dataType;
    Ref<std::vector<std::string>> discreteLabels;
    Ref<bool> isDiscrete;
};
using AxisFields = BasicAxisFields<false>;
using ConstAxisFields = BasicAxisFields<true>;

class ColorLabelLookup;

class VEXO_SCENEPANE_EXPORT VizFrame {
public:
    // A frame with every field at its initial value; no two frames share a
    // container.
    VizFrame();

    // ---- Identity
    std::int64_t seed = 0;                     // seed of the loader's row sampling
    std::string frameFilePath;                 // file of a mark read straight from a file (a volume image)
    std::string frameFolder;                   // folder frameFilePath must stay in ("" when none is set)
    std::shared_ptr<models::ColorPalette> cp;  // palette of the colour channel
    std::string vizName;                       // document name, "_" and the timestep
    std::shared_ptr<models::Mark> mark;        // the mark this frame draws
    bool isDefinedColorField = false;          // colouring computed from a colour field

    // ---- Data types and discreteness
    std::string xDataType;
    std::string yDataType;
    std::string zDataType;
    std::string colorDataType;
    bool isXDiscrete = false;
    bool isYDiscrete = false;
    bool isZDiscrete = false;
    bool useCharColor = false;
    bool useDiscreteColor = false;  // `color` holds category positions
    std::string markType;           // class name of the mark's kind ("PointMark")

    // ---- Scales
    Bounds colorBounds{0.0, 0.0};
    double sizeScaling = 1.0;
    Bounds xBounds{0.0, 0.0};
    double xScaling = 1.0;
    Bounds yBounds{0.0, 0.0};
    double yScaling = 1.0;
    Bounds zBounds{0.0, 0.0};
    double zScaling = 1.0;
    Json timestep = 0;  // a value of the loader's timestep list
    double xExtent = 0.0;
    double yExtent = 0.0;
    double zExtent = 0.0;
    double sizeExtent = 0.0;

    // ---- Extra columns of six mark kinds, and bookkeeping
    OrderedMap<std::string, ExtraValue> extraData;
    std::array<std::int64_t, 2> firstAndLastRowPoints{0, 0};

    // ---- Discrete colour: position k is the k-th colour category
    JsonMap labelToColor;  // position -> label text
    JsonMap colorToLabel;  // category value as found in the data -> position

    // ---- Titles
    std::string xTitle;
    std::string yTitle;
    std::string zTitle;
    std::string colorTitle;
    std::string sizeTitle;

    // ---- Per-row values (after the loader dropped and sampled rows)
    Column x;
    Column y;
    Column z;
    Column color;  // for discrete colour: the row's position, NaN without one
    Column size;

    // ---- Category labels, in position order
    std::vector<std::string> xDiscreteLabels;
    std::vector<std::string> yDiscreteLabels;
    std::vector<std::string> zDiscreteLabels;
    std::vector<std::string> sizeDiscreteLabels;

    // ---- Document-level texts and legend items
    std::string coordinateSystem;  // "CARTESIAN", "POLAR", "GEO", "UNDEFINED" or empty
    std::string samplingInfo;      // how the loader reduced the rows; empty when it did not
    std::vector<std::string> warnings;
    std::string figureTitle;
    std::string figureDescription;
    std::vector<Json> referenceLines;   // {"axis", "value", "label", "style", "color"}
    std::vector<Json> referenceShapes;  // {"type", "x0", "y0", "x1", "y1", "label", "color", "opacity"}
    std::vector<Json> relativeLines;    // {"x0", "y0", "x1", "y1", "label", "style", "color"}
    std::vector<Json> annotations;

    // ---- Access by letter
    // The fields of axis "x", "y" or "z"; ValueError for any other text
    // (the message of is_discrete).
    [[nodiscard]] AxisFields axis(std::string_view letter);
    [[nodiscard]] ConstAxisFields axis(std::string_view letter) const;
    // The values of a channel target: "x", "y", "z", "color" or "size".
    [[nodiscard]] Column& values_of(std::string_view target);
    [[nodiscard]] const Column& values_of(std::string_view target) const;
    // The bounds of "x", "y", "z" or "color" (xBounds ... colorBounds).
    [[nodiscard]] Bounds& bounds_of(std::string_view target);
    [[nodiscard]] const Bounds& bounds_of(std::string_view target) const;
    // The title of "x", "y", "z", "color" or "size".
    [[nodiscard]] std::string& title_of(std::string_view target);
    [[nodiscard]] const std::string& title_of(std::string_view target) const;
    // The data-type name of "x", "y", "z" or "color".
    [[nodiscard]] std::string& data_type_of(std::string_view target);
    [[nodiscard]] const std::string& data_type_of(std::string_view target) const;

    // The extraData column or text under a key; nullptr when the key is
    // absent or holds the other kind.
    [[nodiscard]] const Column* extra_column(std::string_view key) const;
    [[nodiscard]] const std::string* extra_text(std::string_view key) const;

    // ---- Discrete queries (they only read the frame; results are new)

    // Whether the axis's flag is set and it has at least one label.
    // ValueError "axis must be one of ('x', 'y', 'z'), got 'w'" for any
    // axis other than "x", "y" and "z".
    [[nodiscard]] bool is_discrete(std::string_view axis) const;

    // The axis's category labels, or nullopt when it is not discrete.
    [[nodiscard]] std::optional<std::vector<std::string>> axis_labels(std::string_view axis) const;

    // The label at the position `index` converts to (whole_number); nullopt
    // when the axis is not discrete, the index is no whole number, or the
    // position is outside 0..n-1. An infinite index throws OverflowError.
    [[nodiscard]] std::optional<std::string> label_for(std::string_view axis, const Json& index) const;

    // Position -> label text of the colour categories; nullopt without
    // discrete colour or with an empty labelToColor. Keys of labelToColor
    // that are not whole numbers make the k-th key the label of position k.
    [[nodiscard]] std::optional<ColorLabels> color_labels() const;

    // The colour label at a position; nullopt when there are no colour
    // labels, the index is no whole number or no position has it. Each
    // call builds the labels afresh: to label many rows, build one
    // ColorLabelLookup per frame.
    [[nodiscard]] std::optional<std::string> color_label_for(const Json& index) const;

    // The labels of the colour categories that occur in `color`, once each,
    // in position order. nullopt without colour labels; an empty list when
    // `color` is empty; nullopt when no colour value has a label. Missing
    // and NaN cells are skipped; a cell that is no whole number throws.
    [[nodiscard]] std::optional<std::vector<std::string>> discrete_color_categories() const;
    // The same with this frame's labels already built.
    [[nodiscard]] std::optional<std::vector<std::string>> discrete_color_categories(
        const ColorLabelLookup& labels) const;
};

// The colour labels of one frame (VizFrame::color_labels), built once and
// then looked up row by row in constant time. It keeps no reference to the
// frame: a frame changed afterwards needs a new lookup.
class VEXO_SCENEPANE_EXPORT ColorLabelLookup {
public:
    explicit ColorLabelLookup(const VizFrame& frame);

    // Whether the frame has colour labels at all.
    [[nodiscard]] bool has_labels() const { return dense_ || labels_.has_value(); }
    // The label at the position `index` converts to, as color_label_for
    // gives it; nullptr where that gives nullopt.
    [[nodiscard]] const std::string* find(const Json& index) const;
    // The label of a position; nullptr where none has it.
    [[nodiscard]] const std::string* at(std::int64_t position) const;

private:
    // Labels whose positions are 0, 1, 2, ... in order, as the loader
    // gives them, are held by position; any others by `labels_`.
    std::vector<std::string> by_position_;
    bool dense_ = false;
    std::optional<ColorLabels> labels_;
};

// Rows grouped by their category text in one pass: `texts` holds each text
// once, in the order its first row comes in `order`, and `rows` the rows of
// each text in that order. Rows without a text (nullopt) are in no group.
struct VEXO_SCENEPANE_EXPORT CategoryRows {
    std::vector<std::string> texts;
    std::vector<std::vector<std::size_t>> rows;

    // Whether `texts` are these texts, in this order: the rows of
    // texts[i] are then rows[i], with no look-up by text.
    [[nodiscard]] bool texts_are(const std::vector<std::string>& these) const { return texts == these; }

    CategoryRows(const std::vector<std::optional<std::string>>& labels, const std::vector<std::size_t>& order);
    // The same groups of rows that hold whole-number codes (the colour
    // positions of categories, NaN for none), the text of code c being
    // code_texts[c]: `order` has the rows sorted by code (stable), so the
    // rows are grouped by their code alone, each text looked up once.
    CategoryRows(const std::vector<std::optional<std::string>>& code_texts, const std::vector<double>& codes,
                 const std::vector<std::size_t>& order);

    // The rows of a text, in order; empty for a text no row has.
    [[nodiscard]] const std::vector<std::size_t>& rows_of(const std::string& text) const;

private:
    // The place in `texts` of a text, giving it `fresh` when it is new;
    // whether it was new.
    std::pair<std::size_t, bool> place_of(const std::string& text, std::size_t fresh);
    // text -> its place in `texts`: open addressing over the places (each
    // + 1, 0 for an empty slot) under the keyed hash of the texts.
    std::vector<std::uint32_t> slots_;
};

}  // namespace vexo::builder
