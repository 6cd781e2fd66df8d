/*
 * Turns a ChartDoc or ChartDocAI into XML text or a file, by way of a libxml2 tree that exists for
 * the length of one call. Control runs from to_xml_string or save_to_file through _build_tree to
 * the element writers, and serialise then renders the finished tree as UTF-8. Most elements take
 * their attributes from the field table of their record class; marks, texts and the root element
 * are written by hand. Every attribute and element text passes a check for valid UTF-8 and XML 1.0
 * characters, so a bad value throws before any file is touched.
 */
#include "vexo/xml/serializer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/files.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/models/types.hpp"

namespace vexo::xml {

namespace fs = std::filesystem;

// Frees the whole document when the node belongs to one, since xmlFreeDoc also releases the root
// and everything below it. Freeing just the node would leak the xmlDoc that build_tree_impl
// created. A node without a document is freed with its own subtree.
void FreeTree::operator()(xmlNode* root) const noexcept {
    if (root == nullptr) return;
    if (root->doc != nullptr) {
        xmlFreeDoc(root->doc);
    } else {
        xmlFreeNode(root);
    }
}

namespace {

// Hands out the string's own buffer without copying, so the string must outlive the libxml2 call.
// Callers holding a string_view make a named std::string first, because a view need not end in a
// NUL.
const xmlChar* xml_str(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

std::string node_name(const xmlNode* el) {
    return el != nullptr && el->name != nullptr ? reinterpret_cast<const char*>(el->name) : "?";
}

// "<numericChannel id="4">", or "<color> in <colorPalette id="3">" for an
// element without id: enough to find the record a bad value belongs to.
std::string describe_element(const xmlNode* el) {
    // xmlGetProp returns a copy that the caller owns, hence the xmlFree once the id has been
    // formatted.
    auto with_id = [](const xmlNode* node) {
        std::string out = "<" + node_name(node);
        if (xmlChar* id = xmlGetProp(node, reinterpret_cast<const xmlChar*>("id"))) {
            out += fmt::format(" id=\"{}\"", reinterpret_cast<const char*>(id));
            xmlFree(id);
        }
        return out + ">";
    };
    std::string out = with_id(el);
    if (!xmlHasProp(el, reinterpret_cast<const xmlChar*>("id"))) {
        // Climbs to the nearest ancestor with an id and stops there. The type test ends the walk
        // at the document node, which is the parent of the root element but not an element itself.
        for (const xmlNode* up = el->parent; up != nullptr && up->type == XML_ELEMENT_NODE; up = up->parent) {
            if (xmlHasProp(up, reinterpret_cast<const xmlChar*>("id"))) {
                out += " in " + with_id(up);
                break;
            }
        }
    }
    return out;
}

// Why `text` cannot be written as XML 1.0 character data, or nullopt when
// it can: it must be UTF-8 and hold only #x9, #xA, #xD, #x20-#xD7FF,
// #xE000-#xFFFD and #x10000-#x10FFFF.
std::optional<std::string> xml_text_problem(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Decodes one code point per round, with i on its lead byte. The lead byte gives the length
    // and the top bits, and each continuation byte adds six more: C3 A9 starts as 3 and becomes (3
    // << 6) | 0x29 = U+00E9. Byte positions in the messages count from 0 and name the start of the
    // sequence.
    while (i < n) {
        const unsigned char c = s[i];
        char32_t cp = 0;
        std::size_t len = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1Fu;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0Fu;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07u;
            len = 4;
        } else {
            // Reached by a stray continuation byte (80 to BF), by C0 and C1, which could begin
            // nothing but overlong two-byte forms, and by F5 and above, which would exceed
            // U+10FFFF.
            return fmt::format("is not valid UTF-8 (byte {})", i);
        }
        // Must come before the continuation bytes are read: a text that ends in the middle of a
        // sequence would otherwise be read past its end.
        if (i + len > n) return fmt::format("is not valid UTF-8 (byte {})", i);
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0u) != 0x80u) return fmt::format("is not valid UTF-8 (byte {})", i);
            cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        // Catches what the lead byte alone cannot rule out. E0 80 80 decodes to 0 in three bytes
        // and is overlong, ED A0 80 gives the surrogate U+D800, and F4 90 80 80 gives 0x110000,
        // just above the Unicode range.
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return fmt::format("is not valid UTF-8 (byte {})", i);
        }
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        // These characters are well-formed UTF-8 but have no place in XML 1.0, not even as a
        // character reference. "a" followed by byte 01 reports U+0001 at byte 1. A NUL is refused
        // here too, so a value that passes cannot be cut short when it is handed on as a C string.
        if (!allowed) {
            return fmt::format("holds the character U+{:04X} (byte {}), which XML 1.0 cannot carry",
                               static_cast<std::uint32_t>(cp), i);
        }
        i += len;
    }
    return std::nullopt;
}

// Sets (or replaces in place) attribute `name` of `el`.
void set_prop(xmlNode* el, std::string_view name, std::string_view value) {
    // The check comes before xmlSetProp, so a refused value leaves the element as it was. The
    // value goes in unescaped; escaping happens when the tree is saved.
    if (auto problem = xml_text_problem(value)) {
        throw ValueError(fmt::format("cannot write attribute '{}' of {}: the text {}", name,
                                     describe_element(el), *problem));
    }
    const std::string n(name);
    const std::string v(value);
    if (xmlSetProp(el, xml_str(n), xml_str(v)) == nullptr) {
        throw RuntimeError(fmt::format("libxml2 could not set attribute '{}' of <{}>", n, node_name(el)));
    }
}

// The new element is appended as the last child, so the order of calls is the order of elements in
// the output. The parent's tree owns it, and callers must not free the returned pointer.
xmlNode* add_child(xmlNode* parent, std::string_view name) {
    const std::string n(name);
    xmlNode* el = xmlNewChild(parent, nullptr, xml_str(n), nullptr);
    if (el == nullptr) throw RuntimeError(fmt::format("libxml2 could not create element <{}>", n));
    return el;
}

// A child element whose text is `text`, escaped as XML character data; an
// empty text gives an empty element.
xmlNode* add_text_child(xmlNode* parent, std::string_view name, std::string_view text) {
    // The element is attached before its text is checked so that describe_element can climb from
    // it to an ancestor with an id. If the check throws, the half-built tree is discarded by the
    // RootPtr in build_tree_impl.
    xmlNode* el = add_child(parent, name);
    if (auto problem = xml_text_problem(text)) {
        throw ValueError(
            fmt::format("cannot write the text of {}: the text {}", describe_element(el), *problem));
    }
    if (!text.empty()) {
        // xmlNodeAddContentLen stores the text as it is; the serialiser escapes it.
        xmlNodeAddContentLen(el, reinterpret_cast<const xmlChar*>(text.data()),
                             static_cast<int>(text.size()));
    }
    return el;
}

// Guards lists of shared pointers: an empty entry becomes a ValueError naming the list instead of
// a null dereference.
template <class T>
const T& deref(const std::shared_ptr<T>& item, std::string_view list) {
    if (!item) throw ValueError(fmt::format("cannot write {}: the list holds an empty entry", list));
    return *item;
}

// Shared by both document kinds. A null datas means the kind has no such section and no <datas>
// element is written, while a pointer to an empty list still gives an empty <datas>. The palette,
// channel and mark containers are likewise written even when empty; rendering and legend appear
// when they are set.
template <class Doc>
RootPtr build_tree_impl(const Doc& spec, const char* root_name, const models::DataList* datas) {
    // Initialising a function-local static is thread-safe in C++, so concurrent first calls wait
    // here until xmlInitParser has finished.
    static const bool initialised = (xmlInitParser(), true);  // once, before any thread shares libxml2
    (void)initialised;
    xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc == nullptr) throw RuntimeError("libxml2 could not create a document");
    xmlNode* root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(root_name), nullptr);
    if (root == nullptr) {
        // No RootPtr exists yet at this point, so the document has to be freed by hand.
        xmlFreeDoc(doc);
        throw RuntimeError("libxml2 could not create the root element");
    }
    xmlDocSetRootElement(doc, root);
    // From this line any exception, such as a ValueError for a bad text, releases the document and
    // all nodes added so far.
    RootPtr out(root);  // owns the document from here on

    set_prop(root, "name", spec.name);
    set_prop(root, "schemaVersion", CHARTDOC_SCHEMA_VERSION);
    add_text_child(root, "coordinates", _ev(spec.coordinates));

    if (datas != nullptr) {
        xmlNode* datas_el = add_child(root, "datas");
        for (const auto& item : *datas) {
            if (const auto* raw = dynamic_cast<const models::RawData*>(item.get())) {
                _serialize_raw_data(datas_el, *raw);
            } else if (const auto* transformed = dynamic_cast<const models::TransformedData*>(item.get())) {
                _serialize_transformed_data(datas_el, *transformed);
            }
        }
    }

    xmlNode* color_palettes = add_child(root, "colorPalettes");
    for (const auto& palette : spec.color_palettes) {
        _serialize_color_palette(color_palettes, deref(palette, "colorPalettes"));
    }
    xmlNode* shape_palettes = add_child(root, "shapePalettes");
    for (const auto& palette : spec.shape_palettes) {
        _serialize_shape_palette(shape_palettes, deref(palette, "shapePalettes"));
    }
    // _serialize_channels fills a container made here, whereas the space, rendering and legend
    // writers create their own element below the root.
    _serialize_channels(add_child(root, "channels"), spec.channels);
    xmlNode* marks = add_child(root, "marks");
    for (const auto& mark : spec.marks) _serialize_mark(marks, deref(mark, "marks"));
    _serialize_space(root, spec.space);
    if (spec.rendering) _serialize_rendering(root, *spec.rendering);
    if (spec.legend) _serialize_legend(root, *spec.legend);
    return out;
}

// Renders the document that the root belongs to, XML declaration included. Pretty printing adds
// line breaks and indentation between elements.
std::string serialise(const RootPtr& root, bool pretty_print) {
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
    if (!buffer) throw RuntimeError("libxml2 could not create an output buffer");
    xmlSaveCtxt* ctxt = xmlSaveToBuffer(buffer.get(), "UTF-8", pretty_print ? XML_SAVE_FORMAT : 0);
    if (ctxt == nullptr) throw RuntimeError("libxml2 could not start writing the document");
    const long written = xmlSaveDoc(ctxt, root->doc);
    // Closing flushes pending output into the buffer and frees the context, so it must precede any
    // look at the buffer. Both results are tested after it, which keeps a failed xmlSaveDoc from
    // leaking the context.
    const int closed = xmlSaveClose(ctxt);
    if (written < 0 || closed < 0) throw RuntimeError("libxml2 could not write the document");
    // Copies the bytes into the returned string before the unique_ptr frees the buffer.
    return {reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
            static_cast<std::size_t>(xmlBufferLength(buffer.get()))};
}

// Expects an errno value, which generic_category turns into the matching system message.
[[noreturn]] void fail_file(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Writes `text` to `path` whole through its folder (vexo::WriteFolder).
void write_whole_file(const fs::path& path, const std::string& text) {
    // A path such as "out/" has an empty file name, and "." or ".." names a folder, so none of
    // them can be the target. They are reported as EISDIR before the folder is opened.
    if (path.filename().empty() || path.filename() == "." || path.filename() == "..") {
        fail_file("cannot write the specification file", path, EISDIR);
    }
    try {
        const WriteFolder folder(path.parent_path());
        folder.write(path.filename().string(), text, {.mode = 0666, .keep_mode = true, .sync = true});
    } catch (const FileError& error) {
        fail_file("cannot write the specification file", path, error.code().value());
    }
}

}  // namespace

// Takes over fd and closes it on every path. Returns 0 on success, otherwise the errno of the
// first step that failed.
int write_and_close(int fd, std::string_view text) {
    int error = 0;
    const char* data = text.data();
    std::size_t left = text.size();
    // write may accept part of the data: if it takes 4 of 10 bytes, the next round starts 4 bytes
    // further with 6 left. An interrupted call (EINTR) leaves error at 0 and is repeated; any
    // other failure ends the loop.
    while (left > 0 && error == 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // close stands first in the condition so that it runs even after an earlier error, whose code
    // is then kept.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// ---- value forms --------------------------------------------------------------

std::string _format_number(double val) {
    if (std::isnan(val)) {
        static logging::Logger& log = logging::get_logger("vexo.xml");
        log.warning("_format_number: value is NaN, returning '0'");
        return "0";
    }
    // Has to precede the whole-number test: trunc of infinity is infinity, so the value would pass
    // as whole and be printed as "inf".
    if (std::isinf(val)) throw OverflowError("an infinite value is not a whole number");
    if (val == std::trunc(val)) {
        if (val == 0.0) return "0";  // negative zero too
        // "%.0f" prints the exact integer value of a whole double.
        char buffer[400];
        // The largest double has 309 digits, so with a sign and the closing NUL the result fits
        // well within the 400 bytes.
        const int n = std::snprintf(buffer, sizeof buffer, "%.0f", val);
        return {buffer, static_cast<std::size_t>(n)};
    }
    return format_float(val);
}

// is_number_integer holds for signed and unsigned values alike. Booleans, strings and null throw
// TypeError, so a flag cannot slip into a numeric attribute as 1 or 0.
std::string _format_number(const Json& val) {
    if (val.is_number_float()) return _format_number(val.get<double>());
    if (val.is_number_integer()) return text_of(val);
    throw TypeError(fmt::format("a number was expected, not a value of type {}", val.type_name()));
}

// Integers are formatted directly and not by way of double, which would lose digits above 2^53.
std::string _format_number(const models::Number& val) {
    return val.is_integer() ? format_int(val.as_integer()) : _format_number(val.as_double());
}

void _set_attr(xmlNode* el, std::string_view name, const Json& value) {
    if (value.is_boolean()) {
        set_prop(el, name, value.get<bool>() ? "TRUE" : "FALSE");
    } else {
        set_prop(el, name, text_of(value));
    }
}

// Writes a channel slot as a state name or a channel id. Ids count from 1, so 0 and negative
// numbers become "UNDESIRED": 4 gives "4", -1 gives "UNDESIRED". A string that names no
// ChannelState falls through to the last line and is written as its plain text.
void _set_channel_attr(xmlNode* el, std::string_view name, const Json& value) {
    if (value.is_string()) {
        models::ChannelState state{};
        if (try_from_text(value.get_ref<const std::string&>(), state)) {
            set_prop(el, name, to_text(state));
            return;
        }
    }
    // Tested before the general integer case, which also matches unsigned values: an id above the
    // int64 range would turn negative there and be written as "UNDESIRED".
    if (value.is_number_unsigned()) {
        set_prop(el, name, value.get<std::uint64_t>() > 0 ? text_of(value) : "UNDESIRED");
        return;
    }
    if (value.is_number_integer()) {
        const auto id = value.get<std::int64_t>();
        set_prop(el, name, id > 0 ? format_int(id) : "UNDESIRED");
        return;
    }
    set_prop(el, name, text_of(value));
}

namespace {

// The attribute text of a field value in its declared form; nullopt for no
// attribute.
std::optional<std::string> attribute_text(const models::XmlAttr& xml, const Json& value) {
    using models::XmlForm;
    // Null normally means no attribute. The lower-case flag form is the exception: it goes on to
    // the switch, where everything but a true boolean reads "false".
    if (value.is_null() && xml.form != XmlForm::FlagLower) return std::nullopt;
    std::string text;
    switch (xml.form) {
        case XmlForm::Number:
            text = _format_number(value);
            break;
        case XmlForm::FlagUpper:
            // A value that is no boolean keeps its own text, which lets a flag field carry a word
            // such as "UNDEFINED".
            text = value.is_boolean() ? (value.get<bool>() ? "TRUE" : "FALSE") : text_of(value);
            break;
        case XmlForm::FlagLower:
            text = value.is_boolean() && value.get<bool>() ? "true" : "false";
            break;
        case XmlForm::FlagDigit:
            text = value.is_boolean() ? (value.get<bool>() ? "1" : "0") : text_of(value);
            break;
        case XmlForm::Text:
        case XmlForm::List:
            text = text_of(value);
            break;
    }
    // Compares the finished text, not the value, so an entry "0" also drops a double 0.0, which
    // _format_number has already shortened to "0". Unused places in the list may be null and are
    // skipped.
    for (const char* omitted : xml.omit) {
        if (omitted != nullptr && text == omitted) return std::nullopt;
    }
    return text;
}

// The attributes that `table` declares, in field order, with the values of `record`.
void write_attributes(xmlNode* el, const models::VexoBaseModel& record, const models::RecordInfo& table) {
    for (const auto& [field, info] : table.fields) {
        if (info.xml.name == nullptr || info.xml.form == models::XmlForm::List) continue;
        if (auto text = attribute_text(info.xml, info.get(record))) set_prop(el, info.xml.name, *text);
    }
}

// The declared record lists of `record`: a container element for each list
// that holds records, an element with its attributes for each record.
void write_record_lists(xmlNode* el, const models::VexoBaseModel& record) {
    for (const auto& [field, info] : record.record_info().fields) {
        if (info.xml.form != models::XmlForm::List) continue;
        // Named outside the structured binding: clang 14 lambdas cannot capture one.
        const auto& xml = info.xml;
        xmlNode* container = nullptr;
        // The container is created when the first item arrives, so an empty list leaves no element
        // behind. Each item is written with the table of its own class.
        info.each_item(record, [&](const models::VexoBaseModel& item) {
            if (container == nullptr) container = add_child(el, xml.name);
            write_attributes(add_child(container, xml.item), item, item.record_info());
        });
    }
}

// An element named `tag` with the attributes of `record` that `table` (by
// default its class's) declares.
xmlNode* add_record(xmlNode* parent, std::string_view tag, const models::VexoBaseModel& record,
                    const models::RecordInfo* table = nullptr) {
    xmlNode* el = add_child(parent, tag);
    write_attributes(el, record, table != nullptr ? *table : record.record_info());
    return el;
}

}  // namespace

// ---- element writers ----------------------------------------------------------

void _serialize_fields(xmlNode* parent, const models::FieldList& fields) {
    xmlNode* fields_el = add_child(parent, "fields");
    for (const auto& item : fields) add_record(fields_el, "field", deref(item, "fields"));
}

// Attributes come from the record table, while the nested field list and file record follow as
// child elements in this order.
void _serialize_raw_data(xmlNode* parent, const models::RawData& data) {
    xmlNode* el = add_record(parent, "rawData", data);
    _serialize_fields(el, data.fields);
    add_record(el, "file", data.file);
}

void _serialize_transformed_data(xmlNode* parent, const models::TransformedData& data) {
    xmlNode* el = add_record(parent, "transformedData", data);
    _serialize_fields(el, data.fields);
    add_text_child(el, "originalDataId", format_int(data.original_data_id));
    add_text_child(el, "transform", _ev(data.transform));
    // An absent parameter is written as an empty element, the same output as for an empty text.
    add_text_child(el, "parameter", data.parameter.value_or(""));
}

void _serialize_color_palette(xmlNode* parent, const models::ColorPalette& palette) {
    xmlNode* el = add_record(parent, "colorPalette", palette);
    for (const auto& color : palette.colors) add_text_child(el, "color", color);
}

void _serialize_shape_palette(xmlNode* parent, const models::ShapePalette& palette) {
    xmlNode* el = add_record(parent, "shapePalette", palette);
    for (const auto shape : palette.shapes) add_text_child(el, "shape", _ev(shape));
}

// All four groups are written even when their lists are empty. The channel class is taken from the
// list's element type, so adding a group takes one more write_group call with its container and
// tag names.
void _serialize_channels(xmlNode* parent, const models::ChannelGroup& channels) {
    // Each group writes the attributes of its own channel class.
    const auto write_group = [&](std::string_view container, std::string_view tag, const auto& list) {
        using C = typename std::decay_t<decltype(list)>::value_type::element_type;
        xmlNode* group = add_child(parent, container);
        for (const auto& ch : list) add_record(group, tag, deref(ch, container), &C::static_record_info());
    };
    write_group("undefinedChannels", "channel", channels.undefined_channels);
    write_group("numericChannels", "numericChannel", channels.numeric_channels);
    write_group("colorChannels", "colorChannel", channels.color_channels);
    write_group("shapeChannels", "shapeChannel", channels.shape_channels);
}

// Writes just the attributes declared by the base class Channel, even if ch is of a derived class.
xmlNode* _serialize_channel(xmlNode* parent, std::string_view tag, const models::Channel& ch) {
    return add_record(parent, tag, ch, &models::Channel::static_record_info());
}

// A mark's element name is data: its _tag, or "mark" when that is empty. Attributes follow in a
// fixed order: id, name, channel slots, then the settings of the mark's kind. As set_prop replaces
// an existing attribute, a setting sharing an earlier name would overwrite that value.
void _serialize_mark(xmlNode* parent, const models::Mark& mark) {
    const std::string tag = mark._tag.empty() ? std::string("mark") : mark._tag;
    // xmlNewChild does not check names, so a bad tag would yield malformed XML. xmlValidateName
    // returns 0 for a valid name, and its second argument 0 forbids surrounding spaces; "my mark"
    // and "3d" are both refused.
    if (xmlValidateName(xml_str(tag), 0) != 0) {
        throw ValueError(
            fmt::format("cannot write mark {}: its tag '{}' is not an XML element name", mark.id, tag));
    }
    xmlNode* el = add_child(parent, tag);
    set_prop(el, "id", format_int(mark.id));
    set_prop(el, "name", mark.name);
    for (const auto& [slot, info] : mark.channel_slots()) _set_channel_attr(el, slot, mark.get(slot));
    // Enumeration members arrive as their value texts, which _set_attr writes unchanged.
    const Json settings = mark.extra_xml_attrs();
    // settings is a named variable because items() refers to the Json it is called on; looping
    // over a temporary's items would leave dangling references.
    for (const auto& [setting, value] : settings.items()) _set_attr(el, setting, value);
}

void _serialize_space(xmlNode* parent, const models::Space& space) {
    xmlNode* el = add_record(parent, "space", space);
    if (space.clippingPlanes) add_record(el, "clippingPlanes", *space.clippingPlanes);
}

void _serialize_rendering(xmlNode* parent, const models::Rendering& rendering) {
    add_record(parent, "rendering", rendering);
}

// The legend's attributes are written first, and its record lists then become containers inside
// the same element.
void _serialize_legend(xmlNode* parent, const models::Legend& legend) {
    write_record_lists(add_record(parent, "legend", legend), legend);
}

// ---- document -------------------------------------------------------------------

RootPtr _build_tree(const models::ChartDoc& spec) {
    return build_tree_impl(spec, "chartDoc", &spec.datas);
}

RootPtr _build_tree(const models::ChartDocAI& spec) {
    return build_tree_impl(spec, "chartDocAI", nullptr);
}

// The temporary tree lives until serialise has returned its copy of the text and is freed right
// after.
std::string to_xml_string(const models::ChartDoc& spec, bool pretty_print) {
    return serialise(_build_tree(spec), pretty_print);
}

std::string to_xml_string(const models::ChartDocAI& spec, bool pretty_print) {
    return serialise(_build_tree(spec), pretty_print);
}

// The text is complete before write_whole_file starts, so a document that cannot be written as XML
// throws while an existing file is still untouched. Files are always pretty-printed.
void save_to_file(const models::ChartDoc& spec, const fs::path& path) {
    write_whole_file(path, to_xml_string(spec, true));
}

void save_to_file(const models::ChartDocAI& spec, const fs::path& path) {
    write_whole_file(path, to_xml_string(spec, true));
}

}  // namespace vexo::xml
