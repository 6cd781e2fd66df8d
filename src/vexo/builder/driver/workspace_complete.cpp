#include "vexo/builder/driver/workspace_complete.hpp"

#include <fcntl.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <string>
#include <system_error>

#include "vexo/asp/applicator.hpp"
#include "vexo/builder/driver/check_steps.hpp"
#include "vexo/builder/driver/workspace.hpp"
#include "vexo/xml/reader.hpp"
#include "vexo/xml/serializer.hpp"

namespace vexo::builder {

namespace {

namespace fs = std::filesystem;

std::string timestamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const std::size_t size = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string(text, size);
}

fs::path candidate(const fs::path& folder, const std::string& stamp, int attempt) {
    std::string name = "specificationsEnhanced_" + stamp;
    if (attempt > 1) name += "_" + std::to_string(attempt);
    return folder / (name + ".xml");
}

// Creates a new file holding `text` under the first free candidate name;
// an existing file is never opened for writing.
fs::path write_new_file(const fs::path& folder, std::chrono::system_clock::time_point now,
                        const std::string& text) {
    const std::string stamp = timestamp(now);
    for (int attempt = 1;; ++attempt) {
        const fs::path path = candidate(folder, stamp, attempt);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw fs::filesystem_error("cannot create the completed specification", path,
                                       std::error_code(errno, std::generic_category()));
        }
        if (const int error = xml::write_and_close(fd, text); error != 0) {
            std::error_code ignored;
            fs::remove(path, ignored);
            throw fs::filesystem_error("cannot write the completed specification", path,
                                       std::error_code(error, std::generic_category()));
        }
        return path;
    }
}

}  // namespace

fs::path enhanced_path(const fs::path& folder, std::chrono::system_clock::time_point now) {
    const std::string stamp = timestamp(now);
    for (int attempt = 1;; ++attempt) {
        const fs::path path = candidate(folder, stamp, attempt);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(path, error))) return path;
    }
}

CompleteOutcome complete_workspace(const fs::path& workspace, std::ostream& out, std::ostream& err,
                                   std::chrono::system_clock::time_point now) {
    constexpr std::string_view kPrefix = "vexo-render --complete";
    const fs::path spec = specification_file(workspace);
    CompleteOutcome outcome;
    try {
        models::ChartDoc doc = xml::load_chartdoc_file(spec);
        const asp::CheckResult result = detail::check_specification(doc);
        switch (result.status) {
            case asp::CheckStatus::Consistent:
                break;
            case asp::CheckStatus::Violations:
                detail::print_violations(result, out);
                outcome.status = 1;
                return outcome;
            case asp::CheckStatus::Unexplained:
                detail::print_unexplained(kPrefix, spec, err);
                return outcome;
        }
        asp::apply_asp_model(doc, result.shown);
        const fs::path folder = spec.has_parent_path() ? spec.parent_path() : fs::path(".");
        const fs::path written = write_new_file(folder, now, xml::to_xml_string(doc, true));
        out << written.string() << "\n";
        outcome.status = 0;
        outcome.written = written;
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
