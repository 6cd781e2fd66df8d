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
// specification always gets the same answer.
asp::CheckResult check_specification(const models::ChartDoc& doc);

// Prints each minimised violation as "<id>: <message>" ("<id>" alone when
// the rule has no description, so its text is not said twice), one per
// line, followed by " [<object>]" when the violated rule names one: a
// field, channel, mark, data set or palette of `doc` by its name and id
// ("field 'price' (id 2) of data set 1"), another object by its term; then,
// for the rules that want a channel bound to a field of a given name, "
// (its source channel reads the field 'from', where the rule expects a
// field named 'parent')".
void print_violations(const asp::CheckResult& result, const models::ChartDoc& doc, std::ostream& out);

// The object a violation's subject term names in `doc`, in words (see
// print_violations); "" for an empty term.
std::string describe_subject(const std::string& term, const models::ChartDoc& doc);

// Prints "<prefix>: <spec>: the specification breaks a rule that no
// relaxable violation explains" as one line, followed for each hard
// violation of `result` by "; it breaks '<id>'" with its description, its
// object and, when the driver could tell, what the marks allow and what the
// specification sets.
void print_unexplained(std::string_view prefix, const std::filesystem::path& spec, std::ostream& err,
                       const asp::CheckResult& result, const models::ChartDoc& doc);

}  // namespace vexo::builder::detail
