// An example workspace built through the driver's own mark table, the way
// the host builds it: each mark module is loaded from the build's library
// folder when a frame of its kind comes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/state.hpp"

namespace example_build {

struct ExampleFigures {
    bool parsed = false;                  // the specification and its frames loaded
    vexo::builder::FigureLists lists;     // the figures of the current timestep
    std::size_t rows = 0;                 // the rows of the first frame
};

// The figures of examples/<name> for the state.
inline ExampleFigures build_example(const std::string& name, vexo::State& state) {
    const std::filesystem::path example =
        std::filesystem::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / name;
    vexo::builder::VizLoader loader;
    ExampleFigures out;
    out.parsed = vexo::builder::parse_and_load_frames(loader, example / "specifications.xml").ok;
    if (!out.parsed) return out;
    out.lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
    out.rows = (*loader.current_frame())[0]->x.size();
    return out;
}

}  // namespace example_build
