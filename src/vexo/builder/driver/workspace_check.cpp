#include "vexo/builder/driver/workspace_check.hpp"

#include <exception>

#include "vexo/builder/driver/check_steps.hpp"
#include "vexo/builder/driver/workspace.hpp"
#include "vexo/builder/loader/markrefs.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/xml/reader.hpp"

namespace vexo::builder {

int run_check(const std::filesystem::path& workspace, std::ostream& out, std::ostream& err) {
    constexpr std::string_view kPrefix = "vexo-render --check";
    const std::filesystem::path spec = specification_file(workspace);
    try {
        const models::ChartDoc doc = xml::load_chartdoc_file(spec);
        // What a mark names that the specification does not define keeps
        // it from being drawn, whatever the data: said first, one line each.
        bool unresolved = false;
        for (const auto& mark : doc.marks) {
            if (!mark) continue;
            if (const auto reason = unresolved_reference(doc, *mark)) {
                out << scenebinder::mark_label(*mark) << " is not drawn: " << *reason << "\n";
                unresolved = true;
            }
        }
        const asp::CheckResult result = detail::check_specification(doc);
        switch (result.status) {
            case asp::CheckStatus::Consistent:
                if (unresolved) return 1;
                out << "consistent\n";
                return 0;
            case asp::CheckStatus::Violations:
                detail::print_violations(result, doc, out);
                return 1;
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
