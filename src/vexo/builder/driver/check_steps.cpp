#include "vexo/builder/driver/check_steps.hpp"

namespace vexo::builder::detail {

asp::CheckResult check_specification(const models::ChartDoc& doc) {
    return asp::check_document(doc, {.seed = 1, .parallel_mode = false});
}

void print_violations(const asp::CheckResult& result, std::ostream& out) {
    for (const auto& violation : result.violations) out << violation.id << ": " << violation.message << "\n";
}

void print_unexplained(std::string_view prefix, const std::filesystem::path& spec, std::ostream& err) {
    err << prefix << ": " << spec.string()
        << ": the specification breaks a rule that no relaxable violation explains\n";
}

}  // namespace vexo::builder::detail
