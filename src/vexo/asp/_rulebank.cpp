/*
 * Decodes the embedded base64 programs into a map from name to compressed stream, and inflates a
 * stream each time its program is asked for.
 */
#include "vexo/asp/_rulebank.hpp"

namespace vexo::asp {

namespace detail {

const OrderedMap<std::string, std::vector<std::uint8_t>>& RULES() {
    // A local static is initialised once even under concurrent first calls; if decoding throws,
    // the next call starts over.
    static const OrderedMap<std::string, std::vector<std::uint8_t>> rules = [] {
        OrderedMap<std::string, std::vector<std::uint8_t>> out;
        for (const auto& program : embedded_rule_programs()) {
            out.insert_or_assign(program.name, decode_base64(program.base64));
        }
        return out;
    }();
    return rules;
}

}  // namespace detail

std::string get_rule_content(const std::string& name) {
    const auto& stream = detail::RULES().at(name);  // KeyError "'<name>'"
    return detail::inflate_utf8(stream);
}

OrderedMap<std::string, std::string> get_all_rules() {
    OrderedMap<std::string, std::string> out;
    for (const auto& [name, stream] : detail::RULES())
        out.insert_or_assign(name, detail::inflate_utf8(stream));
    return out;
}

}  // namespace vexo::asp
