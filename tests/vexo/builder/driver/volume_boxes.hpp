// Where a MetaImage volume lies: its own box, as its header places it
// (offset + direction · index · spacing), and the box the scene draws it
// in (turned along its direction and mirrored where its orientation says,
// "R", "A", "S" first, second, third, without the offset).
#pragma once

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace volume_boxes {

struct Boxes {
    std::array<double, 6> own;
    std::array<double, 6> drawn;
};

// `direction` holds the direction of index axis k in column k, row-major.
inline Boxes of(const std::array<int, 3>& sides, const std::array<double, 3>& offset,
                const std::array<double, 3>& spacing, const std::array<double, 9>& direction,
                std::string_view orientation) {
    Boxes out{{1e300, -1e300, 1e300, -1e300, 1e300, -1e300}, {1e300, -1e300, 1e300, -1e300, 1e300, -1e300}};
    for (int corner = 0; corner < 8; ++corner) {
        const double index[3] = {(corner & 1) * (sides[0] - 1) * spacing[0],
                                 ((corner >> 1) & 1) * (sides[1] - 1) * spacing[1],
                                 ((corner >> 2) & 1) * (sides[2] - 1) * spacing[2]};
        for (int axis = 0; axis < 3; ++axis) {
            double along = 0;
            for (int k = 0; k < 3; ++k) along += direction[axis * 3 + k] * index[k];
            const double sign = orientation[axis] == "RAS"[axis] ? -1.0 : 1.0;
            out.own[2 * axis] = std::min(out.own[2 * axis], offset[axis] + along);
            out.own[2 * axis + 1] = std::max(out.own[2 * axis + 1], offset[axis] + along);
            out.drawn[2 * axis] = std::min(out.drawn[2 * axis], sign * along);
            out.drawn[2 * axis + 1] = std::max(out.drawn[2 * axis + 1], sign * along);
        }
    }
    return out;
}

}  // namespace volume_boxes
