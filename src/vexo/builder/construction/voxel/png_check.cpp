// The check of a PNG file before VTK reads it. Any libpng error inside
// VTK 9.1's PNG reader ends the process, so a file libpng would fail on is
// found here first: its chunks (names, lengths, checksums of the critical
// ones, order), the header's values and the image data, inflated and
// walked row by row (filter bytes, enough bytes for every row).
#include <zlib.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "vexo/builder/construction/voxel/voxel.hpp"

namespace vexo::builder::construction::voxel {

namespace {

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t kMaxSide = 1'000'000;  // libpng's default limit on width and height

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool letters(const unsigned char* p) {
    for (int i = 0; i < 4; ++i) {
        if (!((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= 'a' && p[i] <= 'z'))) return false;
    }
    return true;
}

// Bits per pixel for a colour type and bit depth; 0 when the pair is not
// allowed.
unsigned bits_per_pixel(unsigned colour_type, unsigned depth) {
    const auto depth_in = [&](std::initializer_list<unsigned> allowed) {
        for (unsigned d : allowed) {
            if (d == depth) return true;
        }
        return false;
    };
    switch (colour_type) {
        case 0: return depth_in({1, 2, 4, 8, 16}) ? depth : 0;
        case 3: return depth_in({1, 2, 4, 8}) ? depth : 0;
        case 2: return depth_in({8, 16}) ? 3 * depth : 0;
        case 4: return depth_in({8, 16}) ? 2 * depth : 0;
        case 6: return depth_in({8, 16}) ? 4 * depth : 0;
        default: return 0;
    }
}

// The rows of the image data: their count and bytes (after the filter
// byte), pass by pass for an interlaced image.
std::vector<std::pair<std::uint64_t, std::uint64_t>> row_layout(std::uint32_t width, std::uint32_t height,
                                                                 unsigned bpp, bool interlaced) {
    const auto row_bytes = [&](std::uint64_t pixels) { return (pixels * bpp + 7) / 8; };
    if (!interlaced) return {{height, row_bytes(width)}};
    static constexpr std::array<std::array<unsigned, 4>, 7> passes = {
        {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> rows;
    for (const auto& [x0, y0, dx, dy] : passes) {
        const std::uint64_t w = width > x0 ? (width - x0 + dx - 1) / dx : 0;
        const std::uint64_t h = height > y0 ? (height - y0 + dy - 1) / dy : 0;
        if (w > 0 && h > 0) rows.emplace_back(h, row_bytes(w));
    }
    return rows;
}

// Inflates the image data and walks its rows; the fault, or empty.
std::string image_data_fault(const std::vector<unsigned char>& data,
                             const std::vector<std::pair<std::uint64_t, std::uint64_t>>& rows) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return "the image data cannot be inflated";
    stream.next_in = const_cast<unsigned char*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    std::size_t pass = 0;
    std::uint64_t rows_left = rows.empty() ? 0 : rows[0].first;
    std::uint64_t bytes_left = 0;  // of the current row after its filter byte; 0 at a row start
    bool at_row_start = true;
    std::array<unsigned char, 1 << 15> buffer{};
    std::string fault;
    while (pass < rows.size() && fault.empty()) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            fault = "the image data is not a valid compressed stream";
            break;
        }
        const std::size_t produced = buffer.size() - stream.avail_out;
        for (std::size_t i = 0; i < produced && pass < rows.size();) {
            if (at_row_start) {
                if (buffer[i] > 4) {
                    fault = "a row of the image data has an unknown filter";
                    break;
                }
                ++i;
                bytes_left = rows[pass].second;
                at_row_start = false;
            }
            const std::uint64_t take = std::min<std::uint64_t>(bytes_left, produced - i);
            i += static_cast<std::size_t>(take);
            bytes_left -= take;
            if (bytes_left == 0) {
                at_row_start = true;
                if (--rows_left == 0 && ++pass < rows.size()) rows_left = rows[pass].first;
            }
        }
        if (pass < rows.size() && fault.empty() && (status == Z_STREAM_END || (produced == 0 && status == Z_BUF_ERROR))) {
            fault = "the image data ends before the last row";
        }
    }
    inflateEnd(&stream);
    return fault;
}

}  // namespace

std::string _png_fault(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "the file cannot be opened";
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
        return "the file is not a PNG file";
    }
    std::size_t at = kSignature.size();
    std::uint32_t width = 0, height = 0;
    unsigned bpp = 0, colour_type = 0;
    bool interlaced = false, palette = false, ended = false;
    std::vector<unsigned char> image_data;
    for (bool first = true; !ended; first = false) {
        if (bytes.size() - at < 12) return "the file ends inside a chunk";
        const std::uint32_t length = be32(&bytes[at]);
        const unsigned char* type = &bytes[at + 4];
        if (length > 0x7fffffffu || bytes.size() - at - 12 < length) return "the file ends inside a chunk";
        if (!letters(type)) return "a chunk has an invalid name";
        const unsigned char* body = type + 4;
        const std::string name(reinterpret_cast<const char*>(type), 4);
        const bool critical = type[0] >= 'A' && type[0] <= 'Z';
        if (critical && crc32(crc32(0, nullptr, 0), type, length + 4) != be32(body + length)) {
            return "the checksum of chunk " + name + " is wrong";
        }
        if (first != (name == "IHDR")) return "the header chunk IHDR is not the first chunk";
        if (name == "IHDR") {
            if (length != 13) return "the header chunk IHDR has a wrong length";
            width = be32(body);
            height = be32(body + 4);
            colour_type = body[9];
            bpp = bits_per_pixel(colour_type, body[8]);
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || bpp == 0 || body[10] != 0 ||
                body[11] != 0 || body[12] > 1) {
                return "the header chunk IHDR holds values PNG does not allow";
            }
            interlaced = body[12] == 1;
        } else if (name == "PLTE") {
            if (length == 0 || length % 3 != 0 || length / 3 > 256) return "the palette chunk PLTE is malformed";
            palette = true;
        } else if (name == "IDAT") {
            if (colour_type == 3 && !palette) return "the palette chunk PLTE is missing before the image data";
            image_data.insert(image_data.end(), body, body + length);
        } else if (name == "IEND") {
            ended = true;
        } else if (critical) {
            return "the file has an unknown critical chunk " + name;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    if (image_data.empty()) return "the file has no image data";
    return image_data_fault(image_data, row_layout(width, height, bpp, interlaced));
}

}  // namespace vexo::builder::construction::voxel
