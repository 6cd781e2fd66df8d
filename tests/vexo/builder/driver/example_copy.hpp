// A copy of an example workspace for a test to build in, without the
// snapshots a run of vexo-render over the example itself leaves beside its
// specification (`specificationsEnhanced_<stamp>.xml`, `loomwright_<stamp>.xml`):
// a test of the snapshots, or of a build that writes one, starts from the
// example as it is checked in.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>

inline bool is_build_snapshot(const std::string& name) {
    const auto stamped = [&](const std::string& head) {
        return name.rfind(head, 0) == 0 && name.size() > head.size() + 4 &&
               std::isdigit(static_cast<unsigned char>(name[head.size()])) &&
               name.compare(name.size() - 4, 4, ".xml") == 0;
    };
    return stamped("specificationsEnhanced_") || stamped("loomwright_");
}

inline void copy_example_workspace(const std::filesystem::path& from, const std::filesystem::path& to,
                         std::filesystem::copy_options options = std::filesystem::copy_options::recursive) {
    std::filesystem::copy(from, to, options);
    if (!std::filesystem::is_directory(from)) return;
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (is_build_snapshot(name)) std::filesystem::remove(to / name);
    }
}
