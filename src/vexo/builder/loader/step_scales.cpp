// The axis extents and scalings of a frame, and the small numeric helpers
// of the loader's steps.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/framesteps.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

using scenebinder_impl::log;

// ------------------------------------------------------------- helpers

namespace scenebinder {

double _to_num(const Json& val) {
    if (val.is_boolean()) return val.get<bool>() ? 1.0 : 0.0;
    if (val.is_number()) return val.get<double>();
    return -1.0;
}

double get_extent_from_channel(const models::Channel* channel) {
    if (channel == nullptr) return 0.0;
    const auto extent = channel->getExtent();
    if (extent && !channel->isDiscrete()) return *channel->getExtent();
    const auto lo = channel->getBoundMin();
    const auto hi = channel->getBoundMax();
    if (!lo || !hi) return 0.0;
    return *hi - *lo;
}

double get_extent_from_bounds(const Json& bounds) {
    if (!bounds.is_array() || bounds.size() != 2 || bounds[0].is_null() || bounds[1].is_null()) return 0.0;
    if (!bounds[0].is_number() || !bounds[1].is_number()) {
        throw TypeError(fmt::format("bounds must hold numbers, got {}", bounds.dump()));
    }
    return bounds[1].get<double>() - bounds[0].get<double>();
}

bool _is_primary_channel(const models::Channel* channel, std::int64_t primary_data_id) {
    if (channel == nullptr || !channel->field()) return false;
    const auto data = channel->field()->data();
    if (!data || data->id <= 0) return true;
    return data->id == primary_data_id;
}

std::string _text_sort_key(const Json& x) {
    return text_of(x);
}

double _label_code(const Json& x, const LabelMap& l_map) {
    const auto it = l_map.find(text_of(x));
    return it == l_map.end() ? 0.0 : it->second;
}

}  // namespace scenebinder

// -------------------------------------------------------------- scales

void compute_scales(VizFrame& vf, const models::Mark& mark, SpaceScalings& scalings) {
    using scenebinder::get_extent_from_bounds;
    using scenebinder::get_extent_from_channel;

    vf.xScaling = scalings.x;
    vf.yScaling = scalings.y;
    vf.zScaling = scalings.z;

    // The figures read a zero extent as an empty slot (a bar of counts, a
    // scatter over the row index). A slot bound to a field whose values are
    // all one number spans nothing, yet it is not empty: it gets a unit
    // extent, so its values are drawn.
    const auto extent = [](const Bounds& bounds, const std::shared_ptr<models::Channel>& channel) {
        const double span = bounds[0] == Json(0.0) && bounds[1] == Json(0.0)
                                ? get_extent_from_channel(channel.get())
                                : get_extent_from_bounds(Json::array({bounds[0], bounds[1]}));
        const bool bound = channel && channel->field();
        return span == 0.0 && bound ? 1.0 : span;
    };
    const auto y_ch = mark.y_channel();
    vf.xExtent = extent(vf.xBounds, mark.x_channel());
    vf.yExtent = extent(vf.yBounds, y_ch);
    vf.zExtent = extent(vf.zBounds, mark.z_channel());

    const double declared_y = get_extent_from_channel(y_ch.get());
    if (vf.yExtent != declared_y && declared_y != 0.0) {
        log().debug("yExtent adjusted: XML={}, actual data={}", format_float(declared_y),
                    format_float(vf.yExtent));
    }
    const auto size_ch = mark.size_channel();
    vf.sizeExtent = size_ch ? get_extent_from_channel(size_ch.get()) : 0.0;
    // A size channel over a field that declares no range of its own takes
    // the span of the sizes it holds, as the axes take the data's: without
    // it every point was drawn at one size, the channel dropped unsaid.
    if (size_ch && size_ch->field() && !(size_ch->getBoundMin() && size_ch->getBoundMax()) && vf.size.size() > 0) {
        if (const auto span = finite_span_of(vf.size); span && span->first < span->second)
            vf.sizeExtent = span->second - span->first;
    }

    double& xs = vf.xScaling;
    double& ys = vf.yScaling;
    double& zs = vf.zScaling;
    if (xs == -1 || ys == -1 || zs == -1) {
        log().warning("Scaling is not defined for all axes. Computing scaling...");
        const double xe = vf.xExtent;
        const double ye = vf.yExtent;
        const double ze = vf.zExtent;
        if (xs == -1 && ys == -1 && zs == -1) {
            xs = 1.0;
            ys = ye != 0 ? xe / ye : 1.0;
            zs = ze != 0 ? xe / ze : 1.0;
        } else {
            if (xs == -1 && (ys != -1 || zs != -1)) {
                const double m = std::max(ye * ys, ze * zs);
                xs = xe != 0 ? m / xe : 1.0;
            }
            if (ys == -1 && (xs != -1 || zs != -1)) {
                const double m = std::max(xe * xs, ze * zs);
                ys = ye != 0 ? m / ye : 1.0;
            }
            if (zs == -1 && (xs != -1 || ys != -1)) {
                const double m = std::max(xe * xs, ye * ys);
                zs = ze != 0 ? m / ze : 1.0;
            }
        }
    }
    vf.sizeScaling = scalings.size == -1 ? 1.0 : scalings.size;
    scalings = SpaceScalings::of(vf);
}

}  // namespace vexo::builder
