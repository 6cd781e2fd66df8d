#include "vexo/asp/aspdriver.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "vexo/asp/aspkernel.hpp"
#include "vexo/core/enum.hpp"
#include "vexo/core/text.hpp"

namespace vexo::asp {

namespace {

// A mark setting's fact carries its value in the model's text form; clingo
// has no floating-point terms, so a value that is no integer and no quoted
// text ("0.5", "1e-05", "nan") becomes a quoted text.
std::string solver_term_fact(const std::string& fact) {
    static constexpr std::string_view tail = ").";
    const std::size_t comma = fact.rfind(',');
    if (comma == std::string::npos || !fact.ends_with(tail)) return fact;
    const std::string_view value(fact.data() + comma + 1, fact.size() - comma - 1 - tail.size());
    if (value.empty() || value.front() == '"') return fact;
    const bool integer = std::all_of(value.begin() + (value.front() == '-' ? 1 : 0), value.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }) &&
                         value != "-";
    if (integer) return fact;
    return fact.substr(0, comma + 1) + quote(value) + std::string(tail);
}

using models::Channel;
using models::ChartDoc;

// Collects one fact per line.
class Facts {
public:
    void add(const std::string& atom) {
        text_ += atom;
        text_ += ".\n";
    }
    void attribute(const std::string& object, std::string_view name, const std::string& value) {
        add(fmt::format("attribute({},{},{})", object, name, value));
    }
    void append(const std::string& line) {
        text_ += line;
        text_ += "\n";
    }
    [[nodiscard]] std::string str() && { return std::move(text_); }

private:
    std::string text_;
};

std::string id_text(std::int64_t id) {
    return quote(format_int(id));
}

// A channel identity: its constant and, for a typed channel, its type.
struct ChannelIdentity {
    std::string constant;
    std::optional<std::string> type;
};

void encode_channel(Facts& facts, const Channel& channel, const ChannelIdentity& identity) {
    const std::string object = identity.type
                                   ? fmt::format("channel({},{})", identity.constant, *identity.type)
                                   : fmt::format("channel({})", identity.constant);
    facts.add(object);
    facts.add("original(" + object + ")");
    facts.attribute(object, "id", id_text(channel.id));
    if (channel.label != models::UNDEFINED_TEXT) facts.attribute(object, "label", quote(channel.label));
    if (const auto data_id = channel.dataId.get()) {
        facts.attribute(object, "dataId", fmt::format("rd({})", *data_id));
        if (const auto field_id = channel.fieldId.get()) {
            facts.attribute(object, "fieldId", fmt::format("f({},{})", *data_id, *field_id));
        }
    }
    facts.attribute(object, "boundMin", quote(channel.boundMin.text()));
    facts.attribute(object, "boundMax", quote(channel.boundMax.text()));
    if (channel.scaleType != models::ScaleType::UNDEFINED) {
        facts.attribute(object, "scaleType", quote(to_text(channel.scaleType)));
    }
    if (const auto discrete = channel.discrete.get())
        facts.attribute(object, "discrete", *discrete ? "1" : "0");
    if (const auto* color = dynamic_cast<const models::ColorChannel*>(&channel)) {
        if (const auto palette = color->colorPaletteId.get()) {
            facts.attribute(object, "colorPaletteId", fmt::format("colorPalette(cp{})", *palette));
        }
    }
    if (const auto* shape = dynamic_cast<const models::ShapeChannel*>(&channel)) {
        if (const auto palette = shape->shapePaletteId.get()) {
            facts.attribute(object, "shapePaletteId", fmt::format("shapePalette(sp{})", *palette));
        }
    }
}

void encode_data(Facts& facts, const models::Data& data) {
    const std::string object = fmt::format("rd({})", data.id);
    facts.add("data(" + object + ")");
    const auto* raw = dynamic_cast<const models::RawData*>(&data);
    const auto* transformed = dynamic_cast<const models::TransformedData*>(&data);
    if (raw != nullptr) facts.add("rawData(" + object + ")");
    if (transformed != nullptr) facts.add("transformedData(" + object + ")");
    facts.attribute(object, "id", id_text(data.id));
    facts.attribute(object, "name", quote(data.name));
    for (const auto& field : data.fields) {
        if (field) facts.attribute(object, "field", fmt::format("f({},{})", data.id, field->id));
    }
    if (data.rows) facts.attribute(object, "rows", format_int(*data.rows));
    if (raw != nullptr) {
        facts.attribute(object, "dataLocation", quote(raw->file.location));
        facts.attribute(object, "fileFormat", quote(to_text(raw->file.format)));
    }
    if (transformed != nullptr) {
        facts.attribute(object, "originalData", fmt::format("rd({})", transformed->original_data_id));
        facts.attribute(object, "transformation", quote(to_text(transformed->transform)));
    }
    for (const auto& field : data.fields) {
        if (!field) continue;
        const std::string term = fmt::format("f({},{})", data.id, field->id);
        facts.add("field(" + term + ")");
        facts.attribute(term, "id", id_text(field->id));
        facts.attribute(term, "name", quote(field->name));
        facts.attribute(term, "unit", quote(field->unit));
        facts.attribute(term, "dataType", quote(to_text(field->data_type)));
        if (field->field_min) facts.attribute(term, "fieldMin", quote(field->field_min->text()));
        if (field->field_max) facts.attribute(term, "fieldMax", quote(field->field_max->text()));
        facts.attribute(term, "distinctCount", format_int(field->distinct_count));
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

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

std::string encode_facts(const ChartDoc& doc, std::string_view viz) {
    Facts facts;
    const std::string viz_constant(viz);
    facts.add("viz(" + viz_constant + ")");
    if (doc.coordinates != models::Coordinates::UNDEFINED) {
        facts.attribute(viz_constant, "coordinates", quote(to_text(doc.coordinates)));
    }

    for (const auto& data : doc.datas) {
        if (data) encode_data(facts, *data);
    }

    for (const auto& palette : doc.color_palettes) {
        if (!palette) continue;
        const std::string object = fmt::format("colorPalette(cp{})", palette->id);
        facts.add(object);
        facts.add("original(" + object + ")");
        facts.attribute(object, "id", id_text(palette->id));
        if (const auto size = palette->size.get()) facts.attribute(object, "size", format_int(*size));
        if (palette->type != models::ColorPaletteCategory::UNDEFINED) {
            facts.attribute(object, "type", quote(to_text(palette->type)));
        }
        if (palette->name != models::ColorPaletteName::UNDEFINED) {
            facts.attribute(object, "name", quote(to_text(palette->name)));
        }
    }
    for (const auto& palette : doc.shape_palettes) {
        if (!palette) continue;
        const std::string object = fmt::format("shapePalette(sp{})", palette->id);
        facts.add(object);
        facts.add("original(" + object + ")");
        for (const auto shape : palette->shapes) {
            if (shape != models::Shape::UNDEFINED)
                facts.attribute(object, "shapeType", quote(to_text(shape)));
        }
    }

    // Channels, and the identities that mark slots refer to by kind and id.
    std::unordered_map<std::string, std::unordered_map<std::int64_t, ChannelIdentity>> by_kind;
    std::unordered_map<std::int64_t, ChannelIdentity> untyped;
    const auto add_typed = [&](const auto& list, const char* prefix, const char* type) {
        for (const auto& channel : list) {
            if (!channel) continue;
            ChannelIdentity identity{fmt::format("{}{}", prefix, channel->id), std::string(type)};
            encode_channel(facts, *channel, identity);
            by_kind[type].try_emplace(channel->id, identity);
        }
    };
    for (const auto& channel : doc.channels.undefined_channels) {
        if (!channel) continue;
        ChannelIdentity identity{fmt::format("ch{}", channel->id), std::nullopt};
        encode_channel(facts, *channel, identity);
        untyped.try_emplace(channel->id, identity);
    }
    add_typed(doc.channels.numeric_channels, "nch", "numeric");
    add_typed(doc.channels.color_channels, "cch", "color");
    add_typed(doc.channels.shape_channels, "sch", "shape");

    static const std::unordered_map<std::string, std::string> kind_prefix = {
        {"numeric", "nch"}, {"color", "cch"}, {"shape", "sch"}};
    for (const auto& mark : doc.marks) {
        if (!mark) continue;
        const Clingo::Symbol lowered = ASPContext::str_lower(mark->name);
        const std::string name = quote(lowered.string());
        const std::string object = "mark(" + name + ")";
        facts.add(object);
        facts.add("original(" + object + ")");
        if (mark->_tag != "mark") facts.add(fmt::format("mark({},{})", name, mark->_tag));
        for (const auto& [slot, info] : mark->channel_slots()) {
            const Json value = mark->get(slot);
            if (value.is_number_integer()) {
                const std::int64_t id = value.get<std::int64_t>();
                const auto& typed = by_kind[info.channel_type];
                std::string constant = fmt::format("{}{}", kind_prefix.at(info.channel_type), id);
                if (typed.count(id) == 0 && untyped.count(id) != 0) constant = untyped.at(id).constant;
                facts.attribute(object, slot, fmt::format("channel({},{})", constant, info.channel_type));
            } else if (value.is_string() && value.get<std::string>() == "UNDESIRED") {
                facts.attribute(object, slot, "undesired");
            }
        }
        for (const auto& fact : mark->extra_asp_facts(object)) facts.append(solver_term_fact(fact));
    }

    facts.add("space(s(1))");
    facts.attribute("s(1)", "xSpatialScaling", quote(doc.space.xSpatialScaling.text()));
    facts.attribute("s(1)", "ySpatialScaling", quote(doc.space.ySpatialScaling.text()));
    facts.attribute("s(1)", "zSpatialScaling", quote(doc.space.zSpatialScaling.text()));
    facts.attribute("s(1)", "sizeSpatialScaling", quote(doc.space.sizeSpatialScaling.text()));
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
    for (auto& [id, message] : resolve_core(minimized, relaxed_map, descriptions)) {
        result.violations.push_back({std::move(id), std::move(message)});
    }
    result.status = result.violations.empty() ? CheckStatus::Unexplained : CheckStatus::Violations;
    return result;
}

CheckResult check_document(const ChartDoc& doc, const CheckOptions& options, const std::string& extra_facts) {
    return check_facts(encode_facts(doc) + extra_facts, options);
}

}  // namespace vexo::asp
