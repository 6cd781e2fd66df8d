// Base64 decoding and zlib inflation with the UTF-8 check: the expansion
// behind every text a library carries compressed.
#include "vexo/core/compress.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/errors.hpp"

namespace {

using vexo::decode_base64;
using vexo::inflate_utf8;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Packs the text into a complete zlib stream. The size goes in as the room available, the upper
// bound from compressBound, and comes back as the bytes written, which is why the buffer is cut
// afterwards.
std::vector<std::uint8_t> zlib_of(std::string_view text, int level = Z_BEST_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> out(size);
    const int rc = compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                             static_cast<uLong>(text.size()), level);
    // This is not a vexo::Error, so message_of doesn't catch it and a failing helper can't pass
    // for a decoder's message.
    if (rc != Z_OK) throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// A zlib stream made with a preset dictionary.
std::vector<std::uint8_t> zlib_with_dictionary(std::string_view text, std::string_view dictionary) {
    // The zeroed struct leaves the allocator fields null, which makes zlib use its own.
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
    // The dictionary has to be set after deflateInit and before the first deflate call. The
    // stream's header then records that a dictionary is needed, and that is what the inflating
    // side must report.
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
    // The bound leaves room for the whole stream, so a single call with Z_FINISH can complete it.
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(text.size())));
    z.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // The total is read before deflateEnd releases the stream, and the result code is checked only
    // after that, so the throw leaks nothing.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

// Returns the text of a vexo::Error, or "no error" when the call succeeds, so a missing failure
// shows up as a plain mismatch. Other exceptions pass through.
std::string message_of(auto&& call) {
    try {
        call();
    } catch (const vexo::Error& error) {
        return error.what();
    }
    return "no error";
}

TEST(DecodeBase64, ReadsTheStandardTestVectors) {
    // RFC 4648, section 10, with every padding length.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
    };
    for (const auto& [text, plain] : vectors) EXPECT_EQ(decode_base64(text), bytes_of(plain)) << text;
    // Every character of the alphabet, high bytes included.
    EXPECT_EQ(decode_base64("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v"
                            "MDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5f"
                            "YGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
                            "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/"
                            "wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v"
                            "8PHy8/T19vf4+fr7/P3+/w=="),
              [] {
                  // The expected bytes are counted up from 0 to 255 instead of being listed. 256
                  // is 85 groups of three and one byte over, hence the "==" at the end of the
                  // text.
                  std::vector<std::uint8_t> all(256);
                  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
                  return all;
              }());
}

TEST(DecodeBase64, RefusesAnythingElseWithThePlace) {
    // The length is checked before the characters, and positions count from 0. Padding is accepted
    // only at the very end, so in "Zg==Zm9v" the first "=" is at fault, at position 2. "Zm9v\nZg="
    // has eight characters, so its length passes and the line break at 4 is named. The "-" and "_"
    // of the URL alphabet are refused.
    const std::pair<const char*, const char*> cases[] = {
        {"Zm9", "Invalid base64-encoded string: length 3 is not a multiple of 4"},
        {"Zm9vY", "Invalid base64-encoded string: length 5 is not a multiple of 4"},
        {"Zm=v", "Invalid base64-encoded string: bad character at position 2"},
        {"Zg==Zm9v", "Invalid base64-encoded string: bad character at position 2"},
        {"Z===", "Invalid base64-encoded string: bad character at position 1"},
        {"Zm9v\nZg=", "Invalid base64-encoded string: bad character at position 4"},
        {"Zm9-", "Invalid base64-encoded string: bad character at position 3"},
        {"Zm8_", "Invalid base64-encoded string: bad character at position 3"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(message_of([&] { (void)decode_base64(text); }), message) << text;
        // The message alone doesn't show which kind of error was thrown, so a second call checks
        // the type.
        EXPECT_THROW((void)decode_base64(text), vexo::ValueError) << text;
    }
}

TEST(InflateUtf8, ReadsStreamsOfEveryLevelAndLength) {
    // Longer than one inflation buffer, with multi-byte characters across
    // the buffer boundaries.
    std::string long_text;
    // The row number grows in width, so the multi-byte characters don't keep falling at the same
    // offsets.
    for (int i = 0; long_text.size() < 100000; ++i)
        long_text += "row " + std::to_string(i) + " \u2192 \U0001F600\r\n";
    for (const std::string& text : {std::string(), std::string("x"), long_text}) {
        // Level 0 stores the data without compressing it, so stored blocks are covered as well.
        // The empty text still makes a stream, with a header and a checksum but no content.
        for (const int level : {0, 1, 6, 9}) {
            EXPECT_EQ(inflate_utf8(zlib_of(text, level)), text) << text.size() << " bytes, level " << level;
        }
    }
}

TEST(InflateUtf8, AcceptsEveryBoundaryOfStrictUtf8) {
    // These are the first and last code points around each change of length. ED 9F BF is U+D7FF
    // and EE 80 80 is U+E000, the neighbours of the surrogate range, and F4 8F BF BF is U+10FFFF,
    // the highest code point.
    for (const char* text : {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                             "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_EQ(inflate_utf8(zlib_of(text)), text);
    }
}

TEST(InflateUtf8, NamesTheFaultOfABadStreamOrText) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> stream;
        const char* message;
    };
    // The raw bytes fail because a zlib header, read as a 16-bit number, must be divisible by 31,
    // and 0x4B04 is 19204, which leaves 15. For bad text the position is that of the character's
    // first byte: E2 86 41 is reported at 0, though the third byte is the wrong one. A character
    // cut short after valid bytes gets its own message.
    const Case cases[] = {
        {"preset dictionary", zlib_with_dictionary("abcabc", "abc"),
         "Error 2 while decompressing data: preset dictionary required"},
        {"raw deflate, no header",
         {0x4B, 0x04, 0x00},
         "Error -3 while decompressing data: incorrect header check"},
        {"second stream after the first",
         [] {
             // Both streams are valid by themselves. The bytes after the first one are an error,
             // and its text is not returned.
             auto two = zlib_of("a");
             const auto second = zlib_of("b");
             two.insert(two.end(), second.begin(), second.end());
             return two;
         }(),
         "Error -3 while decompressing data: trailing data after the end of the stream"},
        {"C1 lead byte", zlib_of("ok \xC1\xBF"),
         "'utf-8' codec can't decode byte 0xc1 in position 3: invalid start byte"},
        {"F5 lead byte", zlib_of("\xF5\x80\x80\x80"),
         "'utf-8' codec can't decode byte 0xf5 in position 0: invalid start byte"},
        {"overlong three bytes", zlib_of("\xE0\x9F\xBF"),
         "'utf-8' codec can't decode byte 0xe0 in position 0: invalid continuation byte"},
        {"bad third byte", zlib_of("\xE2\x86\x41"),
         "'utf-8' codec can't decode byte 0xe2 in position 0: invalid continuation byte"},
        {"cut four bytes", zlib_of("\xF0\x9F\x98"),
         "'utf-8' codec can't decode byte 0xf0 in position 0: unexpected end of data"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of([&] { (void)inflate_utf8(c.stream); }), c.message) << c.what;
    }
    // The kinds differ: a fault in the stream is a RuntimeError and a fault in the decoded text is
    // a ValueError. The indexes 0 and 3 pick the dictionary row and the C1 row, so they must
    // follow if rows are inserted or moved.
    EXPECT_THROW((void)inflate_utf8(cases[0].stream), vexo::RuntimeError);
    EXPECT_THROW((void)inflate_utf8(cases[3].stream), vexo::ValueError);
}

}  // namespace
