/*
 * Hands out VEXO_VERSION_STRING as a view, so callers need no copy.
 */
#include "vexo/version.hpp"

namespace vexo {

std::string_view version() noexcept {
    return VEXO_VERSION_STRING;
}

}  // namespace vexo
