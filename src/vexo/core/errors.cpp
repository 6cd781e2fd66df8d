/*
 * Defines the constructors and destructors of the error classes; each constructor passes its
 * message down to std::runtime_error, whose what() returns it.
 */
#include "vexo/core/errors.hpp"

namespace vexo {

Error::Error(const std::string& message) : std::runtime_error(message) {}
Error::~Error() = default;

// `Base` must match the header's declaration, as a constructor can initialise only a direct base.
#define VEXO_DEFINE_ERROR(Name, Base)                         \
    Name::Name(const std::string& message) : Base(message) {} \
    Name::~Name() = default;

VEXO_DEFINE_ERROR(ValueError, Error)
VEXO_DEFINE_ERROR(ValidationError, ValueError)
VEXO_DEFINE_ERROR(TypeError, Error)
VEXO_DEFINE_ERROR(KeyError, Error)
VEXO_DEFINE_ERROR(IndexError, Error)
VEXO_DEFINE_ERROR(OverflowError, Error)
VEXO_DEFINE_ERROR(RuntimeError, Error)
VEXO_DEFINE_ERROR(ImportError, Error)
VEXO_DEFINE_ERROR(ModuleNotFoundError, ImportError)
VEXO_DEFINE_ERROR(AttributeError, Error)
VEXO_DEFINE_ERROR(LookupError, Error)

#undef VEXO_DEFINE_ERROR

}  // namespace vexo
