#include "vexo/builder/driver/workspace_check.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "vexo/builder/driver/check_steps.hpp"
#include "vexo/builder/driver/workspace.hpp"
#include "vexo/builder/loader/markrefs.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/xml/reader.hpp"

namespace vexo::builder {

namespace {

// Removes from `list` the channels that read no field for a reference that
// leads nowhere, and says so of each one that no mark names (a mark that
// names one says so itself).
template <class List>
void drop_unresolved_channels(const models::ChartDoc& doc, List& list, const std::vector<std::int64_t>& named,
                              std::ostream& out, bool& unresolved) {
    std::erase_if(list, [&](const auto& channel) {
        if (!channel) return false;
        const auto reason = unresolved_data(doc, *channel);
        if (!reason) return false;
        if (std::find(named.begin(), named.end(), channel->id) == named.end()) {
            out << "channel " << channel->id << " " << *reason << "\n";
            unresolved = true;
        }
        return true;
    });
}

// Unsets in `list` (copying the channel) each palette reference that names
// a palette `palettes` does not define, and says so: the build draws such
// a channel with the default palette, and the rules check it as unset.
template <class List, class Palettes, class Id>
void unset_unknown_palettes(List& list, const Palettes& palettes, Id id_of, std::string_view kind,
                            std::ostream& out, bool& unresolved) {
    for (auto& channel : list) {
        if (!channel) continue;
        const auto id = (channel.get()->*id_of).get();
        if (!id || *id <= 0) continue;
        if (std::any_of(palettes.begin(), palettes.end(), [&](const auto& p) { return p && p->id == *id; })) continue;
        std::string known;
        for (const auto& palette : palettes) {
            if (!palette) continue;
            known += (known.empty() ? "" : ", ") + std::to_string(palette->id);
            if constexpr (requires { palette->name; }) known += " '" + std::string(to_text(palette->name)) + "'";
        }
        out << kind << " channel " << channel->id << " names " << kind << " palette " << *id
            << ", which the specification does not define (its " << kind
            << " palettes: " << (known.empty() ? "none" : known) << ")\n";
        unresolved = true;
        auto copy = std::make_shared<typename List::value_type::element_type>(*channel);
        (copy.get()->*id_of) = models::UndefinableInteger();
        channel = std::move(copy);
    }
}

}  // namespace

int run_check(const std::filesystem::path& workspace, std::ostream& out, std::ostream& err) {
    constexpr std::string_view kPrefix = "vexo-render --check";
    const std::filesystem::path spec = specification_file(workspace);
    try {
        const models::ChartDoc doc = xml::load_chartdoc_file(spec);
        // What a mark names that the specification does not define keeps
        // it from being drawn, whatever the data: said first, one line each.
        // The rules are then checked without it (and without the channels
        // whose data set or field is not defined): what a reference that
        // leads nowhere breaks is that reference, said once, not the rules
        // its absence trips.
        models::ChartDoc checked = doc;
        bool unresolved = false;
        std::vector<std::int64_t> named;  // the channels the marks' slots name
        for (const auto& mark : doc.marks) {
            if (!mark) continue;
            for (const auto& [slot, info] : mark->channel_slots()) {
                const Json value = mark->get(slot);
                if (value.is_number_integer()) named.push_back(value.get<std::int64_t>());
            }
            if (const auto reason = unresolved_reference(doc, *mark)) {
                out << scenebinder::mark_label(*mark) << " is not drawn: " << *reason << "\n";
                unresolved = true;
                std::erase(checked.marks, mark);
            }
        }
        auto& channels = checked.channels;
        drop_unresolved_channels(doc, channels.undefined_channels, named, out, unresolved);
        drop_unresolved_channels(doc, channels.numeric_channels, named, out, unresolved);
        drop_unresolved_channels(doc, channels.color_channels, named, out, unresolved);
        drop_unresolved_channels(doc, channels.shape_channels, named, out, unresolved);
        unset_unknown_palettes(channels.color_channels, doc.color_palettes, &models::ColorChannel::colorPaletteId,
                               "colour", out, unresolved);
        unset_unknown_palettes(channels.shape_channels, doc.shape_palettes, &models::ShapeChannel::shapePaletteId,
                               "shape", out, unresolved);
        // With every mark left out there is nothing the rules could tell.
        if (unresolved && checked.marks.empty()) return 1;
        const asp::CheckResult result = detail::check_specification(checked);
        switch (result.status) {
            case asp::CheckStatus::Consistent:
                if (unresolved) return 1;
                out << "consistent\n";
                return 0;
            case asp::CheckStatus::Violations:
                detail::print_violations(result, doc, out);
                return 1;
            case asp::CheckStatus::Unexplained:
                break;
        }
        detail::print_unexplained(kPrefix, spec, result, doc, out, err);
        return 2;
    } catch (const std::exception& e) {
        err << kPrefix << ": " << e.what() << "\n";
        return 2;
    }
}

}  // namespace vexo::builder
