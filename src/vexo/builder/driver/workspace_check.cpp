#include "vexo/builder/driver/workspace_check.hpp"

#include <exception>

#include "vexo/builder/driver/check_steps.hpp"
#include "vexo/builder/driver/workspace.hpp"
#include "vexo/xml/reader.hpp"

namespace vexo::builder {

int run_check(const std::filesystem::path& workspace, std::ostream& out, std::ostream& err) {
    constexpr std::string_view kPrefix = "vexo-render --check";
    const std::filesystem::path spec = specification_file(workspace);
    try {
        const models::ChartDoc doc = xml::load_chartdoc_file(spec);
        // What a mark names that the specification does not define keeps
        // it from being drawn, whatever the data: said first, one line each.
        // The rules are then checked without it (and without the channels
        // whose data set or field is not defined): what a reference that
        // leads nowhere breaks is that reference, said once, not the rules
        // its absence trips.
        models::ChartDoc checked = doc;
        const bool unresolved = detail::report_unresolved(doc, checked, out);
        // With every mark left out there is nothing the rules could tell.
        if (unresolved && checked.marks.empty()) return 1;
        const asp::CheckResult result = detail::check_specification(checked, false);
        detail::print_bounds(kPrefix, result, err);
        switch (result.status) {
            case asp::CheckStatus::Consistent:
                if (unresolved) return 1;
                out << "consistent\n";
                return 0;
            case asp::CheckStatus::Violations:
                detail::print_violations(result, doc, out);
                return 1;
            case asp::CheckStatus::Undecided:
                return 2;
            case asp::CheckStatus::Unexplained:
                break;
        }
        detail::print_unexplained(kPrefix, spec, result, doc, out, err);
        return 2;
    } catch (const std::exception& e) {
        err << kPrefix << ": " << e.what() << "\n";
        return 2;
    }
}

}  // namespace vexo::builder
