// What a mark names that is not there: a channel, a data set, a field of
// the specification, or a column of its data. Such a mark is not drawn
// (drawing it without the field would put every value at zero, and without
// the channel would draw another figure); these texts say why.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/loader/stepinput.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"
#include "vexo/export/scenebinder.h"
#include "vexo/models/chartdoc.hpp"

namespace vexo::builder {

// closest_name (vexo/core/text.hpp) under the builder's name.
using vexo::closest_name;

// Why a mark cannot be drawn for a reference of its specification, without
// its data: the first slot that names a channel the specification does not
// define ("its x slot names numeric channel 9, which the specification does
// not define (its numeric channels: 1, 2)"), or whose channel names a data
// set or a field that the specification does not define. nullopt when every
// reference resolves.
VEXO_SCENEBINDER_EXPORT std::optional<std::string> unresolved_reference(const models::ChartDoc& doc,
                                                                       const models::Mark& mark);

// Why a channel reads no field: it names a data set the specification does
// not define ("names data set 7, which the specification does not define
// (its data sets: 1 'points')"), or a field its data set does not define.
// nullopt when it names no data set or field, or both are defined.
VEXO_SCENEBINDER_EXPORT std::optional<std::string> unresolved_data(const models::ChartDoc& doc,
                                                                  const models::Channel& channel);

// Why a mark cannot be drawn for its data: the first channel whose field
// names a column that its data set's table lacks, with the table's columns
// and the closest of them ("channel 1 of its x slot reads the field
// 'Petal.Lenght', which data set 'iris' does not have (its columns: ...);
// did you mean Petal.Length?"). `table` is the table of `primary`; a
// channel of another data set is checked against that one's table.
VEXO_SCENEBINDER_EXPORT std::optional<std::string> missing_column(const StepInput& in, const models::Mark& mark,
                                                                 const models::Data& primary,
                                                                 const TablePtr& table);

// A channel (any slot but the time) over a field declared DATETIME whose
// column holds numbers or true/false values, which are no dates (Excel's
// serial days, say): the mark cannot be drawn, and the reason names the
// channel, the column, its data set and its first value with its row, and
// the way out (ISO dates; what the first number is as an Excel serial
// day; or the field declared a number). `table` is the table of
// `primary`; a channel of another data set is checked against that one's.
VEXO_SCENEBINDER_EXPORT std::optional<std::string> dates_over_numbers(const StepInput& in,
                                                                     const models::Mark& mark,
                                                                     const models::Data& primary,
                                                                     const TablePtr& table);

// Numbers and dates a mark cannot read: an x, y, z or size channel that
// is not discrete over a field declared INTEGER, FLOAT or DATETIME whose
// column holds text. When no cell of the column reads as a number or a
// date (thousands separators, units, a decimal comma, a date format the
// reader does not know),
// the mark cannot be drawn: the reason names the column, the data set, the
// first offending cell with its row (and its line in a CSV or TSV file)
// and what was expected. When some cells do not read, `warnings` gets one
// text per column saying how many, the first of them, and that they are
// read as missing values.
VEXO_SCENEBINDER_EXPORT std::optional<std::string> unreadable_numbers(const StepInput& in,
                                                                     const models::Mark& mark,
                                                                     const models::Data& primary,
                                                                     const TablePtr& table,
                                                                     std::vector<std::string>& warnings);

}  // namespace vexo::builder
