/*
 * Builds one actor that draws arrows along many streamlines, and later moves those arrows in
 * place. The build flattens the particles of all lines into shared point, vector and speed arrays,
 * and each TrajectoryEntry remembers which rows are its own. The arrays, the glyph filter and the
 * entries travel in a ParticleRecord attached to the actor. Each advance takes the record back
 * from the actor, recomputes every position from the running offset, overwrites the rows and runs
 * the filter again. Both paths use sample_at and arrow_vector, so an arrow follows the same rules
 * when built and when moved.
 */
#include "vexo/builder/construction/quiverglyph/animation/particles.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <vtkActor.h>
#include <vtkDoubleArray.h>
#include <vtkGlyph3D.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkPolyDataMapper.h>
#include <vtkScalarsToColors.h>

#include "vexo/builder/construction/quiverglyph/animation/markers.hpp"
#include "vexo/builder/construction/quiverglyph/animation/particle_math.hpp"
#include "vexo/builder/construction/quiverglyph/animation/vtkbinding.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// Copies a flat list into a new array; values.size() must be a multiple of components, since the
// tuple count is an integer division and the copy writes every value.
vtkSmartPointer<vtkDoubleArray> double_array(const std::vector<double>& values, int components) {
    auto array = vtkSmartPointer<vtkDoubleArray>::New();
    array->SetNumberOfComponents(components);
    array->SetNumberOfTuples(static_cast<vtkIdType>(values.size() / static_cast<std::size_t>(components)));
    std::copy(values.begin(), values.end(), array->GetPointer(0));
    return array;
}

}  // namespace

// The speeds are scanned before any particle is placed, because the minimum arrow length depends
// on the top speed of the whole set.
vtkSmartPointer<vtkActor> build_arrow_particles(const std::vector<Trajectory>& trajectories,
                                                vtkPolyDataAlgorithm* glyph_source,
                                                const ArrowParticleOptions& options) {
    ensure_vtk();
    if (glyph_source == nullptr) throw ValueError("arrow particles need a glyph source");
    if (options.n_particles_per_line < 1) {
        throw ValueError("particles per line must be at least 1, got " +
                         std::to_string(options.n_particles_per_line));
    }
    for (std::size_t t = 0; t < trajectories.size(); ++t) {
        if (trajectories[t].mag.size() != trajectories[t].line.size()) {
            throw ValueError("streamline " + std::to_string(t) + " has " +
                             std::to_string(trajectories[t].line.size()) + " vertices but " +
                             std::to_string(trajectories[t].mag.size()) + " speeds");
        }
    }

    std::vector<double> all_pts;
    std::vector<double> all_vecs;
    std::vector<double> all_mags;
    std::vector<TrajectoryEntry> traj_info;
    // Each line that is kept draws twice, first for p0 and then for phase, and skipped lines draw
    // nothing. Changing that order or count shifts the placement of every later line.
    Random rng(42);

    // The top speed over every streamline, also those that carry no particle.
    double global_max_mag = 0.0;
    bool any_mag = false;
    for (const Trajectory& trajectory : trajectories) {
        if (trajectory.mag.empty()) continue;
        const double top = *std::max_element(trajectory.mag.begin(), trajectory.mag.end());
        // The first top speed replaces the initial 0 instead of being compared with it, so the
        // result is a speed that really occurs.
        global_max_mag = any_mag ? std::max(global_max_mag, top) : top;
        any_mag = true;
    }
    if (!any_mag) global_max_mag = 1.0;
    // With a top speed of 10 and a fraction of 0.3 the floor is 3: a particle of speed 1 gets an
    // arrow of length 3, while its stored magnitude stays 1.
    const double mag_floor = options.min_arrow_frac * global_max_mag;

    std::size_t running = 0;
    for (const Trajectory& trajectory : trajectories) {
        const std::size_t n = trajectory.line.size();
        if (n < 2) continue;
        TrajectoryEntry entry;
        entry.line = trajectory.line;
        entry.mag = trajectory.mag;
        entry.ds.resize(n - 1);
        entry.arc.assign(n, 0.0);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            entry.ds[k] = particle_math::distance(trajectory.line[k], trajectory.line[k + 1]);
            entry.arc[k + 1] = entry.arc[k] + entry.ds[k];
        }
        entry.total_len = entry.arc[n - 1];
        // The negated test also rejects a NaN length, which a plain less-than would let through.
        if (!(entry.total_len >= 1e-12)) continue;
        entry.spacing = entry.total_len / options.n_particles_per_line;
        const double p0 = rng.uniform() * entry.spacing;
        // Counts the positions p0, p0 + spacing and so on that lie before the end of the line. For
        // a length of 8 with 4 particles the spacing is 2; with p0 = 0.5 the count is ceil(7.5 /
        // 2) = 4, at 0.5, 2.5, 4.5 and 6.5.
        const auto count = static_cast<std::size_t>(std::max(0.0, std::ceil((entry.total_len - p0) / entry.spacing)));
        for (std::size_t i = 0; i < count; ++i) {
            const double s = p0 + static_cast<double>(i) * entry.spacing;
            const particle_math::Sample sample = particle_math::sample_at(entry, s);
            const std::array<double, 3> vec = particle_math::arrow_vector(entry, sample, mag_floor);
            all_pts.insert(all_pts.end(), sample.point.begin(), sample.point.end());
            all_vecs.insert(all_vecs.end(), vec.begin(), vec.end());
            all_mags.push_back(sample.mag);
        }
        entry.n_particles = count;
        // Rows are handed out back to back: if the first kept line has 8 particles, the second
        // starts at row 8. advance_particles relies on this to find its rows.
        entry.start_idx = running;
        entry.phase = rng.uniform();
        traj_info.push_back(std::move(entry));
        running += count;
    }
    if (all_pts.empty()) return nullptr;

    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(double_array(all_pts, 3));
    auto vectors = double_array(all_vecs, 3);
    vectors->SetName("Vectors");
    auto magnitudes = double_array(all_mags, 1);
    magnitudes->SetName("Magnitude");

    auto pd = vtkSmartPointer<vtkPolyData>::New();
    pd->SetPoints(points);
    pd->GetPointData()->SetVectors(vectors);
    pd->GetPointData()->AddArray(magnitudes);
    pd->GetPointData()->SetActiveScalars("Magnitude");

    auto glyph = vtkSmartPointer<vtkGlyph3D>::New();
    glyph->SetInputData(pd);
    glyph->SetSourceConnection(glyph_source->GetOutputPort());
    glyph->SetVectorModeToUseVector();
    // Size comes from the vector and colour from the active scalar, so the length floor enlarges
    // slow arrows without changing their colour.
    glyph->SetScaleModeToScaleByVector();
    glyph->SetScaleFactor(options.glyph_scale);
    glyph->SetColorModeToColorByScalar();
    glyph->OrientOn();
    glyph->Update();

    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    // The glyph filter's output object itself: the advance re-runs the
    // filter into the same object, and the mapper draws it again.
    mapper->SetInputData(glyph->GetOutput());
    // Both the table and the range are needed; with only one of them the mapper keeps its default
    // colouring.
    if (options.lut != nullptr && options.sr) {
        mapper->SetScalarModeToUsePointFieldData();
        mapper->SelectColorArray("Magnitude");
        mapper->SetColorModeToMapScalars();
        mapper->SetLookupTable(options.lut);
        mapper->SetScalarRange((*options.sr)[0], (*options.sr)[1]);
    }
    mapper->Update();

    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);

    auto record = vtkSmartPointer<ParticleRecord>::New();
    record->pd = pd;
    record->glyph = glyph;
    record->mapper = mapper;
    record->traj_info = std::move(traj_info);
    record->offset = 0.0;
    record->mag_floor = mag_floor;
    // The actor now holds the record, and the record holds the data, filter and mapper, so they
    // survive the end of this function.
    set_particle_data(actor, record);
    return actor;
}

void advance_particles(vtkProp* actor, double step) {
    ParticleRecord* record = particle_data(actor);
    if (record == nullptr || record->empty()) return;
    vtkPolyData* pd = record->pd;
    // The offset is never wrapped here; floor_mod brings each position back into the line. A
    // negative step therefore moves the arrows backwards.
    record->offset = record->offset + step;
    const double offset = record->offset;
    const std::optional<ClipBounds> box = clip_bounds(actor);

    vtkPoints* points = pd->GetPoints();
    // The loop writes through raw double pointers, so arrays of another type or component count
    // must be refused first.
    auto* point_array = points != nullptr ? vtkDoubleArray::SafeDownCast(points->GetData()) : nullptr;
    auto* vector_array = vtkDoubleArray::SafeDownCast(pd->GetPointData()->GetVectors());
    auto* mag_array = vtkDoubleArray::SafeDownCast(pd->GetPointData()->GetArray("Magnitude"));
    if (point_array == nullptr || vector_array == nullptr || mag_array == nullptr ||
        point_array->GetNumberOfComponents() != 3 || vector_array->GetNumberOfComponents() != 3 ||
        mag_array->GetNumberOfComponents() != 1) {
        throw ValueError("particle poly data lacks its double points, vectors or \"Magnitude\" array");
    }
    // The shortest array sets the limit, so a row that passes the range check exists in all three.
    const auto rows = static_cast<std::size_t>(
        std::min({point_array->GetNumberOfTuples(), vector_array->GetNumberOfTuples(), mag_array->GetNumberOfTuples()}));
    double* pts = point_array->GetPointer(0);
    double* vecs = vector_array->GetPointer(0);
    double* mags = mag_array->GetPointer(0);

    for (const TrajectoryEntry& entry : record->traj_info) {
        // sample_at and arrow_vector index these vectors without checks, up to vertex idx + 1, so
        // their sizes must agree here. A positive length is needed for the modulo.
        if (entry.line.size() < 2 || entry.arc.size() != entry.line.size() || entry.mag.size() != entry.line.size() ||
            entry.ds.size() + 1 != entry.line.size() || !(entry.total_len > 0.0)) {
            throw ValueError("particle streamline entry is malformed");
        }
        // Subtracting after the first test avoids the unsigned overflow that start_idx +
        // n_particles could hit.
        if (entry.start_idx > rows || entry.n_particles > rows - entry.start_idx) {
            throw IndexError("particle rows " + std::to_string(entry.start_idx) + ".." +
                             std::to_string(entry.start_idx + entry.n_particles) + " lie beyond the " +
                             std::to_string(rows) + " particles");
        }
        for (std::size_t j = 0; j < entry.n_particles; ++j) {
            // For a length of 8, spacing 2, offset 0.5 and phase 0.25, particle 3 lands at 6 +
            // 0.75 * 8 = 12, which wraps to 4. Offset is shared by all lines, while phase shifts
            // each line on its own.
            const double s = particle_math::floor_mod(
                static_cast<double>(j) * entry.spacing + (offset + entry.phase) * entry.total_len, entry.total_len);
            const particle_math::Sample sample = particle_math::sample_at(entry, s);
            const std::size_t row = entry.start_idx + j;
            if (box && !particle_math::inside(*box, sample.point)) {
                // Scaling by vector turns a zero vector into an arrow of no size, which hides the
                // particle without removing its row. Once its position is back inside the box, the
                // code below fills the whole row again.
                vecs[3 * row] = vecs[3 * row + 1] = vecs[3 * row + 2] = 0.0;
                continue;
            }
            const std::array<double, 3> vec = particle_math::arrow_vector(entry, sample, record->mag_floor);
            for (int c = 0; c < 3; ++c) {
                pts[3 * row + c] = sample.point[c];
                vecs[3 * row + c] = vec[c];
            }
            mags[row] = sample.mag;
        }
    }
    // Writing through raw pointers does not change VTK's modification times. Without these calls
    // the filter would see unchanged input, and Update would leave the old arrows in place.
    points->Modified();
    vector_array->Modified();
    mag_array->Modified();
    pd->Modified();
    if (record->glyph == nullptr) throw ValueError("particle record has no glyph filter");
    record->glyph->Update();
}

}  // namespace vexo::builder::construction::quiverglyph
