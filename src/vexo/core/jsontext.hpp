// Compact JSON text of large values.
//
// The same text as Json::dump(-1, ' ', true, replace) up to the digits of
// floating-point numbers, which are the shortest that read back as the
// same double (a whole double keeps a ".0"; NaN and the infinities are
// null). Strings are ASCII: control characters, '"', '\\' and everything
// past U+007E are escaped, invalid UTF-8 becomes U+FFFD. Long arrays are
// written block by block on the thread pool. Any depth of nesting is
// written (without recursion).
#pragma once

#include <string>

#include "vexo/core/json.hpp"
#include "vexo/export/core.h"

namespace vexo {

struct JsonTextOptions {
    // '<', '>' and '&' in strings as \u003c, \u003e and \u0026, so that
    // the text can stand inside an HTML <script> element.
    bool script_safe = false;
};

VEXO_CORE_EXPORT std::string json_text(const Json& value, const JsonTextOptions& options = {});

}  // namespace vexo
