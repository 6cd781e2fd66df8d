// Volume marks: the frame of a Voxel mark as a VTK volume (a MetaImage
// file, a DICOM file or a folder of DICOM slices, drawn by a smart volume
// mapper with window-based colour and opacity transfer functions, five
// blend modes and three quality tiers) or as a flat picture (an image
// actor), with the mark's description, intensity insights and side panel.
//
// Files: a frame's file is read only when it lies inside the frame's
// folder (VizFrame::frameFolder, the workspace the loader found it in),
// symbolic links resolved; so must every data file a MetaImage header names
// (however its header spells ElementDataFile) and every entry of a DICOM
// folder. A file elsewhere is refused with a RuntimeError. Each file is
// opened once, below the folder (a path swapped for a link that leaves it
// after the check is refused too), and read from that open: MetaImage data
// is decoded here, DICOM slices and pictures are read by VTK from copies in
// a private folder. A frame without a folder (made by hand, not by the
// loader) is read where it points.
//
// Settings of the state (validated and written back at every volume
// build; a value outside its range becomes the default, never the bound;
// a window setting the state lacks starts from the mark's windowWidth /
// windowLevel, the panel's defaults, when the mark sets them):
//   "voxel.windowWidth" 0..2 (1.0), "voxel.windowLevel" 0..1 (0.5),
//   the clipping settings, "rendering.scatteringAnisotropy" -1..1 (0.0),
//   "rendering.opacityDensity" 0.1..3 (1.0), "GlobalIlluminationReach"
//   0..1 (0.0), "rendering.scatteringBlending" 0..2 (1.0),
//   "voxel.IsoSurfaceValue" 0..1 (0.5), "voxel.BlendMode" one of
//   BLEND_MODES ("Composite"), "rendering.graphicalQuality" 1..3 (2).
// The panel writes "SelectedPalette" ("current" keeps the frame's
// palette) and "FlipPalette". A volume build leaves the panel's preview in
// "window_color_values" (50 "#RRGGBB" texts) and "window_opacity_values"
// (50 opacities), and the preset's shading and gradient opacity as the
// state objects "_preset_shading" (models::ShadingParams) and
// "_preset_gradient_opacity" (std::vector<models::GradientOpacityPoint>).
//
// VTK 9.1 lacks some settings of the quality tiers; they are left out (see
// MISSING_QUALITY_SETTINGS), and so is the SSAO pass, which in VTK 9.1
// draws no volume: a build sets no pass on the host's renderer. Without a
// host renderer (the one-call render passes none) the volume is built and
// only the camera observers are skipped.
//
// The module exports its MarkModule through the C entry
// "vexo_voxel_mark_module" (see voxel_module()).
#pragma once

#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vtkColorTransferFunction.h>
#include <vtkImageChangeInformation.h>
#include <vtkImageData.h>
#include <vtkPiecewiseFunction.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkSmartVolumeMapper.h>
#include <vtkTransform.h>
#include <vtkVolumeProperty.h>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/construction/clipping/clipping.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/voxel.h"

namespace vexo::builder::construction::voxel {

// Picture suffixes of the volume-or-picture decision (lower case).
extern const std::array<std::string_view, 8> _IMAGE_EXTENSIONS;
// The blend-mode labels, in the panel's order.
VEXO_VOXEL_EXPORT extern const std::array<std::string_view, 5> BLEND_MODES;
// The state keys of the transfer-function preview a volume build leaves
// for the panel's sparkline.
inline constexpr const char* WINDOW_COLOR_VALUES_KEY = "window_color_values";
inline constexpr const char* WINDOW_OPACITY_VALUES_KEY = "window_opacity_values";
// The settings of the quality tiers that VTK 9.1 does not offer, left out.
VEXO_VOXEL_EXPORT extern const std::array<std::string_view, 6> MISSING_QUALITY_SETTINGS;

// ---- Entry

// The volume path when _is_volumetric(frame), else the picture path; the
// back end is not examined.
VEXO_VOXEL_EXPORT ConstructionResult process_voxel(VizFrame& frame, State& state, ViewContext* renderer,
                                                   const std::string& backend);

// The mark's `volumetric` when it is true or false; otherwise (unset,
// "UNDEFINED") false exactly when the lower-case path ends with one of
// _IMAGE_EXTENSIONS.
VEXO_VOXEL_TESTED bool _is_volumetric(const VizFrame& frame);

// ---- Files

// What one volume read found: "mhd" or "dicom", and for MetaImage the
// anatomical orientation in upper case ("RAS" when the header gives none).
struct ReaderInfo {
    std::string format;
    std::optional<std::string> orientation_string;
};

// A volume as read, its colour range and the change filter whose output is
// the image with its origin at (0, 0, 0). The colour range spans the
// finite values of the first component (vmax > vmin, vmax - vmin finite):
// a constant volume of value v gets v to v + max(1, |v| / 10) (v - that
// to v where v + that passes the largest double), a span wider than the
// largest double is limited to ±DBL_MAX / 4; `notes` says each of these,
// and how many values are not finite. A volume without a finite value is
// refused (RuntimeError naming the file).
struct VolumeEntry {
    vtkSmartPointer<vtkImageData> image;
    double vmin = 0.0;
    double vmax = 1.0;
    std::vector<std::string> notes;  // warnings for the journal
    ReaderInfo reader_info;
    vtkSmartPointer<vtkImageChangeInformation> change;
};

// The file of the frame, resolved inside its folder (see the top);
// RuntimeError "The file '<path>' lies outside the workspace folder
// '<folder>' and is not read." otherwise.
VEXO_VOXEL_TESTED std::string _confined_file(const VizFrame& frame);

// Reads a volume by the suffix of `file_path` (case ignored): ".mhd" as
// VTK's MetaImage reader reads it, ".dcm" or an existing folder with the
// DICOM reader. MetaImage data shorter than its header declares, compressed
// data that does not inflate to the declared size and a declared size its
// files cannot hold are RuntimeErrors naming the file and the size.
// RuntimeError "Unsupported volume format: '<suffix>'. Supported: .mhd
// (+.zraw), .dcm, or a directory of DICOM slices." for anything else, and
// the message of _validate_scalars when nothing was read. `folder` (may be
// empty) is the folder a MetaImage data file and DICOM slices must stay in.
// `charge` (when given) is called with the bytes the volume declares
// (MetaImage: its header; DICOM: its slices' pixel data) before they are
// allocated; what it throws passes on. The entry's change filter is not
// made here.
using DecodedCharge = std::function<void(std::uint64_t bytes)>;
VEXO_VOXEL_TESTED VolumeEntry _create_volume_reader(const std::string& file_path, const std::string& folder = "",
                                                    const DecodedCharge& charge = {});

// RuntimeError "VTK could not extract scalar data from '<path>'. The file
// may be corrupt or a required companion file is missing." when the image
// is null or has no scalars.
void _validate_scalars(vtkImageData* img, const std::string& file_path);

// The volume of `file_path` (opened once, below `folder`), through caches
// keyed by the identity of the file or folder opened (its device and
// inode, whatever path leads to it): the volumes the marks of the build
// `build` draw are kept in it for the build, so marks that go back and
// forth between files read each once; and the last volume read is kept
// for later builds (a new file in its place is read anew). A read adds the
// change filter and stores the entry, which a failed read leaves out of
// both. `charge` as above: called with what a read declares before its
// voxels are allocated, and with what an entry read for an earlier build
// holds when a build first takes it; never for an entry the build has.
VEXO_VOXEL_TESTED std::shared_ptr<const VolumeEntry> _load_or_cache_volume(const std::string& file_path,
                                                                           const std::string& folder = "",
                                                                           const DecodedCharge& charge = {},
                                                                           State* build = nullptr);

// Charges `bytes` of the volume `shown` to the build of `state`: a read of
// it (what it decodes to), or, `drawn`, one more mark drawing it (the
// renderer's copy); RuntimeError naming it, the bytes, those charged
// already and volumes_decoded_bound() when that would pass it, and then
// nothing is charged. _decoded_volume_bytes: what the build's volumes are
// charged together.
VEXO_VOXEL_TESTED void _charge_decoded_volume(State& state, const std::string& shown, std::uint64_t bytes,
                                              bool drawn = false);
VEXO_VOXEL_TESTED std::uint64_t _decoded_volume_bytes(State& state);

// ---- Orientation

// R · D without translation: D the image's direction matrix (which the
// change filter's output, the image the mapper draws, does not carry: the
// mapper draws it along its index axes), R the diagonal of the axis
// factors (MetaImage: -1 for an "R" first, "A" second and "S" third
// letter, else +1; DICOM: all +1). The image's origin is not in it: the
// volume is drawn with its origin at 0, and the cube axes read the image's
// own coordinates (fit_cube_axes_to_volume). IndexError for an orientation
// text shorter than three letters.
VEXO_VOXEL_TESTED vtkSmartPointer<vtkTransform> _compute_orientation_transform(vtkImageData* img,
                                                                              const ReaderInfo& reader_info);

// ---- Transfer functions

using ColorPoints = std::vector<std::array<double, 4>>;    // (position, r, g, b)
using OpacityPoints = std::vector<std::array<double, 2>>;  // (position, opacity)

struct TransferFunctions {
    vtkSmartPointer<vtkColorTransferFunction> color;
    vtkSmartPointer<vtkPiecewiseFunction> opacity;
    ColorPoints rgb_points_rescaled;
    OpacityPoints opacity_points_rescaled;
};

// Both functions with every position mapped from the colour range into the
// window: centre at min + level × (colormax − colormin), width × that
// span (both spans floored at 1e-9), linearly and unclamped.
VEXO_VOXEL_EXPORT TransferFunctions build_vtk_transfer_functions(const ColorPoints& color_points,
                                                                 const OpacityPoints& opacity_points,
                                                                 double window_level = 0.5,
                                                                 double window_width = 1.0,
                                                                 double colormin = -2000, double colormax = 4000);

// The volume's functions from the frame's palette (or the panel's
// "SelectedPalette", flipped by "FlipPalette"), relative palettes spread
// over vmin..vmax, in the state's window. A palette that states no opacity
// (opaque colours, or control points without opacity points) gets one
// that rises from 0 at its low end to 1 at its high end; leaves the preset records and
// the 50-sample preview on the state (see the top). TypeError when a
// window setting is no number; ValueError for a palette without points.
VEXO_VOXEL_TESTED std::pair<vtkSmartPointer<vtkColorTransferFunction>, vtkSmartPointer<vtkPiecewiseFunction>>
_build_transfer_functions_and_ui(const VizFrame& frame, double vmin, double vmax, State& state);

// ---- Quality tiers

// Blend mode, iso value, render mode, sampling, interpolation, shading,
// opacity unit distance and gradient opacity; see volume_scene.cpp for the
// table. The renderer is not changed: no render pass is set or cleared
// (VTK 9.1's SSAO pass hides volumes).
VEXO_VOXEL_TESTED void _configure_rendering_quality(vtkSmartVolumeMapper* volume_mapper,
                                                    vtkVolumeProperty* volume_property, vtkRenderer* renderer,
                                                    vtkImageData* img, const clipping::Bounds6& bounds,
                                                    double graphical_quality, const State& state,
                                                    double vmin = 0, double vmax = 1);

// ---- Volume and picture paths

// The volume scene: "mapper", "volume" true, "volume_property",
// "volume_transform" (the orientation, without translation), "image_data"
// (origin 0) and "on_render", which
// registers the camera clip observer for the view's renderer (nothing
// without one). The state must outlive the observers.
ConstructionResult _process_volume(VizFrame& frame, State& state, ViewContext* renderer,
                                   const std::string& backend);

// Why libpng would fail on the PNG file at `path` (a message in lower case),
// or empty when it reads as a whole: a file that cannot be opened, is no
// PNG, ends early, has a chunk with a bad name, a critical chunk with a bad
// checksum or an unknown one, a header with values PNG does not allow
// (sides above 1000000 included), a palette image without its palette, or
// image data that does not inflate into every row with a known filter.
VEXO_VOXEL_TESTED std::string _png_fault(const std::string& path);

// The bounds of a picture: its file's size, and the pixels its header
// declares (10000 × 10000).
inline constexpr std::uint64_t PICTURE_MAX_BYTES = std::uint64_t{512} << 20;
inline constexpr std::uint64_t PICTURE_MAX_PIXELS = 100'000'000;
// The most bytes the pictures of one build may take together once decoded
// (as their headers declare them: sides, samples, sample size). A build
// decodes a picture once, by the identity of its file (device and inode,
// whatever path leads to it), and marks that draw it again share that
// image; every decode, and every mark that draws a decoded picture (its
// drawing holds a copy), is charged what the picture decodes to.
// _decoded_picture_bytes: what the build's pictures are charged together.
inline constexpr std::uint64_t PICTURES_MAX_DECODED_BYTES = std::uint64_t{256} << 20;
VEXO_VOXEL_TESTED std::uint64_t _decoded_picture_bytes(State& state);
// The most bytes the volumes of one build may take together:
// volumes_decoded_bound(), a quarter of this machine's memory and at most
// VOLUMES_MAX_DECODED_BYTES. Each read of a volume is charged what it
// decodes to (MetaImage volumes as their headers declare them, DICOM
// volumes as their slices' pixel data) before its voxels are allocated,
// and each mark that draws a volume as much again (the renderer's copy of
// it), so a volume drawn by one mark takes twice its decoded size: each
// volume is bounded on its own too, and a document of many volume marks
// stays within memory.
inline constexpr std::uint64_t VOLUMES_MAX_DECODED_BYTES = std::uint64_t{2} << 30;
VEXO_VOXEL_EXPORT std::uint64_t volumes_decoded_bound();
// The most pixel data the slices of one DICOM volume may hold together
// (a series of 1024 slices of 512 × 512 16-bit samples).
inline constexpr std::uint64_t DICOM_MAX_BYTES = std::uint64_t{512} << 20;

// The picture as an image actor: "actor", "volume" false, no mapper.
// RuntimeError "Unsupported image format: <path>" for a suffix other than
// .png, .jpg, .jpeg, .bmp, .tif, .tiff, and "VTK could not read the picture
// '<path>'. The file may be missing or corrupt." when nothing was read.
// A file beyond the bounds above is refused with a RuntimeError naming it
// and its size, before it is copied for the reader (a PNG or JPEG header is
// read from the file for its pixels, and so is a BMP or TIFF header); a
// file is copied only as far as its header's image reaches: a PNG or JPEG
// file up to its end of image (a JPEG file without one, as far as its
// frame can need), a BMP file to the end of its declared rows, a TIFF file
// to the end of its last directory, tag value, strip or tile. A BMP file
// whose rows start past its headers and palette, or a TIFF page whose
// strips hold more than twice its raw pixels, is refused.
ConstructionResult _process_image(VizFrame& frame, State& state, ViewContext* renderer,
                                  const std::string& backend);

// ---- Description, insights, panel

// ("Volume rendering" when the frame is drawn as a volume (_is_volumetric),
// else "Image"; no extras). AttributeError without a mark.
VEXO_VOXEL_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// [{"type": "intensity_stats", "mean", "std" (n - 1), "min", "max"}] over
// the finite colour values, each rounded to 4 places; [] with fewer than
// two. ValueError for a text that is no number.
VEXO_VOXEL_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                        const models::Mark* mark);

// The side panel of a volume: note, MPR switch, colouring group, quality
// group (shown for "Composite") and the clipping control; [] for a
// picture. The state is not read.
VEXO_VOXEL_EXPORT Json voxel_widget_descriptors(const State& state, const VizFrame& markFrame);

// The module as the driver's mark table reaches it.
VEXO_VOXEL_EXPORT const MarkModule& voxel_module();

}  // namespace vexo::builder::construction::voxel
