// The figure matrix: every mark kind that draws on a page, over a table of
// data shapes, written the way vexo-render --out writes it (a workspace of
// CSV files, loomwright.xml and specifications.xml, built with its history
// and written into an output folder), run in a time zone that is not UTC.
// Each figure is read back from its page (the option or the deck the page
// draws) and from the build journal, and checked against what the data say:
//   - a mark is drawn, or it is not and the error names its cause (and the
//     page lists it as not drawn);
//   - the axes and the drawn values hold the data's extent, a lattice is
//     drawn as its own columns by rows, bars stand on zero over their own
//     categories;
//   - date-times read as written (UTC epoch of the written wall time, on
//     an axis that reads them as UTC);
//   - no row is left out without a journal word, every row kept is drawn,
//     and a line breaks where rows were left out;
//   - a surface over points reaches their lowest and highest values, and
//     the plot keeps its room on the page whatever the values' magnitudes;
//   - categories never share a colour, on any palette and for any count,
//     and a palette extended past its own colours is said in the journal;
//   - each legend swatch is its series' own colour, in every theme;
//   - colour keys speak in the data's units, and every value axis labels
//     its numbers alike (years without a thousands separator);
//   - what a chart left out of its data is said under its title, and a
//     scatter's axes leave room around its points, over timesteps too;
//   - a map's first view holds every place, across the date line and near
//     the poles, and a heat layer's key and fade agree;
//   - a network's connected part fills the view, and a figure of several
//     timesteps names the one it shows;
//   - several marks in one document: marks that share no axis stand in
//     panels apart, marks over one categorical x share one axis of one
//     order (each value on its own category), and what a mark left out is
//     said in its own panel.
//   - a 3D line is a path through its rows in their order;
//   - a VTK scene, read from its VTK objects: a volume's opacity rises over
//     its values, its cube axes read the image's own coordinates, spheres
//     are sized in proportion to their values with the smallest in sight,
//     and each colour bar is titled by its channel and stands out from the
//     scene's background at both ends.
// One table of cases; each invariant is one function applied to every case
// (the VTK scenes: a table and invariants of their own).
// With VEXO_MATRIX_KEEP=DIR each case's workspace is also written to
// DIR/<case name>, for a person to render and look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vtkCubeAxesActor.h>
#include <vtkDataArray.h>
#include <vtkGlyph3D.h>
#include <vtkMapper.h>
#include <vtkMatrix4x4.h>
#include <vtkPiecewiseFunction.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkScalarsToColors.h>
#include <vtkStringArray.h>
#include <vtkTransform.h>
#include <vtkVolumeProperty.h>

#include "page_payload.hpp"
#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/palettes/presets.hpp"
#include "volume_boxes.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ------------------------------------------------------------ data shapes

// One column of a data set: its cells as the CSV holds them (an empty text
// is an empty cell) and the type the pipeline declares.
struct Col {
    std::string name;
    std::string type;  // FLOAT, INTEGER, STRING or DATETIME
    std::vector<std::string> cells;
    bool discrete = false;
    bool undeclared = false;  // its field declares no range (no fieldMin, fieldMax)
};

struct DataSet {
    std::string name;
    std::vector<Col> cols;
    const Col& col(const std::string& wanted) const {
        for (const Col& c : cols) {
            if (c.name == wanted) return c;
        }
        throw std::out_of_range("no column " + wanted + " in " + name);
    }
    std::size_t rows() const { return cols.empty() ? 0 : cols.front().cells.size(); }
};

std::string number(double v) { return fmt::format("{}", v); }

// Epoch milliseconds of an ISO date-time written without a zone, read as
// the UTC wall time it names.
std::int64_t written_ms(const std::string& text) {
    std::tm tm{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) < 3) {
        throw std::invalid_argument("not a date: " + text);
    }
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

std::string two(int v) { return fmt::format("{:02d}", v); }

// The values of z = sin x · cos y on an nx × ny lattice, written x-outer
// (every y of the first x, then the next x), as a grid is often written.
DataSet lattice(int nx, int ny) {
    DataSet d{"grid", {{"x", "FLOAT", {}}, {"y", "FLOAT", {}}, {"z", "FLOAT", {}}}};
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            const double x = 0.5 * i, y = 0.25 * j - 1.0;
            d.cols[0].cells.push_back(number(x));
            d.cols[1].cells.push_back(number(y));
            d.cols[2].cells.push_back(number(std::round(std::sin(x) * std::cos(y) * 1e4) / 1e4));
        }
    }
    return d;
}

// Points scattered at random (a fixed seed) over [-6, 6]², z = cos(1.5 r) · e^(−r/4).
DataSet scattered(int n) {
    DataSet d{"cloud", {{"x", "FLOAT", {}}, {"y", "FLOAT", {}}, {"z", "FLOAT", {}}}};
    std::uint64_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53);
    };
    for (int i = 0; i < n; ++i) {
        const double x = std::round((next() * 12 - 6) * 1e4) / 1e4, y = std::round((next() * 12 - 6) * 1e4) / 1e4;
        const double r = std::hypot(x, y);
        d.cols[0].cells.push_back(number(x));
        d.cols[1].cells.push_back(number(y));
        d.cols[2].cells.push_back(number(std::round(std::cos(1.5 * r) * std::exp(-r / 4) * 1e4) / 1e4));
    }
    return d;
}

// Points on one straight line (x = i, y = 2i + 1), z rising with them.
DataSet on_a_line(int n) {
    DataSet d{"line", {{"x", "FLOAT", {}}, {"y", "FLOAT", {}}, {"z", "FLOAT", {}}}};
    for (int i = 0; i < n; ++i) {
        d.cols[0].cells.push_back(number(i));
        d.cols[1].cells.push_back(number(2 * i + 1));
        d.cols[2].cells.push_back(number(0.5 * i));
    }
    return d;
}

DataSet one_point() {
    return {"one", {{"x", "FLOAT", {"2.5"}}, {"y", "FLOAT", {"-3"}}, {"z", "FLOAT", {"7"}}}};
}

// k categories of three rows each, as texts ("group 01") or as numbers
// (store numbers 101, 102, ...), with values around 10 (below zero with
// `negative`).
DataSet categories(int k, bool text, bool negative = false, bool discrete = true) {
    DataSet d{"groups", {{"c", text ? "STRING" : "INTEGER", {}, discrete}, {"v", "FLOAT", {}}}};
    for (int i = 0; i < k; ++i) {
        for (int r = 0; r < 3; ++r) {
            d.cols[0].cells.push_back(text ? "group " + two(i + 1) : std::to_string(101 + i));
            const double v = 10 + i + 0.5 * r;
            d.cols[1].cells.push_back(number(negative ? -v : v));
        }
    }
    return d;
}

// k categories ("group 01" ...) of `per` rows each, at x = 0, 1, ...:
// rows for marks coloured by their category (one series, slice or point
// colour per category).
DataSet coloured_groups(int k, int per = 3) {
    DataSet d{"coloured", {{"c", "STRING", {}, true}, {"x", "FLOAT", {}}, {"v", "FLOAT", {}}}};
    for (int i = 0; i < k; ++i) {
        for (int r = 0; r < per; ++r) {
            d.cols[0].cells.push_back("group " + two(i + 1));
            d.cols[1].cells.push_back(number(r));
            d.cols[2].cells.push_back(number(10 + i + 0.5 * r + 0.25 * ((r * 7 + i) % 3)));
        }
    }
    return d;
}

// Daily temperatures of four towns in two seasons: boxes grouped by town,
// coloured by season.
DataSet seasons() {
    DataSet d{"seasons", {{"town", "STRING", {}, true}, {"season", "STRING", {}, true}, {"t", "FLOAT", {}}}};
    const char* towns[] = {"Bergen", "Lyon", "Porto", "Graz"};
    for (int i = 0; i < 4; ++i) {
        for (int s = 0; s < 2; ++s) {
            for (int r = 0; r < 6; ++r) {
                d.cols[0].cells.push_back(towns[i]);
                d.cols[1].cells.push_back(s == 0 ? "Summer" : "Winter");
                d.cols[2].cells.push_back(number((s == 0 ? 18 : 2) + i + 1.5 * r - 0.5 * (r % 2)));
            }
        }
    }
    return d;
}

// Readings of the years 2014 to 2023 (a year column of integers).
DataSet years() {
    DataSet d{"years", {{"year", "INTEGER", {}}, {"v", "FLOAT", {}}, {"w", "FLOAT", {}}}};
    for (int y = 2014; y <= 2023; ++y) {
        d.cols[0].cells.push_back(std::to_string(y));
        d.cols[1].cells.push_back(number(3 + (y % 4)));
        d.cols[2].cells.push_back(number(40 - (y % 5)));
    }
    return d;
}

// Flows of one ton from a source down a chain, with a flow back up the
// chain (a cycle) and one from a node into itself.
DataSet flows_with_a_cycle() {
    return {"cyclic", {{"parent", "STRING", {"mine", "mill", "port", "port", "mill"}, true},
                       {"id", "STRING", {"mill", "port", "ship", "mill", "mill"}, true},
                       {"value", "FLOAT", {"40", "35", "30", "5", "2"}}}};
}

// Slices of which one is below zero and one is zero.
DataSet slices_with_a_negative() {
    return {"slices", {{"c", "STRING", {"oak", "ash", "elm", "yew"}, true}, {"v", "FLOAT", {"12", "-3", "0", "7"}}}};
}

// Hourly readings of one trading day, 09:00 to 16:00, written without a zone.
DataSet hours() {
    DataSet d{"hours", {{"t", "DATETIME", {}}, {"v", "FLOAT", {}}}};
    for (int h = 9; h <= 16; ++h) {
        d.cols[0].cells.push_back("2024-03-01T" + two(h) + ":00:00");
        d.cols[1].cells.push_back(number(100 + h));
    }
    return d;
}

// Daily prices of March 2024 (open, close, high, low).
DataSet days(int n = 12) {
    DataSet d{"days", {{"t", "DATETIME", {}}, {"open", "FLOAT", {}}, {"close", "FLOAT", {}},
                       {"high", "FLOAT", {}}, {"low", "FLOAT", {}}}};
    for (int i = 0; i < n; ++i) {
        const double open = 100 + 3 * std::sin(i), close = open + ((i % 2) != 0 ? 1.5 : -1.0);
        d.cols[0].cells.push_back("2024-03-" + two(i + 1));
        d.cols[1].cells.push_back(number(open));
        d.cols[2].cells.push_back(number(close));
        d.cols[3].cells.push_back(number(std::max(open, close) + 1));
        d.cols[4].cells.push_back(number(std::min(open, close) - 1));
    }
    return d;
}

// Sales of the first of each month of 2023 (or of January of the years
// from 2014 on, with `yearly`), written without a zone.
DataSet firsts(bool yearly = false) {
    DataSet d{"firsts", {{"t", "DATETIME", {}}, {"v", "FLOAT", {}}}};
    for (int i = 0; i < 12; ++i) {
        d.cols[0].cells.push_back(yearly ? fmt::format("{}-01-01", 2014 + i) : "2023-" + two(i + 1) + "-01");
        d.cols[1].cells.push_back(number(100 + (i * 7) % 30));
    }
    return d;
}

// Values from 1e-300 to 1e308 (x the row's number), with a negative one.
DataSet magnitudes() {
    DataSet d{"sizes", {{"x", "FLOAT", {}}, {"y", "FLOAT", {}}, {"z", "FLOAT", {}}}};
    const double ys[] = {1e-300, 1e-100, 1, 1e12, 123456789012.0, 1e200, 1e308, -1e150};
    for (std::size_t i = 0; i < std::size(ys); ++i) {
        d.cols[0].cells.push_back(number(static_cast<double>(i)));
        d.cols[1].cells.push_back(number(ys[i]));
        d.cols[2].cells.push_back(number(static_cast<double>(i % 3)));
    }
    return d;
}

// 100 days whose value cells 51 to 60 are empty.
DataSet holes() {
    DataSet d{"daily", {{"day", "FLOAT", {}}, {"v", "FLOAT", {}}, {"w", "FLOAT", {}}}};
    for (int i = 1; i <= 100; ++i) {
        d.cols[0].cells.push_back(number(i));
        const bool hole = i >= 51 && i <= 60;
        d.cols[1].cells.push_back(hole ? "" : number(std::sin(i / 8.0) * 10));
        d.cols[2].cells.push_back(hole ? "" : number(std::cos(i / 8.0) * 10));
    }
    return d;
}

// The data set with the field of column `name` declaring no range.
DataSet undeclared(DataSet d, const std::string& name) {
    for (Col& col : d.cols) col.undeclared = col.undeclared || col.name == name;
    return d;
}

// The data set with the cell of column `name` in row `row` empty.
DataSet emptied(DataSet d, const std::string& name, std::size_t row) {
    for (Col& col : d.cols) {
        if (col.name == name) col.cells.at(row).clear();
    }
    return d;
}

// A population table: 19 age groups (0, 5, ..., 90) for each of 3 years.
DataSet population() {
    DataSet d{"people", {{"age", "INTEGER", {}}, {"count", "FLOAT", {}}, {"year", "INTEGER", {}}}};
    for (int year = 2000; year <= 2002; ++year) {
        for (int age = 0; age <= 90; age += 5) {
            d.cols[0].cells.push_back(std::to_string(age));
            d.cols[1].cells.push_back(number(5259 + 100 * (90 - age) + 10 * (year - 2000)));
            d.cols[2].cells.push_back(std::to_string(year));
        }
    }
    return d;
}

// A hierarchy: k units under one root, each of one value.
DataSet tree(int k) {
    DataSet d{"units", {{"id", "STRING", {"all"}, true}, {"parent", "STRING", {""}, true}, {"value", "FLOAT", {""}}}};
    for (int i = 0; i < k; ++i) {
        d.cols[0].cells.push_back("unit " + two(i + 1));
        d.cols[1].cells.push_back("all");
        d.cols[2].cells.push_back(number(10 + i));
    }
    return d;
}

// k flows from sources into one sink (the names a flow reads).
DataSet flows(int k) {
    DataSet d{"flows", {{"parent", "STRING", {}, true}, {"id", "STRING", {}, true}, {"value", "FLOAT", {}}}};
    for (int i = 0; i < k; ++i) {
        d.cols[0].cells.push_back("source " + two(i + 1));
        d.cols[1].cells.push_back("sink");
        d.cols[2].cells.push_back(number(5 + i));
    }
    return d;
}

// A ring of n towns: links from each to the next, and the towns themselves.
std::vector<DataSet> ring(int n) {
    DataSet links{"links", {{"source_node_id", "INTEGER", {}}, {"target_node_id", "INTEGER", {}}, {"weight", "INTEGER", {}}}};
    DataSet nodes{"nodes", {{"node_id", "INTEGER", {}}, {"rank", "INTEGER", {}}, {"properties", "STRING", {}}}};
    for (int i = 0; i < n; ++i) {
        links.cols[0].cells.push_back(std::to_string(i));
        links.cols[1].cells.push_back(std::to_string((i + 1) % n));
        links.cols[2].cells.push_back(std::to_string(1 + i % 3));
        nodes.cols[0].cells.push_back(std::to_string(i));
        nodes.cols[1].cells.push_back(std::to_string(1 + i % 4));
        nodes.cols[2].cells.push_back(R"({"label": "town )" + std::to_string(i) + R"("})");
    }
    return {links, nodes};
}

// k square districts side by side, as WKT polygons.
DataSet districts(int k) {
    DataSet d{"districts", {{"district", "STRING", {}, true}, {"rate", "FLOAT", {}}, {"geom", "STRING", {}}}};
    for (int i = 0; i < k; ++i) {
        const double west = 10 + 0.25 * i, east = west + 0.25;
        d.cols[0].cells.push_back("district " + two(i + 1));
        d.cols[1].cells.push_back(number(3.5 * (i + 1)));
        d.cols[2].cells.push_back(fmt::format("POLYGON(({0} 50, {1} 50, {1} 50.25, {0} 50.25, {0} 50))", west, east));
    }
    return d;
}

// n places over Europe (longitude, latitude) with a reading; the readings
// of places 11 to 15 are empty with `hole`.
DataSet places(int n, bool hole = false) {
    DataSet d = scattered(n);
    d.name = "places";
    d.cols[0].name = "longitude";
    d.cols[1].name = "latitude";
    d.cols[2].name = "reading";
    for (int i = 0; i < n; ++i) {
        d.cols[0].cells[i] = number(std::stod(d.cols[0].cells[i]) + 8);
        d.cols[1].cells[i] = number(std::stod(d.cols[1].cells[i]) / 2 + 50);
        if (hole && i >= 10 && i < 15) d.cols[2].cells[i] = "";
    }
    return d;
}

// A rotating field (u, v) = (-y, x) on an nx × ny lattice.
DataSet rotation(int nx, int ny) {
    DataSet d = lattice(nx, ny);
    d.name = "field";
    d.cols[2] = {"u", "FLOAT", {}};
    d.cols.push_back({"v", "FLOAT", {}});
    for (std::size_t r = 0; r < d.cols[0].cells.size(); ++r) {
        d.cols[2].cells.push_back(number(-std::stod(d.cols[1].cells[r])));
        d.cols[3].cells.push_back(d.cols[0].cells[r]);
    }
    return d;
}

// The data set with a column t of hours from 09:00 on, one a row (at most 15 rows).
DataSet timed(DataSet d) {
    Col t{"t", "DATETIME", {}};
    for (std::size_t r = 0; r < d.rows(); ++r) t.cells.push_back("2024-03-01T" + two(9 + static_cast<int>(r)) + ":00:00");
    d.cols.push_back(std::move(t));
    return d;
}

// Two data sets: x from the first, y from the second.
std::vector<DataSet> two_sets(int first, int second) {
    DataSet a{"left", {{"x", "FLOAT", {}}}}, b{"right", {{"y", "FLOAT", {}}}};
    for (int i = 0; i < first; ++i) a.cols[0].cells.push_back(number(i));
    for (int i = 0; i < second; ++i) b.cols[0].cells.push_back(number(10 * i + 1));
    return {a, b};
}

// Rain and temperature of the twelve months of one year (one row a
// month, written in the calendar's order), with the season of each; the
// temperature of one month is missing with `hole`.
DataSet months(bool hole = false) {
    const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const double rain[] = {78, 52, 61, 40, 55, 48, 30, 85, 66, 72, 98, 81};
    const double temp[] = {1.5, 2.8, 6.1, 9.9, 14.2, 17.6, 19.8, 19.1, 15.3, 10.4, 5.6, 2.4};
    const char* seasons[] = {"Winter", "Winter", "Spring", "Spring", "Spring", "Summer",
                             "Summer", "Summer", "Autumn", "Autumn", "Autumn", "Winter"};
    DataSet d{"weather", {{"month", "STRING", {}, true}, {"rain", "FLOAT", {}}, {"temp", "FLOAT", {}},
                          {"season", "STRING", {}, true}}};
    for (int i = 0; i < 12; ++i) {
        d.cols[0].cells.push_back(names[i]);
        d.cols[1].cells.push_back(number(rain[i]));
        d.cols[2].cells.push_back(hole && i == 4 ? std::string() : number(temp[i]));
        d.cols[3].cells.push_back(seasons[i]);
    }
    return d;
}

// A helix of `turns` turns in n rows (x = cos, y = sin, z rising): a path
// that goes back and forth along x. The cells of rows [hole_from, hole_to)
// are empty in z.
DataSet helix(int n, double turns, int hole_from = 0, int hole_to = 0) {
    DataSet d{"helix", {{"x", "FLOAT", {}}, {"y", "FLOAT", {}}, {"z", "FLOAT", {}}}};
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * turns * i / (n - 1);
        d.cols[0].cells.push_back(number(std::round(std::cos(t) * 1e6) / 1e6));
        d.cols[1].cells.push_back(number(std::round(std::sin(t) * 1e6) / 1e6));
        d.cols[2].cells.push_back(i >= hole_from && i < hole_to ? "" : number(std::round(t * 1e6) / 1e6));
    }
    return d;
}

// Two orbits written in turns, a row of one and a row of the other (as a
// table of tracks by time is written): "inner" and "outer", each going
// round twice; rows 40 to 45 of the outer one have no z.
DataSet two_orbits() {
    DataSet d{"orbits", {{"c", "STRING", {}, true}, {"x", "FLOAT", {}}, {"y", "FLOAT", {}}, {"z", "FLOAT", {}}}};
    for (int i = 0; i < 60; ++i) {
        for (int k = 0; k < 2; ++k) {
            const double r = k == 0 ? 1 : 3, t = 4 * M_PI * i / 59;
            d.cols[0].cells.push_back(k == 0 ? "inner" : "outer");
            d.cols[1].cells.push_back(number(std::round(r * std::cos(t + k) * 1e6) / 1e6));
            d.cols[2].cells.push_back(number(std::round(r * std::sin(t + k) * 1e6) / 1e6));
            d.cols[3].cells.push_back(k == 1 && i >= 40 && i < 46 ? "" : number(0.1 * i + k));
        }
    }
    return d;
}

// A figure eight of 120 rows (x = sin t, y = sin 2t / 2): every x but the
// two ends is written twice, with y of opposite signs.
DataSet figure_eight() {
    DataSet d{"eight", {{"x", "FLOAT", {}}, {"y", "FLOAT", {}}}};
    for (int i = 0; i < 120; ++i) {
        const double t = 2 * M_PI * i / 120;
        d.cols[0].cells.push_back(number(std::round(std::sin(t) * 1e6) / 1e6 + 0.0));
        d.cols[1].cells.push_back(number(std::round(std::sin(2 * t) / 2 * 1e6) / 1e6 + 0.0));
    }
    return d;
}

// ------------------------------------------------------------ mark kinds

// How the page draws a mark kind, as far as the invariants need it.
enum class Draws {
    Rows,     // a drawn item per row: the series values are the rows' values
    Bars,     // bars of categories, standing on zero
    Lattice,  // a lattice of cells (surface, heat map)
    Other,    // computed or laid out (box, histogram, pie, contour, ...)
};

struct Kind {
    std::string element;
    std::string coordinates = "CARTESIAN";
    Draws draws = Draws::Rows;
    std::string attributes = {};         // extra attributes of the mark element
    std::vector<std::string> series = {};  // the series types (deck layers) that draw the rows
    bool keeps_blank_rows = false;         // a row with an empty cell is kept (and the journal says how)
};

// A slot of the mark bound to a column: "x" -> "x", or "y" -> "right.y"
// for a column of another data set.
using Slots = std::vector<std::pair<std::string, std::string>>;

struct Case {
    std::string name;
    Kind kind;
    std::vector<DataSet> data;
    Slots slots;
    std::vector<std::string> error = {};     // texts the error names when the mark is not drawn
    std::vector<std::string> warnings = {};  // texts a journal warning holds
    const char* page = "figure.html";
    std::string palette = "TABLEAU_20";  // the qualitative palette of a colour channel over categories
    std::string theme = {};              // --theme of the run; empty: the default
    // Further marks of the same document, each of a kind, named, over the
    // same data sets; and the panels the page lays them out in.
    struct Mark {
        std::string name;
        Kind kind;
        Slots slots;
    };
    std::vector<Mark> also = {};
    std::size_t panels = 1;
};

// The case coloured by another qualitative palette (THEME_AUTO_QUALITATIVE:
// the theme's own) in a theme.
Case in_palette(Case c, std::string palette, std::string theme = {}) {
    c.palette = std::move(palette);
    c.theme = std::move(theme);
    return c;
}

const Kind kPoint{"point", "CARTESIAN", Draws::Rows, "", {"scatter", "scatter3D"}};
const Kind kLine{"line", "CARTESIAN", Draws::Rows, "", {"line", "line3D"}};
const Kind kBar{"bar", "CARTESIAN", Draws::Bars};
const Kind kBox{"box", "CARTESIAN", Draws::Other, R"( violin="false" horizontal="false")"};
const Kind kViolin{"box", "CARTESIAN", Draws::Other, R"( violin="true" horizontal="false")"};
const Kind kHistogram{"histogram", "CARTESIAN", Draws::Other, R"( bins="10")"};
const Kind kPie{"sector", "POLAR", Draws::Other, R"( donut="false")"};
const Kind kCandle{"candle", "CARTESIAN", Draws::Rows, "", {"candlestick"}};
const Kind kHeatmap{"unigrid", "CARTESIAN", Draws::Lattice, "", {"custom"}};
const Kind kContour{"contour", "CARTESIAN", Draws::Other, R"( fill="LINES")"};
const Kind kSurface{"surface", "CARTESIAN", Draws::Lattice, "", {"surface"}};
const Kind kArea{"surface", "CARTESIAN", Draws::Other, "", {"line"}};  // without z: the area under a curve through the rows
const Kind kParallel{"parallel", "CARTESIAN", Draws::Other};
const Kind kCards{"text", "CARTESIAN", Draws::Other};
const Kind kMapPoints{"point", "GEO", Draws::Rows, "", {"ScatterplotLayer"}};
const Kind kHexMap{"histogram", "GEO", Draws::Other, R"( bins="10")"};
const Kind kMapGrid{"unigrid", "GEO", Draws::Other};
const Kind kRegions{"choropleth", "GEO", Draws::Other};
const Kind kTreemap{"partition", "CARTESIAN", Draws::Other, "", {}, true};
const Kind kSunburst{"partition", "POLAR", Draws::Other, "", {}, true};
const Kind kSankey{"flow", "CARTESIAN", Draws::Other};
const Kind kNetwork{"node", "CARTESIAN", Draws::Other, R"( is3D="false")"};
const Kind kArrows{"vector", "CARTESIAN", Draws::Other, R"( use_arrows="true" use_streamlines="true")"};

// ------------------------------------------------------------ the workspace

// A CSV cell, quoted when it holds a separator, a quote or a line break.
std::string csv_cell(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char ch : text) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

std::string xml_text(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

std::pair<const DataSet*, const Col*> bound(const Case& c, const std::string& ref);

// The column bound to a slot, if the slot is bound.
const Col* slot_column(const Case& c, const std::string& slot) {
    for (const auto& [name, ref] : c.slots) {
        if (name == slot) return bound(c, ref).second;
    }
    return nullptr;
}

std::pair<const DataSet*, const Col*> bound(const Case& c, const std::string& ref) {
    const std::size_t dot = ref.find('.');
    if (dot == std::string::npos) return {&c.data.front(), &c.data.front().col(ref)};
    for (const DataSet& d : c.data) {
        if (d.name == ref.substr(0, dot)) return {&d, &d.col(ref.substr(dot + 1))};
    }
    throw std::out_of_range("no data set for " + ref);
}

// The declared range of a column: its finite values, a text's categories
// 0 to k - 1, a date's first and last millisecond.
std::pair<std::string, std::string> declared_range(const Col& col) {
    if (col.type == "STRING") {
        const std::set<std::string> distinct(col.cells.begin(), col.cells.end());
        return {"0", std::to_string(std::max<std::size_t>(distinct.size(), 1) - 1)};
    }
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const std::string& cell : col.cells) {
        if (cell.empty()) continue;
        const double v = col.type == "DATETIME" ? static_cast<double>(written_ms(cell)) : std::stod(cell);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (lo > hi) return {"0", "0"};
    return {number(lo), number(hi)};
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The workspace of a case: a CSV file and a pipeline input per data set,
// and a specification of one mark whose slots name a channel each.
void write_workspace(const Case& c, const fs::path& ws) {
    std::string inputs, datas, numeric, colour, shape;
    std::map<std::string, int> field_ids;
    int set_id = 0, field_id = 0;
    for (const DataSet& d : c.data) {
        ++set_id;
        std::string csv, fields, columns;
        for (std::size_t i = 0; i < d.cols.size(); ++i) csv += (i ? "," : "") + d.cols[i].name;
        csv += "\n";
        for (std::size_t r = 0; r < d.rows(); ++r) {
            for (std::size_t i = 0; i < d.cols.size(); ++i) csv += (i ? "," : "") + csv_cell(d.cols[i].cells[r]);
            csv += "\n";
        }
        write_file(ws / "data" / (d.name + ".csv"), csv);
        for (const Col& col : d.cols) {
            field_ids[d.name + "." + col.name] = ++field_id;
            const auto [lo, hi] = declared_range(col);
            fields += col.undeclared ? fmt::format(R"(<field id="{}" name="{}" dataType="{}"/>)", field_id, col.name, col.type)
                                     : fmt::format(R"(<field id="{}" name="{}" dataType="{}" fieldMin="{}" fieldMax="{}"/>)",
                                                   field_id, col.name, col.type, lo, hi);
            if (col.type == "DATETIME" || col.type == "STRING") {
                columns += fmt::format(R"(<column name="{}" type="{}"/>)", col.name, col.type);
            }
        }
        inputs += fmt::format(R"(<input id="{0}" name="{1}" label="{1}" format="CSV" location="data/{1}.csv">{2}</input>)",
                              set_id, d.name, columns);
        datas += fmt::format(R"(<rawData id="{}" name="{}" rows="{}"><fields>{}</fields><file format="CSV" location="data/{}.csv"/></rawData>)",
                             set_id, d.name, d.rows(), fields, d.name);
    }
    std::vector<Case::Mark> marks{{c.name, c.kind, c.slots}};
    for (const Case::Mark& m : c.also) marks.push_back(m);
    std::string mark_elements;
    int channel_id = 0;
    for (std::size_t m = 0; m < marks.size(); ++m) {
    std::string slots;
    for (const auto& [slot, ref] : marks[m].slots) {
        const auto [set, col] = bound(c, ref);
        const int set_number = static_cast<int>(set - &c.data.front()) + 1;
        const int field = field_ids.at(set->name + "." + col->name);
        const std::string attributes =
            fmt::format(R"(id="{}" label="{}" dataId="{}" fieldId="{}"{})", ++channel_id, xml_text(col->name),
                        set_number, field, col->discrete ? R"( discrete="1")" : "");
        if (slot == "color") {
            // Categories take the qualitative palette, amounts the sequential one.
            const bool categories = col->discrete || col->type == "STRING";
            colour += "<colorChannel " + attributes + (categories ? R"( colorPaletteId="1"/>)" : R"( colorPaletteId="2"/>)");
        } else if (slot == "shape") {
            shape += "<shapeChannel " + attributes + R"( shapePaletteId="1"/>)";
        } else {
            numeric += "<numericChannel " + attributes + "/>";
        }
        slots += fmt::format(R"( {}="{}")", slot, channel_id);
    }
    mark_elements += fmt::format(R"(<{} id="{}" name="{}"{}{}/>)", marks[m].kind.element, m + 1, xml_text(marks[m].name),
                                 slots, marks[m].kind.attributes);
    }
    write_file(ws / "loomwright.xml", R"(<?xml version="1.0" encoding="UTF-8"?><loomwright version="1">)" + inputs +
                                          "</loomwright>\n");
    write_file(ws / "specifications.xml",
               fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="matrix" schemaVersion="1.0.0">
  <coordinates>{}</coordinates>
  <datas>{}</datas>
  <colorPalettes><colorPalette id="1" name="{}" type="QUALITATIVE" size="UNDEFINED" flipped="UNDEFINED"/><colorPalette id="2" name="VIRIDIS_STD" type="SEQUENTIAL" size="UNDEFINED" flipped="UNDEFINED"/></colorPalettes>
  <shapePalettes><shapePalette id="1"><shape>POINT</shape></shapePalette></shapePalettes>
  <channels><undefinedChannels/><numericChannels>{}</numericChannels><colorChannels>{}</colorChannels><shapeChannels>{}</shapeChannels></channels>
  <marks>{}</marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="{}" description=""/>
</chartDoc>
)",
                           c.kind.coordinates, datas, c.palette, numeric, colour, shape, mark_elements,
                           xml_text(c.name)));
}

// ------------------------------------------------------------ one run

struct Outcome {
    std::string thrown;         // the error of a run that wrote nothing
    json journal = json::object();  // errors, warnings, messages
    std::string page_html;      // the page written, if any
    std::optional<json> drawn;  // the option (or deck) the page draws
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Outcome run_case(const Case& c, const fs::path& root) {
    const fs::path ws = root / "ws", out = root / "out";
    write_workspace(c, ws);
    Outcome run;
    try {
        const auto result = vexo::builder::write_workspace_figures(ws, out, {.theme = c.theme});
        run.journal = json::parse(result.journal.dump());
    } catch (const std::exception& error) {
        run.thrown = error.what();
    }
    if (fs::is_regular_file(out / c.page)) {
        run.page_html = read_text(out / c.page);
        const std::string open = R"(<script type="application/json" id="vexo-payload">)";
        const std::size_t from = run.page_html.find(open);
        if (from != std::string::npos) {
            const std::size_t to = run.page_html.find("</script>", from);
            run.drawn = json::parse(run.page_html.substr(from + open.size(), to - from - open.size()));
            // (Read as the items its large series' forms stand for.)
            page_payload::unpack_series_data(*run.drawn);
        }
    }
    return run;
}

std::vector<std::string> texts(const json& list) {
    std::vector<std::string> out;
    if (list.is_array()) {
        for (const json& item : list) out.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    }
    return out;
}

bool any_holds(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(wanted) != std::string::npos; });
}

// Whether one of the lines holds every part.
bool one_holds_all(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return line.find(part) != std::string::npos; });
    });
}

// ------------------------------------------------------------ reading a drawn option

// The axes of one key ("xAxis") as a list.
std::vector<json> axes_of(const json& option, const std::string& key) {
    if (!option.contains(key)) return {};
    const json& axes = option[key];
    if (axes.is_array()) return {axes.begin(), axes.end()};
    return {axes};
}

// The drawn values of a series' items along dimension `dim`: an item is
// [x, y, ...] or {"value": [x, y, ...]}; a gap (null, "-") gives NaN.
std::vector<double> values_along(const json& series, std::size_t dim) {
    std::vector<double> out;
    if (!series.contains("data") || !series["data"].is_array()) return out;
    for (const json& item : series["data"]) {
        const json* value = &item;
        if (item.is_object() && item.contains("value")) value = &item["value"];
        if (item.is_object() && item.contains("position")) value = &item["position"];
        if (!value->is_array() || value->size() <= dim || !(*value)[dim].is_number()) {
            out.push_back(std::numeric_limits<double>::quiet_NaN());
            continue;
        }
        out.push_back((*value)[dim].get<double>());
    }
    return out;
}

// The series (or deck layers) that draw the rows of the mark.
std::vector<json> drawing_series(const Case& c, const json& option) {
    std::vector<json> out;
    const char* key = option.contains("layers") ? "layers" : "series";
    if (!option.contains(key)) return out;
    for (const json& s : option[key]) {
        const std::string type = s.value(key == std::string("layers") ? "@@type" : "type", "");
        if (std::find(c.kind.series.begin(), c.kind.series.end(), type) != c.kind.series.end()) out.push_back(s);
    }
    return out;
}

// The axis key of a position slot (none for another slot, or for z in 2D).
const char* axis_key(const std::string& slot, bool three_d) {
    if (slot == "x") return three_d ? "xAxis3D" : "xAxis";
    if (slot == "y") return three_d ? "yAxis3D" : "yAxis";
    if (slot == "z") return three_d ? "zAxis3D" : nullptr;
    return nullptr;
}

std::size_t dimension_of(const std::string& slot) { return slot == "x" ? 0 : slot == "y" ? 1 : 2; }

bool is_three_d(const json& option) { return option.contains("xAxis3D"); }

// Whether row r of the data set keeps all the cells the mark plots from it.
bool row_kept(const Case& c, const DataSet& set, std::size_t r) {
    return std::all_of(c.slots.begin(), c.slots.end(), [&](const auto& s) {
        const auto [owner, col] = bound(c, s.second);
        return owner != &set || !col->cells[r].empty();
    });
}

// Whether row r is drawn on the page: kept, and of a case over timesteps
// (a numeric time column) in the first timestep, the one the page shows.
bool row_shown(const Case& c, const DataSet& set, std::size_t r) {
    if (const Col* time = slot_column(c, "time"); time != nullptr && time->type == "INTEGER") {
        const auto first = std::min_element(time->cells.begin(), time->cells.end(), [](const auto& a, const auto& b) {
            return std::stod(a) < std::stod(b);
        });
        if (r < time->cells.size() && time->cells[r] != *first) return false;
    }
    return row_kept(c, set, r);
}

// The values of a column over the rows the page draws.
std::vector<double> kept_values(const Case& c, const DataSet& set, const Col& col) {
    std::vector<double> out;
    for (std::size_t r = 0; r < col.cells.size(); ++r) {
        if (!row_shown(c, set, r)) continue;
        out.push_back(col.type == "DATETIME" ? static_cast<double>(written_ms(col.cells[r])) : std::stod(col.cells[r]));
    }
    return out;
}

std::vector<double> finite_values(const Col& col) {
    std::vector<double> out;
    for (const std::string& cell : col.cells) {
        if (cell.empty()) continue;
        out.push_back(col.type == "DATETIME" ? static_cast<double>(written_ms(cell)) : std::stod(cell));
    }
    return out;
}

bool close_to(double a, double b) { return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); }

// ------------------------------------------------------------ invariants

// A mark is drawn without an error, or it is not drawn and the error names
// each part of its cause (and the page, when written, lists it as not
// drawn instead of saying "ok").
void drawn_or_named(const Case& c, const Outcome& run) {
    std::vector<std::string> errors = texts(run.journal.value("errors", json::array()));
    if (!run.thrown.empty()) errors.push_back(run.thrown);
    if (c.error.empty()) {
        EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
        EXPECT_FALSE(run.page_html.empty()) << "no " << c.page;
        EXPECT_EQ(run.page_html.find(R"(<ul id="vexo-not-drawn">)"), std::string::npos);
        return;
    }
    ASSERT_FALSE(errors.empty()) << "drawn, though it cannot be";
    EXPECT_TRUE(one_holds_all(errors, c.error)) << ::testing::PrintToString(c.error) << " in " << ::testing::PrintToString(errors);
    if (!run.page_html.empty()) {
        EXPECT_NE(run.page_html.find(R"(<ul id="vexo-not-drawn">)"), std::string::npos);
    }
}

// No row is left out, and nothing changed, without a word in the journal:
// a row with an empty cell in a plotted column is named by a warning, as
// is each text the case expects.
void nothing_dropped_silently(const Case& c, const Outcome& run) {
    const std::vector<std::string> warnings = texts(run.journal.value("warnings", json::array()));
    std::size_t left_out = 0;
    for (std::size_t r = 0; r < c.data.front().rows(); ++r) left_out += !row_kept(c, c.data.front(), r);
    if (left_out > 0 && !c.kind.keeps_blank_rows) {
        const std::string said = left_out == 1 ? "1 row is left out" : std::to_string(left_out) + " rows are left out";
        EXPECT_TRUE(any_holds(warnings, said)) << ::testing::PrintToString(warnings);
    }
    if (!c.warnings.empty()) {
        EXPECT_TRUE(one_holds_all(warnings, c.warnings)) << ::testing::PrintToString(c.warnings) << " in " << ::testing::PrintToString(warnings);
    }
}

// Every drawn value along a position slot lies on an axis that holds the
// data's extent, and the drawn values of a mark that draws its rows run
// over exactly that extent.
void axes_hold_the_data(const Case& c, const json& option) {
    const bool three_d = is_three_d(option);
    for (const auto& [slot, ref] : c.slots) {
        const char* key = axis_key(slot, three_d);
        if (key == nullptr) continue;
        const auto [set, col] = bound(c, ref);
        std::set<std::string> distinct(col->cells.begin(), col->cells.end());
        distinct.erase("");
        bool categories = false;
        for (const json& axis : axes_of(option, key)) {
            // A category axis holds each category once, and texts are drawn
            // on one (whether or not the channel says discrete).
            if (axis.value("type", "") == "category") {
                categories = true;
                EXPECT_EQ(axis["data"].size(), distinct.size()) << key;
            } else {
                EXPECT_FALSE(col->type == "STRING" || col->discrete) << key << ": categories drawn on a " << axis.value("type", "") << " axis";
            }
        }
        if (categories || col->type == "STRING" || col->discrete) continue;
        const std::vector<double> values = kept_values(c, *set, *col);
        if (values.empty()) continue;
        const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
        const double lo = *lo_it, hi = *hi_it;
        if (c.kind.draws == Draws::Bars) continue;  // a bar's value is computed
        for (const json& axis : axes_of(option, key)) {
            if (axis.contains("min") && axis["min"].is_number()) {
                EXPECT_LE(axis["min"].get<double>(), lo) << key;
            }
            if (axis.contains("max") && axis["max"].is_number()) {
                EXPECT_GE(axis["max"].get<double>(), hi) << key;
            }
        }
        if (c.kind.draws != Draws::Rows) continue;
        double drawn_lo = std::numeric_limits<double>::infinity(), drawn_hi = -drawn_lo;
        for (const json& series : drawing_series(c, option)) {
            for (const double v : values_along(series, dimension_of(slot))) {
                if (std::isnan(v)) continue;
                drawn_lo = std::min(drawn_lo, v);
                drawn_hi = std::max(drawn_hi, v);
            }
        }
        // (A 3D scatter's page keeps as 32-bit floats the columns whose
        // values read the same so to four decimals.)
        const auto drawn_as = [three_d = is_three_d(option)](double drawn, double value) {
            return close_to(drawn, value) || (three_d && static_cast<float>(drawn) == static_cast<float>(value));
        };
        EXPECT_TRUE(drawn_as(drawn_lo, lo) && drawn_as(drawn_hi, hi))
            << slot << " drawn over " << drawn_lo << " to " << drawn_hi << ", the data run from " << lo << " to " << hi;
    }
}

// A mark that draws its rows draws each row whose plotted cells are all
// there, once: the drawn items (gaps aside) are as many as those rows.
void every_row_drawn(const Case& c, const json& option) {
    if (c.kind.draws != Draws::Rows) return;
    const DataSet& first = c.data.front();
    std::size_t whole = 0;
    for (std::size_t r = 0; r < first.rows(); ++r) whole += row_shown(c, first, r);
    const bool three_d = is_three_d(option);
    std::size_t drawn = 0;
    for (const json& series : drawing_series(c, option)) {
        std::vector<std::vector<double>> dims;
        for (const auto& [slot, ref] : c.slots) {
            if (slot == "x" || slot == "y" || (slot == "z" && three_d)) dims.push_back(values_along(series, dimension_of(slot)));
        }
        for (std::size_t i = 0; !dims.empty() && i < dims.front().size(); ++i) {
            drawn += std::all_of(dims.begin(), dims.end(), [i](const std::vector<double>& d) { return std::isfinite(d[i]); });
        }
    }
    EXPECT_EQ(drawn, whole) << "items drawn for the rows whose plotted cells are all there";
}

// A size channel over values that differ draws symbols of more than one
// size, the largest for the largest value and the smallest for the
// smallest, declared range or not.
void sizes_follow_their_values(const Case& c, const json& option) {
    const Col* size = slot_column(c, "size");
    const Col* x = slot_column(c, "x");
    const Col* y = slot_column(c, "y");
    if (size == nullptr || x == nullptr || y == nullptr || c.kind.draws != Draws::Rows || is_three_d(option)) return;
    std::map<std::pair<double, double>, double> symbol_at;  // (x, y) -> symbol size
    for (const json& series : drawing_series(c, option)) {
        for (const json& item : series.value("data", json::array())) {
            if (!item.is_object() || !item.contains("symbolSize") || !item["value"].is_array()) continue;
            symbol_at[{item["value"][0].get<double>(), item["value"][1].get<double>()}] = item["symbolSize"].get<double>();
        }
    }
    const DataSet& set = c.data.front();
    std::optional<std::size_t> low, high;
    for (std::size_t r = 0; r < size->cells.size(); ++r) {
        if (!row_kept(c, set, r)) continue;
        const double v = std::stod(size->cells[r]);
        if (!low || v < std::stod(size->cells[*low])) low = r;
        if (!high || v > std::stod(size->cells[*high])) high = r;
    }
    if (!low || std::stod(size->cells[*low]) == std::stod(size->cells[*high])) return;
    const auto symbol_of = [&](std::size_t r) {
        const auto found = symbol_at.find({std::stod(x->cells[r]), std::stod(y->cells[r])});
        return found == symbol_at.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
    };
    ASSERT_FALSE(symbol_at.empty()) << "no point carries a symbol size";
    double smallest = std::numeric_limits<double>::infinity(), largest = -smallest;
    for (const auto& [at, symbol] : symbol_at) {
        smallest = std::min(smallest, symbol);
        largest = std::max(largest, symbol);
    }
    EXPECT_LT(smallest, largest) << "every symbol of one size";
    EXPECT_EQ(symbol_of(*low), smallest) << "the smallest value's symbol";
    EXPECT_EQ(symbol_of(*high), largest) << "the largest value's symbol";
}

// Bars stand on zero, over one category slot per category shared by all
// timesteps: the value axis is not fitted to the data (no "scale") and
// starts at or below zero.
void bars_stand_on_zero(const Case& c, const json& option) {
    if (c.kind.draws != Draws::Bars) return;
    for (const json& axis : axes_of(option, "yAxis")) {
        if (axis.value("type", "") != "value") continue;
        EXPECT_FALSE(axis.value("scale", false)) << "the value axis is fitted to the data";
        if (axis.contains("min") && axis["min"].is_number()) {
            EXPECT_LE(axis["min"].get<double>(), 0.0);
        }
    }
}

// The rows and columns ECharts GL reads a surface's items in: its
// dataShape when the series states one; else a new row wherever x falls,
// when that gives rows of one length; else its guess, the most rows up to
// the square root of the count that divide it.
std::pair<std::size_t, std::size_t> surface_shape(const json& series, const std::vector<double>& x) {
    if (series.contains("dataShape")) return {series["dataShape"][0].get<std::size_t>(), series["dataShape"][1].get<std::size_t>()};
    std::size_t rows = 0, columns = 0, previous = 0;
    bool uneven = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i > 0 && x[i] < x[i - 1]) {
            if (previous != 0 && previous != columns) uneven = true;
            previous = columns;
            columns = 0;
            ++rows;
        }
        ++columns;
    }
    if (rows > 0 && columns != 1 && !uneven) return {rows + 1, columns};
    for (auto guess = static_cast<std::size_t>(std::sqrt(static_cast<double>(x.size()))); guess > 0; --guess) {
        if (x.size() % guess == 0) return {guess, x.size() / guess};
    }
    return {0, 0};
}

// A lattice of nx × ny samples is drawn as nx × ny cells. A surface's
// items, read in the rows and columns ECharts GL reads them in, form the
// lattice: each row holds one y (or one x) and each column one x (or one
// y), so that no cell joins samples that are not neighbours.
void lattice_keeps_its_shape(const Case& c, const json& option) {
    const Col* xcol = slot_column(c, "x");
    const Col* ycol = slot_column(c, "y");
    if (c.kind.draws != Draws::Lattice || xcol == nullptr || ycol == nullptr) return;
    const std::set<std::string> distinct_x(xcol->cells.begin(), xcol->cells.end());
    const std::set<std::string> distinct_y(ycol->cells.begin(), ycol->cells.end());
    if (distinct_x.size() * distinct_y.size() != xcol->cells.size()) return;  // not a lattice
    for (const json& series : drawing_series(c, option)) {
        const std::vector<double> x = values_along(series, 0), y = values_along(series, 1);
        ASSERT_EQ(x.size(), distinct_x.size() * distinct_y.size()) << "cells of the lattice";
        EXPECT_EQ(std::set<double>(x.begin(), x.end()).size(), distinct_x.size()) << "columns of cells";
        EXPECT_EQ(std::set<double>(y.begin(), y.end()).size(), distinct_y.size()) << "rows of cells";
        if (series.value("type", "") != "surface") continue;
        const auto [rows, columns] = surface_shape(series, x);
        ASSERT_EQ(rows * columns, x.size());
        // Whether `along` is constant along each row and `across` along each column.
        const auto grid = [&, rows = rows, columns = columns](const std::vector<double>& along, const std::vector<double>& across) {
            for (std::size_t r = 0; r < rows; ++r) {
                for (std::size_t k = 0; k < columns; ++k) {
                    if (along[r * columns + k] != along[r * columns] || across[r * columns + k] != across[k]) return false;
                }
            }
            return true;
        };
        const bool by_y = grid(y, x), by_x = grid(x, y);
        EXPECT_TRUE(by_y || by_x) << "the surface is read as " << rows << " x " << columns << " cells that are not its lattice";
        EXPECT_EQ(by_y ? std::pair(columns, rows) : std::pair(rows, columns), std::pair(distinct_x.size(), distinct_y.size()));
    }
}

// A surface over points passes through them: the heights it draws reach
// the data's lowest and highest z (within a twentieth of their span), so
// that no peak is averaged away or turned over.
void surface_reaches_the_data(const Case& c, const json& option) {
    const Col* zcol = slot_column(c, "z");
    if (c.kind.element != "surface" || zcol == nullptr) return;
    const std::vector<double> data = finite_values(*zcol);
    const auto [lo, hi] = std::minmax_element(data.begin(), data.end());
    const double slack = (*hi - *lo) / 20;
    for (const json& series : drawing_series(c, option)) {
        double drawn_lo = std::numeric_limits<double>::infinity(), drawn_hi = -drawn_lo;
        for (const double z : values_along(series, 2)) {
            if (std::isnan(z)) continue;
            drawn_lo = std::min(drawn_lo, z);
            drawn_hi = std::max(drawn_hi, z);
        }
        EXPECT_TRUE(drawn_lo <= *lo + slack && drawn_hi >= *hi - slack)
            << "the surface spans " << drawn_lo << " to " << drawn_hi << ", the data " << *lo << " to " << *hi;
    }
}

// The plot keeps its room on a page of 1400 × 900 pixels whatever the
// magnitudes of its values: no margin of a grid, and no gap between an axis
// and its name (which clears the tick labels), takes more than a third of
// the page's height.
void plot_keeps_its_room(const json& option) {
    constexpr double kMost = 300;
    for (const json& grid : axes_of(option, "grid")) {
        for (const char* side : {"left", "right", "top", "bottom"}) {
            if (grid.contains(side) && grid[side].is_number()) {
                EXPECT_LE(grid[side].get<double>(), kMost) << "the grid's " << side << " margin";
            }
        }
    }
    for (const char* key : {"xAxis", "yAxis"}) {
        for (const json& axis : axes_of(option, key)) {
            if (axis.contains("nameGap") && axis["nameGap"].is_number()) {
                EXPECT_LE(axis["nameGap"].get<double>(), kMost) << key << "'s name gap";
            }
        }
    }
}

// Date-times read as written: the drawn values are the UTC epoch of the
// written wall times, on a time axis of a chart told to read them as UTC.
void times_read_as_written(const Case& c, const json& option) {
    const bool three_d = is_three_d(option);
    for (const auto& [slot, ref] : c.slots) {
        const auto [set, col] = bound(c, ref);
        const char* key = axis_key(slot, three_d);
        if (col->type != "DATETIME" || key == nullptr) continue;
        std::set<double> written;
        std::vector<std::string> written_texts;
        for (std::string cell : col->cells) {
            std::replace(cell.begin(), cell.end(), 'T', ' ');
            written_texts.push_back(cell);
        }
        bool on_time_axis = false;
        for (const json& axis : axes_of(option, key)) {
            if (axis.value("type", "") == "category") {
                // Dates as categories: each label is a written time, cut
                // where the rest is the same for every category (the time
                // of midnights, the day of months' firsts, the month of
                // years' Januaries), each category its own.
                std::set<std::string> labels;
                for (const json& label : axis["data"]) {
                    const std::string text = label.is_string() ? label.get<std::string>() : label.dump();
                    EXPECT_TRUE(text.size() >= 4 && std::any_of(written_texts.begin(), written_texts.end(), [&](const std::string& w) {
                        return w.rfind(text, 0) == 0;
                    })) << "the label " << text << " is no written time";
                    labels.insert(text);
                }
                EXPECT_EQ(labels.size(), axis["data"].size()) << "two categories share a label";
                if (labels.size() < 2) continue;
                for (const char* tail : {" 00:00:00", "-01"}) {
                    EXPECT_FALSE(std::all_of(labels.begin(), labels.end(), [&](const std::string& l) { return l.ends_with(tail); }))
                        << "every label ends in " << tail << ": " << *labels.begin();
                }
                continue;
            }
            EXPECT_EQ(axis.value("type", ""), "time") << key;
            on_time_axis = true;
        }
        if (!on_time_axis) continue;
        EXPECT_EQ(option.value("useUTC", false), true) << "the chart reads its times in the browser's zone";
        if (c.kind.draws != Draws::Rows) continue;  // computed positions: only the axis reads them
        for (const std::string& cell : col->cells) written.insert(static_cast<double>(written_ms(cell)));
        for (const json& series : drawing_series(c, option)) {
            for (const double v : values_along(series, dimension_of(slot))) {
                EXPECT_TRUE(written.count(v) == 1) << "a time drawn at " << v << " that the data do not hold";
            }
        }
    }
}

// A continuous colour key over date-times labels its values as times (a
// formatter of its own: the values it holds are epoch times, which ECharts
// would print as numbers).
void time_keys_read_as_times(const Case& c, const json& option) {
    const Col* colour = slot_column(c, "color");
    if (colour == nullptr || colour->type != "DATETIME" || colour->discrete) return;
    // A map's key is the HTML of its layer: it names the days of the data.
    const std::string day = colour->cells.front().substr(0, 10);
    for (const json& layer : axes_of(option, "layers")) {
        if (!layer.contains("description") || !layer["description"].is_string()) continue;
        const std::string html = layer["description"].get<std::string>();
        EXPECT_NE(html.find(day), std::string::npos) << "a map's key over times without their day: " << html;
    }
    for (const json& key : axes_of(option, "visualMap")) {
        if (key.value("type", "") != "continuous") continue;
        EXPECT_TRUE(key.contains("formatter") && key["formatter"].is_string() &&
                    key["formatter"].get<std::string>().rfind("__JSFN__", 0) == 0)
            << "a key over times without a formatter of times";
    }
}

// A line breaks where its rows were left out: no drawn segment joins the
// rows on both sides of a run of empty cells. (A 3D line is a path through
// its rows: paths_follow_the_rows.)
void lines_break_at_holes(const Case& c, const json& option) {
    if (c.kind.element != "line" || is_three_d(option)) return;
    const auto [xs, xcol] = bound(c, c.slots.front().second);
    std::vector<std::pair<double, double>> holes;  // the x before and after each run of empty cells
    for (std::size_t r = 1; r < xs->rows(); ++r) {
        const bool empty = std::any_of(c.slots.begin(), c.slots.end(), [&](const auto& s) { return bound(c, s.second).second->cells[r].empty(); });
        if (!empty) continue;
        std::size_t end = r;
        while (end < xs->rows() && std::any_of(c.slots.begin(), c.slots.end(), [&](const auto& s) { return bound(c, s.second).second->cells[end].empty(); })) ++end;
        if (end < xs->rows()) holes.emplace_back(std::stod(xcol->cells[r - 1]), std::stod(xcol->cells[end]));
        r = end;
    }
    for (const json& series : drawing_series(c, option)) {
        const std::vector<double> x = values_along(series, 0), y = values_along(series, 1);
        for (std::size_t i = 1; i < x.size(); ++i) {
            if (std::isnan(x[i - 1]) || std::isnan(x[i]) || std::isnan(y[i - 1]) || std::isnan(y[i])) continue;
            for (const auto& [before, after] : holes) {
                EXPECT_FALSE(x[i - 1] <= before && x[i] >= after)
                    << "a segment from " << x[i - 1] << " to " << x[i] << " across the rows left out";
            }
        }
    }
}

// A 3D line is a path through its rows in the order written: each colour
// group's drawn points are its kept rows in that order, and its path
// breaks exactly where rows of it were left out (a row without a colour
// breaks every group), so the drawn path is as long as the data's.
// (Groups of a continuous colour are named by printed values: not read.)
void paths_follow_the_rows(const Case& c, const json& option) {
    if (c.kind.element != "line" || !is_three_d(option)) return;
    const Col* colour = slot_column(c, "color");
    if (colour != nullptr && colour->type != "STRING" && !colour->discrete) return;
    const DataSet& set = c.data.front();
    const Col* axes[3] = {slot_column(c, "x"), slot_column(c, "y"), slot_column(c, "z")};
    const auto value = [](const Col& col, std::size_t r) {
        return col.type == "DATETIME" ? static_cast<double>(written_ms(col.cells[r])) : std::stod(col.cells[r]);
    };
    using Piece = std::vector<std::array<double, 3>>;
    std::map<std::string, std::vector<Piece>> expected;
    std::vector<std::string> groups = {"line"};
    if (colour != nullptr) {
        const std::set<std::string> distinct(colour->cells.begin(), colour->cells.end());
        groups.assign(distinct.begin(), distinct.end());
        groups.erase(std::remove(groups.begin(), groups.end(), std::string()), groups.end());
    }
    const auto length = [](const std::vector<Piece>& pieces) {
        double sum = 0;
        for (const Piece& piece : pieces) {
            for (std::size_t i = 1; i < piece.size(); ++i) {
                sum += std::hypot(piece[i][0] - piece[i - 1][0], piece[i][1] - piece[i - 1][1], piece[i][2] - piece[i - 1][2]);
            }
        }
        return sum;
    };
    for (const std::string& group : groups) {
        std::vector<Piece> pieces(1);
        for (std::size_t r = 0; r < set.rows(); ++r) {
            const bool own = colour == nullptr || colour->cells[r] == group || colour->cells[r].empty();
            if (!own) continue;
            if (!row_kept(c, set, r)) {
                if (!pieces.back().empty()) pieces.emplace_back();
                continue;
            }
            pieces.back().push_back({value(*axes[0], r), value(*axes[1], r), value(*axes[2], r)});
        }
        if (pieces.back().empty()) pieces.pop_back();
        expected[group] = std::move(pieces);
    }
    std::map<std::string, std::vector<Piece>> drawn;
    for (const json& series : drawing_series(c, option)) {
        Piece piece;
        const std::vector<double> x = values_along(series, 0), y = values_along(series, 1), z = values_along(series, 2);
        for (std::size_t i = 0; i < x.size(); ++i) piece.push_back({x[i], y[i], z[i]});
        drawn[series.value("name", "")].push_back(std::move(piece));
    }
    for (const auto& [group, pieces] : expected) {
        const std::vector<Piece>& got = drawn[group];
        std::vector<std::size_t> sizes, got_sizes;
        for (const Piece& piece : pieces) sizes.push_back(piece.size());
        for (const Piece& piece : got) got_sizes.push_back(piece.size());
        EXPECT_EQ(got_sizes, sizes) << group << ": the pieces of its path";
        EXPECT_NEAR(length(got), length(pieces), 1e-6 * std::max(1.0, length(pieces))) << group << ": the drawn path's length";
        for (std::size_t k = 0; k < std::min(got.size(), pieces.size()); ++k) {
            for (std::size_t i = 0; i < std::min(got[k].size(), pieces[k].size()); ++i) {
                for (int d = 0; d < 3; ++d) {
                    EXPECT_TRUE(close_to(got[k][i][d], pieces[k][i][d])) << group << " piece " << k << " point " << i;
                }
            }
        }
    }
}

// ------------------------------------------------------------ colours

using Rgb = std::array<double, 3>;

// A colour as ECharts or deck.gl take it: "#rgb", "#rrggbb", "rgb(...)",
// "rgba(...)" or [r, g, b(, a)]; none for anything else (a gradient, a
// function).
std::optional<Rgb> colour_of(const json& value) {
    if (value.is_array() && value.size() >= 3 && value[0].is_number()) {
        return Rgb{value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
    }
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    unsigned r = 0, g = 0, b = 0;
    if (text.size() == 7 && text[0] == '#' && std::sscanf(text.c_str(), "#%02x%02x%02x", &r, &g, &b) == 3) {
        return Rgb{double(r), double(g), double(b)};
    }
    if (text.size() == 4 && text[0] == '#' && std::sscanf(text.c_str(), "#%1x%1x%1x", &r, &g, &b) == 3) {
        return Rgb{17.0 * r, 17.0 * g, 17.0 * b};
    }
    double dr = 0, dg = 0, db = 0;
    if (std::sscanf(text.c_str(), "rgba(%lf,%lf,%lf", &dr, &dg, &db) == 3 || std::sscanf(text.c_str(), "rgb(%lf,%lf,%lf", &dr, &dg, &db) == 3) {
        return Rgb{dr, dg, db};
    }
    return std::nullopt;
}

std::string hex(const Rgb& c) { return fmt::format("#{:02X}{:02X}{:02X}", int(c[0]), int(c[1]), int(c[2])); }

// The CIE76 difference of two sRGB colours (CIELAB under D65).
double delta_e(const Rgb& p, const Rgb& q) {
    const auto lab = [](const Rgb& c) {
        double v[3];
        for (int i = 0; i < 3; ++i) {
            const double s = c[i] / 255.0;
            v[i] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        }
        const double x = (0.4124564 * v[0] + 0.3575761 * v[1] + 0.1804375 * v[2]) / 0.95047;
        const double y = 0.2126729 * v[0] + 0.7151522 * v[1] + 0.0721750 * v[2];
        const double z = (0.0193339 * v[0] + 0.1191920 * v[1] + 0.9503041 * v[2]) / 1.08883;
        const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : t * 24389.0 / 3132.0 + 4.0 / 29.0; };
        return Rgb{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    };
    const Rgb a = lab(p), b = lab(q);
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

const json* member(const json& object, const char* key, const char* inner) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_object() || !object[key].contains(inner)) return nullptr;
    return &object[key][inner];
}

// The colour a series draws with: a box plot's fill, a line's stroke, or
// else its item colour, or the option's palette colour at its index.
std::optional<Rgb> series_colour(const json& option, const json& series, std::size_t index) {
    const std::string type = series.value("type", "");
    const json* item = member(series, "itemStyle", "color");
    const json* line = member(series, "lineStyle", "color");
    if ((type == "line" || type == "parallel") && line != nullptr) return colour_of(*line);
    if (item != nullptr) return colour_of(*item);
    if (line != nullptr) return colour_of(*line);
    if (option.contains("color") && option["color"].is_array() && !option["color"].empty()) {
        return colour_of(option["color"][index % option["color"].size()]);
    }
    return std::nullopt;
}

// The leaves of a hierarchy's items.
void leaves(const json& items, std::vector<const json*>& out) {
    if (!items.is_array()) return;
    for (const json& item : items) {
        if (item.is_object() && item.contains("children") && item["children"].is_array() && !item["children"].empty()) {
            leaves(item["children"], out);
        } else {
            out.push_back(&item);
        }
    }
}

// The colour each category is drawn in, in the order drawn: a slice's or a
// cell's own colour, a box's fill, the colour of the series of a category,
// or the colour a map point of a category code takes.
std::vector<std::pair<std::string, std::optional<Rgb>>> category_colours(const json& option) {
    std::vector<std::pair<std::string, std::optional<Rgb>>> out;
    const auto add = [&out](const std::string& name, std::optional<Rgb> colour) {
        if (std::none_of(out.begin(), out.end(), [&](const auto& e) { return e.first == name; })) out.emplace_back(name, colour);
    };
    if (option.contains("layers")) {
        for (const json& layer : option["layers"]) {
            if (layer.value("@@type", "") != "ScatterplotLayer" || !layer.contains("data")) continue;
            const json data = layer["data"].is_string() ? json::parse(layer["data"].get<std::string>()) : layer["data"];
            for (const json& point : data) {
                if (point.contains("color") && point.contains("rgba")) add(point["color"].dump(), colour_of(point["rgba"]));
            }
        }
        return out;
    }
    if (!option.contains("series")) return out;
    std::size_t boxes = 0;
    for (const json& series : option["series"]) boxes += series.value("type", "") == "boxplot";
    for (std::size_t i = 0; i < option["series"].size(); ++i) {
        const json& series = option["series"][i];
        const std::string type = series.value("type", ""), name = series.value("name", "");
        if (type == "pie" || type == "treemap" || type == "sunburst" || (type == "boxplot" && boxes == 1)) {
            std::vector<const json*> items;
            if (type == "pie" || type == "boxplot") {
                for (const json& item : series["data"]) items.push_back(&item);
            } else {
                leaves(series["data"], items);
            }
            for (std::size_t k = 0; k < items.size(); ++k) {
                const json* colour = member(*items[k], "itemStyle", "color");
                add(items[k]->is_object() && items[k]->contains("name") ? (*items[k])["name"].get<std::string>() : std::to_string(k),
                    colour != nullptr ? colour_of(*colour) : std::nullopt);
            }
            continue;
        }
        if (name.empty() || name.rfind("__", 0) == 0 || type == "custom") continue;
        add(name, series_colour(option, series, i));
    }
    return out;
}

// The colours of a palette's own, in its order (the one a theme names for
// THEME_AUTO_QUALITATIVE). A figure without a colour channel takes the
// theme's.
std::string palette_of(const Case& c) { return slot_column(c, "color") != nullptr ? c.palette : "THEME_AUTO_QUALITATIVE"; }

std::vector<Rgb> own_colours(const Case& c) {
    using vexo::models::ColorPaletteCategory;
    using vexo::models::ColorPaletteName;
    const std::string name = palette_of(c);
    const ColorPaletteName palette =
        name == "THEME_AUTO_QUALITATIVE"
            ? vexo::builder::themes::theme_palette_map().at(c.theme.empty() ? "deep_blue" : c.theme).at(ColorPaletteCategory::QUALITATIVE)
            : vexo::from_text<ColorPaletteName>(name);
    std::vector<Rgb> out;
    const auto& entry = vexo::palettes::palette_registry().at(palette);
    if (!entry.colors) return out;
    for (const auto& colour : *entry.colors) {
        const auto rgba = colour.getRGBAValues();
        out.push_back(Rgb{double(rgba[0]), double(rgba[1]), double(rgba[2])});
    }
    return out;
}

// The column whose values are the categories a figure colours, if any: a
// colour channel over categories, a pie's slices or a hierarchy's units.
const Col* coloured_categories(const Case& c) {
    const Col* colour = slot_column(c, "color");
    if (colour != nullptr && (colour->discrete || colour->type == "STRING")) return colour;
    if (c.kind.element == "sector" || c.kind.element == "partition") return slot_column(c, "x");
    return nullptr;
}

// Categories never share a colour: each category is drawn in a colour of
// its own. The first categories take the palette's own colours, as many as
// it has and no others (its own order: light and dark pairs stay pairs);
// every colour made past them differs from every other drawn (a CIE76
// difference of 10 or more); past the palette's own colours the journal
// says the palette was extended for that many categories.
void categories_never_share_a_colour(const Case& c, const Outcome& run, const json& option) {
    const Col* col = coloured_categories(c);
    if (col == nullptr) return;
    std::set<std::string> distinct(col->cells.begin(), col->cells.end());
    distinct.erase("");
    if (c.kind.element == "partition") distinct.erase("all");  // the root the units hang from
    const auto colours = category_colours(option);
    const std::vector<std::string> warnings = texts(run.journal.value("warnings", json::array()));
    const bool left_out = any_holds(warnings, " left out");
    if (left_out) {
        ASSERT_LE(colours.size(), distinct.size()) << "categories drawn in a colour";
    } else {
        ASSERT_EQ(colours.size(), distinct.size()) << "categories drawn in a colour";
    }
    for (const auto& [name, colour] : colours) ASSERT_TRUE(colour.has_value()) << name << " is drawn in no colour";
    const std::vector<Rgb> own = own_colours(c);
    const auto is_own = [&](const Rgb& drawn) { return std::find(own.begin(), own.end(), drawn) != own.end(); };
    for (std::size_t i = 0; i < colours.size(); ++i) {
        for (std::size_t j = i + 1; j < colours.size(); ++j) {
            const Rgb& p = *colours[i].second;
            const Rgb& q = *colours[j].second;
            if (is_own(p) && is_own(q)) {
                EXPECT_NE(hex(p), hex(q)) << colours[i].first << " and " << colours[j].first << " share a colour";
            } else {
                EXPECT_GE(delta_e(p, q), 10.0) << colours[i].first << " and " << colours[j].first
                                               << " are drawn alike: " << hex(p) << ", " << hex(q);
            }
        }
    }
    if (!left_out && !own.empty() && c.kind.element != "partition") {
        // The palette's own colours taken are its first ones (a hierarchy
        // shades its units by depth).
        std::set<std::string> drawn_own, first_own;
        for (const auto& [name, colour] : colours)
            if (is_own(*colour)) drawn_own.insert(hex(*colour));
        for (std::size_t i = 0; i < std::min(own.size(), distinct.size()); ++i) first_own.insert(hex(own[i]));
        EXPECT_EQ(drawn_own, first_own) << "the categories do not take " << palette_of(c) << "'s first colours";
    }
    if (distinct.size() > own.size()) {
        EXPECT_TRUE(any_holds(warnings, fmt::format("distinct colours for {} categories", distinct.size())))
            << "the palette was extended without a word: " << ::testing::PrintToString(warnings);
    }
}

// Each legend entry's swatch is its series' own colour: the colour the
// legend states for the entry, or else the one ECharts takes for the icon
// (a box plot's border, any other series' item colour), equals the fill
// of the boxes, the line or the slice the entry names.
void legends_match_their_series(const json& option) {
    if (!option.contains("series")) return;
    for (const json& legend : axes_of(option, "legend")) {
        if (!legend.is_object() || legend.value("show", true) == false) continue;
        std::vector<std::pair<std::string, const json*>> entries;  // a name and the style the legend states
        if (legend.contains("data") && legend["data"].is_array()) {
            for (const json& entry : legend["data"]) {
                if (entry.is_string()) entries.emplace_back(entry.get<std::string>(), nullptr);
                if (entry.is_object()) entries.emplace_back(entry.value("name", ""), entry.contains("itemStyle") ? &entry["itemStyle"] : nullptr);
            }
        } else {
            for (const json& series : option["series"]) {
                const std::string name = series.value("name", "");
                if (series.value("type", "") == "pie") {
                    for (const json& item : series["data"]) entries.emplace_back(item.value("name", ""), nullptr);
                } else if (!name.empty() && name.rfind("__", 0) != 0 && series.value("type", "") != "custom") {
                    entries.emplace_back(name, nullptr);
                }
            }
        }
        for (const auto& [name, stated] : entries) {
            std::optional<Rgb> own, swatch;
            bool found = false;
            for (std::size_t i = 0; i < option["series"].size() && !found; ++i) {
                const json& series = option["series"][i];
                const std::string type = series.value("type", "");
                if (type == "pie") {
                    for (const json& item : series["data"]) {
                        if (item.value("name", "") != name) continue;
                        found = true;
                        if (const json* colour = member(item, "itemStyle", "color")) own = swatch = colour_of(*colour);
                    }
                    continue;
                }
                if (series.value("name", "") != name || type == "custom") continue;
                found = true;
                own = series_colour(option, series, i);
                const char* icon = type == "boxplot" ? "borderColor" : "color";
                if (stated != nullptr && stated->contains(icon)) {
                    swatch = colour_of((*stated)[icon]);
                } else if (const json* border = member(series, "itemStyle", icon); border != nullptr) {
                    swatch = colour_of(*border);
                } else {
                    swatch = own;
                }
            }
            if (!found) continue;  // an entry of no series: ECharts draws none
            ASSERT_TRUE(own && swatch) << name << ": a legend entry or series of no colour";
            EXPECT_LT(delta_e(*own, *swatch), 1.0) << "the legend shows " << name << " as " << hex(*swatch)
                                                   << ", its series is drawn in " << hex(*own);
        }
    }
}

// A chart says under its title what it left out of its data: each
// journal warning of rows, links or slices left out (up to three) stands
// in the title's subtext. (The insights' restatement of a slice left out
// is no drawing's word.)
void left_out_said_under_title(const Outcome& run, const json& option) {
    if (!option.contains("series")) return;  // a map, a network: pages of their own
    std::string subtext;
    if (option.contains("title") && option["title"].is_object()) subtext = option["title"].value("subtext", "");
    std::replace(subtext.begin(), subtext.end(), '\n', ' ');
    std::size_t said = 0;
    for (const std::string& warning : texts(run.journal.value("warnings", json::array()))) {
        if (warning.find(" left out") == std::string::npos || warning.find("insights:") != std::string::npos || ++said > 3) continue;
        const std::string head = warning.substr(0, 120);
        EXPECT_NE(subtext.find(head), std::string::npos) << "the page does not say: " << warning << "\nits subtext: " << subtext;
    }
}

// A scatter's points at the data's extremes sit inside the plot: each
// value or time axis reaches past the data at both ends (by a stated end
// or a margin ECharts adds), and its line stays at the plot's edge rather
// than crossing the plot at the other axis's zero.
void points_leave_room(const Case& c, const json& option) {
    if (c.kind.element != "point" || c.kind.coordinates != "CARTESIAN" || is_three_d(option)) return;
    for (const char* slot : {"x", "y"}) {
        const Col* col = slot_column(c, slot);
        if (col == nullptr || col->type == "STRING" || col->discrete) continue;
        const std::vector<double> values = finite_values(*col);
        if (values.empty()) continue;
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        for (const json& axis : axes_of(option, axis_key(slot, false))) {
            const std::string type = axis.value("type", "");
            if (type != "value" && type != "time") continue;
            const json gap = axis.value("boundaryGap", json());
            const auto margin = [&gap](std::size_t end) {
                if (!gap.is_array() || gap.size() != 2) return false;
                if (gap[end].is_number()) return gap[end].get<double>() > 0;
                return gap[end].is_string() && std::atof(gap[end].get<std::string>().c_str()) > 0;
            };
            if (axis.contains("min") && axis["min"].is_number()) {
                EXPECT_LT(axis["min"].get<double>(), *lo) << slot << ": the axis starts at the lowest point";
            } else {
                EXPECT_TRUE(margin(0)) << slot << ": the axis starts at the lowest point";
            }
            if (axis.contains("max") && axis["max"].is_number()) {
                EXPECT_GT(axis["max"].get<double>(), *hi) << slot << ": the axis ends at the highest point";
            } else {
                EXPECT_TRUE(margin(1)) << slot << ": the axis ends at the highest point";
            }
            const json* on_zero = member(axis, "axisLine", "onZero");
            EXPECT_TRUE(on_zero != nullptr && *on_zero == false) << slot << ": the axis line crosses the plot at zero";
        }
    }
}

// A colour key speaks in the data's units: a continuous key over numbers
// runs from the data's lowest to its highest value (or nice-rounded ends
// enclosing them, within a span of the data's each side); a map's key is
// titled by what it counts, not "EMPTY", and its ticks are not all alike.
void keys_in_the_data_units(const Case& c, const json& option) {
    const Col* colour = slot_column(c, "color");
    if (colour != nullptr && colour->type != "DATETIME" && colour->type != "STRING" && !colour->discrete) {
        const std::vector<double> values = finite_values(*colour);
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        const double span = *hi - *lo;
        for (const json& key : axes_of(option, "visualMap")) {
            if (key.value("type", "") != "continuous" || !key["min"].is_number() || !key["max"].is_number()) continue;
            const double min = key["min"].get<double>(), max = key["max"].get<double>();
            EXPECT_TRUE(min <= *lo && max >= *hi && (span == 0 || (*lo - min <= span && max - *hi <= span)))
                << "a key of " << min << " to " << max << " over data of " << *lo << " to " << *hi;
            // Without handles ECharts writes no value at the key's ends:
            // the key says them (the high end first).
            if (key.value("calculable", false)) continue;
            const std::vector<std::string> ends = texts(key.value("text", json()));
            ASSERT_EQ(ends.size(), 2u) << "a key without handles and without numbers at its ends";
            for (const auto& [text, end] : {std::pair(ends[0], max), std::pair(ends[1], min)}) {
                EXPECT_TRUE(!text.empty() && std::fabs(std::atof(text.c_str()) - end) <= 1e-3 * std::max(span, std::fabs(end)))
                    << "the key's end reads " << text << " for " << end;
            }
        }
    }
    for (const json& key : axes_of(option, "visualMap")) {
        EXPECT_EQ(key.dump().find("EMPTY"), std::string::npos) << "a key of nothing: " << key.dump();
    }
    for (const json& layer : axes_of(option, "layers")) {
        if (!layer.contains("description") || !layer["description"].is_string()) continue;
        const std::string html = layer["description"].get<std::string>();
        EXPECT_EQ(html.find("EMPTY"), std::string::npos) << "a key of nothing: " << html;
        std::set<std::string> ticks;
        std::size_t count = 0;
        for (std::size_t at = html.find("<span>"); at != std::string::npos; at = html.find("<span>", at + 1)) {
            const std::size_t end = html.find("</span>", at);
            ticks.insert(html.substr(at + 6, end - at - 6));
            ++count;
        }
        const std::set<std::string> values = colour != nullptr ? std::set<std::string>(colour->cells.begin(), colour->cells.end()) : std::set<std::string>{};
        if (values.size() == 1) continue;  // one value: one tick
        EXPECT_TRUE(count < 2 || ticks.size() > 1) << "a key whose ticks are all alike: " << html;
    }
}

// Numbers read alike on every kind of axis and key: where a position
// reads years (whole numbers of four digits), each value axis of the
// figure (2D, 3D, polar, single or parallel; a 3D or parallel axis without
// a type is one) labels its ticks by the one number formatter, which
// writes 2014 without a thousands separator; a continuous colour key over
// years labels them by the keys' formatter of the same rules (not to the
// key's decimals, 2014.00).
void years_read_plainly(const Case& c, const json& option) {
    const auto of_years = [&](const std::string& ref) {
        const Col& col = *bound(c, ref).second;
        const std::vector<double> values = col.type == "INTEGER" ? finite_values(col) : std::vector<double>{};
        return !values.empty() && std::all_of(values.begin(), values.end(), [](double v) { return v >= 1000 && v <= 9999; });
    };
    if (const auto colour = std::find_if(c.slots.begin(), c.slots.end(), [](const auto& s) { return s.first == "color"; });
        colour != c.slots.end() && of_years(colour->second)) {
        for (const json& key : axes_of(option, "visualMap")) {
            if (key.value("type", "") != "continuous") continue;
            const int precision = key.value("precision", 0);
            const std::string formatter =
                key.contains("min") && key.contains("max") && key["min"].is_number() && key["max"].is_number()
                    ? vexo::builder::themes::echarts_key_number_formatter_js(precision, key["min"].get<double>(),
                                                                            key["max"].get<double>())
                    : vexo::builder::themes::echarts_key_number_formatter_js(precision);
            EXPECT_EQ(key.value("formatter", json()), json(formatter))
                << "a key over years labels them to its " << precision << " decimals";
        }
    }
    const bool years = std::any_of(c.slots.begin(), c.slots.end(), [&](const auto& s) { return s.first != "color" && of_years(s.second); });
    if (!years) return;
    for (const char* key : {"xAxis", "yAxis", "xAxis3D", "yAxis3D", "zAxis3D", "radiusAxis", "angleAxis", "singleAxis", "parallelAxis"}) {
        const bool typeless_is_value = std::string(key).ends_with("3D") || std::string(key) == "parallelAxis";
        for (const json& axis : axes_of(option, key)) {
            const json type = axis.value("type", json());
            if (!(type == "value" || (type.is_null() && typeless_is_value))) continue;
            const json* formatter = member(axis, "axisLabel", "formatter");
            EXPECT_TRUE(formatter != nullptr && *formatter == std::string(vexo::builder::themes::ECHARTS_AXIS_NUMBER_FORMATTER_JS))
                << key << " " << axis.value("name", "") << " labels its numbers otherwise";
        }
    }
}

// ------------------------------------------------------------ several marks

// The options a page draws: its panels, or the one option it draws.
std::vector<json> panels_of(const json& drawn) {
    if (drawn.contains("panels") && drawn["panels"].is_array()) return {drawn["panels"].begin(), drawn["panels"].end()};
    return {drawn};
}

bool cartesian_series(const json& series) {
    const std::string type = series.value("type", "");
    return type == "bar" || type == "line" || type == "scatter" || type == "boxplot" || type == "candlestick";
}

// Marks that share no axis stand in panels apart, each a chart of its
// own: as many panels as the case names, each titled apart, none of them
// mixing a pie with axes or stacking two x axes in one plot (marks over
// one x field share one x axis).
void marks_stand_apart(const Case& c, const json& drawn) {
    const std::vector<json> panels = panels_of(drawn);
    EXPECT_EQ(panels.size(), c.panels) << "panels on the page";
    std::set<std::string> titles;
    for (const json& panel : panels) {
        const json series = panel.value("series", json::array());
        const bool axes = std::any_of(series.begin(), series.end(), cartesian_series);
        const bool other = std::any_of(series.begin(), series.end(), [](const json& s) { return !cartesian_series(s); });
        EXPECT_FALSE(axes && other) << "a panel mixes series on axes with others: " << panel.value("title", json()).dump();
        if (axes) {
            EXPECT_EQ(axes_of(panel, "xAxis").size(), 1u) << "x axes stacked in one plot";
        }
        const std::string title = panel.contains("title") && panel["title"].is_object() ? panel["title"].value("text", "") : "";
        if (panels.size() > 1) {
            EXPECT_TRUE(titles.insert(title).second) << "two panels titled " << title;
        }
    }
}

// Marks drawn over one categorical x share one category axis of one
// order: each category once, and each item of every series stands on its
// own category, its value that category's row of one of the marks (one
// row a category); a second value axis at the right where the marks'
// y fields differ.
void one_category_order(const Case& c, const json& drawn) {
    std::vector<Case::Mark> marks{{c.name, c.kind, c.slots}};
    for (const Case::Mark& m : c.also) marks.push_back(m);
    for (const json& panel : panels_of(drawn)) {
        const std::vector<json> xs = axes_of(panel, "xAxis");
        if (xs.size() != 1 || xs[0].value("type", "") != "category" || !xs[0].contains("data")) continue;
        const json& categories = xs[0]["data"];
        std::set<std::string> distinct;
        for (const json& category : categories) distinct.insert(category.get<std::string>());
        EXPECT_EQ(distinct.size(), categories.size()) << "a category twice on the axis";
        // The value of each category, by each mark over this x.
        std::vector<std::map<std::string, double>> by_mark;
        std::set<std::string> y_fields;
        for (const Case::Mark& m : marks) {
            const Case one{m.name, m.kind, c.data, m.slots};
            const Col* x = slot_column(one, "x");
            const Col* y = slot_column(one, "y");
            // (An axis is named by its channel's label, capitalised.)
            const std::string axis_name = xs[0].value("name", "");
            const bool over_this_x = x != nullptr && x->name.size() == axis_name.size() &&
                                     std::equal(x->name.begin(), x->name.end(), axis_name.begin(),
                                                [](char a, char b) { return std::tolower(a) == std::tolower(b); });
            if (!over_this_x || y == nullptr || m.kind.element == "box") continue;
            std::map<std::string, double> values;
            for (std::size_t r = 0; r < x->cells.size(); ++r) {
                if (!y->cells[r].empty()) values[x->cells[r]] = std::stod(y->cells[r]);
            }
            by_mark.push_back(std::move(values));
            y_fields.insert(y->name);
        }
        std::size_t series_on_it = 0;
        for (const json& series : panel.value("series", json::array())) {
            const std::string type = series.value("type", "");
            if (type != "bar" && type != "line") continue;
            ++series_on_it;
            std::vector<std::pair<std::string, double>> items;
            const json& data = series["data"];
            for (std::size_t i = 0; i < data.size(); ++i) {
                const json& item = data[i].is_object() && data[i].contains("value") ? data[i]["value"] : data[i];
                if (item.is_array() && item.size() >= 2 && item[1].is_number()) {
                    const std::string category = item[0].is_string() ? item[0].get<std::string>()
                                                                      : categories.at(item[0].get<std::size_t>()).get<std::string>();
                    items.emplace_back(category, item[1].get<double>());
                } else if (item.is_number()) {
                    items.emplace_back(categories.at(i).get<std::string>(), item.get<double>());
                }
            }
            const bool stands = std::any_of(by_mark.begin(), by_mark.end(), [&](const std::map<std::string, double>& values) {
                return !items.empty() && std::all_of(items.begin(), items.end(), [&](const auto& item) {
                    const auto found = values.find(item.first);
                    return found != values.end() && close_to(found->second, item.second);
                });
            });
            EXPECT_TRUE(stands) << series.value("name", "") << ": an item does not stand on its own category";
        }
        if (series_on_it < 2) continue;
        const std::vector<json> ys = axes_of(panel, "yAxis");
        EXPECT_EQ(ys.size(), y_fields.size()) << "value axes over one x";
        for (std::size_t i = 1; i < ys.size(); ++i) EXPECT_EQ(ys[i].value("position", ""), "right") << "value axis " << i;
    }
}

// What a mark left out is said under the title of its own panel (the
// panel titled by its name), and under no other.
void left_out_said_in_its_panel(const Outcome& run, const json& drawn) {
    const std::vector<json> panels = panels_of(drawn);
    if (panels.size() < 2) return;
    for (const std::string& warning : texts(run.journal.value("warnings", json::array()))) {
        if (warning.find(" left out") == std::string::npos || warning.find("insights:") != std::string::npos) continue;
        const std::size_t open = warning.find('\''), close = warning.find('\'', open + 1);
        ASSERT_NE(close, std::string::npos) << "a warning that names no mark: " << warning;
        const std::string mark = warning.substr(open + 1, close - open - 1);
        for (const json& panel : panels) {
            const json title = panel.value("title", json::object());
            std::string subtext = title.value("subtext", "");
            std::replace(subtext.begin(), subtext.end(), '\n', ' ');
            const bool own = title.value("text", "").find(mark) != std::string::npos;
            EXPECT_EQ(subtext.find(warning.substr(0, 80)) != std::string::npos, own)
                << "the panel " << title.value("text", "") << (own ? " does not say " : " says ") << warning;
        }
    }
}

// ------------------------------------------------------------ the table

// n places over Europe, each of one of k categories ("group 01" ...) in turn.
DataSet placed_groups(int k) {
    DataSet d = places(std::max(3 * k, 3));
    d.cols.push_back({"c", "STRING", {}, true});
    for (std::size_t r = 0; r < d.rows(); ++r) d.cols.back().cells.push_back("group " + two(static_cast<int>(r) % k + 1));
    return d;
}

// ------------------------------------------------------------ maps away from the middle, networks, timesteps

// n places either side of the date line (179.05 to 179.95 east and west),
// or, `polar`, half of them near the north pole (85 to 87.25 north, past
// the square map's edge) and the rest about 80 north.
DataSet far_places(int n, bool polar) {
    DataSet d{"places", {{"longitude", "FLOAT", {}}, {"latitude", "FLOAT", {}}, {"reading", "FLOAT", {}}}};
    for (int i = 0; i < n; ++i) {
        const double step = static_cast<double>(i / 2 % 10);
        const bool first = i % 2 == 0;
        const double lon = polar ? (first ? 20.0 + step : 40.0 + step) : (first ? 179.05 + 0.1 * step : -179.95 + 0.1 * step);
        const double lat = polar ? (first ? 85.0 + 0.25 * step : 80.0 + 0.2 * step) : 10.0 + 0.2 * step;
        d.cols[0].cells.push_back(number(lon));
        d.cols[1].cells.push_back(number(lat));
        d.cols[2].cells.push_back(number(i % 7));
    }
    return d;
}

// Two knots of n places each, the first spread over a tenth of the second's
// width (a hundred times denser).
DataSet two_knots(int n) {
    DataSet d = scattered(2 * n);
    d.name = "places";
    d.cols[0].name = "longitude";
    d.cols[1].name = "latitude";
    for (int i = 0; i < 2 * n; ++i) {
        const double scale = i < n ? 0.005 : 0.05;
        d.cols[0].cells[i] = number((i < n ? 8.0 : 10.0) + scale * std::stod(d.cols[0].cells[i]));
        d.cols[1].cells[i] = number(50.0 + scale * std::stod(d.cols[1].cells[i]));
    }
    d.cols.pop_back();
    return d;
}

// A ring of n towns with chords, and k more towns of no link.
std::vector<DataSet> ring_and_strays(int n, int k) {
    std::vector<DataSet> sets = ring(n);
    DataSet& links = sets[0];
    DataSet& nodes = sets[1];
    for (int i = 0; i < n; i += 4) {
        links.cols[0].cells.push_back(std::to_string(i));
        links.cols[1].cells.push_back(std::to_string((i * 7 + 3) % n));
        links.cols[2].cells.push_back("1");
    }
    for (int i = n; i < n + k; ++i) {
        nodes.cols[0].cells.push_back(std::to_string(i));
        nodes.cols[1].cells.push_back("1");
        nodes.cols[2].cells.push_back(R"({"label": "stray )" + std::to_string(i) + R"("})");
    }
    return sets;
}

// n scattered points over three timesteps (a column "step" of 0, 1, 2).
DataSet over_steps(int n) {
    DataSet d = scattered(n);
    d.cols.push_back({"step", "INTEGER", {}});
    for (int i = 0; i < n; ++i) d.cols.back().cells.push_back(std::to_string(i % 3));
    return d;
}

// The places of a map case: its x and y columns, as numbers.
std::vector<std::pair<double, double>> places_of(const Case& c) {
    const Col* x = slot_column(c, "x");
    const Col* y = slot_column(c, "y");
    std::vector<std::pair<double, double>> out;
    if (x == nullptr || y == nullptr || x->type == "STRING" || y->type == "STRING") return out;
    for (std::size_t r = 0; r < x->cells.size() && r < y->cells.size(); ++r) {
        if (x->cells[r].empty() || y->cells[r].empty()) continue;
        out.emplace_back(std::stod(x->cells[r]), std::stod(y->cells[r]));
    }
    return out;
}

// The longitude of the same meridian within 180 degrees of `centre`.
double near_centre(double lon, double centre) {
    double x = std::fmod(lon - centre + 540.0, 360.0);
    if (x < 0) x += 360.0;
    return centre + x - 180.0;
}

// A map's first view holds every place as the page draws it (deck.gl draws
// each longitude within 180 degrees of the centre, latitudes up to 89.9):
// each lies in the 800 x 600 view the engine fits, and the places span
// there the shortest arc of longitudes that holds them (across the date
// line, not 358 degrees round the world).
void first_view_holds_every_place(const Case& c, const json& deck) {
    if (c.kind.coordinates != "GEO" || !deck.contains("viewState")) return;
    const std::vector<std::pair<double, double>> places = places_of(c);
    if (places.empty()) return;
    const json& view = deck["viewState"];
    const double centre = view["longitude"].get<double>();
    const double world = 512.0 * std::exp2(view["zoom"].get<double>());
    const auto y_of = [&](double lat) {
        const double phi = std::clamp(lat, -89.9, 89.9) * M_PI / 180.0;
        return (0.5 - std::log(std::tan(M_PI / 4 + phi / 2)) / (2 * M_PI)) * world;
    };
    double west = INFINITY, east = -INFINITY;
    std::vector<double> lons;
    for (const auto& [lon, lat] : places) {
        const double x = near_centre(lon, centre);
        west = std::min(west, x);
        east = std::max(east, x);
        lons.push_back(near_centre(lon, 0.0));
        const double dx = (x - centre) / 360.0 * world, dy = y_of(lat) - y_of(view["latitude"].get<double>());
        EXPECT_LE(std::fabs(dx), 400.0) << "a place at " << lon << ", " << lat << " lies outside the first view";
        EXPECT_LE(std::fabs(dy), 300.0) << "a place at " << lon << ", " << lat << " lies outside the first view";
    }
    // The shortest arc: the circle less its widest empty stretch.
    std::sort(lons.begin(), lons.end());
    double gap = lons.front() + 360.0 - lons.back();
    for (std::size_t i = 1; i < lons.size(); ++i) gap = std::max(gap, lons[i] - lons[i - 1]);
    EXPECT_NEAR(east - west, 360.0 - gap, 1e-6) << "the view draws the places over " << east - west
                                                << " degrees of longitude, not their shortest arc";
}

// A heat layer's key and fade agree: a layer that fades places under a
// threshold of the densest place's count marks that share on its key, and
// when it draws points at under half strength the key, the journal and the
// page say how many.
void heat_key_agrees_with_its_fade(const Outcome& run, const json& deck) {
    if (!deck.contains("layers")) return;
    for (const json& layer : deck["layers"]) {
        if (layer.value("@@type", "") != "HeatmapLayer" || layer.value("aggregation", "") != "SUM") continue;
        const double threshold = layer.value("threshold", 0.05);
        const std::string key = layer.value("description", "");
        const std::string fade = "class=\"vexo-fade\" data-fade=\"";
        const std::size_t at = key.find(fade);
        ASSERT_NE(at, std::string::npos) << "the key does not mark the layer's fade: " << key;
        EXPECT_NEAR(std::atof(key.c_str() + at + fade.size()), threshold, 1e-9) << key;
        EXPECT_NE(key.find(fmt::format("left:{}%", 100.0 * threshold)), std::string::npos)
            << "the fade's end is not marked on the bar: " << key;
        const std::string said = "points in view lie where the layer draws them at under half strength";
        const std::vector<std::string> warnings = texts(run.journal.value("warnings", json::array()));
        EXPECT_EQ(key.find("vexo-fade-note") != std::string::npos, any_holds(warnings, said))
            << "the key and the journal disagree on what the layer fades: " << key;
    }
}

// A network's connected part fills the first view: the page fits all its
// places, and the linked nodes span at least 60 % of them along both axes
// (nodes of no link stand beside them, not flung far out).
void connected_part_fills_the_view(const Case& c, const Outcome& run) {
    if (std::string(c.page) != "graph.html" || !run.drawn || !run.drawn->contains("graph_object")) return;
    const std::string open = "var places = ";
    const std::size_t from = run.page_html.find(open);
    ASSERT_NE(from, std::string::npos) << "the page carries no places";
    const std::size_t to = run.page_html.find(";\n", from);
    const json places = json::parse(run.page_html.substr(from + open.size(), to - from - open.size()));
    const json& graph = (*run.drawn)["graph_object"];
    std::set<std::string> linked;
    for (const json& link : graph["links"]) {
        linked.insert(link["source"].dump());
        linked.insert(link["target"].dump());
    }
    ASSERT_EQ(places.size(), graph["nodes"].size());
    std::array<double, 2> lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY}, linked_lo = lo, linked_hi = hi;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const bool has_link = linked.count(graph["nodes"][i]["id"].dump()) > 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const double v = places[i][k].get<double>();
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
            if (has_link) {
                linked_lo[k] = std::min(linked_lo[k], v);
                linked_hi[k] = std::max(linked_hi[k], v);
            }
        }
    }
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_GE(linked_hi[k] - linked_lo[k], 0.6 * (hi[k] - lo[k]))
            << "the linked nodes span " << (linked_hi[k] - linked_lo[k]) << " of " << (hi[k] - lo[k]) << " along "
            << (k == 0 ? "x" : "y");
    }
}

// A figure of several timesteps names the one it shows under its title.
void names_the_timestep_shown(const Case& c, const json& option) {
    if (slot_column(c, "time") == nullptr || !option.contains("series")) return;
    const std::string subtext = option.contains("title") ? option["title"].value("subtext", "") : "";
    EXPECT_NE(subtext.find("Timestep 1 of "), std::string::npos) << "its subtext: " << subtext;
}

// Rows of maps away from the middle latitudes, networks with nodes of no
// link and animated builds.
std::vector<Case> far_and_animated_rows() {
    const Slots on_map = {{"x", "longitude"}, {"y", "latitude"}};
    const Slots coloured = {{"x", "longitude"}, {"y", "latitude"}, {"color", "reading"}};
    return {
        {"map points either side of the date line", kMapPoints, {far_places(40, false)}, coloured, {}, {}, "map.html"},
        {"hexagons either side of the date line", kHexMap, {far_places(200, false)}, on_map, {}, {}, "map.html"},
        {"heat map either side of the date line", kMapGrid, {far_places(200, false)}, on_map, {}, {}, "map.html"},
        {"map points near the pole", kMapPoints, {far_places(40, true)}, coloured, {}, {}, "map.html"},
        {"heat map of two knots, one denser", kMapGrid, {two_knots(500)}, on_map, {}, {"under half strength"}, "map.html"},
        {"network of 1,473 towns and 27 of no link", kNetwork, ring_and_strays(1473, 27),
         {{"sources", "source_node_id"}, {"targets", "target_node_id"}, {"nodeProperties", "nodes.properties"}}, {}, {},
         "graph.html"},
        {"scatter over three timesteps", kPoint, {over_steps(60)}, {{"x", "x"}, {"y", "y"}, {"time", "step"}}},
    };
}

// Rows of every mark kind that gives each category a colour of its own,
// over 1, 12, 13, 25 and 40 categories: one past the default theme's 11
// colours, past TABLEAU_20's 20 and past the colours a palette of pairs
// gives one a hue. The counts of a kind take the palettes in turn (the
// default and the paper theme's own, TABLEAU_20 and COLORBREWER_PAIRED on
// the dark theme), so each kind meets each palette.
std::vector<Case> category_rows() {
    struct Palette {
        const char* name;
        const char* theme;
    };
    const Palette palettes[] = {{"THEME_AUTO_QUALITATIVE", ""},
                                {"THEME_AUTO_QUALITATIVE", "paper"},
                                {"TABLEAU_20", ""},
                                {"COLORBREWER_PAIRED", "dark"}};
    struct Coloured {
        const char* name;
        Kind kind;
        Slots slots;
        const char* page = "figure.html";
    };
    const std::vector<Coloured> kinds = {
        {"pie", kPie, {{"x", "c"}, {"y", "v"}}},
        {"bars", kBar, {{"x", "c"}, {"y", "v"}, {"color", "c"}}},
        {"lines", kLine, {{"x", "x"}, {"y", "v"}, {"color", "c"}}},
        {"scatter", kPoint, {{"x", "x"}, {"y", "v"}, {"color", "c"}}},
        {"boxes", kBox, {{"x", "c"}, {"y", "v"}, {"color", "c"}}},
        {"violins", kViolin, {{"x", "c"}, {"y", "v"}, {"color", "c"}}},
        {"treemap", kTreemap, {{"x", "id"}, {"y", "value"}, {"parent", "parent"}, {"color", "id"}}},
        {"sunburst", kSunburst, {{"x", "id"}, {"y", "value"}, {"parent", "parent"}, {"color", "id"}}},
        {"histogram", kHistogram, {{"x", "v"}, {"color", "c"}}},
        {"parallel", kParallel, {{"x", "x"}, {"y", "v"}, {"color", "c"}}},
        {"map points", kMapPoints, {{"x", "longitude"}, {"y", "latitude"}, {"color", "c"}}, "map.html"},
    };
    std::vector<Case> out;
    const int counts[] = {1, 12, 13, 25, 40};
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        for (std::size_t i = 0; i < std::size(counts); ++i) {
            const Coloured& kind = kinds[k];
            const Palette& palette = palettes[(k + i) % std::size(palettes)];
            const int n = counts[i];
            DataSet data = kind.kind.element == "partition" ? tree(n)
                           : kind.kind.coordinates == "GEO" ? placed_groups(n)
                                                            : coloured_groups(n);
            const std::vector<std::string> warnings =
                kind.kind.element == "partition" ? std::vector<std::string>{"blank values filled", "'all'"}
                                                 : std::vector<std::string>{};
            Case c{"", kind.kind, {std::move(data)}, kind.slots, {}, warnings, kind.page};
            c.name = fmt::format("{} of {} categories on {}{}", kind.name, n, palette.name,
                                 *palette.theme != '\0' ? fmt::format(" ({})", palette.theme) : std::string());
            out.push_back(in_palette(std::move(c), palette.name, palette.theme));
        }
    }
    return out;
}

// Rows of 3D lines that are paths rather than curves over x (a helix, two
// orbits written in turns, each with holes), and of a 2D line that
// averages the rows sharing an x and says so.
std::vector<Case> path_rows() {
    const Slots xyz = {{"x", "x"}, {"y", "y"}, {"z", "z"}};
    return {
        {"line 3D of a helix", kLine, {helix(90, 3)}, xyz},
        {"line 3D of a helix with a hole", kLine, {helix(90, 3, 30, 35)}, xyz},
        {"line 3D of two orbits written in turns", kLine, {two_orbits()}, {{"x", "x"}, {"y", "y"}, {"z", "z"}, {"color", "c"}}},
        // One point per x: the rows that share one are averaged (drawn as
        // computed), and the journal says how many into how many.
        {"line of a figure eight", {"line", "CARTESIAN", Draws::Other, "", {"line"}}, {figure_eight()},
         {{"x", "x"}, {"y", "y"}}, {},
         {"118 rows that share their x value were averaged into 59 points", "61 points for 120 rows"}},
    };
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = [] {
    std::vector<Case> rows = {
        // Lattices, square and not.
        {"surface 5x5", kSurface, {lattice(5, 5)}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}},
        {"heat map 5x5", kHeatmap, {lattice(5, 5)}, {{"x", "x"}, {"y", "y"}, {"color", "z"}}},
        {"heat map 20x8", kHeatmap, {lattice(20, 8)}, {{"x", "x"}, {"y", "y"}, {"color", "z"}}},
        {"contour 20x8", kContour, {lattice(20, 8)}, {{"x", "x"}, {"y", "y"}, {"color", "z"}}},
        {"points 3D 20x8", kPoint, {lattice(20, 8)}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}},
        // Scattered points.
        {"scatter of 300", kPoint, {scattered(300)}, {{"x", "x"}, {"y", "y"}}},
        {"contour of 300 scattered", kContour, {scattered(300)}, {{"x", "x"}, {"y", "y"}, {"color", "z"}}},
        {"heat map of 300 scattered", kHeatmap, {scattered(300)}, {{"x", "x"}, {"y", "y"}, {"color", "z"}}},
        // One point.
        {"one point", kPoint, {one_point()}, {{"x", "x"}, {"y", "y"}}},
        {"one point in 3D", kPoint, {one_point()}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}},
        {"line of one point", kLine, {one_point()}, {{"x", "x"}, {"y", "y"}}},
        {"histogram of one value", kHistogram, {one_point()}, {{"x", "x"}}},
        // Points on a line: nothing to triangulate.
        {"points on a line", kPoint, {on_a_line(12)}, {{"x", "x"}, {"y", "y"}}},
        {"line 3D on a line", kLine, {on_a_line(12)}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}},
        {"contour on a line", kContour, {on_a_line(12)}, {{"x", "x"}, {"y", "y"}, {"color", "z"}},
         {"contour", "on one line"}},
        {"surface on a line", kSurface, {on_a_line(12)}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}, {"Surface mark", "one line"}},
        {"surface of one point", kSurface, {one_point()}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}, {"Surface mark", "too few"}},
        {"contour of one point", kContour, {one_point()}, {{"x", "x"}, {"y", "y"}, {"color", "z"}},
         {"Contour mark", "fewer than three distinct point positions"}},
        {"heat map of one point", kHeatmap, {one_point()}, {{"x", "x"}, {"y", "y"}, {"color", "z"}}},
        {"candle of one day", kCandle, {days(1)}, {{"x", "t"}, {"y", "open"}, {"z", "close"}, {"high", "high"}, {"low", "low"}}},
        {"box of one value", kBox, {categories(1, true)}, {{"x", "c"}, {"y", "v"}}},
        {"boxes without categories", kBox, {one_point()}, {{"x", "x"}, {"y", "y"}}, {"is not drawn as a box plot", "categories"}},
        {"parallel of one row", kParallel, {one_point()}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}},
        {"pie below zero", kPie, {categories(3, true, true)}, {{"x", "c"}, {"y", "v"}}, {"is not drawn as a pie", "no slice has an amount above 0"}},
        // 1 and 13 categories, as texts and as numbers.
        {"bars of 1 text category", kBar, {categories(1, true)}, {{"x", "c"}, {"y", "v"}}},
        {"bars of 13 text categories", kBar, {categories(13, true)}, {{"x", "c"}, {"y", "v"}}},
        {"bars of 13 number categories", kBar, {categories(13, false)}, {{"x", "c"}, {"y", "v"}}},
        {"boxes of 13 categories", kBox, {categories(13, true)}, {{"x", "c"}, {"y", "v"}}},
        {"violins of 1 category", kViolin, {categories(1, true)}, {{"x", "c"}, {"y", "v"}}},
        {"pie of 13 slices", kPie, {categories(13, true)}, {{"x", "c"}, {"y", "v"}}},
        {"pie of 1 slice", kPie, {categories(1, false)}, {{"x", "c"}, {"y", "v"}}},
        {"cards of 13", kCards, {categories(13, true)}, {{"x", "c"}, {"z", "v"}}, {}, {}, "cards.html"},
        {"cards of 13 labelled by amounts", kCards, {categories(13, true)}, {{"x", "c"}, {"y", "v"}}, {}, {"y channel", "labels no card"}, "cards.html"},
        {"parallel of 13 categories", kParallel, {categories(13, false, false, false)}, {{"x", "c"}, {"y", "v"}}},
        // Negative values.
        {"bars below zero", kBar, {categories(4, true, true)}, {{"x", "c"}, {"y", "v"}}},
        {"points below zero", kPoint, {categories(4, false, true, false)}, {{"x", "c"}, {"y", "v"}}},
        // Dates and times.
        {"line over trading hours", kLine, {hours()}, {{"x", "t"}, {"y", "v"}}},
        {"points over trading hours", kPoint, {hours()}, {{"x", "t"}, {"y", "v"}}},
        {"points coloured by their time", kPoint, {hours()}, {{"x", "v"}, {"y", "v"}, {"color", "t"}}},
        {"points 3D coloured by their time", kPoint, {hours()}, {{"x", "v"}, {"y", "v"}, {"z", "v"}, {"color", "t"}}},
        {"line 3D coloured by its time", kLine, {hours()}, {{"x", "v"}, {"y", "v"}, {"z", "v"}, {"color", "t"}}},
        {"bars coloured by their time", kBar, {hours()}, {{"x", "v"}, {"y", "v"}, {"color", "t"}}},
        {"heat map coloured by time", kHeatmap, {hours()}, {{"x", "v"}, {"y", "v"}, {"color", "t"}}},
        {"map points coloured by their time", kMapPoints, {timed(places(8))}, {{"x", "longitude"}, {"y", "latitude"}, {"color", "t"}}, {}, {}, "map.html"},
        {"regions coloured by their time", kRegions, {timed(districts(4))}, {{"x", "district"}, {"geometry", "geom"}, {"color", "t"}}, {}, {}, "map.html"},
        {"points 3D over trading hours", kPoint, {hours()}, {{"x", "t"}, {"y", "v"}, {"z", "v"}}},
        {"line 3D over trading hours", kLine, {hours()}, {{"x", "v"}, {"y", "v"}, {"z", "t"}}},
        {"heat map over trading hours", kHeatmap, {hours()}, {{"x", "t"}, {"y", "v"}, {"color", "v"}}},
        {"area over trading hours", kArea, {hours()}, {{"x", "t"}, {"y", "v"}}},
        {"contour over days", kContour, {timed(scattered(15))}, {{"x", "t"}, {"y", "y"}, {"color", "z"}}},
        {"cards of trading hours", kCards, {hours()}, {{"x", "t"}, {"z", "v"}}, {}, {"x channel", "labels no card"}, "cards.html"},
        {"daily candles", kCandle, {days()}, {{"x", "t"}, {"y", "open"}, {"z", "close"}, {"high", "high"}, {"low", "low"}}},
        {"bars over days", kBar, {days()}, {{"x", "t"}, {"y", "open"}}},
        {"bars over months", kBar, {firsts()}, {{"x", "t"}, {"y", "v"}}},
        {"bars over years", kBar, {firsts(true)}, {{"x", "t"}, {"y", "v"}}},
        // Values across 300 orders of magnitude.
        {"points across magnitudes", kPoint, {magnitudes()}, {{"x", "x"}, {"y", "y"}}},
        {"line across magnitudes", kLine, {magnitudes()}, {{"x", "x"}, {"y", "y"}}},
        {"bars across magnitudes", kBar, {magnitudes()}, {{"x", "z"}, {"y", "y"}}},
        {"surface 20x8", kSurface, {lattice(20, 8)}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}},
        {"surface 80x60", kSurface, {lattice(80, 60)}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}},
        {"surface 8x20", kSurface, {lattice(8, 20)}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}},
        {"surface of 900 scattered", kSurface, {scattered(900)}, {{"x", "x"}, {"y", "y"}, {"z", "z"}}},
        // Two data sets.
        {"x and y of 5 and 3 rows", kPoint, two_sets(5, 3), {{"x", "x"}, {"y", "right.y"}}, {"y", "left", "right", "5", "3"}},
        {"x and y of 4 and 4 rows", kPoint, two_sets(4, 4), {{"x", "x"}, {"y", "right.y"}}, {}, {"left", "right", "position"}},
        // Bars over timesteps, and texts not marked discrete.
        {"bars of 19 ages by year", kBar, {population()}, {{"x", "age"}, {"y", "count"}, {"time", "year"}}},
        {"bars over texts not discrete", kBar, {categories(4, true, false, false)}, {{"x", "c"}, {"y", "v"}}},
        {"histogram across magnitudes", kHistogram, {magnitudes()}, {{"x", "y"}}},
        {"heat map coloured across magnitudes", kHeatmap, {magnitudes()}, {{"x", "x"}, {"y", "z"}, {"color", "y"}}},
        {"points 3D across magnitudes", kPoint, {magnitudes()}, {{"x", "x"}, {"y", "z"}, {"z", "y"}}},
        // Rows left out for empty cells.
        {"line with a hole", kLine, {holes()}, {{"x", "day"}, {"y", "v"}}},
        {"candles with an empty high", kCandle, {emptied(days(), "high", 4)},
         {{"x", "t"}, {"y", "open"}, {"z", "close"}, {"high", "high"}, {"low", "low"}}},
        // Sizes from a field that declares its range and from one that
        // declares none.
        {"points sized by their z", kPoint, {scattered(300)}, {{"x", "x"}, {"y", "y"}, {"size", "z"}}},
        {"points sized by an undeclared z", kPoint, {undeclared(scattered(300), "z")}, {{"x", "x"}, {"y", "y"}, {"size", "z"}}},
        {"points with a hole", kPoint, {holes()}, {{"x", "day"}, {"y", "v"}}},
        {"line 3D with a hole", kLine, {holes()}, {{"x", "day"}, {"y", "v"}, {"z", "w"}}},
        // Hierarchies, flows and networks of 1 and 13.
        {"treemap of 13 units", kTreemap, {tree(13)}, {{"x", "id"}, {"y", "value"}, {"parent", "parent"}}, {}, {"blank values filled", "'all'"}},
        {"sunburst of 1 unit", kSunburst, {tree(1)}, {{"x", "id"}, {"y", "value"}, {"parent", "parent"}}, {}, {"blank values filled", "'all'"}},
        {"sankey of 13 flows", kSankey, {flows(13)}, {{"source", "parent"}, {"target", "id"}, {"z", "value"}}},
        {"sankey of 1 flow", kSankey, {flows(1)}, {{"source", "parent"}, {"target", "id"}, {"z", "value"}}},
        {"network of 13 towns", kNetwork, ring(13),
         {{"sources", "source_node_id"}, {"targets", "target_node_id"}, {"nodeProperties", "nodes.properties"},
          {"size", "nodes.rank"}, {"shape", "nodes.rank"}}, {}, {}, "graph.html"},
        // A vector field on a lattice that is not square.
        {"arrows on a 12x5 lattice", kArrows, {rotation(12, 5)}, {{"x", "x"}, {"y", "y"}, {"u", "u"}, {"v", "v"}}},
        // Maps: points (one of them alone), hexagons, a grid and regions.
        {"map points", kMapPoints, {places(60)}, {{"x", "longitude"}, {"y", "latitude"}, {"color", "reading"}}, {}, {}, "map.html"},
        {"map points with a hole", kMapPoints, {places(60, true)}, {{"x", "longitude"}, {"y", "latitude"}, {"color", "reading"}}, {}, {}, "map.html"},
        {"one map point", kMapPoints, {places(1)}, {{"x", "longitude"}, {"y", "latitude"}}, {}, {}, "map.html"},
        {"hexagons on a map", kHexMap, {places(200)}, {{"x", "longitude"}, {"y", "latitude"}}, {}, {}, "map.html"},
        {"grid on a map", kMapGrid, {places(200)}, {{"x", "longitude"}, {"y", "latitude"}, {"color", "reading"}}, {}, {}, "map.html"},
        {"13 regions", kRegions, {districts(13)}, {{"x", "district"}, {"geometry", "geom"}, {"color", "rate"}}, {}, {}, "map.html"},
        {"1 region", kRegions, {districts(1)}, {{"x", "district"}, {"geometry", "geom"}, {"color", "rate"}}, {}, {}, "map.html"},
        // Boxes grouped by town and coloured by season, in every theme.
        {"boxes by season", kBox, {seasons()}, {{"x", "town"}, {"y", "t"}, {"color", "season"}}},
        in_palette({"boxes by season (paper)", kBox, {seasons()}, {{"x", "town"}, {"y", "t"}, {"color", "season"}}}, "THEME_AUTO_QUALITATIVE", "paper"),
        in_palette({"boxes by season (dark)", kBox, {seasons()}, {{"x", "town"}, {"y", "t"}, {"color", "season"}}}, "THEME_AUTO_QUALITATIVE", "dark"),
        in_palette({"violins by season (white)", kViolin, {seasons()}, {{"x", "town"}, {"y", "t"}, {"color", "season"}}}, "TABLEAU_20", "white"),
        in_palette({"histograms by season (grey)", kHistogram, {seasons()}, {{"x", "t"}, {"color", "season"}}}, "COLORBREWER_PAIRED", "grey"),
        // Colour keys: a scatter of 50,000 points drawn one series per
        // colour step, a map heat map without a colour channel.
        {"scatter of 50000 coloured by z", kPoint, {scattered(50000)}, {{"x", "x"}, {"y", "y"}, {"color", "z"}}},
        {"heat map of 300 scattered without colour", kHeatmap, {scattered(300)}, {{"x", "x"}, {"y", "y"}}},
        {"grid on a map without colour", kMapGrid, {places(200)}, {{"x", "longitude"}, {"y", "latitude"}}, {}, {}, "map.html"},
        // Years on every kind of axis and key.
        {"heat map coloured by years", kHeatmap, {years()}, {{"x", "v"}, {"y", "w"}, {"color", "year"}}},
        {"points coloured by years", kPoint, {years()}, {{"x", "v"}, {"y", "w"}, {"color", "year"}}},
        {"points over years", kPoint, {years()}, {{"x", "year"}, {"y", "v"}}},
        {"points 3D over years", kPoint, {years()}, {{"x", "year"}, {"y", "v"}, {"z", "w"}}},
        {"parallel over years", kParallel, {years()}, {{"x", "year"}, {"y", "v"}, {"z", "w"}}},
        // Data left out: a flow back up a chain and one into itself, a
        // slice below zero.
        {"sankey with a cycle", kSankey, {flows_with_a_cycle()}, {{"source", "parent"}, {"target", "id"}, {"z", "value"}}, {}, {"left out"}},
        {"pie with a slice below zero", kPie, {slices_with_a_negative()}, {{"x", "c"}, {"y", "v"}}, {}, {"left out"}},
        // Several marks in one document: bars and a line over the same
        // months in one chart; with a pie, a scatter, a histogram and
        // boxes, each of those in a panel of its own; a line with a hole
        // beside a pie, its note in its own panel.
        {"bars and a line over months", kBar, {months()}, {{"x", "month"}, {"y", "rain"}}, {}, {}, "figure.html",
         "TABLEAU_20", {}, {{"temperature", kLine, {{"x", "month"}, {"y", "temp"}}}}, 1},
        {"six marks of one year", kBar, {months()}, {{"x", "month"}, {"y", "rain"}}, {}, {}, "figure.html", "TABLEAU_20", {},
         {{"temperature", kLine, {{"x", "month"}, {"y", "temp"}}},
          {"rain share", kPie, {{"x", "month"}, {"y", "rain"}}},
          {"rain and temperature", kPoint, {{"x", "rain"}, {"y", "temp"}}},
          {"temperatures", kHistogram, {{"x", "temp"}}},
          {"by season", kBox, {{"x", "season"}, {"y", "temp"}}}}, 5},
        {"points and a line over one x", kPoint, {holes()}, {{"x", "day"}, {"y", "v"}}, {}, {}, "figure.html", "TABLEAU_20", {},
         {{"w by day", kLine, {{"x", "day"}, {"y", "w"}}}}, 1},
        {"a line with a hole beside a pie", kLine, {months(true)}, {{"x", "month"}, {"y", "temp"}}, {}, {}, "figure.html",
         "TABLEAU_20", {}, {{"rain share", kPie, {{"x", "month"}, {"y", "rain"}}}}, 2},
        // Bars over dates beside a line and candles over the same dates:
        // one chart on the line's and the candles' time axis.
        {"bars over days beside a line", kBar, {days()}, {{"x", "t"}, {"y", "open"}}, {}, {}, "figure.html",
         "TABLEAU_20", {}, {{"closes", kLine, {{"x", "t"}, {"y", "close"}}}}, 1},
        {"candles beside bars over days", kCandle, {days()},
         {{"x", "t"}, {"y", "open"}, {"z", "close"}, {"high", "high"}, {"low", "low"}}, {}, {}, "figure.html",
         "TABLEAU_20", {}, {{"opens", kBar, {{"x", "t"}, {"y", "open"}}}}, 1},
    };
    for (Case& c : category_rows()) rows.push_back(std::move(c));
    for (Case& c : path_rows()) rows.push_back(std::move(c));
    for (Case& c : far_and_animated_rows()) rows.push_back(std::move(c));
    return rows;
    }();
    return table;
}

// ------------------------------------------------------------ VTK scenes

// A volume of `sides` voxels as its MetaImage header places it: the offset,
// the spacing, the direction of each index axis (column k: axis k) and the
// anatomical orientation (an axis whose letter is "R", "A", "S" first,
// second, third is mirrored in the scene).
struct Volume {
    std::array<int, 3> sides;
    std::array<double, 3> offset = {0, 0, 0}, spacing = {1, 1, 1};
    std::array<double, 9> direction = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::string orientation = "LPI";
    std::string palette = "VIRIDIS_STD";
};

// A scene built on VTK: a workspace of the example `example`'s
// specification with data of its own (a volume, and CSV files by name).
struct SceneCase {
    std::string name;
    std::string example;
    std::optional<Volume> volume;
    std::map<std::string, std::string> csv = {};   // data/<name> -> text
    std::string size_channel = {};                  // a dose channel bound to the points' size
    std::string bar_title = {};                     // the title of the scene's colour bar, if it has one
};

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

// A ball of 100 in a box of 0 (and a column of 40 through it).
std::string ball_voxels(const std::array<int, 3>& sides) {
    std::string out;
    for (int k = 0; k < sides[2]; ++k) {
        for (int j = 0; j < sides[1]; ++j) {
            for (int i = 0; i < sides[0]; ++i) {
                const double d = std::hypot(i - sides[0] / 2.0, j - sides[1] / 2.0, k - sides[2] / 2.0);
                out += static_cast<char>(d < std::min({sides[0], sides[1], sides[2]}) / 3.0 ? 100 : i == 2 ? 40 : 0);
            }
        }
    }
    return out;
}

fs::path write_scene_workspace(const SceneCase& c, const fs::path& ws) {
    std::string spec = read_text(kExamples / c.example / "specifications.xml");
    write_file(ws / "loomwright.xml", read_text(kExamples / c.example / "loomwright.xml"));
    if (c.volume) {
        const Volume& v = *c.volume;
        std::string matrix;
        for (int axis = 0; axis < 3; ++axis) {
            for (int row = 0; row < 3; ++row) matrix += fmt::format("{} ", v.direction[row * 3 + axis]);
        }
        write_file(ws / "data" / "head.mhd",
                   fmt::format("ObjectType = Image\nNDims = 3\nBinaryData = True\nOffset = {} {} {}\n"
                               "ElementSpacing = {} {} {}\nTransformMatrix = {}\nDimSize = {} {} {}\n"
                               "AnatomicalOrientation = {}\nElementType = MET_UCHAR\nElementDataFile = head.raw\n",
                               v.offset[0], v.offset[1], v.offset[2], v.spacing[0], v.spacing[1], v.spacing[2], matrix,
                               v.sides[0], v.sides[1], v.sides[2], v.orientation));
        write_file(ws / "data" / "head.raw", ball_voxels(v.sides));
        const std::string preset = R"(name="CT_BONE")";
        spec.replace(spec.find(preset), preset.size(), "name=\"" + v.palette + "\"");
    }
    for (const auto& [name, text] : c.csv) write_file(ws / "data" / name, text);
    if (!c.size_channel.empty()) {
        const std::string end = "</numericChannels>";
        spec.insert(spec.find(end), c.size_channel);
        const std::string unsized = R"(size="UNDEFINED")";
        spec.replace(spec.find(unsized, spec.find("<point ")), unsized.size(), R"(size="30")");
    }
    write_file(ws / "specifications.xml", spec);
    return ws / "specifications.xml";
}

// A volume's inside shows: its opacity is not one value over its data
// (a palette of opaque colours rises from transparent at the low end).
void volume_opacity_varies(const vexo::builder::construction::VtkMarkResult& volume) {
    ASSERT_NE(volume.volume_property, nullptr);
    ASSERT_NE(volume.image_data, nullptr);
    double range[2];
    volume.image_data->GetScalarRange(range);
    vtkPiecewiseFunction* opacity = volume.volume_property->GetScalarOpacity();
    double low = 1, high = 0;
    for (int k = 0; k <= 16; ++k) {
        const double value = opacity->GetValue(range[0] + (range[1] - range[0]) * k / 16.0);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    EXPECT_GT(high - low, 0.5) << "the opacity runs " << low << " to " << high << " over the volume's values";
    EXPECT_LT(opacity->GetValue(range[0]), 0.05) << "the volume's low end is not transparent";
}

// A volume lies where its header says: the host's transform has no
// translation, the scene draws the image along its direction, mirrored as
// its orientation says, and the cube axes around it read the image's own
// coordinates (a mirrored axis labelled from its far end down).
void volume_axes_read_its_coordinates(const Volume& v, const vexo::builder::construction::VtkMarkResult& volume,
                                      vtkCubeAxesActor& axes) {
    const auto [own, drawn] = volume_boxes::of(v.sides, v.offset, v.spacing, v.direction, v.orientation);
    vtkMatrix4x4* matrix = volume.volume_transform->GetMatrix();
    for (int row = 0; row < 3; ++row) EXPECT_EQ(matrix->GetElement(row, 3), 0.0) << "a translation in the transform";
    const double* box = axes.GetBounds();
    const double* ranges[3] = {axes.GetXAxisRange(), axes.GetYAxisRange(), axes.GetZAxisRange()};
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE("axis " + std::to_string(axis));
        EXPECT_NEAR(box[2 * axis], drawn[2 * axis], 1e-6);
        EXPECT_NEAR(box[2 * axis + 1], drawn[2 * axis + 1], 1e-6);
        EXPECT_NEAR(ranges[axis][0], own[2 * axis], 1e-6);
        EXPECT_NEAR(ranges[axis][1], own[2 * axis + 1], 1e-6);
        vtkStringArray* labels = axes.GetAxisLabels(axis);
        if (v.orientation[axis] != "RAS"[axis]) continue;
        ASSERT_TRUE(labels != nullptr && labels->GetNumberOfValues() >= 2);
        const double span = std::max(1.0, own[2 * axis + 1] - own[2 * axis]);
        EXPECT_NEAR(std::stod(labels->GetValue(0)), own[2 * axis + 1], 0.01 * span);
        EXPECT_NEAR(std::stod(labels->GetValue(labels->GetNumberOfValues() - 1)), own[2 * axis], 0.01 * span);
    }
}

// Sized spheres are in proportion to their values, the largest one
// fiftieth of the scene's longest axis (times the size factor), and none
// smaller than a fifth of it: a size of 0 is drawn.
void spheres_in_proportion(const vexo::builder::construction::VtkMarkResult& points, const vexo::builder::VizFrame& frame,
                           double factor) {
    auto* mapper = vtkMapper::SafeDownCast(points.mapper);
    ASSERT_NE(mapper, nullptr);
    auto* glyphs = vtkGlyph3D::SafeDownCast(mapper->GetInputAlgorithm());
    ASSERT_NE(glyphs, nullptr);
    auto* centres = vtkPolyData::SafeDownCast(glyphs->GetInputDataObject(0, 0));
    ASSERT_NE(centres, nullptr);
    vtkDataArray* radii = centres->GetPointData()->GetArray("Size Scalar");
    ASSERT_NE(radii, nullptr);
    const std::vector<double> sizes = frame.size.to_numeric();
    ASSERT_EQ(static_cast<std::size_t>(radii->GetNumberOfTuples()), sizes.size());
    const double longest = std::max({frame.xExtent * frame.xScaling, frame.yExtent * frame.yScaling, frame.zExtent * frame.zScaling});
    const double largest = *std::max_element(sizes.begin(), sizes.end());
    for (vtkIdType i = 0; i < radii->GetNumberOfTuples(); ++i) {
        const double want = factor * longest / 50 * std::max(0.2, sizes[static_cast<std::size_t>(i)] / largest);
        EXPECT_NEAR(radii->GetComponent(i, 0), want, 1e-9 * longest) << "the sphere of size " << sizes[static_cast<std::size_t>(i)];
    }
}

// The relative luminance of an sRGB colour of channels 0..1, and the
// contrast ratio of two (WCAG).
double luminance(const double rgb[3]) {
    double out = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        const double c = rgb[i] <= 0.04045 ? rgb[i] / 12.92 : std::pow((rgb[i] + 0.055) / 1.055, 2.4);
        out += weights[i] * c;
    }
    return out;
}
double contrast(const double a[3], const double b[3]) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each colour bar of the scene says what it keys (its channel's label) and
// both of its ends stand out from the scene's background (3 : 1).
void colour_bars_read(const SceneCase& c, const vexo::builder::FigureLists& lists, vtkRenderer& scene) {
    std::size_t bars = 0;
    for (const auto& bar : lists.scalar_bars) {
        if (!bar) continue;
        ++bars;
        if (!c.bar_title.empty()) {
            EXPECT_STREQ(bar->GetTitle(), c.bar_title.c_str());
        }
        vtkScalarsToColors* colours = bar->GetLookupTable();
        const double* range = colours->GetRange();
        for (const double end : {range[0], range[1]}) {
            double rgb[3];
            colours->GetColor(end, rgb);
            EXPECT_GE(contrast(rgb, scene.GetBackground()), 3.0)
                << "the colour of " << end << " on the scene's background";
        }
    }
    EXPECT_GT(bars, 0u) << "no colour bar";
}

std::vector<SceneCase> scene_rows() {
    // A field turning about z, rising slowly, with its speed.
    std::string field = "x,y,z,u,v,w,speed\n";
    for (int i = 0; i < 400; ++i) {
        const double x = -1.9 + 3.8 * ((i * 37) % 400) / 400.0, y = -1.9 + 3.8 * ((i * 91) % 400) / 400.0;
        const double z = 0.1 + 1.8 * ((i * 53) % 400) / 400.0;
        const double u = -0.2 * y, v = 0.2 * x, w = 0.05;
        field += fmt::format("{:.5f},{:.5f},{:.5f},{:.6f},{:.6f},{:.6f},{:.6f}\n", x, y, z, u, v, w, std::hypot(u, v, w));
    }
    // Markers around the volume with doses of 0 to 90.
    std::string markers = "x,y,z,dose\n";
    for (int i = 0; i < 10; ++i) markers += fmt::format("{},{},{},{}\n", -2 - 4 * i, -3 - 4 * i, 1 + 3 * i, 10 * i);
    const std::string dose =
        R"(<numericChannel id="30" label="dose size" dataId="2" fieldId="5" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>)";
    const std::array<double, 9> turned = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // i onto +y, j onto -x
    return {
        {"a ball in a box on VIRIDIS", "volume", Volume{{24, 20, 16}}, {}, {}, "Intensity"},
        {"a ball in a box on CT_BONE, mirrored", "volume", Volume{{24, 20, 16}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "RAS", "CT_BONE"}},
        {"a turned volume at an offset", "volume", Volume{{40, 30, 8}, {100, 10, 20}, {0.5, 1, 3}, turned, "LPS"}},
        {"a turned volume at an offset, mirrored", "volume", Volume{{40, 30, 8}, {100, 10, 20}, {0.5, 1, 3}, turned, "RAI"}},
        {"a volume and sized points", "volume-points", Volume{{48, 48, 40}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "RAI"},
         {{"markers.csv", markers}}, dose},
        {"arrows coloured by their speed", "vortex-arrows", std::nullopt, {{"vortex.csv", field}}, {}, "Speed"},
    };
}

class FigureMatrix : public WorkspaceTest {
protected:
    // The whole matrix runs in a time zone that is not UTC: nothing the
    // build computes may depend on the zone of the machine.
    static void SetUpTestSuite() {
        if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
        ::setenv("TZ", "America/Los_Angeles", 1);
        ::tzset();
    }
    static void TearDownTestSuite() {
        if (saved_tz_) ::setenv("TZ", saved_tz_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    static inline std::optional<std::string> saved_tz_;
};

TEST_F(FigureMatrix, EveryMarkKindDrawsEveryShapeAsItsDataAre) {
    int n = 0;
    for (const Case& c : cases()) {
        if (const char* keep = std::getenv("VEXO_MATRIX_KEEP"); keep != nullptr && *keep != '\0') {
            std::string folder = c.name;
            std::replace(folder.begin(), folder.end(), ' ', '-');
            write_workspace(c, fs::path(keep) / folder);
        }
        SCOPED_TRACE(c.name);
        const Outcome run = run_case(c, workspace_ / std::to_string(++n));
        drawn_or_named(c, run);
        nothing_dropped_silently(c, run);
        if (!c.error.empty() || !run.drawn) continue;
        if (!c.also.empty()) {
            marks_stand_apart(c, *run.drawn);
            one_category_order(c, *run.drawn);
            left_out_said_in_its_panel(run, *run.drawn);
            for (const json& panel : panels_of(*run.drawn)) {
                plot_keeps_its_room(panel);
                legends_match_their_series(panel);
            }
            continue;
        }
        const json& option = *run.drawn;
        axes_hold_the_data(c, option);
        every_row_drawn(c, option);
        sizes_follow_their_values(c, option);
        bars_stand_on_zero(c, option);
        lattice_keeps_its_shape(c, option);
        surface_reaches_the_data(c, option);
        plot_keeps_its_room(option);
        times_read_as_written(c, option);
        time_keys_read_as_times(c, option);
        lines_break_at_holes(c, option);
        paths_follow_the_rows(c, option);
        categories_never_share_a_colour(c, run, option);
        legends_match_their_series(option);
        left_out_said_under_title(run, option);
        points_leave_room(c, option);
        keys_in_the_data_units(c, option);
        years_read_plainly(c, option);
        first_view_holds_every_place(c, option);
        heat_key_agrees_with_its_fade(run, option);
        connected_part_fills_the_view(c, run);
        names_the_timestep_shown(c, option);
    }
}

// The VTK scenes, read from the objects a host receives and the scene
// scene.png draws.
TEST_F(FigureMatrix, EveryVtkSceneIsDrawnAsItsDataAre) {
    int n = 0;
    for (const SceneCase& c : scene_rows()) {
        SCOPED_TRACE(c.name);
        const fs::path spec = write_scene_workspace(c, workspace_ / ("scene-" + std::to_string(++n)));
        vexo::builder::VizLoader loader;
        ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, spec).ok);
        vexo::State state;
        vexo::builder::FrameList frames = *loader.current_frame();
        const auto lists = vexo::builder::frames_to_figures(frames, state, nullptr);
        const auto scene = vexo::builder::figure_scene(lists);
        ASSERT_NE(scene, nullptr);
        const vexo::Json journal = state.get("scenejournal");
        EXPECT_EQ(journal.value("errors", vexo::Json::array()), vexo::Json::array());
        ASSERT_EQ(lists.vizObjects.size(), frames.size());
        for (std::size_t i = 0; i < lists.vizObjects.size(); ++i) {
            const auto& result = std::get<vexo::builder::construction::VtkMarkResult>(lists.vizObjects[i]);
            if (result.volume.value_or(false)) {
                if (c.volume->palette != "CT_BONE") volume_opacity_varies(result);  // a preset keeps its own
                ASSERT_NE(lists.axes.at(i), nullptr);
                // Its axes are fitted around it when it is drawn alone.
                if (lists.vizObjects.size() == 1) volume_axes_read_its_coordinates(*c.volume, result, *lists.axes[i]);
            } else if (!c.size_channel.empty()) {
                spheres_in_proportion(result, *frames[i], state.get("point.pointSize", 1.0).get<double>());
            }
        }
        colour_bars_read(c, lists, *scene);
    }
}

}  // namespace
