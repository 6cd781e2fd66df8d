/*
 * Builds the terms of the solver's facts as trees and prints them as program text. The functions
 * in `terms` fix the name and argument order of each kind of term; print then walks the tree,
 * appending to one shared buffer, and passes strings through quote. Names and constants are
 * written without escaping, so callers must supply valid identifiers.
 */
#include "vexo/asp/terms.hpp"

#include <fmt/format.h>

#include "vexo/asp/aspkernel.hpp"

namespace vexo::asp {

void Term::print(std::string& out) const {
    if (const auto* number = std::get_if<std::int64_t>(&value_)) {
        out += fmt::format("{}", *number);
    } else if (const auto* str = std::get_if<Str>(&value_)) {
        out += quote(str->text);
    } else {
        const auto& function = std::get<Function>(value_);
        out += function.name;
        // A function without arguments is a constant and is printed without parentheses:
        // channel(nch2,numeric) holds two of them.
        if (function.arguments.empty()) return;
        out += '(';
        for (std::size_t i = 0; i < function.arguments.size(); ++i) {
            if (i > 0) out += ',';
            function.arguments[i].print(out);
        }
        out += ')';
    }
}

std::string Term::text() const {
    std::string out;
    print(out);
    return out;
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Going byte by byte leaves UTF-8 text intact, because the bytes of a multi-byte character
    // never equal these ASCII characters.
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

namespace terms {

Term data(std::int64_t id) {
    return Term::function("rd", {Term::number(id)});
}

Term field(std::int64_t data_id, std::int64_t field_id) {
    return Term::function("f", {Term::number(data_id), Term::number(field_id)});
}

Term color_palette(std::int64_t id) {
    return Term::function("colorPalette", {Term::function(fmt::format("{}{}", COLOR_PALETTE_PREFIX, id))});
}

Term shape_palette(std::int64_t id) {
    return Term::function("shapePalette", {Term::function(fmt::format("{}{}", SHAPE_PALETTE_PREFIX, id))});
}

std::string channel_constant(std::int64_t id, std::optional<std::string_view> type) {
    // An absent type compares unequal to each name below, so it keeps "ch", as does an unlisted
    // type; "numeric" with id 2 gives "nch2".
    std::string_view prefix = "ch";
    if (type == "numeric") prefix = "nch";
    if (type == "color") prefix = "cch";
    if (type == "shape") prefix = "sch";
    return fmt::format("{}{}", prefix, id);
}

Term channel(std::string_view constant, std::optional<std::string_view> type) {
    std::vector<Term> arguments{Term::function(std::string(constant))};
    if (type) arguments.push_back(Term::function(std::string(*type)));
    return Term::function("channel", std::move(arguments));
}

std::string mark_name(std::string_view name) {
    // Lowering through the function the rules call as @str_lower keeps names in facts equal to
    // names lowered during grounding.
    return ASPContext::str_lower(TermArg(name)).string();
}

Term mark(std::string_view lowered_name, std::optional<std::string_view> tag) {
    // The name is a quoted string but the tag a bare constant, so they print as mark("bar",t).
    std::vector<Term> arguments{Term::string(std::string(lowered_name))};
    if (tag) arguments.push_back(Term::function(std::string(*tag)));
    return Term::function("mark", std::move(arguments));
}

Term space() {
    return Term::function("s", {Term::number(1)});
}

}  // namespace terms

}  // namespace vexo::asp
