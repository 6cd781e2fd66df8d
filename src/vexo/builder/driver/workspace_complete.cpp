/*
 * Turns a workspace's specification into a completed copy: the document is loaded, checked for
 * references that lead nowhere, solved, changed in memory by the answer set's shown atoms, and
 * then serialised into a new file. Each stage can end the run early, and nothing is written until
 * all of them have passed. The path or the violations go to one stream and diagnostics to the
 * other, so a caller can read the path by itself. The specification file that was read is not
 * overwritten.
 */
#include "vexo/builder/driver/workspace_complete.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>
#include <sstream>
#include <string>
#include <system_error>

#include "vexo/asp/applicator.hpp"
#include "vexo/builder/driver/build_files.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/check_steps.hpp"
#include "vexo/builder/driver/render_warnings.hpp"
#include "vexo/builder/driver/workspace.hpp"
#include "vexo/xml/reader.hpp"
#include "vexo/xml/serializer.hpp"

namespace vexo::builder {

namespace {

namespace fs = std::filesystem;

// Shared by the writer and by enhanced_path so that both try the same names in the same order:
// attempt 1 gives the bare stamp, attempt 2 the stamp followed by _2.
fs::path candidate(const fs::path& folder, const std::string& stamp, int attempt) {
    return folder / ("specificationsEnhanced_" + numbered(stamp, attempt) + ".xml");
}

// Creates a new file holding `text` under the first free name
// "specificationsEnhanced_<stamp>[_<n>].xml"; an existing file is never
// opened for writing.
fs::path write_new_file(const fs::path& folder, std::chrono::system_clock::time_point now,
                        const std::string& text) {
    // Taken once, before the loop, so that later attempts differ only in their number.
    const std::string stamp = local_stamp(now);
    for (int attempt = 1;; ++attempt) {
        const fs::path path = candidate(folder, stamp, attempt);
        // Creating the file is itself the test for a free name; a separate check first would leave
        // a gap in which another process could take it.
        if (create_new_file(path, text, "completed specification")) return path;
    }
}

}  // namespace

fs::path enhanced_path(const fs::path& folder, std::chrono::system_clock::time_point now) {
    const std::string stamp = local_stamp(now);
    for (int attempt = 1;; ++attempt) {
        const fs::path path = candidate(folder, stamp, attempt);
        std::error_code error;
        // symlink_status does not follow links, so a dangling link still counts as a taken name.
        // If the status cannot be read, exists is false and the loop ends with that path. The name
        // is only reported, not reserved.
        if (!fs::exists(fs::symlink_status(path, error))) return path;
    }
}

CompleteOutcome complete_workspace(const fs::path& workspace, std::ostream& out, std::ostream& err,
                                   std::chrono::system_clock::time_point now) {
    constexpr std::string_view kPrefix = "vexo-render --complete";
    const fs::path spec = specification_file(workspace);
    // Starts with status 2, which the early returns below and the catch rely on when they leave it
    // unset.
    CompleteOutcome outcome;
    try {
        models::ChartDoc doc = xml::load_chartdoc_file(spec);
        // A completion cannot mend a reference that leads nowhere, and the
        // rules its absence trips say nothing of it: it is said, and
        // nothing is written.
        models::ChartDoc unused = doc;
        // The report is collected first, because here its lines go to the error stream with the
        // prefix, whereas run_check prints them on its output.
        std::ostringstream lines;
        if (detail::report_unresolved(doc, unused, lines)) {
            std::istringstream each(lines.str());
            for (std::string line; std::getline(each, line);) err << kPrefix << ": " << line << "\n";
            err << kPrefix << ": nothing is completed while a reference leads nowhere: define what it names, or "
                               "make it name what the specification defines, and run again\n";
            outcome.status = 1;
            return outcome;
        }
        const asp::CheckResult result = detail::check_specification(doc, true);
        detail::print_bounds(kPrefix, result, err);
        switch (result.status) {
            case asp::CheckStatus::Consistent:
                break;
            case asp::CheckStatus::Violations:
                detail::print_violations(result, doc, out);
                outcome.status = 1;
                return outcome;
            case asp::CheckStatus::Undecided:
                return outcome;
            case asp::CheckStatus::Unexplained:
                detail::print_unexplained(kPrefix, spec, result, doc, out, err);
                return outcome;
        }
        // Must be taken before the answer set is applied, since that changes doc in place and the
        // earlier warnings could no longer be told apart.
        const std::vector<std::string> unread_before = unread_warnings(doc);
        asp::apply_asp_model(doc, result.shown);
        // What the completion set that no construction reads, said here
        // once rather than as a setting of the user's that has no effect.
        std::vector<std::string> undrawn = unread_warnings(doc);
        // Keeps only the warnings that are new, compared as whole strings: with A before and A and
        // B after, B remains.
        std::erase_if(undrawn, [&](const std::string& warning) {
            return std::find(unread_before.begin(), unread_before.end(), warning) != unread_before.end();
        });
        // A bare file name has an empty parent path, which stands for the current folder.
        const fs::path folder = spec.has_parent_path() ? spec.parent_path() : fs::path(".");
        const fs::path written = write_new_file(folder, now, xml::to_xml_string(doc, true));
        out << written.string() << "\n";
        // A completion that could bind a mark to nothing but the empty
        // channel has nothing to draw for it: say so, and nothing more of it.
        for (const auto& mark : doc.marks) {
            if (!mark) continue;
            if (const auto reason = unbound_mark_reason(doc, *mark)) {
                err << kPrefix << ": after completion, " << mark->kind().name << " '" << mark->name
                    << "' shows no data: " << *reason << "\n";
                const std::string who = scenebinder::mark_label(*mark);
                // The colon or comma after the label is part of the match, so a label that is
                // merely the beginning of a longer one does not remove the other mark's warnings.
                std::erase_if(undrawn, [&](const std::string& warning) {
                    return warning.starts_with(who + ":") || warning.starts_with(who + ",");
                });
            }
        }
        if (!undrawn.empty()) {
            err << kPrefix << ": the rules filled in what the marks do not draw: ";
            for (std::size_t i = 0; i < undrawn.size(); ++i) err << (i > 0 ? "; " : "") << undrawn[i];
            err << "\n";
        }
        outcome.status = 0;
        outcome.written = written;
        outcome.undrawn = std::move(undrawn);
        return outcome;
    } catch (const std::exception& e) {
        err << kPrefix << ": " << e.what() << "\n";
        return outcome;
    }
}

int run_complete(const fs::path& workspace, std::ostream& out, std::ostream& err) {
    return complete_workspace(workspace, out, err).status;
}

}  // namespace vexo::builder
