// Volume and picture files: the check that they stay in the frame's
// folder, the readers, the one-entry volume cache and the picture path.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include <vtkBMPReader.h>
#include <vtkCommand.h>
#include <vtkImageAlgorithm.h>
#include <vtkDICOMImageReader.h>
#include <vtkDataArray.h>
#include <vtkImageActor.h>
#include <vtkImageMapper3D.h>
#include <vtkImageReader2.h>
#include <vtkJPEGReader.h>
#include <vtkMetaImageReader.h>
#include <vtkPNGReader.h>
#include <vtkPointData.h>
#include <vtkTIFFReader.h>

#include "loomwright/paths.hpp"
#include "vexo/builder/construction/voxel/voxel.hpp"
#include "vexo/core/errors.hpp"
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

// `path` resolved inside `folder`; RuntimeError when it lies elsewhere.
std::string within(const std::string& folder, const std::string& path) {
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error) throw RuntimeError("The workspace folder '" + folder + "' cannot be opened: " + error.message());
    const auto resolved = loomwright::resolve_within(root, fs::path(path), error);
    if (!resolved) {
        if (error) throw RuntimeError("The file '" + path + "' cannot be resolved: " + error.message());
        throw RuntimeError("The file '" + path + "' lies outside the workspace folder '" + root.string() +
                           "' and is not read.");
    }
    return resolved->string();
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The data files a MetaImage header names must stay in the folder too:
// LOCAL (data in the header) needs nothing, LIST names one file a line
// after it, anything else is one file beside the header. A file pattern
// ("slice%03d.raw 1 10 1") is refused: its files are not checked here.
void check_metaimage_data(const std::string& header, const std::string& folder) {
    std::ifstream in(header);
    if (!in) return;  // unreadable: the reader's scalar check reports it
    const fs::path beside = fs::path(header).parent_path();
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos || trimmed(std::string_view(line).substr(0, equals)) != "ElementDataFile") {
            continue;
        }
        const std::string value = trimmed(std::string_view(line).substr(equals + 1));
        if (value == "LOCAL") return;
        if (value.rfind("LIST", 0) == 0) {
            while (std::getline(in, line)) {
                const std::string entry = trimmed(line);
                if (!entry.empty()) (void)within(folder, (beside / entry).string());
            }
            return;
        }
        if (value.find(' ') != std::string::npos || value.find('%') != std::string::npos) {
            throw RuntimeError("The MetaImage header '" + header + "' names its data by a file pattern ('" +
                               value + "'), which is not read.");
        }
        (void)within(folder, (beside / value).string());
        return;
    }
}

// Every slice of a DICOM folder, links included, must stay in the folder;
// a folder that cannot be listed is an error rather than no slices.
void check_dicom_folder(const std::string& directory, const std::string& folder) {
    std::error_code error;
    fs::directory_iterator it(directory, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) (void)within(folder, it->path().string());
    if (error) {
        throw RuntimeError("The DICOM folder '" + directory + "' cannot be listed: " + error.message());
    }
}

// Counts the errors a reader reports (and keeps them off the console): a
// file VTK cannot read often still gives an image, of zeros.
class ErrorWatch final : public vtkCommand {
public:
    static ErrorWatch* New() { return new ErrorWatch; }
    void Execute(vtkObject* /*caller*/, unsigned long /*event*/, void* /*data*/) override { ++errors; }
    int errors = 0;
};

// Runs the reader; its output, or null when it reported an error. The
// data is read only after the file's information was read without error:
// some readers (BMP) go on with a header they could not read and crash.
vtkImageData* read_watched(vtkImageAlgorithm* reader) {
    auto watch = vtkSmartPointer<ErrorWatch>::New();
    reader->AddObserver(vtkCommand::ErrorEvent, watch);
    reader->UpdateInformation();
    if (watch->errors != 0) return nullptr;
    reader->Update();
    return watch->errors == 0 ? reader->GetOutput() : nullptr;
}

void read_range(vtkImageData* image, VolumeEntry& entry) {
    double range[2];
    image->GetPointData()->GetScalars()->GetRange(range);
    entry.vmin = range[0];
    entry.vmax = range[1] <= range[0] ? range[0] + 1.0 : range[1];
}

}  // namespace

std::string _confined_file(const VizFrame& frame) {
    if (frame.frameFolder.empty()) return frame.frameFilePath;
    return within(frame.frameFolder, frame.frameFilePath);
}

void _validate_scalars(vtkImageData* img, const std::string& file_path) {
    if (img == nullptr || img->GetPointData() == nullptr || img->GetPointData()->GetScalars() == nullptr) {
        throw RuntimeError("VTK could not extract scalar data from '" + file_path +
                           "'. The file may be corrupt or a required companion file is missing.");
    }
}

VolumeEntry _create_volume_reader(const std::string& file_path, const std::string& folder) {
    const std::string suffix = fs::path(file_path).extension().string();
    const std::string lowered = lower(suffix);
    VolumeEntry entry;
    if (lowered == ".mhd") {
        if (!folder.empty()) check_metaimage_data(file_path, folder);
        auto reader = vtkSmartPointer<vtkMetaImageReader>::New();
        reader->SetFileName(file_path.c_str());
        entry.image = read_watched(reader);
        _validate_scalars(entry.image, file_path);
        read_range(entry.image, entry);
        // VTK's reader reports "???" when the header declares none.
        const char* orientation = reader->GetAnatomicalOrientation();
        std::string text = orientation != nullptr ? orientation : "";
        if (text.find_first_not_of('?') == std::string::npos) text = "RAS";
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        entry.reader_info = {"mhd", text};
        return entry;
    }
    std::error_code error;
    const bool directory = fs::is_directory(file_path, error);
    if (lowered == ".dcm" || directory) {
        auto reader = vtkSmartPointer<vtkDICOMImageReader>::New();
        if (directory) {
            if (!folder.empty()) check_dicom_folder(file_path, folder);
            reader->SetDirectoryName(file_path.c_str());
        } else {
            reader->SetFileName(file_path.c_str());
        }
        entry.image = read_watched(reader);
        _validate_scalars(entry.image, file_path);
        read_range(entry.image, entry);
        entry.reader_info = {"dicom", std::nullopt};
        return entry;
    }
    throw RuntimeError("Unsupported volume format: '" + suffix +
                       "'. Supported: .mhd (+.zraw), .dcm, or a directory of DICOM slices.");
}

namespace {

struct VolumeCache {
    std::mutex mutex;
    std::string key;
    std::shared_ptr<const VolumeEntry> entry;
};

VolumeCache& volume_cache() {
    static VolumeCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const VolumeEntry> _load_or_cache_volume(const std::string& file_path, const std::string& folder) {
    VolumeCache& cache = volume_cache();
    const std::lock_guard lock(cache.mutex);
    if (cache.entry && cache.key == file_path) return cache.entry;
    cache.entry.reset();
    cache.key.clear();
    auto entry = std::make_shared<VolumeEntry>(_create_volume_reader(file_path, folder));
    entry->change = vtkSmartPointer<vtkImageChangeInformation>::New();
    entry->change->SetInputData(entry->image);
    entry->change->SetOutputOrigin(0.0, 0.0, 0.0);
    entry->change->Update();
    cache.key = file_path;
    cache.entry = std::move(entry);
    return cache.entry;
}

ConstructionResult _process_image(VizFrame& frame, State& /*state*/, ViewContext* /*renderer*/,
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
    const std::string file = _confined_file(frame);
    if (vtkPNGReader::SafeDownCast(reader) != nullptr) {
        // libpng errors end the process inside VTK's reader: such a file
        // is refused before it gets there.
        const std::string fault = _png_fault(file);
        if (!fault.empty()) {
            throw RuntimeError("VTK could not read the picture '" + stored +
                               "'. The file may be missing or corrupt (" + fault + ").");
        }
    }
    reader->SetFileName(file.c_str());
    vtkImageData* image = read_watched(reader);
    if (image == nullptr || image->GetNumberOfPoints() == 0 || image->GetPointData()->GetScalars() == nullptr) {
        throw RuntimeError("VTK could not read the picture '" + stored + "'. The file may be missing or corrupt.");
    }
    auto actor = vtkSmartPointer<vtkImageActor>::New();
    actor->GetMapper()->SetInputConnection(reader->GetOutputPort());
    VtkMarkResult result;
    result.actor = actor;
    result.volume = false;
    return {std::move(result), std::string(KIND_VTK), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::voxel
