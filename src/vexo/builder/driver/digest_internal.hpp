// The SHA-256 of the files a completion writes (sha256_hex,
// build_files.hpp): the part libvexo_digest, which holds OpenSSL's
// libcrypto, loaded the first time a digest is taken (a completion, or a
// restore of a completed specification), so that a build starts without
// it. vexo_build declares sha256_hex and defines it by calling this table.
#pragma once

#include <string>
#include <string_view>

#include "vexo/_extras.hpp"

namespace vexo::builder::detail {

struct Digest {
    // The SHA-256 of `bytes` in lower-case hexadecimal; RuntimeError when
    // it cannot be computed.
    std::string (*sha256_hex)(std::string_view bytes);
};

}  // namespace vexo::builder::detail
