/*
 * Checks the functions that turn text and JSON values into HTML, JavaScript literals, quoted text,
 * sort keys and JSON text. Most tests loop over a table of inputs and exact expected outputs, so a
 * change of a single character in the output fails. The natural key is tested both by the order it
 * gives and by the parts it is made of.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"

namespace {

using vexo::Json;

// JSON has no literal for NaN or infinity; the dump tests expect the bare words NaN, Infinity and
// -Infinity, as Python writes them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(HtmlEscape, EscapesTheFiveSpecialCharacters) {
    const TextCase cases[] = {
        {R"(<a href='x'>&")", "&lt;a href=&#x27;x&#x27;&gt;&amp;&quot;"},
        {"&amp;", "&amp;amp;"},  // no double-escape shortcut
        {"plain \u00e9 text", "plain \u00e9 text"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::html_escape(c.input), c.expected) << c.input;
}

TEST(JsString, ProducesALiteralSafeInsideAScriptElement) {
    const TextCase cases[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"line1\nline2\r\t", R"("line1\nline2\r\t")"},
        {"</script><b>&", R"("\u003c/script\u003e\u003cb\u003e\u0026")"},
        {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
        {"caf\u00e9 \u20ac", "\"caf\u00e9 \u20ac\""},  // other non-ASCII stays UTF-8
        {"'single'", "\"'single'\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::js_string(c.input), c.expected) << c.input;
}

// Single quotes are the default; double quotes are chosen only when the text has a single quote
// and no double one, which avoids escaping. Backslashes are doubled, so an escape in the output
// can be told from one in the text.
TEST(QuotedText, PicksTheQuoteAndEscapesControlCharacters) {
    const TextCase cases[] = {
        {"abc", "'abc'"},
        {"", "''"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's \"hi\"", R"('it\'s "hi"')"},  // both quotes: single, escaped
        {"a\\b", R"('a\\b')"},
        {"l1\nl2\r\t", R"('l1\nl2\r\t')"},
        {std::string("nul\0\x1f\x7f", 6), R"('nul\x00\x1f\x7f')"},
        {"caf\u00e9", "'caf\u00e9'"},  // non-ASCII stays UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::quoted_text(c.input), c.expected) << c.input;
}

TEST(NaturalKey, SortsDigitRunsNumerically) {
    std::vector<std::string> names = {"a10", "a2", "a1b", "b", "a02"};
    std::stable_sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
        return vexo::natural_key(x) < vexo::natural_key(y);
    });
    // "a2" and "a02" have equal keys, so the stable sort keeps their order.
    EXPECT_EQ(names, (std::vector<std::string>{"a1b", "a2", "a02", "a10", "b"}));

    EXPECT_EQ(vexo::natural_key("a2"), vexo::natural_key("a02"));
    EXPECT_FALSE(vexo::natural_key("a2") == vexo::natural_key("a3"));
    // By bytes "file10.txt" would come first, as "1" is below "9"; as numbers, 9 is below 10.
    EXPECT_LT(vexo::natural_key("file9.txt"), vexo::natural_key("file10.txt"));
    // The parts "x", 2 and "y" tie, so the second number decides.
    EXPECT_LT(vexo::natural_key("x2y9"), vexo::natural_key("x2y10"));
    EXPECT_LT(vexo::natural_key("9"), vexo::natural_key("10"));
    EXPECT_LT(vexo::natural_key("10"), vexo::natural_key("a"));  // leading text part "" < "a"
    EXPECT_LT(vexo::natural_key("B"), vexo::natural_key("a"));   // text compares by bytes
    // The key of "item" is a prefix of the key of "item1", and the shorter one sorts first.
    EXPECT_LT(vexo::natural_key("item"), vexo::natural_key("item1"));
    // A digit run beyond the double range still sorts after every shorter number.
    EXPECT_LT(vexo::natural_key("v12345678901234567890"), vexo::natural_key("v" + std::string(400, '9')));
}

// Keys begin and end with a text part, empty if need be, so text sits at even positions and
// numbers at odd ones. Two keys therefore never compare a text with a number.
TEST(NaturalKey, AlternatesTextAndNumberParts) {
    using Parts = std::vector<vexo::NaturalKeyPart>;
    EXPECT_EQ(vexo::natural_key("a10b").parts, (Parts{std::string("a"), 10.0, std::string("b")}));
    EXPECT_EQ(vexo::natural_key("7").parts, (Parts{std::string(), 7.0, std::string()}));
    EXPECT_EQ(vexo::natural_key("").parts, (Parts{std::string()}));
    // The dot is ordinary text between two digit runs, so "1.5" is not read as a decimal.
    EXPECT_EQ(vexo::natural_key("1.5").parts,
              (Parts{std::string(), 1.0, std::string("."), 5.0, std::string()}));
}

TEST(JsonDumps, PythonDefaultSeparatorsAndAsciiEscapes) {
    Json mixed = Json::object();
    mixed["a"] = Json::array({1, 2.0, "\u00e9"});
    mixed["b"] = nullptr;
    mixed["c"] = true;
    mixed["d"] = kNaN;

    // The keys are added out of alphabetical order to show that the dump keeps insertion order at
    // both levels.
    Json ordered = Json::object();
    ordered["zeta"] = 1;
    ordered["alpha"] = Json::object({{"y", false}, {"x", Json::array()}});
    ordered["mid"] = Json::object();

    struct Case {
        Json value;
        std::string text;
    };
    const Case cases[] = {
        {mixed, R"({"a": [1, 2.0, "\u00e9"], "b": null, "c": true, "d": NaN})"},
        {ordered, R"({"zeta": 1, "alpha": {"y": false, "x": []}, "mid": {}})"},
        {Json::array({Json::array(), Json::object(), Json::array({Json::array()})}), "[[], {}, [[]]]"},
        {Json("\U0001F600"), R"("\ud83d\ude00")"},
        {Json("q\"b\\s/\n\r\t\b\f\x01\x7f"), R"("q\"b\\s/\n\r\t\b\f\u0001\u007f")"},
        {Json("\u2028\u20ac"), R"("\u2028\u20ac")"},
        {Json::array({kInf, -kInf, -0.0, 1e16, 1e-5, 0.1, 3.0}),
         "[Infinity, -Infinity, -0.0, 1e+16, 1e-05, 0.1, 3.0]"},
        {Json::array({std::numeric_limits<std::int64_t>::min(), std::uint64_t{18446744073709551615u}}),
         "[-9223372036854775808, 18446744073709551615]"},
        {Json::object({{"\u00e9t\u00e9", 1}}), R"({"\u00e9t\u00e9": 1})"},
        {Json(nullptr), "null"},
        {Json(false), "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::json_dumps(c.value), c.text) << c.text;
}

TEST(JsonDumps, IntegerAndFloatStayDistinct) {
    EXPECT_EQ(vexo::json_dumps(Json::array({2, 2.0})), "[2, 2.0]");
}

TEST(JsonDumps, MalformedUtf8BecomesReplacementCharacters) {
    // The literal is split after \xff because a hex escape takes in all hex digits that follow,
    // and "b" is one. The lone \xff and the unfinished \xc3 each give one replacement character.
    EXPECT_EQ(vexo::json_dumps(Json(std::string("a\xff"
                                                "b\xc3"))),
              R"("a\ufffdb\ufffd")");
    // Each of the three bytes is replaced on its own, not the sequence as a whole.
    EXPECT_EQ(vexo::json_dumps(Json(std::string("\xed\xa0\x80"))), R"("\ufffd\ufffd\ufffd")");  // a surrogate
    EXPECT_EQ(vexo::json_dumps(Json(std::string("\xc0\xaf"))), R"("\ufffd\ufffd")");  // overlong "/"
}

// JSON has no form for raw bytes, so the dump throws instead of choosing an encoding.
TEST(JsonDumps, BinaryValuesAreNotSerialisable) {
    EXPECT_THROW(vexo::json_dumps(Json::binary({1, 2})), vexo::TypeError);
}

}  // namespace
