// Timelines: temporal file collections, timestep discovery and the index
// a parse builds.
#include "vexo/builder/loader/timeline.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/datasetstore.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/paths.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

using scenebinder_impl::field_name;
using scenebinder_impl::is_placeholder;
using scenebinder_impl::log;

// ------------------------------------------------ temporal file collections

std::shared_ptr<TimestepIndex> detect_file_collection(const StepInput& in, const models::Mark& first_mark) {
    // This check and the ones below up to the file count answer null, which rebuild() takes as "no
    // collection" before it turns to the values of the time channel.
    if (in.engine == nullptr) return nullptr;
    const auto resolution = resolve_data_source(in, first_mark);
    if (!resolution.data_source) return nullptr;
    const auto input = find_engine_input(in.engine, *resolution.data_source);
    if (!input) return nullptr;
    const auto files = input->options.find("temporalFiles");
    if (files == input->options.end() || files->second.empty()) return nullptr;
    const std::vector<std::string> filenames = split_entries(files->second);
    if (filenames.size() < 2) return nullptr;
    // The input has declared a collection by now, so a missing location is an error and not a
    // null: the entries would have no directory to be joined to.
    if (!input->location) {
        throw AttributeError(fmt::format("the engine input {} declares temporal files but has no location",
                                         text_of(input->id)));
    }
    const std::string base_dir = parent_text(*input->location);
    std::vector<std::string> ordered_paths;
    std::vector<std::string> labels;
    // Paths and labels grow in step, in the order of the entries, because the TimestepIndex
    // constructor rejects lists of unequal length. The labels are neutralised here since rebuild()
    // puts one of them into its warning text.
    for (const std::string& entry : filenames) {
        ordered_paths.push_back(join_lexically(base_dir, entry));
        labels.push_back(neutralize_text(path_stem(entry)));
    }
    const auto mode = input->options.find("collectionTimeMode");
    const std::string time_mode = mode == input->options.end() ? "index" : mode->second;
    const auto delta = input->options.find("collectionTimeDelta");
    // "time_based" without a delta falls through to plain positions. A delta that is given but
    // malformed throws from parse_duration(), and a zero one from from_collection(). With three
    // files and a delta of "10s" the values are 0.0, 10.0 and 20.0 seconds.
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
    // A file's position is both its timestep value and its key in the file map, so three files
    // give the values 0, 1 and 2. No collection positions are stored: collection_position() then
    // returns the position it was asked for, which is the same number.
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
    // The types are checked in a pass of their own, so a TypeError leaves the vector as it was and
    // the comparators below can read their values unchecked. A null throws too, hence callers have
    // to drop nulls first.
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
    if (any_text && any_other) throw TypeError("the time field holds both texts and numbers, which have no common order");
    if (any_text) {
        // Strings compare byte by byte, which for UTF-8 equals code point order. Digits get no
        // special treatment: "10" sorts before "9".
        std::stable_sort(values.begin(), values.end(), [](const Json& a, const Json& b) {
            return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
        });
        return;
    }
    // Booleans rank as 0 and 1 among numbers, so true, 0.5 and false sort to false, 0.5, true.
    const auto number = [](const Json& v) {
        return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
    };
    std::stable_sort(values.begin(), values.end(), [&](const Json& a, const Json& b) {
        // Two integers are compared without going through double, which is exact for whole numbers
        // only up to 2^53: 9007199254740992 and 9007199254740993 would otherwise count as equal.
        if (a.is_number_integer() && b.is_number_integer())
            return a.get<std::int64_t>() < b.get<std::int64_t>();
        return number(a) < number(b);
    });
}

// A bound of a time field as a whole number: an integer as it is, any
// other number truncated toward zero.
std::int64_t whole_bound(const models::Number& bound) {
    // Truncation raises a negative bound and lowers a positive one: -2.7 becomes -2, and 2.7
    // becomes 2.
    return bound.is_integer() ? bound.as_integer() : trunc_to_int(bound.as_double());
}

}  // namespace

// Every path that returns yields at least one value, because the TimestepIndex constructor refuses
// an empty list. Where nothing usable is found, that value is the single step 0 of `none`.
TimestepDiscovery discover_timestep_values(const StepInput& in, const std::shared_ptr<models::Channel>& time_ch) {
    const TimestepDiscovery none{{Json(0)}, false};
    const std::string* name = field_name(time_ch.get());
    if (name == nullptr || is_placeholder(*name)) return none;
    // The values come from the file index the input carries, without reading a data set. With no
    // index, or one whose source type is not "file", the name is handled like any other field.
    if (*name == "__partition__" && in.index != nullptr && in.index->source_type() == "file") {
        return TimestepDiscovery{in.index->values(), false};
    }
    if (in.doc == nullptr || in.doc->marks.empty()) throw ValueError("No marks defined in ChartDoc");
    // The rows of the mark whose time channel this is (of the first mark
    // for a channel no mark holds).
    const models::Mark* owner = in.doc->marks.front().get();
    for (const auto& mark : in.doc->marks) {
        // The match is by pointer, not by field: another channel object bound to the same field
        // does not count as this one.
        if (mark && mark->time_channel() == time_ch) {
            owner = mark.get();
            break;
        }
    }
    const auto resolution = resolve_data_source(in, *owner);
    // No table is read in this case, so the steps can only come from the bounds of the field. If
    // either bound is missing, the single step remains.
    if (resolution.is_direct_format || !resolution.data_source) {
        const auto& field = *time_ch->field();
        if (!field.getMin() || !field.getMax()) return none;
        const std::int64_t lower = whole_bound(*field.getMin());
        const std::int64_t upper = whole_bound(*field.getMax());
        // Reversed bounds give the single step. The unsigned subtraction below relies on this
        // check, since it would wrap to a huge span otherwise.
        if (upper < lower) return none;
        // Guards against a range no host could step through. The span is
        // taken in unsigned arithmetic: it may exceed int64 (-9e18 to 9e18).
        const std::uint64_t span = static_cast<std::uint64_t>(upper) - static_cast<std::uint64_t>(lower);
        // The span is one less than the number of steps: bounds 0 and 999999 pass with a million
        // steps, while 0 and 1000000 throw.
        if (span >= detail::SAMPLE_COUNT) {
            throw ValueError(fmt::format("the time range {} to {} has too many timesteps", lower, upper));
        }
        TimestepDiscovery out;
        out.values.reserve(static_cast<std::size_t>(span) + 1);
        // Bounds 3 and 5 have a span of 2 and give 3, 4 and 5. The unsigned sum wraps back
        // correctly for a negative lower bound: -1 plus step 1 is 0.
        for (std::uint64_t step = 0; step <= span; ++step) {
            out.values.emplace_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(lower) + step));
        }
        return out;
    }
    const TablePtr df = in.get_dataset(*resolution.data_source);
    if (!df || !df->has_column(*name)) return none;
    const Column& column = df->column(*name);
    TimestepDiscovery out;
    // The flag is needed next to the values because a datetime is an integer like any other once
    // it is a Json; rebuild() chooses the label text by it.
    out.datetime = column.type() == ColumnType::Datetime;
    // A null is no timestep, and sort_naturally() would throw on it. A column of nothing but nulls
    // ends as the single step 0.
    for (Json& v : column.distinct()) {
        if (!v.is_null()) out.values.push_back(std::move(v));
    }
    if (out.values.empty()) return none;
    sort_naturally(out.values);
    return out;
}

// ------------------------------------------------------------ the index

const models::Mark& timeline_mark(const models::ChartDoc& doc) {
    // Null entries are passed over in this search, but the fallback looks at the first entry alone
    // and throws if that one is null.
    for (const auto& mark : doc.marks) {
        if (!mark) continue;
        const std::string* name = field_name(mark->time_channel().get());
        if (name != nullptr && !is_placeholder(*name)) return *mark;
    }
    if (doc.marks.empty() || !doc.marks.front()) throw ValueError("No marks defined in ChartDoc");
    return *doc.marks.front();
}

namespace {

// The timesteps of the time channels of the marks after `first` (those on
// another field or data set than its own): each value once, after the
// first mark's, all in their natural order. Values that cannot share an
// order with the first's leave the first's alone.
void add_other_time_channels(const StepInput& in, const models::Mark& first, TimestepDiscovery& discovery) {
    if (in.doc == nullptr) return;
    const auto own = first.time_channel();
    // The merge works on a copy, so the first mark's values stay intact until the merged list has
    // been sorted.
    std::vector<Json> values = discovery.values;
    bool added = false;
    for (const auto& mark : in.doc->marks) {
        if (!mark || mark.get() == &first) continue;
        const auto channel = mark->time_channel();
        const std::string* name = field_name(channel.get());
        if (name == nullptr || is_placeholder(*name) || channel == own) continue;
        if (own && channel->field() == own->field()) continue;  // the same field of the same data set
        const TimestepDiscovery more = discover_timestep_values(in, channel);
        for (const Json& v : more.values) {
            // Json compares numbers by value, so a 2.0 from another mark is a duplicate of 2 and
            // the form found first stays.
            if (std::find(values.begin(), values.end(), v) == values.end()) {
                values.push_back(v);
                added = true;
            }
        }
        discovery.datetime = discovery.datetime || more.datetime;
    }
    if (!added) return;
    // If the first mark has 1 and 2 and another mark adds "a", the sort throws and the timeline
    // keeps 1 and 2.
    try {
        sort_naturally(values);
    } catch (const TypeError&) {
        return;
    }
    discovery.values = std::move(values);
}

}  // namespace

// A collection takes precedence over column values. Each path assigns index_ only once its new
// index is complete, so an exception leaves the previous index in place, and holders of the old
// pointer go on reading the old one.
std::optional<std::string> Timeline::rebuild(const StepInput& in, const models::Mark& first_mark) {
    const auto time_ch = first_mark.time_channel();
    const auto collection = detect_file_collection(in, first_mark);
    const std::string* time_name = field_name(time_ch.get());
    const bool has_time_channel = time_name != nullptr && !is_placeholder(*time_name);

    if (collection && has_time_channel) {
        index_ = collection;
        log().info("TimestepIndex built from file collection: {} timesteps", index_->count());
        return std::nullopt;
    }
    if (collection) {
        // No time channel: only the last file of the collection is shown.
        const std::size_t last_idx = collection->count() - 1;
        // The value is carried over as it is, not renumbered: of three files the last keeps the
        // value 2, which is also its key in the new file map.
        const Json last_val = collection->values()[last_idx];
        const std::string last_label = collection->labels()[last_idx];
        TimestepIndexInit init;
        init.values = {last_val};
        init.labels = {last_label};
        init.source_type = collection->source_type();
        if (collection->source_type() == "file") {
            const auto last_file = collection->file_for(last_idx);
            if (last_file && !last_file->empty()) init.file_map.insert_or_assign(last_val, *last_file);
        }
        // The engine selects the file by its position in the collection,
        // which the one-step index must keep: the frames then come from the
        // file the warning names.
        init.collection_positions = {collection->collection_position(last_idx)};
        // For three files this index has one step, and collection_position(0) answers 2.
        index_ = std::make_shared<TimestepIndex>(std::move(init));
        std::string warning =
            "The input is a temporal file collection with " + std::to_string(collection->count()) +
            " files, but no mark has its time channel bound to the __partition__ field. Only "
            "the last file (" +
            last_label +
            ") was loaded. The user should be told that their data was detected as a sequence "
            "but the visualization is showing a single frame. To fix this, set the time "
            "channel to __partition__.";
        log().warning(warning);
        return warning;
    }
    TimestepDiscovery discovery = discover_timestep_values(in, time_ch);
    if (has_time_channel) add_other_time_channels(in, first_mark, discovery);
    TimestepIndexInit init;
    init.values = discovery.values;
    // One label per value, in the same order, as the constructor demands. Only integers can be
    // turned into datetime text; other values keep their own text even in a datetime column.
    for (const Json& v : discovery.values) {
        init.labels.push_back(discovery.datetime && v.is_number_integer() ? datetime_text(v.get<std::int64_t>())
                                                                          : neutralize_text(text_of(v)));
    }
    init.source_type = "column";
    if (has_time_channel) init.time_column = *time_name;
    index_ = std::make_shared<TimestepIndex>(std::move(init));
    log().info("TimestepIndex built: {} timesteps, source_type={}", index_->count(), index_->source_type());
    return std::nullopt;
}

}  // namespace vexo::builder
