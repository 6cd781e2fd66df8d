// The solver wrapper of the answer-set completion: a clingo control with
// fixed solver arguments, loading of the rule programs, the term functions
// the rules call while grounding, the relaxable violations as assumptions,
// and the reduction of an unsatisfiable core to violation messages.
//
// A driver uses it like this:
//
//   Clingo::Control ctl = vexo::asp::create_control(42, /*parallel_mode=*/false);
//   vexo::asp::load_rules(ctl);
//   ctl.add("base", {}, facts.c_str());
//   ctl.ground(parts, vexo::asp::ASPContext{});   // "base" and every RULE_FILES() name, in one call
//   auto [assumptions, relaxed_map, descriptions] = vexo::asp::collect_assumptions(ctl);
//   ... solve under `assumptions`; when unsatisfiable, with a core:
//   auto lits = vexo::asp::minimize_core(ctl, core, assumptions);
//   auto messages = vexo::asp::resolve_core(lits, relaxed_map, descriptions);
//
// Nothing here keeps state between calls; the control belongs to the caller
// and is used one operation at a time on the caller's thread.
#pragma once

#include <clingo.hh>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vexo/core/ordered_map.hpp"
#include "vexo/export/aspkernel.h"

namespace vexo::asp {

// ---- solver control and rule loading ---------------------------------------

// The eleven rule programs loaded into a control, in load order:
// "weights.lp", "field.lp", "data.lp", "channel.lp", "color.lp",
// "coordinates.lp", "shape.lp", "mark.lp", "rules.lp",
// "intent_classif_weights.lp", "exclusions.lp". The store's sample fact
// base "test.lp" is never loaded.
VEXO_ASPKERNEL_EXPORT const std::vector<std::string>& RULE_FILES();

// A solver seed: an integer, written in decimal, or a text written unchanged.
using Seed = std::variant<std::int64_t, std::string>;

// The solver arguments of create_control, in order: "--sign-def=rnd",
// "--rand-freq=0.9", "--seed=<seed>", "--opt-mode=opt", "--models=0",
// "--project=1", "--warn=no-atom-undefined", and "--parallel-mode=2,compete"
// last when parallel_mode is true. Without a seed, one is drawn uniformly
// from 1 to 1000000 (both included) from a process-wide generator.
VEXO_ASPKERNEL_EXPORT std::vector<std::string> solver_arguments(
    const std::optional<Seed>& seed = std::nullopt, bool parallel_mode = true);

// A new control made with solver_arguments(seed, parallel_mode). The
// solver's messages go to the logger "vexo.asp.solver" (a runtime error at
// ERROR, an operation or atom the solver found undefined at WARNING, the
// rest at INFO), never to standard error. An error of the control's
// constructor (a seed text the solver refuses) reaches the caller unchanged.
VEXO_ASPKERNEL_EXPORT Clingo::Control create_control(const std::optional<Seed>& seed = std::nullopt,
                                                     bool parallel_mode = true);

// The folder "vexo/rules" beside the shared library that holds this
// module (where the build and the install put the programs), absolute and
// with symbolic links resolved. Whether it exists is not checked.
VEXO_ASPKERNEL_EXPORT std::string get_rules_dir();

// Grounds `parts` of `ctl` with the functions of ASPContext. clingo 5.4
// keeps the functions of the ground call that runs in one place for the
// whole process (a second ground call replaces them, and its end clears
// them), so that two controls grounding at once lose each other's @-calls.
// Every ground call of vexo goes through here, one at a time; solving stays
// parallel. A host that grounds with clingo itself while vexo may check on
// another thread holds grounding_mutex() around its own ground calls.
VEXO_ASPKERNEL_EXPORT void ground_with_context(Clingo::Control& ctl, Clingo::PartSpan parts);
VEXO_ASPKERNEL_EXPORT std::mutex& grounding_mutex();

// Fills `ctl` with the eleven programs of RULE_FILES(), in that order.
// When `rules_dir` (default get_rules_dir(); relative paths count from the
// working directory) names an existing directory, a symbolic link to one
// included, each file is loaded from it into the part "base". Otherwise
// each program of the rule store is added as a part named after its file
// ("weights.lp"...) without parameters: the caller then grounds those parts
// by name as well as "base", in one ground call. Solver errors (a missing
// file, a syntax error) reach the caller; programs added before stay.
VEXO_ASPKERNEL_EXPORT void load_rules(Clingo::Control& ctl,
                                      const std::optional<std::string>& rules_dir = std::nullopt);

// ---- term functions -----------------------------------------------------------

// An argument of a term function: a solver symbol, whose text exists only
// for a String symbol, or a plain value, whose text is its printed form.
class VEXO_ASPKERNEL_EXPORT TermArg {
public:
    TermArg(Clingo::Symbol symbol) : value_(symbol) {}             // NOLINT(google-explicit-constructor)
    TermArg(const char* text) : value_(std::string(text)) {}       // NOLINT(google-explicit-constructor)
    TermArg(std::string text) : value_(std::move(text)) {}         // NOLINT(google-explicit-constructor)
    TermArg(std::string_view text) : value_(std::string(text)) {}  // NOLINT(google-explicit-constructor)
    TermArg(bool value)
        : value_(std::string(value ? "True" : "False")) {}  // NOLINT(google-explicit-constructor)
    TermArg(double value);                                  // NOLINT(google-explicit-constructor)
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) TermArg(I value)
        : value_(std::to_string(value)) {}  // NOLINT(google-explicit-constructor)

    // The text, or nullopt for a symbol that is not a String.
    [[nodiscard]] std::optional<std::string> text() const;

private:
    std::variant<Clingo::Symbol, std::string> value_;
};

// The grounding context of the rule programs. Its functions are static and
// never fail: an argument without text (a Number, a constant, a function
// term) gives the fallback result. Letter case is folded with the full
// Unicode lower-case mapping; positions and lengths count code points.
class VEXO_ASPKERNEL_EXPORT ASPContext {
public:
    // Number 1 when the lower-cased pattern occurs in the lower-cased
    // string (the empty pattern occurs everywhere), else Number 0.
    static Clingo::Symbol contains(const TermArg& string, const TermArg& pattern);
    // Number 1 when the lower-cased string begins with the lower-cased prefix.
    static Clingo::Symbol starts_with(const TermArg& string, const TermArg& prefix);
    // Number 1 when the lower-cased string ends with the lower-cased suffix.
    static Clingo::Symbol ends_with(const TermArg& string, const TermArg& suffix);
    // Number of code points of the text; Number 0 as fallback.
    static Clingo::Symbol str_length(const TermArg& string);
    // String holding the lower-cased text; the empty String as fallback.
    static Clingo::Symbol str_lower(const TermArg& string);

    // Grounding callback: answers an @-term with the function of its name.
    // A call with the wrong number of arguments throws TypeError and an
    // unknown name AttributeError; both end the grounding.
    void operator()(Clingo::Location location, const char* name, Clingo::SymbolSpan arguments,
                    Clingo::SymbolSpanCallback report) const;
};

// ---- relaxable violations ------------------------------------------------------

// An atom with the truth value it is assumed to have for one solve call.
using Assumption = std::pair<Clingo::Symbol, bool>;

// The symbolic literals of a list of assumptions, for Control::solve.
VEXO_ASPKERNEL_EXPORT std::vector<Clingo::SymbolicLiteral> to_symbolic_literals(
    const std::vector<Assumption>& assumptions);

struct CollectedAssumptions {
    // (atom, false) for every external atom named "relaxed" or "relax", any
    // arity, in the order of the control's atom table.
    std::vector<Assumption> assumptions;
    // Program literal of each such atom to the atom.
    OrderedMap<Clingo::literal_t, Clingo::Symbol> relaxed_map;
    // Key of every description/2 atom (the string content of a String first
    // argument, else the name of a constant; a number gives its digits) to
    // its text; a later atom of the same key wins.
    OrderedMap<std::string, std::string> descriptions;
};

// Walks the ground atom table of `ctl` once; the control is not changed.
// A description/2 atom whose text is no String fails with the solver's error.
VEXO_ASPKERNEL_EXPORT CollectedAssumptions collect_assumptions(const Clingo::Control& ctl);

// ---- core minimisation and violation messages ----------------------------------

// Shrinks `core` (literals of a failed solve under `assumptions`, looked up
// by absolute value) by deletion: each remaining assumption of the core, in
// the order of `assumptions`, is dropped when a solve without it (the other
// relaxations released) is still unsatisfiable. Exactly one solve per
// assumption of the core; returns the positive literals of those kept, in
// order. An empty core is returned as it is, with nothing assigned or
// solved. On return every atom of `assumptions` is assigned false.
VEXO_ASPKERNEL_EXPORT std::vector<Clingo::literal_t> minimize_core(
    Clingo::Control& ctl, const std::vector<Clingo::literal_t>& core,
    const std::vector<Assumption>& assumptions);

// One (violation id, message) pair per literal of `core`, in order: the id
// is the string first argument of the relaxed atom, the message its
// description, or the id when there is none. A literal `relaxed_map` lacks
// gives ("literal_<lit>", "Unknown literal <lit>"); an atom whose first
// argument is no string gives its own text, with "relaxed" turned into
// "violation", twice.
VEXO_ASPKERNEL_EXPORT std::vector<std::pair<std::string, std::string>> resolve_core(
    const std::vector<Clingo::literal_t>& core,
    const OrderedMap<Clingo::literal_t, Clingo::Symbol>& relaxed_map,
    const OrderedMap<std::string, std::string>& descriptions);

}  // namespace vexo::asp
