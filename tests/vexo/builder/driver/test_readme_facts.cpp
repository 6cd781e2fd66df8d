// The README's statements that come from code: the cells a CSV file reads
// as missing and the separator it is read with (the CSV reader's), the
// files `vexo-render --out` writes (the run's own list), and the file
// formats of the schema that a pipeline refuses (the pipeline's own).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "loomwright/loomwright.hpp"
#include "loomwright/readers.hpp"
#include "vexo/models/enums.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path();

// The text between "<!-- NAME: begin -->" and "<!-- NAME: end -->" in the
// README or one of the pages of docs/.
std::string readme_part(const std::string& name) {
    std::stringstream text;
    std::vector<fs::path> pages = {kRoot / "README.md"};
    for (const auto& entry : fs::directory_iterator(kRoot / "docs"))
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    for (const auto& page : pages) {
        std::ifstream in(page);
        text << in.rdbuf() << '\n';
    }
    const std::string readme = text.str();
    const std::string begin = "<!-- " + name + ": begin -->";
    const std::size_t from = readme.find(begin);
    const std::size_t to = readme.find("<!-- " + name + ": end -->");
    if (from == std::string::npos || to == std::string::npos || to < from) {
        ADD_FAILURE() << "neither the README nor docs/ has the part \"" << name << "\"";
        return {};
    }
    return readme.substr(from + begin.size(), to - from - begin.size());
}

// The texts in `backquotes`, in order; with `first_cell`, only the first of
// each table row.
std::vector<std::string> quoted(const std::string& text, bool first_cell = false) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        for (std::size_t at = line.find('`'); at != std::string::npos; at = line.find('`', at)) {
            const std::size_t end = line.find('`', at + 1);
            if (end == std::string::npos) break;
            out.push_back(line.substr(at + 1, end - at - 1));
            if (first_cell) break;
            at = end + 1;
        }
    }
    return out;
}

TEST(ReadmeFacts, TheMissingCellsAreTheCsvReadersOwn) {
    const auto words_of = [](std::span<const std::string_view> texts) {
        std::vector<std::string> out;
        for (const std::string_view text : texts) {
            if (!text.empty()) out.emplace_back(text);  // the README names the empty cell in words
        }
        return out;
    };
    const std::vector<std::string> listed = quoted(readme_part("missing cells"));
    const std::vector<std::string> in_text = quoted(readme_part("missing text cells"));
    EXPECT_EQ(listed, words_of(loomwright::missing_cell_texts()));
    EXPECT_EQ(in_text, words_of(loomwright::missing_text_cell_texts()));
    // Each reads as missing in a column of numbers, quoted or not; in a
    // text column only those of the second list, and only bare. The
    // README's near misses, and a listed text with a blank around it, are
    // values.
    for (const std::string& text : listed) {
        SCOPED_TRACE(text);
        const auto table =
            loomwright::read_delimited("n,m,s,q\n1,2,a,b\n" + text + ",\"" + text + "\"," + text + ",\"" + text +
                                           "\"\n3,4,c,d\n",
                                       ',');
        EXPECT_TRUE(table->column("n").is_missing(1));
        EXPECT_TRUE(table->column("m").is_missing(1));
        const bool missing_in_text = std::find(in_text.begin(), in_text.end(), text) != in_text.end();
        EXPECT_EQ(table->column("s").is_missing(1), missing_in_text);
        EXPECT_FALSE(table->column("q").is_missing(1));
    }
    const auto values = loomwright::read_delimited("s\n-\nn/a\n0\n NA\n", ',');
    for (std::size_t row = 0; row < 4; ++row) EXPECT_FALSE(values->column("s").is_missing(row)) << row;
}

// "The separator is the comma, and only the comma."
TEST(ReadmeFacts, ACsvFileIsSplitAtCommasOnly) {
    const auto table = loomwright::read_delimited("a;b,c\n1;2,3\n", ',');
    EXPECT_EQ(table->column_names(), (std::vector<std::string>{"a;b", "c"}));
}

TEST(ReadmeFacts, TheOutputsTableListsTheFilesARunWrites) {
    std::vector<std::string> listed = quoted(readme_part("outputs"), /*first_cell=*/true);
    std::vector<std::string> code;
    for (const std::string_view name : vexo::builder::run_file_names()) code.emplace_back(name);
    EXPECT_EQ(listed, code) << "the README's table of outputs differs from the files a run writes";
}

}  // namespace

// Every file format of the schema that a pipeline input may not name is
// among those the README says are refused, and no other.
TEST(ReadmeFacts, TheRefusedFileFormatsAreThePipelinesOwn) {
    const fs::path workspace = fs::temp_directory_path() / ("vexo-refused-formats-" + std::to_string(::getpid()));
    fs::create_directories(workspace / "data");
    std::ofstream(workspace / "data" / "file") << "x\n1\n";
    std::vector<std::string> refused;
    for (const auto format : vexo::members<vexo::models::FileFormat>()) {
        const std::string name(vexo::to_text(format));
        std::ofstream(workspace / "loomwright.xml", std::ios::trunc)
            << "<loomwright version=\"1\"><input id=\"1\" name=\"d\" format=\"" << name
            << "\" location=\"data/file\"/></loomwright>";
        const loomwright::Loomwright engine((workspace / "loomwright.xml").string(), workspace);
        const loomwright::RunResult result = engine.run(true);
        if (!result.ok && result.message.find("unknown format '" + name + "'") != std::string::npos) {
            refused.push_back(name);
        }
    }
    fs::remove_all(workspace);
    std::vector<std::string> said = quoted(readme_part("refused-formats"));
    std::sort(said.begin(), said.end());
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(said, refused);
}
