// Path texts handled lexically, without looking at the disk: lists of
// entries joined by "|", joins, parents and stems. Components are separated
// by "/"; a path that begins with "/" is absolute.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vexo/export/core.h"

namespace vexo {

// "a.csv|b.csv" -> {"a.csv", "b.csv"}. Every "|" separates two entries, so
// empty entries are kept ("a|b||c|" gives "a", "b", "", "c", ""); entries
// are not trimmed. An empty text gives no entry.
VEXO_CORE_EXPORT std::vector<std::string> split_entries(std::string_view text);

// `entry` joined onto `base`: "." and empty components vanish, ".."
// components stay, and an absolute entry stands for itself.
// join_lexically("/d/in", "./sub/../t.csv") is "/d/in/sub/../t.csv";
// join_lexically("/d/in", "") is "/d/in". An empty result reads ".". A
// root made of slashes only keeps them as written: join_lexically("//", "a")
// is "//a", while "//a" alone reads "/a".
VEXO_CORE_EXPORT std::string join_lexically(std::string_view base, std::string_view entry);

// The folder part of a path, with its "." and empty components dropped:
// "/data/in/a.csv" -> "/data/in", "a.csv" -> ".", "/a.csv" -> "/".
VEXO_CORE_EXPORT std::string parent_text(std::string_view path);

// The last component of a path without its last suffix ("day1.tar.gz" ->
// "day1.tar"); a leading or a trailing dot is no suffix (".hidden" and
// "a." stay whole). "" when the path has no component.
VEXO_CORE_EXPORT std::string path_stem(std::string_view path);

}  // namespace vexo
