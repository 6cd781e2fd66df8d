#include "vexo/xml/reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "vexo/core/beneath.hpp"
#include "vexo/core/files.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::xml {

namespace fs = std::filesystem;

namespace {

// Why a mark element is not read, and the element that draws what its
// name asks for: the names of the figures a newcomer writes, then the
// element nearest in spelling, then every element there is.
std::string unknown_mark_text(const std::string& tag) {
    static const std::pair<const char*, const char*> kDrawnBy[] = {
        {"violin", "<box violin=\"true\">"}, {"boxplot", "<box>"}, {"scatter", "<point>"},
        {"bubble", "<point> with a size channel"}, {"pie", "<sector>"}, {"donut", "<sector>"},
        {"heatmap", "<unigrid>"}, {"grid", "<unigrid>"}, {"area", "<line>"}, {"column", "<bar>"},
        {"network", "<node>"}, {"graph", "<node>"}, {"treemap", "<partition>"}, {"sunburst", "<partition>"},
        {"sankey", "<flow>"}, {"candlestick", "<candle>"}, {"ohlc", "<candle>"}, {"quiver", "<vector>"},
        {"arrows", "<vector>"}, {"volume", "<voxel>"}, {"image", "<voxel>"}, {"map", "<choropleth>"},
        {"card", "<text>"}, {"cards", "<text>"}};
    std::string lower;
    for (const char c : tag) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> names;
    for (const auto& [name, cls] : models::MARK_TAG_MAP()) {
        if (name != "not_implemented_yet" && name != "mark") names.push_back(name);
    }
    std::string text = fmt::format("<marks> holds an unknown mark element <{}>", tag);
    bool told = false;
    for (const auto& [name, element] : kDrawnBy) {
        if (lower == name || lower == std::string(name) + "s") {
            text += fmt::format("; a {} is drawn by {}", name, element);
            told = true;
            break;
        }
    }
    if (!told) {
        if (const auto near = closest_name(lower, names)) text += fmt::format("; did you mean <{}>?", *near);
    }
    std::string all;
    for (const std::string& name : names) all += (all.empty() ? "<" : ", <") + name + ">";
    return text + " (the mark elements: " + all + ")";
}

std::string located(const std::string& message, long line, const std::string& source) {
    std::string where = source;
    if (line > 0) where += (where.empty() ? "" : ", ") + fmt::format("line {}", line);
    return where.empty() ? message : where + ": " + message;
}

}  // namespace

XmlReadError::XmlReadError(const std::string& message, long line, const std::string& source)
    : ValueError(located(message, line, source)), line_(line), message_(message) {}

XmlReadError::~XmlReadError() = default;

namespace {

using models::VexoBaseModel;

struct FreeDoc {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, FreeDoc>;

struct FreeParser {
    void operator()(xmlParserCtxt* ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};

// The first error the parser reports, and where a document type declaration starts.
struct ParseErrors {
    bool seen = false;
    std::string message;
    long line = 0;
    long doctype_line = 0;  // where a document type declaration starts; 0: none
};

// Notes where a document type declaration starts and stops the parse
// there, before its internal subset: nothing it declares (entities, an
// external subset, what its literals and comments hold) is read.
void stop_at_doctype(void* user, const xmlChar* /*name*/, const xmlChar* /*external_id*/,
                     const xmlChar* /*system_id*/) {
    auto* ctxt = static_cast<xmlParserCtxt*>(user);
    auto* errors = static_cast<ParseErrors*>(ctxt->_private);
    if (errors != nullptr && errors->doctype_line == 0) {
        errors->doctype_line = std::max(1L, static_cast<long>(xmlSAX2GetLineNumber(ctxt)));
    }
    xmlStopParser(ctxt);
}

void collect_error(void* user, xmlError* error) {
    auto* ctxt = static_cast<xmlParserCtxt*>(user);
    auto* errors = static_cast<ParseErrors*>(ctxt->_private);
    if (errors == nullptr || errors->seen || error == nullptr || error->level < XML_ERR_ERROR) return;
    errors->seen = true;
    std::string message = error->message != nullptr ? error->message : "unknown error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // The depth bound in the user's words, not as a parser option to lift it.
    if (message.rfind("Excessive depth in document", 0) == 0) {
        message = fmt::format("elements nested deeper than {} levels", xmlParserMaxDepth);
    }
    errors->message = message;
    // The encoding layer reports no line: the parser's position then.
    errors->line = error->line > 0 ? error->line : xmlSAX2GetLineNumber(ctxt);
}

// For its lifetime, what libxml2 reports on this thread without a parser
// (the encoding and I/O layers) goes to collect_error for `ctxt` too,
// instead of standard error.
class RoutedErrors {
public:
    explicit RoutedErrors(xmlParserCtxt* ctxt)
        : saved_(xmlStructuredError), saved_context_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(ctxt, &collect_error);
    }
    ~RoutedErrors() { xmlSetStructuredErrorFunc(saved_context_, saved_); }
    RoutedErrors(const RoutedErrors&) = delete;
    RoutedErrors& operator=(const RoutedErrors&) = delete;

private:
    xmlStructuredErrorFunc saved_;
    void* saved_context_;
};

std::string name_of(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The most attributes an element of a specification may have: more than
// the richest element declares (a vector mark, 18), with room for
// namespace declarations.
constexpr std::size_t kMaxAttributes = 32;

// One attribute: its XML name and the record field it fills.
struct AttrField {
    std::string xml;
    std::string field;
};

class Reader {
public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    [[noreturn]] void fail(const xmlNode* node, const std::string& message) const {
        throw XmlReadError(message, node != nullptr ? xmlGetLineNo(node) : 0, source_);
    }

    // "<numericChannel id="4">" for messages.
    std::string describe(const xmlNode* node) const {
        std::string out = "<" + name_of(node);
        if (xmlChar* id = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>("id"))) {
            out += fmt::format(" id=\"{}\"", reinterpret_cast<const char*>(id));
            xmlFree(id);
        }
        return out + ">";
    }

    // The text of a node list (an attribute's value or an element's
    // content); entity references other than the predefined ones are refused.
    std::string text_of_children(const xmlNode* owner, const xmlNode* child) const {
        std::string out;
        for (; child != nullptr; child = child->next) {
            if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
                if (child->content != nullptr) out += reinterpret_cast<const char*>(child->content);
            } else if (child->type == XML_ENTITY_REF_NODE) {
                fail(owner, fmt::format("{} uses the entity reference &{};, which specifications may not use",
                                        describe(owner), name_of(child)));
            } else if (child->type == XML_ELEMENT_NODE) {
                fail(child, fmt::format("{} may hold only text, not the element <{}>", describe(owner),
                                        name_of(child)));
            }
        }
        return out;
    }

    std::optional<std::string> attribute(const xmlNode* node, std::string_view name) const {
        const std::string n(name);
        const xmlAttr* attr = xmlHasNsProp(node, reinterpret_cast<const xmlChar*>(n.c_str()), nullptr);
        if (attr == nullptr || attr->type != XML_ATTRIBUTE_NODE) return std::nullopt;
        return text_of_children(node, attr->children);
    }

    std::string text(const xmlNode* node) const { return text_of_children(node, node->children); }

    // The element children of `node`; text other than blanks is refused.
    std::vector<const xmlNode*> children(const xmlNode* node) const {
        std::vector<const xmlNode*> out;
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (child->type == XML_ELEMENT_NODE) {
                out.push_back(child);
            } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
                if (child->content != nullptr && !is_blank(reinterpret_cast<const char*>(child->content))) {
                    fail(child, fmt::format("{} holds text where only elements may stand", describe(node)));
                }
            } else if (child->type == XML_ENTITY_REF_NODE) {
                fail(child, fmt::format("{} uses the entity reference &{};, which specifications may not use",
                                        describe(node), name_of(child)));
            }
        }
        return out;
    }

    // Refuses attributes of `node` that `allowed` lacks (attributes in a
    // namespace, such as xsi:noNamespaceSchemaLocation, are let through).
    void check_attributes(const xmlNode* node, const std::set<std::string>& allowed) const {
        for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
            if (attr->ns != nullptr) continue;
            const std::string name = reinterpret_cast<const char*>(attr->name);
            if (!allowed.contains(name))
                fail(node, fmt::format("{} has no attribute '{}'", describe(node), name));
        }
    }

    void require(const xmlNode* node, std::span<const std::string_view> names) const {
        for (const auto name : names) {
            if (!attribute(node, name)) {
                fail(node, fmt::format("<{}> lacks the required attribute '{}'", name_of(node), name));
            }
        }
    }

    // Whether `field` of `record` holds the id of another record.
    static bool is_reference(const VexoBaseModel& record, const std::string& field) {
        if (field == "original_data_id") return true;
        const auto& table = record.record_info().fields;
        const auto found = table.find(field);
        if (found == table.end()) return false;
        const models::FieldInfo& info = found->second;
        switch (info.fact.form) {
            case models::FactForm::DataRef:
            case models::FactForm::FieldRef:
            case models::FactForm::ColorPaletteRef:
            case models::FactForm::ShapePaletteRef: return true;
            default: return info.channel_ref.has_value();
        }
    }

    // Whether `field` of `record` holds a count or a size (rows, lines to
    // skip, categories, distinct values, a palette's colours), which the
    // records take as they come and a file may not give negative.
    static bool is_count(const VexoBaseModel& record, const std::string& field) {
        static const std::set<std::string> counts = {"rows", "skip_lines", "categories", "distinct_count", "size"};
        return counts.contains(field) && !is_reference(record, field);
    }

    // Assigns the value that `text` stands for to `field` of `record`.
    void assign(const xmlNode* node, VexoBaseModel& record, const std::string& field, std::string_view text,
                std::string_view what) const {
        std::optional<std::string> first_error;
        for (const Json& value : models::text_values(text)) {
            try {
                record.set(field, value);
            } catch (const ValidationError& e) {
                if (!first_error) first_error = e.what();
                continue;
            }
            // "nan", "inf" or a number too large for a double, taken by a
            // numeric field: no count, bound or size can be drawn from it,
            // and the snapshot could not write it back.
            if (value.is_number_float() && !std::isfinite(value.get<double>())) {
                fail(node, fmt::format("{} {}=\"{}\" is not valid: a number here must be finite; write a finite "
                                       "number, or UNDEFINED to leave it unset",
                                       describe(node), what, text));
            }
            // A reference (a data set, field, palette or channel id) names
            // a record by its id, 1 or more, or none by 0: a negative one
            // names nothing and is a mistake in the file.
            if (value.is_number() && value.get<double>() < 0 && is_reference(record, field)) {
                fail(node, fmt::format("{} {}=\"{}\" is not valid: {}.{}: Input should be greater than or equal "
                                       "to 0, got {}; a reference is the id of a record (1 or more), or 0 for none",
                                       describe(node), what, text, record.record_info().class_name, field, text));
            }
            if (value.is_number() && value.get<double>() < 0 && is_count(record, field)) {
                fail(node, fmt::format("{} {}=\"{}\" is not valid: {}.{}: Input should be greater than or equal "
                                       "to 0, got {}; a count or a size is 0 or more",
                                       describe(node), what, text, record.record_info().class_name, field, text));
            }
            return;
        }
        fail(node, fmt::format("{} {}=\"{}\" is not valid: {}", describe(node), what, text, *first_error));
    }

    // Checks the attributes of `node` against `fields` and assigns those
    // present, in the table's order.
    void read_attributes(const xmlNode* node, VexoBaseModel& record, const std::vector<AttrField>& fields,
                         std::span<const std::string_view> required = {}) const {
        std::set<std::string> allowed;
        for (const auto& f : fields) allowed.insert(f.xml);
        check_attributes(node, allowed);
        require(node, required);
        for (const auto& f : fields) {
            if (const auto value = attribute(node, f.xml)) {
                assign(node, record, f.field, *value, fmt::format("attribute {}", f.xml));
            }
        }
    }

    // Reads the attributes that the record's class declares; an absent
    // attribute with a declared reading default takes that default.
    void read_declared(const xmlNode* node, VexoBaseModel& record) const {
        std::vector<AttrField> fields;
        std::vector<std::string_view> required;
        const auto& table = record.record_info().fields;
        for (const auto& [field, info] : table) {
            if (info.xml.name == nullptr || info.xml.form == models::XmlForm::List) continue;
            fields.push_back({info.xml.name, field});
            if (info.xml.required) required.emplace_back(info.xml.name);
        }
        read_attributes(node, record, fields, required);
        for (const auto& [field, info] : table) {
            if (info.xml.absent != nullptr && info.xml.form != models::XmlForm::List &&
                !attribute(node, info.xml.name)) {
                assign(node, record, field, info.xml.absent, fmt::format("attribute {}", info.xml.name));
            }
        }
    }

    // Reads the record lists that the record's class declares: each
    // container element at most once, holding elements of its item only.
    void read_record_lists(const xmlNode* node, VexoBaseModel& record) const {
        std::vector<std::string_view> names;
        const auto& table = record.record_info().fields;
        for (const auto& [field, info] : table) {
            if (info.xml.form == models::XmlForm::List) names.emplace_back(info.xml.name);
        }
        each_child_once(node, std::span<const std::string_view>(names),
                        [&](const std::string& name, const xmlNode* child) {
                            check_attributes(child, {});
                            for (const auto& [field, info] : table) {
                                if (info.xml.form != models::XmlForm::List || name != info.xml.name) continue;
                                Json list = Json::array();
                                for (const xmlNode* el : items(child, info.xml.item)) {
                                    const auto item = info.make_item(Json::object());
                                    read_declared(el, *item);
                                    if (!children(el).empty()) {
                                        fail(el, fmt::format("<{}> may not hold elements", info.xml.item));
                                    }
                                    list.push_back(item->to_json());
                                }
                                record.set(field, list);
                            }
                        });
    }

    // Each child element once at most, by name; unknown names are refused.
    template <class Handler>
    void each_child_once(const xmlNode* node, std::initializer_list<std::string_view> names,
                         Handler&& handler) const {
        each_child_once(node, std::span<const std::string_view>(names.begin(), names.size()), handler);
    }
    template <class Handler>
    void each_child_once(const xmlNode* node, std::span<const std::string_view> names,
                         Handler&& handler) const {
        std::set<std::string> seen;
        for (const xmlNode* child : children(node)) {
            const std::string name = name_of(child);
            bool known = false;
            for (const auto n : names) known = known || n == name;
            if (!known) fail(child, fmt::format("{} holds an unknown element <{}>", describe(node), name));
            if (!seen.insert(name).second) {
                fail(child, fmt::format("{} holds the element <{}> twice", describe(node), name));
            }
            handler(name, child);
        }
    }

    // Every child element must be named `item`.
    std::vector<const xmlNode*> items(const xmlNode* node, std::string_view item) const {
        auto out = children(node);
        for (const xmlNode* child : out) {
            if (name_of(child) != item) {
                fail(child, fmt::format("{} may hold only <{}> elements, not <{}>", describe(node), item,
                                        name_of(child)));
            }
        }
        return out;
    }

    // ---- records ------------------------------------------------------------

    // The records of the elements `tag` that `node` holds (and only those):
    // each made with id 1, given its declared attributes, then handed with
    // its element to `body` for what else it holds.
    template <class R, class Body>
    std::vector<std::shared_ptr<R>> read_records(const xmlNode* node, std::string_view tag,
                                                 Body&& body) const {
        std::vector<std::shared_ptr<R>> out;
        for (const xmlNode* el : items(node, tag)) {
            auto record = std::make_shared<R>(R::from_json({{"id", 1}}));
            read_declared(el, *record);
            body(el, *record);
            out.push_back(std::move(record));
        }
        return out;
    }
    template <class R>
    std::vector<std::shared_ptr<R>> read_records(const xmlNode* node, std::string_view tag) const {
        return read_records<R>(node, tag, [](const xmlNode*, R&) {});
    }

    models::FieldList read_fields(const xmlNode* node) const {
        return read_records<models::Field>(node, "field");
    }

    std::shared_ptr<models::Data> read_raw_data(const xmlNode* node) const {
        auto data = std::make_shared<models::RawData>(models::RawData::from_json({{"id", 1}}));
        read_declared(node, *data);
        each_child_once(node, {"fields", "file"}, [&](const std::string& name, const xmlNode* child) {
            if (name == "fields") {
                data->fields = read_fields(child);
            } else {
                if (!children(child).empty()) fail(child, "<file> may not hold elements");
                read_declared(child, data->file);
            }
        });
        return data;
    }

    std::shared_ptr<models::Data> read_transformed_data(const xmlNode* node) const {
        auto data =
            std::make_shared<models::TransformedData>(models::TransformedData::from_json({{"id", 1}}));
        read_declared(node, *data);
        each_child_once(node, {"fields", "originalDataId", "transform", "parameter"},
                        [&](const std::string& name, const xmlNode* child) {
                            check_attributes(child, {});
                            if (name == "fields") {
                                data->fields = read_fields(child);
                            } else if (name == "originalDataId") {
                                assign(child, *data, "original_data_id", trim(text(child)), "text");
                            } else if (name == "transform") {
                                assign(child, *data, "transform", trim(text(child)), "text");
                            } else if (const std::string parameter = text(child); !parameter.empty()) {
                                data->parameter = parameter;
                            }
                        });
        return data;
    }

    models::DataList read_datas(const xmlNode* node) const {
        models::DataList out;
        for (const xmlNode* child : children(node)) {
            const std::string name = name_of(child);
            if (name == "rawData") {
                out.push_back(read_raw_data(child));
            } else if (name == "transformedData") {
                out.push_back(read_transformed_data(child));
            } else {
                fail(child, fmt::format("<datas> holds an unknown element <{}>", name));
            }
        }
        return out;
    }

    models::ColorPaletteList read_color_palettes(const xmlNode* node) const {
        return read_records<models::ColorPalette>(node, "colorPalette",
                                                  [&](const xmlNode* el, models::ColorPalette& palette) {
                                                      for (const xmlNode* color : items(el, "color")) {
                                                          check_attributes(color, {});
                                                          palette.colors.push_back(text(color));
                                                      }
                                                  });
    }

    models::ShapePaletteList read_shape_palettes(const xmlNode* node) const {
        return read_records<models::ShapePalette>(
            node, "shapePalette", [&](const xmlNode* el, models::ShapePalette& palette) {
                for (const xmlNode* shape_el : items(el, "shape")) {
                    check_attributes(shape_el, {});
                    const std::string shape_text(trim(text(shape_el)));
                    models::Shape shape{};
                    if (!try_from_text(shape_text, shape)) {
                        fail(shape_el,
                             fmt::format("<shape> holds \"{}\", which is not a Shape (POINT, CUSTOM or "
                                         "UNDEFINED)",
                                         shape_text));
                    }
                    palette.shapes.push_back(shape);
                }
            });
    }

    models::ChannelGroup read_channels(const xmlNode* node) const {
        auto group = models::ChannelGroup::defaults();
        each_child_once(
            node, {"undefinedChannels", "numericChannels", "colorChannels", "shapeChannels"},
            [&](const std::string& name, const xmlNode* child) {
                check_attributes(child, {});
                if (name == "undefinedChannels") {
                    group.undefined_channels = read_records<models::Channel>(child, "channel");
                } else if (name == "numericChannels") {
                    group.numeric_channels = read_records<models::NumericChannel>(child, "numericChannel");
                } else if (name == "colorChannels") {
                    group.color_channels = read_records<models::ColorChannel>(child, "colorChannel");
                } else {
                    group.shape_channels = read_records<models::ShapeChannel>(child, "shapeChannel");
                }
            });
        return group;
    }

    std::shared_ptr<models::Mark> read_mark(const xmlNode* node) const {
        const std::string tag = name_of(node);
        const auto& tags = models::MARK_TAG_MAP();
        const auto it = tags.find(tag);
        if (it == tags.end()) fail(node, unknown_mark_text(tag));
        const models::MarkClass& cls = *it->second;
        std::shared_ptr<models::Mark> mark = cls.create({{"id", 1}, {"name", ""}});
        // "not_implemented_yet" keeps its own tag, so that it is written back as read.
        mark->_tag = tag;

        std::vector<AttrField> fields = {{"id", "id"}, {"name", "name"}};
        for (const auto& [slot, info] : cls.channel_slots) fields.push_back({slot, slot});
        for (const auto& setting : cls.settings) fields.push_back({setting, setting});
        static constexpr std::array<std::string_view, 2> required = {"id", "name"};
        read_attributes(node, *mark, fields, required);
        // An absent channel slot is handled by the mark's mode.
        for (const auto& [slot, info] : cls.channel_slots) {
            if (!attribute(node, slot)) mark->set(slot, Json("HANDLED_BY_MODE"));
        }
        if (!children(node).empty()) fail(node, fmt::format("{} may not hold elements", describe(node)));
        return mark;
    }

    models::MarkList read_marks(const xmlNode* node) const {
        models::MarkList out;
        for (const xmlNode* child : children(node)) out.push_back(read_mark(child));
        return out;
    }

    models::Space read_space(const xmlNode* node) const {
        auto space = models::Space::defaults();
        read_declared(node, space);
        each_child_once(node, {"clippingPlanes"}, [&](const std::string&, const xmlNode* child) {
            auto planes = models::ClippingPlanes::defaults();
            read_declared(child, planes);
            if (!children(child).empty()) fail(child, "<clippingPlanes> may not hold elements");
            space.clippingPlanes = std::move(planes);
        });
        return space;
    }

    models::Rendering read_rendering(const xmlNode* node) const {
        auto rendering = models::Rendering::defaults();
        read_declared(node, rendering);
        if (!children(node).empty()) fail(node, "<rendering> may not hold elements");
        return rendering;
    }

    models::Legend read_legend(const xmlNode* node) const {
        auto legend = models::Legend::defaults();
        read_declared(node, legend);
        read_record_lists(node, legend);
        return legend;
    }

    // The children of the root, for both document kinds.
    template <class Doc>
    void read_document(const xmlNode* root, Doc& doc, models::DataList* datas) const {
        // The version names the format; every 1.x document reads the same.
        check_attributes(root, {"name", "schemaVersion"});
        if (const auto name = attribute(root, "name")) assign(root, doc, "name", *name, "attribute name");

        std::vector<std::string_view> names = {"coordinates", "colorPalettes", "shapePalettes", "channels",
                                               "marks",       "space",         "rendering",     "legend"};
        if (datas != nullptr) names.push_back("datas");
        const auto read_child = [&](const std::string& name, const xmlNode* child) {
            if (name != "space" && name != "rendering" && name != "legend") check_attributes(child, {});
            if (name == "coordinates") {
                assign(child, doc, "coordinates", trim(text(child)), "text");
            } else if (name == "datas") {
                *datas = read_datas(child);
            } else if (name == "colorPalettes") {
                doc.color_palettes = read_color_palettes(child);
            } else if (name == "shapePalettes") {
                doc.shape_palettes = read_shape_palettes(child);
            } else if (name == "channels") {
                doc.channels = read_channels(child);
            } else if (name == "marks") {
                doc.marks = read_marks(child);
            } else if (name == "space") {
                doc.space = read_space(child);
            } else if (name == "rendering") {
                doc.rendering = read_rendering(child);
            } else {
                doc.legend = read_legend(child);
            }
        };
        // check_attributes has refused an id on the root, so it is described
        // as <chartDoc> or <chartDocAI> in the messages.
        each_child_once(root, std::span<const std::string_view>(names), read_child);
    }

    ChartDocument read(std::string_view bytes) const {
        if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
            throw XmlReadError("the text is too large to read", 0, source_);
        }
        // The parser reads the text the bound below counts: UTF-8, decoded
        // here from UTF-16, and no other encoding.
        const XmlText decoded = xml_text_as_utf8(bytes);
        if (!decoded.refusal.empty()) {
            throw XmlReadError("the specification is not read: " + decoded.refusal +
                                   "; a specification is read in UTF-8 or UTF-16 only: save it as UTF-8",
                               1, source_);
        }
        const std::string_view xml_text = decoded.text;
        if (xml_text.size() > static_cast<std::size_t>(INT_MAX)) {
            throw XmlReadError("the text is too large to read", 0, source_);
        }
        // libxml2 checks an element's attributes against each other: one
        // of very many is refused before the parser sees it.
        if (const auto crowded = element_with_more_attributes(xml_text, kMaxAttributes)) {
            throw XmlReadError(fmt::format("the element <{}> has {} attributes, more than the {} any element of a "
                                           "specification has",
                                           crowded->name, crowded->attributes, kMaxAttributes),
                               static_cast<long>(crowded->line), source_);
        }
        static const bool initialised = (xmlInitParser(), true);
        (void)initialised;
        std::unique_ptr<xmlParserCtxt, FreeParser> ctxt(xmlNewParserCtxt());
        if (!ctxt) throw RuntimeError("libxml2 could not create a parser");
        ParseErrors errors;
        ctxt->_private = &errors;
        ctxt->sax->serror = &collect_error;
        ctxt->sax->internalSubset = &stop_at_doctype;
        // No network, no entity substitution, no external DTD; big line numbers.
        // The text is UTF-8 whatever its declaration says (xml_text_as_utf8).
        const int options = XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
        const std::string url = source_.empty() ? std::string("specification.xml") : source_;
        DocPtr doc;
        {
            const RoutedErrors routed(ctxt.get());
            doc.reset(xmlCtxtReadMemory(ctxt.get(), xml_text.data(), static_cast<int>(xml_text.size()),
                                        url.c_str(), "UTF-8", options));
        }
        if (errors.doctype_line != 0) {
            throw XmlReadError("the document has a document type declaration (<!DOCTYPE ...>), which a "
                               "specification may not have: nothing it declares is read; remove the declaration "
                               "(a specification needs no DTD and no entities)",
                               errors.doctype_line, source_);
        }
        if (!doc || !ctxt->wellFormed || errors.seen) {
            const std::string message = errors.seen ? errors.message : "the text is not well-formed XML";
            throw XmlReadError("malformed XML: " + message, errors.line, source_);
        }
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        if (root == nullptr) throw XmlReadError("the document has no root element", 0, source_);
        const std::string root_name = name_of(root);
        if (root_name == "chartDoc") {
            auto spec = models::ChartDoc::defaults();
            read_document(root, spec, &spec.datas);
            spec.resolve_references();
            return spec;
        }
        if (root_name == "chartDocAI") {
            auto spec = models::ChartDocAI::defaults();
            read_document(root, spec, nullptr);
            // Resolution links the shared records, so a full document over the
            // same lists links this one's channels, palettes and marks.
            auto links = models::ChartDoc::defaults();
            links.color_palettes = spec.color_palettes;
            links.shape_palettes = spec.shape_palettes;
            links.channels = spec.channels;
            links.marks = spec.marks;
            links.resolve_references();
            return spec;
        }
        fail(root, fmt::format("unknown root element <{}>; a specification has the root <chartDoc> or "
                               "<chartDocAI>",
                               root_name));
    }

private:
    std::string source_;
};

// The specification file, opened once below its folder (the workspace): a
// symbolic link there that leads out of the folder is refused unread, with
// vexo::FileError naming it; a file that is missing or cannot be read is a
// filesystem_error.
std::string read_file_bytes(const fs::path& path) {
    try {
        const OpenedFile file = open_in_folder(path);
        return read_rest(file.fd.get(), path);
    } catch (const FileError& error) {
        const int code = error.code().value();
        if (code == EXDEV || code == ELOOP || code == EINVAL) throw;
        throw fs::filesystem_error("cannot read the specification file", path, error.code());
    }
}

models::ChartDoc require_full(ChartDocument document, const std::string& source) {
    if (auto* doc = std::get_if<models::ChartDoc>(&document)) return std::move(*doc);
    throw XmlReadError("the root element is <chartDocAI>; a full specification has the root <chartDoc>", 0,
                       source);
}

}  // namespace

ChartDocument read_xml_string(std::string_view text) {
    return Reader("").read(text);
}

ChartDocument read_xml_file(const fs::path& path) {
    return Reader(path.string()).read(read_file_bytes(path));
}

models::ChartDoc load_chartdoc(std::string_view text) {
    return require_full(read_xml_string(text), "");
}

models::ChartDoc load_chartdoc_file(const fs::path& path) {
    return require_full(read_xml_file(path), path.string());
}

}  // namespace vexo::xml
