// The picture checks: a PNG, JPEG, BMP or TIFF file is scanned as it was
// opened. The scan never reads past the file, nor ends past it; a PNG file
// the check passes is read by VTK's reader (where any libpng error would
// end the process) from the bytes up to its end; a JPEG scan that found
// its end lies on an end-of-image marker, and what VTK decodes takes no
// more than the bytes the scan counts for it.
//
// Input: one control byte (below 128, even: PNG, odd: JPEG; from 128,
// even: BMP, odd: TIFF), then the file's bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <vtkImageData.h>
#include <vtkPNGReader.h>
#include <vtkSmartPointer.h>

#include "fuzz_support.hpp"
#include "vexo/builder/construction/voxel/picture_check.hpp"

namespace fs = std::filesystem;
namespace detail = vexo::builder::construction::voxel::detail;
using vexo::fuzz::finding;

namespace {

// A folder of this process (fuzz_support.hpp says when it goes).
const fs::path& folder() { return vexo::fuzz::scratch_folder("picture"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = vexo::fuzz::split_control(data, size);
    if (!input) return 0;
    const bool png = input->control < 128 && input->control % 2 == 0;
    const bool jpeg = input->control < 128 && input->control % 2 == 1;
    const bool bmp = input->control >= 128 && input->control % 2 == 0;
    const fs::path path = folder() / (png ? "p.png" : jpeg ? "p.jpg" : bmp ? "p.bmp" : "p.tif");
    vexo::fuzz::write_file(path, input->text);
    detail::OpenedFile file;
    file.fd = loomwright::FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    file.shown = path.string();
    file.size = input->text.size();
    file.regular = true;
    try {
        const detail::PictureScan scan = png    ? detail::scan_png(file, 1u << 16)
                                         : jpeg ? detail::scan_jpeg(file, 1u << 16)
                                         : bmp  ? detail::scan_bmp(file)
                                                : detail::scan_tiff(file);
        if (scan.end > file.size) finding("the scan ends past the file");
        if (jpeg && scan.end_marker &&
            input->text.substr(static_cast<std::size_t>(scan.end) - 2, 2) != "\xff\xd9") {
            finding("the JPEG scan does not end on an end-of-image marker");
        }
        if (png && scan.fault.empty() && scan.width * scan.height <= (1u << 16)) {
            if (scan.end == 0) finding("a PNG file without faults has no end");
            vexo::fuzz::write_file(path, input->text.substr(0, static_cast<std::size_t>(scan.end)));
            auto reader = vtkSmartPointer<vtkPNGReader>::New();
            reader->SetFileName(path.c_str());
            reader->Update();
            vtkImageData* image = reader->GetOutput();
            int dims[3];
            image->GetDimensions(dims);
            if (static_cast<std::uint64_t>(dims[0]) != scan.width || static_cast<std::uint64_t>(dims[1]) != scan.height) {
                finding("VTK reads other sides than the header declares");
            }
            // What the build counts for the picture holds what VTK decodes.
            const std::uint64_t decoded = static_cast<std::uint64_t>(dims[0]) * static_cast<std::uint64_t>(dims[1]) *
                                          static_cast<std::uint64_t>(image->GetNumberOfScalarComponents()) *
                                          static_cast<std::uint64_t>(image->GetScalarSize());
            if (decoded > scan.width * scan.height * scan.pixel_bytes) {
                finding("VTK decodes more bytes than the scan counts for the picture");
            }
        }
    } catch (const vexo::Error&) {
    }
    return 0;
}
