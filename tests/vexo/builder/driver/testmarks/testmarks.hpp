// Construction modules of the driver's tests, plugged into the driver
// through a mark table of their own (no module of the product is needed):
//
//   point_module()       PointMark: an ECharts scatter option of the frame's
//                        x/y values, a deck.gl scatterplot layer, or a VTK
//                        point cloud with a lookup table
//   stand_in(kind, ...)  any other kind: a payload naming the kind, of the
//                        result kind that the back end gives, or a failure
//
// Every module counts its calls in calls() and records the back end and
// the renderer it received.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/driver/build.hpp"

namespace testmarks {

using vexo::builder::construction::MarkModule;

struct Call {
    std::string kind;
    std::string backend;
    const vexo::builder::construction::ViewContext* renderer;
};
// The construction calls since the last reset, in order.
std::vector<Call>& calls();

const MarkModule& point_module();

// What a stand-in module's construction does.
enum class Behaviour {
    Build,        // a Json payload {"mark": kind} of the back end's result kind
    Volume,       // a VTK volume result
    Throw,        // throws RuntimeError("<kind> cannot be drawn")
    OutOfMemory,  // throws std::bad_alloc
    NoVolumeKey,  // a "vtk" result whose `volume` is unset
    Nothing,      // no result, and not a word
    NothingSaid,  // no result, with the journal error "<kind> draws nothing"
};
// A module of `kind` offering `backends`; its description is
// ("<kind> figure", {}), its insights warn "2 rows left out" and throw
// "no statistics" when `failing_insights`.
const MarkModule& stand_in(const std::string& kind, std::vector<std::string> backends,
                           Behaviour behaviour = Behaviour::Build, bool failing_insights = false);

// A mark table over the given modules, in the given order.
vexo::builder::MarkTable table(const std::vector<const MarkModule*>& modules);

}  // namespace testmarks
