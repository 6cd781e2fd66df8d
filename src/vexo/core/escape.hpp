// Escaping for HTML and JavaScript text, natural-sort keys and the JSON
// writer whose separators are ", " and ": ".
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/export/core.h"

namespace vexo {

// HTML escaping of text and attribute values: & < > " ' become
// &amp; &lt; &gt; &quot; &#x27;.
VEXO_CORE_EXPORT std::string html_escape(std::string_view text);

// A JavaScript string literal in double quotes, safe to embed in a
// <script> element: quotes, backslashes and control characters escaped,
// "<", ">", "&", U+2028 and U+2029 written as \uXXXX.
VEXO_CORE_EXPORT std::string js_string(std::string_view text);

// A text as error messages quote it: in single quotes ('abc'), or in double
// quotes when it holds a single quote and no double quote ("it's");
// backslashes and the chosen quote are escaped, \n \r \t written so, and
// the other control characters and DEL as \xNN.
VEXO_CORE_EXPORT std::string quoted_text(std::string_view text);

// Key for natural ordering: runs of ASCII digits compare as numbers, other
// runs as text ("a2" < "a10"). Compare keys with operator<.
using NaturalKeyPart = std::variant<double, std::string>;
struct VEXO_CORE_EXPORT NaturalKey {
    std::vector<NaturalKeyPart> parts;
    friend bool operator<(const NaturalKey& a, const NaturalKey& b) { return a.parts < b.parts; }
    friend bool operator==(const NaturalKey& a, const NaturalKey& b) { return a.parts == b.parts; }
};
VEXO_CORE_EXPORT NaturalKey natural_key(std::string_view text);

// Serialises JSON with ", " between items and ": " after keys, non-ASCII
// characters as \uXXXX escapes (surrogate pairs above U+FFFF), floats in
// the shortest round-trip form of format_float, NaN and infinities as
// NaN, Infinity and -Infinity. Keys keep their order.
VEXO_CORE_EXPORT std::string json_dumps(const Json& value);

}  // namespace vexo
