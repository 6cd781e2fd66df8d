// DICOM slices walked element by element to their pixel data, so that what
// a slice holds is compared with what its header declares before VTK reads
// it.
#include "vexo/builder/construction/voxel/dicom.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::voxel::detail {

namespace {

// Walks one open DICOM file from its start marker to its top-level pixel data and checks the
// declared pixel byte count against the bytes present and the image dimensions. check_dicom_slice
// hands a regular file to a one-use Walker, whose run first reads the file meta group to learn the
// data set's encoding and then steps through the elements. Its methods share the position at_,
// which the header reader moves to a value and the loops move past it. Input not recognised as a
// slice gives nullopt, while a recognised slice that breaks a check throws RuntimeError.
constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;
constexpr std::uint32_t kPixelData = 0x7FE00010u;

// The VRs whose explicit form has a 4-byte length after two reserved bytes.
bool long_form(std::string_view vr) {
    static constexpr std::array<std::string_view, 13> kLong = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                               "SV", "UC", "UN", "UR", "UT", "UV"};
    for (std::string_view name : kLong) {
        if (vr == name) return true;
    }
    return false;
}

// Good for one run only: the position and the storage class carry over and are not reset.
class Walker {
public:
    explicit Walker(const OpenedFile& file) : file_(file) {}

    std::optional<DicomPixels> run() {
        std::array<unsigned char, 4> magic{};
        // The marker after the 128-byte preamble is tried first, because preamble bytes are
        // arbitrary and could otherwise pass for a bare group number in the tests at offset 0.
        if (read(128, magic.data(), 4) && std::string_view(reinterpret_cast<char*>(magic.data()), 4) == "DICM") {
            at_ = 132;
        } else if (read(0, magic.data(), 4) &&
                   std::string_view(reinterpret_cast<char*>(magic.data()), 4) == "DICM") {
            at_ = 4;
        } else if (read(0, magic.data(), 2) && (u16(magic.data(), true) == 0x0002 || u16(magic.data(), true) == 0x0008)) {
            at_ = 0;
        } else {
            return std::nullopt;  // VTK's reader passes over such a file
        }
        // Must come before the tests below: it also fills storage_class_ and leaves at_ on the
        // first element of the data set.
        const std::string syntax = meta_group();
        if (storage_class_ == "1.2.840.10008.1.3.10") return std::nullopt;  // a DICOMDIR: an index, no slice
        little_ = syntax != "1.2.840.10008.1.2.2";
        // Without a transfer syntax, as in a file that starts directly at group 0x0008, the data
        // set is taken as implicit VR, little-endian.
        explicit_ = !syntax.empty() && syntax != "1.2.840.10008.1.2";
        if (syntax == "1.2.840.10008.1.2.1.99") {
            fail("holds a deflated data set, which is not read");
        }
        return dataset();
    }

private:
    bool read(std::uint64_t offset, unsigned char* out, std::size_t count) const {
        // Comparing offset with size first keeps the subtraction from wrapping, and subtracting
        // instead of adding count avoids overflow. A short read counts as failure.
        return offset <= file_.size && file_.size - offset >= count && read_at(file_, offset, out, count) == count;
    }

    static std::uint16_t u16(const unsigned char* p, bool little) {
        return little ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    }
    static std::uint32_t u32(const unsigned char* p, bool little) {
        // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
        // not fit a signed int.
        return little ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                            std::uint32_t{p[3]} << 24
                      : std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
                            std::uint32_t{p[3]};
    }

    static std::string allowance_text() {
        return "a slice may hold at most " + bytes_text(kDicomHeaderAllowance) + " besides its pixel data";
    }

    [[noreturn]] void fail(const std::string& why) const {
        throw RuntimeError("The DICOM slice '" + file_.shown + "' " + why + ".");
    }

    struct Element {
        std::uint32_t tag = 0;
        std::uint32_t length = 0;
        std::uint64_t value = 0;  // offset of the value
    };

    // The next element's header, in the given form; the walk stands on
    // its value afterwards.
    Element next(bool little, bool explicit_vr) {
        // Skipped values move at_ too, so this bounds the whole distance walked before the pixel
        // data, not just the number of elements.
        if (at_ > kDicomHeaderAllowance) {
            fail("is " + bytes_text(file_.size) + ", and its header runs past " +
                 bytes_text(kDicomHeaderAllowance) + " without reaching its pixel data (" + allowance_text() + ")");
        }
        std::array<unsigned char, 12> head{};
        if (!read(at_, head.data(), 8)) fail("ends inside its header");
        Element e;
        // The group goes in the upper half and the element in the lower: little-endian bytes 28 00
        // 10 00 give 0x00280010.
        e.tag = std::uint32_t{u16(head.data(), little)} << 16 | u16(head.data() + 2, little);
        // Items and their delimiters have no VR even in explicit form, so their length is always
        // the 4 bytes after the tag.
        const bool delimiter = e.tag >> 16 == 0xFFFE;
        if (explicit_vr && !delimiter) {
            const std::string_view vr(reinterpret_cast<const char*>(head.data() + 4), 2);
            if (long_form(vr)) {
                if (!read(at_ + 8, head.data() + 8, 4)) fail("ends inside its header");
                e.length = u32(head.data() + 8, little);
                at_ += 12;
            } else {
                e.length = u16(head.data() + 6, little);
                at_ += 8;
            }
        } else {
            e.length = u32(head.data() + 4, little);
            at_ += 8;
        }
        e.value = at_;
        return e;
    }

    // The file meta group (always explicit VR, little-endian); its
    // transfer syntax, empty when it has none.
    std::string meta_group() {
        std::string syntax;
        std::array<unsigned char, 2> group{};
        // The group's end is found by peeking at the next group number, so a declared group length
        // is not relied on. The peek leaves at_ alone.
        while (read(at_, group.data(), 2) && u16(group.data(), true) == 0x0002) {
            const Element e = next(true, true);
            // next has read its header within the file, so at_ is at most the size and the
            // subtraction cannot wrap.
            if (e.length == kUndefined || file_.size - at_ < e.length) fail("ends inside its header");
            if ((e.tag == 0x00020010u || e.tag == 0x00020002u) && e.length <= 64) {
                std::string& text = e.tag == 0x00020010u ? syntax : storage_class_;
                // Padding is trimmed afterwards so that run can compare exactly: the 17 characters
                // of 1.2.840.10008.1.2 are stored as 18 bytes.
                text.assign(e.length, '\0');
                (void)read(e.value, reinterpret_cast<unsigned char*>(text.data()), e.length);
                while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
            }
            at_ += e.length;
        }
        return syntax;
    }

    std::optional<DicomPixels> dataset() {
        DicomPixels pixels;
        bool rows = false, columns = false, bits = false;
        std::size_t depth = 0;  // open sequences and items of undefined length
        // With undefined lengths, a sequence takes depth from 0 to 1 and its item to 2; the two
        // delimiters bring it back to 0. Only elements at depth 0 describe the slice itself.
        while (at_ < file_.size) {
            const Element e = next(little_, explicit_);
            if (e.tag >> 16 == 0xFFFE) {
                if (e.tag == 0xFFFEE000u && e.length != kUndefined) {
                    if (file_.size - at_ < e.length) fail("ends inside its header");
                    at_ += e.length;  // an item of known length, skipped whole
                } else if (e.tag == 0xFFFEE000u) {
                    ++depth;
                } else if (depth > 0) {
                    --depth;  // the end of an item or a sequence
                }
                continue;
            }
            if (e.length == kUndefined) {
                // Undefined length on top-level pixel data means encapsulated fragments, whose
                // size cannot be compared with rows and columns.
                if (depth == 0 && e.tag == kPixelData) fail("holds compressed pixel data, which is not read");
                ++depth;  // a sequence of undefined length: its items are walked
                continue;
            }
            const std::uint64_t left = file_.size - at_;
            // Pixel data nested in a sequence, such as an icon image, is skipped like other
            // values.
            if (depth == 0 && e.tag == kPixelData) {
                if (left < e.length) {
                    fail("holds " + bytes_text(left) + " of pixel data, fewer than the " + bytes_text(e.length) +
                         " its header declares");
                }
                pixels.bytes = e.length;
                if (rows && columns && bits) {
                    // Four 16-bit factors fit in 64 bits. A sample count of 0 is reckoned as 1,
                    // and no frame count enters, so the data must be a single image.
                    const std::uint64_t bits_needed = std::uint64_t{pixels.rows} * pixels.columns *
                                                      std::max<std::uint32_t>(pixels.samples, 1) * pixels.bits;
                    // Rounds up to whole bytes: 3 rows by 3 columns of one 12-bit sample are 108
                    // bits, hence 14 bytes. With 8-bit samples it is 9, and 10 is accepted as
                    // well.
                    const std::uint64_t needed = (bits_needed + 7) / 8;
                    // Values are padded to an even length.
                    if (pixels.bytes != needed && pixels.bytes != needed + (needed % 2)) {
                        fail("holds " + bytes_text(pixels.bytes) + " of pixel data where its " +
                             std::to_string(pixels.rows) + " rows and " + std::to_string(pixels.columns) +
                             " columns of " + std::to_string(pixels.samples) + " × " + std::to_string(pixels.bits) +
                             "-bit samples need " + bytes_text(needed));
                    }
                }
                // Counts everything but the pixel data, including bytes after it that the walk
                // never reaches.
                if (file_.size - pixels.bytes > kDicomHeaderAllowance) {
                    fail("is " + bytes_text(file_.size) + ", out of proportion to the " + bytes_text(pixels.bytes) +
                         " of pixel data its header declares (" + allowance_text() + ")");
                }
                return pixels;
            }
            if (left < e.length) fail("ends inside its header");
            // The depth test keeps an icon's dimensions from replacing the slice's own.
            if (depth == 0 && e.length >= 2 && (e.tag >> 16) == 0x0028) {
                std::array<unsigned char, 2> value{};
                (void)read(e.value, value.data(), 2);
                const std::uint16_t number = u16(value.data(), little_);
                switch (e.tag & 0xFFFF) {
                    case 0x0002: pixels.samples = number; break;
                    case 0x0010: pixels.rows = number; rows = true; break;
                    case 0x0011: pixels.columns = number; columns = true; break;
                    case 0x0100: pixels.bits = number; bits = true; break;
                    default: break;
                }
            }
            // A sequence of known length is skipped here whole, so its contents are never walked
            // and depth stays unchanged.
            at_ += e.length;
        }
        fail("has no pixel data");
    }

    const OpenedFile& file_;
    std::string storage_class_;  // the file meta group's Media Storage SOP Class UID
    // Offset of the next unread byte; it never passes the file's size, because each length is
    // checked before it is added.
    std::uint64_t at_ = 0;
    bool little_ = true;
    bool explicit_ = true;
};

}  // namespace

std::optional<DicomPixels> check_dicom_slice(const OpenedFile& file) {
    // Folders and other non-regular files are turned away before anything is read.
    if (!file.regular) return std::nullopt;
    return Walker(file).run();
}

}  // namespace vexo::builder::construction::voxel::detail
