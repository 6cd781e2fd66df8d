/*
 * Loads a workspace's specification, runs the rule check on it and turns the result's status into
 * printed text and an exit status.
 */
#include "check_mode.hpp"

#include <exception>
#include <system_error>

#include "vexo/asp/aspdriver.hpp"
#include "vexo/xml/reader.hpp"

namespace vexo::render {

int run_check(const std::filesystem::path& workspace, std::ostream& out, std::ostream& err) {
    std::error_code error;
    // The error_code overload does not throw, which matters because this runs outside the try. A
    // path that is missing or cannot be queried counts as no regular file, so "specifications.xml"
    // is appended and the load below meets the problem.
    const std::filesystem::path spec =
        std::filesystem::is_regular_file(workspace, error) ? workspace : workspace / "specifications.xml";
    try {
        const models::ChartDoc doc = xml::load_chartdoc_file(spec);
        const asp::CheckResult result = asp::check_document(doc, {.seed = 1, .parallel_mode = false});
        switch (result.status) {
            case asp::CheckStatus::Consistent:
                out << "consistent\n";
                return 0;
            case asp::CheckStatus::Violations:
                for (const auto& violation : result.violations)
                    out << violation.id << ": " << violation.message << "\n";
                return 1;
            case asp::CheckStatus::Unexplained:
                // Leaves the switch for the message below, the one path to status 2 without an
                // exception.
                break;
        }
        err << "vexo-render --check: " << spec.string()
            << ": the specification breaks a rule that no relaxable violation explains\n";
        return 2;
    } catch (const std::exception& e) {
        err << "vexo-render --check: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace vexo::render
