// The check of a DICOM slice before VTK reads it. VTK 9.1's DICOM reader
// copies whatever a slice's pixel data element holds into an image sized by
// the first slice: a slice cut short is drawn from the bytes that happen to
// follow, and a slice larger than the first is written past the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vexo/builder/construction/voxel/confined.hpp"

namespace vexo::builder::construction::voxel::detail {

// What a slice may hold besides its pixel data: its header, and whatever
// follows the pixel data. VTK's reader walks every byte of a slice
// element by element (about half a second per MiB of padding), so a slice
// larger than its pixel data and this allowance is refused.
inline constexpr std::uint64_t kDicomHeaderAllowance = std::uint64_t{1} << 20;

// What a slice's header declares of its pixels.
struct DicomPixels {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::uint32_t bits = 0;     // Bits Allocated
    std::uint32_t samples = 1;  // Samples per Pixel
    std::uint64_t bytes = 0;    // the length of the pixel data element

    friend bool operator==(const DicomPixels&, const DicomPixels&) = default;
};

// nullopt for a file VTK's reader does not take as DICOM (no "DICM" at 0
// or 128, and no group 0002 or 0008 at its start) and for a DICOMDIR (an
// index of a media's files, which holds no slice). Otherwise the slice's
// pixels, once its elements were walked to the pixel data (items of
// sequences included, in either VR form and byte order). RuntimeError
// naming the file for a slice that ends inside its header, has no pixel
// data, holds fewer bytes of pixel data than its element declares,
// declares a length its rows, columns, bits and samples do not need,
// holds compressed (encapsulated or deflated) data, which is not read, or
// is out of proportion to its pixel data: more than kDicomHeaderAllowance
// bytes besides them, or a header that runs past that many bytes (the
// walk stops there, so a padded slice is refused in little time).
std::optional<DicomPixels> check_dicom_slice(const OpenedFile& file);

}  // namespace vexo::builder::construction::voxel::detail
