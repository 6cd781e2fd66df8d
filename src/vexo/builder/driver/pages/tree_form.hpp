// The page's form of a treemap's nodes: the nested list of the option as
// flat columns, which the page rebuilds into the same nested list before
// ECharts reads it. Not part of the library's interface.
#pragma once

#include <optional>
#include <string_view>

#include "vexo/core/json.hpp"

namespace vexo::builder::detail {

// The nodes of `data` (a list of nodes, each an object with a "name", an
// optional "value", an optional "children" list of nodes and any other
// keys) in pre-order, as
//   {"vexoTree": {"roots": <top nodes>, "kids": [<children of each node>],
//                 "names": [...], "name": [<index into names>],
//                 "values": [<value, null for a node without one>],
//                 "bare": [<nodes without a "value">],
//                 "emptyLists": [<nodes whose "children" is an empty list>],
//                 "styles": [<the other keys of a node, each set once>],
//                 "style": [<index into styles>]}}
// "names" holds each distinct name once, "name" each node's; where every
// name is a node's own, "names" lists them in node order and "name" is
// left out. The keys of a node whose other keys are those of many others
// (a treemap's fills and labels by bucket and depth) are written once.
// None when `data` is not such a list: a node that is no object, has no
// name, or children that are no list.
std::optional<Json> flat_tree(const Json& data);

// A copy of the option `option` in which the "data" of each treemap
// series that flat_tree takes is that form, made from the option's own
// nodes without copying them first; everything else is copied as it is.
Json with_flat_trees(const Json& option);

// The page's reader of that form: readFlatTree(form) gives the nested
// list, its nodes with the keys the option gives them (the shared keys
// copied into each node), and throws an Error naming what is wrong with a
// form whose counts do not add up.
inline constexpr std::string_view kFlatTreeReader = R"JS(    var copyTreeKey = function (v) {
      if (v === null || typeof v !== 'object') return v;
      if (Array.isArray(v)) return v.map(copyTreeKey);
      var out = {};
      Object.keys(v).forEach(function (k) { out[k] = copyTreeKey(v[k]); });
      return out;
    };
    var readFlatTree = function (t) {
      var kids = t.kids, n = kids.length, roots = [];
      var named = Array.isArray(t.name), bare = new Uint8Array(n), empty = new Uint8Array(n);
      (t.bare || []).forEach(function (i) { bare[i] = 1; });
      (t.emptyLists || []).forEach(function (i) { empty[i] = 1; });
      var styleKeys = t.styles.map(function (style) { return Object.keys(style); });
      var lists = [roots], left = [t.roots];
      for (var i = 0; i < n; ++i) {
        while (left.length > 0 && left[left.length - 1] === 0) { lists.pop(); left.pop(); }
        if (left.length === 0) throw new Error('a tree of ' + n + ' nodes past its ' + t.roots + ' top nodes');
        var node = {name: t.names[named ? t.name[i] : i]};
        if (!bare[i]) node.value = t.values[i];
        var style = t.styles[t.style[i]], keys = styleKeys[t.style[i]];
        for (var k = 0; k < keys.length; ++k) node[keys[k]] = copyTreeKey(style[keys[k]]);
        lists[lists.length - 1].push(node);
        --left[left.length - 1];
        if (kids[i] > 0 || empty[i]) {
          node.children = [];
          if (kids[i] > 0) { lists.push(node.children); left.push(kids[i]); }
        }
      }
      if (left.some(function (k) { return k > 0; })) throw new Error('a tree of ' + n + ' nodes short of its children');
      return roots;
    };
)JS";

}  // namespace vexo::builder::detail
