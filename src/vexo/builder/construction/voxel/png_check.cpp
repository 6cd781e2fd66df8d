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
            // The reader expands a palette to colours and a transparent
            // colour to an alpha channel: grey takes 2 samples at most,
            // colour 4; 16-bit samples take 2 bytes.
            scan.pixel_bytes = (colour_type == 0 || colour_type == 4 ? 2 : 4) * (header[8] == 16 ? 2 : 1);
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
    // Without an end of image, the decoder reads no more than a frame of
    // the declared sides can hold: the walk stops there, and so does the
    // copy.
    std::uint64_t limit = kPictureHeaderAllowance;
    const auto stop = [&] {
        scan.end = std::min(limit, file.size);
        return scan;
    };
    for (;;) {
        if (in.offset() > limit) return stop();
        // The next marker: 0xFF (fill bytes may repeat it) and its code.
        int byte = in.get();
        if (byte != 0xFF) return stop();
        while (byte == 0xFF) byte = in.get();
        if (byte < 0) return stop();
        if (byte == 0xD9) {  // end of image
            scan.end = in.offset();
            scan.end_marker = true;
            return scan;
        }
        if ((byte >= 0xD0 && byte <= 0xD7) || byte == 0x01) continue;  // no length
        std::array<unsigned char, 8> head{};
        const std::uint64_t segment = in.offset();
        for (int i = 0; i < 2; ++i) {
            const int b = in.get();
            if (b < 0) return stop();
            head[i] = static_cast<unsigned char>(b);
        }
        const std::uint16_t length = be16(head.data());
        if (length < 2) return stop();
        const bool frame = byte >= 0xC0 && byte <= 0xCF && byte != 0xC4 && byte != 0xC8 && byte != 0xCC;
        if (frame && length >= 8) {
            for (int i = 2; i < 8; ++i) {
                const int b = in.get();
                if (b < 0) return stop();
                head[i] = static_cast<unsigned char>(b);
            }
            scan.height = be16(head.data() + 3);
            scan.width = be16(head.data() + 5);
            scan.pixel_bytes = std::max<std::uint64_t>(1, head[7]) * (head[2] > 8 ? 2 : 1);
            if (scan.width * scan.height > stop_above_pixels) return scan;
            limit = std::max(limit, segment + length + kPictureHeaderAllowance +
                                        kJpegBytesPerSample * std::max<std::uint64_t>(1, head[7]) * scan.width *
                                            scan.height);
        }
        in.seek(segment + length);
        if (byte != 0xDA) continue;
        // A scan's coded data, up to the marker that ends it (0xFF 0x00 is
        // a coded 0xFF, 0xFF 0xD0..0xD7 a restart inside the data).
        for (;;) {
            if (in.offset() > limit) return stop();
            byte = in.get();
            if (byte < 0) return stop();
            if (byte != 0xFF) continue;
            int next = in.get();
            while (next == 0xFF) next = in.get();
            if (next < 0) return stop();
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) continue;
            in.seek(in.offset() - 2);  // the marker, read again above
            break;
        }
    }
}

PictureScan scan_bmp(const OpenedFile& file) {
    PictureScan scan;
    std::array<unsigned char, 30> head{};
    if (file.size < head.size() || read_at(file, 0, head.data(), head.size()) != head.size() || head[0] != 'B' ||
        head[1] != 'M') {
        return scan;  // the reader names the fault
    }
    const auto le16 = [&](std::size_t at) { return std::uint32_t{head[at]} | std::uint32_t{head[at + 1]} << 8; };
    const auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    const std::uint64_t data = le32(10);
    const std::uint32_t info = le32(14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    if (info == 12) {  // the OS/2 header: 16-bit sides
        width = static_cast<std::int16_t>(le16(18));
        height = static_cast<std::int16_t>(le16(20));
        bits = le16(24);
    } else {
        width = static_cast<std::int32_t>(le32(18));
        height = static_cast<std::int32_t>(le32(22));
        bits = le16(28);
    }
    scan.width = static_cast<std::uint64_t>(std::abs(width));
    scan.height = static_cast<std::uint64_t>(std::abs(height));
    scan.pixel_bytes = bits > 24 ? 4 : 3;  // the reader gives colours, of a palette too
    // The headers, a palette of at most 256 colours, then the rows, each
    // padded to 4 bytes.
    const std::uint64_t header_room = 14 + std::uint64_t{info} + 4 * 256 + kPictureHeaderAllowance;
    if (data > header_room) {
        scan.fault = "its pixel data starts at byte " + std::to_string(data) + ", past the " +
                     bytes_text(header_room) + " its headers and palette can take";
        return scan;
    }
    if (scan.width > PICTURE_MAX_PIXELS || scan.height > PICTURE_MAX_PIXELS) return scan;
    const std::uint64_t row = (scan.width * std::min<std::uint32_t>(bits, 64) + 31) / 32 * 4;
    scan.end = std::min(file.size, data + row * scan.height);
    return scan;
}

namespace {

// The TIFF types' sizes (1 BYTE ... 18 IFD8); 0 for an unknown type.
std::uint64_t tiff_type_size(unsigned type) {
    static constexpr std::array<unsigned char, 19> sizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    return type < sizes.size() ? sizes[type] : 0;
}

}  // namespace

PictureScan scan_tiff(const OpenedFile& file) {
    PictureScan scan;
    std::array<unsigned char, 16> head{};
    const auto read = [&](std::uint64_t offset, unsigned char* out, std::size_t count) {
        return file.size >= offset && file.size - offset >= count && read_at(file, offset, out, count) == count;
    };
    if (!read(0, head.data(), 8)) return scan;
    const bool little = head[0] == 'I' && head[1] == 'I';
    if (!little && !(head[0] == 'M' && head[1] == 'M')) return scan;  // the reader names the fault
    const auto number = [little](const unsigned char* p, std::size_t bytes) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            value |= std::uint64_t{p[little ? i : bytes - 1 - i]} << (8 * i);
        }
        return value;
    };
    const std::uint64_t version = number(head.data() + 2, 2);
    const bool big = version == 43;
    if (version != 42 && !big) return scan;
    if (big && !read(8, head.data() + 8, 8)) return scan;
    const std::size_t word = big ? 8 : 4;       // offsets and counts
    const std::size_t entry_size = big ? 20 : 12;
    std::uint64_t ifd = big ? number(head.data() + 8, 8) : number(head.data() + 4, 4);
    std::uint64_t end = big ? 16 : 8;
    std::uint64_t pixels = 0;
    const auto reach = [&](std::uint64_t offset, std::uint64_t bytes) {
        if (offset <= file.size && bytes <= file.size - offset) end = std::max(end, offset + bytes);
    };
    // The entries and pieces read so far, against kTiffMaxScan.
    const auto spend = [&](std::uint64_t items) {
        scan.work += items;
        if (scan.work <= kTiffMaxScan) return true;
        scan.fault = "its directories name more than " + std::to_string(kTiffMaxScan) +
                     " tags and pieces of image data together, more than a picture the scan reads may have";
        return false;
    };
    // Each directory (page): its entries, the data they point at, and the
    // image's strips or tiles, which must be no larger than the page's
    // declared pixels can need.
    for (std::size_t page = 0; ifd != 0 && page < kTiffMaxPages; ++page) {
        std::array<unsigned char, 8> count_bytes{};
        if (!read(ifd, count_bytes.data(), word == 8 ? 8 : 2)) break;
        const std::uint64_t entries = number(count_bytes.data(), word == 8 ? 8 : 2);
        const std::uint64_t table = ifd + (word == 8 ? 8 : 2);
        if (entries > 4096) break;  // more tags than TIFF has: the reader names the fault
        std::vector<unsigned char> bytes(entries * entry_size + word);
        if (!read(table, bytes.data(), bytes.size())) break;
        reach(ifd, (word == 8 ? 8 : 2) + bytes.size());
        std::uint64_t width = 0;
        std::uint64_t length = 0;
        std::uint64_t samples = 1;
        std::uint64_t bits = 1;
        std::uint64_t image_bytes = 0;  // the strips' or tiles' bytes
        bool palette = false;
        // A tag is read once: a later entry of a tag the page has already
        // named is passed over, as libtiff does.
        std::vector<bool> seen(65536);
        if (!spend(entries)) return scan;
        for (std::uint64_t e = 0; e < entries; ++e) {
            const unsigned char* at = bytes.data() + e * entry_size;
            const auto tag = static_cast<unsigned>(number(at, 2));
            if (seen[tag]) continue;
            seen[tag] = true;
            const auto type = static_cast<unsigned>(number(at + 2, 2));
            const std::uint64_t count = number(at + 4, word);
            const unsigned char* value = at + 4 + word;
            const std::uint64_t size = tiff_type_size(type);
            const bool inline_value = size != 0 && count <= word / size;
            std::uint64_t data_bytes = 0;
            if (size != 0 && __builtin_mul_overflow(size, count, &data_bytes)) data_bytes = UINT64_MAX;
            const std::uint64_t data_at = inline_value ? 0 : number(value, word);
            if (!inline_value) reach(data_at, data_bytes);
            const auto first = [&] { return inline_value ? number(value, size == 0 ? 0 : std::min<std::uint64_t>(size, word)) : 0; };
            if (tag == 256) width = first();
            if (tag == 257) length = first();
            if (tag == 277) samples = std::max<std::uint64_t>(1, first());
            if (tag == 258) bits = std::max<std::uint64_t>(1, inline_value ? number(value, size) : 16);
            if (tag == 262) palette = first() == 3;
            // StripOffsets, TileOffsets with their byte counts: the pieces
            // read in pairs.
            if ((tag == 279 || tag == 325) && size != 0) {
                const unsigned offsets_tag = tag == 279 ? 273 : 324;
                const unsigned char* offsets_entry = nullptr;
                for (std::uint64_t o = 0; o < entries && offsets_entry == nullptr; ++o) {
                    if (number(bytes.data() + o * entry_size, 2) == offsets_tag) offsets_entry = bytes.data() + o * entry_size;
                }
                if (offsets_entry == nullptr) continue;
                const auto offsets_type = static_cast<unsigned>(number(offsets_entry + 2, 2));
                const std::uint64_t offsets_size = tiff_type_size(offsets_type);
                const std::uint64_t pieces = std::min(count, number(offsets_entry + 4, word));
                if (offsets_size == 0 || pieces > kTiffMaxPieces) {
                    scan.fault = "it declares " + std::to_string(pieces) + " pieces of image data on one page";
                    return scan;
                }
                if (!spend(pieces)) return scan;
                const bool offsets_inline = pieces <= word / offsets_size;
                const std::uint64_t offsets_at = offsets_inline ? 0 : number(offsets_entry + 4 + word, word);
                std::vector<unsigned char> counts(pieces * size);
                std::vector<unsigned char> starts(pieces * offsets_size);
                if (inline_value) {
                    std::copy(value, value + counts.size(), counts.begin());
                } else if (!read(data_at, counts.data(), counts.size())) {
                    continue;
                }
                if (offsets_inline) {
                    std::copy(offsets_entry + 4 + word, offsets_entry + 4 + word + starts.size(), starts.begin());
                } else if (!read(offsets_at, starts.data(), starts.size())) {
                    continue;
                }
                for (std::uint64_t k = 0; k < pieces; ++k) {
                    const std::uint64_t piece = number(counts.data() + k * size, size);
                    const std::uint64_t start = number(starts.data() + k * offsets_size, offsets_size);
                    image_bytes = piece > UINT64_MAX - image_bytes ? UINT64_MAX : image_bytes + piece;
                    reach(start, piece);
                }
            }
        }
        std::uint64_t page_pixels = 0;
        if (__builtin_mul_overflow(width, length, &page_pixels) || page_pixels > PICTURE_MAX_PIXELS ||
            pixels + page_pixels > PICTURE_MAX_PIXELS) {
            scan.width = width;
            scan.height = length;
            return scan;  // the caller names the pixels
        }
        pixels += page_pixels;
        // The reader gives a palette's colours, other samples as they are.
        const std::uint64_t sample_bytes = (std::min<std::uint64_t>(bits, 64) + 7) / 8;
        scan.pixel_bytes = std::max(scan.pixel_bytes, palette ? 3 : std::min<std::uint64_t>(samples, 16) * sample_bytes);
        scan.width = std::max(scan.width, width);
        scan.height += length;
        // Compressed data can outgrow its pixels a little (a run-length
        // code adds a byte in 128, LZW codes grow to 12 bits a byte): twice
        // the raw image is more than any coder needs.
        const std::uint64_t raw = page_pixels * std::min<std::uint64_t>(samples, 16) * std::min<std::uint64_t>(bits, 64) / 8;
        const std::uint64_t room = 2 * raw + kPictureHeaderAllowance;
        if (image_bytes > room) {
            scan.fault = "its page " + std::to_string(page + 1) + " declares " + std::to_string(width) + " × " +
                         std::to_string(length) + " pixels (" + bytes_text(raw) + ") but " + bytes_text(image_bytes) +
                         " of image data, more than the " + bytes_text(room) + " such a page can need";
            return scan;
        }
        const std::uint64_t next = number(bytes.data() + entries * entry_size, word);
        // Directories go forward, each past the one before: no loop, and
        // no chain of directories that overlap.
        if (next < table + bytes.size()) break;
        ifd = next;
    }
    scan.end = end;
    return scan;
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
