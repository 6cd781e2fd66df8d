// The ECharts violin plot of a box mark: the raw values as items of a
// custom series whose drawing function estimates each violin's density in
// the browser, under a slim box per violin.
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "vexo/builder/construction/finite_span.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph_internal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/jsontext.hpp"

namespace vexo::builder::construction::whiskerglyph {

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
const std::string_view VIOLIN_RENDER_ITEM_JS = R"JS(__JSFN__var ctx=params.context;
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
var bws=(pl&&pl.bandWidthScale!=null)?pl.bandWidthScale:0.9;
var catW;
try{var p1=coord(1,dmin);var p0=coord(0,dmin);catW=hz?Math.abs(p1[1]-p0[1]):Math.abs(p1[0]-p0[0]);}catch(e){catW=60;}
if(!(catW>1))catW=60;
var avail=catW*(1-0.2);var bw=avail/(nSg+(nSg-1)*0.3);var spacing=bw*(1+0.3);
var slot=sgOrder.indexOf(sgValue);if(slot<0)slot=0;
var off=-avail/2+bw/2+slot*spacing;
var half=bw*0.5*bws;if(!(half>1))half=Math.max(bw*0.5,4);
var left=[];var right=[];
for(var b2=0;b2<bins;b2++){
  var c=coord(xValue,ys[b2]);var w=dens[b2]/maxD*half;
  if(hz){var cy=c[1]+off;left.push([c[0],cy-w]);right.unshift([c[0],cy+w]);}
  else{var cx=c[0]+off;left.push([cx-w,c[1]]);right.unshift([cx+w,c[1]]);}
}
var pts=left.concat(right);
var ao=(pl&&pl.areaOpacity!=null)?pl.areaOpacity:0.35;
var sw=(pl&&pl.strokeWidth!=null)?pl.strokeWidth:2;
var col=api.visual('color');
return {type:'group',silent:true,children:[
  {type:'polygon',shape:{points:pts},style:{fill:col,stroke:'none',opacity:ao}},
  {type:'polygon',shape:{points:pts},style:{fill:'none',stroke:col,lineWidth:sw,opacity:1}}]};)JS";

namespace {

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

// The items written for a page straight from the columns, with the text
// their Json values would give.
class ViolinItemArray final : public DeferredArray {
public:
    explicit ViolinItemArray(std::shared_ptr<const ViolinItems> items) : items_(std::move(items)) {}

    std::size_t size() const override { return items_->size(); }

    void write_item(std::size_t i, JsonTextWriter& out) const override {
        const ViolinItems& items = *items_;
        out.raw("{\"value\":[");
        out.string(items.category_texts[items.category[i]]);
        out.raw(',');
        out.number(items.value[i]);
        out.raw(',');
        out.number(static_cast<std::int64_t>(items.subgroup[i]));
        out.raw("],\"itemStyle\":{\"color\":");
        out.string(items.colours[items.colour[i]]);
        out.raw("}}");
    }

private:
    std::shared_ptr<const ViolinItems> items_;
};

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

ConstructionResult _process_violin_echarts(const VizFrame& frame, const State& state) {
    std::optional<internal::Preparation> prepared = internal::prepare(frame, state);
    if (!prepared) return {};
    internal::Preparation& p = *prepared;
    const Json& tokens = *p.tokens;

    // Categories: the natural order of the category column, else the
    // colour groups in order of first appearance.
    if (p.discrete_channel && p.df.has_column(*p.discrete_channel)) {
        internal::sort_naturally(p.df, *p.discrete_channel);
    } else {
        p.discrete_channel = "color";
        // No colour channel ("EMPTY") names no axis, as in the box figure.
        p.disc_title = internal::color_title_or_empty(frame);
    }
    std::vector<std::string> categories_series;
    for (const Json& cell : p.df.column(*p.discrete_channel)) categories_series.push_back(cell_text(cell));
    const std::vector<std::string> axis_cats = internal::distinct_texts(p.df.column(*p.discrete_channel));
    if (axis_cats.empty()) return {};

    const bool has_color_subgroups =
        !p.same_field_color && p.df.has_column("color") && internal::has_several_values(p.df.column("color"));
    std::optional<std::vector<std::string>> color_cats;
    if (has_color_subgroups) color_cats = in_category_order(internal::distinct_texts(p.df.column("color")), frame);
    std::vector<std::string> palette_colors =
        internal::palette_colors(frame, has_color_subgroups ? color_cats->size() : axis_cats.size());
    // A palette that gives no colour draws everything in one colour.
    if (palette_colors.empty()) palette_colors.emplace_back(FALLBACK_COLOR);
    const auto colour_at = [&](std::size_t i) { return palette_colors[i % palette_colors.size()]; };

    // Positions of each colour and category text in their lists.
    const auto positions = [](const std::vector<std::string>& texts) {
        std::unordered_map<std::string, std::size_t> out;
        for (std::size_t i = 0; i < texts.size(); ++i) out.emplace(texts[i], i);
        return out;
    };
    const auto color_position = has_color_subgroups ? positions(*color_cats)
                                                    : std::unordered_map<std::string, std::size_t>();
    const auto category_position = positions(axis_cats);
    auto items = std::make_shared<ViolinItems>();
    for (const std::string& category : axis_cats) items->category_texts.push_back(neutralize_text(category));
    items->colours = palette_colors;
    const std::vector<Json>& values = p.df.column(p.continuous_channel);
    const std::vector<Json>& colors = p.df.column("color");
    std::string scratch;
    for (std::size_t row = 0; row < p.df.rows(); ++row) {
        const double value = internal::cell_number(values[row]);
        if (std::isnan(value)) continue;
        const std::size_t category = category_position.at(categories_series[row]);
        std::size_t subgroup = 0;
        if (has_color_subgroups) {
            const auto found = color_position.find(internal::text_ref(colors[row], scratch));
            subgroup = found == color_position.end() ? 0 : found->second;
        }
        items->category.push_back(static_cast<std::uint32_t>(category));
        items->value.push_back(value);
        items->subgroup.push_back(static_cast<std::uint32_t>(subgroup));
        items->colour.push_back(
            static_cast<std::uint32_t>((has_color_subgroups ? subgroup : category) % palette_colors.size()));
    }
    if (items->size() == 0) return {};
    // For a page (a DeferredArrays store in the state) the items stay
    // columns until the page is written; a host gets them as Json.
    Json violin_data;
    if (const auto deferred = state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY)) {
        violin_data = deferred->hold(std::make_shared<ViolinItemArray>(items));
    } else {
        violin_data = Json::array();
        for (std::size_t i = 0; i < items->size(); ++i) violin_data.push_back(items->item(i));
    }

    BoxGrid grid = _collect_box_grid(p.df, axis_cats, *p.discrete_channel, p.continuous_channel, color_cats);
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
    }

    std::string title_text = "Violin plot: Distribution of " + internal::quoted_title(p.cont_title);
    if (!p.disc_title.empty()) title_text += " by " + internal::quoted_title(p.disc_title);
    if (has_color_subgroups && !internal::color_title_or_empty(frame).empty())
        title_text += " grouped by " + internal::quoted_title(frame.colorTitle);

    Json payload = {{"binCount", 64}, {"bandWidthScale", 0.9}, {"areaOpacity", 0.35}, {"strokeWidth", 2}};
    Json violin_series = {{"type", "custom"},
                          {"name", "__violin__"},
                          {"renderItem", violin_render_item_js(p.horizontal)},
                          {"colorBy", "data"},
                          {"data", std::move(violin_data)}};
    if (p.horizontal) {
        // Categories on the y axis: value 0 places on y, value 1 on x.
        payload["horizontal"] = true;
        violin_series["encode"] = {{"x", 1}, {"y", 0}};
    }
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
    if (p.df.has_column(p.continuous_channel)) {
        for (const Json& cell : p.df.column(p.continuous_channel)) value_span.take(internal::cell_number(cell));
    }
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
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::whiskerglyph
