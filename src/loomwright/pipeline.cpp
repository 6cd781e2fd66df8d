// Reading of the pipeline file "loomwright.xml" (format described in
// loomwright.hpp) with libxml2.
#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "loomwright/loomwright.hpp"
#include "vexo/core/beneath.hpp"
#include "vexo/core/files.hpp"
#include "vexo/core/paths.hpp"
#include "vexo/core/text.hpp"

namespace loomwright {

namespace fs = std::filesystem;

namespace {

// The most attributes an element of a pipeline file may have: more than
// any element has (an <input>, 5).
constexpr std::size_t kMaxAttributes = 32;

// Deleters for the handles libxml2 returns. Document and context need one each, because
// xmlFreeParserCtxt leaves the tree that the context built alone.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
// xmlNodeListGetString hands its caller an allocated copy, which has to go back through libxml2's
// own xmlFree rather than delete.
struct XmlCharFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

// libxml2's global setup has to finish before several threads parse at once; the once flag makes
// concurrent first readers wait for the one that runs it.
void init_libxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

std::string_view name_of(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

// Tests XML's own four white-space characters, independent of locale. Empty text is blank; a
// no-break space is not, so it counts as stray text.
bool is_blank(std::string_view text) {
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

std::string trim_message(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The first error libxml2 reports on this thread without a parser (the
// encoding and I/O layers) while it lives, kept instead of printed. The
// parser's own errors stay with its context.
class RoutedError {
public:
    // The handler registered here receives `this` as its context, so the object must stay at one
    // address: hence no copying. The former handler is put back on destruction, also when read()
    // leaves by an exception.
    RoutedError() : saved_(xmlStructuredError), saved_context_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(this, &RoutedError::note);
    }
    ~RoutedError() { xmlSetStructuredErrorFunc(saved_context_, saved_); }
    RoutedError(const RoutedError&) = delete;
    RoutedError& operator=(const RoutedError&) = delete;

    [[nodiscard]] const std::optional<std::string>& message() const { return message_; }

private:
    // Called by libxml2 for a structured error. One that carries a parser context is left to
    // xmlCtxtGetLastError, warnings are dropped, and the first message wins because later ones
    // tend to be consequences of it.
    static void note(void* self, xmlError* error) {
        auto* routed = static_cast<RoutedError*>(self);
        if (routed->message_ || error == nullptr || error->ctxt != nullptr || error->level < XML_ERR_ERROR)
            return;
        routed->message_ = trim_message(error->message != nullptr ? error->message : "unknown error");
    }

    xmlStructuredErrorFunc saved_;
    void* saved_context_;
    std::optional<std::string> message_;
};

// The pipeline file, opened once below its folder (the workspace): a
// symbolic link there that leads out of the folder is refused unread.
std::string read_text_file(const std::string& path) {
    // Opening and reading share one try block, so a failure in either gets the pipeline file's
    // wording. Codes without a case of their own fall back to the system's text.
    try {
        const vexo::OpenedFile file = vexo::open_in_folder(path);
        return vexo::read_rest(file.fd.get(), path);
    } catch (const vexo::FileError& error) {
        switch (error.code().value()) {
            case ENOENT:
            case ENOTDIR:
                throw PipelineError(fmt::format("pipeline file '{}' does not exist", path));
            case EINVAL:
                throw PipelineError(fmt::format("pipeline file '{}' is not a file", path));
            case EXDEV:
                throw PipelineError(
                    fmt::format("pipeline file '{}' is a symbolic link that leads out of the "
                                "workspace folder '{}'; it is not read",
                                path, vexo::parent_text(path)));
            case ELOOP:
                throw PipelineError(fmt::format(
                    "pipeline file '{}' is a symbolic link, which is not followed; it is not read", path));
            default:
                throw PipelineError(
                    fmt::format("pipeline file '{}' cannot be read: {}", path, error.code().message()));
        }
    }
}

// The parser's complaint in the user's words: the depth bound is named as
// such, not as a parser option to turn it off.
std::string plain_message(const char* message) {
    std::string text = trim_message(message);
    if (text.rfind("Excessive depth in document", 0) == 0) {
        return fmt::format("elements nested deeper than {} levels", xmlParserMaxDepth);
    }
    return text;
}

// The parser's handler of "<!DOCTYPE": notes its line and stops the parse.
void stop_at_doctype(void* ctx, const xmlChar* /*name*/, const xmlChar* /*external_id*/,
                     const xmlChar* /*system_id*/) {
    // _private holds the address of read()'s doctype_line, so read() must set it before parsing.
    // The fallback of 1 keeps the line above zero, which is how read() recognises that this
    // handler ran.
    auto* context = static_cast<xmlParserCtxt*>(ctx);
    *static_cast<long*>(context->_private) = context->input != nullptr ? context->input->line : 1;
    xmlStopParser(context);
}

// Turns the text of one pipeline file into a PipelineSpec. read() decodes and screens the bytes,
// lets libxml2 build a tree, then walks it: read_input handles each input element, read_attributes
// and check_other_content reject what the format does not know, and fail ends the reading at the
// first problem with the node's line. The result holds copies, so it outlives the tree.
class PipelineReader {
public:
    PipelineReader(std::string path, fs::path workspace)
        : path_(std::move(path)), workspace_(std::move(workspace)) {}

    PipelineSpec read() {
        const std::string bytes = read_text_file(path_);
        // xmlCtxtReadMemory takes its length as an int; a larger size would be cut by the cast
        // further down.
        if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
            throw PipelineError(fmt::format("pipeline file '{}' is too large", path_));
        }
        // The parser reads the text the bound below counts: UTF-8, decoded
        // here from UTF-16, and no other encoding.
        vexo::XmlText decoded = vexo::xml_text_as_utf8(bytes);
        if (!decoded.refusal.empty()) {
            throw PipelineError(fmt::format("pipeline file '{}' is not read: {}; a pipeline file is read in UTF-8 or "
                                            "UTF-16 only: save it as UTF-8",
                                            path_, decoded.refusal));
        }
        const std::string& text = decoded.text;
        // Measured again because decoding can grow the text: a euro sign takes two bytes in UTF-16
        // and three in UTF-8.
        if (text.size() > static_cast<std::size_t>(INT_MAX)) {
            throw PipelineError(fmt::format("pipeline file '{}' is too large", path_));
        }
        // libxml2 checks an element's attributes against each other: one
        // of very many is refused before the parser sees it.
        if (const auto crowded = vexo::element_with_more_attributes(text, kMaxAttributes)) {
            throw PipelineError(fmt::format("pipeline file '{}', line {}: the element <{}> has {} attributes, more "
                                            "than the {} any element of a pipeline file has",
                                            path_, crowded->line, crowded->name, crowded->attributes,
                                            kMaxAttributes));
        }
        init_libxml();
        std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
        if (!context) throw PipelineError(fmt::format("pipeline file '{}': out of memory", path_));
        // No entity substitution (no XML_PARSE_NOENT), no DTD loading, no
        // network; errors are collected instead of printed.
        const int options =
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC;
        // A document type declaration stops the parser where it starts, so
        // nothing it declares is ever read, and its line is told.
        long doctype_line = 0;
        // Both hooks have to be in place before xmlCtxtReadMemory starts, since the handler runs
        // during that call.
        context->_private = &doctype_line;
        context->sax->internalSubset = &stop_at_doctype;
        const RoutedError routed;
        // The text is UTF-8 by now, so that encoding is passed explicitly, and
        // XML_PARSE_IGNORE_ENC keeps a declaration naming UTF-16 from making the parser decode it
        // again.
        std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(
            context.get(), text.data(), static_cast<int>(text.size()), path_.c_str(), "UTF-8", options));
        // Tested before anything else: stopping the parser also leaves a failed parse behind,
        // which the checks below would report as malformed XML.
        if (doctype_line > 0) {
            throw PipelineError(
                fmt::format("pipeline file '{}', line {}: document type declarations are not allowed; remove the "
                            "<!DOCTYPE ...> declaration (a pipeline file needs no DTD and no entities)",
                            path_,
                            doctype_line));
        }
        if (routed.message()) {
            // The encoding layer's complaint is the cause of what follows it.
            throw PipelineError(fmt::format("pipeline file '{}', line {}: not well-formed XML: {}", path_,
                                            context->input != nullptr ? context->input->line : 0,
                                            *routed.message()));
        }
        if (!doc) {
            const xmlError* error = xmlCtxtGetLastError(context.get());
            if (error != nullptr && error->message != nullptr) {
                throw PipelineError(fmt::format("pipeline file '{}', line {}: not well-formed XML: {}", path_,
                                                error->line, plain_message(error->message)));
            }
            throw PipelineError(fmt::format("pipeline file '{}': not well-formed XML", path_));
        }
        // read_attributes needs the document to resolve attribute values, so this is set before
        // the first element is read.
        doc_ = doc.get();
        if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
            throw PipelineError(
                fmt::format("pipeline file '{}': document type declarations are not allowed; remove the <!DOCTYPE "
                            "...> declaration (a pipeline file needs no DTD and no entities)",
                            path_));
        }
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        if (root == nullptr)
            throw PipelineError(fmt::format("pipeline file '{}' has no root element", path_));
        if (name_of(root) != "loomwright") {
            fail(root, fmt::format("the root element is <{}>, expected <loomwright>", name_of(root)));
        }
        const auto attributes = read_attributes(root, {"version"});
        // A missing version is accepted, but a present one is compared as text: "1.0", "01" and an
        // empty value are all refused.
        if (const auto it = attributes.find("version"); it != attributes.end() && it->second != "1") {
            fail(root,
                 fmt::format("unsupported pipeline version '{}' (this engine reads version 1)", it->second));
        }

        PipelineSpec spec;
        spec.path = path_;
        // Siblings are walked in document order, which gives spec.inputs the declaration order. A
        // root element without children yields an empty list, not an error.
        for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
            if (!check_other_content(child)) continue;
            if (name_of(child) != "input") {
                fail(child, fmt::format("unexpected element <{}> in <loomwright>", name_of(child)));
            }
            spec.inputs.push_back(read_input(child));
        }
        return spec;
    }

private:
    // Being noreturn lets callers go on as if the check had passed: required() dereferences its
    // iterator right after calling this.
    [[noreturn]] void fail(const xmlNode* node, const std::string& message) const {
        throw PipelineError(
            fmt::format("pipeline file '{}', line {}: {}", path_, xmlGetLineNo(node), message));
    }

    // True for an element; skips comments, processing instructions and
    // blank text, and rejects everything else.
    bool check_other_content(const xmlNode* node) const {
        switch (node->type) {
            case XML_ELEMENT_NODE:
                return true;
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                return false;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                // Indentation between elements arrives as text nodes, so blank text has to pass; a
                // stray x between two input elements is an error.
                if (node->content != nullptr && !is_blank(reinterpret_cast<const char*>(node->content))) {
                    fail(node, fmt::format("unexpected text in <{}>", name_of(node->parent)));
                }
                return false;
            default:
                fail(node, fmt::format("unexpected content in <{}>", name_of(node->parent)));
        }
    }

    vexo::OrderedMap<std::string, std::string> read_attributes(
        const xmlNode* node, std::initializer_list<std::string_view> allowed) const {
        vexo::OrderedMap<std::string, std::string> out;
        for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
            const std::string name(reinterpret_cast<const char*>(attr->name));
            bool known = false;
            for (const std::string_view a : allowed) known = known || a == name;
            if (!known) fail(node, fmt::format("<{}> has an unknown attribute '{}'", name_of(node), name));
            // An attribute with an empty value can come back as null. It is stored as an empty
            // string, so it still counts as present, unlike an attribute that was not written.
            std::unique_ptr<xmlChar, XmlCharFree> value(xmlNodeListGetString(doc_, attr->children, 1));
            out.insert_or_assign(name, value ? std::string(reinterpret_cast<const char*>(value.get())) : "");
        }
        return out;
    }

    // Checks presence only: id="" passes here, which is why read_input tests the id and the option
    // key for emptiness itself.
    std::string required(const xmlNode* node, const vexo::OrderedMap<std::string, std::string>& attributes,
                         const std::string& name) const {
        const auto it = attributes.find(name);
        if (it == attributes.end())
            fail(node, fmt::format("<{}> lacks the attribute '{}'", name_of(node), name));
        return it->second;
    }

    static std::string optional(const vexo::OrderedMap<std::string, std::string>& attributes,
                                const std::string& name) {
        const auto it = attributes.find(name);
        return it == attributes.end() ? std::string() : it->second;
    }

    // Text content of an element that holds only text.
    std::string text_content(const xmlNode* node) const {
        // The content may be split over several nodes, so the pieces are joined: "a" and "b" with
        // a comment between them give "ab". Nothing is trimmed, and an element without children
        // gives an empty string.
        std::string text;
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            switch (child->type) {
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (child->content != nullptr) text += reinterpret_cast<const char*>(child->content);
                    break;
                case XML_COMMENT_NODE:
                case XML_PI_NODE:
                    break;
                default:
                    fail(child, fmt::format("<{}> may hold only text", name_of(node)));
            }
        }
        return text;
    }

    // Builds one input from its attributes, then its children, where options and columns may be
    // mixed in either order. Whether the id is unique among inputs or the format is known is not
    // tested here.
    Input read_input(const xmlNode* node) const {
        const auto attributes = read_attributes(node, {"id", "name", "label", "format", "location"});
        Input input;
        input.id = required(node, attributes, "id");
        if (input.id.empty()) fail(node, "<input> has an empty id");
        input.name = optional(attributes, "name");
        input.label = optional(attributes, "label");
        input.format = required(node, attributes, "format");
        input.declared_location = required(node, attributes, "location");
        // Joined as text, without asking the file system: the file may be missing, or lie outside
        // the workspace, and the pipeline still reads. The written form is kept beside it.
        input.location = vexo::join_lexically(workspace_.native(), input.declared_location);

        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (!check_other_content(child)) continue;
            const std::string_view element = name_of(child);
            if (element == "option") {
                const auto option = read_attributes(child, {"key"});
                const std::string key = required(child, option, "key");
                if (key.empty()) fail(child, "<option> has an empty key");
                // Has to come before the insertion, because insert_or_assign would silently let
                // the second value replace the first.
                if (input.options.contains(key)) {
                    fail(child, fmt::format("input '{}' sets the option '{}' twice", input.id, key));
                }
                input.options.insert_or_assign(key, text_content(child));
            } else if (element == "column") {
                const auto column = read_attributes(child, {"name", "type"});
                ColumnDecl decl;
                decl.name = required(child, column, "name");
                const std::string type = required(child, column, "type");
                // Types match in any letter case, so "datetime" becomes "DATETIME" before the
                // lookup. Only ASCII letters change, whatever the locale, and the original
                // spelling is kept for the error message.
                std::string upper = type;
                for (char& c : upper) {
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                }
                if (!vexo::try_from_text(upper, decl.type)) {
                    fail(child,
                         fmt::format("unknown column type '{}' (expected INTEGER, FLOAT, BOOLEAN, STRING "
                                     "or DATETIME)",
                                     type));
                }
                // Names are compared exactly, so "when" and "When" are two columns. Each new
                // column is checked against those before it, then appended, which keeps the
                // declaration order.
                for (const ColumnDecl& other : input.columns) {
                    if (other.name == decl.name) {
                        fail(child,
                             fmt::format("input '{}' declares the column '{}' twice", input.id, decl.name));
                    }
                }
                input.columns.push_back(std::move(decl));
            } else {
                fail(child, fmt::format("unexpected element <{}> in <input>", element));
            }
        }
        return input;
    }

    std::string path_;
    fs::path workspace_;
    // Borrowed from the document that read() owns, so the helpers that use it may run only within
    // read().
    xmlDoc* doc_ = nullptr;
};

}  // namespace

// The pointer refers into `options` and lasts only as long as that entry. An option written with
// empty content gives a pointer to an empty string, not nullptr.
const std::string* Input::option(const std::string& key) const {
    const auto it = options.find(key);
    return it == options.end() ? nullptr : &it->second;
}

PipelineSpec read_pipeline(const std::string& pipeline_path, const fs::path& workspace) {
    return PipelineReader(pipeline_path, workspace).read();
}

}  // namespace loomwright
