// The volume-mark entry: volume or picture, description, insights, panel,
// and the driver's journal for failed volume marks.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <vtkImageActor.h>

#include "volume_frames.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/channel.hpp"

// Checks the volume mark from the single functions up to the driver. The first tests call the
// decision, description, insight and panel functions on small frames; the later ones pass lists of
// frames to frames_to_figures, which builds each mark, turns a failure into a journal error and
// carries on with the next. A mark's volumetric setting decides between volume and picture, and
// the path decides when it is unset. This entry point is declared by hand with C linkage, so its
// name stays unmangled.
extern "C" const vexo::builder::construction::MarkModule* vexo_voxel_mark_module();

namespace {

using namespace volume_frames;

TEST(VolumeDecision, TheMarkDecidesElseThePathSuffix) {
    struct Case {
        Json volumetric;
        std::string path;
        bool volume;
    };
    // An explicit true or false beats the suffix, even against it: a.png becomes a volume and
    // head.mhd a picture. With null the suffix decides, whatever its case.
    const Case cases[] = {
        {true, "a.png", true},      {false, "head.mhd", false}, {nullptr, "a.png", false},  // unset decides nothing
        {nullptr, "A.PNG", false},  {nullptr, "head.mhd", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vx::_is_volumetric(voxel_frame(c.path, c.volumetric)), c.volume) << c.path;
    }
    // Without a mark, by the path alone.
    const std::pair<std::string, bool> paths[] = {{"a.PNG", false},    {"b.Tiff", false}, {"c.gif", false},
                                                  {"head.mhd", true},  {"x.dcm", true},   {"slices/", true},
                                                  {"", true},          {"a.png.zip", true}, {"a.txt.png", false}};
    // Only the last suffix counts: a.png.zip is a volume and a.txt.png a picture. Whatever is not
    // a known picture suffix falls to the volume side, including a folder and an empty path.
    for (const auto& [path, volume] : paths) {
        // Built directly instead of through voxel_frame, which would attach a mark.
        VizFrame frame;
        frame.frameFilePath = path;
        EXPECT_EQ(vx::_is_volumetric(frame), volume) << path;
    }
}

TEST(VolumeDescription, NameFollowsTheMark) {
    EXPECT_EQ(vx::describe_mark(voxel_frame("a.png", true), "vtk").display_name, "Volume rendering");
    // Unset, the name follows the path, as the build does.
    EXPECT_EQ(vx::describe_mark(voxel_frame("a.png"), "vtk").display_name, "Image");
    EXPECT_EQ(vx::describe_mark(voxel_frame("head.mhd"), "vtk").display_name, "Volume rendering");
    const auto image = vx::describe_mark(voxel_frame("a.mhd", false), "vtk");
    EXPECT_EQ(image.display_name, "Image");
    EXPECT_TRUE(image.extras.empty());
    // Describing needs a mark and throws without one, whereas _is_volumetric accepts such a frame
    // and goes by its path.
    EXPECT_THROW((void)vx::describe_mark(VizFrame{}, "vtk"), vexo::AttributeError);
}

TEST(VolumeInsights, IntensityStatisticsOfTheFiniteColours) {
    const double nan = std::nan("");
    const double inf = INFINITY;
    struct Case {
        std::vector<double> values;
        Json expected;
    };
    // Values that are not finite are dropped first, and fewer than two left give an empty list.
    // The deviation divides by n - 1 and is rounded to four places: for 1, 2, 3, 4 the squares sum
    // to 5, and sqrt(5 / 3) = 1.291. For 2 and 4 it is sqrt(2 / 1) = 1.4142.
    const Case cases[] = {
        {{}, Json::array()},
        {{5}, Json::array()},
        {{nan, 3, inf}, Json::array()},
        {{1, 2, 3, 4},
         Json::parse(R"([{"type": "intensity_stats", "mean": 2.5, "std": 1.291, "min": 1.0, "max": 4.0}])")},
        {{2, nan, inf, 4},
         Json::parse(R"([{"type": "intensity_stats", "mean": 3.0, "std": 1.4142, "min": 2.0, "max": 4.0}])")},
        {{6, 6}, Json::parse(R"([{"type": "intensity_stats", "mean": 6.0, "std": 0.0, "min": 6.0, "max": 6.0}])")},
    };
    for (const Case& c : cases) {
        VizFrame frame = voxel_frame("v.mhd");
        frame.color = vexo::Column::float64(c.values);
        EXPECT_EQ(vx::compute_insights(frame, nullptr, nullptr), c.expected) << c.values.size();
    }
    VizFrame labels = voxel_frame("v.mhd");
    // A column of text is an error, not an empty result: the caller gets a ValueError.
    labels.color = vexo::Column::infer({Json("bone"), Json("air")});
    EXPECT_THROW((void)vx::compute_insights(labels, nullptr, nullptr), vexo::ValueError);
}

// ------------------------------------------------------------ panel

const Json& child(const Json& panel, std::size_t group, std::size_t index) {
    // Returns a reference into panel, so the panel must outlive it. Json's const operator[] does
    // not check its index, so a test should know the panel's size before it reaches in.
    return panel[group]["children"][index];
}

TEST(VolumePanel, DescribesTheVolumeControls) {
    State state;
    const Json panel = vx::voxel_widget_descriptors(state, voxel_frame("head.mhd"));
    // An ASSERT, because the lines below index the groups up to 4.
    ASSERT_EQ(panel.size(), 5u);
    const Json note = {{"type", "info"}, {"title", "VolumeRenderingNoteTitle"}, {"text", "VolumeRenderingNote"}};
    EXPECT_EQ(panel[0], note);
    EXPECT_EQ(panel[1]["key"], "voxel.showMPR");
    EXPECT_EQ(panel[2]["expanded"], false);
    EXPECT_EQ(panel[3]["visible_when"],
              Json::parse(R"({"key": "voxel.BlendMode", "op": "===", "value": "Composite"})"));
    // The clipping module supplies the last group, and the panel passes it on unchanged.
    EXPECT_EQ(panel[4], vexo::builder::clipping::clipping_widget_descriptors());

    const Json& blend = child(panel, 2, 0);
    ASSERT_EQ(blend["items"].size(), 5u);
    EXPECT_EQ(blend["items"][4], Json::parse(R"({"title": "Isosurface", "value": "Isosurface"})"));
    EXPECT_EQ(child(panel, 2, 1)["visible_when"]["value"], "Isosurface");
    const Json& palettes = child(panel, 2, 2)["items"];
    // The raw string needs the delimiter j because its text contains a parenthesis followed by a
    // quote, which would end a plain raw string early.
    EXPECT_EQ(palettes[0], Json::parse(R"j({"title": "Current (AI)", "value": "current"})j"));
    // Titles follow from the values: underscores become spaces and each word keeps only its first
    // capital, so VIRIDIS_STD reads Viridis Std and MRI_PRESET_1 reads Mri Preset 1.
    EXPECT_EQ(palettes[3], Json::parse(R"({"title": "Viridis Std", "value": "VIRIDIS_STD"})"));
    EXPECT_EQ(palettes[4], Json::parse(R"({"title": "Mri Preset 1", "value": "MRI_PRESET_1"})"));
    EXPECT_EQ(palettes[25]["value"], "THEME_AUTO_SEQUENTIAL");
    std::set<std::string> values;
    // insert reports false in second for a value already present, so this fails if two palettes
    // share a value.
    for (const Json& item : palettes) EXPECT_TRUE(values.insert(item["value"].get<std::string>()).second);
    EXPECT_EQ(child(panel, 2, 2)["default"], "current");
    EXPECT_EQ(child(panel, 2, 3)["default"], false);
    EXPECT_EQ(child(panel, 2, 4)["default"], 1.0);
    // The slider's only tick marks its default. The next test shows the tick moving along with the
    // mark's own window.
    EXPECT_EQ(child(panel, 2, 4)["ticks"], Json::array({1.0}));
    EXPECT_EQ(child(panel, 2, 5)["default"], 0.5);
    const Json sparkline = {{"type", "sparkline"},
                            {"key", "window_opacity_values"},
                            {"gradient_key", "window_color_values"},
                            {"height", 120}};
    EXPECT_EQ(child(panel, 2, 6), sparkline);
    EXPECT_EQ(child(panel, 3, 0)["ticks"], Json::array({1, 2, 3}));
    EXPECT_EQ(child(panel, 3, 3)["min"], -1);

    // A picture has no panel; the state has no say.
    EXPECT_EQ(vx::voxel_widget_descriptors(state, voxel_frame("a.png", false)), Json::array());
    // The descriptors are the same whatever the State holds. They carry keys and conditions such
    // as visible_when, not the current values.
    State other;
    other.set("voxel.BlendMode", "Additive");
    EXPECT_EQ(vx::voxel_widget_descriptors(other, voxel_frame("head.mhd")), panel);
}

TEST(VolumePanel, DefaultsFollowTheMarkAndItsPalette) {
    VizFrame frame = voxel_frame("head.mhd");
    auto palette = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 4, .name = vexo::models::ColorPaletteName::VIRIDIS_STD, .flipped = true}));
    auto channel = std::make_shared<vexo::models::ColorChannel>(vexo::models::ColorChannel({.id = 7}));
    // The chain the panel follows for its palette default, wired by hand here: from the mark to
    // its resolved "color" channel, and from there to the palette.
    channel->_palette_ref = palette;
    vexo::models::Voxel::Init init{.id = 1, .name = "v", .windowWidth = 2, .windowLevel = 0.7};
    auto mark = std::make_shared<vexo::models::Voxel>(vexo::models::Voxel(init));
    mark->_resolved_channels["color"] = channel;
    frame.mark = mark;
    const Json panel = vx::voxel_widget_descriptors(State{}, frame);
    // With a palette on the mark, its name and flipped flag replace the defaults "current" and
    // false seen in the previous test.
    EXPECT_EQ(child(panel, 2, 2)["default"], "VIRIDIS_STD");
    EXPECT_EQ(child(panel, 2, 3)["default"], true);
    EXPECT_EQ(child(panel, 2, 4)["default"], 2);
    // The width was given as the integer 2 and must not turn into 2.0 on the way. The equality
    // above cannot tell the two apart.
    EXPECT_TRUE(child(panel, 2, 4)["default"].is_number_integer());
    EXPECT_EQ(child(panel, 2, 5)["ticks"], Json::array({0.7}));
}

TEST(VolumeModule, TheCEntryGivesTheVolumeModule) {
    const auto* module = vexo_voxel_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "Voxel");
    EXPECT_EQ(module->backends, (std::vector<std::string>{"vtk"}));
    // Called with a State and no frame, the module still returns the five groups of a volume's
    // panel.
    EXPECT_EQ(module->widgets(State{}).size(), 5u);
}

// ------------------------------------------------------------ driver

TEST(VolumeBuild, FailedVolumeMarksAreNamedInTheJournal) {
    TempFolder outside("journal-outside");
    TempFolder workspace("journal-workspace");
    // This file is itself a valid volume. It fails only because it lies outside the workspace
    // folder given to its frame.
    const fs::path foreign = ramp_volume(outside.path, "foreign");
    const fs::path good = ramp_volume(workspace.path, "good");
    vexo::builder::FrameList frames;
    // a.gif is never written: the picture reader refuses the format before a missing file could
    // matter. Each frame is a copy from the list, so moving it below is harmless.
    for (VizFrame frame : {voxel_frame((workspace.path / "a.gif").string(), false, workspace.path),
                           voxel_frame(foreign.string(), nullptr, workspace.path),
                           voxel_frame(good.string(), nullptr, workspace.path)}) {
        frames.push_back(std::make_shared<VizFrame>(std::move(frame)));
    }
    // A table of the test's own leads the driver to the module linked into this program, so no
    // library has to be loaded.
    const vexo::builder::MarkTable table = {
        {"Voxel", "voxel", []() -> const vexo::builder::construction::MarkModule& { return vx::voxel_module(); }}};
    State state;
    const auto lists = vexo::builder::frames_to_figures(frames, state, nullptr, &table);
    // An ASSERT, since element 0 is read below. A failed mark leaves no empty slot among the
    // objects.
    ASSERT_EQ(lists.vizObjects.size(), 1u);  // the good volume only
    EXPECT_NE(lists.scalar_bars[0], nullptr);  // over the volume's colours
    EXPECT_NE(lists.axes[0], nullptr);
    const Json errors = state.get("scenejournal")["errors"];
    // One error for each failed mark, in the order of the frames. Each joins the cause with the
    // mark's name and id.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Building the mark of type 'Voxel' failed: Unsupported image format: " +
                             (workspace.path / "a.gif").string() + " \u2014 the mark was skipped: Voxel 'v' (id 1).");
    // The message gives the file's path as it was passed but the workspace folder in canonical
    // form, so the expected text needs fs::canonical for the folder only.
    EXPECT_EQ(errors[1], "Building the mark of type 'Voxel' failed: The file '" + foreign.string() +
                             "' lies outside the workspace folder '" + fs::canonical(workspace.path).string() +
                             "' and is not read. \u2014 the mark was skipped: Voxel 'v' (id 1).");
    // The a.gif mark comes first in the list and would be described as an Image, so this entry
    // shows that its failed build left no frame entry at the front.
    EXPECT_EQ(state.get("scenejournal")["frames"][0]["display_name"], "Volume rendering");
}

TEST(VolumeBuild, CorruptFilesAreNamedInTheJournalAndTheOtherMarksBuilt) {
    TempFolder workspace("journal-corrupt");
    // NDims is no number, so the header cannot be parsed and no companion file comes into play.
    std::ofstream(workspace.path / "corrupt.mhd") << "ObjectType = Image\nNDims = three\n\x01\x02";
    // The signature is correct, so the file passes as a PNG at first. The text after it is then
    // read as a chunk length far beyond the end of the file, which gives the detail in parentheses
    // expected below.
    std::ofstream(workspace.path / "corrupt.png") << "\x89PNG\r\n\x1a\nnot a picture";
    // The right two-byte mark, followed by 60 bytes that make no valid header. Unlike the PNG, its
    // message carries no further detail.
    std::ofstream(workspace.path / "corrupt.bmp") << "BM" << std::string(60, '\xff');
    const std::string corrupt_volume = (workspace.path / "corrupt.mhd").string();
    const std::string corrupt_picture = (workspace.path / "corrupt.png").string();
    const std::string corrupt_bitmap = (workspace.path / "corrupt.bmp").string();
    // A DICOM series whose fourth slice is cut short in its pixel data.
    fs::copy(fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "dicom" / "data" / "series",
             workspace.path / "series");
    const fs::path cut_slice = workspace.path / "series" / "slice03.dcm";
    // Taking 1000 bytes off the end leaves 2048 - 1000 = 1048 bytes of pixel data, the number in
    // the last error. The series was copied first, so the example's own files stay whole.
    fs::resize_file(cut_slice, fs::file_size(cut_slice) - 1000);
    const fs::path good = ramp_volume(workspace.path, "good");
    const fs::path picture = write_png(workspace.path, "shot.png");
    vexo::builder::FrameList frames;
    // The order matters: the errors and the built objects are both checked by position. Good marks
    // stand between the bad ones to show that a failure does not stop those after it.
    for (VizFrame frame : {voxel_frame(corrupt_volume, nullptr, workspace.path),
                           voxel_frame(good.string(), nullptr, workspace.path),
                           voxel_frame(corrupt_picture, false, workspace.path),
                           voxel_frame(corrupt_bitmap, false, workspace.path),
                           voxel_frame(picture.string(), false, workspace.path),
                           voxel_frame((workspace.path / "series").string(), nullptr, workspace.path)}) {
        frames.push_back(std::make_shared<VizFrame>(std::move(frame)));
    }
    const vexo::builder::MarkTable table = {
        {"Voxel", "voxel", []() -> const vexo::builder::construction::MarkModule& { return vx::voxel_module(); }}};
    State state;
    const auto lists = vexo::builder::frames_to_figures(frames, state, nullptr, &table);
    ASSERT_EQ(lists.vizObjects.size(), 2u);  // the good volume, then the good picture
    EXPECT_EQ(std::get<vexo::builder::construction::VtkMarkResult>(lists.vizObjects[0]).volume, true);
    EXPECT_EQ(std::get<vexo::builder::construction::VtkMarkResult>(lists.vizObjects[1]).volume, false);
    const Json errors = state.get("scenejournal")["errors"];
    // Six marks in all: two built, four named here.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "Building the mark of type 'Voxel' failed: VTK could not extract scalar data from '" +
                             corrupt_volume +
                             "'. The file may be corrupt or a required companion file is missing. \u2014 the mark "
                             "was skipped: Voxel 'v' (id 1).");
    EXPECT_EQ(errors[1], "Building the mark of type 'Voxel' failed: VTK could not read the picture '" +
                             corrupt_picture +
                             "'. The file may be missing or corrupt (the file ends inside a chunk). \u2014 the mark "
                             "was skipped: Voxel 'v' (id 1).");
    EXPECT_EQ(errors[2], "Building the mark of type 'Voxel' failed: VTK could not read the picture '" +
                             corrupt_bitmap + "'. The file may be missing or corrupt. \u2014 the mark was skipped: Voxel 'v' (id 1).");
    EXPECT_EQ(errors[3], "Building the mark of type 'Voxel' failed: The DICOM slice '" + cut_slice.string() +
                             "' holds 1048 bytes of pixel data, fewer than the 2048 bytes its header declares. "
                             "\u2014 the mark was skipped: Voxel 'v' (id 1).");
}

// A mark whose volumetric is unset is drawn as its file's suffix says: a
// picture as an image, a MetaImage as a volume, with nothing in the journal.
TEST(VolumeBuild, AnUnsetVolumetricLeavesTheChoiceToThePath) {
    TempFolder workspace("journal-unset");
    // The suffix is in capitals on purpose: the decision and the picture reader must both accept
    // it.
    const fs::path picture = write_png(workspace.path, "shot.PNG");
    const fs::path volume = ramp_volume(workspace.path, "head");
    vexo::builder::FrameList frames;
    for (VizFrame frame : {voxel_frame(picture.string(), nullptr, workspace.path),
                           voxel_frame(volume.string(), nullptr, workspace.path)}) {
        frames.push_back(std::make_shared<VizFrame>(std::move(frame)));
    }
    const vexo::builder::MarkTable table = {
        {"Voxel", "voxel", []() -> const vexo::builder::construction::MarkModule& { return vx::voxel_module(); }}};
    State state;
    const auto lists = vexo::builder::frames_to_figures(frames, state, nullptr, &table);
    ASSERT_EQ(lists.vizObjects.size(), 2u);
    const auto& image = std::get<vexo::builder::construction::VtkMarkResult>(lists.vizObjects[0]);
    EXPECT_EQ(image.volume, false);
    // A picture's result carries a ready vtkImageActor. A volume's leaves actor null, and the host
    // makes the prop.
    ASSERT_NE(vtkImageActor::SafeDownCast(image.actor), nullptr);
    EXPECT_EQ(std::get<vexo::builder::construction::VtkMarkResult>(lists.vizObjects[1]).volume, true);
    const Json journal = state.get("scenejournal");
    EXPECT_EQ(journal["errors"], Json::array());
    EXPECT_EQ(journal["frames"][0]["display_name"], "Image");
    EXPECT_EQ(journal["frames"][1]["display_name"], "Volume rendering");
}

// The volume example through the loader and the driver's built-in mark
// table: the module is loaded from the build's library folder, and the
// frame carries the workspace folder its file must stay in.
TEST(VolumeBuild, TheVolumeExampleBecomesOneVolume) {
    // The example lies in the source tree, two levels above the test data folder.
    const fs::path example = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "volume";
    vexo::builder::VizLoader loader;
    // An ASSERT, because a failed load would leave nothing meaningful to build below.
    ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, example / "specifications.xml").ok);
    const auto frames = loader.current_frame();
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_EQ(fs::path((*frames)[0]->frameFolder), example);
    State state;
    // No table is passed, so the driver uses its built-in one, unlike the other driver tests here.
    const auto lists = vexo::builder::frames_to_figures(*frames, state, nullptr);
    ASSERT_EQ(lists.vizObjects.size(), 1u);
    const auto& vtk = std::get<vexo::builder::construction::VtkMarkResult>(lists.vizObjects[0]);
    EXPECT_EQ(vtk.volume, true);
    // The mark's window (0.9, 0.55) and its CT preset's shading.
    EXPECT_EQ(state.get("voxel.windowWidth"), 0.9);
    EXPECT_EQ(state.get("voxel.windowLevel"), 0.55);
    // Only presence is checked. It shows that a preset named in the specification reaches the
    // State as an object, where the quality step looks for it.
    EXPECT_NE(state.object<const vexo::models::ShadingParams>("_preset_shading"), nullptr);
    EXPECT_TRUE(state.get("scenejournal")["errors"].empty());
}

}  // namespace
