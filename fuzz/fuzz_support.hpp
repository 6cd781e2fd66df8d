// Shared pieces of the fuzz targets: scratch folders, reporting a finding, running a reader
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

#include <exception>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loomwright/readers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/table.hpp"

namespace vexo::fuzz {

// ---- Scratch folders: "vexo-fuzz-<target>-<pid>" under the temporary
// folder, each holding the lock of its file "live.lock" while its process
// runs. They go at a normal end (exit), at a finding and at an uncaught
// exception; one left by a process that ended otherwise (a sanitizer's
// report, a timeout, a kill) has a free lock, and the next target that
// makes its scratch folder removes it.

namespace detail {

inline constexpr std::string_view kScratchStart = "vexo-fuzz-";
inline constexpr const char* kLiveLock = "live.lock";

// The scratch folders of this process.
inline std::vector<std::filesystem::path>& scratch_folders() {
    static std::vector<std::filesystem::path> folders;
    return folders;
}

inline void remove_scratch_folders() {
    for (const std::filesystem::path& folder : scratch_folders()) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}

// Removes the scratch folders under `temporary` whose process has ended:
// their lock is free. Folders of other users, links and folders without
// a lock file stay.
inline void remove_ended_scratch_folders(const std::filesystem::path& temporary) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temporary, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kScratchStart)) continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const int fd = ::open((entry.path() / kLiveLock).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) std::filesystem::remove_all(entry.path(), ec);
        ::close(fd);
    }
}

}  // namespace detail

// Stops the run: libFuzzer saves the input that led here as a crash. The
// scratch folders go first.
[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "\n==== fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    detail::remove_scratch_folders();
    std::abort();
}

// A folder of this process under the temporary folder, named after the
// target and the process, made on first use (after the scratch folders of
// ended processes are removed) and removed as said above.
inline const std::filesystem::path& scratch_folder(std::string_view target) {
    static const std::filesystem::path dir = [target] {
        const std::filesystem::path temporary = std::filesystem::temp_directory_path();
        detail::remove_ended_scratch_folders(temporary);
        std::filesystem::path d =
            temporary / (std::string(detail::kScratchStart) + std::string(target) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        // Held open to the end of the process; the lock goes with it.
        const int lock = ::open((d / detail::kLiveLock).c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            std::fprintf(stderr, "cannot lock the scratch folder %s\n", d.c_str());
            std::abort();
        }
        detail::scratch_folders().push_back(d);
        static std::once_flag once;
        std::call_once(once, [] {
            std::atexit(detail::remove_scratch_folders);
            static const std::terminate_handler previous = std::set_terminate([] {
                detail::remove_scratch_folders();
                if (previous != nullptr) previous();
                std::abort();
            });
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
