// The data-pipeline engine: reads a workspace's pipeline file and serves the
// inputs it declares as tables.
//
// The pipeline file "loomwright.xml" lists the inputs of a workspace:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <loomwright version="1">
//     <input id="1" name="points" label="Points" format="CSV" location="data/points.csv">
//       <column name="when" type="DATETIME"/>
//     </input>
//     <input id="2" name="days" format="TSV" location="data/day0.tsv">
//       <option key="temporalFiles">day0.tsv|day1.tsv|day2.tsv</option>
//       <option key="collectionTimeMode">index</option>
//     </input>
//   </loomwright>
//
// <loomwright> (attribute version, optional, "1") holds <input> elements in
// the order they are served. An <input> has the attributes id, format and
// location (required), name and label (optional, empty when absent). Its
// children are <option key="..."> elements, whose text content (verbatim,
// blanks included) is the option's value, and <column name="..."
// type="..."/> elements declaring a column's type (INTEGER, FLOAT, BOOLEAN,
// STRING or DATETIME). Comments are allowed; any other element, attribute or
// text is an error. Document type declarations are refused and no entity
// is ever expanded; the file is read without network access. The file is
// read in UTF-8 (with or without a byte-order mark) or UTF-16; one written
// in another encoding, or whose XML declaration names one, is refused
// before it is parsed.
//
// Options read by the engine: "temporalFiles", the files of a temporal
// collection in timestep order joined by "|" (a collection needs at least
// two entries; each entry is joined lexically onto the folder of the
// location, see vexo::join_lexically); "collectionTimeMode" and
// "collectionTimeDelta" are kept for the scene loader. Other options are
// kept as written.
//
// Formats: CSV, TSV and JSON (see readers.hpp) are served as tables, in any
// letter case. Image and volume formats (direct_read_formats below) are
// declared for the host, which reads the file at the input's location
// itself; the engine only checks that the file exists.
//
// Every location and temporal entry must resolve, after symbolic links,
// inside the workspace folder; a path that leaves it is refused and never
// opened. Data files are opened below a descriptor of the workspace folder
// (see open_beneath), so a file swapped for a link that leaves the
// workspace between the check and the open is refused as well.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loomwright/errors.hpp"
#include "loomwright/paths.hpp"
#include "loomwright/readers.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/loomwright.h"

namespace loomwright {

// The image and volume formats whose files the host reads itself, in upper
// case: MHD, DICOM, DCM, IMAGE, PNG, JPG, JPEG, TIFF, TIF, BMP, WEBP, GIF.
VEXO_LOOMWRIGHT_EXPORT std::span<const std::string_view> direct_read_formats();

// Whether a declared format names one of direct_read_formats(), in any
// letter case ("png", "Dicom").
VEXO_LOOMWRIGHT_EXPORT bool is_direct_read_format(std::string_view format);

// One <input> of the pipeline file.
struct VEXO_LOOMWRIGHT_EXPORT Input {
    std::string id;
    std::string name;
    std::string label;
    std::string format;  // as written
    // The location joined lexically onto the workspace folder (an absolute
    // path text, see vexo::join_lexically); the base folder of temporal entries.
    std::string location;
    std::string declared_location;  // as written in the file
    vexo::OrderedMap<std::string, std::string> options;
    std::vector<ColumnDecl> columns;

    // The option's value, or nullptr.
    [[nodiscard]] const std::string* option(const std::string& key) const;
};

struct PipelineSpec {
    std::string path;  // the pipeline file
    std::vector<Input> inputs;
};

// Reads a pipeline file, opened once below its folder (the workspace): a
// symbolic link there that leads out of the folder is refused unread.
// Throws PipelineError naming the file, and the line where it can, when the
// file cannot be read or is malformed (a document type declaration, or
// elements nested deeper than the parser's bound, included). Relative
// locations are joined onto `workspace`, which should be absolute.
VEXO_LOOMWRIGHT_EXPORT PipelineSpec read_pipeline(const std::string& pipeline_path,
                                                  const std::filesystem::path& workspace);

struct EngineOptions {
    // Tables kept in memory, least recently used out first; 0 keeps none.
    std::size_t cache_capacity = 64;
};

// A table with the warnings of the read that made it (see readers.hpp),
// each naming the input and its file.
struct Served {
    std::shared_ptr<const vexo::Table> table;
    std::vector<std::string> warnings;
};

struct RunResult {
    bool ok = true;
    std::string message;  // empty when ok
};

class VEXO_LOOMWRIGHT_EXPORT Loomwright {
public:
    // Reads the pipeline file; throws PipelineError when it cannot be read
    // or is malformed, or when the workspace folder does not exist.
    Loomwright(std::string pipeline_path, std::filesystem::path workspace_path, EngineOptions options = {});
    ~Loomwright();
    Loomwright(const Loomwright&) = delete;
    Loomwright& operator=(const Loomwright&) = delete;

    [[nodiscard]] const PipelineSpec& spec() const;
    // The workspace folder, absolute.
    [[nodiscard]] const std::filesystem::path& workspace_path() const;

    // Checks the declarations: ids unique, formats known, every file inside
    // the workspace and present. Throws PipelineError listing every problem,
    // each naming its input.
    void run() const;
    // The same checks without throwing; unless `lazy`, also reads every
    // tabular input (each file of a collection) into the cache and reports
    // the files that fail to read.
    RunResult run(bool lazy) const;

    // The table of an input, found by id, else by label, else by name
    // (first match in declaration order each time); nullptr when no input
    // matches. For a temporal collection `time` is the position of the file
    // (an integer; TypeError otherwise, IndexError when out of range);
    // without time, or null, the first file. Other inputs ignore `time`.
    // Throws PathError for a path outside the workspace, ReadError for a
    // file that cannot be read or parsed, PipelineError for a format that
    // is not served as a table. Safe to call from several threads; each
    // file is read once while it stays cached.
    [[nodiscard]] std::shared_ptr<const vexo::Table> get_dataset(std::string_view identifier,
                                                                 std::optional<vexo::Json> time = {}) const;
    // The same, with the warnings of the file's read, which come with every
    // serving of its table (cached or not).
    [[nodiscard]] Served serve(std::string_view identifier, std::optional<vexo::Json> time = {}) const;

    // The file that get_dataset would read for the same arguments (the
    // location for image and volume formats), with symbolic links
    // resolved; nullopt when no input matches. Throws PathError when it
    // lies outside the workspace, ReadError when it cannot be resolved (a
    // folder on the way that cannot be searched), and the errors of
    // get_dataset for `time`.
    // The host reads direct formats through this path.
    [[nodiscard]] std::optional<std::filesystem::path> file_path(std::string_view identifier,
                                                                 std::optional<vexo::Json> time = {}) const;

    // Reads the column `column` of a delimited (CSV, TSV) input, found as
    // get_dataset finds it, as text from now on, unless the pipeline file
    // declares its type: a column of hex digits that happen to be decimal
    // digits (a WKB geometry) keeps its text. The input's cached tables are
    // dropped when this changes how it is read. False when no input matches.
    bool read_as_text(std::string_view identifier, const std::string& column) const;

    // Forgets every cached table.
    void clear_cache() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace loomwright
