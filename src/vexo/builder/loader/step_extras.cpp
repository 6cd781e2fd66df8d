// Columns beyond a frame's x, y, z, size and colour: the extra channels of
// six mark kinds, the network node lists and the choropleth geometries
// (WKB and WKT read through GEOS by the part of geos_reader_internal.hpp).
#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "loomwright/readers.hpp"
#include "vexo/builder/loader/geos_reader_internal.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/framesteps.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

using scenebinder_impl::field_name;
using scenebinder_impl::is_placeholder;
using scenebinder_impl::log;

// ----------------------------------------------------------- extra channels

namespace {

// The document's first data set with id `data_id`; nullptr when none.
const models::Data* document_data(const StepInput& in, std::int64_t data_id) {
    if (in.doc == nullptr) return nullptr;
    for (const auto& record : in.doc->getDatas()) {
        if (record && record->id == data_id) return record.get();
    }
    return nullptr;
}

// The column `name` of the table the engine serves whole under a data
// set's name, at the frame's timestep when that table has the mark's time
// column; none for JSON, nothing, or a table without that column.
std::optional<Column> served_column(const StepInput& in, const std::string& data_name, const std::string& name,
                                    const VizFrame& vf) {
    const EngineAnswer answer = in.engine->get_dataset(data_name, std::nullopt);
    const auto* table = std::get_if<TablePtr>(&answer);
    if (table == nullptr || !*table || !(*table)->has_column(name)) return std::nullopt;
    TablePtr rows = *table;
    if (vf.mark) {
        const std::string* time_col = field_name(vf.mark->time_channel().get());
        if (time_col != nullptr && !is_placeholder(*time_col) && rows->has_column(*time_col)) {
            rows = rows->filter_equal(*time_col, vf.timestep);
        }
    }
    return rows->column(name);
}

// The slot of the mark that holds `channel`; `fallback` when none does.
std::string channel_slot(const models::Mark& mark, const models::Channel& channel, const std::string& fallback) {
    for (const auto& [slot, resolved] : mark._resolved_channels) {
        if (resolved.get() == &channel) return slot;
    }
    return fallback;
}

}  // namespace

void load_extra_channel(const StepInput& in, VizFrame& vf, const std::shared_ptr<models::Channel>& channel,
                        const std::string& key, const TablePtr& df, std::int64_t primary_data_id) {
    if (!channel || !channel->field()) {
        log().warning("[{}] No channel defined", key);
        return;
    }
    const models::Field& field = *channel->field();
    const std::string& name = field.name;
    if (is_placeholder(name)) {
        log().warning("[{}] Field is EMPTY/UNDEFINED", key);
        return;
    }
    const auto owner = field.data();
    // A field of another data set is read from that data set, even where
    // the frame's table has a column of the same name.
    const bool other = owner && owner->id > 0 && primary_data_id > 0 && owner->id != primary_data_id;
    if (df && df->has_column(name) && !other) {
        vf.extraData.insert_or_assign(key, neutralize_column(df->column(name)));
        return;
    }
    if (!owner || owner->id <= 0) return;
    const std::int64_t data_id = owner->id;
    std::optional<Column> column;
    try {
        const models::Data* record = document_data(in, data_id);
        if (record == nullptr || record->name.empty() || in.engine == nullptr) return;
        column = served_column(in, record->name, name, vf);
    } catch (const std::exception& e) {
        log().warning("[{}] Failed to load dataset: {}", key, e.what());
        return;
    }
    if (!column) return;
    // The values belong row by row to the frame's rows: they are paired by
    // position, which needs the same number of rows; other counts would
    // place values beside rows they do not belong to.
    if (df && vf.mark) {
        const std::size_t rows = df->num_rows();
        const std::string slot = channel_slot(*vf.mark, *channel, key);
        if (column->size() != rows) {
            const std::string own = scenebinder_impl::data_set_label(in, primary_data_id);
            throw MarkNotDrawn(fmt::format(
                "its {} slot reads field '{}' of data set {} ({} rows) beside its own data set {} ({} rows); the "
                "rows of two data sets are paired by position, which needs equal row counts (give both data sets "
                "the same rows, or bind the channel to a field of data set {}). Channel '{}' from dataset {} has "
                "{} rows but primary dataset has {}. The mark is not drawn.",
                slot, name, scenebinder_impl::data_set_label(in, data_id), column->size(), own, rows, own, name,
                data_id, column->size(), rows));
        }
        scenebinder_impl::warn_paired_by_position(in, vf, *vf.mark, slot, *channel, primary_data_id, rows);
    }
    vf.extraData.insert_or_assign(key, neutralize_column(*column));
}

namespace {

// The extra channels of the mark's kind, in its slot order.
std::vector<const framekeys::ExtraChannel*> kind_channels(const models::Mark& mark) {
    std::vector<const framekeys::ExtraChannel*> out;
    for (const auto& [slot, info] : mark.channel_slots()) {
        if (const auto* extra = framekeys::extra_channel(slot)) out.push_back(extra);
    }
    return out;
}

std::shared_ptr<models::Channel> slot_channel(const models::Mark& mark, std::string_view slot) {
    const auto it = mark._resolved_channels.find(std::string(slot));
    return it == mark._resolved_channels.end() ? nullptr : it->second;
}

void load_channels(const StepInput& in, VizFrame& vf, const models::Mark& mark, const TablePtr& df,
                   const std::vector<const framekeys::ExtraChannel*>& extras, std::int64_t primary_data_id) {
    for (const framekeys::ExtraChannel* extra : extras) {
        const auto channel = slot_channel(mark, extra->slot);
        if (!extra->optional) {
            load_extra_channel(in, vf, channel, std::string(extra->column), df, primary_data_id);
            continue;
        }
        const std::string* name = field_name(channel.get());
        if (name == nullptr || is_placeholder(*name)) continue;
        load_extra_channel(in, vf, channel, std::string(extra->column), df, primary_data_id);
        // Written like the x, y and z titles: the channel's label (else the
        // field's name) with spaces for underscores and a capital first.
        if (!extra->title.empty()) {
            const bool labelled = !channel->label.empty() && channel->label != "UNDEFINED";
            const std::string label = labelled ? channel->label : *name;
            vf.extraData.insert_or_assign(std::string(extra->title), neutralize_text(format_label(label)));
        }
    }
    // The titles of the channels that are not optional follow their columns.
    for (const framekeys::ExtraChannel* extra : extras) {
        if (extra->optional || extra->title.empty()) continue;
        const auto channel = slot_channel(mark, extra->slot);
        if (channel && channel->field()) {
            vf.extraData.insert_or_assign(std::string(extra->title), neutralize_text(channel->field()->name));
        }
    }
}

void load_node_step(const StepInput& in, VizFrame& vf, const models::Mark& mark, const TablePtr&) {
    load_node_lists(in, vf, mark);
}

// The kinds whose extra columns are not read slot by slot, in the order
// they are looked for, with the line that announces their loading.
struct KindLoader {
    std::string_view kind;
    std::string_view message;
    void (*load)(const StepInput&, VizFrame&, const models::Mark&, const TablePtr&);
};

constexpr KindLoader KIND_LOADERS[] = {
    {"Choropleth", "Processing geometry for Choropleth", &load_choropleth_geometry},
    {"Node", "Processing Additional Vectors for Node", &load_node_step},
};

}  // namespace

void load_kind_channels(const StepInput& in, VizFrame& vf, const models::Mark& mark, const TablePtr& df,
                        std::int64_t primary_data_id) {
    load_channels(in, vf, mark, df, kind_channels(mark), primary_data_id);
}

void compute_extras(const StepInput& in, VizFrame& vf, const models::Mark& mark, const TablePtr& df,
                    std::int64_t primary_data_id) {
    const std::string& kind = mark.class_name();
    for (const KindLoader& loader : KIND_LOADERS) {
        if (loader.kind != kind) continue;
        log().info(std::string(loader.message));
        loader.load(in, vf, mark, df);
        return;
    }
    const auto extras = kind_channels(mark);
    if (extras.empty()) return;
    log().info("Processing additional vectors for {}", kind);
    load_channels(in, vf, mark, df, extras, primary_data_id);
}

// ------------------------------------------------------------ node lists

void load_node_lists(const StepInput& in, VizFrame& vf, const models::Mark& mark) {
    // The node sizes come from the size slot's own data set like the
    // properties, so that they are paired with the nodes row by row.
    std::array<std::pair<std::string_view, std::string_view>, framekeys::NODE_LIST_SLOTS.size() + 1> lists{};
    for (std::size_t i = 0; i < framekeys::NODE_LIST_SLOTS.size(); ++i)
        lists[i] = {framekeys::NODE_LIST_SLOTS[i], framekeys::NODE_LIST_SLOTS[i]};
    lists.back() = {"size", framekeys::NODE_SIZES};
    for (const auto& [slot, list_key] : lists) {
        const auto channel = slot_channel(mark, slot);
        const std::string key(list_key);
        const std::string* name = field_name(channel.get());
        if (name == nullptr || is_placeholder(*name)) continue;
        const auto owner = channel->field()->data();
        if (!owner || owner->id <= 0) continue;
        const std::int64_t data_id = owner->id;
        try {
            const models::Data* record = document_data(in, data_id);
            if (record == nullptr || record->name.empty() || in.engine == nullptr) continue;
            try {
                TablePtr table =
                    scenebinder_impl::answer_to_table(in.engine->get_dataset(record->name, std::nullopt));
                if (!table) throw TypeError("the engine served no table for '" + record->name + "'");
                const std::string* time_col = field_name(mark.time_channel().get());
                if (time_col != nullptr && table->has_column(*time_col)) {
                    table = table->filter_equal(*time_col, vf.timestep);
                }
                if (table->has_column(*name)) {
                    vf.extraData.insert_or_assign(key, neutralize_column(table->column(*name)));
                    // Links name their nodes by the node_id beside the
                    // properties, not by the row the node is on.
                    const std::string id_column(framekeys::NODE_ID_FIELD);
                    if (slot == framekeys::NODE_PROPERTIES && table->has_column(id_column)) {
                        vf.extraData.insert_or_assign(std::string(framekeys::NODE_IDS),
                                                      neutralize_column(table->column(id_column)));
                    }
                }
            } catch (const std::exception& e) {
                log().warning("[_load_node_vectors] Failed to load dataset: {}", e.what());
            }
        } catch (const std::exception& e) {
            log().error("[_load_node_vectors] Error accessing datas: {}", e.what());
        }
    }
}

// ------------------------------------------------------------ geometries

namespace {

const detail::GeosReader& geos_reader() {
    static const detail::GeosReader& table = load_part<detail::GeosReader>("geos_reader");
    return table;
}

// The bytes of a WKB geometry read in its own byte order, as GEOS reads
// them: each geometry's first byte sets the order (0 big-endian, 1
// little-endian; any other value keeps the order in force, at first the
// machine's).
class WkbCursor {
public:
    explicit WkbCursor(std::string_view data) : data_(data) {}

    void set_order(std::uint8_t order) {
        if (order <= 1) little_ = order == 1;
    }
    std::uint8_t byte() {
        need(1);
        return static_cast<std::uint8_t>(data_[pos_++]);
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(data_[pos_ + i]));
            v |= b << (8 * (little_ ? i : 3 - i));
        }
        pos_ += 4;
        return v;
    }
    // Skips `count` items of `size` bytes each.
    void skip(std::uint64_t count, std::size_t size) {
        need(count * size);
        pos_ += static_cast<std::size_t>(count * size);
    }

private:
    void need(std::uint64_t n) const {
        if (n > data_.size() - pos_) throw ValueError("the WKB geometry ends early");
    }

    std::string_view data_;
    std::size_t pos_ = 0;
    bool little_ = std::endian::native == std::endian::little;
};

[[noreturn]] void throw_too_many_points(std::string_view form, std::uint64_t points) {
    throw ValueError(fmt::format("the {} geometry has {} points, more than the {} one geometry may have; "
                                 "simplify the geometry, or cut it into several rows",
                                 form, points, scenebinder::kMaxGeometryPoints));
}

// Checks, without recursing, that the GeoJSON mapping of the WKB geometry
// `wkb` nests no deeper than a JSON text may (loomwright::kMaxJsonDepth),
// so that no geometry nested deeper reaches GEOS' reader, which recurses
// once per level, nor the code that walks the mapping. The walk reads the
// headers as GEOS does: the ISO (1000s) and EWKB (high bits) Z and M
// flags, an EWKB SRID, the counts. A member of a collection counts as
// the collection's two levels (its object and "geometries") deeper,
// which never understates a multi-geometry's depth. ValueError for a
// geometry nested too deep, a type GEOS does not read, or bytes that end
// early.
void check_wkb_nesting(std::string_view wkb) {
    WkbCursor in(wkb);
    std::uint64_t points = 0;
    // The members still to read of each collection open around the next
    // geometry, outermost first.
    std::vector<std::uint32_t> open;
    do {
        in.set_order(in.byte());
        const std::uint32_t type = in.u32();
        const std::uint32_t code = (type & 0xffffu) % 1000;
        const std::uint32_t range = (type & 0xffffu) / 1000;
        const bool z = range == 1 || range == 3 || (type & 0x80000000u) != 0;
        const bool m = range == 2 || range == 3 || (type & 0x40000000u) != 0;
        if ((type & 0x20000000u) != 0) in.u32();  // the SRID
        const std::size_t coordinate = 8 * (2 + (z ? 1 : 0) + (m ? 1 : 0));
        std::size_t levels = 2;  // below its own object: "coordinates", a position, a ring...
        std::uint32_t members = 0;
        switch (code) {
            case 1:
                in.skip(1, coordinate);
                points += 1;
                break;
            case 2: {
                const std::uint32_t count = in.u32();
                in.skip(count, coordinate);
                points += count;
                levels = 3;
                break;
            }
            case 3:
                for (std::uint32_t rings = in.u32(); rings > 0; --rings) {
                    const std::uint32_t count = in.u32();
                    in.skip(count, coordinate);
                    points += count;
                }
                levels = 4;
                break;
            case 4:
            case 5:
            case 6:
            case 7:
                members = in.u32();
                break;
            default:
                throw ValueError(fmt::format("unknown WKB geometry type {}", code));
        }
        if (2 * open.size() + levels > loomwright::kMaxJsonDepth) {
            throw ValueError(
                fmt::format("the WKB geometry nests deeper than {} levels as GeoJSON", loomwright::kMaxJsonDepth));
        }
        if (members > 0) {
            open.push_back(members);
            continue;
        }
        // This geometry is read: it completes a member of the innermost
        // collection, which may complete that collection in turn.
        while (!open.empty() && --open.back() == 0) open.pop_back();
    } while (!open.empty());
    if (points > scenebinder::kMaxGeometryPoints) throw_too_many_points("WKB", points);
}

// The bytes of hexadecimal text, two digits a byte, either case.
std::string hex_bytes(std::string_view hex) {
    if (hex.size() % 2 != 0) throw ValueError("the hex WKB text has an odd number of digits");
    const auto digit = [&](std::size_t at) {
        const char c = hex[at];
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw ValueError(fmt::format("the hex WKB text has a character that is not a hex digit at {}", at));
    };
    std::string out(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(digit(2 * i) * 16 + digit(2 * i + 1));
    return out;
}

Json read_wkb(std::string_view data) {
    check_wkb_nesting(data);
    return geos_reader().read_wkb(data);
}

// The mapping of a WKT text ("POLYGON ((10 50, ...))"), read through GEOS.
// Brackets nested deeper than a GeoJSON text may nest, and more than
// kMaxGeometryPoints points, are refused before GEOS reads them (the
// points counted again, exactly, once it has). The mapping is the one its
// WKB of two dimensions gives, made from the geometry itself.
// `terminated`: the text ends with a NUL character (a std::string's), so
// that GEOS reads it where it is rather than from a copy.
Json wkt_to_mapping(std::string_view text, bool terminated) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    // A point is a run of numbers after a bracket or a comma.
    std::uint64_t points = 0;
    bool point_next = false;
    for (const char c : text) {
        if (c == '(') deepest = std::max(deepest, ++depth);
        if (c == ')' && depth > 0) --depth;
        if (c == '(' || c == ',') {
            point_next = true;
        } else if (point_next && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') ++points;
            point_next = false;
        }
    }
    if (points > scenebinder::kMaxGeometryPoints) throw_too_many_points("WKT", points);
    if (2 * deepest > loomwright::kMaxJsonDepth) {
        throw ValueError(
            fmt::format("the WKT geometry nests deeper than {} levels as GeoJSON", loomwright::kMaxJsonDepth));
    }
    detail::WktGeometry read = geos_reader().read_wkt(text, terminated, scenebinder::kMaxGeometryPoints);
    if (read.points > scenebinder::kMaxGeometryPoints) throw_too_many_points("WKT", read.points);
    return std::move(read.mapping);
}

}  // namespace

namespace scenebinder {

Json wkb_to_mapping(std::string_view wkb) {
    return read_wkb(wkb);
}

Json hex_wkb_to_mapping(std::string_view hex) {
    return read_wkb(hex_bytes(hex));
}

}  // namespace scenebinder

namespace {

// geometry_text_to_mapping; `terminated` as for wkt_to_mapping.
Json text_to_mapping(std::string_view text, bool terminated) {
    if (!text.empty() && text.front() == '{') return loomwright::read_json_value(text);
    // WKT starts with its type's name ("POLYGON", "MULTIPOLYGON", ...);
    // hex WKB starts with "00" or "01".
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && std::isalpha(static_cast<unsigned char>(text[first])) != 0 &&
        !std::isxdigit(static_cast<unsigned char>(text[first]))) {
        return wkt_to_mapping(text.substr(first), terminated);
    }
    try {
        return scenebinder::hex_wkb_to_mapping(text);
    } catch (const ValueError& e) {
        if (std::string_view(e.what()).rfind("the hex WKB text", 0) != 0) throw;
        throw ValueError(std::string(e.what()) + "; a geometry is GeoJSON, WKT or hex WKB text");
    }
}

}  // namespace

namespace scenebinder {

Json geometry_text_to_mapping(std::string_view text) {
    return text_to_mapping(text, false);
}

}  // namespace scenebinder

namespace {

// What a cell holds, for a message.
std::string cell_kind(const Json& value) {
    if (value.is_number()) return "a number";
    if (value.is_boolean()) return "a true/false value";
    if (value.is_array()) return "a list";
    return "a " + type_name_of(value);
}

}  // namespace

void read_geometry_as_text(DataEngine& engine, const models::ChartDoc& doc) {
    for (const auto& mark : doc.marks) {
        if (!mark || dynamic_cast<const models::Choropleth*>(mark.get()) == nullptr) continue;
        const auto channel = slot_channel(*mark, framekeys::GEOMETRY);
        if (!channel || !channel->field() || is_placeholder(channel->field()->name)) continue;
        const auto owner = channel->field()->data();
        if (!owner || owner->id <= 0) continue;
        // Found as the data set store asks for it: by id text, then by name.
        const std::string& column = channel->field()->name;
        try {
            if (engine.read_as_text(format_int(owner->id), column)) continue;
            std::string name = owner->name;
            for (const auto& record : doc.getDatas()) {
                if (record && record->id == owner->id) name = record->name;
            }
            if (!name.empty()) (void)engine.read_as_text(name, column);
        } catch (const std::exception& e) {
            log().warning("[Choropleth] Cannot ask for the geometry column '{}' as text: {}", column, e.what());
        }
    }
}

namespace {

// What GEOS says of a geometry it cannot read, in the words of the
// region's author, with the way to mend it; other messages as GEOS gives
// them.
std::string geometry_problem(const std::string& error) {
    if (error.find("do not form a closed linestring") != std::string::npos) {
        return "has a ring that is not closed: its last point is not its first (close the ring: repeat its first "
               "point at its end)";
    }
    return fmt::format("could not be read ({})", error);
}

// The data row (from 1, the header not counted) that row `idx` of a
// choropleth's frame table came from. The frame keeps its data set's rows
// in their order, less the rows left out (empty cells, another timestep):
// where rows were left out, a row is found again by its geometry and
// region cells, after the one found before it.
class SourceRows {
public:
    SourceRows(const StepInput& in, const VizFrame& vf, const models::Mark& mark, const Table& frame_rows,
               std::string geometry, const std::string* region)
        : frame_rows_(frame_rows), geometry_(std::move(geometry)), region_(region != nullptr ? *region : "") {
        try {
            const DataSourceResolution resolution = resolve_data_source(in, mark);
            if (!resolution.data_source) return;
            std::optional<Json> time;
            if (in.index != nullptr && in.index->source_type() == "file") {
                time = Json(in.index->collection_position(in.index->index_of(vf.timestep)));
            }
            source_ = in.get_dataset(*resolution.data_source, time);
        } catch (const std::exception&) {
            source_ = nullptr;  // the rows are counted in the frame's own order
        }
        // With as many rows as the frame, no row was left out.
        const bool comparable = source_ && source_->num_rows() > frame_rows_.num_rows() &&
                                source_->has_column(geometry_) && (region_.empty() || source_->has_column(region_));
        if (!comparable) source_ = nullptr;
    }

    std::size_t data_row(std::size_t idx) {
        if (!source_) return idx + 1;
        for (std::size_t r = std::max(next_, idx); r < source_->num_rows(); ++r) {
            if (!same_cell(geometry_, idx, r) || (!region_.empty() && !same_cell(region_, idx, r))) continue;
            next_ = r + 1;
            return r + 1;
        }
        return idx + 1;
    }

private:
    [[nodiscard]] bool same_cell(const std::string& column, std::size_t idx, std::size_t r) const {
        const Column& a = frame_rows_.column(column);
        const Column& b = source_->column(column);
        if (a.is_missing(idx) || b.is_missing(r)) return a.is_missing(idx) && b.is_missing(r);
        if (a.type() == ColumnType::String && b.type() == ColumnType::String) {
            return a.string_values()[idx] == b.string_values()[r];
        }
        return a.cell(idx) == b.cell(r);
    }

    const Table& frame_rows_;
    std::string geometry_;
    std::string region_;
    TablePtr source_;
    std::size_t next_ = 0;  // the rows before it were found for earlier rows
};

}  // namespace

void load_choropleth_geometry(const StepInput& in, VizFrame& vf, const models::Mark& mark, const TablePtr& df) {
    const auto channel = slot_channel(mark, framekeys::GEOMETRY);
    if (!channel || !channel->field()) {
        log().warning("[Choropleth] No geometry channel defined");
        return;
    }
    const std::string& geom_field_name = channel->field()->name;
    if (is_placeholder(geom_field_name)) {
        log().warning("[Choropleth] Geometry field is EMPTY/UNDEFINED");
        return;
    }
    std::optional<Column> geom_data;
    if (df && df->has_column(geom_field_name)) {
        geom_data = df->column(geom_field_name);
        log().debug("[Choropleth] Found geometry column '{}' in filtered dataframe", geom_field_name);
    } else if (const auto owner = channel->field()->data(); owner && owner->id > 0) {
        const std::int64_t data_id = owner->id;
        try {
            const models::Data* record = document_data(in, data_id);
            if (record != nullptr && !record->name.empty() && in.engine != nullptr) {
                geom_data = served_column(in, record->name, geom_field_name, vf);
                if (geom_data) log().debug("[Choropleth] Loaded geometry from dataset '{}'", record->name);
            }
        } catch (const std::exception& e) {
            log().error("[Choropleth] Failed to load geometry dataset: {}", e.what());
        }
        // The regions of another data set belong to the rows by position.
        if (geom_data && df && vf.mark) {
            const std::size_t rows = df->num_rows();
            const std::string slot = channel_slot(*vf.mark, *channel, "geometry");
            if (geom_data->size() != rows) {
                throw MarkNotDrawn(fmt::format(
                    "its {} slot reads field '{}' of data set {} ({} rows) beside its own data set ({} rows); the "
                    "rows of two data sets are paired by position, which needs equal row counts (give both data "
                    "sets the same rows). Channel '{}' from dataset {} has {} rows but primary dataset has {}. The "
                    "mark is not drawn.",
                    slot, geom_field_name, scenebinder_impl::data_set_label(in, data_id), geom_data->size(), rows,
                    geom_field_name, data_id, geom_data->size(), rows));
            }
            scenebinder_impl::warn_paired_by_position(in, vf, *vf.mark, slot, *channel, -1, rows);
        }
    }
    if (!geom_data) {
        log().warning("[Choropleth] Could not find geometry column '{}'", geom_field_name);
        vf.warnings.push_back(fmt::format(
            "Choropleth: the geometry column '{}' is not in the data \u2014 no region can be drawn.", geom_field_name));
        return;
    }

    std::vector<Json> geometries;
    geometries.reserve(geom_data->size());
    std::size_t valid = 0;
    // The build journal names each row whose region is left out of the
    // map, whatever the reason, where the host shows the build; past the
    // first few, one line counts the rest.
    constexpr std::size_t kNamedRows = 10;
    std::size_t left_out_rows = 0;
    // Each region is named by its data row, as a user counts the rows of
    // the file (the header is not a row), and by its name (its x value).
    const bool own_rows = df && df->has_column(geom_field_name);
    const std::string* region_column = field_name(mark.x_channel().get());
    if (region_column != nullptr && (is_placeholder(*region_column) || !df || !df->has_column(*region_column))) {
        region_column = nullptr;
    }
    std::optional<SourceRows> source_rows;
    const auto left_out = [&](std::size_t idx, const std::string& why) {
        if (++left_out_rows > kNamedRows) return;
        if (own_rows && !source_rows) source_rows.emplace(in, vf, mark, *df, geom_field_name, region_column);
        const std::size_t row = source_rows ? source_rows->data_row(idx) : idx + 1;
        std::string region;
        if (region_column != nullptr && idx < df->num_rows() && !df->column(*region_column).is_missing(idx)) {
            region = fmt::format(" of region '{}'", neutralize_text(df->column(*region_column).text(idx)));
        }
        vf.warnings.push_back(fmt::format("{}: the geometry{} on data row {} {} \u2014 that region is left out.",
                                          scenebinder::mark_label(mark), region, row, why));
    };
    for (std::size_t idx = 0; idx < geom_data->size(); ++idx) {
        // Every cell of a Float64 column is a number, its missing cells the
        // floating-point missing marker: no geometry.
        const bool number_column = geom_data->type() == ColumnType::Float64;
        // A text cell is read where it is: a region's text may be tens of
        // megabytes.
        const bool text_cell = geom_data->type() == ColumnType::String && !geom_data->is_missing(idx);
        const Json value = text_cell ? Json("") : geom_data->cell(idx);
        Json entry;
        const bool missing = value.is_null() || (value.is_number_float() && std::isnan(value.get<double>()));
        try {
            if (number_column) {
                log().warning("[Choropleth] Unknown geometry type at index {}: number", idx);
                left_out(idx, missing ? "is missing" : "is a number, not a geometry");
            } else if (value.is_null()) {
                entry = nullptr;
                left_out(idx, "is missing");
            } else if (value.is_object() || value.is_string() || value.is_binary()) {
                if (value.is_object()) {
                    entry = value;
                } else if (text_cell) {
                    entry = text_to_mapping(geom_data->string_values()[idx], true);
                } else if (value.is_string()) {
                    entry = scenebinder::geometry_text_to_mapping(value.get_ref<const std::string&>());
                } else {
                    const auto& bytes = value.get_binary();
                    entry = scenebinder::wkb_to_mapping(
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                }
                // Only a mapping with something in it draws a region: a
                // JSON text of null, a number or a list, or an empty
                // mapping, draws nothing.
                if (!entry.is_object() || entry.empty()) {
                    left_out(idx, entry.is_object() ? "is empty" : "is JSON of no geometry");
                    entry = nullptr;
                }
            } else {
                log().warning("[Choropleth] Unknown geometry type at index {}: {}", idx, type_name_of(value));
                left_out(idx, fmt::format("is {}, not a geometry", cell_kind(value)));
            }
        } catch (const std::exception& e) {
            log().warning("[Choropleth] Failed to parse geometry at index {}: {}", idx, e.what());
            entry = nullptr;
            left_out(idx, geometry_problem(e.what()));
        }
        if (!entry.is_null()) ++valid;
        geometries.push_back(neutralize_json(std::move(entry)));
    }
    if (left_out_rows > kNamedRows) {
        vf.warnings.push_back(fmt::format(
            "{}: the geometry of {} more rows cannot be drawn \u2014 those regions are left out too.",
            scenebinder::mark_label(mark), left_out_rows - kNamedRows));
    }
    vf.extraData.insert_or_assign(std::string(framekeys::GEOMETRY), Column::object(std::move(geometries)));
    log().info("[Choropleth] Loaded {} valid geometries", valid);
}

}  // namespace vexo::builder
