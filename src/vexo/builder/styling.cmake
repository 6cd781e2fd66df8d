# Figure styling and insights: themes, legend helpers, VTK lookup tables and
# insight statistics. Included from this folder's CMakeLists.txt.
#
# The legend helpers, the lookup tables and the field insights read the
# frame record (VizFrame), hence scenepane.
set(styling_tests "${PROJECT_SOURCE_DIR}/tests/vexo/builder")

add_subdirectory(themes)

vexo_module(NAME keyhelpers DELIVERABLE
  SOURCES keyhelpers.cpp
  LOADS core scenepane
  TESTS ${styling_tests}/test_keyhelpers.cpp)

vexo_module(NAME lut DELIVERABLE
  SOURCES lut.cpp
  LOADS color enums scenepane
  LINKS VTK::CommonCore VTK::CommonDataModel VTK::RenderingCore
  TESTS ${styling_tests}/test_lut.cpp)

vexo_module(NAME insights DELIVERABLE
  SOURCES insights.cpp
  LOADS core scenepane
  LINKS GSL::gsl
  TESTS ${styling_tests}/test_insights.cpp)
