// The VTK point dataset of a 3D vector field and its glyphs.
//
// build_vtk_quiverglyph turns the rows of a table (columns "x", "y", "z",
// "u", "v", "w") into a vtkPolyData of points in data coordinates with the
// point arrays "Vectors" (active vectors) and "Magnitude" (active scalars),
// plus an updated transform filter that scales it per axis by the frame's
// scalings into scene coordinates. build_glyph_polydata puts one arrow or
// cone on every point of that filter's output, sized relative to the
// largest scaled extent of the frame, with short vectors lengthened to
// three tenths of the largest magnitude so that weak flow stays visible.
#pragma once

#include <vector>

#include <vtkPolyData.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkSmartPointer.h>
#include <vtkTransformPolyDataFilter.h>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// Vectors shorter than this share of the largest magnitude are lengthened
// to it before glyphing.
inline constexpr double MIN_ARROW_FRAC = 0.3;

struct QuiverDataset {
    vtkSmartPointer<vtkPolyData> poly_data;                        // data coordinates
    std::vector<double> magnitude;                                 // |(u, v, w)| per row
    vtkSmartPointer<vtkTransformPolyDataFilter> transform_filter;  // updated: the scene-scaled copy
};

// One point per row, in row order. KeyError for a missing column, TypeError
// for a column that is not numeric.
VEXO_QUIVERGLYPH_EXPORT QuiverDataset build_vtk_quiverglyph(const Table& df, const VizFrame& frame);

// The glyphs of the filter's output: cones (resolution "cone_resolution",
// radius 0.15, height 1) or arrows (tip and shaft resolution
// "arrow_resolution"), 12 without the key, oriented along the vectors and
// scaled by scale * max_extent / (max_mag * 15) times the vector length,
// where max_extent is the largest of xExtent * xScaling, yExtent * yScaling
// and (when zExtent > 0) zExtent * zScaling and max_mag the largest
// magnitude (1 when it is not above 0 or not a number). The output's
// scalars are named "Magnitude" and active. The filter's own output is left
// unchanged. ValueError for an empty magnitude, TypeError for quality
// settings that are not an object.
VEXO_QUIVERGLYPH_EXPORT vtkSmartPointer<vtkPolyData> build_glyph_polydata(
    vtkPolyDataAlgorithm* transform_filter, const std::vector<double>& magnitude, double scale,
    bool use_cones, const VizFrame& frame, const Json& quality_settings = nullptr);

}  // namespace vexo::builder::construction::quiverglyph
