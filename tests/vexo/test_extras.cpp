/*
 * Checks how a failed library load becomes a message that tells the user what to install. The path
 * starts at load_library, load_module or throw_load_error, which report the failure as an import
 * error; optional_dep runs a callable and hands such an error to friendly, which extracts the
 * missing name and picks an install hint from an ordered table of keys. Results and unrelated
 * exceptions must pass through the guard unchanged. The last tests load real libraries, so they
 * need a system that provides libc.so.6 and the built core module.
 */
#include "vexo/_extras.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

using vexo::detail::distribution_hint;
using vexo::detail::extras_hint;
using vexo::detail::friendly;

// Builds the full text, with its line breaks and alignment, so a change in the wording or spacing
// of the real message fails the tests that compare against it.
std::string expected_message(const std::string& missing, const std::string& hint) {
    return "\n[quorin] Missing optional dependency: " + missing + "\n        Install it with:  " + hint +
           "\n";
}

TEST(Extras, HintRowsAndTheirOrder) {
    const auto& rows = vexo::detail::hints();
    // An assertion rather than an expectation, because the loop below indexes keys by the row
    // count and would run past its six entries if the table grew.
    ASSERT_EQ(rows.size(), 6U);
    const char* keys[] = {"libvtk", "libvtk9.1", "libpng16", "libpng16-16", "deck.gl", "chromium"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, keys[i]);
        // The first four rows, the library names, carry extras_hint; the last two carry
        // distribution_hint. The order matters because the first matching row decides.
        EXPECT_EQ(rows[i].second, i < 4 ? extras_hint() : distribution_hint()) << i;
    }
    EXPECT_NE(extras_hint(), distribution_hint());
}

TEST(Extras, FriendlyMessageNamesTheMissingLibraryAndItsHint) {
    // Each row gives an error text, the name that must be extracted and the hint expected. One
    // leading "No module named " is dropped, then quotes of either kind are stripped from both
    // ends only: '"'chromium"' becomes chromium, while it's keeps its inner quote. Keys match
    // anywhere and by exact case, so "Chromium" misses the chromium row and falls back to
    // extras_hint. A text holding both libvtk and deck.gl takes the hint of libvtk, the earlier
    // row.
    const struct {
        const char* name;
        std::string text;
        std::string missing;
        const std::string& hint;
    } cases[] = {
        {"apostrophes", "No module named 'libvtkRenderingCore-9.1.so.1'", "libvtkRenderingCore-9.1.so.1",
         extras_hint()},
        {"double quotes", "No module named \"libpng16.so.16\"", "libpng16.so.16", extras_hint()},
        {"both kinds of quote", "No module named '\"'chromium\"'", "chromium", distribution_hint()},
        {"quotes inside stay", "No module named 'it's'", "it's", extras_hint()},
        {"not the prefix form", "cannot import name 'render' from 'libvexo_voxel.so'",
         "cannot import name 'render' from 'libvexo_voxel.so", extras_hint()},
        {"prefix only at the start", "error: No module named 'x'", "error: No module named 'x",
         extras_hint()},
        {"prefix removed once", "No module named No module named 'x'", "No module named 'x", extras_hint()},
        {"empty text", "", "", extras_hint()},
        {"deck.gl layers", "No module named 'deck.gl'", "deck.gl", distribution_hint()},
        {"headless browser", "No module named 'chromium'", "chromium", distribution_hint()},
        {"first matching row wins", "No module named 'libvtkIOImage' (wanted by deck.gl)",
         "libvtkIOImage' (wanted by deck.gl)", extras_hint()},
        {"key anywhere in the text", "libvexo_voxel.so: needs libpng16.so.16",
         "libvexo_voxel.so: needs libpng16.so.16", extras_hint()},
        {"unknown library", "No module named 'libfoo.so.2'", "libfoo.so.2", extras_hint()},
        {"keys are case-sensitive", "No module named 'Chromium'", "Chromium", extras_hint()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vexo::ImportError replacement = friendly(vexo::ImportError(c.text));
        EXPECT_EQ(replacement.what(), expected_message(c.missing, c.hint));
    }
}

TEST(Extras, GuardPassesResultsAndEffectsThrough) {
    int effect = 0;
    const int result = vexo::optional_dep([&] {
        effect = 5;
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(effect, 5);
    // A callable that returns nothing must go through the guard as well.
    vexo::optional_dep([&] { ++effect; });
    EXPECT_EQ(effect, 6);
}

TEST(Extras, GuardReplacesImportErrorsOnly) {
    // Runs the guard once with the plain import error and once with ModuleNotFoundError; both must
    // be replaced.
    for (bool not_found : {false, true}) {
        try {
            vexo::optional_dep([&] {
                if (not_found) throw vexo::ModuleNotFoundError("No module named 'chromium'");
                throw vexo::ImportError("No module named 'libvtk9.1'");
            });
            FAIL() << "no error";
        } catch (const vexo::ImportError& e) {
            // typeid on the caught reference gives the dynamic type, so this shows that the
            // replacement is exactly ImportError even when ModuleNotFoundError was thrown.
            EXPECT_EQ(typeid(e), typeid(vexo::ImportError));
            EXPECT_EQ(e.what(), not_found ? expected_message("chromium", distribution_hint())
                                          : expected_message("libvtk9.1", extras_hint()));
        }
    }
    try {
        vexo::optional_dep([] { throw vexo::ValueError("bad value"); });
        FAIL() << "no error";
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "bad value");
    }
    // Exceptions from the standard library also leave the guard with their own type.
    EXPECT_THROW(vexo::optional_dep([] { throw std::out_of_range("x"); }), std::out_of_range);
}

// The loader's text decides the error type. "cannot open shared object file" means that the
// library is absent, and the part before the first colon becomes the missing name; an undefined
// symbol means that it was found but could not be used, so the text is kept whole.
TEST(Extras, LoaderFailureTexts) {
    try {
        vexo::detail::throw_load_error(
            "libvtkIOImage-9.1.so.1: cannot open shared object file: No such file or directory");
    } catch (const vexo::ModuleNotFoundError& e) {
        EXPECT_STREQ(e.what(), "No module named 'libvtkIOImage-9.1.so.1'");
    }
    try {
        vexo::detail::throw_load_error("libvexo_voxel.so: undefined symbol: _ZN4vexo3fooEv");
    } catch (const vexo::ImportError& e) {
        // Catching by reference would also accept a derived type, so the exact type is compared.
        EXPECT_EQ(typeid(e), typeid(vexo::ImportError));
        EXPECT_STREQ(e.what(), "libvexo_voxel.so: undefined symbol: _ZN4vexo3fooEv");
    }
}

TEST(Extras, LoadsLibrariesAndTheirSymbols) {
    const vexo::SharedLibrary libc = vexo::load_library("libc.so.6");
    ASSERT_TRUE(libc);
    EXPECT_EQ(libc.name(), "libc.so.6");
    // The template argument is the function's signature; the symbol is called through the
    // resulting pointer, so it must match the real strlen.
    auto* length = libc.function<std::size_t(const char*)>("strlen");
    EXPECT_EQ(length("vexo"), 4U);
    try {
        (void)libc.symbol("vexo_no_such_symbol");
        FAIL() << "no error";
    } catch (const vexo::ImportError& e) {
        EXPECT_STREQ(e.what(), "cannot import name 'vexo_no_such_symbol' from 'libc.so.6'");
    }

    // load_module takes the short name. The leading slash in the expected ending shows that name()
    // holds a path with a folder, not just the file name.
    const vexo::SharedLibrary core = vexo::load_module("core");
    ASSERT_TRUE(core);
    // By the file of its SONAME, as a runtime package ships it.
    EXPECT_TRUE(core.name().ends_with("/libvexo_core.so." VEXO_MODULE_SOVERSION)) << core.name();
}

TEST(Extras, MissingLibrariesBecomeFriendlyErrorsUnderTheGuard) {
    // Without the guard the caller gets ModuleNotFoundError itself; the friendly text appears only
    // under optional_dep.
    EXPECT_THROW(vexo::load_library("libvexo_test_absent.so.1"), vexo::ModuleNotFoundError);
    try {
        vexo::optional_dep([] { return vexo::load_library("libvtkNoSuchModule-9.1.so.1"); });
        FAIL() << "no error";
    } catch (const vexo::ImportError& e) {
        EXPECT_EQ(e.what(), expected_message("libvtkNoSuchModule-9.1.so.1", extras_hint()));
    }
    try {
        vexo::optional_dep([] { return vexo::load_module("no_such_glyph"); });
        FAIL() << "no error";
    } catch (const vexo::ImportError& e) {
        // The short name no_such_glyph is expanded to the versioned file name, and the message
        // gives that name without a folder.
        EXPECT_EQ(e.what(), expected_message("libvexo_no_such_glyph.so." VEXO_MODULE_SOVERSION, extras_hint()));
    }
}

}  // namespace
