// Expanding texts that a library carries in compressed form: base64 text
// of a zlib stream, made when the library is built (see
// cmake/tools/embed_zlib_base64.cpp), decoded once and inflated on request.
//
//   const std::vector<std::uint8_t> stream = vexo::decode_base64(embedded);
//   const std::string text = vexo::inflate_utf8(stream);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/export/core.h"

namespace vexo {

// Decodes base64 (RFC 4648 standard alphabet, "=" padding, no line breaks or
// other characters). ValueError on anything else: "Invalid base64-encoded
// string: length <n> is not a multiple of 4" or "... bad character at
// position <i>".
VEXO_CORE_EXPORT std::vector<std::uint8_t> decode_base64(std::string_view text);

// Inflates one complete zlib stream of any compression level (header and
// Adler-32 checksum verified) and checks that the result is strict UTF-8
// (no overlong forms, surrogates or values above U+10FFFF). RuntimeError
// "Error <code> while decompressing data: <reason>" for a damaged,
// truncated or over-long stream or one that needs a preset dictionary;
// ValueError "'utf-8' codec can't decode byte 0x.. in position N: <reason>"
// for bytes that are not UTF-8; OverflowError for a stream of 4 GiB or more.
VEXO_CORE_EXPORT std::string inflate_utf8(std::span<const std::uint8_t> stream);

}  // namespace vexo
