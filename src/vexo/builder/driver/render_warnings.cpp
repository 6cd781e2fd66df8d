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

const models::Data* find_data(const models::ChartDoc& doc, std::int64_t id) {
    for (const auto& data : doc.datas) {
        if (data && data->id == id) return data.get();
    }
    return nullptr;
}

// The references of a mark's slots that resolve to nothing.
void check_references(const models::ChartDoc& doc, const models::Mark& mark, std::vector<std::string>& out) {
    const std::string who = scenebinder::mark_label(mark);
    for (const auto& [slot, info] : mark.channel_slots()) {
        const Json value = mark.get(slot);
        if (!value.is_number_integer() || value.get<std::int64_t>() <= 0) continue;
        const auto found = mark._resolved_channels.find(slot);
        if (found == mark._resolved_channels.end() || !found->second) {
            out.push_back(fmt::format("{}: its {} slot names {} channel {}, which the specification does not define",
                                      who, slot, info.channel_type, value.get<std::int64_t>()));
            continue;
        }
        const models::Channel& channel = *found->second;
        const auto data_id = positive_id(channel.dataId);
        const auto field_id = positive_id(channel.fieldId);
        if (data_id && field_id && !channel.field()) {
            const models::Data* data = find_data(doc, *data_id);
            out.push_back(data == nullptr
                              ? fmt::format("{}: channel {} of its {} slot names data set {}, which the "
                                            "specification does not define",
                                            who, channel.id, slot, *data_id)
                              : fmt::format("{}: channel {} of its {} slot names field {}, which data set "
                                            "'{}' does not define",
                                            who, channel.id, slot, *field_id, data_label(*data)));
        }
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

// The data of a mark: a data set without rows, columns its channels name
// that the data set lacks.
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
    const auto table_of = [&](const models::Data& data) -> TablePtr {
        try {
            return loader._get_dataset(data, time);
        } catch (const std::exception&) {
            return nullptr;  // reported where the frames are built
        }
    };
    const std::string who = scenebinder::mark_label(mark);
    const models::Data& primary = *resolution.data_source;
    const TablePtr table = table_of(primary);
    if (!table) return;
    if (table->num_rows() == 0) {
        out.push_back(fmt::format("{} shows no data: data set '{}' has no rows", who, data_label(primary)));
        return;
    }
    for (const auto& [slot, channel] : mark._resolved_channels) {
        if (!channel || !channel->field()) continue;
        const std::string& column = channel->field()->name;
        if (column == "EMPTY" || column == "UNDEFINED" || column == "__partition__") continue;
        const auto owner = channel->field()->data();
        const TablePtr source = !owner || owner->id == primary.id ? table : table_of(*owner);
        if (!source || source->has_column(column)) continue;
        out.push_back(fmt::format("{}: channel {} of its {} slot reads the column '{}', which data set '{}' "
                                  "does not have",
                                  who, channel->id, slot, column, data_label(owner ? *owner : primary)));
    }
}

}  // namespace

std::vector<std::string> render_warnings(VizLoader& loader) {
    std::vector<std::string> out;
    const auto& doc = loader.document();
    if (!doc) return out;
    for (const auto& mark : doc->marks) {
        if (!mark) continue;
        check_references(*doc, *mark, out);
        check_data(loader, *mark, out);
    }
    return out;
}

}  // namespace vexo::builder
