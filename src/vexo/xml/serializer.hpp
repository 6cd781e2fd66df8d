// The specification XML writer: a ChartDoc (root <chartDoc>) or a ChartDocAI
// (root <chartDocAI>) as XML text or as a UTF-8 file.
//
// Elements and attributes come in a fixed order; attributes appear in the
// order in which they are first set. A record's attributes are those its
// field list declares (models::XmlAttr), in field order, with the declared
// form and omissions; marks write their id, name, slots and settings. Values
// take one of these forms:
//   - the text form (text_of): texts unchanged, integers as digits, doubles
//     as the shortest text that reads back ("1.0", "100.0", "1e-05"), no
//     value as "None";
//   - _format_number: whole numbers without a decimal point ("3", and the
//     exact digits of a large double), used by the legend and field bounds;
//   - flags by element: "TRUE"/"FALSE" for mark settings (_set_attr),
//     "1"/"0" for a channel's discrete flag, "true"/"false" for an
//     annotation's arrow flag, "false" (only ever) for a raw source's header,
//     "TRUE"/"FALSE" for a palette's flipped flag.
//
// Every element writer takes the parent element first and one record
// second, appends exactly one element as the parent's last child and lets
// every error pass: a failure ends the whole writing, and no partial text
// or file results. Texts are checked before they enter the tree: a
// character that XML 1.0 cannot carry (or text that is not UTF-8) fails
// with a ValueError naming the element and attribute.
//
// Threads: nothing is shared between calls; each call builds its own tree.
// The tree itself (libxml2's elements) and the element writers are in
// serializer_tree.hpp; this header names no libxml2 type.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vexo/core/enum.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/text.hpp"
#include "vexo/export/serializer.h"
#include "vexo/models/chartdoc.hpp"
#include "vexo/models/data.hpp"
#include "vexo/models/legend.hpp"
#include "vexo/xml/versions.hpp"

namespace vexo::xml {

// ---- entry points -----------------------------------------------------------

// The whole document as UTF-8 text, beginning with the XML declaration
// (encoding "UTF-8"); indented, one element per line, when pretty_print.
VEXO_SERIALIZER_EXPORT std::string to_xml_string(const models::ChartDoc& spec, bool pretty_print = true);
VEXO_SERIALIZER_EXPORT std::string to_xml_string(const models::ChartDocAI& spec, bool pretty_print = true);

// Writes the formatted document to `path`, whole: the text is built first,
// then written to a new file in the same folder and renamed over `path`, so
// a failure leaves an existing file as it was and creates nothing. An
// existing file's permissions are kept. No folder is created. File-system
// failures throw std::filesystem::filesystem_error.
VEXO_SERIALIZER_EXPORT void save_to_file(const models::ChartDoc& spec, const std::filesystem::path& path);
VEXO_SERIALIZER_EXPORT void save_to_file(const models::ChartDocAI& spec, const std::filesystem::path& path);

// Writes all of `text` to the open file descriptor `fd` (again after an
// interruption), flushes it to the disk and closes it, also after a
// failure. Returns 0, or the errno of the first step that failed (ENOSPC
// on a full disk), for the caller to report as it is.
VEXO_SERIALIZER_EXPORT int write_and_close(int fd, std::string_view text);

// ---- value forms --------------------------------------------------------------

// The value text of an enumeration member.
template <TextEnum E>
[[nodiscard]] std::string _ev(E x) {
    return std::string(to_text(x));
}
// The text form of any other value (an enumeration member held as its text
// comes back unchanged; null gives "None").
[[nodiscard]] inline std::string _ev(const Json& x) {
    return text_of(x);
}

// A number as attribute text. NaN logs the warning
// "_format_number: value is NaN, returning '0'" (logger "vexo.xml") and
// gives "0"; a whole value gives the decimal digits of its exact integer
// value (3.0 -> "3", -0.0 -> "0", 1e23 -> "99999999999999991611392"); any
// other value its text form (0.25, 1e-05). An infinity throws OverflowError,
// a value that is no number (null, text, boolean) TypeError.
VEXO_SERIALIZER_TESTED std::string _format_number(const Json& val);
VEXO_SERIALIZER_TESTED std::string _format_number(double val);
template <std::integral I>
requires(!std::same_as<I, bool>) [[nodiscard]] std::string _format_number(I val) {
    return _format_number(Json(static_cast<std::int64_t>(val)));
}
VEXO_SERIALIZER_TESTED std::string _format_number(const models::Number& val);

}  // namespace vexo::xml
