// The ECharts violin plot of a box mark: the raw values as items of a
// custom series whose drawing function estimates each violin's density in
// the browser, under a slim box per violin. On a page the densities are
// estimated here and each violin is one item drawn from its curve.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <span>
#include <string_view>
#include <tuple>
#include <optional>
#include <set>
#include <utility>

#include "vexo/builder/construction/drawn_bound.hpp"
#include "vexo/builder/construction/finite_span.hpp"
#include "vexo/builder/construction/violin_slots.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph_internal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction::whiskerglyph {

namespace {

// The text of the pieces one after another, joined when compiling.
template <const std::string_view&... Pieces>
struct JoinedText {
    static constexpr auto chars = [] {
        std::array<char, (Pieces.size() + ...)> joined{};
        std::size_t at = 0;
        ((std::copy(Pieces.begin(), Pieces.end(), joined.begin() + at), at += Pieces.size()), ...);
        return joined;
    }();
    static constexpr std::string_view text{chars.data(), chars.size()};
};

// The pieces both drawing functions below share: the slot and half width
// of a violin (from dmin, hz, coord, nSg, sgOrder and sgValue), and its
// outline from the left and right edges, a faded fill under an opaque line.
// The slots are those ECharts' boxplot layout gives the boxplot series of
// a category (a fifth of the band and 2 pixels left out, 0.3 of a share
// between series), so that each violin's inner box stands on its centre
// line. A chart that holds other boxplot series (a box mark beside the
// violins) writes VIOLIN_SLOTS_JS anew: the violins then take `slotsAll`
// slots' places, theirs from slot `slotsBefore` on.
constexpr std::string_view kViolinSlotJs = R"JS(var bws=(pl&&pl.bandWidthScale!=null)?pl.bandWidthScale:0.9;
var catW;
try{var p1=coord(1,dmin);var p0=coord(0,dmin);catW=hz?Math.abs(p1[1]-p0[1]):Math.abs(p1[0]-p0[0]);}catch(e){catW=60;}
if(!(catW>1))catW=60;
)JS";
constexpr std::string_view kViolinSlotTailJs = R"JS(
var nAll=slotsAll>=slotsBefore+nSg?slotsAll:slotsBefore+nSg;
var avail=catW*0.8-2;var gap=avail/nAll*0.3;var bw=(avail-gap*(nAll-1))/nAll;
var slot=sgOrder.indexOf(sgValue);if(slot<0)slot=0;
var off=bw/2-avail/2+(slotsBefore+slot)*(gap+bw);
var half=bw*0.5*bws;if(!(half>1))half=Math.max(bw*0.5,4);
var left=[];var right=[];
)JS";
constexpr std::string_view kViolinOutlineJs = R"JS(var pts=left.concat(right);
var ao=(pl&&pl.areaOpacity!=null)?pl.areaOpacity:0.35;
var sw=(pl&&pl.strokeWidth!=null)?pl.strokeWidth:2;
var col=api.visual('color');
return {type:'group',silent:true,children:[
  {type:'polygon',shape:{points:pts},style:{fill:col,stroke:'none',opacity:ao}},
  {type:'polygon',shape:{points:pts},style:{fill:'none',stroke:col,lineWidth:sw,opacity:1}}]};)JS";

}  // namespace

// The drawing function of the violin series. Items are [category position,
// value, subgroup index]; the first call of a pass groups the items inside
// the view (one violin per category and subgroup) into params.context, and
// each violin is drawn by the call of its first item: an Epanechnikov
// density over the group's own range (Silverman's bandwidth), scaled to
// the half width of the slot that ECharts gives a boxplot series of that
// subgroup (category gap 20 %, gap between series 30 %), as a faded fill
// under an opaque outline. With the payload's "horizontal" set (or the
// horizontal variant of the text, for chart libraries that do not hand the
// payload over) the values run along the x axis and the categories along y
// (the series then encodes x from value 1 and y from value 0).
constexpr std::string_view kGroupedHeadJs = R"JS(__JSFN__var ctx=params.context;
var pl=params.itemPayload||null;
var hz=!!(pl&&pl.horizontal);
var coord=function(c,v){return hz?api.coord([v,c]):api.coord([c,v]);};
var sgOf=function(s){return (s==null||isNaN(s))?0:Number(s);};
var keyOf=function(c,s){return String(c)+'\u0000'+String(s);};
if(!ctx.violins){
  var groups=Object.create(null);var order=[];
  for(var i=0;i<params.dataInsideLength;i++){
    var c0=api.value(0,i);var y0=api.value(1,i);var s0=sgOf(api.value(2,i));
    var k0=keyOf(c0,s0);var g0=groups[k0];
    if(!g0){g0={first:i,data:[],sg:s0};groups[k0]=g0;}
    g0.data.push(y0);
    if(order.indexOf(s0)<0)order.push(s0);
  }
  order.sort(function(a,b){return a-b;});
  ctx.violins=groups;ctx.subgroupOrder=order;ctx.nSubgroups=order.length||1;
}
var nSg=ctx.nSubgroups||1;var sgOrder=ctx.subgroupOrder||[0];
var xValue=api.value(0);var sgValue=sgOf(api.value(2));
var g=ctx.violins[keyOf(xValue,sgValue)];
if(!g||g.first!==params.dataIndexInside)return null;
var n=g.data.length;if(n<2)return null;
var dmin=Infinity,dmax=-Infinity,sum=0,sq=0;
for(var j=0;j<n;j++){var d=g.data[j];if(d<dmin)dmin=d;if(d>dmax)dmax=d;sum+=d;sq+=d*d;}
if(!(dmax>dmin))return null;
var mean=sum/n;var sd=Math.sqrt(Math.max(sq/n-mean*mean,1e-12));
var h=1.06*sd*Math.pow(n,-0.2);if(h<(dmax-dmin)*1e-3)h=(dmax-dmin)*1e-3;
var bc=pl?Number(pl.binCount):NaN;var bins=(bc&&!isNaN(bc))?Math.floor(bc):64;if(bins<8)bins=8;
var step=(dmax-dmin)/(bins-1);var ys=[];var dens=[];var maxD=0;
for(var b=0;b<bins;b++){
  var yb=dmin+b*step;var acc=0;
  for(var k=0;k<n;k++){var u=(yb-g.data[k])/h;if(u>-1&&u<1)acc+=0.75*(1-u*u);}
  var db=acc/(n*h);ys.push(yb);dens.push(db);if(db>maxD)maxD=db;
}
if(!(maxD>0))return null;
)JS";
constexpr std::string_view kGroupedLoopJs = R"JS(for(var b2=0;b2<bins;b2++){
  var c=coord(xValue,ys[b2]);var w=dens[b2]/maxD*half;
  if(hz){var cy=c[1]+off;left.push([c[0],cy-w]);right.unshift([c[0],cy+w]);}
  else{var cx=c[0]+off;left.push([cx-w,c[1]]);right.unshift([cx+w,c[1]]);}
}
)JS";
const std::string_view VIOLIN_RENDER_ITEM_JS =
    JoinedText<kGroupedHeadJs, kViolinSlotJs, VIOLIN_SLOTS_JS, kViolinSlotTailJs, kGroupedLoopJs, kViolinOutlineJs>::text;

// The drawing function of the page form: item i is [category, lowest
// value, subgroup, highest value] and curves[i] its density at evenly
// spaced points from the lowest value to the highest (divided by the
// largest), drawn in the slot and half width VIOLIN_RENDER_ITEM_JS gives,
// with subgroups standing for the subgroups it finds. The curves and the
// subgroups are written into the function's text in place of CURVES and
// SUBGROUPS (ECharts hands a drawing function no payload of its series).
constexpr std::string_view kCurveHeadJs = R"JS(__JSFN__var curves=CURVES;var subgroups=SUBGROUPS;
var pl=params.itemPayload||null;
var hz=!!(pl&&pl.horizontal);
var coord=function(c,v){return hz?api.coord([v,c]):api.coord([c,v]);};
var sgOf=function(s){return (s==null||isNaN(s))?0:Number(s);};
var curve=curves[params.dataIndex];
if(!curve||!(curve.length>1))return null;
var xValue=api.value(0);var dmin=api.value(1);var sgValue=sgOf(api.value(2));var dmax=api.value(3);
if(!(dmax>dmin))return null;
var sgOrder=subgroups.length?subgroups:[0];var nSg=sgOrder.length;
var bins=curve.length;var step=(dmax-dmin)/(bins-1);
)JS";
constexpr std::string_view kCurveLoopJs = R"JS(for(var b=0;b<bins;b++){
  var c=coord(xValue,dmin+b*step);var w=curve[b]*half;
  if(hz){var cy=c[1]+off;left.push([c[0],cy-w]);right.unshift([c[0],cy+w]);}
  else{var cx=c[0]+off;left.push([cx-w,c[1]]);right.unshift([cx+w,c[1]]);}
}
)JS";
const std::string_view VIOLIN_CURVE_RENDER_ITEM_JS =
    JoinedText<kCurveHeadJs, kViolinSlotJs, VIOLIN_SLOTS_JS, kViolinSlotTailJs, kCurveLoopJs, kViolinOutlineJs>::text;

namespace {

// The bins of a drawn violin and the digits its curve keeps on a page: a
// millionth of the widest point, far below a pixel at any width a page
// gives a violin.
constexpr int kViolinBins = 64;
constexpr double kCurveStep = 1e-6;

constexpr std::string_view PAYLOAD_ORIENTATION = "var hz=!!(pl&&pl.horizontal);";

// The violins' items, one per drawn value, as columns: each item is
// {"value": [category, value, subgroup], "itemStyle": {"color": colour}},
// its category and colour texts held once.
struct ViolinItems {
    std::vector<std::string> category_texts;  // neutralised for the option
    std::vector<std::string> colours;
    std::vector<std::uint32_t> category;
    std::vector<double> value;
    std::vector<std::uint32_t> subgroup;
    std::vector<std::uint32_t> colour;

    [[nodiscard]] std::size_t size() const { return value.size(); }

    [[nodiscard]] Json item(std::size_t i) const {
        return {{"value", Json::array({category_texts[category[i]], value[i], std::size_t{subgroup[i]}})},
                {"itemStyle", {{"color", colours[colour[i]]}}}};
    }
};

// The page form of the items: one item per violin that the drawing
// function draws, in the order of the violins' first values, with its
// curve; and the subgroups present, in ascending order.
void violin_page_items(const ViolinItems& items, Json& data, Json& curves, Json& subgroup_order) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> index;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    std::vector<std::vector<double>> values;
    std::vector<std::uint32_t> colour;
    std::set<std::uint32_t> subgroups;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::pair key{items.category[i], items.subgroup[i]};
        subgroups.insert(items.subgroup[i]);
        const auto [at, added] = index.try_emplace(key, keys.size());
        if (added) {
            keys.push_back(key);
            values.emplace_back();
            colour.push_back(items.colour[i]);
        }
        values[at->second].push_back(items.value[i]);
    }
    // The curves of all violins together are held to what a figure draws.
    refuse_past_drawn_bound("Violin mark", keys.size(), "violins", kViolinBins, "density points", "curve points",
                            "draw the violins by a field of fewer categories, or filter the data");
    std::vector<std::optional<ViolinCurve>> drawn(keys.size());
    parallel_for(keys.size(), [&](std::size_t v) { drawn[v] = violin_curve(values[v], kViolinBins); });
    for (std::size_t v = 0; v < keys.size(); ++v) {
        if (!drawn[v]) continue;
        data.push_back({{"value", Json::array({items.category_texts[keys[v].first], drawn[v]->lo,
                                               std::size_t{keys[v].second}, drawn[v]->hi})},
                        {"itemStyle", {{"color", items.colours[colour[v]]}}}});
        curves.push_back(std::move(drawn[v]->shape));
    }
    for (const std::uint32_t s : subgroups) subgroup_order.push_back(std::size_t{s});
}

// The tooltip of a violin's inner box, whose whiskers lie on its box: its
// category, then its quartiles (the last five numbers of the value ECharts
// hands over, after the category's index, are Q1, Q1, median, Q3, Q3).
std::string inner_box_tooltip_formatter() {
    return std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) +
           "var v=params.value||[];v=v.length>5?v.slice(v.length-5):v;"
           "return '<b>'+_escHtml(params.name)+'</b><br/>Q1: '+_fmtNum(v[1])+'<br/>median: '+_fmtNum(v[2])+"
           "'<br/>Q3: '+_fmtNum(v[3]);";
}

// The tooltip of a violin drawn on a page (an item of its category, its
// lowest value, its subgroup and its highest value): the category, then
// the values its shape spans.
std::string violin_page_tooltip_formatter() {
    return std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) +
           "var v=params.value||[];"
           "return '<b>'+_escHtml(v[0])+'</b><br/>lowest: '+_fmtNum(v[1])+'<br/>highest: '+_fmtNum(v[3]);";
}

// The whiskers of every complete summary collapsed onto its box.
void squash_whiskers(BoxGrid& grid) {
    for (auto& [key, row] : grid) {
        for (FiveNumbers& summary : row) {
            if (!summary) continue;
            auto& v = *summary;
            v = {v[1], v[1], v[2], v[3], v[3]};
        }
    }
}

}  // namespace

std::string violin_render_item_js(bool horizontal) {
    std::string text(VIOLIN_RENDER_ITEM_JS);
    if (horizontal) text.replace(text.find(PAYLOAD_ORIENTATION), PAYLOAD_ORIENTATION.size(), "var hz=true;");
    return text;
}

std::string violin_curve_render_item_js(bool horizontal, const Json& curves, const Json& subgroups) {
    std::string text(VIOLIN_CURVE_RENDER_ITEM_JS);
    if (horizontal) text.replace(text.find(PAYLOAD_ORIENTATION), PAYLOAD_ORIENTATION.size(), "var hz=true;");
    // Numbers only: their JSON text is JavaScript as it stands.
    const auto put = [&text](std::string_view token, const Json& numbers) {
        text.replace(text.find(token), token.size(), numbers.dump(-1, ' ', true, Json::error_handler_t::replace));
    };
    put("CURVES", curves);
    put("SUBGROUPS", subgroups);
    return text;
}

std::optional<ViolinCurve> violin_curve(const std::vector<double>& values, int bins) {
    // The drawing function's own arithmetic, in its order: sums in value
    // order, the variance as the mean square less the squared mean.
    const std::size_t n = values.size();
    if (n < 2 || bins < 2) return std::nullopt;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double sum = 0.0;
    double sq = 0.0;
    for (const double d : values) {
        lo = std::min(lo, d);
        hi = std::max(hi, d);
        sum += d;
        sq += d * d;
    }
    if (!(hi > lo)) return std::nullopt;
    const double count = static_cast<double>(n);
    const double mean = sum / count;
    const double sd = std::sqrt(std::max(sq / count - mean * mean, 1e-12));
    double h = 1.06 * sd * std::pow(count, -0.2);
    if (h < (hi - lo) * 1e-3) h = (hi - lo) * 1e-3;
    const double step = (hi - lo) / (bins - 1);
    // The kernel reaches h either side: over the sorted values each bin
    // sums only the values within h of it (the drawing function sums all
    // of them, the others adding nothing).
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    ViolinCurve curve{lo, hi, std::vector<double>(static_cast<std::size_t>(bins))};
    double top = 0.0;
    for (int b = 0; b < bins; ++b) {
        const double at = lo + b * step;
        const auto from = std::upper_bound(sorted.begin(), sorted.end(), at - h);
        double acc = 0.0;
        for (auto it = from; it != sorted.end() && *it < at + h; ++it) {
            const double u = (at - *it) / h;
            if (u > -1 && u < 1) acc += 0.75 * (1 - u * u);
        }
        const double density = acc / (count * h);
        curve.shape[static_cast<std::size_t>(b)] = density;
        top = std::max(top, density);
    }
    if (!(top > 0)) return std::nullopt;
    for (double& w : curve.shape) w = std::round(w / top / kCurveStep) * kCurveStep;
    return curve;
}

ConstructionResult _process_violin_echarts(const VizFrame& frame, const State& state) {
    constexpr std::size_t kGrain = std::size_t{1} << 15;  // rows per block of the row loops
    // The rows as numbers of their category and colour texts (as the box
    // figure reads them): ordering the rows by category comes down to
    // ranking the few distinct texts.
    internal::CodedFrame coded = internal::code_frame(frame);
    std::optional<internal::Preparation> prepared = internal::prepare(frame, state, false);
    if (!prepared) return {};
    internal::Preparation& p = *prepared;
    const Json& tokens = *p.tokens;

    // Categories: the natural order of the category column, else the
    // colour groups in order of first appearance.
    const bool discrete_set = p.discrete_channel && !p.discrete_channel->empty();
    std::vector<std::size_t> rank;
    std::vector<std::string> axis_cats;
    const internal::CodedTexts categories =
        discrete_set ? internal::take_axis(frame, coded, *p.discrete_channel) : coded.color;
    if (discrete_set) {
        std::tie(rank, axis_cats) = internal::natural_ranks(categories);
    } else {
        // No colour channel ("EMPTY") names no axis, as in the box figure.
        p.disc_title = internal::color_title_or_empty(frame);
        axis_cats = categories.texts;
        rank.resize(axis_cats.size());
        std::iota(rank.begin(), rank.end(), std::size_t{0});
    }
    if (axis_cats.empty() || coded.rows == 0) return {};
    const std::size_t n_cats = axis_cats.size();
    // The rows in category order, each category's rows in their own order
    // (without a category axis, the rows as they are).
    std::vector<std::uint32_t> order(coded.rows);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    if (discrete_set) {
        std::vector<std::size_t> start(n_cats + 1, 0);
        for (const std::uint32_t id : categories.ids) ++start[rank[id] + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t row = 0; row < coded.rows; ++row)
            order[next[rank[categories.ids[row]]]++] = static_cast<std::uint32_t>(row);
    }

    const internal::CodedTexts& colors_coded = coded.color;
    const bool has_color_subgroups = !p.same_field_color && internal::has_several_values(colors_coded);
    // The colour texts in order of first appearance among the rows in
    // category order, then in the categories' order (in_category_order).
    std::optional<std::vector<std::string>> color_cats;
    std::vector<std::uint32_t> subgroup_of_color;
    if (has_color_subgroups) {
        const std::size_t n_colors = colors_coded.texts.size();
        std::vector<std::uint32_t> seen;
        std::vector<bool> met(n_colors, false);
        for (const std::uint32_t row : order) {
            const std::uint32_t id = colors_coded.ids[row];
            if (!met[id]) {
                met[id] = true;
                seen.push_back(id);
            }
        }
        std::vector<std::string> first_seen;
        for (const std::uint32_t id : seen) first_seen.push_back(colors_coded.texts[id]);
        const std::vector<std::size_t> by_order = category_order(first_seen, frame);
        subgroup_of_color.assign(n_colors, 0);
        color_cats.emplace();
        for (std::size_t k = 0; k < by_order.size(); ++k) {
            subgroup_of_color[seen[by_order[k]]] = static_cast<std::uint32_t>(k);
            color_cats->push_back(first_seen[by_order[k]]);
        }
    }
    // Each colour subgroup has a violin (and a slim box) for every category.
    if (has_color_subgroups) {
        refuse_past_drawn_bound("Violin mark", axis_cats.size(), "categories", color_cats->size(),
                                "colour subgroups", "violins",
                                "colour the violins by a field of fewer categories, or filter the data");
    }
    std::vector<std::string> palette_colors =
        internal::palette_colors(frame, has_color_subgroups ? color_cats->size() : axis_cats.size());
    // A palette that gives no colour draws everything in one colour.
    if (palette_colors.empty()) palette_colors.emplace_back(FALLBACK_COLOR);
    const auto colour_at = [&](std::size_t i) { return palette_colors[i % palette_colors.size()]; };

    std::vector<double> scratch_values;
    const std::span<const double> values =
        internal::axis_numbers(frame, p.continuous_channel, coded.rows, scratch_values);
    auto items = std::make_shared<ViolinItems>();
    for (const std::string& category : axis_cats) items->category_texts.push_back(neutralize_text(category));
    items->colours = palette_colors;
    for (const std::uint32_t row : order) {
        const double value = values[row];
        if (std::isnan(value)) continue;
        const std::size_t category = rank[categories.ids[row]];
        const std::size_t subgroup = has_color_subgroups ? subgroup_of_color[colors_coded.ids[row]] : 0;
        items->category.push_back(static_cast<std::uint32_t>(category));
        items->value.push_back(value);
        items->subgroup.push_back(static_cast<std::uint32_t>(subgroup));
        items->colour.push_back(
            static_cast<std::uint32_t>((has_color_subgroups ? subgroup : category) % palette_colors.size()));
    }
    if (items->size() == 0) return {};
    // A page (a DeferredArrays store in the state) draws each violin from
    // its density curve; a host gets every value and the function that
    // estimates the densities, up to kMaxHostValues values: past them the
    // curves, computed here from every value, as a page gets them.
    constexpr std::size_t kMaxHostValues = 1'000'000;
    const bool for_page =
        state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY) != nullptr || items->size() > kMaxHostValues;
    Json violin_data = Json::array();
    Json curves = Json::array();
    Json subgroup_order = Json::array();
    if (for_page) {
        violin_page_items(*items, violin_data, curves, subgroup_order);
    } else {
        for (std::size_t i = 0; i < items->size(); ++i) violin_data.push_back(items->item(i));
    }

    // The slim boxes: the five numbers of each category and colour.
    const std::size_t n_keys = has_color_subgroups ? color_cats->size() : 1;
    std::vector<std::uint32_t> cell_of_row(coded.rows);
    parallel_blocks(coded.rows, kGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            const std::size_t key = has_color_subgroups ? subgroup_of_color[colors_coded.ids[row]] : 0;
            cell_of_row[row] = static_cast<std::uint32_t>(key * n_cats + rank[categories.ids[row]]);
        }
    });
    const std::vector<FiveNumbers> summaries = internal::cell_summaries(values, cell_of_row, n_keys * n_cats);
    BoxGrid grid;
    for (std::size_t key = 0; key < n_keys; ++key) {
        grid.emplace_back(has_color_subgroups ? std::optional<std::string>((*color_cats)[key]) : std::nullopt,
                          std::vector<FiveNumbers>(summaries.begin() + static_cast<std::ptrdiff_t>(key * n_cats),
                                                   summaries.begin() + static_cast<std::ptrdiff_t>((key + 1) * n_cats)));
    }
    squash_whiskers(grid);
    Json overlay = _make_boxplot_series_list(grid, palette_colors,
                                             {.per_item_colors = !has_color_subgroups,
                                              .box_width = Json::array({8, 14}),
                                              .border_override = tokens.at("text_primary").get<std::string>(),
                                              .opacity = 0.9,
                                              .z = Json(2)});
    for (Json& series : overlay) {
        series["emphasis"] = {{"disabled", true}};
        series["itemStyle"]["borderWidth"] = 2;
        series["tooltip"] = {{"formatter", inner_box_tooltip_formatter()}};
        // A tooltip that follows the axis (a chart shared with bars) lists
        // a series' values by their dimensions: the inner box's are its
        // quartiles and median (dimension 0 is its category, 1 and 5 the
        // whiskers' ends, which lie on its box).
        series["encode"] = {{"tooltip", Json::array({2, 3, 4})}};
    }

    std::string title_text = "Violin plot: Distribution of " + internal::quoted_title(p.cont_title);
    if (!p.disc_title.empty()) title_text += " by " + internal::quoted_title(p.disc_title);
    if (has_color_subgroups && !internal::color_title_or_empty(frame).empty())
        title_text += " grouped by " + internal::quoted_title(frame.colorTitle);

    Json payload = {{"binCount", kViolinBins}, {"bandWidthScale", 0.9}, {"areaOpacity", 0.35}, {"strokeWidth", 2}};
    Json violin_series = {{"type", "custom"},
                          {"name", VIOLIN_SERIES_NAME},
                          {"renderItem", for_page ? violin_curve_render_item_js(p.horizontal, curves, subgroup_order)
                                                  : violin_render_item_js(p.horizontal)},
                          {"colorBy", "data"},
                          {"data", std::move(violin_data)}};
    if (for_page) {
        // The lowest and highest values both place on the value axis, and
        // both are what a tooltip that follows the axis (a chart shared
        // with bars) shows of the violin, by name.
        violin_series["dimensions"] = Json::array({{{"name", "category"}, {"type", "ordinal"}},
                                                   {{"name", "lowest"}, {"type", "float"}},
                                                   {{"name", "subgroup"}, {"type", "int"}},
                                                   {{"name", "highest"}, {"type", "float"}}});
        violin_series["encode"] = p.horizontal ? Json{{"x", {1, 3}}, {"y", 0}, {"tooltip", {1, 3}}}
                                               : Json{{"x", 0}, {"y", {1, 3}}, {"tooltip", {1, 3}}};
    } else if (p.horizontal) {
        violin_series["encode"] = {{"x", 1}, {"y", 0}};
    }
    if (p.horizontal) {
        // Categories on the y axis: value 0 places on y, value 1 on x.
        payload["horizontal"] = true;
    }
    if (for_page) violin_series["tooltip"] = {{"formatter", violin_page_tooltip_formatter()}};
    violin_series["itemPayload"] = std::move(payload);
    violin_series["z"] = 1;
    // Drawn in one pass: drawn in steps (ECharts' progressive rendering of
    // a series above 3000 items), a violin page never finished drawing.
    violin_series["progressive"] = 0;

    // A box plot's legend icon takes its series' border, which is the text
    // colour here: each entry states its group's own colour.
    Json legend_data = nullptr;
    if (has_color_subgroups) {
        legend_data = Json::array();
        for (std::size_t i = 0; i < color_cats->size(); ++i) {
            legend_data.push_back(
                {{"name", neutralize_text((*color_cats)[i])}, {"itemStyle", {{"color", colour_at(i)}, {"borderColor", colour_at(i)}}}});
        }
    }

    Json option = echarts_option_head(tokens, title_text, {.renderer = "svg"});
    FiniteSpan value_span;
    for (const double value : values) value_span.take(value);
    internal::place_axes(option, tokens, p.disc_title, p.cont_title, axis_cats, p.horizontal, value_span.span());
    Json tooltip = echarts_tooltip(tokens, "item", std::nullopt);
    tooltip["valueFormatter"] = themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS;
    option["tooltip"] = std::move(tooltip);
    option["color"] = palette_colors;
    option["legend"] = {{"show", has_color_subgroups},
                        {"bottom", tokens.at("figure_margin_bottom")},
                        {"data", std::move(legend_data)},
                        {"textStyle", legend_text_style(tokens)}};
    Json series_list = Json::array({std::move(violin_series)});
    for (Json& series : overlay) series_list.push_back(std::move(series));
    option["series"] = std::move(series_list);
    option["dataZoom"] = build_data_zoom({.inside_x = true, .inside_y = true});
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    // A page shows its violins at once: their entry animation, which holds
    // the page's "ok" back by a second, draws nothing the last frame does
    // not show.
    if (for_page) option["animation"] = false;
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::whiskerglyph
