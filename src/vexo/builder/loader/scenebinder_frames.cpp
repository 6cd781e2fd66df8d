// Timelines and frames: the parse of a specification, temporal file
// collections, timestep discovery, the per-timestep frame builder, the
// timestep switch and the prefetch of neighbouring timesteps.
#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

using scenebinder_impl::field_name;
using scenebinder_impl::is_placeholder;
using scenebinder_impl::log;

// ------------------------------------------------ temporal file collections

std::shared_ptr<TimestepIndex> VizLoader::_detect_file_collection(const models::Mark& first_mark) const {
    // Runs on a fresh snapshot of the loader's state; the work itself reads only the Context it is
    // given.
    return detect_collection(context(), first_mark);
}

// Returns null whenever the mark's input is not a collection: no engine, no data source, no
// matching input, no "temporalFiles" option, or fewer than two entries in it. The parse takes null
// as the signal to discover timesteps from a column instead, so null is an ordinary result here,
// while a collection without a location throws.
std::shared_ptr<TimestepIndex> VizLoader::detect_collection(const Context& ctx,
                                                            const models::Mark& first_mark) const {
    if (!ctx.engine) return nullptr;
    const auto resolution = resolve(ctx, first_mark);
    if (!resolution.data_source) return nullptr;
    const auto input = find_input(ctx, *resolution.data_source);
    if (!input) return nullptr;
    const auto files = input->options.find("temporalFiles");
    if (files == input->options.end() || files->second.empty()) return nullptr;
    const std::vector<std::string> filenames = scenebinder::split_entries(files->second);
    if (filenames.size() < 2) return nullptr;
    if (!input->location) {
        throw AttributeError(fmt::format("the engine input {} declares temporal files but has no location",
                                         text_of(input->id)));
    }
    const std::string base_dir = scenebinder::parent_text(*input->location);
    std::vector<std::string> ordered_paths;
    std::vector<std::string> labels;
    for (const std::string& entry : filenames) {
        // Entries are joined to the parent of the input's location, which is why a missing
        // location was refused above. Paths and labels are pushed together, so entry i of one
        // belongs to entry i of the other.
        ordered_paths.push_back(scenebinder::join_lexically(base_dir, entry));
        labels.push_back(scenebinder::path_stem(entry));
    }
    const auto mode = input->options.find("collectionTimeMode");
    const std::string time_mode = mode == input->options.end() ? "index" : mode->second;
    const auto delta = input->options.find("collectionTimeDelta");
    // Time-based values need both the mode and a non-empty delta. With "time_based" but no delta,
    // the code falls through to plain positions below.
    if (time_mode == "time_based" && delta != input->options.end() && !delta->second.empty()) {
        TemporalCollectionInfo info;
        info.ordered_paths = std::move(ordered_paths);
        info.labels = std::move(labels);
        info.time_mode = "time_based";
        info.time_delta = parse_duration(delta->second);
        return std::make_shared<TimestepIndex>(TimestepIndex::from_collection(info));
    }
    TimestepIndexInit init;
    init.source_type = "file";
    init.labels = std::move(labels);
    // The timestep value is the file's position: three files give the values 0, 1 and 2, and
    // file_map leads from each value to its path.
    for (std::size_t i = 0; i < ordered_paths.size(); ++i) {
        const Json position = static_cast<std::int64_t>(i);
        init.values.push_back(position);
        init.file_map.insert_or_assign(position, ordered_paths[i]);
    }
    return std::make_shared<TimestepIndex>(std::move(init));
}

// ------------------------------------------------------- timestep discovery

namespace {

// Values of a column in their natural order: numbers by value, texts by
// code point, booleans false first. TypeError for texts mixed with numbers.
void sort_naturally(std::vector<Json>& values) {
    // The kinds are checked in a full pass before any sorting, so the comparators below can read
    // values as text or as numbers without testing them. A null is refused here, which is why
    // discover drops nulls first.
    bool any_text = false;
    bool any_other = false;
    for (const Json& v : values) {
        if (v.is_string()) {
            any_text = true;
        } else if (v.is_number() || v.is_boolean()) {
            any_other = true;
        } else {
            throw TypeError(fmt::format("'<' not supported for the value {}", v.dump()));
        }
    }
    if (any_text && any_other) throw TypeError("'<' not supported between texts and numbers");
    if (any_text) {
        // std::string compares its bytes as unsigned values, which for UTF-8 text is the same as
        // code point order.
        std::stable_sort(values.begin(), values.end(), [](const Json& a, const Json& b) {
            return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
        });
        return;
    }
    const auto number = [](const Json& v) {
        return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
    };
    std::stable_sort(values.begin(), values.end(), [&](const Json& a, const Json& b) {
        // Two integers are compared as integers because a double cannot tell large neighbours
        // apart: 9007199254740992 and 9007199254740993 become the same double, and would then
        // count as equal. A mixed pair, such as 2 and 2.5, goes through number().
        if (a.is_number_integer() && b.is_number_integer())
            return a.get<std::int64_t>() < b.get<std::int64_t>();
        return number(a) < number(b);
    });
}

}  // namespace

std::vector<Json> VizLoader::_discover_timestep_values(const std::shared_ptr<models::Channel>& time_ch) {
    return discover(context(), time_ch).values;
}

// Finds the values the timeline steps through, from one of three sources: the file index of the
// snapshot, the time field's declared bounds, or the distinct values of the time column. It
// resolves the data source of the document's first mark only, so that mark's data decides the
// timeline for all marks.
VizLoader::Discovery VizLoader::discover(const Context& ctx,
                                         const std::shared_ptr<models::Channel>& time_ch) {
    // The fallback is one timestep with the value 0, not an empty list. Each path that returns
    // gives at least one value, and the parse relies on this when it takes the front of the index.
    const Discovery none{{Json(0)}, false};
    const std::string* name = field_name(time_ch.get());
    if (name == nullptr || is_placeholder(*name)) return none;
    if (*name == "__partition__" && ctx.index && ctx.index->source_type() == "file") {
        return Discovery{ctx.index->values(), false};
    }
    if (!ctx.vs || ctx.vs->marks.empty()) throw ValueError("No marks defined in ChartDoc");
    const auto resolution = resolve(ctx, *ctx.vs->marks.front());
    // There is no table to read the times from, so they are counted from the field's bounds, both
    // ends included: a minimum of 3 and a maximum of 5 give 3, 4 and 5. A missing bound or a
    // reversed range gives the single timestep 0.
    if (resolution.is_direct_format || !resolution.data_source) {
        const auto& field = *time_ch->field();
        if (!field.getMin() || !field.getMax()) return none;
        const std::int64_t lower = trunc_to_int(field.getMin()->as_double());
        const std::int64_t upper = trunc_to_int(field.getMax()->as_double());
        if (upper < lower) return none;
        // Guards against a range no host could step through.
        if (upper - lower >= static_cast<std::int64_t>(detail::SAMPLE_COUNT)) {
            throw ValueError(fmt::format("the time range {} to {} has too many timesteps", lower, upper));
        }
        Discovery out;
        for (std::int64_t v = lower; v <= upper; ++v) out.values.emplace_back(v);
        return out;
    }
    const TablePtr df = get_dataset(ctx, *resolution.data_source, std::nullopt);
    if (!df || !df->has_column(*name)) return none;
    const Column& column = df->column(*name);
    Discovery out;
    // The values stay as the column gives them, and the flag only tells the parse to label integer
    // values as dates.
    out.datetime = column.type() == ColumnType::Datetime;
    for (Json& v : column.distinct()) {
        // Rows without a time produce no timestep of their own. A column holding nothing but nulls
        // leaves the list empty and ends in the fallback below.
        if (!v.is_null()) out.values.push_back(std::move(v));
    }
    if (out.values.empty()) return none;
    sort_naturally(out.values);
    return out;
}

// ----------------------------------------------------------------- parse

std::vector<FrameListPtr> VizLoader::parseChartDocToFrames(const std::optional<std::string>& spec_file) {
    log().info("Parsing ChartDoc to frames (VizLoader)...");
    {
        // A new generation: what builds of earlier parses would still store
        // is dropped from here on.
        std::unique_lock<std::mutex> doc_lock;
        // The document's lock is taken before missing_mutex_, and code that needs both must keep
        // this order or risk a deadlock. The generation changes and the list is emptied under the
        // same mutex, so a thread holding it does not see the new generation with the old list.
        // Without a document, doc_lock simply stays empty.
        if (vs) doc_lock = std::unique_lock(document_lock(vs.get()));
        std::lock_guard missing_lock(missing_mutex_);
        generation_.fetch_add(1);
        missing_sources_.clear();
    }
    user_warnings.clear();
    user_errors.clear();
    {
        std::lock_guard lock(_cache_lock);
        _dataset_cache.clear();
    }
    frame_cache.clear();
    // Frames from background builds reach the cache only through entries of this map. Emptying it
    // after the cancel means that even a task which still finishes cannot put frames of the old
    // document into the cleared cache.
    for (auto& [value, task] : _prefetch_futures) task->cancel();
    _prefetch_futures.clear();

    // Must come before context() below, so that the snapshot holds the engine started here. An
    // engine already present is kept, whatever the specification file.
    if (spec_file && !spec_file->empty() && !loomwright) _ensure_loomwright(*spec_file);

    if (!vs || vs->marks.empty()) {
        log().error("No marks defined in ChartDoc. Aborting");
        return {};
    }

    const Context ctx = context();
    const auto& first_mark = vs->marks.front();
    const auto time_ch = first_mark->time_channel();
    const auto collection = detect_collection(ctx, *first_mark);
    const std::string* time_name = field_name(time_ch.get());
    const bool has_time_channel = time_name != nullptr && !is_placeholder(*time_name);

    // Any bound time field selects the whole collection here, not only __partition__.
    if (collection && has_time_channel) {
        timestep_index = collection;
        log().info("TimestepIndex built from file collection: {} timesteps", timestep_index->count());
    } else if (collection) {
        // No time channel: only the last file of the collection is shown.
        const std::size_t last_idx = collection->count() - 1;
        const Json last_val = collection->values()[last_idx];
        const std::string last_label = collection->labels()[last_idx];
        TimestepIndexInit init;
        init.values = {last_val};
        init.labels = {last_label};
        init.source_type = collection->source_type();
        if (collection->source_type() == "file") {
            const auto last_file = collection->file_for(last_idx);
            // The map is keyed by the original value, not by 0, since last_val stays the value of
            // the one remaining timestep.
            if (last_file && !last_file->empty()) init.file_map.insert_or_assign(last_val, *last_file);
        }
        // The engine selects the file by its position in the collection,
        // which the one-step index must keep: the frames then come from the
        // file the warning names.
        init.collection_positions = {collection->collection_position(last_idx)};
        timestep_index = std::make_shared<TimestepIndex>(std::move(init));
        std::string warning =
            "The input is a temporal file collection with " + std::to_string(collection->count()) +
            " files, but no mark has its time channel bound to the __partition__ field. Only "
            "the last file (" +
            last_label +
            ") was loaded. The user should be told that their data was detected as a sequence "
            "but the visualization is showing a single frame. To fix this, set the time "
            "channel to __partition__.";
        user_warnings.push_back(warning);
        log().warning(warning);
    } else {
        const Discovery discovery = discover(ctx, time_ch);
        TimestepIndexInit init;
        init.values = discovery.values;
        for (const Json& v : discovery.values) {
            // Datetime columns carry integers, which would be unreadable as labels, so they are
            // turned into date text. Other values are labelled with their plain text form.
            init.labels.push_back(discovery.datetime && v.is_number_integer()
                                      ? datetime_text(v.get<std::int64_t>())
                                      : text_of(v));
        }
        init.source_type = "column";
        if (has_time_channel) init.time_column = *time_name;
        timestep_index = std::make_shared<TimestepIndex>(std::move(init));
        log().info("TimestepIndex built: {} timesteps, source_type={}", timestep_index->count(),
                   timestep_index->source_type());
    }

    const std::int64_t seed = scenebinder::document_seed(vs->getName());
    _seed = seed;
    // Only the first timestep is built during the parse, and the returned vector has that single
    // entry. The others are built by materialize_timestep when asked for, or ahead of time by
    // _schedule_prefetch. The seed is stored first so that those later builds use the same one as
    // this frame.
    const Json first_value = timestep_index->values().front();
    FrameListPtr first_frames = _build_frames_for_timestep(first_value, seed);
    _cache_put(first_value, first_frames);
    return {first_frames};
}

// ---------------------------------------------------------- frame builder

FrameListPtr VizLoader::_build_frames_for_timestep(const Json& time_step, std::int64_t seed) {
    return build_frames(context(), time_step, seed);
}

// Builds one frame per mark, in document order, and returns a list that is not null but may be
// shorter than the mark list, or empty. A mark is left out when it has no data source, its table
// was not served, its time column is missing, or no row matches the timestep. A frame's place in
// the list is therefore not the mark's place in the document; use vf->mark to tell them apart. It
// works from the Context because the prefetch worker runs it too.
FrameListPtr VizLoader::build_frames(const Context& ctx, const Json& time_step, std::int64_t seed) {
    auto frames = std::make_shared<FrameList>();
    if (!ctx.vs) return frames;
    const models::ChartDoc& doc = *ctx.vs;
    for (const auto& mark : doc.marks) {
        auto vf = std::make_shared<VizFrame>();
        vf->timestep = time_step;
        vf->seed = seed;
        vf->coordinateSystem = std::string(to_text(doc.coordinates));
        const auto time_ch = mark->time_channel();
        vf->vizName = neutralize_text(doc.getName() + "_" + text_of(time_step));
        vf->mark = mark;

        const DataSourceResolution resolution = resolve(ctx, *mark);
        if (!resolution.data_source) continue;
        const models::Data& data_source = *resolution.data_source;
        const TimestepIndex* index = ctx.index.get();
        const bool file_index = index != nullptr && index->source_type() == "file";

        TablePtr df;
        if (resolution.is_direct_format) {
            std::string file_path = resolution.file_path.value_or("");
            if (file_index) {
                // The path from the index replaces the resolved one only if it is not empty, so a
                // timestep without a file keeps the mark's own path.
                const auto file = index->file_for(index->index_of(time_step));
                if (file && !file->empty()) file_path = *file;
            }
            vf->frameFilePath = file_path;
            log().info("Direct loading detected for mark {} at {}", mark->class_name(), file_path);
            // The file is read elsewhere through frameFilePath. This one-row table stands in for
            // the data so that the null and empty-table checks below do not drop the mark.
            df = TableBuilder().add("dummy", Column::int64({0})).build();
        } else if (file_index) {
            const std::size_t pos = index->index_of(time_step);
            // The engine wants the place in the whole collection, which can differ from the place
            // in the index. When the parse keeps only the last of five files, that step sits at
            // position 0 of the index but carries the collection position taken for entry 4.
            df = get_dataset(ctx, data_source, Json(index->collection_position(pos)));
        } else {
            df = get_dataset(ctx, data_source, std::nullopt);
        }
        if (!df) {
            // An unnamed data source is reported by its id, so the missing source can still be
            // identified.
            const std::string label =
                data_source.name.empty() ? format_int(data_source.id) : data_source.name;
            log().error("Data source {} not found in loomwright", label);
            add_missing_source(ctx, label);
            continue;
        }

        const std::string* time_name = field_name(time_ch.get());
        const std::string time_col = time_name != nullptr ? *time_name : "EMPTY";
        TablePtr df_filtered;
        // Without a real time field the whole table belongs to the timestep. The same holds for
        // __partition__ when the table has no such column, as the file was then already chosen by
        // position; if the column is there, the rows are filtered by it as for any other time
        // column.
        if (is_placeholder(time_col) || (time_col == "__partition__" && !df->has_column("__partition__"))) {
            df_filtered = df;
        } else if (!df->has_column(time_col)) {
            continue;
        } else {
            df_filtered = df->filter_equal(time_col, time_step);
        }
        if (df_filtered->num_rows() == 0) continue;

        if (resolution.is_direct_format) {
            const auto color_ch = mark->color_channel();
            const auto* color = dynamic_cast<const models::ColorChannel*>(color_ch.get());
            vf->cp = color != nullptr ? color->getPalette() : nullptr;
            // Direct-format frames skip the coloring step, so their palette is set here and is
            // never left null: a mark without a color channel, or with one that has no palette,
            // gets a default one. Unset bounds become 0.0.
            if (!vf->cp) vf->cp = std::make_shared<models::ColorPalette>(models::ColorPalette::Init{.id = 1});
            if (color_ch) {
                vf->colorBounds = {Json(color_ch->getBoundMin().value_or(0.0)),
                                   Json(color_ch->getBoundMax().value_or(0.0))};
            }
        } else {
            const auto x_ch = mark->x_channel();
            const auto y_ch = mark->y_channel();
            const auto z_ch = mark->z_channel();
            vf->isXDiscrete = x_ch && x_ch->isDiscrete();
            vf->isYDiscrete = y_ch && y_ch->isDiscrete();
            vf->isZDiscrete = z_ch && z_ch->isDiscrete();
            const std::pair<const models::Channel*, std::string*> axes[] = {
                {x_ch.get(), &vf->xDataType}, {y_ch.get(), &vf->yDataType}, {z_ch.get(), &vf->zDataType}};
            for (const auto& [channel, data_type] : axes) {
                const std::string* name = field_name(channel);
                if (name != nullptr && !is_placeholder(*name)) {
                    *data_type = _get_data_type_str(channel->field()->dataType());
                }
            }
            const std::int64_t primary_data_id = data_source.id;
            // vectors returns the table that the later steps must use. Coloring and the additional
            // vectors are given df_clean and not df_filtered, so that their values are read from
            // the same rows as the positions.
            const TablePtr df_clean =
                vectors(ctx, *vf, *mark, df_filtered, primary_data_id, /*colouring_follows=*/true);
            // The color type and the flag are set only when coloring reports success; otherwise
            // the frame keeps its defaults for both.
            if (coloring(ctx, *vf, df_clean, *mark, primary_data_id)) {
                const auto color_ch = mark->color_channel();
                vf->colorDataType = color_ch && color_ch->field()
                                        ? _get_data_type_str(color_ch->field()->dataType())
                                        : std::string();
                vf->isDefinedColorField = true;
            }
            additional(ctx, *vf, *mark, df_clean);
        }
        scales(ctx, *vf, *mark);
        computeMarkName(*vf, *mark);
        legend(ctx, *vf, *mark);
        frames->push_back(std::move(vf));
    }
    return frames;
}

// ------------------------------------------------------ timestep switch

FrameListPtr VizLoader::materialize_timestep(const Json& timestep_value) {
    const auto pending = _prefetch_futures.find(timestep_value);
    if (pending != _prefetch_futures.end()) {
        const std::shared_ptr<PrefetchTask> task = pending->second;
        // The task is copied out before the erase because the iterator is not valid afterwards.
        // Removing the entry at once means a build is taken at most one time, whether it
        // succeeded, failed or is still running.
        _prefetch_futures.erase(timestep_value);
        if (task->done()) {
            try {
                FrameListPtr frames = task->result();
                if (frames) {
                    _cache_put(timestep_value, frames);
                    _schedule_prefetch(timestep_value);
                    return frames;
                }
            } catch (...) {
                // A failed background build is built again below.
            }
        }
        // An unfinished build runs on; its result is never used.
    }
    if (frame_cache.contains(timestep_value)) {
        // The cache is ordered by last use, so a hit has to be moved to the recent end or it would
        // age like an entry nobody asked for.
        frame_cache.move_to_end(timestep_value);
        log().debug("Cache hit for timestep {}", text_of(timestep_value));
        _schedule_prefetch(timestep_value);
        return frame_cache.at(timestep_value);
    }
    // A loader that has not parsed yet has no document seed, so the current time in seconds is
    // used.
    const std::int64_t seed = _seed ? *_seed
                                    : std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
    FrameListPtr frames = _build_frames_for_timestep(timestep_value, seed);
    _cache_put(timestep_value, frames);
    _schedule_prefetch(timestep_value);
    return frames;
}

// Collects the background builds that have finished, then submits builds of the timesteps next to
// the current one. Collecting comes first so that the cache test in the second loop already sees
// those frames and does not build them again.
void VizLoader::_schedule_prefetch(const Json& current_value) {
    const std::shared_ptr<const TimestepIndex> index = timestep_index;
    if (!index || index->count() <= 1) return;
    const auto idx = static_cast<std::int64_t>(index->index_of(current_value));
    // Created on first need and after the count check, so a document with one timestep does not
    // get a pool.
    if (!_prefetch_executor) _prefetch_executor = std::make_unique<PrefetchPool>("ts-prefetch");

    std::vector<Json> finished;
    for (const auto& [value, task] : _prefetch_futures) {
        // Values are gathered in a list first because erasing from the map while looping over it
        // would invalidate the loop.
        if (task->done()) finished.push_back(value);
    }
    for (const Json& value : finished) {
        const std::shared_ptr<PrefetchTask> task = _prefetch_futures.at(value);
        _prefetch_futures.erase(value);
        try {
            FrameListPtr frames = task->result();
            // Frames already in the cache for this value are kept, and the background copy is
            // dropped.
            if (frames && !frame_cache.contains(value)) _cache_put(value, std::move(frames));
        } catch (...) {
            // The build is lost; the timestep is built again when asked for.
        }
    }

    const std::int64_t seed = _seed.value_or(0);
    const auto count = static_cast<std::int64_t>(index->count());
    // The next timestep is submitted before the previous one. At index 4 of 10 this asks for 5 and
    // then 3; at index 0 only 1 is in range, and at index 9 only 8.
    for (const int offset : {+1, -1}) {
        const std::int64_t n = idx + offset;
        if (n < 0 || n >= count) continue;
        const Json value = index->values()[static_cast<std::size_t>(n)];
        if (frame_cache.contains(value) || _prefetch_futures.contains(value)) continue;
        log().debug("Pre-fetching timestep {} (offset {:+d})", text_of(value), offset);
        const Context ctx = context();
        // The context, value and seed are captured by copy, so the host can move on to another
        // document or index while the task waits. The loader itself is captured as a plain pointer
        // and must outlive the task.
        auto task =
            _prefetch_executor->submit([this, ctx, value, seed] { return build_frames(ctx, value, seed); });
        _prefetch_futures.insert_or_assign(value, std::move(task));
    }
}

}  // namespace vexo::builder
