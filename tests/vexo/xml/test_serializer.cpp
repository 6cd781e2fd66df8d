/*
 * Checks the XML writer for chart documents, from single values up to whole files. Most element
 * tests build model objects, write them under a scratch libxml2 node with a _serialize_* function,
 * and read the nodes back through helpers such as attrs, child_names, elements and content, so
 * that order counts as well as text. The Document tests go through _build_tree and to_xml_string
 * instead, and the SaveToFile fixture gives each file test a folder of its own. Numbers appear in
 * two text forms, which the expectations keep apart: _format_number drops the fraction of a whole
 * double, giving "1" for 1.0, while _set_attr keeps it and gives "1.0".
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/xml/serializer_tree.hpp"
#include "xml_test_util.hpp"

using namespace vexo::models;
using namespace vexo::xml;
using namespace vexo::xml::testing;
using vexo::Json;

namespace {

// T cannot be deduced from T::Init, so each call names it, and that is what lets a braced list of
// designated initializers be passed. std::make_shared deduces its parameters and could not take
// such a list directly. The shared pointer fits the model lists, which hold data sets, fields,
// channels and marks that way.
template <class T>
std::shared_ptr<T> make(typename T::Init init) {
    return std::make_shared<T>(init);
}

// Compared for full equality in expect_nan_warning, so any change to the wording in the serializer
// has to be repeated here.
const std::string kNaNWarning = "_format_number: value is NaN, returning '0'";

// Runs `write` and checks that it warned once of a NaN through the "vexo.xml"
// logger and wrote nothing to standard output.
void expect_nan_warning(const std::function<void()>& write) {
    // Both captures must be in place before write() runs, or the warning and any printed text
    // would be missed.
    vexo::logging::ScopedCapture capture("vexo.xml");
    ::testing::internal::CaptureStdout();
    write();
    // Reading the captured output also ends the capture. GoogleTest allows one stdout capture at a
    // time, so this comes before the ASSERT below, which can leave the function early.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const auto records = capture->records();
    // Stops before records[0] is read when nothing was logged. An ASSERT only returns from this
    // helper, so the calling test goes on and still checks the text that was written.
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, vexo::logging::WARNING);
    EXPECT_EQ(records[0].message, kNaNWarning);
}

// ---- value forms --------------------------------------------------------------

TEST(FormatNumber, WholeValuesAsIntegerDigitsOthersInTextForm) {
    // Holding the value as Json lets one table mix integers and doubles, so 42 and 3.0 both go
    // through the same overload.
    struct Case {
        Json value;
        const char* expected;
    };
    // Whole doubles are expected with all their digits and no exponent, however large: 1e23
    // becomes 99999999999999991611392, the exact value of the nearest double. Other values take
    // the short text that reads back to the same double, with an exponent once they are small
    // enough: 0.000125 stays as it is, 0.00001 becomes "1e-05". Negative zero loses its sign.
    // 4503599627370495.5 is 2^52 - 0.5, the largest double that still has a fraction. The int64
    // minimum has no positive counterpart, so negating it before taking digits would overflow.
    const Case cases[] = {
        {3.0, "3"},
        {42, "42"},
        {-7.0, "-7"},
        {-180, "-180"},
        {-0.0, "0"},
        {0.0, "0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {0.25, "0.25"},
        {0.30000000000000004, "0.30000000000000004"},
        {0.00001, "1e-05"},
        {0.000125, "0.000125"},
        {-1.5e-7, "-1.5e-07"},
        {1e20, "100000000000000000000"},
        {1e23, "99999999999999991611392"},
        {-1e16, "-10000000000000000"},
        {4503599627370495.5, "4503599627370495.5"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    // Standard output is captured afresh for each value, so a conversion that prints anything
    // fails under its own case, named by the streamed text.
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        const std::string text = _format_number(c.value);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.expected;
        EXPECT_EQ(text, c.expected) << c.value.dump();
    }
    // The typed overloads give the same forms; a Number keeps integer versus double.
    EXPECT_EQ(_format_number(3.0), "3");
    EXPECT_EQ(_format_number(7), "7");
    EXPECT_EQ(_format_number(Number(2.5)), "2.5");
    EXPECT_EQ(_format_number(Number(std::int64_t{-4})), "-4");
    // 2^80 lies far outside 64-bit integers, so its digits cannot come from a cast to
    // std::int64_t.
    EXPECT_EQ(_format_number(std::ldexp(1.0, 80)), "1208925819614629174706176");
}

TEST(FormatNumber, NaNWarnsOnceAndGivesZero) {
    std::string text;
    // The lambda stores the result through a reference, which leaves expect_nan_warning free to
    // check the log while the returned text is checked afterwards.
    expect_nan_warning([&] { text = _format_number(std::nan("")); });
    EXPECT_EQ(text, "0");
}

TEST(FormatNumber, InfinitiesAndNonNumbersFail) {
    // Infinity is an error, unlike NaN, which is replaced by "0" with a warning. Both signs are
    // tried, and nothing may be printed before the throw.
    for (double inf : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        ::testing::internal::CaptureStdout();
        EXPECT_THROW((void)_format_number(inf), vexo::OverflowError);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
    // No value is coerced: the string "3" is refused although it reads as a number, and true is
    // not taken as 1.
    for (const Json& bad : {Json(nullptr), Json("3"), Json(true)}) {
        EXPECT_THROW((void)_format_number(bad), vexo::TypeError) << bad.dump();
    }
}

TEST(ValueForms, SetAttrEvAndChannelSlotText) {
    auto parent = scratch_parent();
    xmlNode* el = xmlNewChild(parent.get(), nullptr, xs("e"), nullptr);
    // _set_attr picks the text by type: booleans become TRUE or FALSE, strings pass through, and
    // null becomes "None". Doubles keep a ".0" and switch to an exponent at 1e16, so 1e16 gives
    // "1e+16" here, where _format_number would write out all the digits.
    _set_attr(el, "t", true);
    _set_attr(el, "f", false);
    _set_attr(el, "u", "UNDEFINED");
    _set_attr(el, "i", 5);
    _set_attr(el, "one", 1.0);
    _set_attr(el, "p", 0.333);
    _set_attr(el, "small", 0.00001);
    _set_attr(el, "big", 1e16);
    _set_attr(el, "none", nullptr);
    _set_attr(el, "t", "again");  // replaced in place
    // Attrs is an ordered list of pairs, so this also pins positions: "t" keeps its first place
    // with its second text instead of moving to the end.
    EXPECT_EQ(attrs(el), (Attrs{{"t", "again"},
                                {"f", "FALSE"},
                                {"u", "UNDEFINED"},
                                {"i", "5"},
                                {"one", "1.0"},
                                {"p", "0.333"},
                                {"small", "1e-05"},
                                {"big", "1e+16"},
                                {"none", "None"}}));

    // _ev gives an enumerator's name for an enum. For Json it gives strings without quotes, and
    // numbers and null in the same form as _set_attr: 100.0 keeps its fraction and null is "None".
    EXPECT_EQ(_ev(FileFormat::CSV), "CSV");
    EXPECT_EQ(_ev(Flavor::GEOJSON), "GEOJSON");
    EXPECT_EQ(_ev(Json("UNDEFINED")), "UNDEFINED");
    EXPECT_EQ(_ev(Json(2.5)), "2.5");
    EXPECT_EQ(_ev(Json(100.0)), "100.0");
    EXPECT_EQ(_ev(Json(nullptr)), "None");

    xmlNode* slots = xmlNewChild(parent.get(), nullptr, xs("slots"), nullptr);
    // Strings pass through unchanged, even the unknown "other". Of the integers, only the positive
    // one is written as a number: 5 gives "5", while 0 and -3 both give "UNDESIRED". A slot
    // therefore never shows 0, although 0 is an ordinary value for attributes such as dataId.
    _set_channel_attr(slots, "a", Json("UNDEFINED"));
    _set_channel_attr(slots, "b", Json("UNDESIRED"));
    _set_channel_attr(slots, "c", Json("HANDLED_BY_MODE"));
    _set_channel_attr(slots, "d", Json(5));
    _set_channel_attr(slots, "e", Json(0));
    _set_channel_attr(slots, "f", Json(-3));
    _set_channel_attr(slots, "g", Json("other"));
    EXPECT_EQ(attrs(slots), (Attrs{{"a", "UNDEFINED"},
                                   {"b", "UNDESIRED"},
                                   {"c", "HANDLED_BY_MODE"},
                                   {"d", "5"},
                                   {"e", "UNDESIRED"},
                                   {"f", "UNDESIRED"},
                                   {"g", "other"}}));
}

// ---- root ---------------------------------------------------------------------

TEST(Document, RootAttributesAndChildrenOfBothKinds) {
    // The defaults set neither rendering nor legend, so the child list below ends at "space":
    // unset optional parts are left out, not written as empty elements.
    ChartDoc full = ChartDoc::defaults();
    RootPtr root = _build_tree(full);
    EXPECT_EQ(name(root.get()), "chartDoc");
    EXPECT_EQ(attrs(root.get()), (Attrs{{"name", "UserFile"}, {"schemaVersion", "1.0.0"}}));
    EXPECT_EQ(child_names(root.get()),
              (std::vector<std::string>{"coordinates", "datas", "colorPalettes", "shapePalettes", "channels",
                                        "marks", "space"}));
    const auto kids = elements(root.get());
    EXPECT_EQ(content(kids[0]), "UNDEFINED");
    // Indexes follow the child list above: datas, the two palette lists and marks. An empty list
    // still gets its container element, so a reader can count on finding it.
    for (int i : {1, 2, 3, 5}) EXPECT_TRUE(elements(kids[i]).empty()) << name(kids[i]);
    // The four channel groups are written in this order even when the document has no channels,
    // and each is then empty.
    EXPECT_EQ(child_names(kids[4]), (std::vector<std::string>{"undefinedChannels", "numericChannels",
                                                              "colorChannels", "shapeChannels"}));
    for (const xmlNode* group : elements(kids[4])) EXPECT_TRUE(elements(group).empty());

    // The reduced kind has another root name and no "datas" child, so everything after coordinates
    // moves up by one place. Only its legend is set here, which puts "legend" last.
    ChartDocAI reduced({.name = "AI doc", .coordinates = Coordinates::GEO, .legend = Legend::defaults()});
    // Assigning to root gives up the first tree. The pointers in kids lead into that tree and must
    // not be used from here on.
    root = _build_tree(reduced);
    EXPECT_EQ(name(root.get()), "chartDocAI");
    EXPECT_EQ(attrs(root.get()), (Attrs{{"name", "AI doc"}, {"schemaVersion", "1.0.0"}}));
    EXPECT_EQ(child_names(root.get()),
              (std::vector<std::string>{"coordinates", "colorPalettes", "shapePalettes", "channels", "marks",
                                        "space", "legend"}));
    EXPECT_EQ(content(elements(root.get())[0]), "GEO");

    // With both optional parts set, they follow space in a fixed order, rendering before legend.
    // Only the last three names are compared, as the rest was checked above.
    full.rendering = Rendering::defaults();
    full.legend = Legend::defaults();
    // The temporary tree lives until the end of this statement. That is enough, because
    // child_names returns strings and not pointers to nodes.
    const auto names = child_names(_build_tree(full).get());
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"space", "rendering", "legend"}));
}

TEST(Document, DataSetsInListOrder) {
    // One list mixes both kinds, and the ids run 2, 1, 3. The expected output keeps that sequence,
    // so the writer may neither group the entries by kind nor sort them by id.
    ChartDoc doc(
        {.datas = {make<TransformedData>({.id = 2, .name = "t1"}), make<RawData>({.id = 1, .name = "r"}),
                   make<TransformedData>({.id = 3, .name = "t2"})}});
    // The tree is held in a variable because elements() returns bare node pointers that are used
    // in the statements below.
    RootPtr root = _build_tree(doc);
    const xmlNode* datas = elements(root.get())[1];
    EXPECT_EQ(child_names(datas),
              (std::vector<std::string>{"transformedData", "rawData", "transformedData"}));
    EXPECT_EQ(attrs(elements(datas)[2]), (Attrs{{"id", "3"}, {"name", "t2"}}));
}

TEST(Document, TextFormsDeclarationAndPrettyPrinting) {
    // The name combines UTF-8 text with the quote, angle bracket and ampersand characters, and the
    // label adds an ampersand one level deeper, to show that escaping also reaches nested
    // elements.
    ChartDoc doc(
        {.name = "Größe \"<&>\"",
         .channels = ChannelGroup({.numeric_channels = {make<NumericChannel>({.id = 1, .label = "a & b"})}}),
         .marks = {make<PointMark>({.id = 1, .name = "p"})}});
    const std::string pretty = to_xml_string(doc);
    // Passing false turns off the indentation. The declaration and the line break after it stay in
    // both forms.
    const std::string compact = to_xml_string(doc, false);
    EXPECT_TRUE(pretty.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chartDoc ")) << pretty;
    EXPECT_TRUE(compact.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chartDoc ")) << compact;
    // Non-ASCII stays UTF-8; markup characters are escaped.
    EXPECT_NE(pretty.find("name=\"Größe &quot;&lt;&amp;&gt;&quot;\""), std::string::npos) << pretty;
    EXPECT_NE(pretty.find("label=\"a &amp; b\""), std::string::npos);
    // Each level is indented by two spaces, and an element that holds text stays on one line. Line
    // breaks put inside it would become part of its content.
    EXPECT_NE(pretty.find("\n  <coordinates>UNDEFINED</coordinates>\n"), std::string::npos);
    EXPECT_EQ(compact.find("\n  <"), std::string::npos);
    // The same document apart from the added line breaks and indentation.
    EXPECT_EQ(std::regex_replace(pretty, std::regex(">\\s+<"), "><"),
              std::regex_replace(compact, std::regex(">\\s+<"), "><"));
    // Reading the text back shows that the escapes resolve to the original name, which a search
    // for escaped fragments alone cannot show.
    auto parsed = parse(pretty);
    // Guards the root lookup below, which needs a document that was parsed.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(attrs(xmlDocGetRootElement(parsed.get()))[0].second, "Größe \"<&>\"");
}

TEST(Document, TextsXmlCannotCarryFailNamingTheField) {
    // Generic because it is called with both ChartDoc and ChartDocAI. Only a fragment of the
    // message is required, so the words around it may change. An exception of another type is not
    // caught here and fails the whole test.
    auto expect_failure = [](const auto& doc, const std::string& fragment) {
        try {
            (void)to_xml_string(doc);
            // Reached only when to_xml_string returns normally. It records the failure without
            // throwing, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << fragment;
        } catch (const vexo::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
        }
    };
    ChartDoc doc = ChartDoc::defaults();
    // XML 1.0 has no way to carry U+0007, not even as a character reference, so escaping cannot
    // help and the text must be refused. The message is expected to name the attribute, the
    // element and its id.
    doc.channels.numeric_channels.push_back(make<NumericChannel>({.id = 4, .label = "bell\x07"}));
    expect_failure(doc,
                   "attribute 'label' of <numericChannel id=\"4\">: the text holds the character U+0007");

    // Only the second colour holds a control character, U+001B. A <color> element has no id, so
    // the message names the palette around it instead. The hex escape ends before "[" because that
    // is no hex digit.
    ChartDocAI palette_doc(
        {.color_palettes = {make<ColorPalette>({.id = 3, .colors = {"#fff", "\x1b[0m"}})}});
    expect_failure(palette_doc, "the text of <color> in <colorPalette id=\"3\">");

    // The byte 0xC3 opens a two-byte UTF-8 sequence, and the text ends before the second byte. The
    // length 4 counts the three letters and that lone byte.
    ChartDoc bad_utf8({.name = std::string("caf\xc3", 4)});
    expect_failure(bad_utf8, "attribute 'name' of <chartDoc>: the text is not valid UTF-8");

    ChartDoc surrogate({.name = "\xed\xa0\x80"});  // an encoded surrogate is no character
    expect_failure(surrogate, "is not valid UTF-8");

    auto mark = make<BarMark>({.id = 9, .name = "b"});
    // The tag serves as the element name, and a name may not contain blanks. It is changed on the
    // object itself before the mark goes into a document, and the error identifies the mark by its
    // id.
    mark->_tag = "not a name";
    expect_failure(ChartDoc({.marks = {mark}}), "mark 9: its tag 'not a name'");

    // Tab, line feed, carriage return and characters above the BMP are fine.
    ChartDoc fine({.name = "a\tb\nc\r\xf0\x9f\x99\x82"});
    // Tab, line feed and carriage return are the only characters below U+0020 that XML 1.0 allows.
    // The last four bytes encode a single character above U+FFFF.
    EXPECT_NO_THROW((void)to_xml_string(fine));
}

// ---- data sets --------------------------------------------------------------------

TEST(RawDataElement, FileAttributesOnlyWhenTheyDifferFromTheDefaults) {
    struct Case {
        const char* what;
        FileDescription file;
        Attrs expected;
    };
    // Format and location appear in each case; the other attributes are written only when they say
    // something beyond the default. A true header is left out, while false and unknown both become
    // "false", so the XML does not tell those two apart. Empty or missing separators, zero skipped
    // lines and an empty root key leave no attribute. Cases that give no format rely on CSV being
    // the default.
    const Case cases[] = {
        {"plain CSV with header",
         FileDescription({.format = FileFormat::CSV, .location = "data/a.csv"}),
         {{"format", "CSV"}, {"location", "data/a.csv"}}},
        {"no header",
         FileDescription({.location = "a.csv", .header = false}),
         {{"format", "CSV"}, {"location", "a.csv"}, {"header", "false"}}},
        {"header unknown",
         FileDescription({.location = "a.csv", .header = std::nullopt}),
         {{"format", "CSV"}, {"location", "a.csv"}, {"header", "false"}}},
        {"tab separated",
         FileDescription({.format = FileFormat::TSV, .location = "a.tsv", .field_separator = "\t"}),
         {{"format", "TSV"}, {"location", "a.tsv"}, {"fieldSeparator", "\t"}}},
        {"empty and missing separators",
         FileDescription({.location = "a", .field_separator = "", .record_separator = std::nullopt}),
         {{"format", "CSV"}, {"location", "a"}}},
        {"comma blank and CR LF",
         FileDescription(
             {.location = "a", .field_separator = ", ", .record_separator = "\r\n", .skip_lines = 3}),
         {{"format", "CSV"},
          {"location", "a"},
          {"fieldSeparator", ", "},
          {"recordSeparator", "\r\n"},
          {"skipLines", "3"}}},
        {"no lines skipped",
         FileDescription({.location = "a", .skip_lines = 0, .root_key = ""}),
         {{"format", "CSV"}, {"location", "a"}}},
        {"GeoJSON",
         FileDescription({.format = FileFormat::JSON,
                          .location = "r.json",
                          .root_key = "features",
                          .flavor = Flavor::GEOJSON}),
         {{"format", "JSON"}, {"location", "r.json"}, {"rootKey", "features"}, {"flavor", "GEOJSON"}}},
    };
    for (const auto& c : cases) {
        auto parent = scratch_parent();
        _serialize_raw_data(parent.get(), RawData({.id = 7, .name = "src", .file = c.file}));
        // at(0) throws when nothing was written, which fails the test instead of reading past the
        // end of the list.
        const xmlNode* raw = elements(parent.get()).at(0);
        EXPECT_EQ(attrs(raw), (Attrs{{"id", "7"}, {"name", "src"}})) << c.what;
        EXPECT_EQ(child_names(raw), (std::vector<std::string>{"fields", "file"})) << c.what;
        // The data set has no fields, yet its fields element is expected, empty and ahead of file.
        EXPECT_TRUE(elements(elements(raw)[0]).empty()) << c.what;
        EXPECT_EQ(attrs(elements(raw)[1]), c.expected) << c.what;
    }

    auto parent = scratch_parent();
    // A row count of 0 counts as not given and is left out, while 1000 is written. Both data sets
    // go under the same parent, so each call must append and not replace.
    _serialize_raw_data(parent.get(), RawData({.id = 1, .name = "n", .rows = 0}));
    _serialize_raw_data(parent.get(), RawData({.id = 2, .name = "n", .rows = 1000}));
    EXPECT_EQ(attr_names(elements(parent.get())[0]), (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(attrs(elements(parent.get())[1]), (Attrs{{"id", "2"}, {"name", "n"}, {"rows", "1000"}}));
}

TEST(FieldsElement, AttributesAndNumberForms) {
    auto parent = scratch_parent();
    // An empty unit is dropped, but an empty name is kept as an empty attribute. Bounds follow
    // _format_number, so Number(3.0) gives "3". A bound of 0 is written, and only a bound that was
    // never set is left out, as the first and last fields show.
    _serialize_fields(
        parent.get(),
        {make<Field>({.id = 1, .name = "plain", .unit = ""}),
         make<Field>({.id = 2,
                      .name = "",
                      .unit = "m/s",
                      .data_type = DataType::BOOLEAN,
                      .field_min = Number(3.0),
                      .field_max = Number(std::int64_t{-180})}),
         make<Field>({.id = 12, .name = "f", .field_min = Number(0.25), .field_max = Number(0.00001)}),
         make<Field>({.id = 4, .name = "z", .field_min = Number(std::int64_t{0})})});
    const xmlNode* fields = elements(parent.get()).at(0);
    EXPECT_EQ(name(fields), "fields");
    const auto items = elements(fields);
    // The four items are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(attrs(items[0]), (Attrs{{"id", "1"}, {"name", "plain"}, {"dataType", "FLOAT"}}));
    EXPECT_EQ(attrs(items[1]), (Attrs{{"id", "2"},
                                      {"name", ""},
                                      {"unit", "m/s"},
                                      {"dataType", "BOOLEAN"},
                                      {"fieldMin", "3"},
                                      {"fieldMax", "-180"}}));
    EXPECT_EQ(attrs(items[2]), (Attrs{{"id", "12"},
                                      {"name", "f"},
                                      {"dataType", "FLOAT"},
                                      {"fieldMin", "0.25"},
                                      {"fieldMax", "1e-05"}}));
    EXPECT_EQ(attrs(items[3]), (Attrs{{"id", "4"}, {"name", "z"}, {"dataType", "FLOAT"}, {"fieldMin", "0"}}));

    // A NaN bound is written as 0 after the warning.
    auto nan_parent = scratch_parent();
    // The warning must appear exactly once for the field. fieldMax is the last attribute of the
    // element, which is why back() finds it below.
    expect_nan_warning([&] {
        _serialize_fields(nan_parent.get(), {make<Field>({.id = 1, .field_max = Number(std::nan(""))})});
    });
    EXPECT_EQ(attrs(elements(elements(nan_parent.get())[0])[0]).back(),
              (std::pair<std::string, std::string>{"fieldMax", "0"}));
}

TEST(TransformedDataElement, ChildrenInOrder) {
    auto parent = scratch_parent();
    // Rows of 0 are omitted here just as for raw data. Unlike there, the origin, the transform and
    // the parameter are child elements and not attributes.
    _serialize_transformed_data(parent.get(),
                                TransformedData({.id = 5,
                                                 .name = "pts",
                                                 .rows = 0,
                                                 .fields = {make<Field>({.id = 1, .name = "x"})},
                                                 .original_data_id = 2,
                                                 .transform = TransformType::EXTRACT_POINTS,
                                                 .parameter = "a&amp;b<c"}));
    // Only id, name and rows are set, to show what the child elements hold when there is nothing
    // to say.
    _serialize_transformed_data(parent.get(), TransformedData({.id = 6, .name = "u", .rows = 1000}));
    const auto items = elements(parent.get());
    EXPECT_EQ(attrs(items[0]), (Attrs{{"id", "5"}, {"name", "pts"}}));
    EXPECT_EQ(child_names(items[0]),
              (std::vector<std::string>{"fields", "originalDataId", "transform", "parameter"}));
    EXPECT_EQ(elements(elements(items[0])[0]).size(), 1u);
    EXPECT_EQ(content(elements(items[0])[1]), "2");
    EXPECT_EQ(content(elements(items[0])[2]), "EXTRACT_POINTS");
    // Text is stored as it is: "&amp;" is no entity reference to resolve.
    EXPECT_EQ(content(elements(items[0])[3]), "a&amp;b<c");

    EXPECT_EQ(attrs(items[1]), (Attrs{{"id", "6"}, {"name", "u"}, {"rows", "1000"}}));
    // The child elements are still there without values: index 2 is the transform, which falls
    // back to the text "UNDEFINED".
    EXPECT_EQ(content(elements(items[1])[2]), "UNDEFINED");
    EXPECT_FALSE(has_text_node(elements(items[1])[3]));  // no parameter: no text
}

// ---- palettes ---------------------------------------------------------------------

TEST(PaletteElements, AttributesAndChildren) {
    auto parent = scratch_parent();
    // Everything but the id is unset, and each such attribute is expected as "UNDEFINED" instead
    // of being left out.
    _serialize_color_palette(parent.get(), ColorPalette({.id = 3}));
    _serialize_color_palette(parent.get(), ColorPalette({.id = 4,
                                                         .name = ColorPaletteName::VIRIDIS_STD,
                                                         .type = ColorPaletteCategory::SEQUENTIAL,
                                                         .size = 256,
                                                         .flipped = true,
                                                         .colors = {"#FF0000", "00ff00"}}));
    // Together with the two palettes above, this covers the three states of flipped: unset gives
    // "UNDEFINED", true "TRUE" and false "FALSE". The id 4 occurs twice, and both palettes are
    // written.
    _serialize_color_palette(parent.get(), ColorPalette({.id = 4, .flipped = false}));
    const auto items = elements(parent.get());
    EXPECT_EQ(attrs(items[0]), (Attrs{{"id", "3"},
                                      {"name", "UNDEFINED"},
                                      {"type", "UNDEFINED"},
                                      {"size", "UNDEFINED"},
                                      {"flipped", "UNDEFINED"}}));
    EXPECT_TRUE(elements(items[0]).empty());
    EXPECT_EQ(attrs(items[1]), (Attrs{{"id", "4"},
                                      {"name", "VIRIDIS_STD"},
                                      {"type", "SEQUENTIAL"},
                                      {"size", "256"},
                                      {"flipped", "TRUE"}}));
    EXPECT_EQ(child_names(items[1]), (std::vector<std::string>{"color", "color"}));
    // Colours are copied as given: the second one has no leading "#" and gets none, and letter
    // case is kept.
    EXPECT_EQ(content(elements(items[1])[0]), "#FF0000");
    EXPECT_EQ(content(elements(items[1])[1]), "00ff00");
    EXPECT_EQ(attrs(items[2])[4].second, "FALSE");

    _serialize_shape_palette(parent.get(), ShapePalette({.id = 1}));
    _serialize_shape_palette(parent.get(), ShapePalette({.id = 2, .shapes = {Shape::POINT, Shape::CUSTOM}}));
    // The child list is fetched again because items was filled before the shape palettes were
    // added. Three colour palettes come first, so the shape palettes sit at indexes 3 and 4.
    const auto all = elements(parent.get());
    // A shape palette carries only its id as an attribute; its shapes are child elements, and with
    // none given the element is empty.
    EXPECT_EQ(attrs(all[3]), (Attrs{{"id", "1"}}));
    EXPECT_TRUE(elements(all[3]).empty());
    EXPECT_EQ(child_names(all[4]), (std::vector<std::string>{"shape", "shape"}));
    EXPECT_EQ(content(elements(all[4])[0]), "POINT");
    EXPECT_EQ(content(elements(all[4])[1]), "CUSTOM");
}

// ---- channels ---------------------------------------------------------------------

TEST(ChannelElements, DefaultNumericChannelAttributeList) {
    auto parent = scratch_parent();
    _serialize_channels(parent.get(), ChannelGroup({.numeric_channels = {make<NumericChannel>({.id = 1})}}));
    // Index 1 because the undefined channels group comes first, even though only numeric channels
    // were given.
    const xmlNode* numeric = elements(parent.get()).at(1);
    EXPECT_EQ(name(numeric), "numericChannels");
    EXPECT_EQ(child_names(numeric), (std::vector<std::string>{"numericChannel"}));
    // Unset values are spelled out as "UNDEFINED" with one exception: categories is missing from
    // the list and appears only when it was set.
    EXPECT_EQ(attrs(elements(numeric)[0]), (Attrs{{"id", "1"},
                                                  {"label", "UNDEFINED"},
                                                  {"dataId", "UNDEFINED"},
                                                  {"fieldId", "UNDEFINED"},
                                                  {"boundMin", "UNDEFINED"},
                                                  {"boundMax", "UNDEFINED"},
                                                  {"scaleType", "UNDEFINED"},
                                                  {"discrete", "UNDEFINED"},
                                                  {"ordering", "UNDEFINED"}}));
}

TEST(ChannelElements, GroupsValuesAndPaletteIds) {
    // The first numeric channel sets ids and a bound to zero, and the second sets categories to 0
    // and discrete to false. All of these must come out as values: a writer that treated zero or
    // false as unset would lose them.
    ChannelGroup group({.undefined_channels = {make<Channel>({.id = 9, .label = "u \"q\" é"})},
                        .numeric_channels = {make<NumericChannel>({.id = 1,
                                                                   .dataId = 0,
                                                                   .fieldId = 0,
                                                                   .boundMin = 0.0,
                                                                   .boundMax = 100.0,
                                                                   .scaleType = ScaleType::LINEAR,
                                                                   .categories = 12,
                                                                   .discrete = true,
                                                                   .ordering = Ordering::NATURAL}),
                                             make<NumericChannel>({.id = 1,
                                                                   .boundMin = 0.00001,
                                                                   .boundMax = std::int64_t{7},
                                                                   .categories = 0,
                                                                   .discrete = false})},
                        .color_channels = {make<ColorChannel>({.id = 3}),
                                           make<ColorChannel>({.id = 4, .colorPaletteId = 2})},
                        .shape_channels = {make<ShapeChannel>({.id = 5, .discrete = true})}});
    auto parent = scratch_parent();
    _serialize_channels(parent.get(), group);
    const auto groups = elements(parent.get());
    EXPECT_EQ(child_names(parent.get()), (std::vector<std::string>{"undefinedChannels", "numericChannels",
                                                                   "colorChannels", "shapeChannels"}));
    // Channels of the first group use the plain element name "channel", without the kind that the
    // other groups put in front.
    EXPECT_EQ(name(elements(groups[0])[0]), "channel");
    EXPECT_EQ(attrs(elements(groups[0])[0])[1].second, "u \"q\" é");

    const auto numeric = elements(groups[1]);
    ASSERT_EQ(numeric.size(), 2u);  // the same id twice: both written, in order
    // Channel bounds keep their fraction, so 100.0 gives "100.0", whereas the bounds of a data
    // field would give "100". Discrete is written as "1" or "0", not as the TRUE and FALSE used
    // for palettes and marks.
    EXPECT_EQ(attrs(numeric[0]), (Attrs{{"id", "1"},
                                        {"label", "UNDEFINED"},
                                        {"dataId", "0"},
                                        {"fieldId", "0"},
                                        {"boundMin", "0.0"},
                                        {"boundMax", "100.0"},
                                        {"scaleType", "LINEAR"},
                                        {"categories", "12"},
                                        {"discrete", "1"},
                                        {"ordering", "NATURAL"}}));
    const Attrs second = attrs(numeric[1]);
    // Positions follow the attribute order checked above: 4 and 5 are the bounds, 7 is categories
    // and 8 is discrete.
    EXPECT_EQ(second[4].second, "1e-05");
    EXPECT_EQ(second[5].second, "7");  // an integer bound stays an integer
    EXPECT_EQ(second[7], (std::pair<std::string, std::string>{"categories", "0"}));
    EXPECT_EQ(second[8], (std::pair<std::string, std::string>{"discrete", "0"}));

    const auto color = elements(groups[2]);
    // A colour channel has the numeric channel's attributes with the palette id added at the end.
    // That attribute is written even when no palette was chosen, as "UNDEFINED". Categories is
    // absent because it was not set.
    EXPECT_EQ(attr_names(color[0]),
              (std::vector<std::string>{"id", "label", "dataId", "fieldId", "boundMin", "boundMax",
                                        "scaleType", "discrete", "ordering", "colorPaletteId"}));
    EXPECT_EQ(attrs(color[0]).back().second, "UNDEFINED");
    EXPECT_EQ(attrs(color[1]).back().second, "2");
    const auto shape = elements(groups[3]);
    EXPECT_EQ(name(shape[0]), "shapeChannel");
    // Shape channels follow the same pattern, with their own palette attribute in last place.
    EXPECT_EQ(attrs(shape[0]).back(), (std::pair<std::string, std::string>{"shapePaletteId", "UNDEFINED"}));
}

// ---- marks ------------------------------------------------------------------------

TEST(MarkElements, EveryKindWithItsAttributeOrder) {
    // These seven attributes open every mark element; each case below lists only what its kind
    // adds after them.
    const std::vector<std::string> base = {"id", "name", "x", "y", "z", "color", "time"};
    // The mark is held through a pointer to the base type, so _serialize_mark receives a Mark
    // reference and has to find out the actual kind by itself.
    struct Case {
        std::shared_ptr<Mark> mark;
        const char* element;
        std::vector<std::string> further;
    };
    // Spelling and order are both part of the expected output, including the mix of forms such as
    // use_arrows next to useCones. An element name does not always follow the class name:
    // BoxViolin gives "box" and VectorField gives "vector". An empty list means the kind adds
    // nothing to the shared attributes, as for the plain Mark at the end.
    const std::vector<Case> cases = {
        {make<PointMark>({.id = 1, .name = "m"}), "point", {"shape", "size", "pointSize", "pointOpacity"}},
        {make<Node>({.id = 1, .name = "m"}),
         "node",
         {"shape", "size", "sources", "targets", "nodeProperties", "pointSize", "pointOpacity", "is3D"}},
        {make<LineMark>({.id = 1, .name = "m"}), "line", {"size", "upper_y", "lower_y", "smooth"}},
        {make<UniGridMark>({.id = 1, .name = "m"}),
         "unigrid",
         {"resolution", "interpolation", "radius", "influence"}},
        {make<Contour>({.id = 1, .name = "m"}),
         "contour",
         {"resolution", "interpolation", "radius", "influence", "fill", "delta"}},
        {make<Surface>({.id = 1, .name = "m"}),
         "surface",
         {"resolution", "interpolation", "radius", "influence"}},
        {make<Voxel>({.id = 1, .name = "m"}),
         "voxel",
         {"volumetric", "showMPR", "windowWidth", "windowLevel"}},
        {make<BarMark>({.id = 1, .name = "m"}), "bar", {}},
        {make<Histogram>({.id = 1, .name = "m"}), "histogram", {"bins"}},
        {make<MeshCellMark>({.id = 1, .name = "m"}), "meshcell", {"cells"}},
        {make<BoxViolin>({.id = 1, .name = "m"}), "box", {"violin", "horizontal"}},
        {make<Sector>({.id = 1, .name = "m"}), "sector", {"donut"}},
        {make<Text>({.id = 1, .name = "m"}), "text", {}},
        {make<Choropleth>({.id = 1, .name = "m"}), "choropleth", {"geometry"}},
        {make<Candle>({.id = 1, .name = "m"}), "candle", {"high", "low"}},
        {make<Flow>({.id = 1, .name = "m"}), "flow", {"source", "target"}},
        {make<Parallel>({.id = 1, .name = "m"}), "parallel", {"dim4", "dim5", "dim6"}},
        {make<Partition>({.id = 1, .name = "m"}), "partition", {"parent"}},
        {make<VectorField>({.id = 1, .name = "m"}),
         "vector",
         {"u", "v", "w", "scale", "use_arrows", "use_streamlines", "useCones", "animateFlow",
          "animationSpeed", "streamlineDensity", "tubeDiameter"}},
        {make<Mark>({.id = 1, .name = "m"}), "mark", {}},
    };
    // Only names are compared here, so each mark needs no more than an id and a name. This also
    // shows that unset settings still produce their attributes. The values are covered by the next
    // test.
    for (const auto& c : cases) {
        auto parent = scratch_parent();
        _serialize_mark(parent.get(), *c.mark);
        const xmlNode* el = elements(parent.get()).at(0);
        EXPECT_EQ(name(el), c.element);
        std::vector<std::string> expected = base;
        expected.insert(expected.end(), c.further.begin(), c.further.end());
        EXPECT_EQ(attr_names(el), expected) << c.element;
    }
}

TEST(MarkElements, SlotAndSettingTexts) {
    auto parent = scratch_parent();
    // The six calls append to one parent, so marks[0] to marks[5] below follow the order of these
    // lines.
    _serialize_mark(parent.get(), BarMark({.id = 3, .name = "Sales", .x = 5, .y = ChannelState::UNDESIRED}));
    _serialize_mark(parent.get(), VectorField({.id = 1, .name = "v"}));
    _serialize_mark(parent.get(), Contour({.id = 2,
                                           .name = "c",
                                           .x = 0,
                                           .y = -2,
                                           .color = ChannelState::HANDLED_BY_MODE,
                                           .resolution = 40,
                                           .interpolation = InterpolationType::GAUSSIAN,
                                           .fill = ContourFillMode::FILLED,
                                           .delta = 0.5}));
    _serialize_mark(parent.get(), PointMark({.id = 4, .name = "p", .pointSize = 0.333, .pointOpacity = 1.0}));
    _serialize_mark(parent.get(), Histogram({.id = 5, .name = "h", .bins = std::int64_t{20}}));
    _serialize_mark(parent.get(), BoxViolin({.id = 6, .name = "b", .violin = true, .horizontal = false}));
    const auto marks = elements(parent.get());

    // A slot holds either a channel number or a state: 5 is written as digits, a state as its
    // name, and a slot left unset as "UNDEFINED".
    EXPECT_EQ(attrs(marks[0]), (Attrs{{"id", "3"},
                                      {"name", "Sales"},
                                      {"x", "5"},
                                      {"y", "UNDESIRED"},
                                      {"z", "UNDEFINED"},
                                      {"color", "UNDEFINED"},
                                      {"time", "UNDEFINED"}}));
    // With only an id and a name given, use_arrows and use_streamlines still show real values,
    // "TRUE" and "FALSE", because they have defaults. The other settings of this kind are unset.
    EXPECT_EQ(attrs(marks[1]), (Attrs{{"id", "1"},
                                      {"name", "v"},
                                      {"x", "UNDEFINED"},
                                      {"y", "UNDEFINED"},
                                      {"z", "UNDEFINED"},
                                      {"color", "UNDEFINED"},
                                      {"time", "UNDEFINED"},
                                      {"u", "UNDEFINED"},
                                      {"v", "UNDEFINED"},
                                      {"w", "UNDEFINED"},
                                      {"scale", "UNDEFINED"},
                                      {"use_arrows", "TRUE"},
                                      {"use_streamlines", "FALSE"},
                                      {"useCones", "UNDEFINED"},
                                      {"animateFlow", "UNDEFINED"},
                                      {"animationSpeed", "UNDEFINED"},
                                      {"streamlineDensity", "UNDEFINED"},
                                      {"tubeDiameter", "UNDEFINED"}}));
    // Mark slots follow the rule of _set_channel_attr: x = 0 and y = -2 both end up as
    // "UNDESIRED". Resolution and delta are settings, not slots, and keep their numbers.
    EXPECT_EQ(attrs(marks[2]), (Attrs{{"id", "2"},
                                      {"name", "c"},
                                      {"x", "UNDESIRED"},
                                      {"y", "UNDESIRED"},
                                      {"z", "UNDEFINED"},
                                      {"color", "HANDLED_BY_MODE"},
                                      {"time", "UNDEFINED"},
                                      {"resolution", "40"},
                                      {"interpolation", "GAUSSIAN"},
                                      {"radius", "UNDEFINED"},
                                      {"influence", "UNDEFINED"},
                                      {"fill", "FILLED"},
                                      {"delta", "0.5"}}));
    const Attrs point = attrs(marks[3]);
    // The parentheses matter: they build a vector from the range of the last two attributes, while
    // braces would make a vector holding the two iterators. The opacity of 1.0 keeps its fraction,
    // as in _set_attr.
    EXPECT_EQ(std::vector(point.end() - 2, point.end()),
              (Attrs{{"pointSize", "0.333"}, {"pointOpacity", "1.0"}}));
    // The bin count is the last attribute of the element, and as an integer it has no fraction.
    EXPECT_EQ(attrs(marks[4]).back().second, "20");
    const Attrs box = attrs(marks[5]);
    EXPECT_EQ(std::vector(box.end() - 2, box.end()), (Attrs{{"violin", "TRUE"}, {"horizontal", "FALSE"}}));
}

// ---- space, rendering, legend ------------------------------------------------------

TEST(SpaceAndRendering, AttributesInOrder) {
    auto parent = scratch_parent();
    // The calls fix the indexes used below: 0 to 2 are the spaces, 3 and 4 the renderings.
    _serialize_space(parent.get(), Space::defaults());
    _serialize_space(parent.get(), Space({.xSpatialScaling = 1.0,
                                          .ySpatialScaling = 2.0,
                                          .zSpatialScaling = 0.5,
                                          .sizeSpatialScaling = 1.0,
                                          .clippingPlanes = ClippingPlanes::defaults()}));
    _serialize_space(parent.get(),
                     Space({.clippingPlanes = ClippingPlanes({.mode = "camera", .cameraDepth = 0.5})}));
    _serialize_rendering(parent.get(), Rendering({.graphicalQuality = 3}));
    _serialize_rendering(parent.get(), Rendering({.opacityDensity = 0.00001, .scatteringAnisotropy = -0.3}));
    const auto items = elements(parent.get());

    // Unset scalings are still written, as "UNDEFINED", but clipping planes that are not set leave
    // no child element at all.
    EXPECT_EQ(attrs(items[0]), (Attrs{{"xSpatialScaling", "UNDEFINED"},
                                      {"ySpatialScaling", "UNDEFINED"},
                                      {"zSpatialScaling", "UNDEFINED"},
                                      {"sizeSpatialScaling", "UNDEFINED"}}));
    EXPECT_TRUE(elements(items[0]).empty());
    EXPECT_EQ(attrs(items[1]), (Attrs{{"xSpatialScaling", "1.0"},
                                      {"ySpatialScaling", "2.0"},
                                      {"zSpatialScaling", "0.5"},
                                      {"sizeSpatialScaling", "1.0"}}));
    EXPECT_EQ(child_names(items[1]), (std::vector<std::string>{"clippingPlanes"}));
    // Default clipping planes are not the same as none: the element appears, with the mode "axis"
    // and every position undefined.
    EXPECT_EQ(attrs(elements(items[1])[0]), (Attrs{{"mode", "axis"},
                                                   {"xPlane", "UNDEFINED"},
                                                   {"yPlane", "UNDEFINED"},
                                                   {"zPlane", "UNDEFINED"},
                                                   {"cameraDepth", "UNDEFINED"}}));
    // In this case only the mode and the camera depth are given, and the three plane attributes
    // stay in the list as "UNDEFINED".
    EXPECT_EQ(attrs(elements(items[2])[0]), (Attrs{{"mode", "camera"},
                                                   {"xPlane", "UNDEFINED"},
                                                   {"yPlane", "UNDEFINED"},
                                                   {"zPlane", "UNDEFINED"},
                                                   {"cameraDepth", "0.5"}}));
    EXPECT_EQ(attrs(items[3]), (Attrs{{"opacityDensity", "UNDEFINED"},
                                      {"scatteringBlending", "UNDEFINED"},
                                      {"scatteringAnisotropy", "UNDEFINED"},
                                      {"graphicalQuality", "3"}}));
    // Small values take the exponent form here as well, and a negative value passes through
    // unchanged.
    EXPECT_EQ(attrs(items[4]), (Attrs{{"opacityDensity", "1e-05"},
                                      {"scatteringBlending", "UNDEFINED"},
                                      {"scatteringAnisotropy", "-0.3"},
                                      {"graphicalQuality", "UNDEFINED"}}));
}

TEST(LegendElement, ContainersItemsAndForms) {
    auto parent = scratch_parent();
    // The list is set but empty, which is a different state from a list that was never set. Both
    // are expected to give the same XML, with no container element.
    _serialize_legend(parent.get(), Legend({.reference_lines = std::vector<ReferenceLine>{}}));
    _serialize_legend(parent.get(),
                      Legend({.relative_lines = std::vector<RelativeLine>{RelativeLine(
                                  {.x0 = 0.0, .y0 = 0.5, .x1 = 1.0, .y1 = 0.25, .label = "mid"})}}));
    // Sets all four lists but leaves relative_lines empty, so that a missing container in the
    // middle of the order can be checked. The three annotations differ in z and showarrow, to
    // cover set and unset values.
    _serialize_legend(
        parent.get(),
        Legend(
            {.title = "T",
             .description = "D",
             .reference_lines = std::vector<ReferenceLine>{ReferenceLine({.axis = ReferenceLineAxis::X,
                                                                          .value = 2.0,
                                                                          .label = "",
                                                                          .style = ReferenceLineStyle::SOLID,
                                                                          .color = "#ff0000"})},
             .reference_shapes = std::vector<ReferenceShape>{ReferenceShape(
                 {.x0 = -1.0, .y0 = 0.0, .x1 = 3.5, .y1 = 1e20, .label = "zone", .color = "#00f"})},
             .relative_lines = std::vector<RelativeLine>{},
             .annotations = std::vector<TextAnnotation>{
                 TextAnnotation({.text = "a", .x = 1.0, .y = 2.0}),
                 TextAnnotation({.text = "b", .x = 1.5, .y = -2.0, .z = 0.0, .showarrow = true}),
                 TextAnnotation({.text = "c", .x = 0.0, .y = 0.0, .showarrow = false})}}));
    const auto legends = elements(parent.get());

    // A legend without texts still carries title and description, as empty strings and not as
    // "UNDEFINED".
    EXPECT_EQ(attrs(legends[0]), (Attrs{{"title", ""}, {"description", ""}}));
    EXPECT_TRUE(elements(legends[0]).empty());
    EXPECT_EQ(child_names(legends[1]), (std::vector<std::string>{"relativeLines"}));
    // Positions take the _format_number form, so 0.0 gives "0" and 1.0 gives "1". The style and
    // colour were not given: the style shows its default "DASHED" and the colour is an empty
    // attribute.
    EXPECT_EQ(attrs(elements(elements(legends[1])[0])[0]), (Attrs{{"x0", "0"},
                                                                  {"y0", "0.5"},
                                                                  {"x1", "1"},
                                                                  {"y1", "0.25"},
                                                                  {"label", "mid"},
                                                                  {"style", "DASHED"},
                                                                  {"color", ""}}));

    const xmlNode* full = legends[2];
    EXPECT_EQ(attrs(full), (Attrs{{"title", "T"}, {"description", "D"}}));
    // There is no "relativeLines" between the shapes and the annotations, because that list is
    // empty.
    EXPECT_EQ(child_names(full),
              (std::vector<std::string>{"referenceLines", "referenceShapes", "annotations"}));
    const auto containers = elements(full);
    EXPECT_EQ(
        attrs(elements(containers[0])[0]),
        (Attrs{{"axis", "X"}, {"value", "2"}, {"label", ""}, {"style", "SOLID"}, {"color", "#ff0000"}}));
    // Type and opacity were not given and come from the defaults. The corner at 1e20 is written
    // with all its digits, as _format_number does for whole values.
    EXPECT_EQ(attrs(elements(containers[1])[0]), (Attrs{{"type", "RECT"},
                                                        {"x0", "-1"},
                                                        {"y0", "0"},
                                                        {"x1", "3.5"},
                                                        {"y1", "100000000000000000000"},
                                                        {"label", "zone"},
                                                        {"color", "#00f"},
                                                        {"opacity", "0.2"}}));
    const auto notes = elements(containers[2]);
    EXPECT_EQ(child_names(containers[2]),
              (std::vector<std::string>{"textAnnotation", "textAnnotation", "textAnnotation"}));
    // z is left out when unset, but the 0.0 of the second note is written as "0". showarrow is in
    // lower case, unlike the flags of marks, and an unset value reads the same as false.
    EXPECT_EQ(attrs(notes[0]), (Attrs{{"text", "a"}, {"x", "1"}, {"y", "2"}, {"showarrow", "false"}}));
    EXPECT_EQ(attrs(notes[1]),
              (Attrs{{"text", "b"}, {"x", "1.5"}, {"y", "-2"}, {"z", "0"}, {"showarrow", "true"}}));
    EXPECT_EQ(attrs(notes[2]).back().second, "false");

    // NaN positions are written as 0 after the warning.
    auto nan_parent = scratch_parent();
    expect_nan_warning([&] {
        _serialize_legend(
            nan_parent.get(),
            Legend({.reference_lines = std::vector<ReferenceLine>{ReferenceLine({.value = std::nan("")})}}));
    });
    // The nested calls step from the scratch node to the legend, then to its referenceLines
    // container and the line in it. Index 1 of the attributes is the value, after the axis.
    EXPECT_EQ(attrs(elements(elements(elements(nan_parent.get())[0])[0])[0])[1].second, "0");
}

// ---- files -------------------------------------------------------------------------

class SaveToFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart, and the test name
        // separates the tests within one program.
        dir_ = std::filesystem::temp_directory_path() /
               ("vexo_xml_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything an earlier run left under the same name. A folder that does not exist is
        // no error here, so the first run needs no special case.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    // Runs after a failed ASSERT too, so the folder does not stay behind when a test ends early.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Binary mode hands over the bytes unchanged. A file that cannot be opened gives an empty
    // string and no error, so results should be compared with a text that is not empty.
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Returns bare file names in the order of directory_iterator, which is unspecified. The tests
    // compare it only where one file is expected; with more files the result would need sorting
    // first.
    std::vector<std::string> listing() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            out.push_back(entry.path().filename());
        return out;
    }

    std::filesystem::path dir_;
};

TEST_F(SaveToFile, WritesTheFormattedTextAndReplacesWholeFiles) {
    // The old content is 100000 bytes, much longer than the new document, so any remainder of it
    // would show up in the comparison below.
    const auto path = dir_ / "specifications.xml";
    { std::ofstream(path) << std::string(100000, 'x'); }
    ::chmod(path.c_str(), 0640);
    ChartDoc doc({.name = "Ünïcode", .marks = {make<PointMark>({.id = 1, .name = "p"})}});
    save_to_file(doc, path);
    const std::string bytes = slurp(path);
    // Byte for byte the same as the indented text, since to_xml_string is called without its
    // second argument.
    EXPECT_EQ(bytes, to_xml_string(doc));
    EXPECT_NE(bytes.find("Ünïcode"), std::string::npos);
    EXPECT_FALSE(bytes.starts_with("\xef\xbb\xbf"));
    struct stat st {};
    // The mask leaves only the permission bits. The mode 0640 was set on the old file, and
    // replacing the content must not change it to the usual mode of a new file.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing but the target may remain in the folder, so a helper file used while saving would
    // have to be gone by now.
    EXPECT_EQ(listing(), std::vector<std::string>{"specifications.xml"});

    const ChartDocAI reduced = ChartDocAI::defaults();
    // Saves the other document kind, this time to a path where no file existed before.
    save_to_file(reduced, dir_ / "ai.xml");
    EXPECT_EQ(slurp(dir_ / "ai.xml"), to_xml_string(reduced));
}

TEST_F(SaveToFile, FailuresLeaveTheFolderAsItWas) {
    ChartDoc doc = ChartDoc::defaults();
    // Two levels of folders are missing. Saving must report that and not create them, which the
    // check on "no" confirms.
    const auto missing = dir_ / "no" / "such" / "specifications.xml";
    EXPECT_THROW(save_to_file(doc, missing), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));

    const auto path = dir_ / "keep.xml";
    { std::ofstream(path) << "old"; }
    // U+0001 cannot appear in XML, so the save fails because of the text and not because of the
    // file system. The old content must survive, meaning the target may not be emptied or replaced
    // before the text is known to be valid.
    ChartDoc bad({.name = "nul\x01"});
    EXPECT_THROW(save_to_file(bad, path), vexo::ValueError);
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(listing(), std::vector<std::string>{"keep.xml"});

    // The document itself is valid here, so the error can only come from the target.
    EXPECT_THROW(save_to_file(doc, dir_), std::filesystem::filesystem_error);  // a folder is no file
    EXPECT_EQ(listing(), std::vector<std::string>{"keep.xml"});
}

TEST_F(SaveToFile, WriteAndCloseWritesWholeTextsOrGivesTheCause) {
    const std::string text(1 << 20, 'x');  // more than one write of a pipe takes
    const auto path = dir_ / "whole.txt";
    // O_EXCL makes the call fail if the file already exists, so the content read back can only
    // come from this write.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    // The result is 0 on success and an errno value otherwise. The descriptor passes to
    // write_and_close, and the test must not close it again.
    EXPECT_EQ(write_and_close(fd, text), 0);
    EXPECT_EQ(slurp(path), text);
    // Asking for the flags of a closed descriptor gives -1. The stream inside slurp may have
    // reused the number in between, but it was closed again when slurp returned.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed

    // A full disk is named as such, not as an input/output error.
    const int full = ::open("/dev/full", O_WRONLY);
    // /dev/full is a Linux device that refuses each write with ENOSPC. Where it does not exist,
    // the test ends here.
    ASSERT_GE(full, 0);
    // The descriptor is closed on failure as well, as the last check shows, and the reported value
    // must still be the cause of the failed write and not the outcome of the close.
    const int error = write_and_close(full, "abc");
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(std::error_code(error, std::generic_category()).message(), "No space left on device");
    EXPECT_EQ(::fcntl(full, F_GETFD), -1);
}

}  // namespace
