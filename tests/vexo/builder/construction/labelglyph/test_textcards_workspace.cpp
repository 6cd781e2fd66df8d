// The cards example through the host layer: its cards.html, and the same
// workspace with an infinite value from another data set (the loader leaves
// the rows of its own data set's infinite values out), whose failure shows
// in the journal's errors and on the page instead of an empty page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vexo/builder/construction/labelglyph/labelglyph.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"

namespace {

namespace fs = std::filesystem;
namespace lg = vexo::builder::construction::labelglyph;

const fs::path kExample = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "cards";

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the first `from` in a text file by `to`.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = read(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::trunc) << text;
}

class CardsWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vexo-cards-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy(kExample, dir_ / "ws", fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(CardsWorkspace, CardsAreEscapedAndNumbersFormatted) {
    const auto result = vexo::builder::write_workspace_figures(dir_ / "ws", dir_ / "out");
    EXPECT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    const std::string html = read(dir_ / "out" / "cards.html");
    EXPECT_NE(html.find("<h2>&lt;East&gt;</h2>"), std::string::npos);
    EXPECT_NE(html.find("<h2>South &amp; Coast</h2>"), std::string::npos);
    // One form for every number (two decimals, as some have a fraction),
    // and no "-0.00" for a value that rounds to zero.
    for (const char* number : {"1,234,567.89", "-1,234.50", "0.12", "1,000,000,000,000,000.50", "0.00", "98,765.00"}) {
        EXPECT_NE(html.find("<div class=\"value\">" + std::string(number) + "</div>"), std::string::npos) << number;
    }
    EXPECT_NE(html.find(">2024-01-15</span>"), std::string::npos);  // the dates as chips
    EXPECT_NE(html.find("<div id=\"vexo-status\">ok</div>"), std::string::npos);
    // Titled as the legend is, the key to the colours above the cards.
    EXPECT_NE(html.find("<h1>Sales by region</h1>"), std::string::npos);
    const std::size_t key = html.find("<span class=\"legend-title\">Segment</span>");
    EXPECT_NE(key, std::string::npos);
    EXPECT_LT(key, html.find("<h2>"));
}

TEST_F(CardsWorkspace, ThePageTakesTheThemesColours) {
    const struct {
        const char* theme;
        const char* background;
    } cases[] = {{"paper", "#fef8ef"}, {"white", "#ffffff"}, {"deep_blue", "#100c2a"}};
    for (const auto& c : cases) {
        vexo::builder::FigureRunOptions options;
        options.theme = c.theme;
        const fs::path out = dir_ / (std::string("out-") + c.theme);
        const auto result = vexo::builder::write_workspace_figures(dir_ / "ws", out, options);
        EXPECT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
        std::string html = read(out / "cards.html");
        std::transform(html.begin(), html.end(), html.begin(), [](unsigned char ch) { return std::tolower(ch); });
        std::string wanted = std::string("body { background: ") + c.background + "; }";
        std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_NE(html.find(wanted), std::string::npos) << c.theme;
    }
}

TEST_F(CardsWorkspace, AFailedTextMarkShowsItsErrorNotAnEmptyPage) {
    // The revenue of the seven rows with a date, from a data set
    // of its own.
    const fs::path ws = dir_ / "ws";
    std::ofstream(ws / "data" / "revenue.csv") << "revenue\n1\n2\n3\n4\n5\n6\ninf\n";
    edit(ws / "loomwright.xml", "</loomwright>",
         "<input id=\"2\" name=\"revenue\" label=\"revenue\" format=\"CSV\" location=\"data/revenue.csv\"/>\n"
         "</loomwright>");
    edit(ws / "specifications.xml", "</datas>",
         "<rawData id=\"2\" name=\"revenue\" rows=\"7\"><fields><field id=\"1\" name=\"revenue\" "
         "dataType=\"FLOAT\"/></fields><file format=\"CSV\" location=\"data/revenue.csv\"/></rawData></datas>");
    edit(ws / "specifications.xml", "label=\"Revenue\" dataId=\"1\" fieldId=\"3\"",
         "label=\"Revenue\" dataId=\"2\" fieldId=\"1\"");

    const auto result = vexo::builder::write_workspace_figures(dir_ / "ws", dir_ / "out");
    ASSERT_EQ(result.journal["errors"].size(), 1u) << result.journal.dump(2);
    const std::string error = result.journal["errors"][0].get<std::string>();
    EXPECT_TRUE(error.starts_with(lg::CARDS_FAILED_ERROR)) << error;
    const std::string html = read(dir_ / "out" / "cards.html");
    EXPECT_NE(html.find("<li>" + error + "</li>"), std::string::npos);
    EXPECT_NE(html.find("<div id=\"vexo-status\">error: " + error + "</div>"), std::string::npos);
    EXPECT_EQ(html.find("class=\"card\""), std::string::npos);
}

}  // namespace
