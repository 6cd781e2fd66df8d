// Shared pieces of the fuzz targets: reporting a finding, running a reader
// that may fail with a vexo error, comparing tables, and choosing column
// declarations from a byte of the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "loomwright/readers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/table.hpp"

namespace vexo::fuzz {

// Stops the run: libFuzzer saves the input that led here as a crash.
[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "\n==== fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// A folder of this process under the temporary folder, named after the
// target and the process, made on first use and removed at exit.
inline const std::filesystem::path& scratch_folder(std::string_view target) {
    static const std::filesystem::path dir = [target] {
        std::filesystem::path d = std::filesystem::temp_directory_path() /
                                  ("vexo-fuzz-" + std::string(target) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch_folder({}), ec);
        });
        return d;
    }();
    return dir;
}

// Writes `bytes` as `file`, replacing what it held; a failed write is a
// finding.
inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) finding("cannot write " + file.string());
}

// An input made of one control byte that steers the target and the text
// that follows it; nullopt for an empty input.
struct ControlledText {
    unsigned control;
    std::string_view text;
};

inline std::optional<ControlledText> split_control(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return std::nullopt;
    return ControlledText{data[0], {reinterpret_cast<const char*>(data + 1), size - 1}};
}

// What a reader gave: a table, or the vexo error it threw (its type and
// text). Any other exception leaves the target, which libFuzzer reports.
struct Outcome {
    std::shared_ptr<const Table> table;
    std::string error;

    [[nodiscard]] std::string describe() const {
        if (table) {
            return fmt::format("a table of {} columns and {} rows", table->num_columns(), table->num_rows());
        }
        return "the error " + error;
    }
};

template <class Read>
Outcome attempt(Read&& read) {
    try {
        return {read(), {}};
    } catch (const vexo::Error& e) {
        return {nullptr, fmt::format("{} '{}'", typeid(e).name(), e.what())};
    }
}

// Where two tables differ ("" when they hold the same names, column types
// and cells). Cells compare by JSON value and by text, so that an integer
// cell never equals a float one and -0.0 differs from 0.0.
inline std::string table_difference(const Table& a, const Table& b) {
    if (a.column_names() != b.column_names()) return "the column names differ";
    if (a.num_rows() != b.num_rows()) return fmt::format("{} rows against {}", a.num_rows(), b.num_rows());
    for (std::size_t c = 0; c < a.num_columns(); ++c) {
        const Column& x = a.column(c);
        const Column& y = b.column(c);
        if (x.type() != y.type()) {
            return fmt::format("column {} is {} against {}", c, to_text(x.type()), to_text(y.type()));
        }
        if (x.size() != a.num_rows() || y.size() != b.num_rows()) {
            return fmt::format("column {} does not have the table's row count", c);
        }
        for (std::size_t r = 0; r < x.size(); ++r) {
            if (x.is_missing(r) != y.is_missing(r) || x.cell(r) != y.cell(r) || x.text(r) != y.text(r)) {
                return fmt::format("column {}, row {}: '{}' against '{}'", c, r, x.text(r), y.text(r));
            }
        }
    }
    return {};
}

// Declarations for the columns `names` chosen by `pattern`: none for 0,
// else column i gets the kind numbered (pattern + i) % 6 in ColumnKind's
// order, 5 meaning no declaration for that column.
inline std::vector<loomwright::ColumnDecl> declarations(unsigned pattern, const std::vector<std::string>& names) {
    std::vector<loomwright::ColumnDecl> out;
    if (pattern == 0) return out;
    const auto kinds = vexo::members<loomwright::ColumnKind>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t k = (pattern + i) % (kinds.size() + 1);
        if (k < kinds.size()) out.push_back({names[i], kinds[k]});
    }
    return out;
}

// The column type a column declared as `kind` must have.
inline ColumnType declared_type(loomwright::ColumnKind kind) {
    switch (kind) {
        case loomwright::ColumnKind::INTEGER:
            return ColumnType::Int64;
        case loomwright::ColumnKind::FLOAT:
            return ColumnType::Float64;
        case loomwright::ColumnKind::BOOLEAN:
            return ColumnType::Bool;
        case loomwright::ColumnKind::STRING:
            return ColumnType::String;
        case loomwright::ColumnKind::DATETIME:
            return ColumnType::Datetime;
    }
    return ColumnType::Object;
}

// Checks that every declared column of `table` has its declared type.
inline void check_declared_types(const Table& table, const std::vector<loomwright::ColumnDecl>& declared) {
    for (const loomwright::ColumnDecl& decl : declared) {
        if (!table.has_column(decl.name)) continue;
        const ColumnType type = table.column(decl.name).type();
        if (type != declared_type(decl.type)) {
            finding(fmt::format("the column '{}' declared {} is {}", decl.name, to_text(decl.type), to_text(type)));
        }
    }
}

}  // namespace vexo::fuzz
