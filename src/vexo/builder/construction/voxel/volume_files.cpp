// Volume and picture files: the check that they stay in the frame's
// folder, the readers, the one-entry volume cache and the picture path.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include <vtkBMPReader.h>
#include <vtkCommand.h>
#include <vtkImageAlgorithm.h>
#include <vtkDICOMImageReader.h>
#include <vtkDataArray.h>
#include <vtkExecutive.h>
#include <vtkImageActor.h>
#include <vtkImageMapper3D.h>
#include <vtkImageReader2.h>
#include <vtkJPEGReader.h>
#include <vtkPNGReader.h>
#include <vtkPointData.h>
#include <vtkInformation.h>
#include <vtkStreamingDemandDrivenPipeline.h>
#include <vtkTIFFReader.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <new>

#include "vexo/builder/construction/voxel/confined.hpp"
#include "vexo/builder/construction/voxel/dicom.hpp"
#include "vexo/builder/construction/voxel/metaimage.hpp"
#include "vexo/builder/construction/voxel/picture_check.hpp"
#include "vexo/builder/construction/voxel/voxel.hpp"
#include "vexo/core/beneath.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/keyed_hash.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::voxel {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool ends_with(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Counts the errors a reader reports and keeps what libjpeg said of the
// file (both off the console): a file VTK cannot read often still gives an
// image, of zeros.
class ErrorWatch final : public vtkCommand {
public:
    static ErrorWatch* New() { return new ErrorWatch; }
    void Execute(vtkObject* /*caller*/, unsigned long event, void* data) override {
        if (event == vtkCommand::ErrorEvent) ++errors;
        if (data == nullptr || !cause.empty()) return;
        // "... libjpeg error: Premature end of JPEG file\n"
        const std::string_view text(static_cast<const char*>(data));
        constexpr std::string_view kLibjpeg = "libjpeg error: ";
        if (const auto at = text.find(kLibjpeg); at != std::string_view::npos) {
            const std::string_view rest = text.substr(at + kLibjpeg.size());
            cause = std::string(rest.substr(0, rest.find('\n')));
        }
    }
    int errors = 0;
    std::string cause;  // libjpeg's first complaint, or empty
};

// "The picture '<path>' declares W × H pixels, more than ...".
std::string too_many_pixels(const std::string& shown, std::uint64_t width, std::uint64_t height) {
    return "The picture '" + shown + "' declares " + std::to_string(width) + " × " + std::to_string(height) +
           " pixels, more than the " + std::to_string(PICTURE_MAX_PIXELS) + " pixels a picture may have.";
}

// What the files of one kind (pictures, volumes) a build has decoded take
// together, against one bound: every decode made is charged.
struct DecodedBytes {
    std::mutex mutex;
    std::uint64_t total = 0;
};

// Charges `decoded` bytes more to the budget kept at `key` of the state.
// Returns nullopt when they fit under `bound` with what is charged
// already; else those bytes, and nothing is charged.
std::optional<std::uint64_t> charge_bytes(State& state, const std::string& key, std::uint64_t decoded,
                                          std::uint64_t bound) {
    const auto budget = state.object_or_create<DecodedBytes>(key, [] { return std::make_shared<DecodedBytes>(); });
    const std::lock_guard lock(budget->mutex);
    const std::uint64_t others = budget->total;
    if (decoded > bound || others > bound - decoded) return others;
    budget->total = others + decoded;
    return std::nullopt;
}

// What tells one file from another whatever path leads to it (its device
// and inode), and one version of it from another (its size and the time
// it was written). A cache that keys an entry by it holds the file open
// (Pinned), so that no other file takes its inode while the entry lives.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    auto operator<=>(const FileKey&) const = default;
};

std::optional<FileKey> key_of(const detail::OpenedFile& file) {
    struct stat info {};
    if (!file.fd || ::fstat(file.fd.get(), &info) != 0) return std::nullopt;
    const auto nanoseconds = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
    };
    return FileKey{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim)};
}

// The file of a cache entry, held open.
using Pinned = std::shared_ptr<const FileDescriptor>;
Pinned pin(const detail::OpenedFile& file) {
    return std::make_shared<const FileDescriptor>(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
}

// The pictures a build has decoded, by the file each was read from: a
// picture that several marks draw, by one path or by several, is decoded
// once. Each keeps what its header declares, which every mark that draws
// it is charged.
struct DecodedPicture {
    Pinned file;
    vtkSmartPointer<vtkImageData> image;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t pixel_bytes = 0;
};
struct DecodedPictures {
    std::mutex mutex;
    std::map<FileKey, DecodedPicture> images;
};

std::string beside_others(std::uint64_t others, std::string_view what) {
    if (others == 0) return {};
    return ", beside the " + detail::bytes_text(others) + " of the other " + std::string(what) + " of this build";
}

constexpr const char* kDecodedPicturesKey = "voxel.decodedPictures";
constexpr const char* kDecodedVolumesKey = "voxel.decodedVolumes";
constexpr const char* kPictureImagesKey = "voxel.pictureImages";

// Charges the picture `shown`, of `decoded` bytes once decoded (`width` ×
// `height` pixels of `pixel_bytes`), to the build of `state`; RuntimeError
// naming it when the pictures of the build would pass the bound together.
void charge_decoded(State& state, const std::string& shown, std::uint64_t width, std::uint64_t height,
                    std::uint64_t pixel_bytes) {
    std::uint64_t decoded = 0;
    if (__builtin_mul_overflow(width * height, pixel_bytes, &decoded)) decoded = UINT64_MAX;
    if (const auto others = charge_bytes(state, kDecodedPicturesKey, decoded, PICTURES_MAX_DECODED_BYTES)) {
        throw RuntimeError("The picture '" + shown + "' decodes to " + detail::bytes_text(decoded) + " (" +
                           std::to_string(width) + " × " + std::to_string(height) + " pixels of " +
                           std::to_string(pixel_bytes) + " bytes)" + beside_others(*others, "pictures") +
                           ", more than the " + detail::bytes_text(PICTURES_MAX_DECODED_BYTES) +
                           " the pictures of one build may decode to together. Draw fewer pictures, or smaller "
                           "ones (fewer pixels, 8-bit samples).");
    }
}

// The memory of this machine, in bytes.
std::uint64_t physical_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

// Runs the reader; its output, or null when it reported an error. The
// data is read only after the file's information was read without error:
// some readers (BMP) go on with a header they could not read and crash.
// A header that asks for more memory than the machine has, or (a picture,
// `max_pixels` given) for more pixels, is an error naming the size, before
// anything is allocated; `shown` names the file in it, `what` the kind of
// image ("picture", "DICOM volume").
vtkImageData* read_watched(vtkImageAlgorithm* reader, const std::string& shown, const std::string& what,
                           std::string* cause = nullptr, std::uint64_t max_pixels = UINT64_MAX) {
    auto watch = vtkSmartPointer<ErrorWatch>::New();
    reader->AddObserver(vtkCommand::ErrorEvent, watch);
    // The pipeline's executive says again that the reader failed, on the
    // console (with colour codes) unless it is watched too: the error the
    // caller raises is the one message.
    if (vtkExecutive* executive = reader->GetExecutive()) executive->AddObserver(vtkCommand::ErrorEvent, watch);
    reader->AddObserver(vtkCommand::WarningEvent, watch);
    reader->UpdateInformation();
    if (watch->errors != 0) return nullptr;
    vtkInformation* info = reader->GetOutputInformation(0);
    std::string asked;
    std::uint64_t bytes = 0;
    if (info != nullptr && info->Has(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT())) {
        int extent[6];
        info->Get(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), extent);
        const int components = std::max(1, vtkImageData::GetNumberOfScalarComponents(info));
        std::uint64_t total =
            static_cast<std::uint64_t>(std::max(1, vtkDataArray::GetDataTypeSize(vtkImageData::GetScalarType(info)))) *
            static_cast<std::uint64_t>(components);
        bool overflow = false;
        const bool solid = extent[5] > extent[4];
        std::array<std::uint64_t, 3> sides{};
        for (int axis = 0; axis < 3; ++axis) {
            const std::int64_t side =
                std::max<std::int64_t>(0, std::int64_t{extent[2 * axis + 1]} - extent[2 * axis] + 1);
            sides[axis] = static_cast<std::uint64_t>(side);
            overflow = __builtin_mul_overflow(total, static_cast<std::uint64_t>(side), &total) || overflow;
            if (axis < 2 || solid) asked += (axis > 0 ? " × " : "") + std::to_string(side);
        }
        std::uint64_t pixels = 0;
        if (max_pixels != UINT64_MAX &&
            (__builtin_mul_overflow(sides[0], sides[1], &pixels) ||
             __builtin_mul_overflow(pixels, sides[2], &pixels) || pixels > max_pixels)) {
            throw RuntimeError(too_many_pixels(shown, sides[0], sides[1] * sides[2]));
        }
        asked += solid ? " voxels" : " pixels";
        if (components > 1) asked += " of " + std::to_string(components) + " values";
        bytes = overflow ? std::numeric_limits<std::uint64_t>::max() : total;
        const std::uint64_t memory = physical_memory();
        if (bytes > memory) {
            throw RuntimeError("The " + what + " '" + shown + "' declares " + asked + " (" +
                               detail::bytes_text(bytes) + "), more than the " + detail::bytes_text(memory) +
                               " of memory this machine has.");
        }
    }
    try {
        reader->Update();
    } catch (const std::bad_alloc&) {
        throw RuntimeError("The " + what + " '" + shown + "' declares " + asked + " (" + detail::bytes_text(bytes) +
                           "), which do not fit in memory.");
    }
    if (cause != nullptr) *cause = watch->cause;
    return watch->errors == 0 ? reader->GetOutput() : nullptr;
}

// The finite range of the first component of `values` and how many of its
// values are NaN or infinite; low > high when none is finite.
struct ScalarSpan {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    std::uint64_t non_finite = 0;
};

template <class T>
ScalarSpan span_of(const T* values, vtkIdType tuples, int components) {
    ScalarSpan span;
    for (vtkIdType i = 0; i < tuples; ++i) {
        const double value = static_cast<double>(values[i * components]);
        if (!std::isfinite(value)) {
            ++span.non_finite;
            continue;
        }
        span.low = std::min(span.low, value);
        span.high = std::max(span.high, value);
    }
    return span;
}

// VTK's own range starts from ±1e299, so it misses values beyond: floating
// values are spanned here.
ScalarSpan span_of(vtkDataArray& scalars) {
    const vtkIdType tuples = scalars.GetNumberOfTuples();
    const int components = std::max(1, scalars.GetNumberOfComponents());
    if (scalars.GetDataType() == VTK_FLOAT) {
        return span_of(static_cast<const float*>(scalars.GetVoidPointer(0)), tuples, components);
    }
    if (scalars.GetDataType() == VTK_DOUBLE) {
        return span_of(static_cast<const double*>(scalars.GetVoidPointer(0)), tuples, components);
    }
    ScalarSpan span;
    double range[2];
    scalars.GetRange(range, 0);
    if (tuples > 0) {
        span.low = range[0];
        span.high = range[1];
    }
    return span;
}

void read_range(vtkImageData* image, VolumeEntry& entry, const std::string& shown) {
    vtkDataArray& scalars = *image->GetPointData()->GetScalars();
    const ScalarSpan span = span_of(scalars);
    const double range[2] = {span.low, span.high};
    const std::uint64_t total = static_cast<std::uint64_t>(std::max<vtkIdType>(0, scalars.GetNumberOfTuples()));
    const std::uint64_t non_finite = span.non_finite;
    if (total == 0 || non_finite == total || !(range[0] <= range[1])) {
        throw RuntimeError("The volume '" + shown + "' holds no finite value: its " + std::to_string(total) +
                           " values are all NaN or infinite, so it has no colour range to draw. Write finite "
                           "numbers into the volume's data.");
    }
    if (non_finite > 0) {
        entry.notes.push_back("The volume '" + shown + "': " + std::to_string(non_finite) + " of its " +
                              std::to_string(total) +
                              " values are NaN or infinite; its colour range spans its finite values, " +
                              format_g(range[0]) + " to " + format_g(range[1]) + ".");
    }
    double low = range[0];
    double high = range[1];
    if (!(high > low)) {
        // One value everywhere: a range from it whose ends read apart, one
        // wide or a tenth of the value.
        const double step = std::max(1.0, std::fabs(low) / 10.0);
        if (std::isfinite(low + step)) {
            high = low + step;
        } else {
            low -= step;
        }
        entry.notes.push_back("The volume '" + shown + "' holds the one value " + format_g(range[0]) +
                              " everywhere; its colour range is set to " + format_g(low) + " to " +
                              format_g(high) + ".");
    } else if (!std::isfinite(high - low)) {
        constexpr double kEdge = std::numeric_limits<double>::max() / 4.0;
        low = std::max(low, -kEdge);
        high = std::min(high, kEdge);
        entry.notes.push_back("The volume '" + shown + "' spans " + format_g(range[0]) + " to " +
                              format_g(range[1]) + ", more than a number holds; its colour range is limited to " +
                              format_g(low) + " to " + format_g(high) + ".");
    }
    entry.vmin = low;
    entry.vmax = high;
}

bool same_image(const detail::DicomPixels& a, const detail::DicomPixels& b) {
    return a.rows == b.rows && a.columns == b.columns && a.bits == b.bits && a.samples == b.samples;
}

std::string image_text(const detail::DicomPixels& pixels) {
    return std::to_string(pixels.rows) + " rows and " + std::to_string(pixels.columns) + " columns of " +
           std::to_string(pixels.samples) + " × " + std::to_string(pixels.bits) + "-bit samples";
}

}  // namespace

std::string _confined_file(const VizFrame& frame) {
    return detail::Confinement(frame.frameFolder).resolve(frame.frameFilePath);
}

void _validate_scalars(vtkImageData* img, const std::string& file_path) {
    if (img == nullptr || img->GetPointData() == nullptr || img->GetPointData()->GetScalars() == nullptr) {
        throw RuntimeError("VTK could not extract scalar data from '" + file_path +
                           "'. The file may be corrupt or a required companion file is missing.");
    }
}

std::uint64_t volumes_decoded_bound() {
    return std::min(physical_memory() / 4, VOLUMES_MAX_DECODED_BYTES);
}

void _charge_decoded_volume(State& state, const std::string& shown, std::uint64_t bytes, bool drawn) {
    const std::uint64_t bound = volumes_decoded_bound();
    if (const auto others = charge_bytes(state, kDecodedVolumesKey, bytes, bound)) {
        const std::string what = drawn ? "The volume '" + shown + "' takes " + detail::bytes_text(bytes) +
                                             " more to be drawn by one more mark (the renderer's copy of it)"
                                       : "The volume '" + shown + "' decodes to " + detail::bytes_text(bytes);
        throw RuntimeError(what + beside_others(*others, "volumes") + ", more than the " + detail::bytes_text(bound) +
                           " (a quarter of this machine's memory, at most " +
                           detail::bytes_text(VOLUMES_MAX_DECODED_BYTES) +
                           ") the volumes of one build may take together, each once decoded and once for each mark "
                           "that draws it. Draw fewer volume marks, or smaller volumes (fewer voxels, smaller "
                           "samples).");
    }
}

namespace {

std::uint64_t charged_bytes(State& state, const char* key) {
    const auto budget = state.object<DecodedBytes>(key);
    if (!budget) return 0;
    const std::lock_guard lock(budget->mutex);
    return budget->total;
}

}  // namespace

std::uint64_t _decoded_volume_bytes(State& state) {
    return charged_bytes(state, kDecodedVolumesKey);
}

std::uint64_t _decoded_picture_bytes(State& state) {
    return charged_bytes(state, kDecodedPicturesKey);
}

namespace {

// The volume of `file_path`, read through `where` from `opened` (what
// opening the path there found; nullopt: nothing is there), as
// _create_volume_reader describes.
VolumeEntry read_volume(const detail::Confinement& where, const std::string& file_path,
                        std::optional<detail::OpenedFile> opened, const DecodedCharge& charge) {
    const std::string suffix = fs::path(file_path).extension().string();
    const std::string lowered = lower(suffix);
    const auto missing = [&] { return RuntimeError("The file '" + file_path + "' does not exist."); };
    VolumeEntry entry;
    if (lowered == ".mhd") {
        if (!opened) throw missing();
        detail::MetaImageRead read = detail::read_metaimage(where, file_path, charge, std::move(opened));
        entry.image = read.image;
        entry.notes = std::move(read.notes);
        _validate_scalars(entry.image, file_path);
        read_range(entry.image, entry, file_path);
        // VTK's reader reports "???" when the header declares none.
        std::string text = std::move(read.orientation);
        if (text.find_first_not_of('?') == std::string::npos) text = "RAS";
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        entry.reader_info = {"mhd", text};
        return entry;
    }
    // A folder is read as DICOM slices whatever its name.
    if (lowered == ".dcm") {
        if (!opened) throw missing();
    } else if (opened && !opened->directory) {
        opened.reset();
    }
    if (opened) {
        // The DICOM reader takes file names only: it reads copies, in a
        // folder of this process, of what was opened here. Each slice is
        // checked first: VTK's reader draws a slice cut short from whatever
        // follows it in memory, writes a slice larger than the first past
        // the image, and walks a padded slice byte by byte. The slices'
        // pixel data must fit in memory: a folder's slices are all counted
        // before the first is copied (and again as they are copied).
        std::uint64_t declared = 0;
        const auto add_pixels = [&](const detail::DicomPixels& pixels) {
            declared += pixels.bytes;
            const std::uint64_t memory = physical_memory();
            if (declared > std::min(memory, DICOM_MAX_BYTES)) {
                throw RuntimeError("The DICOM volume '" + file_path + "' declares at least " +
                                   detail::bytes_text(declared) + " of pixel data, more than the " +
                                   (memory < DICOM_MAX_BYTES
                                        ? detail::bytes_text(memory) + " of memory this machine has."
                                        : detail::bytes_text(DICOM_MAX_BYTES) + " a DICOM volume may have."));
            }
        };
        if (opened->directory) {
            for (const std::string& name : detail::Confinement::list(*opened)) {
                const auto slice = where.open_if_present(file_path + "/" + name);
                if (!slice || !slice->regular) continue;
                if (const auto pixels = detail::check_dicom_slice(*slice)) add_pixels(*pixels);
            }
            if (charge) charge(declared);
            declared = 0;
        }
        const detail::PrivateFolder copies;
        auto reader = vtkSmartPointer<vtkDICOMImageReader>::New();
        if (opened->directory) {
            std::optional<std::pair<std::string, detail::DicomPixels>> first;
            for (const std::string& name : detail::Confinement::list(*opened)) {
                const auto slice = where.open_if_present(file_path + "/" + name);
                if (!slice || !slice->regular) continue;
                // Files that hold no slice (other files, a DICOMDIR) are
                // left out of what VTK reads.
                const auto pixels = detail::check_dicom_slice(*slice);
                if (!pixels) continue;
                if (!first) {
                    first.emplace(slice->shown, *pixels);
                } else if (!same_image(first->second, *pixels)) {
                    throw RuntimeError("The DICOM slice '" + slice->shown + "' holds " + image_text(*pixels) +
                                       " where '" + first->first + "' holds " + image_text(first->second) +
                                       ": the slices of one series must agree.");
                }
                add_pixels(*pixels);
                (void)copies.copy(*slice, name, slice->size);  // no more than was checked
            }
            reader->SetDirectoryName(copies.path().c_str());
        } else {
            if (const auto pixels = detail::check_dicom_slice(*opened)) add_pixels(*pixels);
            if (charge) charge(declared);
            const std::string name = fs::path(file_path).filename().string();
            reader->SetFileName(copies.copy(*opened, name.empty() ? "slice.dcm" : name, opened->size).c_str());
        }
        entry.image = read_watched(reader, file_path, "DICOM volume");
        _validate_scalars(entry.image, file_path);
        read_range(entry.image, entry, file_path);
        entry.reader_info = {"dicom", std::nullopt};
        return entry;
    }
    throw RuntimeError("Unsupported volume format: '" + suffix +
                       "'. Supported: .mhd (+.zraw), .dcm, or a directory of DICOM slices.");
}

// The last volume read, by the identity of its file, for the next build
// that draws it.
struct VolumeCache {
    std::mutex mutex;
    std::optional<FileKey> key;
    Pinned file;
    std::shared_ptr<const VolumeEntry> entry;
};

VolumeCache& volume_cache() {
    static VolumeCache cache;
    return cache;
}

// The volumes a build's marks draw, by the identity of their files, kept
// for the build: marks that go back and forth between files read each once.
struct BuildVolumes {
    std::mutex mutex;
    std::map<FileKey, std::pair<Pinned, std::shared_ptr<const VolumeEntry>>> entries;
};
constexpr const char* kBuildVolumesKey = "voxel.buildVolumes";

// The bytes of the voxels an entry holds.
std::uint64_t held_bytes(const VolumeEntry& entry) {
    vtkDataArray* scalars = entry.image ? entry.image->GetPointData()->GetScalars() : nullptr;
    if (scalars == nullptr) return 0;
    return static_cast<std::uint64_t>(scalars->GetNumberOfValues()) *
           static_cast<std::uint64_t>(scalars->GetDataTypeSize());
}

}  // namespace

VolumeEntry _create_volume_reader(const std::string& file_path, const std::string& folder,
                                  const DecodedCharge& charge) {
    const detail::Confinement where(folder);
    return read_volume(where, file_path, where.open_if_present(file_path), charge);
}

std::shared_ptr<const VolumeEntry> _load_or_cache_volume(const std::string& file_path, const std::string& folder,
                                                         const DecodedCharge& charge, State* build) {
    // The file is opened once: its identity keys the caches, and a volume
    // read is read from this open.
    const detail::Confinement where(folder);
    std::optional<detail::OpenedFile> opened = where.open_if_present(file_path);
    const std::optional<FileKey> key = opened ? key_of(*opened) : std::nullopt;
    const Pinned file = key ? pin(*opened) : nullptr;
    const std::shared_ptr<BuildVolumes> kept =
        build != nullptr && key
            ? build->object_or_create<BuildVolumes>(kBuildVolumesKey, [] { return std::make_shared<BuildVolumes>(); })
            : nullptr;
    const auto kept_entry = [&]() -> std::shared_ptr<const VolumeEntry> {
        if (!kept) return nullptr;
        const std::lock_guard lock(kept->mutex);
        const auto found = kept->entries.find(*key);
        return found != kept->entries.end() ? found->second.second : nullptr;
    };
    if (auto entry = kept_entry()) return entry;
    VolumeCache& cache = volume_cache();
    const std::lock_guard lock(cache.mutex);
    // Another mark of the build may have read it while this one waited.
    if (auto entry = kept_entry()) return entry;
    std::shared_ptr<const VolumeEntry> entry;
    if (cache.entry && key && cache.key == key) {
        // Read for an earlier build: this one holds it from now on.
        if (charge) charge(held_bytes(*cache.entry));
        entry = cache.entry;
    } else {
        cache.entry.reset();
        cache.key.reset();
        cache.file.reset();
        auto made = std::make_shared<VolumeEntry>(read_volume(where, file_path, std::move(opened), charge));
        made->change = vtkSmartPointer<vtkImageChangeInformation>::New();
        made->change->SetInputData(made->image);
        made->change->SetOutputOrigin(0.0, 0.0, 0.0);
        made->change->Update();
        cache.key = key;
        cache.file = file;
        cache.entry = made;
        entry = std::move(made);
    }
    if (kept) {
        const std::lock_guard hold(kept->mutex);
        kept->entries.emplace(*key, std::make_pair(file, entry));
    }
    return entry;
}

ConstructionResult _process_image(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                  const std::string& /*backend*/) {
    const std::string stored = frame.frameFilePath;
    const std::string path = lower(stored);
    vtkSmartPointer<vtkImageReader2> reader;
    if (ends_with(path, ".png")) {
        reader = vtkSmartPointer<vtkPNGReader>::New();
    } else if (ends_with(path, ".jpg") || ends_with(path, ".jpeg")) {
        reader = vtkSmartPointer<vtkJPEGReader>::New();
    } else if (ends_with(path, ".bmp")) {
        reader = vtkSmartPointer<vtkBMPReader>::New();
    } else if (ends_with(path, ".tif") || ends_with(path, ".tiff")) {
        reader = vtkSmartPointer<vtkTIFFReader>::New();
    } else {
        throw RuntimeError("Unsupported image format: " + stored);
    }
    const std::string unreadable =
        "VTK could not read the picture '" + stored + "'. The file may be missing or corrupt";
    const detail::Confinement where(frame.frameFolder);
    const auto opened = where.open_if_present(stored);
    if (!opened || !opened->regular) throw RuntimeError(unreadable + ".");
    if (opened->size > PICTURE_MAX_BYTES) {
        throw RuntimeError("The picture '" + stored + "' is " + detail::bytes_text(opened->size) + ", more than the " +
                           detail::bytes_text(PICTURE_MAX_BYTES) + " a picture may have.");
    }
    // A picture the build has decoded already (drawn by another mark, by
    // this path or another) is drawn from that image; every mark is
    // charged what the picture decodes to, as its drawing holds a copy.
    const auto image_actor = [](vtkImageData* image) {
        auto actor = vtkSmartPointer<vtkImageActor>::New();
        actor->GetMapper()->SetInputData(image);
        VtkMarkResult result;
        result.actor = actor;
        result.volume = false;
        return ConstructionResult{std::move(result), std::string(KIND_VTK), nullptr, nullptr};
    };
    const std::optional<FileKey> key = key_of(*opened);
    const auto decoded =
        state.object_or_create<DecodedPictures>(kPictureImagesKey, [] { return std::make_shared<DecodedPictures>(); });
    if (key) {
        std::optional<DecodedPicture> found;
        {
            const std::lock_guard lock(decoded->mutex);
            if (const auto at = decoded->images.find(*key); at != decoded->images.end()) found = at->second;
        }
        if (found) {
            // Its drawing holds a copy of it.
            charge_decoded(state, stored, found->width, found->height, found->pixel_bytes);
            return image_actor(found->image);
        }
    }
    // What the header declares, read from the file before any copy.
    detail::PictureScan scan;
    const bool png = vtkPNGReader::SafeDownCast(reader) != nullptr;
    if (png) {
        scan = detail::scan_png(*opened, PICTURE_MAX_PIXELS);
    } else if (vtkJPEGReader::SafeDownCast(reader) != nullptr) {
        scan = detail::scan_jpeg(*opened, PICTURE_MAX_PIXELS);
    } else if (vtkBMPReader::SafeDownCast(reader) != nullptr) {
        scan = detail::scan_bmp(*opened);
    } else {
        scan = detail::scan_tiff(*opened);
    }
    std::uint64_t pixels = 0;
    if (__builtin_mul_overflow(scan.width, scan.height, &pixels) || pixels > PICTURE_MAX_PIXELS) {
        throw RuntimeError(too_many_pixels(stored, scan.width, scan.height));
    }
    // What the picture takes once decoded, read from its header before
    // anything is decoded; a picture whose header names no sample size is
    // counted at 4 bytes a pixel. Every decode is counted, whether or not
    // its decoder then reads the picture.
    const std::uint64_t pixel_bytes = scan.pixel_bytes != 0 ? scan.pixel_bytes : 4;
    charge_decoded(state, stored, scan.width, scan.height, pixel_bytes);
    // libpng errors end the process inside VTK's reader: such a file is
    // refused before it gets there; so is a BMP or TIFF file whose image
    // data lies farther or takes more than its declared pixels need.
    if (png && !scan.fault.empty()) throw RuntimeError(unreadable + " (" + scan.fault + ").");
    if (!png && !scan.fault.empty()) {
        throw RuntimeError("The picture '" + stored + "' is " + detail::bytes_text(opened->size) + ", and " +
                           scan.fault + ".");
    }
    // The readers take file names only: they read a copy, in a folder of
    // this process, of what was opened here, up to the end of the image
    // its header declares (and never past the size that was checked); a
    // file without a header the scan knows, which its reader refuses at
    // once, up to the room a header may take.
    const detail::PrivateFolder copies;
    const std::string file = copies
                                 .copy(*opened, "picture" + lower(fs::path(stored).extension().string()),
                                       scan.end != 0 ? scan.end
                                                     : std::min(opened->size, detail::kPictureHeaderAllowance))
                                 .string();
    // The file may have changed since it was checked: the copy, which
    // nobody else can write, is what the reader reads, so it is checked too.
    if (png) {
        if (const std::string fault = _png_fault(file); !fault.empty()) {
            throw RuntimeError(unreadable + " (" + fault + ").");
        }
    }
    reader->SetFileName(file.c_str());
    std::string cause;
    vtkImageData* image = read_watched(reader, stored, "picture", &cause, PICTURE_MAX_PIXELS);
    if (image == nullptr || image->GetNumberOfPoints() == 0 || image->GetPointData()->GetScalars() == nullptr) {
        throw RuntimeError(unreadable + (cause.empty() ? "." : " (" + cause + ")."));
    }
    // The image, not the reader: the copy it read is gone once this returns.
    if (key) {
        const std::lock_guard lock(decoded->mutex);
        decoded->images.emplace(*key, DecodedPicture{pin(*opened), image, scan.width, scan.height, pixel_bytes});
    }
    return image_actor(image);
}

}  // namespace vexo::builder::construction::voxel
