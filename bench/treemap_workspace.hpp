// The treemap of the treemap benchmarks: a CSV of every node, id, parent
// and value, of 10 top units, each of 10 units, each of 20, each of 50
// leaves (100,000 leaves, 102,110 nodes); a leaf's value uniform in
// [1, 100) with two decimals, an inner unit's the sum of its children's.
// One partition mark of the units sized by the value, coloured by the
// unit. And the nested nodes of a figure page's treemap, which the page
// may hold as flat columns.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace bench_support {

inline const std::string kTreemapSpecification = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="bench treemap" schemaVersion="1.0.0">
  <coordinates>CARTESIAN</coordinates>
  <datas>
    <rawData id="1" name="units">
      <fields>
        <field id="1" name="id" dataType="STRING"/>
        <field id="2" name="parent" dataType="STRING"/>
        <field id="3" name="value" dataType="FLOAT"/>
      </fields>
      <file format="CSV" location="data/units.csv"/>
    </rawData>
  </datas>
  <colorPalettes>
    <colorPalette id="1" name="TABLEAU_20" type="QUALITATIVE" size="UNDEFINED" flipped="UNDEFINED"/>
  </colorPalettes>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>
      <numericChannel id="1" label="unit" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED"/>
      <numericChannel id="2" label="value" dataId="1" fieldId="3" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>
      <numericChannel id="3" label="parent" dataId="1" fieldId="2" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED"/>
    </numericChannels>
    <colorChannels>
      <colorChannel id="4" label="unit" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED" colorPaletteId="1"/>
    </colorChannels>
    <shapeChannels/>
  </channels>
  <marks>
    <partition id="1" name="units" x="1" y="2" z="UNDEFINED" color="4" time="UNDEFINED" parent="3"/>
  </marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="bench treemap" description=""/>
</chartDoc>
)XML";

inline constexpr std::array<int, 4> kTreemapFanOut = {10, 10, 20, 50};

inline std::filesystem::path treemap_workspace(const std::filesystem::path& cache) {
    return csv_workspace(cache / "v1-treemap-100000", "units", kTreemapSpecification, [&](std::ostream& out) {
        vexo::Random rng(20261222);
        // Leaves first drawn, then every unit written before its children.
        struct Unit {
            std::string id, parent;
            double value;
        };
        std::vector<Unit> units;
        const std::function<double(const std::string&, const std::string&, std::size_t)> unit =
            [&](const std::string& id, const std::string& parent, std::size_t level) -> double {
            const std::size_t at = units.size();
            units.push_back({id, parent, 0.0});
            if (level == kTreemapFanOut.size()) {
                units[at].value = std::round((1.0 + 99.0 * rng.uniform()) * 100.0) / 100.0;
                return units[at].value;
            }
            double sum = 0.0;
            for (int k = 0; k < kTreemapFanOut[level]; ++k) sum += unit(id + "." + std::to_string(k), id, level + 1);
            units[at].value = std::round(sum * 100.0) / 100.0;
            return units[at].value;
        };
        for (int k = 0; k < kTreemapFanOut[0]; ++k) unit("u" + std::to_string(k), "", 1);
        std::string text = "id,parent,value\n";
        for (const Unit& u : units) fmt::format_to(std::back_inserter(text), "{},{},{:.2f}\n", u.id, u.parent, u.value);
        out << text;
    });
}


// The nested nodes of a treemap series' data as its page holds them: a
// nested list as it stands, or flat columns ({"vexoTree": ...}: each
// node's number of children, name, value and shared other keys, in
// pre-order) rebuilt as the page rebuilds them. None for a form whose
// counts do not add up.
inline std::optional<vexo::Json> nested_tree(const vexo::Json& data) {
    using vexo::Json;
    if (data.is_array()) return data;
    try {
        const Json& t = data.at("vexoTree");
        const Json& kids = t.at("kids");
        const std::size_t n = kids.size();
        const Json* name = t.contains("name") ? &t.at("name") : nullptr;
        std::vector<bool> bare(n, false), empty(n, false);
        for (const Json& i : t.at("bare")) bare.at(i.get<std::size_t>()) = true;
        for (const Json& i : t.at("emptyLists")) empty.at(i.get<std::size_t>()) = true;
        // Each node built in pre-order, then moved into its parent once its
        // children are in.
        std::vector<Json> nodes(n);
        std::vector<std::size_t> parent(n, n);
        std::vector<std::pair<std::size_t, std::int64_t>> open;  // (node, children still to come)
        std::int64_t top_left = t.at("roots").get<std::int64_t>();
        for (std::size_t i = 0; i < n; ++i) {
            while (!open.empty() && open.back().second == 0) open.pop_back();
            if (open.empty()) {
                if (top_left-- <= 0) return std::nullopt;
            } else {
                parent[i] = open.back().first;
                --open.back().second;
            }
            Json node = Json::object();
            node["name"] = t.at("names").at(name != nullptr ? name->at(i).get<std::size_t>() : i);
            if (!bare[i]) node["value"] = t.at("values").at(i);
            for (const auto& [key, value] : t.at("styles").at(t.at("style").at(i).get<std::size_t>()).items()) {
                node[key] = value;
            }
            if (kids.at(i).get<std::int64_t>() > 0 || empty[i]) node["children"] = Json::array();
            nodes[i] = std::move(node);
            if (kids.at(i).get<std::int64_t>() > 0) open.emplace_back(i, kids.at(i).get<std::int64_t>());
        }
        // Children after their parents: from the last node back, each goes
        // to the front of its parent's list.
        Json roots = Json::array();
        std::vector<std::vector<std::size_t>> children(n);
        std::vector<std::size_t> tops;
        for (std::size_t i = 0; i < n; ++i) (parent[i] == n ? tops : children[parent[i]]).push_back(i);
        for (std::size_t i = n; i-- > 0;) {
            for (const std::size_t child : children[i]) nodes[i]["children"].push_back(std::move(nodes[child]));
        }
        for (const std::size_t top : tops) roots.push_back(std::move(nodes[top]));
        return roots;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace bench_support
