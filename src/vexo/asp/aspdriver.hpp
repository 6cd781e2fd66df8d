// The answer-set driver: checks a specification against the rule programs.
//
// It writes the document as facts (every text escaped for clingo), loads
// the rule programs, grounds them with the facts in one call under
// ASPContext, and solves with a fixed seed, every relaxable violation
// assumed false. When that fails it explains the failure: it bisects the
// assumptions to a smallest set that still fails, releases that set and
// bisects again until the rest holds, so that every violation is named, not
// only the first. A check that fails in every answer set is a violation of
// its own; the others are bisected among the checks of one object (a mark,
// a channel), every object's search beside the others, their open
// questions asked in one solve call, then all together if what they leave
// still fails. The answer sets met on the way settle most of the
// questions without another solve call. When the failure remains with every relaxation released
// (a hard rule breaks), it solves again with each hard violation made an
// assumption of its own and names the hard rules the same way.
//
//   auto result = vexo::asp::check_document(doc);
//   if (result.status == vexo::asp::CheckStatus::Violations)
//       for (const auto& v : result.violations) std::cout << v.id << ": " << v.message << "\n";
//
// Each call makes and owns its own solver control; calls may run on
// different threads.
#pragma once

#include <clingo.hh>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/asp/terms.hpp"  // quote()
#include "vexo/export/aspdriver.h"
#include "vexo/models/chartdoc.hpp"

namespace vexo::asp {

struct CheckOptions {
    // Seed of the solver's random choices: the same input gives the same answer.
    std::int64_t seed = 1;
    // Two competing solver threads instead of one.
    bool parallel_mode = false;
    // Folder of the rule programs; default the "vexo/rules" folder beside
    // the kernel library, else the programs of the rule store.
    std::optional<std::string> rules_dir = std::nullopt;
    // Solve for the optimal answer set (CheckResult::shown and cost) when
    // the document is consistent; false asks only whether one exists.
    bool optimal_model = true;
};

// The bounds of the solver's work, in conflicts of one solve call. A test
// (does an answer set hold these assumptions?) that reaches
// kTestConflicts is undecided. The optimal answer set is sought by branch
// and bound as far as kBranchAndBoundConflicts, then by unsatisfiable
// cores as far as kOptimumConflicts, past which the best answer set met is
// kept, its optimality unproven.
inline constexpr std::uint64_t kTestConflicts = 200000;
inline constexpr std::uint64_t kBranchAndBoundConflicts = 20000;
inline constexpr std::uint64_t kOptimumConflicts = 200000;

// The search for the violations that explain a failure stops once a check
// has asked kViolationTests questions (SolveWork::questions), solved
// kViolationSolvedRules ground rules (SolveWork::solved_rules: each solve
// call weighed by the rules of the program it solves, which it goes over
// once at least) or met kViolationConflicts conflicts (SolveWork::conflicts),
// whichever comes first; the violations found stay, and the relaxable
// checks not yet examined are counted (SolveWork::unexamined_checks), with
// the bound that stopped it (SolveWork::search_stopped_at).
inline constexpr std::int64_t kViolationTests = 20000;
inline constexpr std::int64_t kViolationSolvedRules = 20000000;
inline constexpr std::int64_t kViolationConflicts = 1000000;

// Which bound of the search for violations stopped it.
enum class SearchBound { None, Questions, SolvedRules, Conflicts };

// The search for violations asks its open questions together: one solve
// call goes through as many as kAnswerSetsSorted answer sets (within
// kTestConflicts), each holding a question that none before it held; past
// it, the questions left go to another call.
inline constexpr std::int64_t kAnswerSetsSorted = 100;

// The rules that compare every two values of an attribute or every two
// marks are grounded in equivalent forms that grow with the values and the
// marks, not with their pairs; only a completion whose facts give at most
// kPairsInRules such pairs grounds them as written, so that it keeps the
// answer set it has always met among equally good ones.
inline constexpr std::int64_t kPairsInRules = 1000000;

// Past this many pairs of marks (100 marks give 4950) the rules between
// two marks are checked per slot: the answer on consistency and the
// completion stay exact, and a violation between two marks names the slot
// (x, y or z) where it named the two marks.
inline constexpr std::int64_t kMarkPairs = 5000;

enum class CheckStatus {
    Consistent,   // an answer set exists with every relaxable violation assumed false
    Violations,   // relaxable violations explain why none exists
    Unexplained,  // no answer set, and no relaxable violation explains it (a hard rule fails)
    Undecided,    // the solver's bound (kTestConflicts, kOptimumConflicts) ended the search undecided, or
                  // the search for violations stopped at its bound before it proved one
};

// What the solver did for one check, from its statistics.
struct SolveWork {
    std::int64_t solve_calls = 0;
    // The questions the check put: whether an answer set holds a set of
    // assumptions, which one is optimal. One solve call answers each, but
    // for the questions of the search for violations that the answers
    // before them settle (an answer set met, a check that fails in every
    // answer set), and those it asks together in one solve call.
    // kViolationTests bounds them.
    std::int64_t questions = 0;
    // Summed over every solve call.
    std::int64_t choices = 0;
    std::int64_t conflicts = 0;
    // The rules of the ground program each solve call solved, summed.
    std::int64_t solved_rules = 0;
    // The largest ground program of the check, after the solver's preprocessing.
    std::int64_t ground_rules = 0;
    std::int64_t ground_atoms = 0;
    // Tests that kTestConflicts ended undecided: counted as satisfiable,
    // so that a violation they would name may be missing.
    std::int64_t undecided_tests = 0;
    // Relaxable checks that the search for violations left unexamined when
    // it reached one of its bounds (kViolationTests, kViolationSolvedRules,
    // kViolationConflicts), and which one.
    std::int64_t unexamined_checks = 0;
    SearchBound search_stopped_at = SearchBound::None;
    // The answer set in CheckResult::shown is the best that the search met
    // within kOptimumConflicts, not proven optimal.
    bool optimum_unproven = false;
    // The rule programs were grounded as written (kPairsInRules).
    bool rules_as_written = false;
    // The rules between two marks were checked per slot (kMarkPairs).
    bool marks_per_slot = false;
};

struct Violation {
    std::string id;
    std::string message;
    // The object the violated rule is about, as the solver's term
    // ("f(1,2)", "mark(\"sales\",bar)"); empty when the rule names none.
    std::string subject = {};
    // What to change, when the case tells more than the rule's text
    // ("the marks allow only POLAR: set the coordinates to POLAR").
    std::string hint = {};
    friend bool operator==(const Violation&, const Violation&) = default;
};

struct CheckResult {
    CheckStatus status = CheckStatus::Unexplained;
    // The relaxable violations, each group of conflicting ones minimised,
    // in the order of the solver's atom table. Filled for Unexplained too,
    // with what holds once the hard rules below are set aside.
    std::vector<Violation> violations;
    // When Unexplained: the hard rules that fail, the same way; empty when
    // the failure comes from no named rule (a choice without candidates).
    std::vector<Violation> hard_violations;
    // Shown atoms and cost of the optimal answer set when consistent.
    std::vector<Clingo::Symbol> shown;
    std::vector<std::int64_t> cost;
    SolveWork work = {};
};

// The facts of a document, one per line, in the atom language of the rule
// programs. `viz` is the constant that names the visualization. Unset values
// are left out so that the rules can complete them, except channel bounds
// and space scalings, written "UNDEFINED".
VEXO_ASPDRIVER_EXPORT std::string encode_facts(const models::ChartDoc& doc, std::string_view viz = "viz_1");

// Checks a fact base (a program text added to the part "base").
VEXO_ASPDRIVER_EXPORT CheckResult check_facts(const std::string& facts, const CheckOptions& options = {});

// check_facts(encode_facts(doc) + extra_facts, options).
VEXO_ASPDRIVER_EXPORT CheckResult check_document(const models::ChartDoc& doc,
                                                 const CheckOptions& options = {},
                                                 const std::string& extra_facts = "");

}  // namespace vexo::asp
