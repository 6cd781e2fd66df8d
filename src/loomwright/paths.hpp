// The check that a path stays inside the workspace folder. Lexical path
// handling (temporal entry lists, joins, parents) is vexo/core/paths.hpp.
#pragma once

#include <filesystem>
#include <optional>

#include "vexo/export/loomwright.h"

namespace loomwright {

// The target of `path` with every symbolic link and ".." resolved, when it
// lies in `root` (a canonical folder) or is `root` itself; nullopt when it
// lies elsewhere or cannot be resolved. The path need not exist.
VEXO_LOOMWRIGHT_EXPORT std::optional<std::filesystem::path> resolve_within(const std::filesystem::path& root,
                                                                           const std::filesystem::path& path);

}  // namespace loomwright
