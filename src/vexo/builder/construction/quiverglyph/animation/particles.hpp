// Arrow particles that travel along the streamlines of an animated 3D
// vector field.
//
// build_arrow_particles places small glyphs along every streamline, evenly
// spaced by arc length, each pointing along its streamline, sized by the
// local speed (with a floor so slow particles stay visible) and coloured by
// the true speed. It returns one actor for all particles, carrying its
// ParticleRecord (markers.hpp). advance_particles moves every particle of
// such an actor one step along its streamline, writing the particle arrays
// in place and re-running the glyph filter; it runs on the host's thread
// (see flowanim.hpp).
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <vtkSmartPointer.h>

#include "vexo/export/quiverglyph.h"

class vtkActor;
class vtkPolyDataAlgorithm;
class vtkProp;
class vtkScalarsToColors;

namespace vexo::builder::construction::quiverglyph {

// One traced streamline in scene coordinates: its vertices in order along
// the line and the field's speed at each vertex (as many as vertices).
struct Trajectory {
    std::vector<std::array<double, 3>> line;
    std::vector<double> mag;
};

struct ArrowParticleOptions {
    int n_particles_per_line = 8;     // spacing intervals per streamline, at least 1
    double glyph_scale = 1.0;         // the glyph filter's scale factor
    vtkScalarsToColors* lut = nullptr;  // colours by speed, with `sr`
    std::optional<std::array<double, 2>> sr{};  // the scalar range of `lut`
    double min_arrow_frac = 0.3;      // floor of a vector's length, as a fraction of the top speed
};

// The particle actor, or null when no streamline can carry a particle
// (fewer than two vertices or a length below 1e-12). Placement is
// reproducible: every call draws from its own generator seeded with 42.
// Throws ValueError for a null glyph source, fewer than one particle per
// line, or a streamline whose speeds do not match its vertices.
VEXO_QUIVERGLYPH_EXPORT vtkSmartPointer<vtkActor> build_arrow_particles(const std::vector<Trajectory>& trajectories,
                                                                       vtkPolyDataAlgorithm* glyph_source,
                                                                       const ArrowParticleOptions& options = {});

// Moves the particles of `actor` by `step` of each streamline's length:
// the record's offset grows by `step`, particle j of a streamline goes to
// arc length (j * spacing + (offset + phase) * length) mod length, a
// particle outside the actor's clipping box gets a zero vector (keeping its
// point and speed). Does nothing for an actor without a record or with an
// empty one. Throws ValueError for poly data without the particle arrays,
// IndexError for a streamline whose rows lie beyond them.
VEXO_QUIVERGLYPH_EXPORT void advance_particles(vtkProp* actor, double step = 0.03);

}  // namespace vexo::builder::construction::quiverglyph
