// Shared pieces of the probe tests: a scene record as the 3D scene stores
// it under "__vf_3d_cache", and interpolator-cache entries built from a
// record through the sampling module's interpolators.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexo/builder/construction/quiverglyph/probes/fastgrid.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/cache.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/quality.hpp"
#include "vexo/core/json.hpp"

namespace probe_fixture {

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Json;
using Vec3 = std::array<double, 3>;
using Field = std::function<Vec3(double x, double y, double z)>;

// The scene record of the points of an n x n x n lattice over `box` (x min,
// x max, y min, y max, z min, z max) carrying `field`, with the thirteen
// fields of the 3D scene.
inline Json scene_record(const std::array<double, 6>& box, int n, const Field& field) {
    Json x = Json::array(), y = Json::array(), z = Json::array();
    Json u = Json::array(), v = Json::array(), w = Json::array();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                const double px = box[0] + (box[1] - box[0]) * i / (n - 1);
                const double py = box[2] + (box[3] - box[2]) * j / (n - 1);
                const double pz = box[4] + (box[5] - box[4]) * k / (n - 1);
                const Vec3 vec = field(px, py, pz);
                x.push_back(px), y.push_back(py), z.push_back(pz);
                u.push_back(vec[0]), v.push_back(vec[1]), w.push_back(vec[2]);
            }
        }
    }
    const auto count = static_cast<std::int64_t>(x.size());
    return Json{{"x", x},
                {"y", y},
                {"z", z},
                {"u", u},
                {"v", v},
                {"w", w},
                {"scaling", Json::array({1.0, 1.0, 1.0})},
                {"colorscale", Json::array({Json::array({0.0, "rgb(0,0,255)"}), Json::array({1.0, "rgb(255,0,0)"})})},
                {"mag_min", 0.0},
                {"mag_max", 1.0},
                {"glyph_scale", 1.0},
                {"quality_settings", qg::compute_vtk_quality_settings(count)},
                {"data_bounds", Json::array({box[0], box[1], box[2], box[3], box[4], box[5]})}};
}

inline std::vector<double> doubles(const Json& list) { return list.get<std::vector<double>>(); }

// The interpolator set of a record's points, as the 3D scene builds it.
inline qg::InterpEntry make_entry(const Json& record) {
    const std::vector<double> x = doubles(record.at("x")), y = doubles(record.at("y")), z = doubles(record.at("z"));
    std::vector<double> points;
    for (std::size_t i = 0; i < x.size(); ++i) points.insert(points.end(), {x[i], y[i], z[i]});
    auto mesh = std::make_shared<const qg::DelaunayMesh>(3, points);
    return std::make_shared<const qg::Interpolators3D>(qg::Interpolators3D{
        qg::LinearInterpolator(mesh, doubles(record.at("u"))), qg::LinearInterpolator(mesh, doubles(record.at("v"))),
        qg::LinearInterpolator(mesh, doubles(record.at("w"))),
        Json::array({x.size(), x.front(), doubles(record.at("u")).back()})});
}

// Builds the entry of `record` and stores it in the module's 3D cache
// under `key`, through the bounded insert.
inline qg::InterpEntry put_entry(const Json& key, const Json& record) {
    qg::InterpEntry entry = make_entry(record);
    qg::cache_put(qg::detail::VF_3D_INTERP_CACHE(), key, entry);
    return entry;
}

inline Field uniform(double a, double b, double c) {
    return [=](double, double, double) { return Vec3{a, b, c}; };
}

// Every test starts and ends with an empty 3D interpolator cache.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { qg::detail::VF_3D_INTERP_CACHE().clear(); }
    void TearDown() override { qg::detail::VF_3D_INTERP_CACHE().clear(); }
};

}  // namespace probe_fixture
