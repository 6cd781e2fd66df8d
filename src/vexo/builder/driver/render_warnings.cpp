#include "vexo/builder/driver/render_warnings.hpp"

#include <cstdint>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/models/chartdoc.hpp"

namespace vexo::builder {

namespace {

// A positive id held by an undefinable integer, or nullopt.
std::optional<std::int64_t> positive_id(const models::UndefinableInteger& value) {
    const auto id = value.get();
    return id && *id > 0 ? id : std::nullopt;
}

std::string data_label(const models::Data& data) {
    return data.name.empty() ? std::to_string(data.id) : data.name;
}

// The palettes a mark's colour and shape channels name that the
// specification does not define. (A channel, data set or field that is not
// there keeps the mark from being drawn: the loader says why.)
void check_references(const models::Mark& mark, std::vector<std::string>& out) {
    const std::string who = scenebinder::mark_label(mark);
    for (const auto& [slot, channel_ptr] : mark._resolved_channels) {
        if (!channel_ptr) continue;
        const models::Channel& channel = *channel_ptr;
        if (const auto* color = dynamic_cast<const models::ColorChannel*>(&channel)) {
            if (const auto id = positive_id(color->colorPaletteId); id && !color->getPalette()) {
                out.push_back(fmt::format("{}: colour channel {} names colour palette {}, which the "
                                          "specification does not define; the default palette is used",
                                          who, channel.id, *id));
            }
        }
        if (const auto* shape = dynamic_cast<const models::ShapeChannel*>(&channel)) {
            if (const auto id = positive_id(shape->shapePaletteId); id && !shape->getPalette()) {
                out.push_back(fmt::format("{}: shape channel {} names shape palette {}, which the "
                                          "specification does not define",
                                          who, channel.id, *id));
            }
        }
    }
}

// The data of a mark: a data set without rows.
void check_data(VizLoader& loader, const models::Mark& mark, std::vector<std::string>& out) {
    const DataSourceResolution resolution = loader._resolve_data_source(mark);
    if (!resolution.data_source) {
        if (const auto reason = unbound_mark_reason(*loader.document(), mark))
            out.push_back(fmt::format("{} shows no data: {}", scenebinder::mark_label(mark), *reason));
        return;
    }
    if (resolution.is_direct_format) return;
    // The tables the first timestep reads: one file of a collection, or the
    // whole data set.
    std::optional<Json> time;
    const auto& index = loader.timestep_index();
    if (index && index->source_type() == "file") time = Json(index->collection_position(0));
    const models::Data& primary = *resolution.data_source;
    TablePtr table;
    try {
        table = loader._get_dataset(primary, time);
    } catch (const std::exception&) {
        return;  // reported where the frames are built
    }
    if (table && table->num_rows() == 0) {
        out.push_back(fmt::format("{} shows no data: data set '{}' has no rows", scenebinder::mark_label(mark),
                                  data_label(primary)));
    }
}

}  // namespace

std::vector<std::string> render_warnings(VizLoader& loader) {
    std::vector<std::string> out;
    const auto& doc = loader.document();
    if (!doc) return out;
    for (const auto& mark : doc->marks) {
        if (!mark) continue;
        check_references(*mark, out);
        check_data(loader, *mark, out);
    }
    return out;
}

}  // namespace vexo::builder
