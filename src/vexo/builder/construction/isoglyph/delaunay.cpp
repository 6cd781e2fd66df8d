// The Delaunay triangulation of the contour points (qhull) and the level
// rule that lines and bands share.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/memtext.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction::isoglyph {

namespace {

// Builds the triangulation into `qh` (zeroed): qhull's own sequence of
// qh_new_qhull without an output file, less the marking of "good" facets
// that its output preparation adds (which this module never reads and
// which takes about a seventh of the build). qhull reports an error by a
// long jump back here, so this frame holds nothing with a destructor.
// Returns qhull's exit code (0: built).
int build_delaunay(qhT* qh, int n, coordT* coords, FILE* errors) {
    // The options of a 2D Delaunay triangulation with a point at infinity
    // (Qz) for co-circular sets, scaled input (Qbb), coplanar points kept
    // out of the triangles (Qc) and triangulated output (Qt).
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
        qh_init_B(qh, coords, n, 2, False);
        qh_qhull(qh);
        qh_check_output(qh);
        if (qh->TRIangulate && !qh->hasTriangulation) qh_triangulate(qh);
    }
    qh->NOerrexit = True;
    return code;
}

}  // namespace

Triangulation delaunay(const std::vector<double>& x, const std::vector<double>& y) {
    Triangulation out;
    const std::size_t n = x.size();
    out.points.reserve(n);
    std::vector<coordT> coords;
    coords.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        out.points.push_back({x[k], y[k]});
        coords.push_back(x[k]);
        coords.push_back(y[k]);
    }
    MemoryText errors;  // qhull's error text, kept for the exception
    qhT qh_storage;
    qhT* qh = &qh_storage;
    qh_zero(qh, errors.file());
    const int code = build_delaunay(qh, static_cast<int>(n), coords.data(), errors.file());
    if (code == 0) {
        // The facets are walked once for their addresses; reading their
        // corners, scattered over qhull's memory, is spread over the pool
        // in blocks whose triangles are joined in facet order.
        std::vector<facetT*> facets;
        facets.reserve(static_cast<std::size_t>(std::max(qh->num_facets, 0)));
        for (facetT* facet = qh->facet_list; facet && facet->next; facet = facet->next)
            facets.push_back(facet);
        const Blocks blocks = plan_blocks(facets.size(), 16384);
        std::vector<std::vector<std::array<std::uint32_t, 3>>> parts(blocks.count);
        const auto read_block = [&](std::size_t block) {
            auto& part = parts[block];
            part.reserve(blocks.end(block) - blocks.begin(block));
            for (std::size_t f = blocks.begin(block); f < blocks.end(block); ++f) {
                const facetT* facet = facets[f];
                if (facet->upperdelaunay) continue;
                std::array<std::uint32_t, 3> tri{};
                int k = 0;
                bool valid = true;
                vertexT* vertex = nullptr;
                vertexT** vertexp = nullptr;
                FOREACHvertex_(facet->vertices) {
                    const int id = qh_pointid(qh, vertex->point);
                    if (k >= 3 || id < 0 || static_cast<std::size_t>(id) >= n) {
                        valid = false;
                        break;
                    }
                    tri[k++] = static_cast<std::uint32_t>(id);
                }
                if (!valid || k != 3) continue;
                const auto& a = out.points[tri[0]];
                const auto& b = out.points[tri[1]];
                const auto& c = out.points[tri[2]];
                const double cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
                if (cross < 0) std::swap(tri[1], tri[2]);
                part.push_back(tri);
            }
        };
        if (blocks.count <= 1) {
            if (blocks.count == 1) read_block(0);
        } else {
            parallel_for(blocks.count, read_block);
        }
        std::size_t total = 0;
        for (const auto& part : parts) total += part.size();
        out.triangles.reserve(total);
        for (const auto& part : parts) out.triangles.insert(out.triangles.end(), part.begin(), part.end());
    }
    std::string message = code == 0 ? std::string() : errors.first_line("qhull failed");
    int curlong = 0;
    int totlong = 0;
    qh_freeqhull(qh, !qh_ALL);
    qh_memfreeshort(qh, &curlong, &totlong);
    if (code != 0) throw RuntimeError("Delaunay triangulation failed: " + message);
    return out;
}

std::vector<double> contour_levels(double vmin, double vmax, std::int64_t n) {
    std::vector<double> levels;
    if (n < 1) return levels;
    const double step = (vmax - vmin) / static_cast<double>(n + 1);
    levels.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 1; k <= n; ++k) levels.push_back(static_cast<double>(k) * step + vmin);
    return levels;
}

}  // namespace vexo::builder::construction::isoglyph
