// The rule store: the twelve rule programs of the answer-set completion,
// carried inside the library in compressed form.
//
// The programs are the .lp files of src/vexo/asp/rules, embedded when the
// library is built as base64 text of zlib streams. The base64 is decoded
// once, on first use; the programs stay compressed in memory and every
// request inflates afresh:
//
//   std::string weights = vexo::asp::get_rule_content("weights.lp");
//
// Texts come back byte for byte as written: CR LF line ends in every
// program but "test.lp" (a sample fact base, LF), and UTF-8 comments.
// Nothing is cached or shared between calls, so calls from several threads
// need no lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/compress.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/export/_rulebank.h"

namespace vexo::asp {

// The program stored under `name` (".lp" included, letter case exact),
// inflated and checked as UTF-8. KeyError carrying the name ("'rules'")
// when the store has no such program.
VEXO_RULEBANK_EXPORT std::string get_rule_content(const std::string& name);

// All twelve programs by file name, ascending ("channel.lp" first,
// "weights.lp" last); a new map on every call.
VEXO_RULEBANK_EXPORT OrderedMap<std::string, std::string> get_all_rules();

namespace detail {

// One program as the build embeds it.
struct EmbeddedRuleProgram {
    const char* name;
    const char* base64;
};

// The embedded programs, ascending by name (generated at build time).
std::span<const EmbeddedRuleProgram> embedded_rule_programs();

// File name to zlib stream, decoded from the embedded base64 on first use.
VEXO_RULEBANK_TESTED const OrderedMap<std::string, std::vector<std::uint8_t>>& RULES();

// Base64 decoding and zlib inflation with a UTF-8 check, shared with the
// core (vexo/core/compress.hpp): ValueError for text that is no base64 and
// for bytes that are not UTF-8, RuntimeError for a damaged or truncated
// stream. Streams of any compression level inflate.
using vexo::decode_base64;
using vexo::inflate_utf8;

}  // namespace detail

}  // namespace vexo::asp
