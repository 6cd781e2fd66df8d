// The settings table of docs/workspace.md is the marks' own widget descriptors:
// every control that a mark of an example offers, with its range or
// choices and its starting value, as the host's panel and vexo-render's
// seeding read them. On a mismatch the test prints the table to paste.
// And the settings of the schema: each is read by a construction (or the
// loader, or the pipeline) or is one of those that no construction reads,
// and a specification stating one of these gets a warning that names it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/render_warnings.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;

// Two parent_path() steps drop the last two components of the data directory, so /r/tests/data
// gives /r. A trailing slash would use up one of the steps.
const fs::path kRoot = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path();

// A cell's text: a string without its JSON quotes, a float rounded to six significant digits so
// that 0.30000000000000004 reads 0.3, and other values as their JSON dump, so an integer 5 reads
// 5.
std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_float()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", value.get<double>());
        return text;
    }
    return value.dump();
}

// One control: where the value may go and where it starts.
struct Control {
    std::string key;
    std::string kind;    // the descriptor's "type"
    std::string values;  // "min–max, step s" or the choices
    std::string start;
    std::string label;
};

std::string values_of(const Json& item) {
    if (item.contains("min") && item.contains("max")) {
        std::string out = text_of(item["min"]) + " to " + text_of(item["max"]);
        if (item.contains("step")) out += ", step " + text_of(item["step"]);
        return out;
    }
    // The four names are tried in this order and the first that holds an array is used, so a
    // descriptor with both "options" and "values" shows its options. An empty array also ends the
    // search and gives an empty cell.
    for (const char* list : {"options", "choices", "items", "values"}) {
        if (!item.contains(list) || !item[list].is_array()) continue;
        std::vector<std::string> names;
        for (const Json& option : item[list]) {
            if (option.is_object()) {
                names.push_back(
                    text_of(option.contains("value") ? option["value"] : option.value("label", Json())));
            } else {
                names.push_back(text_of(option));
            }
        }
        // A long list (the palette names) shows its first choices and its size.
        constexpr std::size_t kShown = 4;
        std::string out;
        // Up to eight choices are listed in full; from nine on the loop stops after four and the
        // line below adds the count. Nine choices thus read "a, b, c, d, … (9 choices)".
        for (std::size_t i = 0; i < names.size() && (names.size() <= 2 * kShown || i < kShown); ++i) {
            out += (out.empty() ? "" : ", ") + names[i];
        }
        if (names.size() > 2 * kShown) out += ", … (" + std::to_string(names.size()) + " choices)";
        return out;
    }
    // Reached when the descriptor has neither a range nor a list. The type names a toggle, or a
    // boolean default shows that the control is one even under another type name.
    if (item.value("type", "") == "checkbox" || item.value("type", "") == "switch" ||
        (item.contains("default") && item["default"].is_boolean())) {
        return "true, false";
    }
    return "";
}

// The controls of a descriptor list in the panel's order, nested groups
// included: "key" with "default", and "keys" with "defaults".
void collect(const Json& item, std::vector<Control>& out) {
    // Two shapes of descriptor give rows here, and the walk below then enters the children, so a
    // group's own row comes before the rows nested in it. A null list adds nothing.
    if (item.is_object()) {
        if (item.contains("key") && item["key"].is_string() && item.contains("default")) {
            out.push_back({item["key"].get<std::string>(), item.value("type", ""), values_of(item),
                           text_of(item["default"]), text_of(item.value("label", Json("")))});
        }
        // A control that sets several keys at once gives a row per key that has a start, with an
        // empty values cell. With keys ["lo", "hi"] and defaults {"lo": 0}, one row results: lo,
        // starting at 0.
        if (item.contains("keys") && item["keys"].is_array() && item.contains("defaults") &&
            item["defaults"].is_object()) {
            for (const Json& name : item["keys"]) {
                if (!name.is_string() || !item["defaults"].contains(name.get<std::string>())) continue;
                const Json& start = item["defaults"][name.get<std::string>()];
                out.push_back({name.get<std::string>(), item.value("type", ""), "", text_of(start),
                               text_of(item.value("label", Json("")))});
            }
        }
    }
    // The recursion does not depend on the names of groups: it enters array and object values
    // under whatever key they stand. Option objects are walked too, and give a row when they
    // themselves have the shape of a control.
    if (item.is_structured()) {
        for (const Json& child : item) {
            if (child.is_structured()) collect(child, out);
        }
    }
}

std::string escape_cell(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '|')
            out += "\\|";
        else
            out += c;
    }
    return out;
}

// The table: one row per mark element and key, in the order of the
// elements' first example and of the panel.
std::string settings_table() {
    std::map<std::string, std::vector<Control>> by_element;
    std::map<std::string, std::set<std::string>> examples_of;
    std::vector<std::string> element_order;
    std::vector<fs::path> examples;
    for (const auto& entry : fs::directory_iterator(kRoot / "examples")) {
        if (fs::exists(entry.path() / "specifications.xml")) examples.push_back(entry.path());
    }
    // directory_iterator lists entries in an unspecified order. Sorting fixes which example is the
    // first for an element, and with it the row order and the example named in a cell.
    std::sort(examples.begin(), examples.end());
    for (const fs::path& example : examples) {
        vexo::builder::VizLoader loader;
        const auto parsed =
            vexo::builder::parse_and_load_frames(loader, (example / "specifications.xml").string());
        // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void. A
        // specification that fails to load is recorded as a failure and the loop goes on with the
        // next example.
        EXPECT_TRUE(parsed.ok) << example << ": " << parsed.message;
        if (!parsed.ok || !loader.current_frame()) continue;
        for (const auto& frame : *loader.current_frame()) {
            if (!frame || !frame->mark) continue;
            const std::string kind = frame->mark->kind().name;
            // The kind of the loaded mark selects its row, and load() then gives the module whose
            // descriptors are read. A mark whose kind has no row is passed over and does not even
            // bring a "(none)" line.
            const auto& table = vexo::builder::mark_table();
            const auto row =
                std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.kind == kind; });
            if (row == table.end()) continue;
            const auto& module = row->load();
            vexo::State state;
            Json descriptors;
            // Descriptors made for the frame are preferred, since they can depend on its data; the
            // general ones stand in for a module without frame_widgets. With neither, descriptors
            // stays null and collect() finds no controls.
            if (module.frame_widgets)
                descriptors = module.frame_widgets(state, *frame);
            else if (module.widgets)
                descriptors = module.widgets(state);
            std::vector<Control> controls;
            collect(descriptors, controls);
            // Ranges and starts that do not depend on the data come from the
            // module's descriptors without a frame; the others name the
            // example they were read from.
            std::vector<Control> defaults;
            if (module.widgets) collect(module.widgets(vexo::State()), defaults);
            for (Control& control : controls) {
                const auto plain = std::find_if(defaults.begin(), defaults.end(),
                                                [&](const Control& c) { return c.key == control.key; });
                if (plain != defaults.end()) {
                    control = *plain;
                } else if (!control.values.empty() && control.kind == "slider") {
                    // A slider whose key the general descriptors lack: "0 to 9" becomes "0 to 9
                    // (in scatter)" when read from examples/scatter. Other kinds of control keep
                    // their text without the example's name.
                    control.values += " (in " + example.filename().string() + ")";
                    control.start += " (in " + example.filename().string() + ")";
                }
            }
            const std::string element = frame->mark->_tag;
            // This test has to come before by_element[element] below, which creates the entry:
            // after it, contains() would be true for a new element and its rows would be lost from
            // the table.
            if (!by_element.contains(element)) element_order.push_back(element);
            examples_of[element].insert(example.filename().string());
            // The entry is made even when the mark offers no controls, which is what later gives
            // the element its "(none)" row.
            auto& known = by_element[element];
            for (const Control& control : controls) {
                // The first example that offers a key sets its row. A later example can add new
                // keys to the element but does not change the ones already known.
                const bool seen = std::any_of(known.begin(), known.end(),
                                              [&](const Control& c) { return c.key == control.key; });
                if (!seen) known.push_back(control);
            }
        }
    }
    std::ostringstream out;
    out << "| element | `--set` key | control | values | starts at | panel label |\n";
    out << "| --- | --- | --- | --- | --- | --- |\n";
    for (const std::string& element : element_order) {
        if (by_element[element].empty()) {
            out << "| `" << element << "` | (none) | | | | |\n";
            continue;
        }
        for (const Control& c : by_element[element]) {
            out << "| `" << element << "` | `" << escape_cell(c.key) << "` | " << escape_cell(c.kind) << " | "
                << escape_cell(c.values) << " | " << escape_cell(c.start) << " | " << escape_cell(c.label)
                << " |\n";
        }
    }
    return out.str();
}

TEST(SettingsTable, TheReadmeListsEveryMarksSettingsFromItsDescriptors) {
    std::ifstream in(kRoot / "docs" / "workspace.md");
    std::stringstream readme;
    readme << in.rdbuf();
    const std::string text = readme.str();
    // The begin marker takes its line break with it and the end marker does not, so the text
    // between them runs from the header row to the line break of the last row, as settings_table()
    // writes it.
    const std::string begin = "<!-- settings: begin -->\n";
    const std::string end = "<!-- settings: end -->";
    const auto from = text.find(begin);
    const auto to = text.find(end);
    ASSERT_NE(from, std::string::npos) << "docs/workspace.md has no settings table";
    ASSERT_NE(to, std::string::npos);
    const std::string table = settings_table();
    // The begin marker is 25 characters long: with from at 100 and to at 1125, the cut takes 1000
    // characters from position 125. The comparison is exact, so a changed space or row order fails
    // too.
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), table)
        << "the settings table of docs/workspace.md differs from the descriptors; the table is:\n"
        << table;
}

// Every attribute of the schema, as "Type.attribute", in its order.
std::vector<std::string> schema_settings() {
    // The schema is scanned as text, line by line, not parsed as XML: a declaration is seen when
    // its tag and name stand on one line, with name as the first attribute.
    std::ifstream in(kRoot / "src" / "vexo" / "schema" / "chartdoc.xsd");
    std::string line;
    // The last type opened, to which the attributes that follow are credited. An attribute is thus
    // listed under the type that declares it, as Mark.x, and not again for a type that extends
    // Mark.
    std::string type;
    std::vector<std::string> out;
    const std::regex complex_type(R"re(<xs:complexType name="([^"]+)")re");
    // The two root elements are treated as types, so their attributes read chartDoc.name or
    // chartDocAI.name. Other elements leave the current type as it is.
    const std::regex element(R"re(<xs:element name="(chartDoc|chartDocAI)">)re");
    const std::regex attribute(R"re(<xs:attribute name="([^"]+)")re");
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_search(line, match, complex_type) || std::regex_search(line, match, element)) {
            type = match[1];
        } else if (std::regex_search(line, match, attribute)) {
            out.push_back(type + "." + match[1].str());
        }
    }
    return out;
}

// The settings that the loader, the pipeline or a construction reads (a
// description of the data, such as a field's dataType, is read by the
// loader; a MeshCellMark has no construction, and such a mark is not drawn
// and said to be).
const std::set<std::string> kRead = {
    "chartDoc.name", "chartDoc.schemaVersion", "chartDocAI.name", "chartDocAI.schemaVersion",
    "Data.id", "Data.name", "Data.rows", "Field.id", "Field.name", "Field.dataType", "Field.fieldMin",
    "Field.fieldMax", "File.format", "File.location", "ColorPalette.id", "ColorPalette.name",
    "ColorPalette.type", "ColorPalette.size", "ShapePalette.id", "Channel.id", "Channel.label", "Channel.dataId",
    "Channel.fieldId", "Channel.boundMin", "Channel.boundMax", "Channel.discrete", "ColorChannel.colorPaletteId",
    "ShapeChannel.shapePaletteId", "Mark.id", "Mark.name", "Mark.x", "Mark.y", "Mark.z", "Mark.color", "Mark.time",
    "PointMark.size", "PointMark.pointSize", "PointMark.pointOpacity", "Node.sources", "Node.targets",
    "Node.nodeProperties", "Node.is3D", "LineMark.size", "LineMark.upper_y", "LineMark.lower_y", "LineMark.smooth",
    "UniGridMark.resolution", "UniGridMark.radius", "UniGridMark.influence", "Contour.resolution",
    "Contour.influence", "Contour.fill", "Contour.delta", "Surface.resolution", "Surface.influence",
    "Voxel.volumetric", "Voxel.windowWidth", "Voxel.windowLevel", "Histogram.bins", "MeshCellMark.cells",
    "BoxViolin.violin", "BoxViolin.horizontal", "Sector.donut", "Choropleth.geometry", "Candle.high", "Candle.low",
    "Flow.source", "Flow.target", "Parallel.dim4", "Parallel.dim5", "Parallel.dim6", "Partition.parent",
    "VectorField.u", "VectorField.v", "VectorField.w", "VectorField.scale", "VectorField.use_arrows",
    "VectorField.use_streamlines", "VectorField.useCones", "VectorField.animateFlow", "VectorField.animationSpeed",
    "VectorField.streamlineDensity", "VectorField.tubeDiameter", "Space.xSpatialScaling", "Space.ySpatialScaling",
    "Space.zSpatialScaling", "Space.sizeSpatialScaling",
    // The clipping control starts from them (vexo-render), or a warning
    // says that no mark of the figure is clipped.
    "ClippingPlanes.mode", "ClippingPlanes.xPlane", "ClippingPlanes.yPlane", "ClippingPlanes.zPlane",
    "ClippingPlanes.cameraDepth", "Rendering.opacityDensity", "Rendering.scatteringBlending",
    "Rendering.scatteringAnisotropy", "Rendering.graphicalQuality", "ReferenceLine.axis", "ReferenceLine.value",
    "ReferenceLine.label", "ReferenceLine.style", "ReferenceLine.color", "ReferenceShape.type", "ReferenceShape.x0",
    "ReferenceShape.y0", "ReferenceShape.x1", "ReferenceShape.y1", "ReferenceShape.label", "ReferenceShape.color",
    "ReferenceShape.opacity", "RelativeLine.x0", "RelativeLine.y0", "RelativeLine.x1", "RelativeLine.y1",
    "RelativeLine.label", "RelativeLine.style", "RelativeLine.color", "Legend.title", "Legend.description"};

// How an example is made to state an unread setting: the edits of its
// specification (each replaces the first `from`), and the value the
// warning names.
struct Stating {
    std::string setting;  // "Type.attribute"
    std::string example;
    std::vector<std::pair<std::string, std::string>> edits;
    // Written as the warning prints it, which can differ from the specification: flipped="TRUE" is
    // named as "true".
    std::string value;
};

// One case for each unread setting, which the test below enforces. An attribute that the example
// has as UNDEFINED is replaced; otherwise the edit adds it beside a text that the example
// contains. PointMark.shape takes two edits: the first defines shape channel 9, the second makes
// the mark name it.
const std::vector<Stating> kStatings = {
    {"Channel.scaleType", "scatter", {{"scaleType=\"UNDEFINED\"", "scaleType=\"LOGARITHMIC\""}}, "LOGARITHMIC"},
    {"Channel.categories", "scatter", {{"scaleType=\"UNDEFINED\"", "scaleType=\"UNDEFINED\" categories=\"4\""}}, "4"},
    {"Channel.ordering", "scatter", {{"ordering=\"UNDEFINED\"", "ordering=\"DECREASING\""}}, "DECREASING"},
    {"Field.unit", "scatter", {{"<field id=\"1\" ", "<field id=\"1\" unit=\"cm\" "}}, "cm"},
    {"File.header", "scatter", {{"<file ", "<file header=\"false\" "}}, "false"},
    {"File.fieldSeparator", "scatter", {{"<file ", "<file fieldSeparator=\";\" "}}, ";"},
    {"File.recordSeparator", "scatter", {{"<file ", "<file recordSeparator=\"|\" "}}, "|"},
    {"File.skipLines", "scatter", {{"<file ", "<file skipLines=\"2\" "}}, "2"},
    {"File.rootKey", "scatter", {{"<file ", "<file rootKey=\"rows\" "}}, "rows"},
    {"File.flavor", "scatter", {{"<file ", "<file flavor=\"GEOJSON\" "}}, "GEOJSON"},
    {"ColorPalette.flipped", "bars-count", {{"flipped=\"UNDEFINED\"", "flipped=\"TRUE\""}}, "true"},
    {"PointMark.shape",
     "scatter",
     {{"<shapeChannels/>", "<shapeChannels><shapeChannel id=\"9\" label=\"kind\" dataId=\"1\" fieldId=\"1\"/>"
                           "</shapeChannels>"},
      {"shape=\"UNDEFINED\"", "shape=\"9\""}},
     "9"},
    {"UniGridMark.interpolation", "heatmap", {{"interpolation=\"UNDEFINED\"", "interpolation=\"GAUSSIAN\""}}, "GAUSSIAN"},
    {"Contour.interpolation", "contour-lines", {{"interpolation=\"UNDEFINED\"", "interpolation=\"SHEPARD\""}}, "SHEPARD"},
    {"Contour.radius", "contour-lines", {{"radius=\"UNDEFINED\"", "radius=\"3\""}}, "3"},
    {"Surface.interpolation", "terrain", {{"interpolation=\"UNDEFINED\"", "interpolation=\"NONE\""}}, "NONE"},
    {"Surface.radius", "terrain", {{"radius=\"UNDEFINED\"", "radius=\"2.5\""}}, "2.5"},
    {"Voxel.showMPR", "volume", {{"showMPR=\"UNDEFINED\"", "showMPR=\"TRUE\""}}, "true"},
};

std::vector<std::string> warnings_of(const fs::path& workspace) {
    vexo::builder::VizLoader loader;
    const auto parsed = vexo::builder::parse_and_load_frames(loader, (workspace / "specifications.xml").string());
    EXPECT_TRUE(parsed.ok) << workspace << ": " << parsed.message;
    return vexo::builder::render_warnings(loader);
}

// Every setting of the schema is read, or is an unread one; each unread
// one, stated in an example, gets its warning, and the example as it is
// gets none of these.
TEST(SchemaSettings, EachUnreadSettingIsWarnedOfByName) {
    std::set<std::string> unread;
    for (const auto& setting : vexo::builder::unread_settings()) {
        unread.insert(std::string(setting.type) + "." + std::string(setting.attribute));
    }
    const std::vector<std::string> schema = schema_settings();
    // A schema that could not be read would give an empty list, and the loop below would then pass
    // without checking anything. The bound turns that into a failure.
    ASSERT_GT(schema.size(), 100u);
    for (const std::string& setting : schema) {
        // NE on two booleans is an exclusive or: it fails when a setting is in both lists and when
        // it is in neither. A new schema attribute therefore has to be put into one of them.
        EXPECT_NE(kRead.contains(setting), unread.contains(setting))
            << setting << (kRead.contains(setting) ? " is listed as read and as unread"
                                                   : " is neither read nor warned of as unread");
    }
    std::set<std::string> stated;
    for (const Stating& s : kStatings) stated.insert(s.setting);
    // Set equality works both ways: an unread setting without a case fails, and so does a case for
    // a setting that is no longer listed as unread.
    EXPECT_EQ(stated, unread) << "each unread setting is stated by one case below";

    const fs::path scratch = fs::temp_directory_path() / ("vexo-unread-" + std::to_string(::getpid()));
    for (const Stating& s : kStatings) {
        SCOPED_TRACE(s.setting);
        const fs::path workspace = scratch / s.setting;
        // fs::copy with just the recursive option reports an error on a file that already exists,
        // so leftovers are removed first. The copy creates the workspace directory itself and
        // needs its parent to exist.
        fs::remove_all(workspace);
        fs::create_directories(workspace.parent_path());
        fs::copy(kRoot / "examples" / s.example, workspace, fs::copy_options::recursive);
        const std::string attribute = s.setting.substr(s.setting.find('.') + 1);
        const std::string named = attribute + "=\"" + s.value + "\" has no effect: ";
        // The untouched copy must not give this warning, which shows that the one found later
        // comes from the edit.
        for (const std::string& warning : warnings_of(workspace)) EXPECT_EQ(warning.find(named), std::string::npos);

        std::ifstream in(workspace / "specifications.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string spec = text.str();
        for (const auto& [from, to] : s.edits) {
            const auto at = spec.find(from);
            // If the example no longer holds the text, the setting would not be stated at all;
            // stopping here names the text that was looked for.
            ASSERT_NE(at, std::string::npos) << from;
            spec.replace(at, from.size(), to);
        }
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before warnings_of() reads it again.
        std::ofstream(workspace / "specifications.xml", std::ios::trunc) << spec;
        const auto& entry = *std::find_if(vexo::builder::unread_settings().begin(),
                                          vexo::builder::unread_settings().end(), [&](const auto& u) {
                                              return std::string(u.type) + "." + std::string(u.attribute) == s.setting;
                                          });
        EXPECT_THAT(warnings_of(workspace), ::testing::Contains(::testing::HasSubstr(named + std::string(entry.effect))));
    }
    fs::remove_all(scratch);
}

}  // namespace
