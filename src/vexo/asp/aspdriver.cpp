#include "vexo/asp/aspdriver.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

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

    for (const auto& assumption : assumptions)
        ctl.assign_external(assumption.first, Clingo::TruthValue::Free);
    std::vector<Clingo::literal_t> core;
    if (!assumptions.empty() && !unsatisfiable(ctl, {})) {
        core = literals_of(ctl, in_order(assumptions, bisect(ctl, {}, false, assumptions)));
    }
    for (const auto& assumption : assumptions)
        ctl.assign_external(assumption.first, Clingo::TruthValue::False);

    const auto minimized = minimize_core(ctl, core, assumptions);
    auto resolved = resolve_core(minimized, relaxed_map, descriptions);
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        std::string subject;
        if (const auto found = relaxed_map.find(std::abs(minimized[i])); found != relaxed_map.end()) {
            const auto arguments = found->second.arguments();
            if (arguments.size() >= 2) subject = arguments[1].to_string();
        }
        result.violations.push_back({std::move(resolved[i].first), std::move(resolved[i].second), std::move(subject)});
    }
    result.status = result.violations.empty() ? CheckStatus::Unexplained : CheckStatus::Violations;
    return result;
}

CheckResult check_document(const ChartDoc& doc, const CheckOptions& options, const std::string& extra_facts) {
    return check_facts(encode_facts(doc) + extra_facts, options);
}

}  // namespace vexo::asp
