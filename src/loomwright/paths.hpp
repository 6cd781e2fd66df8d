// The check that a path stays inside the workspace folder, and the open
// that keeps to it. Lexical path handling (temporal entry lists, joins,
// parents) is vexo/core/paths.hpp.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#include "vexo/core/beneath.hpp"
#include "vexo/export/loomwright.h"

namespace loomwright {

// The target of `path` with every symbolic link and ".." resolved, when it
// lies in `root` (a canonical folder) or is `root` itself; nullopt when it
// lies elsewhere or cannot be resolved. The path need not exist. When the
// path cannot be resolved for another reason than that it lies elsewhere or
// does not exist (a folder that cannot be searched, a loop of links),
// `error` tells why; `error` is cleared otherwise.
VEXO_LOOMWRIGHT_EXPORT std::optional<std::filesystem::path> resolve_within(const std::filesystem::path& root,
                                                                           const std::filesystem::path& path,
                                                                           std::error_code& error);

// The open below a folder that data files go through (vexo/core/beneath.hpp).
using vexo::FileDescriptor;
using vexo::force_beneath_walk;
using vexo::open_beneath;

}  // namespace loomwright
