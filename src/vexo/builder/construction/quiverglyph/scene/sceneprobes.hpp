// The probe side of the 3D vector-field scene: the stored probes drawn
// again on every build, the live preview of the probe where the guide
// planes meet, and the probe callbacks of the scene result.
#pragma once

#include <array>
#include <vector>

#include <vtkProp.h>
#include <vtkSmartPointer.h>

#include "vexo/builder/construction/api.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// What the probe phases of one scene build need.
struct ProbeScene {
    State& state;
    Json cache_key;                   // the renderer's key in the interpolator cache
    std::array<double, 3> scaling;    // the frame's xScaling, yScaling, zScaling
    double glyph_scale = 1.0;         // the size of the scene's glyphs
    Json quality_settings = nullptr;  // the scene's quality settings
    bool show_lines = false;          // the scene draws streamlines
};

// The actors of the probes stored under "__vf_3d_probes", in order: per
// probe its arrow, then (when the scene draws streamlines and one can be
// traced) its streamline. KeyError for a probe missing one of its nine
// numbers.
VEXO_QUIVERGLYPH_EXPORT std::vector<vtkSmartPointer<vtkProp>> restore_probes(const ProbeScene& scene);

// The probe preview at `point` (data coordinates): with `show_planes` the
// three lines where the guide planes meet; "PlaceProbeDisabled" (and
// "vector.PlaceProbeDisabled") set by the domain test on the scene's own
// entry (`cache_key`); inside the data a
// half-transparent arrow coloured by the scene's colour scale (orange when
// the colour cannot be worked out), its streamline in streamline mode, and
// the texts "ProbePreviewComponents" and "ProbePreviewMagnitude" (mirrored
// under "vector."). Actors go to the end of `probe_actors`.
VEXO_QUIVERGLYPH_EXPORT void preview_probe(const ProbeScene& scene, const std::array<double, 3>& point,
                                           const std::array<double, 6>& data_bounds, bool show_planes,
                                           std::vector<vtkSmartPointer<vtkProp>>& probe_actors);

// Gives the result its "on_place_probe" (a probe where the state's guide
// planes meet, read from the field stored under the scene's `cache_key`)
// and "on_clear_probes" (the stored probes, the placed actors and the
// scene's `restored` probe actors, which it watches without keeping them).
VEXO_QUIVERGLYPH_EXPORT void attach_probe_callbacks(VtkMarkResult& result, const Json& cache_key,
                                                    const std::vector<vtkSmartPointer<vtkProp>>& restored);

}  // namespace vexo::builder::construction::quiverglyph
