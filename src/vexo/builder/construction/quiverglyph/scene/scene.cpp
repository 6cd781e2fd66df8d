/*
 * Turns a frame of vectors into the VTK objects of a 3D scene: glyphs, streamline tubes, moving
 * particles, probes and guide planes. vector_table gathers the columns into one table; glyphs use
 * a spatial subsample of it, while interpolators and tubes get all its rows. Magnitudes of glyphs
 * and tubes are merged into one colour range before the lookup table and mappers are made, so
 * equal lengths get equal colours. The build also stores the scene's data in the state, and reuses
 * interpolators through a cache keyed by renderer and checked by fingerprint.
 */
#include "vexo/builder/construction/quiverglyph/scene/scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <vtkActor.h>
#include <vtkArrowSource.h>
#include <vtkConeSource.h>
#include <vtkDataArray.h>
#include <vtkDiscretizableColorTransferFunction.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkSmartPointer.h>
#include <vtkTexture.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/axis_stretch.hpp"
#include "vexo/builder/construction/clipping/clipping.hpp"
#include "vexo/builder/construction/quiverglyph/animation/flowanim.hpp"
#include "vexo/builder/construction/quiverglyph/animation/flowtexture.hpp"
#include "vexo/builder/construction/quiverglyph/animation/markers.hpp"
#include "vexo/builder/construction/quiverglyph/animation/particles.hpp"
#include "vexo/builder/construction/quiverglyph/animation/vtkbinding.hpp"
#include "vexo/builder/construction/quiverglyph/geometry/dataset.hpp"
#include "vexo/builder/construction/quiverglyph/geometry/planes.hpp"
#include "vexo/builder/construction/quiverglyph/geometry/streamtubes.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/cache.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/colorscale.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/columns.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/json_number.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/quality.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/subsample.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/construction/quiverglyph/scene/sceneaccess.hpp"
#include "vexo/builder/construction/quiverglyph/scene/sceneprobes.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/styling/lut.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The empty VTK result: no mapper, not a volume.
ConstructionResult empty_vtk_result() {
    VtkMarkResult result;
    result.volume = false;
    return ConstructionResult{.object = std::move(result), .kind = std::string(KIND_VTK)};
}

// The extra column `key` of the frame, or nothing when the frame has none.
const Column* extra_column(const VizFrame& frame, const char* key) {
    const auto found = frame.extraData.find(key);
    if (found == frame.extraData.end()) return nullptr;
    // An entry that exists but is not a column raises an error instead of counting as absent, so a
    // wrongly typed "w" is not silently treated as zero.
    const Column* column = std::get_if<Column>(&found->second);
    if (column == nullptr) throw TypeError(std::string("extraData '") + key + "' holds no values");
    return column;
}

std::pair<double, double> column_range(const Table& df, std::string_view name) {
    // These bounds are in data units; callers multiply by the axis scalings where they need scene
    // units.
    const auto values = df.column(name).float64_values();
    if (values.empty()) throw ValueError("the vector table has no rows");
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {*lo, *hi};
}

// The largest scaled extent of the frame (z only when zExtent > 0), at
// least `floor`; earlier axes win ties.
double largest_scaled_extent(const VizFrame& frame, double floor) {
    double best = frame.xExtent * frame.xScaling;
    if (const double y = frame.yExtent * frame.yScaling; y > best) best = y;
    if (const double z = frame.zExtent > 0 ? frame.zExtent * frame.zScaling : 0.0; z > best) best = z;
    // Callers that want no lower limit pass minus infinity; the flow texture passes 1e-9 so that
    // its length does not collapse to zero.
    if (floor > best) best = floor;
    return best;
}

// The largest value when it is above 0, else 1.
double positive_max(const std::vector<double>& values) {
    if (values.empty()) return 1.0;
    // The comparison ranks NaN below every number, so NaN entries lose to real ones. If all
    // entries are NaN the top is NaN, the test against 0 fails and 1 comes back, which keeps the
    // result usable as a divisor.
    const double top = *std::max_element(values.begin(), values.end(), [](double a, double b) {
        return a < b || (std::isnan(a) && !std::isnan(b));
    });
    return top > 0 ? top : 1.0;
}

// A mapper that colours `input` by its point array "Magnitude".
vtkSmartPointer<vtkPolyDataMapper> magnitude_mapper(vtkPolyData* input, vtkScalarsToColors* lut,
                                                    const std::pair<double, double>& sr) {
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(input);
    // The array is chosen by name from the point data, so colouring does not depend on which
    // scalars happen to be active.
    mapper->SetScalarModeToUsePointFieldData();
    mapper->SelectColorArray("Magnitude");
    mapper->SetColorModeToMapScalars();
    mapper->SetLookupTable(lut);
    // The range comes from the caller rather than from this input, so that glyph and tube mappers
    // agree on their colours.
    mapper->SetScalarRange(sr.first, sr.second);
    mapper->Update();
    return mapper;
}

// Missing data and a missing array both give nullopt, so such a source simply adds no candidate to
// the shared colour range.
std::optional<std::pair<double, double>> magnitude_range(vtkPolyData* data) {
    if (data == nullptr) return std::nullopt;
    vtkDataArray* array = data->GetPointData()->GetArray("Magnitude");
    if (array == nullptr) return std::nullopt;
    double range[2];
    array->GetRange(range);
    return std::pair{range[0], range[1]};
}

}  // namespace

// ---------------------------------------------------------------- pieces

Json renderer_cache_key(const ViewContext* renderer) {
    // The key is an address: that of the wrapped renderer when set, else that of the context
    // itself. Builds without a context all share key 0. Since an address can be reused,
    // scene_interpolators also compares the data fingerprint.
    std::uintptr_t id = 0;
    if (renderer != nullptr)
        id = renderer->renderer != nullptr ? reinterpret_cast<std::uintptr_t>(renderer->renderer)
                                           : reinterpret_cast<std::uintptr_t>(renderer);
    return Json(static_cast<std::uint64_t>(id));
}

// Null means that u or v is absent, which the scene builder turns into an empty result. A missing
// w is no error and becomes a column of zeros.
std::shared_ptr<const Table> vector_table(const VizFrame& frame) {
    const Column* u_data = extra_column(frame, "u");
    const Column* v_data = extra_column(frame, "v");
    const Column* w_data = extra_column(frame, "w");
    if (u_data == nullptr || v_data == nullptr) return nullptr;

    std::vector<double> x = column_as_doubles(frame.x);
    std::vector<double> y = column_as_doubles(frame.y);
    // With no z extent the frame's z values are ignored and the field lies in the plane z = 0.
    std::vector<double> z =
        frame.zExtent > 0 ? column_as_doubles(frame.z) : std::vector<double>(x.size(), 0.0);
    std::vector<double> u = column_as_doubles(*u_data);
    std::vector<double> v = column_as_doubles(*v_data);
    std::vector<double> w =
        w_data != nullptr ? column_as_doubles(*w_data) : std::vector<double>(u.size(), 0.0);
    // Checked before the columns are moved into the builder, because afterwards their vectors can
    // no longer be measured.
    const std::size_t n = x.size();
    if (y.size() != n || z.size() != n || u.size() != n || v.size() != n || w.size() != n)
        throw ValueError("the value lists of the frame differ in length");

    TableBuilder builder;
    builder.add("x", Column::float64(std::move(x)))
        .add("y", Column::float64(std::move(y)))
        .add("z", Column::float64(std::move(z)))
        .add("u", Column::float64(std::move(u)))
        .add("v", Column::float64(std::move(v)))
        .add("w", Column::float64(std::move(w)));
    // Rows with a missing value go here, so the table may be shorter than the frame, and its row
    // numbers need not match the frame's.
    return builder.build()->drop_missing();
}

Json data_fingerprint(const Table& df) {
    // The digest covers positions and components alike, so a change in any of the six columns
    // gives cached interpolators a different fingerprint. The row count stands beside it.
    const auto x = df.column("x").float64_values();
    if (x.empty()) throw IndexError("the vector table has no rows to fingerprint");
    return Json::array({static_cast<std::int64_t>(x.size()),
                        columns_digest({x, df.column("y").float64_values(), df.column("z").float64_values(),
                                        df.column("u").float64_values(), df.column("v").float64_values(),
                                        df.column("w").float64_values()})});
}

std::shared_ptr<const Interpolators3D> scene_interpolators(const Table& df, const Json& cache_key) {
    // Computed on a cache hit too, since the key identifies the view and not its data. A hit needs
    // both to match; otherwise the record is rebuilt and stored under the same key.
    const Json fingerprint = data_fingerprint(df);
    auto& cache = detail::VF_3D_INTERP_CACHE();
    if (auto cached = cache.get(cache_key); cached && cached->fingerprint == fingerprint) return cached;

    const auto x = df.column("x").float64_values();
    const auto y = df.column("y").float64_values();
    const auto z = df.column("z").float64_values();
    // The mesh takes its points as one flat list x0, y0, z0, x1, y1, z1 and so on, hence the
    // reserve of three numbers per row.
    std::vector<double> pts_3d;
    pts_3d.reserve(3 * x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        pts_3d.push_back(x[i]);
        pts_3d.push_back(y[i]);
        pts_3d.push_back(z[i]);
    }
    // One triangulation is shared by the three interpolators, which differ in their values alone.
    // The value lists must keep the row order of the points.
    auto mesh = std::make_shared<const DelaunayMesh>(3, std::move(pts_3d));
    auto values = [&](const char* name) {
        const auto column = df.column(name).float64_values();
        return std::vector<double>(column.begin(), column.end());
    };
    auto record = std::make_shared<const Interpolators3D>(Interpolators3D{
        .interp_u = LinearInterpolator(mesh, values("u")),
        .interp_v = LinearInterpolator(mesh, values("v")),
        .interp_w = LinearInterpolator(mesh, values("w")),
        .fingerprint = fingerprint,
    });
    cache_put(cache, cache_key, record);
    return record;
}

// The sign says which end is cut and the size how much: on 0 to 8, a value of 0.25 gives {0, 6}
// and -0.25 gives {2, 8}. Zero leaves the range whole.
std::pair<double, double> clip_bound(double clip_val, double lo, double hi) {
    if (clip_val > 0) return {lo, lo + (hi - lo) * (1 - clip_val)};
    if (clip_val < 0) return {lo + (hi - lo) * (-clip_val), hi};
    return {lo, hi};
}

// Shares the sample budget among the lines: 5,000 over 300 lines gives 16 each, while 100 over 80
// would give 1 and is raised to 2. No lines counts as one, which avoids a division by zero.
std::int64_t particles_per_line(std::int64_t n_sample, std::size_t n_trajs) {
    const auto n = static_cast<std::int64_t>(n_trajs == 0 ? 1 : n_trajs);
    // Floor division, as n_sample may be negative in principle.
    std::int64_t q = n_sample / n;
    if ((n_sample % n != 0) && ((n_sample < 0) != (n < 0))) --q;
    return q > 2 ? q : 2;
}

double probe_glyph_scale(const VizFrame& frame, double scale, const std::vector<double>& magnitude) {
    // The factor times the largest magnitude equals scale / 15 of the largest scaled extent. With
    // scale 1, extent 30 and top magnitude 2 it is 1, so the strongest vector comes to 2, a
    // fifteenth of 30.
    const double max_extent = largest_scaled_extent(frame, -std::numeric_limits<double>::infinity());
    return (scale * max_extent) / (positive_max(magnitude) * 15.0);
}

Json flip_colorscale(const Json& colorscale) {
    // Values other than a list of stops pass through unchanged.
    if (!colorscale.is_array()) return colorscale;
    Json colors = Json::array();
    // This pass validates the stops, so the second one can index them directly. Positions stay and
    // colours swap: stops 0, 0.3, 1 with colours a, b, c become c, b, a at the same positions.
    for (auto it = colorscale.rbegin(); it != colorscale.rend(); ++it) {
        if (!it->is_array() || it->size() != 2) throw ValueError("a colour-scale stop must be a pair");
        colors.push_back((*it)[1]);
    }
    Json out = Json::array();
    for (std::size_t i = 0; i < colorscale.size(); ++i)
        out.push_back(Json::array({colorscale[i][0], colors[i]}));
    return out;
}

std::pair<std::string, std::string> probe_preview_texts(double u, double v, double w) {
    // For (3, 4, 0) the first text shows 3.000, 4.000 and 0.000, and the second shows 5.0000.
    const double mag = std::sqrt(u * u + v * v + w * w);
    return {"u: " + format_fixed(u, 3) + "    v: " + format_fixed(v, 3) + "    w: " + format_fixed(w, 3),
            "|V|: " + format_fixed(mag, 4)};
}

// ---------------------------------------------------------------- the scene

namespace {

// The title of the colour bar: the colour channel's label where the
// channel holds the vectors' lengths (a speed), which the scene is
// coloured by; "Magnitude" without a channel, or with one that holds
// anything else, which the journal then says is not drawn.
std::string colour_bar_title(const VizFrame& frame, State& state) {
    // An empty title and the text "EMPTY" both stand for no colour channel, so neither leads to a
    // warning.
    if (frame.colorTitle.empty() || frame.colorTitle == "EMPTY") return "Magnitude";
    const Column* u = extra_column(frame, "u");
    const Column* v = extra_column(frame, "v");
    const Column* w = extra_column(frame, "w");
    // Reads the frame's columns and not the vector table, whose dropped rows would no longer line
    // up with the colour values.
    const std::vector<double> colour = column_as_doubles(frame.color);
    const std::vector<double> us = u != nullptr ? column_as_doubles(*u) : std::vector<double>();
    const std::vector<double> vs = v != nullptr ? column_as_doubles(*v) : std::vector<double>();
    const std::vector<double> ws = w != nullptr ? column_as_doubles(*w) : std::vector<double>(us.size(), 0.0);
    // Differing lengths already rule out a match. The magnitude list is then left empty, so both
    // loops are skipped and control falls through to the warning.
    bool lengths = colour.size() == us.size() && vs.size() == us.size() && ws.size() == us.size();
    double largest = 0.0;
    std::vector<double> magnitude(lengths ? us.size() : 0, NaN);
    for (std::size_t i = 0; i < magnitude.size(); ++i) {
        magnitude[i] = std::sqrt(us[i] * us[i] + vs[i] * vs[i] + ws[i] * ws[i]);
        // The largest finite length sets the tolerance for all rows, so a first pass must finish
        // before the comparison starts.
        if (std::isfinite(magnitude[i])) largest = std::max(largest, magnitude[i]);
    }
    for (std::size_t i = 0; lengths && i < magnitude.size(); ++i) {
        // Rows without a finite value on either side prove nothing and are skipped.
        if (!std::isfinite(magnitude[i]) || !std::isfinite(colour[i])) continue;
        // With a largest length of 20 the values may differ by 0.02. The floor of 1e-300 stands in
        // for the largest length in an all-zero field. The first mismatch ends the loop through
        // its condition.
        lengths = std::fabs(colour[i] - magnitude[i]) <= 1e-3 * std::max(largest, 1e-300);
    }
    if (lengths) return frame.colorTitle;
    log_warning(state, "Vector mark: the colour channel '" + frame.colorTitle +
                           "' is not drawn in the 3D scene, whose arrows, tubes and particles are coloured by the "
                           "vectors' length (Magnitude); bind the colour channel to the vectors' speed, or leave it "
                           "unset");
    return "Magnitude";
}

// Runs in a fixed order: data, glyphs, tubes, colour range, particles, state cache, probes,
// clipping. Later steps read what earlier ones left in locals, the frame and the state. A frame
// without u or v, or a scene in which nothing is drawn, gives the empty result; bad settings or
// data surface as exceptions.
ConstructionResult build_vtk_3d_scene(VizFrame& frame, State& state, ViewContext* renderer) {
    // ---- Data preparation.
    ensure_vtk();
    ::vexo::builder::clipping::clipping_state_defaults(state);
    const std::shared_ptr<const Table> df = vector_table(frame);
    if (!df) {
        ::vexo::builder::journalbridge::logger().logp(::vexo::builder::journalbridge::levels().WARNING,
                                                      "VectorField: Missing u or v component data");
        return empty_vtk_result();
    }
    // Counted after incomplete rows were dropped, so the sample count and the quality settings
    // follow the usable vectors.
    const auto n_rows = static_cast<std::int64_t>(df->num_rows());
    const std::int64_t n_sample = get_vector_sample_count(&state, n_rows);
    // This table feeds the glyph dataset alone; the range, interpolator and tube code below goes
    // on using the full one.
    const std::shared_ptr<const Table> df_arrows = sample_vectors_spatial_3d(df, n_sample);
    const QuiverDataset dataset = build_vtk_quiverglyph(*df_arrows, frame);
    const std::vector<double>& magnitude = dataset.magnitude;
    const Json quality_settings = compute_vtk_quality_settings(n_rows);
    const double scale = get_scale(&state, frame.mark.get());
    const RenderMode mode = get_render_mode(&state, frame.mark.get());
    const bool show_arrows = mode.arrows;
    const bool show_lines = mode.streamlines;
    const bool use_cones = mode.cones;
    const std::int64_t density = get_streamline_density(&state);
    const Json cache_key = renderer_cache_key(renderer);

    // ---- Interpolators and glyphs.
    const std::shared_ptr<const Interpolators3D> interpolators = scene_interpolators(*df, cache_key);
    const bool animate = truthy(state_get(state, "vector.animateFlow", false));
    std::vector<vtkSmartPointer<vtkPolyData>> parts;
    // When animating, plain arrows are left to the particles below, whereas cones are drawn as
    // static glyphs as well. Cones win when both are switched on, and parts holds at most one
    // entry.
    if (use_cones || (show_arrows && !animate))
        parts.push_back(build_glyph_polydata(dataset.transform_filter, magnitude, scale, use_cones, frame,
                                             quality_settings));

    // ---- Streamline tubes.
    std::optional<double> tex_length;
    if (animate) {
        const auto u = df->column("u").float64_values();
        const auto v = df->column("v").float64_values();
        const auto w = df->column("w").float64_values();
        double max_speed = 0.0;
        // std::max keeps its first argument when compared with NaN, so a NaN speed leaves the
        // running maximum alone.
        for (std::size_t i = 0; i < u.size(); ++i)
            max_speed = std::max(max_speed, std::sqrt(u[i] * u[i] + v[i] * v[i] + w[i] * w[i]));
        // A field at rest would otherwise make the texture length below a division by zero.
        if (max_speed == 0.0) max_speed = 1.0;
        // The length grows with the scene and shrinks with the top speed: doubling max_speed
        // halves it.
        tex_length = FLOW_TIME_FRAC * largest_scaled_extent(frame, 1e-9) / max_speed;
    }
    std::vector<StreamTrajectory> stream_trajectories;
    vtkSmartPointer<vtkPolyData> stream_pd;
    vtkSmartPointer<vtkPolyData> scaled_stream;
    std::optional<std::pair<double, double>> stream_sr;
    // An animation traces lines even when tubes are hidden, because the particles travel along
    // these trajectories.
    if (show_lines || animate) {
        const Json diameter = state_get(state, "vector.tubeDiameter", nullptr);
        // Chosen by truthiness, so a stored 0 gives the default diameter 1.0, just as an absent
        // value does.
        const double tube_diam = truthy(diameter) ? detail::json_float(diameter, "vector.tubeDiameter") : 1.0;
        StreamTubeOptions options;
        // The flow texture is put on the visible tubes alone, so hidden ones get no texture
        // length.
        options.texture_length = show_lines ? tex_length : std::nullopt;
        if (animate) options.speed_range = FLOW_SPEED_RANGE;
        options.tube_diameter = tube_diam;
        options.journal = &state;
        // No result leaves stream_pd, the trajectories and the range empty, and the steps below
        // test for that.
        if (auto stream_result = build_streamline_polydata(*df, frame, density, quality_settings, options)) {
            stream_pd = stream_result->tubes;
            stream_trajectories = std::move(stream_result->trajectories);
            // The stretched copy is what gets mapped and measured; the trajectories stay in data
            // units and are scaled later, for the particles.
            scaled_stream = stretch_by_axes(stream_pd, frame)->GetOutput();
            stream_sr = magnitude_range(scaled_stream);
        }
    }

    // ---- One colour range, the lookup table, the mappers, the flow texture.
    std::vector<std::pair<double, double>> sr_candidates;
    if (!parts.empty()) {
        if (auto arrow_sr = magnitude_range(parts.front())) sr_candidates.push_back(*arrow_sr);
    }
    if (stream_sr) sr_candidates.push_back(*stream_sr);
    std::pair<double, double> sr;
    if (!sr_candidates.empty()) {
        // Widens the first candidate to the union: glyphs spanning 0.5 to 4 and tubes spanning 0.2
        // to 3.5 give 0.2 to 4.
        sr = sr_candidates.front();
        for (const auto& candidate : sr_candidates) {
            if (candidate.first < sr.first) sr.first = candidate.first;
            if (candidate.second > sr.second) sr.second = candidate.second;
        }
    } else {
        // Without glyphs and tubes the range falls back to the lengths in the dataset; min_element
        // on an empty list would have nothing to point to.
        if (magnitude.empty()) throw ValueError("the vector table has no rows");
        sr = {*std::min_element(magnitude.begin(), magnitude.end()),
              *std::max_element(magnitude.begin(), magnitude.end())};
    }
    // These bounds remain on the caller's frame after the build, unlike the palette, which is put
    // back.
    frame.colorBounds = {Json(sr.first), Json(sr.second)};
    // A field without a colour channel is coloured by its lengths in the
    // theme's sequential palette, as its 2D and map figures are: a palette
    // without colours draws it black, unseen on the scene's background,
    // beside a bar of one colour. The frame keeps its own palette.
    struct LengthPalette {
        VizFrame& frame;
        std::shared_ptr<models::ColorPalette> own;
        // Runs on every way out of the function, including the early empty return and exceptions,
        // so the caller gets its own palette back.
        ~LengthPalette() { frame.cp = std::move(own); }
    } length_palette{frame, frame.cp};
    // The guard above must already hold the old palette at this point. The swap stays in force
    // until the function ends, so the lookup table and the stored colour scale use the same
    // palette.
    frame.cp = magnitude_palette(frame, state);
    const bool flip = truthy(state_get(state, "FlipPalette", false));
    const auto lut = ::vexo::builder::lut::build_lut(frame, flip);

    // Stays null when there are no static glyphs; tubes and particles travel as extra actors
    // instead.
    vtkSmartPointer<vtkPolyDataMapper> mapper;
    if (!parts.empty()) mapper = magnitude_mapper(parts.front(), lut, sr);
    vtkSmartPointer<vtkActor> stream_actor;
    if (show_lines && stream_pd) {
        stream_actor = vtkSmartPointer<vtkActor>::New();
        stream_actor->SetMapper(magnitude_mapper(scaled_stream, lut, sr));
        if (animate) {
            auto flow_tex = create_flow_texture(256, FLOW_DOT_DUTY);
            // The same transform object goes to the texture and to set_flow_tex_transform, so
            // changing it later shifts the pattern without building a new texture.
            auto tex_transform = vtkSmartPointer<vtkTransform>::New();
            flow_tex->SetTransform(tex_transform);
            stream_actor->SetTexture(flow_tex);
            apply_alpha_mask_shader(stream_actor);
            set_flow_tex_transform(stream_actor, tex_transform);
        }
    }

    // ---- Arrow particles along the streamlines.
    vtkSmartPointer<vtkActor> particle_actor;
    // Particles need a glyph kind to draw as well as lines to follow, so an animation with tubes
    // alone has none.
    if (animate && (show_arrows || use_cones) && !stream_trajectories.empty()) {
        const double sx = frame.xScaling, sy = frame.yScaling, sz = frame.zScaling;
        std::vector<Trajectory> scaled_trajs;
        scaled_trajs.reserve(stream_trajectories.size());
        for (const StreamTrajectory& trajectory : stream_trajectories) {
            Trajectory scaled;
            scaled.line.reserve(trajectory.points.size());
            // Applies the axis scalings to the points, so the particles run along the stretched
            // tubes. Speeds are copied unscaled, as the colours refer to data magnitudes.
            for (const auto& p : trajectory.points) scaled.line.push_back({p[0] * sx, p[1] * sy, p[2] * sz});
            scaled.mag = trajectory.speeds;
            scaled_trajs.push_back(std::move(scaled));
        }
        const double max_ext = largest_scaled_extent(frame, -std::numeric_limits<double>::infinity());
        // Uses the formula of probe_glyph_scale and then shrinks it to 60 percent, so moving
        // glyphs are smaller than probe glyphs of the same magnitude.
        const double particle_glyph_scale = (scale * max_ext) / (positive_max(magnitude) * 15.0) * 0.6;
        vtkSmartPointer<vtkPolyDataAlgorithm> psource;
        if (use_cones) {
            auto cone = vtkSmartPointer<vtkConeSource>::New();
            cone->SetResolution(6);
            cone->SetRadius(0.15);
            cone->SetHeight(1.0);
            psource = cone;
        } else {
            auto arrow = vtkSmartPointer<vtkArrowSource>::New();
            arrow->SetTipResolution(6);
            arrow->SetShaftResolution(6);
            psource = arrow;
        }
        ArrowParticleOptions options;
        // The budget is the vector sample count, so raising that setting also adds particles to
        // the lines.
        options.n_particles_per_line = static_cast<int>(particles_per_line(n_sample, scaled_trajs.size()));
        options.glyph_scale = particle_glyph_scale;
        options.lut = lut;
        options.sr = std::array<double, 2>{sr.first, sr.second};
        particle_actor = build_arrow_particles(scaled_trajs, psource, options);
    }
    // Leaves before the state cache is written and the stored probes are restored, so both steps
    // may assume that something is drawn.
    if (parts.empty() && !stream_actor && !particle_actor) return empty_vtk_result();

    const double cached_glyph_scale = probe_glyph_scale(frame, scale, magnitude);
    // Must be read while the length palette is still in place. Without a palette the scale is an
    // empty list. The flip below mirrors the one given to build_lut, which keeps the stored
    // colours in step with the scene.
    Json colorscale = frame.cp ? palette_to_colorscale(*frame.cp) : Json::array();

    // ---- The scene cache, and the stored probes drawn again.
    if (flip && colorscale.is_array()) colorscale = flip_colorscale(colorscale);
    const auto [xmin, xmax] = column_range(*df, "x");
    const auto [ymin, ymax] = column_range(*df, "y");
    const auto [zmin, zmax] = column_range(*df, "z");
    // Kept in data units, with the scalings passed alongside wherever guide planes, probes or
    // clipping need scene units.
    const std::array<double, 6> data_bounds{xmin, xmax, ymin, ymax, zmin, zmax};
    {
        // Holds copies of the columns and settings as plain JSON, so the entry does not depend on
        // the table or any VTK object staying alive.
        Json cache = Json::object();
        for (const char* name : {"x", "y", "z", "u", "v", "w"}) {
            const auto values = df->column(name).float64_values();
            cache[name] = Json(std::vector<double>(values.begin(), values.end()));
        }
        cache["scaling"] = Json::array({frame.xScaling, frame.yScaling, frame.zScaling});
        cache["colorscale"] = colorscale;
        cache["mag_min"] = sr.first;
        cache["mag_max"] = sr.second;
        cache["glyph_scale"] = cached_glyph_scale;
        Json quality = Json::object();
        // Numeric settings are cut to whole numbers, so 6.0 is stored as 6; other kinds of value
        // are kept as they are.
        for (const auto& [key, value] : quality_settings.items())
            quality[key] = value.is_number() ? Json(static_cast<std::int64_t>(value.get<double>())) : value;
        cache["quality_settings"] = std::move(quality);
        cache["data_bounds"] = Json(std::vector<double>(data_bounds.begin(), data_bounds.end()));
        // Written before restore_probes and preview_probe run, as both receive this state through
        // probe_scene.
        state_set(state, VF_3D_CACHE_KEY, std::move(cache));
    }
    const std::array<double, 3> scaling{frame.xScaling, frame.yScaling, frame.zScaling};
    ProbeScene probe_scene{
        .state = state,
        .cache_key = cache_key,
        .scaling = scaling,
        .glyph_scale = cached_glyph_scale,
        .quality_settings = quality_settings,
        .show_lines = show_lines,
    };
    std::vector<vtkSmartPointer<vtkProp>> probe_actors = restore_probes(probe_scene);
    // Copied before guide planes and the preview are appended, so attach_probe_callbacks is given
    // the restored probes without those temporary actors.
    const std::vector<vtkSmartPointer<vtkProp>> restored_actors = probe_actors;

    // ---- Guide planes and the probe preview.
    const Json add_probes = state_get(state, "vector.AddProbes", false);
    const bool show_planes = truthy(state_get(state, "vector.ShowPlanePreview", false));
    if (truthy(add_probes)) {
        // A stored position wins; otherwise the plane starts in the middle of the data, for
        // example at 2 for z from -2 to 6.
        auto position = [&](std::string_view key, double fallback) {
            return detail::json_float(state_get(state, key, fallback), key);
        };
        // A plane is placed along the axis missing from its name, so XY takes its default from z,
        // XZ from y and YZ from x.
        const double xy_pos = position("vector.PlaneXYPos", (zmin + zmax) / 2);
        const double xz_pos = position("vector.PlaneXZPos", (ymin + ymax) / 2);
        const double yz_pos = position("vector.PlaneYZPos", (xmin + xmax) / 2);
        if (show_planes) {
            probe_actors.emplace_back(build_guide_plane("XY", xy_pos, data_bounds, scaling));
            probe_actors.emplace_back(build_guide_plane("XZ", xz_pos, data_bounds, scaling));
            probe_actors.emplace_back(build_guide_plane("YZ", yz_pos, data_bounds, scaling));
        }
        // The three plane positions, reordered as x, y, z, give the preview its point. It is
        // called with the planes hidden too, and is told so by show_planes.
        preview_probe(probe_scene, {yz_pos, xz_pos, xy_pos}, data_bounds, show_planes, probe_actors);
    }

    // ---- Clipping and the result.
    std::vector<vtkSmartPointer<vtkProp>> extra_actors = std::move(probe_actors);
    // Both inserts go to the front, so the final order is particles, tubes, then probes and
    // planes.
    if (stream_actor) extra_actors.insert(extra_actors.begin(), stream_actor);
    if (particle_actor) extra_actors.insert(extra_actors.begin(), particle_actor);

    const auto clip_planes = build_clipping_planes(state, frame, data_bounds);
    // Glyphs and tubes are cut by clipping planes on their mappers. Particles get numeric bounds
    // further down, and probes and guide planes are not in this list.
    std::vector<vtkMapper*> all_mappers;
    if (mapper) all_mappers.push_back(mapper);
    if (show_lines && stream_actor) all_mappers.push_back(stream_actor->GetMapper());
    for (vtkMapper* each : all_mappers) {
        // Clearing first means the mapper ends up with exactly the planes of this build.
        each->RemoveAllClippingPlanes();
        for (const auto& plane : clip_planes) each->AddClippingPlane(plane);
    }
    const double clip_x = clipping::clip_setting(state, "space.clipping.xPlane");
    const double clip_y = clipping::clip_setting(state, "space.clipping.yPlane");
    const double clip_z = clipping::clip_setting(state, "space.clipping.zPlane");
    const double sx = frame.xScaling, sy = frame.yScaling, sz = frame.zScaling;
    // Scaled like the particle paths, so both are in scene units. With x from 0 to 10, a scaling
    // of 2 and a clip of 0.25, the bound is {0, 15}.
    const ClipBounds clip_bounds{
        .x = clip_bound(clip_x, xmin * sx, xmax * sx),
        .y = clip_bound(clip_y, ymin * sy, ymax * sy),
        .z = clip_bound(clip_z, zmin * sz, zmax * sz),
    };
    if (particle_actor) set_clip_bounds(particle_actor, clip_bounds);

    VtkMarkResult result;
    // Static glyphs are the main object of the result; the mapper may be null when the scene
    // consists of extra actors alone.
    result.mapper = mapper;
    result.volume = false;
    // Arrows, tubes and particles are coloured by the vector's length where
    // they are drawn (between data points along the lines); the bar spans
    // those lengths, titled by the channel that holds them.
    result.colour_bar_title = colour_bar_title(frame, state);
    result.extra_actors = std::move(extra_actors);
    // Called after extra_actors has been filled, with the cache key that probe_scene also uses.
    attach_probe_callbacks(result, cache_key, restored_actors);
    // A build without animation stops the animation of the view it is
    // built for, and no other view's.
    if (animate)
        result.on_render = [](ViewContext& ctx) { on_vtk_render(ctx); };
    else if (renderer != nullptr)
        stop_flow_animation(*renderer);
    return ConstructionResult{.object = std::move(result), .kind = std::string(KIND_VTK)};
}

}  // namespace

// The renderer may be null: interpolators are then cached under the shared key 0, and a build
// without animation has no view to stop.
ConstructionResult process_vtk_3d(VizFrame& frame, State& state, ViewContext* renderer) {
    return build_vtk_3d_scene(frame, state, renderer);
}

}  // namespace vexo::builder::construction::quiverglyph
