#include "vexo/builder/driver/check_steps.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "vexo/asp/terms.hpp"

namespace vexo::builder::detail {

asp::CheckResult check_specification(const models::ChartDoc& doc) {
    return asp::check_document(doc, {.seed = 1, .parallel_mode = false});
}

namespace {

// The whole numbers of a term, in order ("f(1,2)" -> 1, 2; "cch3" -> 3).
std::vector<std::int64_t> numbers_in(std::string_view text) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::int64_t value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value = value < 100000000000000 ? value * 10 + (text[i] - '0') : value;
        }
        out.push_back(value);
    }
    return out;
}

template <class List>
auto find_id(const List& list, std::int64_t id) -> decltype(list.front().get()) {
    for (const auto& item : list) {
        if (item && item->id == id) return item.get();
    }
    return nullptr;
}

std::string in_quotes(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

std::string describe_subject(const std::string& term, const models::ChartDoc& doc) {
    if (term.empty()) return "";
    const std::vector<std::int64_t> numbers = numbers_in(term);
    const auto starts = [&term](std::string_view head) { return term.rfind(head, 0) == 0; };
    if (starts("f(") && numbers.size() == 2) {
        if (const auto* data = find_id(doc.datas, numbers[0])) {
            if (const auto* field = find_id(data->fields, numbers[1])) {
                return "field " + in_quotes(field->name) + " (id " + std::to_string(field->id) + ") of data set " +
                       std::to_string(data->id);
            }
        }
        return "field " + std::to_string(numbers[1]) + " of data set " + std::to_string(numbers[0]);
    }
    if (starts("rd(") && numbers.size() == 1) {
        if (const auto* data = find_id(doc.datas, numbers[0])) {
            return "data set " + in_quotes(data->name) + " (id " + std::to_string(data->id) + ")";
        }
    }
    if (starts("channel(") && !numbers.empty()) {
        const auto& channels = doc.channels;
        std::string label;
        const auto look = [&](const auto& list) {
            if (const auto* channel = find_id(list, numbers[0]); channel != nullptr && label.empty()) {
                label = channel->label;
            }
        };
        if (term.find("(cch") != std::string::npos) look(channels.color_channels);
        else if (term.find("(sch") != std::string::npos) look(channels.shape_channels);
        else if (term.find("(nch") != std::string::npos) look(channels.numeric_channels);
        else look(channels.undefined_channels);
        return "channel " + (label.empty() ? std::string() : in_quotes(label) + " ") + "(id " +
               std::to_string(numbers[0]) + ")";
    }
    if (starts("mark(\"")) {
        const std::size_t close = term.find('"', 6);
        const std::string lowered = close == std::string::npos ? std::string() : term.substr(6, close - 6);
        for (const auto& mark : doc.marks) {
            if (mark && asp::terms::mark_name(mark->name) == lowered) {
                return "mark " + in_quotes(mark->name) + " (id " + std::to_string(mark->id) + ")";
            }
        }
        return "mark " + in_quotes(lowered);
    }
    if (starts("viz(")) return "the visualization";
    if (starts("marks(\"")) {
        // marks("a","b"): two marks by their names.
        std::vector<std::string> names;
        for (std::size_t open = term.find('"'); open != std::string::npos;) {
            const std::size_t close = term.find('"', open + 1);
            if (close == std::string::npos) break;
            names.push_back(in_quotes(term.substr(open + 1, close - open - 1)));
            open = term.find('"', close + 1);
        }
        if (names.size() == 2) return "marks " + names[0] + " and " + names[1];
    }
    if ((starts("colorPalette(") || starts("cp")) && !numbers.empty()) {
        if (const auto* palette = find_id(doc.color_palettes, numbers.back())) {
            return "colour palette " + in_quotes(std::string(to_text(palette->name))) + " (id " + std::to_string(palette->id) +
                   ")";
        }
    }
    return term;
}

std::string case_advice(const asp::Violation& violation, const models::ChartDoc& doc) {
    // The rules that want a channel of a Sankey flow bound to a field of a
    // given name: the slot and that name.
    static const std::pair<std::string_view, std::pair<std::string_view, std::string_view>> kNamedFields[] = {
        {"flow_source_must_be_parent_column", {"source", "parent"}},
        {"flow_target_must_be_id_column", {"target", "id"}},
        {"flow_z_must_be_value_column", {"z", "value"}},
    };
    for (const auto& [id, wanted] : kNamedFields) {
        if (violation.id != id || violation.subject.rfind("mark(\"", 0) != 0) continue;
        const std::size_t close = violation.subject.find('"', 6);
        const std::string name = close == std::string::npos ? std::string() : violation.subject.substr(6, close - 6);
        for (const auto& mark : doc.marks) {
            if (!mark || asp::terms::mark_name(mark->name) != name) continue;
            const auto found = mark->_resolved_channels.find(std::string(wanted.first));
            if (found == mark->_resolved_channels.end() || !found->second || !found->second->field()) break;
            return "its " + std::string(wanted.first) + " channel reads the field " +
                   in_quotes(found->second->field()->name) + ", where the rule expects a field named " +
                   in_quotes(std::string(wanted.second));
        }
    }
    return {};
}

void print_violations(const asp::CheckResult& result, const models::ChartDoc& doc, std::ostream& out) {
    for (const auto& violation : result.violations) {
        // A rule without a description of its own is named once.
        out << violation.id;
        if (violation.message != violation.id) out << ": " << violation.message;
        if (const std::string subject = describe_subject(violation.subject, doc); !subject.empty()) {
            out << " [" << subject << "]";
        }
        if (const std::string advice = case_advice(violation, doc); !advice.empty()) out << " (" << advice << ")";
        out << "\n";
    }
}

void print_unexplained(std::string_view prefix, const std::filesystem::path& spec, std::ostream& err,
                       const asp::CheckResult& result, const models::ChartDoc& doc) {
    err << prefix << ": " << spec.string()
        << ": the specification breaks a rule that no relaxable violation explains";
    for (const auto& violation : result.hard) {
        err << "; it breaks " << in_quotes(violation.id);
        if (violation.message != violation.id) err << " (" << violation.message << ")";
        if (const std::string subject = describe_subject(violation.subject, doc); !subject.empty()) {
            err << " [" << subject << "]";
        }
        if (!violation.advice.empty()) {
            err << ": " << violation.advice;
            if (doc.coordinates != models::Coordinates::UNDEFINED) {
                err << ", and the specification sets " << to_text(doc.coordinates);
            }
        }
    }
    err << "\n";
}

}  // namespace vexo::builder::detail
