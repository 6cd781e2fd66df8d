/*
 * Tests the chart document schema from its compressed storage to its use as a validator. One group
 * checks the text that get_chartdoc_xsd hands out: its exact bytes, its single shared object and
 * its declarations. Another parses that text once with libxml2 and validates small documents
 * assembled from interchangeable parts, including the defaults that validation fills in. The last
 * group feeds the expansion steps directly, from base64 through zlib and UTF-8 checking to the
 * InflatedText cache, with good, damaged and concurrent input.
 */
#include "vexo/_schemabank.hpp"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "vexo/core/errors.hpp"

namespace {

using vexo::get_chartdoc_xsd;
using vexo::detail::decode_base64;
using vexo::detail::inflate_text;
using vexo::detail::InflatedText;

// Copies each char into an unsigned byte, so values from 0x80 up keep their bit pattern.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Produces the zlib streams that the expansion tests feed in. compressBound gives the worst-case
// size for the buffer; compress2 then overwrites size with the length really used, and the final
// resize cuts the buffer to it. Without that cut the unused zeros would count as trailing data
// after the stream.
std::vector<std::uint8_t> zlib_of(std::string_view text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> out(size);
    const int rc = compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                             static_cast<uLong>(text.size()), Z_BEST_COMPRESSION);
    if (rc != Z_OK) throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// ---------------------------------------------------------------------------
// libxml2 helpers. Documents are read without network access, without DTD
// loading and without entity substitution.

struct DocFree {
    // Lets unique_ptr release the tree with libxml2's own function, which frees the document with
    // all its nodes.
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Throws on text that is not well-formed, so a typing slip in a test snippet shows up as an error
// of its own and cannot pass for a document that the schema rejects.
DocPtr parse_xml(const std::string& text) {
    DocPtr doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "snippet.xml", nullptr, XML_PARSE_NONET));
    if (!doc) throw std::runtime_error("not well-formed XML: " + text);
    return doc;
}

// Collects libxml2's structured errors as lines of text.
void collect_errors(void* sink, auto error) {
    // libxml2 may leave the message null and normally ends it with a newline. The newlines are
    // stripped so that each error takes one line in the sink, which must point to a std::string.
    std::string message = error->message != nullptr ? error->message : "(no message)";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    *static_cast<std::string*>(sink) += "line " + std::to_string(error->line) + ": " + message + "\n";
}

// Owns the parsed schema together with the errors collected while parsing it. A null schema means
// that parsing failed, and errors then says why.
struct ParsedSchema {
    xmlSchemaPtr schema = nullptr;
    std::string errors;
    ~ParsedSchema() {
        if (schema != nullptr) xmlSchemaFree(schema);
    }
};

// Parses the schema on the first call and keeps it for the rest of the run, so the many validation
// cases don't repeat that work. The initialisation of a function-local static runs once even if
// several threads arrive together.
const ParsedSchema& chartdoc_schema() {
    static const ParsedSchema parsed = [] {
        ParsedSchema result;
        const std::string& xsd = get_chartdoc_xsd();
        // The parser context reads from the string's own buffer, so the string must outlive the
        // parse. The reference returned by get_chartdoc_xsd refers to a long-lived object, which
        // satisfies that.
        xmlSchemaParserCtxtPtr ctx = xmlSchemaNewMemParserCtxt(xsd.data(), static_cast<int>(xsd.size()));
        // The handler has to be in place before xmlSchemaParse, or the reasons for a failed parse
        // would not reach result.errors. The generic parameter accepts the error pointer whether
        // the library's callback type declares it const or not.
        xmlSchemaSetParserStructuredErrors(
            ctx, [](void* sink, auto error) { collect_errors(sink, error); }, &result.errors);
        result.schema = xmlSchemaParse(ctx);
        xmlSchemaFreeParserCtxt(ctx);
        return result;
    }();
    return parsed;
}

// The verdict on one document, with libxml2's complaints as text for the test's failure message.
struct Outcome {
    bool valid = false;
    std::string errors;
};

// Validates `doc` against the chart document schema; `options` are
// xmlSchemaValidOption flags (XML_SCHEMA_VAL_VC_I_CREATE writes defaults).
Outcome validate(xmlDoc* doc, int options = 0) {
    const ParsedSchema& parsed = chartdoc_schema();
    // A schema that did not parse makes each document count as invalid, with the parse errors as
    // the explanation, instead of passing a null schema on to libxml2.
    if (parsed.schema == nullptr) return {false, "schema did not parse:\n" + parsed.errors};
    Outcome outcome;
    // Each call gets its own validation context, while the parsed schema behind it is shared. The
    // error sink and options therefore don't leak from one document to the next.
    xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(parsed.schema);
    xmlSchemaSetValidStructuredErrors(
        ctx, [](void* sink, auto error) { collect_errors(sink, error); }, &outcome.errors);
    xmlSchemaSetValidOptions(ctx, options);
    const int rc = xmlSchemaValidateDoc(ctx, doc);
    xmlSchemaFreeValidCtxt(ctx);
    // xmlSchemaValidateDoc returns 0 for a valid document, a positive code for an invalid one and
    // a negative value when validation itself failed. The negative case is noted in the text,
    // because the handler may not have reported anything, and it counts as not valid.
    if (rc < 0) outcome.errors += "internal validation error " + std::to_string(rc);
    outcome.valid = rc == 0;
    return outcome;
}

// Evaluates an XPath expression with the prefix "xs" bound to XML Schema.
struct XPath {
    // The context refers to the document without owning it, so the document must outlive this
    // object. The prefix has to be registered because an unprefixed name in XPath 1.0 matches only
    // elements in no namespace, and the schema's elements are in one.
    explicit XPath(xmlDoc* doc) : ctx(xmlXPathNewContext(doc)) {
        xmlXPathRegisterNs(ctx, BAD_CAST "xs", BAD_CAST "http://www.w3.org/2001/XMLSchema");
    }
    ~XPath() { xmlXPathFreeContext(ctx); }
    // Copying is ruled out because two objects would hold the same context and free it twice.
    XPath(const XPath&) = delete;
    XPath& operator=(const XPath&) = delete;

    // Evaluates expressions that yield a number, here count(...). A failed evaluation gives -1,
    // which no count can be, so a mistyped expression cannot match an expected 0.
    double number(const std::string& expr) const {
        xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx);
        const double value = result != nullptr ? xmlXPathCastToNumber(result) : -1.0;
        xmlXPathFreeObject(result);
        return value;
    }

    // The text of the first node the expression selects, or nothing.
    std::optional<std::string> text(const std::string& expr) const {
        xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx);
        std::optional<std::string> value;
        // All three conditions are needed: evaluation may fail, the result may have no node set,
        // and the set may be empty. Each leaves value unset, which means "absent" and differs from
        // a node that is present with empty text.
        if (result != nullptr && result->nodesetval != nullptr && result->nodesetval->nodeNr > 0) {
            // xmlNodeGetContent returns a newly allocated copy, so it must be released after being
            // copied into the string. Null content is turned into the empty string first, since a
            // std::string cannot be built from a null pointer.
            xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[0]);
            value = content != nullptr ? reinterpret_cast<const char*>(content) : "";
            xmlFree(content);
        }
        xmlXPathFreeObject(result);
        return value;
    }

    xmlXPathContextPtr ctx;
};

// ---------------------------------------------------------------------------
// The text as handed out.

TEST(ChartdocXsd, KeepsItsStoredFormExactly) {
    const std::string& xsd = get_chartdoc_xsd();
    // The XML declaration comes first: there is no byte-order mark.
    EXPECT_TRUE(xsd.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // The text stops right after the closing tag, without a final line break.
    EXPECT_TRUE(xsd.ends_with("\r\n</xs:schema>"));
    std::size_t lines = 0;
    for (std::size_t i = 0; i < xsd.size(); ++i) {
        // Checks the pairing from both sides: an LF needs a CR before it and a CR needs an LF
        // after it. The index tests come first in each condition, so the first and last bytes
        // don't read outside the string.
        if (xsd[i] == '\n') {
            ASSERT_TRUE(i > 0 && xsd[i - 1] == '\r') << "bare LF at byte " << i;
            ++lines;
        } else if (xsd[i] == '\r') {
            ASSERT_TRUE(i + 1 < xsd.size() && xsd[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
    // Makes sure that the loop had line breaks to check; a text without any would pass the pairing
    // test trivially.
    EXPECT_GT(lines, 500u);
    // The em dash, en dash and right arrow of the documentation come back as
    // themselves, and the Flow mapping rule keeps its alignment.
    for (const char* piece : {
             "rootKey: Required for JSON files \u2014 the top-level JSON key to use as root.",
             "A line drawn using paper-relative coordinates (0\u20131 range).",
             "the flow goes FROM parent TO id (upper level \u2192 lower level).",
             "  source \u2192 the channel bound to the field named \"parent\"\r\n",
             "  z      \u2192 the channel bound to the field named \"value\"\r\n",
             "**Else, do not infer any palette and set the color palette name to UNDEFINED.**",
         }) {
        EXPECT_NE(xsd.find(piece), std::string::npos) << piece;
    }
}

// Compares addresses, not contents: two equal copies would fail. Callers may therefore hold on to
// the reference, as chartdoc_schema does while it parses.
TEST(ChartdocXsd, HandsOutOneObjectToEveryCallerAndThread) {
    constexpr int kThreads = 8;
    // Sized before the threads start, so that no reallocation happens while they write. Each
    // thread writes only its own element, which makes a lock unnecessary.
    std::vector<const std::string*> seen(kThreads, nullptr);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes i while the threads run. The
        // latch holds each thread until all eight have arrived, so that their calls come close
        // together.
        threads.emplace_back([&seen, &start, i] {
            start.arrive_and_wait();
            seen[i] = &get_chartdoc_xsd();
        });
    }
    // Joining comes before reading seen; it orders the threads' writes before the comparisons
    // below.
    for (auto& thread : threads) thread.join();
    for (const std::string* text : seen) EXPECT_EQ(text, seen[0]);
    EXPECT_EQ(&get_chartdoc_xsd(), seen[0]);
    EXPECT_EQ(&get_chartdoc_xsd(), &get_chartdoc_xsd());
}

TEST(ChartdocXsd, DeclaresTheDocumentFormat) {
    const std::string& xsd = get_chartdoc_xsd();
    const DocPtr doc = parse_xml(xsd);
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    ASSERT_NE(root, nullptr);
    // libxml2 keeps the prefix apart from the name, so the root of xs:schema reads as plain
    // "schema".
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "schema");

    // Top-level declarations in order: E element, S simple type, C complex type.
    const std::vector<std::string> expected = {"E chartDoc",
                                               "E chartDocAI",
                                               "C spec",
                                               "C spec_ai",
                                               "S UndesiredableInteger",
                                               "S UndefinedableInteger",
                                               "S UndefinedableDouble",
                                               "S UndefinedableBoolean",
                                               "S CoordinatesType",
                                               "C Datas",
                                               "C Data",
                                               "C Fields",
                                               "C Field",
                                               "S DataType",
                                               "C RawData",
                                               "C File",
                                               "S FileFormat",
                                               "S Flavor",
                                               "C TransformedData",
                                               "S TransformType",
                                               "C ColorPalettes",
                                               "C ColorPalette",
                                               "S ColorPaletteCategory",
                                               "S ColorPaletteName",
                                               "C ShapePalettes",
                                               "C ShapePalette",
                                               "S Shape",
                                               "C Channels",
                                               "C NumericChannels",
                                               "C ColorChannels",
                                               "C ShapeChannels",
                                               "C UndefinedChannels",
                                               "C Channel",
                                               "S Ordering",
                                               "S ScaleType",
                                               "C NumericChannel",
                                               "C ColorChannel",
                                               "C ShapeChannel",
                                               "C UndefinedChannel",
                                               "C Marks",
                                               "C Mark",
                                               "C PointMark",
                                               "C Node",
                                               "C LineMark",
                                               "S interpolation",
                                               "S ContourFillMode",
                                               "C UniGridMark",
                                               "C Contour",
                                               "C Surface",
                                               "C Voxel",
                                               "C BarMark",
                                               "C Histogram",
                                               "C MeshCellMark",
                                               "C BoxViolin",
                                               "C Sector",
                                               "C Text",
                                               "C Choropleth",
                                               "C Candle",
                                               "C Flow",
                                               "C Parallel",
                                               "C Partition",
                                               "C VectorField",
                                               "C Space",
                                               "C ClippingPlanes",
                                               "C Rendering",
                                               "S ReferenceLineStyle",
                                               "S ReferenceLineAxis",
                                               "S ReferenceShapeType",
                                               "C ReferenceLine",
                                               "C ReferenceShape",
                                               "C RelativeLine",
                                               "C ReferenceLines",
                                               "C ReferenceShapes",
                                               "C RelativeLines",
                                               "C Legend"};
    std::vector<std::string> declared;
    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
        // Line breaks and comments between the declarations are nodes too, and are skipped.
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string kind = reinterpret_cast<const char*>(node->name);
        xmlChar* name = xmlGetProp(node, BAD_CAST "name");
        // A top-level element of another kind gets '?', which matches no entry in the list, so it
        // shows up in the comparison instead of being dropped.
        const char letter = kind == "element"       ? 'E'
                            : kind == "simpleType"  ? 'S'
                            : kind == "complexType" ? 'C'
                                                    : '?';
        // Both the null check and the order matter: an element without a name attribute gives a
        // null pointer, and the text has to be copied into the string before xmlFree releases it.
        declared.push_back(std::string(1, letter) + " " +
                           (name != nullptr ? reinterpret_cast<char*>(name) : ""));
        xmlFree(name);
    }
    EXPECT_EQ(declared, expected);

    const XPath xpath(doc.get());
    struct Count {
        const char* what;
        const char* expr;
        double expected;
    };
    // Counts that pin the size and style of the schema. A zero row states that something must not
    // occur, such as patterns, imports or keys, so the validation cases need not cover it. The
    // rows on Marks together say that 2 of the 21 choices there are optional. An intended change
    // to the schema usually has to change a number here too.
    const Count counts[] = {
        {"schema attributes (no target namespace or form defaults)", "count(/xs:schema/@*)", 0},
        {"anonymous types, only under the two roots", "count(//xs:complexType[not(@name)])", 2},
        {"sequences", "count(//xs:sequence)", 21},
        {"choices", "count(//xs:choice)", 1},
        {"complex-content extensions", "count(//xs:complexContent/xs:extension)", 27},
        {"unions", "count(//xs:union)", 4},
        {"enumeration values", "count(//xs:enumeration)", 110},
        {"attribute defaults", "count(//xs:attribute[@default])", 100},
        {"required attributes", "count(//xs:attribute[@use='required'])", 20},
        {"documentation annotations", "count(//xs:annotation/xs:documentation)", 28},
        {"annotations that are not a named declaration's first child",
         "count(//xs:annotation[preceding-sibling::* or not(../@name)])", 0},
        {"comments", "count(//comment())", 15},
        {"means the format does not use",
         "count(//xs:group | //xs:attributeGroup | //xs:any | //xs:anyAttribute | //xs:unique | //xs:key"
         " | //xs:keyref | //xs:pattern | //xs:import | //xs:include | //*[@fixed] | //*[@abstract]"
         " | //*[@substitutionGroup] | //*[@mixed])",
         0},
        {"colour palette names", "count(//xs:simpleType[@name='ColorPaletteName']//xs:enumeration)", 43},
        {"mark elements", "count(//xs:complexType[@name='Marks']/xs:choice/xs:element)", 21},
        {"optional mark particles",
         "count(//xs:complexType[@name='Marks']/xs:choice/xs:element[@minOccurs='0'])", 2},
    };
    for (const Count& c : counts) EXPECT_EQ(xpath.number(c.expr), c.expected) << c.what;
}

// ---------------------------------------------------------------------------
// Validation of small documents against the schema.

std::string channels_xml(const std::string& undefined, const std::string& numeric, const std::string& color,
                         const std::string& shape) {
    // Writes the four lists in the one order that the schema accepts: undefined, numeric, colour,
    // shape. The arguments are inserted as raw XML, so an empty string gives an empty list, which
    // is still valid.
    return "<channels><undefinedChannels>" + undefined + "</undefinedChannels><numericChannels>" + numeric +
           "</numericChannels><colorChannels>" + color + "</colorChannels><shapeChannels>" + shape +
           "</shapeChannels></channels>";
}

// `count` elements <tag id="first"/>, <tag id="first+1"/>, ...
std::string repeated(const std::string& tag, int count, int first = 1) {
    // For example, repeated("channel", 5, 10) gives five elements with the ids 10 to 14. Numbering
    // starts at 1 by default, since an id of 0 is refused, as the channel_id_zero case shows for a
    // numeric channel.
    std::string out;
    for (int i = 0; i < count; ++i) out += "<" + tag + " id=\"" + std::to_string(first + i) + "\"/>";
    return out;
}

// These strings must stay above kCases. Variables at namespace scope in one source file are
// initialised from top to bottom, and building the cases reads both of them.
const std::string kRawData =
    "<rawData id=\"1\" name=\"table\"><fields><field id=\"1\" name=\"a\" dataType=\"FLOAT\"/></fields>"
    "<file format=\"CSV\" location=\"table.csv\"/></rawData>";
// Its originalDataId names the raw data with id 1. The schema has no key or keyref, so validation
// does not check that link; the number merely keeps the sample coherent.
const std::string kTransformedData =
    "<transformedData id=\"2\" name=\"counts\"><fields><field id=\"1\" name=\"n\"/></fields>"
    "<originalDataId>1</originalDataId><transform>COUNT</transform><parameter>a</parameter></"
    "transformedData>";

// A minimal valid document; each case replaces one part.
struct Doc {
    // Used for both the opening and the closing tag, so replacing it switches the whole document
    // to the other root element.
    std::string root = "chartDoc";
    std::string coordinates = "<coordinates>CARTESIAN</coordinates>";
    // Required under chartDoc but refused under chartDocAI, which is why a valid chartDocAI case
    // has to clear this part as well.
    std::string datas = "<datas>" + kRawData + "</datas>";
    std::string palettes = "<colorPalettes/><shapePalettes/>";
    std::string channels = channels_xml("", "", "", "");
    std::string marks = "<marks/>";
    std::string space =
        R"(<space xSpatialScaling="1" ySpatialScaling="1" zSpatialScaling="1" sizeSpatialScaling="1"/>)";
    // Empty by default because both elements may be left out.
    std::string tail;  // rendering, legend

    // Joins the parts in the sequence that the schema prescribes. A part may hold several
    // elements, as palettes does, or none.
    [[nodiscard]] std::string xml() const {
        return "<" + root + ">" + coordinates + datas + palettes + channels + marks + space + tail + "</" +
               root + ">";
    }
};

// `base` with one part replaced.
Doc with(std::string Doc::*part, std::string value, Doc base = {}) {
    // The member pointer selects the part to overwrite. base arrives by value, so the caller's
    // document is not changed, and calls can be nested: with(&Doc::root, "chartDocAI",
    // with(&Doc::datas, "")) replaces two parts.
    base.*part = std::move(value);
    return base;
}

// One document with the verdict expected for it. The name also becomes part of the test's name, so
// it must be unique and use only letters, digits and underscores.
struct Case {
    const char* name;
    Doc doc;
    bool valid;
};

// GoogleTest finds this overload through the argument's type and prints the short name; otherwise
// it would fall back to dumping the object's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A case changes one part of the valid document, or two where the root changes as well, so a wrong
// verdict points to a single rule. Limits are tested from both sides: three colour channels pass
// and four fail, five undefined channels pass and six fail. Several valid cases record what the
// schema leaves open, such as a JSON file without rootKey or a clipping mode of "anything"; a
// consumer of such documents cannot count on validation to reject these.
const Case kCases[] = {
    // Marks.
    {"empty_marks", {}, true},
    {"marks_in_any_order_with_repeats",
     with(&Doc::marks,
          R"(<marks><point id="1" name="a"/><line id="2" name="b"/><point id="3" name="c"/></marks>)"),
     true},
    {"slot_zero", with(&Doc::marks, R"(<marks><point id="1" name="a" x="0"/></marks>)"), false},
    {"slot_ids_and_words",
     with(
         &Doc::marks,
         R"(<marks><bar id="1" name="a" x="2" y="UNDESIRED" z="HANDLED_BY_MODE" color="UNDEFINED"/></marks>)"),
     true},
    {"mark_without_name", with(&Doc::marks, R"(<marks><bar id="1"/></marks>)"), false},
    {"mark_without_id", with(&Doc::marks, R"(<marks><bar name="b"/></marks>)"), false},
    {"point_with_sources", with(&Doc::marks, R"(<marks><point id="1" name="p" sources="2"/></marks>)"),
     false},
    {"node_with_point_settings",
     with(
         &Doc::marks,
         R"(<marks><node id="1" name="n" shape="2" size="3" pointSize="1.5" pointOpacity="0.5" sources="4"/></marks>)"),
     true},
    {"histogram_fractional_bins",
     with(&Doc::marks, R"(<marks><histogram id="1" name="h" bins="2.5"/></marks>)"), true},
    {"vector_fractional_streamline_density",
     with(&Doc::marks, R"(<marks><vector id="1" name="v" streamlineDensity="2.5"/></marks>)"), false},
    {"contour_fill_member", with(&Doc::marks, R"(<marks><contour id="1" name="c" fill="HYBRID"/></marks>)"),
     true},
    {"unigrid_interpolation_not_listed",
     with(&Doc::marks, R"(<marks><unigrid id="1" name="u" interpolation="LINEAR"/></marks>)"), false},
    // Channels.
    {"channel_lists_at_their_bounds",
     with(&Doc::channels, channels_xml(repeated("channel", 5, 10), repeated("numericChannel", 7, 20),
                                       repeated("colorChannel", 3, 30), repeated("shapeChannel", 3, 40))),
     true},
    {"fourth_color_channel", with(&Doc::channels, channels_xml("", "", repeated("colorChannel", 4), "")),
     false},
    {"fourth_shape_channel", with(&Doc::channels, channels_xml("", "", "", repeated("shapeChannel", 4))),
     false},
    {"sixth_undefined_channel", with(&Doc::channels, channels_xml(repeated("channel", 6), "", "", "")),
     false},
    {"channel_lists_out_of_order",
     with(&Doc::channels,
          "<channels><numericChannels/><undefinedChannels/><colorChannels/><shapeChannels/></channels>"),
     false},
    {"channel_without_data",
     with(&Doc::channels, channels_xml("", R"(<numericChannel id="1" dataId="0" fieldId="0"/>)", "", "")),
     true},
    {"channel_id_zero", with(&Doc::channels, channels_xml("", R"(<numericChannel id="0"/>)", "", "")), false},
    {"channel_enumeration_members",
     with(&Doc::channels,
          channels_xml("", R"(<numericChannel id="1" scaleType="LOGARITHMIC" ordering="NATURAL"/>)", "", "")),
     true},
    {"scale_type_wrong_case",
     with(&Doc::channels, channels_xml("", R"(<numericChannel id="1" scaleType="linear"/>)", "", "")), false},
    // Palettes.
    {"flipped_boolean_forms",
     with(&Doc::palettes,
          R"(<colorPalettes><colorPalette id="1" flipped="TRUE"/><colorPalette id="2" flipped="1"/>)"
          R"(<colorPalette id="3" flipped="false" name="VIRIDIS_STD" type="SEQUENTIAL"/></colorPalettes>)"
          "<shapePalettes/>"),
     true},
    {"flipped_yes",
     with(&Doc::palettes,
          R"(<colorPalettes><colorPalette id="1" flipped="yes"/></colorPalettes><shapePalettes/>)"),
     false},
    {"palette_without_id",
     with(&Doc::palettes, R"(<colorPalettes><colorPalette name="CUSTOM"/></colorPalettes><shapePalettes/>)"),
     false},
    {"shape_palette_with_two_shapes",
     with(&Doc::palettes,
          "<colorPalettes/><shapePalettes><shapePalette id=\"1\"><shape>POINT</shape><shape>CUSTOM</shape>"
          "</shapePalette></shapePalettes>"),
     false},
    // Document, coordinates and data sources.
    {"chartdoc_without_datas", with(&Doc::datas, ""), false},
    {"chartdocai_without_datas", with(&Doc::root, "chartDocAI", with(&Doc::datas, "")), true},
    {"chartdocai_with_datas", with(&Doc::root, "chartDocAI"), false},
    {"coordinates_wrong_case", with(&Doc::coordinates, "<coordinates>polar</coordinates>"), false},
    {"transformed_after_raw_data", with(&Doc::datas, "<datas>" + kRawData + kTransformedData + "</datas>"),
     true},
    {"raw_after_transformed_data", with(&Doc::datas, "<datas>" + kTransformedData + kRawData + "</datas>"),
     false},
    {"json_file_without_root_key",
     with(
         &Doc::datas,
         R"(<datas><rawData><fields><field/></fields><file format="JSON" location="a.json"/></rawData></datas>)"),
     true},
    {"file_format_not_listed",
     with(
         &Doc::datas,
         R"(<datas><rawData><fields><field/></fields><file format="PARQUET" location="a.pq"/></rawData></datas>)"),
     false},
    // Space, rendering and legend.
    {"space_scalings_undefined",
     with(&Doc::space,
          R"(<space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED")"
          R"( sizeSpatialScaling="UNDEFINED"><clippingPlanes mode="anything"/></space>)"),
     true},
    {"space_without_size_scaling",
     with(&Doc::space, R"(<space xSpatialScaling="1" ySpatialScaling="1" zSpatialScaling="1"/>)"), false},
    {"legend_complete",
     with(&Doc::tail,
          R"(<rendering graphicalQuality="2"/><legend title="t"><referenceLines>)"
          R"(<referenceLine axis="Y" value="2.5" style="SOLID"/></referenceLines><referenceShapes>)"
          R"(<referenceShape type="CIRCLE" x0="0" y0="0" x1="1" y1="1"/></referenceShapes><relativeLines>)"
          R"(<relativeLine x0="0" y0="0" x1="1" y1="1"/></relativeLines></legend>)"),
     true},
    {"reference_line_without_axis",
     with(&Doc::tail, R"(<legend><referenceLines><referenceLine value="1"/></referenceLines></legend>)"),
     false},
    {"reference_line_axis_not_listed",
     with(&Doc::tail,
          R"(<legend><referenceLines><referenceLine axis="W" value="1"/></referenceLines></legend>)"),
     false},
    {"legend_children_out_of_order", with(&Doc::tail, "<legend><relativeLines/><referenceLines/></legend>"),
     false},
    {"legend_text_annotations_undeclared", with(&Doc::tail, "<legend><annotations/></legend>"), false},
};

class SnippetValidity : public ::testing::TestWithParam<Case> {};

// Runs each case from text to tree to verdict. The comparison works both ways, so a document that
// is accepted by mistake fails as well, and the message shows the XML with the validator's
// reasons.
TEST_P(SnippetValidity, FollowsTheSchema) {
    const Case& c = GetParam();
    const std::string xml = c.doc.xml();
    const DocPtr doc = parse_xml(xml);
    const Outcome outcome = validate(doc.get());
    EXPECT_EQ(outcome.valid, c.valid) << xml << "\n" << outcome.errors;
}

// Uses the case name instead of a running number as the suffix, so inserting a case doesn't rename
// the others.
INSTANTIATE_TEST_SUITE_P(ChartdocXsd, SnippetValidity, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChartdocXsdDefaults, AbsentAttributesReadAsTheirDefaults) {
    // Adds elements with only the attributes they need, because a default can be observed only on
    // an element that is present and lacks the attribute.
    Doc source;
    source.palettes = R"(<colorPalettes><colorPalette id="1"/></colorPalettes><shapePalettes/>)";
    source.channels = channels_xml("", R"(<numericChannel id="1"/>)", R"(<colorChannel id="2"/>)", "");
    source.marks = R"(<marks><vector id="1" name="v"/></marks>)";
    source.space =
        R"(<space xSpatialScaling="1" ySpatialScaling="1" zSpatialScaling="1" sizeSpatialScaling="1">)"
        R"(<clippingPlanes/></space>)";
    source.tail =
        R"(<legend><referenceLines><referenceLine axis="X" value="1"/></referenceLines><referenceShapes>)"
        R"(<referenceShape type="RECT" x0="0" y0="0" x1="1" y1="1"/></referenceShapes></legend>)";
    const DocPtr doc = parse_xml(source.xml());
    // With this flag validation modifies the tree by adding the missing attributes that have a
    // default. It therefore has to run before the queries below, which would otherwise find
    // nothing for them.
    const Outcome outcome = validate(doc.get(), XML_SCHEMA_VAL_VC_I_CREATE);
    // Stops here if the document is invalid, since the defaults may then be only partly filled in.
    ASSERT_TRUE(outcome.valid) << outcome.errors;

    const XPath xpath(doc.get());
    // std::nullopt means that the attribute stays absent because it has no default, while an empty
    // string means that the default exists and is empty. rootKey is an example of the first, the
    // legend's title of the second.
    struct Expect {
        const char* path;
        std::optional<std::string> value;
    };
    // The paths carry no prefix because chart documents are in no namespace. Defaults are compared
    // as text, so "0.2" and "1.0.0" must match character for character, and "true" is not the same
    // as "1".
    const Expect expectations[] = {
        {"/chartDoc/@name", "UserFile"},
        {"/chartDoc/@schemaVersion", "1.0.0"},
        {"//file/@flavor", "DEFAULT"},
        {"//file/@rootKey", std::nullopt},
        {"//field/@unit", std::nullopt},
        {"//colorPalette/@name", "UNDEFINED"},
        {"//colorPalette/@flipped", "UNDEFINED"},
        {"//numericChannel/@label", "UNDEFINED"},
        {"//numericChannel/@boundMin", "UNDEFINED"},
        {"//colorChannel/@colorPaletteId", "UNDEFINED"},
        {"//vector/@x", "HANDLED_BY_MODE"},
        {"//vector/@u", "HANDLED_BY_MODE"},
        {"//vector/@use_arrows", "true"},
        {"//vector/@use_streamlines", "false"},
        {"//vector/@useCones", "UNDEFINED"},
        {"//clippingPlanes/@mode", "axis"},
        {"//clippingPlanes/@cameraDepth", "UNDEFINED"},
        {"//referenceLine/@style", "DOTTED"},
        {"//referenceLine/@color", "#888888"},
        {"//referenceLine/@label", ""},
        {"//referenceShape/@opacity", "0.2"},
        {"//legend/@title", ""},
    };
    for (const Expect& e : expectations) EXPECT_EQ(xpath.text(e.path), e.value) << e.path;
}

// ---------------------------------------------------------------------------
// The expansion: base64, zlib, UTF-8 and the one-time cache.

TEST(SchemabankBase64, DecodesTheStandardAlphabetStrictly) {
    struct Good {
        const char* text;
        std::vector<std::uint8_t> bytes;
    };
    // The inputs cover no padding, one padding sign and two. The last one uses both special
    // characters: + is 62, / is 63, 8 is 60 and A is 0, and their 24 bits form FB FF 00. It is
    // written as a byte list because a zero byte would end a string literal passed to bytes_of.
    const Good good[] = {{"", {}},
                         {"TWFu", bytes_of("Man")},
                         {"TWE=", bytes_of("Ma")},
                         {"TQ==", bytes_of("M")},
                         {"+/8A", {0xFB, 0xFF, 0x00}}};
    for (const Good& g : good) EXPECT_EQ(decode_base64(g.text), g.bytes) << g.text;

    // Bad input must be refused rather than skipped or repaired: a length that is not a multiple
    // of four, data after padding, three padding signs, a line break, the URL-safe characters -
    // and _, and a space between two otherwise good groups.
    for (const char* bad : {"TWF", "TW=u", "T===", "TQ=A", "TW\nu", "-_8A", "TWFu TWFu"})
        EXPECT_THROW((void)decode_base64(bad), vexo::ValueError) << bad;
}

TEST(SchemabankInflate, RejectsDamagedStreamsAndInvalidUtf8) {
    // Takes the stream by value, so each change is made to a copy and good stays intact for the
    // next row.
    const auto with = [](std::vector<std::uint8_t> stream, auto change) {
        change(stream);
        return stream;
    };
    // One damaged stream with the error expected for it. The flag separates failures of
    // decompression from failures of the text that came out of it.
    struct Bad {
        const char* what;
        std::vector<std::uint8_t> stream;
        bool utf8;  // ValueError rather than RuntimeError
        const char* message;
    };
    const std::vector<std::uint8_t> good = zlib_of("<xs:schema/>");
    // Cutting four bytes removes exactly the checksum at the end of a zlib stream, so the text
    // itself is complete and the stream must still be refused. In the UTF-8 rows the position is
    // the offset of the byte that starts the bad sequence, not of the byte that breaks it: in
    // "x\xED\xA0\x80" the lead byte at 1 is reported, although A0 after ED is what makes it a
    // surrogate. "end \xE2\x80" gives 4 because four good bytes come first.
    const Bad cases[] = {
        {"wrong header", with(good, [](auto& s) { s[0] = 0x00; }), false,
         "Error -3 while decompressing data: incorrect header check"},
        {"wrong checksum", with(good, [](auto& s) { s.back() ^= 0x01; }), false,
         "Error -3 while decompressing data: incorrect data check"},
        {"truncated", with(good, [](auto& s) { s.resize(s.size() - 4); }), false,
         "Error -5 while decompressing data: incomplete or truncated stream"},
        {"empty", {}, false, "Error -5 while decompressing data: incomplete or truncated stream"},
        {"trailing bytes", with(good, [](auto& s) { s.push_back('x'); }), false,
         "Error -3 while decompressing data: trailing data after the end of the stream"},
        {"lone continuation byte", zlib_of("ab\x80"), true,
         "'utf-8' codec can't decode byte 0x80 in position 2: invalid start byte"},
        {"overlong form", zlib_of("\xC0\xAF"), true,
         "'utf-8' codec can't decode byte 0xc0 in position 0: invalid start byte"},
        {"surrogate", zlib_of("x\xED\xA0\x80"), true,
         "'utf-8' codec can't decode byte 0xed in position 1: invalid continuation byte"},
        {"above U+10FFFF", zlib_of("\xF4\x90\x80\x80"), true,
         "'utf-8' codec can't decode byte 0xf4 in position 0: invalid continuation byte"},
        {"cut sequence", zlib_of("end \xE2\x80"), true,
         "'utf-8' codec can't decode byte 0xe2 in position 4: unexpected end of data"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            (void)inflate_text(c.stream);
            ADD_FAILURE() << "no error";
        } catch (const vexo::ValueError& error) {
            // The type of the exception must agree with the flag, so the right message under the
            // wrong type also fails.
            EXPECT_TRUE(c.utf8) << error.what();
            EXPECT_STREQ(error.what(), c.message);
        } catch (const vexo::RuntimeError& error) {
            EXPECT_FALSE(c.utf8) << error.what();
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // Every code point the schema's documentation needs survives.
    const std::string text = "\u2014 \u2013 \u2192 \U0001F600 \u00e9";
    EXPECT_EQ(inflate_text(zlib_of(text)), text);
}

TEST(SchemabankInflatedText, RetriesAfterAFailureThenKeepsTheText) {
    int calls = 0;
    bool fail = true;
    // The second argument replaces the function that expands the stream. It captures calls and
    // fail by reference, so the test can count its runs and switch the failure off while the
    // object stays the same.
    const InflatedText text(zlib_of("line one\r\nline two"), [&](std::span<const std::uint8_t> stream) {
        ++calls;
        if (fail) throw vexo::RuntimeError("Error -3 while decompressing data: invalid stored block lengths");
        return inflate_text(stream);
    });
    EXPECT_THROW((void)text.text(), vexo::RuntimeError);
    EXPECT_THROW((void)text.text(), vexo::RuntimeError);
    // Two failed calls ran the function twice, so a failure is not remembered and a later call can
    // still succeed.
    EXPECT_EQ(calls, 2);

    fail = false;
    const std::string& first = text.text();
    EXPECT_EQ(first, "line one\r\nline two");
    // The same address shows that the stored text is handed out again, not an equal copy.
    EXPECT_EQ(&text.text(), &first);
    EXPECT_EQ(calls, 3);  // the second successful call did not inflate again
}

TEST(SchemabankInflatedText, ACorruptedStreamFailsOnEveryCall) {
    std::vector<std::uint8_t> stream = zlib_of("<xs:schema/>");
    // Flips one bit in the checksum at the end, so the data expands but the final check fails.
    stream.back() ^= 0x01;
    const InflatedText text(stream);
    // The second attempt matters: a first failure that left partial or empty text in the cache
    // would make the next call return it instead of throwing.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW((void)text.text(), vexo::RuntimeError) << "attempt " << attempt;
}

TEST(SchemabankInflatedText, ConcurrentFirstCallsAgreeOnOneText) {
    // A long text makes each expansion take longer, which raises the chance that the first calls
    // really overlap.
    const std::string expected(100000, 'x');
    std::atomic<int> calls{0};
    const InflatedText text(zlib_of(expected), [&](std::span<const std::uint8_t> stream) {
        // The counter is atomic because several threads may be inside this function at the same
        // time.
        calls.fetch_add(1);
        return inflate_text(stream);
    });
    constexpr int kThreads = 8;
    std::vector<const std::string*> seen(kThreads, nullptr);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread stores the address it was given in its own slot, after waiting at the latch
        // so that the first calls compete.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &text.text();
        });
    }
    for (auto& thread : threads) thread.join();
    // Rules out a null first entry, since it is dereferenced below and eight null pointers would
    // also compare equal.
    ASSERT_NE(seen[0], nullptr);
    for (const std::string* result : seen) EXPECT_EQ(result, seen[0]);
    EXPECT_EQ(*seen[0], expected);
    // Racing threads may each expand the stream, so between one and eight runs are accepted. What
    // must hold is that they all receive the same stored object, as compared above.
    EXPECT_GE(calls.load(), 1);
    EXPECT_LE(calls.load(), kThreads);
    // Once a text is stored, another call must return it without expanding the stream again, so
    // the count has to stay where it was.
    const int after = calls.load();
    EXPECT_EQ(&text.text(), seen[0]);
    EXPECT_EQ(calls.load(), after);
}

}  // namespace
