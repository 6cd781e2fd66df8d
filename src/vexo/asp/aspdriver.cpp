#include "vexo/asp/aspdriver.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vexo/asp/_rulebank.hpp"
#include "vexo/asp/aspkernel.hpp"
#include "vexo/asp/terms.hpp"
#include "vexo/core/enum.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::asp {

namespace {

using models::Channel;
using models::ChartDoc;

// Collects one fact per line, each built as a term and printed once.
class Facts {
public:
    void add(const Term& atom) {
        atom.print(text_);
        text_ += ".\n";
    }
    void attribute(const Term& object, std::string_view name, Term value) {
        add(Term::function("attribute", {object, Term::function(std::string(name)), std::move(value)}));
    }
    // The object's term and original(<term>).
    void original(const Term& object) {
        add(object);
        add(Term::function("original", {object}));
    }
    [[nodiscard]] std::string str() && { return std::move(text_); }

private:
    std::string text_;
};

// An id as the rules read it: its digits as a string.
Term id_text(std::int64_t id) {
    return Term::string(format_int(id));
}

// The attribute facts that the record's class declares, in field order.
void encode_declared(Facts& facts, const Term& object, const models::VexoBaseModel& record) {
    using models::FactForm;
    std::optional<std::int64_t> data_id;  // of the record's data reference, for its field reference
    for (const auto& [field, info] : record.record_info().fields) {
        const models::FactAttr& fact = info.fact;
        if (fact.form == FactForm::None) continue;
        const std::string_view name = fact.name != nullptr ? fact.name : info.xml.name;
        const Json value = info.get(record);
        const std::optional<std::int64_t> number =
            value.is_number_integer() ? std::optional(value.get<std::int64_t>()) : std::nullopt;
        std::optional<Term> term;
        switch (fact.form) {
            case FactForm::Quoted:
                if (!value.is_null()) {
                    std::string text = text_of(value);
                    if (fact.omit == nullptr || text != fact.omit) term = Term::string(std::move(text));
                }
                break;
            case FactForm::Integer:
                if (number) term = Term::number(*number);
                break;
            case FactForm::Flag:
                if (value.is_boolean()) term = Term::number(value.get<bool>() ? 1 : 0);
                break;
            case FactForm::DataRef:
                data_id = number;
                if (number) term = terms::data(*number);
                break;
            case FactForm::FieldRef:
                if (number && data_id) term = terms::field(*data_id, *number);
                break;
            case FactForm::ColorPaletteRef:
                if (number) term = terms::color_palette(*number);
                break;
            case FactForm::ShapePaletteRef:
                if (number) term = terms::shape_palette(*number);
                break;
            case FactForm::None:
                break;
        }
        if (term) facts.attribute(object, name, std::move(*term));
    }
}

void encode_data(Facts& facts, const models::Data& data) {
    const Term object = terms::data(data.id);
    facts.add(Term::function("data", {object}));
    const auto* raw = dynamic_cast<const models::RawData*>(&data);
    const auto* transformed = dynamic_cast<const models::TransformedData*>(&data);
    if (raw != nullptr) facts.add(Term::function("rawData", {object}));
    if (transformed != nullptr) facts.add(Term::function("transformedData", {object}));
    facts.attribute(object, "id", id_text(data.id));
    facts.attribute(object, "name", Term::string(data.name));
    for (const auto& field : data.fields) {
        if (field) facts.attribute(object, "field", terms::field(data.id, field->id));
    }
    if (data.rows) facts.attribute(object, "rows", Term::number(*data.rows));
    if (raw != nullptr) {
        facts.attribute(object, "dataLocation", Term::string(raw->file.location));
        facts.attribute(object, "fileFormat", Term::string(std::string(to_text(raw->file.format))));
    }
    if (transformed != nullptr) {
        facts.attribute(object, "originalData", terms::data(transformed->original_data_id));
        facts.attribute(object, "transformation", Term::string(std::string(to_text(transformed->transform))));
    }
    for (const auto& field : data.fields) {
        if (!field) continue;
        const Term term = terms::field(data.id, field->id);
        facts.add(Term::function("field", {term}));
        encode_declared(facts, term, *field);
    }
}

// The solver's configuration for one kind of question. A test asks only
// whether an answer set exists: the first one found ends it, the
// preferences unread. The search for violations first asks for an answer
// set that holds as many of its checks as the order of decisions gives; a
// batch of its questions goes through answer sets, each holding a question
// of the batch that none before it held, as far as the same bound of
// conflicts as a test. The completion asks for the
// optimal one by unsatisfiable cores, which prove the lower bound of many
// equal warnings in a few steps where branch and bound under random
// decisions tries their combinations; over rules grounded as written,
// first by branch and bound as far as kBranchAndBoundConflicts.
enum class Question { Exists, EveryAnswerSet, Batch, OptimumByBranchAndBound, OptimumByCores };

// A control with the work of its solve calls counted (SolveWork).
class Solver {
public:
    Solver(Clingo::Control control, SolveWork& work) : ctl(std::move(control)), work_(work) {}

    // Sets the solver up for `question`, which a solve call answers next.
    void ask(Question question) {
        ++work_.questions;
        auto solve = ctl.configuration()["solve"];
        const bool optimum = question == Question::OptimumByBranchAndBound || question == Question::OptimumByCores;
        solve["opt_mode"] = optimum ? "opt" : "ignore";
        solve["models"] = question == Question::Exists ? "1" : "0";
        const char* strategy = question == Question::OptimumByCores ? "usc" : "bb";
        for_each_thread([&](Clingo::Configuration entry, std::size_t) { entry["opt_strategy"] = strategy; });
        // The order of decisions: for the questions that go through answer
        // sets, the one the program's heuristic statements set; for the
        // optimum, the solver's own, random decisions included; for the
        // others, the solver's own without random decisions, which on a
        // large program cost a walk over its atoms each and change no
        // answer.
        const Decisions decisions = optimum ? Decisions::Own
                                    : question == Question::Exists ? Decisions::OwnWithoutRandom
                                                                   : Decisions::Heuristics;
        if (decisions != decisions_) {
            for_each_thread([&](Clingo::Configuration entry, std::size_t i) {
                if (own_.size() <= i) own_.push_back({entry["heuristic"].value(), entry["rand_freq"].value()});
                entry["heuristic"] = decisions == Decisions::Heuristics ? "Domain" : own_[i].first.c_str();
                entry["rand_freq"] = decisions == Decisions::Own ? own_[i].second.c_str() : "0";
            });
            decisions_ = decisions;
        }
        const std::uint64_t limit = !optimum                                       ? kTestConflicts
                                    : question == Question::OptimumByBranchAndBound ? kBranchAndBoundConflicts
                                                                                    : kOptimumConflicts;
        solve["solve_limit"] = std::to_string(limit).c_str();
    }

    // Questions that earlier answers settle, without a solve call; or
    // that a batch asks beside the one ask() counts.
    void settled(std::size_t questions = 1) { work_.questions += static_cast<std::int64_t>(questions); }

    // Counts the solve call that just ended.
    void count() {
        const auto stats = ctl.statistics();
        const auto solvers = stats["solving"]["solvers"];
        ++work_.solve_calls;
        work_.choices += static_cast<std::int64_t>(solvers["choices"].value());
        work_.conflicts += static_cast<std::int64_t>(solvers["conflicts"].value());
        const auto lp = stats["problem"]["lp"];
        const auto rules = static_cast<std::int64_t>(lp["rules"].value());
        work_.solved_rules += rules;
        work_.ground_rules = std::max(work_.ground_rules, rules);
        work_.ground_atoms = std::max(work_.ground_atoms, static_cast<std::int64_t>(lp["atoms"].value()));
    }

    // Whether an answer set holds `assumptions`, `on_model` called with it;
    // Unknown when the conflict bound of a test ends the search first.
    Clingo::SolveResult test(const std::vector<Assumption>& assumptions,
                             const std::function<void(const Clingo::Model&)>& on_model = {}) {
        ask(Question::Exists);
        const auto literals = to_symbolic_literals(assumptions);
        // Models are handed over only to a caller that reads them.
        auto handle = ctl.solve(Clingo::SymbolicLiteralSpan{literals.data(), literals.size()}, nullptr, false,
                                static_cast<bool>(on_model));
        if (on_model) {
            for (const auto& model : handle) on_model(model);
        }
        const Clingo::SolveResult result = handle.get();
        count();
        return result;
    }

    // A test that its bound ends undecided counts as satisfiable, so that
    // nothing is named for it, and is counted in SolveWork::undecided_tests.
    void undecided() { ++work_.undecided_tests; }

    // The bound of the search for violations that the check's work has
    // reached, if any: its questions, its solve calls weighed by their
    // programs, or its conflicts.
    [[nodiscard]] SearchBound bound_reached() const {
        if (work_.questions >= kViolationTests) return SearchBound::Questions;
        if (work_.solved_rules >= kViolationSolvedRules) return SearchBound::SolvedRules;
        if (work_.conflicts >= kViolationConflicts) return SearchBound::Conflicts;
        return SearchBound::None;
    }
    // How many more questions the search may ask.
    [[nodiscard]] std::int64_t questions_left() const { return kViolationTests - work_.questions; }
    // Ends the search for violations at `bound` with `unexamined` checks left.
    void stop_search(std::size_t unexamined, SearchBound bound) {
        work_.unexamined_checks += static_cast<std::int64_t>(unexamined);
        work_.search_stopped_at = bound;
    }

    Clingo::Control ctl;

private:
    // `apply`(entry, i) on the configuration of each solver thread: one
    // entry per thread, or one for all.
    template <class Apply>
    void for_each_thread(Apply apply) {
        auto solvers = ctl.configuration()["solver"];
        if (!solvers.is_array()) {
            apply(solvers, 0);
            return;
        }
        for (std::size_t i = 0; i < solvers.size(); ++i) apply(solvers[i], i);
    }

    enum class Decisions { Own, OwnWithoutRandom, Heuristics };

    SolveWork& work_;
    Decisions decisions_ = Decisions::Own;
    // The solver's own heuristic and frequency of random decisions, per thread.
    std::vector<std::pair<std::string, std::string>> own_;
};

// Candidates of a search for violations, by their index in its list.
using Picks = std::vector<std::size_t>;

// The questions of one search for violations, each whether an answer set
// holds the search's `base` assumptions and some of its candidates (the
// others released), and what the answers so far prove about the next ones:
// an answer set met holds every question whose candidates all hold in it.
// Only a question that these leave open goes to the solver, and the
// questions left open at one time go to one solve call together, so that
// each answer is the one a solve call of its own would give (but where that
// call would end undecided), at a fraction of the calls.
class Questions {
public:
    Questions(Solver& solver, const std::vector<Assumption>& base, const std::vector<Assumption>& candidates)
        : solver_(solver), base_(base), candidates_(candidates), words_((candidates.size() + 63) / 64) {
        const auto atoms = solver.ctl.symbolic_atoms();
        literals_.reserve(candidates.size());
        for (const auto& candidate : candidates) {
            auto it = atoms.find(candidate.first);
            literals_.push_back(it != atoms.end() ? it->literal() : 0);
        }
    }

    // Whether no answer set holds `base`: the first question. The solver
    // decides the candidates first, each holding, so that the answer set it
    // meets, kept to settle later questions, fails few of them.
    bool base_fails() {
        {
            auto backend = solver_.ctl.backend();
            for (std::size_t i = 0; i < candidates_.size(); ++i) {
                if (literals_[i] <= 0) continue;
                backend.heuristic(static_cast<Clingo::atom_t>(literals_[i]),
                                  candidates_[i].second ? Clingo::HeuristicType::True : Clingo::HeuristicType::False,
                                  1, 1, {});
            }
        }
        solver_.ask(Question::EveryAnswerSet);
        const auto literals = to_symbolic_literals(base_);
        bool met = false;
        Clingo::SolveResult result;
        {
            auto handle = solver_.ctl.solve(Clingo::SymbolicLiteralSpan{literals.data(), literals.size()}, nullptr,
                                            false, true);
            for (const auto& model : handle) {
                keep(held_, holding_in(model));
                met = true;
                break;
            }
            result = handle.get();
        }
        solver_.count();
        if (!met && result.is_unknown()) solver_.undecided();
        return !met && result.is_unsatisfiable();
    }

    // Whether no answer set holds `base` and the candidates `picks`, when
    // the answers so far settle it (counted as a question): false when an
    // answer set met holds them all.
    std::optional<bool> settled(const Picks& picks) {
        if (std::any_of(held_.begin(), held_.end(), [&](const Bits& held) { return all_held(picks, held); })) {
            solver_.settled();
            return false;
        }
        return std::nullopt;
    }

    enum class Answer : char { Holds, Fails, Undecided };

    // For each question of `open` (none of them settled): whether no answer
    // set holds `base` and those candidates. One question goes to a test
    // of its own; several to one solve call that goes through answer sets,
    // each holding one question at least that none before it held, the
    // solver deciding the questions first, each holding. When that search
    // ends within its bound, no answer set holds the questions left; past
    // kAnswerSetsSorted answer sets, those left go to another such call;
    // past the bound of a test, each left is tested on its own, Undecided
    // where that test too ends at its bound.
    std::vector<Answer> unsatisfiable(const std::vector<const Picks*>& open) {
        std::vector<Answer> answers(open.size(), Answer::Holds);
        std::vector<std::size_t> waiting(open.size());
        std::iota(waiting.begin(), waiting.end(), std::size_t{0});
        while (waiting.size() > 1) {
            const Clingo::SolveResult result = together(open, waiting);
            if (waiting.empty()) return answers;
            if (result.is_unknown()) break;
            if (result.is_exhausted()) {
                for (const std::size_t k : waiting) answers[k] = Answer::Fails;
                return answers;
            }
        }
        for (const std::size_t k : waiting) {
            if (const auto known = settled(*open[k])) {
                answers[k] = *known ? Answer::Fails : Answer::Holds;
            } else {
                answers[k] = test(*open[k]);
            }
        }
        return answers;
    }

    // The largest k of at least `from` such that an answer set met holds
    // `fixed` and the first k candidates of `order`; `from` when none does.
    [[nodiscard]] std::size_t held_prefix(const Picks& fixed, const Picks& order, std::size_t from) const {
        std::size_t longest = from;
        for (const Bits& held : held_) {
            if (!all_held(fixed, held)) continue;
            std::size_t k = 0;
            while (k < order.size() && test_bit(held, order[k])) ++k;
            if (k >= from) longest = std::max(longest, k);
        }
        return longest;
    }

private:
    using Bits = std::vector<std::uint64_t>;

    // The answer sets kept: the oldest gives way to a new one.
    static constexpr std::size_t kKept = 64;

    static bool test_bit(const Bits& bits, std::size_t i) { return (bits[i / 64] >> (i % 64) & 1) != 0; }

    // Whether every candidate of `picks` holds in `held`.
    static bool all_held(const Picks& picks, const Bits& held) {
        return std::all_of(picks.begin(), picks.end(), [&](std::size_t i) { return test_bit(held, i); });
    }

    // The solver's literal that is true when candidate `i` holds.
    [[nodiscard]] Clingo::literal_t holding_literal(std::size_t i) const {
        return candidates_[i].second ? literals_[i] : -literals_[i];
    }

    // `base` as the solver's literals (to_symbolic_literals, then the
    // solver's own lookup).
    [[nodiscard]] std::vector<Clingo::literal_t> base_literals() const {
        const auto atoms = solver_.ctl.symbolic_atoms();
        std::vector<Clingo::literal_t> out;
        out.reserve(base_.size());
        for (const auto& [atom, truth] : base_) {
            auto it = atoms.find(atom);
            if (it != atoms.end()) {
                out.push_back(truth ? it->literal() : -it->literal());
            } else if (truth) {
                out.push_back(1);
                out.push_back(-1);
            }
        }
        return out;
    }

    // One question in a test of its own.
    Answer test(const Picks& picks) {
        std::vector<Assumption> assumptions = base_;
        assumptions.reserve(base_.size() + picks.size());
        for (const std::size_t i : picks) assumptions.push_back(candidates_[i]);
        const Clingo::SolveResult result =
            solver_.test(assumptions, [&](const Clingo::Model& model) { keep(held_, holding_in(model)); });
        if (result.is_unknown()) {
            solver_.undecided();
            return Answer::Undecided;
        }
        return result.is_unsatisfiable() ? Answer::Fails : Answer::Holds;
    }

    // The questions `waiting` of `open` in one solve call (see
    // unsatisfiable()): those that an answer set met holds leave `waiting`.
    // Exhausted when no answer set holds those left.
    Clingo::SolveResult together(const std::vector<const Picks*>& open, std::vector<std::size_t>& waiting) {
        std::vector<Clingo::atom_t> questions(open.size(), 0);
        Clingo::atom_t active = 0;
        {
            // question_k :- its candidates hold.   :- active, no question holds.
            // The questions are decided first, each holding, while active.
            auto backend = solver_.ctl.backend();
            active = backend.add_atom();
            backend.external(active, Clingo::ExternalType::Free);
            const auto condition = static_cast<Clingo::literal_t>(active);
            std::vector<Clingo::literal_t> body;
            for (const std::size_t k : waiting) {
                questions[k] = backend.add_atom();
                body.clear();
                bool possible = true;
                for (const std::size_t i : *open[k]) {
                    if (literals_[i] > 0) {
                        body.push_back(holding_literal(i));
                    } else if (candidates_[i].second) {
                        possible = false;  // an atom the solver does not know is never true
                    }
                }
                if (possible) backend.rule(false, {&questions[k], 1}, {body.data(), body.size()});
                backend.heuristic(questions[k], Clingo::HeuristicType::True, 2, 2, {&condition, 1});
            }
            body.assign(1, condition);
            for (const std::size_t k : waiting) body.push_back(-static_cast<Clingo::literal_t>(questions[k]));
            backend.rule(false, {}, {body.data(), body.size()});
        }
        solver_.ask(Question::Batch);
        solver_.settled(waiting.size() - 1);
        std::vector<Clingo::literal_t> assumed = base_literals();
        assumed.push_back(static_cast<Clingo::literal_t>(active));
        Clingo::SolveResult result;
        {
            auto handle = solver_.ctl.solve(Clingo::LiteralSpan{assumed.data(), assumed.size()}, nullptr, false, true);
            std::int64_t met = 0;
            for (const auto& model : handle) {
                Bits holding = holding_in(model);
                std::erase_if(waiting, [&](std::size_t k) { return all_held(*open[k], holding); });
                keep(held_, std::move(holding));
                if (waiting.empty() || ++met == kAnswerSetsSorted) break;
                // The next answer set holds one of those left at least.
                std::vector<Clingo::literal_t> clause;
                clause.reserve(waiting.size());
                for (const std::size_t k : waiting) clause.push_back(static_cast<Clingo::literal_t>(questions[k]));
                model.context().add_clause(Clingo::LiteralSpan{clause.data(), clause.size()});
            }
            result = handle.get();
        }
        solver_.count();
        // The constraint and the order of decisions hold no more.
        solver_.ctl.release_external(static_cast<Clingo::literal_t>(active));
        return result;
    }

    // The candidates that hold in `model`.
    Bits holding_in(const Clingo::Model& model) const {
        Bits bits(words_, 0);
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            if (literals_[i] > 0 && model.is_true(literals_[i]) == candidates_[i].second)
                bits[i / 64] |= std::uint64_t{1} << (i % 64);
        }
        return bits;
    }

    static void keep(std::vector<Bits>& kept, Bits bits) {
        if (kept.size() == kKept) kept.erase(kept.begin());
        kept.push_back(std::move(bits));
    }

    Solver& solver_;
    const std::vector<Assumption>& base_;
    const std::vector<Assumption>& candidates_;
    std::size_t words_;
    std::vector<Clingo::literal_t> literals_;  // of the candidates' atoms, 0 when not in the atom table
    std::vector<Bits> held_;  // the candidates that hold in an answer set of `base`, the latest kKept
};

// The groups of failing candidates in one list of them, found one after
// another: each the preferred smallest failing group of the candidates not
// yet in one (the group that QuickXplain finds, after the list's order),
// until those left hold together. A group is grown from its last member
// back: the smallest k such that the members found and the first k
// candidates fail together is sought by bisection, and the k-th candidate
// joins the group, until the members fail on their own. Each step puts one
// question (question()) and takes its answer (answer()), so that the
// searches of many lists go side by side, their open questions asked
// together.
class GroupSearch {
public:
    explicit GroupSearch(Picks candidates) : remaining_(std::move(candidates)) { whole(); }

    [[nodiscard]] bool done() const { return step_ == Step::Done; }
    // The candidates not in a group found; once done(), they hold together.
    [[nodiscard]] const Picks& remaining() const { return remaining_; }
    [[nodiscard]] const Picks& question() const { return question_; }

    // Takes the answer to question(): whether it fails. The groups found
    // go to `found`.
    void answer(bool fails, const Questions& questions, Picks& found) {
        if (step_ == Step::Whole) {
            if (!fails) {
                step_ = Step::Done;
                return;
            }
            members_.clear();
            order_ = remaining_;
            // An answer set met may hold a first part of them (never all: they fail).
            holding_ = static_cast<std::ptrdiff_t>(std::min(questions.held_prefix(members_, order_, 0), order_.size() - 1));
            failing_ = static_cast<std::ptrdiff_t>(order_.size());
        } else if (fails) {
            failing_ = asked_;
        } else {
            holding_ = static_cast<std::ptrdiff_t>(std::min(
                questions.held_prefix(members_, order_, static_cast<std::size_t>(asked_)),
                static_cast<std::size_t>(failing_ - 1)));
        }
        advance(found);
    }

private:
    enum class Step { Whole, Prefix, Done };

    void whole() {
        step_ = remaining_.empty() ? Step::Done : Step::Whole;
        question_ = remaining_;
    }

    void advance(Picks& found) {
        while (failing_ - holding_ == 1) {
            if (failing_ == 0) {
                // The members fail on their own: a group.
                found.insert(found.end(), members_.begin(), members_.end());
                std::erase_if(remaining_, [&](std::size_t i) {
                    return std::find(members_.begin(), members_.end(), i) != members_.end();
                });
                whole();
                return;
            }
            members_.push_back(order_[static_cast<std::size_t>(failing_ - 1)]);
            order_.resize(static_cast<std::size_t>(failing_ - 1));
            // The members with all of `order_` fail; the members alone are not known to.
            holding_ = -1;
            failing_ = static_cast<std::ptrdiff_t>(order_.size());
        }
        asked_ = (holding_ + failing_) / 2;
        question_ = members_;
        question_.insert(question_.end(), order_.begin(), order_.begin() + asked_);
        step_ = Step::Prefix;
    }

    Step step_ = Step::Whole;
    Picks remaining_;
    Picks members_;                // of the group being found
    Picks order_;                  // the candidates that may still join it
    std::ptrdiff_t holding_ = 0;   // the members and the first `holding_` of order_ hold (-1: not known)
    std::ptrdiff_t failing_ = 0;   // the members and the first `failing_` of order_ fail
    std::ptrdiff_t asked_ = 0;     // how many of order_ question() holds
    Picks question_;
};

// Runs `searches` side by side: each goes through the questions that the
// answers so far settle until it puts one they leave open, and the open
// questions of all go to the solver together. False when the search's
// bound stopped them first (SolveWork::search_stopped_at), with the
// candidates of the searches not done counted unexamined.
bool run_searches(Solver& solver, Questions& questions, std::vector<GroupSearch>& searches, Picks& found) {
    for (;;) {
        std::vector<GroupSearch*> asking;
        SearchBound bound = solver.bound_reached();
        for (auto& search : searches) {
            // The questions asked together count against the bound as well.
            while (bound == SearchBound::None && !search.done() &&
                   static_cast<std::int64_t>(asking.size()) < solver.questions_left()) {
                const std::optional<bool> known = questions.settled(search.question());
                if (!known) {
                    asking.push_back(&search);
                    break;
                }
                search.answer(*known, questions, found);
                bound = solver.bound_reached();
            }
        }
        if (bound != SearchBound::None) {
            std::size_t unexamined = 0;
            for (const auto& search : searches) {
                if (!search.done()) unexamined += search.remaining().size();
            }
            solver.stop_search(unexamined, bound);
            return false;
        }
        if (asking.empty()) return true;
        std::vector<const Picks*> open;
        open.reserve(asking.size());
        for (const GroupSearch* search : asking) open.push_back(&search->question());
        const std::vector<Questions::Answer> answers = questions.unsatisfiable(open);
        for (std::size_t k = 0; k < asking.size(); ++k)
            asking[k]->answer(answers[k] == Questions::Answer::Fails, questions, found);
    }
}

void assign_all(Clingo::Control& ctl, const std::vector<Assumption>& assumptions, Clingo::TruthValue value) {
    for (const auto& assumption : assumptions) ctl.assign_external(assumption.first, value);
}

// True when the check `predicate`(ID,Obj) of the assumption's atom
// (relaxed/broken(ID,Obj)) is a fact of the ground program: it holds in
// every answer set, so it fails on its own.
bool holds_for_sure(const Clingo::Control& ctl, const Assumption& assumption, const char* predicate) {
    const auto arguments = assumption.first.arguments();
    const auto atoms = ctl.symbolic_atoms();
    auto it = atoms.find(Clingo::Function(predicate, arguments));
    return it != atoms.end() && it->is_fact();
}

// Every member of `candidates` that takes part in a failure together with
// `background`, in the order of `candidates`: a smallest failing group is
// found (GroupSearch), released, and the search repeats until the rest
// holds. A check that holds for sure, or that fails in every answer set, is
// a group of its own without a search. The others are searched first
// among the checks of the same object (a mark, a channel, a field), the
// objects side by side, then, if those left fail together, all together.
// Where the checks of different objects fail apart, the groups are those
// of one search over them all. Every atom of `candidates` must be
// released; `background` is assumed throughout and must hold on its own,
// else nothing is found.
std::vector<Assumption> every_conflict(Solver& solver, const std::vector<Assumption>& background,
                                       const std::vector<Assumption>& candidates, const char* predicate) {
    if (candidates.empty()) return {};
    Questions questions(solver, background, candidates);
    if (questions.base_fails()) return {};
    Picks found;
    std::vector<GroupSearch> searches;
    {
        std::vector<Picks> by_object;
        std::unordered_map<Clingo::Symbol, std::size_t> object_index;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (holds_for_sure(solver.ctl, candidates[i], predicate)) {
                found.push_back(i);
                continue;
            }
            const auto arguments = candidates[i].first.arguments();
            const Clingo::Symbol object = arguments.size() >= 2 ? arguments[1] : Clingo::Symbol();
            const auto [it, added] = object_index.try_emplace(object, by_object.size());
            if (added) by_object.emplace_back();
            by_object[it->second].push_back(i);
        }
        searches.reserve(by_object.size());
        for (auto& picks : by_object) searches.emplace_back(std::move(picks));
    }
    if (run_searches(solver, questions, searches, found) && searches.size() > 1) {
        Picks left;
        for (const auto& search : searches) left.insert(left.end(), search.remaining().begin(), search.remaining().end());
        std::sort(left.begin(), left.end());
        std::vector<GroupSearch> together;
        together.emplace_back(std::move(left));
        run_searches(solver, questions, together, found);
    }
    std::sort(found.begin(), found.end());
    std::vector<Assumption> out;
    out.reserve(found.size());
    for (const std::size_t i : found) out.push_back(candidates[i]);
    return out;
}

// The violation an assumption's atom relaxed/broken("id",Obj) stands for.
Violation violation_of(Clingo::Symbol atom, const OrderedMap<std::string, std::string>& descriptions) {
    const auto arguments = atom.arguments();
    if (arguments.empty() || arguments[0].type() != Clingo::SymbolType::String) {
        const std::string text = atom.to_string();
        return {text, text};
    }
    std::string id = arguments[0].string();
    const auto description = descriptions.find(id);
    std::string message = description != descriptions.end() ? description->second : id;
    std::string subject = arguments.size() >= 2 ? arguments[1].to_string() : std::string();
    return {std::move(id), std::move(message), std::move(subject)};
}

// ---- hard rules as assumptions ----------------------------------------------

// The rule frame forbids every hard violation outright; for an explanation
// each one gets an external of its own instead, assumed false like the
// relaxable ones.
constexpr std::string_view kHardConstraint = ":- violation(_,_).";
constexpr std::string_view kHardFrame =
    "#external broken(ID,Obj) : violation(ID,Obj).\n:- violation(ID,Obj), not broken(ID,Obj).";
constexpr const char* kHardFrameProgram = "weights.lp";

std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// ---- rules grounded in an equivalent form -------------------------------------

// Rules that compare every two values of one attribute, or every two marks,
// ground to a program that grows with the square of the fields or marks. The
// check grounds each in a form that derives the same atoms from the same
// answer sets, and grows with their number instead: values are counted once
// per attribute, and what a mark's slot reads is named once per mark before
// two marks are joined. The new atoms are not shown.
struct EquivalentRules {
    const char* program;
    std::string_view rules;
    std::string_view equivalent;
    std::string_view more = {};  // follows `equivalent`
};

// What a spatial slot of one mark reads from a numeric channel bound to
// data (its discreteness, its field), and whether its z slot reads the
// empty field or another; the checks of two marks join these.
constexpr std::string_view kMarkReads = R"(spatial_discreteness(M,REL,D) :-
    spatial(REL), attribute(mark(M,T),REL,channel(C,numeric)),
    attribute(channel(C,numeric),discrete,D), attribute(channel(C,numeric),fieldId,F), F != f(0,0).
spatial_discrete_field(M,REL,F) :-
    spatial(REL), attribute(mark(M,T),REL,channel(C,numeric)),
    attribute(channel(C,numeric),discrete,1), attribute(channel(C,numeric),fieldId,F), F != f(0,0).
z_without_field(M) :- attribute(mark(M,T),z,channel(C,K)), attribute(channel(C,K),fieldId,f(0,0)).
z_with_field(M) :- attribute(mark(M,T),z,channel(C,K)), attribute(channel(C,K),fieldId,F), F != f(0,0).
)";
constexpr std::string_view kPairsJoined = R"(relaxable_violation("two_marks_mix_continuous_and_discrete_spatial_channels",marks(M1,M2,REL)) :-
    spatial_discreteness(M1,REL,D1), spatial_discreteness(M2,REL,D2), M1 < M2, D1 != D2.
relaxable_violation("two_mark_mix_different_spatial_discrete_channels",marks(M1,M2,REL)) :-
    spatial_discrete_field(M1,REL,F1), spatial_discrete_field(M2,REL,F2), M1 < M2, F1 != F2.
relaxable_violation("two_marks_mix_2D_3D",marks(M1,M2)) :- z_with_field(M2), z_without_field(M1), M1 != M2.)";

constexpr EquivalentRules kEquivalentRules[] = {
    {"channel.lp",
     R"(violation("Multiple empty channels with same type",channel(C2,T)) :-
    attribute(channel(C1,T),fieldId,f(0,0)), attribute(channel(C2,T),fieldId,f(0,0)), C1 != C2.
violation("Channel have duplicated attributes",V1) :-
    attribute(channel(C,T),NAME,V1), attribute(channel(C,T),NAME,V2),
    V1 != V2, V1 != undesired, V2 != undesired.)",
     R"(empty_field_twice(T) :- channelType(T), #count { C : attribute(channel(C,T),fieldId,f(0,0)) } > 1.
violation("Multiple empty channels with same type",channel(C2,T)) :-
    attribute(channel(C2,T),fieldId,f(0,0)), empty_field_twice(T).
channel_attribute_twice(C,T,NAME) :-
    attribute(channel(C,T),NAME,_), #count { V : attribute(channel(C,T),NAME,V), V != undesired } > 1.
violation("Channel have duplicated attributes",V1) :-
    attribute(channel(C,T),NAME,V1), V1 != undesired, channel_attribute_twice(C,T,NAME).)"},
    {"mark.lp",
     R"(violation("Mark have duplicated attributes",mark(M,T,REL)) :-
    attribute(mark(M,T),REL,V1), attribute(mark(M,T),REL,V2),
    V1 != V2, V1 != undesired, V2 != undesired.)",
     R"(violation("Mark have duplicated attributes",mark(M,T,REL)) :-
    attribute(mark(M,T),REL,_), #count { V : attribute(mark(M,T),REL,V), V != undesired } > 1.)"},
    {"mark.lp",
     R"(relaxable_violation("two_marks_mix_continuous_and_discrete_spatial_channels",marks(M1,M2,REL)) :-
    spatial(REL),
    attribute(mark(M1,T1),REL,channel(C1,numeric)), attribute(mark(M2,T2),REL,channel(C2,numeric)), M1 < M2,
    attribute(channel(C1,numeric),discrete,D1), attribute(channel(C2,numeric),discrete,D2), D1 != D2,
    attribute(channel(C1,numeric),fieldId,F1), F1 != f(0,0),
    attribute(channel(C2,numeric),fieldId,F2), F2 != f(0,0).

relaxable_violation("two_mark_mix_different_spatial_discrete_channels",marks(M1,M2,REL)) :-
    spatial(REL),
    attribute(mark(M1,T1),REL,channel(C1,numeric)), attribute(mark(M2,T2),REL,channel(C2,numeric)), M1 < M2,
    attribute(channel(C1,numeric),discrete,1), attribute(channel(C2,numeric),discrete,1),
    attribute(channel(C1,numeric),fieldId,F1), F1 != f(0,0),
    attribute(channel(C2,numeric),fieldId,F2), F2 != f(0,0), F1 != F2.

relaxable_violation("two_marks_mix_2D_3D",marks(M1,M2)) :-
    attribute(mark(M1,T1),z,channel(C1,K1)), attribute(channel(C1,K1),fieldId,f(0,0)),
    attribute(mark(M2,T2),z,channel(C2,K2)), attribute(channel(C2,K2),fieldId,F2), F2 != f(0,0),
    M1 != M2.)",
     kMarkReads, kPairsJoined},
};

// Past kMarkPairs pairs of marks, the rules between two marks are grounded
// per slot: whether any two marks mix continuous and discrete channels, two
// discrete fields, or 2D and 3D in a slot. In an answer set a mark reads one
// channel per slot and a channel has one field and one discreteness, so
// these hold exactly when some two marks break the rule: the check says
// the same of the document's consistency and finds the same completions,
// and a violation names the slot where it named the two marks.
constexpr EquivalentRules kPerSlotRules[] = {
    {"mark.lp",
     kPairsJoined,
     R"(relaxable_violation("two_marks_mix_continuous_and_discrete_spatial_channels",REL) :-
    spatial_discreteness(_,REL,0), spatial_discreteness(_,REL,1).
relaxable_violation("two_mark_mix_different_spatial_discrete_channels",REL) :-
    spatial(REL), #count { F : spatial_discrete_field(_,REL,F) } > 1.
relaxable_violation("two_marks_mix_2D_3D",z) :- z_without_field(_), z_with_field(_).)"},
    // A warning without weight: it takes no part in the optimisation and
    // is not shown.
    {"weights.lp",
     R"(warning(multiple_marks_w_different_channels,mark_rel(M1,M2,REL)) :-
    attribute(mark(M1,K1),REL,channel(C1,T1)), channel(C1,T1),
    attribute(mark(M2,K2),REL,channel(C2,T2)), channel(C2,T2),
    M1 != M2, (C1,T1) != (C2,T2),
    not original(channel(C1,T1)).)",
     R"(warning(multiple_marks_w_different_channels,REL) :-
    attribute(mark(_,_),REL,channel(C1,T1)), channel(C1,T1),
    attribute(mark(_,_),REL,channel(C2,T2)), channel(C2,T2),
    (C1,T1) != (C2,T2), not original(channel(C1,T1)).)"},
};

// What the facts declare: fields, channels and marks.
struct FactCounts {
    std::int64_t fields = 0;
    std::int64_t channels = 0;
    std::int64_t marks = 0;

    [[nodiscard]] std::int64_t mark_pairs() const { return marks * (marks - 1) / 2; }
};

FactCounts count_facts(std::string_view facts) {
    FactCounts counts;
    for (std::size_t at = 0; at < facts.size();) {
        const std::size_t end = std::min(facts.find('\n', at), facts.size());
        const std::string_view line = facts.substr(at, end - at);
        if (line.starts_with("field(")) ++counts.fields;
        else if (line.starts_with("channel(")) ++counts.channels;
        else if (line.starts_with("original(mark(")) ++counts.marks;
        at = end + 1;
    }
    return counts;
}

// The pairs that the rules of kEquivalentRules compare as written, from the
// facts: every two values of a channel's field (C * F * F) and every two
// marks with every two channels and fields they may read.
std::int64_t pairs_in_rules(const FactCounts& counts) {
    const std::int64_t fields = counts.fields + 1;      // and the empty field
    const std::int64_t channels = counts.channels + 3;  // and the three empty channels
    return channels * fields * fields + counts.mark_pairs() * channels * channels * fields * fields;
}

// `program` (the text of the rule program `name`) with each rule of
// kEquivalentRules in its equivalent form, and, with `per_slot`, the rules
// between two marks in those of kPerSlotRules. A rule the text does not
// hold (a rules folder of the user's own) stays as it is.
std::string with_equivalent_rules(const std::string& name, std::string program, bool per_slot) {
    std::erase(program, '\r');
    const auto replace = [&](const auto& table) {
        for (const auto& rules : table) {
            if (name != rules.program) continue;
            const std::size_t at = program.find(rules.rules);
            if (at == std::string::npos) continue;
            program.replace(at, rules.rules.size(), std::string(rules.equivalent) + std::string(rules.more));
        }
    };
    replace(kEquivalentRules);
    if (per_slot) replace(kPerSlotRules);
    return program;
}

// How the rule programs are grounded.
enum class RuleForm { AsWritten, Equivalent, PerSlot };

// The form for the facts: as written when the completion asks and the
// pairs are few (kPairsInRules), per slot past kMarkPairs.
RuleForm rule_form(const FactCounts& counts, bool optimal_model) {
    if (optimal_model && pairs_in_rules(counts) <= kPairsInRules) return RuleForm::AsWritten;
    return counts.mark_pairs() > kMarkPairs ? RuleForm::PerSlot : RuleForm::Equivalent;
}

// Adds the rule programs (as load_rules would choose them), each as a part
// named after its file, their rules in `form`; with `hard_frame`, the hard
// frame in place of the constraint. False when a program cannot be read
// or, for the frame, holds no such constraint.
bool add_rules(Clingo::Control& ctl, const std::optional<std::string>& rules_dir, RuleForm form,
               bool hard_frame) {
    const std::filesystem::path directory =
        rules_dir ? std::filesystem::path(*rules_dir) : std::filesystem::path(get_rules_dir());
    std::error_code error;
    const bool from_directory = std::filesystem::is_directory(directory, error);
    bool framed = !hard_frame;
    for (const auto& name : RULE_FILES()) {
        std::optional<std::string> program =
            from_directory ? read_text(directory / name) : std::optional(get_rule_content(name));
        if (!program) return false;
        if (form != RuleForm::AsWritten)
            program = with_equivalent_rules(name, std::move(*program), form == RuleForm::PerSlot);
        if (hard_frame && name == kHardFrameProgram) {
            const std::size_t at = program->find(kHardConstraint);
            if (at == std::string::npos) return false;
            program->replace(at, kHardConstraint.size(), kHardFrame);
            framed = true;
        }
        ctl.add(name.c_str(), {}, program->c_str());
    }
    return framed;
}

void ground_all(Clingo::Control& ctl) {
    // One ground call for "base" and the parts of embedded programs: rules
    // whose derivations cross parts lose them when parts are grounded apart.
    std::vector<Clingo::Part> parts;
    parts.emplace_back("base", Clingo::SymbolSpan{});
    for (const auto& name : RULE_FILES()) parts.emplace_back(name.c_str(), Clingo::SymbolSpan{});
    ground_with_context(ctl, Clingo::PartSpan{parts.data(), parts.size()});
}

// What to change for a clash of coordinate systems: the marks that do not
// allow the given system, and the systems that every mark allows.
std::string coordinates_hint(const Clingo::Control& ctl, Clingo::Symbol viz) {
    std::vector<std::string> viable;
    std::vector<Clingo::Symbol> given;
    OrderedMap<std::string, std::vector<Clingo::Symbol>> allowed;  // mark kind -> its systems
    for (const auto& atom : ctl.symbolic_atoms()) {
        const Clingo::Symbol symbol = atom.symbol();
        if (symbol.match("viable_coord", 2) && symbol.arguments()[0] == viz &&
            symbol.arguments()[1].type() == Clingo::SymbolType::String) {
            viable.emplace_back(symbol.arguments()[1].string());
        } else if (symbol.match("allows_coord", 2) &&
                   symbol.arguments()[0].type() == Clingo::SymbolType::Function) {
            allowed[symbol.arguments()[0].name()].push_back(symbol.arguments()[1]);
        } else if (symbol.match("attribute", 3) && atom.is_fact() && symbol.arguments()[0] == viz &&
                   symbol.arguments()[1].match("coordinates", 0)) {
            given.push_back(symbol.arguments()[2]);
        }
    }
    std::vector<std::string> restricting;
    for (const auto& atom : ctl.symbolic_atoms()) {
        const Clingo::Symbol symbol = atom.symbol();
        if (!symbol.match("mark", 2) || !atom.is_fact()) continue;
        const Clingo::Symbol kind = symbol.arguments()[1];
        if (kind.type() != Clingo::SymbolType::Function) continue;
        const auto systems = allowed.find(kind.name());
        if (systems == allowed.end()) continue;
        const bool allows_given = std::any_of(given.begin(), given.end(), [&](Clingo::Symbol g) {
            return std::find(systems->second.begin(), systems->second.end(), g) != systems->second.end();
        });
        if (allows_given && !viable.empty()) continue;
        std::vector<std::string> names;
        for (const auto system : systems->second) {
            names.emplace_back(system.type() == Clingo::SymbolType::String ? system.string()
                                                                           : system.to_string());
        }
        const Clingo::Symbol name = symbol.arguments()[0];
        restricting.push_back(fmt::format(
            "mark '{}' ({}) allows only {}",
            name.type() == Clingo::SymbolType::String ? std::string(name.string()) : name.to_string(),
            kind.name(), fmt::join(names, " or ")));
    }
    std::string hint =
        restricting.empty() ? std::string() : fmt::format("{}: ", fmt::join(restricting, "; "));
    if (viable.empty()) return hint + "draw them in separate specifications";
    return hint + fmt::format("set <coordinates> to {}", fmt::join(viable, " or "));
}

// A visualization whose marks allow no common coordinate system breaks
// the choice of one, which names no violation: said in its own words.
std::vector<Violation> coordinate_deadlocks(const Clingo::Control& ctl) {
    std::vector<Violation> out;
    std::vector<Clingo::Symbol> with_viable;
    for (const auto& atom : ctl.symbolic_atoms()) {
        if (atom.symbol().match("viable_coord", 2)) with_viable.push_back(atom.symbol().arguments()[0]);
    }
    for (const auto& atom : ctl.symbolic_atoms()) {
        const Clingo::Symbol symbol = atom.symbol();
        if (!symbol.match("viz", 1) || !atom.is_fact()) continue;
        const Clingo::Symbol viz = symbol.arguments()[0];
        if (std::find(with_viable.begin(), with_viable.end(), viz) != with_viable.end()) continue;
        const std::string id = "No coordinate system suits every mark";
        out.push_back({id, id, symbol.to_string(), coordinates_hint(ctl, viz)});
    }
    return out;
}

// An attribute the specification gives (a fact) beside another value that
// the rules derive for the same object and name.
struct Clash {
    Clingo::Symbol object;
    Clingo::Symbol name;
    Clingo::Symbol given;
    Clingo::Symbol required;
};

// The clashes in an answer set found with `assumptions` (and every other
// assumption released); none when there is no answer set.
std::vector<Clash> clashes_in_model(Solver& solver, const std::vector<Assumption>& assumptions) {
    Clingo::Control& ctl = solver.ctl;
    std::vector<Clingo::Symbol> atoms;
    {
        // The first answer set the optimising search meets.
        solver.ask(Question::OptimumByBranchAndBound);
        const auto literals = to_symbolic_literals(assumptions);
        auto handle =
            ctl.solve(Clingo::SymbolicLiteralSpan{literals.data(), literals.size()}, nullptr, false, true);
        for (const auto& model : handle) {
            atoms = model.symbols(Clingo::ShowType::Atoms);
            break;
        }
    }
    solver.count();
    const auto table = ctl.symbolic_atoms();
    std::vector<Clash> clashes;
    for (const Clingo::Symbol given : atoms) {
        if (!given.match("attribute", 3)) continue;
        auto it = table.find(given);
        if (it == table.end() || !it->is_fact()) continue;
        const auto g = given.arguments();
        for (const Clingo::Symbol other : atoms) {
            if (!other.match("attribute", 3) || other == given) continue;
            const auto o = other.arguments();
            if (o[0] == g[0] && o[1] == g[1] && o[2] != g[2] && o[2].to_string() != "undesired" &&
                g[2].to_string() != "undesired") {
                clashes.push_back({g[0], g[1], g[2], o[2]});
            }
        }
    }
    return clashes;
}

// Names the hard rules that fail (and the relaxable violations that hold
// once they are set aside) in a new control with the hard frame.
void explain_hard_failure(const std::string& facts, const CheckOptions& options, CheckResult& result) {
    Solver solver(create_control(options.seed, options.parallel_mode), result.work);
    Clingo::Control& ctl = solver.ctl;
    if (!add_rules(ctl, options.rules_dir, rule_form(count_facts(facts), true), true)) return;
    ctl.add("base", {}, facts.c_str());
    ground_all(ctl);

    auto [relaxable, relaxed_map, descriptions] = collect_assumptions(ctl);
    std::vector<Assumption> hard;
    for (const auto& atom : ctl.symbolic_atoms()) {
        if (atom.is_external() && atom.symbol().match("broken", 2)) hard.emplace_back(atom.symbol(), false);
    }
    assign_all(ctl, relaxable, Clingo::TruthValue::Free);
    assign_all(ctl, hard, Clingo::TruthValue::Free);
    const std::vector<Assumption> broken = every_conflict(solver, {}, hard, "violation");
    if (broken.empty()) {
        result.hard_violations = coordinate_deadlocks(ctl);
        return;
    }
    std::vector<Assumption> kept_hard;
    for (const auto& assumption : hard) {
        if (std::find(broken.begin(), broken.end(), assumption) == broken.end())
            kept_hard.push_back(assumption);
    }
    const std::vector<Clash> clashes = clashes_in_model(solver, kept_hard);
    for (const auto& assumption : broken) {
        Violation violation = violation_of(assumption.first, descriptions);
        const Clingo::Symbol object = assumption.first.arguments()[1];
        if (violation.id == "Can't mix coordinate systems") {
            violation.hint = coordinates_hint(ctl, object.arguments()[0]);
        } else if (violation.id.find("have duplicated attributes") != std::string::npos) {
            // The rule names a value or mark(M,T,NAME): name the object
            // and the value the chart document sets against the ones the rules allow.
            for (const auto& clash : clashes) {
                const bool mark_case = object.match("mark", 3) && clash.object.match("mark", 2) &&
                                       clash.object.arguments()[0] == object.arguments()[0] &&
                                       clash.name == object.arguments()[2];
                const bool value_case = !object.match("mark", 3) && clash.object.match("channel", 2) &&
                                        (clash.given == object || clash.required == object);
                if (!mark_case && !value_case) continue;
                violation.subject = clash.object.to_string();
                violation.hint =
                    fmt::format("its {} is {} in the specification, and the rules allow only {}",
                                clash.name.to_string(), clash.given.to_string(), clash.required.to_string());
                break;
            }
        }
        if (std::find(result.hard_violations.begin(), result.hard_violations.end(), violation) ==
            result.hard_violations.end()) {
            result.hard_violations.push_back(std::move(violation));
        }
    }
    // The relaxable violations, with the hard rules that fail set aside.
    for (const auto& assumption : every_conflict(solver, kept_hard, relaxable, "relaxable_violation")) {
        result.violations.push_back(violation_of(assumption.first, descriptions));
    }
}

}  // namespace

std::string encode_facts(const ChartDoc& doc, std::string_view viz) {
    Facts facts;
    const Term viz_term = Term::function(std::string(viz));
    facts.add(Term::function("viz", {viz_term}));
    if (doc.coordinates != models::Coordinates::UNDEFINED) {
        facts.attribute(viz_term, "coordinates", Term::string(std::string(to_text(doc.coordinates))));
    }

    for (const auto& data : doc.datas) {
        if (data) encode_data(facts, *data);
    }

    for (const auto& palette : doc.color_palettes) {
        if (!palette) continue;
        const Term object = terms::color_palette(palette->id);
        facts.original(object);
        facts.attribute(object, "id", id_text(palette->id));
        if (const auto size = palette->size.get()) facts.attribute(object, "size", Term::number(*size));
        if (palette->type != models::ColorPaletteCategory::UNDEFINED) {
            facts.attribute(object, "type", Term::string(std::string(to_text(palette->type))));
        }
        if (palette->name != models::ColorPaletteName::UNDEFINED) {
            facts.attribute(object, "name", Term::string(std::string(to_text(palette->name))));
        }
    }
    for (const auto& palette : doc.shape_palettes) {
        if (!palette) continue;
        const Term object = terms::shape_palette(palette->id);
        facts.original(object);
        for (const auto shape : palette->shapes) {
            if (shape != models::Shape::UNDEFINED) {
                facts.attribute(object, "shapeType", Term::string(std::string(to_text(shape))));
            }
        }
    }

    // Channels, and the constants that mark slots refer to by kind and id.
    KeyedMap<std::string, std::unordered_set<std::int64_t>> typed_ids;
    std::unordered_map<std::int64_t, std::string> untyped;
    const auto add_channels = [&](const auto& list, std::optional<std::string_view> type) {
        for (const auto& channel : list) {
            if (!channel) continue;
            const std::string constant = terms::channel_constant(channel->id, type);
            const Term object = terms::channel(constant, type);
            facts.original(object);
            encode_declared(facts, object, *channel);
            if (type) {
                typed_ids[std::string(*type)].insert(channel->id);
            } else {
                untyped.try_emplace(channel->id, constant);
            }
        }
    };
    add_channels(doc.channels.undefined_channels, std::nullopt);
    add_channels(doc.channels.numeric_channels, "numeric");
    add_channels(doc.channels.color_channels, "color");
    add_channels(doc.channels.shape_channels, "shape");

    for (const auto& mark : doc.marks) {
        if (!mark) continue;
        const std::string name = terms::mark_name(mark->name);
        const Term object = terms::mark(name, std::nullopt);
        facts.original(object);
        if (mark->_tag != "mark") facts.add(terms::mark(name, mark->_tag));
        for (const auto& [slot, info] : mark->channel_slots()) {
            const Json value = mark->get(slot);
            if (value.is_number_integer()) {
                const std::int64_t id = value.get<std::int64_t>();
                // A slot names a channel of its kind, else an untyped channel of that id.
                std::string constant = terms::channel_constant(id, info.channel_type);
                if (typed_ids[info.channel_type].count(id) == 0 && untyped.count(id) != 0) {
                    constant = untyped.at(id);
                }
                facts.attribute(object, slot, terms::channel(constant, info.channel_type));
            } else if (value.is_string() && value.get<std::string>() == "UNDESIRED") {
                facts.attribute(object, slot, Term::function("undesired"));
            }
        }
        // Clingo has no floating-point terms: a number that is no integer goes as its text.
        for (const auto& [setting, setting_value] : mark->fact_settings()) {
            facts.attribute(object, setting,
                            setting_value.is_number_integer()
                                ? Term::number(setting_value.get<std::int64_t>())
                                : Term::string(text_of(setting_value)));
        }
    }

    facts.add(Term::function("space", {terms::space()}));
    encode_declared(facts, terms::space(), doc.space);
    return std::move(facts).str();
}

CheckResult check_facts(const std::string& facts, const CheckOptions& options) {
    CheckResult result;
    Solver solver(create_control(options.seed, options.parallel_mode), result.work);
    Clingo::Control& ctl = solver.ctl;
    // A completion as small as kPairsInRules grounds the rule programs as
    // they stand, so that it meets the same answer set among equal ones as
    // it always has; every other question, the equivalent forms.
    const RuleForm form = rule_form(count_facts(facts), options.optimal_model);
    if (form == RuleForm::AsWritten || !add_rules(ctl, options.rules_dir, form, false)) {
        load_rules(ctl, options.rules_dir);
    }
    result.work.rules_as_written = form == RuleForm::AsWritten;
    result.work.marks_per_slot = form == RuleForm::PerSlot;
    ctl.add("base", {}, facts.c_str());
    ground_all(ctl);

    auto [assumptions, relaxed_map, descriptions] = collect_assumptions(ctl);

    if (!options.optimal_model) {
        const Clingo::SolveResult outcome = solver.test(assumptions);
        if (outcome.is_satisfiable()) {
            result.status = CheckStatus::Consistent;
            return result;
        }
        if (outcome.is_unknown()) {
            result.status = CheckStatus::Undecided;
            return result;
        }
    } else {
        // Branch and bound first where the rules are grounded as written: it
        // meets the answer set it always has among equally good ones.
        std::vector<Question> questions = {Question::OptimumByCores};
        if (form == RuleForm::AsWritten) questions.insert(questions.begin(), Question::OptimumByBranchAndBound);
        for (const Question question : questions) {
            solver.ask(question);
            const auto literals = to_symbolic_literals(assumptions);
            auto handle =
                ctl.solve(Clingo::SymbolicLiteralSpan{literals.data(), literals.size()}, nullptr, false, true);
            bool found = false;
            for (const auto& model : handle) {
                result.shown = model.symbols(Clingo::ShowType::Shown);
                result.cost = model.cost();
                found = true;
            }
            const Clingo::SolveResult outcome = handle.get();
            solver.count();
            if (outcome.is_unsatisfiable()) break;
            if (outcome.is_exhausted()) {
                result.status = CheckStatus::Consistent;
                return result;
            }
            if (question == Question::OptimumByCores) {
                // Past its bound the search keeps the best answer set it met.
                result.status = found ? CheckStatus::Consistent : CheckStatus::Undecided;
                result.work.optimum_unproven = found;
                if (!found) result.shown.clear();
                return result;
            }
        }
    }
    result.shown.clear();
    result.cost.clear();

    assign_all(ctl, assumptions, Clingo::TruthValue::Free);
    for (const auto& assumption : every_conflict(solver, {}, assumptions, "relaxable_violation")) {
        result.violations.push_back(violation_of(assumption.first, descriptions));
    }
    assign_all(ctl, assumptions, Clingo::TruthValue::False);

    if (!result.violations.empty()) {
        result.status = CheckStatus::Violations;
        return result;
    }
    // Nothing found is no proof that a hard rule fails when a test or the
    // search stopped at its bound.
    if (result.work.undecided_tests > 0 || result.work.unexamined_checks > 0) {
        result.status = CheckStatus::Undecided;
        return result;
    }
    result.status = CheckStatus::Unexplained;
    explain_hard_failure(facts, options, result);
    return result;
}

CheckResult check_document(const ChartDoc& doc, const CheckOptions& options, const std::string& extra_facts) {
    return check_facts(encode_facts(doc) + extra_facts, options);
}

}  // namespace vexo::asp
