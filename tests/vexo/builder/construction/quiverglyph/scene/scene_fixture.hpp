// The small 3D vector fields of the scene tests: a vortex about the z axis
// sampled on a jittered lattice, in a frame with a three-colour palette.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../../frame_fixtures.hpp"
#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/frame/scenepane.hpp"

namespace scene_fixture {

using vexo::Column;
using vexo::builder::VizFrame;

struct Field {
    std::vector<double> x, y, z, u, v, w;
};

// side x side x layers points over [-1, 1]^2 x [0, 1], jittered by a fixed
// sequence so no four points are coplanar by accident; u = -y, v = x,
// w = 0.2 + 0.1 z.
inline Field vortex(int side = 7, int layers = 4) {
    Field f;
    std::uint64_t state = 12345;
    auto jitter = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 0.08;
    };
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const double x = -1.0 + 2.0 * i / (side - 1) + jitter();
                const double y = -1.0 + 2.0 * j / (side - 1) + jitter();
                const double z = static_cast<double>(k) / (layers - 1) + jitter();
                f.x.push_back(x);
                f.y.push_back(y);
                f.z.push_back(z);
                f.u.push_back(-y);
                f.v.push_back(x);
                f.w.push_back(0.2 + 0.1 * z);
            }
    return f;
}

// The frame of a field; `with_w` false leaves "w" out of the extra data.
inline VizFrame frame_of(const Field& f, bool with_w = true) {
    VizFrame frame = frame_fixtures::xyz_frame(f.x, f.y, f.z, 0.0);
    frame.cp = frame_fixtures::palette({"#0000ff", "#00ff00", "#ff0000"});
    frame.extraData.insert_or_assign("u", Column::float64(f.u));
    frame.extraData.insert_or_assign("v", Column::float64(f.v));
    if (with_w) frame.extraData.insert_or_assign("w", Column::float64(f.w));
    return frame;
}

// Clears the module's interpolator cache around a test.
struct CleanCache {
    CleanCache() { vexo::builder::construction::quiverglyph::detail::VF_3D_INTERP_CACHE().clear(); }
    ~CleanCache() { vexo::builder::construction::quiverglyph::detail::VF_3D_INTERP_CACHE().clear(); }
};

// A copy of the VTK payload of a result (throws when there is none).
inline vexo::builder::construction::VtkMarkResult vtk_of(
    const vexo::builder::construction::ConstructionResult& result) {
    return std::get<vexo::builder::construction::VtkMarkResult>(result.object);
}

}  // namespace scene_fixture
