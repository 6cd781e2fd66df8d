/*
 * Checks typed columns and the tables built from them: access, row selection, matching, coding of
 * distinct values, grouping, number and text forms, sorting and missing cells. Small tests compare
 * against literal expectations over one six-row fixture, in which every column but the id has a
 * missing cell. Large ones compute the expected result with a plain walk over the rows, since big
 * columns are worked on in blocks. For factorize, factor_draws feeds factor_cases, whose keys go
 * through factorize_by_walk to give the codes the column must match. Each test makes its own
 * tables, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/table.hpp"

namespace {

using vexo::Column;
using vexo::ColumnType;
using vexo::Factorized;
using vexo::Json;
using vexo::Table;

// NaN is unequal to itself, so the tests below compare numbers with an explicit isnan branch
// wherever a missing cell may occur.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Nanoseconds in a day: 86,400 seconds times 1,000,000,000. Datetime cells are counts of
// nanoseconds from the start of 1970, so a date before it is negative.
constexpr std::int64_t kDay = 86'400'000'000'000;
constexpr std::int64_t t0 = 0;           // 1970-01-01
constexpr std::int64_t t1 = 365 * kDay;  // 1971-01-01
constexpr std::int64_t t2 = -kDay;       // 1969-12-31

// Row:      0      1      2      3      4      5
// id        1      2      3      4      5      6
// x         1.5    NaN    10.0   1.5    -0.0   0.0
// n         10     2      null   2      1      10
// flag      true   false  null   true   false  true
// name      "b"    "a"    null   "B"    "é"    "a"
// when      t0     NaT    t1     t0     t2     t1
// misc      1      1.0    "1"    null   [1,2]  {"k":1}
std::shared_ptr<const Table> fixture() {
    // n, flag and name mark row 2 missing through a separate validity list, and the 0, false and
    // "" stored there are only fillers that no reader may report as values. x and when mark a
    // missing cell by the value itself, NaN or NaT, and misc by a JSON null.
    return vexo::TableBuilder()
        .add("id", Column::int64({1, 2, 3, 4, 5, 6}))
        .add("x", Column::float64({1.5, kNaN, 10.0, 1.5, -0.0, 0.0}))
        .add("n", Column::int64({10, 2, 0, 2, 1, 10}, {true, true, false, true, true, true}))
        .add("flag",
             Column::boolean({true, false, false, true, false, true}, {true, true, false, true, true, true}))
        .add("name",
             Column::string({"b", "a", "", "B", "\xc3\xa9", "a"}, {true, true, false, true, true, true}))
        .add("when", Column::datetime({t0, vexo::NaT, t1, t0, t2, t1}))
        .add("misc", Column::object({1, 1.0, "1", nullptr, Json::array({1, 2}), Json{{"k", 1}}}))
        .build();
}

// Names the rows of a result by their id. In the fixture the id is the row number plus one, so {1,
// 5, 6} means rows 0, 4 and 5. The cells are copied out because some callers pass a table that
// lives only until the end of the expression.
std::vector<std::int64_t> ids(const Table& t) {
    const auto v = t.column("id").int64_values();
    return {v.begin(), v.end()};
}

using Ids = std::vector<std::int64_t>;
using Rows = std::vector<std::size_t>;

// Covers the reading side and the refusals: unknown names, positions one past the end, a reader of
// the wrong type, and columns that do not fit together.
TEST(Table, ConstructionAndAccess) {
    const auto t = fixture();
    EXPECT_EQ(t->num_rows(), 6u);
    EXPECT_EQ(t->column_names(), (std::vector<std::string>{"id", "x", "n", "flag", "name", "when", "misc"}));
    EXPECT_TRUE(t->has_column("misc"));
    EXPECT_FALSE(t->has_column("Misc"));
    EXPECT_EQ(t->column(5).type(), ColumnType::Datetime);
    EXPECT_EQ(vexo::to_text(t->column("n").type()), "int64");

    // Cells keep integer and float apart; missing cells are null.
    EXPECT_TRUE(t->cell(0, "id").is_number_integer());
    // The cell was given as 10.0. The JSON must stay a float, and since 10 and 10.0 compare equal,
    // the kind is checked apart from the value.
    EXPECT_TRUE(t->cell(2, "x").is_number_float());
    EXPECT_EQ(t->cell(2, "x"), 10.0);
    EXPECT_TRUE(t->cell(5, "when").is_number_integer());
    EXPECT_EQ(t->cell(2, "when"), t1);
    EXPECT_EQ(t->cell(4, "name"), "\xc3\xa9");
    EXPECT_EQ(t->cell(4, "misc"), Json::array({1, 2}));
    // Pairs each column that has a gap with the row of that gap. Row 0 is filled in all of them,
    // so the two checks together catch a column that marks everything or nothing.
    for (const auto& [name, row] : std::vector<std::pair<std::string, std::size_t>>{
             {"x", 1}, {"n", 2}, {"flag", 2}, {"name", 2}, {"when", 1}, {"misc", 3}}) {
        EXPECT_TRUE(t->column(name).is_missing(row)) << name;
        EXPECT_FALSE(t->column(name).is_missing(0)) << name;
        EXPECT_TRUE(t->cell(row, name).is_null()) << name;
    }
    // In an object column a NaN counts as missing just as null does.
    EXPECT_TRUE(Column::object({kNaN}).is_missing(0));

    try {
        (void)t->column("price");
        ADD_FAILURE() << "no KeyError";
    } catch (const vexo::KeyError& e) {
        // The message is the name in single quotes. A name that itself holds a single quote is put
        // in double quotes instead, as the next case shows.
        EXPECT_STREQ(e.what(), "'price'");
    }
    try {
        (void)t->column("it's");
        ADD_FAILURE() << "no KeyError";
    } catch (const vexo::KeyError& e) {
        EXPECT_STREQ(e.what(), "\"it's\"");
    }
    // The seven columns have positions 0 to 6, and the six rows 0 to 5, so both calls here ask for
    // the first position past the end.
    EXPECT_THROW((void)t->column(7), vexo::IndexError);
    EXPECT_THROW((void)t->cell(6, "id"), vexo::IndexError);
    // A typed reader refuses a column of another type and does not convert its cells.
    EXPECT_THROW((void)t->column("id").float64_values(), vexo::TypeError);
    // Datetime cells are read through the same accessor as integers.
    EXPECT_EQ(t->column("when").int64_values()[4], t2);

    // The chain stops before build(), so the second add() is what refuses the repeated name. The
    // next check shows the same for a column of another length.
    EXPECT_THROW(vexo::TableBuilder().add("a", Column::int64({1})).add("a", Column::int64({2})),
                 vexo::ValueError);
    EXPECT_THROW(vexo::TableBuilder().add("a", Column::int64({1})).add("b", Column::int64({1, 2})),
                 vexo::ValueError);
    // A validity list that is given must have one mark for each value.
    EXPECT_THROW(Column::int64({1, 2}, {true}), vexo::ValueError);
    const auto empty = vexo::TableBuilder().build();
    EXPECT_EQ(empty->num_rows(), 0u);
    EXPECT_EQ(empty->num_columns(), 0u);
}

TEST(Table, SelectionSharesColumnData) {
    const auto t = fixture();
    const auto s = t->select({"name", "id"});
    EXPECT_EQ(s->column_names(), (std::vector<std::string>{"name", "id"}));
    EXPECT_EQ(s->num_rows(), 6u);
    // Compares addresses, not contents: a copy would hold equal cells and still fail here.
    EXPECT_EQ(s->column("id").int64_values().data(), t->column("id").int64_values().data());
    EXPECT_EQ(s->column("name").string_values().data(), t->column("name").string_values().data());
    // An unknown name and a repeated name are different errors, KeyError and ValueError.
    EXPECT_THROW((void)t->select({"id", "nope"}), vexo::KeyError);
    EXPECT_THROW((void)t->select({"id", "id"}), vexo::ValueError);

    // Dropping nothing keeps the same column data too.
    const auto same = t->drop_missing({"id"});
    // No id is missing, so all rows stay, and even a column that was not asked about must keep its
    // storage.
    EXPECT_EQ(same->column("x").float64_values().data(), t->column("x").float64_values().data());
}

TEST(Table, InferTypesFromJsonCells) {
    // The largest unsigned 64-bit number, 18446744073709551615, has no int64 form. Next to an
    // integer it forces an object column, while next to 0.5 the column becomes floats.
    const Json big = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::vector<Json> cells;
        ColumnType type;
    };
    // Nulls do not vote on the type, so a column of nulls, or of nothing, falls back to Object.
    // Integers and floats merge into Float64, but booleans do not merge with numbers, nor numbers
    // with texts.
    const std::vector<Case> cases{
        {{1, nullptr, -3}, ColumnType::Int64},    {{1, 2.5, nullptr}, ColumnType::Float64},
        {{1, kNaN}, ColumnType::Float64},         {{true, nullptr}, ColumnType::Bool},
        {{"a", nullptr}, ColumnType::String},     {{1, "a"}, ColumnType::Object},
        {{true, 1}, ColumnType::Object},          {{Json::array({1})}, ColumnType::Object},
        {{nullptr, nullptr}, ColumnType::Object}, {{}, ColumnType::Object},
        {{big, 1}, ColumnType::Object},           {{big, 0.5}, ColumnType::Float64},
    };
    for (const auto& c : cases) {
        const Column col = Column::infer(c.cells);
        EXPECT_EQ(col.type(), c.type) << Json(c.cells).dump();
        ASSERT_EQ(col.size(), c.cells.size());
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            // Whatever type is chosen, exactly the nulls and the NaN floats of the input must read
            // as missing.
            EXPECT_EQ(col.is_missing(i), c.cells[i].is_null() || (c.cells[i].is_number_float() &&
                                                                  std::isnan(c.cells[i].get<double>())))
                << Json(c.cells).dump() << " row " << i;
        }
    }
    EXPECT_TRUE(Column::infer({1, nullptr}).cell(0).is_number_integer());
    // One fraction turns the whole column to floats, so the integer 1 must come back as a float
    // cell.
    EXPECT_TRUE(Column::infer({1, 2.5}).cell(0).is_number_float());

    // The columns are the union of the keys in the order first met: a and b from the first record,
    // then c from the second. A record without a key leaves a missing cell there.
    const auto t = Table::from_records(Json::parse(R"([{"a": 1, "b": "x"}, {"b": "y", "c": 2.5}])"));
    EXPECT_EQ(t->column_names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(t->column("a").type(), ColumnType::Int64);
    EXPECT_TRUE(t->column("a").is_missing(1));
    EXPECT_EQ(t->column("b").type(), ColumnType::String);
    EXPECT_EQ(t->cell(1, "b"), "y");
    EXPECT_EQ(t->column("c").type(), ColumnType::Float64);
    EXPECT_TRUE(t->column("c").is_missing(0));
    // The input must be an array, and each of its elements an object. A lone object and an array
    // holding a number are both refused.
    EXPECT_THROW((void)Table::from_records(Json{{"a", 1}}), vexo::TypeError);
    EXPECT_THROW((void)Table::from_records(Json::array({1})), vexo::TypeError);
}

TEST(Table, DropMissing) {
    const auto t = fixture();
    // With no names given, a gap in any column drops the row: x loses row 1, n row 2 and misc row
    // 3, which leaves rows 0, 4 and 5.
    EXPECT_EQ(ids(*t->drop_missing()), (Ids{1, 5, 6}));
    EXPECT_EQ(ids(*t->drop_missing({"x", "n"})), (Ids{1, 4, 5, 6}));
    EXPECT_EQ(ids(*t->drop_missing({"misc"})), (Ids{1, 2, 3, 5, 6}));
    // An empty list is not the same as no list: no column is looked at, so no row is dropped.
    EXPECT_EQ(ids(*t->drop_missing(std::vector<std::string>{})), (Ids{1, 2, 3, 4, 5, 6}));
    const auto kept = t->drop_missing({"name"});
    // Only row 2 went, so the old row 3 is now row 2. The validity marks must move up with the
    // values, or "B" would still read as missing.
    EXPECT_EQ(kept->column("name").string_values()[2], "B");
    EXPECT_FALSE(kept->column("name").is_missing(2));
    EXPECT_FALSE(kept->column("flag").is_missing(1));
    // The gap of x in row 1 stays, because only the named column decides which rows go.
    EXPECT_TRUE(kept->column("x").is_missing(1));
    EXPECT_THROW((void)t->drop_missing({"nope"}), vexo::KeyError);
}

TEST(Table, TakeRows) {
    const auto t = fixture();
    // Rows out of order and one of them twice: take follows the list as given and neither sorts it
    // nor removes repeats.
    const Rows rows{5, 2, 2, 0};
    const auto taken = t->take(rows);
    EXPECT_EQ(taken->num_rows(), 4u);
    EXPECT_EQ(ids(*taken), (Ids{6, 3, 3, 1}));
    // Every column moves with its row, missing cells included.
    for (const auto& name : t->column_names()) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(taken->cell(i, name), t->cell(rows[i], name)) << name << " " << i;
            // Checked apart from the cell values so that the validity marks themselves are seen to
            // move with their rows.
            EXPECT_EQ(taken->column(name).is_missing(i), t->column(name).is_missing(rows[i])) << name;
        }
    }
    EXPECT_EQ(t->take(Rows{})->num_rows(), 0u);
    // One bad position refuses the whole take, although row 0 is valid.
    EXPECT_THROW((void)t->take(Rows{0, 6}), vexo::IndexError);
}

TEST(Table, LargeTakesMoveEveryCellOfEveryType) {
    // Takes of more than 131,072 rows fill blocks of rows on the
    // pool: every cell and every missing mark must still land on its row.
    const auto t = fixture();
    Rows cycle(140'000);
    // Steps backwards through the fixture: 0, 5, 4, 3, 2, 1, then 0 again. Neighbouring rows
    // differ, so a block written one row off would show.
    for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = (i * 5) % 6;
    const auto big = t->take(cycle);
    Rows back(big->num_rows());
    // Reading back to front pairs the start of the output with the end of the source, so the
    // second take gathers from rows far away from where it writes.
    for (std::size_t i = 0; i < back.size(); ++i) back[i] = back.size() - 1 - i;
    const auto reversed = big->take(back);
    for (const auto& name : t->column_names()) {
        for (std::size_t i = 0; i < cycle.size(); ++i) {
            // The fixture row behind row i after both takes. For i = 0 it is cycle[139,999], and
            // since 139,999 leaves 1 when divided by 6, that is fixture row 5.
            const std::size_t source = cycle[cycle.size() - 1 - i];
            ASSERT_EQ(big->cell(i, name), t->cell(cycle[i], name)) << name << " " << i;
            ASSERT_EQ(reversed->cell(i, name), t->cell(source, name)) << name << " " << i;
            ASSERT_EQ(reversed->column(name).is_missing(i), t->column(name).is_missing(source))
                << name << " " << i;
        }
    }
}

TEST(Table, SeededSampleKeepsRowOrder) {
    std::vector<std::int64_t> values(50);
    // The ids are ten times the row number, so a result that held row numbers instead of cells
    // would not match.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int64_t>(i) * 10;
    const auto t = vexo::TableBuilder().add("id", Column::int64(values)).build();

    std::set<Ids> seen;
    for (const std::uint64_t seed : {0u, 1u, 2u, 3u}) {
        const auto s = t->sample(8, seed);
        const Ids got = ids(*s);
        // The same size and seed must select the same rows on every call.
        EXPECT_EQ(got, ids(*t->sample(8, seed)));
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        // The rows are those Random(seed) selects in one ordered pass.
        const auto rows = vexo::Random(seed).ordered_sample(50, 8);
        Ids expected;
        for (const auto r : rows) expected.push_back(static_cast<std::int64_t>(r) * 10);
        EXPECT_EQ(got, expected);
        seen.insert(got);
    }
    // Not all four seeds may give the same rows, which would mean that the seed was ignored.
    EXPECT_GT(seen.size(), 1u);
    // Taking all 50 rows leaves nothing to choose, and since row order is kept the result is the
    // whole column unchanged.
    EXPECT_EQ(ids(*t->sample(50, 9)), values);
    EXPECT_EQ(t->sample(0, 9)->num_rows(), 0u);
    try {
        (void)t->sample(51, 9);
        ADD_FAILURE() << "no ValueError";
    } catch (const vexo::ValueError& e) {
        // The exact wording is part of the check, so a change to the message must be made here as
        // well.
        EXPECT_STREQ(e.what(), "Cannot take a larger sample than population when 'replace=False'");
    }
}

TEST(Table, FilterEqualComparesByValue) {
    const auto t = fixture();
    struct Case {
        std::string column;
        Json value;
        Ids expected;
    };
    // Numbers match across integer and float, also inside arrays and objects, so [1.0, 2] finds
    // the stored [1, 2]. Booleans, numbers and texts do not match each other, text is compared
    // with its case, and a null finds nothing even in a column that has gaps.
    const std::vector<Case> cases{
        {"x", 1.5, {1, 4}},
        {"x", 10, {3}},    // integer 10 equals 10.0
        {"x", 0, {5, 6}},  // -0.0 == 0
        {"x", "1.5", {}},
        {"x", true, {}},
        {"x", nullptr, {}},  // missing never matches
        {"n", 2.0, {2, 4}},
        {"n", 10u, {1, 6}},
        {"n", 2.5, {}},
        {"flag", true, {1, 4, 6}},
        {"flag", 1, {}},
        {"name", "a", {2, 6}},
        {"name", "A", {}},
        {"name", "", {}},  // the missing cell's storage is not a value
        {"when", t1, {3, 6}},
        {"misc", 1, {1, 2}},
        {"misc", 1.0, {1, 2}},
        {"misc", "1", {3}},
        {"misc", Json::array({1.0, 2}), {5}},
        {"misc", Json::array({2, 1}), {}},
        {"misc", Json{{"k", 1.0}}, {6}},
        {"misc", nullptr, {}},
    };
    for (const auto& c : cases) {
        // The result is read through its id column, so each expectation lists ids, not row
        // numbers.
        EXPECT_EQ(ids(*t->filter_equal(c.column, c.value)), c.expected)
            << c.column << " == " << c.value.dump();
    }
    EXPECT_THROW((void)t->filter_equal("nope", 1), vexo::KeyError);

    // No rounding between large integers and doubles.
    const std::int64_t odd = (std::int64_t{1} << 53) + 1;
    // odd is 9007199254740993, which a double cannot hold: the cast rounds it to 9007199254740992.
    // Converting the integer cell to a double before comparing would round both sides alike and
    // report a false match.
    EXPECT_EQ(Column::int64({odd}).rows_equal(static_cast<double>(odd)), Rows{});
    EXPECT_EQ(Column::int64({odd}).rows_equal(odd), Rows{0});
    // The reverse direction: the cell itself holds the rounded number, so a search for the exact
    // integer must find nothing.
    EXPECT_EQ(Column::float64({static_cast<double>(odd)}).rows_equal(odd), Rows{});
    EXPECT_EQ(Column::object({odd}).rows_equal(static_cast<double>(odd)), Rows{});
}

TEST(Table, DistinctValuesInFirstSeenOrder) {
    const auto t = fixture();
    struct Case {
        std::string column;
        std::vector<Json> values;
        Rows rows;
    };
    // A missing cell counts as one value, returned as null at the place where it was first met. In
    // x, row 3 repeats 1.5 and row 5 equals the -0.0 of row 4, which leaves rows 0, 1, 2 and 4.
    const std::vector<Case> cases{
        {"x", {1.5, nullptr, 10.0, -0.0}, {0, 1, 2, 4}},
        {"n", {10, 2, nullptr, 1}, {0, 1, 2, 4}},
        {"flag", {true, false, nullptr}, {0, 1, 2}},
        {"name", {"b", "a", nullptr, "B", "\xc3\xa9"}, {0, 1, 2, 3, 4}},
        {"when", {t0, nullptr, t1, t2}, {0, 1, 2, 4}},
        {"misc", {1, "1", nullptr, Json::array({1, 2}), Json{{"k", 1}}}, {0, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        const Column& col = t->column(c.column);
        EXPECT_EQ(col.distinct_rows(), c.rows) << c.column;
        const auto values = col.distinct();
        EXPECT_EQ(values, c.values) << c.column;
        for (std::size_t i = 0; i < values.size() && i < c.values.size(); ++i) {
            // JSON treats 1 and 1.0 as equal, so only the type shows that the first-seen cell was
            // returned, here the integer 1 of misc.
            EXPECT_EQ(values[i].type(), c.values[i].type()) << c.column << " " << i;
        }
    }
}

TEST(Table, FactorizeCodesEveryRowByItsFirstSeenValue) {
    const auto t = fixture();
    struct Case {
        std::string column;
        std::vector<std::uint32_t> codes;
        std::optional<std::uint32_t> missing;
    };
    // Missing rows share a code of their own, numbered in turn like any other. In n the gap in row
    // 2 is the third new value, so it gets code 2 and missing says 2. Without a gap, as in id,
    // missing stays empty.
    const std::vector<Case> cases{
        {"x", {0, 1, 2, 0, 3, 3}, 1},     // -0.0 and 0.0 are one value
        {"n", {0, 1, 2, 1, 3, 0}, 2},
        {"flag", {0, 1, 2, 0, 1, 0}, 2},
        {"name", {0, 1, 2, 3, 4, 1}, 2},  // "b" and "B" differ
        {"when", {0, 1, 2, 0, 3, 2}, 1},
        {"misc", {0, 0, 1, 2, 3, 4}, 2},  // 1 and 1.0 are one value, "1" another
        {"id", {0, 1, 2, 3, 4, 5}, std::nullopt},
    };
    for (const auto& c : cases) {
        const Column& col = t->column(c.column);
        const vexo::Factorized f = col.factorize();
        EXPECT_EQ(f.codes, c.codes) << c.column;
        EXPECT_EQ(f.missing, c.missing) << c.column;
        // The first row of each code and the distinct rows are the same list, since both follow
        // the order of first appearance.
        EXPECT_EQ(f.first_rows, col.distinct_rows()) << c.column;
    }
    EXPECT_TRUE(Column::string({}).factorize().codes.empty());
}

// Large columns are coded block by block on the pool: the codes must be
// those of one scan over all rows.
TEST(Table, FactorizeLargeColumnsAsOneScanWould) {
    constexpr std::size_t n = 300'000;
    vexo::Random rng(11);
    std::vector<std::string> texts(n);
    std::vector<bool> valid(n, true);
    std::vector<double> numbers(n);
    const std::vector<std::string> names = {"k", "a", "zz", "", "b", "\xc3\xa9"};
    for (std::size_t i = 0; i < n; ++i) {
        // New values keep appearing in later blocks; missing cells only late.
        const std::size_t pick = rng.below(i < 200'000 ? 3 : names.size());
        texts[i] = names[pick];
        // Past row 250,000 each "k" is marked missing, although its text stays in the vector, so a
        // reader that ignores the marks would give those rows the code of "k".
        valid[i] = !(i > 250'000 && pick == 0);
        // Every seventh row is a zero, 0.0 when the row is even and -0.0 when odd, and the two
        // must share one code. Past row 280,000 a pick of 1 becomes NaN, which is this column's
        // missing cell.
        numbers[i] = i % 7 == 0 ? (i % 2 == 0 ? 0.0 : -0.0) : (i > 280'000 && pick == 1 ? kNaN : double(pick));
    }
    for (const Column& col : {Column::string(texts, valid), Column::float64(numbers)}) {
        std::vector<std::string> seen;  // the text of each code, in first-seen order
        std::vector<std::uint32_t> want(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Builds one text for each distinct value: gaps get a marker of their own, so they
            // stay apart from the empty text, and -0.0 is folded into 0.0.
            const std::string key = col.is_missing(i) ? "<missing>" : col.text(i) == "-0.0" ? "0.0" : col.text(i);
            const auto at = std::find(seen.begin(), seen.end(), key);
            // When the key is new, find stops at the end, so the distance equals the number of
            // keys seen so far, which is the next code. It is taken before the push_back below,
            // which may move the elements and leave the iterator invalid.
            want[i] = static_cast<std::uint32_t>(at - seen.begin());
            if (at == seen.end()) seen.push_back(key);
        }
        const vexo::Factorized f = col.factorize();
        ASSERT_EQ(f.codes, want) << vexo::to_text(col.type());
        ASSERT_EQ(f.first_rows.size(), seen.size());
        for (std::size_t code = 0; code < seen.size(); ++code) {
            // The first row of a code must carry that code, and the check below then looks for it
            // in all earlier rows, where it must not occur.
            EXPECT_EQ(f.codes[f.first_rows[code]], code);
            EXPECT_TRUE(f.first_rows[code] == 0 || std::find(want.begin(), want.begin() + f.first_rows[code],
                                                             code) == want.begin() + f.first_rows[code]);
        }
        // Has to hold before the value is read on the next line. Both columns were given missing
        // cells in their later rows.
        ASSERT_TRUE(f.missing.has_value());
        EXPECT_EQ(seen[*f.missing], "<missing>");
    }
}

// A column and each row's value as a key of its own (none when missing).
struct FactorCase {
    // Shown in the failure trace, together with the size, to tell which kind of column went wrong.
    std::string name;
    Column column;
    // Two rows have equal keys exactly when their cells count as the same value. The reference
    // codes come from these keys alone, independently of how the column stores its cells.
    std::vector<std::optional<std::string>> keys;
};

// Values drawn from [0, distinct) until row `late`, from [0, 3 * distinct)
// after it, so that a third of the values are first met in late blocks;
// missing cells only after row `late_missing`, one in 50 there.
struct FactorDraws {
    // A number is drawn for missing rows as well, so the builders must look at the validity mark
    // before using it.
    std::vector<std::uint64_t> values;
    std::vector<bool> valid;
};

// For 5,000 rows and 700 distinct values, rows 0 to 2,999 draw from 0 to 699 and later rows from 0
// to 2,099. Gaps can appear only from row 4,001 on.
FactorDraws factor_draws(std::size_t n, std::size_t distinct, std::uint64_t seed) {
    vexo::Random rng(seed);
    FactorDraws out{std::vector<std::uint64_t>(n), std::vector<bool>(n, true)};
    const std::size_t late = n * 3 / 5, late_missing = n * 4 / 5;
    for (std::size_t i = 0; i < n; ++i) {
        out.values[i] = rng.below(i < late ? distinct : 3 * distinct);
        // The second draw is made only past late_missing, because the && stops early before it.
        // Swapping the two conditions would use up more random numbers and change all the data
        // after the first row.
        out.valid[i] = !(i > late_missing && rng.below(50) == 0);
    }
    return out;
}

std::vector<FactorCase> factor_cases(std::size_t n, std::size_t distinct) {
    // The seed is made from the sizes, so each size has its own data and the same data on every
    // run. All the columns below are built from this one set of draws.
    const FactorDraws draws = factor_draws(n, distinct, n + distinct);
    // The number of values that can be drawn, from 0 to values - 1. The dictionary below needs an
    // entry for each of them.
    const std::size_t values = 3 * distinct;
    std::vector<FactorCase> cases;
    // Gives no key for a missing row, so the reference walk handles the gaps of all column types
    // in the same way.
    auto key = [&](std::size_t i, const std::string& text) {
        return draws.valid[i] ? std::optional<std::string>(text) : std::nullopt;
    };
    {
        std::vector<std::string> texts(n);
        std::vector<std::optional<std::string>> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Missing rows hold the empty text, which no valid row has, since the texts of valid
            // rows begin with "t".
            texts[i] = draws.valid[i] ? "t" + std::to_string(draws.values[i]) : "";
            keys[i] = key(i, texts[i]);
        }
        cases.push_back({"texts", Column::string(texts, draws.valid), keys});
    }
    {
        // The dictionary lists its texts in another order than first seen.
        std::vector<std::string> dictionary(values);
        // With 700 distinct values this runs from "d2100" at code 0 down to "d1" at code 2,099.
        // factorize must number the texts as the rows meet them, so handing back the stored codes
        // would fail.
        for (std::size_t v = 0; v < values; ++v) dictionary[v] = "d" + std::to_string(values - v);
        std::vector<std::uint32_t> codes(n);
        std::vector<std::optional<std::string>> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            codes[i] = static_cast<std::uint32_t>(draws.values[i]);
            keys[i] = key(i, dictionary[codes[i]]);
        }
        cases.push_back({"coded texts", Column::coded_string(dictionary, codes, draws.valid), keys});
    }
    {
        std::vector<std::int64_t> ints(n);
        std::vector<std::optional<std::string>> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Shifts the range below zero: with 700 distinct values the integers run from -700 to
            // 1,399.
            ints[i] = static_cast<std::int64_t>(draws.values[i]) - static_cast<std::int64_t>(distinct);
            keys[i] = key(i, std::to_string(ints[i]));
        }
        cases.push_back({"integers", Column::int64(ints, draws.valid), keys});
    }
    {
        // Value 0 is written as 0.0 or -0.0, one value either way; 1 and 2
        // are the infinities; NaN is missing.
        constexpr double kInf = std::numeric_limits<double>::infinity();
        std::vector<double> numbers(n);
        std::vector<std::optional<std::string>> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t v = draws.values[i];
            // Row parity picks the sign of a zero. From 3 on the numbers are quarters, such as
            // 0.75 for 3, so they are finite and not all whole.
            const double x = v == 0 ? (i % 2 == 0 ? -0.0 : 0.0) : v == 1 ? kInf : v == 2 ? -kInf : 0.25 * double(v);
            numbers[i] = draws.valid[i] ? x : kNaN;
            // A zero's key is always written from 0.0, because to_string would give -0.0 a minus
            // sign and split one value into two keys. Quarters fit in the six decimals that
            // to_string prints, so different numbers get different keys.
            keys[i] = key(i, std::to_string(v == 0 ? 0.0 : x));
        }
        cases.push_back({"floats", Column::float64(numbers), keys});
    }
    {
        // Whole numbers about 0 (0 written as 0.0 or -0.0): over a short
        // span coded by their offsets, over a long one by their hashes.
        std::vector<double> numbers(n);
        std::vector<std::optional<std::string>> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = static_cast<double>(draws.values[i]) - static_cast<double>(distinct);
            // Zero comes from a draw equal to distinct, which the earlier rows cannot make, so
            // both spellings of zero are first met late.
            numbers[i] = !draws.valid[i] ? kNaN : v == 0.0 && i % 2 == 0 ? -0.0 : v;
            // v itself is not negated, so the key of a zero is the same for both signs.
            keys[i] = key(i, std::to_string(v));
        }
        cases.push_back({"whole floats", Column::float64(numbers), keys});
    }
    {
        std::vector<bool> flags(n);
        std::vector<std::optional<std::string>> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Folds all draws into two values, so together with the gaps this column has three
            // codes whatever the size.
            flags[i] = draws.values[i] % 2 == 1;
            keys[i] = key(i, flags[i] ? "true" : "false");
        }
        cases.push_back({"flags", Column::boolean(flags, draws.valid), keys});
    }
    {
        std::vector<std::int64_t> times(n);
        std::vector<std::optional<std::string>> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The times lie single nanoseconds apart near 1.6e18, where doubles are 256 apart.
            // Coding them by way of doubles would merge different times.
            times[i] = draws.valid[i] ? 1'600'000'000'000'000'000 + static_cast<std::int64_t>(draws.values[i]) : vexo::NaT;
            // The draw itself serves as the key, since adding the same start to all of them keeps
            // different values different.
            keys[i] = key(i, std::to_string(draws.values[i]));
        }
        cases.push_back({"times", Column::datetime(times), keys});
    }
    {
        // Even values are integers, written as 1 or 1.0; odd ones texts.
        std::vector<Json> cells(n);
        std::vector<std::optional<std::string>> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t v = draws.values[i];
            // Skipping leaves the default JSON null in the cell and no key, and together these
            // describe a missing row.
            if (!draws.valid[i]) continue;
            if (v % 2 == 0) {
                // Every third row writes its number as a float. Rows that drew the same number
                // must still get one code, whichever way it is written.
                cells[i] = i % 3 == 0 ? Json(double(v)) : Json(v);
                keys[i] = "n" + std::to_string(v);
            } else {
                cells[i] = std::to_string(v);
                keys[i] = "s" + std::to_string(v);
            }
        }
        cases.push_back({"objects", Column::object(cells), keys});
    }
    return cases;
}

// Codes a column in one walk over its rows, in order.
Factorized factorize_by_walk(const std::vector<std::optional<std::string>>& keys) {
    // For the keys a, none, a, b this gives codes 0, 1, 0, 2, first rows 0, 1, 3 and missing 1.
    Factorized out;
    std::unordered_map<std::string, std::uint32_t> codes;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The code a new value would get. first_rows grows by one for each new code, so its length
        // serves as the counter.
        const auto next = static_cast<std::uint32_t>(out.first_rows.size());
        std::uint32_t code = next;
        if (!keys[i]) {
            // The first gap claims the next code and later gaps reuse it, so missing cells take
            // their place in the order like any value.
            if (!out.missing) out.missing = next;
            code = *out.missing;
        } else {
            // Stores next only when the key is new. For a known key the entry stays as it is and
            // its earlier code is returned.
            code = codes.try_emplace(*keys[i], next).first->second;
        }
        // A code equal to next can only have been handed out in this round, so this row is the
        // first one with that code.
        if (code == next) out.first_rows.push_back(i);
        out.codes.push_back(code);
    }
    return out;
}

// Columns of one block and of many, with few distinct values and with many
// (each block then holding tens of thousands of its own, which the pool
// numbers again together), of every key type: the codes of one walk.
TEST(Table, FactorizeAsOneWalkOverTheRows) {
    struct Size {
        std::size_t n, distinct;
    };
    // The distinct count bounds only the early rows, and up to three times as many values can
    // appear after them. 5,000 rows with 700 thus have 2,100 possible values, and 400,000 rows
    // with 60,000 have 180,000.
    for (const Size size : {Size{5'000, 700}, Size{300'000, 300}, Size{400'000, 60'000}, Size{150'000, 50'000}}) {
        for (const FactorCase& c : factor_cases(size.n, size.distinct)) {
            SCOPED_TRACE(c.name + " of " + std::to_string(size.n) + " rows, " + std::to_string(size.distinct));
            const Factorized want = factorize_by_walk(c.keys);
            const Factorized got = c.column.factorize();
            ASSERT_TRUE(want.missing.has_value());
            // Checks the data, not the column: the draws make gaps only after four fifths of the
            // rows, and this confirms that the missing code really arises there.
            EXPECT_GT(want.first_rows[*want.missing], size.n * 4 / 5);  // first met late
            EXPECT_EQ(got.missing, want.missing);
            EXPECT_EQ(got.first_rows, want.first_rows);
            EXPECT_TRUE(got.codes == want.codes);  // (a mismatch of 400,000 codes is not printed)
            // Reports only the first row that differs, since one wrong code often shifts many
            // after it.
            for (std::size_t i = 0; i < got.codes.size() && i < want.codes.size(); ++i) {
                if (got.codes[i] != want.codes[i]) {
                    ADD_FAILURE() << "row " << i << ": code " << got.codes[i] << ", not " << want.codes[i];
                    break;
                }
            }
        }
    }
}

// A view reads what to_numeric() gives, a Float64 column's own cells in
// place; the checked view refuses what to_numeric_checked() refuses.
TEST(Table, NumericViewReadsTheNumbersOfEveryColumn) {
    const auto t = fixture();
    for (const std::string& name : t->column_names()) {
        const Column& column = t->column(name);
        const vexo::NumericView view(column);
        // The vector of converted numbers is the reference, so the view may store its cells
        // differently but must read the same.
        const std::vector<double> want = column.to_numeric();
        ASSERT_EQ(view.size(), want.size()) << name;
        for (std::size_t i = 0; i < want.size(); ++i) {
            // A missing cell reads as NaN on both sides, and NaN is not equal to itself, so that
            // pair needs its own test.
            EXPECT_TRUE(view[i] == want[i] || (std::isnan(view[i]) && std::isnan(want[i]))) << name << " row " << i;
        }
        if (column.type() == ColumnType::Float64) {
            // Equal addresses show that the view reads a float column in place, without a copy.
            EXPECT_EQ(view.values().data(), column.float64_values().data());
        }
    }
    // The view keeps its column's cells alive.
    std::optional<vexo::NumericView> kept;
    {
        // This column ends with the block, before the view is read. The view must therefore share
        // ownership of the cells instead of just pointing at them.
        const Column numbers = Column::float64({1.0, 2.5});
        kept.emplace(numbers);
    }
    EXPECT_EQ(std::vector<double>(kept->begin(), kept->end()), (std::vector<double>{1.0, 2.5}));
    // The second argument asks for the checked reading, which refuses the text "x". The line after
    // it reads the same column unchecked and gets NaN.
    EXPECT_THROW(vexo::NumericView(Column::string({"2", "x"}), true), vexo::ValueError);
    EXPECT_TRUE(std::isnan(vexo::NumericView(Column::string({"2", "x"}))[1]));
}

// Reading /proc: the resident memory of this process, in bytes.
std::size_t resident_bytes() {
    // The first two numbers in statm are the total and the resident size, both in pages, so the
    // second is multiplied by the page size.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A column of zeros as long as a large table keeps no memory, even once
// every cell is read, and reads as any Float64 column of zeros.
TEST(Table, AColumnOfZerosKeepsNoMemory) {
    constexpr std::size_t n = 20'000'000;  // 160 MB of doubles
    // Taken before the column is made, so the limit below applies only to what the column and the
    // reading of it add.
    const std::size_t before = resident_bytes();
    const Column zeros = Column::float64_zeros(n);
    ASSERT_EQ(zeros.type(), ColumnType::Float64);
    ASSERT_EQ(zeros.size(), n);
    const std::span<const double> cells = zeros.float64_values();
    // -0.0 equals 0.0, so the sign is tested as well. The scan also touches every cell, so the
    // memory check after it would notice pages that reading had brought in.
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](double v) { return v == 0.0 && !std::signbit(v); }));
    // Allows a growth of 16 MiB for whatever else the process does, about a tenth of what the
    // cells would take if they were really stored.
    EXPECT_LT(resident_bytes(), before + (std::size_t{16} << 20));
    EXPECT_FALSE(zeros.any_missing());
    EXPECT_EQ(zeros.cell(n - 1), Json(0.0));
    EXPECT_EQ(zeros.text(3), "0.0");
    // All 20,000,000 rows hold one value, so there is a single code, first met in row 0.
    const Factorized f = zeros.factorize();
    EXPECT_EQ(f.first_rows, (std::vector<std::size_t>{0}));
    // Takes rows from both ends, the last one included, so the result must read as zeros there
    // too.
    const std::vector<std::size_t> rows{5, n - 1};
    EXPECT_EQ(zeros.take(rows).float64_values()[1], 0.0);
    // A short column holds its zeros.
    const Column few = Column::float64_zeros(3);
    EXPECT_EQ(std::vector<double>(few.float64_values().begin(), few.float64_values().end()),
              (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(Column::float64_zeros(0).size(), 0u);
}

TEST(Table, AnyMissingSaysWhetherSomeCellIsMissing) {
    const auto t = fixture();
    for (const std::string& name : t->column_names()) {
        const Column& column = t->column(name);
        bool want = false;
        // The expected answer comes from asking each cell in turn, so any_missing must agree with
        // is_missing for every type.
        for (std::size_t i = 0; i < column.size(); ++i) want = want || column.is_missing(i);
        EXPECT_EQ(column.any_missing(), want) << name;
        // The rows without a missing cell have none.
        std::vector<std::size_t> present;
        for (std::size_t i = 0; i < column.size(); ++i) {
            if (!column.is_missing(i)) present.push_back(i);
        }
        // A take of filled rows must not inherit the answer of the column it came from. For a
        // column without gaps this takes every row.
        EXPECT_FALSE(column.take(present).any_missing()) << name;
    }
}

TEST(Table, GroupRowsByKey) {
    const auto t = fixture();
    // Reduces the groups to pairs of key and rows, so that one comparison checks the keys, the
    // rows and the order of the groups.
    auto summary = [](const std::vector<vexo::RowGroup>& groups) {
        std::vector<std::pair<Json, Rows>> out;
        for (const auto& g : groups) out.emplace_back(g.key, g.rows);
        return out;
    };
    using Summary = std::vector<std::pair<Json, Rows>>;
    // The row with the missing name belongs to no group by default. Passing true adds a group with
    // a null key, placed where the gap was first met and not at the end.
    EXPECT_EQ(summary(t->column("name").group_rows()),
              (Summary{{"b", {0}}, {"a", {1, 5}}, {"B", {3}}, {"\xc3\xa9", {4}}}));
    EXPECT_EQ(summary(t->column("name").group_rows(true)),
              (Summary{{"b", {0}}, {"a", {1, 5}}, {nullptr, {2}}, {"B", {3}}, {"\xc3\xa9", {4}}}));
    // The two zeros share a group, and the NaN of row 1 is left out.
    EXPECT_EQ(summary(t->column("x").group_rows()), (Summary{{1.5, {0, 3}}, {10.0, {2}}, {-0.0, {4, 5}}}));
    const auto misc = t->column("misc").group_rows();
    EXPECT_EQ(summary(misc),
              (Summary{{1, {0, 1}}, {"1", {2}}, {Json::array({1, 2}), {4}}, {Json{{"k", 1}}, {5}}}));
    EXPECT_TRUE(misc[0].key.is_number_integer());  // the first-seen cell
    // Row 1 holds NaT and is left out like any other gap. The keys are the plain nanosecond
    // counts.
    EXPECT_EQ(summary(t->column("when").group_rows()), (Summary{{t0, {0, 3}}, {t1, {2, 5}}, {t2, {4}}}));
}

TEST(Table, NumericCoercion) {
    const auto t = fixture();
    const double nan = kNaN;
    struct Case {
        std::string column;
        std::vector<double> expected;
    };
    // Booleans become 1 and 0, and times their nanosecond counts. In misc the text "1" reads as 1,
    // while the array and the object have no number and give NaN, as the gaps do.
    const std::vector<Case> cases{
        {"id", {1, 2, 3, 4, 5, 6}},
        {"x", {1.5, nan, 10, 1.5, -0.0, 0}},
        {"n", {10, 2, nan, 2, 1, 10}},
        {"flag", {1, 0, nan, 1, 0, 1}},
        {"name", {nan, nan, nan, nan, nan, nan}},
        {"when", {0, nan, static_cast<double>(t1), 0, static_cast<double>(t2), static_cast<double>(t1)}},
        {"misc", {1, 1, 1, nan, nan, nan}},
    };
    // Treats two NaNs as equal, which a comparison of the vectors would not do, and checks the
    // sizes first so that equal does not run past the shorter one.
    auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
                   return x == y || (std::isnan(x) && std::isnan(y));
               });
    };
    for (const auto& c : cases) EXPECT_TRUE(same(t->column(c.column).to_numeric(), c.expected)) << c.column;

    const auto texts =
        Column::string({"2.5", " -3 ", "1e3", "abc", "", "0x10", "inf", "x"}, {1, 1, 1, 1, 1, 1, 1, 0})
            .to_numeric();
    // Spaces around a number are allowed and an exponent is read, but "0x10" is not taken as
    // hexadecimal and gives NaN. "inf" becomes infinity, and the last "x" is NaN because its row
    // is marked missing.
    EXPECT_TRUE(same(texts, {2.5, -3, 1000, nan, nan, nan, HUGE_VAL, nan}));

    // The checked reading agrees wherever every cell is a number or missing,
    // and refuses what the plain one turns into NaN.
    for (const char* name : {"id", "x", "n", "flag", "when"}) {
        // name and misc are left out because they hold cells that the checked reading refuses.
        EXPECT_TRUE(same(t->column(name).to_numeric_checked(), t->column(name).to_numeric())) << name;
    }
    // The "x" would be refused as a value, but its row is marked missing, so it becomes NaN
    // without an error.
    EXPECT_TRUE(same(Column::string({"2.5", " -3 ", "x"}, {1, 1, 0}).to_numeric_checked(), {2.5, -3, nan}));
    EXPECT_TRUE(same(Column::object({1, true, "4", nullptr}).to_numeric_checked(), {1, 1, 4, nan}));
    struct Refused {
        Column column;
        const char* message;
        // Tells which exception is due: true for a cell whose kind cannot be a number, false for a
        // text that does not spell one.
        bool type_error;
    };
    // An empty text is refused too, unlike a missing cell. The messages quote the offending text
    // or name the kind of value, and they are compared word for word.
    const Refused refused[] = {
        {Column::string({"1", "abc"}), "this text is not a number: 'abc'", false},
        {Column::string({""}), "this text is not a number: ''", false},
        {Column::object({1, "n/a"}), "this text is not a number: 'n/a'", false},
        {Column::object({Json::array({1, 2})}), "a number was expected, not a value of type 'list'", true},
        {Column::object({Json{{"k", 1}}}), "a number was expected, not a value of type 'object'", true},
    };
    for (const Refused& r : refused) {
        try {
            (void)r.column.to_numeric_checked();
            ADD_FAILURE() << r.message;
        } catch (const vexo::TypeError& error) {
            // Each handler checks that it is the expected one, so the right message in the wrong
            // exception class still fails.
            EXPECT_TRUE(r.type_error);
            EXPECT_STREQ(error.what(), r.message);
        } catch (const vexo::ValueError& error) {
            EXPECT_FALSE(r.type_error);
            EXPECT_STREQ(error.what(), r.message);
        }
    }
}

TEST(Table, MinMaxIgnoreMissing) {
    const auto t = fixture();
    struct Case {
        std::string column;
        Json min, max;
    };
    // The smallest time is t2, which is negative, so a search that began at zero would miss it.
    // For booleans false counts as less than true.
    for (const auto& c : std::vector<Case>{
             {"id", 1, 6}, {"x", 0.0, 10.0}, {"n", 1, 10}, {"flag", false, true}, {"when", t2, t1}}) {
        const auto lo = t->column(c.column).min();
        const auto hi = t->column(c.column).max();
        ASSERT_TRUE(lo && hi) << c.column;
        EXPECT_EQ(*lo, c.min) << c.column;
        EXPECT_EQ(*hi, c.max) << c.column;
        // The extreme keeps the column's own kind: an integer equals a float of the same value in
        // JSON, so the value check alone would let a change of kind pass.
        EXPECT_EQ(lo->type(), c.min.type()) << c.column;
        EXPECT_EQ(hi->type(), c.max.type()) << c.column;
    }
    // With no value to choose from, because all cells are missing or there are none, the result is
    // empty and no exception is thrown.
    EXPECT_FALSE(Column::float64({kNaN, kNaN}).min());
    EXPECT_FALSE(Column::int64({5}, {false}).max());
    EXPECT_FALSE(Column::datetime({vexo::NaT}).min());
    EXPECT_FALSE(Column::float64({}).max());
    // Text and object columns have no minimum or maximum, and asking for one is an error, not an
    // empty result.
    EXPECT_THROW((void)t->column("name").min(), vexo::TypeError);
    EXPECT_THROW((void)t->column("misc").max(), vexo::TypeError);
}

TEST(Table, TextFormsAndStableTextSort) {
    const auto t = fixture();
    struct Case {
        std::string column;
        std::vector<std::string> texts;
        Rows sorted;
    };
    // Rows sort by the bytes of their text. In n the order is "1", "10", "10", "2", "2", "nan",
    // which is rows 4, 0, 5, 1, 3, 2. A gap sorts by the text it shows, which is "nan" for
    // numbers, "None" for flags, names and objects, and "NaT" for times, so it need not come last.
    const std::vector<Case> cases{
        {"x", {"1.5", "nan", "10.0", "1.5", "-0.0", "0.0"}, {4, 5, 0, 3, 2, 1}},
        {"n", {"10", "2", "nan", "2", "1", "10"}, {4, 0, 5, 1, 3, 2}},
        {"flag", {"True", "False", "None", "True", "False", "True"}, {1, 4, 2, 0, 3, 5}},
        {"name", {"b", "a", "None", "B", "\xc3\xa9", "a"}, {3, 2, 1, 5, 0, 4}},
        {"when",
         {"1970-01-01 00:00:00", "NaT", "1971-01-01 00:00:00", "1970-01-01 00:00:00", "1969-12-31 00:00:00",
          "1971-01-01 00:00:00"},
         {4, 0, 3, 2, 5, 1}},
        {"misc", {"1", "1.0", "1", "None", "[1, 2]", "{\"k\": 1}"}, {0, 2, 1, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        const Column& col = t->column(c.column);
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(col.text(i), c.texts[i]) << c.column << " " << i;
        EXPECT_EQ(col.sort_rows_by_text(), c.sorted) << c.column;
    }
    // Integers sort by their digits, not their value; a subset keeps its
    // own order among equal texts.
    const Column numbers = Column::int64({10, 9, 1, 100, 9});
    // The texts in order are "1", "10", "100", "9", "9", so 100 comes before 9.
    EXPECT_EQ(numbers.sort_rows_by_text(), (Rows{2, 0, 3, 1, 4}));
    // Rows 4 and 1 both read "9" and stay in the order of the list given, 4 before 1, not in
    // ascending row order.
    EXPECT_EQ(numbers.sort_rows_by_text({4, 3, 1}), (Rows{3, 4, 1}));
    EXPECT_THROW((void)numbers.sort_rows_by_text({5}), vexo::IndexError);

    // Stability on an input long enough for a non-stable sort to reorder
    // equal keys: rows with equal text stay in ascending order.
    std::vector<std::string> letters;
    // Repeats a, b, c: 7 leaves 1 when divided by 3, so the letter depends on i modulo 3. Each
    // letter is spread over some 67 rows.
    for (int i = 0; i < 200; ++i) letters.push_back(std::string(1, static_cast<char>('a' + (i * 7) % 3)));
    const Column many = Column::string(letters);
    const Rows order = many.sort_rows_by_text();
    for (std::size_t i = 1; i < order.size(); ++i) {
        const bool same_text = letters[order[i - 1]] == letters[order[i]];
        // Neighbours with equal text must have rising row numbers, and otherwise the texts
        // themselves must rise. If that holds for each pair, the whole order is sorted and stable.
        EXPECT_TRUE(same_text ? order[i - 1] < order[i] : letters[order[i - 1]] < letters[order[i]]) << i;
    }

    // As categories: numbers by value, missing and NaN last, ties in their
    // own order; any other column by text.
    EXPECT_EQ(numbers.sort_rows_by_value({0, 1, 2, 3, 4}), (Rows{2, 1, 4, 0, 3}));
    const Column reals = Column::float64({2.5, std::nan(""), -1.0, 10.0});
    EXPECT_EQ(reals.sort_rows_by_value({0, 1, 2, 3}), (Rows{2, 0, 3, 1}));
    const Column words = Column::string({"10", "9", "b"});
    // These texts look partly like numbers but are not read as such: "10" still comes before "9".
    EXPECT_EQ(words.sort_rows_by_value({0, 1, 2}), words.sort_rows_by_text({0, 1, 2}));

    const auto values = vexo::sort_by_text({10, "9", 1.0, "1", true, 1});
    // The text "1" and the integer 1 read the same and keep their order in the input, followed by
    // "1.0", "10", "9" and "True". The type checks after this are needed because 1 and 1.0 compare
    // equal.
    EXPECT_EQ(values, (std::vector<Json>{"1", 1, 1.0, 10, "9", true}));
    EXPECT_TRUE(values[0].is_string());
    EXPECT_TRUE(values[1].is_number_integer());
    EXPECT_TRUE(values[2].is_number_float());
}

TEST(Table, DatetimeText) {
    struct Case {
        std::int64_t ns;
        const char* text;
    };
    // The fraction is left out when it is zero, has six digits for whole microseconds and nine
    // otherwise, so 1,500,000 ns reads .001500. One nanosecond before 1970 must fall on the
    // previous day, which rounding towards zero would get wrong. 2000 has a 29 February and 2100
    // has none. NaT is the smallest int64, so NaT + 1 is the earliest real time.
    for (const auto& c : std::vector<Case>{
             {0, "1970-01-01 00:00:00"},
             {-1, "1969-12-31 23:59:59.999999999"},
             {1'500'000, "1970-01-01 00:00:00.001500"},
             {951'782'400'000'000'000, "2000-02-29 00:00:00"},
             {951'868'800'000'000'000 - 1'000, "2000-02-29 23:59:59.999999"},
             {4'107'542'400'000'000'000, "2100-03-01 00:00:00"},
             {vexo::NaT, "NaT"},
             {vexo::NaT + 1, "1677-09-21 00:12:43.145224193"},
             {std::numeric_limits<std::int64_t>::max(), "2262-04-11 23:47:16.854775807"},
         }) {
        EXPECT_EQ(vexo::datetime_text(c.ns), c.text) << c.ns;
    }
}


// Each type's missing cells, marked a block at a time: the marks are
// is_missing's, ORed into what the buffer held, from the block's first row.
// A String column kept as codes into a dictionary reads as the column of
// its texts through every reader, small and large (blocks on the pool),
// with missing rows, and its takes stay coded and read the same.
TEST(Table, CodedTextsReadAsTheirTexts) {
    // The empty text is an ordinary entry here, so a valid empty cell and a missing one must be
    // told apart by the marks alone. The texts are not sorted, so code order is not text order.
    const std::vector<std::string> dictionary = {"b", "a", "", "2.5", "B", "\xc3\xa9"};
    for (const std::size_t n : {std::size_t{7}, std::size_t{300'000}}) {
        SCOPED_TRACE(n);
        std::vector<std::uint32_t> codes(n);
        std::vector<std::string> texts(n);
        std::vector<bool> valid(n);
        for (std::size_t i = 0; i < n; ++i) {
            valid[i] = i % 5 != 3;
            // Missing rows carry code 0, which names "b". A reader that skipped the validity marks
            // would show "b" where nothing should be.
            codes[i] = valid[i] ? static_cast<std::uint32_t>((i * 7 + i / 3) % dictionary.size()) : 0;
            texts[i] = valid[i] ? dictionary[codes[i]] : "";
        }
        const Column coded = Column::coded_string(dictionary, codes, valid);
        const Column plain = Column::string(texts, valid);
        // Out of order, with row 1 twice and the missing row 3 among them. For seven rows this is
        // 6, 0, 3, 1, 1, 3.
        std::vector<std::size_t> rows = {n - 1, 0, 3, 1, 1, n / 2};
        // Runs every reader on both columns. A failing ASSERT_ returns from this lambda only, so
        // the comparisons after it in the test still run.
        const auto same = [](const Column& got, const Column& want) {
            ASSERT_EQ(got.type(), ColumnType::String);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t r = 0; r < want.size(); ++r) {
                ASSERT_EQ(got.is_missing(r), want.is_missing(r)) << r;
                ASSERT_EQ(got.cell(r), want.cell(r)) << r;
                ASSERT_EQ(got.text(r), want.text(r)) << r;
            }
            const Factorized a = got.factorize(), b = want.factorize();
            EXPECT_EQ(a.codes, b.codes);
            EXPECT_EQ(a.first_rows, b.first_rows);
            EXPECT_EQ(a.missing, b.missing);
            EXPECT_EQ(got.distinct(), want.distinct());
            EXPECT_EQ(got.rows_equal("a"), want.rows_equal("a"));
            // Of seven rows, 2 and 6 hold a real empty text and row 3 is missing. The plain column
            // stores "" in all three, yet only the first two may match.
            EXPECT_EQ(got.rows_equal(""), want.rows_equal(""));
            EXPECT_EQ(got.sort_rows_by_text(), want.sort_rows_by_text());
            const std::vector<double> x = got.to_numeric(), y = want.to_numeric();
            ASSERT_EQ(x.size(), y.size());
            for (std::size_t r = 0; r < x.size(); ++r) ASSERT_TRUE(x[r] == y[r] || (std::isnan(x[r]) && std::isnan(y[r])));
            const auto g = got.string_values(), w = want.string_values();
            // Compares the missing rows too, where the plain column was given "" and the coded one
            // holds the code of "b".
            EXPECT_TRUE(std::equal(g.begin(), g.end(), w.begin(), w.end()));
        };
        same(coded, plain);
        same(coded.take(rows), plain.take(rows));
        std::vector<std::size_t> all(n);
        // Takes the whole column backwards, so the large size also covers a take that is itself
        // large.
        for (std::size_t i = 0; i < n; ++i) all[i] = n - 1 - i;
        same(coded.take(all), plain.take(all));
        // Row 0 is the text "b", which is not a number, so the checked reading must refuse the
        // coded column as well.
        EXPECT_THROW((void)coded.to_numeric_checked(), vexo::ValueError);
    }
    // A valid row's code must name a text of the dictionary; a missing row's is never read.
    EXPECT_THROW(Column::coded_string({"a"}, {0, 1}), vexo::ValueError);
    // Code 9 lies outside the one-text dictionary, but its row is marked missing, so the column is
    // accepted and the row reads as any missing text.
    EXPECT_EQ(Column::coded_string({"a"}, {0, 9}, {true, false}).text(1), "None");
    EXPECT_EQ(Column::coded_string({}, {}).size(), 0u);
}

TEST(Table, MarkMissingMarksWhatIsMissingSays) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Covers both ways of being missing, by mark and by value. The text "NA" is an ordinary value
    // and must not be marked, including where the coded column names it by code 0.
    const std::vector<Column> columns = {
        Column::float64({1.0, nan, 3.0, nan, -0.0}),
        Column::int64({1, 2, 3, 4, 5}, {true, false, true, true, false}),
        Column::boolean({true, false, true, false, true}, {false, true, true, false, true}),
        Column::string({"a", "", "c", "d", "NA"}, {true, false, true, true, true}),
        Column::string({"a", "b", "c", "d", "e"}),
        Column::coded_string({"NA", "a"}, {1, 0, 0, 1, 0}, {true, false, true, true, true}),
        Column::datetime({0, vexo::NaT, 5, vexo::NaT, 7}),
        Column::object({Json(1), Json(nullptr), Json(nan), Json("x"), Json::array()}),
    };
    for (const Column& column : columns) {
        SCOPED_TRACE(std::string(vexo::to_text(column.type())));
        // Tries each starting row, up to one past the last, where the block is empty and must be
        // accepted without an error.
        for (std::size_t begin = 0; begin <= column.size(); ++begin) {
            // The buffer starts at 4 and the mark is 1, so a missing row must end at 5, which is 4
            // | 1. Overwriting the byte would leave 1, and clearing the others would leave 0 where
            // 4 belongs.
            std::vector<std::uint8_t> marks(column.size() - begin, 4);
            column.mark_missing(begin, marks, 1);
            for (std::size_t i = 0; i < marks.size(); ++i) {
                EXPECT_EQ(marks[i], column.is_missing(begin + i) ? 5 : 4) << "row " << begin + i;
            }
        }
        std::vector<std::uint8_t> past(2, 0);
        // Two marks from the last row on reach one row past the end, so the whole block is
        // refused.
        EXPECT_THROW(column.mark_missing(column.size() - 1, past, 1), vexo::IndexError);
        // Here the start itself lies beyond the end, unlike the empty block at exactly size() that
        // the loop accepts.
        EXPECT_THROW(column.mark_missing(column.size() + 1, std::span(past).first(1), 1), vexo::IndexError);
    }
}

}  // namespace
