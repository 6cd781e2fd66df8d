// A workspace of one table and the marks a test names: the table's CSV,
// loomwright.xml and specifications.xml. Channel k + 1 reads column k;
// colour channel 101 + k reads it too, through the sequential palette 1
// (VIRIDIS_STD) or, for a discrete column, the qualitative palette 2
// (ECHARTS_DARK).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace table_workspace {

// One column of the test table, in row order. Names and cells go into the CSV and XML exactly as
// given, with no quoting or escaping, so a cell containing a comma must already carry its own
// quotes.
struct TableColumn {
    std::string name;
    std::string type;  // FLOAT, INTEGER, STRING or DATETIME
    bool discrete = false;
    std::vector<std::string> cells = {};
    // Reaches the numeric channel only; the colour channel is written with UNDEFINED whatever
    // stands here.
    std::string ordering = "UNDEFINED";  // the channels' ordering
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    // The stream does not create folders, so a missing parent such as data/ has to exist before
    // the file is opened.
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps each newline a single byte on every platform. The temporary stream closes
    // at the end of the statement, so the text has been handed over before a caller reads the
    // file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Writes the workspace into `ws` and returns its specification's path.
inline std::filesystem::path write_table_workspace(const std::filesystem::path& ws, const std::vector<TableColumn>& table,
                                                   const std::string& marks) {
    std::string csv;
    for (std::size_t c = 0; c < table.size(); ++c) csv += (c ? "," : "") + table[c].name;
    csv += '\n';
    // The first column sets the row count, and the loop below indexes the others unchecked: each
    // needs at least as many cells, and any extra ones are not written.
    const std::size_t rows = table.empty() ? 0 : table[0].cells.size();
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < table.size(); ++c) csv += (c ? "," : "") + table[c].cells[r];
        csv += '\n';
    }
    write_file(ws / "data" / "table.csv", csv);
    write_file(ws / "loomwright.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<loomwright version="1"><input id="1" name="table" label="table" format="CSV" location="data/table.csv"/></loomwright>
)");
    std::string fields;
    std::string numeric;
    std::string colour;
    constexpr const char* kUnset = R"(boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED")";
    for (std::size_t c = 0; c < table.size(); ++c) {
        const std::string discrete = table[c].discrete ? "1" : "UNDEFINED";
        // The field range is a fixed 0 to 1, not computed from the cells.
        fields += fmt::format(R"(<field id="{}" name="{}" dataType="{}" fieldMin="0" fieldMax="1"/>)", c + 1,
                              table[c].name, table[c].type);
        numeric += fmt::format(
            R"(<numericChannel id="{0}" label="{1}" dataId="1" fieldId="{0}" {2} discrete="{3}" ordering="{4}"/>)",
            c + 1, table[c].name, kUnset, discrete, table[c].ordering);
        // With c = 1 this gives colour channel 102 on field 2, beside numeric channel 2. Numeric
        // ids start at 1 and colour ids at 101, so the two stay distinct up to 100 columns.
        colour += fmt::format(
            R"(<colorChannel id="{}" label="{}" dataId="1" fieldId="{}" {} discrete="{}" ordering="UNDEFINED" colorPaletteId="{}"/>)",
            101 + c, table[c].name, c + 1, kUnset, discrete, table[c].discrete ? 2 : 1);
    }
    // The marks are passed as an argument, not as part of the format string, so braces in them are
    // kept literally.
    write_file(ws / "specifications.xml", fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="table" schemaVersion="1.0.0">
  <coordinates>CARTESIAN</coordinates>
  <datas><rawData id="1" name="table" rows="{}"><fields>{}</fields><file format="CSV" location="data/table.csv"/></rawData></datas>
  <colorPalettes>
    <colorPalette id="1" name="VIRIDIS_STD" type="SEQUENTIAL" size="UNDEFINED" flipped="UNDEFINED"/>
    <colorPalette id="2" name="ECHARTS_DARK" type="QUALITATIVE" size="UNDEFINED" flipped="UNDEFINED"/>
  </colorPalettes>
  <shapePalettes/>
  <channels><undefinedChannels/><numericChannels>{}</numericChannels><colorChannels>{}</colorChannels><shapeChannels/></channels>
  <marks>{}</marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
</chartDoc>
)",
                                                      rows, fields, numeric, colour, marks));
    return ws / "specifications.xml";
}

}  // namespace table_workspace
