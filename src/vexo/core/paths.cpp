/*
 * Splits lists at bars and works on POSIX paths as text alone, without asking the file system. The
 * path functions cut their input into a root and components through split_path, and those that
 * return a path put it together again with render, so repeated slashes and "." components vanish
 * while ".." stays as written.
 */
#include "vexo/core/paths.hpp"

#include <algorithm>

namespace vexo {

// Empty text gives no entries, but empty pieces inside other text are kept: "a||b" gives three,
// "a|" two.
std::vector<std::string> split_entries(std::string_view text) {
    std::vector<std::string> entries;
    if (text.empty()) return entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) {
            entries.emplace_back(text.substr(start));
            return entries;
        }
        entries.emplace_back(text.substr(start, bar - start));
        start = bar + 1;
    }
}

namespace {

// A path as its root and its kept components. The root of a relative path
// is empty, that of an absolute one "/"; a path made of slashes only keeps
// them as written ("//"), as std::filesystem does on POSIX.
struct LexicalPath {
    std::string root;
    std::vector<std::string> parts;
};

LexicalPath split_path(std::string_view path) {
    LexicalPath out;
    const std::size_t root_end = std::min(path.find_first_not_of('/'), path.size());
    // A relative path has root_end 0 and so an empty root; "//a" is cut to "/".
    out.root = root_end == path.size() ? path : path.substr(0, std::min<std::size_t>(root_end, 1));
    std::size_t start = root_end;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") out.parts.emplace_back(part);
        start = slash + 1;
    }
    return out;
}

std::string render(const LexicalPath& path) {
    std::string out = path.root;
    for (std::size_t i = 0; i < path.parts.size(); ++i) {
        if (i > 0) out += '/';
        out += path.parts[i];
    }
    // A relative path with no components left is the current directory.
    if (out.empty()) out = ".";
    return out;
}

}  // namespace

// An absolute entry replaces the base: "/a" with "../b" gives "/a/../b", with "/b" just "/b".
std::string join_lexically(std::string_view base, std::string_view entry) {
    const LexicalPath e = split_path(entry);
    if (!e.root.empty()) return render(e);
    LexicalPath out = split_path(base);
    out.parts.insert(out.parts.end(), e.parts.begin(), e.parts.end());
    return render(out);
}

// The parent of "a" is "." and that of "/" is "/".
std::string parent_text(std::string_view path) {
    LexicalPath p = split_path(path);
    if (!p.parts.empty()) p.parts.pop_back();
    return render(p);
}

std::string path_stem(std::string_view path) {
    const LexicalPath p = split_path(path);
    if (p.parts.empty()) return "";
    const std::string& name = p.parts.back();
    const std::size_t dot = name.rfind('.');
    // A leading or trailing dot starts no extension: ".rc" stays whole, "a.tar.gz" gives "a.tar".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

}  // namespace vexo
