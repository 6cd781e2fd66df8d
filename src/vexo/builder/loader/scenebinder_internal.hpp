// Shared pieces of the scene loader's source files (not installed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/loader/stepinput.hpp"
#include "vexo/core/logging.hpp"

namespace vexo::builder::scenebinder_impl {

// The logger of the loader and the build driver.
logging::Logger& log();

// "EMPTY" and "UNDEFINED" stand for no field.
inline bool is_placeholder(std::string_view name) {
    return name == "EMPTY" || name == "UNDEFINED";
}

// The field name of a channel when it has a field, else nullptr.
inline const std::string* field_name(const models::Channel* channel) {
    if (channel == nullptr || !channel->field()) return nullptr;
    return &channel->field()->name;
}

// A table from an engine answer: a table as it is, a mapping as one row, a
// list as one row per record. TypeError for other JSON; nullptr for none.
TablePtr answer_to_table(const EngineAnswer& answer);

// Rows per block of the steps' parallel loops.
inline constexpr std::size_t kGrain = std::size_t{1} << 16;

// The value of each row's distinct-value code.
std::vector<double> codes_by_id(std::span<const std::uint32_t> codes, const std::vector<double>& per_value);

// n zeros. Columns are immutable: one zeros column may stand for several
// absent channels.
Column zeros(std::size_t n);

// Time stamps (nanoseconds since 1970) as the texts a warning names them
// by, one per value in order: dates, with the time of day unless every
// value falls on midnight.
std::vector<std::string> date_texts(const std::vector<double>& nanoseconds);

// Whether a column holds text: a text column, or cells of which one is a
// text that reads as no number.
bool holds_text(const Column& column);

// A data set as a message names it: "'name' (id 2)".
std::string data_set_label(const StepInput& in, std::int64_t id);

// The frame warning, once per frame and slot, that a channel of another
// data set is paired with the mark's rows by position.
void warn_paired_by_position(const StepInput& in, VizFrame& vf, const models::Mark& mark, std::string_view slot,
                             const models::Channel& channel, std::int64_t primary_data_id, std::size_t rows);

}  // namespace vexo::builder::scenebinder_impl
