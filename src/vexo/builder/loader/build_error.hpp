// The error a build raises, with a code a host tells failures apart by.
// The build entries (build_parse.hpp) raise it for what failed in a build;
// the loader raises it, with the code `loader_in_use`, when a second thread
// reaches for a loader while a build of another thread runs on it.
#pragma once

#include <string>
#include <vector>

#include "vexo/core/errors.hpp"
#include "vexo/export/scenebinder.h"

namespace vexo::builder {

// What a failed build is about, for a host to tell failures apart without
// reading their text.
enum class BuildFailure {
    no_document,               // a null ChartDoc (or a null path text) was given
    unreadable_specification,  // the specification file is missing, unreadable or malformed
    frame_build,               // the loader failed to build the frames
    missing_data,              // no frame, and data sets the marks read are not served (a missing data file)
    dangling_reference,        // no frame, and a mark names a channel, data set or field that is not there
    no_frames,                 // no frame for another reason (no marks, no channel set, no rows...)
    no_mark,                   // the first frame carries no mark
    after_frames,              // the after-frames callback failed
    construction,              // no figure was built: every mark's construction failed
    loader_in_use,             // the loader is building on another thread (one loader, one thread at a time)
};

// A RuntimeError that says what failed by its code, whatever form the
// specification came in (a ChartDoc, XML text, a file). The cause, when
// there is one, is nested (std::rethrow_if_nested) with its own message:
// the reader's error, the frame build's, the host engine's "the data set t
// cannot be read: <its error>"... `reasons` says, one text each, why marks
// are not drawn (no_frames_reasons).
class VEXO_SCENEBINDER_EXPORT BuildError : public RuntimeError {
public:
    BuildError(BuildFailure failure, const std::string& message, std::vector<std::string> reasons = {});
    ~BuildError() override;
    [[nodiscard]] BuildFailure failure() const noexcept { return failure_; }
    [[nodiscard]] const std::vector<std::string>& reasons() const noexcept { return reasons_; }

private:
    BuildFailure failure_;
    std::vector<std::string> reasons_;
};

}  // namespace vexo::builder
