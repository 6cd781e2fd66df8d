// Reading what a figure page carries: the binary text of its numbers and
// the forms its writer gives the data of large series (a flat list of
// numbers, columns of binary numbers), read back as the items they stand
// for.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace page_payload {

// The bytes of binary text: five digits ("!" to "~" less " & < > and
// backslash) for each four bytes, read as a big-endian number.
inline std::vector<std::uint8_t> binary_bytes(const std::string& text) {
    std::array<int, 128> digit{};
    digit.fill(-1);
    for (int c = 33, d = 0; c < 127 && d < 85; ++c) {
        if (c != '"' && c != '&' && c != '<' && c != '>' && c != '\\') digit[static_cast<std::size_t>(c)] = d++;
    }
    if (text.size() % 5 != 0) throw std::runtime_error("binary text of " + std::to_string(text.size()) + " digits");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 5) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            const int d = digit.at(static_cast<unsigned char>(text[i + k]) & 127);
            if (d < 0) throw std::runtime_error("binary text holds a character that is no digit");
            v = v * 85 + static_cast<std::uint32_t>(d);
        }
        for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    return bytes;
}

// Little-endian numbers of `width` bytes (4: float, 8: double) as doubles.
inline std::vector<double> binary_numbers(const std::string& text, std::size_t width) {
    const std::vector<std::uint8_t> bytes = binary_bytes(text);
    std::vector<double> out;
    for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
        if (width == 4) {
            float f = 0;
            std::memcpy(&f, bytes.data() + i, 4);
            out.push_back(f);
        } else {
            double d = 0;
            std::memcpy(&d, bytes.data() + i, 8);
            out.push_back(d);
        }
    }
    return out;
}

// The series data of `option` and of its panels, written in a page's own
// forms, as the items they stand for: {"vexoFlat": [...], "width": w} as
// lists of w numbers; {"vexoColumns": [...], "count": n, "sizes": ...} as
// [x, y, z, ...], inside {"value", "symbolSize"} with sizes.
template <class J>
void unpack_series_data(J& option) {
    if (!option.is_object()) return;
    if (option.contains("panels") && option["panels"].is_array()) {
        for (J& panel : option["panels"]) unpack_series_data(panel);
    }
    if (!option.contains("series")) return;
    J& list = option["series"];
    if (!list.is_array()) return;
    for (J& one : list) {
        if (!one.is_object() || !one.contains("data") || !one["data"].is_object()) continue;
        J& data = one["data"];
        J items = J::array();
        if (data.contains("vexoFlat")) {
            const auto width = data["width"].template get<std::size_t>();
            const J& flat = data["vexoFlat"];
            for (std::size_t i = 0; width > 0 && i + width <= flat.size(); i += width) {
                J item = J::array();
                for (std::size_t k = 0; k < width; ++k) item.push_back(flat[i + k]);
                items.push_back(std::move(item));
            }
        } else if (data.contains("vexoColumns")) {
            const auto n = data["count"].template get<std::size_t>();
            std::vector<std::vector<double>> columns;
            for (const J& column : data["vexoColumns"]) {
                columns.push_back(column.contains("vexoFloat64")
                                      ? binary_numbers(column["vexoFloat64"].template get<std::string>(), 8)
                                      : binary_numbers(column["vexoFloat32"].template get<std::string>(), 4));
            }
            std::vector<std::uint8_t> sizes;
            double step = 0;
            if (data.contains("sizes")) {
                sizes = binary_bytes(data["sizes"]["vexoShorts"].template get<std::string>());
                step = data["sizes"]["step"].template get<double>();
            }
            for (std::size_t i = 0; i < n; ++i) {
                J value = J::array();
                for (const std::vector<double>& column : columns) value.push_back(column.at(i));
                if (sizes.empty()) {
                    items.push_back(std::move(value));
                    continue;
                }
                const unsigned steps = sizes.at(2 * i) | (sizes.at(2 * i + 1) << 8);
                J item = J::object();
                item["value"] = std::move(value);
                item["symbolSize"] = steps == 65535 ? J() : J(steps * step);
                items.push_back(std::move(item));
            }
        } else {
            continue;
        }
        data = std::move(items);
    }
}

}  // namespace page_payload
