// What the XML readers' tests need to write a document in another encoding
// and to count the work libxml2 does on it.
#pragma once

#include <iconv.h>
#include <libxml/xmlmemory.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xml_encodings {

// `text` (UTF-8) in the encoding `to`, as iconv names it ("IBM037",
// "UTF-7", "UTF-16LE").
inline std::string encode(std::string_view text, const char* to) {
    iconv_t convert = ::iconv_open(to, "UTF-8");
    if (convert == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no iconv for ") + to);
    std::string out(text.size() * 8 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* into = out.data();
    std::size_t out_left = out.size();
    const std::size_t done = ::iconv(convert, &in, &in_left, &into, &out_left);
    const std::size_t flushed = ::iconv(convert, nullptr, nullptr, &into, &out_left);
    ::iconv_close(convert);
    if (done == static_cast<std::size_t>(-1) || flushed == static_cast<std::size_t>(-1)) {
        throw std::runtime_error(std::string("cannot encode in ") + to);
    }
    out.resize(out.size() - out_left);
    return out;
}

// The allocations libxml2 makes while one of these is alive: the work its
// parser does on a text (none for a text refused before it is parsed).
class LibxmlAllocations {
public:
    LibxmlAllocations() {
        static const bool installed = [] {
            xmlMemSetup(&counted_free, &counted_malloc, &counted_realloc, &counted_strdup);
            return true;
        }();
        (void)installed;
        counter().store(0);
    }
    [[nodiscard]] std::size_t count() const { return counter().load(); }

private:
    static std::atomic<std::size_t>& counter() {
        static std::atomic<std::size_t> n{0};
        return n;
    }
    static void counted_free(void* p) { std::free(p); }
    static void* counted_malloc(std::size_t size) {
        counter().fetch_add(1);
        return std::malloc(size);
    }
    static void* counted_realloc(void* p, std::size_t size) {
        counter().fetch_add(1);
        return std::realloc(p, size);
    }
    static char* counted_strdup(const char* text) {
        counter().fetch_add(1);
        return ::strdup(text);
    }
};

// An element's start tag text of `count` attributes: ` a0="1" a1="1" ...`.
inline std::string many_attributes(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"1\"";
    return out;
}

}  // namespace xml_encodings
