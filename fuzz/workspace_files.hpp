// The input form of fuzz_workspace: a list of files, each a header line and
// its bytes:
//
//   @@vexo:specifications.xml
//   <chartDoc ...>...</chartDoc>
//   @@vexo:loomwright.xml
//   <loomwright version="1">...</loomwright>
//   @@vexo:data/points.csv
//   x,y
//   1,2
//
// A header is "@@vexo:" NAME "\n" at the start of the input or right after
// a line break; a file's bytes run to the line break before the next header
// (that line break belongs to the header) or to the end of the input. NAME
// is a relative path of at most kMaxNameParts parts, each of 1 to
// kMaxNamePartBytes letters, digits, '_', '-' and '.', not starting with
// '.' (so no part is "." or ".."); a file of another name, one named again
// and those past kMaxFiles are left out, and so is what precedes the first
// header. A delimiter instead of lengths keeps a mutation inside one file:
// bytes put in or taken out move no other file's bounds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::fuzz {

inline constexpr std::string_view kWorkspaceFileHeader = "@@vexo:";
inline constexpr std::size_t kMaxFiles = 24;
inline constexpr std::size_t kMaxNameParts = 3;
inline constexpr std::size_t kMaxNamePartBytes = 64;

struct WorkspaceFile {
    std::string name;
    std::string_view bytes;  // a view into the input
};

namespace detail {

inline bool name_part_ok(std::string_view part) {
    if (part.empty() || part.size() > kMaxNamePartBytes || part.front() == '.') return false;
    for (const char c : part) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

inline bool name_ok(std::string_view name) {
    std::size_t parts = 0;
    while (true) {
        const std::size_t slash = name.find('/');
        if (!name_part_ok(name.substr(0, slash)) || ++parts > kMaxNameParts) return false;
        if (slash == std::string_view::npos) return true;
        name.remove_prefix(slash + 1);
    }
}

}  // namespace detail

// The files of `input`, in the order they come, as said above.
inline std::vector<WorkspaceFile> workspace_files(std::string_view input) {
    const std::string_view header = kWorkspaceFileHeader;
    std::vector<std::size_t> starts;  // where each header begins
    if (input.starts_with(header)) starts.push_back(0);
    const std::string delimiter = "\n" + std::string(header);
    for (std::size_t at = input.find(delimiter); at != std::string_view::npos; at = input.find(delimiter, at + 1)) {
        starts.push_back(at + 1);
    }
    std::vector<WorkspaceFile> files;
    for (std::size_t i = 0; i < starts.size() && files.size() < kMaxFiles; ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : input.size();
        const std::string_view section = input.substr(starts[i] + header.size(), end - starts[i] - header.size());
        const std::size_t line_end = section.find('\n');
        const std::string_view name = section.substr(0, line_end);
        if (!detail::name_ok(name)) continue;
        bool named_before = false;
        for (const WorkspaceFile& file : files) named_before = named_before || file.name == name;
        if (named_before) continue;
        files.push_back({std::string(name),
                         line_end == std::string_view::npos ? std::string_view() : section.substr(line_end + 1)});
    }
    return files;
}

}  // namespace vexo::fuzz
