// Path handling of the engine: temporal entry lists, lexical joins and the
// check that a path stays inside the workspace folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/export/loomwright.h"

namespace loomwright {

// "a.csv|b.csv" -> {"a.csv", "b.csv"}. Every "|" separates two entries, so
// empty entries are kept ("a.csv|" gives "a.csv" and ""); entries are not
// trimmed. An empty text gives no entry.
VEXO_LOOMWRIGHT_EXPORT std::vector<std::string> split_temporal_entries(std::string_view text);

// `entry` joined onto `base` without looking at the disk: "." and empty
// components vanish, ".." components stay, and an absolute entry stands for
// itself. join_lexically("/d/in", "./sub/../t.csv") is "/d/in/sub/../t.csv";
// join_lexically("/d/in", "") is "/d/in". An empty result reads ".".
VEXO_LOOMWRIGHT_EXPORT std::filesystem::path join_lexically(const std::filesystem::path& base,
                                                            const std::filesystem::path& entry);

// The target of `path` with every symbolic link and ".." resolved, when it
// lies in `root` (a canonical folder) or is `root` itself; nullopt when it
// lies elsewhere or cannot be resolved. The path need not exist.
VEXO_LOOMWRIGHT_EXPORT std::optional<std::filesystem::path> resolve_within(const std::filesystem::path& root,
                                                                           const std::filesystem::path& path);

}  // namespace loomwright
