/*
 * Exercises the XML reader against the serializer and against hand-written texts. One builder
 * makes a rich document in memory; the round-trip tests write it, read it back and compare the two
 * texts, then check chosen values for kind and linkage. The reader tests feed in small literal
 * specifications, good and bad, and check either the values that result or the exact line and
 * wording of the error. Where an error matters, the read sits in a try block with a failure right
 * after it, so a read that succeeds is reported too. Tests that need files work in the system's
 * temporary directory under names holding the process id, and delete them at the end.
 */
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/files.hpp"
#include "vexo/xml/reader.hpp"
#include "vexo/xml/serializer.hpp"
#include "../../support/xml_encodings.hpp"

using namespace vexo::models;
using namespace vexo::xml;
using vexo::Json;

namespace {

// T has to be named at the call, as in make<Field>({.id = 1}), because it cannot be deduced from
// T::Init. Naming it fixes the parameter type, and that is what lets callers pass a braced list
// with designated fields.
template <class T>
std::shared_ptr<T> make(typename T::Init init) {
    // The result is a shared_ptr because data sets, palettes, channels and marks are held by
    // pointer in the document. The tests rely on this when they compare a resolved link with the
    // list entry by identity.
    return std::make_shared<T>(init);
}

// A document that uses every element, every mark kind and the value forms
// that need care (integer versus double, exponent forms, flags, escapes).
ChartDoc full_document() {
    // Designated initialisers must follow the order in which the fields are declared, so a field
    // added here has to go in its declared place. Ids are what links refer to, not positions:
    // numeric channels take 1 to 3, colour channels 4 and 5, the shape channel 6 and the undefined
    // channel 10, so no channel id is used twice across the groups. Field ids do repeat between
    // data sets: field 1 is "mpg" in data set 1 and "x" in data set 2.
    ChartDoc doc(
        {.name = "Every <kind> & \"quote\" é",
         .coordinates = Coordinates::CARTESIAN,
         .datas = {make<RawData>(
                       {.id = 1,
                        .name = "cars",
                        .rows = 406,
                        .fields = {make<Field>({.id = 1,
                                                .name = "mpg",
                                                .unit = "mi/gal",
                                                .field_min = Number(9.0),
                                                .field_max = Number(46.6)}),
                                   make<Field>({.id = 2,
                                                .name = "cyl",
                                                .data_type = DataType::INTEGER,
                                                .field_min = Number(std::int64_t{3}),
                                                .field_max = Number(std::int64_t{8})}),
                                   make<Field>({.id = 3, .name = "tiny", .field_min = Number(0.00001)})},
                        .file = FileDescription({.format = FileFormat::TSV,
                                                 .location = "data/cars.tsv",
                                                 .header = false,
                                                 .field_separator = "\t",
                                                 .record_separator = "\r\n",
                                                 .skip_lines = 2})}),
                   make<TransformedData>({.id = 2,
                                          .name = "points",
                                          .fields = {make<Field>({.id = 1, .name = "x"})},
                                          .original_data_id = 1,
                                          .transform = TransformType::EXTRACT_POINTS,
                                          .parameter = "a & <b>"}),
                   make<RawData>({.id = 3,
                                  .name = "regions",
                                  .file = FileDescription({.format = FileFormat::JSON,
                                                           .location = "geo.json",
                                                           .root_key = "features",
                                                           .flavor = Flavor::GEOJSON})}),
                   make<TransformedData>({.id = 4, .name = "empty", .rows = 0})},
         .color_palettes = {make<ColorPalette>({.id = 1,
                                                .name = ColorPaletteName::CUSTOM,
                                                .type = ColorPaletteCategory::QUALITATIVE,
                                                .size = 2,
                                                .flipped = true,
                                                .colors = {"#ff0000", "00FF00"}}),
                            make<ColorPalette>(
                                {.id = 2, .name = ColorPaletteName::VIRIDIS_STD, .flipped = false}),
                            make<ColorPalette>({.id = 3})},
         .shape_palettes = {make<ShapePalette>({.id = 1, .shapes = {Shape::POINT, Shape::CUSTOM}}),
                            make<ShapePalette>({.id = 2})},
         .channels =
             ChannelGroup({.undefined_channels = {make<Channel>({.id = 10, .label = "maybe"})},
                           .numeric_channels = {make<NumericChannel>({.id = 1,
                                                                      .label = "mpg",
                                                                      .dataId = 1,
                                                                      .fieldId = 1,
                                                                      .boundMin = 0.0,
                                                                      .boundMax = 100.0,
                                                                      .scaleType = ScaleType::LOGARITHMIC,
                                                                      .categories = 0,
                                                                      .discrete = false,
                                                                      .ordering = Ordering::INCREASING}),
                                                make<NumericChannel>({.id = 2,
                                                                      .label = "cyl",
                                                                      .dataId = 1,
                                                                      .fieldId = 2,
                                                                      .boundMin = std::int64_t{3},
                                                                      .boundMax = 1e-05,
                                                                      .categories = 5,
                                                                      .discrete = true}),
                                                make<NumericChannel>({.id = 3, .dataId = 0, .fieldId = 0})},
                           .color_channels = {make<ColorChannel>(
                                                  {.id = 4, .dataId = 1, .fieldId = 2, .colorPaletteId = 1}),
                                              make<ColorChannel>({.id = 5})},
                           .shape_channels = {make<ShapeChannel>({.id = 6, .shapePaletteId = 1})}}),
         .space = Space(
             {.xSpatialScaling = 1.0,
              .ySpatialScaling = std::int64_t{2},
              .zSpatialScaling = 0.5,
              .clippingPlanes = ClippingPlanes({.mode = "camera", .xPlane = -0.3, .cameraDepth = 1e-7})}),
         .rendering = Rendering({.opacityDensity = 1.5, .scatteringAnisotropy = -0.3, .graphicalQuality = 3}),
         .legend = Legend(
             {.title = "Title",
              .description = "",
              .reference_lines = std::vector<ReferenceLine>{ReferenceLine(
                  {.axis = ReferenceLineAxis::Z, .value = 2.5, .label = "l", .color = "#888888"})},
              .reference_shapes =
                  std::vector<ReferenceShape>{ReferenceShape({.type = ReferenceShapeType::CIRCLE,
                                                              .x0 = 0.0,
                                                              .y0 = 1.0,
                                                              .x1 = 2.0,
                                                              .y1 = 3.0,
                                                              .opacity = 0.5})},
              .relative_lines = std::vector<RelativeLine>{RelativeLine({.x1 = 1.0, .y1 = 1.0})},
              .annotations = std::vector<TextAnnotation>{
                  TextAnnotation({.text = "peak\nhere", .x = 1.25, .y = 3.0, .z = 0.0, .showarrow = true}),
                  TextAnnotation({.text = "", .x = 0.0, .y = 0.0})}})});

    // The order matters to the tests, which find marks by index: the mark with id n stands at
    // index n - 1, so the histogram with id 9 is marks[8]. Insert new marks at the end, or adjust
    // those indexes and the expected size. A channel slot takes either a channel id, as in .x = 1,
    // or a ChannelState such as UNDESIRED, and both forms appear here.
    doc.marks = {
        make<PointMark>({.id = 1,
                         .name = "pts",
                         .x = 1,
                         .y = 2,
                         .color = 4,
                         .shape = 6,
                         .pointSize = 0.333,
                         .pointOpacity = 1.0}),
        make<Node>({.id = 2, .name = "net", .sources = 1, .targets = 2, .is3D = true}),
        make<LineMark>({.id = 3,
                        .name = "line",
                        .x = 1,
                        .upper_y = 2,
                        .lower_y = ChannelState::UNDESIRED,
                        .smooth = false}),
        make<UniGridMark>(
            {.id = 4, .name = "grid", .resolution = 64, .interpolation = InterpolationType::SHEPARD}),
        make<Contour>({.id = 5,
                       .name = "iso",
                       .resolution = 40,
                       .interpolation = InterpolationType::GAUSSIAN,
                       .fill = ContourFillMode::FILLED,
                       .delta = 0.5}),
        make<Surface>({.id = 6, .name = "surf", .radius = 2.0, .influence = std::int64_t{3}}),
        make<Voxel>({.id = 7, .name = "vol", .volumetric = true, .windowWidth = 400.0, .windowLevel = 40.0}),
        make<BarMark>({.id = 8, .name = "bars", .x = 1, .y = ChannelState::HANDLED_BY_MODE}),
        make<Histogram>({.id = 9, .name = "hist", .bins = std::int64_t{20}}),
        make<MeshCellMark>({.id = 10, .name = "mesh", .cells = 3}),
        make<BoxViolin>({.id = 11, .name = "box", .violin = true, .horizontal = false}),
        make<Sector>({.id = 12, .name = "pie", .donut = true}),
        make<Text>({.id = 13, .name = "card"}),
        make<Choropleth>({.id = 14, .name = "map", .geometry = 3}),
        make<Candle>({.id = 15, .name = "ohlc", .high = 1, .low = 2}),
        make<Flow>({.id = 16, .name = "sankey", .source = 1, .target = 2}),
        make<Parallel>({.id = 17, .name = "par", .dim4 = 1, .dim5 = 2, .dim6 = 3}),
        make<Partition>({.id = 18, .name = "tree", .parent = 1}),
        make<VectorField>({.id = 19,
                           .name = "flow field",
                           .u = 1,
                           .v = 2,
                           .scale = 0.25,
                           .use_streamlines = true,
                           .animationSpeed = 2.0,
                           .streamlineDensity = 3,
                           .tubeDiameter = 0.01}),
        make<Mark>({.id = 20, .name = "plain"}),
    };
    // This mark has the base class but a tag set by hand. The round trip expects it back at index
    // 20 as a plain Mark with the same tag, so a tag without a class of its own must survive
    // writing and reading.
    auto later = make<Mark>({.id = 21, .name = "later"});
    later->_tag = "not_implemented_yet";
    doc.marks.push_back(later);
    // Runs last because the marks were assigned after the ChartDoc constructor had finished;
    // linking done any earlier could not have included them.
    doc.resolve_references();
    return doc;
}

// Compares texts instead of walking two object trees, so one comparison covers whatever the
// serializer writes. A value that writer and reader both dropped would leave the texts equal,
// which is why single values are checked afterwards.
TEST(RoundTrip, WriteReadWriteGivesTheSameText) {
    const ChartDoc doc = full_document();
    const std::string first = to_xml_string(doc);
    const ChartDoc back = load_chartdoc(first);
    EXPECT_EQ(to_xml_string(back), first);
    // The second argument changes how the text is written, so both sides are given the same value
    // and like is compared with like.
    EXPECT_EQ(to_xml_string(back, false), to_xml_string(doc, false));

    // Values keep their kind, and references are resolved.
    EXPECT_EQ(back.name, doc.name);
    // An ASSERT, not an EXPECT, because the lines below index up to marks[20]. With fewer marks
    // the test must stop here instead of reading past the end. The 21 are the 20 in the list plus
    // the one pushed after it.
    ASSERT_EQ(back.marks.size(), 21u);
    EXPECT_EQ(back.marks[0]->class_name(), "PointMark");
    EXPECT_EQ(back.marks[1]->class_name(), "Node");
    EXPECT_EQ(back.marks[20]->class_name(), "Mark");
    EXPECT_EQ(back.marks[20]->_tag, "not_implemented_yet");
    // Equality by value can treat 20 and 20.0 as the same number, so the next line checks the kind
    // separately. The histogram was given an integer 20 and must not come back as a double.
    EXPECT_EQ(back.marks[8]->get("bins"), Json(20));
    EXPECT_TRUE(back.marks[8]->get("bins").is_number_integer());
    // The first numeric channel was built with boundMax 100.0 and the second with boundMin as an
    // integer 3. The text has to keep the two apart, so 100.0 must return as a double although its
    // value is whole.
    EXPECT_TRUE(back.channels.numeric_channels[0]->boundMax.number()->is_integer() == false);
    EXPECT_TRUE(back.channels.numeric_channels[1]->boundMin.is_integer());
    // Checked before use, so a missing link ends the test here. The comparison that follows is of
    // pointers: x = 1 must lead to the very object in numeric_channels[0], not to an equal copy of
    // it.
    ASSERT_TRUE(back.marks[0]->x_channel());
    EXPECT_EQ(back.marks[0]->x_channel(), back.channels.numeric_channels[0]);
    ASSERT_TRUE(back.channels.numeric_channels[0]->field());
    // Field ids are unique within a data set, not across the document. Channel 1 has dataId 1 and
    // fieldId 1, which is "mpg"; a lookup that ignored dataId could land on field 1 of data set 2,
    // named "x".
    EXPECT_EQ(back.channels.numeric_channels[0]->field()->name, "mpg");
    EXPECT_EQ(back.channels.color_channels[0]->getPalette(), back.color_palettes[0]);
    EXPECT_EQ(back.channels.shape_channels[0]->getPalette(), back.shape_palettes[0]);
    // The cast is to a reference, so a data set of the wrong class throws std::bad_cast and fails
    // the test instead of yielding a null pointer. The address taken points into back, which
    // outlives its use here.
    const auto* file = &dynamic_cast<const RawData&>(*back.datas[0]).file;
    EXPECT_EQ(file->field_separator, "\t");
    // An XML parser changes a raw carriage return and line feed: the pair becomes a single line
    // feed in text and a space in an attribute value. It comes back whole only if the writer wrote
    // it as character references.
    EXPECT_EQ(file->record_separator, "\r\n");
    EXPECT_EQ(file->header, false);
    EXPECT_EQ(dynamic_cast<const TransformedData&>(*back.datas[1]).parameter, "a & <b>");
    // The data set "empty" was built without a parameter. It must read back as absent, not as an
    // empty string.
    EXPECT_FALSE(dynamic_cast<const TransformedData&>(*back.datas[3]).parameter.has_value());
    EXPECT_EQ(back.legend->annotations->at(0).text, "peak\nhere");
}

// Follows the reduced document through the variant that the general read functions return, then
// repeats the reading through files. The functions that load a ChartDoc accept full documents
// only, and this test pins that difference down.
TEST(RoundTrip, ReducedDocumentAndFiles) {
    const ChartDoc full = full_document();
    // Takes everything but the data sets and the rendering from the full document. The coordinates
    // are POLAR here and CARTESIAN there, so the two documents differ in a value as well as in
    // what they hold.
    ChartDocAI reduced({.name = full.name,
                        .coordinates = Coordinates::POLAR,
                        .color_palettes = full.color_palettes,
                        .shape_palettes = full.shape_palettes,
                        .channels = full.channels,
                        .marks = full.marks,
                        .space = full.space,
                        .legend = full.legend});
    const std::string text = to_xml_string(reduced);
    const ChartDocument back = read_xml_string(text);
    // Must hold before std::get below, which throws when the variant holds the other type.
    ASSERT_TRUE(std::holds_alternative<ChartDocAI>(back));
    const auto& ai = std::get<ChartDocAI>(back);
    EXPECT_EQ(to_xml_string(ai), text);
    EXPECT_FALSE(ai.rendering.has_value());
    // Channel slots and palettes are linked although a reduced document has no data.
    EXPECT_EQ(ai.marks[0]->color_channel(), ai.channels.color_channels[0]);
    // Colour channel 4 has colorPaletteId 1, the id of the first palette. Its dataId of 1 has
    // nothing to lead to in this document, and that must not keep the palette from being linked.
    EXPECT_EQ(ai.channels.color_channels[0]->getPalette(), ai.color_palettes[0]);

    // The process id keeps test processes that run at the same time from writing into the same
    // directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("vexo_xml_reader_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    save_to_file(full, dir / "specifications.xml");
    EXPECT_EQ(to_xml_string(load_chartdoc_file(dir / "specifications.xml")), to_xml_string(full));
    save_to_file(reduced, dir / "ai.xml");
    EXPECT_TRUE(std::holds_alternative<ChartDocAI>(read_xml_file(dir / "ai.xml")));
    // A try block is used instead of EXPECT_THROW because the message is examined: it has to name
    // both the file and the root element that was found, so that a user sees which file is of the
    // wrong kind.
    try {
        (void)load_chartdoc_file(dir / "ai.xml");
        ADD_FAILURE() << "a reduced document is no full one";
    } catch (const XmlReadError& e) {
        EXPECT_NE(std::string(e.what()).find("ai.xml"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("<chartDocAI>"), std::string::npos) << e.what();
    }
    // A file that is not there is a different kind of failure from a file with bad content. It
    // arrives as a filesystem_error, so a handler for XmlReadError alone does not catch it.
    EXPECT_THROW((void)read_xml_file(dir / "missing.xml"), std::filesystem::filesystem_error);
    std::filesystem::remove_all(dir);
}

// The specification file is opened once below its folder: a link there
// that leads out of the folder is refused unread and named; a link that
// stays inside is read.
TEST(Reader, ASpecificationLinkedOutOfItsFolderIsNeverRead) {
    namespace fs = std::filesystem;
    // The folder that counts is ws, which holds specifications.xml. secret.xml lies one level
    // above it, and drafts/spec.xml lies inside it.
    const fs::path dir = fs::temp_directory_path() / ("vexo_xml_reader_link_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, so the test starts from a
    // known state.
    fs::remove_all(dir);
    fs::create_directories(dir / "ws" / "drafts");
    // Both link targets receive this same well-formed document. If a link out of the folder were
    // followed, the read would succeed with the name "kept" and no error, and the comparison at
    // the end of the loop would fail. A refusal therefore cannot be mistaken for a complaint about
    // the content.
    const ChartDoc doc = load_chartdoc(R"(<chartDoc name="kept"/>)");
    save_to_file(doc, dir / "secret.xml");
    save_to_file(doc, dir / "ws" / "drafts" / "spec.xml");
    const fs::path spec = dir / "ws" / "specifications.xml";
    // The first two cases reach the same outside file, once by a relative and once by an absolute
    // target, since a check on the spelling of the target could treat them differently. The
    // expected texts are complete messages, so they name the link and the folder but not the place
    // the link leads to.
    const struct {
        fs::path target;
        std::string error;  // empty: read
    } cases[] = {
        {"../secret.xml", "cannot read " + spec.string() +
                              ": it is a symbolic link that leads out of the folder " +
                              (dir / "ws").string()},
        {dir / "secret.xml", "cannot read " + spec.string() +
                                 ": it is a symbolic link that leads out of the folder " +
                                 (dir / "ws").string()},
        {"drafts/spec.xml", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        // create_symlink fails when the path already exists, so the link of the previous case has
        // to go first. Removing a symbolic link leaves its target alone, and on the first pass,
        // with nothing there, remove simply returns false.
        fs::remove(spec);
        fs::create_symlink(c.target, spec);
        // Stays empty when the read succeeds, so the one comparison after the try block serves the
        // refused cases and the accepted one alike.
        std::string error;
        try {
            EXPECT_EQ(load_chartdoc_file(spec).name, "kept");
        } catch (const vexo::FileError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
    }
    fs::remove_all(dir);
}

// Reads a document that leaves out most attributes and checks what stands in for them, together
// with the spellings accepted for flags and numbers. A changed default alters the meaning of
// existing specifications that rely on it, so it should show up here.
TEST(Reader, AbsentAttributesTakeTheFormatDefaults) {
    const ChartDoc doc = load_chartdoc(R"(<chartDoc>
  <datas><rawData id="1"><file location="a.csv"/></rawData></datas>
  <colorPalettes><colorPalette id="2" flipped="true"/><colorPalette id="3" flipped="0"/></colorPalettes>
  <channels><numericChannels><numericChannel id="1" discrete="TRUE"/><numericChannel id="2" discrete="0"/>
  </numericChannels></channels>
  <marks><point id="1" name="p" x="4"/><vector id="2" name="v"/></marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="1" zSpatialScaling="1.0" sizeSpatialScaling="2e-5">
    <clippingPlanes/>
  </space>
  <legend><referenceLines><referenceLine axis="X" value="3"/></referenceLines>
    <referenceShapes><referenceShape type="RECT" x0="0" y0="0" x1="1" y1="1"/></referenceShapes></legend>
</chartDoc>)");
    // The root element carries neither a name nor coordinates, so both values come from the
    // defaults.
    EXPECT_EQ(doc.name, "UserFile");
    EXPECT_EQ(doc.coordinates, Coordinates::UNDEFINED);
    const auto& file = dynamic_cast<const RawData&>(*doc.datas.at(0)).file;
    EXPECT_EQ(file.header, true);
    EXPECT_EQ(file.field_separator, ",");
    EXPECT_EQ(file.flavor, Flavor::DEFAULT);
    // Flags are read from words and from digits, and letter case does not matter: "true" and
    // "TRUE" give true, "0" gives false.
    EXPECT_EQ(doc.color_palettes[0]->flipped.get(), true);
    EXPECT_EQ(doc.color_palettes[1]->flipped.get(), false);
    EXPECT_EQ(doc.channels.numeric_channels[0]->discrete.get(), true);
    EXPECT_EQ(doc.channels.numeric_channels[1]->discrete.get(), false);
    // The slot x="4" names no channel in this document, whose channels have ids 1 and 2, and the
    // reading still succeeds with the id kept as a number. The slot y was left out and holds the
    // name of a state instead of an id.
    EXPECT_EQ(doc.marks[0]->get("x"), Json(4));
    EXPECT_EQ(doc.marks[0]->get("y"), Json("HANDLED_BY_MODE"));
    EXPECT_EQ(doc.marks[1]->get("use_arrows"), Json(true));
    EXPECT_EQ(doc.marks[1]->get("use_streamlines"), Json(false));
    // The written form decides the kind of number: "1" is an integer and "1.0" a double, although
    // the values are equal. The same element also shows that the word UNDEFINED and an exponent
    // form are accepted as scalings.
    EXPECT_TRUE(doc.space.ySpatialScaling.is_integer());
    EXPECT_FALSE(doc.space.zSpatialScaling.is_integer());
    // The element is present but has no attributes, so the object exists and its mode takes the
    // default.
    EXPECT_EQ(doc.space.clippingPlanes->mode, "axis");
    const auto& line = doc.legend->reference_lines->at(0);
    EXPECT_EQ(line.style, ReferenceLineStyle::DOTTED);
    EXPECT_EQ(line.color, "#888888");
    // The attribute was written as "3" and is compared as a double, whereas the style and colour
    // above it were not given at all.
    EXPECT_EQ(line.value, 3.0);
    EXPECT_EQ(doc.legend->reference_shapes->at(0).opacity, 0.2);
    // A list whose element is missing stays absent, which is not the same as being present and
    // empty.
    EXPECT_FALSE(doc.legend->relative_lines.has_value());
}

// A text that reads as a number that is not finite stays text where the
// attribute holds text; only numeric attributes refuse it (see below).
TEST(Reader, TextAttributesKeepWordsThatReadAsNumbers) {
    const ChartDoc doc = load_chartdoc(R"(<chartDoc name="nan">
  <channels><numericChannels><numericChannel id="1" label="Infinity"/></numericChannels></channels>
  <marks><point id="1" name="inf"/></marks>
</chartDoc>)");
    EXPECT_EQ(doc.name, "nan");
    EXPECT_EQ(doc.channels.numeric_channels[0]->get("label"), Json("Infinity"));
    EXPECT_EQ(doc.marks[0]->get("name"), Json("inf"));
}

// Runs a table of faulty texts through the reader and checks the line and the wording of each
// error. The line breaks inside the texts are there for a purpose: they put the faulty element on
// a line of its own choosing, so a reader that reported the start of the document or of the parent
// would be noticed.
TEST(Reader, ErrorsNameTheProblemAndItsLine) {
    const std::string space =
        R"(<space xSpatialScaling="1" ySpatialScaling="1" zSpatialScaling="1" sizeSpatialScaling="1"/>)";
    struct Case {
        std::string text;
        long line;
        std::string fragment;
    };
    std::string many_attributes;  // 20000 of them
    // Gives a0="1" up to a19999="1", all with different names, so that no duplicate attribute can
    // be the reason for the refusal. With id and name on the element the count comes to 20002, the
    // figure in the expected message.
    for (int i = 0; i < 20000; ++i) many_attributes += " a" + std::to_string(i) + "=\"1\"";
    // The elements are left unclosed. The nesting passes the limit of 256 before the parser meets
    // the closing tag that does not match, so the depth is the error to expect.
    std::string deep;  // elements opened 300 levels deep
    for (int level = 0; level < 300; ++level) deep += "<x>";
    const std::vector<Case> cases = {
        {"<chartDoc>\n<marks>\n</chartDoc>", 3, "malformed XML"},
        {"", 1, "malformed XML"},
        {"<chartDoc>\n<marks>" + deep + "</marks></chartDoc>", 2,
         "malformed XML: elements nested deeper than 256 levels"},
        {"<?xml version=\"1.0\"?>\n\n<chartSpec/>", 3, "unknown root element <chartSpec>"},
        {"<chartDoc>\n<channels><numericChannels>\n<numericChannel "
         "label=\"x\"/>\n</numericChannels></channels>"
         "</chartDoc>",
         3, "<numericChannel> lacks the required attribute 'id'"},
        {"<chartDoc>\n\n<marks><bar id=\"2\"/></marks></chartDoc>", 3,
         "<bar> lacks the required attribute 'name'"},
        {"<chartDoc>\n<space xSpatialScaling=\"1\" ySpatialScaling=\"1\" "
         "sizeSpatialScaling=\"1\"/></chartDoc>",
         2, "lacks the required attribute 'zSpatialScaling'"},
        {"<chartDoc><legend>\n<referenceLines>\n<referenceLine "
         "axis=\"X\"/></referenceLines></legend></chartDoc>",
         3, "<referenceLine> lacks the required attribute 'value'"},
        {"<chartDoc>\n<channels>\n<numericChannels><numericChannel id=\"4\" "
         "boundMin=\"abc\"/></numericChannels>"
         "</channels></chartDoc>",
         3, "<numericChannel id=\"4\"> attribute boundMin=\"abc\" is not valid"},
        {"<chartDoc>\n<marks>\n\n<point id=\"0\" name=\"p\"/></marks></chartDoc>", 4,
         "attribute id=\"0\" is not valid: Mark.id: Input should be greater than or equal to 1"},
        {"<chartDoc>\n<marks><vector id=\"1\" name=\"v\"\n streamlineDensity=\"2.5\"/></marks></chartDoc>", 3,
         "streamlineDensity=\"2.5\" is not valid"},
        // Numbers no count, bound or size can come from.
        {"<chartDoc>\n<marks>\n<histogram id=\"1\" name=\"h\" bins=\"NaN\"/></marks></chartDoc>", 3,
         "<histogram id=\"1\"> attribute bins=\"NaN\" is not valid: a number here must be finite"},
        {"<chartDoc><datas><rawData id=\"1\" name=\"d\"><fields>\n<field id=\"1\" name=\"x\" "
         "fieldMax=\"inf\"/></fields></rawData></datas></chartDoc>",
         2, "attribute fieldMax=\"inf\" is not valid: a number here must be finite"},
        {"<chartDoc>\n<marks><point id=\"1\" name=\"p\"\n pointSize=\"-Infinity\"/></marks></chartDoc>", 3,
         "pointSize=\"-Infinity\" is not valid: a number here must be finite"},
        {"<chartDoc>\n<channels><numericChannels>\n<numericChannel id=\"4\" boundMax=\"1e400\"/>"
         "</numericChannels></channels></chartDoc>",
         3, "boundMax=\"1e400\" is not valid: a number here must be finite"},
        {"<chartDoc>\n<coordinates>SPHERE</coordinates></chartDoc>", 2,
         "<coordinates> text=\"SPHERE\" is not valid"},
        // A name that is not a member names the one most likely meant, or
        // the members when they are few.
        {"<chartDoc>\n<colorPalettes>\n<colorPalette id=\"1\" name=\"VIRIDIS\"/></colorPalettes></chartDoc>", 3,
         "name=\"VIRIDIS\" is not valid: ColorPalette.name: Input should be a member of ColorPaletteName, got "
         "text \"VIRIDIS\"; did you mean VIRIDIS_STD or VIRIDIS_PLASMA?"},
        {"<chartDoc>\n<colorPalettes>\n<colorPalette id=\"1\" name=\"tableau_20\"/></colorPalettes></chartDoc>", 3,
         "got text \"tableau_20\"; did you mean TABLEAU_20?"},
        {"<chartDoc>\n<channels><numericChannels>\n<numericChannel id=\"4\" ordering=\"UP\"/>"
         "</numericChannels></channels></chartDoc>",
         3, "got text \"UP\"; its members: DECREASING, INCREASING, NATURAL, UNDEFINED"},
        // An element no mark has names the one that draws what it asks
        // for, or the one nearest in spelling, and every one there is.
        {"<chartDoc>\n<marks>\n<pie id=\"1\" name=\"p\"/></marks></chartDoc>", 3,
         "unknown mark element <pie>; a pie is drawn by <sector> (the mark elements: <point>, <node>, <line>"},
        {"<chartDoc>\n<marks>\n<Violin id=\"1\" name=\"p\"/></marks></chartDoc>", 3,
         "unknown mark element <Violin>; a violin is drawn by <box violin=\"true\">"},
        {"<chartDoc>\n<marks>\n<histgram id=\"1\" name=\"p\"/></marks></chartDoc>", 3,
         "unknown mark element <histgram>; did you mean <histogram>?"},
        {"<chartDoc>\n<marks>\n<point id=\"1\" name=\"p\" sources=\"2\"/></marks></chartDoc>", 3,
         "<point id=\"1\"> has no attribute 'sources'"},
        {"<chartDocAI>\n<datas/></chartDocAI>", 2, "<chartDocAI> holds an unknown element <datas>"},
        {"<chartDoc>\n" + space + "\n" + space + "</chartDoc>", 3, "holds the element <space> twice"},
        {"<chartDoc><channels>\n<colorChannels><numericChannel "
         "id=\"1\"/></colorChannels></channels></chartDoc>",
         2, "may hold only <colorChannel> elements"},
        {"<chartDoc><shapePalettes><shapePalette "
         "id=\"1\">\n<shape>STAR</shape></shapePalette></shapePalettes>"
         "</chartDoc>",
         2, "\"STAR\", which is not a Shape"},
        // A document type declaration is refused where it starts: nothing
        // it declares is read, nor what its literals would hide from a
        // scan that takes its first '>' for its end.
        {"<!DOCTYPE chartDoc [\n<!ENTITY secret SYSTEM \"file:///etc/hostname\">\n]>\n<chartDoc "
         "name=\"&secret;\"/>",
         1, "the document has a document type declaration (<!DOCTYPE ...>), which a specification may not have"},
        {"<!DOCTYPE chartDoc [\n<!ENTITY a \"aaaaaaaaaa\">\n<!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<chartDoc/>",
         1, "remove the declaration"},
        {"<!DOCTYPE chartDoc SYSTEM \"http://example.invalid/x.dtd\">\n<chartDoc name=\"&x;\"/>", 1,
         "document type declaration"},
        {"<?xml version=\"1.0\"?>\n<!-- a note -->\n<!DOCTYPE chartDoc SYSTEM \"x><!--\">\n<chartDoc>\n<marks>\n"
         "<point id=\"1\" name=\"-->\"" + many_attributes + "/></marks></chartDoc>",
         3, "document type declaration"},
        // Refused before libxml2, which compares each attribute with every
        // one before it, builds the element.
        {"<chartDoc>\n<marks>\n<point id=\"1\" name=\"p\"" + many_attributes + "/></marks></chartDoc>", 3,
         "the element <point> has 20002 attributes, more than the 32 any element of a specification has"},
    };
    // An XmlReadError is examined and the loop goes on. Any other exception leaves the loop and
    // fails the test, and the remaining cases are then not run.
    for (const auto& c : cases) {
        try {
            (void)read_xml_string(c.text);
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const XmlReadError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
            // Text read from a string has no file to name, so the message opens with the line.
            // When a file is read, its path comes before that.
            EXPECT_TRUE(std::string(e.what()).starts_with("line " + std::to_string(c.line) + ": "))
                << e.what();
        }
    }
}

// A specification is read in UTF-8 (with or without a byte-order mark) or
// UTF-16, and the bound on an element's attributes counts what the parser
// reads: an element of 100000 attributes costs the parser nothing in any
// encoding (libxml2 allocates nothing for it), refused by the bound in
// UTF-8 and UTF-16 and for its encoding in EBCDIC (IBM037), UTF-7 and any
// other, at line 1. A specification reads the same in UTF-8 and UTF-16.
TEST(Reader, OnlyUtf8AndUtf16AreReadAndTheAttributeBoundCountsWhatTheParserReads) {
    using xml_encodings::encode;
    const std::string body = "<chartDoc name=\"Bl\u00fcte\">\n<marks>\n<point id=\"1\" name=\"p\"" +
                             xml_encodings::many_attributes(100000) + "/></marks></chartDoc>";
    const auto declared = [](const char* encoding) {
        return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>";
    };
    const std::string bom8 = "\xEF\xBB\xBF";
    // Expected messages are put together from these parts. Most refusals read as the opening, the
    // reason and then the advice on how to save the text.
    const std::string bound = "line 3: the element <point> has 100002 attributes, more than the 32";
    const std::string refused = "line 1: the specification is not read: ";
    const std::string way_out = "; a specification is read in UTF-8 or UTF-16 only: save it as UTF-8";
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // The cut pair works out as follows: "<chartDoc/>" has 11 characters, or 22 bytes in UTF-16,
    // and the character after it takes 4. Keeping 24 bytes leaves the first half of the pair
    // alone. With the 2 bytes of the mark in front, that half begins at byte 24, the position in
    // the message.
    const Case cases[] = {
        {"UTF-8", declared("UTF-8") + body, bound},
        {"UTF-8 with its mark", bom8 + body, bound},
        {"UTF-16, little-endian with its mark", "\xFF\xFE" + encode(declared("UTF-16") + body, "UTF-16LE"), bound},
        {"UTF-16, big-endian without a mark", encode(declared("UTF-16") + body, "UTF-16BE"), bound},
        {"EBCDIC", encode(declared("IBM037") + body, "IBM037"), refused + "it is written in EBCDIC" + way_out},
        {"UTF-7 after its declaration", declared("UTF-7") + encode(body, "UTF-7"),
         refused + "it declares the encoding 'UTF-7'" + way_out},
        {"Latin-1", declared("ISO-8859-1") + "<chartDoc/>", refused + "it declares the encoding 'ISO-8859-1'" + way_out},
        {"UTF-16 declared as UTF-8", encode(declared("utf-8") + body, "UTF-16LE"),
         refused + "it declares the encoding 'utf-8' but is written in UTF-16" + way_out},
        {"UTF-8 declared as UTF-16", declared("UTF-16") + "<chartDoc/>",
         refused + "it declares the encoding 'UTF-16' but is written in UTF-8" + way_out},
        {"UTF-32", encode(declared("UTF-32") + "<chartDoc/>", "UTF-32LE"), refused + "it is written in UTF-32"},
        {"UTF-16 cut in a surrogate pair", "\xFF\xFE" + encode("<chartDoc/>\U0001F338", "UTF-16LE").substr(0, 24),
         refused + "it is written in UTF-16 but is not valid UTF-16 at byte 24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each case, ahead of the read, so the count checked below belongs to
        // this case. Zero means that the refusal was decided before libxml2 allocated anything.
        const xml_encodings::LibxmlAllocations work;
        try {
            (void)read_xml_string(c.bytes);
            ADD_FAILURE() << "read";
        } catch (const XmlReadError& e) {
            // Compares the beginning of the message only, since several expected texts stop early:
            // the bound ends at its number, and the UTF-32 case leaves out the advice.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
        }
        EXPECT_EQ(work.count(), 0u);
    }

    // A small specification in every encoding read: the same document.
    const std::string small = "<chartDoc name=\"Bl\u00fcte \U0001F338\"><marks><point id=\"1\" name=\"p\"/></marks></chartDoc>";
    // The reference is the plain UTF-8 form, with neither a mark nor a declaration. The forms
    // below must give exactly this text once read and written again.
    const std::string expected = to_xml_string(std::get<ChartDoc>(read_xml_string(small)));
    // The forms differ in what announces the encoding: a mark and a declaration, a mark alone, or
    // a declaration alone, which has to be recognised from the UTF-16 bytes themselves. The
    // declared name is accepted in small letters as well.
    const std::string readable[] = {
        bom8 + declared("UTF-8") + small,
        "\xFF\xFE" + encode(declared("UTF-16") + small, "UTF-16LE"),
        "\xFE\xFF" + encode(small, "UTF-16BE"),
        encode(declared("utf-16") + small, "UTF-16LE"),
    };
    for (const std::string& bytes : readable) {
        const xml_encodings::LibxmlAllocations work;
        const ChartDocument back = read_xml_string(bytes);
        // Ends the test on the wrong document type, before std::get would throw.
        ASSERT_TRUE(std::holds_alternative<ChartDoc>(back));
        EXPECT_EQ(std::get<ChartDoc>(back).name, "Bl\u00fcte \U0001F338");
        EXPECT_EQ(to_xml_string(std::get<ChartDoc>(back)), expected);
        EXPECT_GT(work.count(), 0u);  // parsed: the count sees the parser's work
    }
}

// A count, a size or a reference (the id of a data set, field, palette,
// channel or source data set), which cannot be negative, is refused when
// it is, with its element, its line (3 in each case) and the bound. (A
// mark's work setting out of its range is limited with a warning when the
// figure is built.)
TEST(Reader, NegativeCountsAndReferencesAreRefusedWithTheirLine) {
    // The attribute name serves twice: it labels the case in a failure and is built into the
    // expected message.
    struct Case {
        std::string text;
        std::string attribute;
    };
    const std::string channel = "<chartDoc>\n<channels><numericChannels>\n<numericChannel id=\"4\" ";
    const std::string channels_end = "/></numericChannels></channels></chartDoc>";
    // The value is -5 throughout, because the loop looks for that text. The contour case covers a
    // channel slot of a mark, which accepts names of states as well as ids and must still refuse a
    // negative id.
    const std::vector<Case> cases = {
        {"<chartDoc><datas>\n\n<rawData id=\"1\" name=\"d\" rows=\"-5\"/></datas></chartDoc>", "rows"},
        {"<chartDoc><datas><rawData id=\"1\" name=\"d\">\n\n<file format=\"CSV\" location=\"a.csv\" "
         "skipLines=\"-5\"/></rawData></datas></chartDoc>",
         "skipLines"},
        {channel + "categories=\"-5\"" + channels_end, "categories"},
        {"<chartDoc><colorPalettes>\n\n<colorPalette id=\"1\" size=\"-5\"/></colorPalettes></chartDoc>", "size"},
        {channel + "dataId=\"-5\"" + channels_end, "dataId"},
        {channel + "dataId=\"1\" fieldId=\"-5\"" + channels_end, "fieldId"},
        {"<chartDoc>\n<channels><colorChannels>\n<colorChannel id=\"4\" colorPaletteId=\"-5\"/>"
         "</colorChannels></channels></chartDoc>",
         "colorPaletteId"},
        {"<chartDoc>\n<channels><shapeChannels>\n<shapeChannel id=\"4\" shapePaletteId=\"-5\"/>"
         "</shapeChannels></channels></chartDoc>",
         "shapePaletteId"},
        {"<chartDoc>\n<marks>\n<contour id=\"1\" name=\"c\" x=\"-5\"/></marks></chartDoc>", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        try {
            (void)read_xml_string(c.text);
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const XmlReadError& e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with("line 3: ")) << what;
            // For the first case this looks for: attribute rows="-5" is not valid. The lower bound
            // is checked apart from it, and it is 0 here, unlike the 1 that a mark's own id must
            // reach.
            EXPECT_NE(what.find("attribute " + c.attribute + "=\"-5\" is not valid"), std::string::npos) << what;
            EXPECT_NE(what.find("Input should be greater than or equal to 0"), std::string::npos) << what;
        }
    }
    // Zero stays a value: no count given, an empty reference.
    EXPECT_NO_THROW((void)read_xml_string("<chartDoc><datas><rawData id=\"1\" name=\"d\" rows=\"0\"/></datas></chartDoc>"));
    EXPECT_NO_THROW((void)read_xml_string(channel + "dataId=\"0\" fieldId=\"0\"" + channels_end));
}

// Makes sure that a parser complaint reaches the caller as an XmlReadError and is not printed as
// well. The capture has to start before the read, since output written earlier would not be seen.
TEST(Reader, WhatLibxmlReportsGoesIntoTheOneError) {
    // Bytes that are no UTF-8: libxml2's complaint is the error, and
    // standard error stays empty.
    ::testing::internal::CaptureStderr();
    try {
        (void)read_xml_string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chartDoc name=\"\xFF\xFE\"/>\n");
        ADD_FAILURE() << "no error";
    } catch (const XmlReadError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("line 2: malformed XML: ")) << e.what();
        EXPECT_NE(std::string(e.what()).find("UTF-8"), std::string::npos) << e.what();
    }
    // Ends the capture as well as returning the text. It stands after the try block so that it
    // runs whether or not the expected error came.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The next read is unaffected.
    EXPECT_NO_THROW((void)read_xml_string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chartDoc/>\n"));
}

// The counterpart for files of the checks on strings: the same kind of error must also say which
// file it came from.
TEST(Reader, FileErrorsNameTheFile) {
    // The stream that writes the file lives in a block of its own, so it is flushed and closed
    // before the read. Without that, the reader could find an empty or incomplete file.
    const auto path =
        std::filesystem::temp_directory_path() / ("vexo_bad_" + std::to_string(::getpid()) + ".xml");
    { std::ofstream(path) << "<chartDoc>\n<marks>\n<bar id=\"x\" name=\"b\"/>\n</marks>\n</chartDoc>\n"; }
    try {
        (void)read_xml_file(path);
        ADD_FAILURE() << "no error";
    } catch (const XmlReadError& e) {
        // The faulty id="x" is on the third line of the file, and e.line() gives that number apart
        // from the text.
        EXPECT_EQ(e.line(), 3);
        // what() puts the path and the line in front, for showing to a user, while message() is
        // checked for the part that describes the fault.
        EXPECT_TRUE(std::string(e.what()).starts_with(path.string() + ", line 3: ")) << e.what();
        EXPECT_NE(e.message().find("attribute id=\"x\""), std::string::npos) << e.message();
    }
    std::filesystem::remove(path);
}

}  // namespace
