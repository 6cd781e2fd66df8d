// The checks of a picture file before VTK reads it, made on the file as
// it was opened: what a PNG or JPEG header declares of the picture, how
// much of the file its decoder reads, and (PNG) why libpng would fail on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vexo/builder/construction/voxel/confined.hpp"

namespace vexo::builder::construction::voxel::detail {

struct PictureScan {
    std::string fault;         // PNG: why libpng would fail on the file (lower case), or empty
    std::uint64_t width = 0;   // as the header declares them; 0 when no header was found
    std::uint64_t height = 0;
    std::uint64_t end = 0;     // the bytes the decoder reads (up to IEND, EOI); 0 when unknown
    bool end_marker = false;   // JPEG: `end` is where its end-of-image marker ends
    std::uint64_t work = 0;    // TIFF: the directory entries and image pieces read
    std::uint64_t pixel_bytes = 0;  // the most bytes a pixel takes once decoded; 0 when unknown
};

// A PNG file walked chunk by chunk (names, lengths, checksums of the
// critical ones, order, the header's values) and its image data inflated
// row by row as it is read, in blocks: memory does not grow with the file.
// The walk stops after a header declaring more than `stop_above_pixels`.
VEXO_VOXEL_TESTED PictureScan scan_png(const OpenedFile& file, std::uint64_t stop_above_pixels = UINT64_MAX);

// A JPEG file's markers walked to its end of image: the frame header's
// sides and the end, when found. A file that does not start as a JPEG
// file gives an empty scan (its decoder names the fault). The walk stops
// after a frame header declaring more than `stop_above_pixels`.
// Without an end of image, `end` is as far as a frame of the declared
// sides can reach (kJpegBytesPerSample a sample, beside
// kPictureHeaderAllowance of other segments), or the file's end before.
VEXO_VOXEL_TESTED PictureScan scan_jpeg(const OpenedFile& file, std::uint64_t stop_above_pixels = UINT64_MAX);

// The room a picture's headers, palette and other segments may take beside
// its pixels; the most coded bytes a JPEG frame may take for one sample.
inline constexpr std::uint64_t kPictureHeaderAllowance = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kJpegBytesPerSample = 4;
// The most pages a TIFF file is walked for, and image pieces (strips or
// tiles) one page may have.
inline constexpr std::size_t kTiffMaxPages = 4096;
inline constexpr std::uint64_t kTiffMaxPieces = std::uint64_t{1} << 20;
// The most directory entries and image pieces a TIFF file's scan reads,
// over all its pages.
inline constexpr std::uint64_t kTiffMaxScan = std::uint64_t{1} << 23;

// A BMP file's header: its sides, and `end` where its rows end (the headers,
// the palette and the rows the sides declare). `fault` when the pixel
// data is said to start past any header and palette.
VEXO_VOXEL_TESTED PictureScan scan_bmp(const OpenedFile& file);

// A TIFF file's directories (pages): the sides of each, and `end`, the
// last byte any directory, tag value, strip or tile reaches. Each tag of a
// page is read once (a repeated one is passed over), and a directory that
// starts inside the one before ends the chain. `fault` when a page's
// strips or tiles hold more than its declared pixels can need (or it has
// more of them than kTiffMaxPieces), or when the entries and pieces read
// would pass kTiffMaxScan. A page declaring more than
// PICTURE_MAX_PIXELS ends the walk, with its sides in the scan.
VEXO_VOXEL_TESTED PictureScan scan_tiff(const OpenedFile& file);

}  // namespace vexo::builder::construction::voxel::detail
