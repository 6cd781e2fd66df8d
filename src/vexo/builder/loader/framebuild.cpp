// The build of the frames of one timestep from a snapshot of the loader.
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/datasetstore.hpp"
#include "vexo/builder/loader/framesteps.hpp"
#include "vexo/builder/loader/markrefs.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

using scenebinder_impl::field_name;
using scenebinder_impl::is_placeholder;
using scenebinder_impl::log;

// -------------------------------------------------------------- scalings

SpaceScalings SpaceScalings::of(const models::Space& space) {
    using scenebinder::_to_num;
    return {_to_num(space.xSpatialScaling.to_json()), _to_num(space.ySpatialScaling.to_json()),
            _to_num(space.zSpatialScaling.to_json()), _to_num(space.sizeSpatialScaling.to_json())};
}

SpaceScalings SpaceScalings::of(const VizFrame& vf) {
    return {vf.xScaling, vf.yScaling, vf.zScaling, vf.sizeScaling};
}

void settle_scalings(models::Space& space, const VizFrame& vf) {
    // A stored scaling is left alone only if it is set, is not an integer and has the frame's
    // value. An integer 2 is therefore written again as 2.0. NaN needs its own test, since it
    // never equals itself and would be written every time.
    const auto settled = [](const models::UndefinableDouble& stored, double value) {
        return stored.is_set() && !stored.is_integer() &&
               (stored.value() == value || (std::isnan(stored.value()) && std::isnan(value)));
    };
    if (!settled(space.xSpatialScaling, vf.xScaling)) space.set_xSpatialScaling(vf.xScaling);
    if (!settled(space.ySpatialScaling, vf.yScaling)) space.set_ySpatialScaling(vf.yScaling);
    if (!settled(space.zSpatialScaling, vf.zScaling)) space.set_zSpatialScaling(vf.zScaling);
    if (!settled(space.sizeSpatialScaling, vf.sizeScaling)) space.set_sizeSpatialScaling(vf.sizeScaling);
}

StepInput BuildContext::input() const {
    // The step input borrows plain pointers from the context, so the context must outlive it.
    return StepInput{doc.get(), engine.get(), index.get(), datasets, generation};
}

// ---------------------------------------------------------------- build

FrameListPtr build_frames(const BuildContext& ctx, const Json& time_step, std::int64_t seed) {
    // Without a document the result is an empty list, not null.
    auto frames = std::make_shared<FrameList>();
    if (!ctx.doc) return frames;
    const StepInput in = ctx.input();
    const models::ChartDoc& doc = *ctx.doc;
    // Each frame starts from the scalings the frame before it settled on.
    SpaceScalings scalings = ctx.scalings;
    for (const auto& mark : doc.marks) {
        auto vf = std::make_shared<VizFrame>();
        vf->timestep = time_step;
        vf->seed = seed;
        vf->coordinateSystem = std::string(to_text(doc.coordinates));
        const auto time_ch = mark->time_channel();
        vf->vizName = neutralize_text(doc.getName() + "_" + text_of(time_step));
        vf->mark = mark;

        // A mark that names a channel, data set, field or column that is
        // not there, or whose data gives it nothing to draw, is not drawn
        // (it would show something else, or an empty figure), and says why.
        const auto not_drawn = [&](const std::string& reason) {
            const std::string text = scenebinder::mark_label(*mark) + " is not drawn: " + reason;
            log().error("{}", text);
            in.add_mark_error(mark->id, text);
        };
        // Has to run before the data source is resolved, because resolving moves on to the next
        // bound channel and would hide a reference that leads nowhere.
        if (const auto reason = unresolved_reference(doc, *mark)) {
            not_drawn(*reason);
            continue;
        }
        const DataSourceResolution resolution = resolve_data_source(in, *mark);
        if (!resolution.data_source) continue;
        const models::Data& data_source = *resolution.data_source;
        const TimestepIndex* index = ctx.index.get();
        const bool file_index = index != nullptr && index->source_type() == "file";

        TablePtr df;
        if (resolution.is_direct_format) {
            std::string file_path = resolution.file_path.value_or("");
            if (file_index) {
                // In a file-based timestep index the file of this step takes the place of the
                // location declared in the pipeline, which remains the fallback when the step has
                // no file or an empty path.
                const auto file = index->file_for(index->index_of(time_step));
                if (file && !file->empty()) file_path = *file;
            }
            vf->frameFilePath = file_path;
            if (in.engine != nullptr) {
                if (const auto folder = in.engine->workspace_folder()) vf->frameFolder = folder->string();
            }
            log().info("Direct loading detected for mark {} at {}", mark->class_name(), file_path);
            // A one-row table keeps the mark past the null and empty-table tests below; the real
            // content is in the file named by frameFilePath.
            df = TableBuilder().add("dummy", Column::int64({0})).build();
        } else if (file_index) {
            // Two positions are involved: that of the step in the index, and that of its file in
            // the engine's collection, which is the one the engine is asked for. Data set 3 at
            // collection position 2 is cached as "3:t2".
            const std::size_t pos = index->index_of(time_step);
            df = in.get_dataset(data_source, Json(index->collection_position(pos)));
        } else {
            df = in.get_dataset(data_source);
        }
        if (!df) {
            // Built the same way as the label in DatasetStore::get, so a missing source can be
            // matched with its read error.
            const std::string label =
                data_source.name.empty() ? format_int(data_source.id) : data_source.name;
            log().error("Data source {} not found in loomwright", label);
            in.add_missing_source(label);
            continue;
        }

        // These checks look at the columns the mark names, which the one-row table of a direct
        // format does not have.
        if (!resolution.is_direct_format) {
            if (const auto reason = missing_column(in, *mark, data_source, df)) {
                not_drawn(*reason);
                continue;
            }
            if (const auto reason = unreadable_numbers(in, *mark, data_source, df, vf->warnings)) {
                not_drawn(*reason);
                continue;
            }
            if (const auto reason = dates_over_numbers(in, *mark, data_source, df)) {
                not_drawn(*reason);
                continue;
            }
        }

        const std::string* time_name = field_name(time_ch.get());
        const std::string time_col = time_name != nullptr ? *time_name : "EMPTY";
        TablePtr df_filtered;
        // Without a usable time field, or with "__partition__" where the data has no such column,
        // every timestep shows the whole table. The same pointer is passed on, which the
        // compute_vectors call relies on to see that nothing was filtered.
        if (is_placeholder(time_col) || (time_col == "__partition__" && !df->has_column("__partition__"))) {
            df_filtered = df;
        } else if (!df->has_column(time_col)) {
            continue;
        } else {
            df_filtered = df->filter_equal(time_col, time_step);
        }
        // No rows at this timestep is no failure: the mark has no frame here and no reason is
        // recorded.
        if (df_filtered->num_rows() == 0) continue;

        if (resolution.is_direct_format) {
            const auto color_ch = mark->color_channel();
            const auto* color = dynamic_cast<const models::ColorChannel*>(color_ch.get());
            vf->cp = color != nullptr ? color->getPalette() : nullptr;
            // A direct format frame leaves here with a palette in any case, even without a colour
            // channel.
            if (!vf->cp) vf->cp = std::make_shared<models::ColorPalette>(models::ColorPalette::Init{.id = 1});
            if (color_ch) {
                // A bound that is not set is passed on as 0.0, so a channel with neither gives the
                // pair 0.0 and 0.0.
                vf->colorBounds = {Json(color_ch->getBoundMin().value_or(0.0)),
                                   Json(color_ch->getBoundMax().value_or(0.0))};
            }
        } else {
            const auto x_ch = mark->x_channel();
            const auto y_ch = mark->y_channel();
            const auto z_ch = mark->z_channel();
            // A mark without the channel counts as not discrete on that axis.
            vf->isXDiscrete = x_ch && x_ch->isDiscrete();
            vf->isYDiscrete = y_ch && y_ch->isDiscrete();
            vf->isZDiscrete = z_ch && z_ch->isDiscrete();
            const std::pair<const models::Channel*, std::string*> axes[] = {
                {x_ch.get(), &vf->xDataType}, {y_ch.get(), &vf->yDataType}, {z_ch.get(), &vf->zDataType}};
            for (const auto& [channel, data_type] : axes) {
                const std::string* name = field_name(channel);
                if (name != nullptr && !is_placeholder(*name)) {
                    *data_type = VizLoader::_get_data_type_str(channel->field()->dataType());
                }
            }
            const std::int64_t primary_data_id = data_source.id;
            TablePtr df_clean;
            try {
                // The last argument is the whole table, given only when the time filter made a
                // different one; null means that the rows passed are already all there are.
                df_clean = compute_vectors(in, *vf, *mark, df_filtered, primary_data_id, /*colouring_follows=*/true,
                                           df_filtered.get() != df.get() ? df : nullptr);
            } catch (const MarkNotDrawn& e) {
                // Drops this mark alone, and the loop goes on with the next. Other exceptions are
                // not caught and end the build.
                not_drawn(e.what());
                continue;
            }
            // Rows there were, but an empty cell or a value that is not
            // finite left each of them out: the figure would be empty, which
            // is no success. The warnings that said why go into the reason.
            if (df_clean && df_clean->num_rows() == 0) {
                // Becomes, for instance, "every one of its 12 rows is left out: 5 rows left out
                // (no x); 7 rows left out (no y)": a colon after the opening words, then
                // semicolons between warnings that do not themselves end in "left out".
                std::string reason = fmt::format("every one of its {} rows is left out", df_filtered->num_rows());
                const std::string own = scenebinder::mark_label(*mark) + ": ";
                for (const std::string& warning : vf->warnings) {
                    // rfind from position 0 tests for a prefix, so only warnings that open with
                    // this mark's label are taken, and the label is then cut off.
                    if (warning.rfind(own, 0) == 0 && warning.find(" left out") != std::string::npos)
                        reason += (reason.ends_with("left out") ? ": " : "; ") + warning.substr(own.size());
                }
                not_drawn(reason);
                continue;
            }
            // Works on the table that compute_vectors returned, so rows left out there are not
            // coloured. The colour type is filled in only when this returns true.
            if (compute_coloring(in, *vf, df_clean, *mark, primary_data_id)) {
                const auto color_ch = mark->color_channel();
                vf->colorDataType = color_ch && color_ch->field()
                                        ? VizLoader::_get_data_type_str(color_ch->field()->dataType())
                                        : std::string();
                vf->isDefinedColorField = true;
            }
            try {
                compute_extras(in, *vf, *mark, df_clean, primary_data_id);
            } catch (const MarkNotDrawn& e) {
                not_drawn(e.what());
                continue;
            }
        }
        // Reached only by marks that will be drawn, so a skipped mark leaves the scalings as the
        // frame before it settled them.
        compute_scales(*vf, *mark, scalings);
        VizLoader::computeMarkName(*vf, *mark);
        compute_legend(ctx.doc.get(), *vf, *mark);
        // The frame is given away here, so this has to stay the last use of it. Frames keep the
        // order of the marks, but a skipped mark leaves no gap, so positions in the two lists can
        // differ.
        frames->push_back(std::move(vf));
    }
    // May be empty without any exception; the reasons recorded in the store then have to explain
    // it.
    return frames;
}

}  // namespace vexo::builder
