// Widget values written back into a specification.
//
// The host keeps its widgets' values under the keys of the construction
// state. controlsync_to_spec takes those pairs in order and changes the
// document in place; each key belongs to the first family it matches:
//   1. "rendering.<field>": the document's Rendering (made with all defaults
//      when absent, even when no field is named) gets the field;
//   2. "space.clipping.<field>": the ClippingPlanes of the space (made with
//      all defaults when absent) get the field;
//   3. "SelectedPalette": a text other than "" and "current" that is exactly
//      a ColorPaletteName becomes the `name` of every bound palette;
//   4. "FlipPalette": a boolean becomes `flipped` of every bound palette;
//   5. "PlotTheme": a non-empty text names a theme of the theme palette map
//      (exactly); every bound palette that is theme-automatic takes the
//      theme's palette of its `type` (the qualitative one for any type the
//      theme has no entry for); another theme name changes nothing;
//   6. "<tag>.<field>": every mark whose tag it starts with gets the field.
// A value of families 3 to 5 that is not taken changes nothing, and a key of
// families 1 to 5 is never tried as a mark setting. A field is set only when
// the record's class declares it (inherited fields included); any other
// name, and any key of no family, changes nothing.
//
// Bound palettes: the palettes that the colour channels name, in channel
// order, each id once (the first palette of the document with that id);
// channels without a palette id are passed over. Other palettes are never
// touched. The records change in place, so resolved links see the changes.
//
// Guards:
//   - A mark key naming `id` or a channel slot of the mark (x, y, z, color,
//     time and the kind's own slots) is refused: a widget may tune a mark,
//     not rewire it. The mark is left alone and, when a State is given, the
//     journal's "warnings" get
//       "Widget key '<key>' ignored: it would change the id of a mark" or
//       "Widget key '<key>' ignored: it would change the channel slot '<slot>' of a mark"
//     once per pair.
//   - Texts are neutralised (vexo::builder::neutralize_json) before they are
//     stored: a widget cannot plant a "__JSFN__" function text that would
//     reach an option.
//
// Failures: TypeError when the widget state is not an object. A value that a
// record refuses ends the call with the record's ValidationError; the pairs
// handled before it stay applied, the later ones are not handled.
// Runs on the caller's thread; the document must not be in use by a build.
#pragma once

#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/controlsync.h"
#include "vexo/models/chartdoc.hpp"

namespace vexo::builder {

// Applies the widget values (an object of key -> value, in its key order) to
// the document. Refused keys are reported in the journal of `state` when one
// is given.
VEXO_CONTROLSYNC_EXPORT void controlsync_to_spec(models::ChartDoc& spec, const Json& widget_state,
                                                 State* state = nullptr);

// The same with the values the State holds (its snapshot), reporting refused
// keys in its own journal.
VEXO_CONTROLSYNC_EXPORT void controlsync_to_spec(models::ChartDoc& spec, State& state);

}  // namespace vexo::builder
