// The files a person opens after a build: figure pages for ECharts options
// (figure.html), deck.gl layers (map.html) and networks (graph.html), the
// network and card payloads beside them (graph.json, cards.html), VTK scenes rendered off screen
// (scene.png, see scene_png.hpp) and JSON records such as the build journal.
//
// A page folder is self-contained: the browser libraries are copied into
// DIR/vendor/ from the npm packages that scripts/install-js puts into the
// build tree, so the page opens from file:// on an offline machine. Every
// page writes its state into the element with id "vexo-status": "pending"
// while it starts, "ok" once the figure is drawn, "error: <message>" when a
// script fails to load, throws, or the figure library reports an error; the
// message is also shown as text in place of the figure.
//
// Every file is written whole through vexo::WriteFolder (vexo/core/files.hpp):
// created exclusively under an unpredictable name in its folder, never
// through a symbolic link, then renamed into place; a folder (DIR or
// DIR/vendor) that is a symbolic link is refused. The writers that take a
// path open (and make) DIR themselves, and write only into folders of the
// running user's that no one else can write into (WriteFolder::Owner::Own,
// DIR and DIR/vendor: another user could replace a page library there);
// those that take a WriteFolder write into the folder the caller holds
// open, DIR/vendor held to that folder's rule.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/files.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/export/figurepages.h"

namespace vexo::builder {

// Where the page libraries come from: a node_modules folder holding echarts,
// echarts-gl and the @deck.gl packages.
struct PageAssets {
    std::filesystem::path js_modules;
};

// The folder the environment variable VEXO_JS_MODULES names when it is
// set; else the one found from the folder of this library: share/vexo/
// node_modules of an install prefix, or the build tree's js/node_modules
// (where scripts/install-js puts them). Without either, the installed
// location, so that a page's error names where they were looked for.
VEXO_FIGUREPAGES_EXPORT PageAssets default_page_assets();

// JSON text that can stand inside a <script> element: every "<", ">" and "&"
// and every character outside ASCII (U+2028 and U+2029 among them) written
// as a \uXXXX escape, so no text of the value can end or break the element.
// Invalid UTF-8 becomes U+FFFD; NaN and infinities become null. The
// placeholders of `deferred` are written as their arrays.
VEXO_FIGUREPAGES_EXPORT std::string script_json(const Json& value, const DeferredArrays* deferred = nullptr);

// Writes DIR/figure.html showing `option` with ECharts 5 and ECharts GL 2
// (copied to DIR/vendor/). In the page, a string value that begins with
// exactly "__JSFN__" is the text of a JavaScript function made by the engine
// and becomes that function; every other string stays text. Creates DIR when
// needed; returns the page's path. Throws vexo::RuntimeError when a library
// bundle is missing or a file cannot be written. The option's placeholders
// of `deferred` (the data a builder left to the page, see DeferredArrays)
// are written as their arrays; those of a large scatter series and of
// parallel coordinates as one flat list of their numbers, those of a 3D
// scatter as columns of binary numbers (the page reads both into typed
// arrays). `not_drawn` lists what the build could not
// draw (each text escaped) above the figure; the drawn page's status is then
// "incomplete: <n> mark(s) not drawn" rather than "ok".
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_echarts_page(const std::filesystem::path& dir,
                                                                 const Json& option, std::string_view title,
                                                                 const PageAssets& assets = default_page_assets());
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_echarts_page(const WriteFolder& dir, const Json& option,
                                                                 std::string_view title,
                                                                 const PageAssets& assets = default_page_assets(),
                                                                 const DeferredArrays* deferred = nullptr,
                                                                 const std::vector<std::string>& not_drawn = {});

// The labels of an ECharts option that its page writes by the one number
// rule of every key and axis (key_number_text, in the page _numberText of
// JS_NUMBER_TEXT), among the ticks of the axis as drawn: {"axes": [[key,
// index, dimension], ...], "keys": [[index, step, reach], ...]}. An axis is one
// whose values ECharts reads as numbers (type "value", or none and no
// "data") in "xAxis", "yAxis", "radiusAxis", "angleAxis", "singleAxis",
// "parallelAxis" or the 3D box (dimension 0, 1, 2 for x, y, z; null
// elsewhere), and whose labels have no formatter or the engine's number
// formatter (the option's own dates, units or category texts stay); its
// axis pointer's label, which heads the tooltip of an axis, follows it
// unless it has a formatter of its own. A key is a continuous colour key
// without a formatter or with the engine's, its step a quarter of its
// range (as a map key's ticks), its reach the farther of its ends. Index is the position in the option's
// list (0 for a single object). Time, category and log axes keep their
// labels.
VEXO_FIGUREPAGES_EXPORT Json number_label_plan(const Json& option);

// What a figure page could not draw of an option, each in words: a box or
// candle item that is null (ECharts stops drawing the whole chart at it),
// and a value axis whose values span more than the largest double (the
// page refuses it). Empty when the page draws all of it. A run lists these
// as errors: the page would show the error alone.
VEXO_FIGUREPAGES_EXPORT std::vector<std::string> undrawable_parts(const Json& option);

// The JavaScript by which a figure page writes such labels: it defines
// _numberText (JS_NUMBER_TEXT) and labelNumbers(chart, option, plan), which
// sets the plan's formatters on the option before the chart draws it.
VEXO_FIGUREPAGES_EXPORT std::string number_labels_js();

// The JavaScript by which a page of panels finds what a panel's height
// lacks for a figure drawn in a box of its own (a treemap, a sunburst, a
// pie, Sankey flows, parallel axes): it defines panelBoxMissing(chart),
// the pixels the chart's height must grow by (0 for none).
VEXO_FIGUREPAGES_EXPORT std::string panel_box_missing_js();

// Writes DIR/figure.html showing several ECharts options as panels of one
// page (a dashboard), each drawn as write_echarts_page draws its option,
// in a chart of its own: under a heading of `title`, in as many columns as
// give the panels the most room on the page (the page scrolls below
// panels of 320 pixels in height). The page's status is "ok" once every
// panel is drawn. Otherwise as write_echarts_page.
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_echarts_panels_page(
    const WriteFolder& dir, const std::vector<Json>& panels, std::string_view title,
    const PageAssets& assets = default_page_assets(), const DeferredArrays* deferred = nullptr,
    const std::vector<std::string>& not_drawn = {});

// The layers in the form of deck.gl's JSON converter. A layer given as the
// engine's layer builder describes it ({"type": "ScatterplotLayer", "id": ...,
// "get_position": "position", "radius_min_pixels": 3, ...}) becomes
// {"@@type": "ScatterplotLayer", "id": ..., "getPosition": "@@=position",
// "radiusMinPixels": 3, ...}: "type" becomes "@@type", snake_case names
// become camelCase, and a text value of a "get_" property (the record key
// that holds the value) becomes the accessor "@@=<key>". A layer that already
// has "@@type" is kept as it is. "data" is never changed. Throws
// vexo::ValueError for a layer that is not an object or has no type.
VEXO_FIGUREPAGES_EXPORT Json deck_layers_json(const Json& layers);

// The initial view state that frames the "position" values ([longitude,
// latitude, ...]) of the layers' data records, tilted over raised columns
// (deck::fit_layers_view).
VEXO_FIGUREPAGES_EXPORT Json deck_view_state(const Json& layers);

// Writes DIR/map.html drawing `layers` (one layer object or a list of them,
// see deck_layers_json) with deck.gl, without a base map. `view_state` is
// the initial view; null frames the data (deck_view_state). Returns the
// page's path; throws like write_echarts_page. `not_drawn` as there.
// `page_style` (page_style_of a theme's tokens), when it is an object,
// gives the page the theme's background and the title box its colours
// and font. The placeholders of `deferred` in the layers (see
// DeferredArrays) are written as their arrays, and framed too.
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_deck_page(const std::filesystem::path& dir,
                                                              const Json& layers, std::string_view title,
                                                              const Json& view_state = nullptr,
                                                              const PageAssets& assets = default_page_assets());
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_deck_page(const WriteFolder& dir, const Json& layers,
                                                              std::string_view title, const Json& view_state = nullptr,
                                                              const PageAssets& assets = default_page_assets(),
                                                              const std::vector<std::string>& not_drawn = {},
                                                              const Json& page_style = nullptr,
                                                              const DeferredArrays* deferred = nullptr);

// The colours and font a page outside ECharts takes from a theme's tokens:
// {"background" (the deep blue the pages show for a transparent one),
// "text" and "panel" (a box's text and fill), "ink" (text drawn on the
// background), "font"}.
VEXO_FIGUREPAGES_EXPORT Json page_style_of(const Json& tokens);

// The places of a network payload's nodes ({"graph_object": {"nodes",
// "links"}}, as write_graph_page reads it), one [x, y] per node in its
// order (links as undirected, links to a node itself left out), from
// fixed seeds: the same network gets the same places, with any number of
// threads. Each part of nodes joined by links is laid out on its own, one
// of up to 200 nodes by igraph's Fruchterman-Reingold layout, a larger one
// by the multilevel layout of graph_multilevel.hpp, each scaled so that its
// median link is one unit long; the largest stands first, the other parts beside it on
// its right in columns as tall as it, and the nodes of no link there too,
// on a grid spaced as the largest part's links are long, so that the
// connected part fills a view fitted to all the places. Empty for a
// payload without nodes. Above
// kQuietLayoutNodes nodes, where the layout takes a second or more, every
// tenth of the nodes laid out is said through `progress`; above kMaxLaidOutNodes the nodes
// stand on a circle and `progress` says so.
using GraphPlaces = std::vector<std::array<double, 2>>;
constexpr std::size_t kQuietLayoutNodes = 10'000;
constexpr std::size_t kMaxLaidOutNodes = 250'000;
VEXO_FIGUREPAGES_EXPORT GraphPlaces graph_places(const Json& payload,
                                                 const std::function<void(std::string_view)>& progress = {});

// The parts of a network payload's nodes (as graph_places reads its links):
// the communities of igraph's Leiden clustering by modularity from a fixed
// seed, numbered by size (the largest 0), one number per node in its
// order; every node in part 0 past kMaxLaidOutNodes, empty for a payload
// without nodes. A page draws the nodes of a large network that have no
// colour of their own in the colours of their parts.
VEXO_FIGUREPAGES_EXPORT std::vector<std::int64_t> graph_parts(const Json& payload);

// A network of more nodes and links together than this is drawn in
// graph.html's large form: a few paths of dots and lines rather than an
// element each (the graph series took 29 s and 2.2 GB to draw 100,000 nodes
// and 200,000 links).
constexpr std::size_t kLargeNetworkItems = 20'000;

// Writes DIR/graph.html drawing a network payload ({"graph_object":
// {"nodes": [{"id", "name", "color"}, ...], "links": [{"source", "target",
// "color", "name"}, ...]}, as graph.json holds it) with the ECharts graph
// series, laid out before the page is written (`places`, graph_places'
// when not given): each node a dot in its colour at its place, fitted into
// the page, labelled with its name, each link a line in its colour from
// its source to its target (an id, as a number or a text holding one).
// The texts of the payload's "page_notes" (the timestep shown) stand under
// the page's title. Every text of the payload is drawn as text; a colour that is not a
// colour is replaced by a default one. The page's "vexo-status" is "ok"
// once the laid-out graph is drawn, "error: ..." for a payload without
// nodes and links. Returns its path; throws like write_echarts_page.
// `page_style` (page_style_of a theme's tokens), when it is an object,
// gives the page the theme's background, and the title and labels its
// text colour and font. `not_drawn` lists the marks left out above the
// network, as write_echarts_page does, and makes the status "incomplete".
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_graph_page(const std::filesystem::path& dir,
                                                               const Json& payload, std::string_view title,
                                                               const PageAssets& assets = default_page_assets(),
                                                               const GraphPlaces* places = nullptr);
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_graph_page(const WriteFolder& dir, const Json& payload,
                                                               std::string_view title,
                                                               const PageAssets& assets = default_page_assets(),
                                                               const GraphPlaces* places = nullptr,
                                                               const Json& page_style = nullptr,
                                                               const std::vector<std::string>& not_drawn = {});

// Writes DIR/graph.json, the network payload as it is. Returns its path.
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_graph_payload(const std::filesystem::path& dir,
                                                                  const Json& payload);
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_graph_payload(const WriteFolder& dir, const Json& payload);

// Writes DIR/cards.html from a list of card groups ({"group_label", "z_title",
// "cards": [{"color", "text_color", "label", "sub_label", "sub_label_color",
// "formatted_value", "z_title", ...}]}), as the text marks build them, and
// the keys to the card colours (`keys`: [{"legend_title", "legend":
// [{"label", "color"}]}], see card_colour_keys), shown above the groups; a
// sub-label chip and a key's badge are written in white or black, whichever
// reads better on their colour. Every text is HTML-escaped; a colour
// that is not "#" and hexadecimal digits or an rgb()/rgba() of numbers is
// left out. `errors` (texts, each escaped) are listed above the cards: a
// text mark whose cards could not be built shows why rather than an empty
// page. The page's "vexo-status" is "ok", or "error: " and the first error.
// `page` may give the page's {"background", "text"} colours (a theme's;
// colours of the same forms only). Returns its path.
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_html_cards(const std::filesystem::path& dir,
                                                               const Json& groups, std::string_view title,
                                                               const Json& errors = Json::array(),
                                                               const Json& page = Json::object(),
                                                               const Json& keys = Json::array());
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_html_cards(const WriteFolder& dir, const Json& groups,
                                                               std::string_view title,
                                                               const Json& errors = Json::array(),
                                                               const Json& page = Json::object(),
                                                               const Json& keys = Json::array());

// Writes `value` as indented JSON (UTF-8) to `path` as a whole (vexo::write_file:
// its folder must exist). Throws vexo::RuntimeError (a vexo::FileError)
// naming the path and the system's reason when it cannot.
VEXO_FIGUREPAGES_EXPORT void write_json_file(const std::filesystem::path& path, const Json& value);
// The same, as the file `name` of `dir`.
VEXO_FIGUREPAGES_EXPORT void write_json_file(const WriteFolder& dir, const std::string& name, const Json& value);

// Writes `text` to `path` the same way.
VEXO_FIGUREPAGES_EXPORT void write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace vexo::builder
