// Pieces shared by the flow builders and the flow insights (not exported).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vexo/core/json.hpp"

namespace vexo::builder::construction::ribbonglyph::internal {

// The number of "/" in a label, and the text after its last "/".
std::size_t slash_count(const std::string& label);
std::string leaf_of(const std::string& label);

// The first steps of a path hierarchy, in place. Exchanges the sides when
// the sources hold more "/" on average than the targets, so that flows run
// from parents to children.
void orient(std::vector<std::string>& sources, std::vector<std::string>& targets);

// When exactly one label is a source only and holds no "/", its flows are
// dropped and the three lists cut to the shortest; returns whether such a
// root was found.
bool prune_single_root(std::vector<std::string>& sources, std::vector<std::string>& targets,
                       std::vector<Json>& values);

}  // namespace vexo::builder::construction::ribbonglyph::internal
