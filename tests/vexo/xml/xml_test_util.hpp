// Small helpers of the XML tests: look into libxml2 trees.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "vexo/xml/serializer_tree.hpp"

namespace vexo::xml::testing {

using Attrs = std::vector<std::pair<std::string, std::string>>;

inline const xmlChar* xs(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// The attributes of an element, in document order, with their values.
inline Attrs attrs(const xmlNode* el) {
    Attrs out;
    for (const xmlAttr* a = el->properties; a != nullptr; a = a->next) {
        xmlChar* value = xmlNodeListGetString(el->doc, a->children, 1);
        out.emplace_back(reinterpret_cast<const char*>(a->name),
                         value ? reinterpret_cast<const char*>(value) : "");
        xmlFree(value);
    }
    return out;
}

inline std::vector<std::string> attr_names(const xmlNode* el) {
    std::vector<std::string> out;
    for (const auto& [name, value] : attrs(el)) out.push_back(name);
    return out;
}

inline std::vector<const xmlNode*> elements(const xmlNode* el) {
    std::vector<const xmlNode*> out;
    for (const xmlNode* c = el->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    }
    return out;
}

inline std::vector<std::string> child_names(const xmlNode* el) {
    std::vector<std::string> out;
    for (const xmlNode* c : elements(el)) out.emplace_back(reinterpret_cast<const char*>(c->name));
    return out;
}

inline std::string name(const xmlNode* el) {
    return reinterpret_cast<const char*>(el->name);
}

// The text content of an element (no text nodes at all gives "").
inline std::string content(const xmlNode* el) {
    xmlChar* text = xmlNodeGetContent(el);
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

inline bool has_text_node(const xmlNode* el) {
    for (const xmlNode* c = el->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE) return true;
    }
    return false;
}

// A tree with one element <parent> for the element writers to append to.
inline RootPtr scratch_parent() {
    xmlDoc* doc = xmlNewDoc(xs("1.0"));
    xmlNode* root = xmlNewDocNode(doc, nullptr, xs("parent"), nullptr);
    xmlDocSetRootElement(doc, root);
    return RootPtr(root);
}

struct FreeDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, FreeDoc>;

// Parses XML text (for checks on the serialised form).
inline DocPtr parse(const std::string& text) {
    return DocPtr(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "test.xml", nullptr, XML_PARSE_NONET));
}

}  // namespace vexo::xml::testing
