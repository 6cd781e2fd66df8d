// What the animated 3D vector-field scene attaches to its VTK actors, and
// how the animation finds it again.
//
// The markers are vtkInformation entries in the actor's property keys
// (vtkProp::GetPropertyKeys), under keys of this module, so they live and
// die with the actor and need no table of their own:
//   - the flow-texture transform: the vtkTransform of the flow texture of a
//     streamline-tube actor; the animation scrolls it;
//   - the particle record: the ParticleRecord of an arrow-particle actor
//     (see particles.hpp); the particle advance moves it;
//   - the clipping box: per axis a (low, high) pair in scene coordinates,
//     read by the particle advance.
// The scene writes them with the set_* functions below; the animation walks
// the renderer's actors and reads them with the getters.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <vtkObject.h>
#include <vtkSmartPointer.h>

#include "vexo/export/quiverglyph.h"

class vtkActor;
class vtkGlyph3D;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkProp;
class vtkTransform;

namespace vexo::builder::construction::quiverglyph {

// One streamline that carries particles: its vertices (N >= 2, in order
// along the line), the cumulative arc length and the speed at each vertex,
// the length of each of its N - 1 segments, and where its particles sit in
// the particle arrays.
struct TrajectoryEntry {
    std::vector<std::array<double, 3>> line;
    std::vector<double> arc;
    std::vector<double> mag;
    std::vector<double> ds;
    double total_len = 0.0;    // the last arc value, at least 1e-12
    double spacing = 0.0;      // total_len / particles per line
    std::size_t n_particles = 0;
    std::size_t start_idx = 0;  // row of the first particle in the particle arrays
    double phase = 0.0;        // fixed shift, a fraction of the length in [0, 1)
};

// The particle record of an arrow-particle actor. `pd` holds one point per
// particle with the point vectors "Vectors" and the point array
// "Magnitude" (all of type double); `glyph` draws an arrow per point and
// `mapper` draws the glyphs. `offset` is the shared travel of the actor's
// particles in units of one streamline length. A record without `pd` is
// empty: an actor carrying it counts as a particle actor, and advancing it
// does nothing.
class VEXO_QUIVERGLYPH_EXPORT ParticleRecord : public vtkObject {
public:
    static ParticleRecord* New();
    vtkTypeMacro(ParticleRecord, vtkObject)

    vtkSmartPointer<vtkPolyData> pd;
    vtkSmartPointer<vtkGlyph3D> glyph;
    vtkSmartPointer<vtkPolyDataMapper> mapper;
    std::vector<TrajectoryEntry> traj_info;
    double offset = 0.0;
    double mag_floor = 0.0;

    bool empty() const { return pd == nullptr; }

    ParticleRecord(const ParticleRecord&) = delete;
    ParticleRecord& operator=(const ParticleRecord&) = delete;

protected:
    ParticleRecord();
    ~ParticleRecord() override;
};

// The clipping box of a particle actor: (low, high) for x, y and z, bounds
// included.
struct ClipBounds {
    std::pair<double, double> x;
    std::pair<double, double> y;
    std::pair<double, double> z;
    bool operator==(const ClipBounds&) const = default;
};

// The flow-texture transform; null clears the marker.
VEXO_QUIVERGLYPH_EXPORT void set_flow_tex_transform(vtkProp* actor, vtkTransform* transform);
// The transform, or null when the actor carries none.
VEXO_QUIVERGLYPH_EXPORT vtkTransform* flow_tex_transform(vtkProp* actor);

// The particle record; null removes the marker.
VEXO_QUIVERGLYPH_EXPORT void set_particle_data(vtkProp* actor, ParticleRecord* record);
// The record, or null when the actor carries none.
VEXO_QUIVERGLYPH_EXPORT ParticleRecord* particle_data(vtkProp* actor);

// The clipping box; nullopt removes it (nothing is clipped).
VEXO_QUIVERGLYPH_EXPORT void set_clip_bounds(vtkProp* actor, const std::optional<ClipBounds>& bounds);
VEXO_QUIVERGLYPH_EXPORT std::optional<ClipBounds> clip_bounds(vtkProp* actor);

}  // namespace vexo::builder::construction::quiverglyph
