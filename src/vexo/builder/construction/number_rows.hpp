// The data of a page's series written straight from columns of numbers
// (header only): a figure builder that finds a DeferredArrays store hands
// its long data arrays to it as NumberRows instead of building them as
// Json.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/core/jsontext.hpp"

namespace vexo::builder::construction {

// The columns the items are written from, shared by a figure's series.
struct NumberColumns {
    std::vector<std::vector<double>> values;  // each item's numbers, column by column
    std::vector<double> sizes;                // each row's symbol size; empty for none
};

// The items of the given rows: each [v0, v1, ...] of the columns' values,
// inside {"value": ..., "symbolSize": ...} where the columns have sizes;
// the text json_text writes for the Json items they stand for.
class NumberRows final : public DeferredArray {
public:
    NumberRows(std::shared_ptr<const NumberColumns> columns, std::vector<std::size_t> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}

    [[nodiscard]] std::size_t size() const override { return rows_.size(); }

    void write_item(std::size_t i, JsonTextWriter& out) const override {
        constexpr std::string_view kValue = "{\"value\":";
        constexpr std::string_view kSize = ",\"symbolSize\":";
        const NumberColumns& c = *columns_;
        const std::size_t row = rows_[i];
        const bool sized = !c.sizes.empty();
        std::string& item = buffer();
        item.resize(kValue.size() + kSize.size() + (c.values.size() + 1) * (JsonTextWriter::kNumberRoom + 1) + 4);
        char* at = item.data();
        if (sized) at = std::copy(kValue.begin(), kValue.end(), at);
        *at++ = '[';
        for (std::size_t k = 0; k < c.values.size(); ++k) {
            if (k > 0) *at++ = ',';
            at = JsonTextWriter::format_number(c.values[k][row], at);
        }
        *at++ = ']';
        if (sized) {
            at = std::copy(kSize.begin(), kSize.end(), at);
            at = JsonTextWriter::format_number(c.sizes[row], at);
            *at++ = '}';
        }
        out.raw(std::string_view(item.data(), static_cast<std::size_t>(at - item.data())));
    }

    [[nodiscard]] std::size_t width() const override {
        return columns_->values.size() + (columns_->sizes.empty() ? 0 : 1);
    }
    [[nodiscard]] bool sized() const override { return !columns_->sizes.empty(); }
    void numbers(std::size_t i, double* out) const override {
        const NumberColumns& c = *columns_;
        const std::size_t row = rows_[i];
        for (const std::vector<double>& values : c.values) *out++ = values[row];
        if (!c.sizes.empty()) *out = c.sizes[row];
    }

private:
    // One item's text, put together before it is appended: a buffer of
    // each writing thread's own.
    static std::string& buffer() {
        thread_local std::string text;
        return text;
    }

    std::shared_ptr<const NumberColumns> columns_;
    std::vector<std::size_t> rows_;
};

}  // namespace vexo::builder::construction
