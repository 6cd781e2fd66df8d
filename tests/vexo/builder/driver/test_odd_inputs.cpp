// Odd data across the marks: an infinite value in each plotted channel, one
// point, points on one line, and an axis without width. Each mark draws what
// it can, and the build journal says what was left out and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "example_copy.hpp"
#include "vexo/core/pagefigures.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/state.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

// An example's data file: its header and its rows of cells.
struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    [[nodiscard]] std::size_t column(const std::string& name) const {
        for (std::size_t c = 0; c < header.size(); ++c) {
            if (header[c] == name) return c;
        }
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
};

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) out.push_back(cell);
    return out;
}

Csv read_csv(const fs::path& file) {
    std::ifstream in(file);
    Csv csv;
    std::string line;
    std::getline(in, line);
    csv.header = cells_of(line);
    while (std::getline(in, line)) {
        if (!line.empty()) csv.rows.push_back(cells_of(line));
    }
    return csv;
}

void write_csv(const fs::path& file, const Csv& csv) {
    std::ofstream out(file, std::ios::trunc);
    const auto write_row = [&](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) out << (c ? "," : "") << cells[c];
        out << '\n';
    };
    write_row(csv.header);
    for (const auto& row : csv.rows) write_row(row);
}

// The examples and their data files.
struct Example {
    const char* name;
    const char* data;  // under data/
    const char* x;     // the x column
    const char* y;     // the y column
};

const Example kContourLines{"contour-lines", "terrain.csv", "x", "y"};
const Example kContourBands{"contour-bands", "terrain.csv", "x", "y"};
const Example kHeatmap{"heatmap", "field.csv", "x", "y"};
const Example kSurface{"terrain", "terrain.csv", "easting", "northing"};
const Example kArea{"rainfall", "rainfall.csv", "day", "rainfall"};
const Example kScatter{"scatter", "points.csv", "x", "y"};
const Example kLine{"timeseries", "sales.csv", "date", "value"};
const Example kScatter3d{"scatter3d", "helix.csv", "x", "y"};
const Example kLine3d{"line3d", "track.csv", "east", "north"};
const Example kBars{"bars-mean", "revenue.csv", "region", "revenue"};
const Example kHistogram{"hist-mean", "incomes.csv", "age", "income"};
const Example kBoxes{"boxes", "scores.csv", "region", "score"};
const Example kViolins{"violins", "scores.csv", "region", "score"};
const Example kCandles{"candles", "prices.csv", "day", "open"};
const Example kGeoPoints{"geo-points", "stations.csv", "longitude", "latitude"};
const Example kGeoHeatmap{"geo-heatmap", "sensors.csv", "longitude", "latitude"};
const Example kHexMap{"hex-map", "sightings.csv", "longitude", "latitude"};
const Example kPie{"pie", "sales.csv", "fruit", "sales"};
const Example kCategoryHeatmap{"heatmap-category", "samples.csv", "east", "north"};
const Example kVectors{"vector-2d", "vortices.csv", "x", "y"};

// The one figure of a workspace and the build journal's warnings and errors.
struct Built {
    Json option;
    Json warnings;
    Json errors;
    Json frames;  // the journal's frame summaries
    std::vector<std::string> notes;  // what a page says under the figure's title
};

class OddInputs : public WorkspaceTest {
protected:
    Csv data_of(const Example& example) {
        fs::remove_all(workspace_);
        copy_example_workspace(kExamples / example.name, workspace_, fs::copy_options::recursive);
        return read_csv(workspace_ / "data" / example.data);
    }

    Built build(const Example& example, const Csv& csv) {
        write_csv(workspace_ / "data" / example.data, csv);
        vexo::builder::VizLoader loader;
        vexo::State state;
        // Built as for a page, which keeps what it adds beside the figure.
        const auto page = std::make_shared<vexo::PageFigures>();
        state.set_object(vexo::PAGE_FIGURES_KEY, page);
        Built out;
        if (!vexo::builder::parse_and_load_frames(loader, workspace_ / "specifications.xml").ok) {
            ADD_FAILURE() << example.name << ": the specification did not load";
            return out;
        }
        const vexo::builder::FigureLists lists =
            vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
        const Json journal = state.get("scenejournal");
        out.warnings = journal["warnings"];
        out.errors = journal["errors"];
        out.frames = journal["frames"];
        if (lists.vizObjects.size() == 1 && std::holds_alternative<Json>(lists.vizObjects[0])) {
            out.option = std::get<Json>(lists.vizObjects[0]);
        }
        if (page->figures().size() == 1) out.notes = page->figures()[0].notes;
        return out;
    }
};

// Every number of the option is finite and of a size a figure can hold.
bool all_finite(const Json& value) {
    if (value.is_number_float()) {
        const double v = value.get<double>();
        return std::isfinite(v) && std::abs(v) < 1e300;
    }
    if (value.is_structured()) {
        for (const Json& item : value) {
            if (!all_finite(item)) return false;
        }
    }
    return true;
}

// A text of several lines as one, its line breaks read as blanks.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Whether each continuous axis of the option with set ends has a width.
bool axes_have_width(const Json& option) {
    for (const char* key : {"xAxis", "yAxis"}) {
        if (!option.contains(key)) continue;
        const Json& axis = option[key];
        if (axis.is_object() && axis.value("min", Json()).is_number() && axis.value("max", Json()).is_number() &&
            !(axis["max"].get<double>() > axis["min"].get<double>())) {
            return false;
        }
    }
    return true;
}

// Whether some series of the option (or the map layer) has something to draw.
bool draws(const Json& option) {
    if (option.contains("data")) {
        const Json& data = option["data"];
        return data.is_object() ? !data.value("features", Json::array()).empty() : !data.empty();
    }
    if (!option.contains("series")) return false;
    for (const Json& series : option["series"]) {
        if (series.contains("data") && !series["data"].empty()) return true;
    }
    return false;
}

// An infinite value in one plotted column leaves its row out, with one
// warning naming the mark, the slot and the column; the figure is the one
// of the table without that row.
TEST_F(OddInputs, AnInfiniteValueLeavesItsRowOutOfEveryMark) {
    struct Case {
        const Example* example;
        const char* column;
        const char* slot;
        const char* mark;  // as the journal names it
    };
    const Case cases[] = {
        {&kContourLines, "x", "x", "Contour 'terrain' (id 1)"},
        {&kContourLines, "y", "y", "Contour 'terrain' (id 1)"},
        {&kContourLines, "height", "color", "Contour 'terrain' (id 1)"},
        {&kContourBands, "height", "color", "Contour 'terrain' (id 1)"},
        {&kHeatmap, "x", "x", "UniGridMark 'field' (id 1)"},
        {&kHeatmap, "temperature", "color", "UniGridMark 'field' (id 1)"},
        {&kSurface, "easting", "x", "Surface 'terrain' (id 1)"},
        {&kSurface, "elevation", "z", "Surface 'terrain' (id 1)"},
        {&kSurface, "moisture", "color", "Surface 'terrain' (id 1)"},
        {&kArea, "day", "x", "Surface 'rainfall' (id 1)"},
        {&kArea, "rainfall", "y", "Surface 'rainfall' (id 1)"},
        {&kScatter, "y", "y", "PointMark 'flowers' (id 1)"},
        {&kLine, "value", "y", "LineMark 'sales' (id 1)"},
        {&kLine, "high", "upper_y", "LineMark 'sales' (id 1)"},
        {&kScatter3d, "z", "z", "PointMark 'helix' (id 1)"},
        {&kScatter3d, "energy", "color", "PointMark 'helix' (id 1)"},
        {&kLine3d, "depth", "z", "LineMark 'track' (id 1)"},
        {&kLine3d, "speed", "size", "LineMark 'track' (id 1)"},
        {&kBars, "revenue", "y", "BarMark 'revenue' (id 1)"},
        {&kBars, "margin", "color", "BarMark 'revenue' (id 1)"},
        {&kHistogram, "age", "x", "Histogram 'income by age' (id 1)"},
        {&kHistogram, "income", "y", "Histogram 'income by age' (id 1)"},
        {&kBoxes, "score", "y", "BoxViolin 'scores' (id 1)"},
        {&kViolins, "score", "y", "BoxViolin 'scores' (id 1)"},
        {&kCandles, "open", "y", "Candle 'prices' (id 1)"},
        {&kCandles, "close", "z", "Candle 'prices' (id 1)"},
        {&kCandles, "high", "high", "Candle 'prices' (id 1)"},
        {&kCandles, "low", "low", "Candle 'prices' (id 1)"},
        {&kGeoPoints, "latitude", "y", "PointMark 'stations' (id 1)"},
        {&kGeoPoints, "reading", "color", "PointMark 'stations' (id 1)"},
        {&kGeoHeatmap, "longitude", "x", "UniGridMark 'sensors' (id 1)"},
        {&kGeoHeatmap, "pm10", "color", "UniGridMark 'sensors' (id 1)"},
        {&kHexMap, "latitude", "y", "Histogram 'sightings' (id 1)"},
        {&kPie, "sales", "y", "Sector 'sales' (id 1)"},
        {&kCategoryHeatmap, "east", "x", "UniGridMark 'rocks' (id 1)"},
        {&kVectors, "u", "u", "VectorField 'vortices' (id 1)"},
        {&kVectors, "y", "y", "VectorField 'vortices' (id 1)"},
    };
    constexpr std::size_t kRow = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example->name) + " " + c.column);
        const Csv csv = data_of(*c.example);
        Csv without = csv;
        without.rows.erase(without.rows.begin() + kRow);
        const Built expected = build(*c.example, without);
        ASSERT_TRUE(draws(expected.option));
        // What the example's own data is warned of (its empty cells), and
        // the places without data between the points but that row.
        Json own = Json::array();
        for (const Json& warning : build(*c.example, csv).warnings) {
            if (warning.get<std::string>().find("triangles between the points") == std::string::npos) own.push_back(warning);
        }
        for (const Json& warning : expected.warnings) {
            if (warning.get<std::string>().find("triangles between the points") != std::string::npos) own.push_back(warning);
        }

        for (const char* infinity : {"inf", "-inf"}) {
            Csv odd = csv;
            odd.rows[kRow][csv.column(c.column)] = infinity;
            const Built built = build(*c.example, odd);
            EXPECT_EQ(built.errors, Json::array());
            Json warnings = Json::array({std::string(c.mark) + ": 1 row left out, its " + c.slot +
                                         " value (column '" + c.column + "') is not finite"});
            for (const Json& warning : own) warnings.push_back(warning);
            EXPECT_EQ(built.warnings, warnings);
            EXPECT_TRUE(all_finite(built.option));
            // A chart's page says under its title what it left out; the
            // figure itself (past a note of its own smoothing) is the
            // figure of the data without the row.
            Json option = built.option;
            Json without_row = expected.option;
            if (option.contains("series")) {
                EXPECT_NE(std::find(built.notes.begin(), built.notes.end(), warnings[0].get<std::string>()), built.notes.end())
                    << ::testing::PrintToString(built.notes);
                const std::string told = one_line(option["title"].value("subtext", std::string()));
                EXPECT_EQ(told.find(" left out"), std::string::npos) << told;
                option["title"].erase("subtext");
                without_row["title"].erase("subtext");
                option["title"].erase("subtextStyle");
                without_row["title"].erase("subtextStyle");
            }
            EXPECT_EQ(option, without_row);
        }
    }
}

// An empty cell in a number a mark draws beside its x and y (a candle's
// extremes, a band's limit, a vector's component) leaves its row out as an
// empty x or y does, and the journal says so with the column and the row;
// the figure is the one of the data without that row (a line is broken
// there instead, as where an empty y leaves its row out). Before, the row
// was drawn with the value missing and nothing said.
TEST_F(OddInputs, AnEmptyCellInANumberBesideXAndYLeavesItsRowOut) {
    struct Case {
        const Example* example;
        const char* column;
        const char* mark;
        bool as_without;  // drawn as the data without the row
    };
    const Case cases[] = {
        {&kCandles, "high", "Candle 'prices' (id 1)", true},
        {&kCandles, "low", "Candle 'prices' (id 1)", true},
        {&kLine, "high", "LineMark 'sales' (id 1)", false},
        {&kVectors, "u", "VectorField 'vortices' (id 1)", true},
    };
    constexpr std::size_t kRow = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example->name) + " " + c.column);
        const Csv csv = data_of(*c.example);
        Csv without = csv;
        without.rows.erase(without.rows.begin() + kRow);
        const Built expected = build(*c.example, without);
        ASSERT_TRUE(draws(expected.option));
        Csv odd = csv;
        odd.rows[kRow][csv.column(c.column)] = "";
        const Built built = build(*c.example, odd);
        EXPECT_EQ(built.errors, Json::array());
        const std::string said = std::string(c.mark) + ": ";
        const std::string column = "column '" + std::string(c.column) + "' on row";
        bool told = false;
        for (const Json& warning : built.warnings) {
            const std::string text = warning.get<std::string>();
            told = told || (text.rfind(said, 0) == 0 && text.find("left out for empty cells") != std::string::npos &&
                            text.find(column) != std::string::npos && text.find(" 6") != std::string::npos);
        }
        EXPECT_TRUE(told) << built.warnings.dump();
        if (!c.as_without) continue;
        Json option = built.option;
        Json without_row = expected.option;
        for (Json* one : {&option, &without_row}) {
            if (one->contains("title")) {
                (*one)["title"].erase("subtext");
                (*one)["title"].erase("subtextStyle");
            }
        }
        EXPECT_EQ(option, without_row);
    }
}

// Sets without extent: each mark gives a figure, empty where nothing can
// be drawn, and a journal warning naming the cause where it draws less
// than the data asks for; a figure left empty is an error naming the cause.
TEST_F(OddInputs, SetsWithoutExtentGiveAFigureAndSayWhy) {
    enum class Input { OnePoint, OnOneLine, OneX };
    struct Case {
        const Example* example;
        Input input;
        bool drawn;
        std::vector<std::string> warnings;  // the journal's, in order (its errors when not drawn)
    };
    const std::string one_line =
        "Contour mark: the points lie on one line, so no contour can be traced \u2014 the figure is empty";
    const std::string too_few = "Contour mark: fewer than three distinct point positions \u2014 the figure is empty";
    const std::string no_x_width =
        "Heatmap: every point has the same x value, so the x axis has no width \u2014 one cell is drawn "
        "around that value";
    const std::string no_y_width =
        "Heatmap: every point has the same y value, so the y axis has no width \u2014 one cell is drawn "
        "around that value";
    const std::string no_x_arrows =
        "Vector field: every point has the same x value, so the x axis has no width \u2014 it is widened around "
        "that value";
    const std::string no_y_arrows =
        "Vector field: every point has the same y value, so the y axis has no width \u2014 it is widened around "
        "that value";
    const std::string one_mean =
        "Surface mark: every row has the same x value, so there is no area \u2014 its mean is drawn as a point";
    const std::string no_surface =
        "Building the mark of type 'Surface' failed: Surface mark: no two neighbouring rows and columns of its "
        "grid hold values (the samples lie on one line, or are too few or too far apart), so no surface can be "
        "drawn \u2014 a larger surface.influence spreads them, or a line or point mark shows them \u2014 the mark "
        "was skipped: Surface 'terrain' (id 1).";
    const std::string line_sizes =
        "Line mark: its sizes ('Speed') are not drawn: a line chart draws each line at one width (a line drawn "
        "as a VTK tube beside a volume takes its radius from them)";
    const Case cases[] = {
        {&kContourLines, Input::OnePoint, false, {too_few}},
        {&kContourLines, Input::OnOneLine, false, {one_line}},
        {&kContourLines, Input::OneX, false, {one_line}},
        {&kContourBands, Input::OnePoint, false, {too_few}},
        {&kContourBands, Input::OnOneLine, false, {one_line}},
        {&kContourBands, Input::OneX, false, {one_line}},
        {&kHeatmap, Input::OnePoint, true, {no_x_width, no_y_width}},
        {&kHeatmap, Input::OnOneLine, true, {}},
        {&kHeatmap, Input::OneX, true, {no_x_width}},
        {&kSurface, Input::OnePoint, false, {no_surface}},
        {&kSurface, Input::OnOneLine, false, {no_surface}},
        {&kSurface, Input::OneX, false, {no_surface}},
        {&kArea, Input::OnePoint, true, {one_mean}},
        {&kArea, Input::OnOneLine, true, {}},
        {&kArea, Input::OneX, true, {one_mean}},
        {&kScatter, Input::OnePoint, true, {}},
        {&kScatter, Input::OnOneLine, true, {}},
        {&kScatter, Input::OneX, true, {}},
        {&kScatter3d, Input::OnePoint, true, {}},
        {&kScatter3d, Input::OnOneLine, true, {}},
        {&kScatter3d, Input::OneX, true, {}},
        {&kLine3d, Input::OnePoint, true, {line_sizes}},
        {&kLine3d, Input::OnOneLine, true, {line_sizes}},
        {&kLine3d, Input::OneX, true, {line_sizes}},
        {&kHistogram, Input::OnePoint, true, {}},
        {&kHistogram, Input::OnOneLine, true, {}},
        {&kHistogram, Input::OneX, true, {}},
        {&kBoxes, Input::OnePoint, true, {}},
        {&kBoxes, Input::OneX, true, {}},
        {&kCandles, Input::OnePoint, true, {}},
        {&kGeoPoints, Input::OnePoint, true, {}},
        {&kGeoPoints, Input::OnOneLine, true, {}},
        {&kGeoPoints, Input::OneX, true, {}},
        {&kGeoHeatmap, Input::OnePoint, true, {}},
        {&kGeoHeatmap, Input::OnOneLine, true, {}},
        {&kGeoHeatmap, Input::OneX, true, {}},
        {&kHexMap, Input::OnePoint, true, {}},
        {&kHexMap, Input::OnOneLine, true, {}},
        {&kHexMap, Input::OneX, true, {}},
        {&kPie, Input::OnePoint, true, {}},
        {&kCategoryHeatmap, Input::OnePoint, true, {no_x_width, no_y_width}},
        {&kCategoryHeatmap, Input::OnOneLine, true, {}},
        {&kCategoryHeatmap, Input::OneX, true, {no_x_width}},
        {&kVectors, Input::OnePoint, true, {no_x_arrows, no_y_arrows}},
        {&kVectors, Input::OnOneLine, true, {}},
        {&kVectors, Input::OneX, true, {no_x_arrows}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example->name) + " input " + std::to_string(static_cast<int>(c.input)));
        Csv csv = data_of(*c.example);
        const std::size_t x = csv.column(c.example->x);
        const std::size_t y = csv.column(c.example->y);
        csv.rows.resize(c.input == Input::OnePoint ? 1 : 20);
        for (std::size_t r = 0; r < csv.rows.size(); ++r) {
            if (c.input == Input::OnOneLine) {
                csv.rows[r][x] = std::to_string(r);
                csv.rows[r][y] = std::to_string(2 * r + 1);
            } else if (c.input == Input::OneX) {
                csv.rows[r][x] = csv.rows[0][x];
            }
        }
        const Built built = build(*c.example, csv);
        EXPECT_EQ(built.errors, c.drawn ? Json::array() : Json(c.warnings));
        // The line of points runs past the ranges the examples declare for
        // their axes: those warnings name the line's own ranges. The rows an
        // example's empty cells leave out are told apart (the scatter's data
        // has one). The rest are the case's.
        Json warnings = Json::array();
        for (const Json& warning : built.warnings) {
            const std::string text = warning.get<std::string>();
            if (text.find(" left out for empty cells: ") != std::string::npos) continue;
            if (text.rfind("Axis ", 0) != 0) {
                warnings.push_back(warning);
                continue;
            }
            EXPECT_EQ(c.input, Input::OnOneLine) << text;
            EXPECT_TRUE(text.find("run from 0 to 19, ") != std::string::npos ||
                        text.find("run from 1 to 39, ") != std::string::npos)
                << text;
        }
        EXPECT_EQ(warnings, c.drawn ? Json(c.warnings) : Json::array());
        // A figure, drawn or empty; a mark that is not drawn may leave none.
        if (!c.drawn && built.option.is_null()) continue;
        ASSERT_TRUE(built.option.is_object());
        EXPECT_EQ(draws(built.option), c.drawn);
        EXPECT_TRUE(all_finite(built.option));
        EXPECT_TRUE(axes_have_width(built.option)) << built.option["xAxis"].dump();
    }
}

// A plotted column whose values are all one number, declared so, is drawn
// as those values: not as a count of rows, nor over the row index.
TEST_F(OddInputs, AColumnOfOneValueIsDrawnAsItsValue) {
    struct Case {
        const Example* example;
        const char* column;  // every cell set to 40
        std::size_t rows;    // the rows kept (0: all)
    };
    const Case cases[] = {
        {&kBars, "revenue", 0},
        {&kHistogram, "income", 0},
        {&kScatter, "y", 1},
        {&kScatter, "x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example->name) + " " + c.column);
        Csv csv = data_of(*c.example);
        if (c.rows > 0) csv.rows.resize(c.rows);
        const std::size_t column = csv.column(c.column);
        for (auto& row : csv.rows) row[column] = "40";
        const fs::path spec = workspace_ / "specifications.xml";
        std::string text;
        {
            std::ifstream in(spec);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::regex range(std::string("(name=\"") + c.column + "\"[^>]*fieldMin=)\"[^\"]*\" fieldMax=\"[^\"]*\"");
        ASSERT_TRUE(std::regex_search(text, range));
        std::ofstream(spec, std::ios::trunc) << std::regex_replace(text, range, "$1\"40\" fieldMax=\"40\"");
        const Built built = build(*c.example, csv);
        ASSERT_TRUE(draws(built.option));
        const bool on_x = std::string(c.column) == c.example->x;
        const Json& data = built.option["series"][0]["data"];
        for (const Json& item : data) {
            const Json& value = item.is_array() ? item[on_x ? 0 : 1] : item.is_object() ? item["value"] : item;
            if (value.is_null()) continue;  // a bin without rows
            EXPECT_EQ(value.get<double>(), 40.0) << data.dump();
        }
        if (c.rows == 1) {
            const std::size_t other = csv.column(on_x ? c.example->y : c.example->x);
            EXPECT_EQ(data[0][on_x ? 1 : 0].get<double>(), std::stod(csv.rows[0][other])) << data.dump();
        }
    }
}

// A hex-WKB geometry column whose cells hold decimal digits only is read
// as text, not as numbers: every region is drawn and counted. A region
// whose geometry cannot be read is left out with a warning naming its row,
// and the insights count only the regions drawn.
TEST_F(OddInputs, AGeometryColumnOfDigitsOnlyIsDrawn) {
    const Example regions{"regions", "districts.csv", "district", "rate"};
    Csv csv = data_of(regions);
    const std::size_t geom = csv.column("geom");
    ASSERT_EQ(csv.rows.size(), 6u);
    for (const auto& row : csv.rows) {
        ASSERT_EQ(row[geom].find_first_not_of("0123456789"), std::string::npos) << "the fixture holds digits only";
    }
    struct Case {
        const char* name;
        std::string last_cell;  // of row 5
        std::size_t drawn;
        std::vector<std::string> warnings;  // their starts
    };
    const Case cases[] = {
        {"every cell readable", csv.rows[5][geom], 6, {}},
        {"one cell cut short", "0103000000", 5,
         {"Choropleth 'districts' (id 1): the geometry of region 'Fir' on data row 6 could not be read ("}},
        {"one cell missing", "", 5,
         {"Choropleth 'districts' (id 1): the geometry of region 'Fir' on data row 6 is missing \u2014 that "
          "region is left out."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Csv odd = csv;
        odd.rows[5][geom] = c.last_cell;
        const Built built = build(regions, odd);
        EXPECT_EQ(built.errors, Json::array());
        ASSERT_TRUE(built.option.is_object());
        EXPECT_EQ(built.option["data"]["features"].size(), c.drawn);
        ASSERT_EQ(built.warnings.size(), c.warnings.size()) << built.warnings.dump();
        for (std::size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_TRUE(built.warnings[i].get<std::string>().starts_with(c.warnings[i])) << built.warnings[i];
        }
        const Json coverage = built.frames[0]["data_insights"]["insights"][0];
        EXPECT_EQ(coverage["type"], "coverage");
        EXPECT_EQ(coverage["regions_with_data"], c.drawn);
        EXPECT_EQ(coverage["total_regions"], 6);
    }
}


// A region whose outline does not close its ring is named as a user finds
// it: by its name and its data row in the file (the header is not a row;
// rows left out before it for empty cells still count), with the way to
// mend it rather than GEOS's words; in WKT and in hex WKB alike.
TEST_F(OddInputs, AnUnclosedRingIsNamedByItsRegionAndDataRow) {
    const Example regions{"regions", "districts.csv", "district", "rate"};
    const Csv csv = data_of(regions);
    const std::size_t geom = csv.column("geom");
    const std::size_t rate = csv.column("rate");
    // An open square, little-endian WKB: one ring of four points, the last not the first.
    std::string open_wkb = "0103000000010000000400000";
    open_wkb += "0";
    for (const char* point : {"00000000000000000000000000000000", "0000000000000040" "0000000000000000",
                              "0000000000000040" "0000000000000040", "0000000000000000" "0000000000000040"}) {
        open_wkb += point;
    }
    for (const std::string& open : {std::string("\"POLYGON ((10 50, 11 50, 11 51, 10 51))\""), open_wkb}) {
        SCOPED_TRACE(open);
        Csv odd = csv;
        odd.rows[1][rate] = "";  // data row 2 is left out for its empty colour cell
        odd.rows[3][geom] = open;
        const Built built = build(regions, odd);
        EXPECT_EQ(built.errors, Json::array());
        EXPECT_EQ(built.option["data"]["features"].size(), 4u);
        std::vector<std::string> rings;
        for (const Json& warning : built.warnings) {
            if (warning.get<std::string>().find("ring") != std::string::npos) rings.push_back(warning);
        }
        std::string region = odd.rows[3][csv.column("district")];
        region.erase(std::remove(region.begin(), region.end(), '"'), region.end());
        EXPECT_EQ(rings, std::vector<std::string>{
                             "Choropleth 'districts' (id 1): the geometry of region '" + region +
                             "' on data row 4 has a ring that is not closed: its last point is not its first (close "
                             "the ring: repeat its first point at its end) \u2014 that region is left out."});
    }
}

// A continuous colour bound to dates keys its colours by dates, not by the
// nanoseconds the dates are held in: every continuous colour key of the
// figure formats its values as the dates were written (UTC fields, so the
// viewer's time zone does not shift them).
TEST_F(OddInputs, AColourKeyOverDatesReadsDates) {
    const Example line{"timeseries", "sales.csv", "date", "value"};
    const Csv csv = data_of(line);
    std::ifstream in(workspace_ / "specifications.xml");
    std::string spec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = spec.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        spec.replace(at, from.size(), to);
    };
    replace(R"(<colorPalette id="1" name="ECHARTS_DARK" type="QUALITATIVE")",
            R"(<colorPalette id="1" name="VIRIDIS_STD" type="SEQUENTIAL")");
    replace(R"(<colorChannel id="3" label="region" dataId="1" fieldId="3" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1")",
            R"(<colorChannel id="3" label="day" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED")");
    replace(R"(<line id="1" name="sales" x="1" y="2" z="UNDEFINED" color="3" time="UNDEFINED" size="UNDEFINED" upper_y="5" lower_y="4" smooth="UNDEFINED"/>)",
            R"(<point id="1" name="sales" x="4" y="2" z="UNDEFINED" color="3" time="UNDEFINED" shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)");
    std::ofstream(workspace_ / "specifications.xml", std::ios::trunc) << spec;

    const Built built = build(line, csv);
    EXPECT_EQ(built.errors, Json::array());
    ASSERT_TRUE(built.option.is_object());
    ASSERT_TRUE(built.option.contains("visualMap")) << built.option.dump().substr(0, 400);
    const Json keys = built.option["visualMap"].is_array() ? built.option["visualMap"]
                                                           : Json::array({built.option["visualMap"]});
    std::size_t continuous = 0;
    for (const Json& key : keys) {
        if (key.value("type", std::string("continuous")) != "continuous") continue;
        ++continuous;
        ASSERT_TRUE(key.contains("formatter")) << key.dump().substr(0, 400);
        const std::string formatter = key["formatter"];
        EXPECT_TRUE(formatter.starts_with("__JSFN__")) << formatter;
        // Nanoseconds read as the dates they were written (UTC fields).
        EXPECT_NE(formatter.find("new Date(params/1e6)"), std::string::npos) << formatter;
        EXPECT_NE(formatter.find("toISOString"), std::string::npos) << formatter;
    }
    EXPECT_GE(continuous, 1u);
}


// A chart that leaves some of its data out says so under its title on its
// page, where a reader sees it, in the words of the journal: rows with an
// empty cell, slices of a negative amount, flows that close a cycle or run
// from a node to itself. The figure a host receives stays as its module
// built it.
TEST_F(OddInputs, AChartsPageSaysUnderItsTitleWhatItLeftOut) {
    const Example sankey{"energy-sankey", "energy.csv", "parent", "id"};
    struct Case {
        const char* what;
        const Example* example;
        std::vector<std::vector<std::string>> rows;  // added to the data
        std::size_t row;                             // a row whose cell is set, with its column and text
        const char* column;
        const char* cell;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"a row with an empty cell", &kScatter, {}, 2, "y", "",
         {"PointMark 'flowers' (id 1): 2 rows are left out for empty cells: column 'y' on rows 3, 17"}},
        {"a slice of a negative amount", &kPie, {}, 1, "sales", "-45",
         {"Sector 'sales' (id 1): 1 slice is left out of the figure and its legend"}},
        {"a flow to itself and one that closes a cycle", &sankey,
         {{"Heating", "Heating", "5"}, {"Heating", "Gas", "4"}}, 0, "value", "42",
         {"Flow mark: the flow from 'Heating' to itself is left out",
          "Flow mark: the flow from 'Heating' to 'Gas' closes a cycle and is left out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Csv csv = data_of(*c.example);
        csv.rows[c.row][csv.column(c.column)] = c.cell;
        for (const auto& row : c.rows) csv.rows.push_back(row);
        const Built built = build(*c.example, csv);
        ASSERT_TRUE(built.option.is_object());
        // The page says it; the figure a host receives is as its module
        // built it (its subtitle its own).
        EXPECT_FALSE(built.option["title"].contains("subtext")) << built.option["title"].dump();
        std::string told;
        for (const std::string& note : built.notes) told += note + "\n";
        for (const std::string& note : c.told) {
            EXPECT_NE(told.find(note), std::string::npos) << told;
            const bool journalled = std::any_of(built.warnings.begin(), built.warnings.end(), [&](const Json& w) {
                return w.is_string() && w.get<std::string>().find(note) != std::string::npos;
            });
            EXPECT_TRUE(journalled) << built.warnings.dump();
        }
    }
}

}  // namespace
