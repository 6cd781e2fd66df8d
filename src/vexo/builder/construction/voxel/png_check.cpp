// The checks of a picture file before VTK reads it. Any libpng error
// inside VTK 9.1's PNG reader ends the process, so a file libpng would fail
// on is found here first: its chunks (names, lengths, checksums of the
// critical ones, order), the header's values and the image data, inflated
// and walked row by row (filter bytes, enough bytes for every row). A JPEG
// file's markers are walked for its frame header and its end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "vexo/builder/construction/voxel/picture_check.hpp"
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

// Inflates the image data as its chunks come and walks its rows.
class RowWalk {
public:
    explicit RowWalk(std::vector<std::pair<std::uint64_t, std::uint64_t>> rows) : rows_(std::move(rows)) {
        rows_left_ = rows_.empty() ? 0 : rows_[0].first;
        if (inflateInit(&stream_) != Z_OK) fault_ = "the image data cannot be inflated";
        ready_ = fault_.empty();
    }
    ~RowWalk() {
        if (ready_) inflateEnd(&stream_);
    }
    RowWalk(const RowWalk&) = delete;
    RowWalk& operator=(const RowWalk&) = delete;

    void feed(const unsigned char* data, std::size_t count) {
        if (done() || !fault_.empty()) return;
        stream_.next_in = const_cast<unsigned char*>(data);
        stream_.avail_in = static_cast<uInt>(count);
        while (!done() && fault_.empty()) {
            stream_.next_out = buffer_.data();
            stream_.avail_out = static_cast<uInt>(buffer_.size());
            const int status = inflate(&stream_, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                fault_ = "the image data is not a valid compressed stream";
                break;
            }
            const std::size_t produced = buffer_.size() - stream_.avail_out;
            walk(produced);
            if (!done() && fault_.empty() && status == Z_STREAM_END) {
                fault_ = "the image data ends before the last row";
            }
            if (produced == 0) break;  // the stream wants more data
        }
    }

    // The fault once the image data has all come, or empty.
    [[nodiscard]] std::string finish() const {
        if (fault_.empty() && !done()) return "the image data ends before the last row";
        return fault_;
    }

private:
    [[nodiscard]] bool done() const { return pass_ >= rows_.size(); }

    void walk(std::size_t produced) {
        for (std::size_t i = 0; i < produced && !done();) {
            if (at_row_start_) {
                if (buffer_[i] > 4) {
                    fault_ = "a row of the image data has an unknown filter";
                    return;
                }
                ++i;
                bytes_left_ = rows_[pass_].second;
                at_row_start_ = false;
            }
            const std::uint64_t take = std::min<std::uint64_t>(bytes_left_, produced - i);
            i += static_cast<std::size_t>(take);
            bytes_left_ -= take;
            if (bytes_left_ == 0) {
                at_row_start_ = true;
                if (--rows_left_ == 0 && ++pass_ < rows_.size()) rows_left_ = rows_[pass_].first;
            }
        }
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> rows_;
    z_stream stream_{};
    bool ready_ = false;
    std::size_t pass_ = 0;
    std::uint64_t rows_left_ = 0;
    std::uint64_t bytes_left_ = 0;  // of the current row after its filter byte
    bool at_row_start_ = true;
    std::string fault_;
    std::array<unsigned char, 1 << 15> buffer_{};
};

std::uint16_t be16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// A file read forwards byte by byte, through a buffer.
class ByteReader {
public:
    explicit ByteReader(const detail::OpenedFile& file) : file_(file) {}
    // The next byte, or -1 at the end.
    int get() {
        if (next_ == filled_) {
            start_ += filled_;
            filled_ = start_ < file_.size ? detail::read_at(file_, start_, buffer_.data(), buffer_.size()) : 0;
            next_ = 0;
            if (filled_ == 0) return -1;
        }
        return buffer_[next_++];
    }
    [[nodiscard]] std::uint64_t offset() const { return start_ + next_; }
    void seek(std::uint64_t offset) {
        start_ = offset;
        filled_ = next_ = 0;
    }

private:
    const detail::OpenedFile& file_;
    std::array<unsigned char, 1 << 16> buffer_{};
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
    std::size_t next_ = 0;
};

}  // namespace

namespace detail {

PictureScan scan_png(const OpenedFile& file, std::uint64_t stop_above_pixels) {
    PictureScan scan;
    const auto read = [&](std::uint64_t offset, unsigned char* out, std::size_t count) {
        return file.size >= offset && file.size - offset >= count && read_at(file, offset, out, count) == count;
    };
    std::array<unsigned char, 8> signature{};
    if (!read(0, signature.data(), signature.size()) || signature != kSignature) {
        scan.fault = "the file is not a PNG file";
        return scan;
    }
    std::uint64_t at = kSignature.size();
    std::uint32_t width = 0, height = 0;
    unsigned bpp = 0, colour_type = 0;
    bool interlaced = false, palette = false, ended = false, image_data = false;
    std::optional<RowWalk> rows;
    std::vector<unsigned char> block(1 << 16);
    const auto fail = [&](std::string fault) {
        scan.fault = std::move(fault);
        return scan;
    };
    for (bool first = true; !ended; first = false) {
        std::array<unsigned char, 8> head{};
        if (!read(at, head.data(), head.size())) return fail("the file ends inside a chunk");
        const std::uint32_t length = be32(head.data());
        const unsigned char* type = head.data() + 4;
        if (length > 0x7fffffffu || file.size - at - 8 < std::uint64_t{length} + 4) {
            return fail("the file ends inside a chunk");
        }
        if (!letters(type)) return fail("a chunk has an invalid name");
        const std::string name(reinterpret_cast<const char*>(type), 4);
        const bool critical = type[0] >= 'A' && type[0] <= 'Z';
        std::array<unsigned char, 13> header{};
        if (critical) {
            // The body, block by block: its checksum, and the image data.
            uLong crc = crc32(crc32(0, nullptr, 0), type, 4);
            for (std::uint64_t done = 0; done < length;) {
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
                if (!read(at + 8 + done, block.data(), count)) return fail("the file ends inside a chunk");
                crc = crc32(crc, block.data(), static_cast<uInt>(count));
                if (name == "IHDR" && done == 0) std::copy_n(block.data(), std::min<std::size_t>(count, 13), header.data());
                if (name == "IDAT" && rows) rows->feed(block.data(), count);
                done += count;
            }
            std::array<unsigned char, 4> stored{};
            if (!read(at + 8 + length, stored.data(), 4) || crc != be32(stored.data())) {
                return fail("the checksum of chunk " + name + " is wrong");
            }
        }
        if (first != (name == "IHDR")) return fail("the header chunk IHDR is not the first chunk");
        if (!critical) {
            at += 12 + std::uint64_t{length};  // ancillary: passed over unread
            continue;
        }
        if (name == "IHDR") {
            if (length != 13) return fail("the header chunk IHDR has a wrong length");
            width = be32(header.data());
            height = be32(header.data() + 4);
            colour_type = header[9];
            bpp = bits_per_pixel(colour_type, header[8]);
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || bpp == 0 || header[10] != 0 ||
                header[11] != 0 || header[12] > 1) {
                return fail("the header chunk IHDR holds values PNG does not allow");
            }
            interlaced = header[12] == 1;
            scan.width = width;
            scan.height = height;
            if (scan.width * scan.height > stop_above_pixels) return scan;
            rows.emplace(row_layout(width, height, bpp, interlaced));
        } else if (name == "PLTE") {
            if (length == 0 || length % 3 != 0 || length / 3 > 256) return fail("the palette chunk PLTE is malformed");
            palette = true;
        } else if (name == "IDAT") {
            if (colour_type == 3 && !palette) return fail("the palette chunk PLTE is missing before the image data");
            image_data = image_data || length > 0;
        } else if (name == "IEND") {
            ended = true;
        } else {
            return fail("the file has an unknown critical chunk " + name);
        }
        at += 12 + std::uint64_t{length};
    }
    scan.end = at;
    if (!image_data) return fail("the file has no image data");
    scan.fault = rows->finish();
    return scan;
}

PictureScan scan_jpeg(const OpenedFile& file, std::uint64_t stop_above_pixels) {
    PictureScan scan;
    ByteReader in(file);
    if (in.get() != 0xFF || in.get() != 0xD8) return scan;
    for (;;) {
        // The next marker: 0xFF (fill bytes may repeat it) and its code.
        int byte = in.get();
        if (byte != 0xFF) return scan;
        while (byte == 0xFF) byte = in.get();
        if (byte < 0) return scan;
        if (byte == 0xD9) {  // end of image
            scan.end = in.offset();
            return scan;
        }
        if ((byte >= 0xD0 && byte <= 0xD7) || byte == 0x01) continue;  // no length
        std::array<unsigned char, 7> head{};
        const std::uint64_t segment = in.offset();
        for (int i = 0; i < 2; ++i) {
            const int b = in.get();
            if (b < 0) return scan;
            head[i] = static_cast<unsigned char>(b);
        }
        const std::uint16_t length = be16(head.data());
        if (length < 2) return scan;
        const bool frame = byte >= 0xC0 && byte <= 0xCF && byte != 0xC4 && byte != 0xC8 && byte != 0xCC;
        if (frame && length >= 8) {
            for (int i = 2; i < 7; ++i) {
                const int b = in.get();
                if (b < 0) return scan;
                head[i] = static_cast<unsigned char>(b);
            }
            scan.height = be16(head.data() + 3);
            scan.width = be16(head.data() + 5);
            if (scan.width * scan.height > stop_above_pixels) return scan;
        }
        in.seek(segment + length);
        if (byte != 0xDA) continue;
        // A scan's coded data, up to the marker that ends it (0xFF 0x00 is
        // a coded 0xFF, 0xFF 0xD0..0xD7 a restart inside the data).
        for (;;) {
            byte = in.get();
            if (byte < 0) return scan;
            if (byte != 0xFF) continue;
            int next = in.get();
            while (next == 0xFF) next = in.get();
            if (next < 0) return scan;
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) continue;
            in.seek(in.offset() - 2);  // the marker, read again above
            break;
        }
    }
}

}  // namespace detail

std::string _png_fault(const std::string& path) {
    detail::OpenedFile file;
    file.shown = path;
    file.fd = loomwright::FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!file.fd || ::fstat(file.fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return "the file cannot be opened";
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.regular = true;
    return detail::scan_png(file).fault;
}

}  // namespace vexo::builder::construction::voxel
