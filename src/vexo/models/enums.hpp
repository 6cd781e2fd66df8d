// The enumerations of the specification model. Every member's text equals
// its name; members keep their declared order.
#pragma once

#include "vexo/core/enum.hpp"
#include "vexo/export/enums.h"

// clang-format off
#define VEXO_ENUM_DataType(V) V(INTEGER) V(FLOAT) V(BOOLEAN) V(STRING) V(RAW) V(DATETIME)
// UNDEFINED stands first here and in Coordinates, while the later lists that have it put it last,
// so code must not rely on its position.
#define VEXO_ENUM_ScaleType(V) V(UNDEFINED) V(LINEAR) V(LOGARITHMIC) V(EXPONENTIAL)
#define VEXO_ENUM_Coordinates(V) V(UNDEFINED) V(CARTESIAN) V(POLAR) V(GEO)
#define VEXO_ENUM_RGBAComponent(V) V(R) V(G) V(B) V(A)
#define VEXO_ENUM_ColorPaletteCategory(V) \
    V(QUALITATIVE) V(SEQUENTIAL) V(DIVERGING) V(MONO) V(MEDICAL) V(UNDEFINED)
#define VEXO_ENUM_ColorPaletteName(V)                                                              \
    V(CUSTOM)                                                                                      \
    V(VIRIDIS_STD) V(VIRIDIS_PLASMA) V(COLORBREWER_PAIRED) V(TABLEAU_20) V(HUE_CIRCLE)             \
    V(HC_DEFAULT) V(RDBU) V(VAPORWAVE) V(RDBU_CONTINUOUS) V(CLASSIC_BLUE)                          \
    V(SUNSET_SUNRISE_DIVERGING) V(SPECTRAL) V(MRI_PRESET_1)                                        \
    V(CT_BONE) V(CT_CARDIAC3) V(CT_CHEST_CONTRAST_ENHANCED) V(CT_CHEST_VESSELS)                    \
    V(CT_CORONARY_ARTERIES) V(CT_CORONARY_ARTERIES_2) V(CT_FAT) V(CT_LIVER_VASCULATURE)            \
    V(CT_LUNG) V(CT_MIP) V(CT_MUSCLE) V(CT_PULMONARY_ARTERIES) V(CT_SOFT_TISSUE) V(CT_AIR)         \
    V(CT_AAA) V(CT_CROPPED_VOLUME_BONE)                                                            \
    V(MONO_RED) V(MONO_GREEN) V(MONO_BLUE) V(MONO_VIOLET) V(MONO_YELLOW) V(MONO_CYAN)              \
    V(ECHARTS_DARK) V(ECHARTS_VINTAGE) V(ECHARTS_MACARONS) V(ECHARTS_GREY)                         \
    V(THEME_AUTO_QUALITATIVE) V(THEME_AUTO_SEQUENTIAL)                                             \
    V(UNDEFINED)
#define VEXO_ENUM_Ordering(V) V(DECREASING) V(INCREASING) V(NATURAL) V(UNDEFINED)
// CSV is the starting value of a FileDescription, although TSV is the first member.
#define VEXO_ENUM_FileFormat(V) V(TSV) V(CSV) V(JSON) V(SQLITE) V(MHD) V(GLTF) V(STL) V(VTK) V(XML)
// FileDescription leaves the flavor out of the XML by comparing with the text "DEFAULT", so
// renaming that member needs the same change in its omit list.
#define VEXO_ENUM_Flavor(V) V(DEFAULT) V(CYTOSCAPE) V(GEOJSON)
#define VEXO_ENUM_TransformType(V) \
    V(ADD) V(COUNT) V(EXTRACT_POINTS) V(EXTRACT_CELLS) V(UNKNOWN) V(UNDEFINED)
// NONE and UNDEFINED differ for a mark: fact_settings() drops UNDEFINED as not set, but NONE is a
// value and becomes a solver fact.
#define VEXO_ENUM_InterpolationType(V) V(NONE) V(GAUSSIAN) V(SHEPARD) V(UNDEFINED)
#define VEXO_ENUM_ContourFillMode(V) V(LINES) V(HYBRID) V(FILLED) V(UNDEFINED)
#define VEXO_ENUM_Shape(V) V(POINT) V(CUSTOM) V(UNDEFINED)
// Has no UNDEFINED member, so a ReferenceLine holds a real axis from the start (Y by default).
#define VEXO_ENUM_ReferenceLineAxis(V) V(X) V(Y) V(Z)
// The legend field lists refer to DOTTED by its text as the style of an absent attribute, so a
// rename must reach them too.
#define VEXO_ENUM_ReferenceLineStyle(V) V(DOTTED) V(DASHED) V(SOLID)
#define VEXO_ENUM_ReferenceShapeType(V) V(RECT) V(CIRCLE)
// clang-format on

#define VEXO_MODEL_ENUMS(E)                                                                              \
    E(DataType)                                                                                          \
    E(ScaleType) E(Coordinates) E(RGBAComponent) E(ColorPaletteCategory) E(ColorPaletteName) E(Ordering) \
        E(FileFormat) E(Flavor) E(TransformType) E(InterpolationType) E(ContourFillMode) E(Shape)        \
            E(ReferenceLineAxis) E(ReferenceLineStyle) E(ReferenceShapeType)

namespace vexo::models {
// VEXO_MODEL_ENUMS is expanded twice in this header: here to declare the types, then in namespace
// vexo for their info, which names those types and so must come second. A new VEXO_ENUM_ list
// takes effect only once its name is added to VEXO_MODEL_ENUMS as well.
#define VEXO_MODELS_DECLARE_(Name) VEXO_DECLARE_ENUM(Name, VEXO_ENUMS_EXPORT)
VEXO_MODEL_ENUMS(VEXO_MODELS_DECLARE_)
#undef VEXO_MODELS_DECLARE_
}  // namespace vexo::models

namespace vexo {
// The type is written with its full namespace because this expansion takes place in vexo, outside
// vexo::models.
#define VEXO_MODELS_INFO_(Name) VEXO_ENUM_INFO(vexo::models::Name, Name, VEXO_ENUMS_EXPORT)
VEXO_MODEL_ENUMS(VEXO_MODELS_INFO_)
#undef VEXO_MODELS_INFO_
}  // namespace vexo
