// A whole workspace, run as vexo-render WORKSPACE --out DIR runs it: the
// input's files are written into a fresh workspace folder, the workspace is
// built and its pages are written into a fresh output folder
// (vexo::builder::write_workspace_figures), and both folders go again. The
// run either writes its files or fails with a vexo error. Any other
// exception, and a journal entry that passes on the text of one (a
// library's own message where the user needs the cause and the way out),
// is a finding.
//
// Input: a list of files, each a header line "@@vexo:NAME" and its bytes
// (workspace_files.hpp gives the form and the names taken);
// fuzz/pack-workspace packs a workspace folder so (the seeds in
// corpus/workspace/ are examples packed so, and variants of them in the
// other data formats: JSON records with GeoJSON, TSV, a raw MetaImage,
// two volume marks in one document).
//
// scene.png needs an X display, and the harness has none: a workspace of
// VTK figures is built and its scene assembled, and the run then fails at
// the picture with the error that names the display. The page libraries
// are stand-ins of a few bytes (VEXO_JS_MODULES), so each run copies no
// megabytes into vendor/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <vtkObject.h>

#include "fuzz_support.hpp"
#include "workspace_files.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"

namespace fs = std::filesystem;
using vexo::Json;
using vexo::fuzz::finding;

namespace {

// What a library says in the text of its own exception, where vexo says the
// cause and the way out. Each is looked for where a reason begins (after
// ": " or "("), so that a cell's text quoted in a journal entry does not
// pass for one.
constexpr std::string_view kForeignTexts[] = {
    "[json.exception.", "basic_string::", "vector::", "map::at", "std::", "bad optional access",
    "bad_variant_access", "bad_any_cast", "bad_function_call", "stoi", "stol", "stoul", "stoll", "stod", "stof",
};

// Whether `text` holds `part` at `at`, compared a byte at a time in a
// function left without coverage feedback: the fuzzer would otherwise take
// the texts looked for from the comparisons and write them into its data.
__attribute__((no_sanitize("coverage"))) bool holds_at(std::string_view text, std::size_t at,
                                                       std::string_view part) {
    if (at > text.size() || text.size() - at < part.size()) return false;
    bool same = true;
    for (std::size_t i = 0; i < part.size(); ++i) same = same && text[at + i] == part[i];
    return same;
}

__attribute__((no_sanitize("coverage"))) bool passes_on_foreign_text(std::string_view text) {
    for (std::size_t at = 1; at < text.size(); ++at) {
        const bool reason_starts = text[at - 1] == '(' || (at >= 2 && text[at - 2] == ':' && text[at - 1] == ' ');
        if (!reason_starts) continue;
        for (const std::string_view foreign : kForeignTexts) {
            if (holds_at(text, at, foreign)) return true;
        }
    }
    return false;
}

void check_journal_text(const Json& journal) {
    for (const char* kind : {"errors", "warnings"}) {
        const auto entries = journal.find(kind);
        if (entries == journal.end() || !entries->is_array()) continue;
        for (const Json& entry : *entries) {
            const std::string text = entry.is_string() ? entry.get<std::string>() : entry.dump();
            if (passes_on_foreign_text(text)) {
                finding(fmt::format("a journal entry passes on a library's own message: {}", text));
            }
        }
    }
}

// A stand-in for each page library the pages copy into vendor/.
void make_page_libraries(const fs::path& modules) {
    for (const char* bundle : {"echarts/dist/echarts.min.js", "echarts-gl/dist/echarts-gl.min.js",
                               "deck.gl/dist.min.js", "@deck.gl/json/dist.min.js"}) {
        const fs::path file = modules / bundle;
        fs::create_directories(file.parent_path());
        vexo::fuzz::write_file(file, "/* stand-in */\n");
    }
}

std::size_t run_number = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    ::unsetenv("DISPLAY");
    const fs::path modules = vexo::fuzz::scratch_folder("workspace") / "node_modules";
    make_page_libraries(modules);
    ::setenv("VEXO_JS_MODULES", modules.c_str(), 1);
    vexo::logging::set_last_resort(nullptr);
    vtkObject::GlobalWarningDisplayOff();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<vexo::fuzz::WorkspaceFile> files = vexo::fuzz::workspace_files({reinterpret_cast<const char*>(data), size});
    const fs::path run = vexo::fuzz::scratch_folder("workspace") / ("run-" + std::to_string(run_number++));
    const fs::path workspace = run / "workspace";
    const fs::path out = run / "out";
    fs::create_directories(workspace);
    for (const vexo::fuzz::WorkspaceFile& file : files) {
        const fs::path path = workspace / file.name;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        // A name that is also a folder of another file's ("data" beside
        // "data/a.csv") stays a folder.
        if (ec || fs::is_directory(path, ec)) continue;
        vexo::fuzz::write_file(path, file.bytes);
    }
    try {
        const vexo::builder::FigureRunResult result =
            vexo::builder::write_workspace_figures(workspace, out, {.png_width = 64, .png_height = 48});
        check_journal_text(result.journal);
        for (const fs::path& written : result.written) {
            std::error_code ec;
            if (!fs::is_regular_file(written, ec)) finding("a file said to be written is not there: " + written.string());
        }
    } catch (const vexo::Error&) {
    } catch (const std::exception& e) {
        finding(fmt::format("the run threw {}: {}", typeid(e).name(), e.what()));
    }
    std::error_code ec;
    fs::remove_all(run, ec);
    return 0;
}
