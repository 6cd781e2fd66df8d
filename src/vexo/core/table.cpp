/*
 * Builds, converts, groups, sorts and filters columnar data. A Column is a handle on a shared
 * ColumnData that a factory fills before handing it out; a Table is a list of such columns with a
 * name index, so selecting columns shares their cells while taking rows gathers new ones. Grouping
 * and distinct values go through factorize(), which codes rows in first-seen order, by plain
 * tables for short key ranges and by a hash index otherwise. Two parts are filled later, each
 * under its own once_flag: a coded column's written-out texts and an uncoded String column's
 * factorisation.
 */
#include "vexo/core/table.hpp"

#include <sys/mman.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>
#include <numeric>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo {

namespace detail {

// Only the vectors of the column's own type are filled. `valid` (Int64,
// Bool, String) is empty when every cell is valid. A String column holds
// either its texts (`str`) or, when it was made from few distinct texts,
// each row's index into `dictionary` (`codes`), the texts then written
// out on the first call that needs them all (texts()).
struct ColumnData {
    ColumnType type = ColumnType::Object;
    std::size_t size = 0;
    // A Float64 column's cells: f64's, or those of `zero_pages`, a
    // read-only mapping of zero pages that holds a column of zeros.
    std::span<const double> doubles;
    // `doubles` points into this vector's buffer, so the vector is filled first and the span set
    // afterwards; growing or replacing it later would leave the span dangling. It stays empty for
    // a column on zero pages, so cells must be read through `doubles`.
    std::vector<double> f64;
    std::shared_ptr<const void> zero_pages;
    std::vector<std::int64_t> i64;  // Int64 and Datetime
    std::vector<std::uint8_t> b;
    // Mutable because texts() fills it from a const method when the column is coded. For an
    // uncoded column the factory fills it and it does not change afterwards.
    mutable std::vector<std::string> str;
    std::shared_ptr<const std::vector<std::string>> dictionary;  // distinct texts, when coded
    std::vector<std::uint32_t> codes;                            // one per row, when coded
    mutable std::once_flag texts_written;
    // An uncoded String column's factorisation, made once when first asked
    // for (a column does not change): hashing every text is the costly
    // part of coding a column, and a figure asks several times.
    mutable std::once_flag factorized_once;
    mutable Factorized factorized;
    std::vector<Json> obj;
    std::vector<std::uint8_t> valid;
    std::array<std::string, 2> flag_texts = {"False", "True"};  // a Bool column's texts of false and true

    [[nodiscard]] bool coded() const { return dictionary != nullptr; }

    // The text of a valid row of a String column.
    [[nodiscard]] std::string_view text_at(std::size_t i) const {
        // Reads one text without writing out the whole column. The row must be valid: a missing
        // row of a coded column may carry a code beyond the dictionary.
        return coded() ? std::string_view((*dictionary)[codes[i]]) : std::string_view(str[i]);
    }

    // Every row's text (a missing row's is empty), written out once.
    const std::vector<std::string>& texts() const {
        if (coded()) {
            // Concurrent first callers wait here until one of them has written the texts, so none
            // sees a half-filled vector. The blocks write separate elements and need no lock among
            // themselves.
            std::call_once(texts_written, [this] {
                str.resize(size);
                parallel_blocks(size, std::size_t{1} << 16, [this](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i) {
                        // The validity test comes before the dictionary lookup because
                        // coded_string() checks the codes of valid rows alone; a missing row's
                        // code may index nothing.
                        if (is_valid(i)) str[i] = (*dictionary)[codes[i]];
                    }
                });
            });
        }
        return str;
    }

    // An empty mask stands for a column without missing cells, so the size test must come before
    // the index.
    [[nodiscard]] bool is_valid(std::size_t i) const { return valid.empty() || valid[i] != 0; }

    // Missing has one form per type: NaN in Float64, NaT in Datetime, a zero in the mask for
    // Int64, Bool and String, and a null or a NaN number in Object. The row is not checked against
    // the size here; callers do that.
    [[nodiscard]] bool is_missing(std::size_t i) const {
        switch (type) {
            case ColumnType::Float64:
                return std::isnan(doubles[i]);
            case ColumnType::Int64:
            case ColumnType::Bool:
            case ColumnType::String:
                return !is_valid(i);
            case ColumnType::Datetime:
                return i64[i] == NaT;
            case ColumnType::Object:
                return obj[i].is_null() || (obj[i].is_number_float() && std::isnan(obj[i].get<double>()));
        }
        return false;
    }
};

}  // namespace detail

namespace {

using detail::ColumnData;

// Turns the caller's flags into the stored mask, dropping one that marks nothing: {true, true}
// gives an empty mask, {true, false} gives {1, 0}. any_missing() relies on this, since it takes a
// non-empty mask as proof of a missing cell. A mask of the wrong length throws ValueError.
std::vector<std::uint8_t> validity_mask(const std::vector<bool>& valid, std::size_t size) {
    if (valid.empty()) return {};
    if (valid.size() != size) {
        throw ValueError(fmt::format("validity mask has {} entries for {} values", valid.size(), size));
    }
    if (std::all_of(valid.begin(), valid.end(), [](bool v) { return v; })) return {};
    return {valid.begin(), valid.end()};
}

// Rows count from 0, so a row equal to the size is already out: row 5 of 5 throws IndexError.
void check_row(std::size_t row, std::size_t size) {
    if (row >= size)
        throw IndexError(fmt::format("index {} is out of bounds for axis 0 with size {}", row, size));
}

// Exact comparison of a double with an integer: no rounding of either.
bool double_equals_int(double d, std::int64_t i) {
    // The range is tested before the cast, because casting a double outside int64 is undefined;
    // the negated form also turns NaN away. Casting the double, and not the integer, keeps the
    // test exact: 9007199254740993 is not equal to 9007199254740992.0, though it would round to it
    // as a double.
    if (!(d >= -0x1p63 && d < 0x1p63) || d != std::trunc(d)) return false;
    return static_cast<std::int64_t>(d) == i;
}

bool double_equals_uint(double d, std::uint64_t u) {
    // The same test for the unsigned range: 2^64 itself is excluded because it does not fit, and
    // -0.0 passes and equals 0.
    if (!(d >= 0.0 && d < 0x1p64) || d != std::trunc(d)) return false;
    return static_cast<std::uint64_t>(d) == u;
}

bool double_equals_number(double d, const Json& v) {
    if (v.is_number_float()) return d == v.get<double>();
    // The unsigned kind is asked for first because is_number_integer() also holds for unsigned
    // numbers, and reading one above the int64 maximum as signed would give a wrong value.
    if (v.is_number_unsigned()) return double_equals_uint(d, v.get<std::uint64_t>());
    if (v.is_number_integer()) return double_equals_int(d, v.get<std::int64_t>());
    return false;
}

bool int_equals_number(std::int64_t x, const Json& v) {
    if (v.is_number_float()) return double_equals_int(v.get<double>(), x);
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // The bound keeps large unsigned values from wrapping in the cast: without it 2^64 - 1
        // would turn into -1 and match a cell of -1.
        return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
               static_cast<std::int64_t>(u) == x;
    }
    if (v.is_number_integer()) return v.get<std::int64_t>() == x;
    return false;
}

// A text that is equal for two JSON values exactly when they are equal by
// value: numbers by numeric value whatever their kind (1, 1u and 1.0 share
// "i1"), strings by text, containers element by element in order.
void append_value_key(const Json& v, std::string& out) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out += 'n';
            return;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "b1" : "b0";
            return;
        case Json::value_t::number_integer:
            out += 'i';
            out += std::to_string(v.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            out += 'i';
            out += std::to_string(v.get<std::uint64_t>());
            return;
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            // Whole doubles are written as integers so that they share the integers' key: 3.0
            // gives "i3" and -0.0 gives "i0". The range test comes before the cast, which is
            // undefined outside int64.
            if (d == std::trunc(d) && d >= -0x1p63 && d < 0x1p63) {
                out += 'i';
                out += std::to_string(static_cast<std::int64_t>(d));
            } else if (d == std::trunc(d) && d >= 0.0 && d < 0x1p64) {
                // Whole doubles from 2^63 up to 2^64 still have an unsigned counterpart: 2^63 as a
                // double and as an unsigned number both give "i9223372036854775808".
                out += 'i';
                out += std::to_string(static_cast<std::uint64_t>(d));
            } else if (std::isnan(d)) {
                out += "fnan";
            } else {
                // Fractions, infinities and whole numbers outside both integer ranges are told
                // apart by their bits, which loses nothing to decimal rounding: 0.5 gives
                // "f3fe0000000000000".
                out += fmt::format("f{:016x}", std::bit_cast<std::uint64_t>(d));
            }
            return;
        }
        case Json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            // The length in front makes the text self-delimiting, so a string that contains commas
            // or brackets cannot imitate the structure around it: ["a", "b"] gives "[s1:a,s1:b,]",
            // while ["a,s1:b"] gives "[s6:a,s1:b,]".
            out += fmt::format("s{}:", s.size());
            out += s;
            return;
        }
        case Json::value_t::array:
            out += '[';
            for (const auto& item : v) {
                append_value_key(item, out);
                out += ',';
            }
            out += ']';
            return;
        case Json::value_t::object:
            out += '{';
            // Members are written in iteration order, each name with its length in front: {"a": 1}
            // gives "{1:ai1,}". Two objects whose members iterate in different orders therefore
            // get different keys.
            for (const auto& [key, item] : v.items()) {
                out += fmt::format("{}:", key.size());
                out += key;
                append_value_key(item, out);
                out += ',';
            }
            out += '}';
            return;
        case Json::value_t::binary:
            out += 'x';
            out += v.dump();
            return;
    }
}

std::string value_key(const Json& v) {
    std::string out;
    append_value_key(v, out);
    return out;
}

// ---------------------------------------------------------- factorising

// An open-addressing index of distinct keys; ids in insertion order. The
// caller hashes each key once; a slot keeps the low 32 bits of its key's
// hash, which place it and rule out most other keys before they are
// compared, and the table grows without hashing its keys again.
template <class Key>
class FlatIndex {
public:
    // The slot count starts at a power of two and only doubles, which the `hash & mask` placement
    // needs.
    FlatIndex() : slots_(16) {}
    // The id of the key, giving it `next_id` when it is new; whether it was new.
    std::pair<std::uint32_t, bool> find_or_insert(const Key& key, std::uint64_t hash, std::uint32_t next_id) {
        // The table stays at most half full, so a probe always reaches an empty slot and the loop
        // below ends. With 16 slots, 8 keys fit; the call after that finds (8 + 1) * 2 = 18 > 16
        // and grows to 32 slots first.
        if ((count_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
        const auto tag = static_cast<std::uint32_t>(hash);
        const std::size_t mask = slots_.size() - 1;
        // Linear probing from the tag's place, wrapping at the end. Keys are not removed from the
        // index, so the first empty slot proves that the key is new.
        for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.id == 0) {
                slot.key = key;
                // Storing id + 1 leaves 0 free as the empty mark. The highest id must therefore
                // stay below 2^32 - 1, which holds because factorize_data() refuses more rows than
                // that.
                slot.id = next_id + 1;
                slot.tag = tag;
                ++count_;
                return {next_id, true};
            }
            // Equal tags do not prove equal keys, since two hashes may share their low 32 bits;
            // the key comparison decides.
            if (slot.tag == tag && slot.key == key) return {slot.id - 1, false};
        }
    }

private:
    struct Slot {
        Key key{};
        std::uint32_t id = 0;  // id + 1; 0 marks an empty slot
        std::uint32_t tag = 0;
    };
    // Moves the filled slots into a larger table, placing them by their stored tags. The keys are
    // known to be distinct, so an empty slot is enough and no keys are compared.
    void rehash(std::size_t size) {
        std::vector<Slot> old(size);
        old.swap(slots_);
        const std::size_t mask = size - 1;
        for (Slot& slot : old) {
            if (slot.id == 0) continue;
            std::size_t i = slot.tag & mask;
            while (slots_[i].id != 0) i = (i + 1) & mask;
            slots_[i] = std::move(slot);
        }
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// The hash of a data value: SipHash under this process's key
// (keyed_hash), so that values chosen to collide in the index cost no
// more than any others. A byte has too few values to be chosen so.
struct FactorHash {
    std::uint64_t operator()(std::uint64_t v) const { return keyed_hash(v); }
    std::uint64_t operator()(std::int64_t v) const { return keyed_hash(static_cast<std::uint64_t>(v)); }
    std::uint64_t operator()(std::uint8_t v) const { return v; }
    std::uint64_t operator()(std::string_view s) const { return keyed_hash(s); }
};

// Rows per block of the parallel factorisation.
constexpr std::size_t kFactorGrain = std::size_t{1} << 16;
// The least rows of one task of a conversion to numbers on the pool.
constexpr std::size_t kNumericGrain = std::size_t{1} << 16;
// Below this many distinct values over all blocks (each block's own
// counted), the blocks' values are numbered again on the calling thread.
constexpr std::size_t kSerialMergeLimit = std::size_t{1} << 16;

// One block's own numbering of its distinct values, in first-seen order.
struct FactorBlock {
    std::vector<std::size_t> first_rows;  // of each local code
    std::vector<std::uint64_t> hashes;    // of each local code's value (0 for the missing)
    std::optional<std::uint32_t> missing;
    std::vector<std::uint32_t> global;  // local code -> code
    // Used by the parallel merge only.
    std::vector<std::uint32_t> part_begin;  // where each partition's local codes start in by_part
    std::vector<std::uint32_t> by_part;     // the local codes of valid values, by partition, in order
    std::vector<std::uint64_t> first;       // local code -> its value's first (block, local code), packed
};

// Puts the block in the high 32 bits and the local code in the low 32: block 2, code 5 gives
// 0x200000005. Readers take them apart with a shift by 32 and a mask of 0xffffffff.
constexpr std::uint64_t pack_code(std::size_t block, std::uint32_t id) {
    return (std::uint64_t{block} << 32) | id;
}

// Numbers the blocks' values again in block order, on the calling thread.
// Whether any code changed.
template <class Key, class KeyOf>
bool merge_serially(std::vector<FactorBlock>& locals, KeyOf& key_of, Factorized& out) {
    // Walking the blocks in order keeps first-seen order over all rows. If block 0 met a, b and
    // block 1 met b, c, then block 0 maps to {0, 1} and block 1 to {1, 2}, and first_rows gets the
    // rows of a, b and c.
    FlatIndex<Key> seen;
    bool renumber = false;
    for (FactorBlock& local : locals) {
        local.global.resize(local.first_rows.size());
        for (std::uint32_t id = 0; id < local.first_rows.size(); ++id) {
            const std::size_t row = local.first_rows[id];
            const auto next = static_cast<std::uint32_t>(out.first_rows.size());
            std::uint32_t global = 0;
            bool inserted = false;
            // An empty optional equals no id, so a block without missing cells takes the other
            // branch throughout. Missing cells share one code and stay out of the index, because
            // their rows have no key to read.
            if (local.missing == id) {
                inserted = !out.missing;
                if (inserted) out.missing = next;
                global = *out.missing;
            } else {
                std::tie(global, inserted) = seen.find_or_insert(key_of(row), local.hashes[id], next);
            }
            if (inserted) out.first_rows.push_back(row);
            local.global[id] = global;
            // Stays false when every local code already equals its final one, as with a single
            // block; factorize_by() then leaves the codes as they are.
            renumber = renumber || global != id;
        }
    }
    return renumber;
}

// The same numbering on the pool. The values are split into partitions by
// their hash; each partition walks the blocks in order and links every
// local code to the first (block, local code) of its value. A value's code
// is the number of values first met before it, which the blocks count in
// order of their first rows: block by block, local code by local code.
template <class Key, class KeyOf>
void merge_in_parallel(std::vector<FactorBlock>& locals, KeyOf& key_of, Factorized& out) {
    const std::size_t nblocks = locals.size();
    // The count is a power of two from 2 to 256, so the top bits of a 64-bit product can select a
    // partition. With a width of 8 there are 16 partitions and the shift is 60. The lower limit of
    // 2 also matters: one partition would mean a shift by 64, which is undefined.
    const std::size_t parts = std::bit_ceil(std::clamp<std::size_t>(2 * parallel_width(), 2, 256));
    const int shift = 64 - std::countr_zero(parts);
    // The hash's low bits place a value in its partition's index: its high
    // bits, mixed once more, choose the partition.
    const auto part_of = [shift](std::uint64_t hash) {
        return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15ULL) >> shift);
    };
    parallel_for(nblocks, [&](std::size_t b) {
        FactorBlock& local = locals[b];
        const auto size = static_cast<std::uint32_t>(local.first_rows.size());
        // First half of a counting sort by partition. Counts go one place to the right so that the
        // running sum turns them into starts: partition sizes 2, 0, 3 become {0, 2, 2, 5}, and
        // partition p owns the range from entry p to entry p + 1.
        local.part_begin.assign(parts + 1, 0);
        for (std::uint32_t id = 0; id < size; ++id) {
            if (local.missing != id) ++local.part_begin[part_of(local.hashes[id]) + 1];
        }
        std::partial_sum(local.part_begin.begin(), local.part_begin.end(), local.part_begin.begin());
        // These are write positions, copied so that the starts survive. Local codes are placed in
        // ascending order, so a partition meets a block's values in the order the block first saw
        // them.
        std::vector<std::uint32_t> at(local.part_begin.begin(), local.part_begin.end() - 1);
        local.by_part.resize(local.part_begin.back());
        for (std::uint32_t id = 0; id < size; ++id) {
            if (local.missing != id) local.by_part[at[part_of(local.hashes[id])]++] = id;
        }
        // Both vectors get their size before the partitions run, since several of those then write
        // to different elements of the same block's `first`.
        local.first.resize(size);
        local.global.resize(size);
    });
    // fresh[p * nblocks + b]: the values partition p first met in block b.
    std::vector<std::uint32_t> fresh(parts * nblocks);
    // Equal values have equal hashes and so fall into the same partition, which lets the
    // partitions work without a lock: each has an index of its own and writes the `first` entries
    // of its own local codes.
    parallel_for(parts, [&](std::size_t p) {
        FlatIndex<Key> seen;
        std::vector<std::uint64_t> firsts;  // of each value of the partition
        std::vector<std::uint32_t> counts(nblocks);
        for (std::size_t b = 0; b < nblocks; ++b) {
            FactorBlock& local = locals[b];
            for (std::uint32_t k = local.part_begin[p]; k < local.part_begin[p + 1]; ++k) {
                const std::uint32_t id = local.by_part[k];
                const auto [index, inserted] = seen.find_or_insert(
                    key_of(local.first_rows[id]), local.hashes[id], static_cast<std::uint32_t>(firsts.size()));
                if (inserted) {
                    firsts.push_back(pack_code(b, id));
                    ++counts[b];
                }
                // A value met for the first time links to itself; a later occurrence links back to
                // the earlier block. That self-link is how the next passes recognise the
                // occurrence that gets a new code.
                local.first[id] = firsts[index];
            }
        }
        std::copy(counts.begin(), counts.end(), fresh.begin() + static_cast<std::ptrdiff_t>(p * nblocks));
    });
    // The missing cells are one value, first met in the earliest block that has them.
    std::optional<std::uint64_t> missing;
    // offset[b] is the number of values first met before block b, hence the first code block b may
    // give out. Blocks that bring 3, 1 and 2 new values give {0, 3, 4, 6}.
    std::vector<std::size_t> offset(nblocks + 1);
    for (std::size_t b = 0; b < nblocks; ++b) {
        FactorBlock& local = locals[b];
        std::size_t count = 0;
        for (std::size_t p = 0; p < parts; ++p) count += fresh[p * nblocks + b];
        // The missing value was left out of the partitions, so it is counted here, once, for the
        // earliest block that has it. Later blocks link to that entry as they do for other
        // repeated values.
        if (local.missing) {
            if (!missing) {
                missing = pack_code(b, *local.missing);
                ++count;
            }
            local.first[*local.missing] = *missing;
        }
        offset[b + 1] = offset[b] + count;
    }
    out.first_rows.resize(offset[nblocks]);
    // Gives codes to the self-linked entries. The offsets reserve a separate range of first_rows
    // for each block, so the blocks can fill them at the same time.
    parallel_for(nblocks, [&](std::size_t b) {
        FactorBlock& local = locals[b];
        auto code = static_cast<std::uint32_t>(offset[b]);
        for (std::uint32_t id = 0; id < local.first.size(); ++id) {
            if (local.first[id] != pack_code(b, id)) continue;
            local.global[id] = code;
            out.first_rows[code++] = local.first_rows[id];
        }
    });
    // Needs the pass above complete, since it reads codes that other blocks were given there. The
    // entries it reads are self-linked and the ones it writes are not, so the two do not overlap.
    // With a, b in block 0 and b, c in block 1, c already has code 2 and b now copies code 1.
    parallel_for(nblocks, [&](std::size_t b) {
        FactorBlock& local = locals[b];
        for (std::uint32_t id = 0; id < local.first.size(); ++id) {
            const std::uint64_t first = local.first[id];
            if (first != pack_code(b, id)) local.global[id] = locals[first >> 32].global[first & 0xffffffffU];
        }
    });
    if (missing) out.missing = locals[*missing >> 32].global[*missing & 0xffffffffU];
}

// Factorises block by block on the pool: each block numbers its own
// distinct values in first-seen order, writing its numbers into the codes;
// the blocks' values are then numbered again in block order (which keeps
// the first-seen order over all rows) and the codes renumbered.
template <class Key, class KeyOf>
Factorized factorize_by(const ColumnData& d, KeyOf key_of) {
    // The codes are written twice: first as numbers local to a block, then through the block's
    // `global` table. key_of must give equal keys for equal values and is called for valid rows
    // only.
    Factorized out;
    const std::size_t n = d.size;
    parallel_resize(out.codes, n);
    const Blocks blocks = plan_blocks(n, kFactorGrain);
    std::vector<FactorBlock> locals(blocks.count);
    parallel_for(blocks.count, [&](std::size_t b) {
        FactorBlock& local = locals[b];
        FlatIndex<Key> seen;
        for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) {
            if (d.is_missing(i)) {
                if (!local.missing) {
                    local.missing = static_cast<std::uint32_t>(local.first_rows.size());
                    local.first_rows.push_back(i);
                    // The 0 is a placeholder that keeps `hashes` in step with `first_rows`, both
                    // indexed by local code. The merges recognise the missing code before they
                    // would use its hash.
                    local.hashes.push_back(0);
                }
                out.codes[i] = *local.missing;
                continue;
            }
            const Key key = key_of(i);
            const std::uint64_t hash = FactorHash{}(key);
            const auto [id, inserted] =
                seen.find_or_insert(key, hash, static_cast<std::uint32_t>(local.first_rows.size()));
            if (inserted) {
                local.first_rows.push_back(i);
                local.hashes.push_back(hash);
            }
            out.codes[i] = id;
        }
    });
    std::size_t local_values = 0;
    for (const FactorBlock& local : locals) local_values += local.first_rows.size();
    // The parallel merge does not report whether a code changed, so its codes are always
    // rewritten; the serial merge replaces this with its own answer.
    bool renumber = true;
    // Local values are summed over the blocks, repeats included: 10 blocks with 7,000 distinct
    // values each count 70,000 and reach the limit of 65,536, even if the same 7,000 recur. A
    // single block needs no parallel merge.
    if (blocks.count > 1 && local_values >= kSerialMergeLimit) {
        merge_in_parallel<Key>(locals, key_of, out);
    } else {
        renumber = merge_serially<Key>(locals, key_of, out);
    }
    if (renumber) {
        parallel_for(blocks.count, [&](std::size_t b) {
            const std::vector<std::uint32_t>& global = locals[b].global;
            for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) out.codes[i] = global[out.codes[i]];
        });
    }
    return out;
}

// The most keys a factorisation numbers through tables of its own rather
// than a hash index (each block holds a table of them).
constexpr std::size_t kDenseKeys = std::size_t{1} << 16;

// Factorises rows whose valid values are keys 0 .. keys - 1 (key_of(i))
// without a hash: each block notes the first row of each key it holds, a
// key's first row is that of the first block that holds it, and the keys
// are numbered in the order of their first rows, the missing cells as one
// value of their own. The codes are those factorize_by gives.
template <class KeyOf>
Factorized factorize_dense(const ColumnData& d, std::size_t keys, KeyOf key_of) {
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const std::size_t n = d.size;
    // Missing cells take the index just past the valid keys, so the tables below have keys + 1
    // entries and treat them as one more key.
    const std::size_t missing_key = keys;
    const auto key_at = [&](std::size_t i) { return d.is_missing(i) ? missing_key : key_of(i); };
    const Blocks blocks = plan_blocks(n, kFactorGrain);
    std::vector<std::vector<std::size_t>> firsts(blocks.count);
    parallel_for(blocks.count, [&](std::size_t b) {
        std::vector<std::size_t>& first = firsts[b];
        first.assign(keys + 1, kNone);
        for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) {
            std::size_t& at = first[key_at(i)];
            if (at == kNone) at = i;
        }
    });
    std::vector<std::size_t> first_row(keys + 1, kNone);
    // Blocks cover ascending rows, so the first block that holds a key has its lowest row; the
    // walk must stay in block order.
    for (const std::vector<std::size_t>& first : firsts) {
        for (std::size_t k = 0; k <= keys; ++k) {
            if (first_row[k] == kNone) first_row[k] = first[k];
        }
    }
    // The keys present in the order of their first rows: each first row
    // marked with its key, then the rows read in order (no two keys share
    // a first row).
    constexpr std::uint32_t kNoKey = std::numeric_limits<std::uint32_t>::max();
    // This finds first-seen order without sorting. Keys 2, 0, 2, 1 have first rows 0, 1 and 3, so
    // rows 0, 1 and 3 are marked 2, 0 and 1. Reading the marks gives key 2 code 0, key 0 code 1
    // and key 1 code 2, and the codes become 0, 1, 0, 2.
    std::vector<std::uint32_t> key_at_first(n, kNoKey);
    std::size_t count = 0;
    for (std::size_t k = 0; k <= keys; ++k) {
        if (first_row[k] == kNone) continue;
        key_at_first[first_row[k]] = static_cast<std::uint32_t>(k);
        ++count;
    }
    std::vector<std::uint32_t> present;
    present.reserve(count);
    for (std::size_t i = 0; i < n && present.size() < count; ++i) {
        if (key_at_first[i] != kNoKey) present.push_back(key_at_first[i]);
    }
    // Keys that no row holds keep 0 here. That value is not read, because the codes below are
    // looked up by the keys of actual rows.
    std::vector<std::uint32_t> code_of(keys + 1, 0);
    Factorized out;
    out.first_rows.reserve(present.size());
    for (const std::uint32_t k : present) {
        code_of[k] = static_cast<std::uint32_t>(out.first_rows.size());
        out.first_rows.push_back(first_row[k]);
    }
    if (first_row[missing_key] != kNone) out.missing = code_of[missing_key];
    parallel_resize(out.codes, n);
    parallel_blocks(n, kFactorGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out.codes[i] = code_of[key_at(i)];
    });
    return out;
}

// The lowest and the highest valid value of whole numbers (`value(i)`),
// block by block on the pool; nullopt when there is none, or when a value
// is no whole number (`whole`).
template <class ValueOf, class Whole>
std::optional<std::pair<double, double>> whole_range(const ColumnData& d, ValueOf value, Whole whole) {
    const Blocks blocks = plan_blocks(d.size, kFactorGrain);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The reversed infinite range is neutral for min and max, so blocks of missing cells alone do
    // not affect the result.
    std::vector<std::pair<double, double>> ranges(blocks.count, {kInf, -kInf});
    std::vector<std::uint8_t> all_whole(blocks.count, 1);
    parallel_for(blocks.count, [&](std::size_t b) {
        // Kept in locals: neighbouring blocks' entries share a cache line.
        double lo = kInf, hi = -kInf;
        for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) {
            if (d.is_missing(i)) continue;
            // Tested before value() is used. One failing cell settles the answer for the whole
            // column, so the block stops and its range keeps the neutral entry.
            if (!whole(i)) {
                all_whole[b] = 0;
                return;
            }
            const double v = value(i);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        ranges[b] = {lo, hi};
    });
    std::pair<double, double> out{kInf, -kInf};
    for (std::size_t b = 0; b < blocks.count; ++b) {
        if (all_whole[b] == 0) return std::nullopt;
        out.first = std::min(out.first, ranges[b].first);
        out.second = std::max(out.second, ranges[b].second);
    }
    // With no valid cell the range is still (+inf, -inf), and this test turns it into nullopt.
    if (!(out.first <= out.second)) return std::nullopt;
    return out;
}

// Whether whole numbers from lo to hi are few enough keys for
// factorize_dense, and no more than the rows.
bool dense_span(const std::optional<std::pair<double, double>>& range, std::size_t rows) {
    // The strict comparison keeps the number of keys, span + 1, within both limits. Years 1990 to
    // 2020 span 30: over 1,000 rows they make 31 keys and pass, over 20 rows they do not, as the
    // tables would outgrow the column.
    return range && range->second - range->first < static_cast<double>(std::min(kDenseKeys, rows));
}

Factorized factorize_data(const ColumnData& d) {
    // Codes and ids are 32-bit, and the hash index stores ids plus one, so more rows than 2^32 - 1
    // could not be numbered.
    if (d.size > std::numeric_limits<std::uint32_t>::max()) {
        throw OverflowError(fmt::format("cannot code the values of {} rows", d.size));
    }
    switch (d.type) {
        case ColumnType::Float64: {
            // Whole numbers over a short span (codes, counts, years) are
            // their offsets from the lowest; 0.0 and -0.0 are one value.
            constexpr double kExact = 0x1p52;
            // Below 2^52 the difference of two whole doubles is exact, so the offsets used as keys
            // do not merge neighbours. NaN cells are skipped as missing beforehand, and infinities
            // fail the bound.
            const auto range = whole_range(
                d, [&](std::size_t i) { return d.doubles[i]; },
                [&](std::size_t i) { return std::fabs(d.doubles[i]) < kExact && d.doubles[i] == std::trunc(d.doubles[i]); });
            if (dense_span(range, d.size)) {
                const double lo = range->first;
                // For values from 2000 to 2004 this makes 5 keys, and 2003 becomes key 3.
                return factorize_dense(d, static_cast<std::size_t>(range->second - lo) + 1,
                                       [&](std::size_t i) { return static_cast<std::size_t>(d.doubles[i] - lo); });
            }
            return factorize_by<std::uint64_t>(d, [&](std::size_t i) {
                // Keys are compared as bits, which agrees with numeric equality once both zeros
                // are made the same. NaN does not get here, because missing rows are handled
                // before the key is read.
                return std::bit_cast<std::uint64_t>(d.doubles[i] == 0.0 ? 0.0 : d.doubles[i]);
            });
        }
        case ColumnType::Int64:
        case ColumnType::Datetime: {
            constexpr double kExact = 0x1p52;
            // The bound keeps the trip through double exact, so the lowest and highest can be cast
            // back unchanged. Times further than about 52 days from 1970 exceed 2^52 nanoseconds
            // and go to the hash index.
            const auto range = whole_range(
                d, [&](std::size_t i) { return static_cast<double>(d.i64[i]); },
                [&](std::size_t i) { return std::fabs(static_cast<double>(d.i64[i])) < kExact; });
            if (dense_span(range, d.size)) {
                const auto lo = static_cast<std::int64_t>(range->first);
                return factorize_dense(d, static_cast<std::size_t>(static_cast<std::int64_t>(range->second) - lo) + 1,
                                       [&](std::size_t i) { return static_cast<std::size_t>(d.i64[i] - lo); });
            }
            return factorize_by<std::int64_t>(d, [&](std::size_t i) { return d.i64[i]; });
        }
        case ColumnType::Bool:
            return factorize_dense(d, 2, [&](std::size_t i) { return std::size_t{d.b[i] != 0 ? 1U : 0U}; });
        case ColumnType::String:
            // The dictionary's texts are distinct: their indices are the values.
            if (d.coded() && d.dictionary->size() <= kDenseKeys) {
                return factorize_dense(d, d.dictionary->size(), [&](std::size_t i) { return std::size_t{d.codes[i]}; });
            }
            // A dictionary too large for tables is still factorised by its codes, which are
            // quicker to hash and compare than the texts.
            if (d.coded()) return factorize_by<std::uint64_t>(d, [&](std::size_t i) { return std::uint64_t{d.codes[i]}; });
            // The views used as keys point into `str`, which must stay unchanged while the indexes
            // exist.
            return factorize_by<std::string_view>(d, [&](std::size_t i) { return std::string_view(d.str[i]); });
        case ColumnType::Object:
            // Through value_key() the cells 1 and 1.0 fall into one group, and arrays and objects
            // are grouped by their contents.
            return factorize_by<std::string>(d, [&](std::size_t i) { return value_key(d.obj[i]); });
    }
    return {};
}

std::string type_mismatch(ColumnType have, std::string_view want) {
    return fmt::format("column holds {} values, not {}", to_text(have), want);
}

}  // namespace

std::string_view to_text(ColumnType type) {
    switch (type) {
        case ColumnType::Float64:
            return "float64";
        case ColumnType::Int64:
            return "int64";
        case ColumnType::Bool:
            return "bool";
        case ColumnType::String:
            return "string";
        case ColumnType::Datetime:
            return "datetime";
        case ColumnType::Object:
            return "object";
    }
    return "object";
}

std::string datetime_text(std::int64_t nanoseconds) {
    if (nanoseconds == NaT) return "NaT";
    constexpr std::int64_t ns_per_day = 86'400'000'000'000;
    std::int64_t days = nanoseconds / ns_per_day;
    std::int64_t rem = nanoseconds % ns_per_day;
    // Division truncates toward zero, so times before 1970 leave a negative remainder. Taking a
    // day off makes it a time of day: -1 ns becomes day -1 with 86,399,999,999,999 ns, written
    // 1969-12-31 23:59:59.999999999.
    if (rem < 0) {
        rem += ns_per_day;
        days -= 1;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    // Days are counted in cycles of 400 years, 146,097 days each, with years that start in March
    // so that the leap day comes last. Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306
    // and mp 10, which is day 1 of month 1. The adjustment for negative z makes the division round
    // down.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began before them, hence the added
    // 1: for day 0, 369 + 4 * 400 + 1 is 1970.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    const std::int64_t seconds = rem / 1'000'000'000;
    const std::int64_t nanos = rem % 1'000'000'000;
    std::string out = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", year, month, day,
                                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    // The fraction has nine digits when there is a part below a microsecond, six when there is
    // not, and is left out when zero: 1,500 ns is written .000001500 and 2,000 ns is written
    // .000002.
    if (nanos % 1000 != 0) {
        out += fmt::format(".{:09d}", nanos);
    } else if (nanos != 0) {
        out += fmt::format(".{:06d}", nanos / 1000);
    }
    return out;
}

// ---------------------------------------------------------------- Column

Column::Column() : data_(std::make_shared<const ColumnData>()) {}

// Takes over a finished ColumnData. The pointer is to const, so columns can share one without
// seeing each other change it.
Column::Column(std::shared_ptr<const ColumnData> data) : data_(std::move(data)) {}

Column Column::float64(std::vector<double> values) {
    auto d = std::make_shared<ColumnData>();
    d->type = ColumnType::Float64;
    d->size = values.size();
    d->f64 = std::move(values);
    d->doubles = d->f64;
    return Column(std::move(d));
}

Column Column::int64(std::vector<std::int64_t> values, std::vector<bool> valid) {
    auto d = std::make_shared<ColumnData>();
    d->type = ColumnType::Int64;
    d->size = values.size();
    // The size and the mask are taken before the values are moved from, as a moved-from vector no
    // longer tells its length. The other factories keep the same order.
    d->valid = validity_mask(valid, values.size());
    d->i64 = std::move(values);
    return Column(std::move(d));
}

Column Column::boolean(std::vector<bool> values, std::vector<bool> valid) {
    auto d = std::make_shared<ColumnData>();
    d->type = ColumnType::Bool;
    d->size = values.size();
    d->valid = validity_mask(valid, values.size());
    // The flags are stored as one byte each, because packed bits could not be handed out as the
    // span that bool_values() returns.
    d->b.assign(values.begin(), values.end());
    return Column(std::move(d));
}

Column Column::boolean(std::vector<bool> values, std::vector<bool> valid, std::string false_text,
                       std::string true_text) {
    auto d = std::make_shared<ColumnData>();
    d->type = ColumnType::Bool;
    d->size = values.size();
    d->valid = validity_mask(valid, values.size());
    d->b.assign(values.begin(), values.end());
    // Index 0 is the text of false and index 1 that of true; text() picks between them. They
    // affect the display alone, as cell() still returns a boolean.
    d->flag_texts = {std::move(false_text), std::move(true_text)};
    return Column(std::move(d));
}

Column Column::string(std::vector<std::string> values, std::vector<bool> valid) {
    auto d = std::make_shared<ColumnData>();
    d->type = ColumnType::String;
    d->size = values.size();
    d->valid = validity_mask(valid, values.size());
    d->str = std::move(values);
    return Column(std::move(d));
}

// Builds a String column from row codes into a dictionary, without writing out the texts. The
// caller must give distinct texts, because factorize() tells the values apart by code. A valid row
// whose code is outside the dictionary throws ValueError; codes of missing rows are not checked.
Column Column::coded_string(std::vector<std::string> dictionary, std::vector<std::uint32_t> codes,
                            std::vector<bool> valid) {
    auto d = std::make_shared<ColumnData>();
    d->type = ColumnType::String;
    d->size = codes.size();
    d->valid = validity_mask(valid, codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (d->is_valid(i) && codes[i] >= dictionary.size()) {
            throw ValueError(fmt::format("row {} has the text code {} of a dictionary of {} texts", i, codes[i],
                                         dictionary.size()));
        }
    }
    d->dictionary = std::make_shared<const std::vector<std::string>>(std::move(dictionary));
    d->codes = std::move(codes);
    return Column(std::move(d));
}

// There is no mask: a missing time is given as NaT among the values themselves.
Column Column::datetime(std::vector<std::int64_t> nanoseconds) {
    auto d = std::make_shared<ColumnData>();
    d->type = ColumnType::Datetime;
    d->size = nanoseconds.size();
    d->i64 = std::move(nanoseconds);
    return Column(std::move(d));
}

Column Column::object(std::vector<Json> cells) {
    auto d = std::make_shared<ColumnData>();
    d->type = ColumnType::Object;
    d->size = cells.size();
    d->obj = std::move(cells);
    return Column(std::move(d));
}

// Chooses the narrowest column type that fits all the cells. One pass notes the kinds present,
// with nulls having no say; a second converts. [1, null, 2.5] becomes Float64 with NaN in the
// middle, [1, null] becomes Int64 with a mask, and [1, "a"] stays Object.
Column Column::infer(const std::vector<Json>& cells) {
    bool any = false, ints = false, big_ints = false, floats = false, bools = false, strings = false,
         others = false;
    for (const Json& c : cells) {
        if (c.is_null()) continue;
        any = true;
        // Integers above the int64 maximum are caught before the general integer test, which would
        // accept them too and later read them as int64.
        if (c.is_number_unsigned() &&
            c.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            big_ints = true;
        } else if (c.is_number_integer()) {
            ints = true;
        } else if (c.is_number_float()) {
            floats = true;
        } else if (c.is_boolean()) {
            bools = true;
        } else if (c.is_string()) {
            strings = true;
        } else {
            others = true;
        }
    }
    const bool numbers = ints || big_ints || floats;
    const bool mixed = others || (numbers && (bools || strings)) || (bools && strings);
    const std::size_t n = cells.size();
    // Empty and all-null lists have nothing to infer from and stay Object. Integers too big for
    // int64 also do, unless a float is present, in which case the whole column becomes double.
    if (!any || mixed || (big_ints && !floats)) return object(cells);

    std::vector<bool> valid(n, true);
    for (std::size_t i = 0; i < n; ++i) valid[i] = !cells[i].is_null();
    if (floats) {
        // NaN already marks the nulls of a Float64 column, so the mask is not passed on in this
        // branch.
        std::vector<double> values(n, std::numeric_limits<double>::quiet_NaN());
        for (std::size_t i = 0; i < n; ++i) {
            if (valid[i]) values[i] = cells[i].get<double>();
        }
        return float64(std::move(values));
    }
    if (ints) {
        std::vector<std::int64_t> values(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (valid[i]) values[i] = cells[i].get<std::int64_t>();
        }
        return int64(std::move(values), std::move(valid));
    }
    if (bools) {
        std::vector<bool> values(n, false);
        for (std::size_t i = 0; i < n; ++i) {
            if (valid[i]) values[i] = cells[i].get<bool>();
        }
        return boolean(std::move(values), std::move(valid));
    }
    std::vector<std::string> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (valid[i]) values[i] = cells[i].get<std::string>();
    }
    return string(std::move(values), std::move(valid));
}

ColumnType Column::type() const {
    return data_->type;
}

std::size_t Column::size() const {
    return data_->size;
}

bool Column::is_missing(std::size_t row) const {
    check_row(row, data_->size);
    return data_->is_missing(row);
}

// Sets `mark` in out[i] when row begin + i is missing and leaves the other bits alone, so calls
// for several columns can gather their results in one buffer.
void Column::mark_missing(std::size_t begin, std::span<std::uint8_t> out, std::uint8_t mark) const {
    const ColumnData& d = *data_;
    if (out.empty()) return;
    // The first comparison guards the subtraction, which would wrap for a begin past the end. The
    // error names the last row asked for: 4 rows from row 8 of a column of 10 report index 11.
    if (begin > d.size || out.size() > d.size - begin) check_row(begin + out.size() - 1, d.size);
    const std::size_t n = out.size();
    switch (d.type) {
        case ColumnType::Float64: {
            const double* values = d.doubles.data() + begin;
            for (std::size_t i = 0; i < n; ++i) out[i] |= std::isnan(values[i]) ? mark : std::uint8_t{0};
            return;
        }
        case ColumnType::Datetime: {
            const std::int64_t* values = d.i64.data() + begin;
            for (std::size_t i = 0; i < n; ++i) out[i] |= values[i] == NaT ? mark : std::uint8_t{0};
            return;
        }
        case ColumnType::Int64:
        case ColumnType::Bool:
        case ColumnType::String: {
            if (d.valid.empty()) return;
            const std::uint8_t* valid = d.valid.data() + begin;
            for (std::size_t i = 0; i < n; ++i) out[i] |= valid[i] == 0 ? mark : std::uint8_t{0};
            return;
        }
        case ColumnType::Object:
            for (std::size_t i = 0; i < n; ++i) out[i] |= d.is_missing(begin + i) ? mark : std::uint8_t{0};
            return;
    }
}

// Answers at once for the types that have a mask; the others have to look through their cells
// until one is missing.
bool Column::any_missing() const {
    const ColumnData& d = *data_;
    switch (d.type) {
        case ColumnType::Int64:
        case ColumnType::Bool:
        case ColumnType::String:
            // A mask is kept only when some cell is not valid.
            return !d.valid.empty();
        case ColumnType::Float64:
            return std::any_of(d.doubles.begin(), d.doubles.end(), [](double v) { return std::isnan(v); });
        case ColumnType::Datetime:
            return std::find(d.i64.begin(), d.i64.end(), NaT) != d.i64.end();
        case ColumnType::Object:
            break;
    }
    for (std::size_t i = 0; i < d.size; ++i) {
        if (d.is_missing(i)) return true;
    }
    return false;
}

// Missing cells of any type come back as null, a Float64 NaN included. A Datetime is returned as
// its integer nanoseconds; text() gives the readable form.
Json Column::cell(std::size_t row) const {
    const ColumnData& d = *data_;
    check_row(row, d.size);
    if (d.is_missing(row)) return nullptr;
    switch (d.type) {
        case ColumnType::Float64:
            return d.doubles[row];
        case ColumnType::Int64:
        case ColumnType::Datetime:
            return d.i64[row];
        case ColumnType::Bool:
            return d.b[row] != 0;
        case ColumnType::String:
            return std::string(d.text_at(row));
        case ColumnType::Object:
            return d.obj[row];
    }
    return nullptr;
}

// Missing cells have a text too, and it depends on the type: "nan" for Int64, "None" for Bool and
// String, "NaT" for Datetime. Sorting by text places them by these words.
std::string Column::text(std::size_t row) const {
    const ColumnData& d = *data_;
    check_row(row, d.size);
    switch (d.type) {
        case ColumnType::Float64:
            return format_float(d.doubles[row]);
        case ColumnType::Int64:
            return d.is_valid(row) ? format_int(d.i64[row]) : "nan";
        case ColumnType::Bool:
            return d.is_valid(row) ? d.flag_texts[d.b[row] != 0 ? 1 : 0] : "None";
        case ColumnType::String:
            return d.is_valid(row) ? std::string(d.text_at(row)) : "None";
        case ColumnType::Datetime:
            return datetime_text(d.i64[row]);
        case ColumnType::Object:
            return text_of(d.obj[row]);
    }
    return {};
}

// The span borrows the shared data, so it is usable as long as some Column still holds that data.
// The other span accessors work alike.
std::span<const double> Column::float64_values() const {
    if (data_->type != ColumnType::Float64) throw TypeError(type_mismatch(data_->type, "float64"));
    return data_->doubles;
}

std::span<const std::int64_t> Column::int64_values() const {
    if (data_->type != ColumnType::Int64 && data_->type != ColumnType::Datetime) {
        throw TypeError(type_mismatch(data_->type, "int64"));
    }
    // Cells under a zero in the mask hold whatever filler the column was built with, so a caller
    // has to ask is_missing() before trusting a value.
    return data_->i64;
}

std::span<const std::uint8_t> Column::bool_values() const {
    if (data_->type != ColumnType::Bool) throw TypeError(type_mismatch(data_->type, "bool"));
    return data_->b;
}

std::span<const std::string> Column::string_values() const {
    if (data_->type != ColumnType::String) throw TypeError(type_mismatch(data_->type, "string"));
    // On a coded column the first call writes out a string for every row. Code that needs a few
    // rows can use text() or cell(), which look up one text at a time.
    return data_->texts();
}

std::span<const Json> Column::object_values() const {
    if (data_->type != ColumnType::Object) throw TypeError(type_mismatch(data_->type, "object"));
    return data_->obj;
}

Column Column::take(std::span<const std::size_t> rows) const {
    const ColumnData& d = *data_;
    // The rows are all checked before anything is copied, so the unchecked indexing below stays in
    // range. They may come in any order and may repeat.
    for (const std::size_t r : rows) check_row(r, d.size);
    auto out = std::make_shared<ColumnData>();
    out->type = d.type;
    out->size = rows.size();
    out->flag_texts = d.flag_texts;
    // Large takes fill blocks of rows on the pool.
    constexpr std::size_t kGrain = std::size_t{1} << 16;
    // Below 131,072 rows the cells are appended in turn. Above that the target gets its full size
    // first, so that the blocks can assign separate elements at once.
    auto pick = [&](const auto& from, auto& to) {
        if (rows.size() < 2 * kGrain) {
            to.reserve(rows.size());
            for (const std::size_t r : rows) to.push_back(from[r]);
            return;
        }
        if constexpr (std::is_trivially_copyable_v<typename std::decay_t<decltype(to)>::value_type>) {
            parallel_resize(to, rows.size());
        } else {
            to.resize(rows.size());
        }
        parallel_blocks(rows.size(), kGrain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) to[i] = from[rows[i]];
        });
    };
    switch (d.type) {
        case ColumnType::Float64:
            pick(d.doubles, out->f64);
            // The span must be set again after the gathering, as it has to point into the new
            // vector. A column on zero pages becomes an ordinary one here.
            out->doubles = out->f64;
            break;
        case ColumnType::Int64:
        case ColumnType::Datetime:
            pick(d.i64, out->i64);
            break;
        case ColumnType::Bool:
            pick(d.b, out->b);
            break;
        case ColumnType::String:
            if (d.coded()) {
                // The dictionary is shared and not trimmed, so it may hold texts that no taken row
                // uses. The factorisation leaves those out, since it numbers only the values
                // present.
                out->dictionary = d.dictionary;
                pick(d.codes, out->codes);
            } else {
                pick(d.str, out->str);
            }
            break;
        case ColumnType::Object:
            pick(d.obj, out->obj);
            break;
    }
    if (!d.valid.empty()) {
        pick(d.valid, out->valid);
        // The missing rows may not have been taken. Clearing a mask full of ones restores the rule
        // that a kept mask means a missing cell.
        if (std::all_of(out->valid.begin(), out->valid.end(), [](std::uint8_t v) { return v != 0; })) {
            out->valid.clear();
        }
    }
    return Column(std::move(out));
}

// Returns the matching rows in ascending order. Missing cells match nothing, not even null, and a
// value of another kind than the column gives an empty result: `true` does not match the number 1.
std::vector<std::size_t> Column::rows_equal(const Json& value) const {
    const ColumnData& d = *data_;
    std::vector<std::size_t> out;
    if (value.is_null()) return out;
    auto collect = [&](auto matches) {
        for (std::size_t i = 0; i < d.size; ++i) {
            if (!d.is_missing(i) && matches(i)) out.push_back(i);
        }
    };
    switch (d.type) {
        case ColumnType::Float64:
            if (value.is_number())
                collect([&](std::size_t i) { return double_equals_number(d.doubles[i], value); });
            break;
        case ColumnType::Int64:
        case ColumnType::Datetime:
            // The comparison is exact, so 2.5 matches no integer while 2.0 matches 2. A Datetime
            // column is compared by its nanoseconds.
            if (value.is_number()) collect([&](std::size_t i) { return int_equals_number(d.i64[i], value); });
            break;
        case ColumnType::Bool:
            if (value.is_boolean()) {
                const std::uint8_t want = value.get<bool>() ? 1 : 0;
                collect([&](std::size_t i) { return d.b[i] == want; });
            }
            break;
        case ColumnType::String:
            if (value.is_string()) {
                const auto& want = value.get_ref<const std::string&>();
                collect([&](std::size_t i) { return d.text_at(i) == want; });
            }
            break;
        case ColumnType::Object: {
            // The wanted value is turned into its key once; cells are then equal under the same
            // rules that factorize() uses for Object columns.
            const std::string want = value_key(value);
            collect([&](std::size_t i) { return value_key(d.obj[i]) == want; });
            break;
        }
    }
    return out;
}

Factorized Column::factorize() const {
    const ColumnData& d = *data_;
    if (d.type != ColumnType::String || d.coded()) return factorize_data(d);
    // Other threads wait here for the first result. If the factorisation throws, the flag stays
    // unset and the next call tries again. The caller receives a copy of the stored result.
    std::call_once(d.factorized_once, [&d] { d.factorized = factorize_data(d); });
    return d.factorized;
}

std::vector<std::size_t> Column::distinct_rows() const {
    return factorize().first_rows;
}

// Values come in the order they first appear. Missing cells, if there are any, show up once, as a
// null.
std::vector<Json> Column::distinct() const {
    std::vector<Json> out;
    for (const std::size_t r : distinct_rows()) out.push_back(cell(r));
    return out;
}

std::vector<RowGroup> Column::group_rows(bool keep_missing) const {
    const Factorized f = factorize();
    std::vector<RowGroup> groups(f.first_rows.size());
    for (std::size_t id = 0; id < groups.size(); ++id) groups[id].key = cell(f.first_rows[id]);
    // Codes index the groups directly, and going through the rows in order leaves each group's
    // rows ascending.
    for (std::size_t i = 0; i < f.codes.size(); ++i) groups[f.codes[i]].rows.push_back(i);
    // The missing group is removed last, because erasing it shifts the groups after it and their
    // codes would then point to the wrong ones.
    if (f.missing && !keep_missing) groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(*f.missing));
    return groups;
}

// The lenient conversion: a text that is no number becomes NaN, just like a missing cell.
// to_numeric_checked() throws for such a text instead.
std::vector<double> Column::to_numeric() const {
    const ColumnData& d = *data_;
    if (d.type == ColumnType::Float64) return {d.doubles.begin(), d.doubles.end()};
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> out;
    parallel_resize(out, d.size);
    // Block by block on the pool (a text's parse takes a while); the
    // missing cells read NaN.
    const auto convert = [&](auto&& number_of) {
        parallel_blocks(d.size, kNumericGrain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) out[i] = number_of(i);
        });
    };
    switch (d.type) {
        case ColumnType::Float64:
            break;
        case ColumnType::Int64:
        case ColumnType::Datetime:
            convert([&](std::size_t i) { return d.is_missing(i) ? nan : static_cast<double>(d.i64[i]); });
            break;
        case ColumnType::Bool:
            convert([&](std::size_t i) { return !d.is_valid(i) ? nan : d.b[i] != 0 ? 1.0 : 0.0; });
            break;
        case ColumnType::String:
            convert([&](std::size_t i) { return d.is_valid(i) ? parse_float(d.text_at(i)).value_or(nan) : nan; });
            break;
        case ColumnType::Object:
            // Object cells are judged one by one: numbers and booleans convert, strings are
            // parsed, and nulls, arrays and objects read NaN.
            convert([&](std::size_t i) {
                const Json& c = d.obj[i];
                if (c.is_number()) return c.get<double>();
                if (c.is_boolean()) return c.get<bool>() ? 1.0 : 0.0;
                if (c.is_string()) return parse_float(c.get_ref<const std::string&>()).value_or(nan);
                return nan;
            });
            break;
    }
    return out;
}

Column Column::float64_zeros(std::size_t n) {
    // Private anonymous pages that are never written read as zeros and
    // take no memory: a mapping that may only be read is such a column.
    // Small columns, or a system that refuses the mapping, hold their zeros.
    constexpr std::size_t kMappedBytes = std::size_t{1} << 20;
    const std::size_t bytes = n * sizeof(double);
    // The limit of 1 MiB corresponds to 131,072 doubles; shorter columns go straight to the vector
    // at the end.
    if (bytes >= kMappedBytes) {
        void* pages = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (pages != MAP_FAILED) {
            // Read through huge pages where the system gives them on request:
            // one fault per 2 MiB.
            advise_huge_pages({static_cast<std::byte*>(pages), bytes});
            auto d = std::make_shared<ColumnData>();
            d->type = ColumnType::Float64;
            d->size = n;
            // munmap needs the length, so the deleter carries it. It runs when the last Column
            // sharing this data is gone, and spans from float64_values() must not be used after
            // that.
            d->zero_pages = std::shared_ptr<const void>(pages, [bytes](const void* p) {
                ::munmap(const_cast<void*>(p), bytes);
            });
            // `f64` stays empty here, so the span is the one way to these cells. The pages are
            // mapped for reading, and a write through a cast pointer would fault.
            d->doubles = {static_cast<const double*>(pages), n};
            return Column(std::move(d));
        }
    }
    return float64(std::vector<double>(n, 0.0));
}

// Gives any column as doubles. Float64 cells are viewed in place; other types are converted into
// owned_ first, and the view is set after that because it refers to the converted values.
// `checked` chooses the conversion that throws on text that is no number.
NumericView::NumericView(const Column& column, bool checked) : column_(column) {
    if (column.type() == ColumnType::Float64) {
        values_ = column.float64_values();
        return;
    }
    owned_ = checked ? column.to_numeric_checked() : column.to_numeric();
    values_ = owned_;
}

namespace {

double checked_text_number(std::string_view text) {
    const auto parsed = parse_float(text);
    if (!parsed) throw ValueError("this text is not a number: '" + std::string(text) + "'");
    return *parsed;
}

}  // namespace

// The strict counterpart of to_numeric(). Missing cells still become NaN, but a valid text that
// does not parse throws ValueError. Rows are read in order, so the error is about the first
// offending one.
std::vector<double> Column::to_numeric_checked() const {
    const ColumnData& d = *data_;
    if (d.type == ColumnType::String) {
        std::vector<double> out(d.size, std::numeric_limits<double>::quiet_NaN());
        for (std::size_t i = 0; i < d.size; ++i) {
            if (d.is_valid(i)) out[i] = checked_text_number(d.text_at(i));
        }
        return out;
    }
    if (d.type == ColumnType::Object) {
        std::vector<double> out(d.size, std::numeric_limits<double>::quiet_NaN());
        for (std::size_t i = 0; i < d.size; ++i) {
            const Json& c = d.obj[i];
            if (c.is_number()) {
                out[i] = c.get<double>();
            } else if (c.is_boolean()) {
                out[i] = c.get<bool>() ? 1.0 : 0.0;
            } else if (c.is_string()) {
                out[i] = checked_text_number(c.get_ref<const std::string&>());
            } else if (!c.is_null()) {
                // Nulls pass and keep their NaN; arrays, objects and other kinds are refused with
                // the name of their type.
                throw TypeError("a number was expected, not a value of type '" + type_name_of(c) +
                                "'");
            }
        }
        return out;
    }
    // The remaining types hold numbers, times or flags, which convert without a parse that could
    // fail.
    return to_numeric();
}

namespace {

// The index of the smallest (or, with `largest`, the largest) non-missing
// cell, the first one on ties.
template <class Values>
std::optional<std::size_t> extreme_row(const ColumnData& d, const Values& values, bool largest) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < d.size; ++i) {
        if (d.is_missing(i)) continue;
        // The comparisons are strict, so an equal value does not replace an earlier one: the
        // minimum of 3, 1, 1 is row 1. Skipping missing cells above matters for NaN, which would
        // win no comparison but, once chosen, could not be replaced either.
        if (!best || (largest ? values[*best] < values[i] : values[i] < values[*best])) best = i;
    }
    return best;
}

// Selects the vector that holds the cells. String and Object columns throw TypeError, even when
// they are empty.
std::optional<std::size_t> extreme_row(const ColumnData& d, bool largest) {
    switch (d.type) {
        case ColumnType::Float64:
            return extreme_row(d, d.doubles, largest);
        case ColumnType::Int64:
        case ColumnType::Datetime:
            return extreme_row(d, d.i64, largest);
        case ColumnType::Bool:
            return extreme_row(d, d.b, largest);
        case ColumnType::String:
        case ColumnType::Object:
            break;
    }
    throw TypeError(
        fmt::format("cannot take the {} of a {} column", largest ? "maximum" : "minimum", to_text(d.type)));
}

}  // namespace

// Empty means that the column has no valid cell. The result comes from cell(), so a Datetime gives
// its nanoseconds.
std::optional<Json> Column::min() const {
    const auto row = extreme_row(*data_, false);
    if (!row) return std::nullopt;
    return cell(*row);
}

std::optional<Json> Column::max() const {
    const auto row = extreme_row(*data_, true);
    if (!row) return std::nullopt;
    return cell(*row);
}

std::vector<std::size_t> Column::sort_rows_by_text() const {
    std::vector<std::size_t> rows(size());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    return sort_rows_by_text(std::move(rows));
}

// Sorts the given rows, which may be a part of the column, by their text(). The texts are made
// once per row beforehand, not at each comparison, and a row out of range throws there.
std::vector<std::size_t> Column::sort_rows_by_text(std::vector<std::size_t> rows) const {
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const std::size_t r : rows) keys.push_back(text(r));
    // Positions are sorted, not the rows themselves, because keys[k] belongs to rows[k]. For rows
    // {4, 2} with the texts "b" and "a", the order is {1, 0} and the result {2, 4}.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // std::string compares with char_traits<char>, which compares as
    // unsigned char: byte order, and so code-point order for UTF-8.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::size_t> out;
    out.reserve(rows.size());
    for (const std::size_t k : order) out.push_back(rows[k]);
    return out;
}

std::vector<std::size_t> Column::sort_rows_by_value(std::vector<std::size_t> rows) const {
    if (type() != ColumnType::Int64 && type() != ColumnType::Float64) return sort_rows_by_text(std::move(rows));
    const std::vector<double> values = to_numeric();
    // Checked before sorting, as the comparison indexes `values` directly. Handing the rows to the
    // text sort makes a bad row raise the same error on both ways.
    for (const std::size_t r : rows) {
        if (r >= values.size()) return sort_rows_by_text(std::move(rows));  // its IndexError
    }
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
        const double va = values[a];
        const double vb = values[b];
        // Missing cells go last. The case needs its own rule, since plain `<` is false for NaN on
        // either side and would not give std::stable_sort a consistent order. Two NaN count as
        // equal and keep their given order.
        if (std::isnan(va) || std::isnan(vb)) return !std::isnan(va) && std::isnan(vb);
        return va < vb;
    });
    return rows;
}

// The position beside each text finds the value again after the sort. Values with equal texts,
// such as 1 and "1" if both read the same, keep their given order.
std::vector<Json> sort_by_text(std::vector<Json> values) {
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) keyed.emplace_back(text_of(values[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json> out;
    out.reserve(values.size());
    for (auto& [key, i] : keyed) out.push_back(std::move(values[i]));
    return out;
}

// ----------------------------------------------------------------- Table

Table::Table() = default;

// Turns an array of objects into columns. The first pass collects the keys in the order they are
// first met, the second spreads the values over one list per key, and infer() then picks the
// column types. An empty array gives a table without columns.
std::shared_ptr<const Table> Table::from_records(const Json& records) {
    if (!records.is_array()) throw TypeError("records must be an array of objects");
    std::vector<std::string> names;
    vexo::KeyedMap<std::string, std::size_t> position;
    std::size_t given = 0;
    for (const Json& record : records) {
        if (!record.is_object()) throw TypeError("records must be an array of objects");
        given += record.size();
        for (const auto& [key, value] : record.items()) {
            // try_emplace() inserts nothing for a known key, so a name is added once and its
            // position is its index in `names`.
            if (position.try_emplace(key, names.size()).second) names.push_back(key);
        }
    }
    // Every record gets a cell for every key of any record: records with
    // keys of their own would make a table of mostly missing cells, as
    // many as the records times the keys, from a text as long as the keys.
    const std::size_t room = std::max(kRecordCellsPerValue * given, kRecordCellsAnyway);
    // Dividing avoids a product that could overflow: if the room were 1,000 cells, three keys
    // would allow 1000 / 3 = 333 records and refuse 334. The test runs before the cells are
    // allocated, and the empty check prevents a division by zero.
    if (!names.empty() && records.size() > room / names.size()) {
        throw ValueError(fmt::format(
            "the {} records have {} different keys between them: a table of {} cells for the {} values "
            "given, more than the {} cells such records may make ({} per value given, or {}); give the "
            "records the same keys",
            records.size(), names.size(), static_cast<double>(records.size()) * static_cast<double>(names.size()),
            given, room, kRecordCellsPerValue, kRecordCellsAnyway));
    }
    // Cells start as null, so a record that lacks a key counts as missing in that column.
    std::vector<std::vector<Json>> cells(names.size(), std::vector<Json>(records.size()));
    for (std::size_t r = 0; r < records.size(); ++r) {
        for (const auto& [key, value] : records[r].items()) cells[position.at(key)][r] = value;
    }
    TableBuilder builder;
    for (std::size_t c = 0; c < names.size(); ++c) builder.add(names[c], Column::infer(cells[c]));
    return builder.build();
}

bool Table::has_column(std::string_view name) const {
    return index_.find(name) != index_.end();
}

// The reference points into this table and lasts as long as the table does. An unknown name throws
// KeyError with the name in quotes.
const Column& Table::column(std::string_view name) const {
    const auto it = index_.find(name);
    if (it == index_.end()) throw KeyError(quoted_text(name));
    return columns_[it->second];
}

const Column& Table::column(std::size_t index) const {
    if (index >= columns_.size()) {
        throw IndexError(
            fmt::format("column index {} is out of range for {} columns", index, columns_.size()));
    }
    return columns_[index];
}

Json Table::cell(std::size_t row, std::string_view name) const {
    return column(name).cell(row);
}

std::shared_ptr<const Table> Table::select(const std::vector<std::string>& names) const {
    auto out = std::make_shared<Table>();
    // The row count is copied on its own, so selecting no columns still gives a table with the
    // same number of rows.
    out->rows_ = rows_;
    for (const auto& name : names) {
        const Column& c = column(name);
        // A name given twice throws, as the index can hold it once; an unknown name has already
        // thrown in column(). The result's columns follow the order of `names`.
        if (!out->index_.try_emplace(name, out->names_.size()).second) {
            throw ValueError(fmt::format("duplicate column name {}", quoted_text(name)));
        }
        out->names_.push_back(name);
        out->columns_.push_back(c);
    }
    return out;
}

std::shared_ptr<const Table> Table::take(std::span<const std::size_t> rows) const {
    // Columns check the rows again, but a table without columns has nothing else that would notice
    // a bad row.
    for (const std::size_t r : rows) check_row(r, rows_);
    auto out = std::make_shared<Table>();
    out->names_ = names_;
    out->index_ = index_;
    out->rows_ = rows.size();
    out->columns_.reserve(columns_.size());
    for (const Column& c : columns_) out->columns_.push_back(c.take(rows));
    return out;
}

std::shared_ptr<const Table> Table::drop_missing() const {
    return drop_missing(names_);
}

std::shared_ptr<const Table> Table::drop_missing(const std::vector<std::string>& subset) const {
    std::vector<const Column*> checked;
    // Names are resolved once, before the scan, so an unknown one throws even when the table has
    // no rows.
    for (const auto& name : subset) checked.push_back(&column(name));
    std::vector<std::size_t> keep;
    keep.reserve(rows_);
    for (std::size_t i = 0; i < rows_; ++i) {
        // A row goes if a single checked cell is missing. With an empty subset nothing is checked
        // and every row stays.
        if (std::none_of(checked.begin(), checked.end(), [&](const Column* c) { return c->is_missing(i); })) {
            keep.push_back(i);
        }
    }
    if (keep.size() == rows_) return std::make_shared<const Table>(*this);  // shares every column
    return take(keep);
}

std::shared_ptr<const Table> Table::sample(std::size_t n, std::uint64_t seed) const {
    if (n > rows_) throw ValueError("Cannot take a larger sample than population when 'replace=False'");
    // ordered_sample() yields ascending indices, so the sampled rows keep the table's order. The
    // same seed, row count and n pick the same rows again.
    return take(Random(seed).ordered_sample(rows_, n));
}

// When nothing matches, the result still has all the columns, with no rows.
std::shared_ptr<const Table> Table::filter_equal(std::string_view name, const Json& value) const {
    return take(column(name).rows_equal(value));
}

// ---------------------------------------------------------- TableBuilder

TableBuilder& TableBuilder::add(std::string name, Column column) {
    // Both checks come before any change, so a refused column leaves the builder as it was and
    // further columns can be added.
    if (table_.has_column(name)) throw ValueError(fmt::format("duplicate column name {}", quoted_text(name)));
    // The first column sets the row count, and later ones have to match it.
    if (!table_.columns_.empty() && column.size() != table_.rows_) {
        throw ValueError(fmt::format("column {} has {} rows, expected {}", quoted_text(name), column.size(),
                                     table_.rows_));
    }
    table_.rows_ = column.size();
    // The index takes its copy of the name first, because the next line moves the name away. The
    // size of names_ at this point is the new column's position.
    table_.index_.emplace(name, table_.names_.size());
    table_.names_.push_back(std::move(name));
    table_.columns_.push_back(std::move(column));
    return *this;
}

std::shared_ptr<const Table> TableBuilder::build() {
    auto out = std::make_shared<const Table>(std::move(table_));
    // A moved-from table has no defined contents. Assigning a fresh one lets the builder start
    // over with a new table.
    table_ = Table();
    return out;
}

}  // namespace vexo
