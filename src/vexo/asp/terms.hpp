// The terms that name a specification's objects in the facts given to the
// answer-set rules and in the answer sets they give back, and the facts
// themselves as values.
//
// The fact encoder builds every fact from these terms and prints it once;
// the applicator finds the document's objects by the printed form of the
// same terms, which is how clingo prints the atoms of an answer set:
//
//   data set          rd(<id>)
//   field             f(<data id>,<field id>)
//   colour palette    colorPalette(cp<id>)
//   shape palette     shapePalette(sp<id>)
//   typed channel     channel(nch<id>,numeric), channel(cch<id>,color), channel(sch<id>,shape)
//   untyped channel   channel(ch<id>)
//   mark              mark("<name>") and, typed, mark("<name>",<tag>), the name lower-cased
//   space             s(1)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vexo/export/aspkernel.h"

namespace vexo::asp {

// A term of the fact language: an integer, a string, or a function (a
// constant when it has no arguments). Numbers are 64-bit, as the model's ids.
class VEXO_ASPKERNEL_EXPORT Term {
public:
    static Term number(std::int64_t value) { return Term(value); }
    static Term string(std::string text) { return Term(Str{std::move(text)}); }
    static Term function(std::string name, std::vector<Term> arguments = {}) {
        return Term(Function{std::move(name), std::move(arguments)});
    }

    // The term as clingo prints it: strings in double quotes with backslash,
    // double quote and line feed escaped.
    [[nodiscard]] std::string text() const;
    void print(std::string& out) const;

private:
    struct Str {
        std::string text;
    };
    struct Function {
        std::string name;
        std::vector<Term> arguments;
    };
    explicit Term(std::variant<std::int64_t, Str, Function> value) : value_(std::move(value)) {}
    std::variant<std::int64_t, Str, Function> value_;
};

// A clingo string literal: the text in double quotes with backslash, double
// quote and line feed escaped.
VEXO_ASPKERNEL_EXPORT std::string quote(std::string_view text);

namespace terms {

// The constant prefixes of palette terms.
inline constexpr std::string_view COLOR_PALETTE_PREFIX = "cp";
inline constexpr std::string_view SHAPE_PALETTE_PREFIX = "sp";

VEXO_ASPKERNEL_EXPORT Term data(std::int64_t id);
VEXO_ASPKERNEL_EXPORT Term field(std::int64_t data_id, std::int64_t field_id);
VEXO_ASPKERNEL_EXPORT Term color_palette(std::int64_t id);
VEXO_ASPKERNEL_EXPORT Term shape_palette(std::int64_t id);
// The constant of a channel: nch<id>, cch<id>, sch<id> for the types
// "numeric", "color", "shape"; ch<id> without a type.
VEXO_ASPKERNEL_EXPORT std::string channel_constant(std::int64_t id, std::optional<std::string_view> type);
// channel(<constant>,<type>), or channel(<constant>) without a type.
VEXO_ASPKERNEL_EXPORT Term channel(std::string_view constant, std::optional<std::string_view> type);
// A mark's name as its terms hold it: lower-cased (full Unicode mapping).
VEXO_ASPKERNEL_EXPORT std::string mark_name(std::string_view name);
// mark("<lowered name>",<tag>), or mark("<lowered name>") without a tag.
VEXO_ASPKERNEL_EXPORT Term mark(std::string_view lowered_name, std::optional<std::string_view> tag);
VEXO_ASPKERNEL_EXPORT Term space();

}  // namespace terms

}  // namespace vexo::asp
