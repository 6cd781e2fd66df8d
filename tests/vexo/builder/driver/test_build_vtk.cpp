// The VTK decorations: cube axes (ranges, scaled boxes, category and date
// labels) and scalar bars, inspected without rendering.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <vtkColorTransferFunction.h>
#include <vtkCubeAxesActor.h>
#include <vtkDataSet.h>
#include <vtkImageData.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyDataMapper.h>
#include <vtkScalarBarActor.h>
#include <vtkImageSliceMapper.h>
#include <vtkStringArray.h>
#include <vtkTextProperty.h>
#include <vtkTransform.h>
#include <vtkVolumeProperty.h>
#include <vtkWeakPointer.h>

#include "../construction/example_build.hpp"
#include "vexo/builder/driver/build_vtk.hpp"
#include "vexo/core/errors.hpp"

namespace {

using vexo::builder::create_cube_axes_actor;
using vexo::builder::create_scalar_bar;
using vexo::builder::VizFrame;

std::vector<std::string> labels_of(vtkCubeAxesActor* actor, int axis) {
    std::vector<std::string> out;
    vtkStringArray* labels = actor->GetAxisLabels(axis);
    for (vtkIdType i = 0; labels != nullptr && i < labels->GetNumberOfValues(); ++i) out.push_back(labels->GetValue(i));
    return out;
}

TEST(CubeAxes, RangesReadInDataUnitsAndTheBoxInSceneUnits) {
    VizFrame vf;
    vf.xBounds = {0, 10};
    vf.xScaling = 2.0;
    vf.yBounds = {-1.5, 1.5};
    vf.zBounds = {0.0, 0.0};
    vf.zScaling = 5.0;
    vf.xTitle = "length";
    const auto actor = create_cube_axes_actor(vf);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->GetXAxisRange()[0], 0.0);
    EXPECT_EQ(actor->GetXAxisRange()[1], 10.0);
    EXPECT_EQ(actor->GetYAxisRange()[1], 1.5);
    const double* box = actor->GetBounds();
    EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{0, 20, -1.5, 1.5, 0, 0}));
    EXPECT_STREQ(actor->GetXTitle(), "length");
    EXPECT_STREQ(actor->GetYTitle(), "");
    EXPECT_EQ(actor->GetFlyMode(), vtkCubeAxesActor::VTK_FLY_OUTER_EDGES);
    EXPECT_EQ(actor->GetInertia(), 2);
    EXPECT_EQ(actor->GetTickLocation(), vtkCubeAxesActor::VTK_TICKS_OUTSIDE);
    EXPECT_EQ(actor->GetScreenSize(), 8.0);
    EXPECT_EQ(actor->GetLabelOffset(), 40.0);
    EXPECT_FALSE(actor->GetEnableViewAngleLOD());
    EXPECT_TRUE(actor->GetXAxisMinorTickVisibility());

    // An end the field does not declare takes the data's extreme; a bound
    // that is neither a number nor undeclared is refused.
    vf.xBounds = {0.0, nullptr};
    vf.x = vexo::Column::float64({2.0, 14.0, std::nan(""), 3.0});
    const auto open_ended = create_cube_axes_actor(vf);
    EXPECT_EQ(open_ended->GetXAxisRange()[0], 0.0);
    EXPECT_EQ(open_ended->GetXAxisRange()[1], 14.0);
    EXPECT_EQ(open_ended->GetBounds()[1], 28.0);
    vf.xBounds = {0.0, "ten"};
    EXPECT_THROW(create_cube_axes_actor(vf), vexo::ValueError);

    // A narrow range far from zero reads apart along its axis: digits
    // enough for ten ticks in place of VTK's power-of-ten labels; a plain
    // range keeps VTK's format.
    EXPECT_STREQ(open_ended->GetXLabelFormat(), "%-#6.3g");
    vf.xBounds = {1e6, 1e6 + 19};
    const auto far = create_cube_axes_actor(vf);
    std::vector<std::string> ticks;
    for (int i = 0; i <= 10; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, far->GetXLabelFormat(), 1e6 + 1.9 * i);
        EXPECT_NEAR(std::strtod(text, nullptr), 1e6 + 1.9 * i, 0.1) << text;
        ticks.emplace_back(text);
    }
    EXPECT_EQ(std::adjacent_find(ticks.begin(), ticks.end()), ticks.end());
}

TEST(CubeAxes, CategoryAndDateLabels) {
    VizFrame vf;
    vf.isXDiscrete = true;
    vf.xDiscreteLabels = {"a", "b", "c"};
    vf.isYDiscrete = true;  // discrete without labels keeps numbers
    vf.zDiscreteLabels = {"ignored"};
    auto actor = create_cube_axes_actor(vf);
    EXPECT_EQ(labels_of(actor, 0), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(actor->GetXAxisMinorTickVisibility());
    EXPECT_TRUE(actor->GetYAxisMinorTickVisibility());
    EXPECT_TRUE(actor->GetZAxisMinorTickVisibility());

    // Date-time axes: four evenly spread stamps; the z axis without hours.
    // 2024-03-15 00:00 UTC to 3 hours later; the x axis is also discrete.
    const double start = 1710460800e9;
    vf.xDataType = "DATETIME";
    vf.xBounds = {start, start + 3 * 3600e9};
    vf.xScaling = 0.5;
    vf.zDataType = "DATETIME";
    vf.zBounds = {start, start + 2 * 86400e9 * 3};
    actor = create_cube_axes_actor(vf);
    EXPECT_EQ(labels_of(actor, 0), (std::vector<std::string>{"2024-03-15 00:00", "2024-03-15 01:00",
                                                             "2024-03-15 02:00", "2024-03-15 03:00"}));
    EXPECT_EQ(labels_of(actor, 2), (std::vector<std::string>{"2024-03-15", "2024-03-17", "2024-03-19", "2024-03-21"}));
    EXPECT_FALSE(actor->GetZAxisMinorTickVisibility());
    EXPECT_EQ(actor->GetXAxisRange()[1], start + 3 * 3600e9);
    EXPECT_EQ(actor->GetBounds()[1], (start + 3 * 3600e9) * 0.5);
}

// The label lists of an axis box go with it, whichever way they were set
// (VTK's cube axes alone keep them for ever); an actor labelled again
// keeps one release of its own.
TEST(CubeAxes, TheirLabelsGoWithThem) {
    const double start = 1710460800e9;
    VizFrame categories;
    categories.isXDiscrete = true;
    categories.xDiscreteLabels = {"a", "b"};
    VizFrame dates;
    dates.zDataType = "DATETIME";
    dates.zBounds = {start, start + 86400e9};
    struct Case {
        const char* name;
        int axis;
        std::function<vtkSmartPointer<vtkCubeAxesActor>()> make;
    };
    const std::vector<Case> cases = {
        {"categories", 0, [&] { return create_cube_axes_actor(categories); }},
        {"dates", 2, [&] { return create_cube_axes_actor(dates); }},
        {"a mirrored volume axis", 1,
         [] {
             auto image = vtkSmartPointer<vtkImageData>::New();
             image->SetDimensions(3, 3, 3);
             auto placement = vtkSmartPointer<vtkMatrix4x4>::New();
             placement->SetElement(1, 1, -1.0);
             auto axes = vtkSmartPointer<vtkCubeAxesActor>::New();
             vexo::builder::fit_cube_axes_to_volume(*axes, *image, placement, image);
             return axes;
         }},
        {"labelled twice", 1,
         [] {
             auto axes = vtkSmartPointer<vtkCubeAxesActor>::New();
             vexo::builder::set_cube_axis_labels(*axes, 1, {"first"});
             vexo::builder::set_cube_axis_labels(*axes, 1, {"second"});
             return axes;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vtkSmartPointer<vtkCubeAxesActor> actor = c.make();
        const vtkWeakPointer<vtkStringArray> labels = actor->GetAxisLabels(c.axis);
        ASSERT_NE(labels, nullptr);
        EXPECT_EQ(labels->GetReferenceCount(), 1);
        actor = nullptr;
        EXPECT_EQ(labels, nullptr);
    }
}

TEST(ScalarBar, ShowsTheMapperLookupTable) {
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    auto lut = vtkSmartPointer<vtkLookupTable>::New();
    mapper->SetLookupTable(lut);
    for (const auto& [size, title] : {std::pair{12, std::string("depth")}, std::pair{10, std::string()}}) {
        const auto bar = create_scalar_bar(mapper, title, size);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetLookupTable(), lut.Get());
        EXPECT_EQ(std::string(bar->GetTitle()), title);
        EXPECT_EQ(bar->GetNumberOfLabels(), 5);
        EXPECT_EQ(bar->GetVerticalTitleSeparation(), 8);
        EXPECT_EQ(bar->GetLabelTextProperty()->GetFontSize(), size);
        EXPECT_EQ(bar->GetTitleTextProperty()->GetFontSize(), size + 2);
        EXPECT_TRUE(bar->GetTitleTextProperty()->GetBold());
        EXPECT_FALSE(bar->GetLabelTextProperty()->GetBold());
        EXPECT_EQ(bar->GetLabelTextProperty()->GetFontFamily(), VTK_ARIAL);
        EXPECT_EQ(bar->GetMaximumWidthInPixels(), 100);
        EXPECT_EQ(bar->GetMaximumHeightInPixels(), 400);
    }
    EXPECT_EQ(create_scalar_bar(nullptr, "t"), nullptr);
    auto volume_mapper = vtkSmartPointer<vtkImageSliceMapper>::New();
    EXPECT_THROW(create_scalar_bar(volume_mapper, "t"), vexo::TypeError);
}

// Cube axes fitted around a volume: the box is where the placement puts
// the drawn image (5 × 4 × 3 voxels, spacing 1, 2, 3, origin 0, no
// direction, as the mapper draws it), and each axis reads the coordinates
// the file gives the voxels (origin + direction · index · spacing): as the
// drawn image when there is no other, with the file's origin carried in
// the ranges, along the file's direction turned into the scene by the
// placement (a mirrored axis counted along the negative scene axis); a
// placement turned against the file's direction keeps the scene's
// coordinates.
TEST(CubeAxes, AroundAVolumeTheyReadItsVoxelsCoordinates) {
    using M3 = std::array<double, 9>;
    const M3 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const M3 turned{0, -1, 0, 1, 0, 0, 0, 0, 1};  // i onto +y, j onto -x
    const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
    struct Case {
        const char* name;
        std::optional<M3> world;  // the file's direction, with origin (100, 10, 20)
        M3 placement;
        std::array<double, 6> box, ranges;
        std::array<int, 3> mirrored;  // 1: the axis counts down along the scene's
    };
    const std::vector<Case> cases = {
        {"as drawn", std::nullopt, identity, {0, 4, 0, 6, 0, 6}, {0, 4, 0, 6, 0, 6}, {0, 0, 0}},
        {"the file's origin", identity, identity, {0, 4, 0, 6, 0, 6}, {100, 104, 10, 16, 20, 26}, {0, 0, 0}},
        {"mirrored x and y at the file's origin", identity, {-1, 0, 0, 0, -1, 0, 0, 0, 1},
         {-4, 0, -6, 0, 0, 6}, {100, 104, 10, 16, 20, 26}, {1, 1, 0}},
        {"turned as the file turns it", turned, turned, {-6, 0, 0, 4, 0, 6}, {94, 100, 10, 14, 20, 26}, {0, 0, 0}},
        {"turned and mirrored", turned, {0, 1, 0, -1, 0, 0, 0, 0, -1}, {0, 6, -4, 0, -6, 0},
         {94, 100, 10, 14, 20, 26}, {1, 1, 1}},
        {"turned against the file", identity, {c30, -s30, 0, s30, c30, 0, 0, 0, 1},
         {-6 * s30, 4 * c30, 0, 4 * s30 + 6 * c30, 0, 6}, {-6 * s30, 4 * c30, 0, 4 * s30 + 6 * c30, 0, 6}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = vtkSmartPointer<vtkImageData>::New();
        image->SetDimensions(5, 4, 3);
        image->SetSpacing(1, 2, 3);
        auto world = vtkSmartPointer<vtkImageData>::New();
        world->CopyStructure(image);
        world->SetOrigin(100, 10, 20);
        if (c.world) world->SetDirectionMatrix(c.world->data());
        auto placement = vtkSmartPointer<vtkMatrix4x4>::New();
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) placement->SetElement(row, column, c.placement[row * 3 + column]);
        }
        auto axes = vtkSmartPointer<vtkCubeAxesActor>::New();
        vexo::builder::fit_cube_axes_to_volume(*axes, *image, placement, c.world ? world.Get() : nullptr);
        const double* ranges[3] = {axes->GetXAxisRange(), axes->GetYAxisRange(), axes->GetZAxisRange()};
        EXPECT_EQ(axes->GetUseOrientedBounds(), 0);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(axes->GetBounds()[i], c.box[i], 1e-9) << i;
            EXPECT_NEAR(ranges[i / 2][i % 2], c.ranges[i], 1e-9) << i;
        }
        // A mirrored axis labels its ticks from its far end at the box's low side.
        for (int axis = 0; axis < 3; ++axis) {
            vtkStringArray* labels = axes->GetAxisLabels(axis);
            if (c.mirrored[axis] == 0) {
                EXPECT_TRUE(labels == nullptr || labels->GetNumberOfValues() == 0) << axis;
                continue;
            }
            ASSERT_NE(labels, nullptr) << axis;
            ASSERT_GE(labels->GetNumberOfValues(), 2) << axis;
            EXPECT_NEAR(std::stod(labels->GetValue(0)), c.ranges[2 * axis + 1], 1e-6) << axis;
            EXPECT_NEAR(std::stod(labels->GetValue(labels->GetNumberOfValues() - 1)), c.ranges[2 * axis], 1e-6) << axis;
        }
    }
}

// A bar's five labels read apart and near their values over any range: a
// narrow one far from zero takes the digits it needs, a plain one keeps
// VTK's format.
TEST(ScalarBar, LabelsReadApartOverAnyRange) {
    struct Case {
        double low, high;
        bool plain;  // VTK's own format suffices
    };
    for (const Case c : {Case{0, 200, true}, Case{-1000, 1000, true}, Case{1e6, 1e6 + 5, false},
                         Case{1e15, 1e15 + 1, false}, Case{-50000, -49999, false}, Case{0.001, 0.0011, false},
                         Case{1.3e36, 1.43e36, false}}) {
        SCOPED_TRACE(c.low);
        auto lut = vtkSmartPointer<vtkLookupTable>::New();
        lut->SetRange(c.low, c.high);
        const auto bar = vexo::builder::create_lut_scalar_bar(lut, "v");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(std::string(bar->GetLabelFormat()) == "%-#6.3g", c.plain) << bar->GetLabelFormat();
        std::vector<std::string> labels;
        const double step = (c.high - c.low) / 4;
        for (int i = 0; i < 5; ++i) {
            char text[128];
            std::snprintf(text, sizeof text, bar->GetLabelFormat(), c.low + step * i);
            labels.emplace_back(text);
            EXPECT_NEAR(std::strtod(text, nullptr), c.low + step * i, step / 10) << text;
        }
        std::sort(labels.begin(), labels.end());
        EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end());
    }
}

// The marks drawn beside a volume sit where the volume is drawn: the
// volume's box under its orientation transform (a MetaImage "RAI" mirrors
// x and y) holds the centre of the mark's geometry, and the markers of
// volume-points ring the head, reaching past the box in x and y.
TEST(VolumeScene, TheMarksBesideAVolumeSitWhereItIsDrawn) {
    struct Case {
        const char* example;
        bool rings;
    };
    for (const Case c : {Case{"volume-points", true}, Case{"volume-track", false}}) {
        SCOPED_TRACE(c.example);
        vexo::State state;
        const auto built = example_build::build_example(c.example, state);
        ASSERT_TRUE(built.parsed);
        ASSERT_EQ(built.lists.vizObjects.size(), 2u);
        const auto& volume = std::get<vexo::builder::construction::VtkMarkResult>(built.lists.vizObjects[0]);
        const auto& mark = std::get<vexo::builder::construction::VtkMarkResult>(built.lists.vizObjects[1]);
        ASSERT_NE(volume.image_data, nullptr);
        ASSERT_NE(volume.volume_transform, nullptr);
        double image[6];
        volume.image_data->GetBounds(image);
        double box[6] = {1e300, -1e300, 1e300, -1e300, 1e300, -1e300};
        for (int corner = 0; corner < 8; ++corner) {
            double point[3] = {image[corner & 1], image[2 + ((corner >> 1) & 1)], image[4 + ((corner >> 2) & 1)]};
            volume.volume_transform->TransformPoint(point, point);
            for (int axis = 0; axis < 3; ++axis) {
                box[2 * axis] = std::min(box[2 * axis], point[axis]);
                box[2 * axis + 1] = std::max(box[2 * axis + 1], point[axis]);
            }
        }
        auto* mapper = vtkMapper::SafeDownCast(mark.mapper.Get());
        ASSERT_NE(mapper, nullptr);
        mapper->Update();
        ASSERT_NE(mapper->GetInput(), nullptr);
        const double* drawn = mapper->GetInput()->GetBounds();
        for (int axis = 0; axis < 3; ++axis) {
            const double centre = (drawn[2 * axis] + drawn[2 * axis + 1]) / 2;
            EXPECT_GT(centre, box[2 * axis]) << "axis " << axis;
            EXPECT_LT(centre, box[2 * axis + 1]) << "axis " << axis;
            if (c.rings && axis < 2) {
                EXPECT_LT(drawn[2 * axis], box[2 * axis]) << "axis " << axis;
                EXPECT_GT(drawn[2 * axis + 1], box[2 * axis + 1]) << "axis " << axis;
            }
        }
    }
}


// A volume's colour bar spans the values the volume holds, in the colours
// they are drawn in: the volume examples' bars end at their images' own
// value ranges, whatever range their transfer presets were made for.
TEST(VolumeScene, TheColourBarSpansTheVolumesValues) {
    for (const char* example : {"volume", "volume-points"}) {
        SCOPED_TRACE(example);
        vexo::State state;
        const auto built = example_build::build_example(example, state);
        ASSERT_TRUE(built.parsed);
        const auto& volume = std::get<vexo::builder::construction::VtkMarkResult>(built.lists.vizObjects[0]);
        ASSERT_NE(volume.image_data, nullptr);
        double values[2];
        volume.image_data->GetScalarRange(values);
        ASSERT_LT(values[0], values[1]);
        ASSERT_FALSE(built.lists.scalar_bars.empty());
        vtkScalarBarActor* bar = built.lists.scalar_bars[0];
        ASSERT_NE(bar, nullptr);
        const double* shown = bar->GetLookupTable()->GetRange();
        EXPECT_DOUBLE_EQ(shown[0], values[0]);
        EXPECT_DOUBLE_EQ(shown[1], values[1]);
    }

    // The bar's colours are the volume's own for the values it shows, and
    // the volume keeps its function.
    auto colours = vtkSmartPointer<vtkColorTransferFunction>::New();
    colours->AddRGBPoint(-1000, 0, 0, 0);
    colours->AddRGBPoint(3000, 1, 1, 1);
    auto property = vtkSmartPointer<vtkVolumeProperty>::New();
    property->SetColor(colours);
    const auto bar = vexo::builder::create_volume_scalar_bar(property, "HU", 12, 100, 400, std::array<double, 2>{0, 200});
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(bar->GetLookupTable()->GetRange()[0], 0);
    EXPECT_DOUBLE_EQ(bar->GetLookupTable()->GetRange()[1], 200);
    double drawn[3], keyed[3];
    colours->GetColor(100, drawn);
    bar->GetLookupTable()->GetColor(100, keyed);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(keyed[c], drawn[c], 1e-9);
    EXPECT_DOUBLE_EQ(colours->GetRange()[0], -1000);
    EXPECT_DOUBLE_EQ(colours->GetRange()[1], 3000);
    // Without a usable range the bar shows the function's own.
    for (const auto& range : {std::array<double, 2>{5, 5}, std::array<double, 2>{0, std::nan("")}}) {
        const auto whole = vexo::builder::create_volume_scalar_bar(property, "HU", 12, 100, 400, range);
        ASSERT_NE(whole, nullptr);
        EXPECT_DOUBLE_EQ(whole->GetLookupTable()->GetRange()[0], -1000);
        EXPECT_DOUBLE_EQ(whole->GetLookupTable()->GetRange()[1], 3000);
    }
}

}  // namespace
