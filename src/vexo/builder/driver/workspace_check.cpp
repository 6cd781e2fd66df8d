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
        const asp::CheckResult result = detail::check_specification(doc);
        switch (result.status) {
            case asp::CheckStatus::Consistent:
                out << "consistent\n";
                return 0;
            case asp::CheckStatus::Violations:
                detail::print_violations(result, doc, out);
                return 1;
            case asp::CheckStatus::Unexplained:
                break;
        }
        detail::print_unexplained(kPrefix, spec, err, result, doc);
        return 2;
    } catch (const std::exception& e) {
        err << kPrefix << ": " << e.what() << "\n";
        return 2;
    }
}

}  // namespace vexo::builder
