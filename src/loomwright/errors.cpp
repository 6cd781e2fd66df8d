/*
 * Defines the engine's exceptions, whose constructors pass the message up to vexo::RuntimeError;
 * the out-of-line destructors anchor each class's vtable and type information in this library.
 */
#include "loomwright/errors.hpp"

namespace loomwright {

Error::Error(const std::string& message) : vexo::RuntimeError(message) {}
Error::~Error() = default;

PipelineError::PipelineError(const std::string& message) : Error(message) {}
PipelineError::~PipelineError() = default;

PathError::PathError(const std::string& message) : Error(message) {}
PathError::~PathError() = default;

ReadError::ReadError(const std::string& message) : Error(message) {}
ReadError::~ReadError() = default;

// Built on ReadError, so a handler that must tell it apart has to come before one for ReadError.
JsonDepthError::JsonDepthError(const std::string& message) : ReadError(message) {}
JsonDepthError::~JsonDepthError() = default;

}  // namespace loomwright
