// The steps the check and complete workflows share (internal to
// vexo_workspace: nothing here is exported).
#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

#include "vexo/asp/aspdriver.hpp"
#include "vexo/models/chartdoc.hpp"

namespace vexo::builder::detail {

// Checks `doc` with one solver thread and a fixed seed, so that the same
// specification always gets the same answer; with `optimal_model`, the
// optimal answer set of a consistent document as well.
asp::CheckResult check_specification(const models::ChartDoc& doc, bool optimal_model);

// Prints to `err`, one line each, what the solver's bounds left undone:
// a check that no test decided, tests whose violations may be missing,
// violations between two marks named by their slot, a completion not
// proven optimal; with the bound reached. Nothing when the
// solver finished everything.
void print_bounds(std::string_view prefix, const asp::CheckResult& result, std::ostream& err);

// One violation as "<id>: <message>" ("<id>" alone when the rule has no
// description, whose message is its id), followed by " [<object>]" when the
// violated rule names one: a field, channel, mark, data set or palette of
// `doc` by its name and id ("field 'price' (id 2) of data set 1"); then
// " — <what to change>" when the case tells more than the rule's text (the
// solver's hint, or, for a rule that wants a slot bound to a field of a
// given name, the field the slot reads and the name the rule expects). Solver
// terms in the hint are put in words (in_words).
std::string violation_line(const asp::Violation& violation, const models::ChartDoc& doc);

// Prints violation_line of each relaxable violation, one per line.
void print_violations(const asp::CheckResult& result, const models::ChartDoc& doc, std::ostream& out);

// The object a violation's subject term names in `doc`, in words (see
// print_violations), also where `doc` does not define it ("data set 7");
// a value (a number, a quoted text, a plain name) as it is; "" for an
// empty term and for a term that has no words.
std::string describe_subject(const std::string& term, const models::ChartDoc& doc);

// `text` with each solver term in it that describe_subject has words for
// in those words ("its fieldId is f(1,2)" -> "its fieldId is field 'y'
// (id 2) of data set 1").
std::string in_words(const std::string& text, const models::ChartDoc& doc);

// Prints a line for each reference of `doc` that leads nowhere: a mark's
// slot naming a channel, or a channel naming a data set, a field or a
// palette, that `doc` does not define. `checked` (a copy of `doc`) loses
// the marks and channels concerned, and its palette references that lead
// nowhere are unset, so that the rules check only what the references
// leave sound. Returns whether any line was printed.
bool report_unresolved(const models::ChartDoc& doc, models::ChartDoc& checked, std::ostream& out);

// Prints "<prefix>: <spec>: the specification breaks a rule that no
// relaxable violation explains" as one line to `err`, then
// "<prefix>: it breaks the rule <violation line>" for each hard rule the
// solver names, and the relaxable violations that hold beside them to `out`.
void print_unexplained(std::string_view prefix, const std::filesystem::path& spec,
                       const asp::CheckResult& result, const models::ChartDoc& doc, std::ostream& out,
                       std::ostream& err);

}  // namespace vexo::builder::detail
