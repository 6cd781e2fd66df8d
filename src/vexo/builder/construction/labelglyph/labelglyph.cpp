// The text-mark entry, its table of values, its description and the
// module's C entry.
#include "vexo/builder/construction/labelglyph/labelglyph.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::labelglyph {

namespace jb = journalbridge;

const std::string_view CARDS_FAILED_ERROR = "The text cards could not be built: ";

namespace {

// The labels of a discrete axis's codes: the label at a code inside the
// list, the code's digits otherwise.
Column resolve_codes(const Column& codes, const std::vector<std::string>& labels) {
    std::vector<std::string> out;
    out.reserve(codes.size());
    for (std::size_t row = 0; row < codes.size(); ++row) {
        const std::int64_t code = whole_number(codes.cell(row));
        const bool inside = code >= 0 && static_cast<std::size_t>(code) < labels.size();
        out.push_back(inside ? labels[static_cast<std::size_t>(code)] : std::to_string(code));
    }
    return Column::string(std::move(out));
}

// The error's type and text, the second error record of a failed build.
std::string error_trace(const std::exception& error) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status),
                                                std::free);
    return "Traceback: " + std::string(status == 0 && name ? name.get() : typeid(error).name()) + ": " +
           error.what();
}

}  // namespace

std::shared_ptr<const Table> _resolve_text_df(const VizFrame& frame) {
    std::vector<std::pair<std::string, Column>> columns = {
        {"x", frame.x}, {"y", frame.y}, {"z", frame.z}, {"color", frame.color}};
    if (frame.size.size() > 0) columns.emplace_back("size", frame.size);
    {
        TableBuilder lengths;  // ValueError for lists of different lengths
        for (const auto& [name, column] : columns) lengths.add(name, column);
        (void)lengths.build();
    }
    const std::array<std::pair<bool, const std::vector<std::string>*>, 3> axes = {{
        {frame.isXDiscrete, &frame.xDiscreteLabels},
        {frame.isYDiscrete, &frame.yDiscreteLabels},
        {frame.isZDiscrete, &frame.zDiscreteLabels},
    }};
    for (std::size_t axis = 0; axis < axes.size(); ++axis) {
        const auto& [discrete, labels] = axes[axis];
        if (discrete && !labels->empty()) columns[axis].second = resolve_codes(columns[axis].second, *labels);
    }
    TableBuilder builder;
    for (auto& [name, column] : columns) builder.add(name, std::move(column));
    return builder.build();
}

MarkDescription describe_mark(const VizFrame&, const std::string&) {
    return MarkDescription{.display_name = "Text card", .extras = {}};
}

ConstructionResult process_text(VizFrame& frame, State& state, ViewContext*, const std::string& backend) {
    try {
        jb::logger().logp(jb::levels().INFO, "Processing Text mark with backend: " + backend);
        const std::shared_ptr<const Table> df = _resolve_text_df(frame);
        if (!df || df->num_rows() == 0) {
            jb::logger().logp(jb::levels().WARNING, "Empty dataframe for Text");
            return {};
        }
        const bool has_x = frame.isXDiscrete;
        const bool has_y = frame.isYDiscrete;
        // Only a discrete x or y labels the cards: a channel bound there
        // that is not discrete would be left off them without a word.
        for (const auto& [slot, discrete, title] : {std::tuple{"x", has_x, &frame.xTitle}, std::tuple{"y", has_y, &frame.yTitle}}) {
            if (discrete || title->empty() || *title == "EMPTY") continue;
            log_warning(state, std::string("Text card: the ") + slot + " channel '" + *title +
                                   "' labels no card, as only a discrete x or y channel labels the cards — mark it "
                                   "discrete (discrete=\"1\") to show its values");
        }
        const bool has_z = frame.zExtent != 0.0 || frame.zTitle != "EMPTY";  // NaN is not 0
        const bool has_color = frame.colorTitle != "EMPTY" && !frame.colorTitle.empty();
        return _process_text_html(frame, df, has_x, has_y, has_z, has_color);
    } catch (const std::exception& error) {
        jb::logger().logp(jb::levels().ERROR, std::string("Detailed error in process_text: ") + error.what());
        jb::logger().logp(jb::levels().ERROR, error_trace(error));
        // A failed text mark must not look like an empty success: the
        // journal's errors carry it to the host's card page.
        log_error(state, std::string(CARDS_FAILED_ERROR) + error.what());
        return {};
    }
}

const MarkModule& labelglyph_module() {
    static const MarkModule module{
        .kind = "Text",
        .backends = {std::string(BACKEND_HTML)},
        .construct = process_text,
        .describe = describe_mark,
        .insights = {},
        .widgets = {},
    };
    return module;
}

}  // namespace vexo::builder::construction::labelglyph

VEXO_MARK_MODULE_ENTRY(labelglyph, ::vexo::builder::construction::labelglyph::labelglyph_module())
