#include "vexo/asp/_rulebank.hpp"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "vexo/core/errors.hpp"

namespace vexo::asp {

namespace detail {

namespace {

// Length of the UTF-8 sequence at `pos`, or 0 when the bytes there are no
// well-formed sequence (overlong forms, surrogates and values above
// U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (pos + length > bytes.size()) return 0;
    if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
    }
    return length;
}

void check_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, pos);
        if (length == 0) {
            throw ValueError(
                fmt::format("'utf-8' codec can't decode byte 0x{:02x} in position {}: invalid utf-8",
                            static_cast<unsigned char>(bytes[pos]), pos));
        }
        pos += length;
    }
}

}  // namespace

std::vector<std::uint8_t> decode_base64(std::string_view text) {
    static constexpr std::array<int, 256> kValue = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
        return table;
    }();
    if (text.size() % 4 != 0)
        throw ValueError("Invalid base64-encoded string: length is not a multiple of 4");
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t pos = 0; pos < text.size(); pos += 4) {
        const bool last = pos + 4 == text.size();
        int padding = 0;
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[pos + i];
            int value = 0;
            if (c == '=' && last && i >= 2) {
                ++padding;
            } else if (padding != 0 || (value = kValue[static_cast<unsigned char>(c)]) < 0) {
                throw ValueError(
                    fmt::format("Invalid base64-encoded string: bad character at position {}", pos + i));
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>((group >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group & 0xFF));
    }
    return out;
}

std::string inflate_utf8(std::span<const std::uint8_t> stream) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw RuntimeError("Error while preparing to decompress data");
    z.next_in = const_cast<Bytef*>(stream.data());  // zlib does not write through next_in
    z.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    std::array<char, 1 << 15> buffer{};
    int rc = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            const std::string reason =
                z.msg != nullptr ? z.msg : (rc == Z_BUF_ERROR ? "incomplete or truncated stream" : "");
            inflateEnd(&z);
            throw RuntimeError(fmt::format("Error {} while decompressing data: {}", rc, reason));
        }
        out.append(buffer.data(), buffer.size() - z.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&z);
    check_utf8(out);
    return out;
}

const OrderedMap<std::string, std::vector<std::uint8_t>>& RULES() {
    static const OrderedMap<std::string, std::vector<std::uint8_t>> rules = [] {
        OrderedMap<std::string, std::vector<std::uint8_t>> out;
        for (const auto& program : embedded_rule_programs()) {
            out.insert_or_assign(program.name, decode_base64(program.base64));
        }
        return out;
    }();
    return rules;
}

}  // namespace detail

std::string get_rule_content(const std::string& name) {
    const auto& stream = detail::RULES().at(name);  // KeyError "'<name>'"
    return detail::inflate_utf8(stream);
}

OrderedMap<std::string, std::string> get_all_rules() {
    OrderedMap<std::string, std::string> out;
    for (const auto& [name, stream] : detail::RULES())
        out.insert_or_assign(name, detail::inflate_utf8(stream));
    return out;
}

}  // namespace vexo::asp
