#include "vexo/builder/construction/delaunay.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "vexo/core/errors.hpp"
#include "vexo/core/memtext.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction {

namespace {

// ---- The plane (CGAL)

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<std::uint32_t, Kernel>;
using FaceBase = CGAL::Triangulation_face_base_2<Kernel>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Plane = CGAL::Delaunay_triangulation_2<Kernel, DataStructure>;

// ---- Space (qhull)

// Builds the triangulation into `qh` (zeroed): qhull's own sequence of
// qh_new_qhull without an output file, less the marking of "good" facets
// that its output preparation adds (which is never read here and which
// takes about a seventh of the build). qhull reports an error by a long
// jump back here, so this frame holds nothing with a destructor. Returns
// qhull's exit code (0: built).
int build_qhull(qhT* qh, int dim, int n, coordT* coords, FILE* errors) {
    // Delaunay with a point at infinity (Qz) for co-spherical sets, scaled
    // input (Qbb), coplanar points kept out of the simplices (Qc) and
    // triangulated output (Qt).
    char options[] = "qhull d Qbb Qc Qz Q12 Qt";
    if (!errors) errors = stderr;
    if (!qh->qhmem.ferr) {
        qh_meminit(qh, errors);
    } else {
        qh_memcheck(qh);
    }
    qh_initqhull_start(qh, nullptr, nullptr, errors);
    if (n == 0 && coords == nullptr) return 0;  // no points: nothing to build, as qh_new_qhull
    const int code = setjmp(qh->errexit);
    if (code == 0) {
        qh->NOerrexit = False;
        qh_initflags(qh, options);
        qh->PROJECTdelaunay = True;
        qh_init_B(qh, coords, n, dim, False);
        qh_qhull(qh);
        qh_check_output(qh);
        if (qh->TRIangulate && !qh->hasTriangulation) qh_triangulate(qh);
    }
    qh->NOerrexit = True;
    return code;
}

}  // namespace

bool on_one_line(std::span<const double> x, std::span<const double> y) {
    const std::size_t n = std::min(x.size(), y.size());
    if (n == 0) return true;
    // Each axis is measured in its own span, so that axes of very different
    // scales (time stamps in nanoseconds against a few metres) do not make
    // the narrower one vanish. An axis whose points share one value leaves
    // them on one line.
    const auto span_of = [n](std::span<const double> v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
        return *hi - *lo;
    };
    const double x_span = span_of(x);
    const double y_span = span_of(y);
    if (x_span == 0.0 || y_span == 0.0) return true;
    const double x_unit = std::isfinite(x_span) && x_span > 0.0 ? x_span : 1.0;
    const double y_unit = std::isfinite(y_span) && y_span > 0.0 ? y_span : 1.0;
    const auto u = [&](std::size_t k) { return (x[k] - x[0]) / x_unit; };
    const auto v = [&](std::size_t k) { return (y[k] - y[0]) / y_unit; };
    std::size_t far = 0;
    double far2 = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
        const double d2 = u(k) * u(k) + v(k) * v(k);
        if (d2 > far2) {
            far2 = d2;
            far = k;
        }
    }
    if (!(far2 > 0.0)) return true;
    const double dx = u(far);
    const double dy = v(far);
    // |cross| is the distance from the line times the extent.
    constexpr double kRelative = 1e-12;
    for (std::size_t k = 1; k < n; ++k) {
        const double cross = dx * v(k) - dy * u(k);
        if (std::abs(cross) > kRelative * far2) return false;
    }
    return true;
}

std::vector<std::uint32_t> delaunay_triangles(std::span<const double> x, std::span<const double> y) {
    if (x.size() != y.size())
        throw ValueError("x and y must have one length: " + std::to_string(x.size()) + " and " +
                         std::to_string(y.size()));
    const std::size_t n = x.size();
    if (n > std::numeric_limits<std::uint32_t>::max()) throw ValueError("too many points to triangulate");
    for (std::size_t k = 0; k < n; ++k)
        if (!std::isfinite(x[k]) || !std::isfinite(y[k]))
            throw RuntimeError("Delaunay triangulation failed: a coordinate is not finite");
    if (n < 3) throw RuntimeError("Delaunay triangulation failed: fewer than three points");
    std::vector<std::pair<Kernel::Point_2, std::uint32_t>> points;
    points.reserve(n);
    for (std::size_t k = 0; k < n; ++k) points.emplace_back(Kernel::Point_2(x[k], y[k]), static_cast<std::uint32_t>(k));
    // Range insertion sorts the points along a Hilbert curve first, so that
    // each point is located from a face near the last one.
    Plane plane(points.begin(), points.end());
    points = {};
    // Points on one line give a triangulation of dimension 1 (or 0): no face.
    if (plane.dimension() < 2)
        throw RuntimeError("Delaunay triangulation failed: the points lie on one line");
    // Points at one position make one vertex, whichever of them came first
    // in the sorted order: it takes the lowest index among them, so that
    // the first of repeated rows is the one that counts.
    if (plane.number_of_vertices() < n) {
        std::vector<std::uint32_t> order(n);
        for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(k);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (x[a] != x[b]) return x[a] < x[b];
            if (y[a] != y[b]) return y[a] < y[b];
            return a < b;
        });
        std::vector<std::uint32_t> first(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t i = order[k];
            const bool repeat = k > 0 && x[order[k - 1]] == x[i] && y[order[k - 1]] == y[i];
            first[i] = repeat ? first[order[k - 1]] : i;
        }
        for (auto vertex = plane.finite_vertices_begin(); vertex != plane.finite_vertices_end(); ++vertex)
            vertex->info() = first[vertex->info()];
    }
    std::vector<std::uint32_t> out;
    out.reserve(3 * static_cast<std::size_t>(plane.number_of_faces()));
    // CGAL winds every face counter-clockwise.
    for (auto face = plane.finite_faces_begin(); face != plane.finite_faces_end(); ++face)
        for (int corner = 0; corner < 3; ++corner) out.push_back(face->vertex(corner)->info());
    return out;
}

std::vector<std::uint32_t> delaunay_tetrahedra(std::vector<double>& coords) {
    constexpr int dim = 3;
    constexpr std::size_t corners = 4;
    const std::size_t n = coords.size() / dim;
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw ValueError("too many points to triangulate");
    std::vector<std::uint32_t> out;
    MemoryText errors;  // qhull's error text, kept for the exception
    qhT qh_storage;
    qhT* qh = &qh_storage;
    qh_zero(qh, errors.file());
    const int code = build_qhull(qh, dim, static_cast<int>(n), coords.data(), errors.file());
    if (code == 0) {
        std::vector<facetT*> facets;
        facets.reserve(static_cast<std::size_t>(std::max(qh->num_facets, 0)));
        for (facetT* facet = qh->facet_list; facet && facet->next; facet = facet->next)
            facets.push_back(facet);
        // The facets' corners, scattered over qhull's memory, are read on
        // the pool in blocks joined in facet order.
        const Blocks blocks = plan_blocks(facets.size(), 16384);
        std::vector<std::vector<std::uint32_t>> parts(blocks.count);
        const auto read_block = [&](std::size_t block) {
            auto& part = parts[block];
            part.reserve((blocks.end(block) - blocks.begin(block)) * corners);
            std::uint32_t simplex[corners];
            for (std::size_t f = blocks.begin(block); f < blocks.end(block); ++f) {
                const facetT* facet = facets[f];
                if (facet->upperdelaunay) continue;
                std::size_t k = 0;
                bool valid = true;
                vertexT* vertex = nullptr;
                vertexT** vertexp = nullptr;
                FOREACHvertex_(facet->vertices) {
                    const int id = qh_pointid(qh, vertex->point);
                    if (k >= corners || id < 0 || static_cast<std::size_t>(id) >= n) {
                        valid = false;
                        break;
                    }
                    simplex[k++] = static_cast<std::uint32_t>(id);
                }
                if (valid && k == corners) part.insert(part.end(), simplex, simplex + corners);
            }
        };
        if (blocks.count == 1) {
            read_block(0);
        } else if (blocks.count > 1) {
            parallel_for(blocks.count, read_block);
        }
        std::size_t total = 0;
        for (const auto& part : parts) total += part.size();
        out.reserve(total);
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    }
    std::string message = code == 0 ? std::string() : errors.first_line("qhull failed");
    int curlong = 0;
    int totlong = 0;
    qh_freeqhull(qh, !qh_ALL);
    qh_memfreeshort(qh, &curlong, &totlong);
    if (code != 0) {
        // The two failures data meet (qhull's QH6214 and QH6154) are named
        // in the data's terms; any other keeps qhull's own first line.
        if (message.find("QH6214") != std::string::npos || message.find("QH6154") != std::string::npos) {
            message = "the " + std::to_string(n) +
                      " points are fewer than five or lie on one plane, so they enclose no space to "
                      "interpolate in";
        }
        throw RuntimeError("Delaunay triangulation failed: " + message);
    }
    return out;
}

}  // namespace vexo::builder::construction
