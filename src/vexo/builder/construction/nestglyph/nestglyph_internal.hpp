// Pieces shared by the partition builders (not exported).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/json.hpp"

namespace vexo::builder::construction::nestglyph::internal {

// A value as a double: numbers by value, booleans 1 or 0, texts when they
// read as a decimal number; none for null and anything else.
std::optional<double> value_number(const Json& value);

// A parent cell as an id: "" (no parent) for null, NaN and the texts
// "nan" and "None" once blanks around them are trimmed; else the trimmed
// text form.
std::string parent_text(const Json& cell);

// Each text's hash, worked out side by side.
std::vector<std::uint64_t> text_hashes(const std::vector<std::string>& texts);

// Row numbers by id: an open table of the ids as they stand in their
// list (which must not move while the table is used), each found by the
// hash text_hashes gives it. The first row added for an id keeps it.
class IdIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    explicit IdIndex(std::size_t expected);
    // The row of `id`: `row` when the id is new (and added), else the row
    // it was added with.
    std::size_t insert(std::string_view id, std::uint64_t hash, std::size_t row);
    [[nodiscard]] std::size_t find(std::string_view id, std::uint64_t hash) const;

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t row = npos;
        std::string_view id;
    };
    void grow();
    [[nodiscard]] std::size_t start(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_); }

    std::vector<Slot> slots_;
    int shift_ = 0;
    std::size_t used_ = 0;
};

}  // namespace vexo::builder::construction::nestglyph::internal
