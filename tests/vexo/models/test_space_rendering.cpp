/*
 * Checks that Space, ClippingPlanes and Rendering start out unset and then accept values by their
 * kind alone. Both tests of stored values write by name and read back through typed members, so
 * the two routes must agree.
 */
#include <gtest/gtest.h>

#include "vexo/models/rendering.hpp"
#include "vexo/models/space.hpp"

using namespace vexo::models;
using vexo::Json;

namespace {

TEST(Space, DefaultsHaveNoClippingPlanes) {
    const Space s = Space::defaults();
    // Unset numbers are written as "UNDEFINED", whereas absent clipping planes are null.
    EXPECT_EQ(s.to_json().dump(),
              R"({"xSpatialScaling":"UNDEFINED","ySpatialScaling":"UNDEFINED","zSpatialScaling":"UNDEFINED",)"
              R"("sizeSpatialScaling":"UNDEFINED","clippingPlanes":null})");
    const ClippingPlanes c = ClippingPlanes::defaults();
    EXPECT_EQ(c.mode, "axis");
    EXPECT_FALSE(c.xPlane.is_set());
    EXPECT_FALSE(c.cameraDepth.is_set());
}

TEST(Space, ValuesAreStoredUnchecked) {
    Space s = Space::defaults();
    s.set("xSpatialScaling", 0);
    s.set("ySpatialScaling", -3.5);
    s.set("zSpatialScaling", 1e300);
    EXPECT_TRUE(s.xSpatialScaling.is_integer());
    EXPECT_EQ(s.ySpatialScaling.value(), -3.5);
    // Zero, negative and huge scalings pass, but a boolean is refused: the kind is checked, not
    // the range.
    EXPECT_THROW(s.set("sizeSpatialScaling", true), vexo::ValidationError);
    s.set("clippingPlanes", Json{{"mode", "camera"}, {"xPlane", 4.0}});
    ASSERT_TRUE(s.clippingPlanes.has_value());
    EXPECT_EQ(s.clippingPlanes->mode, "camera");
    EXPECT_EQ(s.clippingPlanes->xPlane.value(), 4.0);
    EXPECT_FALSE(s.clippingPlanes->yPlane.is_set());
    s.clippingPlanes->set("mode", "slab");
    EXPECT_EQ(s.get("clippingPlanes")["mode"], "slab");
    // An unknown key inside the nested object is an error, not something to skip.
    EXPECT_THROW(s.set("clippingPlanes", Json{{"depth", 1}}), vexo::ValidationError);
}

TEST(Rendering, DefaultsAndUncheckedRanges) {
    Rendering r = Rendering::defaults();
    for (const auto& [name, info] : r.record_info().fields) EXPECT_EQ(r.get(name), "UNDEFINED") << name;
    r.set("graphicalQuality", 7);
    r.set("scatteringAnisotropy", 2.5);
    r.set("opacityDensity", 0);
    EXPECT_EQ(r.graphicalQuality.value(), 7);
    EXPECT_EQ(r.scatteringAnisotropy.value(), 2.5);
    EXPECT_TRUE(r.opacityDensity.is_integer());
    // 7 was stored although the description names tiers 1 to 3, yet 2.0 fails for being a real.
    EXPECT_THROW(r.set("graphicalQuality", 2.0), vexo::ValidationError);
    EXPECT_EQ(r.description("graphicalQuality"), "Render quality tier (1=low, 3=high)");
}

}  // namespace
