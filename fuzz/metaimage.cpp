// The MetaImage reader: a header text and a data file are written into a
// workspace folder and read as a volume; the read either gives an image
// whose scalars fill its dimensions or fails with a vexo error.
//
// Input: the header text, a NUL byte, then the bytes of "d.raw" (also
// reachable as "d.zraw" and through "LIST" lines naming either).
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <vtkDataArray.h>
#include <vtkPointData.h>

#include "fuzz_support.hpp"
#include "vexo/builder/construction/voxel/voxel.hpp"

namespace fs = std::filesystem;
using vexo::fuzz::finding;

namespace {

// A folder of this process (fuzz_support.hpp says when it goes).
const fs::path& workspace() { return vexo::fuzz::scratch_folder("metaimage"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view header = input.substr(0, split);
    const std::string_view blob =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    const fs::path file = workspace() / "h.mhd";
    vexo::fuzz::write_file(file, header);
    vexo::fuzz::write_file(workspace() / "d.raw", blob);
    vexo::fuzz::write_file(workspace() / "d.zraw", blob);
    try {
        const auto entry =
            vexo::builder::construction::voxel::_create_volume_reader(file.string(), workspace().string());
        vtkDataArray* scalars = entry.image->GetPointData()->GetScalars();
        if (scalars->GetNumberOfTuples() != entry.image->GetNumberOfPoints()) {
            finding("the scalars do not fill the image's dimensions");
        }
        if (!(entry.vmax > entry.vmin)) finding("the range is empty");
        if (!std::isfinite(entry.vmax - entry.vmin)) finding("the range is wider than a number holds");
    } catch (const vexo::Error&) {
    }
    return 0;
}
