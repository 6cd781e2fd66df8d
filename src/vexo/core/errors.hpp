// The error hierarchy shared by every vexo library. The classes are defined
// out of line in vexo_core so that one type identity crosses all libraries.
#pragma once

#include <stdexcept>
#include <string>

#include "vexo/export/core.h"

namespace vexo {

class VEXO_CORE_EXPORT Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    ~Error() override;
};

#define VEXO_DECLARE_ERROR(Name, Base)             \
    class VEXO_CORE_EXPORT Name : public Base {    \
    public:                                        \
        explicit Name(const std::string& message); \
        ~Name() override;                          \
    }

VEXO_DECLARE_ERROR(ValueError, Error);
VEXO_DECLARE_ERROR(ValidationError, ValueError);
VEXO_DECLARE_ERROR(TypeError, Error);
VEXO_DECLARE_ERROR(KeyError, Error);
VEXO_DECLARE_ERROR(IndexError, Error);
VEXO_DECLARE_ERROR(OverflowError, Error);
VEXO_DECLARE_ERROR(RuntimeError, Error);
VEXO_DECLARE_ERROR(ImportError, Error);
VEXO_DECLARE_ERROR(ModuleNotFoundError, ImportError);
VEXO_DECLARE_ERROR(AttributeError, Error);
VEXO_DECLARE_ERROR(LookupError, Error);

#undef VEXO_DECLARE_ERROR

}  // namespace vexo
