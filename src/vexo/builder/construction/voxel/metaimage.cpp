// MetaImage headers and data, read the way VTK 9.1's reader (MetaIO) reads
// them, from files opened once below the workspace folder.
//
// The header: lines "Key = value"; a key ends at '=' or ':' (or at the end
// of its line), blanks around it are dropped, and any run of '=', ':',
// spaces and tabs separates it from the value, so "ElementDataFile: x",
// "ElementDataFile :x" and "ElementDataFile == x" all name x. A text value
// runs to the end of its line (at most 499 characters; trailing blanks and
// unprintable characters dropped). Numeric values are read as C++ streams
// read doubles, and lists (DimSize, ElementSpacing, Offset...) take NDims
// numbers, which may continue on the next lines. A line without a separator
// makes its key take the value of the next separator, as in MetaIO. The
// header ends with ElementDataFile; NDims, DimSize and ElementType must
// come before it, and a list that depends on NDims after NDims.
//
// ElementDataFile: LOCAL (also Local, local) for data following the
// header; "LIST [dims]" for data files named one a line after the header,
// each holding a block of `dims` dimensions (NDims - 1 by default); a name
// with '%' is a file pattern, which is refused; anything else names one
// file, beside the header unless it is absolute, or its ".gz" or ".Z"
// compressed form when the name itself is missing. HeaderSize skips bytes
// at the start of each data file (-1: the data are the file's last bytes);
// CompressedData inflates zlib or gzip data (CompressedDataSize bytes, or
// the rest of the file), read in blocks up to the end of the stream; text
// data is read up to its last number.
//
// Where VTK 9.1's reader goes on with what it has, this reader stops with
// an error naming the file: data shorter than the header declares, data
// that does not inflate to the declared size, a missing slice of a LIST,
// more voxels than the compressed data can hold. MET_LONG and MET_ULONG
// are MetaIO's 4-byte integers and are read as such (VTK's reader puts
// them in 8-byte arrays half filled).
#include "vexo/builder/construction/voxel/metaimage.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <vtkDataArray.h>
#include <vtkMatrix3x3.h>
#include <vtkPointData.h>
#include <vtkSetGet.h>
#include <vtkType.h>

#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::voxel::detail {

namespace {

// The header is looked for in the first bytes of its file.
constexpr std::size_t kHeaderBytes = std::size_t{16} << 20;
// Deflate never packs more than 1032 bytes into one.
constexpr std::uint64_t kMaxInflation = 1032;
// No more voxel bytes than this are taken on (2^48, 256 TiB).
constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 48;

// The numeric fields of MetaIO's image header; the others hold text.
// `length` 0: NDims numbers; `matrix`: NDims × NDims numbers.
struct NumericField {
    int length;
    bool matrix;
};

const NumericField* numeric_field(const std::string& name) {
    static const std::map<std::string, NumericField, std::less<>> fields = {
        {"NDims", {1, false}},
        {"ID", {1, false}},
        {"ParentID", {1, false}},
        {"CompressedDataSize", {1, false}},
        {"Color", {4, false}},
        {"Position", {0, false}},
        {"Origin", {0, false}},
        {"Offset", {0, false}},
        {"TransformMatrix", {0, true}},
        {"Rotation", {0, true}},
        {"Orientation", {0, true}},
        {"CenterOfRotation", {0, false}},
        {"ElementSpacing", {0, false}},
        {"DimSize", {0, false}},
        {"HeaderSize", {1, false}},
        {"ImagePosition", {0, false}},
        {"SequenceID", {0, false}},
        {"ElementMin", {1, false}},
        {"ElementMax", {1, false}},
        {"ElementNumberOfChannels", {1, false}},
        {"ElementSize", {0, false}},
        {"ElementNBits", {1, false}},
        {"ElementToIntensityFunctionSlope", {1, false}},
        {"ElementToIntensityFunctionOffset", {1, false}},
    };
    const auto it = fields.find(name);
    return it == fields.end() ? nullptr : &it->second;
}

struct Field {
    bool defined = false;
    std::vector<double> numbers;
    std::string text;
};

struct Header {
    std::map<std::string, Field, std::less<>> fields;
    std::uint64_t data_offset = 0;    // where LOCAL data starts
    std::vector<std::string> listed;  // the lines after a LIST header

    [[nodiscard]] const Field* get(std::string_view name) const {
        const auto it = fields.find(name);
        return it == fields.end() || !it->second.defined ? nullptr : &it->second;
    }
    [[nodiscard]] std::string text(std::string_view name) const {
        const Field* field = get(name);
        return field != nullptr ? field->text : std::string();
    }
    // The field's first number, or `fallback` when it is not there.
    [[nodiscard]] double number(std::string_view name, double fallback) const {
        const Field* field = get(name);
        return field != nullptr && !field->numbers.empty() ? field->numbers[0] : fallback;
    }
    [[nodiscard]] bool flag(std::string_view name, bool fallback) const {
        const Field* field = get(name);
        if (field == nullptr) return fallback;
        const char c = field->text.empty() ? '\0' : field->text[0];
        return c == 'T' || c == 't' || c == '1';
    }
};

bool blank(int c) {
    return c == ' ' || c == '\t';
}

// Past the key's separators to the first character of the value; false at
// the end of the text (MET_SkipToVal).
bool skip_to_value(std::istream& in) {
    if (in.eof()) return false;
    int c = in.get();
    while (!in.eof() && c != '=' && c != ':') c = in.get();
    while (!in.eof() && (c == '=' || c == ':' || blank(c))) c = in.get();
    if (in.eof()) return false;
    in.putback(static_cast<char>(c));
    return true;
}

// The rest of the line as a text value: at most 499 characters, up to a
// NUL, without trailing blanks and unprintable characters.
std::string line_value(std::istream& in) {
    std::array<char, 500> buffer{};
    in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::string value(buffer.data());
    while (!value.empty()) {
        const auto c = static_cast<unsigned char>(value.back());
        if (std::isprint(c) != 0 && std::isspace(c) == 0) break;
        value.pop_back();
    }
    return value;
}

void skip_line(std::istream& in) {
    std::array<char, 500> buffer{};
    in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

// A header VTK's reader cannot read either: the message of its failed read.
RuntimeError unreadable(const std::string& file) {
    return RuntimeError("VTK could not extract scalar data from '" + file +
                        "'. The file may be corrupt or a required companion file is missing.");
}

RuntimeError header_error(const std::string& file, const std::string& why) {
    return RuntimeError("The MetaImage header '" + file + "' cannot be read: " + why + ".");
}

// NDims as a dimension count; RuntimeError unless 1, 2 or 3 (the counts
// VTK's reader takes).
int dimension_count(const Header& header, const std::string& file) {
    const double value = header.number("NDims", 0.0);
    if (!(value >= 1.0 && value < 4.0)) {
        throw unreadable(file);
    }
    return static_cast<int>(value);
}

Header parse_header(std::string_view text, const std::string& file) {
    std::istringstream in{std::string(text)};
    Header header;
    bool ended = false;
    while (!in.eof() && !in.fail()) {
        int c = in.get();
        while (!in.eof() && c != '=' && c != ':' && std::isspace(static_cast<unsigned char>(c)) != 0)
            c = in.get();
        std::string name;
        while (!in.eof() && c != '=' && c != ':' && c != '\r' && c != '\n' && name.size() < 500) {
            name += static_cast<char>(c);
            c = in.get();
        }
        if (in.eof() || name.size() >= 500) break;
        in.putback(static_cast<char>(c));
        while (name.size() > 1 && blank(name.back())) name.pop_back();

        const NumericField* numeric = numeric_field(name);
        if (numeric == nullptr) {
            // Text (an unknown key is read the same way and kept nowhere).
            const bool has_value = skip_to_value(in);
            Field& field = header.fields[name];
            field.defined = true;
            if (has_value) field.text = line_value(in);
            if (name == "ElementDataFile") {
                ended = true;
                break;
            }
            if (!has_value) break;
            continue;
        }
        int length = numeric->length;
        if (length == 0) {
            if (header.get("NDims") == nullptr) {
                throw unreadable(file);
            }
            length = dimension_count(header, file);
            if (numeric->matrix) length *= length;
        }
        Field& field = header.fields[name];
        field.defined = true;
        if (!skip_to_value(in)) break;
        field.numbers.assign(static_cast<std::size_t>(length), 0.0);
        for (double& number : field.numbers) in >> number;
        skip_line(in);
    }
    if (!ended) throw unreadable(file);
    for (const char* required : {"NDims", "DimSize", "ElementType"}) {
        if (header.get(required) == nullptr) {
            throw unreadable(file);
        }
    }
    const auto position = in.fail() ? std::streampos(-1) : in.tellg();
    header.data_offset = position < 0 ? text.size() : static_cast<std::uint64_t>(position);
    if (header.text("ElementDataFile").rfind("LIST", 0) == 0) {
        std::string line;
        while (!in.eof() && !in.fail()) {
            std::getline(in, line);
            if (in.eof()) break;  // as MetaIO: a last line without its line break is not read
            while (line.size() > 1) {
                const auto c = static_cast<unsigned char>(line.back());
                if (std::isspace(c) == 0 && std::isprint(c) != 0) break;
                line.pop_back();
            }
            header.listed.push_back(line.substr(0, line.find('\0')));
        }
    }
    return header;
}

struct ElementType {
    int vtk_type;
    int bytes;
};

std::optional<ElementType> element_type(const std::string& name) {
    static const std::map<std::string, ElementType, std::less<>> types = {
        {"MET_CHAR", {VTK_SIGNED_CHAR, 1}},
        {"MET_CHAR_ARRAY", {VTK_SIGNED_CHAR, 1}},
        {"MET_UCHAR", {VTK_UNSIGNED_CHAR, 1}},
        {"MET_UCHAR_ARRAY", {VTK_UNSIGNED_CHAR, 1}},
        {"MET_SHORT", {VTK_SHORT, 2}},
        {"MET_SHORT_ARRAY", {VTK_SHORT, 2}},
        {"MET_USHORT", {VTK_UNSIGNED_SHORT, 2}},
        {"MET_USHORT_ARRAY", {VTK_UNSIGNED_SHORT, 2}},
        {"MET_INT", {VTK_INT, 4}},
        {"MET_INT_ARRAY", {VTK_INT, 4}},
        {"MET_UINT", {VTK_UNSIGNED_INT, 4}},
        {"MET_UINT_ARRAY", {VTK_UNSIGNED_INT, 4}},
        {"MET_LONG", {VTK_INT, 4}},
        {"MET_LONG_ARRAY", {VTK_INT, 4}},
        {"MET_ULONG", {VTK_UNSIGNED_INT, 4}},
        {"MET_ULONG_ARRAY", {VTK_UNSIGNED_INT, 4}},
        {"MET_FLOAT", {VTK_FLOAT, 4}},
        {"MET_DOUBLE", {VTK_DOUBLE, 8}},
    };
    const auto it = types.find(name);
    if (it == types.end()) return std::nullopt;
    return it->second;
}

// One file (or the header, for LOCAL data) and where its data start.
struct Source {
    OpenedFile file;
    std::uint64_t start = 0;
};

// How the header lays out its data.
struct Layout {
    std::uint64_t piece_bytes = 0;  // voxel bytes of one source
    int element_bytes = 1;
    bool binary = true;
    bool compressed = false;
    std::uint64_t compressed_size = 0;  // 0: the rest of the file
    std::int64_t header_size = 0;
};

// The bytes of `source` that hold its data: [first, first + count).
std::pair<std::uint64_t, std::uint64_t> data_span(const Source& source, const Layout& layout,
                                                  const std::string& header_file) {
    const std::uint64_t size = source.file.size;
    std::uint64_t first = source.start;
    if (layout.header_size > 0) first = static_cast<std::uint64_t>(layout.header_size);
    if (first > size) {
        throw RuntimeError("The MetaImage data file '" + source.file.shown + "' holds " + bytes_text(size) +
                           ", fewer than the " + bytes_text(first) + " its header '" + header_file +
                           "' skips before the data.");
    }
    if (!layout.binary) return {first, size - first};
    if (layout.compressed) {
        if (layout.compressed_size == 0) return {first, size - first};
        std::uint64_t count = layout.compressed_size;
        if (layout.header_size == -1 && count <= size) first = size - count;
        if (count > size - first) {
            throw RuntimeError("The MetaImage data file '" + source.file.shown + "' holds " +
                               bytes_text(size - first) + " of compressed data, fewer than the " +
                               bytes_text(count) + " its header '" + header_file + "' declares.");
        }
        return {first, count};
    }
    if (layout.header_size == -1 && layout.piece_bytes <= size) first = size - layout.piece_bytes;
    if (layout.piece_bytes > size - first) {
        throw RuntimeError("The MetaImage data file '" + source.file.shown + "' holds " +
                           bytes_text(size - first) + " of image data, fewer than the " +
                           bytes_text(layout.piece_bytes) + " its header '" + header_file + "' declares.");
    }
    return {first, layout.piece_bytes};
}

// Inflates `span` of the file into `count` bytes at `out`, reading the
// file in blocks only as far as the stream goes (a stream followed by
// padding is not read to the end of the file).
void inflate_into(const OpenedFile& file, std::pair<std::uint64_t, std::uint64_t> span, unsigned char* out,
                  std::uint64_t count, const std::string& data_file, const std::string& header_file) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {  // zlib or gzip
        throw RuntimeError("The compressed data of '" + data_file + "' cannot be inflated.");
    }
    std::vector<unsigned char> block(std::size_t{1} << 20);
    std::uint64_t taken = 0;  // bytes of the span read so far
    const auto refill = [&] {
        if (stream.avail_in > 0 || taken >= span.second) return;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), span.second - taken));
        const std::size_t got = read_at(file, span.first + taken, block.data(), want);
        taken = got < want ? span.second : taken + got;
        stream.next_in = block.data();
        stream.avail_in = static_cast<uInt>(got);
    };
    std::uint64_t produced = 0;
    int status = Z_OK;
    // Data that goes on past the declared size is another volume than the
    // header describes: its rows would be cut and wrapped at the wrong place.
    bool longer = false;
    unsigned char extra = 0;
    while (status == Z_OK) {
        refill();
        if (produced < count) {
            const auto out_chunk = static_cast<uInt>(std::min<std::uint64_t>(count - produced, 1u << 30));
            stream.next_out = out + produced;
            stream.avail_out = out_chunk;
            status = inflate(&stream, Z_NO_FLUSH);
            produced += out_chunk - stream.avail_out;
        } else {
            stream.next_out = &extra;
            stream.avail_out = 1;
            status = inflate(&stream, Z_NO_FLUSH);
            if ((status == Z_OK || status == Z_STREAM_END) && stream.avail_out == 0) {
                longer = true;
                break;
            }
        }
        // No progress: the input has run out, or a block ended with the room.
        if (status == Z_BUF_ERROR && (stream.avail_in > 0 || taken < span.second)) status = Z_OK;
    }
    inflateEnd(&stream);
    if (longer) {
        throw RuntimeError("The compressed data of '" + data_file + "' inflates to more than the " +
                           bytes_text(count) + " its header '" + header_file + "' declares.");
    }
    if (produced < count) {
        const std::string why = status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR
                                    ? "is damaged"
                                    : "ends early";
        throw RuntimeError("The compressed data of '" + data_file + "' " + why + ": it inflates to " +
                           bytes_text(produced) + " of the " + bytes_text(count) + " its header '" +
                           header_file + "' declares.");
    }
}

// A span of a file as a stream, read in blocks as it is taken.
class SpanBuffer final : public std::streambuf {
public:
    SpanBuffer(const OpenedFile& file, std::pair<std::uint64_t, std::uint64_t> span) : file_(file), span_(span) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (taken_ >= span_.second) return traits_type::eof();
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), span_.second - taken_));
        const std::size_t got = read_at(file_, span_.first + taken_, block_.data(), want);
        taken_ = got < want ? span_.second : taken_ + got;
        if (got == 0) return traits_type::eof();
        setg(block_.data(), block_.data(), block_.data() + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    const OpenedFile& file_;
    std::pair<std::uint64_t, std::uint64_t> span_;
    std::uint64_t taken_ = 0;
    std::array<char, 1 << 16> block_{};
};

// Whether `value` can be stored as a T (whole-number types: after dropping
// the fraction; a NaN or an infinity only in a floating type).
template <class T>
bool representable(double value) {
    if constexpr (std::is_floating_point_v<T>) {
        return !std::isfinite(value) || std::fabs(value) <= static_cast<double>(std::numeric_limits<T>::max());
    } else {
        return std::isfinite(value) && value > static_cast<double>(std::numeric_limits<T>::lowest()) - 1.0 &&
               value < static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    }
}

// Stores up to `count` numbers of the text; the first number the element
// type cannot hold is returned with its place.
template <class T>
std::optional<std::pair<std::uint64_t, double>> store_numbers(std::istream& in, void* out, std::uint64_t count) {
    auto* values = static_cast<T*>(out);
    for (std::uint64_t i = 0; i < count; ++i) {
        double value = 0.0;
        if (!(in >> value)) return std::nullopt;
        if (!representable<T>(value)) return std::make_pair(i, value);
        values[i] = static_cast<T>(value);
    }
    return std::nullopt;
}

// Reads text data (BinaryData = False): `count` numbers.
void read_text_numbers(const Source& source, std::pair<std::uint64_t, std::uint64_t> span, int vtk_type,
                       void* out, std::uint64_t count, const std::string& header_file) {
    // Read as the numbers are taken: what follows the last is not read.
    SpanBuffer text(source.file, span);
    std::istream in(&text);
    std::optional<std::pair<std::uint64_t, double>> out_of_range;
    switch (vtk_type) {
        case VTK_SIGNED_CHAR:
            out_of_range = store_numbers<signed char>(in, out, count);
            break;
        case VTK_UNSIGNED_CHAR:
            out_of_range = store_numbers<unsigned char>(in, out, count);
            break;
        case VTK_SHORT:
            out_of_range = store_numbers<short>(in, out, count);
            break;
        case VTK_UNSIGNED_SHORT:
            out_of_range = store_numbers<unsigned short>(in, out, count);
            break;
        case VTK_INT:
            out_of_range = store_numbers<int>(in, out, count);
            break;
        case VTK_UNSIGNED_INT:
            out_of_range = store_numbers<unsigned int>(in, out, count);
            break;
        case VTK_FLOAT:
            out_of_range = store_numbers<float>(in, out, count);
            break;
        default:
            out_of_range = store_numbers<double>(in, out, count);
            break;
    }
    if (out_of_range) {
        throw RuntimeError("The MetaImage data file '" + source.file.shown + "' holds the number " +
                           fmt::format("{}", out_of_range->second) + " (number " +
                           std::to_string(out_of_range->first + 1) + "), which its element type " +
                           std::string(vtkImageScalarTypeNameMacro(vtk_type)) + " cannot hold.");
    }
    if (in.fail()) {
        throw RuntimeError("The MetaImage data file '" + source.file.shown + "' holds fewer than the " +
                           std::to_string(count) + " numbers its header '" + header_file + "' declares.");
    }
}

void swap_bytes(unsigned char* data, std::uint64_t bytes, int element_bytes) {
    for (std::uint64_t at = 0; at + static_cast<std::uint64_t>(element_bytes) <= bytes; at += element_bytes) {
        std::reverse(data + at, data + at + element_bytes);
    }
}

// The data files of the header, opened; LOCAL data is the header's own
// file.
std::vector<Source> open_sources(const Confinement& where, const Header& header, OpenedFile& header_file,
                                 const std::string& path, Layout& layout, int ndims,
                                 const std::array<std::uint64_t, 3>& dims, int& block_dims) {
    const std::string data_file = header.text("ElementDataFile");
    std::vector<Source> sources;
    block_dims = ndims;
    if (data_file == "LOCAL" || data_file == "Local" || data_file == "local") {
        sources.push_back({std::move(header_file), header.data_offset});
        return sources;
    }
    const std::string beside = path.substr(0, path.rfind('/') + 1);
    const auto data_path = [&](const std::string& name) {
        if (name.empty()) throw unreadable(path);
        if (name[0] == '~') {
            throw header_error(path,
                               "its data file '" + name + "' is named from a home folder, which is not read");
        }
        return name[0] == '/' ? name : beside + name;
    };
    if (data_file.rfind("LIST", 0) == 0) {
        std::istringstream words(data_file);
        std::string word;
        words >> word;
        int dims_per_file = ndims - 1;
        if (words >> word) {
            const double value = std::atof(word.c_str());
            if (value < 0.0) throw header_error(path, "its LIST names a negative dimension count");
            if (value >= 1.0 && value <= ndims) dims_per_file = static_cast<int>(value);
        }
        std::uint64_t files = 1;
        for (int i = dims_per_file; i < ndims; ++i) files *= dims[static_cast<std::size_t>(i)];
        if (header.listed.size() < files) {
            throw RuntimeError("The MetaImage header '" + path + "' lists " +
                               std::to_string(header.listed.size()) + " data files where its DimSize needs " +
                               std::to_string(files) + ".");
        }
        for (std::uint64_t i = 0; i < files; ++i)
            sources.push_back({where.open(data_path(header.listed[i])), 0});
        block_dims = dims_per_file;
        return sources;
    }
    if (data_file.find('%') != std::string::npos) {
        throw RuntimeError("The MetaImage header '" + path + "' names its data by a file pattern ('" +
                           data_file + "'), which is not read.");
    }
    const std::string plain = data_path(data_file);
    for (const char* suffix : {"", ".gz", ".Z"}) {
        auto opened = where.open_if_present(plain + suffix);
        if (!opened) continue;
        if (*suffix != '\0') {
            layout.compressed = true;
            layout.binary = true;
        }
        sources.push_back({std::move(*opened), 0});
        return sources;
    }
    throw unreadable(path);  // the data file does not exist
}

}  // namespace

MetaImageRead read_metaimage(const Confinement& where, const std::string& path,
                             const std::function<void(std::uint64_t)>& charge, std::optional<OpenedFile> header_open) {
    OpenedFile header_file = header_open ? std::move(*header_open) : where.open(path);
    if (!header_file.regular) throw RuntimeError("The MetaImage header '" + path + "' is not a file.");
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(header_file.size, kHeaderBytes)), '\0');
    text.resize(read_at(header_file, 0, text.data(), text.size()));
    const Header header = parse_header(text, path);

    const int ndims = dimension_count(header, path);
    const std::string type_name = header.text("ElementType");
    const auto type = element_type(type_name);
    if (!type) throw unreadable(path);
    const double channels_value = header.number("ElementNumberOfChannels", 1.0);
    if (!(channels_value >= 1.0 && channels_value <= 4096.0)) {
        throw unreadable(path);
    }
    const int channels = static_cast<int>(channels_value);

    // A list field's NDims numbers (NDims may have changed after it).
    const auto list_of = [&](std::string_view key) -> const std::vector<double>* {
        const Field* field = header.get(key);
        if (field == nullptr) return nullptr;
        if (field->numbers.size() < static_cast<std::size_t>(ndims)) {
            throw unreadable(path);
        }
        return &field->numbers;
    };
    std::array<std::uint64_t, 3> dims{1, 1, 1};
    std::array<double, 3> spacing{1.0, 1.0, 1.0};
    std::array<double, 3> origin{0.0, 0.0, 0.0};
    const std::vector<double>& sizes = *list_of("DimSize");
    const std::vector<double>* spacings = list_of("ElementSpacing");
    if (spacings == nullptr) spacings = list_of("ElementSize");
    std::uint64_t voxels = 1;
    for (std::size_t i = 0; i < static_cast<std::size_t>(ndims); ++i) {
        if (!(sizes[i] >= 1.0 && sizes[i] <= std::numeric_limits<int>::max())) {
            throw unreadable(path);
        }
        dims[i] = static_cast<std::uint64_t>(sizes[i]);
        voxels *= dims[i];
        if (voxels > kMaxBytes) throw header_error(path, "its DimSize declares too many voxels");
        if (spacings != nullptr) spacing[i] = std::fabs((*spacings)[i]);
    }
    // Offset overrides Position, Origin both, and ImagePosition all three.
    for (const char* key : {"Position", "Offset", "Origin", "ImagePosition"}) {
        if (const std::vector<double>* values = list_of(key)) {
            std::copy_n(values->begin(), ndims, origin.begin());
        }
    }
    const std::uint64_t total_bytes =
        voxels * static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(type->bytes);
    if (total_bytes > kMaxBytes) throw header_error(path, "it declares too many bytes of data");

    Layout layout;
    layout.element_bytes = type->bytes;
    layout.binary = header.flag("BinaryData", true);
    layout.compressed = header.flag("CompressedData", false);
    const double packed = header.number("CompressedDataSize", 0.0);
    layout.compressed_size = packed >= 1.0 && packed < 9.0e18 ? static_cast<std::uint64_t>(packed) : 0;
    const double skipped = header.number("HeaderSize", 0.0);
    layout.header_size = skipped >= -1.0 && skipped < 9.0e18 ? static_cast<std::int64_t>(skipped) : 0;
    const bool msb = header.flag("BinaryDataByteOrderMSB", header.flag("ElementByteOrderMSB", false));

    int block_dims = ndims;
    std::vector<Source> sources =
        open_sources(where, header, header_file, path, layout, ndims, dims, block_dims);
    std::uint64_t block_voxels = 1;
    for (int i = 0; i < block_dims; ++i) block_voxels *= dims[static_cast<std::size_t>(i)];
    layout.piece_bytes =
        block_voxels * static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(type->bytes);

    // Every source is checked before the image is made, so a header that
    // declares more than its files hold is an error, not a huge allocation.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const Source& source : sources) {
        if (!source.file.regular) {
            throw RuntimeError("The MetaImage data file '" + source.file.shown + "' is not a file.");
        }
        spans.push_back(data_span(source, layout, path));
        if (layout.compressed && layout.binary &&
            layout.piece_bytes > spans.back().second * kMaxInflation + 64) {
            throw RuntimeError("The MetaImage header '" + path + "' declares " +
                               bytes_text(layout.piece_bytes) + " of data, more than the " +
                               bytes_text(spans.back().second) + " of compressed data in '" +
                               source.file.shown + "' can hold.");
        }
        if (!layout.binary && block_voxels * static_cast<std::uint64_t>(channels) > spans.back().second) {
            throw RuntimeError("The MetaImage data file '" + source.file.shown + "' holds fewer than the " +
                               std::to_string(block_voxels * static_cast<std::uint64_t>(channels)) +
                               " numbers its header '" + path + "' declares.");
        }
    }

    if (charge) charge(total_bytes);
    auto array = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(type->vtk_type));
    array->SetNumberOfComponents(channels);
    bool allocated = false;
    try {
        allocated =
            array->SetNumberOfValues(static_cast<vtkIdType>(voxels * static_cast<std::uint64_t>(channels))) &&
            array->GetVoidPointer(0) != nullptr;
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    if (!allocated) {
        throw RuntimeError("The volume of '" + path + "' (" + bytes_text(total_bytes) +
                           ") does not fit in memory.");
    }
    auto* out = static_cast<unsigned char*>(array->GetVoidPointer(0));
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const Source& source = sources[k];
        unsigned char* piece = out + k * layout.piece_bytes;
        if (!layout.binary) {
            read_text_numbers(source, spans[k], type->vtk_type, piece,
                              block_voxels * static_cast<std::uint64_t>(channels), path);
        } else if (layout.compressed) {
            inflate_into(source.file, spans[k], piece, layout.piece_bytes, source.file.shown, path);
        } else if (read_at(source.file, spans[k].first, piece, layout.piece_bytes) < layout.piece_bytes) {
            throw RuntimeError("The MetaImage data file '" + source.file.shown + "' ends before the " +
                               bytes_text(layout.piece_bytes) + " of image data its header '" + path +
                               "' declares.");
        }
    }
    if (layout.binary && msb && type->bytes > 1) swap_bytes(out, total_bytes, type->bytes);

    array->SetName("MetaImage");
    MetaImageRead read;
    read.image = vtkSmartPointer<vtkImageData>::New();
    read.image->SetDimensions(static_cast<int>(dims[0]), static_cast<int>(dims[1]),
                              static_cast<int>(dims[2]));
    read.image->SetSpacing(spacing.data());
    read.image->SetOrigin(origin.data());
    read.image->GetPointData()->SetScalars(array);

    // The directions of the index axes: the k-th group of NDims numbers is
    // the direction of axis k (a column of the direction matrix).
    for (const char* key : {"TransformMatrix", "Rotation", "Orientation"}) {
        const Field* field = header.get(key);
        const auto n = static_cast<std::size_t>(ndims);
        if (field == nullptr || field->numbers.size() < n * n) continue;
        double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (std::size_t axis = 0; axis < n; ++axis) {
            for (std::size_t row = 0; row < n; ++row) matrix[row * 3 + axis] = field->numbers[axis * n + row];
        }
        const double determinant = vtkMatrix3x3::Determinant(matrix);
        if (std::isfinite(determinant) && std::fabs(determinant) > 1e-12) {
            read.image->SetDirectionMatrix(matrix);
        } else {
            read.notes.push_back("The MetaImage header '" + path + "' gives a " + key +
                                 " that is singular or not a number: the volume is drawn along its index axes.");
        }
        break;
    }

    const Field* orientation = header.get("AnatomicalOrientation");
    for (int i = 0; i < ndims; ++i) {
        const std::string& letters = orientation != nullptr ? orientation->text : std::string();
        const char c =
            static_cast<std::size_t>(i) < letters.size() ? letters[static_cast<std::size_t>(i)] : '?';
        read.orientation += std::string_view("RLAPSI").find(c) != std::string_view::npos ? c : '?';
    }
    return read;
}

}  // namespace vexo::builder::construction::voxel::detail
