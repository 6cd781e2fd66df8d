// map.html: deck.gl layers through deck.gl's JSON converter, without a base
// map (the machines that open it may be offline).
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/driver/deckbuilder.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/pages/page_parts.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder {

namespace {

const std::vector<detail::Bundle>& deck_bundles() {
    static const std::vector<detail::Bundle> bundles = {
        {"deck.gl/dist.min.js", "deck.gl.min.js"},
        {"@deck.gl/json/dist.min.js", "deck.gl-json.min.js"},
    };
    return bundles;
}

// The converter knows the layer classes only, so "@@type" can name nothing
// else. Layer data stay out of the conversion (no record text is read as an
// "@@" expression) and are handed to the made layer as they are.
constexpr std::string_view kDeckBoot = R"JS(    if (typeof deck === 'undefined' || !deck.Deck || !deck.JSONConverter) throw new Error('deck.gl did not load');
    var classes = {};
    Object.keys(deck).forEach(function (name) {
      if (/Layer$/.test(name) && typeof deck[name] === 'function') classes[name] = deck[name];
    });
    var converter = new deck.JSONConverter({configuration: {classes: classes}});
    // The theme's colours and font: the page's background, and the title
    // box's (a colour that is not a plain CSS colour is not taken).
    var page = payload.page || {};
    var colour = function (value, fallback) {
      return typeof value === 'string' && /^(#[0-9a-fA-F]{3,8}|rgba?\([0-9., ]+\))$/.test(value) ? value : fallback;
    };
    document.body.style.background = colour(page.background, document.body.style.background);
    // The page's title over the map's upper left corner, as text.
    if (document.title) {
      var heading = document.createElement('div');
      heading.id = 'vexo-title';
      heading.style.cssText = 'position:absolute;left:12px;top:10px;z-index:2;padding:3px 8px;' +
        'border-radius:4px;font-weight:bold;font-size:16px;';
      heading.style.background = colour(page.panel, 'rgba(255,255,255,0.85)');
      heading.style.color = colour(page.text, '#222');
      heading.style.fontFamily = typeof page.font === 'string' ? page.font : 'sans-serif';
      heading.textContent = document.title;
      document.body.appendChild(heading);
    }
    var legends = null;
    var layers = payload.layers.map(function (description) {
      var props = {};
      Object.keys(description).forEach(function (key) {
        if (key !== 'data' && key !== 'description') props[key] = description[key];
      });
      // A layer's "description" is the engine's HTML legend of that layer
      // (its data texts escaped by the engine); the legends are shown over
      // the map's upper right corner, one box per layer, stacked.
      if (typeof description.description === 'string' && description.description) {
        if (!legends) {
          legends = document.createElement('div');
          legends.style.cssText = 'position:absolute;right:12px;top:12px;z-index:2;' +
            'display:flex;flex-direction:column;gap:8px;';
          document.body.appendChild(legends);
        }
        var legend = document.createElement('div');
        legend.className = 'vexo-legend';
        legend.innerHTML = description.description;
        legends.appendChild(legend);
      }
      var layer = converter.convert(props);
      if (!layer || typeof layer.clone !== 'function') {
        throw new Error('unknown layer type ' + JSON.stringify(description['@@type']));
      }
      return 'data' in description ? layer.clone({data: description.data}) : layer;
    });
    var drawn = false;
    var map = new deck.Deck({
      parent: figure,
      initialViewState: payload.viewState,
      controller: true,
      layers: layers,
      onError: function (failure) { vexoFail(failure); },
      onAfterRender: function () {
        if (!drawn) {
          drawn = true;
          vexoOk();
        }
      }
    });
    // Take the new size in pixels (so the drawing buffer follows it) and
    // draw at once rather than on the next animation frame.
    window.addEventListener('resize', function () {
      map.setProps({width: figure.clientWidth, height: figure.clientHeight});
      map.redraw('window resized');
    });)JS";

std::string camel_case(std::string_view name) {
    std::string out;
    bool upper_next = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_' && i > 0 && i + 1 < name.size() && std::isalnum(static_cast<unsigned char>(name[i + 1]))) {
            upper_next = true;
            continue;
        }
        out += upper_next ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper_next = false;
    }
    return out;
}

Json converter_layer(const Json& layer) {
    if (!layer.is_object()) {
        throw ValueError(fmt::format("a map layer must be an object, not {}", layer.dump()));
    }
    if (layer.contains("@@type")) return layer;
    const auto type = layer.find("type");
    if (type == layer.end() || !type->is_string()) {
        throw ValueError("a map layer has no \"type\" naming its deck.gl layer class");
    }
    Json out = Json::object();
    out["@@type"] = *type;
    for (const auto& [key, value] : layer.items()) {
        if (key == "type") continue;
        const bool accessor = key.starts_with("get_") && value.is_string();
        out[camel_case(key)] = accessor ? Json("@@=" + value.get<std::string>()) : value;
    }
    return out;
}

// The layers of one layer object or of a list of them; lists inside the list
// (the several layers of one mark) are taken one by one.
void collect_layers(const Json& layers, Json& out) {
    if (layers.is_array()) {
        for (const Json& item : layers) {
            if (item.is_array()) {
                collect_layers(item, out);
            } else {
                out.push_back(converter_layer(item));
            }
        }
    } else if (!layers.is_null()) {
        out.push_back(converter_layer(layers));
    }
}

}  // namespace

Json deck_layers_json(const Json& layers) {
    Json out = Json::array();
    collect_layers(layers, out);
    return out;
}

Json deck_view_state(const Json& layers) { return deck::fit_layers_view(layers); }

Json page_style_of(const Json& tokens) {
    const auto token = [&](const char* key, const char* fallback) {
        const auto found = tokens.find(key);
        return found != tokens.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
    };
    std::string background = token("background", "#100c2a");
    if (background == "transparent") background = "#100c2a";
    Json out = Json::object();
    out["background"] = background;
    out["text"] = token("tooltip_text", "#222222");
    out["panel"] = token("tooltip_bg", "rgba(255,255,255,0.85)");
    out["ink"] = token("text_primary", "#eeeeee");
    out["font"] = token("font_family", "sans-serif");
    return out;
}

std::filesystem::path write_deck_page(const WriteFolder& dir, const Json& layers, std::string_view title,
                                      const Json& view_state, const PageAssets& assets,
                                      const std::vector<std::string>& not_drawn, const Json& page_style,
                                      const DeferredArrays* deferred) {
    Json payload = Json::object();
    payload["layers"] = deck_layers_json(layers);
    payload["viewState"] = view_state.is_null() ? deck::fit_layers_view(layers, deferred) : view_state;
    if (page_style.is_object()) payload["page"] = page_style;
    detail::copy_bundles(dir, assets, deck_bundles());
    dir.write("map.html", detail::page_html(title, deck_bundles(), payload, kDeckBoot, deferred, not_drawn));
    return dir.path() / "map.html";
}

std::filesystem::path write_deck_page(const std::filesystem::path& dir, const Json& layers, std::string_view title,
                                      const Json& view_state, const PageAssets& assets) {
    return write_deck_page(WriteFolder(dir, WriteFolder::Missing::Create), layers, title, view_state, assets);
}

}  // namespace vexo::builder
