#include "vexo/asp/aspdriver.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "vexo/asp/_rulebank.hpp"
#include "vexo/asp/aspkernel.hpp"
#include "vexo/asp/terms.hpp"
#include "vexo/core/enum.hpp"
#include "vexo/core/text.hpp"

namespace vexo::asp {

namespace {

using models::Channel;
using models::ChartDoc;

// Collects one fact per line, each built as a term and printed once.
class Facts {
public:
    void add(const Term& atom) {
        atom.print(text_);
        text_ += ".\n";
    }
    void attribute(const Term& object, std::string_view name, Term value) {
        add(Term::function("attribute", {object, Term::function(std::string(name)), std::move(value)}));
    }
    // The object's term and original(<term>).
    void original(const Term& object) {
        add(object);
        add(Term::function("original", {object}));
    }
    [[nodiscard]] std::string str() && { return std::move(text_); }

private:
    std::string text_;
};

// An id as the rules read it: its digits as a string.
Term id_text(std::int64_t id) {
    return Term::string(format_int(id));
}

// The attribute facts that the record's class declares, in field order.
void encode_declared(Facts& facts, const Term& object, const models::VexoBaseModel& record) {
    using models::FactForm;
    std::optional<std::int64_t> data_id;  // of the record's data reference, for its field reference
    for (const auto& [field, info] : record.record_info().fields) {
        const models::FactAttr& fact = info.fact;
        if (fact.form == FactForm::None) continue;
        const std::string_view name = fact.name != nullptr ? fact.name : info.xml.name;
        const Json value = info.get(record);
        const std::optional<std::int64_t> number =
            value.is_number_integer() ? std::optional(value.get<std::int64_t>()) : std::nullopt;
        std::optional<Term> term;
        switch (fact.form) {
            case FactForm::Quoted:
                if (!value.is_null()) {
                    std::string text = text_of(value);
                    if (fact.omit == nullptr || text != fact.omit) term = Term::string(std::move(text));
                }
                break;
            case FactForm::Integer:
                if (number) term = Term::number(*number);
                break;
            case FactForm::Flag:
                if (value.is_boolean()) term = Term::number(value.get<bool>() ? 1 : 0);
                break;
            case FactForm::DataRef:
                data_id = number;
                if (number) term = terms::data(*number);
                break;
            case FactForm::FieldRef:
                if (number && data_id) term = terms::field(*data_id, *number);
                break;
            case FactForm::ColorPaletteRef:
                if (number) term = terms::color_palette(*number);
                break;
            case FactForm::ShapePaletteRef:
                if (number) term = terms::shape_palette(*number);
                break;
            case FactForm::None:
                break;
        }
        if (term) facts.attribute(object, name, std::move(*term));
    }
}

void encode_data(Facts& facts, const models::Data& data) {
    const Term object = terms::data(data.id);
    facts.add(Term::function("data", {object}));
    const auto* raw = dynamic_cast<const models::RawData*>(&data);
    const auto* transformed = dynamic_cast<const models::TransformedData*>(&data);
    if (raw != nullptr) facts.add(Term::function("rawData", {object}));
    if (transformed != nullptr) facts.add(Term::function("transformedData", {object}));
    facts.attribute(object, "id", id_text(data.id));
    facts.attribute(object, "name", Term::string(data.name));
    for (const auto& field : data.fields) {
        if (field) facts.attribute(object, "field", terms::field(data.id, field->id));
    }
    if (data.rows) facts.attribute(object, "rows", Term::number(*data.rows));
    if (raw != nullptr) {
        facts.attribute(object, "dataLocation", Term::string(raw->file.location));
        facts.attribute(object, "fileFormat", Term::string(std::string(to_text(raw->file.format))));
    }
    if (transformed != nullptr) {
        facts.attribute(object, "originalData", terms::data(transformed->original_data_id));
        facts.attribute(object, "transformation", Term::string(std::string(to_text(transformed->transform))));
    }
    for (const auto& field : data.fields) {
        if (!field) continue;
        const Term term = terms::field(data.id, field->id);
        facts.add(Term::function("field", {term}));
        encode_declared(facts, term, *field);
    }
}

// Literals of the given assumptions' atoms, in order.
std::vector<Clingo::literal_t> literals_of(const Clingo::Control& ctl,
                                           const std::vector<Assumption>& assumptions) {
    std::vector<Clingo::literal_t> out;
    const auto atoms = ctl.symbolic_atoms();
    for (const auto& assumption : assumptions) {
        auto it = atoms.find(assumption.first);
        if (it != atoms.end()) out.push_back(it->literal());
    }
    return out;
}

bool unsatisfiable(Clingo::Control& ctl, const std::vector<Assumption>& assumptions) {
    const auto literals = to_symbolic_literals(assumptions);
    auto handle =
        ctl.solve(Clingo::SymbolicLiteralSpan{literals.data(), literals.size()}, nullptr, false, false);
    return handle.get().is_unsatisfiable();
}

// Shrinks a failing set of assumptions by bisection (QuickXplain): returns
// a subset of `candidates` that fails together with `background` and no
// longer does with any of its members removed. The relaxations outside a
// test must be released. Costs O(k log(n/k)) solves for k kept of n.
std::vector<Assumption> bisect(Clingo::Control& ctl, const std::vector<Assumption>& background,
                               bool background_grew, const std::vector<Assumption>& candidates) {
    if (background_grew && unsatisfiable(ctl, background)) return {};
    if (candidates.size() == 1) return candidates;
    const auto middle = candidates.begin() + static_cast<std::ptrdiff_t>(candidates.size() / 2);
    const std::vector<Assumption> first(candidates.begin(), middle);
    const std::vector<Assumption> second(middle, candidates.end());

    std::vector<Assumption> with_first = background;
    with_first.insert(with_first.end(), first.begin(), first.end());
    const std::vector<Assumption> kept_second = bisect(ctl, with_first, true, second);

    std::vector<Assumption> with_kept = background;
    with_kept.insert(with_kept.end(), kept_second.begin(), kept_second.end());
    std::vector<Assumption> kept = bisect(ctl, with_kept, !kept_second.empty(), first);
    kept.insert(kept.end(), kept_second.begin(), kept_second.end());
    return kept;
}

// `subset` in the order of `order`.
std::vector<Assumption> in_order(const std::vector<Assumption>& order,
                                 const std::vector<Assumption>& subset) {
    std::vector<Assumption> out;
    for (const auto& assumption : order) {
        if (std::find(subset.begin(), subset.end(), assumption) != subset.end()) out.push_back(assumption);
    }
    return out;
}

// The hard constraint of the rule programs, and what it becomes when a
// failure is explained: each violation it forbids is forbidden only while
// its own external enforced/2 atom holds, so that the solver can name the
// violations it cannot avoid.
constexpr std::string_view kHardConstraint = ":- violation(_,_).";
constexpr std::string_view kNamedHardConstraint =
    "#external enforced(ID,O) : violation(ID,O). :- violation(ID,O), enforced(ID,O).";

// The rule programs with the hard constraint named, each added to `ctl` as
// a part of its file's name.
void load_named_rules(Clingo::Control& ctl, const std::optional<std::string>& rules_dir) {
    const std::filesystem::path directory =
        rules_dir ? std::filesystem::path(*rules_dir) : std::filesystem::path(get_rules_dir());
    std::error_code error;
    const bool from_files = std::filesystem::is_directory(directory, error);
    for (const auto& name : RULE_FILES()) {
        std::string program;
        if (from_files) {
            std::ifstream in(directory / name, std::ios::binary);
            program.assign(std::istreambuf_iterator<char>(in), {});
        } else {
            program = get_rule_content(name);
        }
        for (std::size_t at = program.find(kHardConstraint); at != std::string::npos;
             at = program.find(kHardConstraint, at + kNamedHardConstraint.size())) {
            program.replace(at, kHardConstraint.size(), kNamedHardConstraint);
        }
        ctl.add(name.c_str(), {}, program.c_str());
    }
}

// The violations of the hard constraint that no answer set avoids, with
// every relaxation released: a smallest set of enforced/2 assumptions that
// fails, by bisection. Empty when the failure lies elsewhere (a choice
// with no possible value) or nothing fails.
std::vector<Violation> hard_violations(const std::string& facts, const CheckOptions& options,
                                       const OrderedMap<std::string, std::string>& descriptions) {
    Clingo::Control ctl = create_control(options.seed, options.parallel_mode);
    load_named_rules(ctl, options.rules_dir);
    ctl.add("base", {}, facts.c_str());
    std::vector<Clingo::Part> parts;
    parts.emplace_back("base", Clingo::SymbolSpan{});
    for (const auto& name : RULE_FILES()) parts.emplace_back(name.c_str(), Clingo::SymbolSpan{});
    ctl.ground(Clingo::PartSpan{parts.data(), parts.size()}, ASPContext{});

    std::vector<Assumption> enforced;
    for (const auto& atom : ctl.symbolic_atoms()) {
        const Clingo::Symbol symbol = atom.symbol();
        if (!atom.is_external() || symbol.type() != Clingo::SymbolType::Function) continue;
        const std::string_view name = symbol.name();
        if (name == "enforced" && symbol.arguments().size() == 2) enforced.emplace_back(symbol, true);
        if (name == "relax" || name == "relaxed") ctl.assign_external(symbol, Clingo::TruthValue::Free);
    }
    for (const auto& assumption : enforced) ctl.assign_external(assumption.first, Clingo::TruthValue::Free);
    if (enforced.empty() || !unsatisfiable(ctl, enforced) || unsatisfiable(ctl, {})) return {};
    // What the mark kinds allow, from an answer set with the hard
    // violations released: "sector marks allow POLAR coordinates only".
    std::string coordinates_advice;
    {
        auto handle = ctl.solve(Clingo::SymbolicLiteralSpan{}, nullptr, false, true);
        for (const auto& model : handle) {
            std::vector<std::string> used, restricted;
            OrderedMap<std::string, std::vector<std::string>> allowed;
            for (const Clingo::Symbol atom : model.symbols(Clingo::ShowType::Atoms)) {
                if (atom.type() != Clingo::SymbolType::Function) continue;
                const std::string_view name = atom.name();
                const auto arguments = atom.arguments();
                if (name == "mark" && arguments.size() == 2) {
                    const std::string kind = arguments[1].to_string();
                    if (std::find(used.begin(), used.end(), kind) == used.end()) used.push_back(kind);
                } else if (name == "has_mark_coord" && arguments.size() == 1) {
                    restricted.push_back(arguments[0].to_string());
                } else if (name == "allows_coord" && arguments.size() == 2 &&
                           arguments[1].type() == Clingo::SymbolType::String) {
                    const std::string kind = arguments[0].to_string();
                    if (!allowed.contains(kind)) allowed.insert_or_assign(kind, std::vector<std::string>{});
                    allowed.at(kind).push_back(std::string(arguments[1].string()));
                }
            }
            for (const std::string& kind : used) {
                if (std::find(restricted.begin(), restricted.end(), kind) == restricted.end() ||
                    !allowed.contains(kind))
                    continue;
                std::vector<std::string> systems = allowed.at(kind);
                std::sort(systems.begin(), systems.end());
                coordinates_advice += fmt::format("{}{} marks allow {} coordinates{}",
                                                  coordinates_advice.empty() ? "" : "; ", kind,
                                                  fmt::join(systems, " or "), systems.size() == 1 ? " only" : "");
            }
            break;
        }
    }
    std::vector<Violation> out;
    for (const auto& [symbol, value] : in_order(enforced, bisect(ctl, {}, false, enforced))) {
        const auto arguments = symbol.arguments();
        const Clingo::Symbol key = arguments[0];
        std::string id = key.type() == Clingo::SymbolType::String ? std::string(key.string()) : key.to_string();
        const auto description = descriptions.find(id);
        std::string message = description != descriptions.end() ? description->second : id;
        std::string advice = id == "Can't mix coordinate systems" ? coordinates_advice : std::string();
        out.push_back({std::move(id), std::move(message), arguments[1].to_string(), std::move(advice)});
    }
    return out;
}

}  // namespace

std::string encode_facts(const ChartDoc& doc, std::string_view viz) {
    Facts facts;
    const Term viz_term = Term::function(std::string(viz));
    facts.add(Term::function("viz", {viz_term}));
    if (doc.coordinates != models::Coordinates::UNDEFINED) {
        facts.attribute(viz_term, "coordinates", Term::string(std::string(to_text(doc.coordinates))));
    }

    for (const auto& data : doc.datas) {
        if (data) encode_data(facts, *data);
    }

    for (const auto& palette : doc.color_palettes) {
        if (!palette) continue;
        const Term object = terms::color_palette(palette->id);
        facts.original(object);
        facts.attribute(object, "id", id_text(palette->id));
        if (const auto size = palette->size.get()) facts.attribute(object, "size", Term::number(*size));
        if (palette->type != models::ColorPaletteCategory::UNDEFINED) {
            facts.attribute(object, "type", Term::string(std::string(to_text(palette->type))));
        }
        if (palette->name != models::ColorPaletteName::UNDEFINED) {
            facts.attribute(object, "name", Term::string(std::string(to_text(palette->name))));
        }
    }
    for (const auto& palette : doc.shape_palettes) {
        if (!palette) continue;
        const Term object = terms::shape_palette(palette->id);
        facts.original(object);
        for (const auto shape : palette->shapes) {
            if (shape != models::Shape::UNDEFINED) {
                facts.attribute(object, "shapeType", Term::string(std::string(to_text(shape))));
            }
        }
    }

    // Channels, and the constants that mark slots refer to by kind and id.
    std::unordered_map<std::string, std::unordered_set<std::int64_t>> typed_ids;
    std::unordered_map<std::int64_t, std::string> untyped;
    const auto add_channels = [&](const auto& list, std::optional<std::string_view> type) {
        for (const auto& channel : list) {
            if (!channel) continue;
            const std::string constant = terms::channel_constant(channel->id, type);
            const Term object = terms::channel(constant, type);
            facts.original(object);
            encode_declared(facts, object, *channel);
            if (type) {
                typed_ids[std::string(*type)].insert(channel->id);
            } else {
                untyped.try_emplace(channel->id, constant);
            }
        }
    };
    add_channels(doc.channels.undefined_channels, std::nullopt);
    add_channels(doc.channels.numeric_channels, "numeric");
    add_channels(doc.channels.color_channels, "color");
    add_channels(doc.channels.shape_channels, "shape");

    for (const auto& mark : doc.marks) {
        if (!mark) continue;
        const std::string name = terms::mark_name(mark->name);
        const Term object = terms::mark(name, std::nullopt);
        facts.original(object);
        if (mark->_tag != "mark") facts.add(terms::mark(name, mark->_tag));
        for (const auto& [slot, info] : mark->channel_slots()) {
            const Json value = mark->get(slot);
            if (value.is_number_integer()) {
                const std::int64_t id = value.get<std::int64_t>();
                // A slot names a channel of its kind, else an untyped channel of that id.
                std::string constant = terms::channel_constant(id, info.channel_type);
                if (typed_ids[info.channel_type].count(id) == 0 && untyped.count(id) != 0) {
                    constant = untyped.at(id);
                }
                facts.attribute(object, slot, terms::channel(constant, info.channel_type));
            } else if (value.is_string() && value.get<std::string>() == "UNDESIRED") {
                facts.attribute(object, slot, Term::function("undesired"));
            }
        }
        // Clingo has no floating-point terms: a number that is no integer goes as its text.
        for (const auto& [setting, setting_value] : mark->fact_settings()) {
            facts.attribute(object, setting,
                            setting_value.is_number_integer()
                                ? Term::number(setting_value.get<std::int64_t>())
                                : Term::string(text_of(setting_value)));
        }
    }

    facts.add(Term::function("space", {terms::space()}));
    encode_declared(facts, terms::space(), doc.space);
    return std::move(facts).str();
}

CheckResult check_facts(const std::string& facts, const CheckOptions& options) {
    Clingo::Control ctl = create_control(options.seed, options.parallel_mode);
    load_rules(ctl, options.rules_dir);
    ctl.add("base", {}, facts.c_str());
    // One ground call for "base" and the parts of embedded programs: rules
    // whose derivations cross parts lose them when parts are grounded apart.
    std::vector<Clingo::Part> parts;
    parts.emplace_back("base", Clingo::SymbolSpan{});
    for (const auto& name : RULE_FILES()) parts.emplace_back(name.c_str(), Clingo::SymbolSpan{});
    ctl.ground(Clingo::PartSpan{parts.data(), parts.size()}, ASPContext{});

    auto [assumptions, relaxed_map, descriptions] = collect_assumptions(ctl);

    CheckResult result;
    {
        const auto literals = to_symbolic_literals(assumptions);
        auto handle =
            ctl.solve(Clingo::SymbolicLiteralSpan{literals.data(), literals.size()}, nullptr, false, true);
        for (const auto& model : handle) {
            result.shown = model.symbols(Clingo::ShowType::Shown);
            result.cost = model.cost();
        }
        if (!handle.get().is_unsatisfiable()) {
            result.status = CheckStatus::Consistent;
            return result;
        }
    }
    result.shown.clear();
    result.cost.clear();

    // Every violation, not only one explanation: each round finds a
    // smallest set of relaxations that still fails with the ones found so
    // far released, until the rest holds (or a hard rule is what fails).
    std::vector<Assumption> remaining = assumptions;
    while (!remaining.empty()) {
        for (const auto& assumption : assumptions)
            ctl.assign_external(assumption.first, Clingo::TruthValue::Free);
        std::vector<Clingo::literal_t> core;
        if (unsatisfiable(ctl, remaining) && !unsatisfiable(ctl, {})) {
            core = literals_of(ctl, in_order(remaining, bisect(ctl, {}, false, remaining)));
        }
        for (const auto& assumption : assumptions)
            ctl.assign_external(assumption.first, Clingo::TruthValue::False);
        if (core.empty()) break;

        // Minimised with the violations found before released (the
        // kernel releases and then fixes only the ones it is given).
        for (const auto& assumption : assumptions) {
            if (std::find(remaining.begin(), remaining.end(), assumption) == remaining.end())
                ctl.assign_external(assumption.first, Clingo::TruthValue::Free);
        }
        const auto minimized = minimize_core(ctl, core, remaining);
        if (minimized.empty()) break;
        auto resolved = resolve_core(minimized, relaxed_map, descriptions);
        for (std::size_t i = 0; i < resolved.size(); ++i) {
            std::string subject;
            if (const auto found = relaxed_map.find(std::abs(minimized[i])); found != relaxed_map.end()) {
                const auto arguments = found->second.arguments();
                if (arguments.size() >= 2) subject = arguments[1].to_string();
                std::erase_if(remaining, [&](const Assumption& a) { return a.first == found->second; });
            }
            result.violations.push_back(
                {std::move(resolved[i].first), std::move(resolved[i].second), std::move(subject)});
        }
    }
    result.status = result.violations.empty() ? CheckStatus::Unexplained : CheckStatus::Violations;
    if (result.status == CheckStatus::Unexplained) result.hard = hard_violations(facts, options, descriptions);
    return result;
}

CheckResult check_document(const ChartDoc& doc, const CheckOptions& options, const std::string& extra_facts) {
    return check_facts(encode_facts(doc) + extra_facts, options);
}

}  // namespace vexo::asp
