// Build-time tool: embeds a file in a library as base64 of a zlib stream.
//
//   embed_zlib_base64 <input> <output.cpp> <namespace> <function>
//
// writes a C++ source that defines `std::string_view <namespace>::<function>()`
// returning the base64 text (standard alphabet, padded, one line) of the input
// file's bytes compressed into one zlib stream. The bytes are taken as they
// are: line ends and encoding are the input file's own.
#define ZLIB_CONST
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    const int rc =
        compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION);
    if (rc != Z_OK) throw std::runtime_error("zlib compress2 failed with code " + std::to_string(rc));
    out.resize(size);
    return out;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: embed_zlib_base64 <input> <output.cpp> <namespace> <function>\n";
        return 2;
    }
    try {
        const std::vector<std::uint8_t> input = read_file(argv[1]);
        const std::string text = base64(compress(input));
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        out << "// Generated at build time from " << argv[1] << " (" << input.size()
            << " bytes, zlib, base64). Do not edit.\n"
            << "#include <string_view>\n\n"
            << "namespace " << argv[3] << " {\n\n"
            << "std::string_view " << argv[4] << "();\n\n"
            << "std::string_view " << argv[4] << "() {\n"
            << "    return \"" << text << "\";\n"
            << "}\n\n"
            << "}  // namespace " << argv[3] << "\n";
        out.close();
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& error) {
        std::cerr << "embed_zlib_base64: " << error.what() << '\n';
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
