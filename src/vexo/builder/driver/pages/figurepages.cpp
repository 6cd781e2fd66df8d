/*
 * Finds the browser libraries, copies them beside a page and assembles the HTML text that figure
 * pages share. A page writer gets the library folder from default_page_assets, has copy_bundles
 * put the bundles into vendor/, and passes the same bundle list to page_html, whose script tags
 * name those copies. The payload travels as JSON inside the page, where large number columns can
 * be packed by binary_text, and the boot script parses it. The status script in the page head is
 * what the boot script reports to: vexoFail for a failure, vexoOk once the figure is drawn.
 */
#include "vexo/builder/driver/pages/figurepages.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "vexo/builder/driver/pages/page_parts.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/jsontext.hpp"

namespace vexo::builder {

namespace fs = std::filesystem;

namespace {

// Runs first on every page: keeps the state shown in #vexo-status and turns
// every failure the page can see (an exception, a script that does not
// load, an error the libraries print, a rejected promise) into
// "error: <message>", shown in #vexo-error as text. The first failure wins.
constexpr std::string_view kStatusScript = R"JS((function () {
  var failed = false;
  var text = 'pending';
  function describe(what) {
    if (what && typeof what === 'object' && 'message' in what) return String(what.message);
    return String(what);
  }
  function paint() {
    var status = document.getElementById('vexo-status');
    if (!status) return;
    status.textContent = text;
    if (failed) {
      var box = document.getElementById('vexo-error');
      box.textContent = text;
      box.hidden = false;
    }
  }
  window.vexoFail = function (what) {
    if (failed) return;
    failed = true;
    text = 'error: ' + describe(what);
    paint();
  };
  window.vexoOk = function () {
    if (failed) return;
    var missing = document.querySelectorAll('#vexo-not-drawn li').length;
    text = missing === 0 ? 'ok'
                         : 'incomplete: ' + missing + (missing === 1 ? ' mark is' : ' marks are') + ' not drawn';
    paint();
  };
  // Runs `then` once the frame that shows what was drawn until now has
  // been handed to the compositor: in a task queued from the next
  // animation frame, which runs once that frame's update (its canvases
  // handed over) is done. Drawing made in a frame's callbacks goes out
  // with that frame, and the next one begins after it; drawing made
  // outside a frame (the option set as the page loads) goes out with the
  // next frame, after its callbacks: "ok" said in them came before the
  // figure of a million points was on the page. (No timer stands in for a
  // frame that does not come: on a loaded machine it ran before the frame.)
  window.vexoAfterFrame = function (then) {
    var done = false;
    var once = function () {
      if (done) return;
      done = true;
      then();
    };
    requestAnimationFrame(function () {
      if (typeof MessageChannel === 'undefined') return setTimeout(once, 0);
      var channel = new MessageChannel();
      channel.port1.onmessage = once;
      channel.port2.postMessage(null);
    });
  };
  window.addEventListener('error', function (event) {
    var target = event.target;
    if (target && target !== window && target.getAttribute) {
      window.vexoFail('cannot load ' + (target.getAttribute('src') || target.getAttribute('href')));
    } else {
      window.vexoFail(event.error || event.message || 'script error');
    }
  }, true);
  window.addEventListener('unhandledrejection', function (event) {
    window.vexoFail(event.reason || 'unhandled promise rejection');
  });
  var printError = console.error;
  console.error = function () {
    window.vexoFail(Array.prototype.map.call(arguments, describe).join(' '));
    return printError.apply(console, arguments);
  };
  document.addEventListener('DOMContentLoaded', paint);
})();)JS";

// The error box is opaque and lies above the status line and the not-drawn list (z-index 3 over
// 2), so a failure covers a half-drawn figure.
constexpr std::string_view kStyle = R"CSS(html, body { margin: 0; height: 100%; background: #ffffff; font-family: sans-serif; }
#vexo-figure { position: absolute; top: 0; right: 0; bottom: 0; left: 0; }
#vexo-status { position: absolute; right: 4px; bottom: 2px; z-index: 2; font: 11px monospace; color: #999999; }
#vexo-error { position: absolute; top: 0; right: 0; bottom: 0; left: 0; z-index: 3; margin: 0; padding: 24px;
  background: #fff3f3; color: #a00000; font: 14px monospace; white-space: pre-wrap; }
#vexo-error[hidden] { display: none; }
#vexo-not-drawn { position: absolute; top: 0; left: 0; right: 0; z-index: 2; margin: 0; padding: 4px 8px 4px 24px;
  background: #fff3f3; color: #a00000; font: 12px monospace; })CSS";

// What the build could not draw, listed above the figure.
std::string not_drawn_list(const std::vector<std::string>& not_drawn) {
    // Without entries no list element is written. vexoOk counts the li elements, so each entry
    // must stay one li: none gives "ok", two give "incomplete: 2 marks are not drawn".
    if (not_drawn.empty()) return {};
    std::string out = "<ul id=\"vexo-not-drawn\">\n";
    for (const std::string& text : not_drawn) out += "<li>" + html_escape(text) + "</li>\n";
    return out + "</ul>\n";
}

}  // namespace

PageAssets default_page_assets() {
    // A variable that is set but empty counts as unset. A folder named here is returned without
    // checking that it exists; copy_bundles reports a missing bundle later.
    if (const char* from_env = std::getenv("VEXO_JS_MODULES"); from_env != nullptr && *from_env != '\0') {
        return {fs::path(from_env)};
    }
    // The address of this object lies in the binary this code is linked into, so dladdr names the
    // library's own file even when another program loaded it.
    static const int anchor = 0;
    Dl_info info{};
    fs::path library_dir;
    if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr) {
        std::error_code error;
        // Symbolic links are resolved first, so the relative steps below start from the folder the
        // library really lies in. If that fails, the absolute form of the name is used.
        library_dir = fs::canonical(info.dli_fname, error).parent_path();
        if (error) library_dir = fs::absolute(info.dli_fname, error).parent_path();
    }
    // lexically_normal folds ".." by text alone, so it also works for a folder that does not
    // exist. When dladdr found nothing, library_dir is empty and the configured paths stand by
    // themselves.
    const fs::path installed = (library_dir / VEXO_JS_MODULES_FROM_INSTALLED_LIB).lexically_normal();
    const fs::path built = (library_dir / VEXO_JS_MODULES_FROM_BUILD_LIB).lexically_normal();
    std::error_code error;
    // The installed folder wins when both exist. The error_code overloads make an unreadable path
    // count as no folder instead of throwing.
    if (!fs::is_directory(installed, error) && fs::is_directory(built, error)) return {built};
    return {installed};
}

std::string script_json(const Json& value, const DeferredArrays* deferred) {
    return json_text(value, {.script_safe = true, .deferred = deferred});
}

void write_text_file(const fs::path& path, std::string_view text) {
    write_file(path, text);
}

void write_json_file(const fs::path& path, const Json& value) {
    // Invalid UTF-8 is replaced rather than making dump throw. "<" is not escaped here, so text
    // for a script element has to come from script_json.
    write_text_file(path, value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

void write_json_file(const WriteFolder& dir, const std::string& name, const Json& value) {
    dir.write(name, value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

namespace detail {

// Bundles are copied in list order, and the first one missing throws with those before it already
// copied.
void copy_bundles(const WriteFolder& dir, const PageAssets& assets, const std::vector<Bundle>& bundles) {
    const WriteFolder vendor = dir.folder("vendor");
    for (const Bundle& bundle : bundles) {
        // Opened once, and copied from what was opened (shared where the
        // file system shares a file's blocks).
        const fs::path source = assets.js_modules / bundle.package_path;
        // (Not held up by a pipe in its place.)
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        // The check is made on the open descriptor, so the file tested is the file copied. A
        // folder or a pipe at that path is reported as missing too.
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (fd >= 0) ::close(fd);
            throw RuntimeError(fmt::format("the page library {} is missing: run scripts/install-js BUILD_DIR",
                                           source.string()));
        }
        // The descriptor is closed here on both ways out, so write_copy must leave it open.
        try {
            vendor.write_copy(std::string(bundle.vendor_name), fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
}

// Writes each four bytes as five base-85 digits, which suffice because 85^5 exceeds 2^32. The
// bytes 0, 0, 0, 1 become "!!!!#". The padding is not recorded: 5 and 8 bytes both give 10
// characters, so a reader must know the length from elsewhere.
std::string binary_text(std::span<const std::uint8_t> bytes) {
    // The characters left out are those that need an escape in JSON or in a script element, so
    // each digit stays one character there. The 85 kept run from '!' (0) and '#' (1) to 'z' (84);
    // a decoder needs this same order.
    static const std::array<char, 85> digits = [] {
        std::array<char, 85> out{};
        std::size_t n = 0;
        for (char c = '!'; c <= '~' && n < out.size(); ++c) {
            if (c != '"' && c != '&' && c != '<' && c != '>' && c != '\\') out[n++] = c;
        }
        return out;
    }();
    std::string text((bytes.size() + 3) / 4 * 5, '\0');
    char* at = text.data();
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // Four bytes (the last ones padded with zeros), read as a
        // big-endian number.
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | (i + k < bytes.size() ? bytes[i + k] : 0U);
        // Filled from the last place, as the remainder gives the lowest digit first. The leading
        // digit is at most 82, so the index stays inside the table.
        for (int k = 4; k >= 0; --k) {
            at[k] = digits[v % 85];
            v /= 85;
        }
        at += 5;
    }
    return text;
}

// Calls value_at once for each index in ascending order. A float takes 5 characters and a double
// 10, with no padding: three floats are 12 bytes and 15 characters.
std::string binary_text(std::size_t count, bool doubles, const std::function<double(std::size_t)>& value_at) {
    const std::size_t width = doubles ? 8 : 4;
    std::vector<std::uint8_t> bytes(count * width);
    for (std::size_t i = 0; i < count; ++i) {
        if (doubles) {
            const double value = value_at(i);
            std::memcpy(bytes.data() + i * width, &value, width);
        } else {
            // Narrowing rounds to the nearest float: 16777217 is written as 16777216. Values that
            // need every digit have to go as doubles.
            const auto value = static_cast<float>(value_at(i));
            std::memcpy(bytes.data() + i * width, &value, width);
        }
    }
    // (Little-endian, as the page's typed arrays read them.)
    static_assert(std::endian::native == std::endian::little);
    // The encoder reads each group big-endian whatever it holds: 1.0f lies in memory as 00 00 80
    // 3f and is encoded as 0x0000803f. A decoder that writes that number back big-endian restores
    // the little-endian bytes.
    return binary_text(bytes);
}

// Returns the page as pieces to be written one after another in order. `boot` is inserted
// unescaped, so it must not contain a closing script tag. It runs with `payload` and `figure` in
// scope and has to call vexoOk itself, or the status stays "pending".
std::vector<std::string> page_html(std::string_view title, const std::vector<Bundle>& bundles,
                                   const Json& payload, std::string_view boot, const DeferredArrays* deferred,
                                   const std::vector<std::string>& not_drawn) {
    std::string scripts;
    for (const Bundle& bundle : bundles) {
        // Browsers run these scripts in the order listed, so a bundle that depends on another must
        // come after it.
        scripts += fmt::format("<script src=\"vendor/{}\"></script>\n", html_escape(bundle.vendor_name));
    }
    // The status script stands ahead of the library tags because its listener must be registered
    // before a library can fail to load. Style and script are passed as arguments, so their braces
    // are not read as format fields.
    std::string page = fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>{}</title>\n<style>\n{}\n</style>\n<script>\n{}\n</script>\n{}</head>\n<body>\n"
        "<div id=\"vexo-figure\"></div>\n{}<pre id=\"vexo-error\" hidden></pre>\n"
        "<div id=\"vexo-status\">pending</div>\n"
        "<script type=\"application/json\" id=\"vexo-payload\">",
        html_escape(title), kStyle, kStatusScript, scripts, not_drawn_list(not_drawn));
    std::vector<std::string> pieces;
    append_json_text(page, payload, {.script_safe = true, .deferred = deferred, .pieces = &pieces});
    // The payload element comes before this script, which could not find it otherwise. An
    // exception thrown while `boot` runs goes to vexoFail; later ones reach the window's handlers.
    fmt::format_to(std::back_inserter(page),
                   "</script>\n"
                   "<script>\n(function () {{\n  try {{\n"
                   "    var payload = JSON.parse(document.getElementById('vexo-payload').textContent);\n"
                   "    var figure = document.getElementById('vexo-figure');\n{}\n"
                   "  }} catch (failure) {{\n    vexoFail(failure);\n  }}\n}})();\n</script>\n</body>\n</html>\n",
                   boot);
    // `page` now holds the end of the document, so it must follow whatever append_json_text put
    // into `pieces`.
    pieces.push_back(std::move(page));
    return pieces;
}

}  // namespace detail

}  // namespace vexo::builder
