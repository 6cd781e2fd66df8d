// The VTK decorations of a build: the labelled box of axes around every
// "vtk" mark, and the colour legend of a "vtk" mark that is not a volume.
#pragma once

#include <array>
#include <optional>

#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/export/build.h"

class vtkAbstractMapper;
class vtkCubeAxesActor;
class vtkImageData;
class vtkMatrix4x4;
class vtkScalarBarActor;
class vtkScalarsToColors;
class vtkVolumeProperty;
class vtkStringArray;

namespace vexo::builder {

// The texts as a vtkStringArray, in order.
VEXO_BUILD_EXPORT vtkSmartPointer<vtkStringArray> to_vtk_string_array(const std::vector<std::string>& texts);

// Sets the labels of one axis (0, 1, 2) of `axes`. VTK 9.1's cube axes keep
// a reference to their labels that their destructor never gives back: the
// actor gives them back as it goes, so no label list outlives it.
VEXO_BUILD_EXPORT void set_cube_axis_labels(vtkCubeAxesActor& axes, int axis, const std::vector<std::string>& labels);

// A new cube-axes actor around the frame's geometry: the box spans the
// frame's bounds times its scalings (scene coordinates), the axis ranges
// are the bounds themselves (data units). A discrete axis with labels shows
// them; a DATETIME axis shows four date labels (x and y "%Y-%m-%d %H:%M",
// z "%Y-%m-%d") spread evenly over its bounds. Either hides the axis's minor
// ticks. The actor has no camera: whoever adds it to a renderer gives it
// that renderer's active camera. ValueError when a bound is not a number.
VEXO_BUILD_EXPORT vtkSmartPointer<vtkCubeAxesActor> create_cube_axes_actor(const VizFrame& frame);

// Fits cube axes around a volume drawn from `image` (as the mapper has it)
// under `placement` (null: none). The box is the volume's in the scene.
// The axes read the coordinates of `world` (null: `image`), the image as
// its file places it (origin + direction · index · spacing): where each
// scene axis runs along one of those coordinates, counted up or down (the
// volume scene's placement, its orientation, turns the drawn image along
// the file's direction and mirrors whole axes), each axis reads it, a
// mirrored axis counting from the far side (oriented bounds along the
// negative axis). A placement of another kind (turned against the file's
// direction, sheared) reads the scene's coordinates. Titles without a
// channel ("", "EMPTY") read their letter.
VEXO_BUILD_EXPORT void fit_cube_axes_to_volume(vtkCubeAxesActor& axes, vtkImageData& image,
                                               vtkMatrix4x4* placement, vtkImageData* world = nullptr);

// A new scalar bar over the mapper's lookup table, titled `title`, with
// five labels of `font_size` points (the title two points larger), at
// most width_pixels by height_pixels. Null for a null mapper or one
// without a lookup table; TypeError for a mapper that has no lookup table
// to give (a volume mapper).
VEXO_BUILD_EXPORT vtkSmartPointer<vtkScalarBarActor> create_scalar_bar(vtkAbstractMapper* mapper,
                                                                        const std::string& title,
                                                                        int font_size = 12,
                                                                        int width_pixels = 100,
                                                                        int height_pixels = 400);

// The printf format for `count` labels spread evenly from low to high:
// VTK's "%-#6.3g" when it gives distinct texts, else "%-#.Ng" with the
// smallest N (up to 17) that does.
VEXO_BUILD_EXPORT std::string distinct_label_format(double low, double high, int count);

// The same bar over a lookup table; null for none. Its labels keep VTK's
// format unless their values would read alike (a narrow range far from
// zero, 1e6 to 1e6 + 5): then they take the fewest significant digits
// that tell them apart (distinct_label_format).
VEXO_BUILD_EXPORT vtkSmartPointer<vtkScalarBarActor> create_lut_scalar_bar(vtkScalarsToColors* lut,
                                                                            const std::string& title,
                                                                            int font_size = 12, int width_pixels = 100,
                                                                            int height_pixels = 400);

// The same bar over the colours of a volume's property (its first
// component's colour transfer function); null for no property or one that
// draws in grey. With the range of the volume's values (finite, low below
// high), the bar spans that range, in the colours those values are drawn
// in, rather than the transfer function's whole range (a preset made for
// -1000 to 3000 would leave data of 0 to 200 in a sliver of the bar).
VEXO_BUILD_EXPORT vtkSmartPointer<vtkScalarBarActor> create_volume_scalar_bar(
    vtkVolumeProperty* property, const std::string& title, int font_size = 12, int width_pixels = 100,
    int height_pixels = 400, std::optional<std::array<double, 2>> data_range = std::nullopt);

// The most scalar bars one scene gives room to; bars past it are left out
// of the scene (the build journal says which).
inline constexpr std::size_t kMaxSceneScalarBars = 4;

// Places the scene's scalar bars (nulls skipped) one above the other in
// the right-hand strip of the viewport, each in a rectangle of its own
// that holds its bar, labels and title, the first at the top: no two
// overlap. The first kMaxSceneScalarBars are placed; returns how many.
VEXO_BUILD_EXPORT std::size_t place_scalar_bars(const std::vector<vtkScalarBarActor*>& bars);

}  // namespace vexo::builder
