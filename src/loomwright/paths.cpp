/*
 * Confines paths by comparing resolved components, not text: under /ws, /ws2/a gives ../ws2/a and
 * is refused, while /ws/..a gives ..a and stays inside.
 */
#include "loomwright/paths.hpp"

namespace loomwright {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_within(const fs::path& root, const fs::path& path, std::error_code& error) {
    error.clear();
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return std::nullopt;
    const fs::path relative = resolved.lexically_relative(root);
    if (relative.empty()) return std::nullopt;
    if (*relative.begin() == "..") return std::nullopt;
    return resolved;
}

}  // namespace loomwright
