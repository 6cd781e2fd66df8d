// The settings table of docs/workspace.md is the marks' own widget descriptors:
// every control that a mark of an example offers, with its range or
// choices and its starting value, as the host's panel and vexo-render's
// seeding read them. On a mismatch the test prints the table to paste.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;

const fs::path kRoot = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path();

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
        for (std::size_t i = 0; i < names.size() && (names.size() <= 2 * kShown || i < kShown); ++i) {
            out += (out.empty() ? "" : ", ") + names[i];
        }
        if (names.size() > 2 * kShown) out += ", … (" + std::to_string(names.size()) + " choices)";
        return out;
    }
    if (item.value("type", "") == "checkbox" || item.value("type", "") == "switch" ||
        (item.contains("default") && item["default"].is_boolean())) {
        return "true, false";
    }
    return "";
}

// The controls of a descriptor list in the panel's order, nested groups
// included: "key" with "default", and "keys" with "defaults".
void collect(const Json& item, std::vector<Control>& out) {
    if (item.is_object()) {
        if (item.contains("key") && item["key"].is_string() && item.contains("default")) {
            out.push_back({item["key"].get<std::string>(), item.value("type", ""), values_of(item),
                           text_of(item["default"]), text_of(item.value("label", Json("")))});
        }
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
    std::sort(examples.begin(), examples.end());
    for (const fs::path& example : examples) {
        vexo::builder::VizLoader loader;
        const auto parsed =
            vexo::builder::parse_and_load_frames(loader, (example / "specifications.xml").string());
        EXPECT_TRUE(parsed.ok) << example << ": " << parsed.message;
        if (!parsed.ok || !loader.current_frame()) continue;
        for (const auto& frame : *loader.current_frame()) {
            if (!frame || !frame->mark) continue;
            const std::string kind = frame->mark->kind().name;
            const auto& table = vexo::builder::mark_table();
            const auto row =
                std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.kind == kind; });
            if (row == table.end()) continue;
            const auto& module = row->load();
            vexo::State state;
            Json descriptors;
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
                    control.values += " (in " + example.filename().string() + ")";
                    control.start += " (in " + example.filename().string() + ")";
                }
            }
            const std::string element = frame->mark->_tag;
            if (!by_element.contains(element)) element_order.push_back(element);
            examples_of[element].insert(example.filename().string());
            auto& known = by_element[element];
            for (const Control& control : controls) {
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
    const std::string begin = "<!-- settings: begin -->\n";
    const std::string end = "<!-- settings: end -->";
    const auto from = text.find(begin);
    const auto to = text.find(end);
    ASSERT_NE(from, std::string::npos) << "docs/workspace.md has no settings table";
    ASSERT_NE(to, std::string::npos);
    const std::string table = settings_table();
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), table)
        << "the settings table of docs/workspace.md differs from the descriptors; the table is:\n"
        << table;
}

}  // namespace
