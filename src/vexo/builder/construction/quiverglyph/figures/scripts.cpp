/*
 * Fills the arrow length factor into the probe arrow script.
 */
#include "vexo/builder/construction/quiverglyph/figures/scripts.hpp"

#include <cmath>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph {

std::string probe_arrow_render_item_js(double scale) {
    if (!std::isfinite(scale)) throw ValueError("arrow scale must be finite");
    const std::string number = format_float(scale);
    std::string out(PROBE_ARROW_RENDER_ITEM_JS);
    // Each search resumes behind the number just written, so inserted text is not scanned again
    // and the loop ends after the last placeholder.
    for (std::size_t at = out.find(PROBE_ARROW_SCALE_PLACEHOLDER); at != std::string::npos;
         at = out.find(PROBE_ARROW_SCALE_PLACEHOLDER, at + number.size()))
        out.replace(at, PROBE_ARROW_SCALE_PLACEHOLDER.size(), number);
    return out;
}

}  // namespace vexo::builder::construction::quiverglyph
