// The colouring of a frame: its palette, colour bounds and colour values,
// discrete colours coded by their sorted labels.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/datasetstore.hpp"
#include "vexo/builder/loader/framesteps.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

using scenebinder_impl::codes_by_id;
using scenebinder_impl::field_name;
using scenebinder_impl::is_placeholder;
using scenebinder_impl::log;
using scenebinder_impl::date_texts;
using scenebinder_impl::zeros;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Smallest and largest value of a colour column as doubles, missing skipped.
std::pair<double, double> value_range(const Column& column) {
    if (column.type() == ColumnType::String || column.type() == ColumnType::Object) {
        throw TypeError(
            fmt::format("cannot take a numeric range of {} colour values", to_text(column.type())));
    }
    // Per block, then over the blocks in order: the first of equal
    // extremes wins (0.0 before -0.0), as in one scan over all values.
    std::vector<double> numbers;
    std::span<const double> values;
    if (column.type() == ColumnType::Float64) {
        values = column.float64_values();
    } else {
        numbers = column.to_numeric();
        values = numbers;
    }
    const Blocks blocks = plan_blocks(values.size(), scenebinder_impl::kGrain);
    std::vector<std::pair<double, double>> ranges(blocks.count, {kNaN, kNaN});
    const auto widen = [](std::pair<double, double>& range, double lo, double hi) {
        if (std::isnan(range.first) || lo < range.first) range.first = lo;
        if (std::isnan(range.second) || hi > range.second) range.second = hi;
    };
    parallel_for(blocks.count, [&](std::size_t b) {
        for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) {
            if (!std::isnan(values[i])) widen(ranges[b], values[i], values[i]);
        }
    });
    std::pair<double, double> out{kNaN, kNaN};
    for (const auto& [lo, hi] : ranges) {
        if (!std::isnan(lo)) widen(out, lo, hi);
    }
    return out;
}

// A continuous colour over a qualitative palette: the scale runs through
// the palette's colours as listed, which follow no order of lightness or
// hue, so the colours do not read in the order of the values. Drawn so,
// with a warning naming the way out.
void warn_qualitative_scale(VizFrame& vf, const std::string& name) {
    if (!vf.cp || !vf.cp->is_qualitative()) return;
    if (vf.cp->name == models::ColorPaletteName::THEME_AUTO_QUALITATIVE) return;  // the theme's choice
    const std::string palette =
        vf.cp->name == models::ColorPaletteName::UNDEFINED || vf.cp->name == models::ColorPaletteName::CUSTOM
            ? std::string("a qualitative palette")
            : "the qualitative palette " + std::string(to_text(vf.cp->name));
    std::string message = fmt::format(
        "Color channel '{}' is continuous but uses {}, whose colours are for categories and run in no order: "
        "its colour scale does not follow the values \u2014 use a sequential palette such as VIRIDIS_STD "
        "(or VIRIDIS_PLASMA), or mark the channel discrete.",
        name, palette);
    log().warning("[computeColoring] {}", message);
    vf.warnings.push_back(std::move(message));
}

}  // namespace

bool compute_coloring(const StepInput& in, VizFrame& vf, const TablePtr& df, const models::Mark& mark,
                      std::int64_t primary_data_id) {
    const auto color_ch = mark.color_channel();
    const auto* color = dynamic_cast<const models::ColorChannel*>(color_ch.get());
    vf.cp = color != nullptr ? color->getPalette() : nullptr;
    if (!vf.cp) vf.cp = std::make_shared<models::ColorPalette>(models::ColorPalette::Init{.id = 1});
    if (color_ch) {
        vf.colorBounds = {Json(color_ch->getBoundMin().value_or(0.0)),
                          Json(color_ch->getBoundMax().value_or(0.0))};
    } else {
        vf.colorBounds = {Json(0.0), Json(0.0)};
    }
    const std::size_t rows = df->num_rows();
    const std::string* name = field_name(color_ch.get());
    if (name == nullptr || is_placeholder(*name)) {
        vf.color = zeros(rows);
        return false;
    }
    const auto& field = *color_ch->field();
    const auto owner = field.data();
    const std::int64_t color_data_id = owner ? owner->id : -1;
    const bool use_supplementary = color_data_id > 0 && color_data_id != primary_data_id;

    std::optional<Column> data;
    bool asked_supplementary = false;
    if (!use_supplementary && df->has_column(*name)) {
        data = df->column(*name);
    } else {
        asked_supplementary = true;
        data = load_supplementary_channel(in, color_ch, vf, rows);
    }
    if (asked_supplementary && !data && color_data_id > 0) {
        // Straight from the engine: the whole data set, checked for its length.
        try {
            const std::string supp_id = format_int(color_data_id);
            if (in.engine == nullptr) throw RuntimeError("no data-pipeline engine is running");
            TablePtr supp = scenebinder_impl::answer_to_table(in.engine->get_dataset(supp_id, std::nullopt));
            if (!supp) throw TypeError("the engine served no table");
            const std::string* time_col = field_name(mark.time_channel().get());
            if (time_col != nullptr && supp->has_column(*time_col))
                supp = supp->filter_equal(*time_col, vf.timestep);
            if (supp->has_column(*name)) {
                const Column& column = supp->column(*name);
                if (column.size() != rows) {
                    std::string message = fmt::format(
                        "Color channel '{}' from dataset {} has {} rows but primary dataset has {}. Color "
                        "was "
                        "zero-filled.",
                        *name, supp_id, column.size(), rows);
                    log().warning("[computeColoring] {}", message);
                    vf.warnings.push_back(std::move(message));
                } else {
                    data = column;
                }
            }
        } catch (const std::exception&) {
            data.reset();
        }
    }
    if (!data) {
        vf.color = zeros(rows);
        return false;
    }
    if (asked_supplementary && color_data_id > 0 && color_data_id != primary_data_id) {
        scenebinder_impl::warn_paired_by_position(in, vf, mark, "color", *color_ch, primary_data_id, rows);
    }

    const Column values = field.dataType() == models::DataType::DATETIME ? to_nanoseconds(*data) : *data;

    // Text has no place on a continuous scale (the page would be handed
    // colours it cannot read): a text channel not marked discrete is drawn
    // by category, and the journal says so.
    bool discrete = color_ch->isDiscrete();
    if (!discrete && scenebinder_impl::holds_text(values)) {
        std::string message = fmt::format(
            "Color channel '{}' holds text but is not marked discrete: its values are drawn as categories.", *name);
        log().warning("[computeColoring] {}", message);
        vf.warnings.push_back(std::move(message));
        discrete = true;
    }

    if (!discrete) {
        vf.useDiscreteColor = false;
        warn_qualitative_scale(vf, *name);
        vf.color = neutralize_column(values);
        // Dates are declared in milliseconds since 1970 and held in
        // nanoseconds.
        const bool dates = field.dataType() == models::DataType::DATETIME;
        if (dates) {
            if (color_ch->getBoundMin()) vf.colorBounds[0] = *color_ch->getBoundMin() * static_cast<double>(NS_TO_MS);
            if (color_ch->getBoundMax()) vf.colorBounds[1] = *color_ch->getBoundMax() * static_cast<double>(NS_TO_MS);
        }
        if (vf.colorBounds[0] == Json(0.0) && vf.colorBounds[1] == Json(0.0)) {
            const auto [lo, hi] = value_range(values);
            vf.colorBounds = {Json(lo), Json(hi)};
        } else if ((field.dataType() == models::DataType::INTEGER || field.dataType() == models::DataType::FLOAT ||
                    field.dataType() == models::DataType::DATETIME) &&
                   color_ch->getBoundMin() && color_ch->getBoundMax()) {
            // A declared range that leaves values out is widened to them:
            // the colour scale shows every value, and the journal says so.
            const auto [lo, hi] = value_range(values);
            const auto number = [](const Json& end) { return end.is_number() ? end.get<double>() : kNaN; };
            const double declared_lo = number(vf.colorBounds[0]);
            const double declared_hi = number(vf.colorBounds[1]);
            if (std::isfinite(lo) && std::isfinite(hi) && (lo < declared_lo || hi > declared_hi)) {
                std::vector<std::string> texts;
                if (dates) {
                    texts = date_texts({lo, hi, declared_lo, declared_hi});
                } else {
                    for (const double v : {lo, hi, declared_lo, declared_hi}) texts.push_back(format_g(v));
                }
                // A declared range that holds none of the data would draw
                // every value in the colour of one end: the data's own
                // range is used instead.
                const bool apart = declared_hi < lo || declared_lo > hi;
                std::string message =
                    apart ? fmt::format("Colour: the data of field '{}' run from {} to {}, outside its declared "
                                        "range {} to {}, which holds none of them \u2014 the colour scale covers "
                                        "the data alone",
                                        *name, texts[0], texts[1], texts[2], texts[3])
                          : fmt::format("Colour: the data of field '{}' run from {} to {}, beyond its declared "
                                        "range {} to {} \u2014 the colour scale covers the data",
                                        *name, texts[0], texts[1], texts[2], texts[3]);
                if (apart || lo < declared_lo) vf.colorBounds[0] = lo;
                if (apart || hi > declared_hi) vf.colorBounds[1] = hi;
                log().warning("[computeColoring] {}", message);
                vf.warnings.push_back(std::move(message));
            }
        }
        return true;
    }

    vf.useDiscreteColor = true;
    vf.useCharColor = true;

    // The label values: the frame's own, or, for a time series over a
    // column, every value the untimed data set holds, so that a category
    // keeps its position from one timestep to the next.
    std::optional<Column> label_column;
    bool drop_missing_labels = false;
    const TimestepIndex* index = in.index;
    if (index != nullptr && index->count() > 1 && index->source_type() == "column" && color_data_id > 0 &&
        in.datasets != nullptr) {
        const TablePtr cached = in.datasets->peek(format_int(color_data_id));
        if (cached && cached->has_column(*name)) {
            label_column = cached->column(*name);
            drop_missing_labels = true;
        }
    }
    const Column& source = label_column ? *label_column : *data;
    // Without a time conversion the rows' values are the label values: one
    // factorisation serves both.
    const Factorized row_values = values.factorize();
    const bool same_column = !label_column && field.dataType() != models::DataType::DATETIME;
    std::vector<std::size_t> label_rows = same_column ? row_values.first_rows : source.factorize().first_rows;
    if (drop_missing_labels) {
        std::erase_if(label_rows, [&](std::size_t r) { return source.is_missing(r); });
    }
    label_rows = source.sort_rows_by_value(std::move(label_rows));

    vf.colorToLabel = JsonMap();
    vf.labelToColor = JsonMap();
    vf.colorToLabel.reserve(label_rows.size());
    vf.labelToColor.reserve(label_rows.size());
    std::vector<double> per_value(row_values.first_rows.size(), kNaN);
    if (same_column && values.type() == ColumnType::String) {
        // Texts are told apart by the factorisation: each label row is the
        // first row of one value, and the first rows come in row order, so
        // a row's value is found by bisection.
        // The two maps and the values' positions are filled side by side,
        // each by a task of its own.
        const std::vector<std::size_t>& first_rows = row_values.first_rows;
        parallel_for(3, [&](std::size_t task) {
            for (std::size_t pos = 0; pos < label_rows.size(); ++pos) {
                const std::size_t row = label_rows[pos];
                const auto position = static_cast<std::int64_t>(pos);
                if (task == 0) {
                    vf.labelToColor.insert_or_assign(position, neutralize_text(source.text(row)));
                } else if (task == 1) {
                    vf.colorToLabel.insert_or_assign(neutralize_json(source.cell(row)), position);
                } else {
                    const auto id = std::lower_bound(first_rows.begin(), first_rows.end(), row);
                    if (id == first_rows.end() || *id != row)
                        throw RuntimeError("a colour label's row is no first row");
                    per_value[static_cast<std::size_t>(id - first_rows.begin())] = static_cast<double>(pos);
                }
            }
        });
    } else {
        JsonMap lookup;  // category value -> position
        for (std::size_t pos = 0; pos < label_rows.size(); ++pos) {
            const Json value = source.cell(label_rows[pos]);
            lookup.insert_or_assign(value, static_cast<std::int64_t>(pos));
            vf.labelToColor.insert_or_assign(static_cast<std::int64_t>(pos),
                                             neutralize_text(source.text(label_rows[pos])));
        }
        for (const auto& [value, pos] : lookup) vf.colorToLabel.insert_or_assign(neutralize_json(value), pos);
        for (std::size_t id = 0; id < per_value.size(); ++id) {
            const auto it = lookup.find(values.cell(row_values.first_rows[id]));
            if (it != lookup.end()) per_value[id] = it->second.get<double>();
        }
    }
    vf.color = Column::float64(codes_by_id(row_values.codes, per_value));
    vf.colorBounds = {Json(std::int64_t{0}), Json(static_cast<std::int64_t>(label_rows.size()) - 1)};
    return true;
}

}  // namespace vexo::builder
