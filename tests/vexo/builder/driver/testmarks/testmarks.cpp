/*
 * Supplies fake construction modules and the mark table through which the driver's tests reach
 * them. A construction function first appends an entry to the log behind calls() and only then
 * builds, fails or returns nothing, so attempts that fail are logged too. The log is shared by all
 * modules and nothing here empties it, so a test that counts calls clears it beforehand. Modules
 * are kept in static storage, because table() keeps bare pointers to them.
 */
#include "testmarks.hpp"

#include <deque>
#include <memory>
#include <new>

#include <vtkColorTransferFunction.h>
#include <vtkLookupTable.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"

namespace testmarks {

namespace construction = vexo::builder::construction;
using vexo::Json;
using vexo::builder::VizFrame;

std::vector<Call>& calls() {
    static std::vector<Call> log;
    return log;
}

namespace {

// Renames "deckgl" to "map"; any other name comes back unchanged, so "vtk" stays "vtk".
std::string result_kind(const std::string& backend) {
    if (backend == "deckgl") return "map";
    return backend;  // "echarts", "vtk", "graph", "html"
}

// Pairs x and y by row and stops at the shorter column: with 3 x values and 2 y values the series
// has 2 points. Starting from Json::array() keeps `data` an empty list, not null, when the frame
// has no rows.
Json scatter_option(const VizFrame& frame) {
    Json data = Json::array();
    for (std::size_t i = 0; i < frame.x.size() && i < frame.y.size(); ++i) {
        data.push_back(Json::array({frame.x.cell(i), frame.y.cell(i)}));
    }
    Json option = Json::object();
    option["xAxis"] = {{"type", "value"}, {"name", frame.xTitle}};
    option["yAxis"] = {{"type", "value"}, {"name", frame.yTitle}};
    option["series"] = Json::array({{{"type", "scatter"}, {"data", std::move(data)}}});
    return option;
}

// Uses the same pairing as scatter_option, with every point at z = 0. The cells are read as
// double, so this path needs numeric columns.
construction::VtkMarkResult point_cloud(const VizFrame& frame) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (std::size_t i = 0; i < frame.x.size() && i < frame.y.size(); ++i) {
        points->InsertNextPoint(frame.x.cell(i).get<double>(), frame.y.cell(i).get<double>(), 0.0);
    }
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(poly);
    mapper->SetLookupTable(vtkSmartPointer<vtkLookupTable>::New());
    construction::VtkMarkResult result;
    result.mapper = mapper;
    // Set explicitly, so that this result says "not a volume", whereas NoVolumeKey below leaves
    // the member untouched.
    result.volume = false;
    return result;
}

construction::ConstructionResult build_point(VizFrame& frame, vexo::State&, construction::ViewContext* renderer,
                                             const std::string& backend) {
    // Logged before the back end is looked at, so an unsupported one leaves its entry before the
    // throw below.
    calls().push_back({"PointMark", backend, renderer});
    if (backend == "echarts") {
        // Of the three results only this one carries a function; it hands the event back
        // unchanged.
        return {scatter_option(frame), "echarts", [](const Json& event) { return event; }, nullptr};
    }
    if (backend == "deckgl") return {Json{{"type", "ScatterplotLayer"}}, "map", nullptr, nullptr};
    if (backend == "vtk") return {point_cloud(frame), "vtk", nullptr, nullptr};
    throw vexo::ValueError("Point mark does not support backend '" + backend + "'");
}

}  // namespace

const MarkModule& point_module() {
    static const MarkModule module{
        .kind = "PointMark",
        .backends = {"echarts", "deckgl", "vtk"},
        .construct = build_point,
        .describe = [](const VizFrame& frame, const std::string& backend) -> construction::MarkDescription {
            if (backend == "deckgl") return {"Geo scatter plot", {}};
            if (backend == "vtk") return {"3D point cloud", {}};
            return {frame.zExtent > 0 ? "3D scatter plot" : "Scatter plot", {}};
        },
        .insights = [](const VizFrame& frame, const std::shared_ptr<const vexo::Table>&,
                       const vexo::models::Mark*) {
            return Json::array({{{"type", "count"}, {"n", frame.x.size()}}});
        },
        .widgets = [](const vexo::State&) {
            return Json::array({{{"kind", "slider"}, {"key", "point.pointSize"}}});
        },
    };
    return module;
}

// Each call adds a new module, even for a kind used before, and the reference stays valid until
// the program ends, since push_back on a deque does not move existing elements. Without
// `failing_insights` the insights member is left as MarkModule sets it up.
const MarkModule& stand_in(const std::string& kind, std::vector<std::string> backends, Behaviour behaviour,
                           bool failing_insights) {
    static std::deque<MarkModule> modules;  // stable addresses
    MarkModule module;
    module.kind = kind;
    module.backends = std::move(backends);
    // `kind` is captured by value because the function outlives this call and the caller's string.
    module.construct = [kind, behaviour](VizFrame&, vexo::State& state, construction::ViewContext* renderer,
                                         const std::string& backend) -> construction::ConstructionResult {
        calls().push_back({kind, backend, renderer});
        switch (behaviour) {
            case Behaviour::Throw:
                throw vexo::RuntimeError(kind + " cannot be drawn");
            case Behaviour::OutOfMemory:
                throw std::bad_alloc();
            case Behaviour::Volume: {
                // A volume coloured from blue to red over 0 to 10.
                construction::VtkMarkResult volume;
                volume.volume = true;
                auto colours = vtkSmartPointer<vtkColorTransferFunction>::New();
                colours->AddRGBPoint(0.0, 0.0, 0.0, 1.0);
                colours->AddRGBPoint(10.0, 1.0, 0.0, 0.0);
                volume.volume_property = vtkSmartPointer<vtkVolumeProperty>::New();
                // The colours travel in volume_property alone: the actor below is a bare vtkVolume
                // and no mapper is set.
                volume.volume_property->SetColor(colours);
                volume.actor = vtkSmartPointer<vtkVolume>::New();
                return {volume, "vtk", nullptr, nullptr};
            }
            case Behaviour::NoVolumeKey:
                return {construction::VtkMarkResult{}, "vtk", nullptr, nullptr};
            case Behaviour::NothingSaid:
                // The journal entry is the only difference from Nothing; both return the same
                // empty result.
                vexo::builder::log_error(state, kind + " draws nothing");
                return {};
            case Behaviour::Nothing:
                return {};
            case Behaviour::Build:
                break;
        }
        // Reached only by Build, since the other cases return or throw inside the switch.
        return {Json{{"mark", kind}}, result_kind(backend), nullptr, [](const Json&) { return Json("hover"); }};
    };
    module.describe = [kind](const VizFrame&, const std::string&) -> construction::MarkDescription {
        return {kind + " figure", {}};
    };
    if (failing_insights) {
        module.insights = [](const VizFrame&, const std::shared_ptr<const vexo::Table>&,
                             const vexo::models::Mark*) -> Json {
            // The warning goes out before the throw, so it is raised even though no insights come
            // back.
            vexo::builder::insights::warn("2 rows left out");
            throw vexo::ValueError("no statistics");
        };
    }
    modules.push_back(std::move(module));
    return modules.back();
}

// The rows point at the modules without owning them, so a module must outlive the table; those
// from point_module() and stand_in() do until static destruction.
vexo::builder::MarkTable table(const std::vector<const MarkModule*>& modules) {
    vexo::builder::MarkTable out;
    for (const MarkModule* module : modules) {
        out.push_back({module->kind, "test", [module]() -> const MarkModule& { return *module; }});
    }
    return out;
}

}  // namespace testmarks
