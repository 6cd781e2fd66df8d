// The cells of a choropleth's geometry column, read as the loader reads
// them: WKB bytes, and text (GeoJSON when it starts with '{', else hex
// WKB). A cell gives a mapping or a vexo error. WKB bytes and their hex
// text give the same outcome. A mapping nests no deeper than a JSON text
// may, and its JSON text, as the page holds it, reads back through the
// GeoJSON path as the same mapping. The text guard and the page's JSON
// writer then run over it as the loader and the page writer do.
//
// Input: one control byte, then the cell. An even control byte makes the
// cell WKB bytes (hex in upper case for bit 1, else lower case); an odd
// one makes it text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/jsontext.hpp"

using namespace vexo::fuzz;
using vexo::Json;
namespace scenebinder = vexo::builder::scenebinder;

namespace {

// A mapping, or the vexo error the reading threw (its type and text). Any
// other exception leaves the target, which libFuzzer reports.
struct Mapping {
    std::optional<Json> value;
    std::string error;
};

template <class Read>
Mapping attempt_mapping(Read&& read) {
    try {
        return {read(), {}};
    } catch (const vexo::Error& e) {
        return {std::nullopt, fmt::format("{} '{}'", typeid(e).name(), e.what())};
    }
}

std::string hex_of(std::string_view bytes, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The deepest nesting of arrays and objects in `value` (a number or a text
// is 0), measured without recursion.
std::size_t depth_of(const Json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [item, depth] = pending.back();
        pending.pop_back();
        if (!item->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const Json& child : *item) pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

void check(const Json& mapping) {
    const std::size_t depth = depth_of(mapping);
    if (depth > loomwright::kMaxJsonDepth) {
        finding(fmt::format("a mapping nests {} levels, deeper than {}", depth, loomwright::kMaxJsonDepth));
    }
    const std::string text = vexo::json_text(mapping);
    if (!text.starts_with('{')) finding("a mapping is not an object: " + text.substr(0, 200));
    const Mapping again = attempt_mapping([&] { return scenebinder::geometry_text_to_mapping(text); });
    if (!again.value) finding("the JSON text of a mapping does not read back: " + again.error);
    if (vexo::json_text(*again.value) != text) finding("the JSON text of a mapping reads back as another mapping");
    (void)vexo::json_text(vexo::builder::neutralize_json(mapping), {.script_safe = true});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = split_control(data, size);
    if (!input) return 0;
    if ((input->control & 1) != 0) {
        const Mapping cell = attempt_mapping([&] { return scenebinder::geometry_text_to_mapping(input->text); });
        if (cell.value) check(*cell.value);
        return 0;
    }
    const Mapping bytes = attempt_mapping([&] { return scenebinder::wkb_to_mapping(input->text); });
    const std::string hex = hex_of(input->text, (input->control & 2) != 0);
    const Mapping text = attempt_mapping([&] { return scenebinder::hex_wkb_to_mapping(hex); });
    if (bytes.value.has_value() != text.value.has_value() ||
        (bytes.value && vexo::json_text(*bytes.value) != vexo::json_text(*text.value))) {
        finding("WKB bytes and their hex text read differently: " +
                (bytes.value ? vexo::json_text(*bytes.value).substr(0, 200) : bytes.error) + " against " +
                (text.value ? vexo::json_text(*text.value).substr(0, 200) : text.error));
    }
    if (bytes.value) check(*bytes.value);
    return 0;
}
