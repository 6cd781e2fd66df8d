/*
 * Does the file work for the snapshot and restore steps: copying an open descriptor, creating a
 * file whole, and setting a replaced file aside under a stamped name. Files are created through a
 * WriteFolder on the target's parent, and FileError is turned into filesystem_error there, except
 * for ELOOP, which passes through unchanged. The naming helpers build on each other: a local time
 * becomes a stamp, and an attempt number tells apart names from the same second.
 */
#include "vexo/builder/driver/build_files.hpp"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "vexo/builder/driver/digest_internal.hpp"
#include "vexo/core/beneath.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/files.hpp"
#include "vexo/core/logging.hpp"

namespace vexo::builder {

namespace fs = std::filesystem;

logging::Logger& driver_log() {
    static logging::Logger& log = logging::get_logger("vexo.builder");
    return log;
}

void copy_file_with_times(int from, const fs::path& shown, const fs::path& to) {
    const auto failed = [&](int error) {
        return fs::filesystem_error("cannot copy", shown, to,
                                    std::error_code(error, std::generic_category()));
    };
    struct stat source {};
    if (::fstat(from, &source) != 0) throw failed(errno);
    if (!S_ISREG(source.st_mode)) throw failed(EINVAL);
    // Needed because write_snapshot has already read this descriptor to compare contents; without
    // the rewind the copy would start where that read stopped.
    if (::lseek(from, 0, SEEK_SET) < 0) throw failed(errno);
    std::string bytes;
    try {
        bytes = read_rest(from, shown);
    } catch (const FileError& error) {
        throw failed(error.code().value());
    }
    // Access time first, then modification time, both from the fstat made before the read, which
    // may itself move the access time.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    // The mask drops the file type and keeps the permission and special bits: 0100644 becomes
    // 0644.
    const WriteOptions options{.mode = static_cast<mode_t>(source.st_mode & 07777), .exact_mode = true,
                                .times = times};
    try {
        if (!WriteFolder(to.parent_path()).create(to.filename().string(), bytes, options)) {
            throw fs::filesystem_error("cannot copy", shown, to,
                                       std::make_error_code(std::errc::file_exists));
        }
    } catch (const FileError& error) {
        if (error.code().value() == ELOOP) throw;  // a linked folder: its own message says so
        throw fs::filesystem_error("cannot copy", shown, to, error.code());
    }
}

std::string local_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local));
}

std::string sha256_hex(std::string_view bytes) {
    // Loaded on the first call and reused after; if loading throws, the next call tries again.
    static const detail::Digest& digest = load_part<detail::Digest>("digest");
    return digest.sha256_hex(bytes);
}

std::string keep_replaced(const WriteFolder& folder, const std::string& name, const std::string& prefix,
                          std::chrono::system_clock::time_point now, std::string_view suffix) {
    // Taken once, so every attempt shares one stamp and only the number grows: "20240315_142530",
    // then "20240315_142530_2".
    const std::string stamp = local_stamp(now);
    for (int attempt = 1;; ++attempt) {
        const std::string kept = prefix + numbered(stamp, attempt) + std::string(suffix);
        if (folder.keep_as(name, kept)) return kept;
    }
}

fs::path beside(const fs::path& folder, const std::string& name) {
    return folder.empty() ? fs::path(name) : folder / name;
}

std::string numbered(const std::string& stamp, int attempt) {
    // latest_snapshot reads a name without a number as attempt 1, so 1 must give the bare stamp.
    return attempt > 1 ? stamp + "_" + std::to_string(attempt) : stamp;
}

bool create_new_file(const fs::path& path, const std::string& text, const std::string& what) {
    try {
        return WriteFolder(path.parent_path()).create(path.filename().string(), text, {.mode = 0666, .sync = true});
    } catch (const FileError& error) {
        if (error.code().value() == ELOOP) throw;  // a linked folder: its own message says so
        throw fs::filesystem_error("cannot write the " + what, path, error.code());
    }
}

}  // namespace vexo::builder
