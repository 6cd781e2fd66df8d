// Errors of the data-pipeline engine. All derive from vexo::RuntimeError, so
// a caller that only knows vexo's hierarchy still catches them; the
// subclasses tell the kind of problem apart.
#pragma once

#include <string>

#include "vexo/core/errors.hpp"
#include "vexo/export/loomwright.h"

namespace loomwright {

// Base of every engine error.
class VEXO_LOOMWRIGHT_EXPORT Error : public vexo::RuntimeError {
public:
    explicit Error(const std::string& message);
    ~Error() override;
};

// The pipeline file cannot be read or is malformed, or its declarations
// fail the checks of run().
class VEXO_LOOMWRIGHT_EXPORT PipelineError : public Error {
public:
    explicit PipelineError(const std::string& message);
    ~PipelineError() override;
};

// A declared path resolves outside the workspace folder. The file is never
// opened.
class VEXO_LOOMWRIGHT_EXPORT PathError : public Error {
public:
    explicit PathError(const std::string& message);
    ~PathError() override;
};

// A data file cannot be read or parsed (bad quoting, a row longer than the
// header, a value that does not fit its declared column type, bad JSON).
class VEXO_LOOMWRIGHT_EXPORT ReadError : public Error {
public:
    explicit ReadError(const std::string& message);
    ~ReadError() override;
};

// A JSON text nests arrays and objects deeper than the readers take
// (kMaxJsonDepth): a caller that can do without the value tells it apart
// from malformed text.
class VEXO_LOOMWRIGHT_EXPORT JsonDepthError : public ReadError {
public:
    explicit JsonDepthError(const std::string& message);
    ~JsonDepthError() override;
};

}  // namespace loomwright
