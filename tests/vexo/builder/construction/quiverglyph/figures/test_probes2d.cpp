// The probes of the 2D vector-field figure: the overlay pushed onto the
// chart the view shows, and the click and hover handlers that read the
// field at the pointer and keep the probes in the state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "field_fixtures.hpp"
#include "vexo/builder/construction/quiverglyph/figures/echarts2d.hpp"
#include "vexo/builder/construction/quiverglyph/figures/probes2d.hpp"
#include "vexo/builder/construction/quiverglyph/figures/scripts.hpp"
#include "vexo/core/errors.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using namespace field_fixtures;
using vexo::State;
using vexo::builder::construction::ViewContext;

namespace {

// Checks how probes get from the pointer to the chart. The first group calls push_probe_overlay
// directly on a recording view and compares the option it was handed with the one held before. The
// second group builds a real figure, fires its click and hover handlers, and follows each event
// into two places: the probe keys of the state and the options pushed to the view. The view must
// hold the built option as its shown one before an event can redraw anything. The last tests take
// the view or the state away and look at what remains.
const std::string RI = "__JSFN__probe";

// The four numbers are what the overlay turns into a datum; the fixed colour lets the tests check
// that the datum holds numbers alone.
Json record(double ax, double ay, double u, double v) {
    return Json{{"ax", ax}, {"ay", ay}, {"u", u}, {"v", v}, {"color", "rgb(1,2,3)"}};
}

// A view that records what it was asked to show.
struct RecordingView {
    // The view under test gets a pointer to this context, so its last_echarts_option can be set
    // and read back around a push.
    ViewContext ctx;
    std::vector<Json> pushed;
    RecordingView() {
        // The callback captures this, so a RecordingView has to stay where it was built: a copied
        // or moved one would still append to the pushed list of the first object.
        ctx.echarts_update = [this](const Json& option) { pushed.push_back(option); };
    }
};

std::vector<std::string> series_names(const Json& option) {
    std::vector<std::string> out;
    for (const Json& s : option["series"]) out.push_back(s.value("name", "<none>"));
    return out;
}

// Mixes stale overlay series between the figure's own: __vf_probes occurs twice, __vf_hover once,
// and one custom series has no name. Removing the overlay by name must leave Streamlines, the
// unnamed series and Arrows, in that order.
Json shown_option() {
    return Json{{"title", {{"text", "t"}}},
                {"series", Json::array({{{"name", "Streamlines"}, {"type", "lines"}},
                                        {{"name", "__vf_probes"}, {"type", "custom"}},
                                        {{"type", "custom"}},
                                        {{"name", "__vf_hover"}, {"type", "custom"}},
                                        {{"name", "__vf_probes"}, {"type", "custom"}},
                                        {{"name", "Arrows"}, {"type", "custom"}}})}};
}

Json click_at(double x, double y) { return Json{{"cursor", {{"x", x}, {"y", y}}}}; }

}  // namespace

TEST(ProbeOverlay, ReplacesTheOverlaySeriesOfACopyOfTheShownOption) {
    // Null and empty containers are both listed because either may stand for "no probes" or "no
    // hover"; both must remove the old overlay instead of adding an empty series.
    struct Case {
        const char* what;
        Json probes;
        Json hover;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"nothing to show clears both", nullptr, nullptr, {"Streamlines", "<none>", "Arrows"}},
        {"empty list, empty hover record", Json::array(), Json::object(), {"Streamlines", "<none>", "Arrows"}},
        {"three probes and a hover",
         Json::array({record(0, 0, 1, 0), record(1, 1, 0, 1), record(2, 2, 1, 1)}),
         record(3, 3, 3, 4),
         {"Streamlines", "<none>", "Arrows", "__vf_probes", "__vf_hover"}},
        {"hover alone", nullptr, record(3, 3, 3, 4), {"Streamlines", "<none>", "Arrows", "__vf_hover"}},
    };
    for (const Case& c : cases) {
        RecordingView view;
        view.ctx.last_echarts_option = shown_option();
        // A copy is needed, because the push replaces last_echarts_option and a reference would
        // then compare the new option with itself.
        const Json before = view.ctx.last_echarts_option;
        qg::push_probe_overlay(&view.ctx, c.probes, RI, c.hover);
        // Stops the test here when nothing was pushed, since the next line indexes the list.
        ASSERT_EQ(view.pushed.size(), 1u) << c.what;
        const Json& pushed = view.pushed[0];
        EXPECT_EQ(series_names(pushed), c.names) << c.what;
        EXPECT_EQ(pushed["title"], before["title"]);
        // The pushed option also becomes the shown one, so the next overlay starts from what the
        // chart displays now.
        EXPECT_EQ(view.ctx.last_echarts_option, pushed) << c.what;
        // The hover series is the last one whenever there is one, which is why back() finds it in
        // both hover cases.
        if (c.names.back() == "__vf_hover") {
            const Json& hover = pushed["series"].back();
            // A datum is [ax, ay, u, v, magnitude]: the record (3, 3, 3, 4) ends in sqrt(9 + 16) =
            // 5.
            EXPECT_EQ(hover["data"], (Json::array({Json::array({3.0, 3.0, 3.0, 4.0, 5.0})})));
            // One above the z of 10 the probe series has, so the provisional arrow is drawn over
            // the placed ones.
            EXPECT_EQ(hover["z"], 11);
            EXPECT_EQ(hover["itemStyle"], (Json{{"opacity", 0.6}}));
            EXPECT_EQ(hover["renderItem"], RI);
        }
        // Five names occur in the case with three probes alone; after the three kept series, the
        // probes sit at index 3.
        if (c.names.size() == 5) {
            const Json& probes = pushed["series"][3];
            EXPECT_EQ(probes["data"].size(), 3u);
            // The third record has u = v = 1, so its magnitude is sqrt(2). The order of the data
            // follows the order of the probe list.
            EXPECT_EQ(probes["data"][2], (Json::array({2.0, 2.0, 1.0, 1.0, std::sqrt(2.0)})));
            EXPECT_EQ(probes["z"], 10);
        }
    }
}

// The shown option has a title but no series array, so the overlay has to create the array rather
// than filter it.
TEST(ProbeOverlay, AnOptionWithoutSeriesGetsOnlyTheOverlay) {
    RecordingView view;
    view.ctx.last_echarts_option = Json{{"title", {{"text", "t"}}}};
    qg::push_probe_overlay(&view.ctx, Json::array({record(1, 2, 3, 4)}), RI, record(0, 0, 1, 0));
    ASSERT_EQ(view.pushed.size(), 1u);
    EXPECT_EQ(series_names(view.pushed[0]), (std::vector<std::string>{"__vf_probes", "__vf_hover"}));
}

TEST(ProbeOverlay, DoesNothingWithoutAViewOrAShownOption) {
    qg::push_probe_overlay(nullptr, Json::array({record(1, 2, 3, 4)}), RI);  // no view at all

    // This context has a shown option but no echarts_update callback. The option must stay as it
    // was, otherwise it would describe a chart nobody was told to draw.
    ViewContext no_update;
    no_update.last_echarts_option = shown_option();
    qg::push_probe_overlay(&no_update, Json::array({record(1, 2, 3, 4)}), RI);
    EXPECT_EQ(no_update.last_echarts_option, shown_option());

    // A null option and an empty object both count as "nothing shown yet": no push, and the value
    // is not turned into an option holding just an overlay.
    for (const Json& shown : {Json(nullptr), Json::object()}) {
        RecordingView view;
        view.ctx.last_echarts_option = shown;
        qg::push_probe_overlay(&view.ctx, Json::array({record(1, 2, 3, 4)}), RI);
        EXPECT_TRUE(view.pushed.empty());
        EXPECT_EQ(view.ctx.last_echarts_option, shown);
    }
}

TEST(ProbeOverlay, ABadRecordLeavesTheShownOptionAndPushesNothing) {
    // One record lacks v, the other carries a string with the function marker where a number
    // belongs. Both must throw before the view is called or the shown option replaced.
    for (const Json& bad : {Json{{"ax", 1.0}, {"ay", 2.0}, {"u", 3.0}}, Json{{"ax", 1.0}, {"ay", 2.0}, {"u", 3.0},
                                                                             {"v", "__JSFN__alert(1)"}}}) {
        RecordingView view;
        view.ctx.last_echarts_option = shown_option();
        EXPECT_THROW(qg::push_probe_overlay(&view.ctx, Json::array({bad}), RI), vexo::Error) << bad.dump();
        EXPECT_TRUE(view.pushed.empty());
        EXPECT_EQ(view.ctx.last_echarts_option, shown_option());
    }
}

// ---- The handlers on a built figure

class ProbeHandlers : public ::testing::Test {
protected:
    // Turns on arrows, lines and probes, so the built figure has Streamlines at series index 0 and
    // Arrows at index 1. The index checks in the tests below rest on this order.
    void SetUp() override {
        set_all(state, {{"vector.use_arrows", true}, {"vector.use_streamlines", true}, {"vector.AddProbes", true}});
        // The handlers in the result work on this state and this view context, which is why the
        // tests can watch both after firing an event.
        result = qg::process_echarts_2d(frame, state, &view.ctx);
        view.ctx.last_echarts_option = std::get<Json>(result.object);  // the host shows the figure
    }

    // The samples reach up to x = 10 and y = 5, and the field is linear: u = 0.5 + 0.15x, v = 0.2y
    // - 0.5. Values read between the samples can therefore be checked against the formula.
    const VizFrame frame = grid_frame(sloped);
    State state;
    RecordingView view;
    vexo::builder::construction::ConstructionResult result;
};

TEST_F(ProbeHandlers, AClickPlacesAProbeOnTheShownFigureAndTheNextBuildRestoresIt) {
    // Set up before the click, so that the message the click logs lands in it.
    Captured log;
    EXPECT_TRUE(result.on_click(click_at(4.5, 2.3)).is_null());

    // u = 0.5 + 0.15 * 4.5 = 1.175 and v = 0.2 * 2.3 - 0.5 = -0.04 on the linear field.
    const Json probes = state.get("__vf_2d_probes");
    // ASSERT rather than EXPECT, because the lines below index the first probe.
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0]["ax"], 4.5);
    EXPECT_EQ(probes[0]["ay"], 2.3);
    EXPECT_NEAR(probes[0]["u"].get<double>(), 1.175, 1e-12);
    EXPECT_NEAR(probes[0]["v"].get<double>(), -0.04, 1e-12);
    EXPECT_TRUE(probes[0]["color"].is_string());
    EXPECT_TRUE(state.get("__vf_hover_probe").is_null());
    // Coordinates are written with three decimals and the field values with four; the magnitude is
    // sqrt(1.175² + 0.04²) = 1.17568, shown as 1.1757.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "VectorField probe placed: (4.500, 2.300) \u2192 u=1.1750 v=-0.0400 mag=1.1757"}));

    // Shown without a rebuild: the figure's series, then the probe.
    ASSERT_EQ(view.pushed.size(), 1u);
    const Json& shown = view.pushed[0];
    EXPECT_EQ(series_names(shown), (std::vector<std::string>{"Streamlines", "Arrows", "__vf_probes"}));
    const Json& datum = shown["series"][2]["data"][0];
    EXPECT_EQ(datum[0], 4.5);
    // Index 4 of the datum is the magnitude, computed from the interpolated u and v, hence the
    // tolerance; index 0 is the clicked x itself and compares exactly.
    EXPECT_NEAR(datum[4].get<double>(), std::sqrt(1.175 * 1.175 + 0.04 * 0.04), 1e-12);
    const Json built = std::get<Json>(result.object);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(shown["series"][i], built["series"][i]);
    // The same colour bar, now colouring the probe too.
    EXPECT_EQ(shown["visualMap"][0]["inRange"], built["visualMap"][0]["inRange"]);
    // Index 1 is Arrows and index 2 the probe series just added.
    EXPECT_EQ(shown["visualMap"][0]["seriesIndex"], Json::array({1, 2}));
    // The probe takes the arrow length of the build: 0.1 * 10 / |(2, 0.5)| at scale 1.
    EXPECT_EQ(shown["series"][2]["renderItem"], qg::probe_arrow_render_item_js(1.0 / std::sqrt(4.25)));

    // The next build draws it again, last.
    const auto rebuilt = qg::process_echarts_2d(frame, state, &view.ctx);
    // The rebuild reads the probe from the state and not from the pushed option, so equal data and
    // renderItem mean that both paths draw the same arrow.
    const Json& option = std::get<Json>(rebuilt.object);
    EXPECT_EQ(series_names(option), (std::vector<std::string>{"Streamlines", "Arrows", "__vf_probes"}));
    EXPECT_EQ(option["series"][2]["data"], shown["series"][2]["data"]);
    EXPECT_EQ(option["series"][2]["renderItem"], shown["series"][2]["renderItem"]);
}

TEST_F(ProbeHandlers, HoverShowsAProvisionalArrowAndAClickClearsIt) {
    // On the corner sample (10, 5).
    result.on_hover(click_at(10.0, 5.0));
    // A hover writes its own key and leaves the list of placed probes uncreated.
    EXPECT_FALSE(state.contains("__vf_2d_probes"));
    const Json hover = state.get("__vf_hover_probe");
    // At the corner u = 0.5 + 0.15 * 10 = 2.0 and v = 0.2 * 5 - 0.5 = 0.5.
    EXPECT_NEAR(hover["u"].get<double>(), 2.0, 1e-12);
    EXPECT_NEAR(hover["v"].get<double>(), 0.5, 1e-12);
    ASSERT_EQ(view.pushed.size(), 1u);
    EXPECT_EQ(series_names(view.pushed[0]), (std::vector<std::string>{"Streamlines", "Arrows", "__vf_hover"}));
    // Off the data (x > 10) nothing is measured: the arrow goes, once.
    result.on_hover(click_at(12.0, 5.0));
    result.on_hover(click_at(13.0, 5.0));
    EXPECT_TRUE(state.get("__vf_hover_probe").is_null());
    // One push for the arrow and one for its removal. The second move off the data finds no arrow
    // left to remove and causes no redraw.
    ASSERT_EQ(view.pushed.size(), 2u);
    EXPECT_EQ(series_names(view.pushed[1]), (std::vector<std::string>{"Streamlines", "Arrows"}));

    result.on_click(click_at(0, 0));  // 0 is a coordinate like any other
    // The same point again: probes are not merged, so two equal records are kept and two data are
    // drawn.
    result.on_click(click_at(0, 0));
    EXPECT_TRUE(state.get("__vf_hover_probe").is_null());
    const Json probes = state.get("__vf_2d_probes");
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0], probes[1]);
    // At the origin the formula leaves its constants, u = 0.5 and v = -0.5.
    EXPECT_NEAR(probes[0]["u"].get<double>(), 0.5, 1e-12);
    EXPECT_NEAR(probes[0]["v"].get<double>(), -0.5, 1e-12);
    EXPECT_EQ(series_names(view.pushed.back()), (std::vector<std::string>{"Streamlines", "Arrows", "__vf_probes"}));
    EXPECT_EQ(view.pushed.back()["series"][2]["data"].size(), 2u);

    // With probes already placed, the hover series comes after them in the overlay.
    result.on_hover(click_at(1.0, 1.0));
    EXPECT_EQ(series_names(view.pushed.back()),
              (std::vector<std::string>{"Streamlines", "Arrows", "__vf_probes", "__vf_hover"}));
    EXPECT_EQ(state.get("__vf_2d_probes").size(), 2u);  // hovering never adds a probe
}

// A click outside the hull of the samples would read the nearest sample as
// if measured there: it is refused, with a message for the host to show.
TEST_F(ProbeHandlers, AClickOutsideTheDataIsRefusedWithAMessage) {
    Captured log;
    const std::string message =
        "VectorField: No probe at (100.000, 100.000): the point lies outside the data of the field";
    EXPECT_EQ(result.on_click(click_at(100.0, 100.0)), message);
    // Half a unit past the last sample at x = 10 is refused like the far point, so the limit is
    // the data itself and not some margin around it.
    EXPECT_EQ(result.on_click(click_at(10.5, 2.0)),
              Json("VectorField: No probe at (10.500, 2.000): the point lies outside the data of the field"));
    EXPECT_FALSE(state.contains("__vf_2d_probes"));
    // A refused click leaves the chart alone as well as the state.
    EXPECT_TRUE(view.pushed.empty());
    // One log entry per refused click, with the same text the handler returned.
    ASSERT_EQ(log.messages().size(), 2u);
    EXPECT_EQ(log.messages()[0], message);
    // On the edge of the data a probe is measured.
    EXPECT_TRUE(result.on_click(click_at(10.0, 2.0)).is_null());
    EXPECT_EQ(state.get("__vf_2d_probes").size(), 1u);
}

// The probe and hover arrows added to the shown chart are coloured by the
// magnitude map like the arrows: the map names their series.
TEST_F(ProbeHandlers, TheOverlaySeriesJoinTheMagnitudeMap) {
    const Json built = std::get<Json>(result.object);
    // Two maps exist when lines are static: the first colours Arrows at index 1, the second
    // belongs to Streamlines at index 0.
    ASSERT_EQ(built["visualMap"][0]["seriesIndex"], Json::array({1}));
    result.on_click(click_at(4.5, 2.3));
    // This reference points into the pushed list, which the hover below may reallocate; it must
    // not be read after that call.
    const Json& placed = view.pushed.back();
    EXPECT_EQ(placed["visualMap"][0]["seriesIndex"], Json::array({1, 2}));
    EXPECT_EQ(placed["visualMap"][0]["show"], true);
    EXPECT_EQ(placed["visualMap"][1]["seriesIndex"], Json::array({0}));
    EXPECT_EQ(placed["visualMap"][0]["inRange"], built["visualMap"][0]["inRange"]);
    result.on_hover(click_at(2.0, 2.0));
    // The probe series stays at index 2 and the hover series follows at 3, so the map lists one
    // more index.
    EXPECT_EQ(view.pushed.back()["visualMap"][0]["seriesIndex"], Json::array({1, 2, 3}));

    // Without static lines the one map colours every series already.
    State plain;
    set_all(plain,
            {{"vector.use_arrows", true}, {"vector.use_streamlines", false}, {"vector.AddProbes", true}});
    RecordingView other;
    const auto arrows_only = qg::process_echarts_2d(frame, plain, &other.ctx);
    other.ctx.last_echarts_option = std::get<Json>(arrows_only.object);
    arrows_only.on_click(click_at(4.5, 2.3));
    // The whole map must equal the built one, so the overlay may not add a seriesIndex that would
    // narrow it to some of the series.
    EXPECT_EQ(other.pushed.back()["visualMap"], std::get<Json>(arrows_only.object)["visualMap"]);
}

TEST_F(ProbeHandlers, EventsThatDoNotQualifyChangeNothing) {
    // Each event lacks something: the event itself, the cursor, a coordinate, or the value of one,
    // as y is null in the last. Both handlers must ignore them without an exception.
    const std::vector<Json> events = {
        nullptr,
        Json::object(),
        Json{{"other", 1}},
        Json{{"cursor", Json::object()}},
        Json{{"cursor", {{"x", 1.0}}}},
        Json{{"cursor", {{"x", 1.0}, {"y", nullptr}}}},
    };
    for (const Json& event : events) {
        result.on_click(event);
        result.on_hover(event);
    }
    EXPECT_FALSE(state.contains("__vf_2d_probes"));
    EXPECT_FALSE(state.contains("__vf_hover_probe"));
    EXPECT_TRUE(view.pushed.empty());

    // Probe placing switched off.
    state.set("vector.AddProbes", false);
    // The figure was built with probes switched on, so refusing here shows that the handlers read
    // the switch at each event and not once at build time.
    result.on_click(click_at(1.0, 1.0));
    result.on_hover(click_at(1.0, 1.0));
    EXPECT_FALSE(state.contains("__vf_2d_probes"));
    EXPECT_TRUE(view.pushed.empty());
    // The host's own gate key opens it too.
    state.set("AddProbes", true);
    // vector.AddProbes is still false at this point, so the plain key is enough by itself.
    result.on_click(click_at(1.0, 1.0));
    EXPECT_EQ(state.get("__vf_2d_probes").size(), 1u);

    // A cursor coordinate that is not a number is an error of the host's event.
    EXPECT_THROW(result.on_click(Json{{"cursor", {{"x", "1"}, {"y", 1.0}}}}), vexo::TypeError);
}

TEST(ProbeHandlersWithoutAView, KeepTheProbesInTheState) {
    State state;
    set_all(state, {{"vector.AddProbes", true}});
    const VizFrame frame = grid_frame(sloped);
    // No view is passed, so there is no chart to redraw, yet the click still has to record its
    // probe for a later build.
    const auto result = qg::process_echarts_2d(frame, state);
    result.on_click(click_at(2.0, 1.0));
    EXPECT_EQ(state.get("__vf_2d_probes").size(), 1u);
}

TEST(ProbeHandlersAfterTheHost, DoNothingOnceTheStateOrTheViewIsGone) {
    const VizFrame frame = grid_frame(sloped);
    {
        // The state goes first; the view stays and is asked to show nothing.
        auto state = std::make_unique<State>();
        set_all(*state, {{"vector.AddProbes", true}});
        RecordingView view;
        const auto result = qg::process_echarts_2d(frame, *state, &view.ctx);
        view.ctx.last_echarts_option = std::get<Json>(result.object);
        // The handlers in result outlive the state from here on. They have to notice this by
        // themselves, as the test tells them nothing.
        state.reset();
        EXPECT_TRUE(result.on_click(click_at(4.5, 2.3)).is_null());
        EXPECT_TRUE(result.on_hover(click_at(4.5, 2.3)).is_null());
        EXPECT_TRUE(view.pushed.empty());
    }
    {
        // The view goes first; the state keeps no probe.
        State state;
        set_all(state, {{"vector.AddProbes", true}});
        auto view = std::make_unique<RecordingView>();
        const auto result = qg::process_echarts_2d(frame, state, &view->ctx);
        view->ctx.last_echarts_option = std::get<Json>(result.object);
        // From here on the context the build was given no longer exists.
        view.reset();
        EXPECT_TRUE(result.on_click(click_at(4.5, 2.3)).is_null());
        EXPECT_TRUE(result.on_hover(click_at(4.5, 2.3)).is_null());
        // Differs from a build that never had a view, where the click does store its probe: a view
        // that was given and is gone turns the handlers off entirely.
        EXPECT_FALSE(state.contains("__vf_2d_probes"));
        EXPECT_FALSE(state.contains("__vf_hover_probe"));
    }
}
