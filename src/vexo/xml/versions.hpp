// The version of the specification XML format that the writer declares on
// the root element (attribute schemaVersion).
#pragma once

#include <string_view>

namespace vexo::xml {

inline constexpr std::string_view CHARTDOC_SCHEMA_VERSION = "1.0.0";

}  // namespace vexo::xml
