// Arrow particles: their placement along the streamlines and the record
// they carry; the advance along a streamline, its wrap at the end, the
// clipping box and the arrays it rewrites in place.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <vtkActor.h>
#include <vtkArrowSource.h>
#include <vtkDoubleArray.h>
#include <vtkGlyph3D.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkSmartPointer.h>

#include "vexo/builder/construction/quiverglyph/animation/markers.hpp"
#include "vexo/builder/construction/quiverglyph/animation/particles.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace vexo::builder::construction::quiverglyph;
using Vec3 = std::array<double, 3>;

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Fixture that owns the arrow glyph source and hands the same one to each actor built through it.
// Tests that build two actors from one Particles therefore compare them with identical arrow
// geometry.
struct Particles {
    vtkSmartPointer<vtkArrowSource> arrow = vtkSmartPointer<vtkArrowSource>::New();

    vtkSmartPointer<vtkActor> build(const std::vector<Trajectory>& trajectories, const ArrowParticleOptions& options = {}) {
        return build_arrow_particles(trajectories, arrow, options);
    }
};

// The particle arrays of an actor's record.
Vec3 point(vtkActor* actor, vtkIdType row) {
    // The coordinates are copied out, so a value read before an advance stays as it was and can be
    // compared with the rewritten array afterwards. The record and its polydata are used
    // unchecked: the actor must carry both.
    Vec3 p;
    particle_data(actor)->pd->GetPoints()->GetPoint(row, p.data());
    return p;
}
Vec3 vector(vtkActor* actor, vtkIdType row) {
    Vec3 v;
    // Reads the active vectors attribute, whatever its name, while the speed below is looked up by
    // the name "Magnitude". The two differ where the floor lengthens an arrow or the clipping box
    // hides it.
    particle_data(actor)->pd->GetPointData()->GetVectors()->GetTuple(row, v.data());
    return v;
}
double magnitude(vtkActor* actor, vtkIdType row) {
    return particle_data(actor)->pd->GetPointData()->GetArray("Magnitude")->GetTuple1(row);
}
vtkIdType rows(vtkActor* actor) { return particle_data(actor)->pd->GetNumberOfPoints(); }

// An L of length 8: 4 along x, then 4 along y; speed 1 at the start
// rising to 3 at the end.
Trajectory ell() { return {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, {1.0, 2.0, 3.0}}; }

TEST(ArrowParticles, NothingToCarryGivesNoActor) {
    Particles p;
    EXPECT_EQ(p.build({}), nullptr);
    // Three lines without length: a single vertex, two coincident vertices and an empty line. None
    // can hold a particle, so the result is the same null as for no lines at all.
    EXPECT_EQ(p.build({{{{1, 1, 1}}, {5.0}}, {{{2, 2, 2}, {2, 2, 2}}, {1.0, 1.0}}, {{}, {}}}), nullptr);
}

TEST(ArrowParticles, EvenlySpacedAlongTheLineWithTheirRecord) {
    Particles p;
    const auto actor = p.build({ell()});
    ASSERT_NE(actor, nullptr);
    ParticleRecord* record = particle_data(actor);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->traj_info.size(), 1u);
    const TrajectoryEntry& e = record->traj_info[0];
    // The segments of 4 and 4 add up to arc 0, 4, 8. With the default of 8 particles the spacing
    // is 8 / 8 = 1.
    EXPECT_EQ(e.arc, (std::vector<double>{0.0, 4.0, 8.0}));
    EXPECT_EQ(e.ds, (std::vector<double>{4.0, 4.0}));
    EXPECT_EQ(e.total_len, 8.0);
    EXPECT_EQ(e.spacing, 1.0);
    EXPECT_EQ(e.n_particles, 8u);
    EXPECT_EQ(e.start_idx, 0u);
    EXPECT_GE(e.phase, 0.0);
    EXPECT_LT(e.phase, 1.0);
    EXPECT_EQ(record->offset, 0.0);
    // The floor is 0.3 of the top speed: 0.3 * 3 = 0.9. The slowest speed on this line is 1, so no
    // arrow here is lengthened.
    EXPECT_DOUBLE_EQ(record->mag_floor, 0.3 * 3.0);
    ASSERT_EQ(rows(actor), 8);
    // Positions p0 + k on the L; vectors along the segment with the speed
    // as length (above the floor); magnitudes the interpolated speed.
    const double p0 = point(actor, 0)[0];
    // Particle 0 lies on the leg along x, where x equals the arc length, so its x gives the start
    // of the whole row. It is read back and only bounded by the spacing of 1, because the
    // placement is drawn at build time.
    EXPECT_GE(p0, 0.0);
    EXPECT_LT(p0, 1.0);
    for (vtkIdType k = 0; k < 8; ++k) {
        const double s = p0 + static_cast<double>(k);
        const Vec3 expected = s < 4.0 ? Vec3{s, 0, 0} : Vec3{4, s - 4.0, 0};
        // The speed rises by 1 over each leg of 4, so one formula serves both legs: at s = 6 it
        // gives 1 + 6 / 4 = 2.5.
        const double speed = 1.0 + s / 4.0;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(point(actor, k)[c], expected[c], 1e-12) << "particle " << k;
        EXPECT_NEAR(magnitude(actor, k), speed, 1e-12);
        const Vec3 v = vector(actor, k);
        EXPECT_NEAR(norm(v), speed, 1e-12);
        // The length was just checked to equal the speed, so finding the whole speed in one
        // component means the arrow points along that leg.
        EXPECT_NEAR(s < 4.0 ? v[0] : v[1], speed, 1e-12) << "arrow off its segment";
    }
    // The glyph filter has drawn an arrow per particle, and the mapper
    // draws the filter's output object.
    EXPECT_GT(record->glyph->GetOutput()->GetNumberOfPoints(), 8);
    EXPECT_EQ(record->mapper->GetInput(), record->glyph->GetOutput());
    EXPECT_EQ(actor->GetMapper(), record->mapper.Get());
}

TEST(ArrowParticles, SecondStreamlineRowsFollowTheFirstAndShortOnesStillSetTheTopSpeed) {
    Particles p;
    Trajectory second = ell();
    // Lifting the second line to z = 5 makes z tell which streamline a row came from: rows 0 to 7
    // read 0, rows 8 to 15 read 5.
    for (auto& v : second.line) v[2] = 5.0;
    // A single vertex carries nothing but its speed 10 sets the floor at 3.
    const auto actor = p.build({ell(), {{{9, 9, 9}}, {10.0}}, second});
    ParticleRecord* record = particle_data(actor);
    // The single vertex gets no entry, so entry 1 belongs to the third trajectory passed in.
    // Indices into traj_info are not indices into the input.
    ASSERT_EQ(record->traj_info.size(), 2u);
    EXPECT_EQ(record->traj_info[1].start_idx, 8u);
    ASSERT_EQ(rows(actor), 16);
    for (vtkIdType r = 0; r < 16; ++r) EXPECT_EQ(point(actor, r)[2], r < 8 ? 0.0 : 5.0);
    EXPECT_DOUBLE_EQ(record->mag_floor, 3.0);
    // Every speed here (1 to 3) is below the floor: arrows of length 3,
    // magnitudes untouched.
    for (vtkIdType r = 0; r < 16; ++r) {
        EXPECT_NEAR(norm(vector(actor, r)), 3.0, 1e-12);
        EXPECT_LT(magnitude(actor, r), 3.0 + 1e-12);
    }
}

TEST(ArrowParticles, AllSpeedsZeroGiveZeroArrows) {
    Particles p;
    const auto actor = p.build({{ell().line, {0.0, 0.0, 0.0}}});
    // A top speed of 0 gives a floor of 0, so nothing lifts the arrows. The exact comparisons
    // below would also fail on a NaN, which dividing by a zero speed could produce.
    EXPECT_EQ(particle_data(actor)->mag_floor, 0.0);
    for (vtkIdType r = 0; r < rows(actor); ++r) {
        EXPECT_EQ(norm(vector(actor, r)), 0.0);
        EXPECT_EQ(magnitude(actor, r), 0.0);
    }
}

TEST(ArrowParticles, TheSameInputGivesTheSameParticles) {
    Particles p;
    // Two identical lines in each build: rows 0 and 8 are the first particles of each, and would
    // coincide if both lines shared one placement.
    const auto a = p.build({ell(), ell()});
    const auto b = p.build({ell(), ell()});
    ASSERT_EQ(rows(a), rows(b));
    for (vtkIdType r = 0; r < rows(a); ++r) EXPECT_EQ(point(a, r), point(b, r));
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(particle_data(a)->traj_info[t].phase, particle_data(b)->traj_info[t].phase);
    }
    // Each streamline draws its own placement.
    EXPECT_NE(point(a, 0), point(a, 8));
}

TEST(ArrowParticles, OneParticlePerLineSitsAnywhereOnIt) {
    Particles p;
    const auto actor = p.build({ell(), ell(), ell()}, {.n_particles_per_line = 1});
    ASSERT_EQ(rows(actor), 3);
    for (const TrajectoryEntry& e : particle_data(actor)->traj_info) {
        EXPECT_EQ(e.n_particles, 1u);
        // With one particle the spacing is the whole length, 8 / 1.
        EXPECT_EQ(e.spacing, 8.0);
    }
}

TEST(ArrowParticles, ColoursBySpeedOnlyWithBothTableAndRange) {
    Particles p;
    auto lut = vtkSmartPointer<vtkLookupTable>::New();
    // A table without a range is ignored. VTK's mapper creates a default table when asked for one
    // it lacks, so the check below is that the table is a different one, not that it is null.
    const auto plain = p.build({ell()}, {.lut = lut});
    auto* mapper = particle_data(plain)->mapper.Get();
    EXPECT_EQ(mapper->GetScalarMode(), VTK_SCALAR_MODE_DEFAULT);
    EXPECT_NE(mapper->GetLookupTable(), lut.Get());

    const auto coloured = p.build({ell()}, {.lut = lut, .sr = std::array<double, 2>{0.5, 2.5}});
    mapper = particle_data(coloured)->mapper.Get();
    // This mode lets the mapper pick the point array by name, so the colours follow the
    // interpolated speed and not the arrow length, which the floor may have raised.
    EXPECT_EQ(mapper->GetScalarMode(), VTK_SCALAR_MODE_USE_POINT_FIELD_DATA);
    EXPECT_STREQ(mapper->GetArrayName(), "Magnitude");
    EXPECT_EQ(mapper->GetColorMode(), VTK_COLOR_MODE_MAP_SCALARS);
    EXPECT_EQ(mapper->GetLookupTable(), lut.Get());
    // The range 0.5 to 2.5 differs from the line's speeds of 1 to 3, which shows that it comes
    // from the options and not from the data.
    EXPECT_EQ(mapper->GetScalarRange()[0], 0.5);
    EXPECT_EQ(mapper->GetScalarRange()[1], 2.5);
}

TEST(ArrowParticles, BadInputIsAClearError) {
    Particles p;
    // Called directly because Particles::build supplies its own arrow. The other two cases are
    // zero particles per line, and three vertices with only two speeds.
    EXPECT_THROW(build_arrow_particles({ell()}, nullptr), vexo::ValueError);
    EXPECT_THROW(p.build({ell()}, {.n_particles_per_line = 0}), vexo::ValueError);
    EXPECT_THROW(p.build({{ell().line, {1.0, 2.0}}}), vexo::ValueError);
}

// A particle actor on the L with 4 particles, phase 0 and offset 0: after
// the build its particles sit at arc j * 2.
vtkSmartPointer<vtkActor> four_on_ell(Particles& p, const Trajectory& line = ell()) {
    // Four particles on a length of 8 are 2 apart. Only the phase in the record is overwritten;
    // the points array keeps its drawn placement until the next advance recomputes it. Tests that
    // need the particles at 0, 2, 4 and 6 therefore first advance by 0.
    auto actor = p.build({line}, {.n_particles_per_line = 4});
    particle_data(actor)->traj_info[0].phase = 0.0;
    return actor;
}

// Expects an arc length already wrapped into 0 to 8; the corner at s = 4 counts as the start of
// the second leg.
Vec3 on_ell(double s) { return s < 4.0 ? Vec3{s, 0, 0} : Vec3{4, s - 4.0, 0}; }

TEST(ParticleAdvance, OneStepMovesEveryParticleByThatShareOfItsStreamline) {
    Particles p;
    const auto actor = four_on_ell(p);
    // The step is a fraction of the streamline's length, not a distance: 0.03 * 8 = 0.24 for each
    // particle.
    advance_particles(actor, 0.03);
    EXPECT_DOUBLE_EQ(particle_data(actor)->offset, 0.03);
    // 0.03, 0.28, 0.53 and 0.78 of the length 8.
    const double expected_s[] = {0.24, 2.24, 4.24, 6.24};
    for (vtkIdType j = 0; j < 4; ++j) {
        const Vec3 expected = on_ell(expected_s[j]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(point(actor, j)[c], expected[c], 1e-12) << "particle " << j;
        // The speed is interpolated again at the new place: particle 1 at 2.24 reads 1 + 2.24 / 4
        // = 1.56.
        EXPECT_NEAR(magnitude(actor, j), 1.0 + expected_s[j] / 4.0, 1e-12);
        const Vec3 v = vector(actor, j);
        EXPECT_NEAR(expected_s[j] < 4.0 ? v[0] : v[1], 1.0 + expected_s[j] / 4.0, 1e-12);
    }
}

TEST(ParticleAdvance, AParticleRunsToTheEndOfItsStreamlineAndWrapsToTheStart) {
    Particles p;
    const auto actor = four_on_ell(p);
    // Below any arc length, so the first step cannot be counted as a wrap.
    double previous = -1.0;
    int wraps = 0;
    double offset = 0.0;
    for (int k = 1; k <= 40; ++k) {
        advance_particles(actor, 0.03);
        offset += 0.03;
        // Particle 3 starts at 6 (of 8) and reaches the end within 9 steps.
        const double s = std::fmod(6.0 + offset * 8.0, 8.0);
        const Vec3 expected = on_ell(s);
        const Vec3 got = point(actor, 3);
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], expected[c], 1e-9) << "step " << k;
        if (s < previous) {
            ++wraps;
            // Step 8 puts the particle at 7.92 and step 9 at 8.16, which wraps to 0.16. A step
            // covers 0.24, so the first place after a wrap lies below 0.25.
            EXPECT_LT(got[0], 0.25) << "a wrapped particle starts again near (0, 0, 0)";
            EXPECT_EQ(got[1], 0.0);
        }
        previous = s;
    }
    EXPECT_EQ(wraps, 1);  // 40 steps of 0.24 run from 6 to 15.6: past the end once
    // The stored offset keeps growing past 1; the wrap is applied to each particle's position.
    EXPECT_NEAR(particle_data(actor)->offset, 1.2, 1e-12);
}

TEST(ParticleAdvance, BackwardStepsStayOnTheLine) {
    Particles p;
    const auto actor = four_on_ell(p);
    for (int k = 0; k < 20; ++k) {
        // The offset turns negative at once: particle 0 moves to -0.56 and must reappear at 7.44,
        // which is (4, 3.44, 0). A bare std::fmod keeps the sign and would leave it before the
        // start. After 20 steps the offset is -1.4, more than one full length back.
        advance_particles(actor, -0.07);
        for (vtkIdType j = 0; j < 4; ++j) {
            const Vec3 got = point(actor, j);
            EXPECT_TRUE((got[1] == 0.0 && got[0] >= 0.0 && got[0] <= 4.0) ||
                        (got[0] == 4.0 && got[1] >= 0.0 && got[1] <= 4.0))
                << "off the L at step " << k;
        }
    }
}

TEST(ParticleAdvance, OnAVertexTheParticleTakesTheSegmentStartingThereEvenAfterDuplicates) {
    Particles p;
    // Vertex (4, 0, 0) twice: arc 0, 4, 4, 8.
    const auto actor = four_on_ell(p, {{{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 4, 0}}, {1.0, 2.0, 2.0, 3.0}});
    // Particle 2 lands at arc 4, shared by vertices 1 and 2. The segment between them has no
    // length and no direction, so the lookup has to pass over it to the leg along y, giving the
    // vector (0, 2, 0).
    advance_particles(actor, 0.0);  // particles at 0, 2, 4, 6
    EXPECT_EQ(point(actor, 2), (Vec3{4, 0, 0}));
    const Vec3 v = vector(actor, 2);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_DOUBLE_EQ(v[1], 2.0);
}

TEST(ParticleAdvance, TwoSmallStepsLandWhereOneDoubleStepDoes) {
    Particles p;
    const auto twice = four_on_ell(p);
    const auto once = four_on_ell(p);
    advance_particles(twice, 0.03);
    advance_particles(twice, 0.03);
    advance_particles(once, 0.06);
    for (vtkIdType j = 0; j < 4; ++j) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(point(twice, j)[c], point(once, j)[c], 1e-12);
    }
}

TEST(ParticleAdvance, OutsideTheClippingBoxAnArrowVanishesAndKeepsItsPlace) {
    Particles p;
    const auto actor = four_on_ell(p);
    advance_particles(actor, 0.0);  // at 0, 2, 4, 6: (0,0,0) (2,0,0) (4,0,0) (4,2,0)
    // The box ends exactly at x = 2 (a face counts as inside) and y = 1.
    set_clip_bounds(actor, ClipBounds{{0.0, 2.0}, {0.0, 1.0}, {-1.0, 1.0}});
    // Particle 2 at (4, 0, 0) is beyond the face x = 2, and particle 3 at (4, 2, 0) is beyond both
    // faces. Advancing by 0 applies the box without moving anything.
    const Vec3 kept_point = point(actor, 2);
    const double kept_mag = magnitude(actor, 2);
    advance_particles(actor, 0.0);
    EXPECT_GT(norm(vector(actor, 0)), 0.0);
    EXPECT_GT(norm(vector(actor, 1)), 0.0) << "a particle on the box's face is inside";
    for (vtkIdType j : {2, 3}) EXPECT_EQ(vector(actor, j), (Vec3{0, 0, 0}));
    EXPECT_EQ(point(actor, 2), kept_point);
    EXPECT_EQ(magnitude(actor, 2), kept_mag);
    // Moved on by 0.5 of the length, particle 2 is back inside at (0, 0, 0)
    // and drawn again.
    advance_particles(actor, 0.5);
    // Arc 4 plus 0.5 * 8 is 8, the end of the line, which counts as the start. The fractions are
    // exact in binary, so the comparison can be exact.
    EXPECT_EQ(point(actor, 2), (Vec3{0, 0, 0}));
    EXPECT_GT(norm(vector(actor, 2)), 0.0);
    // Without a box nothing is clipped.
    set_clip_bounds(actor, std::nullopt);
    advance_particles(actor, 0.0);
    for (vtkIdType j = 0; j < 4; ++j) EXPECT_GT(norm(vector(actor, j)), 0.0);
}

TEST(ParticleAdvance, WritesInPlaceAndRerunsTheGlyphFilter) {
    Particles p;
    const auto actor = four_on_ell(p);
    ParticleRecord* record = particle_data(actor);
    vtkDataArray* points_before = record->pd->GetPoints()->GetData();
    // Keeping both the array object and its buffer address detects a replaced array as well as a
    // reallocated one.
    double* memory_before = vtkDoubleArray::SafeDownCast(points_before)->GetPointer(0);
    const vtkMTimeType glyph_time = record->glyph->GetOutput()->GetMTime();
    const vtkMTimeType pd_time = record->pd->GetMTime();
    advance_particles(actor, 0.03);
    EXPECT_EQ(record->pd->GetPoints()->GetData(), points_before);
    EXPECT_EQ(vtkDoubleArray::SafeDownCast(record->pd->GetPoints()->GetData())->GetPointer(0), memory_before);
    // Values written through a raw pointer do not change VTK's modification time. Unless the
    // polydata is marked as modified, the glyph filter would consider its output current and keep
    // the old arrows.
    EXPECT_GT(record->pd->GetMTime(), pd_time);
    EXPECT_GT(record->glyph->GetOutput()->GetMTime(), glyph_time);

    // No streamlines left: the offset still grows and the glyphs re-run.
    record->traj_info.clear();
    const vtkMTimeType again = record->glyph->GetOutput()->GetMTime();
    advance_particles(actor, 0.03);
    EXPECT_DOUBLE_EQ(record->offset, 0.06);
    EXPECT_GT(record->glyph->GetOutput()->GetMTime(), again);
}

TEST(ParticleAdvance, ActorsWithoutParticlesAreLeftAlone) {
    auto bare = vtkSmartPointer<vtkActor>::New();
    EXPECT_NO_THROW(advance_particles(bare, 0.03));
    EXPECT_NO_THROW(advance_particles(nullptr, 0.03));
    auto empty = vtkSmartPointer<ParticleRecord>::New();
    set_particle_data(bare, empty);
    advance_particles(bare, 0.03);
    // The offset stays at 0: a record just created, with nothing set in it, is left before the
    // step is added, unlike the record above whose streamlines were cleared but whose arrays
    // remain.
    EXPECT_EQ(empty->offset, 0.0);
}

TEST(ParticleAdvance, RowsBeyondTheArraysAreAnErrorNotAWildWrite) {
    Particles p;
    const auto actor = four_on_ell(p);
    particle_data(actor)->traj_info[0].start_idx = 2;  // rows 2..5 of 4
    EXPECT_THROW(advance_particles(actor, 0.03), vexo::IndexError);
    // Restored so that the second error comes from the missing array and not from the row range,
    // which raises a different type.
    particle_data(actor)->traj_info[0].start_idx = 0;
    particle_data(actor)->pd->GetPointData()->RemoveArray("Magnitude");
    EXPECT_THROW(advance_particles(actor, 0.03), vexo::ValueError);
}

}  // namespace
