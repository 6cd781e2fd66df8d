// The specification XML reader: reads what the writer (serializer.hpp)
// writes back into a ChartDoc (root <chartDoc>) or a ChartDocAI (root
// <chartDocAI>) and resolves the document's references.
//
// A record's attributes, the required ones among them and the defaults of
// absent ones are those its field list declares (models::XmlAttr). Values
// are read in every form the writer uses and the format admits
// (models::text_values):
// flags as TRUE/FALSE, true/false, 1/0 (and "UNDEFINED" where a flag may be
// unset); numbers in their text form ("3", "3.0", "1e-05"; an integer text
// stays an integer, a text with a point or exponent a double). Absent
// optional attributes take the format's defaults (a mark's channel slot
// reads "HANDLED_BY_MODE", a reference line's style "DOTTED" and colour
// "#888888"); absent container elements read as empty.
//
// Bad input fails with XmlReadError, which names what is wrong and the line
// where it is: malformed XML, an unknown root or child element, an unknown
// attribute, a required attribute that is missing (ids, mark names, the
// four space scalings, legend positions), a value of the wrong form.
//
// The parser loads nothing from the network, substitutes no entities and
// reads no external DTD; a document that declares entities is refused.
// A text is read in UTF-8 (with or without a byte-order mark) or UTF-16;
// one written in any other encoding, or whose XML declaration names one
// (encoding="IBM037", "UTF-7", "ISO-8859-1"), is refused at line 1 with a
// message that says so, before the parser reads it.
//
// Threads: every call parses into its own tree and document.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "vexo/core/errors.hpp"
#include "vexo/export/xmlreader.h"
#include "vexo/models/chartdoc.hpp"
#include "vexo/xml/versions.hpp"

namespace vexo::xml {

// An error in a specification XML text; what() reads
// "<source>, line <n>: <message>" (the source is left out for text input).
class VEXO_XMLREADER_EXPORT XmlReadError : public ValueError {
public:
    XmlReadError(const std::string& message, long line, const std::string& source = "");
    ~XmlReadError() override;
    // Line of the problem, 1 for the first line; 0 when unknown.
    [[nodiscard]] long line() const { return line_; }
    // The message without source and line.
    [[nodiscard]] const std::string& message() const { return message_; }

private:
    long line_;
    std::string message_;
};

// Either document kind, as its root element says.
using ChartDocument = std::variant<models::ChartDoc, models::ChartDocAI>;

// Reads a document of either kind from XML text (UTF-8 unless its
// declaration names another encoding).
VEXO_XMLREADER_EXPORT ChartDocument read_xml_string(std::string_view text);
// Reads a document of either kind from a file, opened once below its folder.
// A file that is missing or cannot be read throws
// std::filesystem::filesystem_error; a symbolic link that leads out of the
// folder, or an entry that is no regular file, is refused unread with
// vexo::FileError naming it.
VEXO_XMLREADER_EXPORT ChartDocument read_xml_file(const std::filesystem::path& path);

// The same, for a text or file whose root must be <chartDoc>.
VEXO_XMLREADER_EXPORT models::ChartDoc load_chartdoc(std::string_view text);
VEXO_XMLREADER_EXPORT models::ChartDoc load_chartdoc_file(const std::filesystem::path& path);

}  // namespace vexo::xml
