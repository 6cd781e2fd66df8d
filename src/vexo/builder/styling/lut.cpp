/*
 * Turns a colour palette into transfer-function points and builds from them the VTK table that
 * colours one frame. Control goes from color_scalar_mapper to build_lut, which asks
 * _palette_to_vtk_color_opacity for the points. That function gives either data values or
 * fractions from 0 to 1 and marks which in is_absolute; build_lut stretches only the fractions
 * over the frame's bounds. A discrete frame first gets its indexed colours and labels, then goes
 * through the same point steps as any other frame.
 */
#include "vexo/builder/styling/lut.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <vtkPiecewiseFunction.h>
#include <vtkStdString.h>
#include <vtkVariant.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::lut {

namespace {

using models::OpacityControlPoint;
using models::RGBControlPoint;

// One end of the colour bounds as a number.
double bound_value(const Json& value) {
    // Called only for relative points, so a control-point palette works even when the frame's
    // bounds are not numbers.
    if (value.is_number()) return value.get<double>();
    throw TypeError("colour bounds must be numbers, got " + value.dump());
}

}  // namespace

VtkColorOpacity _palette_to_vtk_color_opacity(models::ColorPalette& palette, bool flip) {
    // Resolve a control-point preset named by the palette, unless the
    // palette states its control points (an empty list counts as stated).
    if (!palette.is_control_point() && !palette.color_control_points.has_value()) {
        (void)palette.getValues();
    }

    VtkColorOpacity out;
    // Tested again here because the getValues call above may have given the palette its control
    // points.
    if (palette.is_control_point()) {
        std::vector<RGBControlPoint> cps = *palette.color_control_points;
        std::vector<OpacityControlPoint> ops =
            palette.opacity_control_points.value_or(std::vector<OpacityControlPoint>{});
        if (flip) {
            const double vmin = cps.front().value;
            const double vmax = cps.back().value;
            std::vector<RGBControlPoint> mirrored;
            mirrored.reserve(cps.size());
            // Walking backwards while mirroring keeps ascending values ascending: points at 0, 2
            // and 10 become 0, 8 and 10, and the colour that stood at 2 now stands at 8.
            for (auto it = cps.rbegin(); it != cps.rend(); ++it) {
                mirrored.push_back(RGBControlPoint(
                    {.value = vmax - (it->value - vmin), .r = it->r, .g = it->g, .b = it->b}));
            }
            cps = std::move(mirrored);
            if (!ops.empty()) {
                // The opacity points mirror between their own ends, which may differ from the
                // colours' ends: opacities over 2 to 6 stay within 2 to 6 although the colours
                // span 0 to 10.
                const double omin = ops.front().value;
                const double omax = ops.back().value;
                std::vector<OpacityControlPoint> mirrored_ops;
                mirrored_ops.reserve(ops.size());
                for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
                    mirrored_ops.push_back(
                        OpacityControlPoint({.value = omax - (it->value - omin), .opacity = it->opacity}));
                }
                ops = std::move(mirrored_ops);
            }
        }
        out.color_points.reserve(cps.size());
        for (const auto& p : cps) out.color_points.push_back({p.value, p.r, p.g, p.b});
        if (ops.empty()) {
            out.opacity_points.push_back({cps.front().value, 1.0});
            out.opacity_points.push_back({cps.back().value, 1.0});
        } else {
            out.opacity_points.reserve(ops.size());
            for (const auto& p : ops) out.opacity_points.push_back({p.value, p.opacity});
        }
        out.is_absolute = true;
        return out;
    }

    const auto colors = palette.getValues();
    std::vector<std::array<double, 4>> rows;
    rows.reserve(colors->size());
    for (const auto& color : *colors) {
        const auto rgba = color.getRGBAValues();
        rows.push_back({static_cast<double>(rgba[0]), static_cast<double>(rgba[1]),
                        static_cast<double>(rgba[2]), static_cast<double>(rgba[3])});
    }
    // Whole rows are reversed before positions are given out, so each alpha stays with its colour.
    if (flip) std::reverse(rows.begin(), rows.end());
    // N colours have N - 1 gaps: five colours stand at 0, 0.25, 0.5, 0.75 and 1. The inner test
    // stops the unsigned size from wrapping round on an empty list, and the outer one avoids
    // dividing by zero for a single colour, which stands at 0.
    const std::size_t n = std::max<std::size_t>(rows.size() > 0 ? rows.size() - 1 : 0, 1);
    out.color_points.reserve(rows.size());
    out.opacity_points.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double position = static_cast<double>(i) / static_cast<double>(n);
        out.color_points.push_back({position, rows[i][0] / 255.0, rows[i][1] / 255.0, rows[i][2] / 255.0});
        out.opacity_points.push_back({position, rows[i][3] / 255.0});
    }
    out.is_absolute = false;
    return out;
}

vtkSmartPointer<vtkDiscretizableColorTransferFunction> build_lut(const VizFrame& frame, bool flip) {
    auto lut = vtkSmartPointer<vtkDiscretizableColorTransferFunction>::New();
    auto alpha_pf = vtkSmartPointer<vtkPiecewiseFunction>::New();

    const auto& cp = frame.cp;
    const Json& min_bound = frame.colorBounds[0];
    const Json& max_bound = frame.colorBounds[1];

    if (frame.useDiscreteColor) {
        const std::size_t size = frame.labelToColor.size();
        lut->SetNumberOfIndexedColors(static_cast<unsigned int>(size));
        lut->IndexedLookupOn();
        // With no categories this check is passed over, colors stays null and the loop never reads
        // it.
        if (size > 0 && !cp) throw AttributeError("the colour channel has no palette");
        // A qualitative palette gives its colours in order and starts again
        // past its last; another palette lists its base colours.
        const auto colors = size == 0              ? nullptr
                            : cp->is_qualitative() ? std::make_shared<const models::ColorList>(
                                                         cp->category_colors(static_cast<std::int64_t>(size)))
                                                   : cp->getValues();
        for (std::size_t i = 0; i < size; ++i) {
            const auto key = static_cast<std::int64_t>(i);
            // The keys must be the whole numbers from 0 to size - 1. With keys 0, 1 and 3 the size
            // is 3, and the search for 2 throws KeyError.
            auto found = frame.labelToColor.find(Json(key));
            if (found == frame.labelToColor.end()) throw KeyError(std::to_string(key));
            // The map's value serves as the category's label; the colour comes from the palette by
            // position.
            const Json& label = found->second;
            if (i >= colors->size()) throw IndexError("a list is shorter than the rows it describes");
            const auto& color = (*colors)[i];
            const double r = static_cast<double>(color.getComponent(models::RGBAComponent::R)) / 255.0;
            const double g = static_cast<double>(color.getComponent(models::RGBAComponent::G)) / 255.0;
            const double b = static_cast<double>(color.getComponent(models::RGBAComponent::B)) / 255.0;
            lut->SetIndexedColor(static_cast<unsigned int>(i), r, g, b);
            const std::string text = label.is_string() ? label.get<std::string>() : text_of(label);
            // VTK's indexed lookup finds a scalar among the annotated values and takes the colour
            // of that place, so annotating in the order 0, 1, 2 pairs value i with indexed colour
            // i.
            lut->SetAnnotation(vtkVariant(static_cast<vtkIdType>(key)), vtkStdString(text));
        }
        lut->SetNanColor(0, 0, 0);
    }

    // Discrete frames come here too, so one with no categories and no palette still throws.
    if (!cp) throw AttributeError("the colour channel has no palette");
    const VtkColorOpacity points = _palette_to_vtk_color_opacity(*cp, flip);

    // An alpha of 255 divides to exactly 1.0 and does not count; 254 does.
    const bool has_opacity = std::any_of(points.opacity_points.begin(), points.opacity_points.end(),
                                         [](const std::array<double, 2>& p) { return p[1] < 1.0; });

    if (points.is_absolute) {
        for (const auto& [val, r, g, b] : points.color_points) lut->AddRGBPoint(val, r, g, b);
        if (has_opacity) {
            for (const auto& [val, opacity] : points.opacity_points) alpha_pf->AddPoint(val, opacity);
        }
    } else if (!points.color_points.empty() || has_opacity) {
        // Read only when there is a point to place, so an empty palette never raises TypeError
        // over its bounds.
        const double min_val = bound_value(min_bound);
        const double max_val = bound_value(max_bound);
        // With bounds 10 and 30, a fraction of 0.25 lands on 15.
        const auto spread = [&](double t) { return min_val + t * (max_val - min_val); };
        for (const auto& [t, r, g, b] : points.color_points) lut->AddRGBPoint(spread(t), r, g, b);
        if (has_opacity) {
            for (const auto& [t, opacity] : points.opacity_points) alpha_pf->AddPoint(spread(t), opacity);
        }
    }

    if (has_opacity) {
        // VTK uses the opacity function only while this mapping is on, so both calls are needed.
        lut->EnableOpacityMappingOn();
        lut->SetScalarOpacityFunction(alpha_pf);
    }

    lut->SetBelowRangeColor(0.0, 0.0, 0.0);
    lut->SetAboveRangeColor(0.0, 0.0, 0.0);
    // Without these two flags VTK would extend the end colours beyond the range instead of using
    // the black set above.
    lut->SetUseAboveRangeColor(true);
    lut->SetUseBelowRangeColor(true);
    // Comes last so that the built table takes in every setting made above.
    lut->Build();
    return lut;
}

// ---- Mappers coloured through a frame's lookup table

vtkSmartPointer<vtkPolyDataMapper> color_scalar_mapper(vtkAlgorithmOutput* input, const VizFrame& frame) {
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(input);
    // This mode makes the mapper look the array up by name rather than use the active scalars.
    mapper->SetScalarModeToUsePointFieldData();
    mapper->SelectColorArray(COLOR_SCALAR_ARRAY);
    // Sends even unsigned char arrays through the table; VTK's default mode would take them as
    // ready-made colours.
    mapper->SetColorModeToMapScalars();
    mapper->SetLookupTable(build_lut(frame));
    return mapper;
}

}  // namespace vexo::builder::lut
