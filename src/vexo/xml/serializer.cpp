#include "vexo/xml/serializer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <system_error>

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include "vexo/core/errors.hpp"
#include "vexo/models/types.hpp"

namespace vexo::xml {

namespace fs = std::filesystem;
using models::UNDEFINED_TEXT;

void FreeTree::operator()(xmlNode* root) const noexcept {
    if (root == nullptr) return;
    if (root->doc != nullptr) {
        xmlFreeDoc(root->doc);
    } else {
        xmlFreeNode(root);
    }
}

namespace {

const xmlChar* xml_str(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

std::string node_name(const xmlNode* el) {
    return el != nullptr && el->name != nullptr ? reinterpret_cast<const char*>(el->name) : "?";
}

// "<numericChannel id="4">", or "<color> in <colorPalette id="3">" for an
// element without id: enough to find the record a bad value belongs to.
std::string describe_element(const xmlNode* el) {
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
            return fmt::format("is not valid UTF-8 (byte {})", i);
        }
        if (i + len > n) return fmt::format("is not valid UTF-8 (byte {})", i);
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0u) != 0x80u) return fmt::format("is not valid UTF-8 (byte {})", i);
            cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return fmt::format("is not valid UTF-8 (byte {})", i);
        }
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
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

xmlNode* add_child(xmlNode* parent, std::string_view name) {
    const std::string n(name);
    xmlNode* el = xmlNewChild(parent, nullptr, xml_str(n), nullptr);
    if (el == nullptr) throw RuntimeError(fmt::format("libxml2 could not create element <{}>", n));
    return el;
}

// A child element whose text is `text`, escaped as XML character data; an
// empty text gives an empty element.
xmlNode* add_text_child(xmlNode* parent, std::string_view name, std::string_view text) {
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

template <class T>
const T& deref(const std::shared_ptr<T>& item, std::string_view list) {
    if (!item) throw ValueError(fmt::format("cannot write {}: the list holds an empty entry", list));
    return *item;
}

template <class Doc>
RootPtr build_tree_impl(const Doc& spec, const char* root_name, const models::DataList* datas) {
    static const bool initialised = (xmlInitParser(), true);  // once, before any thread shares libxml2
    (void)initialised;
    xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc == nullptr) throw RuntimeError("libxml2 could not create a document");
    xmlNode* root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(root_name), nullptr);
    if (root == nullptr) {
        xmlFreeDoc(doc);
        throw RuntimeError("libxml2 could not create the root element");
    }
    xmlDocSetRootElement(doc, root);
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
    _serialize_channels(add_child(root, "channels"), spec.channels);
    xmlNode* marks = add_child(root, "marks");
    for (const auto& mark : spec.marks) _serialize_mark(marks, deref(mark, "marks"));
    _serialize_space(root, spec.space);
    if (spec.rendering) _serialize_rendering(root, *spec.rendering);
    if (spec.legend) _serialize_legend(root, *spec.legend);
    return out;
}

std::string serialise(const RootPtr& root, bool pretty_print) {
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
    if (!buffer) throw RuntimeError("libxml2 could not create an output buffer");
    xmlSaveCtxt* ctxt = xmlSaveToBuffer(buffer.get(), "UTF-8", pretty_print ? XML_SAVE_FORMAT : 0);
    if (ctxt == nullptr) throw RuntimeError("libxml2 could not start writing the document");
    const long written = xmlSaveDoc(ctxt, root->doc);
    const int closed = xmlSaveClose(ctxt);
    if (written < 0 || closed < 0) throw RuntimeError("libxml2 could not write the document");
    return {reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
            static_cast<std::size_t>(xmlBufferLength(buffer.get()))};
}

[[noreturn]] void fail_file(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string temp_suffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    return fmt::format(".{}.{}.{:08x}.tmp", static_cast<long>(::getpid()), counter.fetch_add(1), device());
}

// Writes `text` to `path` whole: a new file beside it, then a rename.
void write_whole_file(const fs::path& path, const std::string& text) {
    if (path.filename().empty() || path.filename() == "." || path.filename() == "..") {
        fail_file("cannot write the specification file", path, EISDIR);
    }
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / ("." + path.filename().string() + temp_suffix());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) fail_file("cannot write the specification file", path, errno);
    }
    if (fd < 0) fail_file("cannot create a temporary file for", path, EEXIST);

    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail_file("cannot write the specification file", path, error);
    };
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) abandon(errno);
    if (::fsync(fd) != 0) abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail_file("cannot write the specification file", path, error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail_file("cannot replace the specification file", path, error);
    }
}

}  // namespace

// ---- value forms --------------------------------------------------------------

std::string _format_number(double val) {
    if (std::isnan(val)) {
        std::cout << "[WARNING] _format_number: value is NaN, returning '0'\n" << std::flush;
        return "0";
    }
    if (std::isinf(val)) throw OverflowError("cannot convert float infinity to integer");
    if (val == std::trunc(val)) {
        if (val == 0.0) return "0";  // negative zero too
        // "%.0f" prints the exact integer value of a whole double.
        char buffer[400];
        const int n = std::snprintf(buffer, sizeof buffer, "%.0f", val);
        return {buffer, static_cast<std::size_t>(n)};
    }
    return format_float(val);
}

std::string _format_number(const Json& val) {
    if (val.is_number_float()) return _format_number(val.get<double>());
    if (val.is_number_integer()) return text_of(val);
    throw TypeError(fmt::format("_format_number: must be a real number, not {}", val.type_name()));
}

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

void _set_channel_attr(xmlNode* el, std::string_view name, const Json& value) {
    if (value.is_string()) {
        models::ChannelState state{};
        if (try_from_text(value.get_ref<const std::string&>(), state)) {
            set_prop(el, name, to_text(state));
            return;
        }
    }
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

// ---- element writers ----------------------------------------------------------

void _serialize_fields(xmlNode* parent, const models::FieldList& fields) {
    xmlNode* fields_el = add_child(parent, "fields");
    for (const auto& item : fields) {
        const models::Field& field = deref(item, "fields");
        xmlNode* el = add_child(fields_el, "field");
        set_prop(el, "id", format_int(field.id));
        set_prop(el, "name", field.name);
        if (!field.unit.empty()) set_prop(el, "unit", field.unit);
        set_prop(el, "dataType", _ev(field.data_type));
        if (field.field_min) set_prop(el, "fieldMin", _format_number(*field.field_min));
        if (field.field_max) set_prop(el, "fieldMax", _format_number(*field.field_max));
    }
}

void _serialize_raw_data(xmlNode* parent, const models::RawData& data) {
    xmlNode* el = add_child(parent, "rawData");
    set_prop(el, "id", format_int(data.id));
    set_prop(el, "name", data.name);
    if (data.rows && *data.rows != 0) set_prop(el, "rows", format_int(*data.rows));
    _serialize_fields(el, data.fields);

    const models::FileDescription& file = data.file;
    xmlNode* file_el = add_child(el, "file");
    set_prop(file_el, "format", _ev(file.format));
    set_prop(file_el, "location", file.location);
    if (!file.header.value_or(false)) set_prop(file_el, "header", "false");
    if (file.field_separator && !file.field_separator->empty() && *file.field_separator != ",") {
        set_prop(file_el, "fieldSeparator", *file.field_separator);
    }
    if (file.record_separator && !file.record_separator->empty() && *file.record_separator != "\n") {
        set_prop(file_el, "recordSeparator", *file.record_separator);
    }
    if (file.skip_lines && *file.skip_lines != 0)
        set_prop(file_el, "skipLines", format_int(*file.skip_lines));
    if (file.root_key && !file.root_key->empty()) set_prop(file_el, "rootKey", *file.root_key);
    if (const std::string flavor = _ev(file.flavor); flavor != "DEFAULT") set_prop(file_el, "flavor", flavor);
}

void _serialize_transformed_data(xmlNode* parent, const models::TransformedData& data) {
    xmlNode* el = add_child(parent, "transformedData");
    set_prop(el, "id", format_int(data.id));
    set_prop(el, "name", data.name);
    if (data.rows && *data.rows != 0) set_prop(el, "rows", format_int(*data.rows));
    _serialize_fields(el, data.fields);
    add_text_child(el, "originalDataId", format_int(data.original_data_id));
    add_text_child(el, "transform", _ev(data.transform));
    add_text_child(el, "parameter", data.parameter.value_or(""));
}

void _serialize_color_palette(xmlNode* parent, const models::ColorPalette& palette) {
    xmlNode* el = add_child(parent, "colorPalette");
    set_prop(el, "id", format_int(palette.id));
    set_prop(el, "name", _ev(palette.name));
    set_prop(el, "type", _ev(palette.type));
    set_prop(el, "size", palette.size.text());
    const auto flipped = palette.flipped.get();
    set_prop(el, "flipped", flipped ? (*flipped ? "TRUE" : "FALSE") : UNDEFINED_TEXT);
    for (const auto& color : palette.colors) add_text_child(el, "color", color);
}

void _serialize_shape_palette(xmlNode* parent, const models::ShapePalette& palette) {
    xmlNode* el = add_child(parent, "shapePalette");
    set_prop(el, "id", format_int(palette.id));
    for (const auto shape : palette.shapes) add_text_child(el, "shape", _ev(shape));
}

void _serialize_channels(xmlNode* parent, const models::ChannelGroup& channels) {
    xmlNode* undefined = add_child(parent, "undefinedChannels");
    for (const auto& ch : channels.undefined_channels) {
        _serialize_channel(undefined, "channel", deref(ch, "undefinedChannels"));
    }
    xmlNode* numeric = add_child(parent, "numericChannels");
    for (const auto& ch : channels.numeric_channels) {
        _serialize_channel(numeric, "numericChannel", deref(ch, "numericChannels"));
    }
    xmlNode* color = add_child(parent, "colorChannels");
    for (const auto& ch : channels.color_channels) {
        xmlNode* el = _serialize_channel(color, "colorChannel", deref(ch, "colorChannels"));
        set_prop(el, "colorPaletteId", ch->colorPaletteId.text());
    }
    xmlNode* shape = add_child(parent, "shapeChannels");
    for (const auto& ch : channels.shape_channels) {
        xmlNode* el = _serialize_channel(shape, "shapeChannel", deref(ch, "shapeChannels"));
        set_prop(el, "shapePaletteId", ch->shapePaletteId.text());
    }
}

xmlNode* _serialize_channel(xmlNode* parent, std::string_view tag, const models::Channel& ch) {
    xmlNode* el = add_child(parent, tag);
    set_prop(el, "id", format_int(ch.id));
    set_prop(el, "label", ch.label);
    set_prop(el, "dataId", ch.dataId.text());
    set_prop(el, "fieldId", ch.fieldId.text());
    set_prop(el, "boundMin", ch.boundMin.text());
    set_prop(el, "boundMax", ch.boundMax.text());
    set_prop(el, "scaleType", _ev(ch.scaleType));
    if (const std::string categories = ch.categories.text(); categories != UNDEFINED_TEXT) {
        set_prop(el, "categories", categories);
    }
    const auto discrete = ch.discrete.get();
    set_prop(el, "discrete", discrete ? (*discrete ? "1" : "0") : UNDEFINED_TEXT);
    set_prop(el, "ordering", _ev(ch.ordering));
    return el;
}

void _serialize_mark(xmlNode* parent, const models::Mark& mark) {
    const std::string tag = mark._tag.empty() ? std::string("mark") : mark._tag;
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
    for (const auto& [setting, value] : settings.items()) _set_attr(el, setting, value);
}

void _serialize_space(xmlNode* parent, const models::Space& space) {
    xmlNode* el = add_child(parent, "space");
    set_prop(el, "xSpatialScaling", space.xSpatialScaling.text());
    set_prop(el, "ySpatialScaling", space.ySpatialScaling.text());
    set_prop(el, "zSpatialScaling", space.zSpatialScaling.text());
    set_prop(el, "sizeSpatialScaling", space.sizeSpatialScaling.text());
    if (space.clippingPlanes) {
        const models::ClippingPlanes& planes = *space.clippingPlanes;
        xmlNode* clip = add_child(el, "clippingPlanes");
        set_prop(clip, "mode", planes.mode);
        set_prop(clip, "xPlane", planes.xPlane.text());
        set_prop(clip, "yPlane", planes.yPlane.text());
        set_prop(clip, "zPlane", planes.zPlane.text());
        set_prop(clip, "cameraDepth", planes.cameraDepth.text());
    }
}

void _serialize_rendering(xmlNode* parent, const models::Rendering& rendering) {
    xmlNode* el = add_child(parent, "rendering");
    set_prop(el, "opacityDensity", rendering.opacityDensity.text());
    set_prop(el, "scatteringBlending", rendering.scatteringBlending.text());
    set_prop(el, "scatteringAnisotropy", rendering.scatteringAnisotropy.text());
    set_prop(el, "graphicalQuality", rendering.graphicalQuality.text());
}

void _serialize_legend(xmlNode* parent, const models::Legend& legend) {
    xmlNode* el = add_child(parent, "legend");
    set_prop(el, "title", legend.title);
    set_prop(el, "description", legend.description);

    if (legend.reference_lines && !legend.reference_lines->empty()) {
        xmlNode* container = add_child(el, "referenceLines");
        for (const auto& line : *legend.reference_lines) {
            xmlNode* item = add_child(container, "referenceLine");
            set_prop(item, "axis", _ev(line.axis));
            set_prop(item, "value", _format_number(line.value));
            set_prop(item, "label", line.label);
            set_prop(item, "style", _ev(line.style));
            set_prop(item, "color", line.color);
        }
    }
    if (legend.reference_shapes && !legend.reference_shapes->empty()) {
        xmlNode* container = add_child(el, "referenceShapes");
        for (const auto& shape : *legend.reference_shapes) {
            xmlNode* item = add_child(container, "referenceShape");
            set_prop(item, "type", _ev(shape.type));
            set_prop(item, "x0", _format_number(shape.x0));
            set_prop(item, "y0", _format_number(shape.y0));
            set_prop(item, "x1", _format_number(shape.x1));
            set_prop(item, "y1", _format_number(shape.y1));
            set_prop(item, "label", shape.label);
            set_prop(item, "color", shape.color);
            set_prop(item, "opacity", _format_number(shape.opacity));
        }
    }
    if (legend.relative_lines && !legend.relative_lines->empty()) {
        xmlNode* container = add_child(el, "relativeLines");
        for (const auto& line : *legend.relative_lines) {
            xmlNode* item = add_child(container, "relativeLine");
            set_prop(item, "x0", _format_number(line.x0));
            set_prop(item, "y0", _format_number(line.y0));
            set_prop(item, "x1", _format_number(line.x1));
            set_prop(item, "y1", _format_number(line.y1));
            set_prop(item, "label", line.label);
            set_prop(item, "style", _ev(line.style));
            set_prop(item, "color", line.color);
        }
    }
    if (legend.annotations && !legend.annotations->empty()) {
        xmlNode* container = add_child(el, "annotations");
        for (const auto& note : *legend.annotations) {
            xmlNode* item = add_child(container, "textAnnotation");
            set_prop(item, "text", note.text);
            set_prop(item, "x", _format_number(note.x));
            set_prop(item, "y", _format_number(note.y));
            if (note.z) set_prop(item, "z", _format_number(*note.z));
            set_prop(item, "showarrow", note.showarrow.value_or(false) ? "true" : "false");
        }
    }
}

// ---- document -------------------------------------------------------------------

RootPtr _build_tree(const models::ChartDoc& spec) {
    return build_tree_impl(spec, "chartDoc", &spec.datas);
}

RootPtr _build_tree(const models::ChartDocAI& spec) {
    return build_tree_impl(spec, "chartDocAI", nullptr);
}

std::string to_xml_string(const models::ChartDoc& spec, bool pretty_print) {
    return serialise(_build_tree(spec), pretty_print);
}

std::string to_xml_string(const models::ChartDocAI& spec, bool pretty_print) {
    return serialise(_build_tree(spec), pretty_print);
}

void save_to_file(const models::ChartDoc& spec, const fs::path& path) {
    write_whole_file(path, to_xml_string(spec, true));
}

void save_to_file(const models::ChartDocAI& spec, const fs::path& path) {
    write_whole_file(path, to_xml_string(spec, true));
}

}  // namespace vexo::xml
