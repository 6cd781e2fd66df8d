// Keeping the OpenGL driver loaded once a window has used it.
//
// Mesa loads its driver ("<dir>/dri/<name>_dri.so") when a window first
// draws, and unloads it when the window's display connection closes. What
// the driver set up for the process and keeps in its own data (240 bytes
// on Debian 12's Mesa) is then held by nothing: LeakSanitizer reports it
// at exit, and the next window loads the driver again. A program that
// draws calls this while a window is open; each driver then loaded stays
// to the end of the process.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>
#include <vector>

namespace vexo {

inline void keep_gl_driver_loaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* found) {
            const std::string_view path(info->dlpi_name != nullptr ? info->dlpi_name : "");
            if (path.find("/dri/") != std::string_view::npos && path.ends_with("_dri.so")) {
                static_cast<std::vector<std::string>*>(found)->emplace_back(path);
            }
            return 0;
        },
        &drivers);
    // A reference of its own to each, never given back; RTLD_NODELETE keeps
    // it through every dlclose (opened after the walk, which holds the
    // loader's lock).
    for (const std::string& driver : drivers) (void)dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace vexo
