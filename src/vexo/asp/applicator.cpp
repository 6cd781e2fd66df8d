/*
 * Completes a chart document from the atoms of one answer set. apply_asp_model checks that the
 * atoms belong to the document, then works on a copy: an identity map ties the text of a term to
 * the record it names, the palette, channel and mark steps add records for terms the map lacks,
 * and the attribute step writes fields through the map. That order matters, since an attribute
 * reaches only records already entered. Cleanup then drops undefined channels, unused blank
 * channels and replaced untyped marks, and the caller's document is overwritten at the very end.
 */
#include "vexo/asp/applicator.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "vexo/asp/aspkernel.hpp"
#include "vexo/asp/terms.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::asp {

namespace {

using detail::IdentityMap;
using models::Channel;
using models::ChartDoc;
using models::ColorChannel;
using models::ColorPalette;
using models::Mark;
using models::NumericChannel;
using models::ShapeChannel;
using models::ShapePalette;
using models::VexoBaseModel;

// ---- texts of terms -------------------------------------------------------------

// A string term gives its content, any other term its printed form.
std::string content_of(const Clingo::Symbol& symbol) {
    // The printed form of a string term carries quotes and escapes, so its raw content is taken
    // instead; a constant such as bar prints as bar.
    if (symbol.type() == Clingo::SymbolType::String) return symbol.string();
    return symbol.to_string();
}

// The value text of an attribute atom: the content of a string term; the
// printed form of any other term without its double quotes.
std::string value_string(const Clingo::Symbol& symbol) {
    if (symbol.type() == Clingo::SymbolType::String) return symbol.string();
    // Quotes go at any depth: f("a",b) becomes f(a,b). process_attribute_atoms looks this text up
    // in the identity map and hands it to channel_digits, which takes no quotes inside an
    // argument.
    std::string text = symbol.to_string();
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

// Lower case as mark terms hold names.
std::string lower(std::string_view text) {
    return terms::mark_name(text);
}

// Python-style white space: the Unicode White_Space characters and the
// separators U+001C to U+001F.
bool is_space(UChar32 c) {
    return u_isUWhiteSpace(c) != 0 || (c >= 0x1C && c <= 0x1F);
}

// The text without white space at either end, in upper case (full Unicode
// mapping).
std::string upper_stripped(const std::string& text) {
    // Positions below count UTF-16 units, and a character beyond U+FFFF takes two of them, hence
    // the steps by U16_LENGTH.
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::int32_t start = 0;
    std::int32_t end = u.length();
    while (start < end && is_space(u.char32At(start))) start += U16_LENGTH(u.char32At(start));
    while (end > start) {
        // char32At returns the whole character when the index falls on either half of a surrogate
        // pair, so looking at end - 1 works for a last character of two units as well.
        const UChar32 c = u.char32At(end - 1);
        if (!is_space(c)) break;
        end -= U16_LENGTH(c);
    }
    icu::UnicodeString trimmed(u, start, end - start);
    // The root locale keeps the result independent of the process's language. Under Turkish rules
    // the "i" of "undefined" would become a dotted capital and miss the state words of
    // assign_slot.
    trimmed.toUpper(icu::Locale::getRoot());
    std::string out;
    trimmed.toUTF8String(out);
    return out;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII only: the bytes of any other UTF-8 character end a word.
bool is_word_char(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The number of "<prefix><digits>..." at the start of `text` (leading zeros
// allowed, anything after the digits ignored); nullopt without digits or
// beyond the integer range.
std::optional<std::int64_t> leading_number(std::string_view text, std::string_view prefix) {
    // With the prefix "cp", the text "cp07x" gives 7, while "cpx" and "x7" give nullopt.
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    std::size_t n = 0;
    while (n < text.size() && is_ascii_digit(text[n])) ++n;
    if (n == 0) return std::nullopt;
    return parse_int(text.substr(0, n));
}

// The digits that end the first argument of a channel term at the start of
// `text`: "channel(" + word characters ending in digits + "," + word
// characters + ")". nch12 gives "12", a1b23 gives "23".
std::optional<std::string> channel_digits(std::string_view text) {
    constexpr std::string_view head = "channel(";
    if (!text.starts_with(head)) return std::nullopt;
    text.remove_prefix(head.size());
    std::size_t first = 0;
    while (first < text.size() && is_word_char(text[first])) ++first;
    // The order of the tests keeps the indexes in range: text[first] is read only when first is
    // inside the text, and text[first - 1] only when first is not 0.
    if (first == 0 || first == text.size() || text[first] != ',' || !is_ascii_digit(text[first - 1])) {
        return std::nullopt;
    }
    // For "channel(nch12,numeric)" the head is gone by now: first is 5, at the comma, digits walks
    // back from 5 to 3, and second runs from 6 to the closing parenthesis. The two characters from
    // 3 on, "12", are the result.
    std::size_t digits = first;
    while (digits > 0 && is_ascii_digit(text[digits - 1])) --digits;
    std::size_t second = first + 1;
    while (second < text.size() && is_word_char(text[second])) ++second;
    if (second == first + 1 || second == text.size() || text[second] != ')') return std::nullopt;
    return std::string(text.substr(digits, first - digits));
}

// ---- assignment -------------------------------------------------------------------

bool is_checked(const VexoBaseModel& obj) {
    return dynamic_cast<const Channel*>(&obj) != nullptr || dynamic_cast<const Mark*>(&obj) != nullptr;
}

// What a checked record also accepts for a value that is not of the
// field's own type, most specific first: an integer, a number or a boolean
// written as text (models::text_values, as the XML reader reads attribute
// texts, but with the loose flag words "yes", "off", "t"... in any case,
// where the reader takes only TRUE/True/true, FALSE/False/false and an
// integer 1 or 0), an integer 0 or 1 as a boolean, a whole floating-point
// number as an integer. A floating-point field given "8" thus holds the
// integer 8.
std::vector<Json> conversions(const Json& value) {
    std::vector<Json> out;
    if (value.is_string()) {
        // Flags in the loose words; the text itself has been tried already.
        return models::text_values(value.get_ref<const std::string&>(),
                                   {.flags = models::FlagWords::Loose, .with_text = false});
    }
    // Only 0 and 1 have a boolean reading. An integer 2 yields no candidate, so assign reports the
    // refusal it already has.
    if (value.is_number_integer()) {
        const auto integer = value.get<std::int64_t>();
        if (integer == 0 || integer == 1) out.emplace_back(integer == 1);
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound keeps the cast inside int64, whose largest value is about 9.22e18. NaN fails
        // the first test, being unequal to itself, and the infinities fail the second. So 3.0
        // gives 3, and 3.5 gives nothing.
        if (number == std::trunc(number) && std::abs(number) < 9.2e18) {
            out.emplace_back(static_cast<std::int64_t>(number));
        }
    }
    return out;
}

// Assigns a field by name. Channels and marks convert a value to the
// field's type where it is written in another form; the other records take
// only a value of the field's type. ValidationError when nothing fits.
void assign(VexoBaseModel& obj, std::string_view name, const Json& value) {
    try {
        obj.set(name, value);
    } catch (const ValidationError&) {
        if (!is_checked(obj)) throw;
        // Each failed try below raises an error of its own. Keeping the first one means the caller
        // is told about the value as given, not about a converted form of it.
        const std::exception_ptr refusal = std::current_exception();
        for (const Json& converted : conversions(value)) {
            try {
                obj.set(name, converted);
                return;
            } catch (const ValidationError&) {
            }
        }
        std::rethrow_exception(refusal);
    }
}

// Sets the member of E whose text is `value` exactly; a text that is no
// member, or a refusal of the record, leaves the field unchanged.
template <TextEnum E>
void assign_member(VexoBaseModel& obj, std::string_view name, const std::string& value) {
    E member{};
    if (!try_from_text(value, member)) return;
    try {
        // The member goes through assign as its text, so the record's own validation still has the
        // last word.
        assign(obj, name, Json(std::string(to_text(member))));
    } catch (const ValueError&) {
    }
}

// A mark's channel slot: a state word in any case, else an id, else the
// text, which the mark refuses with an error that propagates.
void assign_slot(Mark& mark, std::string_view slot, const std::string& value) {
    // Blanks and letter case are ignored for the state words only; the number and text branches
    // below use the value as it came.
    const std::string upper = upper_stripped(value);
    if (upper == "UNDESIRED") {
        assign(mark, slot, Json(std::string(to_text(models::ChannelState::UNDESIRED))));
        return;
    }
    // HANDLED_BY_MODE is accepted as a word but stored as UNDEFINED, so the two cannot be told
    // apart afterwards.
    if (upper == "HANDLED_BY_MODE" || upper == "UNDEFINED") {
        assign(mark, slot, Json(std::string(to_text(models::ChannelState::UNDEFINED))));
        return;
    }
    // The number is tried before the text so that "12" is stored as the integer 12:
    // remove_unused_typed_channels counts only integer slot values as references to a channel. If
    // the mark refuses the number, the text is tried next.
    if (const auto id = parse_int(value)) {
        try {
            assign(mark, slot, Json(*id));
            return;
        } catch (const ValueError&) {
        } catch (const TypeError&) {
        }
    }
    // No handler here, unlike in assign_member and assign_by_current: a refusal travels up through
    // apply_asp_model and ends the application before the caller's document has changed.
    assign(mark, slot, Json(value));
}

// Any other field, by the kind of value it holds now.
void assign_by_current(VexoBaseModel& obj, std::string_view name, const std::string& value) {
    try {
        const Json current = obj.get(name);
        std::optional<Json> converted;
        // The id is always parsed as an integer, whatever it holds now. For a boolean field "1" is
        // tried as the integer 1, which assign can turn into true on a channel or mark; "true"
        // does not parse as an integer, so converted stays empty and the text is tried further
        // down.
        if (current.is_number_integer() || current.is_boolean() || name == "id") {
            if (const auto integer = parse_int(value)) converted = Json(*integer);
        } else if (current.is_number_float()) {
            if (const auto number = parse_float(value)) converted = Json(*number);
        } else {
            // Null lands here too: a field without a value gives no hint of its type, so it is
            // offered the text, and assign looks for a fitting number or flag if the record is a
            // channel or mark.
            converted = Json(value);
        }
        if (converted) {
            assign(obj, name, *converted);
            return;
        }
    } catch (const ValueError&) {
    } catch (const TypeError&) {
    }
    // Last attempt, with the text as written. A refusal is swallowed: one attribute that does not
    // fit leaves its field as it was and the remaining atoms are still applied.
    try {
        assign(obj, name, Json(value));
    } catch (const std::exception&) {
    }
}

// ---- the working copy --------------------------------------------------------------

template <class T>
std::shared_ptr<T> copy_of(const std::shared_ptr<T>& record) {
    // Copies as exactly T, which suits lists typed by the concrete record. Where the pointer type
    // is a base class this would slice off the derived fields, so copy_channel and copy_mark look
    // at the real class first.
    return record ? std::make_shared<T>(*record) : nullptr;
}

std::shared_ptr<Channel> copy_channel(const std::shared_ptr<Channel>& channel) {
    if (!channel) return nullptr;
    // A list of Channel pointers can hold derived channels, so the derived classes are tested
    // before the plain copy at the end.
    if (const auto* numeric = dynamic_cast<const NumericChannel*>(channel.get())) {
        return std::make_shared<NumericChannel>(*numeric);
    }
    if (const auto* color = dynamic_cast<const ColorChannel*>(channel.get())) {
        return std::make_shared<ColorChannel>(*color);
    }
    if (const auto* shape = dynamic_cast<const ShapeChannel*>(channel.get())) {
        return std::make_shared<ShapeChannel>(*shape);
    }
    return std::make_shared<Channel>(*channel);
}

std::shared_ptr<Mark> copy_mark(const std::shared_ptr<Mark>& mark) {
    if (!mark) return nullptr;
    // A kind is recognised by the address of its MarkClass object, so the match is to the exact
    // class and not to a base. That makes the static_cast in the macro valid.
    const models::MarkClass& kind = mark->kind();
#define VEXO_COPY_MARK_(Class, Base, Tag)                                                 \
    if (&kind == &models::Class::mark_class()) {                                          \
        return std::make_shared<models::Class>(static_cast<const models::Class&>(*mark)); \
    }
    VEXO_MARK_KINDS(VEXO_COPY_MARK_)
#undef VEXO_COPY_MARK_
    if (&kind == &Mark::mark_class()) return std::make_shared<Mark>(*mark);
    // A mark of a class outside the VEXO_MARK_KINDS list has no copy constructor that can be named
    // here, so it is rebuilt by its own kind from its JSON. The tag and the resolved channels are
    // then set by hand, so that the copy has them whatever create made of the JSON.
    std::shared_ptr<Mark> out = kind.create(mark->to_json());
    out->_tag = mark->_tag;
    out->_resolved_channels = mark->_resolved_channels;
    return out;
}

// Replaces each element of `list` by its copy, recording old -> new.
template <class T, class Base, class Copy>
void copy_list(std::vector<std::shared_ptr<T>>& list, Copy copy,
               std::unordered_map<const Base*, std::shared_ptr<Base>>& copies) {
    for (auto& item : list) {
        if (!item) continue;
        std::shared_ptr<T> fresh = copy(item);
        // Recorded under the old address before the list entry is replaced. A record that is
        // listed twice gets two copies, and links to it follow the later one.
        copies[item.get()] = fresh;
        item = std::move(fresh);
    }
}

template <class T>
void relink(std::shared_ptr<T>& link, const std::unordered_map<const T*, std::shared_ptr<T>>& copies) {
    if (!link) return;
    // A link to a record outside the copied lists is left alone and keeps pointing at the
    // original.
    auto it = copies.find(link.get());
    if (it != copies.end()) link = it->second;
}

// A copy of the document whose palettes, channels and marks are copies
// too, linked to each other as the originals were. Data sets and their
// fields are shared: the application does not change them.
ChartDoc working_copy(const ChartDoc& vs) {
    // This copy still shares its records with vs through shared pointers; the copy_list calls
    // replace those that may be written. Links are redone only after every list is copied, when
    // the maps are complete.
    ChartDoc out = vs;
    std::unordered_map<const ColorPalette*, std::shared_ptr<ColorPalette>> palettes;
    std::unordered_map<const ShapePalette*, std::shared_ptr<ShapePalette>> shape_palettes;
    // One map serves all four channel lists, because the slot of a mark may link to a channel of
    // any kind.
    std::unordered_map<const Channel*, std::shared_ptr<Channel>> channels;
    std::unordered_map<const Mark*, std::shared_ptr<Mark>> marks;
    copy_list(out.color_palettes, copy_of<ColorPalette>, palettes);
    copy_list(out.shape_palettes, copy_of<ShapePalette>, shape_palettes);
    auto& group = out.channels;
    copy_list(group.undefined_channels, copy_channel, channels);
    copy_list(group.numeric_channels, copy_of<NumericChannel>, channels);
    copy_list(group.color_channels, copy_of<ColorChannel>, channels);
    copy_list(group.shape_channels, copy_of<ShapeChannel>, channels);
    copy_list(out.marks, copy_mark, marks);
    for (auto& channel : group.color_channels) {
        if (channel) relink(channel->_palette_ref, palettes);
    }
    for (auto& channel : group.shape_channels) {
        if (channel) relink(channel->_shape_palette_ref, shape_palettes);
    }
    for (auto& mark : out.marks) {
        if (!mark) continue;
        for (auto& [slot, channel] : mark->_resolved_channels) relink(channel, channels);
    }
    return out;
}

// The tag "mark" stands for a mark without a type. This test decides which term names a mark and
// which marks the cleanup may drop.
bool is_typed(const Mark& mark) {
    return mark._tag != "mark";
}

}  // namespace

namespace detail {

// is_all_undefined uses this to compare a scale type with the undefined text.
std::string ev(const Json& x) {
    return text_of(x);
}

std::string untyped_mark_id(std::string_view lowered_name) {
    return terms::mark(lowered_name, std::nullopt).text();
}

std::string asp_id_for_mark(const Mark& mark) {
    const std::string name = lower(mark.name);
    // An untyped mark is named by a term of one argument, a typed one by a term that also holds
    // its tag.
    if (!is_typed(mark)) return terms::mark(name, std::nullopt).text();
    return terms::mark(name, mark._tag).text();
}

// The map holds plain pointers into vs, its space included. It is valid only while vs stays in
// place and its lists keep the records, which is why apply_asp_model lets go of it before the
// cleanup.
IdentityMap build_identity_map(ChartDoc& vs) {
    IdentityMap out;
    const auto add_channels = [&](const auto& list, std::optional<std::string_view> type) {
        for (const auto& channel : list) {
            if (!channel) continue;
            // The key is the printed term, so an atom's argument finds its record by text alone;
            // the type is part of the key for typed channels.
            out.insert_or_assign(terms::channel(terms::channel_constant(channel->id, type), type).text(),
                                 channel.get());
        }
    };
    add_channels(vs.channels.numeric_channels, "numeric");
    add_channels(vs.channels.color_channels, "color");
    add_channels(vs.channels.shape_channels, "shape");
    add_channels(vs.channels.undefined_channels, std::nullopt);
    for (const auto& mark : vs.marks) {
        if (!mark) continue;
        out.insert_or_assign(asp_id_for_mark(*mark), mark.get());
        // A typed mark is entered under its untyped term as well, so atoms that name it without a
        // type reach it. Names that differ only in case, such as "Bars" and "bars", share that
        // key, and the later mark in the list holds it.
        out.insert_or_assign(untyped_mark_id(lower(mark->name)), mark.get());
    }
    for (const auto& palette : vs.color_palettes) {
        if (palette) out.insert_or_assign(terms::color_palette(palette->id).text(), palette.get());
    }
    for (const auto& palette : vs.shape_palettes) {
        if (palette) out.insert_or_assign(terms::shape_palette(palette->id).text(), palette.get());
    }
    out.insert_or_assign(terms::space().text(), &vs.space);
    return out;
}

void process_palette_atoms(ChartDoc& vs, const std::vector<Clingo::Symbol>& atoms, IdentityMap& id_map) {
    std::unordered_set<std::int64_t> color_ids;
    std::unordered_set<std::int64_t> shape_ids;
    for (const auto& palette : vs.color_palettes) {
        if (palette) color_ids.insert(palette->id);
    }
    for (const auto& palette : vs.shape_palettes) {
        if (palette) shape_ids.insert(palette->id);
    }
    for (const auto& atom : atoms) {
        const bool color = atom.match("colorPalette", 1);
        if (!color && !atom.match("shapePalette", 1)) continue;
        const std::string text = atom.arguments()[0].to_string();
        const std::string key = atom.to_string();
        // A palette the document already has is under this key, so only new terms go on. A term
        // without a readable number after its prefix is passed over.
        if (id_map.contains(key)) continue;
        const auto number =
            leading_number(text, color ? terms::COLOR_PALETTE_PREFIX : terms::SHAPE_PALETTE_PREFIX);
        if (!number) continue;
        auto& ids = color ? color_ids : shape_ids;
        // Different texts can carry one number, for example 7 and 07. The second is ignored and
        // gets no key, so a palette id is never added twice.
        if (ids.count(*number) != 0) continue;
        if (color) {
            auto palette = std::make_shared<ColorPalette>(ColorPalette::Init{.id = *number});
            vs.color_palettes.push_back(palette);
            id_map.insert_or_assign(key, palette.get());
        } else {
            auto palette = std::make_shared<ShapePalette>(ShapePalette::Init{.id = *number});
            vs.shape_palettes.push_back(palette);
            id_map.insert_or_assign(key, palette.get());
        }
        ids.insert(*number);
    }
}

void process_channel_atoms(ChartDoc& vs, const std::vector<Clingo::Symbol>& atoms, IdentityMap& id_map) {
    // Unset is kept apart from 0 so that negative ids count too: without channels the first new id
    // is 1, with -3 as the largest id it is -2, and with 5 it is 6.
    std::optional<std::int64_t> largest;
    for (const auto& channel : vs.channels.all_channels()) {
        if (channel) largest = std::max(largest.value_or(channel->id), channel->id);
    }
    auto& group = vs.channels;
    for (const auto& atom : atoms) {
        if (!atom.match("channel", 2)) continue;
        const auto arguments = atom.arguments();
        const std::string type = arguments[1].to_string();
        const std::string key = atom.to_string();
        if (id_map.contains(key)) continue;
        // The new id follows the largest in use and is not taken from the digits in the term.
        // Attributes that refer to the term still get the right id, because
        // process_attribute_atoms looks the term up in the map before it falls back to digits.
        const std::int64_t new_id = largest ? *largest + 1 : 1;
        VexoBaseModel* created = nullptr;
        if (type == "numeric") {
            auto channel = std::make_shared<NumericChannel>(NumericChannel::Init{.id = new_id});
            group.numeric_channels.push_back(channel);
            created = channel.get();
        } else if (type == "color") {
            auto channel = std::make_shared<ColorChannel>(ColorChannel::Init{.id = new_id});
            group.color_channels.push_back(channel);
            created = channel.get();
        } else if (type == "shape") {
            auto channel = std::make_shared<ShapeChannel>(ShapeChannel::Init{.id = new_id});
            group.shape_channels.push_back(channel);
            created = channel.get();
        } else {
            // An unknown type uses up no id, since largest moves on only after a channel has been
            // made.
            continue;
        }
        largest = new_id;
        id_map.insert_or_assign(key, created);
    }
}

void process_mark_atoms(ChartDoc& vs, const std::vector<Clingo::Symbol>& atoms, IdentityMap& id_map) {
    // Ids in use: those of the typed marks and of the untyped marks that
    // stay, i.e. that no typed mark (of the document or of the answer set)
    // replaces. An untyped mark that is replaced gives up its id.
    KeyedSet<std::string> typed_names;
    for (const auto& mark : vs.marks) {
        if (mark && is_typed(*mark)) typed_names.insert(lower(mark->name));
    }
    for (const auto& atom : atoms) {
        if (atom.match("mark", 2)) typed_names.insert(lower(content_of(atom.arguments()[0])));
    }
    // Starting at 0 makes 1 the lowest new id. If the document holds only an untyped mark "bars"
    // with id 3 and the atoms type that name, id 3 is not counted and the typed mark gets id 1.
    std::int64_t largest = 0;
    for (const auto& mark : vs.marks) {
        if (mark && (is_typed(*mark) || typed_names.count(lower(mark->name)) == 0)) {
            largest = std::max(largest, mark->id);
        }
    }

    for (const auto& atom : atoms) {
        if (!atom.match("mark", 2)) continue;
        const auto arguments = atom.arguments();
        const std::string type = arguments[1].to_string();
        const std::string key = atom.to_string();
        if (id_map.contains(key)) continue;
        const std::string name = content_of(arguments[0]);
        const std::int64_t new_id = largest + 1;
        // The record starts from id and name alone; its other fields can be filled by the
        // attribute atoms, which are applied later.
        Json init = Json::object();
        init["id"] = new_id;
        init["name"] = name;
        std::shared_ptr<Mark> mark = models::mark_class_for_tag(type).create(init);
        mark->_tag = type;
        vs.marks.push_back(mark);
        largest = new_id;
        id_map.insert_or_assign(key, mark.get());
        // This takes the untyped key away from the untyped mark of the same name, if there is one.
        // Attributes addressed to the untyped term then land on the typed mark, which stays when
        // remove_undefined_marks drops the other.
        id_map.insert_or_assign(untyped_mark_id(lower(name)), mark.get());
    }
}

void process_attribute_atoms(ChartDoc& vs, const std::vector<Clingo::Symbol>& atoms,
                             const IdentityMap& id_map) {
    for (const auto& atom : atoms) {
        if (!atom.match("attribute", 3)) continue;
        const auto arguments = atom.arguments();
        const std::string target_str = arguments[0].to_string();
        const std::string attr_name = arguments[1].to_string();
        const Clingo::Symbol value_term = arguments[2];

        // Coordinates belong to the document itself, so they are handled before the target is
        // looked up and the target need not be known. A text that names no member leaves them
        // unchanged.
        if (attr_name == "coordinates") {
            models::Coordinates coordinates{};
            if (try_from_text(value_string(value_term), coordinates)) vs.coordinates = coordinates;
            continue;
        }

        const auto found = id_map.find(target_str);
        if (found == id_map.end()) continue;
        VexoBaseModel& target = *found->second;
        const std::string value_str = value_string(value_term);

        if (auto* palette = dynamic_cast<ShapePalette*>(&target);
            palette != nullptr &&
            (attr_name == "shapeType" || attr_name == "shape" || attr_name == "shapes")) {
            models::Shape shape{};
            // Shapes are appended, one per atom, in the order of the sorted atoms and after those
            // the palette already has. An atom for "shapes" is consumed here without effect.
            if (attr_name != "shapes" && try_from_text(value_str, shape)) palette->shapes.push_back(shape);
            continue;
        }

        // A value that names another known record becomes that record's id, as fields refer to
        // records by id. A value equal to the target's own term is no reference and goes on to the
        // cases below.
        const auto referenced = id_map.find(value_str);
        if (referenced != id_map.end() && value_str != target_str) {
            const VexoBaseModel& object = *referenced->second;
            if (object.has_field("id")) set_model_attr(target, attr_name, text_of(object.get("id")));
            continue;
        }

        if (value_str.starts_with("channel(")) {
            // Reached for channel terms the map does not hold, such as one with an unknown type:
            // the digits of its constant then serve as the id. A term without them is dropped.
            if (const auto digits = channel_digits(value_str)) set_model_attr(target, attr_name, *digits);
            continue;
        }

        if (value_term.type() == Clingo::SymbolType::Function) {
            // With one argument f(a) gives a, and with two f(a,b) gives b. A plain constant is
            // also of type Function, with no arguments, so linear reaches the last branch and is
            // written as its own text.
            const auto inner = value_term.arguments();
            if (inner.size() == 1) {
                set_model_attr(target, attr_name, content_of(inner[0]));
            } else if (inner.size() == 2) {
                set_model_attr(target, attr_name, content_of(inner[1]));
            } else {
                set_model_attr(target, attr_name, value_str);
            }
            continue;
        }
        set_model_attr(target, attr_name, value_str);
    }
}

void set_model_attr(VexoBaseModel& obj, std::string_view attr_name, const std::string& value) {
    if (!obj.has_field(attr_name)) return;
    const bool palette = dynamic_cast<const ColorPalette*>(&obj) != nullptr;
    if (attr_name == "scaleType") return assign_member<models::ScaleType>(obj, attr_name, value);
    if (attr_name == "interpolation") return assign_member<models::InterpolationType>(obj, attr_name, value);
    if (attr_name == "fill") return assign_member<models::ContourFillMode>(obj, attr_name, value);
    // Other records can have a type or name field with a different meaning; a mark's name, for
    // one, is free text. The palette test lets only colour palettes take the enum path for these
    // two.
    if (attr_name == "type" && palette)
        return assign_member<models::ColorPaletteCategory>(obj, attr_name, value);
    if (attr_name == "name" && palette) return assign_member<models::ColorPaletteName>(obj, attr_name, value);
    // Slots are recognised by the mark's own list, so each mark class decides which names are
    // slots; everything else goes on to assign_by_current.
    if (auto* mark = dynamic_cast<Mark*>(&obj);
        mark != nullptr && mark->channel_slots().contains(std::string(attr_name))) {
        return assign_slot(*mark, attr_name, value);
    }
    assign_by_current(obj, attr_name, value);
}

void remove_undefined_channels(ChartDoc& vs) {
    // Untyped channels go without regard to what they hold or who refers to them; typed channels
    // are kept in the other three lists.
    vs.channels.undefined_channels.clear();
}

bool is_all_undefined(const Channel& ch) {
    const auto data_id = ch.dataId.get();
    const auto field_id = ch.fieldId.get();
    // A negative id counts as no id, so dataId -1 is treated the same as an unset one.
    const bool has_data = data_id && *data_id >= 0;
    const bool has_field = field_id && *field_id >= 0;
    return ch.label == models::UNDEFINED_TEXT && ev(ch.scaleType) == models::UNDEFINED_TEXT && !has_data &&
           !has_field && !ch.boundMin.is_set() && !ch.boundMax.is_set();
}

void remove_unused_typed_channels(ChartDoc& vs) {
    std::unordered_set<std::int64_t> used_ids;
    for (const auto& mark : vs.marks) {
        if (!mark) continue;
        for (const auto& [slot, info] : mark->channel_slots()) {
            const Json value = mark->get(slot);
            // A slot in a state such as UNDEFINED holds text and adds nothing. Ids of 0 or below
            // are not counted as references either.
            if (value.is_number_integer() && value.get<std::int64_t>() > 0)
                used_ids.insert(value.get<std::int64_t>());
        }
    }
    const auto keep = [&](auto& list) {
        std::decay_t<decltype(list)> kept;
        for (const auto& channel : list) {
            // A channel goes only when it is both unreferenced and blank: one with a label, a
            // scale type, a data or field id or a bound is kept even if no mark uses it.
            if (!channel || used_ids.count(channel->id) != 0 || !is_all_undefined(*channel))
                kept.push_back(channel);
        }
        list = std::move(kept);
    };
    keep(vs.channels.numeric_channels);
    keep(vs.channels.color_channels);
    keep(vs.channels.shape_channels);
}

void remove_undefined_marks(ChartDoc& vs) {
    // Collected afresh here, after the marks made from atoms have joined the list. An untyped mark
    // whose name has no typed mark stays in the document.
    KeyedSet<std::string> typed_names;
    for (const auto& mark : vs.marks) {
        if (mark && is_typed(*mark)) typed_names.insert(lower(mark->name));
    }
    models::MarkList kept;
    for (const auto& mark : vs.marks) {
        if (!mark || is_typed(*mark) || typed_names.count(lower(mark->name)) == 0) kept.push_back(mark);
    }
    vs.marks = std::move(kept);
}

}  // namespace detail

namespace {

// The answer sets of check_document(vs) show the document's own objects as
// original(<term>): the palettes, the channels (by kind, and by id alone)
// and the marks. When the atoms show any, they must be these: atoms of
// another document would rewrite this one (palettes changed, palettes
// added) instead of completing it.
void check_atoms_are_of(const ChartDoc& vs, const std::vector<Clingo::Symbol>& atoms) {
    std::set<std::string> shown;
    for (const auto& atom : atoms) {
        if (atom.match("original", 1)) shown.insert(atom.arguments()[0].to_string());
    }
    // Atoms that show no original objects give nothing to compare, so they are accepted as they
    // are.
    if (shown.empty()) return;
    std::set<std::string> own;    // what the document holds, in every form the atoms may take
    std::vector<std::string> needed;  // one form per object, which the atoms must show
    const auto need = [&](std::string term) {
        own.insert(term);
        needed.push_back(std::move(term));
    };
    for (const auto& palette : vs.color_palettes)
        if (palette) need(terms::color_palette(palette->id).text());
    for (const auto& palette : vs.shape_palettes)
        if (palette) need(terms::shape_palette(palette->id).text());
    const auto add_channels = [&](const auto& list, std::optional<std::string_view> type) {
        for (const auto& channel : list) {
            if (!channel) continue;
            const std::string constant = terms::channel_constant(channel->id, type);
            // The form without a type is accepted if the atoms show it but is not demanded; only
            // the form passed to need must be there.
            own.insert(terms::channel(constant, std::nullopt).text());
            need(terms::channel(constant, type).text());
        }
    };
    add_channels(vs.channels.undefined_channels, std::nullopt);
    add_channels(vs.channels.numeric_channels, "numeric");
    add_channels(vs.channels.color_channels, "color");
    add_channels(vs.channels.shape_channels, "shape");
    for (const auto& mark : vs.marks)
        if (mark) need(terms::mark(terms::mark_name(mark->name), std::nullopt).text());
    const std::string way_out =
        ": the atoms are not an answer set of this document; apply the atoms that check_document gave for it";
    for (const std::string& term : shown) {
        if (own.count(term) == 0 && term.rfind("channel(", 0) == 0) {
            // A typed form of an untyped channel of the document.
            const bool typed_form_of_own = std::any_of(own.begin(), own.end(), [&](const std::string& mine) {
                // rfind with position 0 tests for a prefix. With "channel(ch4)" in own, cutting
                // the parenthesis and adding a comma gives "channel(ch4,", which starts
                // "channel(ch4,numeric)", so that term is accepted.
                return mine.rfind("channel(", 0) == 0 && mine.find(',') == std::string::npos &&
                       term.rfind(mine.substr(0, mine.size() - 1) + ",", 0) == 0;
            });
            if (typed_form_of_own) continue;
        }
        if (own.count(term) == 0)
            throw ValueError("apply_asp_model: original(" + term + ") names an object the document does not hold" +
                             way_out);
    }
    // The reverse check: an object of the document that the atoms do not show means they were made
    // for a different state of it, for instance before a mark was added.
    for (const std::string& term : needed) {
        if (shown.count(term) == 0)
            throw ValueError("apply_asp_model: the document's " + term + " is not among the atoms' original objects" +
                             way_out);
    }
}

}  // namespace

ChartDoc& apply_asp_model(ChartDoc& vs, const std::vector<Clingo::Symbol>& atoms) {
    check_atoms_are_of(vs, atoms);
    // Sorting by printed text makes the result independent of the order in which the atoms arrive.
    // It decides which term gets the next free id, and which value stays when two atoms set one
    // field: of 10 and 9 the text "9" sorts last and wins. Each text is made once here, not at
    // every comparison.
    std::vector<std::pair<std::string, Clingo::Symbol>> keyed;
    keyed.reserve(atoms.size());
    for (const auto& atom : atoms) keyed.emplace_back(atom.to_string(), atom);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Clingo::Symbol> sorted;
    sorted.reserve(keyed.size());
    for (const auto& entry : keyed) sorted.push_back(entry.second);

    ChartDoc work = working_copy(vs);
    {
        // The inner block ends the map's life before the cleanup, which may destroy records its
        // plain pointers lead to.
        IdentityMap id_map = detail::build_identity_map(work);
        detail::process_palette_atoms(work, sorted, id_map);
        detail::process_channel_atoms(work, sorted, id_map);
        detail::process_mark_atoms(work, sorted, id_map);
        detail::process_attribute_atoms(work, sorted, id_map);
    }
    detail::remove_undefined_channels(work);
    // Runs while replaced untyped marks are still listed, so the channels in their slots count as
    // used. Swapping this with the next step would remove more channels.
    detail::remove_unused_typed_channels(work);
    detail::remove_undefined_marks(work);
    // Comes after the last change to the lists, since the steps above wrote ids and added and
    // removed records.
    work.resolve_references();
    // The only write to the caller's document, so an exception from any earlier step leaves it as
    // it was. Afterwards its palettes, channels and marks are the copies; pointers taken to the
    // former records no longer lead into the document.
    vs = std::move(work);
    return vs;
}

}  // namespace vexo::asp
