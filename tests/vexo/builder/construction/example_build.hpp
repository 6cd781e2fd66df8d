// An example workspace of the repository built through the driver: its
// frames of the current timestep loaded and turned into figures with the
// driver's own mark table (each module loaded from the build's library
// folder).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/state.hpp"

namespace example_build {

// The figures of examples/<name>; the loader keeps the frames.
inline auto build_example(vexo::builder::VizLoader& loader, const std::string& name, vexo::State& state) {
    const std::filesystem::path example =
        std::filesystem::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / name;
    const auto parsed = vexo::builder::parse_and_load_frames(loader, example / "specifications.xml");
    if (!parsed.ok) throw std::runtime_error("the example " + name + " did not load");
    return vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
}

}  // namespace example_build
