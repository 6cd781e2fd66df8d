// Smoke test: each third-party library is found, links and does a small job.
#include <gtest/gtest.h>

#include <geos_c.h>
#include <gsl/gsl_statistics_double.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unicode/unistr.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <zlib.h>
#include <clingo.hh>

#include <Eigen/Dense>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <nanoflann.hpp>
#include <string>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace {

TEST(Dependencies, ClingoGroundsAndSolvesOneLineProgram) {
    std::vector<std::string> shown;
    Clingo::Logger logger = [](Clingo::WarningCode, char const*) {};
    // No command line arguments are passed, and at most 20 messages go to the logger, which
    // discards them.
    Clingo::Control ctl{Clingo::StringSpan{nullptr, 0}, logger, 20};
    ctl.add("base", {}, "a. b :- a.");
    ctl.ground({{"base", {}}});
    // The handle keeps the search open: the loop pulls the models one by one, and get() afterwards
    // gives the overall result. Here a is a fact and b follows from it, so the one model holds
    // both.
    auto handle = ctl.solve();
    for (auto const& model : handle) {
        for (auto const& atom : model.symbols()) shown.push_back(atom.to_string());
    }
    EXPECT_TRUE(handle.get().is_satisfiable());
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b"}));
}

TEST(Dependencies, LibXml2BuildsAndSerialisesADocument) {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "chartDoc");
    // From here the document owns the root, so xmlFreeDoc also frees the node and its attribute.
    xmlDocSetRootElement(doc, root);
    xmlNewProp(root, BAD_CAST "schemaVersion", BAD_CAST "1.0.0");
    xmlChar* text = nullptr;
    int size = 0;
    // The library allocates the buffer and the caller must release it with xmlFree, which is done
    // once the bytes have been copied into a string.
    xmlDocDumpMemory(doc, &text, &size);
    std::string out(reinterpret_cast<char*>(text), static_cast<std::size_t>(size));
    xmlFree(text);
    xmlFreeDoc(doc);
    EXPECT_NE(out.find("<chartDoc schemaVersion=\"1.0.0\"/>"), std::string::npos);
}

TEST(Dependencies, GeosReadsWktAndComputesArea) {
    // The reader and the geometry depend on this context, so it is created first and finished
    // last.
    GEOSContextHandle_t ctx = GEOS_init_r();
    GEOSWKTReader* reader = GEOSWKTReader_create_r(ctx);
    GEOSGeometry* g = GEOSWKTReader_read_r(ctx, reader, "POLYGON((0 0, 2 0, 2 3, 0 3, 0 0))");
    ASSERT_NE(g, nullptr);
    double area = 0.0;
    ASSERT_EQ(GEOSArea_r(ctx, g, &area), 1);
    EXPECT_DOUBLE_EQ(area, 6.0);
    GEOSGeom_destroy_r(ctx, g);
    GEOSWKTReader_destroy_r(ctx, reader);
    GEOS_finish_r(ctx);
}

TEST(Dependencies, QhullComputesConvexHullWithoutExiting) {
    qhT qh_storage;
    qhT* qh = &qh_storage;
    // Compares the structure sizes in the headers with those of the linked library. The macro
    // brings its own semicolon.
    QHULL_LIB_CHECK
    qh_zero(qh, nullptr);
    // Five points as x, y pairs: the corners of the unit square and its centre, which lies inside
    // the hull and leaves four vertices.
    std::array<coordT, 10> pts{0, 0, 1, 0, 0, 1, 1, 1, 0.5, 0.5};
    char options[] = "qhull";
    FILE* devnull = std::fopen("/dev/null", "w");
    // False tells Qhull that it does not own the points, so it will not try to free the array on
    // the stack.
    int exitcode = qh_new_qhull(qh, 2, 5, pts.data(), False, options, nullptr, devnull);
    EXPECT_EQ(exitcode, 0);
    EXPECT_EQ(qh->num_vertices, 4);
    // This frees the long memory only; the short blocks go with qh_memfreeshort, which must come
    // after it.
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
    std::fclose(devnull);
}

// Lets nanoflann read the points in place. The tree keeps a reference and no copy, so the cloud
// must outlive it.
struct Cloud {
    std::vector<std::array<double, 2>> pts;
    [[nodiscard]] std::size_t kdtree_get_point_count() const { return pts.size(); }
    [[nodiscard]] double kdtree_get_pt(std::size_t i, std::size_t d) const { return pts[i][d]; }
    template <class B>
    bool kdtree_get_bbox(B&) const {
        // Returning false makes nanoflann compute the bounding box itself.
        return false;
    }
};

TEST(Dependencies, NanoflannFindsNearestNeighbour) {
    Cloud cloud{{{0, 0}, {5, 5}, {1, 1}}};
    using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 2>;
    Tree tree(2, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    const double query[2] = {4.0, 4.5};
    unsigned index = 99;
    double dist2 = 0;
    tree.knnSearch(query, 1, &index, &dist2);
    EXPECT_EQ(index, 1u);
    // The distance is squared: from (4, 4.5) to (5, 5) it is 1 + 0.25.
    EXPECT_DOUBLE_EQ(dist2, 1.25);
}

TEST(Dependencies, ZlibRoundTrips) {
    const std::string text(1000, 'v');
    // The bound is the worst case and serves as the capacity; compress then replaces it with the
    // real size, which uncompress needs.
    uLongf packed_size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> packed(packed_size);
    ASSERT_EQ(compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()),
                       static_cast<uLong>(text.size())),
              Z_OK);
    EXPECT_LT(packed_size, text.size());
    std::string back(text.size(), '\0');
    uLongf back_size = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size, packed.data(), packed_size),
              Z_OK);
    EXPECT_EQ(back, text);
}

TEST(Dependencies, VtkBuildsPolyData) {
    vtkNew<vtkPoints> points;
    points->InsertNextPoint(0, 0, 0);
    points->InsertNextPoint(1, 2, 3);
    vtkNew<vtkPolyData> poly;
    poly->SetPoints(points);
    double bounds[6];
    poly->GetBounds(bounds);
    EXPECT_EQ(poly->GetNumberOfPoints(), 2);
    // The bounds run xmin, xmax, ymin, ymax, zmin, zmax, so index 5 is the largest z.
    EXPECT_DOUBLE_EQ(bounds[5], 3.0);
}

TEST(Dependencies, EigenGslAndIcuWork) {
    Eigen::Matrix2d m;
    m << 2, 0, 0, 4;
    EXPECT_DOUBLE_EQ(m.determinant(), 8.0);
    const double data[] = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(gsl_stats_mean(data, 1, 4), 2.5);
    std::string upper;
    // The sharp s has no single capital in the standard mapping, so six letters become seven.
    icu::UnicodeString::fromUTF8("straße").toUpper().toUTF8String(upper);
    EXPECT_EQ(upper, "STRASSE");
}

}  // namespace
