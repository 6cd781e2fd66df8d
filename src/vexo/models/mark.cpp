/*
 * Builds one table per mark class from its record's field list, holding its slots, accessor names,
 * settings and factory, and answers the queries on marks from it. kind() selects the table of the
 * most derived class, so methods written once in Mark serve each kind. MARK_TAG_MAP collects the
 * tables by tag, and from_json_any searches it by class name to reach the factory. Channel lookups
 * read _resolved_channels and give null until reference resolution has filled it.
 */
#include "vexo/models/mark.hpp"

#include <fmt/format.h>

#include "vexo/core/text.hpp"

namespace vexo::models {

namespace detail {

std::string snake_case(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 4);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z' && i > 0) {
            // The previous character is taken from the input, where it still has its case. A run
            // of capitals therefore gets one underscore at most: "showMPR" becomes "show_mpr", and
            // "nodeProperties" becomes "node_properties".
            const char prev = name[i - 1];
            if ((prev >= 'a' && prev <= 'z') || (prev >= '0' && prev <= '9')) out.push_back('_');
        }
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

MarkClass build_mark_class(const RecordInfo& record, std::string tag,
                           std::function<std::shared_ptr<Mark>(const Json&)> create) {
    MarkClass out;
    out.name = record.class_name;
    out.tag = std::move(tag);
    // Only the address is kept, so the record info must outlive the table.
    out.record = &record;
    out.create = std::move(create);
    // Settings are found by comparing with Mark's fields, not with those of the direct base. Node
    // therefore also lists pointSize and pointOpacity from PointMark, while id and name are in no
    // kind's settings.
    const auto& base_fields = Mark::static_record_info().fields;
    for (const auto& [name, info] : record.fields) {
        if (info.channel_ref) {
            out.channel_slots.insert_or_assign(name, *info.channel_ref);
        } else if (!base_fields.contains(name)) {
            out.settings.push_back(name);
        }
    }
    for (const auto& [slot, info] : out.channel_slots) {
        // "nodeProperties" gets two entries, itself and "node_properties"; "upper_y" is its own
        // snake form and gets one.
        out.accessor_to_field.insert_or_assign(slot, slot);
        std::string snake = snake_case(slot);
        if (snake != slot) out.accessor_to_field.insert_or_assign(snake, slot);
    }
    return out;
}

}  // namespace detail

VEXO_RECORD_IMPL(Mark, VEXO_ALL_FIELDS_Mark)

const MarkClass& Mark::mark_class() {
    // Built on the first call and kept until the program ends, so MARK_TAG_MAP can store its
    // address.
    static const MarkClass cls = detail::build_mark_class(
        static_record_info(), std::string(TAG),
        [](const Json& j) -> std::shared_ptr<Mark> { return std::make_shared<Mark>(Mark::from_json(j)); });
    return cls;
}

// TAG and static_record_info() are looked up in the scope of Class, so each kind gets a table of
// its own even when it derives from another kind, as Node does.
#define VEXO_DEFINE_MARK_KIND_(Class, Base, Tag)                                                 \
    VEXO_RECORD_IMPL(Class, VEXO_ALL_FIELDS_##Class)                                             \
    const MarkClass& Class::mark_class() {                                                       \
        static const MarkClass cls = detail::build_mark_class(                                   \
            static_record_info(), std::string(TAG), [](const Json& j) -> std::shared_ptr<Mark> { \
                return std::make_shared<Class>(Class::from_json(j));                             \
            });                                                                                  \
        return cls;                                                                              \
    }
VEXO_MARK_KINDS(VEXO_DEFINE_MARK_KIND_)
#undef VEXO_DEFINE_MARK_KIND_

const OrderedMap<std::string, const MarkClass*>& MARK_TAG_MAP() {
    static const OrderedMap<std::string, const MarkClass*> map = [] {
        OrderedMap<std::string, const MarkClass*> out;
#define VEXO_TAG_ENTRY_(Class, Base, Tag) out.insert_or_assign(Tag, &Class::mark_class());
        VEXO_MARK_KINDS(VEXO_TAG_ENTRY_)
#undef VEXO_TAG_ENTRY_
        out.insert_or_assign("not_implemented_yet", &Mark::mark_class());
        // Two tags share the table of the plain Mark, so the name search in from_json_any gets the
        // same factory from either entry.
        out.insert_or_assign("mark", &Mark::mark_class());
        return out;
    }();
    return map;
}

const MarkClass& mark_class_for_tag(std::string_view tag) {
    const auto& map = MARK_TAG_MAP();
    auto it = map.find(std::string(tag));
    return it == map.end() ? Mark::mark_class() : *it->second;
}

std::shared_ptr<Mark> Mark::from_json_any(const Json& object) {
    auto [rest, class_name] = split_class_key(object, "Mark");
    // The map is keyed by tag, so the class name needs a linear search: "PointMark" is found under
    // "point".
    for (const auto& [tag, cls] : MARK_TAG_MAP()) {
        if (cls->name == class_name) return cls->create(rest);
    }
    throw ValidationError("'" + class_name + "' is not a mark class");
}

std::shared_ptr<Channel> Mark::slot_channel(const std::string& slot) const {
    auto it = _resolved_channels.find(slot);
    return it == _resolved_channels.end() ? nullptr : it->second;
}

std::shared_ptr<Channel> Mark::channel(std::string_view accessor) const {
    static constexpr std::string_view suffix = "_channel";
    // Refusing a leading "_" also rules out the bare "_channel", so the slot part cut out below is
    // not empty: "x_channel" leaves "x".
    const bool is_accessor =
        accessor.size() >= suffix.size() && accessor.ends_with(suffix) && !accessor.starts_with("_");
    if (!is_accessor) {
        throw AttributeError(fmt::format("a {} has no attribute '{}'", class_name(), accessor));
    }
    const std::string base(accessor.substr(0, accessor.size() - suffix.size()));
    const auto& accessors = _accessor_to_field();
    auto it = accessors.find(base);
    return slot_channel(it == accessors.end() ? base : it->second);
}

bool Mark::isDefined() const {
    for (const auto& [slot, info] : channel_slots()) {
        // An integer in one slot is enough, including a slot that a derived kind adds.
        if (get(slot).is_number_integer()) return true;
    }
    return false;
}

Json Mark::number_setting(std::string_view name, Json fallback) const {
    // Calls the virtual method, so a kind that overrides extra_xml_attrs() also changes what is
    // found here.
    const Json settings = extra_xml_attrs();
    const auto found = settings.find(std::string(name));
    if (found != settings.end() && found->is_number()) return *found;
    return fallback;
}

Json Mark::extra_xml_attrs() const {
    Json out = Json::object();
    for (const auto& name : kind().settings) out[name] = get(name);
    return out;
}

std::vector<std::pair<std::string, Json>> Mark::fact_settings() const {
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& name : kind().settings) {
        const Json value = get(name);
        // Flags need their own branch because a JSON boolean does not count as a number. A
        // VectorField with default settings yields just use_arrows 1 and use_streamlines 0, as its
        // other settings are UNDEFINED and dropped.
        if (value.is_boolean()) {
            out.emplace_back(name, value.get<bool>() ? 1 : 0);
        } else if (value.is_number() || (value.is_string() && value.get<std::string>() != UNDEFINED_TEXT)) {
            out.emplace_back(name, value);
        }
    }
    return out;
}

std::vector<std::string> Mark::extra_asp_facts(std::string_view target_id) const {
    std::vector<std::string> facts;
    for (const auto& [name, value] : fact_settings()) {
        // An enumeration member goes in double quotes, a number in its text form.
        const std::string text = value.is_string() ? "\"" + value.get<std::string>() + "\"" : text_of(value);
        // For target 3, a Contour with fill FILLED gives attribute(3,fill,"FILLED").
        facts.push_back(fmt::format("attribute({},{},{}).", target_id, name, text));
    }
    return facts;
}

}  // namespace vexo::models
