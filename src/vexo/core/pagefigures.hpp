// What the pages add to the figures of a build for their reader, kept
// beside what the host receives. While a build is written as pages
// (vexo-render), the State holds a PageFigures under PAGE_FIGURES_KEY (as
// a typed object, see State::set_object): the build driver opens an entry
// for every figure it builds and keeps it with the figure, and a figure
// builder that finds the store leaves there what only a page draws.
// Without a store nothing is left anywhere: what a host receives is the
// same either way.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/core/json.hpp"

namespace vexo {

// What a page adds to one figure.
struct PageFigure {
    std::string mark_name;           // the mark's name; empty when it has none
    std::string mark_kind;           // the mark's class name ("Bar", "Histogram")
    std::vector<std::string> notes;  // what the figure left out of its data, said under its title
    Json extras = Json::object();    // what a builder leaves for the page alone (a network's "node_sizes")
};

// The entries of one build, one per figure built, in the order of the
// figure lists. Filled on the build's thread only.
class PageFigures {
public:
    // Opens the entry of the figure about to be built (an entry opened
    // before and not kept is dropped).
    void begin(std::string mark_name, std::string mark_kind) {
        building_ = PageFigure{std::move(mark_name), std::move(mark_kind), {}, Json::object()};
    }
    // The entry of the figure being built.
    PageFigure& building() { return building_; }
    // Keeps the entry being built as the next figure's.
    void keep() { figures_.push_back(std::exchange(building_, PageFigure{})); }

    [[nodiscard]] const std::vector<PageFigure>& figures() const { return figures_; }

    // A mark the build passed over without drawing it (its figure has no
    // form on the back end the document's marks take, or its module is not
    // there): why, and how to have it drawn, for the pages to list with
    // what they could not draw.
    void skip(std::string text) { skipped_.push_back(std::move(text)); }
    [[nodiscard]] const std::vector<std::string>& skipped() const { return skipped_; }

private:
    PageFigure building_;
    std::vector<PageFigure> figures_;
    std::vector<std::string> skipped_;
};

inline constexpr std::string_view PAGE_FIGURES_KEY = "vexo.pageFigures";

}  // namespace vexo
