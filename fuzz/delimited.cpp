// Delimited text (CSV, TSV) read on the calling thread and in parallel
// chunks: both readings give the same table (and the same warnings) or the
// same vexo error, and declared columns have their declared types.
//
// Input: one control byte, then the text. Bit 0 picks the separator
// (',' or tab), bits 1-2 the number of chunks less two (2 to 5), bits 3-7
// the column declarations (vexo::fuzz::declarations; 0 declares none).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "fuzz_support.hpp"

using loomwright::DelimitedOptions;
using loomwright::read_delimited;
using namespace vexo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = split_control(data, size);
    if (!input) return 0;
    const unsigned control = input->control;
    const std::string_view text = input->text;
    const char separator = (control & 1U) != 0 ? '\t' : ',';
    const DelimitedOptions sequential{.parallel_min_bytes = std::numeric_limits<std::size_t>::max(), .chunks = 1};
    const DelimitedOptions parallel{.parallel_min_bytes = 0, .chunks = 2 + ((control >> 1U) & 3U)};

    std::vector<loomwright::ColumnDecl> declared;
    if (const unsigned pattern = control >> 3U; pattern != 0) {
        const Outcome plain = attempt([&] { return read_delimited(text, separator, {}, sequential); });
        if (!plain.table) return 0;
        declared = declarations(pattern, plain.table->column_names());
    }

    loomwright::ReadWarnings one_warnings;
    loomwright::ReadWarnings many_warnings;
    const Outcome one =
        attempt([&] { return read_delimited(text, separator, declared, sequential, &one_warnings); });
    const Outcome many = attempt([&] { return read_delimited(text, separator, declared, parallel, &many_warnings); });
    if (one.table && many.table) {
        if (const std::string diff = table_difference(*one.table, *many.table); !diff.empty()) {
            finding(fmt::format("sequential and {}-chunk readings differ: {}", parallel.chunks, diff));
        }
        if (one_warnings != many_warnings) {
            finding(fmt::format("sequential and {}-chunk readings warn differently: {} against {}", parallel.chunks,
                                fmt::join(one_warnings, " | "), fmt::join(many_warnings, " | ")));
        }
        check_declared_types(*one.table, declared);
    } else if (one.error != many.error) {
        finding(fmt::format("sequential reading gave {}, the {}-chunk one {}", one.describe(), parallel.chunks,
                            many.describe()));
    }
    return 0;
}
