// Small volumes, pictures and frames for the tests of the volume module.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <vtkImageData.h>
#include <vtkJPEGWriter.h>
#include <vtkPNGWriter.h>
#include <vtkSmartPointer.h>

#include "vexo/builder/construction/voxel/voxel.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/state.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace volume_frames {

namespace vx = vexo::builder::construction::voxel;
namespace fs = std::filesystem;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

// A folder of its own per test, removed afterwards.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& name)
        : path(fs::temp_directory_path() / ("vexo-voxel-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
};

// A MetaImage header and its raw bytes (one unsigned byte per voxel, x
// fastest); `extra` lines go before ElementDataFile, `data_file` names the
// data (the raw file beside the header by default; it is then written).
inline fs::path write_mhd(const fs::path& folder, const std::string& name, std::array<int, 3> dims,
                          const std::vector<std::uint8_t>& values, const std::string& extra = "",
                          std::string data_file = "") {
    const bool own_data = data_file.empty();
    if (own_data) data_file = name + ".raw";
    const fs::path header = folder / (name + ".mhd");
    std::ofstream(header) << "ObjectType = Image\nNDims = 3\nDimSize = " << dims[0] << " " << dims[1] << " "
                          << dims[2] << "\nElementSpacing = 1 1 2.5\nElementType = MET_UCHAR\n"
                          << extra << "ElementDataFile = " << data_file << "\n";
    if (own_data) {
        std::ofstream raw(folder / data_file, std::ios::binary);
        raw.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size()));
    }
    return header;
}

// A 4 × 3 × 2 volume holding 0, 10, 20 ... 230.
inline fs::path ramp_volume(const fs::path& folder, const std::string& name = "ramp",
                            const std::string& extra = "") {
    std::vector<std::uint8_t> values;
    for (int i = 0; i < 24; ++i) values.push_back(static_cast<std::uint8_t>(10 * i));
    return write_mhd(folder, name, {4, 3, 2}, values, extra);
}

// A 2 × 2 RGB picture.
inline fs::path write_png(const fs::path& folder, const std::string& name) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(2, 2, 1);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
    auto* bytes = static_cast<unsigned char*>(image->GetScalarPointer());
    for (int i = 0; i < 12; ++i) bytes[i] = static_cast<unsigned char>(20 * i);
    const fs::path path = folder / name;
    auto writer = vtkSmartPointer<vtkPNGWriter>::New();
    writer->SetFileName(path.c_str());
    writer->SetInputData(image);
    writer->Write();
    return path;
}

// A 64 × 48 RGB JPEG picture of varied colours (long enough to be cut).
inline fs::path write_jpeg(const fs::path& folder, const std::string& name) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(64, 48, 1);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
    auto* bytes = static_cast<unsigned char*>(image->GetScalarPointer());
    for (int i = 0; i < 64 * 48 * 3; ++i) bytes[i] = static_cast<unsigned char>((i * 7) % 251);
    const fs::path path = folder / name;
    auto writer = vtkSmartPointer<vtkJPEGWriter>::New();
    writer->SetFileName(path.c_str());
    writer->SetInputData(image);
    writer->Write();
    return path;
}

inline std::shared_ptr<vexo::models::ColorPalette> palette(std::vector<std::string> colors) {
    return std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1, .colors = colors}));
}

// A frame of a Voxel mark for `path`; `volumetric` null leaves the field
// unset ("UNDEFINED").
inline VizFrame voxel_frame(const std::string& path, const Json& volumetric = nullptr,
                            const std::string& folder = "") {
    VizFrame frame;
    frame.markType = "Voxel";
    vexo::models::Voxel::Init init{.id = 1, .name = "v"};
    if (volumetric.is_boolean()) init.volumetric = volumetric.get<bool>();
    frame.mark = std::make_shared<vexo::models::Voxel>(vexo::models::Voxel(init));
    frame.frameFilePath = path;
    frame.frameFolder = folder;
    frame.cp = palette({"#000000", "#FFFFFF"});
    frame.colorTitle = "EMPTY";
    return frame;
}

}  // namespace volume_frames
