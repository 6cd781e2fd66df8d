/*
 * Checks the text-only path helpers: splitting a bar-separated list, joining a base with an entry,
 * and taking a parent or a stem. Each test walks a table of literal inputs and the exact strings
 * expected from them, and streams the input into the failure message so that a failing row names
 * itself. The expectations are about spelling alone, so no case depends on which files exist.
 */
#include "vexo/core/paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LexicalPaths, EntriesSplitAtEveryBar) {
    using Entries = std::vector<std::string>;
    // Text that is not empty gives one entry more than it has bars: "a|b||c|" has four bars and
    // five entries, two of them empty. Empty text gives no entry at all, and spaces are kept.
    const std::pair<const char*, Entries> cases[] = {
        {"a.csv|b.csv", {"a.csv", "b.csv"}},
        {"a|b||c|", {"a", "b", "", "c", ""}},
        {"a.csv|", {"a.csv", ""}},
        {"|| b.csv", {"", "", " b.csv"}},
        {"a.csv", {"a.csv"}},
        {"single", {"single"}},
        {"|", {"", ""}},
        {"", {}},
    };
    for (const auto& [text, entries] : cases) EXPECT_EQ(vexo::split_entries(text), entries) << text;
}

TEST(LexicalPaths, JoinsDropDotsAndEmptyComponentsAndKeepDotDot) {
    struct Case {
        const char *base, *entry, *joined;
    };
    // An entry that starts with a slash replaces the base instead of being appended to it, and an
    // empty entry leaves just the tidied base. When nothing remains on either side the result is
    // ".", not an empty string.
    const Case cases[] = {
        {"/data/in", "t10.csv", "/data/in/t10.csv"},
        {"/data/in", "sub/t3.csv", "/data/in/sub/t3.csv"},
        {"/data/in", "sub/./t3.csv", "/data/in/sub/t3.csv"},
        {"/data/in", "./t.csv", "/data/in/t.csv"},
        {"/data/in", "../up/t.csv", "/data/in/../up/t.csv"},  // ".." is not folded
        {"/data/in", "a/./../t.csv", "/data/in/a/../t.csv"},
        {"/data/in", "/other/x.csv", "/other/x.csv"},
        {"/data/in", "//other//x.csv", "/other/x.csv"},
        {"/data/in", "", "/data/in"},
        {"/data/./in//", "", "/data/in"},
        {"/data/in", " b.csv", "/data/in/ b.csv"},
        {"", "b.csv", "b.csv"},
        {".", "b.csv", "b.csv"},
        {".", ".", "."},
        {"", "", "."},
        {"/", "", "/"},
        {"/", "a", "/a"},
        // A path of slashes only keeps them as written, as std::filesystem does.
        {"//", "a", "//a"},
        {"/data", "//", "//"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vexo::join_lexically(c.base, c.entry), c.joined) << c.base << " + " << c.entry;
    }
}

TEST(LexicalPaths, ParentsAndStems) {
    // A trailing slash adds no component of its own, so "/data/in/" has the parent "/data". A bare
    // name has the parent ".".
    const std::pair<const char*, const char*> parents[] = {
        {"/data/in/a.csv", "/data/in"}, {"/data/in/", "/data"}, {"a.csv", "."}, {"/a.csv", "/"},
        {"sub/./a.csv", "sub"},         {"", "."},              {"/", "/"},     {"//", "//"},
    };
    for (const auto& [path, parent] : parents) EXPECT_EQ(vexo::parent_text(path), parent) << path;

    // Only the last extension goes, and a dot that begins or ends the name starts no extension.
    const std::pair<const char*, const char*> stems[] = {
        {"day1.tar.gz", "day1.tar"}, {"sub/t3.csv", "t3"}, {"/data/in/t3.csv/", "t3"}, {"", ""},
        {".hidden", ".hidden"},      {" t.csv", " t"},     {"noext", "noext"},         {"a.", "a."},
        {"/", ""},
    };
    for (const auto& [path, stem] : stems) EXPECT_EQ(vexo::path_stem(path), stem) << path;
}

}  // namespace
