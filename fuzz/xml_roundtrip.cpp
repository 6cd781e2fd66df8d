// The specification XML reader and writer: a text the reader accepts is
// written, the written text read again and written once more; both
// writings must be the same text. A text the reader refuses must fail with
// a vexo error. Once a text is accepted, any error in writing it or in
// reading back what was written is a finding: the writer and the reader
// must agree on every document the reader can produce.
//
// Input: the XML text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.hpp"
#include "vexo/xml/reader.hpp"
#include "vexo/xml/serializer.hpp"

using vexo::fuzz::finding;
using vexo::xml::ChartDocument;

namespace {

std::string write(const ChartDocument& document) {
    return std::visit([](const auto& doc) { return vexo::xml::to_xml_string(doc); }, document);
}

// Runs a step that must succeed for an accepted document.
template <class Step>
auto must(const char* what, const std::string& text, Step&& step) {
    try {
        return step();
    } catch (const vexo::Error& e) {
        finding(fmt::format("{} failed with '{}'; the text was:\n{}", what, e.what(), text));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::optional<ChartDocument> first;
    try {
        first = vexo::xml::read_xml_string(input);
    } catch (const vexo::Error&) {
        return 0;
    }
    const std::string written = must("writing an accepted document", input, [&] { return write(*first); });
    const ChartDocument second =
        must("reading the written document", written, [&] { return vexo::xml::read_xml_string(written); });
    if (second.index() != first->index()) finding("the written document reads back as the other kind");
    const std::string again = must("writing the document read back", written, [&] { return write(second); });
    if (again != written) {
        finding(fmt::format("the document read back writes differently.\nfirst writing:\n{}\nsecond writing:\n{}",
                            written, again));
    }
    return 0;
}
