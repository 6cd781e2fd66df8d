// The pipeline file reader: a pipeline text is read from a file in an
// empty workspace folder; it either gives inputs or fails with a vexo
// error. Accepted pipelines are then checked by the engine (run without
// reading data), which reports problems but must not fail otherwise.
//
// Input: the text of loomwright.xml.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.hpp"
#include "loomwright/loomwright.hpp"

namespace fs = std::filesystem;
using vexo::fuzz::finding;

namespace {

// A workspace folder of this process (fuzz_support.hpp says when it goes).
const fs::path& workspace() { return vexo::fuzz::scratch_folder("pipeline"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = workspace() / "loomwright.xml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) finding("cannot write " + file.string());
    }
    loomwright::PipelineSpec spec;
    try {
        spec = loomwright::read_pipeline(file.string(), workspace());
    } catch (const vexo::Error&) {
        return 0;
    }
    for (const loomwright::Input& input : spec.inputs) {
        if (input.id.empty()) finding("an input without id was accepted");
        if (!fs::path(input.location).is_absolute()) finding("the location '" + input.location + "' is relative");
    }
    try {
        const loomwright::Loomwright engine(file.string(), workspace());
        if (engine.spec().inputs.size() != spec.inputs.size()) finding("the engine reads other inputs");
        (void)engine.run(true);
    } catch (const vexo::Error& e) {
        finding(fmt::format("the engine failed on an accepted pipeline: {}", e.what()));
    }
    return 0;
}
