#include "vexo/_schemabank.hpp"

#include <memory>
#include <utility>

namespace vexo {

namespace detail {

// Defined in the source generated from schema/chartdoc.xsd at build time.
std::string_view chartdoc_xsd_base64();

std::string inflate_text(std::span<const std::uint8_t> stream) {
    return inflate_utf8(stream);
}

InflatedText::InflatedText(std::vector<std::uint8_t> stream, Inflater inflater)
    : stream_(std::move(stream)), inflater_(std::move(inflater)) {}

InflatedText::~InflatedText() {
    delete cache_.load(std::memory_order_acquire);
}

const std::string& InflatedText::text() const {
    if (const std::string* cached = cache_.load(std::memory_order_acquire)) return *cached;
    auto fresh = std::make_unique<const std::string>(inflater_(stream_));
    const std::string* expected = nullptr;
    if (cache_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                       std::memory_order_acquire))
        return *fresh.release();
    return *expected;  // another caller stored the same text first
}

}  // namespace detail

const std::string& get_chartdoc_xsd() {
    // Never destroyed: the text stays valid for callers that run during
    // static destruction.
    static const detail::InflatedText* const bank =
        new detail::InflatedText(detail::decode_base64(detail::chartdoc_xsd_base64()));
    return bank->text();
}

}  // namespace vexo
