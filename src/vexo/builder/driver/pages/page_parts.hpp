// Pieces shared by the page writers of figurepages.cpp, echarts_page.cpp and
// deck_page.cpp. Not part of the library's interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/core/jsontext.hpp"

namespace vexo::builder::detail {

// One library bundle: its path inside node_modules and its name in vendor/.
struct Bundle {
    std::string_view package_path;
    std::string_view vendor_name;
};

// Copies the bundles into DIR/vendor/ (made when needed), each read from
// the assets and written whole, so no link in vendor/ is followed.
void copy_bundles(const WriteFolder& dir, const PageAssets& assets, const std::vector<Bundle>& bundles);

// A whole page: the status script runs first, then the bundles load from
// vendor/, then `payload` (written as script-safe JSON into <script
// type="application/json" id="vexo-payload">, its placeholders of
// `deferred` as their arrays) is read by `boot` (JavaScript run last, inside
// a guard that reports what it throws). The page comes as pieces, in
// order (WriteFolder::write_pieces): the payload's long arrays are written
// on the pool and never copied into one text; its head is all in the first
// piece. `not_drawn` (texts, each escaped) are listed above the figure, and
// the drawn page's status then reads "incomplete: <n> mark(s) not drawn"
// instead of "ok".
std::vector<std::string> page_html(std::string_view title, const std::vector<Bundle>& bundles,
                                   const Json& payload, std::string_view boot, const DeferredArrays* deferred = nullptr,
                      const std::vector<std::string>& not_drawn = {});

// JavaScript run before the first chart of an ECharts page is made. ECharts
// takes a line of text to be as tall as one CJK ideograph ("\u56fd") is
// wide in the text's font. Such a glyph is one em wide in every font that
// has it; on a machine without a CJK font the browser measures the box it
// draws in its place instead (7.2 px for a 12 px font under headless
// Chromium on Debian), so every label's box came out too short: crowded axis
// labels said to hide their overlaps overlapped, lines of text ran into one
// another. That one glyph measures as wide as the font is high; every other
// text is measured by the browser as before.
inline constexpr std::string_view kEchartsTextMeasure = R"JS(    if (typeof echarts !== 'undefined' && typeof echarts.setPlatformAPI === 'function' && !window.__vexoMeasure) {
      window.__vexoMeasure = true;
      var measuring = document.createElement('canvas').getContext('2d');
      echarts.setPlatformAPI({measureText: function (text, font) {
        measuring.font = font || '12px sans-serif';
        if (text === '\u56fd') {
          var size = /([0-9.]+)px/.exec(measuring.font);
          if (size) return {width: parseFloat(size[1])};
        }
        return measuring.measureText(text);
      }});
    }
)JS";

// Bytes as the pages' binary text: every four bytes (the last ones padded
// with zeros) read as a big-endian 32-bit number written in five base-85
// digits, the most significant first (a sixteenth smaller than base64).
// The digits are the printable ASCII characters from "!" on, less those a
// JSON string or a script escapes (", &, <, > and backslash), so that a
// digit is written as one character.
std::string binary_text(std::span<const std::uint8_t> bytes);
// Numbers so: each value's bytes as a little-endian 32-bit float (or,
// `doubles`, 64-bit).
std::string binary_text(std::size_t count, bool doubles, const std::function<double(std::size_t)>& value_at);

// The page's decoders of that text: decodeFloats(text) gives a
// Float32Array, decodeDoubles(text) a Float64Array, decodeShorts(text, n)
// a Uint16Array of n numbers (little-endian); each throws an Error naming
// what is wrong with a text that is not binary text.
inline constexpr std::string_view kBinaryTextDecoder = R"JS(    var digitValue = new Int32Array(128).fill(-1);
    for (var code = 33, digit = 0; code < 127 && digit < 85; ++code) {
      if ('"&<>\\'.indexOf(String.fromCharCode(code)) < 0) digitValue[code] = digit++;
    }
    var decodeBytes = function (text) {
      if (text.length % 5 !== 0) throw new Error('a binary array of ' + text.length + ' digits');
      var bytes = new Uint8Array(text.length / 5 * 4);
      for (var i = 0, o = 0; i < text.length; i += 5, o += 4) {
        var v = 0;
        for (var k = 0; k < 5; ++k) {
          var d = digitValue[text.charCodeAt(i + k)];
          if (!(d >= 0)) throw new Error('a binary array holds a character that is no digit');
          v = v * 85 + d;
        }
        bytes[o] = v >>> 24; bytes[o + 1] = (v >>> 16) & 255; bytes[o + 2] = (v >>> 8) & 255; bytes[o + 3] = v & 255;
      }
      return bytes;
    };
    var decodeFloats = function (text) { return new Float32Array(decodeBytes(text).buffer); };
    // (n whole numbers of 16 bits.)
    var decodeShorts = function (text, n) {
      var bytes = decodeBytes(text);
      if (bytes.length < 2 * n) throw new Error('a binary array of ' + bytes.length + ' bytes for ' + n + ' numbers');
      return new Uint16Array(bytes.buffer, 0, n);
    };
    var decodeDoubles = function (text) {
      var bytes = decodeBytes(text);
      if (bytes.length % 8 !== 0) throw new Error('a binary array of doubles of ' + bytes.length + ' bytes');
      return new Float64Array(bytes.buffer);
    };
)JS";

}  // namespace vexo::builder::detail
