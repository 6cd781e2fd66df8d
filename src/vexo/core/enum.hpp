// Text enumerations: an `enum class` whose members each have a text equal
// to the member's name. Declared once with an X-macro list:
//
//   #define VEXO_ENUM_Ordering(X) X(DECREASING) X(INCREASING) X(NATURAL) X(UNDEFINED)
//   VEXO_DECLARE_ENUM(Ordering, VEXO_ENUMS_EXPORT)     // in the header
//   VEXO_DEFINE_ENUM(Ordering)                         // in one .cpp
//
// Lookup by text is exact and case-sensitive; an unknown text throws
// vexo::ValueError. A member compares equal to its own text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vexo/core/errors.hpp"

namespace vexo {

template <class E>
struct EnumInfo;  // specialised by VEXO_DECLARE_ENUM

template <class E>
concept TextEnum = requires {
    { EnumInfo<E>::name } -> std::convertible_to<std::string_view>;
    EnumInfo<E>::texts();
};

template <TextEnum E>
[[nodiscard]] std::string_view to_text(E e) {
    const auto texts = EnumInfo<E>::texts();
    const auto i = static_cast<std::size_t>(e);
    if (i >= texts.size()) throw ValueError("invalid " + std::string(EnumInfo<E>::name) + " value");
    return texts[i];
}

// The member whose text is `text`, or nullptr-like failure through the bool.
template <TextEnum E>
[[nodiscard]] bool try_from_text(std::string_view text, E& out) {
    const auto texts = EnumInfo<E>::texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) {
            out = static_cast<E>(i);
            return true;
        }
    }
    return false;
}

template <TextEnum E>
[[nodiscard]] E from_text(std::string_view text) {
    E out{};
    if (!try_from_text(text, out)) {
        throw ValueError("'" + std::string(text) + "' is not a valid " + std::string(EnumInfo<E>::name));
    }
    return out;
}

template <TextEnum E>
[[nodiscard]] std::vector<E> members() {
    std::vector<E> out;
    const auto n = EnumInfo<E>::texts().size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<E>(i));
    return out;
}

template <TextEnum E>
bool operator==(E e, std::string_view text) {
    return to_text(e) == text;
}

}  // namespace vexo

#define VEXO_ENUM_MEMBER_(m) m,
#define VEXO_ENUM_TEXT_(m) std::string_view(#m),

// Declares `enum class Name` in the current namespace and its EnumInfo.
// Must be used at namespace scope of the enum's namespace; the EnumInfo
// specialisation is added in namespace vexo by VEXO_ENUM_INFO.
#define VEXO_DECLARE_ENUM(Name, EXPORT)                      \
    enum class Name { VEXO_ENUM_##Name(VEXO_ENUM_MEMBER_) }; \
    using ::vexo::operator==;

#define VEXO_ENUM_INFO(QualifiedName, Name, EXPORT)              \
    template <>                                                  \
    struct EnumInfo<QualifiedName> {                             \
        static constexpr std::string_view name = #Name;          \
        EXPORT static std::span<const std::string_view> texts(); \
    };

#define VEXO_DEFINE_ENUM(QualifiedName, Name)                                            \
    std::span<const std::string_view> vexo::EnumInfo<QualifiedName>::texts() {           \
        static constexpr std::string_view table[] = {VEXO_ENUM_##Name(VEXO_ENUM_TEXT_)}; \
        return table;                                                                    \
    }
