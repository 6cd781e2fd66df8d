#include "vexo/builder/driver/check_steps.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexo/asp/terms.hpp"
#include "vexo/builder/loader/markrefs.hpp"
#include "vexo/builder/loader/scenebinder.hpp"

namespace vexo::builder::detail {

asp::CheckResult check_specification(const models::ChartDoc& doc, bool optimal_model) {
    return asp::check_document(doc, {.seed = 1, .parallel_mode = false, .optimal_model = optimal_model});
}

namespace {

// The bound that stopped the search for violations, in words.
std::string search_bound(const asp::SolveWork& work) {
    switch (work.search_stopped_at) {
        case asp::SearchBound::SolvedRules:
            return std::to_string(asp::kViolationSolvedRules) +
                   " ground rules solved (each solve call counts the rules of its program)";
        case asp::SearchBound::Conflicts:
            return std::to_string(asp::kViolationConflicts) + " solver conflicts";
        case asp::SearchBound::Questions:
        case asp::SearchBound::None:
            break;
    }
    return std::to_string(asp::kViolationTests) + " solver tests";
}

}  // namespace

void print_bounds(std::string_view prefix, const asp::CheckResult& result, std::ostream& err) {
    const auto& work = result.work;
    if (result.status == asp::CheckStatus::Undecided && work.unexamined_checks > 0) {
        err << prefix << ": the search for violations stopped at its bound of " << search_bound(work)
            << " before it proved one: nothing is said of the violations, and " << work.unexamined_checks
            << " relaxable checks were not examined; split the specification into smaller ones and check each\n";
        return;
    }
    if (result.status == asp::CheckStatus::Undecided) {
        err << prefix << ": every rule was grounded over the whole specification, but the solver stopped at its "
            << "bound of " << asp::kTestConflicts << " conflicts for one test (" << asp::kOptimumConflicts
            << " for the completion) before it decided whether an answer set holds every relaxable rule: "
            << "nothing is said of the violations; split the specification into smaller ones and check each\n";
        return;
    }
    if (work.undecided_tests > 0) {
        err << prefix << ": " << work.undecided_tests << " of " << work.solve_calls
            << " solver tests stopped undecided at the bound of " << asp::kTestConflicts
            << " conflicts: the violations printed are those the other tests proved, and a violation those "
            << "tests would have named may be missing\n";
    }
    if (work.unexamined_checks > 0) {
        err << prefix << ": the search for violations stopped at its bound of " << search_bound(work)
            << ": the violations printed hold, and " << work.unexamined_checks
            << " relaxable checks were not examined\n";
    }
    const bool failed =
        result.status == asp::CheckStatus::Violations || result.status == asp::CheckStatus::Unexplained;
    if (work.marks_per_slot && failed) {
        err << prefix << ": the marks make more than " << asp::kMarkPairs << " pairs, so the rules between two "
            << "marks were checked per slot: a violation between two marks names the slot (x, y or z), not the "
            << "two marks\n";
    }
    if (work.optimum_unproven) {
        err << prefix << ": the completion is the best answer set the solver met within its bound of "
            << asp::kOptimumConflicts << " conflicts; it holds every rule, but that no completion with fewer "
            << "or lighter warnings exists is not proven\n";
    }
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
        return "data set " + std::to_string(numbers[0]);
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
    if (starts("marks(\"")) {
        // Two or more marks by their names: each quoted name in turn.
        std::vector<std::string> names;
        for (std::size_t open = term.find('"'); open != std::string::npos;) {
            const std::size_t close = term.find('"', open + 1);
            if (close == std::string::npos) break;
            names.push_back(describe_subject("mark(\"" + term.substr(open + 1, close - open) + ")", doc));
            open = term.find('"', close + 1);
        }
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        }
        return names.size() >= 2 ? text : term;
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
    if ((starts("colorPalette(") || starts("cp")) && !numbers.empty()) {
        if (const auto* palette = find_id(doc.color_palettes, numbers.back())) {
            return "colour palette " + in_quotes(std::string(to_text(palette->name))) + " (id " + std::to_string(palette->id) +
                   ")";
        }
        return "colour palette " + std::to_string(numbers.back());
    }
    if ((starts("shapePalette(") || starts("sp")) && !numbers.empty()) {
        return "shape palette " + std::to_string(numbers.back());
    }
    if (starts("s(")) return "the space";
    // A value (a number, a quoted text, a name such as bar) is shown as it
    // is; another solver term has no words here and is left unsaid.
    return term.find('(') == std::string::npos ? term : std::string();
}

std::string in_words(const std::string& text, const models::ChartDoc& doc) {
    const auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A term starts with a name in small letters right before '(' and
        // ends at its closing ')', quotes taken as they are.
        const bool starts = text[i] >= 'a' && text[i] <= 'z' && (i == 0 || !name_char(text[i - 1]));
        std::size_t open = i;
        while (starts && open < text.size() && name_char(text[open])) ++open;
        if (!starts || open >= text.size() || text[open] != '(') {
            out += text[i++];
            continue;
        }
        std::size_t end = open;
        int depth = 0;
        bool quoted = false;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (quoted) {
                if (c == '\\') ++end;
                else if (c == '"') quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                break;
            }
        }
        if (end >= text.size()) {
            out += text.substr(i);
            break;
        }
        const std::string term = text.substr(i, end + 1 - i);
        const std::string words = describe_subject(term, doc);
        out += words.empty() ? term : words;
        i = end + 1;
    }
    return out;
}

namespace {

// The rules that want a slot bound to a field of a given name.
struct NamedFieldRule {
    std::string_view id;
    std::string_view slot;
    std::string_view expected;
};
constexpr NamedFieldRule kNamedFieldRules[] = {
    {"flow_source_must_be_parent_column", "source", "parent"},
    {"flow_target_must_be_id_column", "target", "id"},
    {"flow_z_must_be_value_column", "z", "value"},
    {"geo_x_must_be_longitude", "x", "longitude"},
    {"geo_y_must_be_latitude", "y", "latitude"},
};

const models::Mark* mark_of_term(const std::string& term, const models::ChartDoc& doc) {
    if (term.rfind("mark(\"", 0) != 0) return nullptr;
    const std::size_t close = term.find('"', 6);
    if (close == std::string::npos) return nullptr;
    const std::string lowered = term.substr(6, close - 6);
    for (const auto& mark : doc.marks) {
        if (mark && asp::terms::mark_name(mark->name) == lowered) return mark.get();
    }
    return nullptr;
}

// The channel a slot of `mark` names: of the slot's kind, else an untyped one.
const models::Channel* channel_of_slot(const models::Mark& mark, std::string_view slot,
                                       const models::ChartDoc& doc) {
    for (const auto& [name, info] : mark.channel_slots()) {
        if (name != slot) continue;
        const Json value = mark.get(std::string(slot));
        if (!value.is_number_integer()) return nullptr;
        const std::int64_t id = value.get<std::int64_t>();
        const auto& channels = doc.channels;
        const models::Channel* found = nullptr;
        if (info.channel_type == "numeric") {
            found = find_id(channels.numeric_channels, id);
        } else if (info.channel_type == "color") {
            found = find_id(channels.color_channels, id);
        } else if (info.channel_type == "shape") {
            found = find_id(channels.shape_channels, id);
        }
        return found != nullptr ? found : find_id(channels.undefined_channels, id);
    }
    return nullptr;
}

const models::Field* field_of(const models::Channel& channel, const models::ChartDoc& doc) {
    const auto data_id = channel.dataId.get();
    const auto field_id = channel.fieldId.get();
    if (!data_id || !field_id) return nullptr;
    const auto* data = find_id(doc.datas, *data_id);
    return data != nullptr ? find_id(data->fields, *field_id) : nullptr;
}

// For a rule that wants a field of a given name: the field the slot reads,
// the name the rule expects, and what to change.
std::string named_field_hint(const asp::Violation& violation, const models::ChartDoc& doc) {
    for (const auto& rule : kNamedFieldRules) {
        if (violation.id != rule.id) continue;
        const models::Mark* mark = mark_of_term(violation.subject, doc);
        const models::Channel* channel = mark != nullptr ? channel_of_slot(*mark, rule.slot, doc) : nullptr;
        const models::Field* field = channel != nullptr ? field_of(*channel, doc) : nullptr;
        if (field == nullptr) return "";
        const std::string slot = in_quotes(std::string(rule.slot));
        const std::string expected = in_quotes(std::string(rule.expected));
        std::string hint = "the slot " + slot + " reads the field " + in_quotes(field->name) + " (channel " +
                           in_quotes(channel->label) + ", id " + std::to_string(channel->id) +
                           "); the rule expects the field named " + expected;
        const auto* data = find_id(doc.datas, *channel->dataId.get());
        const models::Field* wanted = nullptr;
        for (const auto& other : data->fields) {
            if (other && other->name == rule.expected) wanted = other.get();
        }
        if (wanted != nullptr) {
            return hint + ": bind " + slot + " to the field " + expected + " (id " +
                   std::to_string(wanted->id) + ")";
        }
        return hint + ": rename the column " + in_quotes(field->name) + " to " + expected +
               " in the data file and in the field's name";
    }
    return "";
}

}  // namespace

std::string violation_line(const asp::Violation& violation, const models::ChartDoc& doc) {
    // A rule without a description has its id as its message: said once.
    std::string line = violation.id;
    if (violation.message != violation.id) line += ": " + violation.message;
    if (const std::string subject = describe_subject(violation.subject, doc); !subject.empty()) {
        line += " [" + subject + "]";
    }
    std::string hint = in_words(violation.hint, doc);
    if (hint.empty()) hint = named_field_hint(violation, doc);
    if (!hint.empty()) line += " \u2014 " + hint;
    return line;
}

void print_violations(const asp::CheckResult& result, const models::ChartDoc& doc, std::ostream& out) {
    for (const auto& violation : result.violations) out << violation_line(violation, doc) << "\n";
}

void print_unexplained(std::string_view prefix, const std::filesystem::path& spec,
                       const asp::CheckResult& result, const models::ChartDoc& doc, std::ostream& out,
                       std::ostream& err) {
    err << prefix << ": " << spec.string()
        << ": the specification breaks a rule that no relaxable violation explains\n";
    for (const auto& violation : result.hard_violations) {
        err << prefix << ": it breaks the rule " << violation_line(violation, doc) << "\n";
    }
    print_violations(result, doc, out);
}

namespace {

// Removes from `list` the channels that read no field for a reference that
// leads nowhere, and says so of each one that no mark names (a mark that
// names one says so itself).
template <class List>
void drop_unresolved_channels(const models::ChartDoc& doc, List& list, const std::vector<std::int64_t>& named,
                              std::ostream& out, bool& unresolved) {
    std::erase_if(list, [&](const auto& channel) {
        if (!channel) return false;
        const auto reason = unresolved_data(doc, *channel);
        if (!reason) return false;
        if (std::find(named.begin(), named.end(), channel->id) == named.end()) {
            out << "channel " << channel->id << " " << *reason << "\n";
            unresolved = true;
        }
        return true;
    });
}

// Unsets in `list` (copying the channel) each palette reference that names
// a palette `palettes` does not define, and says so: the build draws such
// a channel with the default palette, and the rules check it as unset.
template <class List, class Palettes, class Id>
void unset_unknown_palettes(List& list, const Palettes& palettes, Id id_of, std::string_view kind,
                            std::ostream& out, bool& unresolved) {
    for (auto& channel : list) {
        if (!channel) continue;
        const auto id = (channel.get()->*id_of).get();
        if (!id || *id <= 0) continue;
        if (std::any_of(palettes.begin(), palettes.end(), [&](const auto& p) { return p && p->id == *id; })) continue;
        std::string known;
        for (const auto& palette : palettes) {
            if (!palette) continue;
            known += (known.empty() ? "" : ", ") + std::to_string(palette->id);
            if constexpr (requires { palette->name; }) known += " '" + std::string(to_text(palette->name)) + "'";
        }
        out << kind << " channel " << channel->id << " names " << kind << " palette " << *id
            << ", which the specification does not define (its " << kind
            << " palettes: " << (known.empty() ? "none" : known) << ")\n";
        unresolved = true;
        auto copy = std::make_shared<typename List::value_type::element_type>(*channel);
        (copy.get()->*id_of) = models::UndefinableInteger();
        channel = std::move(copy);
    }
}

}  // namespace

bool report_unresolved(const models::ChartDoc& doc, models::ChartDoc& checked, std::ostream& out) {
    bool unresolved = false;
    std::vector<std::int64_t> named;  // the channels the marks' slots name
    for (const auto& mark : doc.marks) {
        if (!mark) continue;
        for (const auto& [slot, info] : mark->channel_slots()) {
            const Json value = mark->get(slot);
            if (value.is_number_integer()) named.push_back(value.get<std::int64_t>());
        }
        if (const auto reason = unresolved_reference(doc, *mark)) {
            out << scenebinder::mark_label(*mark) << " is not drawn: " << *reason << "\n";
            unresolved = true;
            std::erase(checked.marks, mark);
        }
    }
    auto& channels = checked.channels;
    drop_unresolved_channels(doc, channels.undefined_channels, named, out, unresolved);
    drop_unresolved_channels(doc, channels.numeric_channels, named, out, unresolved);
    drop_unresolved_channels(doc, channels.color_channels, named, out, unresolved);
    drop_unresolved_channels(doc, channels.shape_channels, named, out, unresolved);
    unset_unknown_palettes(channels.color_channels, doc.color_palettes, &models::ColorChannel::colorPaletteId,
                           "colour", out, unresolved);
    unset_unknown_palettes(channels.shape_channels, doc.shape_palettes, &models::ShapeChannel::shapePaletteId,
                           "shape", out, unresolved);
    return unresolved;
}

}  // namespace vexo::builder::detail
