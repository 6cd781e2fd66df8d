// The JSON records reader: a table or a vexo error. With declarations, the
// declared reading keeps the undeclared one's column names and rows, and
// declared columns have their declared types.
//
// Input: one control byte (the column declarations, see
// vexo::fuzz::declarations; 0 declares none), then the JSON text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"

using namespace vexo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = split_control(data, size);
    if (!input) return 0;
    const std::string_view text = input->text;
    const Outcome plain = attempt([&] { return loomwright::read_json_records(text); });
    if (!plain.table || input->control == 0) return 0;
    for (std::size_t c = 0; c < plain.table->num_columns(); ++c) {
        if (plain.table->column(c).size() != plain.table->num_rows()) {
            finding(fmt::format("column {} does not have the table's row count", c));
        }
    }
    const auto declared = declarations(input->control, plain.table->column_names());
    const Outcome typed = attempt([&] { return loomwright::read_json_records(text, declared); });
    if (!typed.table) return 0;
    if (typed.table->column_names() != plain.table->column_names() ||
        typed.table->num_rows() != plain.table->num_rows()) {
        finding("declaring column types changed the columns or the rows: " + plain.describe() + " against " +
                typed.describe());
    }
    check_declared_types(*typed.table, declared);
    return 0;
}
