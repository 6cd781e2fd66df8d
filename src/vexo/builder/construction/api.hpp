// The contract of a construction module: what every mark kind's module
// offers the build driver, and what it hands back for one frame.
//
// A module describes itself with one MarkModule value: the mark kind it
// draws, the back ends it offers (the preferred one first), and its
// functions. The driver lists the modules explicitly, in a fixed table (see
// vexo/builder/driver/build.hpp); nothing registers itself. A module in a
// shared library exports its MarkModule through one C entry named
// "vexo_<module>_mark_module" (see VEXO_MARK_MODULE_ENTRY below), which the
// driver looks up when a build needs that kind.
//
//   const MarkModule& dotglyph_module() {
//       static const MarkModule module{
//           .kind = "PointMark",
//           .backends = {BACKEND_ECHARTS, BACKEND_DECKGL, BACKEND_VTK},
//           .construct = process_dotglyph,
//           .describe = describe_mark,
//           .insights = compute_insights,
//       };
//       return module;
//   }
//   VEXO_MARK_MODULE_ENTRY(dotglyph, dotglyph_module())
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vtkAbstractMapper.h>
#include <vtkImageData.h>
#include <vtkProp.h>
#include <vtkProp3D.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>
#include <vtkVolumeProperty.h>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/lifetime.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"

class vtkRenderer;

namespace vexo::models {
class Mark;
}

namespace vexo::builder::construction {

// ---- Back ends: the names a module receives as its back-end argument.
inline constexpr std::string_view BACKEND_ECHARTS = "echarts";  // an ECharts option
inline constexpr std::string_view BACKEND_DECKGL = "deckgl";    // deck.gl map layers
inline constexpr std::string_view BACKEND_VTK = "vtk";          // a VTK scene
inline constexpr std::string_view BACKEND_HTML = "html";        // HTML information cards
inline constexpr std::string_view BACKEND_GRAPH = "graph";      // a network payload

// ---- Kinds of construction results.
inline constexpr std::string_view KIND_ECHARTS = "echarts";
inline constexpr std::string_view KIND_VTK = "vtk";
inline constexpr std::string_view KIND_MAP = "map";
inline constexpr std::string_view KIND_GRAPH = "graph";
inline constexpr std::string_view KIND_HTML = "html";

// What the host's view offers to interactive handlers: its VTK renderer
// (null for a browser view), the calls that refresh the view, for a chart
// view the option it shows with the call that shows another, and the actors
// that handlers added to the renderer on their own (3D probes), which the
// matching clearing handler takes out again. Handlers that keep the view
// beyond the call that made them hold a Watched<ViewContext> made with
// `life`, and do nothing once the host has destroyed the view.
struct ViewContext {
    vtkRenderer* renderer = nullptr;
    std::function<void()> render = {};                     // redraw now
    std::function<void()> reset_camera = {};               // fit the camera to the scene
    Json last_echarts_option = {};                         // the ECharts option the view shows now
    std::function<void(const Json&)> echarts_update = {};  // show this ECharts option
    std::vector<vtkSmartPointer<vtkProp>> persistent_vtk_actors = {};
    LifeToken life = {};  // a copy is another view, with a token of its own
};

// Click and hover handlers of interactive figures: they receive the
// host's event (the ECharts event parameters) and may answer with a Json
// value the host shows (null for nothing).
using ClickHandler = std::function<Json(const Json& event)>;
using HoverHandler = std::function<Json(const Json& event)>;
// Calls a VTK scene hands the host: once per render; to place a probe
// where the scene's guide planes cross (their positions, like the scene's
// own records, come from the state), adding its actors to the view and to
// `persistent_vtk_actors`; and to clear the probes for good, taking them
// out of the view and out of the state's records.
using RenderCallback = std::function<void(ViewContext& view)>;
using ProbeCallback = std::function<void(ViewContext& view, State& state)>;
using ClearCallback = std::function<void(ViewContext& view, State& state)>;

// The VTK payload of a "vtk" result. The driver reads `volume` (it must be
// set: true for a volume, false for everything else) and, for
// non-volumes, `mapper` (whose lookup table feeds the scalar bar).
struct VtkMarkResult {
    vtkSmartPointer<vtkAbstractMapper> mapper = {};  // the geometry's or the volume's mapper
    std::optional<bool> volume = {};                 // unset is an error of the module
    vtkSmartPointer<vtkProp3D> actor = {};           // the main actor or volume prop
    vtkSmartPointer<vtkVolumeProperty> volume_property = {};
    vtkSmartPointer<vtkTransform> volume_transform = {};
    vtkSmartPointer<vtkImageData> image_data = {};
    std::vector<vtkSmartPointer<vtkProp>> extra_actors = {};  // guides, planes, probe markers
    RenderCallback on_render = {};
    ProbeCallback on_place_probe = {};
    ClearCallback on_clear_probes = {};
    // The colour bar's title when the colours show something other than the
    // frame's colour channel (a vector field's magnitude); empty: the
    // frame's colour title.
    std::string colour_bar_title = {};
};

// A back-end object: nothing, a Json payload (an ECharts option, deck.gl
// layers, a network payload, HTML card groups) or a VTK scene.
using BackendObject = std::variant<std::monostate, Json, VtkMarkResult>;

// What a construction entry returns for one frame. `kind` is one of the
// KIND_* texts, or unset when the module built nothing it can name.
struct ConstructionResult {
    BackendObject object = {};
    std::optional<std::string> kind = {};
    ClickHandler on_click = {};
    HoverHandler on_hover = {};
};

// A mark's display name and the extra lines of its description (the
// channels that the driver's own channel description does not cover).
struct MarkDescription {
    std::string display_name = {};
    std::vector<std::string> extras = {};
};

// construct(frame, state, renderer, back end): the back-end object of the
// frame. The renderer is the host's view, or null; back end is one of
// `backends`. A back end the module does not offer raises ValueError.
using ConstructFn = std::function<ConstructionResult(VizFrame& frame, State& state, ViewContext* renderer,
                                                     const std::string& backend)>;
// describe(frame, back end)
using DescribeFn = std::function<MarkDescription(const VizFrame& frame, const std::string& backend)>;
// insights(frame, data table or null, the frame's mark): a Json list of
// insight records.
using InsightsFn = std::function<Json(const VizFrame& frame, const std::shared_ptr<const Table>& df,
                                      const models::Mark* mark)>;
// widgets(state): a Json list of widget descriptors for the host's controls.
using WidgetsFn = std::function<Json(const State& state)>;
// frame_widgets(state, frame): the widget descriptors of one mark, their
// controls starting at the mark's own settings. May set keys of the state
// that the controls show (as a host's panel does when it opens).
using FrameWidgetsFn = std::function<Json(State& state, const VizFrame& markFrame)>;

// One construction module, as the driver's mark table reaches it.
struct MarkModule {
    std::string kind = {};                   // class name of the mark kind it draws ("PointMark")
    std::vector<std::string> backends = {};  // the back ends it offers, preferred first
    ConstructFn construct = {};              // required
    DescribeFn describe = {};                // optional: without it the display name is the kind
    InsightsFn insights = {};                // optional: without it a frame has no insights
    WidgetsFn widgets = {};                  // optional
    FrameWidgetsFn frame_widgets = {};       // optional: without it `widgets`
};

// The C entry of a module library: returns its MarkModule, which lives as
// long as the process.
using MarkModuleEntry = const MarkModule*();

}  // namespace vexo::builder::construction

// Defines the C entry "vexo_<name>_mark_module" of a module library,
// exported whatever the library's default visibility.
#define VEXO_MARK_MODULE_ENTRY(name, module_expression)                            \
    extern "C" __attribute__((visibility("default")))                              \
    const ::vexo::builder::construction::MarkModule* vexo_##name##_mark_module() { \
        return &(module_expression);                                               \
    }
