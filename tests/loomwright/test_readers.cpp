// Delimited text and JSON records.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "loomwright/errors.hpp"
#include "loomwright/readers.hpp"
#include "../vexo/core/colliding_keys.hpp"
#include "vexo/core/keyed_hash.hpp"
#include "vexo/core/table.hpp"

namespace loomwright {
namespace {

using vexo::ColumnType;
using vexo::Json;

std::shared_ptr<const vexo::Table> csv(std::string_view text, std::vector<ColumnDecl> declared = {}) {
    return read_delimited(text, ',', declared);
}

std::string error_of(std::string_view text, std::vector<ColumnDecl> declared = {}) {
    try {
        (void)csv(text, declared);
    } catch (const ReadError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Delimited, QuotedFieldsKeepSeparatorsQuotesAndLineBreaks) {
    const auto t =
        csv("a,b\n"
            "\"x,y\",\"he said \"\"hi\"\"\"\n"
            "\"multi\r\nline\",plain\"quote\n"
            "\"\",\"ab\"cd\n");
    ASSERT_EQ(t->num_rows(), 3u);
    const auto& a = t->column("a");
    const auto& b = t->column("b");
    ASSERT_EQ(a.type(), ColumnType::String);
    EXPECT_EQ(a.cell(0), "x,y");
    EXPECT_EQ(b.cell(0), "he said \"hi\"");
    EXPECT_EQ(a.cell(1), "multi\r\nline");
    EXPECT_EQ(b.cell(1), "plain\"quote");  // a quote inside an unquoted field is literal
    EXPECT_TRUE(a.is_missing(2));          // a quoted empty field is missing
    EXPECT_EQ(b.cell(2), "abcd");          // text after the closing quote is kept
}

TEST(Delimited, LineEndsBlankLinesAndByteOrderMark) {
    const std::vector<std::string> texts = {
        "\xEF\xBB\xBFk,v\r\n1,2\r\n\r\n3,4\r\n",
        "k,v\r1,2\r3,4",
        "\n\nk,v\n1,2\n\n\n3,4",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto t = csv(text);
        ASSERT_EQ(t->column_names(), (std::vector<std::string>{"k", "v"}));
        ASSERT_EQ(t->num_rows(), 2u);
        ASSERT_EQ(t->column("v").type(), ColumnType::Int64);
        EXPECT_EQ(t->column("v").cell(0), 2);
        EXPECT_EQ(t->column("v").cell(1), 4);
    }
}

TEST(Delimited, TypeInference) {
    struct Case {
        std::vector<std::string> cells;
        ColumnType type;
        Json first;  // cell 0 as the column gives it
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {{"1", "-2", "+3"}, ColumnType::Int64, 1},
        {{" 7 ", "8"}, ColumnType::Int64, 7},
        {{"1", "2.5"}, ColumnType::Float64, 1.0},
        {{"NA", "1", "2e3"}, ColumnType::Float64, Json()},
        {{"1e400", "1"}, ColumnType::Float64, inf},
        {{"99999999999999999999", "1"}, ColumnType::Float64, 1e20},
        {{"inf", "-1.5"}, ColumnType::Float64, inf},
        {{".5", "1."}, ColumnType::Float64, 0.5},
        {{"true", "False", "TRUE"}, ColumnType::Bool, true},
        {{"0x10", "1"}, ColumnType::String, "0x10"},
        {{"1_000", "2"}, ColumnType::String, "1_000"},
        {{"1", "true"}, ColumnType::String, "1"},
        {{"true", "1"}, ColumnType::String, "true"},
        {{"+-5", "1"}, ColumnType::String, "+-5"},
        {{"NA", "null"}, ColumnType::Float64, Json()},
    };
    for (const Case& c : cases) {
        std::string text = "v\n";
        for (const std::string& cell : c.cells) text += cell + "\n";
        SCOPED_TRACE(text);
        const auto t = csv(text);
        const auto& col = t->column("v");
        ASSERT_EQ(col.size(), c.cells.size());
        EXPECT_EQ(col.type(), c.type);
        const Json first = col.cell(0);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(first.is_number_integer(), c.first.is_number_integer());
    }
}

TEST(Delimited, LateTextKeepsEveryCellAsWritten) {
    // Numbers for many rows, then a text: the column becomes String and the
    // earlier cells keep their exact text.
    std::string text = "id,v\n";
    for (int i = 0; i < 1000; ++i) text += std::to_string(i) + ",00" + std::to_string(i) + "\n";
    text += "1000,n/a\n";
    const auto t = csv(text);
    const auto& v = t->column("v");
    ASSERT_EQ(v.type(), ColumnType::String);
    ASSERT_EQ(v.size(), 1001u);
    EXPECT_EQ(v.cell(0), "000");
    EXPECT_EQ(v.cell(999), "00999");
    EXPECT_EQ(v.cell(1000), "n/a");
    EXPECT_EQ(t->column("id").type(), ColumnType::Int64);
    EXPECT_EQ(t->column("id").cell(1000), 1000);
}

TEST(Delimited, NumbersAreExact) {
    const std::vector<std::string> floats = {
        "0.1", "2.675", "1.7976931348623157e308", "4.9e-324", "123456789.123456789", "-0.0"};
    std::string text = "f\n";
    for (const std::string& f : floats) text += f + "\n";
    const auto t = csv(text);
    const auto values = t->column("f").float64_values();
    for (std::size_t i = 0; i < floats.size(); ++i) {
        EXPECT_EQ(std::signbit(values[i]), std::signbit(std::strtod(floats[i].c_str(), nullptr)));
        EXPECT_EQ(values[i], std::strtod(floats[i].c_str(), nullptr)) << floats[i];
    }
    const auto ints = csv("i\n9007199254740993\n-9223372036854775808\n");
    EXPECT_EQ(ints->column("i").int64_values()[0], 9007199254740993);
    EXPECT_EQ(ints->column("i").int64_values()[1], std::numeric_limits<std::int64_t>::min());
}

TEST(Delimited, ShortRowsArePaddedAndLongRowsRejected) {
    const auto t = csv("a,b,c\n1,x\n2,y,3\n");
    EXPECT_TRUE(t->column("c").is_missing(0));
    EXPECT_TRUE(t->column("b").cell(0) == "x");
    EXPECT_EQ(t->column("c").cell(1), 3);

    // The line number counts the line breaks inside quoted fields.
    EXPECT_EQ(error_of("a,b\n\"1\n2\",x\n3,4,5\n"), "line 4: 3 fields, but the header has 2");
    EXPECT_EQ(error_of("a\n1\n\"open\nfield\n"), "line 3: a quoted field is not closed");
    EXPECT_EQ(error_of("a,b,a\n1,2,3\n"), "line 1: the header repeats the column name 'a'");
}

// A file separated by another character than the input's reads as one
// column; a row that then has more fields than that header says which
// separator the header holds and how to write the file again.
TEST(Delimited, ARowPastAOneColumnHeaderNamesTheFilesSeparator) {
    struct Case {
        std::string text;
        std::string names;  // what the message names, empty for no hint
    };
    const Case cases[] = {
        {"day;temp;sales\n01/02/2024;3,5;1.200\n", "looks separated by ';'"},
        {"day\ttemp\n1\t2,5\n", "looks separated by a tab"},
        {"day|temp\n1|2,5\n", "looks separated by '|'"},
        {"a\n1,2\n", ""},  // one column of no other separator
    };
    for (const Case& c : cases) {
        const std::string message = error_of(c.text);
        EXPECT_EQ(message.rfind("line 2: 2 fields, but the header has 1", 0), 0u) << message;
        if (c.names.empty()) {
            EXPECT_EQ(message, "line 2: 2 fields, but the header has 1");
            continue;
        }
        EXPECT_NE(message.find(c.names), std::string::npos) << message;
        EXPECT_NE(message.find("Write the file again with ','"), std::string::npos) << message;
    }
    EXPECT_NE(error_of("day;temp\n1;2,5\n").find("sep=';', decimal=','"), std::string::npos);
    EXPECT_NE(error_of("day\ttemp\n1\t2,5\n").find("format=\"TSV\""), std::string::npos);
}

// A NUL byte anywhere (past the first block a file is probed with, too)
// marks binary data, which is refused naming its line and offset.
TEST(Delimited, ANulByteIsRefusedWithItsLineAndOffset) {
    using namespace std::string_literals;
    EXPECT_EQ(error_of("a,b\n1,2\n3,\0\n"s),
              "line 3: a NUL byte at offset 10: the file is binary, not delimited text");
    EXPECT_EQ(error_of("\0"s), "line 1: a NUL byte at offset 0: the file is binary, not delimited text");
    EXPECT_EQ(error_of("a\n\"x\ny\0\"\n"s),
              "line 3: a NUL byte at offset 6: the file is binary, not delimited text");
    // A long text is searched in blocks: of NUL bytes in several blocks,
    // the first is named, wherever the blocks end.
    std::string text = "a,b\n";
    while (text.size() < (std::size_t{5} << 20)) text += "1,2\n";
    for (const std::size_t first : {std::size_t{1} << 20, (std::size_t{3} << 20) - 2, (std::size_t{4} << 20) + 5}) {
        std::string bad = text;
        bad[first] = '\0';
        bad[bad.size() - 2] = '\0';
        bad[first + (std::size_t{1} << 19)] = '\0';
        EXPECT_EQ(error_of(bad), fmt::format("line {}: a NUL byte at offset {}: the file is binary, not delimited text",
                                             1 + std::count(bad.begin(), bad.begin() + static_cast<std::ptrdiff_t>(first), '\n'),
                                             first));
    }
}

TEST(Delimited, HeaderOnlyAndEmptyText) {
    const auto t = csv("a,b\n");
    EXPECT_EQ(t->num_columns(), 2u);
    EXPECT_EQ(t->num_rows(), 0u);
    const auto none = csv("");
    EXPECT_EQ(none->num_columns(), 0u);
}

TEST(Delimited, DeclaredTypesOverrideInference) {
    const std::vector<ColumnDecl> declared = {{"code", ColumnKind::STRING},
                                              {"n", ColumnKind::FLOAT},
                                              {"flag", ColumnKind::BOOLEAN},
                                              {"when", ColumnKind::DATETIME},
                                              {"k", ColumnKind::INTEGER}};
    const auto t =
        csv("code,n,flag,when,k\n"
            "007,1,1,2021-03-04T05:06:07Z, 5\n"
            "NA,2,false,,NA\n",
            declared);
    EXPECT_EQ(t->column("code").type(), ColumnType::String);
    EXPECT_EQ(t->column("code").cell(0), "007");
    EXPECT_TRUE(t->column("code").is_missing(1));
    EXPECT_EQ(t->column("n").type(), ColumnType::Float64);
    EXPECT_TRUE(t->column("n").cell(0).is_number_float());
    EXPECT_EQ(t->column("flag").type(), ColumnType::Bool);
    EXPECT_EQ(t->column("flag").cell(0), true);
    EXPECT_EQ(t->column("flag").cell(1), false);
    EXPECT_EQ(t->column("when").type(), ColumnType::Datetime);
    EXPECT_EQ(t->column("when").cell(0), 1614834367LL * 1000000000LL);
    EXPECT_TRUE(t->column("when").is_missing(1));
    EXPECT_EQ(t->column("k").type(), ColumnType::Int64);
    EXPECT_EQ(t->column("k").cell(0), 5);
    EXPECT_TRUE(t->column("k").is_missing(1));

    EXPECT_EQ(error_of("k\n1\n2.5\n", {{"k", ColumnKind::INTEGER}}),
              "line 3, column 'k': '2.5' is not an integer (declared INTEGER)");
    // An impossible day, and a month alone (as in monthly series): the
    // error shows the forms the reader takes.
    EXPECT_EQ(error_of("w\n2021-02-29\n", {{"w", ColumnKind::DATETIME}}),
              "line 2, column 'w': '2021-02-29' is not a date such as 2024-01-15 or a date-time such as "
              "2024-01-15T08:30:00 (declared DATETIME)");
    EXPECT_EQ(error_of("w\n1958-03\n", {{"w", ColumnKind::DATETIME}}),
              "line 2, column 'w': '1958-03' is not a date such as 2024-01-15 or a date-time such as "
              "2024-01-15T08:30:00 (declared DATETIME)");
    EXPECT_EQ(error_of("a\n1\n", {{"b", ColumnKind::INTEGER}}),
              "the declared column 'b' is not in the header");
}

TEST(Delimited, DatetimeCellsTakeLowerCaseDesignatorsADecimalCommaAndBlanks) {
    constexpr std::int64_t when = 1614834367LL * 1000000000LL;
    const std::vector<ColumnDecl> declared = {{"when", ColumnKind::DATETIME}};
    const auto t = csv("when\n2021-03-04t05:06:07z\n\"2021-03-04T05:06:07,5Z\"\n 2021-03-04 05:06:07\t\n", declared);
    EXPECT_EQ(t->column("when").cell(0), when);
    EXPECT_EQ(t->column("when").cell(1), when + 500000000);
    EXPECT_EQ(t->column("when").cell(2), when);
    const auto j = read_json_records(R"([{"when": " 2021-03-04t05:06:07,25z"}])", declared);
    EXPECT_EQ(j->column("when").cell(0), when + 250000000);
}

TEST(Delimited, TabSeparated) {
    const auto t = read_delimited("a\tb\n\"x\ty\"\t1,5\n", '\t');
    EXPECT_EQ(t->column("a").cell(0), "x\ty");
    EXPECT_EQ(t->column("b").cell(0), "1,5");
    EXPECT_EQ(t->column("b").type(), ColumnType::String);
}

// ------------------------------------------------------- parallel reading

constexpr DelimitedOptions kSequential{.parallel_min_bytes = std::numeric_limits<std::size_t>::max()};

DelimitedOptions in_chunks(std::size_t chunks) {
    return {.parallel_min_bytes = 0, .chunks = chunks};
}

// Same names, types, missing cells and values; floats bit for bit.
void expect_same_table(const vexo::Table& got, const vexo::Table& want) {
    ASSERT_EQ(got.column_names(), want.column_names());
    ASSERT_EQ(got.num_rows(), want.num_rows());
    for (const std::string& name : want.column_names()) {
        SCOPED_TRACE(name);
        const vexo::Column& g = got.column(name);
        const vexo::Column& w = want.column(name);
        ASSERT_EQ(g.type(), w.type());
        for (std::size_t r = 0; r < w.size(); ++r) {
            ASSERT_EQ(g.is_missing(r), w.is_missing(r)) << "row " << r;
            if (w.is_missing(r)) continue;
            if (w.type() == ColumnType::Float64) {
                const double a = g.float64_values()[r];
                const double b = w.float64_values()[r];
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "row " << r << ": " << a << " vs " << b;
            } else {
                ASSERT_EQ(g.cell(r), w.cell(r)) << "row " << r;
            }
        }
    }
}

// Reads the text in every number of chunks from 2 to `most` (so that the
// chunk starts fall on many different bytes) and compares each table, or
// error message, with the sequential reader's.
void expect_chunks_agree(std::string_view text, char separator = ',', std::vector<ColumnDecl> declared = {},
                         std::size_t most = 24) {
    std::shared_ptr<const vexo::Table> want;
    std::string want_error;
    ReadWarnings want_warnings;
    try {
        want = read_delimited(text, separator, declared, kSequential, &want_warnings);
    } catch (const ReadError& e) {
        want_error = e.what();
    }
    for (std::size_t chunks = 2; chunks <= most; ++chunks) {
        SCOPED_TRACE("chunks " + std::to_string(chunks));
        try {
            ReadWarnings warnings;
            const auto got = read_delimited(text, separator, declared, in_chunks(chunks), &warnings);
            ASSERT_TRUE(want) << "no error, expected: " << want_error;
            expect_same_table(*got, *want);
            EXPECT_EQ(warnings, want_warnings);
        } catch (const ReadError& e) {
            ASSERT_FALSE(want) << "unexpected error: " << e.what();
            EXPECT_EQ(e.what(), want_error);
        }
    }
}

// Which cells are missing depends on the column: one of numbers, flags or
// dates reads every missing word as missing, quoted or not; a text column
// keeps a quoted cell and every word but NA, NaN and null written bare, so
// that R's quoted "NA" (Namibia) and a category "None" stay texts. Read in
// one go and in chunks alike.
TEST(Delimited, MissingWordsDependOnTheColumn) {
    struct Case {
        std::string what;
        std::vector<std::string> cells;  // as written in the file
        std::optional<ColumnKind> declared;
        ColumnType type;
        std::vector<bool> missing;
    };
    const std::vector<Case> cases = {
        {"a category None", {"Some", "None", "Marked"}, {}, ColumnType::String, {false, false, false}},
        {"declared STRING", {"None", "N/A", "NA"}, ColumnKind::STRING, ColumnType::String, {false, false, true}},
        {"quoted NA is a text", {"DE", "\"NA\"", "NA"}, {}, ColumnType::String, {false, false, true}},
        {"bare words in text", {"a", "NaN", "null", "", "\"\"", "NULL", "#N/A", "nan"}, {}, ColumnType::String,
         {false, true, true, true, true, false, false, false}},
        {"numbers", {"1", "None", "N/A", "\"NA\"", "NULL", "#N/A", "nan", "\"null\"", "3"}, {}, ColumnType::Int64,
         {false, true, true, true, true, true, true, true, false}},
        {"declared FLOAT", {"1.5", "None", "\"nan\""}, ColumnKind::FLOAT, ColumnType::Float64, {false, true, true}},
        {"flags", {"true", "None", "false"}, {}, ColumnType::Bool, {false, true, false}},
        {"declared DATETIME", {"2024-01-02", "\"NA\"", "None"}, ColumnKind::DATETIME, ColumnType::Datetime,
         {false, true, true}},
        {"words alone are texts", {"None", "\"NA\"", "", "NA"}, {}, ColumnType::String, {false, false, true, true}},
        {"words before a text", {"None", "N/A", "abc"}, {}, ColumnType::String, {false, false, false}},
        {"words before numbers", {"None", "2", "3"}, {}, ColumnType::Int64, {true, false, false}},
        {"numbers before a text", {"1", "None", "x"}, {}, ColumnType::String, {false, false, false}},
        {"bare words alone", {"NA", "", "NaN"}, {}, ColumnType::Float64, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "k,v\n";
        for (std::size_t i = 0; i < c.cells.size(); ++i) text += std::to_string(i) + "," + c.cells[i] + "\n";
        std::vector<ColumnDecl> declared;
        if (c.declared) declared.push_back({"v", *c.declared});
        const auto t = csv(text, declared);
        const auto& v = t->column("v");
        ASSERT_EQ(v.type(), c.type);
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            SCOPED_TRACE(c.cells[i]);
            EXPECT_EQ(v.is_missing(i), c.missing[i]);
            std::string written = c.cells[i];
            if (written.size() >= 2 && written.front() == '"') written = written.substr(1, written.size() - 2);
            if (c.type == ColumnType::String && !c.missing[i]) {
                EXPECT_EQ(v.cell(i), written);
            }
        }
        expect_chunks_agree(text, ',', declared, 8);
    }
    // Near misses are values.
    const auto t = csv("s\nna\nNone \n-\n");
    EXPECT_EQ(t->column("s").type(), ColumnType::String);
    EXPECT_FALSE(t->column("s").is_missing(0));
    EXPECT_EQ(t->column("s").cell(1), "None ");
}

// The warning names each word that made cells missing, how many and in
// which column; a text column's bare words come with the way to keep them.
// The same warning in one read, in chunks and (for declared columns) from
// JSON records.
TEST(Delimited, AWarningCountsTheCellsEachWordMadeMissing) {
    std::string text = "Improved,score,iso\n";
    for (int i = 0; i < 84; ++i) {
        text += (i % 2 == 0 ? "None," : "Some,") + std::string(i < 42 ? "None" : "7") + "," +
                (i == 5 ? "NA" : i == 6 ? "\"NA\"" : "DE") + "\n";
    }
    const std::string want =
        "column 'score': 42 cells written 'None' were read as missing; column 'iso': 1 cell written 'NA' was read "
        "as missing (in a text column only the empty cell and NA, NaN and null written without quotes are missing: "
        "a text written quoted, \"NA\", is kept as written)";
    for (const DelimitedOptions& options : {kSequential, in_chunks(5)}) {
        ReadWarnings warnings;
        const auto t = read_delimited(text, ',', {}, options, &warnings);
        EXPECT_EQ(warnings, ReadWarnings{want});
        EXPECT_EQ(t->column("Improved").cell(0), "None");
        EXPECT_EQ(t->column("iso").cell(6), "NA");
        EXPECT_TRUE(t->column("iso").is_missing(5));
    }
    // Several words of one column, quoted and not; no warning for empty cells.
    ReadWarnings warnings;
    (void)csv("k,v\n1,NA\n2,\"NA\"\n3,nan\n4,\n5,2.5\n");
    (void)read_delimited("k,v\n1,NA\n2,\"NA\"\n3,nan\n4,\n5,2.5\n", ',', {}, kSequential, &warnings);
    EXPECT_EQ(warnings, ReadWarnings{"column 'v': 1 cell written 'NA', 1 cell written 'nan' and 1 cell written "
                                     "'\"NA\"' were read as missing"});
    warnings.clear();
    (void)read_delimited("k,v\n1,\n2,x\n", ',', {}, kSequential, &warnings);
    EXPECT_TRUE(warnings.empty());

    warnings.clear();
    const auto records = read_json_records(R"([{"x": 1.5, "s": "None"}, {"x": "NaN", "s": "NA"}, {"x": null, "s": null}])",
                                           std::vector<ColumnDecl>{{"x", ColumnKind::FLOAT}, {"s", ColumnKind::STRING}},
                                           &warnings);
    EXPECT_TRUE(records->column("x").is_missing(1));
    EXPECT_EQ(records->column("s").cell(0), "None");
    EXPECT_EQ(records->column("s").cell(1), "NA");
    EXPECT_TRUE(records->column("s").is_missing(2));
    EXPECT_EQ(warnings, ReadWarnings{"column 'x': 1 cell written '\"NaN\"' was read as missing"});
}

// Plain decimals are read by a shortcut when their digits fit a double
// exactly; at and past each edge of it (digits up to and above 2^53, 19
// digits and more, 22 decimals and more, signs, a bare point) and for
// random digits at random points, every value is strtod's bit for bit, in
// one read and in chunks.
TEST(Delimited, PlainDecimalsReadAsStrtodDoes) {
    std::vector<std::string> cells = {
        "9007199254740992",    "9007199254740993",     "900719925474099.2",  "900719925474099.3",
        "0.9007199254740992",  "0.9007199254740993",   "1234567890123456789", "12345678901234567890",
        "0.1234567890123456789", "1.0000000000000000000001", "0.0000000000000000000001",
        "0.00000000000000000000001", "-0", "-0.0", "+0.0", "-.5", "5.", "+.25", "00012.50",
        "-123.456", "1e5", "-2.5E-3", "0.30000000000000004"};
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < 4000; ++i) {
        const int digits = 1 + static_cast<int>(rng() % 20);
        std::string number;
        for (int d = 0; d < digits; ++d) number += static_cast<char>('0' + rng() % 10);
        const auto point = static_cast<std::size_t>(rng() % (number.size() + 1));
        if (point < number.size()) number.insert(point, ".");
        if (rng() % 3 == 0) number.insert(0, "-");
        cells.push_back(number);
    }
    std::string text = "f\n";
    for (const std::string& cell : cells) text += cell + "\n";
    for (const DelimitedOptions& options : {kSequential, in_chunks(7)}) {
        const auto t = read_delimited(text, ',', {}, options);
        ASSERT_EQ(t->column("f").type(), ColumnType::Float64);
        const auto values = t->column("f").float64_values();
        ASSERT_EQ(values.size(), cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const double want = std::strtod(cells[i].c_str(), nullptr);
            EXPECT_EQ(std::memcmp(&values[i], &want, sizeof want), 0)
                << cells[i] << ": " << values[i] << " vs " << want;
        }
    }
}

TEST(DelimitedInChunks, QuotedFieldsLineEndsAndMissingCells) {
    std::string text = "\xEF\xBB\xBFid,note,v,flag\r\n";
    for (int i = 0; i < 60; ++i) {
        const std::string id = std::to_string(i);
        switch (i % 6) {
            case 0:  // line breaks inside quotes, with lines that look like records
                text += id + ",\"one\n" + id + ",fake,1,true\r\nthree\",1.5,true\r\n";
                break;
            case 1:  // doubled quotes, text after the closing quote, a short row
                text += id + ",\"say \"\"hi\"\"\"tail\n";
                break;
            case 2:  // missing tokens, a short row, blank lines
                text += id + ",NA,\n\n\r\n";
                break;
            case 3:  // a lone CR ends the line; a quoted empty field is missing
                text += id + ",\"\",-2,FALSE\r";
                break;
            case 4:  // a quoted field holding a separator and a CRLF
                text += id + ",\"a,b\r\nc\",\" 3 \",True\n";
                break;
            default:
                text += id + ",plain\"quote,1e3,false\n";
                break;
        }
    }
    expect_chunks_agree(text);
    const auto t = read_delimited(text, ',', {}, in_chunks(7));
    ASSERT_EQ(t->num_rows(), 60u);
    EXPECT_EQ(t->column("note").cell(0), "one\n0,fake,1,true\r\nthree");
    EXPECT_EQ(t->column("note").cell(1), "say \"hi\"tail");
    EXPECT_TRUE(t->column("flag").is_missing(1));
    EXPECT_TRUE(t->column("flag").is_missing(2));
    EXPECT_EQ(t->column("v").type(), ColumnType::Float64);
    EXPECT_EQ(t->column("flag").type(), ColumnType::Bool);
}

// Text columns are kept coded while each chunk meets few distinct texts,
// and written out cell by cell past that: a column of few texts, one whose
// texts become all distinct late (in the last chunks only), one of all
// distinct texts, and a declared text column of digits, with quoted cells,
// doubled quotes, line breaks in quotes and missing cells, read the same in
// any number of chunks as in one read, texts included.
// A text read in chunks is refused once its scan shows that its table
// could pass the bound (its rows at a number's or a text cell's width,
// besides the text), before its columns are made; a text of the same size
// whose table fits is read. On one thread a text is held to the bound at
// the worst multiple of its bytes.
TEST(DelimitedInChunks, ATextWhoseTableCouldPassTheBoundIsRefusedBeforeItsColumnsAreMade) {
    std::string numbers = "x,y\n";
    std::string texts = "x,name\n";
    for (int i = 0; i < 20000; ++i) {
        numbers += std::to_string(i) + ".5," + std::to_string(i % 7) + "\n";
        texts += std::to_string(i) + ",n" + std::to_string(i) + "\n";
    }
    // 20,000 rows: two number columns take some 360 kB, a number and a
    // text column some 980 kB beside the text.
    const DelimitedOptions bounded{.parallel_min_bytes = 0, .chunks = 4, .max_table_bytes = 800'000};
    EXPECT_EQ(read_delimited(numbers, ',', {}, bounded)->num_rows(), 20000u);
    try {
        (void)read_delimited(texts, ',', {}, bounded);
        ADD_FAILURE() << "no error";
    } catch (const ReadError& e) {
        EXPECT_NE(std::string(e.what()).find("its table of 20000 rows and 2 columns could take"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("more than the 800000 bytes a table may take"), std::string::npos);
    }
    const DelimitedOptions one_thread{.parallel_min_bytes = std::numeric_limits<std::size_t>::max(),
                                      .max_table_bytes = 16 * 1000};
    try {
        (void)read_delimited(numbers, ',', {}, one_thread);
        ADD_FAILURE() << "no error on one thread";
    } catch (const ReadError& e) {
        EXPECT_NE(std::string(e.what()).find("is read on one thread"), std::string::npos) << e.what();
    }
}

TEST(DelimitedInChunks, TextColumnsOfFewAndManyTexts) {
    const std::vector<std::string> few = {"red", "\"say \"\"hi\"\"\"", "NA", "\"two\nlines\"", "green"};
    std::string text = "few,late,many,digits\n";
    for (int i = 0; i < 3000; ++i) {
        text += few[static_cast<std::size_t>(i * 7 % 5)] + ",";
        text += i < 2500 ? few[static_cast<std::size_t>(i % 3)] + "," : "late" + std::to_string(i) + ",";
        text += i % 11 == 0 ? "," : "\"id " + std::to_string(i) + (i % 13 == 0 ? "\n\"\"x\"\"\"," : "\",");
        text += std::to_string(i % 4 == 0 ? 7 : 100 + i) + "\n";
    }
    const std::vector<ColumnDecl> declared = {{"digits", ColumnKind::STRING}};
    expect_chunks_agree(text, ',', declared, 12);
    const auto want = read_delimited(text, ',', declared, kSequential);
    for (const std::size_t chunks : {2, 5, 12}) {
        SCOPED_TRACE(chunks);
        const auto got = read_delimited(text, ',', declared, in_chunks(chunks));
        for (const std::string& name : want->column_names()) {
            SCOPED_TRACE(name);
            ASSERT_EQ(got->column(name).type(), ColumnType::String);
            const auto g = got->column(name).string_values();
            const auto w = want->column(name).string_values();
            EXPECT_TRUE(std::equal(g.begin(), g.end(), w.begin(), w.end()));
            EXPECT_EQ(got->column(name).factorize().first_rows, want->column(name).factorize().first_rows);
        }
    }
    EXPECT_EQ(want->column("few").cell(3), "say \"hi\"");
    EXPECT_TRUE(want->column("few").is_missing(1));
    EXPECT_EQ(want->column("late").cell(2999), "late2999");
    EXPECT_TRUE(want->column("many").is_missing(0));
    EXPECT_EQ(want->column("many").cell(13), "id 13\n\"x\"");
    EXPECT_EQ(want->column("digits").cell(0), "7");
}

TEST(DelimitedInChunks, TypesInferredOverAllChunks) {
    // Each column changes its mind late, in a chunk of its own.
    std::string text = "ints,late_float,late_text,bools_then_int,blank,big,neg_zero\n";
    for (int i = 0; i < 300; ++i) {
        const bool late = i == 250;
        text += std::to_string(i) + ",";
        text += late ? "2.5," : std::to_string(i % 7) + ",";
        text += late ? "n/a," : "00" + std::to_string(i) + ",";
        text += late ? "1," : (i % 2 == 0 ? "true," : "FALSE,");
        text += i % 3 == 0 ? "NA," : ",";
        text += i == 120 ? "99999999999999999999," : " +" + std::to_string(i) + " ,";
        // "-0" before the first other number reads as the integer 0, after it as -0.0.
        text += i == 200 ? "0.5\n" : "-0\n";
    }
    expect_chunks_agree(text);
    const auto t = read_delimited(text, ',', {}, in_chunks(9));
    EXPECT_EQ(t->column("ints").type(), ColumnType::Int64);
    EXPECT_EQ(t->column("late_float").type(), ColumnType::Float64);
    EXPECT_EQ(t->column("late_float").cell(0), 0.0);
    EXPECT_EQ(t->column("late_text").type(), ColumnType::String);
    EXPECT_EQ(t->column("late_text").cell(7), "007");
    EXPECT_EQ(t->column("bools_then_int").type(), ColumnType::String);
    EXPECT_EQ(t->column("bools_then_int").cell(1), "FALSE");
    EXPECT_EQ(t->column("blank").type(), ColumnType::Float64);
    EXPECT_TRUE(t->column("blank").is_missing(299));
    EXPECT_EQ(t->column("big").type(), ColumnType::Float64);
    EXPECT_EQ(t->column("big").cell(120), 1e20);
    const auto neg = t->column("neg_zero").float64_values();
    EXPECT_FALSE(std::signbit(neg[0]));
    EXPECT_FALSE(std::signbit(neg[199]));
    EXPECT_EQ(neg[200], 0.5);
    EXPECT_TRUE(std::signbit(neg[201]));
    EXPECT_TRUE(std::signbit(neg[299]));
}

// Flags read as their file writes them (R's write.csv: TRUE and FALSE),
// in one read and in chunks alike; a column that mixes its spellings, or
// sees one value only, reads in one form.
TEST(DelimitedInChunks, FlagsReadAsTheFileWritesThem) {
    struct Case {
        std::string cells[3];
        std::string texts[2];  // of false and of true
    };
    const Case cases[] = {
        {{"TRUE", "FALSE", "TRUE"}, {"FALSE", "TRUE"}},
        {{"true", "false", "false"}, {"false", "true"}},
        {{"True", "True", "False"}, {"False", "True"}},
        {{"TRUE", "TRUE", "TRUE"}, {"FALSE", "TRUE"}},
        {{"false", "false", "false"}, {"false", "true"}},
        {{"TRUE", "true", "FALSE"}, {"False", "True"}},
    };
    for (const Case& c : cases) {
        std::string text = "won,n\n";
        for (int i = 0; i < 300; ++i) text += c.cells[i % 3] + "," + std::to_string(i) + "\n";
        SCOPED_TRACE(text.substr(0, 40));
        for (const auto& t : {read_delimited(text, ','), read_delimited(text, ',', {}, in_chunks(9))}) {
            const auto& won = t->column("won");
            ASSERT_EQ(won.type(), ColumnType::Bool);
            for (std::size_t row = 0; row < 3; ++row) {
                EXPECT_EQ(won.text(row), c.texts[won.cell(row).get<bool>() ? 1 : 0]) << row;
            }
            // A row picked out keeps the texts.
            const std::size_t rows[] = {2};
            EXPECT_EQ(won.take(rows).text(0), won.text(2));
        }
    }
}

TEST(DelimitedInChunks, NumbersAndNearMissesTypeTheColumnAsInOneRead) {
    // clang-format off
    const std::vector<std::string> cells = {
        "1.", ".5", "-.5", "+.5", "+7", "-0", "1e5", "1E+5", "2.5e-3", "1e400", "1e", "e5", ".", "-", "+",
        "+-5", "--5", "1.2.3", "1e5.5", "0x10", "1_000", "inf", "-nan", " 12 ", "123456789012345678",
        "1234567890123456789", "9999999999999999999", "-9223372036854775808", "00000000000000000001",
        "true", "FALSE", "yes", "1,5"};
    // clang-format on
    for (const std::string& cell : cells) {
        SCOPED_TRACE(cell);
        // After an integer, a number and a boolean; four chunks put a
        // chunk start on every line.
        expect_chunks_agree("v\n1\n\"" + cell + "\"\n2\n", ',', {}, 4);
        expect_chunks_agree("v\n1.5\n\"" + cell + "\"\n2\n", ',', {}, 4);
        expect_chunks_agree("v\ntrue\n\"" + cell + "\"\nfalse\n", ',', {}, 4);
    }
}

TEST(DelimitedInChunks, DeclaredTypesAndTabs) {
    std::string text = "code\tn\tflag\twhen\tk\n";
    for (int i = 0; i < 100; ++i) {
        text += "0" + std::to_string(i) + "\t" + std::to_string(i) + "\t" + (i % 3 == 0 ? "1" : "false") +
                "\t" + (i % 5 == 0 ? "" : "2021-03-04T05:06:07Z") + "\t" + (i % 4 == 0 ? "NA" : " 5") + "\n";
    }
    const std::vector<ColumnDecl> declared = {{"code", ColumnKind::STRING},
                                              {"n", ColumnKind::FLOAT},
                                              {"flag", ColumnKind::BOOLEAN},
                                              {"when", ColumnKind::DATETIME},
                                              {"k", ColumnKind::INTEGER}};
    expect_chunks_agree(text, '\t', declared);
    const auto t = read_delimited(text, '\t', declared, in_chunks(5));
    EXPECT_EQ(t->column("code").cell(3), "03");
    EXPECT_TRUE(t->column("n").cell(3).is_number_float());
    EXPECT_EQ(t->column("flag").cell(3), true);
    EXPECT_TRUE(t->column("when").is_missing(5));
    EXPECT_TRUE(t->column("k").is_missing(4));
    EXPECT_EQ(t->column("k").cell(5), 5);
}

TEST(DelimitedInChunks, ErrorsNameTheSameLineAsTheSequentialReader) {
    std::string rows;
    for (int i = 0; i < 200; ++i) rows += std::to_string(i) + ",\"q\nq\"\n";  // two lines per record
    struct Case {
        std::string text;
        std::vector<ColumnDecl> declared;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a,b\n" + rows + "1,2,3\n" + rows, {}, "line 402: 3 fields, but the header has 2"},
        {"a,b\n" + rows + "x,y\n" + rows,
         {{"a", ColumnKind::INTEGER}},
         "line 402, column 'a': 'x' is not an integer (declared INTEGER)"},
        {"a,b\n" + rows + "1,\"open\n2,3\n", {}, "line 402: a quoted field is not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            (void)read_delimited(c.text, ',', c.declared, in_chunks(6));
            ADD_FAILURE() << "no error";
        } catch (const ReadError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        expect_chunks_agree(c.text, ',', c.declared);
    }
}

TEST(DelimitedInChunks, AChunkStartInsideAQuotedFieldWithLineBreaks) {
    // One quoted field much longer than a chunk, full of lines that parse
    // as records: every chunk start but the first falls inside it.
    std::string inside;
    for (int i = 0; i < 500; ++i) inside += std::to_string(i) + ",x\n";
    const std::string text = "k,text\n1,\"" + inside + "\"\n2,end\n3,\"q\"\n";
    for (const std::size_t chunks : {2, 3, 4, 16}) {
        SCOPED_TRACE(chunks);
        const auto t = read_delimited(text, ',', {}, in_chunks(chunks));
        ASSERT_EQ(t->num_rows(), 3u);
        EXPECT_EQ(t->column("k").type(), ColumnType::Int64);
        EXPECT_EQ(t->column("text").cell(0), inside);
        EXPECT_EQ(t->column("text").cell(1), "end");
        EXPECT_EQ(t->column("text").cell(2), "q");
    }
    expect_chunks_agree(text);
    // More chunks than lines, and records that end the text without a line break.
    expect_chunks_agree("a,b\n1,2\n\n3,\"4\n\"");
    expect_chunks_agree("a\n");
    expect_chunks_agree("");
}

TEST(DelimitedInChunks, ATextJustAboveTheThresholdReadsInChunksByDefault) {
    const std::size_t threshold = DelimitedOptions{}.parallel_min_bytes;
    std::string text = "x,y,cat,q\n";
    for (int i = 0; text.size() < threshold + 4096; ++i) {
        text += std::to_string(i) + "," + std::to_string(i * 0.25) + "," + (i % 3 == 0 ? "alpha" : "") + "," +
                (i % 1000 == 999 ? "\"two\nlines\"" : "\"q\"") + "\n";
    }
    text += "-1,tail,beta,\n";  // a late text in y
    const auto parallel = read_delimited(text, ',');
    const auto sequential = read_delimited(text, ',', {}, kSequential);
    expect_same_table(*parallel, *sequential);
    EXPECT_EQ(parallel->column("y").type(), ColumnType::String);
    EXPECT_EQ(parallel->column("cat").type(), ColumnType::String);
    EXPECT_TRUE(parallel->column("cat").is_missing(1));
}

TEST(JsonRecords, NestedObjectsStayJsonCells) {
    const auto t = read_json_records(R"([
        {"name": "north", "n": 3, "x": 1, "shape": {"type": "Point", "coordinates": [1, 2]}},
        {"name": "south", "n": 4, "x": 2.5, "shape": null},
        {"name": "east", "extra": [1, 2]}
    ])");
    EXPECT_EQ(t->column_names(), (std::vector<std::string>{"name", "n", "x", "shape", "extra"}));
    EXPECT_EQ(t->column("name").type(), ColumnType::String);
    EXPECT_EQ(t->column("n").type(), ColumnType::Int64);
    EXPECT_TRUE(t->column("n").is_missing(2));
    EXPECT_EQ(t->column("x").type(), ColumnType::Float64);
    const auto& shape = t->column("shape");
    ASSERT_EQ(shape.type(), ColumnType::Object);
    EXPECT_EQ(shape.cell(0), Json::parse(R"({"type": "Point", "coordinates": [1, 2]})"));
    EXPECT_TRUE(shape.is_missing(1));
    EXPECT_EQ(t->column("extra").cell(2), Json::array({1, 2}));

    const auto one = read_json_records(R"({"a": 1, "b": "x"})");
    EXPECT_EQ(one->num_rows(), 1u);
    EXPECT_EQ(read_json_records("[]")->num_rows(), 0u);
}

TEST(JsonRecords, DeclaredTypesAndErrors) {
    const auto t = read_json_records(
        R"([{"when": "2021-03-04T05:06:07Z", "k": 2.0, "s": 5},
                                         {"when": null, "k": "7", "s": "x"}])",
        std::vector<ColumnDecl>{
            {"when", ColumnKind::DATETIME}, {"k", ColumnKind::INTEGER}, {"s", ColumnKind::STRING}});
    EXPECT_EQ(t->column("when").type(), ColumnType::Datetime);
    EXPECT_EQ(t->column("when").cell(0), 1614834367LL * 1000000000LL);
    EXPECT_TRUE(t->column("when").is_missing(1));
    EXPECT_EQ(t->column("k").type(), ColumnType::Int64);
    EXPECT_EQ(t->column("k").cell(1), 7);
    EXPECT_EQ(t->column("s").cell(0), "5");

    auto message = [](std::string_view text, std::vector<ColumnDecl> declared = {}) -> std::string {
        try {
            (void)read_json_records(text, declared);
        } catch (const ReadError& e) {
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_EQ(message("[1, 2]"), "record 0 is a number, not an object");
    EXPECT_EQ(message("\"text\""),
              "the JSON text is a string, not an array of records; vexo reads a JSON array of row objects, "
              "[{\"a\": 1, \"b\": 2}, ...]: write one with pandas' DataFrame.to_json(orient=\"records\")");
    EXPECT_EQ(message(R"([{"k": 1.5}])", {{"k", ColumnKind::INTEGER}}),
              "record 0, column 'k': 1.5 is not an integer (declared INTEGER)");
    EXPECT_NE(message("[{\"a\": 1},").find("invalid JSON: "), std::string::npos);
    // A number beyond double's range is bad JSON too, not an exception of the parser's own.
    EXPECT_EQ(message(R"([{"f": 1e400}])"), "invalid JSON: number overflow parsing '1e400'");
}

// The shapes a newcomer's JSON comes in that are not an array of row
// objects are named, with the way to write one; records whose cells are
// objects or arrays are still records.
TEST(JsonRecords, OtherShapesSayHowToWriteRecords) {
    auto message = [](std::string_view text) -> std::string {
        try {
            (void)read_json_records(text);
        } catch (const ReadError& e) {
            return e.what();
        }
        return "(no error)";
    };
    const std::string records = "to_json(orient=\"records\")";
    struct Case {
        std::string_view text;
        std::string_view names;  // what the message must say besides the way to write records
    };
    const Case cases[] = {
        {"{\"a\": 1, \"b\": \"x\"}\n{\"a\": 2, \"b\": \"y\"}\n", "one JSON object a line (JSON Lines)"},
        {"  {\"a\": 1}\r\n{\"a\": 2}", "wrap the lines in [ ]"},
        {R"({"a": {"0": 1, "1": 2}, "b": {"0": "x", "1": "y"}})", "object of columns ('a', 'b')"},
        {R"({"population": {"0": 5, "1": 7}})", "object of columns ('population')"},
        {R"({"a": [1, 2], "b": [3, 4], "c": [5, 6], "d": [7, 8]})", "('a', 'b', 'c', …)"},
    };
    for (const Case& c : cases) {
        const std::string text = message(c.text);
        EXPECT_NE(text.find(c.names), std::string::npos) << c.text << " -> " << text;
        EXPECT_NE(text.find(records), std::string::npos) << c.text << " -> " << text;
    }
    // Records, one or many, with nested cells.
    EXPECT_EQ(read_json_records(R"({"shape": {"type": "Point"}})")->num_rows(), 1u);
    EXPECT_EQ(read_json_records(R"({"a": [1, 2]})")->num_rows(), 1u);
    EXPECT_EQ(read_json_records(R"({"a": {"x": 1}, "b": {"y": 2}})")->num_rows(), 1u);
    EXPECT_EQ(read_json_records("[{\"a\": 1},\n{\"a\": 2}]\n")->num_rows(), 2u);
    // A broken array is no JSON Lines.
    EXPECT_EQ(message("[{\"a\": 1},\n{\"a\": 2},").find("JSON Lines"), std::string::npos);
}

// A header as wide as a megabyte allows is read, and a repeated name is
// still found, in one pass over the names.
TEST(Delimited, WideHeadersAndTheirRepeatedNames) {
    constexpr std::size_t width = 100000;
    std::string header;
    std::string row;
    for (std::size_t c = 0; c < width; ++c) {
        header += (c ? ",c" : "c") + std::to_string(c);
        row += (c ? "," : "") + std::to_string(c % 10);
    }
    const auto t =
        read_delimited(header + "\n" + row + "\n", ',',
                       std::vector<ColumnDecl>{{"c99999", ColumnKind::FLOAT}, {"c7", ColumnKind::STRING}});
    ASSERT_EQ(t->num_columns(), width);
    EXPECT_EQ(t->column_names()[width - 1], "c99999");
    EXPECT_EQ(t->column("c12345").cell(0), 5);
    EXPECT_EQ(t->column("c99999").type(), ColumnType::Float64);
    EXPECT_EQ(t->column("c7").cell(0), "7");
    EXPECT_EQ(error_of(header + ",c4711\n"), "line 1: the header repeats the column name 'c4711'");
    EXPECT_EQ(error_of(header + "\n", {{"c100000", ColumnKind::FLOAT}}),
              "the declared column 'c100000' is not in the header");
}

// Text read from any file is valid UTF-8: each ill-formed sequence (its
// longest start that could still have been valid) becomes one U+FFFD, and
// one warning names the first place where that happened.
// What a file that is not UTF-8 is warned of: the repair, and how to save
// the file so that it reads as written.
constexpr std::string_view kRepaired =
    "text that is not valid UTF-8 is read with U+FFFD in place of each bad sequence; a file saved in another "
    "encoding (such as Windows-1252 or Latin-1) reads as written once saved as UTF-8, for example with: "
    "iconv -f WINDOWS-1252 -t UTF-8 FILE > FILE.utf8";

TEST(Utf8, IllFormedSequencesBecomeReplacementCharactersWithOneWarning) {
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"caf\xE9", "caf" + R},               // a Latin-1 byte
        {"x\xC3", "x" + R},                   // a sequence cut short by the cell's end
        {"a\xE2\x82z", "a" + R + "z"},        // cut short inside: one replacement
        {"\xC0\xAF", R + R},                  // an overlong form
        {"\xED\xA0\x80", R + R + R},          // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\x80\xBF"
         "b\xFF",
         R + R + "b" + R},    // stray continuation bytes, 0xFF
        {"\xF0\x9F\x98", R},  // a four-byte sequence cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        std::vector<std::string> warnings;
        auto t = read_delimited("k,v\n1,ok\n2," + c.bytes + "\n3," + c.bytes + "\n", ',', {}, {}, &warnings);
        EXPECT_EQ(t->column("v").cell(1), c.text);
        EXPECT_EQ(t->column("v").cell(2), c.text);
        EXPECT_EQ(
            warnings,
            std::vector<std::string>{
                "line 3: " + std::string(kRepaired)});

        warnings.clear();
        t = read_delimited("k\t" + c.bytes + "\n1\tx\n", '\t', {}, {}, &warnings);  // a header name
        EXPECT_EQ(t->column_names(), (std::vector<std::string>{"k", c.text}));
        EXPECT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings.at(0).rfind("line 1: ", 0), 0u);

        warnings.clear();
        t = read_json_records("[{\"v\": \"ok\"},\n {\"v\": \"" + c.bytes + "\", \"" + c.bytes + "\": 1}]", {},
                              &warnings);
        EXPECT_EQ(t->column("v").cell(1), c.text);
        EXPECT_EQ(t->column_names().at(1), c.text);
        EXPECT_EQ(
            warnings,
            std::vector<std::string>{
                "record 1: " + std::string(kRepaired)});
    }

    // Valid text, multi-byte characters included, is kept as it is and warns of nothing.
    std::vector<std::string> warnings;
    const std::string valid = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD";
    EXPECT_EQ(read_delimited("v\n" + valid + "\n", ',', {}, {}, &warnings)->column("v").cell(0), valid);
    EXPECT_EQ(read_json_records("[{\"v\": \"" + valid + "\"}]", {}, &warnings)->column("v").cell(0), valid);
    EXPECT_TRUE(warnings.empty());
    // A separator byte above ASCII would cut characters apart.
    EXPECT_THROW((void)read_delimited("a\xA7"
                                      "b\n",
                                      '\xA7'),
                 vexo::ValueError);
    // Without a list for the warnings the text is repaired all the same.
    EXPECT_EQ(csv("v\n\xFF\n")->column("v").cell(0), "\xEF\xBF\xBD");
}

TEST(Utf8, TheChunkedReaderRepairsLikeTheSequentialOne) {
    std::string text = "x,label\n";
    for (int i = 0; i < 20000; ++i) {
        text += std::to_string(i) + (i == 15000 ? ",bad\xFE\n" : ",r" + std::to_string(i % 3) + "\n");
    }
    std::vector<std::string> chunked_warnings;
    std::vector<std::string> sequential_warnings;
    const auto chunked =
        read_delimited(text, ',', {}, {.parallel_min_bytes = 0, .chunks = 4}, &chunked_warnings);
    const auto sequential = read_delimited(text, ',', {}, kSequential, &sequential_warnings);
    expect_same_table(*chunked, *sequential);
    EXPECT_EQ(chunked->column("label").cell(15000), "bad\xEF\xBF\xBD");
    EXPECT_EQ(chunked_warnings, sequential_warnings);
    ASSERT_EQ(chunked_warnings.size(), 1u);
    EXPECT_EQ(chunked_warnings[0].rfind("line 15002: ", 0), 0u);
}

// The nesting of a JSON text is bounded far above any real data; deeper
// text is refused with an error instead of exhausting the stack.
TEST(JsonRecords, NestingDeeperThanTheLimitIsRefused) {
    // The top-level array is level 1, each record level 2.
    auto nested = [](std::size_t levels, bool objects) {
        std::string text = "[{\"v\": ";
        for (std::size_t i = 2; i < levels; ++i) text += objects ? "{\"a\": " : "[";
        text += "1";
        for (std::size_t i = 2; i < levels; ++i) text += objects ? "}" : "]";
        return text + "}]";
    };
    const std::string refused = fmt::format("the JSON text nests deeper than {} levels", kMaxJsonDepth);
    for (const bool objects : {false, true}) {
        SCOPED_TRACE(objects ? "objects" : "arrays");
        const auto t = read_json_records(nested(kMaxJsonDepth, objects));
        EXPECT_EQ(t->num_rows(), 1u);
        for (const std::size_t levels : {kMaxJsonDepth + 1, std::size_t{100000}}) {
            try {
                (void)read_json_records(nested(levels, objects));
                ADD_FAILURE() << levels << " levels were read";
            } catch (const ReadError& e) {
                EXPECT_EQ(std::string(e.what()), refused);
            }
        }
    }
    // A single record at the top level nests as deep.
    std::string deep(200000, '[');
    EXPECT_THROW((void)read_json_records("{\"v\": " + deep), ReadError);

    // The refusal unwinds a value of kMaxJsonDepth levels; a value far
    // deeper is still destroyed without recursion (nlohmann's destructor
    // flattens its children first).
    Json value = 1;
    for (int i = 0; i < 200000; ++i) value = Json::array({std::move(value)});
}

// An object's keys are found again through an index: the work of reading
// it grows with its keys, not with their square. A repeated key keeps the
// place of its first appearance and its last value, as Json::parse does.
TEST(JsonValue, ObjectsOfManyKeysAreReadInLinearWork) {
    // Key i is "k<i>", but every `repeat_every`-th key is the earlier
    // "k<i/2>" again. `expected` is the object read from it: each name at
    // its first place, with its last value.
    auto object_text = [](std::size_t keys, std::size_t repeat_every, Json* expected) {
        std::string text = "{";
        std::vector<std::pair<std::string, std::size_t>> items;
        std::unordered_map<std::string, std::size_t> place;
        for (std::size_t i = 0; i < keys; ++i) {
            const std::size_t name = repeat_every != 0 && i % repeat_every == repeat_every - 1 ? i / 2 : i;
            const std::string key = fmt::format("k{}", name);
            text += fmt::format("{}\"{}\": {}", i == 0 ? "" : ", ", key, i);
            if (const auto [at, added] = place.emplace(key, items.size()); added) {
                items.emplace_back(key, i);
            } else {
                items[at->second].second = i;
            }
        }
        if (expected != nullptr) {
            *expected = Json::object();
            auto& list = expected->get_ref<Json::object_t&>();
            for (const auto& [key, value] : items) list.emplace_back(key, value);
        }
        return text + "}";
    };
    struct Case {
        std::size_t keys;
        std::size_t repeat_every;  // every so many keys, an earlier key again; 0: none
    };
    for (const Case c : {Case{3, 0}, Case{16, 0}, Case{17, 0}, Case{40, 4}, Case{50000, 0}, Case{50000, 7}}) {
        SCOPED_TRACE(fmt::format("{} keys, repeated every {}", c.keys, c.repeat_every));
        Json expected;
        const std::string text = object_text(c.keys, c.repeat_every, &expected);
        JsonReadCounts counts;
        const Json read = read_json_value(text, &counts);
        if (c.keys < 100) {
            EXPECT_EQ(expected, Json::parse(text));  // the reference itself
        }
        EXPECT_EQ(read, expected);
        EXPECT_EQ(read.dump(), expected.dump());  // the order of the keys too
        // A small object is searched along its keys (at most 16 each);
        // past that, a few comparisons a key.
        EXPECT_LE(counts.key_comparisons, 16 * c.keys) << counts.key_comparisons;
    }
    // Objects at every level, and in arrays, are indexed alike.
    Json outer;
    Json inner;
    const std::string nested =
        "[" + object_text(20000, 0, &outer) + ", {\"inner\": " + object_text(20000, 3, &inner) + "}]";
    JsonReadCounts counts;
    EXPECT_EQ(read_json_value(nested, &counts).dump(), Json::array({outer, {{"inner", inner}}}).dump());
    EXPECT_LE(counts.key_comparisons, 16u * 40001u);
}

// Each record gets a cell for every key of any record: records with keys
// of their own are refused before a table of mostly missing cells is made.
TEST(JsonRecords, RecordsOfTheirOwnKeysAreRefused) {
    auto records = [](std::size_t count, std::size_t shared) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) {
            text += fmt::format("{}{{\"k{}\": {}}}", i == 0 ? "" : ", ", i % shared, i);
        }
        return text + "]";
    };
    // 3000 records of 3000 keys between them: 9 million cells for 3000 values.
    try {
        (void)read_json_records(records(3000, 3000));
        ADD_FAILURE() << "a table of 9000000 cells was made";
    } catch (const ReadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the 3000 records have 3000 different keys between them: a table of 9000000 cells for the "
                  "3000 values given, more than the 4194304 cells such records may make (64 per value given, "
                  "or 4194304); give the records the same keys");
    }
    // Records that share their keys, or a few thousand cells, are read.
    EXPECT_EQ(read_json_records(records(3000, 20))->num_columns(), 20u);
    EXPECT_EQ(read_json_records(records(2000, 2000))->num_columns(), 2000u);
}

// Keys that share one value of the standard library's string hash (a
// file written against its fixed seed) cost no more than other keys: in a
// JSON object past the size that gets an index, and in a CSV header.
TEST(KeysFromData, KeysCollidingUnderTheStandardHashStayLinear) {
    constexpr std::size_t kKeys = 4000;
    const std::vector<std::string> keys = vexo::testing::colliding_keys(kKeys);
    if (keys.empty()) GTEST_SKIP() << "this standard library hashes strings another way";
    std::string object = "{";
    std::string header;
    std::string row;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        object += fmt::format("{}\"{}\": {}", i == 0 ? "" : ", ", keys[i], i);
        header += (i == 0 ? "" : ",") + keys[i];
        row += (i == 0 ? "" : ",") + std::to_string(i);
    }
    object += ", \"" + keys[7] + "\": -1}";  // a repeated key, found again
    JsonReadCounts counts;
    const Json read = read_json_value(object, &counts);
    ASSERT_EQ(read.size(), kKeys);
    EXPECT_EQ(read.at(keys[7]), -1);
    EXPECT_EQ(read.at(keys[8]), 8);
    EXPECT_LE(counts.key_comparisons, 16 * (kKeys + 1)) << counts.key_comparisons;

    const std::uint64_t before = vexo::keyed_comparisons();
    const auto table = read_delimited(header + "\n" + row + "\n", ',');
    ASSERT_EQ(table->num_columns(), kKeys);
    EXPECT_EQ(table->column_names()[9], keys[9]);
    EXPECT_LT(vexo::keyed_comparisons() - before, 16 * kKeys);
    // Cells of a text column, numbered per chunk and then across chunks.
    // Each text is written 9 times in a row, so that every chunk keeps its
    // texts numbered (at most one new text per 8 rows).
    std::string column = "name\n";
    for (const std::string& key : keys) {
        for (int again = 0; again < 9; ++again) column += key + "\n";
    }
    const std::uint64_t cells_before = vexo::keyed_comparisons();
    const auto names = read_delimited(column, ',', {}, in_chunks(4));
    ASSERT_EQ(names->num_rows(), 9 * kKeys);
    EXPECT_EQ(names->column("name").string_values()[9 * 5 + 4], keys[5]);
    EXPECT_LT(vexo::keyed_comparisons() - cells_before, 64 * kKeys);
    // A repeated name is still found.
    try {
        (void)read_delimited(header + "," + keys[3] + "\n", ',');
        ADD_FAILURE() << "the repeated column name was not found";
    } catch (const ReadError& e) {
        EXPECT_EQ(std::string(e.what()), "line 1: the header repeats the column name '" + keys[3] + "'");
    }
}

// One cell, a delimited field or a JSON string, of more than kMaxCellBytes
// is refused with its line or record, before it is copied into a column.
TEST(CellBounds, ACellPastItsBoundIsRefusedWithItsRow) {
    const std::string big(kMaxCellBytes + 1, 'x');
    const auto error = [](auto&& run) {
        try {
            run();
        } catch (const ReadError& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(error([&] { (void)read_delimited("a,b\n1,2\n3," + big + "\n", ','); }),
              fmt::format("line 3, field 2: a cell of {} bytes, more than the {} bytes one cell may have; split the "
                          "value or leave it out",
                          big.size(), kMaxCellBytes));
    EXPECT_EQ(error([&] { (void)read_delimited("a,b\n1,\"" + big + "\"\n", ','); }),
              fmt::format("line 2, field 2: a cell of {} bytes, more than the {} bytes one cell may have; split the "
                          "value or leave it out",
                          big.size(), kMaxCellBytes));
    EXPECT_EQ(error([&] { (void)read_json_records("[{\"a\": 1}, {\"a\": \"" + big + "\"}]"); }),
              fmt::format("record 1: a string of {} bytes, more than the {} bytes one value may have; split the "
                          "value or leave it out",
                          big.size(), kMaxCellBytes));
    // Escaped quotes do not end a string early; a cell at the bound is read.
    const std::string at_bound = "\\\"" + std::string(kMaxCellBytes - 2, 'y');
    EXPECT_EQ(read_json_records("[{\"a\": \"" + at_bound + "\"}]")->column("a").cell(0),
              "\"" + std::string(kMaxCellBytes - 2, 'y'));
}

}  // namespace
}  // namespace loomwright
