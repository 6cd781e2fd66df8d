// The rule store: programs come back byte for byte, in name order, with
// their line ends; unknown names fail with the name.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vexo/asp/_rulebank.hpp"
#include "vexo/core/errors.hpp"

namespace {

using vexo::asp::get_all_rules;
using vexo::asp::get_rule_content;
namespace detail = vexo::asp::detail;

// Opened in binary mode so that no platform translates CR LF, which would spoil the byte
// comparison with the stored text.
std::string read_source(const std::string& name) {
    std::ifstream in(std::filesystem::path(VEXO_ASP_RULES_SOURCE_DIR) / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t code_points(const std::string& text) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them
    // and they are skipped. The two bytes C3 A9 count as one.
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// Kept in ascending order because it is compared with the map's walk order. Its size also serves
// as the expected number of stored streams.
const std::vector<std::string> kNames = {
    "channel.lp",
    "color.lp",
    "coordinates.lp",
    "data.lp",
    "exclusions.lp",
    "field.lp",
    "intent_classif_weights.lp",
    "mark.lp",
    "rules.lp",
    "shape.lp",
    "test.lp",
    "weights.lp",
};

TEST(RuleBank, AllRulesAscendingAndIdenticalToSources) {
    const auto rules = get_all_rules();
    std::vector<std::string> names;
    for (const auto& [name, text] : rules) {
        names.push_back(name);
        // Byte for byte what the source file holds, non-ASCII comments included.
        EXPECT_EQ(text, read_source(name)) << name;
        EXPECT_EQ(text, get_rule_content(name)) << name;
    }
    EXPECT_EQ(names, kNames);
    // Fewer code points than bytes proves that mark.lp really holds multi-byte characters, so the
    // comparison above does exercise them.
    EXPECT_LT(code_points(rules.at("mark.lp")), rules.at("mark.lp").size());
}

TEST(RuleBank, LineEndsAreCrLfExceptInTheSampleFactBase) {
    for (const auto& [name, text] : get_all_rules()) {
        std::size_t lf = 0;
        std::size_t crlf = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\n') continue;
            ++lf;
            if (i > 0 && text[i - 1] == '\r') ++crlf;
        }
        // Without at least one line end, the equal counts checked below would hold as 0 = 0 and
        // prove nothing.
        ASSERT_GT(lf, 0u) << name;
        if (name == "test.lp") {
            EXPECT_EQ(crlf, 0u) << name;
            EXPECT_EQ(text.find('\r'), std::string::npos);
        } else {
            EXPECT_EQ(crlf, lf) << name;  // no bare LF
        }
    }
}

TEST(RuleBank, StoredStreamsAreStrongestLevelZlib) {
    const auto& stored = detail::RULES();
    ASSERT_EQ(stored.size(), kNames.size());
    for (const auto& [name, stream] : stored) {
        ASSERT_GE(stream.size(), 2u) << name;
        // A zlib stream opens with two header bytes. 0x78 stands for deflate with a 32 KB window,
        // and 0xDA carries the flag for the highest compression level.
        EXPECT_EQ(stream[0], 0x78) << name;
        EXPECT_EQ(stream[1], 0xDA) << name;
        EXPECT_LT(stream.size(), read_source(name).size()) << name;
    }
}

TEST(RuleBank, UnknownNamesFailWithTheName) {
    // Names need the exact case and the .lp ending; nothing is completed or folded.
    for (const std::string name : {"rules", "Weights.lp", "WEIGHTS.LP", ""}) {
        try {
            (void)get_rule_content(name);
            FAIL() << "no error for '" << name << "'";
        } catch (const vexo::KeyError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + name + "'");
        }
    }
}

TEST(RuleBank, EveryCallBuildsANewMap) {
    auto first = get_all_rules();
    const auto second = get_all_rules();
    EXPECT_EQ(first, second);
    // Changes the caller's copy only. The two reads that follow would show the change if the maps
    // shared their texts with the store.
    first.insert_or_assign("weights.lp", "changed");
    EXPECT_NE(get_rule_content("weights.lp"), "changed");
    EXPECT_EQ(get_all_rules(), second);
}

TEST(RuleBank, DecodingAndInflatingRejectBadInput) {
    EXPECT_EQ(detail::decode_base64("TWFu"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
    EXPECT_EQ(detail::decode_base64("TWE="), (std::vector<std::uint8_t>{'M', 'a'}));
    EXPECT_EQ(detail::decode_base64("TQ=="), (std::vector<std::uint8_t>{'M'}));
    // In turn: a length that is no multiple of four, padding before a letter, a character outside
    // the alphabet, and data after the padding.
    for (const char* bad : {"TWF", "TW=u", "T*Fu", "TQ==TWFu"}) {
        EXPECT_THROW(detail::decode_base64(bad), vexo::ValueError) << bad;
    }

    // A stream of any compression level inflates; a cut one does not.
    const std::string text = "p(1).\r\n% \xE2\x94\x80 arrow \xE2\x86\x92\r\n";
    std::vector<std::uint8_t> fast(compressBound(static_cast<uLong>(text.size())));
    // compress2 reads size as the room available and writes back the bytes used, so it must start
    // at the buffer's full length, and the buffer is cut to it afterwards.
    uLongf size = static_cast<uLongf>(fast.size());
    ASSERT_EQ(compress2(fast.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), 1),
              Z_OK);
    fast.resize(size);
    EXPECT_EQ(detail::inflate_utf8(fast), text);
    // The last four bytes of a zlib stream are its checksum, so taking five also cuts into the
    // compressed data.
    const std::vector<std::uint8_t> cut(fast.begin(), fast.end() - 5);
    EXPECT_THROW(detail::inflate_utf8(cut), vexo::RuntimeError);

    // Bytes that are no UTF-8 are refused.
    const std::string latin1 = "caf\xE9";
    // 0xE9 opens a three-byte sequence that never follows. The stream itself inflates, so the
    // failure comes from the text check and has a different error type than a cut stream.
    std::vector<std::uint8_t> stream(compressBound(4));
    size = static_cast<uLongf>(stream.size());
    ASSERT_EQ(compress2(stream.data(), &size, reinterpret_cast<const Bytef*>(latin1.data()), 4, 9), Z_OK);
    stream.resize(size);
    EXPECT_THROW(detail::inflate_utf8(stream), vexo::ValueError);
}

}  // namespace
