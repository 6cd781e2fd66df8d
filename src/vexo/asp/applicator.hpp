// The applicator of the answer-set completion: writes one answer set of the
// rule programs back into a specification.
//
// After a satisfiable solve the driver hands the document whose facts it
// gave to the solver and the shown atoms of the answer set it keeps:
//
//   vexo::asp::CheckResult result = vexo::asp::check_document(doc);
//   if (result.status == vexo::asp::CheckStatus::Consistent)
//       vexo::asp::apply_asp_model(doc, result.shown);
//
// The atoms are put into the order of their text, objects are found through
// an identity map (the solver's term of an object, as clingo prints it, to
// the document's record), and four phases add the palettes, channels and
// marks the answer set shows and set every attribute it holds. Untyped
// channels, typed channels that say nothing and no mark uses, and untyped
// marks with a typed namesake are then pruned (no renumbering), and the
// document's references are resolved again.
//
// The answer set is applied to a copy of the document, which replaces the
// document's content only when every step succeeded: an error leaves the
// document as it was. Records the caller holds from before the call are
// therefore not the document's records afterwards.
//
// Values: a string term gives its content (no escapes to undo), a term
// that names an object of the document gives that object's id, a reference
// such as rd(1) or f(1,2) gives its last argument. The text is converted to
// the type of the field it sets (detail::set_model_attr).
//
// Nothing is kept between calls; a call runs on the caller's thread.
#pragma once

#include <clingo.hh>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/enum.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/export/applicator.h"
#include "vexo/models/chartdoc.hpp"

namespace vexo::asp {

// Applies the shown atoms of one answer set to `vs` and returns `vs`. The
// caller's list is not reordered. Atoms of other predicates or of another
// number of arguments change nothing. An error (a palette atom with the
// number 0, a mark slot given a text that is neither an id nor a channel
// state) reaches the caller with `vs` unchanged. Atoms of another
// document are refused with ValueError, `vs` unchanged: when the atoms show
// original(...) objects, they must be the document's own palettes,
// channels and marks, all of them.
VEXO_APPLICATOR_EXPORT models::ChartDoc& apply_asp_model(models::ChartDoc& vs,
                                                         const std::vector<Clingo::Symbol>& atoms);

namespace detail {

// Identity text (clingo's printed form of an object's term) to the record
// it names. The records are owned by the document; entries never outlive
// one application.
using IdentityMap = OrderedMap<std::string, models::VexoBaseModel*>;

// The value text of x: an enumeration member's text ("UNDEFINED" for the
// member UNDEFINED); for a Json value a text as it is, an integer as its
// digits, a floating-point number in its shortest form.
template <TextEnum E>
[[nodiscard]] std::string ev(E x) {
    return std::string(to_text(x));
}
VEXO_APPLICATOR_TESTED std::string ev(const Json& x);

// The identity of a mark: mark("<name>",<tag>) for a typed mark, mark("<name>")
// for an untyped one (tag "mark"), the name lower-cased and written as a
// clingo string (a double quote or backslash escaped, as the fact encoder
// writes it).
VEXO_APPLICATOR_TESTED std::string asp_id_for_mark(const models::Mark& mark);
// mark("<name>") for a name that is lower-cased already.
std::string untyped_mark_id(std::string_view lowered_name);

// The map of a document: typed channels, untyped channels, each mark under
// its identity and its untyped identity, colour and shape palettes, and the
// space under s(1). Among records of the same identity the last one wins.
VEXO_APPLICATOR_TESTED IdentityMap build_identity_map(models::ChartDoc& vs);

// The phases, each over all atoms in the given order. They add records to
// `vs` and their identities to `id_map`; the attribute phase only reads it.
VEXO_APPLICATOR_TESTED void process_palette_atoms(models::ChartDoc& vs,
                                                  const std::vector<Clingo::Symbol>& atoms,
                                                  IdentityMap& id_map);
VEXO_APPLICATOR_TESTED void process_channel_atoms(models::ChartDoc& vs,
                                                  const std::vector<Clingo::Symbol>& atoms,
                                                  IdentityMap& id_map);
VEXO_APPLICATOR_TESTED void process_mark_atoms(models::ChartDoc& vs, const std::vector<Clingo::Symbol>& atoms,
                                               IdentityMap& id_map);
VEXO_APPLICATOR_TESTED void process_attribute_atoms(models::ChartDoc& vs,
                                                    const std::vector<Clingo::Symbol>& atoms,
                                                    const IdentityMap& id_map);

// Sets the field `attr_name` of `obj` from the text `value`, converted to
// the field's type:
//  - scaleType, interpolation, fill, and type and name of a colour palette:
//    the enumeration member of exactly that text, else nothing changes;
//  - a channel slot of a mark: "undesired" gives UNDESIRED, "undefined" and
//    "handled_by_mode" (any case, blanks around) UNDEFINED, digits the id;
//    any other text is refused by the mark with ValidationError, which
//    propagates;
//  - any other field by the kind of value it holds now (integer, boolean
//    or "id": an integer; floating point: a number; otherwise the text),
//    and where that fails the text itself; what does not fit leaves the
//    field unchanged.
// Channels and marks convert a text to the field's type (a number, a
// boolean) as their assignment does; the other records store only a value
// of the field's own type. A name the object does not have changes nothing.
VEXO_APPLICATOR_TESTED void set_model_attr(models::VexoBaseModel& obj, std::string_view attr_name,
                                           const std::string& value);

// Pruning, in this order: every untyped channel; every typed channel that
// no mark slot names by its id and that says nothing (is_all_undefined);
// every untyped mark whose lower-cased name a typed mark has.
VEXO_APPLICATOR_TESTED void remove_undefined_channels(models::ChartDoc& vs);
VEXO_APPLICATOR_TESTED void remove_unused_typed_channels(models::ChartDoc& vs);
VEXO_APPLICATOR_TESTED void remove_undefined_marks(models::ChartDoc& vs);
// True when the label is "UNDEFINED", the scale type UNDEFINED, and data
// id, field id (0 counts as set) and both bounds unset.
VEXO_APPLICATOR_TESTED bool is_all_undefined(const models::Channel& ch);

}  // namespace detail

}  // namespace vexo::asp
