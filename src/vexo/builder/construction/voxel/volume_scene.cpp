// The volume scene: settings, orientation, quality tiers and assembly.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <vtkContourValues.h>
#include <vtkDataArray.h>
#include <vtkMatrix3x3.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/clipping/clipping.hpp"
#include "vexo/builder/construction/voxel/voxel.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/lifetime.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::voxel {

const std::array<std::string_view, 5> BLEND_MODES = {"Composite", "Maximum Intensity", "Average Intensity",
                                                     "Additive", "Isosurface"};

const std::array<std::string_view, 6> MISSING_QUALITY_SETTINGS = {
    "vtkSmartVolumeMapper::SetVolumetricScatteringBlending",
    "vtkSmartVolumeMapper::SetGlobalIlluminationReach",
    "vtkVolumeProperty::SetScatteringAnisotropy",
    "vtkSmartVolumeMapper::UseJitteringOn",
    "vtkSSAOPass::SetVolumeOpacityThreshold",
    "vtkSSAOPass::SetDepthFormat",
};

// ------------------------------------------------------------ orientation

vtkSmartPointer<vtkTransform> _compute_orientation_transform(vtkImageData* img, const ReaderInfo& reader_info) {
    // The mapper draws the image along its index axes (the change filter's
    // output has no direction): the transform turns them along the image's
    // direction, then mirrors the axes the orientation letters mark.
    vtkMatrix3x3* direction = img->GetDirectionMatrix();
    double factors[3] = {1.0, 1.0, 1.0};
    if (reader_info.format == "mhd") {
        const std::string ao = reader_info.orientation_string.value_or("RAS");
        const char flipped[3] = {'R', 'A', 'S'};
        for (std::size_t i = 0; i < 3; ++i) {
            if (i >= ao.size()) throw IndexError("the text is shorter than expected");
            factors[i] = ao[i] == flipped[i] ? -1.0 : 1.0;
        }
    }
    auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
    matrix->Identity();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            matrix->SetElement(row, column, factors[row] * direction->GetElement(row, column));
        }
    }
    auto transform = vtkSmartPointer<vtkTransform>::New();
    transform->SetMatrix(matrix);
    return transform;
}

// ------------------------------------------------------------ quality tiers

namespace {

double setting_number(const State& state, std::string_view key, double fallback) {
    const Json value = state_get(state, key, fallback);
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) {
        if (const auto parsed = parse_float(value.get<std::string>())) return *parsed;
        throw ValueError("this text is not a number: '" + value.get<std::string>() + "'");
    }
    throw TypeError("the setting '" + std::string(key) + "' must be a number, got " + type_name_of(value));
}

void set_blend_mode(vtkSmartVolumeMapper* mapper, const std::string& mode) {
    if (mode == "Maximum Intensity") {
        mapper->SetBlendModeToMaximumIntensity();
    } else if (mode == "Average Intensity") {
        mapper->SetBlendModeToAverageIntensity();
    } else if (mode == "Additive") {
        mapper->SetBlendModeToAdditive();
    } else if (mode == "Isosurface") {
        mapper->SetBlendModeToIsoSurface();
    } else {
        mapper->SetBlendModeToComposite();
    }
}

}  // namespace

// What each tier sets, whatever the blend mode, and in composite mode:
//   setting                       tier <1   tier 1   tier 2          tier 3
//   GPU render mode requested     no        no       yes             yes
//   interactive sampling, 15.0    on        on       on              on
//   sample distance               auto      auto     min spacing     half of it
//   linear interpolation          no        no       yes             yes
//   preset gradient opacity       no        no       yes             yes
//   SSAO pass                     none      none     none            none
// Shading, the opacity unit distance (mean spacing × density) and the
// scattering settings do not depend on the tier. Modes other than
// "Composite" light flatly. The renderer is never changed: VTK 9.1's SSAO
// pass hides volumes, so the tiers set none, and no pass is cleared either
// (a pass of the host's stays the host's). The settings VTK 9.1 lacks
// (MISSING_QUALITY_SETTINGS: jittering, scattering blending and
// anisotropy, global-illumination reach, the SSAO pass's volume opacity
// threshold and depth format) are left out.
void _configure_rendering_quality(vtkSmartVolumeMapper* volume_mapper, vtkVolumeProperty* volume_property,
                                  vtkRenderer* renderer, vtkImageData* img, const clipping::Bounds6& bounds,
                                  double graphical_quality, const State& state, double vmin, double vmax) {
    const Json blend = state_get(state, "voxel.BlendMode", "Composite");
    const std::string mode = blend.is_string() ? blend.get<std::string>() : std::string();
    const bool composite = mode == "Composite";
    set_blend_mode(volume_mapper, mode);
    if (mode == "Isosurface") {
        const double v = setting_number(state, "voxel.IsoSurfaceValue", 0.5);
        volume_property->GetIsoSurfaceValues()->SetValue(0, vmin + v * (vmax - vmin));
    }
    if (graphical_quality >= 2) volume_mapper->SetRequestedRenderModeToGPU();
    volume_mapper->InteractiveAdjustSampleDistancesOn();
    volume_mapper->SetInteractiveUpdateRate(15.0);
    const double* spacing = img->GetSpacing();
    const double min_spacing = std::min({spacing[0], spacing[1], spacing[2]});
    if (graphical_quality >= 3) {
        volume_mapper->SetSampleDistance(static_cast<float>(min_spacing * 0.5));
    } else if (graphical_quality >= 2) {
        volume_mapper->SetSampleDistance(static_cast<float>(min_spacing));
    } else {
        volume_mapper->SetAutoAdjustSampleDistances(true);
    }
    if (graphical_quality >= 2) volume_property->SetInterpolationTypeToLinear();

    if (!composite) {
        volume_property->ShadeOff();
        volume_property->SetAmbient(1.0);
        volume_property->SetDiffuse(0.0);
        volume_property->SetSpecular(0.0);
        return;
    }
    volume_property->ShadeOn();
    if (const auto shading = state.object<const models::ShadingParams>("_preset_shading")) {
        volume_property->SetAmbient(shading->ambient);
        volume_property->SetDiffuse(shading->diffuse);
        volume_property->SetSpecular(shading->specular);
        volume_property->SetSpecularPower(shading->specular_power);
    } else {
        volume_property->SetAmbient(0.4);
        volume_property->SetDiffuse(0.8);
        volume_property->SetSpecular(0.5);
        volume_property->SetSpecularPower(15.0);
    }
    // Read and checked although VTK 9.1 has no place for them.
    (void)setting_number(state, "rendering.scatteringAnisotropy", 0.0);
    (void)setting_number(state, "GlobalIlluminationReach", 0.0);
    (void)setting_number(state, "rendering.scatteringBlending", 1.0);
    const double density = setting_number(state, "rendering.opacityDensity", 1.0);
    const double mean_spacing = (spacing[0] + spacing[1] + spacing[2]) / 3.0;
    volume_property->SetScalarOpacityUnitDistance(mean_spacing * density);

    const auto gradient = state.object<const std::vector<models::GradientOpacityPoint>>("_preset_gradient_opacity");
    if (gradient && !gradient->empty() && graphical_quality >= 2) {
        auto function = vtkSmartPointer<vtkPiecewiseFunction>::New();
        for (const auto& point : *gradient) function->AddPoint(point.gradient, point.opacity);
        volume_property->SetGradientOpacity(function);
    }
    // No render pass is set on the host's renderer: VTK 9.1's SSAO pass
    // draws no volume (the picture keeps only the scalar bar), and a pass
    // would stay on the host's renderer for whatever it shows next.
    (void)renderer;
    (void)bounds;
}

// ------------------------------------------------------------ assembly

namespace {

bool is_blend_mode(const Json& value) {
    if (value.is_array() || value.is_object()) throw TypeError("a setting value must be a text or a number, not a " + type_name_of(value));
    return value.is_string() &&
           std::find(BLEND_MODES.begin(), BLEND_MODES.end(), value.get<std::string>()) != BLEND_MODES.end();
}

// The mark's window (the panel's defaults) where the state has none yet,
// so the first picture shows what the panel shows.
void seed_window(const VizFrame& frame, State& state) {
    if (!frame.mark) return;
    for (const char* name : {"windowWidth", "windowLevel"}) {
        const std::string key = std::string("voxel.") + name;
        const Json value = frame.mark->number_setting(name, nullptr);
        if (!value.is_null() && state_get(state, key).is_null()) state_set(state, key, value);
    }
}

}  // namespace

ConstructionResult _process_volume(VizFrame& frame, State& state, ViewContext* renderer,
                                   const std::string& /*backend*/) {
    seed_window(frame, state);
    state_keep_within(state, "voxel.windowWidth", 0, 2, 1.0);
    state_keep_within(state, "voxel.windowLevel", 0, 1, 0.5);
    clipping::clipping_state_defaults(state);
    state_keep_within(state, "rendering.scatteringAnisotropy", -1, 1, 0.0);
    state_keep_within(state, "rendering.opacityDensity", 0.1, 3, 1.0);
    state_keep_within(state, "GlobalIlluminationReach", 0, 1, 0.0);
    state_keep_within(state, "rendering.scatteringBlending", 0, 2, 1.0);
    state_keep_within(state, "voxel.IsoSurfaceValue", 0, 1, 0.5);
    if (!is_blend_mode(state_get(state, "voxel.BlendMode"))) state_set(state, "voxel.BlendMode", "Composite");
    state_keep_within(state, "rendering.graphicalQuality", 1, 3, 2);
    const Json tier = state_get(state, "rendering.graphicalQuality");
    const double graphical_quality = tier.is_boolean() ? (tier.get<bool>() ? 1.0 : 0.0) : tier.get<double>();

    const std::string file = _confined_file(frame);
    // Each read of a volume is charged to the build before its voxels are
    // allocated, and so is an entry read for another build once this one
    // takes it; the build's marks share what it has read, and each mark is
    // charged the renderer's copy of it.
    const std::shared_ptr<const VolumeEntry> entry = _load_or_cache_volume(
        file, frame.frameFolder, [&](std::uint64_t bytes) { _charge_decoded_volume(state, file, bytes); }, &state);
    if (vtkDataArray* scalars = entry->image->GetPointData()->GetScalars()) {
        _charge_decoded_volume(state, file,
                               static_cast<std::uint64_t>(scalars->GetNumberOfValues()) *
                                   static_cast<std::uint64_t>(scalars->GetDataTypeSize()),
                               /*drawn=*/true);
    }
    for (const std::string& note : entry->notes) log_warning(state, note);

    auto mapper = vtkSmartPointer<vtkSmartVolumeMapper>::New();
    mapper->SetInputConnection(entry->change->GetOutputPort());
    const auto [color, opacity] = _build_transfer_functions_and_ui(frame, entry->vmin, entry->vmax, state);
    auto property = vtkSmartPointer<vtkVolumeProperty>::New();
    property->SetColor(color);
    property->SetScalarOpacity(opacity);
    clipping::Bounds6 bounds{};
    entry->change->GetOutput()->GetBounds(bounds.data());

    vtkRenderer* host_renderer = renderer != nullptr ? renderer->renderer : nullptr;
    _configure_rendering_quality(mapper, property, host_renderer, entry->image, bounds, graphical_quality, state,
                                 entry->vmin, entry->vmax);
    const vtkSmartPointer<vtkTransform> transform = _compute_orientation_transform(entry->image, entry->reader_info);
    clipping::apply_clipping({mapper.Get()}, bounds, state, host_renderer,
                             {.volume = true, .transform = transform.Get()});

    VtkMarkResult result;
    result.mapper = mapper;
    result.volume = true;
    result.volume_property = property;
    result.volume_transform = transform;
    result.image_data = entry->change->GetOutput();
    // The hook runs at the host's renders, maybe after the host has
    // destroyed the State: it then does nothing.
    const Watched<State> kept_state(&state, state.life_token());
    result.on_render = [mapper, bounds, kept_state, transform](ViewContext& view) {
        State* settings = kept_state.get();
        if (view.renderer == nullptr || settings == nullptr) return;  // nothing to observe, or no settings
        clipping::register_camera_clip_observer(view.renderer, {mapper}, bounds, *settings,
                                                {.volume = true, .transform = transform.Get()});
    };
    return {std::move(result), std::string(KIND_VTK), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::voxel
