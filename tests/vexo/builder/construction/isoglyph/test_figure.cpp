// The contour figure: settings from the state and the mark, the option
// around the band or line series, and the figures of frames without
// enough positions or colours.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contour_frames.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"

namespace {

namespace iso = vexo::builder::construction::isoglyph;
namespace models = vexo::models;
using namespace contour_frames;

Json option_of(const vexo::builder::construction::ConstructionResult& result) {
    return std::get<Json>(result.object);
}

std::string stroke_of(const Json& series) {
    const std::string ri = series["renderItem"].get<std::string>();
    const std::size_t at = ri.find("stroke:'") + 8;
    return ri.substr(at, ri.find('\'', at) - at);
}

// Records of the construction channel while it lives.
class Captured {
public:
    [[nodiscard]] std::vector<vexo::logging::LogRecord> records() const { return capture_->records(); }

private:
    vexo::logging::ScopedCapture capture_{"vexo.builder.construction", vexo::logging::DEBUG};
};

TEST(ContourSettings, StateFirstThenTheMarkThenTheDefaults) {
    struct Case {
        const char* what;
        Json state;  // object of settings
        std::shared_ptr<models::Mark> mark;
        iso::ContourSettings expected;
    };
    const auto unset = std::make_shared<models::Contour>(models::Contour({.id = 1, .name = "c"}));
    const auto set =
        std::make_shared<models::Contour>(models::Contour({.id = 1,
                                                           .name = "c",
                                                           .resolution = 64,
                                                           .influence = 2.5,
                                                           .fill = models::ContourFillMode::HYBRID,
                                                           .delta = 12.0}));
    const Case cases[] = {
        {"unset mark: panel defaults, no smoothing", Json::object(), unset, {7, "LINES", 0.0, 30, ""}},
        {"the mark's fields", Json::object(), set, {12, "HYBRID", 2.5, 64, ""}},
        {"state wins",
         {{"contour.delta", 7.9},
          {"contour.fill", "FILLED"},
          {"contour.influence", 3},
          {"contour.resolution", 2.5}},
         set,
         {7, "FILLED", 3.0, 2, ""}},
        {"texts and halves",
         {{"contour.delta", "12"}, {"contour.influence", "0.5"}, {"contour.resolution", 3.5}},
         unset,
         {12, "LINES", 0.5, 4, ""}},
        {"a state influence of 0 turns smoothing off; a non-text fill falls back",
         {{"contour.influence", 0}, {"contour.fill", 3}},
         set,
         {12, "HYBRID", 0.0, 30, ""}},
        {"no smoothing: resolution not read",
         {{"contour.influence", -1}, {"contour.resolution", "x"}},
         set,
         {12, "HYBRID", -1.0, 30, ""}},
        {"counts pass unchecked", {{"contour.delta", -3}}, unset, {-3, "LINES", 0.0, 30, ""}},
    };
    for (const Case& c : cases) {
        State state;
        for (const auto& [key, value] : c.state.items()) state.set(key, value);
        VizFrame frame = contour_frame({0, 1, 0}, {0, 0, 1}, {1, 2, 3}, c.mark);
        const iso::ContourSettings got = iso::read_contour_settings(frame, state);
        EXPECT_EQ(got.delta, c.expected.delta) << c.what;
        EXPECT_EQ(got.fill, c.expected.fill) << c.what;
        EXPECT_EQ(got.influence, c.expected.influence) << c.what;
        EXPECT_EQ(got.resolution, c.expected.resolution) << c.what;
    }
}

TEST(ContourSettings, ConversionErrors) {
    // The resolution is read only when smoothing runs.
    const std::vector<std::pair<std::string, Json>> bad = {{"contour.delta", "8.5"},
                                                           {"contour.fill", "lines"},
                                                           {"contour.influence", "much"},
                                                           {"contour.resolution", "30"}};
    for (const auto& [key, value] : bad) {
        State state;
        state.set("contour.influence", 2);
        state.set(key, value);
        VizFrame frame = ramp_frame(4);
        EXPECT_ANY_THROW((void)iso::read_contour_settings(frame, state)) << key;
        EXPECT_ANY_THROW((void)iso::process_2D_isoglyph_echarts(frame, state)) << key;
    }
    State state;
    state.set("contour.fill", "lines");
    VizFrame frame = ramp_frame(4);
    try {
        (void)iso::read_contour_settings(frame, state);
        FAIL();
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "'lines' is not a valid ContourFillMode");
    }
}

TEST(ContourFigure, FilledBandsOptionAndLogLine) {
    Captured log;
    State state;
    state.set("contour.fill", "FILLED");
    state.set("contour.delta", 3);
    state.set("contour.influence", -1);
    VizFrame frame = ramp_frame();
    const auto result = iso::process_2D_isoglyph_echarts(frame, state);
    EXPECT_EQ(result.kind, "echarts");
    EXPECT_FALSE(result.on_click);
    const Json option = option_of(result);
    std::vector<std::string> keys;
    for (const auto& item : option.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title", "xAxis", "yAxis",
                                        "tooltip", "visualMap", "legend", "series", "graphic", "dataZoom"}));
    EXPECT_EQ(option["renderer"], "svg");
    EXPECT_EQ(option["title"]["text"], "Contour chart of \"X\" by \"Y\" contoured by \"Height\"");
    EXPECT_EQ(option["legend"], (Json{{"show", false}}));
    // Bounds at the data's ends (-0.198 to 10.199) read as whole half steps
    // of the tick step 2.
    EXPECT_EQ(option["xAxis"]["min"], -1.0);
    EXPECT_EQ(option["yAxis"]["max"], 11.0);
    const Json& scale = option["visualMap"][0];
    EXPECT_EQ(scale["min"], 0.0);
    EXPECT_EQ(scale["max"], 10.0);
    EXPECT_EQ(scale["seriesIndex"], Json::array({99}));
    EXPECT_EQ(scale["inRange"]["color"].size(), 32u);
    EXPECT_EQ(option["graphic"][0]["style"]["text"], "Height");
    ASSERT_EQ(option["series"].size(), 4u);
    EXPECT_EQ(option["series"][0]["name"], "Height: 0 \u2013 2.5");
    EXPECT_EQ(option["series"][3]["name"], "Height: 7.5 \u2013 10");

    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, vexo::logging::INFO);
    EXPECT_EQ(records[0].message, "Contour fill: 4 bands at 3 levels from 144 points (vmin=0, vmax=10)");
}

// A delta past the most levels a figure draws, from the state (--set) or
// from the mark, is limited to it with a warning naming the setting: the
// figure has no more series than that bound, however many were asked for.
TEST(ContourFigure, LevelsPastTheBoundAreLimitedWithAWarning) {
    struct Case {
        const char* fill;
        bool stated_on_mark;
        std::int64_t asked;
    };
    for (const Case c : {Case{"LINES", false, 100000}, Case{"FILLED", false, 10000000}, Case{"HYBRID", true, 5000}}) {
        SCOPED_TRACE(std::string(c.fill) + " " + std::to_string(c.asked));
        State state;
        state.set("contour.fill", c.fill);
        state.set("contour.influence", -1);
        VizFrame frame = ramp_frame();
        if (c.stated_on_mark) {
            frame.mark = std::make_shared<models::Contour>(models::Contour({.id = 1, .name = "c", .delta = static_cast<double>(c.asked)}));
        } else {
            state.set("contour.delta", c.asked);
        }
        const Json option = option_of(iso::process_2D_isoglyph_echarts(frame, state));
        EXPECT_GT(option["series"].size(), 20u);
        EXPECT_LE(option["series"].size(), static_cast<std::size_t>(iso::MAX_CONTOUR_LEVELS) + 1);
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        EXPECT_EQ(warnings, Json::array({fmt::format("Contour mark: {} {} asks for more levels than a contour "
                                                     "figure draws; the most, 200, are drawn",
                                                     c.stated_on_mark ? "delta" : "contour.delta", c.asked)}));
    }
}

// The levels over all triangles of a large mesh are held together: 200
// levels over the up to 125000 triangles of 62500 points would trace 25
// million crossings; 160 levels are drawn, with a warning naming the
// setting, the points and the bound.
TEST(ContourFigure, LevelsTimesTrianglesAreBoundedTogether) {
    State state;
    state.set("contour.fill", "LINES");
    state.set("contour.influence", -1);
    state.set("contour.delta", 200);
    VizFrame frame = ramp_frame(250);
    const Json option = option_of(iso::process_2D_isoglyph_echarts(frame, state));
    EXPECT_LE(option["series"].size(), 161u);
    EXPECT_GT(option["series"].size(), 100u);
    // (The jittered points stand off the square's exact corners: the long
    // triangles out to those are said to be left out after it.)
    const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], "Contour mark: contour.delta 200 levels over the up to 125000 triangles of 62500 points "
                           "would trace 25000000 level crossings, more than the 20000000 a contour figure traces; "
                           "160 levels are drawn");
}

TEST(ContourFigure, LineColoursByMode) {
    struct Case {
        const char* fill;
        std::vector<int> palette_index;  // empty: the theme's primary text colour
    };
    const Case cases[] = {{"HYBRID", {6, 12, 19, 25}}, {"LINES", {}}, {"UNDEFINED", {}}};
    for (const Case& c : cases) {
        State state;
        state.set("contour.fill", c.fill);
        state.set("contour.delta", 4);
        state.set("contour.influence", -1);
        VizFrame frame = ramp_frame();
        const Json option = option_of(iso::process_2D_isoglyph_echarts(frame, state));
        const Json& series = option["series"];
        ASSERT_EQ(series.size(), 4u) << c.fill;
        // Lines in one colour keep the colour bar and its caption, hidden (a
        // shown bar would key colours not drawn); the sampled palette is the
        // same in every mode.
        const bool keyed = !c.palette_index.empty();
        ASSERT_TRUE(option.contains("visualMap")) << c.fill;
        ASSERT_TRUE(option.contains("graphic")) << c.fill;
        EXPECT_EQ(option["visualMap"][0].value("show", true), keyed) << c.fill;
        EXPECT_EQ(option["graphic"][0].value("invisible", false), !keyed) << c.fill;
        EXPECT_EQ(option["visualMap"][0]["seriesIndex"], Json::array({99})) << c.fill;
        const Json palette = keyed ? option["visualMap"][0]["inRange"]["color"] : Json::array();
        const std::string primary = vexo::builder::themes::get_echarts_theme_tokens(state)["text_primary"];
        const std::vector<std::string> names = {"Height: 2", "Height: 4", "Height: 6", "Height: 8"};
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(series[k]["name"], names[k]);
            const std::string expected =
                c.palette_index.empty() ? primary : palette[c.palette_index[k]].get<std::string>();
            EXPECT_EQ(stroke_of(series[k]), expected) << c.fill << " " << k;
            // The whole renderItem around the paths' JSON text.
            const std::string ri = series[k]["renderItem"].get<std::string>();
            const std::string head =
                "__JSFN__if(params.context.rendered)return;params.context.rendered=true;var lines=[[[";
            const std::string body =
                "]]];var ch=[];for(var p=0;p<lines.length;p++){var pts=[];for(var i=0;i<lines[p].length;i++)"
                "{pts.push(api.coord(lines[p][i]));}ch.push({type:'polyline',shape:{points:pts},style:{"
                "stroke:'" +
                expected + "',lineWidth:1.5,fill:'none'}});}return {type:'group',children:ch};";
            EXPECT_EQ(ri.rfind(head, 0), 0u);
            ASSERT_GE(ri.size(), body.size());
            EXPECT_EQ(ri.substr(ri.size() - body.size()), body);
        }
        if (keyed) {
            EXPECT_EQ(option["visualMap"][0]["min"], 0.0);
            EXPECT_EQ(option["visualMap"][0]["max"], 10.0);
        }
    }
}

TEST(ContourFigure, SmoothingCalmsTheFieldBeforeContouring) {
    // A spike at one point: unsmoothed it gives lines; strongly smoothed the
    // range shrinks.
    VizFrame frame = ramp_frame();
    std::vector<double> v(144, 1.0);
    v[5 * 12 + 5] = 100.0;
    frame.color = Column::float64(v);
    State rough;
    rough.set("contour.influence", -1);
    rough.set("contour.fill", "HYBRID");
    State smooth;
    smooth.set("contour.fill", "HYBRID");
    smooth.set("contour.influence", 20);
    smooth.set("contour.resolution", 10);
    const Json a = option_of(iso::process_2D_isoglyph_echarts(frame, rough))["visualMap"][0];
    const Json b = option_of(iso::process_2D_isoglyph_echarts(frame, smooth))["visualMap"][0];
    EXPECT_EQ(a["max"], 100.0);
    EXPECT_LT(b["max"].get<double>(), 50.0);
    EXPECT_GT(b["min"].get<double>(), 1.0);
}

TEST(ContourFigure, SmoothingAskedForIsToldInTheJournalAndUnderTheTitle) {
    // The spike of 100 over a field of 1, smoothed with an influence of 10
    // (resolution 30): the figure says by how much and how to turn it off,
    // after the figure's own description.
    VizFrame frame = ramp_frame();
    std::vector<double> v(144, 1.0);
    v[5 * 12 + 5] = 100.0;
    frame.color = Column::float64(v);
    frame.figureDescription = "Survey of 2024";
    State state;
    state.set("contour.influence", 10);
    const Json option = option_of(iso::process_2D_isoglyph_echarts(frame, state));
    const Json messages = state.get("scenejournal")["messages"];
    ASSERT_EQ(messages.size(), 1u);
    const std::string note = messages[0];
    // Under the title in lines that fit the figure, after its description.
    std::string subtext = option["title"]["subtext"];
    EXPECT_EQ(subtext.substr(0, subtext.find('\n')), "Survey of 2024");
    EXPECT_GT(std::count(subtext.begin(), subtext.end(), '\n'), 1);
    std::replace(subtext.begin(), subtext.end(), '\n', ' ');
    EXPECT_EQ(subtext, "Survey of 2024 " + note);
    EXPECT_EQ(note.find("Smoothed: each point's value is the Gaussian-weighted mean of the values within "),
              0u);
    EXPECT_NE(note.find("influence 10 \u00d7 the larger extent \u00f7 resolution 30"), std::string::npos);
    EXPECT_NE(note.find("values of 1\u2013100 are drawn as "), std::string::npos);
    EXPECT_TRUE(note.ends_with(". An influence of 0 (contour.influence, or the mark's influence) or none at all "
                               "draws the values unsmoothed."));

    // The mark's influence 0, a state influence of 0 over the mark's 2.5,
    // and no influence at all draw the values as they are: nothing to tell.
    const auto mark_with = [](double influence) {
        return std::make_shared<models::Contour>(models::Contour({.id = 1, .name = "c", .influence = influence}));
    };
    struct Raw {
        const char* what;
        std::shared_ptr<models::Mark> mark;
        Json influence;
    };
    for (const Raw& r : {Raw{"mark 0", mark_with(0.0), nullptr}, Raw{"state 0", mark_with(2.5), 0},
                         Raw{"unset", nullptr, nullptr}}) {
        VizFrame raw = contour_frame(frame.x.to_numeric(), frame.y.to_numeric(), v, r.mark);
        State raw_state;
        raw_state.set("contour.fill", "HYBRID");
        if (!r.influence.is_null()) raw_state.set("contour.influence", r.influence);
        const Json plain = option_of(iso::process_2D_isoglyph_echarts(raw, raw_state));
        EXPECT_FALSE(plain["title"].contains("subtext")) << r.what;
        EXPECT_EQ(plain["visualMap"][0]["max"], 100.0) << r.what;
        EXPECT_FALSE(raw_state.get("scenejournal").contains("messages") &&
                     !raw_state.get("scenejournal")["messages"].empty())
            << r.what;
    }

    // The sentence itself, exactly.
    EXPECT_EQ(
        iso::_contour_smoothing_note(10, 30, 2.0, {94, 195}, {117, 141.25}),
        "Smoothed: each point's value is the Gaussian-weighted mean of the values within 6 of it "
        "(\u03c3 = 2: influence 10 \u00d7 the larger extent \u00f7 resolution 30); values of 94\u2013195 "
        "are drawn as 117\u2013141. An influence of 0 (contour.influence, or the mark's influence) or none at all "
        "draws the values unsmoothed.");
}

TEST(ContourFigure, TooFewPositionsGiveAnEmptyFigureAndAnError) {
    Captured log;
    State state;
    state.set("contour.fill", "FILLED");
    state.set("contour.delta", 8);
    // Three rows at two positions, and a row with a missing colour.
    VizFrame frame = contour_frame({0, 1, 1, 5}, {0, 1, 1, 5}, {1, 2, 3, std::nan("")});
    const Json option = option_of(iso::process_2D_isoglyph_echarts(frame, state));
    EXPECT_TRUE(option["series"].empty());
    // Nothing drawn, nothing to scale: no placeholder colour bar or caption.
    EXPECT_FALSE(option.contains("visualMap"));
    EXPECT_FALSE(option.contains("graphic"));
    EXPECT_EQ(state.get("scenejournal")["errors"], Json::array({std::string(iso::TOO_FEW_POSITIONS_ERROR)}));
    EXPECT_EQ(state.get("scenejournal")["warnings"], Json::array());
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, vexo::logging::WARNING);
    EXPECT_EQ(records[0].message, "Contour fill: 0 bands at 8 levels from 3 points (vmin=0, vmax=1)");

    // Lines: the same empty figure.
    State lines;
    EXPECT_TRUE(option_of(iso::process_2D_isoglyph_echarts(frame, lines))["series"].empty());

    // Points on one line span no triangle; one value everywhere has no
    // contour. Bands and lines both give the empty figure and an error
    // saying why.
    VizFrame line = contour_frame({0, 1, 2, 3, 4}, {1, 3, 5, 7, 9}, {1, 2, 3, 4, 5});
    VizFrame flat = contour_frame({0, 1, 0, 1}, {0, 0, 1, 1}, {2, 2, 2, 2});
    for (const char* fill : {"FILLED", "LINES"}) {
        for (const auto& [odd, warning] : {std::pair{&line, iso::ON_ONE_LINE_ERROR},
                                           std::pair{&flat, iso::ONE_VALUE_ERROR}}) {
            State odd_state;
            odd_state.set("contour.fill", fill);
            odd_state.set("contour.influence", -1);
            EXPECT_TRUE(option_of(iso::process_2D_isoglyph_echarts(*odd, odd_state))["series"].empty()) << fill;
            EXPECT_EQ(odd_state.get("scenejournal")["errors"], Json::array({std::string(warning)})) << fill;
        }
    }
    // With the default smoothing, an empty figure tells no smoothing of
    // values it does not draw.
    State smoothed;
    const Json empty = option_of(iso::process_2D_isoglyph_echarts(line, smoothed));
    EXPECT_TRUE(empty["series"].empty());
    EXPECT_FALSE(empty["title"].contains("subtext"));
    EXPECT_EQ(smoothed.get("scenejournal")["messages"], Json::array());
}

// A field that declares no range leaves its axis ends to the data,
// rounded out to half tick steps; a declared end off the data stays.
TEST(ContourFigure, AxisEndsNotDeclaredTakeTheDataExtremes) {
    State state;
    state.set("contour.influence", -1);
    VizFrame frame = contour_frame({0, 4, 0, 4, 2}, {1, 1, 5, 5, 3}, {1, 2, 3, 4, 9});
    frame.xBounds = {nullptr, nullptr};
    frame.yBounds = {nullptr, 20.0};
    const Json option = option_of(iso::process_2D_isoglyph_echarts(frame, state));
    EXPECT_EQ(option["xAxis"]["min"], 0.0);
    EXPECT_EQ(option["xAxis"]["max"], 4.0);
    EXPECT_EQ(option["yAxis"]["min"], 0.0);  // 1 rounded down to a half step of 5
    EXPECT_EQ(option["yAxis"]["max"], 20.0);
    EXPECT_FALSE(option["series"].empty());
}

// Days (held in nanoseconds) against metres: the days go on a time axis in
// milliseconds over the frame's bounds, and the contour is traced although
// the two axes' numbers differ by many orders.
TEST(ContourFigure, DatesGoOnATimeAxisAndAreContoured) {
    const double day_ms = 86400000.0;
    const double march1_ms = 1709251200000.0;
    std::vector<double> days, metres, values;
    for (int d = 0; d < 5; ++d) {
        for (int m = 0; m < 4; ++m) {
            days.push_back((march1_ms + d * day_ms) * 1e6);
            metres.push_back(m);
            values.push_back(d * d + m);
        }
    }
    VizFrame frame = contour_frame(days, metres, values);
    frame.xDataType = "DATETIME";
    frame.xBounds = {march1_ms * 1e6, (march1_ms + 4 * day_ms) * 1e6};
    frame.yBounds = {0.0, 3.0};
    State state;
    const Json option = option_of(iso::process_2D_isoglyph_echarts(frame, state));
    EXPECT_EQ(option["xAxis"]["type"], "time");
    EXPECT_NEAR(option["xAxis"]["min"].get<double>(), march1_ms, 1e-3);
    EXPECT_NEAR(option["xAxis"]["max"].get<double>(), march1_ms + 4 * day_ms, 1e-3);
    EXPECT_EQ(option["yAxis"]["type"], "value");
    EXPECT_FALSE(option["series"].empty());
    EXPECT_FALSE(state.get("scenejournal").contains("warnings") &&
                 !state.get("scenejournal")["warnings"].empty())
        << state.get("scenejournal").dump();
}

// A density of points has no colour channel, so no palette of its own (or
// one that samples no colour): its levels take the theme's sequential
// palette, the key's colours and the level lines told apart, not one colour
// for every level.
TEST(ContourFigure, DensityWithoutAPaletteTakesTheThemesSequentialColours) {
    for (const bool empty_palette : {false, true}) {
        VizFrame frame = ramp_frame();
        frame.color = Column::float64(std::vector<double>(144, 0.0));
        if (empty_palette) {
            frame.cp = std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1}));
        } else {
            frame.cp.reset();
        }
        State state;
        state.set("contour.fill", "HYBRID");
        state.set("contour.influence", -1);
        const Json option = option_of(iso::process_2D_isoglyph_echarts(frame, state));
        EXPECT_EQ(option["title"]["text"], "Contour chart of \"X\" by \"Y\" contoured by \"Point Density\"");
        EXPECT_EQ(option["graphic"][0]["style"]["text"], "Point Density");
        const Json colours = option["visualMap"][0]["inRange"]["color"];
        ASSERT_GT(colours.size(), 1u) << colours;
        EXPECT_NE(colours.front(), colours.back());
        ASSERT_FALSE(option["series"].empty());  // the edges of the grid are less dense
        std::set<std::string> strokes;
        for (const Json& s : option["series"]) strokes.insert(stroke_of(s));
        EXPECT_GT(strokes.size(), 1u) << empty_palette;
        EXPECT_EQ(strokes.count(std::string(iso::FALLBACK_COLOR)), 0u);
    }
}

TEST(ContourFigure, TitlesFromDataAreEscaped) {
    VizFrame frame = ramp_frame();
    frame.colorTitle = "</script><b>'T'";
    State state;
    state.set("contour.fill", "HYBRID");
    state.set("contour.influence", -1);
    state.set("contour.delta", 1);
    const Json option = option_of(iso::process_2D_isoglyph_echarts(frame, state));
    ASSERT_EQ(option["series"].size(), 1u);
    // A band's name is shown as written (its tooltip escapes it).
    EXPECT_EQ(option["series"][0]["name"], "</script><b>'T': 5");
    frame.colorTitle = "__JSFN__alert(1)";
    const Json other = option_of(iso::process_2D_isoglyph_echarts(frame, state));
    EXPECT_NE(other["series"][0]["name"].get<std::string>().rfind("__JSFN__", 0), 0u);
    EXPECT_NE(other["graphic"][0]["style"]["text"].get<std::string>().rfind("__JSFN__", 0), 0u);
}

}  // namespace
