// The part libvexo_digest (digest_internal.hpp): SHA-256 by OpenSSL.
#include "vexo/builder/driver/digest_internal.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>

#include "vexo/core/errors.hpp"
#include "vexo/export/digest.h"

namespace {

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // One call hashes the whole input and returns 1 on success; size then holds the 32 bytes of
    // the digest.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw vexo::RuntimeError("the SHA-256 of a file cannot be computed");
    }
    std::string out;
    // Two padded digits per byte, so 10 becomes "0a" and the text always has 64 characters.
    for (unsigned int i = 0; i < size; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

const vexo::builder::detail::Digest kTable = {.sha256_hex = &sha256_hex};

}  // namespace

// C linkage keeps the symbol name unmangled; the returned table is static, so callers must not
// free it.
extern "C" VEXO_DIGEST_EXPORT const vexo::builder::detail::Digest* vexo_digest_part() {
    return &kTable;
}
