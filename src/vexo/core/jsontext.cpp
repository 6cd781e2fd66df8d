#include "vexo/core/jsontext.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"

namespace vexo {

namespace {

// Arrays of at least this many items are cut into blocks for the pool.
constexpr std::size_t kParallelItems = 1 << 14;
// The most numbers an item written flat may have.
constexpr std::size_t kMostFlatNumbers = 16;
// The items a block writes before it reserves room for the rest.
constexpr std::size_t kSampleItems = 256;
// Blocks per thread of the pool for a long array: blocks of one size can
// take very different times on a busy machine, and the threads that finish
// early take over the blocks left.
constexpr std::size_t kBlocksPerThread = 4;
// Room kept after a joined array for the text that follows it, so that the
// text does not have to be copied to grow.
constexpr std::size_t kRoomAfterArray = std::size_t{1} << 20;

// The subtype of a deferred array's placeholder, and its bytes: the
// store's serial number and the array's index, 8 bytes each.
constexpr std::uint64_t kPlaceholderSubtype = 0x76786461;  // "vxda"
// The same, for the array written flat.
constexpr std::uint64_t kFlatPlaceholderSubtype = 0x76786466;  // "vxdf"
constexpr std::size_t kPlaceholderBytes = 16;

std::atomic<std::uint64_t> next_store_serial{1};

}  // namespace

// Numbers are formatted into a buffer on the stack and appended whole:
// cheaper than growing the text first and cutting it back.
template <class Int>
void JsonTextWriter::integer(Int i) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, i);
    out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

char* JsonTextWriter::format_number(std::int64_t i, char* at) {
    return std::to_chars(at, at + kNumberRoom, i).ptr;
}

char* JsonTextWriter::format_number(double d, char* at) {
    if (!std::isfinite(d)) return std::copy_n("null", 4, at);
    // The shortest text that reads back as d takes at most 24 characters.
    char* end = std::to_chars(at, at + kNumberRoom - 2, d).ptr;
    // A whole number keeps its fraction, so that it reads back as a float.
    if (std::find_if(at, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        *end++ = '.';
        *end++ = '0';
    }
    return end;
}

void JsonTextWriter::number(std::int64_t i) {
    integer(i);
}

void JsonTextWriter::number(double d) {
    char buffer[kNumberRoom];
    out_.append(buffer, static_cast<std::size_t>(format_number(d, buffer) - buffer));
}

void JsonTextWriter::hex4(unsigned code) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const char escaped[6] = {'\\', 'u', kDigits[(code >> 12) & 0xF], kDigits[(code >> 8) & 0xF],
                             kDigits[(code >> 4) & 0xF], kDigits[code & 0xF]};
    out_.append(escaped, 6);
}

namespace {

// Which bytes stand in a string's text as they are: printable ASCII less
// '"' and '\\', and less '<', '>' and '&' where the text is script-safe.
const std::array<bool, 256>& plain_table(bool script_safe) {
    static const auto make = [](bool safe) {
        std::array<bool, 256> out{};
        for (unsigned c = 0x20; c < 0x7F; ++c) {
            out[c] = c != '"' && c != '\\' && !(safe && (c == '<' || c == '>' || c == '&'));
        }
        return out;
    };
    static const std::array<bool, 256> plain = make(false), script = make(true);
    return script_safe ? script : plain;
}

}  // namespace

void JsonTextWriter::string(std::string_view s) {
    out_ += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    const std::array<bool, 256>& stands = plain_table(options_.script_safe);
    while (i < s.size()) {
        // The run of characters that stand as they are.
        std::size_t j = i;
        while (j < s.size() && stands[p[j]]) ++j;
        out_.append(s.data() + i, j - i);
        i = j;
        if (i == s.size()) break;
        const unsigned c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default: hex4(c);  // other control characters, DEL, and <, >, & when script-safe
            }
            ++i;
            continue;
        }
        const Utf8Sequence seq = utf8_sequence(p + i, s.size() - i);
        if (!seq.well_formed()) {
            hex4(0xFFFD);
            i += seq.length;
            continue;
        }
        unsigned code = p[i] & (0xFF >> (seq.length + 1));
        for (std::size_t k = 1; k < seq.length; ++k) code = (code << 6) | (p[i + k] & 0x3F);
        if (code <= 0xFFFF) {
            hex4(code);
        } else {
            code -= 0x10000;
            hex4(0xD800 + (code >> 10));
            hex4(0xDC00 + (code & 0x3FF));
        }
        i += seq.length;
    }
    out_ += '"';
}


void JsonTextWriter::binary(const Json::binary_t& bytes) {
    // As the library writes a binary value.
    out_ += "{\"bytes\":[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out_ += ',';
        integer(static_cast<unsigned>(bytes[i]));
    }
    out_ += "],\"subtype\":";
    if (bytes.has_subtype()) {
        integer(bytes.subtype());
    } else {
        out_ += "null";
    }
    out_ += '}';
}

// Writes `root` depth first on a stack of its own rather than by
// recursion, so that any nesting depth fits.
void JsonTextWriter::value(const Json& root, bool may_split) {
    const std::size_t base = stack_.size();
    const Json* v = &root;
    while (v != nullptr) {
        open(*v, may_split);
        v = next(base);
    }
}

// Writes a scalar whole; writes the start of an array or object and
// leaves it open on the stack (an empty one, or a long array split
// over the pool, is written whole).
void JsonTextWriter::open(const Json& v, bool may_split) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: out_ += "null"; break;
        case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: integer(*v.get_ptr<const Json::number_integer_t*>()); break;
        case Json::value_t::number_unsigned: integer(*v.get_ptr<const Json::number_unsigned_t*>()); break;
        case Json::value_t::number_float: number(*v.get_ptr<const Json::number_float_t*>()); break;
        case Json::value_t::string: string(v.get_ref<const std::string&>()); break;
        case Json::value_t::binary: {
            const DeferredArray* array = options_.deferred != nullptr ? options_.deferred->find(v) : nullptr;
            if (array == nullptr) {
                binary(v.get_binary());
                break;
            }
            out_ += '[';
            const std::size_t count = array->size();
            if (DeferredArrays::is_flat(v)) {
                // Each item's numbers, without the item's brackets.
                const std::size_t width = array->width();
                const auto write_flat = [array, width](JsonTextWriter& w, std::size_t i) {
                    double values[kMostFlatNumbers];
                    char buffer[kMostFlatNumbers * (kNumberRoom + 1)];
                    array->numbers(i, values);
                    char* at = buffer;
                    for (std::size_t k = 0; k < width; ++k) {
                        if (k > 0) *at++ = ',';
                        at = format_number(values[k], at);
                    }
                    w.raw(std::string_view(buffer, static_cast<std::size_t>(at - buffer)));
                };
                if (may_split && count >= kParallelItems) {
                    split_items(count, write_flat);
                } else {
                    for (std::size_t i = 0; i < count; ++i) {
                        if (i > 0) out_ += ',';
                        write_flat(*this, i);
                    }
                }
            } else if (may_split && count >= kParallelItems) {
                split_items(count, [array](JsonTextWriter& w, std::size_t i) { array->write_item(i, w); });
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    if (i > 0) out_ += ',';
                    array->write_item(i, *this);
                }
            }
            out_ += ']';
            break;
        }
        case Json::value_t::array: {
            const auto& a = v.get_ref<const Json::array_t&>();
            out_ += '[';
            if (may_split && a.size() >= kParallelItems) {
                split_items(a.size(), [&a](JsonTextWriter& w, std::size_t i) { w.value(a[i], false); });
                out_ += ']';
            } else if (may_split && a.size() >= 2 && many_short_deferred_items(a)) {
                split_heavy_items(a);
                out_ += ']';
            } else if (a.empty()) {
                out_ += ']';
            } else {
                stack_.push_back({&v, 0});
            }
            break;
        }
        case Json::value_t::object:
            out_ += '{';
            if (v.get_ref<const Json::object_t&>().empty()) {
                out_ += '}';
            } else {
                stack_.push_back({&v, 0});
            }
            break;
    }
}

// Closes the containers whose items are all written, down to `base`,
// and gives the next item to write (after its separator and, in an
// object, its key); null when everything above `base` is written.
const Json* JsonTextWriter::next(std::size_t base) {
    while (stack_.size() > base) {
        Open& top = stack_.back();
        if (top.container->is_array()) {
            const auto& a = top.container->get_ref<const Json::array_t&>();
            if (top.next < a.size()) {
                if (top.next > 0) out_ += ',';
                return &a[top.next++];
            }
            out_ += ']';
        } else {
            const auto& o = top.container->get_ref<const Json::object_t&>();
            if (top.next < o.size()) {
                if (top.next > 0) out_ += ',';
                const auto& [key, item] = *(o.begin() + static_cast<std::ptrdiff_t>(top.next++));
                string(key);
                out_ += ':';
                return &item;
            }
            out_ += '}';
        }
        stack_.pop_back();
    }
    return nullptr;
}

template <class WriteItem>
void JsonTextWriter::split_items(std::size_t count, const WriteItem& write_item) {
    const Blocks blocks = plan_blocks(count, kParallelItems / 4, kBlocksPerThread);
    std::vector<std::string> texts(blocks.count);
    const JsonTextOptions inner = options_.inner();
    parallel_for(blocks.count, [&](std::size_t b) {
        std::string& text = texts[b];
        JsonTextWriter writer(text, inner);
        const std::size_t begin = blocks.begin(b);
        const std::size_t end = blocks.end(b);
        for (std::size_t i = begin; i < end; ++i) {
            if (i > 0) text += ',';
            write_item(writer, i);
            // Room for the rest at the rate of the first items, so
            // that the text does not grow by copies.
            if (i + 1 - begin == kSampleItems) {
                text.reserve(text.size() / kSampleItems * (end - begin) * 9 / 8 + 64);
            }
        }
    });
    if (options_.pieces != nullptr) {
        hand_over(texts, false);
        return;
    }
    // The joined text's pages are first touched on the pool, then each
    // block is copied to its place and freed.
    std::vector<std::size_t> offsets(blocks.count + 1, out_.size());
    for (std::size_t b = 0; b < blocks.count; ++b) offsets[b + 1] = offsets[b] + texts[b].size();
    out_.reserve(offsets.back() + kRoomAfterArray);
    const std::span<std::byte> fresh(reinterpret_cast<std::byte*>(out_.data() + offsets.front()),
                                     offsets.back() - offsets.front());
    parallel_zero({&fresh, 1});
    out_.resize(offsets.back());
    parallel_for(blocks.count, [&](std::size_t b) {
        std::copy(texts[b].begin(), texts[b].end(), out_.begin() + static_cast<std::ptrdiff_t>(offsets[b]));
        std::string().swap(texts[b]);
    });
}

void JsonTextWriter::hand_over(std::vector<std::string>& texts, bool separate) {
    std::vector<std::string>& pieces = *options_.pieces;
    pieces.reserve(pieces.size() + 1 + texts.size() * (separate ? 2 : 1));
    pieces.push_back(std::exchange(out_, std::string()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (separate && i > 0) pieces.emplace_back(",");
        pieces.push_back(std::move(texts[i]));
    }
}

std::size_t JsonTextWriter::deferred_items(const Json& v, int depth, std::size_t enough) const {
    if (v.is_binary()) {
        const DeferredArray* array = options_.deferred != nullptr ? options_.deferred->find(v) : nullptr;
        return array == nullptr ? 0 : array->size();
    }
    if (depth == 0 || options_.deferred == nullptr || !v.is_structured()) return 0;
    std::size_t total = 0;
    for (const Json& item : v) {
        total += deferred_items(item, depth - 1, enough);
        if (total >= enough) break;
    }
    return total;
}

bool JsonTextWriter::many_short_deferred_items(const Json::array_t& items) const {
    if (options_.deferred == nullptr) return false;
    std::size_t total = 0;
    for (const Json& item : items) {
        const std::size_t own = deferred_items(item, 1, kParallelItems);
        if (own >= kParallelItems) return false;  // the item's own array is split instead
        total += own;
    }
    return total >= kParallelItems;
}

void JsonTextWriter::split_heavy_items(const Json::array_t& items) {
    std::vector<std::string> texts(items.size());
    const JsonTextOptions inner = options_.inner();
    parallel_for(items.size(), [&](std::size_t i) {
        JsonTextWriter writer(texts[i], inner);
        writer.value(items[i], false);
    });
    if (options_.pieces != nullptr) {
        hand_over(texts, true);
        return;
    }
    std::size_t size = out_.size() + items.size();
    for (const std::string& text : texts) size += text.size();
    out_.reserve(size + kRoomAfterArray);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out_ += ',';
        out_ += texts[i];
        std::string().swap(texts[i]);
    }
}

Json DeferredArrays::hold(std::shared_ptr<const DeferredArray> array) {
    static_assert(sizeof(std::uint64_t) * 2 == kPlaceholderBytes);
    std::uint64_t index = 0;
    {
        const std::lock_guard lock(mutex_);
        index = arrays_.size();
        arrays_.push_back(std::move(array));
    }
    std::vector<std::uint8_t> bytes(kPlaceholderBytes);
    std::memcpy(bytes.data(), &serial_, sizeof serial_);
    std::memcpy(bytes.data() + sizeof serial_, &index, sizeof index);
    return Json::binary(std::move(bytes), kPlaceholderSubtype);
}

const DeferredArray* DeferredArrays::find(const Json& placeholder) const {
    if (!placeholder.is_binary()) return nullptr;
    const Json::binary_t& bytes = placeholder.get_binary();
    if (!bytes.has_subtype() ||
        (bytes.subtype() != kPlaceholderSubtype && bytes.subtype() != kFlatPlaceholderSubtype) ||
        bytes.size() != kPlaceholderBytes) {
        return nullptr;
    }
    std::uint64_t serial = 0;
    std::uint64_t index = 0;
    std::memcpy(&serial, bytes.data(), sizeof serial);
    std::memcpy(&index, bytes.data() + sizeof serial, sizeof index);
    if (serial != serial_) return nullptr;
    const std::lock_guard lock(mutex_);
    return index < arrays_.size() ? arrays_[index].get() : nullptr;
}

DeferredArrays::DeferredArrays() : serial_(next_store_serial.fetch_add(1)) {}

Json DeferredArrays::flat(const Json& placeholder) const {
    const DeferredArray* array = find(placeholder);
    if (array == nullptr || array->sized() || array->width() == 0 || array->width() > kMostFlatNumbers) {
        return placeholder;
    }
    std::vector<std::uint8_t> bytes(placeholder.get_binary().begin(), placeholder.get_binary().end());
    return Json::binary(std::move(bytes), kFlatPlaceholderSubtype);
}

bool DeferredArrays::is_flat(const Json& placeholder) {
    if (!placeholder.is_binary()) return false;
    const Json::binary_t& bytes = placeholder.get_binary();
    return bytes.has_subtype() && bytes.subtype() == kFlatPlaceholderSubtype && bytes.size() == kPlaceholderBytes;
}


std::string json_text(const Json& value, const JsonTextOptions& options) {
    std::string out;
    JsonTextWriter(out, options).value(value, true);
    return out;
}

void append_json_text(std::string& out, const Json& value, const JsonTextOptions& options) {
    JsonTextWriter(out, options).value(value, true);
}

}  // namespace vexo
