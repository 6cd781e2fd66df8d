/*
 * Sets up the solver control, answers the functions its rules call, and turns a failed solve into
 * violation messages. Rule programs come from a folder when there is one and from the rule store
 * otherwise; during grounding the solver hands each @-term to ASPContext. collect_assumptions
 * reads the ground atom table, so it belongs after grounding. Its assumptions feed the caller's
 * solve and minimize_core, its maps feed resolve_core, and program literals link the two. The seed
 * generator is shared by the whole process behind a mutex.
 */
#include "vexo/asp/aspkernel.hpp"

#include <dlfcn.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "vexo/asp/_rulebank.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/text.hpp"

namespace vexo::asp {

namespace {

// The process-wide generator behind seeds that are not given.
std::int64_t draw_seed() {
    // The language makes the first initialisation of both statics thread-safe, but a draw changes
    // the generator, so each draw runs under the lock.
    static std::mutex mutex;
    static Random generator(std::random_device{}());
    const std::lock_guard<std::mutex> lock(mutex);
    return 1 + static_cast<std::int64_t>(generator.below(1000000));
}

std::string lower(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // The root locale keeps matching independent of the machine's settings; under Turkish rules,
    // for example, "I" would become a dotless i and no longer match "i".
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool ends_with_text(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap around for a suffix longer than
    // the text. An empty suffix matches.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Runs a two-text test on the lower-cased texts; Number 0 when an argument
// has no text or anything fails.
template <class Test>
Clingo::Symbol text_test(const TermArg& string, const TermArg& other, Test test) {
    try {
        const auto a = string.text();
        const auto b = other.text();
        if (!a || !b) return Clingo::Number(0);
        return Clingo::Number(test(lower(*a), lower(*b)) ? 1 : 0);
    } catch (const std::exception&) {
        // An exception that left the grounding callback would end the grounding, so a failure
        // becomes an ordinary 0 here.
        return Clingo::Number(0);
    }
}

void require_arity(const char* name, std::size_t expected, std::size_t given) {
    if (expected != given) {
        throw TypeError(fmt::format("{}() takes {} positional argument{} but {} were given", name, expected,
                                    expected == 1 ? "" : "s", given));
    }
}

bool solve_is_unsatisfiable(Clingo::Control& ctl, const std::vector<Assumption>& assumptions) {
    const auto literals = to_symbolic_literals(assumptions);
    // The two false flags ask for a blocking solve without iteration over models. The handle is
    // local, so it is closed before the caller changes the control again.
    auto handle =
        ctl.solve(Clingo::SymbolicLiteralSpan{literals.data(), literals.size()}, nullptr, false, false);
    // An interrupted search does not count as unsatisfiable, so false means "not proven
    // unsatisfiable" rather than "satisfiable".
    return handle.get().is_unsatisfiable();
}

std::optional<Clingo::literal_t> literal_of(const Clingo::Control& ctl, Clingo::Symbol symbol) {
    const auto atoms = ctl.symbolic_atoms();
    auto it = atoms.find(symbol);
    if (it == atoms.end()) return std::nullopt;
    return it->literal();
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that itself contains `from` is
    // not replaced again.
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

}  // namespace

// ---- solver control and rule loading ---------------------------------------

const std::vector<std::string>& RULE_FILES() {
    static const std::vector<std::string> files = {
        "weights.lp",     "field.lp", "data.lp", "channel.lp", "color.lp",
        "coordinates.lp", "shape.lp", "mark.lp", "rules.lp",   "intent_classif_weights.lp",
        "exclusions.lp",
    };
    return files;
}

std::vector<std::string> solver_arguments(const std::optional<Seed>& seed, bool parallel_mode) {
    std::string seed_text;
    if (!seed) {
        seed_text = format_int(draw_seed());
    } else if (const auto* number = std::get_if<std::int64_t>(&*seed)) {
        seed_text = format_int(*number);
    } else {
        seed_text = std::get<std::string>(*seed);
    }
    std::vector<std::string> arguments = {
        "--sign-def=rnd", "--rand-freq=0.9", "--seed=" + seed_text,      "--opt-mode=opt",
        "--models=0",     "--project=1",     "--warn=no-atom-undefined",
    };
    if (parallel_mode) arguments.emplace_back("--parallel-mode=2,compete");
    return arguments;
}

Clingo::Control create_control(const std::optional<Seed>& seed, bool parallel_mode) {
    const std::vector<std::string> arguments = solver_arguments(seed, parallel_mode);
    // argv holds pointers into the strings of `arguments`, which must therefore stay alive and
    // unchanged until the control has been created.
    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    // The C entry with an explicit argument array and no logger (the
    // solver's own message handling), wrapped in an owning Control: the C++
    // constructor taking a StringSpan leaks its state when the arguments
    // are refused, and a braced call can select another constructor.
    clingo_control_t* control = nullptr;
    Clingo::Detail::handle_error(
        clingo_control_new(argv.data(), argv.size(), nullptr, nullptr, 20, &control));
    return Clingo::Control(control, true);
}

std::string get_rules_dir() {
    Dl_info info{};
    std::filesystem::path library;
    // Looking up the address of this very function finds the library that contains it, whichever
    // program loaded that library.
    if (dladdr(reinterpret_cast<void*>(&get_rules_dir), &info) != 0 && info.dli_fname != nullptr) {
        library = info.dli_fname;
    }
    std::error_code error;
    // Links are resolved before the parent is taken, so a link in another folder still leads to
    // the rules beside the real file: /opt/vexo/libx.so gives /opt/vexo/rules. canonical needs an
    // existing path; when it fails, the unresolved absolute path is used.
    std::filesystem::path resolved = std::filesystem::canonical(library, error);
    if (error) resolved = std::filesystem::absolute(library, error);
    return (resolved.parent_path() / "rules").string();
}

void load_rules(Clingo::Control& ctl, const std::optional<std::string>& rules_dir) {
    const std::filesystem::path directory =
        rules_dir ? std::filesystem::path(*rules_dir) : std::filesystem::path(get_rules_dir());
    std::error_code error;
    // With an error code passed in, a path that is missing or cannot be examined counts as no
    // directory and selects the rule store instead of throwing.
    if (std::filesystem::is_directory(directory, error)) {
        for (const auto& name : RULE_FILES()) ctl.load((directory / name).string().c_str());
        return;
    }
    for (const auto& name : RULE_FILES()) {
        const std::string program = get_rule_content(name);
        ctl.add(name.c_str(), {}, program.c_str());
    }
}

// ---- term functions -----------------------------------------------------------

TermArg::TermArg(double value) : value_(format_float(value)) {}

std::optional<std::string> TermArg::text() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    const Clingo::Symbol symbol = std::get<Clingo::Symbol>(value_);
    if (symbol.type() != Clingo::SymbolType::String) return std::nullopt;
    return std::string(symbol.string());
}

Clingo::Symbol ASPContext::contains(const TermArg& string, const TermArg& pattern) {
    return text_test(string, pattern, [](const std::string& a, const std::string& b) {
        return a.find(b) != std::string::npos;
    });
}

Clingo::Symbol ASPContext::starts_with(const TermArg& string, const TermArg& prefix) {
    // A backward search that starts at position 0 can match there alone, so the rest of the string
    // is not scanned.
    return text_test(string, prefix,
                     [](const std::string& a, const std::string& b) { return a.rfind(b, 0) == 0; });
}

Clingo::Symbol ASPContext::ends_with(const TermArg& string, const TermArg& suffix) {
    return text_test(string, suffix,
                     [](const std::string& a, const std::string& b) { return ends_with_text(a, b); });
}

Clingo::Symbol ASPContext::str_length(const TermArg& string) {
    try {
        const auto text = string.text();
        if (!text) return Clingo::Number(0);
        // countChar32 counts code points, where the string's own size would count bytes: "é" as
        // one code point takes two UTF-8 bytes but gives 1.
        return Clingo::Number(icu::UnicodeString::fromUTF8(*text).countChar32());
    } catch (const std::exception&) {
        return Clingo::Number(0);
    }
}

// Each path returns a String symbol, which lets mark_name in terms.cpp read the result with
// string() directly.
Clingo::Symbol ASPContext::str_lower(const TermArg& string) {
    try {
        const auto text = string.text();
        if (!text) return Clingo::String("");
        return Clingo::String(lower(*text).c_str());
    } catch (const std::exception&) {
        return Clingo::String("");
    }
}

void ASPContext::operator()(Clingo::Location /*location*/, const char* name, Clingo::SymbolSpan arguments,
                            Clingo::SymbolSpanCallback report) const {
    const std::string_view function(name);
    const std::size_t count = arguments.size();
    Clingo::Symbol result;
    if (function == "contains") {
        // The count is checked before the span is indexed, in this branch and the others, so a
        // short call cannot read past the arguments.
        require_arity(name, 2, count);
        result = contains(arguments[0], arguments[1]);
    } else if (function == "starts_with") {
        require_arity(name, 2, count);
        result = starts_with(arguments[0], arguments[1]);
    } else if (function == "ends_with") {
        require_arity(name, 2, count);
        result = ends_with(arguments[0], arguments[1]);
    } else if (function == "str_length") {
        require_arity(name, 1, count);
        result = str_length(arguments[0]);
    } else if (function == "str_lower") {
        require_arity(name, 1, count);
        result = str_lower(arguments[0]);
    } else {
        throw AttributeError(fmt::format("the rules call the function '{}', which the rule context does not define", function));
    }
    // One value is reported even when a test fails: an @-term that yields no value makes the
    // solver drop the rule instance, whereas a rule can compare a 0.
    report({result});
}

// ---- relaxable violations ------------------------------------------------------

std::vector<Clingo::SymbolicLiteral> to_symbolic_literals(const std::vector<Assumption>& assumptions) {
    std::vector<Clingo::SymbolicLiteral> literals;
    literals.reserve(assumptions.size());
    // The bool becomes the sign of the literal, so the pair (relaxed("a"), false) assumes that the
    // atom is false.
    for (const auto& [symbol, value] : assumptions) literals.emplace_back(symbol, value);
    return literals;
}

CollectedAssumptions collect_assumptions(const Clingo::Control& ctl) {
    CollectedAssumptions out;
    for (const auto& atom : ctl.symbolic_atoms()) {
        const Clingo::Symbol symbol = atom.symbol();
        if (symbol.type() != Clingo::SymbolType::Function) continue;
        const std::string_view name = symbol.name();
        const auto arguments = symbol.arguments();
        if (name == "description" && arguments.size() == 2) {
            const Clingo::Symbol key_symbol = arguments[0];
            // Different terms can share a key: the constant a and the string "a" both give "a",
            // and f(1) and f(2) both give "f", since arguments are not part of a name.
            std::string key;
            if (key_symbol.type() == Clingo::SymbolType::String) {
                key = key_symbol.string();
            } else if (key_symbol.type() == Clingo::SymbolType::Function) {
                key = key_symbol.name();
            } else {
                key = key_symbol.to_string();
            }
            out.descriptions.insert_or_assign(key, arguments[1].string());
        }
        // Atoms that are not external take their truth from the rules and cannot be assigned from
        // outside, so they are left out.
        if ((name == "relax" || name == "relaxed") && atom.is_external()) {
            out.assumptions.emplace_back(symbol, false);
            out.relaxed_map.insert_or_assign(atom.literal(), symbol);
        }
    }
    return out;
}

// ---- core minimisation and violation messages ----------------------------------

std::vector<Clingo::literal_t> minimize_core(Clingo::Control& ctl, const std::vector<Clingo::literal_t>& core,
                                             const std::vector<Assumption>& assumptions) {
    if (core.empty()) return core;

    // Release every relaxation: an atom left out of a test may then be true.
    // (Assigning true would not do: a per-call false assumption on an
    // external assigned true makes every solve unsatisfiable.)
    for (const auto& assumption : assumptions)
        ctl.assign_external(assumption.first, Clingo::TruthValue::Free);

    OrderedMap<Clingo::literal_t, Clingo::Symbol> lit_to_sym;
    for (const auto& assumption : assumptions) {
        if (const auto literal = literal_of(ctl, assumption.first))
            lit_to_sym.insert_or_assign(*literal, assumption.first);
    }
    std::set<Clingo::Symbol> core_syms;
    for (const Clingo::literal_t literal : core) {
        // Relaxations are assumed false, so a core names them by negative literals, while the map
        // holds the literals of the atom table: -7 is looked up as 7. A literal that matches no
        // assumption is dropped.
        const auto it = lit_to_sym.find(std::abs(literal));
        if (it != lit_to_sym.end()) core_syms.insert(it->second);
    }
    std::vector<Assumption> mus;
    for (const auto& assumption : assumptions) {
        if (core_syms.count(assumption.first) != 0) mus.push_back(assumption);
    }

    // Entries before i are known to be needed; the entry at i is tested by solving without it.
    // After an erase i stays, because the next entry has moved into its place. One pass is enough:
    // an assumption needed in a larger set is still needed once others are gone. With {a, b, c}
    // where a and c conflict, leaving out a is satisfiable (i = 1), leaving out b is not (b goes),
    // leaving out c is satisfiable (i = 2), and {a, c} remains after three solves.
    std::size_t i = 0;
    while (i < mus.size()) {
        std::vector<Assumption> test;
        test.reserve(mus.size() - 1);
        test.insert(test.end(), mus.begin(), mus.begin() + static_cast<std::ptrdiff_t>(i));
        test.insert(test.end(), mus.begin() + static_cast<std::ptrdiff_t>(i) + 1, mus.end());
        if (solve_is_unsatisfiable(ctl, test)) {
            mus.erase(mus.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }

    // Left free, the relaxations could be chosen true by a later solve that passes no assumptions;
    // false switches them off again.
    for (const auto& assumption : assumptions)
        ctl.assign_external(assumption.first, Clingo::TruthValue::False);

    std::vector<Clingo::literal_t> result;
    for (const auto& assumption : mus) {
        if (const auto literal = literal_of(ctl, assumption.first)) result.push_back(*literal);
    }
    return result;
}

std::vector<std::pair<std::string, std::string>> resolve_core(
    const std::vector<Clingo::literal_t>& core,
    const OrderedMap<Clingo::literal_t, Clingo::Symbol>& relaxed_map,
    const OrderedMap<std::string, std::string>& descriptions) {
    std::vector<std::pair<std::string, std::string>> results;
    for (const Clingo::literal_t literal : core) {
        const auto it = relaxed_map.find(std::abs(literal));
        if (it == relaxed_map.end()) {
            // The sign is kept in the text, so -7 gives "literal_-7".
            results.emplace_back("literal_" + std::to_string(literal),
                                 "Unknown literal " + std::to_string(literal));
            continue;
        }
        const Clingo::Symbol symbol = it->second;
        try {
            const Clingo::Symbol parsed = Clingo::parse_term(symbol.to_string().c_str());
            const auto arguments = parsed.arguments();
            // This throw, like the one from string() on an argument that is no String, lands in
            // the catch below, so the literal still yields a pair.
            if (arguments.empty()) throw IndexError("fewer values than expected");
            std::string violation_id = arguments[0].string();
            const auto description = descriptions.find(violation_id);
            std::string message = description != descriptions.end() ? description->second : violation_id;
            results.emplace_back(std::move(violation_id), std::move(message));
        } catch (const std::exception&) {
            // relaxed(3) becomes "violation(3)" in both places, while relax(3) stays as it is
            // because it does not contain the whole word "relaxed".
            const std::string raw = replace_all(symbol.to_string(), "relaxed", "violation");
            results.emplace_back(raw, raw);
        }
    }
    return results;
}

}  // namespace vexo::asp
