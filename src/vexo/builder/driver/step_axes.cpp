#include "vexo/builder/driver/step_axes.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/styling/plotfuse.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

namespace {

// A mark's figure, known at every step: its name, kind and place among
// the figures of that name and kind.
using FigureKey = std::tuple<std::string, std::string, std::size_t>;
// One of its axes: key and place in the key's list.
using AxisKey = std::pair<std::string, std::size_t>;
using Extents = std::map<FigureKey, std::map<AxisKey, std::pair<double, double>>>;

// The keys of the ECharts figures of a build, in the order of its lists.
std::vector<std::optional<FigureKey>> figure_keys(const FigureLists& lists, const PageFigures& page) {
    std::vector<std::optional<FigureKey>> out;
    std::map<std::pair<std::string, std::string>, std::size_t> seen;
    for (std::size_t i = 0; i < lists.vizObjects.size(); ++i) {
        if (i >= page.figures().size()) {
            out.emplace_back();
            continue;
        }
        const PageFigure& figure = page.figures()[i];
        const std::size_t place = seen[{figure.mark_name, figure.mark_kind}]++;
        out.emplace_back(FigureKey{figure.mark_name, figure.mark_kind, place});
    }
    return out;
}

const Json* axis_at(const Json& option, const std::string& key, std::size_t index) {
    const auto found = option.find(key);
    if (found == option.end()) return nullptr;
    if (found->is_array()) return index < found->size() ? &(*found)[index] : nullptr;
    return index == 0 && found->is_object() ? &*found : nullptr;
}

Json* axis_at(Json& option, const std::string& key, std::size_t index) {
    return const_cast<Json*>(axis_at(std::as_const(option), key, index));
}

bool ranged_axis(const Json& axis) {
    if (!axis.is_object()) return false;
    const std::string type = axis.value("type", axis.contains("data") ? "category" : "value");
    return type == "value" || type == "time";
}

// What each figure of a step draws on its value and time axes.
void add_step(const FigureLists& lists, const PageFigures& page, Extents& extents) {
    const auto keys = figure_keys(lists, page);
    for (std::size_t i = 0; i < lists.vizObjects.size(); ++i) {
        const Json* option = std::get_if<Json>(&lists.vizObjects[i]);
        if (option == nullptr || !option->is_object() || !keys[i]) continue;
        auto& axes = extents[*keys[i]];
        const auto widen = [&](const AxisKey& at, double lo, double hi) {
            const auto [entry, fresh] = axes.try_emplace(at, lo, hi);
            if (fresh) return;
            entry->second.first = std::min(entry->second.first, lo);
            entry->second.second = std::max(entry->second.second, hi);
        };
        for (const AxisExtent& e : series_extents(*option)) {
            const Json* axis = axis_at(*option, e.key, e.index);
            if (axis == nullptr || !ranged_axis(*axis)) continue;
            widen({e.key, e.index}, e.lo, e.hi);
            // Stated ends (a range given to the mark's channel) count as drawn.
            for (const char* end : {"min", "max"}) {
                const auto stated = axis->find(end);
                if (stated != axis->end() && stated->is_number() && std::isfinite(stated->get<double>())) {
                    widen({e.key, e.index}, stated->get<double>(), stated->get<double>());
                }
            }
        }
    }
}

// The shown step's axes set to the extents over all steps.
void apply(FigureLists& lists, const PageFigures& page, const Extents& extents) {
    const auto keys = figure_keys(lists, page);
    for (std::size_t i = 0; i < lists.vizObjects.size(); ++i) {
        Json* option = std::get_if<Json>(&lists.vizObjects[i]);
        if (option == nullptr || !option->is_object() || !keys[i]) continue;
        const auto found = extents.find(*keys[i]);
        if (found == extents.end()) continue;
        for (const auto& [at, range] : found->second) {
            Json* axis = axis_at(*option, at.first, at.second);
            if (axis == nullptr || !ranged_axis(*axis)) continue;
            double lo = range.first, hi = range.second;
            if (!(lo <= hi) || !std::isfinite(hi - lo)) continue;
            const bool stated = axis->contains("min") && (*axis)["min"].is_number() && axis->contains("max") &&
                                (*axis)["max"].is_number();
            // An axis the figure left to its data ends on whole ticks, as
            // ECharts would end it; a time axis and a stated one end at
            // their values.
            if (!stated && axis->value("type", "value") == "value" && hi > lo) {
                const double step = nice_tick_interval(hi - lo);
                if (std::isfinite(step) && step > 0) {
                    lo = std::floor(lo / step) * step;
                    hi = std::ceil(hi / step) * step;
                }
            }
            if (hi == lo) continue;  // one value over every step: the figure's own axis shows it
            (*axis)["min"] = lo;
            (*axis)["max"] = hi;
        }
    }
}

}  // namespace

std::optional<std::string> fix_axes_over_steps(VizLoader& loader, const Json& timeline, const State& state,
                                               const PageFigures& page, FigureLists& lists) {
    const auto values = timeline.find("values");
    if (values == timeline.end() || !values->is_array() || values->size() < 2) return std::nullopt;
    Extents extents;
    add_step(lists, page, extents);
    const std::size_t steps = std::min(values->size(), kMaxAxisSteps);
    for (std::size_t s = 0; s < steps; ++s) {
        const FrameListPtr frames = loader.materialize_timestep((*values)[s]);
        if (!frames) continue;
        FrameList frame_list = *frames;
        // The step's figures, built as the shown one's with the run's
        // settings, in a state of their own (their journal is not the run's).
        State step_state;
        const Json settings = state.snapshot();
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            if (it.key() != SCENEJOURNAL_KEY) step_state.set(it.key(), it.value());
        }
        carry_seeded_settings(state, step_state);
        const auto step_page = std::make_shared<PageFigures>();
        step_state.set_object(PAGE_FIGURES_KEY, step_page);
        const FigureLists step_lists = frames_to_figures(frame_list, step_state, nullptr);
        add_step(step_lists, *step_page, extents);
    }
    apply(lists, page, extents);
    if (values->size() <= kMaxAxisSteps) return std::nullopt;
    return fmt::format("The axes of the figures hold the data of the first {} of {} timesteps (the most whose figures "
                       "are built to fix them); a later step may run past them",
                       kMaxAxisSteps, values->size());
}

}  // namespace vexo::builder
