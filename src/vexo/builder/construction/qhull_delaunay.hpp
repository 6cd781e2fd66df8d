// The Delaunay triangulation of scattered points by qhull, for the
// construction modules that contour or interpolate samples (header only: a
// module that includes it links Qhull::qhull_r and vexo_core).
#pragma once

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "vexo/core/errors.hpp"
#include "vexo/core/memtext.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction {

namespace qhull_detail {

// Builds the triangulation into `qh` (zeroed): qhull's own sequence of
// qh_new_qhull without an output file, less the marking of "good" facets
// that its output preparation adds (which the modules never read and which
// takes about a seventh of the build). qhull reports an error by a long
// jump back here, so this frame holds nothing with a destructor. Returns
// qhull's exit code (0: built).
inline int build(qhT* qh, int dim, int n, coordT* coords, FILE* errors) {
    // Delaunay with a point at infinity (Qz) for co-circular and
    // co-spherical sets, scaled input (Qbb), coplanar points kept out of the
    // simplices (Qc) and triangulated output (Qt).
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

}  // namespace qhull_detail

// Whether the points (x[k], y[k]) lie on one line: none, one position, or
// every point within a distance of 1e-12 times the set's extent from the
// line through the first point and the point farthest from it. qhull
// refuses such a set ("initial simplex is flat"): it spans no triangle.
inline bool on_one_line(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = std::min(x.size(), y.size());
    if (n == 0) return true;
    std::size_t far = 0;
    double far2 = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
        const double d2 = (x[k] - x[0]) * (x[k] - x[0]) + (y[k] - y[0]) * (y[k] - y[0]);
        if (d2 > far2) {
            far2 = d2;
            far = k;
        }
    }
    if (!(far2 > 0.0)) return true;
    const double dx = x[far] - x[0];
    const double dy = y[far] - y[0];
    // |cross| is the distance from the line times the extent.
    constexpr double kRelative = 1e-12;
    for (std::size_t k = 1; k < n; ++k) {
        const double cross = dx * (y[k] - y[0]) - dy * (x[k] - x[0]);
        if (std::abs(cross) > kRelative * far2) return false;
    }
    return true;
}

// The simplices of the Delaunay triangulation of the points in `coords`
// (rows of `dim` coordinates, dim 2 or 3; qhull may scale them in place):
// dim + 1 point indices per simplex, one after the other, in qhull's facet
// order, lower-hull facets only. The facets' corners, scattered over
// qhull's memory, are read on the pool in blocks joined in facet order.
// RuntimeError "Delaunay triangulation failed: <qhull's first error line>"
// when qhull refuses the set (too few points, points spanning no simplex).
inline std::vector<std::uint32_t> qhull_delaunay(int dim, std::vector<coordT>& coords) {
    const std::size_t n = coords.size() / static_cast<std::size_t>(dim);
    const auto corners = static_cast<std::size_t>(dim + 1);
    std::vector<std::uint32_t> out;
    MemoryText errors;  // qhull's error text, kept for the exception
    qhT qh_storage;
    qhT* qh = &qh_storage;
    qh_zero(qh, errors.file());
    const int code = qhull_detail::build(qh, dim, static_cast<int>(n), coords.data(), errors.file());
    if (code == 0) {
        std::vector<facetT*> facets;
        facets.reserve(static_cast<std::size_t>(std::max(qh->num_facets, 0)));
        for (facetT* facet = qh->facet_list; facet && facet->next; facet = facet->next)
            facets.push_back(facet);
        const Blocks blocks = plan_blocks(facets.size(), 16384);
        std::vector<std::vector<std::uint32_t>> parts(blocks.count);
        const auto read_block = [&](std::size_t block) {
            auto& part = parts[block];
            part.reserve((blocks.end(block) - blocks.begin(block)) * corners);
            std::uint32_t simplex[4];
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
    if (code != 0) throw RuntimeError("Delaunay triangulation failed: " + message);
    return out;
}

}  // namespace vexo::builder::construction
