// Scripts run in Node.js, for the tests that check the JavaScript the
// engine and its pages write, alone or with the pages' own libraries.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace vexo::testing {

// What `script` prints (its errors included) when Node.js runs it; nullopt
// without Node.js.
inline std::optional<std::string> node_output(const std::string& script) {
    if (std::system("node --version > /dev/null 2>&1") != 0) return std::nullopt;
    const auto file = std::filesystem::temp_directory_path() / ("vexo_script_" + std::to_string(::getpid()) + ".js");
    std::ofstream(file) << script;
    std::string output;
    if (FILE* pipe = ::popen(("node '" + file.string() + "' 2>&1").c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) output += buffer.data();
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    return output;
}

// What an engine function ("__JSFN__" text, or a plain template string
// returned as it is) gives for `params` (JavaScript source): its text, as
// ECharts would put it into a tooltip; nullopt without Node.js.
inline std::optional<std::string> formatted(const std::string& function, const std::string& params) {
    if (function.rfind("__JSFN__", 0) != 0) return function;
    std::string literal = "\"";
    for (const char c : function.substr(8)) {
        if (c == '\\' || c == '"') literal += '\\';
        if (c == '\n') {
            literal += "\\n";
            continue;
        }
        literal += c;
    }
    literal += '"';
    return node_output("var f = new Function('params', 'api', " + literal + ");\nprocess.stdout.write(String(f(" +
                       params + ")));\n");
}

// The page libraries' folder (VEXO_JS_MODULES_DIR) when Node.js can load
// ECharts from it; nullopt otherwise.
inline std::optional<std::filesystem::path> echarts_modules(const std::filesystem::path& modules) {
    if (std::system("node --version > /dev/null 2>&1") != 0 || !std::filesystem::exists(modules / "echarts"))
        return std::nullopt;
    return modules;
}

}  // namespace vexo::testing
