// The optional-dependency guard.
//
// Optional libraries (VTK, the PNG library, the headless browser, the
// deck.gl layer library) are loaded at run time. optional_dep() runs a block
// that loads one and turns an ImportError it throws into an ImportError whose
// message names what is missing and how to install it:
//
//   auto vtk = vexo::optional_dep([] { return vexo::load_library("libvtkRenderingCore-9.1.so.1"); });
//
//   "\n[quorin] Missing optional dependency: libvtkRenderingCore-9.1.so.1\n"
//   "        Install it with:  apt-get install libvtk9.1 libpng16-16\n"
//
// Any other exception passes through the guard unchanged.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/core/errors.hpp"
#include "vexo/export/_extras.h"

namespace vexo {

class SharedLibrary;

// Loads a shared library by file name or path (dlopen, symbols bound at
// once, kept local). When the library or one it needs cannot be found:
// ModuleNotFoundError "No module named '<that file>'"; any other failure:
// ImportError with the loader's text.
VEXO_EXTRAS_EXPORT SharedLibrary load_library(const std::string& file);

// Loads a vexo module by its name ("dotglyph" -> libvexo_dotglyph.so.0.2,
// the file its SONAME names), from
// the folder that holds this library when it is there, else through the
// loader's search path. Failures as load_library.
VEXO_EXTRAS_EXPORT SharedLibrary load_module(std::string_view name);

// Loads the vexo part `name` (a library that load_module finds, such as
// libvexo_driver_vtk.so.0.2, holding what only some builds need: VTK's
// rendering, igraph, GEOS, clingo) and returns its table of functions, what
// its entry "vexo_<name>_part" gives; through optional_dep, so that a part
// whose own libraries are missing names them and their install hint.
// ImportError when the part has no table. A part exports its entry alone:
// the functions of its table are reached through the table, and the
// library that holds their public names (the part's owner) calls them so.
template <class Table>
const Table& load_part(std::string_view name);

// A shared library loaded at run time. It stays loaded for the rest of the
// process (modules are never unloaded); the handle is a cheap value.
class VEXO_EXTRAS_EXPORT SharedLibrary {
public:
    SharedLibrary() = default;

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] explicit operator bool() const { return handle_ != nullptr; }

    // The address of an exported symbol; ImportError "cannot import name
    // 'sym' from 'libfoo.so'" when the library has none.
    [[nodiscard]] void* symbol(const std::string& symbol_name) const;

    template <class Function>
    [[nodiscard]] Function* function(const std::string& symbol_name) const {
        return reinterpret_cast<Function*>(symbol(symbol_name));
    }

private:
    friend SharedLibrary load_library(const std::string& file);
    SharedLibrary(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}

    std::string name_;
    void* handle_ = nullptr;
};

namespace detail {

// The install hints, in order: a key as it stands in a load failure's text,
// and the command to run.
VEXO_EXTRAS_EXPORT const std::vector<std::pair<std::string, std::string>>& hints();

// The hint for libraries of the extras group (VTK, the PNG library), also
// used when no key matches; and the hint that installs everything.
VEXO_EXTRAS_EXPORT const std::string& extras_hint();
VEXO_EXTRAS_EXPORT const std::string& distribution_hint();

// The guard's replacement for a load failure. The hint is that of the first
// row whose key occurs anywhere in the failure's text (the extras hint when
// none does); the missing name is the text without a leading
// "No module named " and without the apostrophes and double quotes at
// either end.
VEXO_EXTRAS_EXPORT ImportError friendly(const ImportError& error);

// Throws the error load_library reports for a loader failure text.
[[noreturn]] VEXO_EXTRAS_EXPORT void throw_load_error(std::string_view loader_text);

}  // namespace detail

// Runs `block` and returns what it returns. An ImportError (or one of its
// kinds) thrown by the block is replaced by detail::friendly of it; every
// other exception passes unchanged.
template <class Block>
decltype(auto) optional_dep(Block&& block) {
    try {
        return std::invoke(std::forward<Block>(block));
    } catch (const ImportError& error) {
        throw detail::friendly(error);
    }
}

template <class Table>
const Table& load_part(std::string_view name) {
    const std::string entry_name = "vexo_" + std::string(name) + "_part";
    return *optional_dep([&] {
        using Entry = const Table*();
        const Table* table = load_module(name).template function<Entry>(entry_name)();
        if (table == nullptr) throw ImportError("the part '" + std::string(name) + "' gives no table");
        return table;
    });
}

}  // namespace vexo
