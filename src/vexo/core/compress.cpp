/*
 * Decodes base64 text to bytes and inflates a zlib stream to text. Inflation runs through a fixed
 * buffer into a growing string, which is checked as UTF-8 only after the stream has ended. Bad
 * input leaves as an exception from either stage, so a caller gets a complete result or none, and
 * no state is kept between calls.
 */
#include "vexo/core/compress.hpp"

#define ZLIB_CONST
#include <zlib.h>

#include <array>
#include <climits>

#include <fmt/format.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo {

namespace {

// The value of a base64 character, or -1.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A null reason takes its own format, because fmt refuses a null C string.
[[noreturn]] void throw_zlib_error(int code, const char* reason) {
    if (reason == nullptr) throw RuntimeError(fmt::format("Error {} while decompressing data", code));
    throw RuntimeError(fmt::format("Error {} while decompressing data: {}", code, reason));
}

// `position` must lie inside `bytes`, since the offending byte is read for the message.
[[noreturn]] void throw_utf8_error(std::string_view bytes, std::size_t position, const char* reason) {
    throw ValueError(fmt::format("'utf-8' codec can't decode byte 0x{:02x} in position {}: {}",
                                 static_cast<unsigned char>(bytes[position]), position, reason));
}

// Strict UTF-8 (utf8_sequence).
void check_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const Utf8Sequence sequence = utf8_sequence(p + i, n - i);
        if (sequence.expected == 0) throw_utf8_error(bytes, i, "invalid start byte");
        // If the length found reaches the end of the input, the character was cut short; otherwise
        // a byte within it is wrong. Both report the position of its first byte.
        if (!sequence.well_formed()) {
            throw_utf8_error(bytes, i,
                             i + sequence.length >= n ? "unexpected end of data" : "invalid continuation byte");
        }
        i += sequence.length;
    }
}

// Releases zlib's memory on every way out, exceptions included. The zeroed state makes zlib use
// its default allocators, and inflateEnd only returns an error if inflateInit failed.
struct InflateStream {
    z_stream z{};
    ~InflateStream() { inflateEnd(&z); }
};

}  // namespace

std::vector<std::uint8_t> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        throw ValueError(
            fmt::format("Invalid base64-encoded string: length {} is not a multiple of 4", text.size()));
    std::size_t padding = 0;
    // The length is a multiple of 4 here, so a text that is not empty has a character before the
    // last.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t at = i + k;
            // "=" counts as padding only in the last one or two places; "A=BC" fails at position
            // 1.
            const bool is_padding = at >= text.size() - padding;
            const int value = is_padding ? (text[at] == '=' ? 0 : -1) : base64_value(text[at]);
            if (value < 0)
                throw ValueError(
                    fmt::format("Invalid base64-encoded string: bad character at position {}", at));
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // "TWE=" has one padding character, so its group 0x4D6100 gives 3 - 1 = 2 bytes, 0x4D and
        // 0x61.
        const std::size_t count = i + 4 == text.size() ? 3 - padding : 3;
        for (std::size_t k = 0; k < count; ++k)
            out.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * k)));
    }
    return out;
}

std::string inflate_utf8(std::span<const std::uint8_t> stream) {
    // avail_in is a uInt, so a larger size would be cut by the cast below.
    if (stream.size() > UINT_MAX) throw OverflowError("zlib stream too large to inflate in one call");
    InflateStream s;
    int rc = inflateInit(&s.z);
    if (rc != Z_OK) throw_zlib_error(rc, s.z.msg);
    s.z.next_in = stream.data();
    s.z.avail_in = static_cast<uInt>(stream.size());

    std::string out;
    std::array<char, 16384> buffer;
    do {
        s.z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        s.z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&s.z, Z_NO_FLUSH);
        // With a fresh output buffer, no progress means the input ran out.
        if (rc == Z_BUF_ERROR) throw_zlib_error(rc, "incomplete or truncated stream");
        // Tested before the general check so that the message names the cause.
        if (rc == Z_NEED_DICT) throw_zlib_error(rc, "preset dictionary required");
        if (rc != Z_OK && rc != Z_STREAM_END) throw_zlib_error(rc, s.z.msg);
        // The call that returns Z_STREAM_END may still have produced bytes, so they are appended
        // before the loop ends.
        out.append(buffer.data(), buffer.size() - s.z.avail_out);
    } while (rc != Z_STREAM_END);
    if (s.z.avail_in != 0) throw_zlib_error(Z_DATA_ERROR, "trailing data after the end of the stream");

    // Checking the whole text keeps a character split between two buffer fills from being taken as
    // malformed.
    check_utf8(out);
    return out;
}

}  // namespace vexo
