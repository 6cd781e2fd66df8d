// The XML Schema (XSD 1.0) of the chart document format, whose roots are
// `chartDoc` and `chartDocAI`.
//
// The schema text is kept in the library as base64 of a zlib stream (made
// from src/vexo/schema/chartdoc.xsd when the library is built) and expanded
// on first request:
//
//   const std::string& xsd = vexo::get_chartdoc_xsd();
//
// The text is UTF-8 without a byte-order mark, with CR LF line ends and no
// line end after the closing "</xs:schema>"; it is handed out exactly as
// stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/compress.hpp"
#include "vexo/export/_schemabank.h"

namespace vexo {

// The complete schema text. The first call expands it; every call returns a
// reference to the same string, which lives as long as the process and must
// be treated as read-only. Safe to call from any thread. When the expansion
// fails (RuntimeError from the inflater, ValueError for bytes that are not
// UTF-8) the error reaches the caller and the next call tries again.
VEXO_SCHEMABANK_EXPORT const std::string& get_chartdoc_xsd();

namespace detail {

// Base64 decoding (RFC 4648 standard alphabet, "=" padding, no line breaks
// or other characters; ValueError on anything else), shared with the core.
using vexo::decode_base64;

// Inflates one complete zlib stream (header and Adler-32 checksum verified)
// and checks that the result is valid UTF-8: vexo::inflate_utf8, whose
// errors it passes on. RuntimeError "Error <code> while decompressing data:
// <zlib's reason>" for a damaged, truncated or over-long stream; ValueError
// "'utf-8' codec can't decode byte 0x.. in position N: <reason>" for bytes
// that are not UTF-8.
VEXO_SCHEMABANK_TESTED std::string inflate_text(std::span<const std::uint8_t> stream);

// A text kept compressed until it is first asked for. text() runs the
// inflater once, keeps the result and returns it on every later call (the
// same object). A failed inflation caches nothing: its exception reaches the
// caller and the next call runs the inflater again. Concurrent first calls
// may each inflate; the first to finish wins and every caller gets the
// winner's text, never a partly built one.
class VEXO_SCHEMABANK_TESTED InflatedText {
public:
    using Inflater = std::function<std::string(std::span<const std::uint8_t>)>;

    explicit InflatedText(std::vector<std::uint8_t> stream, Inflater inflater = inflate_text);
    ~InflatedText();
    InflatedText(const InflatedText&) = delete;
    InflatedText& operator=(const InflatedText&) = delete;

    [[nodiscard]] const std::string& text() const;

private:
    std::vector<std::uint8_t> stream_;
    Inflater inflater_;
    mutable std::atomic<const std::string*> cache_{nullptr};
};

}  // namespace detail

}  // namespace vexo
