// What the build driver's units share: its logger, and the file steps of
// the workspace builds (copies that keep the source's metadata, stamps and
// names beside a specification).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexo/export/build.h"

namespace vexo::logging {
class Logger;
}
namespace vexo {
class WriteFolder;
}

namespace vexo::builder {

// The driver's logger channel, "vexo.builder".
logging::Logger& driver_log();

// Copies the open regular file `from` (all of it, whatever its offset) to
// the new file `to` with its content, permission bits and access and
// modification times, written whole through the folder of `to`
// (vexo::WriteFolder: no link followed) and never over an existing entry.
// The source is only ever read through `from`, so what is copied is the
// file that was opened and checked, whatever its name has come to point to
// since. `shown` names the source in errors.
// std::filesystem::filesystem_error on failure, also when `to` exists.
VEXO_BUILD_EXPORT void copy_file_with_times(int from, const std::filesystem::path& shown,
                                            const std::filesystem::path& to);

// The local time `now` as "%Y%m%d_%H%M%S".
VEXO_BUILD_EXPORT std::string local_stamp(std::chrono::system_clock::time_point now);

// "<stamp>" for the first attempt at a name, "<stamp>_<attempt>" after.
VEXO_BUILD_EXPORT std::string numbered(const std::string& stamp, int attempt);

// Creates `path` holding `text`, written whole and moved into place only
// while no entry has its name (vexo::WriteFolder::create): false when it
// exists already. std::filesystem::filesystem_error "cannot write the
// <what>" with the system's reason; nothing of a failed write stays.
VEXO_BUILD_EXPORT bool create_new_file(const std::filesystem::path& path, const std::string& text,
                                       const std::string& what);

// The SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
VEXO_BUILD_EXPORT std::string sha256_hex(std::string_view bytes);

// Keeps the file `name` of `folder` (a regular file or a link) also as
// "<prefix><stamp><suffix>" for the local time `now`, "_2", "_3"...
// following the stamp when that name is taken; never replaces an entry.
// Returns the name it is kept under. vexo::FileError when it cannot be kept.
VEXO_BUILD_EXPORT std::string keep_replaced(const WriteFolder& folder, const std::string& name,
                                            const std::string& prefix, std::chrono::system_clock::time_point now,
                                            std::string_view suffix = ".xml");

// `folder` / `name`, or the bare name when `folder` is empty, so that a
// specification given as a bare file name keeps bare names beside it.
VEXO_BUILD_EXPORT std::filesystem::path beside(const std::filesystem::path& folder, const std::string& name);

}  // namespace vexo::builder
