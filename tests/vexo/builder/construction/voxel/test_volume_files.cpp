// Volume and picture files: readers, the one-entry cache, the workspace
// check, the orientation and the picture path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <zlib.h>

#include <vtkBMPWriter.h>
#include <vtkDataArray.h>
#include <vtkImageActor.h>
#include <vtkMatrix3x3.h>
#include <vtkMatrix4x4.h>
#include <vtkMetaImageReader.h>
#include <vtkPointData.h>
#include <vtkTIFFWriter.h>

#include "volume_frames.hpp"
#include "vexo/builder/construction/voxel/picture_check.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace volume_frames;

std::string error_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const vexo::RuntimeError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(VolumeReaders, AMetaImageIsReadWithItsRangeAndOrientation) {
    TempFolder dir("read");
    const fs::path header = ramp_volume(dir.path, "head", "AnatomicalOrientation = RAI\n");
    fs::rename(header, dir.path / "head.MHD");
    const vx::VolumeEntry entry = vx::_create_volume_reader((dir.path / "head.MHD").string());
    EXPECT_EQ(entry.vmin, 0.0);
    EXPECT_EQ(entry.vmax, 230.0);
    EXPECT_EQ(entry.reader_info.format, "mhd");
    EXPECT_EQ(entry.reader_info.orientation_string.value_or("none"), "RAI");

    // No orientation in the header reads as RAS; a constant volume gets a
    // range one wide.
    const fs::path plain = write_mhd(dir.path, "plain", {2, 2, 2}, std::vector<std::uint8_t>(8, 7));
    const vx::VolumeEntry constant = vx::_create_volume_reader(plain.string());
    EXPECT_EQ(constant.reader_info.orientation_string.value_or("none"), "RAS");
    EXPECT_EQ(constant.vmin, 7.0);
    EXPECT_EQ(constant.vmax, 8.0);
}

// A float volume of a `type` ("MET_FLOAT" or "MET_DOUBLE") holding `values`
// (x fastest) in a 2 × 2 × 2 grid.
template <class T>
fs::path float_volume(const fs::path& folder, const std::string& name, const char* type, const std::vector<T>& values) {
    std::ofstream(folder / (name + ".mhd")) << "NDims = 3\nDimSize = 2 2 2\nElementType = " << type
                                            << "\nElementDataFile = " << name << ".raw\n";
    std::ofstream raw(folder / (name + ".raw"), std::ios::binary);
    raw.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
    return folder / (name + ".mhd");
}

// Values that are not finite, or all one value, leave a colour range whose
// ends are finite numbers that read apart, with a note that says why; a
// volume without one finite value is refused, naming the file.
TEST(VolumeReaders, NonFiniteAndConstantVolumesGetAFiniteColourRangeOrAreRefused) {
    TempFolder dir("finite");
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr double big = std::numeric_limits<double>::max();
    struct Case {
        const char* name;
        fs::path volume;
        double vmin, vmax;   // the colour range; NaN when refused
        const char* note;    // a part of the one note, "" for none
    };
    const std::vector<Case> cases = {
        {"ramp", float_volume<float>(dir.path, "ramp", "MET_FLOAT", {0, 1, 2, 3, 4, 5, 6, 7}), 0, 7, ""},
        {"some infinite", float_volume<float>(dir.path, "some", "MET_FLOAT", {1, inf, -inf, nan, 2, 3, 4, 5}), 1, 5,
         "3 of its 8 values are NaN or infinite; its colour range spans its finite values, 1 to 5"},
        {"constant huge", float_volume<float>(dir.path, "huge", "MET_FLOAT", std::vector<float>(8, 1.3e36f)),
         static_cast<double>(1.3e36f), static_cast<double>(1.3e36f) + static_cast<double>(1.3e36f) / 10, "holds the one value 1.3e+36 everywhere"},
        {"constant small", float_volume<float>(dir.path, "small", "MET_FLOAT", std::vector<float>(8, 0.25f)), 0.25,
         1.25, "holds the one value 0.25 everywhere"},
        {"constant largest", float_volume<double>(dir.path, "largest", "MET_DOUBLE", std::vector<double>(8, big)),
         big - big / 10, big, "holds the one value"},
        {"wider than a double", float_volume<double>(dir.path, "wide", "MET_DOUBLE", {-big, big, 0, 0, 0, 0, 0, 0}),
         -big / 4, big / 4, "more than a number holds; its colour range is limited to"},
        {"all infinite", float_volume<float>(dir.path, "inf", "MET_FLOAT", std::vector<float>(8, inf)), NAN, NAN, ""},
        {"all NaN", float_volume<float>(dir.path, "nan", "MET_FLOAT", std::vector<float>(8, nan)), NAN, NAN, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::isnan(c.vmin)) {
            EXPECT_EQ(error_of([&] { (void)vx::_create_volume_reader(c.volume.string()); }),
                      "The volume '" + c.volume.string() +
                          "' holds no finite value: its 8 values are all NaN or infinite, so it has no colour range "
                          "to draw. Write finite numbers into the volume's data.");
            continue;
        }
        const vx::VolumeEntry entry = vx::_create_volume_reader(c.volume.string());
        EXPECT_EQ(entry.vmin, c.vmin);
        EXPECT_EQ(entry.vmax, c.vmax);
        EXPECT_TRUE(std::isfinite(entry.vmax - entry.vmin) && entry.vmax > entry.vmin);
        if (*c.note == '\0') {
            EXPECT_TRUE(entry.notes.empty());
        } else {
            ASSERT_EQ(entry.notes.size(), 1u);
            EXPECT_THAT(entry.notes[0], ::testing::HasSubstr("The volume '" + c.volume.string() + "'"));
            EXPECT_THAT(entry.notes[0], ::testing::HasSubstr(c.note));
        }
    }
}

TEST(VolumeReaders, DicomFilesAndFoldersOfSlices) {
    const fs::path series =
        fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "dicom" / "data" / "series";
    TempFolder dir("dicom");
    fs::copy(series, dir.path / "series");
    fs::copy(series, dir.path / "series.dcm");  // a folder named like a file is read as a folder
    for (const fs::path& folder : {dir.path / "series", dir.path / "series.dcm"}) {
        const vx::VolumeEntry entry = vx::_create_volume_reader(folder.string(), dir.path.string());
        EXPECT_EQ(entry.reader_info.format, "dicom");
        EXPECT_FALSE(entry.reader_info.orientation_string.has_value());
        EXPECT_EQ(entry.vmin, -1000.0);
        EXPECT_EQ(entry.vmax, 900.0);
        EXPECT_EQ(entry.image->GetDimensions()[2], 8) << folder;
    }
    const vx::VolumeEntry one = vx::_create_volume_reader((series / "slice03.dcm").string());
    EXPECT_EQ(one.image->GetDimensions()[2], 1);
    // A slice of a folder that lies elsewhere is refused.
    EXPECT_THROW((void)vx::_create_volume_reader(series.string(), dir.path.string()), vexo::RuntimeError);
}

TEST(VolumeReaders, UnsupportedAndUnreadableFilesAreNamed) {
    TempFolder dir("bad");
    struct Case {
        std::string path;
        std::string message;
    };
    const fs::path no_data = write_mhd(dir.path, "nodata", {2, 2, 2}, {}, "", "missing.raw");
    const Case cases[] = {
        {(dir.path / "scan.nii").string(),
         "Unsupported volume format: '.nii'. Supported: .mhd (+.zraw), .dcm, or a directory of DICOM slices."},
        {(dir.path / "scan.NII").string(),
         "Unsupported volume format: '.NII'. Supported: .mhd (+.zraw), .dcm, or a directory of DICOM slices."},
        {(dir.path / "scan").string(),
         "Unsupported volume format: ''. Supported: .mhd (+.zraw), .dcm, or a directory of DICOM slices."},
        {no_data.string(), "VTK could not extract scalar data from '" + no_data.string() +
                               "'. The file may be corrupt or a required companion file is missing."},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { (void)vx::_create_volume_reader(c.path); }), c.message);
}

TEST(VolumeReaders, TheCacheHoldsTheLastVolumeOnlyWithItsOriginAtZero) {
    TempFolder dir("cache");
    const std::string a = ramp_volume(dir.path, "a", "Offset = 5 6 7\n").string();
    const std::string b = ramp_volume(dir.path, "b").string();
    const auto first = vx::_load_or_cache_volume(a);
    EXPECT_EQ(vx::_load_or_cache_volume(a), first);  // a hit: the same entry
    EXPECT_EQ(first->image->GetOrigin()[0], 5.0);
    const double* origin = first->change->GetOutput()->GetOrigin();
    EXPECT_EQ(origin[0] + origin[1] + origin[2], 0.0);
    EXPECT_EQ(first->change->GetOutput()->GetSpacing()[2], 2.5);

    (void)vx::_load_or_cache_volume(b);
    EXPECT_NE(vx::_load_or_cache_volume(a), first);  // a was dropped for b
    // A failed read empties the cache.
    const auto again = vx::_load_or_cache_volume(a);
    EXPECT_THROW((void)vx::_load_or_cache_volume((dir.path / "x.nii").string()), vexo::RuntimeError);
    EXPECT_NE(vx::_load_or_cache_volume(a), again);
}

TEST(VolumeReaders, FilesOutsideTheWorkspaceAreRefusedBeforeAnyRead) {
    TempFolder outside("outside");
    TempFolder workspace("workspace");
    const fs::path foreign = ramp_volume(outside.path, "foreign");
    const fs::path root = fs::canonical(workspace.path);
    const std::string refused = "The file '" + foreign.string() + "' lies outside the workspace folder '" +
                                root.string() + "' and is not read.";
    EXPECT_EQ(error_of([&] { (void)vx::_confined_file(voxel_frame(foreign.string(), nullptr, workspace.path)); }),
              refused);

    // A link inside the workspace that points out is refused the same way.
    fs::create_symlink(foreign, workspace.path / "link.mhd");
    const std::string link = (workspace.path / "link.mhd").string();
    EXPECT_NE(error_of([&] { (void)vx::_confined_file(voxel_frame(link, nullptr, workspace.path)); })
                  .find("lies outside the workspace folder"),
              std::string::npos);

    // A header inside whose data file lies outside.
    const fs::path sneaky =
        write_mhd(workspace.path, "sneaky", {4, 3, 2}, {}, "", (outside.path / "foreign.raw").string());
    EXPECT_EQ(error_of([&] { (void)vx::_create_volume_reader(sneaky.string(), workspace.path.string()); }),
              "The file '" + (outside.path / "foreign.raw").string() + "' lies outside the workspace folder '" +
                  root.string() + "' and is not read.");

    // Inside, the file resolves to itself.
    const fs::path inside = ramp_volume(workspace.path, "inside");
    EXPECT_EQ(vx::_confined_file(voxel_frame(inside.string(), nullptr, workspace.path)),
              (root / "inside.mhd").string());
    // A frame without a folder is read where it points.
    EXPECT_EQ(vx::_confined_file(voxel_frame(foreign.string())), foreign.string());
}

TEST(VolumeReaders, DicomSlicesAndMetaImageDataFilesStayInTheWorkspace) {
    const fs::path series =
        fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "dicom" / "data" / "series";
    TempFolder outside("slices-outside");
    TempFolder workspace("slices-workspace");
    const std::string root = fs::canonical(workspace.path).string();
    const auto refused = [&](const fs::path& path) {
        return "The file '" + path.string() + "' lies outside the workspace folder '" + root + "' and is not read.";
    };

    // One slice of a folder inside is a link to a slice outside.
    fs::copy(series, workspace.path / "series");
    fs::copy_file(series / "slice03.dcm", outside.path / "slice03.dcm");
    fs::create_symlink(outside.path / "slice03.dcm", workspace.path / "series" / "zz.dcm");
    EXPECT_EQ(error_of([&] {
                  (void)vx::_create_volume_reader((workspace.path / "series").string(), workspace.path.string());
              }),
              refused(workspace.path / "series" / "zz.dcm"));

    // A header in LIST form: every listed file is checked.
    const std::vector<std::uint8_t> half(12, 40);
    std::ofstream(workspace.path / "s0.raw", std::ios::binary).write(reinterpret_cast<const char*>(half.data()), 12);
    std::ofstream(outside.path / "s1.raw", std::ios::binary).write(reinterpret_cast<const char*>(half.data()), 12);
    const fs::path listed = write_mhd(workspace.path, "listed", {4, 3, 2}, {}, "", "LIST");
    std::ofstream(listed, std::ios::app) << "s0.raw\n" << (outside.path / "s1.raw").string() << "\n";
    EXPECT_EQ(error_of([&] { (void)vx::_create_volume_reader(listed.string(), workspace.path.string()); }),
              refused(outside.path / "s1.raw"));
    fs::copy_file(workspace.path / "s0.raw", workspace.path / "s1.raw");
    const fs::path kept = write_mhd(workspace.path, "kept", {4, 3, 2}, {}, "", "LIST");
    std::ofstream(kept, std::ios::app) << "s0.raw\ns1.raw\n";
    EXPECT_EQ(vx::_create_volume_reader(kept.string(), workspace.path.string()).vmin, 40.0);

    // A file pattern names files that are not checked: refused.
    const fs::path pattern = write_mhd(workspace.path, "pattern", {4, 3, 2}, {}, "", "s%d.raw 0 1 1");
    EXPECT_EQ(error_of([&] { (void)vx::_create_volume_reader(pattern.string(), workspace.path.string()); }),
              "The MetaImage header '" + pattern.string() +
                  "' names its data by a file pattern ('s%d.raw 0 1 1'), which is not read.");
}

// ------------------------------------------------------------ MetaImage files read as VTK reads them

std::string deflated(const std::string& raw);
std::string png_bytes(const std::vector<std::pair<std::string, std::string>>& chunks);
std::string header(std::uint32_t width, std::uint32_t height, int colour_type, int interlace = 0);

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// `count` bytes 3, 10, 17 ... (mod 256).
std::string pattern_bytes(std::size_t count, int first = 3) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += static_cast<char>((first + 7 * i) % 256);
    return out;
}

// What a read gave, for comparing two readers: shape, placement, type,
// scalar name and every value.
std::string image_summary(vtkImageData* image) {
    std::ostringstream out;
    const int* dims = image->GetDimensions();
    const double* spacing = image->GetSpacing();
    const double* origin = image->GetOrigin();
    vtkDataArray* scalars = image->GetPointData()->GetScalars();
    out << "dims " << dims[0] << " " << dims[1] << " " << dims[2] << "; spacing " << spacing[0] << " " << spacing[1]
        << " " << spacing[2] << "; origin " << origin[0] << " " << origin[1] << " " << origin[2] << "; "
        << scalars->GetDataTypeAsString() << " x" << scalars->GetNumberOfComponents() << " '"
        << scalars->GetName() << "':";
    for (vtkIdType i = 0; i < scalars->GetNumberOfValues(); ++i) out << " " << scalars->GetVariantValue(i).ToDouble();
    return out.str();
}

TEST(MetaImageFiles, HeadersAndDataAreReadAsVtksReaderReadsThem) {
    TempFolder dir("as-vtk");
    const std::string head = "NDims = 3\nDimSize = 4 3 2\nElementType = MET_UCHAR\n";
    const std::string ramp = pattern_bytes(24);
    const std::string deflated_ramp = deflated(ramp);
    struct Case {
        const char* name;
        std::string header;
        std::vector<std::pair<std::string, std::string>> files;  // data files beside the header
    };
    const Case cases[] = {
        {"colons", "NDims: 3\nDimSize :4 3 2\nElementType:MET_UCHAR\nElementDataFile: d.raw\n", {{"d.raw", ramp}}},
        {"separators", "NDims==3\n\tDimSize \t= 4 3 2\nElementType =: MET_UCHAR\nElementDataFile=d.raw  \r\n",
         {{"d.raw", ramp}}},
        {"wrapped list", "NDims = 3\nDimSize = 4\n 3\n 2\nElementType = MET_UCHAR\nElementDataFile = d.raw\n",
         {{"d.raw", ramp}}},
        {"placement", head + "Origin = 5 6 7\nPosition = 1 2 3\nElementSpacing = -1 0.5 2\nName = ct\n"
                             "ElementDataFile = d.raw\n", {{"d.raw", ramp}}},
        {"element size", head + "ElementSize = 2 3 4\nOffset = -1 -2 -3\nElementDataFile = d.raw\n",
         {{"d.raw", ramp}}},
        {"big endian", "NDims = 3\nDimSize = 2 3 2\nElementType = MET_SHORT\nBinaryDataByteOrderMSB = True\n"
                       "ElementDataFile = d.raw\n", {{"d.raw", pattern_bytes(24)}}},
        {"floats", "NDims = 3\nDimSize = 3 1 2\nElementType = MET_FLOAT\nElementDataFile = d.raw\n",
         {{"d.raw", std::string("\0\0\x80\x3f\0\0\0\x40\0\0\x40\x40\0\0\x80\xbf\0\0\0\0\0\0\x20\x41", 24)}}},
        {"signed", "NDims = 3\nDimSize = 4 3 2\nElementType = MET_CHAR\nElementDataFile = d.raw\n",
         {{"d.raw", pattern_bytes(24, 200)}}},
        {"channels", "NDims = 3\nDimSize = 2 3 2\nElementNumberOfChannels = 2\nElementType = MET_UCHAR\n"
                     "ElementDataFile = d.raw\n", {{"d.raw", ramp}}},
        {"two dimensions", "NDims = 2\nDimSize = 6 4\nElementType = MET_UCHAR\nElementDataFile = d.raw\n",
         {{"d.raw", ramp}}},
        {"skipped header", head + "HeaderSize = 5\nElementDataFile = d.raw\n", {{"d.raw", "HEADR" + ramp}}},
        {"data at the end", head + "HeaderSize = -1\nElementDataFile = d.raw\n", {{"d.raw", "junk" + ramp}}},
        {"compressed", head + "CompressedData = True\nCompressedDataSize = " + std::to_string(deflated_ramp.size()) +
                           "\nElementDataFile = d.zraw\n", {{"d.zraw", deflated_ramp}}},
        {"compressed, no size", head + "CompressedData = True\nElementDataFile = d.zraw\n",
         {{"d.zraw", deflated_ramp}}},
        {"gz beside", head + "ElementDataFile = d.raw\n", {{"d.raw.gz", deflated_ramp}}},
        {"local", head + "ElementDataFile = LOCAL\n" + ramp, {}},
        {"list", head + "ElementDataFile = LIST\ns0.raw\ns1.raw\n", {{"s0.raw", ramp.substr(0, 12)},
                                                                       {"s1.raw", ramp.substr(12)}}},
        {"list of rows", head + "ElementDataFile = LIST 1D\n" + [] {
             std::string rows;
             for (int i = 0; i < 6; ++i) rows += "r" + std::to_string(i) + ".raw \n";
             return rows;
         }(), [&] {
             std::vector<std::pair<std::string, std::string>> rows;
             for (std::size_t i = 0; i < 6; ++i) rows.emplace_back("r" + std::to_string(i) + ".raw", ramp.substr(4 * i, 4));
             return rows;
         }()},
        {"unknown keys", "Comment = a: b = c\nObjectType = Image\n" + head + "Modality = MET_MOD_CT\n"
                         "ElementDataFile = d.raw\n", {{"d.raw", ramp}}},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir.path / std::string(c.name);
        fs::create_directories(folder);
        write_bytes(folder / "h.mhd", c.header);
        for (const auto& [name, bytes] : c.files) write_bytes(folder / name, bytes);
        auto vtk = vtkSmartPointer<vtkMetaImageReader>::New();
        vtk->SetFileName((folder / "h.mhd").c_str());
        vtk->Update();
        const vx::VolumeEntry entry = vx::_create_volume_reader((folder / "h.mhd").string(), dir.path.string());
        EXPECT_EQ(image_summary(entry.image), image_summary(vtk->GetOutput())) << c.name;
    }

    // The example volume, whose pages must not change.
    const fs::path example = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "volume" / "data";
    auto vtk = vtkSmartPointer<vtkMetaImageReader>::New();
    vtk->SetFileName((example / "head.mhd").c_str());
    vtk->Update();
    const vx::VolumeEntry entry = vx::_create_volume_reader((example / "head.mhd").string(), example.string());
    EXPECT_EQ(image_summary(entry.image), image_summary(vtk->GetOutput()));
    EXPECT_EQ(entry.reader_info.orientation_string.value_or("none"), "RAI");
}

TEST(MetaImageFiles, DataFilesOutsideTheWorkspaceAreRefusedHoweverTheHeaderNamesThem) {
    TempFolder outside("escape-outside");
    TempFolder workspace("escape-workspace");
    const std::string root = fs::canonical(workspace.path).string();
    write_bytes(outside.path / "elsewhere.raw", pattern_bytes(24));
    fs::create_directories(workspace.path / "scans");
    const std::string relative = "../../" + outside.path.filename().string() + "/elsewhere.raw";
    const std::string head = "NDims = 3\nDimSize = 4 3 2\nElementType = MET_UCHAR\n";
    fs::create_symlink(outside.path / "elsewhere.raw", workspace.path / "scans" / "linked.raw");
    struct Case {
        const char* name;
        std::string data_line;
        std::string named;  // the file the error names
    };
    const Case cases[] = {
        {"colon", "ElementDataFile : " + relative, "scans/" + relative},
        {"colon, no blank", "ElementDataFile:" + relative, "scans/" + relative},
        {"equals", "ElementDataFile = " + relative, "scans/" + relative},
        {"absolute", "ElementDataFile :" + (outside.path / "elsewhere.raw").string(), ""},
        {"link", "ElementDataFile: linked.raw", "scans/linked.raw"},
        {"list", "ElementDataFile: LIST\n" + relative + "\n" + relative, "scans/" + relative},
    };
    for (const Case& c : cases) {
        const fs::path header = workspace.path / "scans" / (std::string(c.name) + ".mhd");
        write_bytes(header, head + c.data_line + "\n");
        const std::string named = c.named.empty() ? (outside.path / "elsewhere.raw").string()
                                                  : (workspace.path / c.named).string();
        EXPECT_EQ(error_of([&] { (void)vx::_create_volume_reader(header.string(), workspace.path.string()); }),
                  "The file '" + named + "' lies outside the workspace folder '" + root + "' and is not read.")
            << c.name;
    }
    // Headers VTK cannot parse, and data named from a home folder, are errors too.
    write_bytes(workspace.path / "home.mhd", head + "ElementDataFile = ~/elsewhere.raw\n");
    EXPECT_NE(error_of([&] {
                  (void)vx::_create_volume_reader((workspace.path / "home.mhd").string(), workspace.path.string());
              }).find("is named from a home folder"),
              std::string::npos);
    write_bytes(workspace.path / "early.mhd", "DimSize = 4 3 2\nNDims = 3\nElementType = MET_UCHAR\nElementDataFile = x\n");
    EXPECT_EQ(error_of([&] {
                  (void)vx::_create_volume_reader((workspace.path / "early.mhd").string(), workspace.path.string());
              }),
              "VTK could not extract scalar data from '" + (workspace.path / "early.mhd").string() +
                  "'. The file may be corrupt or a required companion file is missing.");
}

TEST(MetaImageFiles, DamagedDataIsAnErrorNamingTheFileAndTheDeclaredSize) {
    TempFolder dir("damaged");
    const std::string head = "NDims = 3\nDimSize = 4 3 2\nElementType = MET_UCHAR\n";
    const std::string data = (dir.path / "d.raw").string();
    const std::string packed = deflated(pattern_bytes(24));
    struct Case {
        const char* name;
        std::string header;
        std::string bytes;
        std::string message;  // after "The ..."; {h} is the header, {d} the data file
    };
    const Case cases[] = {
        {"short", head + "ElementDataFile = d.raw\n", pattern_bytes(20),
         "MetaImage data file '{d}' holds 20 bytes of image data, fewer than the 24 bytes its header '{h}' declares."},
        {"short after its header", head + "HeaderSize = 8\nElementDataFile = d.raw\n", pattern_bytes(30),
         "MetaImage data file '{d}' holds 22 bytes of image data, fewer than the 24 bytes its header '{h}' declares."},
        {"cut compressed", head + "CompressedData = True\nElementDataFile = d.raw\n", packed.substr(0, 2),
         "compressed data of '{d}' ends early: it inflates to 0 bytes of the 24 bytes its header '{h}' declares."},
        {"long compressed", head + "CompressedData = True\nElementDataFile = d.raw\n", deflated(pattern_bytes(48)),
         "compressed data of '{d}' inflates to more than the 24 bytes its header '{h}' declares."},
        {"garbage compressed", head + "CompressedData = True\nElementDataFile = d.raw\n", "not zlib at all",
         "compressed data of '{d}' is damaged: it inflates to 0 bytes of the 24 bytes its header '{h}' declares."},
        {"short of its compressed size", head + "CompressedData = True\nCompressedDataSize = 900\nElementDataFile = d.raw\n",
         packed, "MetaImage data file '{d}' holds " + std::to_string(packed.size()) +
                     " bytes of compressed data, fewer than the 900 bytes its header '{h}' declares."},
        {"text out of the type's range", head + "BinaryData = False\nElementDataFile = d.raw\n",
         "0 1 2 3 410 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23",
         "MetaImage data file '{d}' holds the number 410 (number 5), which its element type unsigned char cannot "
         "hold."},
        {"text beyond a float", "NDims = 1\nDimSize = 2\nElementType = MET_FLOAT\nBinaryData = False\n"
                                "ElementDataFile = d.raw\n", "1 1e300",
         "MetaImage data file '{d}' holds the number 1e+300 (number 2), which its element type float cannot hold."},
        {"short text", head + "BinaryData = False\nElementDataFile = d.raw\n", "0 1 2",
         "MetaImage data file '{d}' holds fewer than the 24 numbers its header '{h}' declares."},
        {"huge", "NDims = 3\nDimSize = 100000 100000 1000\nElementType = MET_DOUBLE\nElementDataFile = d.raw\n",
         pattern_bytes(24),
         "MetaImage data file '{d}' holds 24 bytes of image data, fewer than the 80000000000000 bytes its header "
         "'{h}' declares."},
        {"huge compressed", "NDims = 3\nDimSize = 100000 100000 100\nElementType = MET_UCHAR\nCompressedData = True\n"
                            "ElementDataFile = d.raw\n", packed,
         "MetaImage header '{h}' declares 1000000000000 bytes of data, more than the " + std::to_string(packed.size()) +
             " bytes of compressed data in '{d}' can hold."},
    };
    for (const Case& c : cases) {
        const fs::path header = dir.path / (std::string(c.name) + ".mhd");
        write_bytes(header, c.header);
        write_bytes(data, c.bytes);
        std::string want = "The " + c.message;
        want.replace(want.find("{d}"), 3, data);
        if (const auto at = want.find("{h}"); at != std::string::npos) want.replace(at, 3, header.string());
        EXPECT_EQ(error_of([&] { (void)vx::_create_volume_reader(header.string(), dir.path.string()); }), want)
            << c.name;
    }
}

// A data file is read as far as its header declares: compressed data up
// to the end of its stream, text up to the last number. Padded with zeros
// to 1 TiB (a sparse file), either reads as the plain file does.
TEST(MetaImageFiles, DataFilesAreReadOnlyAsFarAsTheirHeaderDeclares) {
    TempFolder dir("padded-data");
    const std::string head = "NDims = 3\nDimSize = 4 3 2\nElementType = MET_UCHAR\n";
    std::string numbers;
    for (int i = 0; i < 24; ++i) numbers += std::to_string(10 * i) + " ";
    std::string ramp;
    for (int i = 0; i < 24; ++i) ramp += static_cast<char>(10 * i);
    struct Case {
        const char* name;
        std::string header;
        std::string bytes;
    };
    const Case cases[] = {
        {"compressed", head + "CompressedData = True\nElementDataFile = compressed.dat\n", deflated(ramp)},
        {"text", head + "BinaryData = False\nElementDataFile = text.dat\n", numbers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path header = dir.path / (std::string(c.name) + ".mhd");
        const fs::path data = dir.path / (std::string(c.name) + ".dat");
        write_bytes(header, c.header);
        write_bytes(data, c.bytes);
        fs::resize_file(data, std::uintmax_t{1} << 40);
        const vx::VolumeEntry entry = vx::_create_volume_reader(header.string(), dir.path.string());
        EXPECT_EQ(entry.vmin, 0.0);
        EXPECT_EQ(entry.vmax, 230.0);
        EXPECT_EQ(entry.image->GetPointData()->GetScalars()->GetTuple1(5), 50.0);
    }
}

// The bytes of a file.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The example's slices are explicit VR little-endian: Rows (0028,0010) US
// and the pixel data (7FE0,0010) OW, whose value starts 12 bytes after its tag.
std::size_t rows_value(const std::string& slice) {
    const std::size_t at = slice.find(std::string("\x28\x00\x10\x00US\x02\x00", 8));
    EXPECT_NE(at, std::string::npos);
    return at + 8;
}
std::size_t pixel_tag(const std::string& slice) {
    const std::size_t at = slice.find(std::string("\xe0\x7f\x10\x00OW", 6));
    EXPECT_NE(at, std::string::npos);
    return at;
}
void put_u16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A DICOM slice cut short, a header that does not match its pixel data,
// compressed pixel data, a series whose slices differ and a slice padded
// far beyond its pixel data are errors naming the slice, before VTK reads
// anything (it would draw whatever follows a short slice, write a larger
// slice past its image, or crawl through the padding).
TEST(VolumeReaders, DamagedDicomSlicesAreNamed) {
    const fs::path series =
        fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "dicom" / "data" / "series";
    const std::string whole = bytes_of(series / "slice03.dcm");
    const std::size_t pixels = pixel_tag(whole) + 12;
    ASSERT_EQ(whole.size() - pixels, 2048u);  // 32 × 32 signed 16-bit values
    std::string taller = whole;
    put_u16(taller, rows_value(taller), 64);
    std::string encapsulated = whole;
    put_u32(encapsulated, pixels - 4, 0xFFFFFFFFu);
    // A consistent slice of 16 rows: its own header and pixel data agree.
    std::string shorter = whole.substr(0, pixels + 1024);
    put_u16(shorter, rows_value(shorter), 16);
    put_u32(shorter, pixels - 4, 1024);

    struct Case {
        const char* name;
        std::string bytes;      // slice03's bytes in a copy of the series
        std::string message;    // {s}: the slice's path, {f}: the first slice's
        std::uintmax_t padded_to = 0;             // zeros after the bytes, up to this size (a sparse file)
        std::size_t hole_at = std::string::npos;  // 2 MiB of zeros before this byte (a hole in the file)
    };
    const Case cases[] = {
        {"cut in its pixels", whole.substr(0, pixels + 1000),
         "The DICOM slice '{s}' holds 1000 bytes of pixel data, fewer than the 2048 bytes its header declares."},
        {"cut in its header", whole.substr(0, pixels - 6), "The DICOM slice '{s}' ends inside its header."},
        {"cut before its pixels", whole.substr(0, pixels - 12), "The DICOM slice '{s}' has no pixel data."},
        {"taller than its pixels", taller,
         "The DICOM slice '{s}' holds 2048 bytes of pixel data where its 64 rows and 32 columns of 1 × 16-bit "
         "samples need 4096 bytes."},
        {"compressed", encapsulated, "The DICOM slice '{s}' holds compressed pixel data, which is not read."},
        {"unlike the others", shorter,
         "The DICOM slice '{s}' holds 16 rows and 32 columns of 1 × 16-bit samples where '{f}' holds 32 rows and 32 "
         "columns of 1 × 16-bit samples: the slices of one series must agree."},
        // VTK's reader would walk every zero, element by element, for seconds.
        {"padded after its pixels", whole,
         "The DICOM slice '{s}' is 16777216 bytes, out of proportion to the 2048 bytes of pixel data its header "
         "declares (a slice may hold at most 1048576 bytes besides its pixel data).",
         std::uintmax_t{16} << 20},
        {"padded before its pixels", whole,
         "The DICOM slice '{s}' is 2100196 bytes, and its header runs past 1048576 bytes without reaching its pixel "
         "data (a slice may hold at most 1048576 bytes besides its pixel data).",
         0, pixel_tag(whole)},
    };
    TempFolder dir("dicom-damaged");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path / "series";
        fs::remove_all(folder);
        fs::copy(series, folder);
        if (c.hole_at == std::string::npos) {
            write_bytes(folder / "slice03.dcm", c.bytes);
        } else {
            std::ofstream out(folder / "slice03.dcm", std::ios::binary | std::ios::trunc);
            out.write(c.bytes.data(), static_cast<std::streamsize>(c.hole_at));
            out.seekp(static_cast<std::streamoff>(c.hole_at + (std::size_t{2} << 20)));
            out.write(c.bytes.data() + c.hole_at, static_cast<std::streamsize>(c.bytes.size() - c.hole_at));
        }
        if (c.padded_to != 0) fs::resize_file(folder / "slice03.dcm", c.padded_to);
        const std::string slice = (folder / "slice03.dcm").string();
        std::string want = c.message;
        want.replace(want.find("{s}"), 3, slice);
        if (const auto first = want.find("{f}"); first != std::string::npos) {
            want.replace(first, 3, (folder / "slice00.dcm").string());
        }
        EXPECT_EQ(error_of([&] { (void)vx::_create_volume_reader(folder.string(), dir.path.string()); }), want);
        // Alone, the slice is checked the same way (a slice alone agrees with itself).
        if (std::string(c.name) != "unlike the others") {
            EXPECT_EQ(error_of([&] { (void)vx::_create_volume_reader(slice, dir.path.string()); }), want);
        } else {
            EXPECT_EQ(vx::_create_volume_reader(slice, dir.path.string()).image->GetDimensions()[1], 16);
        }
    }
    // A file in the folder that is no DICOM file, and a DICOMDIR (an index
    // without pixel data), are passed over.
    const fs::path folder = dir.path / "series";
    fs::remove_all(folder);
    fs::copy(series, folder);
    write_bytes(folder / "notes.txt", "slices of a synthetic head");
    const std::string index_class = "1.2.840.10008.1.3.10";
    write_bytes(folder / "DICOMDIR", std::string(128, '\0') + "DICM" + std::string("\x02\x00\x02\x00UI\x14\x00", 8) +
                                         index_class + std::string("\x04\x00\x20\x12UL\x04\x00\0\0\0\0", 12));
    EXPECT_EQ(vx::_create_volume_reader(folder.string(), dir.path.string()).image->GetDimensions()[2], 8);
}

TEST(VolumeReaders, ADicomFolderThatCannotBeListedIsAnError) {
    const fs::path series =
        fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "dicom" / "data" / "series";
    TempFolder workspace("locked");
    const fs::path locked = workspace.path / "locked";
    fs::copy(series, locked);
    fs::permissions(locked, fs::perms::none);
    // Run as an ordinary user (root lists every folder) in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
            try {
                (void)vx::_create_volume_reader(locked.string(), workspace.path.string());
            } catch (const vexo::RuntimeError& error) {
                std::fputs(error.what(), stderr);
                std::_Exit(0);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "The DICOM folder '.*/locked' cannot be listed: Permission denied");
    fs::permissions(locked, fs::perms::owner_all);
}

// A series whose slices declare more pixel data than a DICOM volume may
// have (or than the machine has memory) is refused before its slices are
// copied for VTK's reader: the slices are sparse files of 128 MiB each,
// and the read runs in a process that may write no file over 16 MiB.
TEST(VolumeReaders, ASeriesLargerThanItsBoundIsRefusedBeforeItIsCopied) {
    const fs::path series =
        fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "dicom" / "data" / "series";
    std::string slice = bytes_of(series / "slice03.dcm");
    const std::size_t pixels = pixel_tag(slice) + 12;
    const std::uint64_t side = 8192, bytes = side * side * 2;  // 16-bit values
    put_u16(slice, rows_value(slice), static_cast<std::uint16_t>(side));
    const std::size_t columns = slice.find(std::string("\x28\x00\x11\x00US\x02\x00", 8));
    ASSERT_NE(columns, std::string::npos);
    put_u16(slice, columns + 8, static_cast<std::uint16_t>(side));
    put_u32(slice, pixels - 4, static_cast<std::uint32_t>(bytes));
    slice.resize(pixels);
    const std::uint64_t memory =
        static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
    const std::uint64_t bound = std::min(memory, vx::DICOM_MAX_BYTES);
    const std::uint64_t count = bound / bytes + 1;
    TempFolder dir("dicom-huge");
    const fs::path folder = dir.path / "series";
    fs::create_directories(folder);
    for (std::uint64_t i = 0; i < count; ++i) {
        const fs::path path = folder / ("slice" + std::to_string(100 + i) + ".dcm");
        write_bytes(path, slice);
        fs::resize_file(path, pixels + bytes);
    }
    // The child runs the test again, in a folder named by its own pid.
    const std::string want = "^The DICOM volume '.*/vexo-voxel-dicom-huge-[0-9]+/series' declares at least " +
                             std::to_string(count * bytes) + " bytes of pixel data, more than the " +
                             (memory < vx::DICOM_MAX_BYTES
                                  ? std::to_string(memory) + " bytes of memory this machine has.$"
                                  : std::to_string(vx::DICOM_MAX_BYTES) + " bytes a DICOM volume may have.$");
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = std::uint64_t{16} << 20;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
            std::string error = "(no error)";
            try {
                (void)vx::_create_volume_reader(folder.string(), dir.path.string());
            } catch (const vexo::RuntimeError& e) {
                error = e.what();
            }
            fs::remove_all(dir.path);  // the child's own folder: it ends without destructors
            std::fputs(error.c_str(), stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), want);
}

// ------------------------------------------------------------ orientation

std::array<double, 9> upper_block(vtkTransform* transform) {
    vtkMatrix4x4* m = transform->GetMatrix();
    std::array<double, 9> out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[3 * r + c] = m->GetElement(r, c);
        EXPECT_EQ(m->GetElement(r, 3), 0.0) << "no translation";
    }
    return out;
}

TEST(VolumeOrientation, OrientationCodesMirrorTheirAxes) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    struct Case {
        vx::ReaderInfo info;
        std::array<double, 3> diagonal;
    };
    const Case cases[] = {
        {{"mhd", "RAS"}, {-1, -1, -1}}, {{"mhd", std::nullopt}, {-1, -1, -1}}, {{"mhd", "RAI"}, {-1, -1, 1}},
        {{"mhd", "LPS"}, {1, 1, -1}},   {{"mhd", "LPI"}, {1, 1, 1}},           {{"mhd", "ras"}, {1, 1, 1}},
        {{"dicom", std::nullopt}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        const auto block = upper_block(vx::_compute_orientation_transform(image, c.info));
        const std::array<double, 9> want = {c.diagonal[0], 0, 0, 0, c.diagonal[1], 0, 0, 0, c.diagonal[2]};
        EXPECT_EQ(block, want) << c.info.orientation_string.value_or("none");
    }
    EXPECT_THROW((void)vx::_compute_orientation_transform(image, {"mhd", "RA"}), vexo::IndexError);
}

// The mapper draws the image along its index axes: the transform turns
// them along the image's direction, then mirrors; it has no translation.
TEST(VolumeOrientation, ARotatedDirectionIsAppliedBeforeTheMirror) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    // 90 degrees about z: x -> y, y -> -x.
    const double rotation[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    image->SetDirectionMatrix(rotation);
    image->SetOrigin(10, -20, 30);
    // R · Rot with R = diag(-1, -1, +1) (RAI): the rows of the rotation times the factors.
    const std::array<double, 9> want = {-0.0, 1, -0.0, -1, -0.0, -0.0, 0, 0, 1};
    const auto transform = vx::_compute_orientation_transform(image, {"mhd", "RAI"});
    const auto block = upper_block(transform);
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(block[i], want[i]) << i;
    for (int row = 0; row < 3; ++row) EXPECT_EQ(transform->GetMatrix()->GetElement(row, 3), 0.0) << row;
    EXPECT_EQ(image->GetDirectionMatrix()->GetElement(0, 1), -1.0);  // the image's own matrix stays
}

// A MetaImage header's TransformMatrix (the k-th group of numbers the
// direction of index axis k) becomes the image's direction, and so its
// volume lies where the header puts it: spacing 0.5 / 1 / 3, an offset,
// i turned onto +y and j onto -x give x 71 to 100, y 10 to 29.5 and z 20
// to 29. One that is singular is left out with a note.
TEST(VolumeOrientation, AMetaImagesTransformMatrixIsItsDirection) {
    TempFolder dir("direction");
    std::vector<char> raw(40 * 30 * 4, 1);
    raw[0] = 0;  // not one value everywhere
    {
        std::ofstream data(dir.path / "turned.raw", std::ios::binary);
        data.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    }
    const auto header = [&](const std::string& name, const std::string& matrix) {
        std::ofstream out(dir.path / name);
        out << "ObjectType = Image\nNDims = 3\nBinaryData = True\nOffset = 100 10 20\n"
               "TransformMatrix = " << matrix << "\nElementSpacing = 0.5 1 3\nDimSize = 40 30 4\n"
               "AnatomicalOrientation = LPS\nElementType = MET_UCHAR\nElementDataFile = turned.raw\n";
        return (dir.path / name).string();
    };
    const vx::VolumeEntry turned = vx::_create_volume_reader(header("turned.mhd", "0 1 0 -1 0 0 0 0 1"), dir.path.string());
    vtkMatrix3x3* direction = turned.image->GetDirectionMatrix();
    EXPECT_EQ(direction->GetElement(1, 0), 1.0);   // i onto +y
    EXPECT_EQ(direction->GetElement(0, 1), -1.0);  // j onto -x
    double bounds[6];
    turned.image->GetBounds(bounds);  // the world box: origin + direction · index · spacing
    const double world[6] = {71, 100, 10, 29.5, 20, 29};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(bounds[i], world[i]) << i;
    EXPECT_TRUE(turned.notes.empty());

    const vx::VolumeEntry flat = vx::_create_volume_reader(header("flat.mhd", "1 0 0 1 0 0 0 0 1"), dir.path.string());
    vtkMatrix3x3* none = flat.image->GetDirectionMatrix();
    EXPECT_TRUE(none->IsIdentity()) << none->GetElement(0, 0) << " " << none->GetElement(0, 1) << " " << none->GetElement(1, 0);
    ASSERT_EQ(flat.notes.size(), 1u) << ::testing::PrintToString(flat.notes);
    EXPECT_NE(flat.notes[0].find("TransformMatrix that is singular"), std::string::npos) << flat.notes[0];
}

// ------------------------------------------------------------ pictures

TEST(ImageMarks, APictureBecomesAnImageActorWithoutMapper) {
    TempFolder dir("picture");
    const fs::path png = write_png(dir.path, "shot.png");
    fs::copy_file(png, dir.path / "SHOT.PNG");
    State state;
    for (const fs::path& path : {png, dir.path / "SHOT.PNG"}) {
        VizFrame frame = voxel_frame(path.string(), false, dir.path);
        const auto result = vx::process_voxel(frame, state, nullptr, "echarts");
        EXPECT_EQ(result.kind, "vtk");
        const auto& vtk = std::get<vexo::builder::construction::VtkMarkResult>(result.object);
        EXPECT_EQ(vtk.volume, false);
        EXPECT_EQ(vtk.mapper, nullptr);
        auto* actor = vtkImageActor::SafeDownCast(vtk.actor);
        ASSERT_NE(actor, nullptr);
        actor->Update();
        EXPECT_EQ(actor->GetInput()->GetDimensions()[0], 2);
    }
    EXPECT_TRUE(state.keys().empty());  // the picture path leaves the state alone
}

TEST(ImageMarks, UnsupportedAndUnreadablePicturesFailWithTheirPath) {
    TempFolder dir("pictures");
    std::ofstream(dir.path / "broken.png") << "not a picture";
    State state;
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string broken = (dir.path / "broken.png").string();
    const std::string missing = (dir.path / "missing.jpg").string();
    const Case cases[] = {
        {"/data/Shot.GIF", "Unsupported image format: /data/Shot.GIF"},
        {"/data/a.webp", "Unsupported image format: /data/a.webp"},
        {"/data/head.mhd", "Unsupported image format: /data/head.mhd"},
        {"", "Unsupported image format: "},
        {broken, "VTK could not read the picture '" + broken +
                     "'. The file may be missing or corrupt (the file is not a PNG file)."},
        {missing, "VTK could not read the picture '" + missing + "'. The file may be missing or corrupt."},
    };
    for (const Case& c : cases) {
        VizFrame frame = voxel_frame(c.path, false);
        EXPECT_EQ(error_of([&] { (void)vx::process_voxel(frame, state, nullptr, "vtk"); }), c.message);
    }
}

// A picture cut short or damaged is an error naming it: the readers'
// complaints (libjpeg's "premature end", the BMP and TIFF readers' short
// rows) stop the mark. A file larger than a picture may be, or a header
// declaring more pixels than a picture may have (read from a PNG or JPEG
// file before it is copied for its reader, from the others' headers before
// anything is allocated), is an error naming the file and the size.
TEST(ImageMarks, CutDamagedAndHugePicturesFailWithTheirPath) {
    TempFolder dir("pictures-damaged");
    const std::string jpeg = bytes_of(write_jpeg(dir.path, "whole.jpg"));
    ASSERT_GT(jpeg.size(), 2000u);
    std::string scrambled = jpeg;
    for (std::size_t i = 1000; i < 1400; ++i) scrambled[i] = static_cast<char>(scrambled[i] * 13 + 7);
    // A 24-bit BMP header for 1,000,000 × 1,000,000 pixels over 12 bytes.
    const auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    const std::string huge_bmp = "BM" + le32(66) + le32(0) + le32(54) + le32(40) + le32(1000000) + le32(1000000) +
                                 std::string("\x01\x00\x18\x00", 4) + le32(0) + le32(12) + le32(2835) +
                                 le32(2835) + le32(0) + le32(0) + std::string(12, '\0');
    // The JPEG's frame header asking for 65535 × 65535 pixels of 3 values
    // (12.9 GB), a PNG header asking for 20000 × 20000.
    std::string huge_jpeg = jpeg;
    const std::size_t frame = std::min(huge_jpeg.find("\xff\xc0"), huge_jpeg.find("\xff\xc2"));  // baseline, progressive
    ASSERT_NE(frame, std::string::npos);
    huge_jpeg.replace(frame + 5, 4, "\xff\xff\xff\xff");
    const std::string grey = std::string(1, '\0') + "\x10\x10" + std::string(1, '\0') + "\x20\x20";
    const std::string huge_png = png_bytes({{"IHDR", header(20000, 20000, 0)}, {"IDAT", deflated(grey)}, {"IEND", ""}});
    const std::string png = bytes_of(write_png(dir.path, "small.png"));
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // "The picture '{p}' ..." whole, else the reader's complaint
        std::uintmax_t padded_to = 0;  // zeros after the bytes up to this size (a sparse file)
    };
    const std::string too_many = " pixels, more than the 100000000 pixels a picture may have.";
    const Case cases[] = {
        {"cut.jpg", jpeg.substr(0, 2000), "Premature end of JPEG file"},
        {"header-only.jpeg", jpeg.substr(0, 300), "Premature end of JPEG file"},
        {"scrambled.jpg", scrambled, "Corrupt JPEG data: premature end of data segment"},
        {"huge.bmp", huge_bmp, "The picture '{p}' declares 1000000 × 1000000" + too_many},
        {"huge.jpg", huge_jpeg, "The picture '{p}' declares 65535 × 65535" + too_many},
        {"huge.png", huge_png, "The picture '{p}' declares 20000 × 20000" + too_many},
        {"sparse.png", png,
         "The picture '{p}' is 536870913 bytes, more than the 536870912 bytes a picture may have.",
         vx::PICTURE_MAX_BYTES + 1},
    };
    State state;
    for (const Case& c : cases) {
        const fs::path path = dir.path / c.name;
        write_bytes(path, c.bytes);
        if (c.padded_to != 0) fs::resize_file(path, c.padded_to);
        VizFrame frame = voxel_frame(path.string(), false, dir.path);
        // The error is the one message: VTK prints nothing of its own.
        ::testing::internal::CaptureStderr();
        const std::string error = error_of([&] { (void)vx::process_voxel(frame, state, nullptr, "vtk"); });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
        if (c.message.starts_with("The picture '{p}'")) {
            EXPECT_EQ(error, "The picture '" + path.string() + c.message.substr(16)) << c.name;
        } else {
            EXPECT_EQ(error, "VTK could not read the picture '" + path.string() +
                                 "'. The file may be missing or corrupt (" + c.message + ").")
                << c.name;
        }
    }
    // The whole picture reads.
    VizFrame whole = voxel_frame((dir.path / "whole.jpg").string(), false, dir.path);
    EXPECT_NO_THROW((void)vx::process_voxel(whole, state, nullptr, "vtk"));
}

// A PNG or JPEG file is read up to its end of image: a picture padded with
// zeros up to the bound is drawn, from a copy of its image only.
TEST(ImageMarks, PicturesAreCopiedUpToTheirEndOfImage) {
    TempFolder dir("pictures-padded");
    State state;
    struct Case {
        fs::path path;
        std::uint64_t width, height;
    };
    const Case cases[] = {{write_png(dir.path, "padded.png"), 2, 2}, {write_jpeg(dir.path, "padded.jpg"), 64, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const std::uintmax_t size = fs::file_size(c.path);
        fs::resize_file(c.path, vx::PICTURE_MAX_BYTES);
        vx::detail::OpenedFile file;
        file.fd = loomwright::FileDescriptor(::open(c.path.c_str(), O_RDONLY | O_CLOEXEC));
        file.shown = c.path.string();
        file.size = vx::PICTURE_MAX_BYTES;
        file.regular = true;
        const bool png = c.path.extension() == ".png";
        const auto scan = png ? vx::detail::scan_png(file) : vx::detail::scan_jpeg(file);
        EXPECT_EQ(scan.end, size);
        EXPECT_EQ(scan.fault, "");
        EXPECT_EQ(scan.width, c.width);
        EXPECT_EQ(scan.height, c.height);
        VizFrame frame = voxel_frame(c.path.string(), false, dir.path);
        const auto result = vx::process_voxel(frame, state, nullptr, "vtk");
        auto* actor =
            vtkImageActor::SafeDownCast(std::get<vexo::builder::construction::VtkMarkResult>(result.object).actor);
        ASSERT_NE(actor, nullptr);
        actor->Update();
        EXPECT_EQ(actor->GetInput()->GetDimensions()[0], static_cast<int>(c.width));
    }
}

// A little-endian TIFF file of one page: `width` × `height` grey bytes in
// one strip, whose byte count the header states as `strip_bytes`.
std::string tiff_bytes(std::uint16_t width, std::uint16_t height, std::uint32_t strip_bytes) {
    const auto le16 = [](std::uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    const auto le32 = [&](std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
    const std::uint32_t data = 8 + 2 + 9 * 12 + 4;
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(value) + le16(0) : le32(value));
    };
    std::string out = "II" + le16(42) + le32(8) + le16(9);
    out += entry(256, 3, width) + entry(257, 3, height) + entry(258, 3, 8) + entry(259, 3, 1) + entry(262, 3, 1) +
           entry(273, 4, data) + entry(277, 3, 1) + entry(278, 3, height) + entry(279, 4, strip_bytes);
    out += le32(0);
    for (std::uint32_t i = 0; i < std::uint32_t{width} * height; ++i) out += static_cast<char>(40 * i);
    return out;
}

// Every picture format is copied for its reader only as far as its header
// declares the image: a picture padded with zeros to the bound of a
// picture (512 MiB, sparse) is drawn in a process that may write no file
// over 16 MiB. A JPEG file without its end of image is copied as far as
// its frame can need (and then refused by its decoder, as before).
TEST(ImageMarks, EveryPictureIsCopiedOnlyAsFarAsItsHeaderDeclares) {
    TempFolder dir("pictures-sparse");
    const auto write_with = [&](vtkImageWriter* writer, const std::string& name) {
        auto image = vtkSmartPointer<vtkImageData>::New();
        image->SetDimensions(5, 3, 1);
        image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
        auto* bytes = static_cast<unsigned char*>(image->GetScalarPointer());
        for (int i = 0; i < 45; ++i) bytes[i] = static_cast<unsigned char>(5 * i);
        const fs::path path = dir.path / name;
        writer->SetFileName(path.c_str());
        writer->SetInputData(image);
        writer->Write();
        return path;
    };
    const fs::path bmp = write_with(vtkSmartPointer<vtkBMPWriter>::New(), "padded.bmp");
    const fs::path tif = write_with(vtkSmartPointer<vtkTIFFWriter>::New(), "padded.tif");
    const fs::path own_tif = dir.path / "strip.tif";
    write_bytes(own_tif, tiff_bytes(4, 3, 12));
    const fs::path jpg = dir.path / "unended.jpg";
    const std::string jpeg = bytes_of(write_jpeg(dir.path, "whole.jpg"));
    write_bytes(jpg, jpeg.substr(0, jpeg.size() - 2));  // no end of image
    struct Case {
        fs::path path;
        int width;
        std::uint64_t end;  // where the copy ends
    };
    const Case cases[] = {{bmp, 5, fs::file_size(bmp)},
                          {tif, 5, fs::file_size(tif)},
                          {own_tif, 4, fs::file_size(own_tif)},
                          {jpg, 64, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        fs::resize_file(c.path, vx::PICTURE_MAX_BYTES);
        vx::detail::OpenedFile file;
        file.fd = loomwright::FileDescriptor(::open(c.path.c_str(), O_RDONLY | O_CLOEXEC));
        file.shown = c.path.string();
        file.size = vx::PICTURE_MAX_BYTES;
        file.regular = true;
        const std::string suffix = c.path.extension().string();
        const auto scan = suffix == ".bmp" ? vx::detail::scan_bmp(file)
                          : suffix == ".tif" ? vx::detail::scan_tiff(file)
                                             : vx::detail::scan_jpeg(file);
        EXPECT_EQ(scan.fault, "");
        EXPECT_EQ(scan.width, static_cast<std::uint64_t>(c.width));
        if (c.end != 0) {
            EXPECT_EQ(scan.end, c.end);
        } else {
            // 64 × 48 pixels of 3 samples: 4 bytes a sample, beside 1 MiB.
            EXPECT_GE(scan.end, jpeg.size() - 2);
            EXPECT_LE(scan.end, jpeg.size() + vx::detail::kPictureHeaderAllowance + 4 * 3 * 64 * 48);
        }
    }
    const fs::path garbage = dir.path / "garbage.tif";
    write_bytes(garbage, "not a picture at all");
    fs::resize_file(garbage, vx::PICTURE_MAX_BYTES);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = std::uint64_t{16} << 20;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
            std::string drawn;
            for (const Case& c : cases) {
                State state;
                VizFrame frame = voxel_frame(c.path.string(), false, dir.path);
                try {
                    const auto result = vx::process_voxel(frame, state, nullptr, "vtk");
                    auto* actor = vtkImageActor::SafeDownCast(
                        std::get<vexo::builder::construction::VtkMarkResult>(result.object).actor);
                    actor->Update();
                    drawn += std::to_string(actor->GetInput()->GetDimensions()[0]) + " ";
                } catch (const vexo::Error& e) {
                    drawn += std::string(e.what()) + " ";
                }
            }
            // A file of no header its scan knows: its reader refuses it
            // from a copy of its start only.
            State state;
            VizFrame frame = voxel_frame(garbage.string(), false, dir.path);
            try {
                (void)vx::process_voxel(frame, state, nullptr, "vtk");
            } catch (const vexo::Error& e) {
                drawn += std::string(e.what()).substr(0, 31) + "|";
            }
            std::fputs(drawn.c_str(), stderr);
            std::_Exit(0);
        },
        // The JPEG file cut before its end is refused by its decoder, as
        // any JPEG file without its end is, after a copy of the frame only.
        ::testing::ExitedWithCode(0),
        "5 5 4 VTK could not read the picture '[^']*/unended\\.jpg'\\. The file may be missing or corrupt "
        "\\(Premature end of JPEG file\\)\\. VTK could not read the picture \\|$");
}

// A BMP file whose rows lie past its headers and palette, or a TIFF page
// whose strips hold more than its pixels can need, is refused before
// anything is copied, naming the file and the sizes.
TEST(ImageMarks, PicturesWhoseDataOutgrowsTheirHeaderAreRefused) {
    TempFolder dir("pictures-outgrown");
    const auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    // A 24-bit BMP of 2 × 2 pixels whose rows start at byte 400000000.
    const std::string far_bmp = "BM" + le32(66) + le32(0) + le32(400000000) + le32(40) + le32(2) + le32(2) +
                                std::string("\x01\x00\x18\x00", 4) + le32(0) + le32(16) + le32(2835) +
                                le32(2835) + le32(0) + le32(0) + std::string(16, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // after "The picture '<path>' is <size> bytes, and "
    };
    const Case cases[] = {
        {"far.bmp", far_bmp, "its pixel data starts at byte 400000000, past the 1049654 bytes its headers and palette can take."},
        {"strip.tif", tiff_bytes(4, 3, 400000000),
         "its page 1 declares 4 × 3 pixels (12 bytes) but 400000000 bytes of image data, more than the 1048600 "
         "bytes such a page can need."},
    };
    for (const Case& c : cases) {
        const fs::path path = dir.path / c.name;
        write_bytes(path, c.bytes);
        fs::resize_file(path, 400000100);
        State state;
        VizFrame frame = voxel_frame(path.string(), false, dir.path);
        EXPECT_EQ(error_of([&] { (void)vx::process_voxel(frame, state, nullptr, "vtk"); }),
                  "The picture '" + path.string() + "' is 400000100 bytes, and " + c.message)
            << c.name;
    }
}

// A TIFF file of `pages` pages of one pixel, each naming the same `pieces`
// strips (one byte each) and stating the strips' byte counts `repeats`
// times: the directories the scan must read each tag of once, and the
// work of all pages together bounded.
std::string tiff_of_pieces(std::uint32_t pages, std::uint32_t pieces, std::uint32_t repeats) {
    const auto le16 = [](std::uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    const auto le32 = [&](std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        return le16(tag) + le16(type) + le32(count) + (type == 3 ? le16(value) + le16(0) : le32(value));
    };
    const std::uint32_t counts_at = 8;
    const std::uint32_t starts_at = counts_at + 4 * pieces;
    const std::uint32_t first_dir = starts_at + 4 * pieces;
    const std::uint32_t entries = 4 + repeats;
    const std::uint32_t dir_size = 2 + 12 * entries + 4;
    std::string out = "II" + le16(42) + le32(first_dir);
    for (std::uint32_t i = 0; i < pieces; ++i) out += le32(1);
    for (std::uint32_t i = 0; i < pieces; ++i) out += le32(first_dir);
    for (std::uint32_t p = 0; p < pages; ++p) {
        out += le16(entries) + entry(256, 3, 1, 1) + entry(257, 3, 1, 1) + entry(258, 3, 1, 8) +
               entry(273, 4, pieces, starts_at);
        for (std::uint32_t r = 0; r < repeats; ++r) out += entry(279, 4, pieces, counts_at);
        out += le32(p + 1 < pages ? first_dir + (p + 1) * dir_size : 0);
    }
    return out;
}

// A TIFF header's scan reads each tag of a page once and stops past a
// bound on the entries and pieces it reads over all pages, naming the file.
TEST(ImageMarks, TiffHeaderScansAreBoundedInWork) {
    TempFolder dir("pictures-tiff-work");
    const auto scan_of = [&](const std::string& name, const std::string& bytes) {
        const fs::path path = dir.path / name;
        write_bytes(path, bytes);
        vx::detail::OpenedFile file;
        file.fd = loomwright::FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        file.shown = path.string();
        file.size = fs::file_size(path);
        file.regular = true;
        return vx::detail::scan_tiff(file);
    };
    // One page stating its 65536 strips' sizes 64 times: read once (the
    // strips hold 64 KiB, well within what a page may hold).
    const auto repeated = scan_of("repeated.tif", tiff_of_pieces(1, 65536, 64));
    EXPECT_EQ(repeated.fault, "");
    EXPECT_EQ(repeated.width, 1u);
    EXPECT_LE(repeated.work, 68u + 65536u);
    // 200 pages of 65536 strips each: 13 million pieces, past the bound.
    const auto chain = scan_of("chain.tif", tiff_of_pieces(200, 65536, 1));
    EXPECT_EQ(chain.fault, "its directories name more than 8388608 tags and pieces of image data together, more "
                           "than a picture the scan reads may have");
    EXPECT_LE(chain.work, vx::detail::kTiffMaxScan + 65536 + 5);
    // The mark names the file.
    const fs::path path = dir.path / "chain.tif";
    State state;
    VizFrame frame = voxel_frame(path.string(), false, dir.path);
    EXPECT_EQ(error_of([&] { (void)vx::process_voxel(frame, state, nullptr, "vtk"); }),
              "The picture '" + path.string() + "' is " + std::to_string(fs::file_size(path)) + " bytes, and " +
                  chain.fault + ".");
}

// A PNG file of the given chunks, each with its length and checksum.
std::string png_bytes(const std::vector<std::pair<std::string, std::string>>& chunks) {
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string out = "\x89PNG\r\n\x1a\n";
    for (const auto& [type, body] : chunks) {
        const std::string named = type + body;
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(named.data()), static_cast<uInt>(named.size()));
        out += be32(static_cast<std::uint32_t>(body.size())) + named + be32(static_cast<std::uint32_t>(crc));
    }
    return out;
}

std::string header(std::uint32_t width, std::uint32_t height, int colour_type, int interlace) {
    std::string body(13, '\0');
    for (int i = 0; i < 4; ++i) {
        body[i] = static_cast<char>(width >> (24 - 8 * i));
        body[4 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    body[8] = 8;
    body[9] = static_cast<char>(colour_type);
    body[12] = static_cast<char>(interlace);
    return body;
}

std::string deflated(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

// The pictures of one build may take PICTURES_MAX_DECODED_BYTES together
// once decoded, as their headers declare them: a small file of many
// 16-bit pixels is refused before its decoder runs, and so is the picture
// that takes the build's pictures past the bound, by name; a picture drawn
// again is charged again (its drawing holds a copy). (The large headers here head no image data: the
// decoder never gets to them.)
TEST(ImageMarks, PicturesAreBoundedByWhatTheyDecodeTo) {
    TempFolder dir("pictures-decoded");
    const std::string end;
    const auto png = [&](const std::string& name, std::uint32_t width, std::uint32_t height, int colour,
                         int depth, const std::string& data) {
        std::string head = header(width, height, colour);
        head[8] = static_cast<char>(depth);
        const fs::path path = dir.path / name;
        write_bytes(path, png_bytes({{"IHDR", head}, {"IDAT", deflated(data)}, {"IEND", end}}));
        return path;
    };
    const std::string grey = std::string(1, '\0') + "\x10\x10" + std::string(1, '\0') + "\x20\x20";
    const auto draw = [&](State& state, const fs::path& path) {
        VizFrame frame = voxel_frame(path.string(), false, dir.path);
        return error_of([&] { (void)vx::process_voxel(frame, state, nullptr, "vtk"); });
    };
    // 10000 × 10000 16-bit colour pixels with an alpha channel: 800 MB.
    {
        State state;
        const fs::path big = png("rgba16.png", 10000, 10000, 6, 16, "x");
        EXPECT_EQ(draw(state, big), "The picture '" + big.string() +
                                        "' decodes to 800000000 bytes (10000 × 10000 pixels of 8 bytes), more than "
                                        "the 268435456 bytes the pictures of one build may decode to together. Draw "
                                        "fewer pictures, or smaller ones (fewer pixels, 8-bit samples).");
    }
    // Together: 8000 × 8000 16-bit grey (a grey picture may gain an alpha
    // channel: 4 bytes a pixel), a small picture, 2000 × 2000 8-bit grey,
    // then one of 1500 × 1500 that passes the bound.
    State state;
    const fs::path first = png("first.png", 8000, 8000, 0, 16, "x");
    const fs::path small = png("small.png", 2, 2, 0, 8, grey);
    const fs::path third = png("third.png", 2000, 2000, 0, 8, "x");
    const fs::path last = png("last.png", 1500, 1500, 0, 8, "x");
    EXPECT_THAT(draw(state, first), ::testing::HasSubstr("VTK could not read the picture"));
    EXPECT_EQ(draw(state, small), "(no error)");
    EXPECT_EQ(draw(state, small), "(no error)");  // drawn again: its drawing's copy is charged
    EXPECT_THAT(draw(state, third), ::testing::HasSubstr("VTK could not read the picture"));
    EXPECT_EQ(draw(state, last), "The picture '" + last.string() +
                                     "' decodes to 4500000 bytes (1500 × 1500 pixels of 2 bytes), beside the "
                                     "264000016 bytes of the other pictures of this build, more than the 268435456 "
                                     "bytes the pictures of one build may decode to together. Draw fewer pictures, "
                                     "or smaller ones (fewer pixels, 8-bit samples).");
    // Another build starts with nothing drawn.
    State other;
    EXPECT_EQ(draw(other, small), "(no error)");
}

// The volumes of one build may take volumes_decoded_bound() together
// once decoded: a MetaImage volume is charged as its header declares it
// and a DICOM series as its slices' pixel data, before either is
// allocated; the volume that takes the build past the bound is refused by
// name, with its bytes and those of the others; a volume drawn again is
// charged the renderer's copy, and another build starts with nothing
// charged.
TEST(VolumeMarks, TheVolumesOfABuildAreBoundedTogether) {
    TempFolder dir("volumes-decoded");
    const fs::path series =
        fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "dicom" / "data" / "series";
    fs::copy(series, dir.path / "series");
    const fs::path small = write_mhd(dir.path, "small", {8, 8, 4}, std::vector<std::uint8_t>(256, 7));
    const auto draw = [&](State& state, const fs::path& path) {
        VizFrame frame = voxel_frame(path.string(), true, dir.path.string());
        return error_of([&] { (void)vx::process_voxel(frame, state, nullptr, "vtk"); });
    };
    const std::uint64_t limit = vx::volumes_decoded_bound();
    const std::string bound = std::to_string(limit);
    const std::string way_out =
        " (a quarter of this machine's memory, at most 2147483648 bytes) the volumes of one build may take "
        "together, each once decoded and once for each mark that draws it. Draw fewer volume marks, or smaller "
        "volumes (fewer voxels, smaller samples).";

    // The DICOM series alone: its slices' pixel data, read and drawn once.
    const std::uint64_t series_bytes = 8u * 32u * 32u * 2u;
    {
        State state;
        EXPECT_EQ(draw(state, dir.path / "series"), "(no error)");
        EXPECT_EQ(vx::_decoded_volume_bytes(state), 2 * series_bytes);
    }

    // Beside a build that has charged all but 800 bytes: the small volume
    // fits (read and drawn, then drawn again), and a third drawing of it
    // does not, nor does the series.
    State state;
    vx::_charge_decoded_volume(state, "/elsewhere/big.mhd", limit - 800);
    EXPECT_EQ(draw(state, small), "(no error)");
    EXPECT_EQ(draw(state, small), "(no error)");
    const std::uint64_t others = limit - 800 + 3 * 256;
    EXPECT_EQ(vx::_decoded_volume_bytes(state), others);
    EXPECT_EQ(draw(state, small), "The volume '" + small.string() +
                                      "' takes 256 bytes more to be drawn by one more mark (the renderer's copy of "
                                      "it), beside the " + std::to_string(others) +
                                      " bytes of the other volumes of this build, more than the " + bound + " bytes" +
                                      way_out);
    EXPECT_EQ(draw(state, dir.path / "series"),
              "The volume '" + (dir.path / "series").string() + "' decodes to " + std::to_string(series_bytes) +
                  " bytes, beside the " + std::to_string(others) +
                  " bytes of the other volumes of this build, more than the " + bound + " bytes" + way_out);
    EXPECT_EQ(vx::_decoded_volume_bytes(state), others);  // nothing charged for the refused ones

    // A header that declares more than the bound on its own is refused
    // before anything is allocated or inflated: 2049 × 2048 × 1024 bytes
    // of compressed data that could hold them.
    const fs::path huge = dir.path / "huge.mhd";
    std::ofstream(huge) << "ObjectType = Image\nNDims = 3\nDimSize = 2049 2048 1024\nElementType = MET_UCHAR\n"
                           "CompressedData = True\nElementDataFile = huge.zraw\n";
    {
        std::ofstream zraw(dir.path / "huge.zraw", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 5; ++i) zraw << block;
    }
    State fresh;
    const std::uint64_t huge_bytes = std::uint64_t{2049} * 2048 * 1024;
    EXPECT_EQ(draw(fresh, huge), "The volume '" + huge.string() + "' decodes to " + std::to_string(huge_bytes) +
                                     " bytes, more than the " + bound + " bytes" + way_out);
    EXPECT_EQ(vx::_decoded_volume_bytes(fresh), 0u);
}

// A build decodes a picture once, by the identity of its file: marks that
// draw it again, by its path or another (a hard link), share one image,
// each charged what it decodes to (its drawing holds a copy); a new file
// put in its place under the same path is decoded again, and another build
// decodes anew.
TEST(ImageMarks, APictureIsDecodedOncePerBuildAndEveryDecodeIsCharged) {
    TempFolder dir("picture-once");
    const fs::path shot = write_png(dir.path, "shot.png");
    fs::create_hard_link(shot, dir.path / "same.png");
    const auto draw = [&](State& state, const fs::path& path) {
        VizFrame frame = voxel_frame(path.string(), false, dir.path);
        const auto result = vx::process_voxel(frame, state, nullptr, "vtk");
        auto* actor = vtkImageActor::SafeDownCast(std::get<vexo::builder::construction::VtkMarkResult>(result.object).actor);
        return vtkSmartPointer<vtkImageData>(actor->GetInput());
    };
    State state;
    const vtkSmartPointer<vtkImageData> first = draw(state, shot);
    ASSERT_NE(first, nullptr);
    const std::uint64_t one = vx::_decoded_picture_bytes(state);
    EXPECT_GT(one, 0u);
    for (const fs::path& path : {shot, dir.path / "same.png", shot, dir.path / "." / "shot.png"}) {
        EXPECT_EQ(draw(state, path), first) << path;
    }
    EXPECT_EQ(vx::_decoded_picture_bytes(state), 5 * one);

    // A new file in the picture's place: decoded, and charged, again.
    const fs::path other = write_png(dir.path, "other.png");
    fs::rename(other, shot);
    const vtkSmartPointer<vtkImageData> second = draw(state, shot);
    EXPECT_NE(second, first);
    EXPECT_EQ(draw(state, shot), second);
    EXPECT_EQ(draw(state, dir.path / "same.png"), first);  // the link still leads to the first file
    EXPECT_EQ(vx::_decoded_picture_bytes(state), 8 * one);

    State other_build;
    EXPECT_NE(draw(other_build, dir.path / "same.png"), first);
    EXPECT_EQ(vx::_decoded_picture_bytes(other_build), one);
}

// The volumes of a build are read once each, by the identity of their
// files: marks that go back and forth between two files (a, b, a, b, and a
// through a hard link) read each once and share what was read; every read
// is charged what it decodes to and every mark as much again (the
// renderer's copy), a new file in a's place is read again, and the bound
// is a quarter of this machine's memory, at most 2 GiB.
TEST(VolumeMarks, MarksThatShareVolumesReadEachOnceAndEveryReadIsCharged) {
    TempFolder dir("volumes-shared");
    const fs::path a = write_mhd(dir.path, "a", {8, 8, 4}, std::vector<std::uint8_t>(256, 7));
    const fs::path b = write_mhd(dir.path, "b", {4, 4, 4}, std::vector<std::uint8_t>(64, 9));
    fs::create_hard_link(a, dir.path / "a-again.mhd");
    const auto draw = [&](State& state, const fs::path& path) {
        VizFrame frame = voxel_frame(path.string(), true, dir.path.string());
        const auto result = vx::process_voxel(frame, state, nullptr, "vtk");
        return vtkSmartPointer<vtkImageData>(
            std::get<vexo::builder::construction::VtkMarkResult>(result.object).image_data);
    };
    State state;
    const auto first_a = draw(state, a);
    const auto first_b = draw(state, b);
    EXPECT_NE(first_a, first_b);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(draw(state, a), first_a);
        EXPECT_EQ(draw(state, b), first_b);
    }
    EXPECT_EQ(draw(state, dir.path / "a-again.mhd"), first_a);
    // One read of each, a drawn by five marks and b by four.
    EXPECT_EQ(vx::_decoded_volume_bytes(state), 256u * (1 + 5) + 64u * (1 + 4));

    // A new header in a's place is a new file: read again, and charged.
    fs::copy_file(a, dir.path / "a-new.mhd");
    fs::rename(dir.path / "a-new.mhd", a);
    const auto second_a = draw(state, a);
    EXPECT_NE(second_a, first_a);
    EXPECT_EQ(vx::_decoded_volume_bytes(state), 256u * (2 + 6) + 64u * (1 + 4));

    // The bound: a quarter of the machine's memory, at most 2 GiB.
    const std::uint64_t memory =
        static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
    EXPECT_EQ(vx::volumes_decoded_bound(), std::min<std::uint64_t>(memory / 4, std::uint64_t{2} << 30));
}

TEST(ImageMarks, PngFilesLibpngWouldFailOnAreRefusedBeforeVtkReadsThem) {
    TempFolder dir("png-faults");
    // Two grey rows of two pixels, each behind filter byte 0; the interlaced
    // 3 x 3 image has rows of 1, 1, 2, 1, 1 and 3 pixels (passes 1, 4, 5, 6, 6, 7).
    const std::string grey = std::string(1, '\0') + "\x10\x10" + std::string(1, '\0') + "\x20\x20";
    const std::string adam7 = std::string("\0\x01\0\x02\0\x03\x04\0\x05\0\x06\0\x07\x08\x09", 15);
    const std::string end;
    struct Case {
        const char* name;
        std::string bytes;
        std::string fault;
    };
    std::string bad_crc = png_bytes({{"IHDR", header(2, 2, 0)}, {"IDAT", deflated(grey)}, {"IEND", end}});
    bad_crc[8 + 8 + 13] ^= 0x01;  // the header's checksum
    std::string cut = png_bytes({{"IHDR", header(2, 2, 0)}, {"IDAT", deflated(grey)}, {"IEND", end}});
    cut.resize(40);
    const Case cases[] = {
        {"good", png_bytes({{"IHDR", header(2, 2, 0)}, {"IDAT", deflated(grey)}, {"IEND", end}}), ""},
        {"interlaced", png_bytes({{"IHDR", header(3, 3, 0, 1)}, {"IDAT", deflated(adam7)}, {"IEND", end}}), ""},
        {"ancillary", png_bytes({{"IHDR", header(2, 2, 0)}, {"tEXt", "a\0b"}, {"IDAT", deflated(grey)},
                                 {"IEND", end}}), ""},
        {"signature", "\x89PNG\r\n\x1a", "the file is not a PNG file"},
        {"name", png_bytes({{"IH1R", header(2, 2, 0)}}), "a chunk has an invalid name"},
        {"crc", bad_crc, "the checksum of chunk IHDR is wrong"},
        {"cut", cut, "the file ends inside a chunk"},
        {"first", png_bytes({{"IEND", end}}), "the header chunk IHDR is not the first chunk"},
        {"width", png_bytes({{"IHDR", header(0, 2, 0)}, {"IEND", end}}),
         "the header chunk IHDR holds values PNG does not allow"},
        {"huge", png_bytes({{"IHDR", header(2, 1'000'001, 0)}, {"IEND", end}}),
         "the header chunk IHDR holds values PNG does not allow"},
        {"colour", png_bytes({{"IHDR", header(2, 2, 5)}, {"IEND", end}}),
         "the header chunk IHDR holds values PNG does not allow"},
        {"palette", png_bytes({{"IHDR", header(2, 2, 3)}, {"IDAT", deflated(grey)}, {"IEND", end}}),
         "the palette chunk PLTE is missing before the image data"},
        {"critical", png_bytes({{"IHDR", header(2, 2, 0)}, {"ABCD", "x"}, {"IDAT", deflated(grey)}, {"IEND", end}}),
         "the file has an unknown critical chunk ABCD"},
        {"nodata", png_bytes({{"IHDR", header(2, 2, 0)}, {"IEND", end}}), "the file has no image data"},
        {"stream", png_bytes({{"IHDR", header(2, 2, 0)}, {"IDAT", "garbage data"}, {"IEND", end}}),
         "the image data is not a valid compressed stream"},
        {"short", png_bytes({{"IHDR", header(2, 2, 0)}, {"IDAT", deflated(grey.substr(0, 4))}, {"IEND", end}}),
         "the image data ends before the last row"},
        {"filter", png_bytes({{"IHDR", header(2, 2, 0)}, {"IDAT", deflated("\x07" + grey.substr(1))}, {"IEND", end}}),
         "a row of the image data has an unknown filter"},
    };
    State state;
    for (const Case& c : cases) {
        const fs::path path = dir.path / (std::string(c.name) + ".png");
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_EQ(vx::_png_fault(path.string()), c.fault) << c.name;
        VizFrame frame = voxel_frame(path.string(), false, dir.path);
        if (c.fault.empty()) {
            // What passes the check is read by VTK.
            EXPECT_NO_THROW((void)vx::process_voxel(frame, state, nullptr, "vtk")) << c.name;
        } else {
            EXPECT_EQ(error_of([&] { (void)vx::process_voxel(frame, state, nullptr, "vtk"); }),
                      "VTK could not read the picture '" + path.string() + "'. The file may be missing or corrupt (" +
                          c.fault + ").");
        }
    }
    EXPECT_EQ(vx::_png_fault((dir.path / "missing.png").string()), "the file cannot be opened");
}

}  // namespace
