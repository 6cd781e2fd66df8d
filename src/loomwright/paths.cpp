#include "loomwright/paths.hpp"

#include <system_error>

namespace loomwright {

namespace fs = std::filesystem;

std::vector<std::string> split_temporal_entries(std::string_view text) {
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

fs::path join_lexically(const fs::path& base, const fs::path& entry) {
    const fs::path joined = entry.is_absolute() ? entry : base / entry;
    fs::path out;
    for (const fs::path& part : joined) {
        if (part.empty() || part == ".") continue;
        out /= part;
    }
    if (out.empty()) return ".";
    return out;
}

std::optional<fs::path> resolve_within(const fs::path& root, const fs::path& path) {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    const fs::path relative = resolved.lexically_relative(root);
    if (relative.empty()) return std::nullopt;
    if (*relative.begin() == "..") return std::nullopt;
    return resolved;
}

}  // namespace loomwright
