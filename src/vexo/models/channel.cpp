/*
 * Reads a channel's range from its optional fields and gives an empty result where a bound holds
 * no number; bounds() also needs the field link that ChartDoc::resolve_references sets, so it
 * stays empty until the channel is linked.
 */
#include "vexo/models/channel.hpp"

namespace vexo::models {

VEXO_RECORD_IMPL(Channel, VEXO_ALL_FIELDS_Channel)
VEXO_RECORD_IMPL(NumericChannel, VEXO_ALL_FIELDS_NumericChannel)
VEXO_RECORD_IMPL(ColorChannel, VEXO_ALL_FIELDS_ColorChannel)
VEXO_RECORD_IMPL(ShapeChannel, VEXO_ALL_FIELDS_ShapeChannel)

bool Channel::isDiscrete() const {
    return discrete.get().value_or(false);
}

std::optional<double> Channel::getBoundMin() const {
    return boundMin.get();
}

std::optional<double> Channel::getBoundMax() const {
    return boundMax.get();
}

std::optional<double> Channel::getExtent() const {
    const auto lower = getBoundMin();
    const auto upper = getBoundMax();
    if (!lower || !upper) return std::nullopt;
    return *upper - *lower;
}

std::optional<std::array<double, 2>> Channel::bounds() const {
    if (!field()) return std::nullopt;
    const auto lower = getBoundMin();
    const auto upper = getBoundMax();
    if (!lower || !upper) return std::nullopt;
    // Equal bounds, say 5 and 5, give no range here, while getExtent still returns 0 for them.
    if (*lower == *upper) return std::nullopt;  // NaN never equals NaN: NaN bounds pass
    return std::array<double, 2>{*lower, *upper};
}

}  // namespace vexo::models
