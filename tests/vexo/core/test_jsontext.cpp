// The compact JSON writer against the library's own dump: the same text
// for everything but float digits, which must read back as the same double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vexo/core/jsontext.hpp"

namespace {

using vexo::Json;
using vexo::json_text;

std::string dumped(const Json& v) {
    return v.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The text written as pieces (each long array's blocks handed over as they
// stand), joined; `handed` counts the pieces.
std::string pieced_text(const Json& v, vexo::JsonTextOptions options, std::size_t* handed = nullptr) {
    std::vector<std::string> pieces;
    options.pieces = &pieces;
    std::string rest = "<";
    vexo::append_json_text(rest, v, options);
    if (handed != nullptr) *handed = pieces.size();
    std::string out;
    for (const std::string& piece : pieces) out += piece;
    return (out + rest).substr(1);
}

TEST(JsonText, MatchesTheLibraryDumpWithoutFloats) {
    const Json cases[] = {
        nullptr,
        true,
        Json::array(),
        Json::object(),
        std::int64_t{-9223372036854775807LL - 1},
        std::uint64_t{18446744073709551615ULL},
        "plain",
        "quote \" backslash \\ slash / tab \t newline \n cr \r bell \x07 del \x7f",
        "é ü 中文 😀 \u2028",
        Json::parse(R"({"b":[1,2,{"c":null,"d":[true,false]}],"a":"x","":{}})"),
    };
    for (const Json& v : cases) EXPECT_EQ(json_text(v), dumped(v)) << dumped(v);
}

TEST(JsonText, FloatsReadBackAsTheSameDouble) {
    const double values[] = {0.0, -0.0, 1.0, -2.0, 0.1, 1.0 / 3.0, 1e-7, 123456789.125, 1e21, 1e300, 5e-324,
                             std::numeric_limits<double>::max(), 37.283746283741234};
    for (const double d : values) {
        const std::string text = json_text(Json(d));
        const Json back = Json::parse(text);
        ASSERT_TRUE(back.is_number_float()) << text;
        const double again = back.get<double>();
        EXPECT_EQ(std::memcmp(&again, &d, sizeof d), 0) << text;
    }
    EXPECT_EQ(json_text(Json(1.0)), "1.0");
    EXPECT_EQ(json_text(Json(-0.0)), "-0.0");
    EXPECT_EQ(json_text(Json(0.5)), "0.5");
    EXPECT_EQ(json_text(Json::array({NAN, INFINITY, -INFINITY})), "[null,null,null]");
}

TEST(JsonText, InvalidUtf8BecomesTheReplacementCharacter) {
    EXPECT_EQ(json_text(Json(std::string("a\xff" "b"))), R"("a\ufffdb")");
    // A truncated sequence at the end, an overlong form and a lone surrogate.
    EXPECT_EQ(json_text(Json(std::string("x\xe2\x82"))), R"("x\ufffd")");
    EXPECT_EQ(json_text(Json(std::string("\xc0\xaf"))), R"("\ufffd\ufffd")");
    EXPECT_EQ(json_text(Json(std::string("\xed\xa0\x80"))), R"("\ufffd\ufffd\ufffd")");
}

TEST(JsonText, ScriptSafeTextCannotCloseAScriptElement) {
    const Json v = {{"k</script>", "a<b>&c"}};
    EXPECT_EQ(json_text(v, {.script_safe = true}), R"({"k\u003c/script\u003e":"a\u003cb\u003e\u0026c"})");
    EXPECT_EQ(json_text(v), dumped(v));
}

// Every ASCII character, in both forms: as the library writes it, and
// script-safe with only '<', '>' and '&' written otherwise.
TEST(JsonText, EachAsciiCharacterIsWrittenAsTheLibraryWritesIt) {
    std::string all;
    for (int c = 0; c < 128; ++c) all += static_cast<char>(c);
    const Json v(all);
    EXPECT_EQ(json_text(v), dumped(v));
    std::string safe = dumped(v);
    for (const auto& [from, to] : {std::pair{"<", "\\u003c"}, std::pair{">", "\\u003e"}, std::pair{"&", "\\u0026"}}) {
        safe.replace(safe.find(from), 1, to);
    }
    EXPECT_EQ(json_text(v, {.script_safe = true}), safe);
}

TEST(JsonText, LongArraysWrittenInBlocksKeepTheirOrder) {
    Json rows = Json::array();
    for (int i = 0; i < 100000; ++i) {
        rows.push_back(i % 3 == 0 ? Json::array({i, "r" + std::to_string(i)}) : Json(i));
    }
    const Json v = {{"series", Json::array({{{"data", rows}}, {{"data", Json::array()}}})}};
    EXPECT_EQ(json_text(v), dumped(v));
    // Handed over as pieces: the same text, the blocks never joined.
    std::size_t handed = 0;
    EXPECT_EQ(pieced_text(v, {}, &handed), dumped(v));
    EXPECT_GT(handed, 2U);
}

TEST(JsonText, AnyDepthOfNestingIsWritten) {
    // [{"k":[{"k":...[{"k":[]}]...}]}], 200,000 levels of each, and a long
    // array inside it, which is still split over the pool.
    constexpr int kLevels = 200000;
    Json v = Json::array();
    Json* inner = &v;
    for (int i = 0; i < kLevels; ++i) {
        inner->push_back(Json::object());
        inner = &(*inner)[0]["k"];
        *inner = Json::array();
    }
    for (int i = 0; i < 20000; ++i) inner->push_back(i);
    std::string expected;
    for (int i = 0; i < kLevels; ++i) expected += R"([{"k":)";
    expected += dumped(*inner);
    for (int i = 0; i < kLevels; ++i) expected += "}]";
    EXPECT_EQ(json_text(v), expected);
}

// A deferred array over values: item i written through the writer's
// scalar calls, the way a figure builder writes its columns.
class ValueRows final : public vexo::DeferredArray {
public:
    explicit ValueRows(std::vector<Json> items) : items_(std::move(items)) {}
    std::size_t size() const override { return items_.size(); }
    void write_item(std::size_t i, vexo::JsonTextWriter& out) const override {
        out.raw('[');
        const Json& item = items_[i];
        if (item.is_string()) {
            out.string(item.get<std::string>());
        } else if (item.is_number_float()) {
            out.number(item.get<double>());
        } else if (item.is_number_integer()) {
            out.number(item.get<std::int64_t>());
        } else {
            out.null();
        }
        out.raw(']');
    }
    Json as_json() const {
        Json out = Json::array();
        for (const Json& item : items_) out.push_back(Json::array({item}));
        return out;
    }

private:
    std::vector<Json> items_;
};

TEST(JsonText, DeferredArraysAreWrittenAsTheValuesTheyStandFor) {
    const Json scalars[] = {0.1, 1.0, -0.0, 1e300, 5e-324, NAN, INFINITY, std::int64_t{-7}, nullptr,
                            "</script><b>&amp;", std::string("caf\xc3\xa9 \xff")};
    // Short arrays are written in line, long ones split over the pool.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{11}, std::size_t{70000}}) {
        std::vector<Json> items;
        for (std::size_t i = 0; i < n; ++i) {
            items.push_back(i % 13 == 12 ? Json(static_cast<double>(i) / 7) : scalars[i % 11]);
        }
        const auto rows = std::make_shared<ValueRows>(items);
        vexo::DeferredArrays store;
        Json with_placeholder = {{"a", 1}, {"data", store.hold(std::make_shared<ValueRows>(items))}, {"z", "end"}};
        Json with_values = {{"a", 1}, {"data", rows->as_json()}, {"z", "end"}};
        for (const bool script_safe : {false, true}) {
            EXPECT_EQ(json_text(with_placeholder, {.script_safe = script_safe, .deferred = &store}),
                      json_text(with_values, {.script_safe = script_safe}))
                << n << " items, script_safe " << script_safe;
            EXPECT_EQ(pieced_text(with_placeholder, {.script_safe = script_safe, .deferred = &store}),
                      json_text(with_values, {.script_safe = script_safe}))
                << n << " items in pieces, script_safe " << script_safe;
        }
        // The placeholder inside an array that is itself split.
        Json long_list = Json::array();
        Json long_values = Json::array();
        for (int i = 0; i < 20000; ++i) {
            long_list.push_back(i == 19999 ? with_placeholder : Json(i));
            long_values.push_back(i == 19999 ? with_values : Json(i));
        }
        EXPECT_EQ(json_text(long_list, {.deferred = &store}), json_text(long_values)) << n << " items";
        EXPECT_EQ(pieced_text(long_list, {.deferred = &store}), json_text(long_values)) << n << " items in pieces";
    }
}

// A few series holding many short deferred arrays between them (a
// scatter split into its colour steps) are written each on the pool and
// joined in order: the same text as their values, beside a series whose
// own array is long enough to be split and a series of no array.
TEST(JsonText, ManyShortDeferredArraysAreWrittenInOrder) {
    for (const std::size_t series : {std::size_t{2}, std::size_t{256}}) {
        vexo::DeferredArrays store;
        Json with_placeholders = Json::array();
        Json with_values = Json::array();
        for (std::size_t k = 0; k < series; ++k) {
            std::vector<Json> items;
            const std::size_t n = k == 1 ? 20000 : 9000 + k * 7;
            for (std::size_t i = 0; i < n; ++i) items.push_back(i % 5 == 4 ? Json("</s") : Json(double(i + k) / 3));
            const auto rows = std::make_shared<ValueRows>(items);
            with_placeholders.push_back({{"name", k}, {"data", store.hold(rows)}});
            with_values.push_back({{"name", k}, {"data", rows->as_json()}});
        }
        with_placeholders.push_back({{"name", "none"}});
        with_values.push_back({{"name", "none"}});
        const Json page = {{"series", with_placeholders}, {"after", 1}};
        const Json expected = {{"series", with_values}, {"after", 1}};
        EXPECT_EQ(json_text(page, {.script_safe = true, .deferred = &store}),
                  json_text(expected, {.script_safe = true}))
            << series << " series";
        std::size_t handed = 0;
        EXPECT_EQ(pieced_text(page, {.script_safe = true, .deferred = &store}, &handed),
                  json_text(expected, {.script_safe = true}))
            << series << " series in pieces";
        EXPECT_GT(handed, 1U);
    }
}

TEST(JsonText, APlaceholderIsOnlyExpandedByItsOwnStore) {
    vexo::DeferredArrays store;
    vexo::DeferredArrays other;
    const Json placeholder = store.hold(std::make_shared<ValueRows>(std::vector<Json>{1.5}));
    EXPECT_EQ(json_text(placeholder, {.deferred = &store}), "[[1.5]]");
    EXPECT_EQ(store.find(placeholder)->size(), 1u);
    // Another store, no store, or a binary value that looks alike (a
    // damaged index) leave it a binary value, written as the library does.
    EXPECT_EQ(other.find(placeholder), nullptr);
    EXPECT_EQ(json_text(placeholder, {.deferred = &other}), dumped(placeholder));
    EXPECT_EQ(json_text(placeholder), dumped(placeholder));
    Json::binary_t bytes = placeholder.get_binary();
    bytes[8] = 1;  // index 1: the store holds one array
    EXPECT_EQ(store.find(Json::binary(bytes, bytes.subtype())), nullptr);
    EXPECT_EQ(store.find(Json::binary(std::vector<std::uint8_t>(16), bytes.subtype())), nullptr);
    EXPECT_EQ(store.find(Json(1.5)), nullptr);
}

// Rows of numbers: each item a list of `width` of them, or with sizes
// such a list inside {"value", "symbolSize"}, as the scatter builders
// hand their points over.
class NumberItems final : public vexo::DeferredArray {
public:
    NumberItems(std::vector<std::vector<double>> rows, bool sized) : rows_(std::move(rows)), sized_(sized) {}
    std::size_t size() const override { return rows_.size(); }
    void write_item(std::size_t i, vexo::JsonTextWriter& out) const override {
        const std::vector<double>& row = rows_[i];
        const std::size_t values = sized_ ? row.size() - 1 : row.size();
        if (sized_) out.raw("{\"value\":");
        out.raw('[');
        for (std::size_t k = 0; k < values; ++k) {
            if (k > 0) out.raw(',');
            out.number(row[k]);
        }
        out.raw(']');
        if (sized_) {
            out.raw(",\"symbolSize\":");
            out.number(row.back());
            out.raw('}');
        }
    }
    std::size_t width() const override { return rows_.empty() ? 0 : rows_.front().size(); }
    bool sized() const override { return sized_; }
    void numbers(std::size_t i, double* out) const override { std::copy(rows_[i].begin(), rows_[i].end(), out); }

private:
    std::vector<std::vector<double>> rows_;
    bool sized_;
};

// A placeholder's flat form writes the items' numbers as one list (null
// for NaN), on one thread or on the pool, the same numbers as the items;
// items with sizes, or of no numbers, keep the placeholder as it is.
TEST(JsonText, AFlatPlaceholderWritesTheItemsNumbersAsOneList) {
    for (const std::size_t n : {std::size_t{3}, std::size_t{40000}}) {
        std::vector<std::vector<double>> rows;
        for (std::size_t i = 0; i < n; ++i) rows.push_back({i / 8.0, i % 7 == 3 ? NAN : -1.0 * i, 1e300});
        vexo::DeferredArrays store;
        const Json placeholder = store.hold(std::make_shared<NumberItems>(rows, false));
        const Json flat = store.flat(placeholder);
        EXPECT_TRUE(vexo::DeferredArrays::is_flat(flat));
        EXPECT_FALSE(vexo::DeferredArrays::is_flat(placeholder));
        EXPECT_EQ(store.find(flat), store.find(placeholder));
        const Json items = Json::parse(json_text(placeholder, {.deferred = &store}));
        Json expected = Json::array();
        for (const Json& item : items) {
            for (const Json& v : item) expected.push_back(v);
        }
        EXPECT_EQ(Json::parse(json_text(Json{{"data", flat}}, {.deferred = &store})), Json({{"data", expected}})) << n;
        EXPECT_EQ(pieced_text(flat, {.deferred = &store}), json_text(expected)) << n;
    }
    vexo::DeferredArrays store;
    const Json sized = store.hold(std::make_shared<NumberItems>(std::vector<std::vector<double>>{{1, 2, 3}}, true));
    EXPECT_EQ(store.flat(sized), sized);
    const Json text = store.hold(std::make_shared<ValueRows>(std::vector<Json>{"a"}));
    EXPECT_EQ(store.flat(text), text);
    EXPECT_EQ(store.flat(Json(1.5)), Json(1.5));
}

}  // namespace
