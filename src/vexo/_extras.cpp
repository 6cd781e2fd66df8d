#include "vexo/_extras.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace vexo {

namespace {

constexpr std::string_view kNoModule = "No module named ";
constexpr std::string_view kNotFound = ": cannot open shared object file: No such file or directory";

// The folder of this library, for finding sibling vexo modules.
std::filesystem::path own_folder() {
    static const int anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

bool is_quote(char c) {
    return c == '\'' || c == '"';
}

}  // namespace

void* SharedLibrary::symbol(const std::string& symbol_name) const {
    void* address = handle_ == nullptr ? nullptr : dlsym(handle_, symbol_name.c_str());
    if (address == nullptr)
        throw ImportError("cannot import name '" + symbol_name + "' from '" + name_ + "'");
    return address;
}

SharedLibrary load_library(const std::string& file) {
    dlerror();  // clears an earlier failure
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        detail::throw_load_error(text != nullptr ? text : file);
    }
    return SharedLibrary(file, handle);
}

SharedLibrary load_module(std::string_view name) {
    // The file of the module's SONAME, which a runtime package ships (the
    // plain libvexo_<name>.so is the link of a development package).
    const std::string file = "libvexo_" + std::string(name) + ".so." VEXO_MODULE_SOVERSION;
    const std::filesystem::path folder = own_folder();
    if (!folder.empty()) {
        std::error_code ec;
        const auto beside = folder / file;
        if (std::filesystem::exists(beside, ec)) return load_library(beside.string());
    }
    return load_library(file);
}

namespace detail {

const std::string& extras_hint() {
    static const std::string hint = "apt-get install libvtk9.1 libpng16-16";
    return hint;
}

const std::string& distribution_hint() {
    static const std::string hint = "apt-get install libvtk9.1 libpng16-16 chromium && npm install deck.gl";
    return hint;
}

const std::vector<std::pair<std::string, std::string>>& hints() {
    // Keys as they stand in load failures: VTK's library files all begin
    // with "libvtk", Debian ships them as libvtk9.1; the PNG library's file
    // and its package; the deck.gl layer library; the headless browser.
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"libvtk", extras_hint()},      {"libvtk9.1", extras_hint()},     {"libpng16", extras_hint()},
        {"libpng16-16", extras_hint()}, {"deck.gl", distribution_hint()}, {"chromium", distribution_hint()},
    };
    return table;
}

ImportError friendly(const ImportError& error) {
    const std::string_view message = error.what();
    const std::string* hint = &extras_hint();
    for (const auto& [key, text] : hints()) {
        if (message.find(key) != std::string_view::npos) {
            hint = &text;
            break;
        }
    }
    std::string_view missing = message;
    if (missing.starts_with(kNoModule)) missing.remove_prefix(kNoModule.size());
    while (!missing.empty() && is_quote(missing.front())) missing.remove_prefix(1);
    while (!missing.empty() && is_quote(missing.back())) missing.remove_suffix(1);

    std::string text = "\n[quorin] Missing optional dependency: ";
    text += missing;
    text += "\n        Install it with:  ";
    text += *hint;
    text += "\n";
    return ImportError(text);
}

void throw_load_error(std::string_view loader_text) {
    if (loader_text.ends_with(kNotFound)) {
        const std::string_view file = loader_text.substr(0, loader_text.size() - kNotFound.size());
        throw ModuleNotFoundError(std::string(kNoModule) + "'" + std::string(file) + "'");
    }
    throw ImportError(std::string(loader_text));
}

}  // namespace detail

}  // namespace vexo
