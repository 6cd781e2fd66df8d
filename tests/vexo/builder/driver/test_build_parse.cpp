// The parse stage: the three forms of a specification, the build message,
// the failures and their callback, the workspace's error recovery, and the
// timeline of a loaded specification.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "example_copy.hpp"
#include "vexo/builder/driver/build_files.hpp"
#include "vexo/builder/driver/build_history.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/build_timeline.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/xml/reader.hpp"
#include "vexo/xml/serializer.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexo::builder;
using vexo::Json;

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";
const fs::path kData = fs::path(VEXO_TEST_DATA_DIR) / "vexo-render";

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Records what the error callback received and answers with a marker result.
struct ErrorProbe {
    int calls = 0;
    SpecInput source;
    std::string message;
    ErrorFn fn() {
        return [this](VizLoader&, const SpecInput& s, const std::string& m) {
            ++calls;
            source = s;
            message = m;
            return ParseResult{false, "handled", true, std::nullopt};
        };
    }
};

using ParseStage = WorkspaceTest;

TEST_F(ParseStage, BuildMessagesNameMissingSourcesAndWarnings) {
    // The readings workspace without its time channel (one frame of a file
    // collection: a user warning) and a second mark on a data set that the
    // pipeline does not serve.
    copy_example_workspace(kExamples / "readings", workspace_, fs::copy_options::recursive);
    std::string spec = read_text(workspace_ / "specifications.xml");
    spec = replaced(spec, "time=\"4\"", "time=\"UNDEFINED\"");
    spec = replaced(spec, "  </datas>",
                    "    <rawData id=\"2\" name=\"ghost\"><fields><field id=\"5\" name=\"g\" dataType=\"FLOAT\"/>"
                    "</fields></rawData>\n  </datas>");
    spec = replaced(spec, "    </numericChannels>",
                    "      <numericChannel id=\"5\" label=\"g\" dataId=\"2\" fieldId=\"5\"/>\n    </numericChannels>");
    spec = replaced(spec, "  </marks>", "    <point id=\"2\" name=\"ghosts\" x=\"5\" y=\"5\"/>\n  </marks>");
    write_text(workspace_ / "specifications.xml", spec);

    VizLoader loader;
    const ParseResult both = parse_and_load_frames(loader, workspace_ / "specifications.xml");
    ASSERT_TRUE(both.ok) << both.message;
    EXPECT_EQ(both.message,
              " missing_sources:ghost The input is a temporal file collection with 3 files, but no mark has its time "
              "channel bound to the __partition__ field. Only the last file (day2) was loaded. The user should be "
              "told that their data was detected as a sequence but the visualization is showing a single frame. To "
              "fix this, set the time channel to __partition__.");
    EXPECT_FALSE(both.notify);
    EXPECT_EQ(both.generated_file, std::nullopt);
    ASSERT_NE(loader.current_frame(), nullptr);
    EXPECT_EQ(loader.current_frame(), loader.timesteps()->front());
    EXPECT_EQ(loader.current_frame()->size(), 1u);  // the mark without data has no frame

    // Without any frame the missing sources make the failure message.
    VizLoader missing;
    try {
        (void)parse_and_load_frames(missing, (kData / "missing-data" / "specifications.xml").string());
        ADD_FAILURE() << "no RuntimeError";
    } catch (const vexo::RuntimeError& error) {
        EXPECT_STREQ(error.what(), "No visualization frames generated. Missing sources: points");
    }
    VizLoader clean;
    EXPECT_EQ(parse_and_load_frames(clean, kExamples / "scatter" / "specifications.xml"),
              (ParseResult{true, "", false, std::nullopt}));
    loader.close(true);
    missing.close(true);
    clean.close(true);
}

TEST_F(ParseStage, FailuresGoToTheErrorCallbackOrAreRaised) {
    const fs::path no_marks = workspace_ / "specifications.xml";
    vexo::xml::save_to_file(vexo::models::ChartDoc::defaults(), no_marks);
    const fs::path absent = workspace_ / "absent.xml";

    const struct {
        fs::path file;
        std::string message_start;
    } cases[] = {
        {no_marks, "No visualization frames generated."},
        {absent, "Error reading spec: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        VizLoader loader;
        ErrorProbe probe;
        int after = 0;
        const ParseResult result = parse_and_load_frames(
            loader, c.file, nullptr,
            [&](VizLoader&, const std::string&) -> std::optional<std::string> {
                ++after;
                return "x";
            },
            probe.fn());
        EXPECT_EQ(result, (ParseResult{false, "handled", true, std::nullopt}));
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(after, 0);
        EXPECT_EQ(std::get<std::string>(probe.source), c.file.string());
        EXPECT_EQ(probe.message.rfind(c.message_start, 0), 0u) << probe.message;
        EXPECT_EQ(loader.current_frame(), nullptr);

        VizLoader raising;
        try {
            (void)parse_and_load_frames(raising, c.file);
            ADD_FAILURE() << "no RuntimeError";
        } catch (const vexo::RuntimeError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message_start, 0), 0u) << error.what();
        }
    }
}

TEST_F(ParseStage, ObjectsAndXmlTextSkipTheFileSteps) {
    const std::string xml = read_text(kExamples / "scatter" / "specifications.xml");
    int before = 0;
    int after = 0;
    const BeforeParseFn count_before = [&](const std::string&) { ++before; };
    const AfterFramesFn count_after = [&](VizLoader&, const std::string&) -> std::optional<std::string> {
        ++after;
        return "generated";
    };
    auto doc = std::make_shared<vexo::models::ChartDoc>(vexo::xml::load_chartdoc(xml));
    for (const SpecInput& spec : {SpecInput(doc), SpecInput(xml)}) {
        // Without a file the loader starts no engine: the data set is
        // missing, and the specification as passed is the error source.
        VizLoader loader;
        ErrorProbe probe;
        EXPECT_FALSE(parse_and_load_frames(loader, spec, count_before, count_after, probe.fn()).ok);
        EXPECT_EQ(probe.source, spec);
        EXPECT_EQ(probe.message, "No visualization frames generated. Missing sources: points");
        EXPECT_EQ(loader.document()->getName(), "scatter");
    }
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 0);

    // A document without marks, given as an object, is its own error source.
    VizLoader loader;
    ErrorProbe probe;
    auto empty = std::make_shared<vexo::models::ChartDoc>(vexo::models::ChartDoc::defaults());
    (void)parse_and_load_frames(loader, empty, nullptr, nullptr, probe.fn());
    EXPECT_EQ(std::get<std::shared_ptr<vexo::models::ChartDoc>>(probe.source), empty);
    EXPECT_EQ(probe.message, "No visualization frames generated. The specification has no marks.");
}

// The failure's text stands alone; why each mark is not drawn is a reason
// of its own, and the loader's error is the nested cause.
TEST_F(ParseStage, NoFramesSaysWhichMarkLacksWhat) {
    const std::string unbound = read_text(kData / "warn-unbound-mark" / "specifications.xml");
    const std::string nothing = "No visualization frames generated.";
    const struct {
        const char* name;
        fs::path source;            // the fixture workspace copied
        std::string specification;  // its specification text
        std::string message;
        std::vector<std::string> reasons;
        std::string cause = {};  // the loader's own error, kept apart from the message
    } cases[] = {
        {"no channel", kData / "warn-unbound-mark", unbound, nothing, {"PointMark 'flowers': no channel is set."}},
        {"empty channels", kData / "warn-unbound-mark",
         replaced(replaced(unbound, R"(dataId="1" fieldId="1")", R"(dataId="0" fieldId="0")"),
                  R"(x="UNDEFINED" y="UNDEFINED")", R"(x="1" y="1")"),
         nothing,
         {"PointMark 'flowers': no channel names a data field (x and y hold the empty channel)."}},
        {"no rows", kData / "warn-empty-csv", read_text(kData / "warn-empty-csv" / "specifications.xml"), nothing,
         {"PointMark 'flowers': its data set 'points' gave no rows."}},
        // The engine's error is the cause of the missing data set; it stays
        // the loader's, outside the message (%W: the workspace).
        {"refused pipeline", kData / "diag-doctype-pipeline",
         read_text(kData / "diag-doctype-pipeline" / "specifications.xml"),
         "No visualization frames generated. Missing sources: points", {},
         "Failed to initialize Loomwright: pipeline file '%W/loomwright.xml', line 2: document type declarations "
         "are not allowed; remove the <!DOCTYPE ...> declaration (a pipeline file needs no DTD and no entities)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = workspace_ / c.name;
        fs::copy(c.source, folder, fs::copy_options::recursive);
        write_text(folder / "specifications.xml", c.specification);
        std::string cause = c.cause;
        if (const auto at = cause.find("%W"); at != std::string::npos) cause.replace(at, 2, folder.string());

        VizLoader loader;
        ErrorProbe probe;
        EXPECT_FALSE(parse_and_load_frames(loader, folder / "specifications.xml", nullptr, nullptr, probe.fn()).ok);
        EXPECT_EQ(probe.message, c.message);
        EXPECT_EQ(loader.user_errors(), cause.empty() ? std::vector<std::string>{} : std::vector<std::string>{cause});
        EXPECT_EQ(no_frames_reasons(loader.document().get(), loader.missing_sources(), loader.mark_errors()),
                  c.reasons);

        // Raised, the error carries the reasons and nests the cause.
        try {
            (void)parse_and_load_frames(loader, folder / "specifications.xml");
            ADD_FAILURE() << "no error";
        } catch (const BuildError& error) {
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.reasons(), c.reasons);
            std::vector<std::string> texts{c.message};
            texts.insert(texts.end(), c.reasons.begin(), c.reasons.end());
            if (!cause.empty()) texts.push_back(cause);
            EXPECT_EQ(build_error_texts(error), texts);
        }
        loader.close(true);
    }
}

TEST_F(ParseStage, AFailingAfterFramesStepIsNeverASuccess) {
    const fs::path spec = kExamples / "scatter" / "specifications.xml";
    const AfterFramesFn boom = [](VizLoader&, const std::string&) -> std::optional<std::string> {
        throw vexo::RuntimeError("boom");
    };
    VizLoader handled;
    ErrorProbe probe;
    EXPECT_FALSE(parse_and_load_frames(handled, spec, nullptr, boom, probe.fn()).ok);
    EXPECT_EQ(probe.message, "Post-frame callback failed: boom");
    EXPECT_NE(handled.current_frame(), nullptr);  // the frames were loaded

    vexo::logging::ScopedCapture capture("vexo.builder");
    VizLoader raising;
    try {
        (void)parse_and_load_frames(raising, spec, nullptr, boom);
        ADD_FAILURE() << "reported as a success";
    } catch (const vexo::RuntimeError& error) {
        EXPECT_STREQ(error.what(), "Post-frame callback failed: boom");
    }
    EXPECT_TRUE(capture->contains(vexo::logging::WARNING, "on_after_frames failed: boom"));
    handled.close(true);
    raising.close(true);
}

// A failed build puts the backup back only over what the completion wrote:
// a specification the user changed since, newer than the backup or not,
// stays as it is.
TEST_F(ParseStage, ErrorRecoveryNeverReplacesTheUsersSpecification) {
    using namespace std::chrono_literals;
    const fs::path spec = workspace_ / "specifications.xml";
    const fs::path backup = workspace_ / "specificationsBeforeAI.xml";
    const fs::path own = workspace_ / "mydoc.xml";
    auto setup = [&](bool with_backup, bool spec_newer) {
        fs::remove(spec);
        fs::remove(backup);
        write_text(spec, "edited by hand <");
        write_text(own, "mine");
        if (!with_backup) return;
        write_text(backup, "original");
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(backup, now - 10s);
        fs::last_write_time(spec, spec_newer ? now : now - 20s);
    };

    setup(true, true);  // the user edited (and broke) the specification after the completion
    auto project = vexo::project::Project::open_project("Project", "owner", workspace_);
    VizLoader loader;
    loader.set_project(project);
    EXPECT_EQ(handle_error(loader, spec, "it failed"), (ParseResult{false, "it failed", true, std::nullopt}));
    EXPECT_FALSE(project->is_open());
    EXPECT_EQ(read_text(spec), "edited by hand <");
    EXPECT_EQ(read_text(backup), "original");

    setup(true, false);  // older than the backup
    EXPECT_FALSE(reset_xml_file(spec));
    EXPECT_EQ(read_text(spec), "edited by hand <");

    setup(true, true);  // another file of the workspace is never replaced
    EXPECT_FALSE(reset_xml_file(own));
    EXPECT_EQ(read_text(own), "mine");

    setup(true, true);  // a snapshot is not restored; a loader without project is fine
    VizLoader bare;
    EXPECT_EQ(handle_error(bare, workspace_ / "specificationsEnhanced_20240315_142530.xml", "m", false),
              (ParseResult{false, "m", false, std::nullopt}));
    EXPECT_EQ(read_text(spec), "edited by hand <");

    setup(false, true);
    EXPECT_FALSE(reset_xml_file(spec));
    EXPECT_EQ(read_text(spec), "edited by hand <");
    fs::remove(spec);  // the backup alone becomes the specification
    write_text(backup, "original");
    EXPECT_TRUE(reset_xml_file(spec));
    EXPECT_EQ(read_text(spec), "original");
    EXPECT_EQ(read_text(backup), "original");  // the backup stays
    EXPECT_FALSE(reset_xml_file(spec));        // nothing to put back
}

// What the completion wrote (its SHA-256 recorded) is put back after a
// failed build, and kept under a new name; the notice says both. Once the
// user changes the completed file, or without a record, nothing is restored
// and the notice says why.
TEST_F(ParseStage, ErrorRecoveryRestoresWhatTheCompletionWroteAndKeepsIt) {
    const auto now = std::chrono::system_clock::now();
    const std::string stamp = local_stamp(now);
    const fs::path spec = workspace_ / "specifications.xml";
    const fs::path backup = workspace_ / "specificationsBeforeAI.xml";
    const fs::path record = workspace_ / "specificationsBeforeAI.sha256";
    std::vector<std::string> told;
    const NoticeFn notice = [&](const std::string& text) { told.push_back(text); };

    write_text(spec, "mine");
    EXPECT_EQ(write_completed_specification(spec, "completed", now),
              std::vector<std::string>{"specifications.xml is kept as specificationsBeforeAI.xml"});
    EXPECT_EQ(read_text(backup), "mine");
    EXPECT_EQ(read_text(record), sha256_hex("completed") + "\n");

    EXPECT_TRUE(reset_xml_file(spec, notice, now));
    EXPECT_EQ(read_text(spec), "mine");
    EXPECT_EQ(read_text(workspace_ / ("specifications_replaced_" + stamp + ".xml")), "completed");
    EXPECT_EQ(told, std::vector<std::string>{"Restored specifications.xml from specificationsBeforeAI.xml; the "
                                             "replaced file is kept as specifications_replaced_" +
                                             stamp + ".xml"});
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(read_text(backup), "mine");

    // A second completion over the user's file: the backup holds the same
    // text and is simply rewritten; the user then edits the completed file.
    told.clear();
    (void)write_completed_specification(spec, "completed again", now);
    EXPECT_FALSE(fs::exists(workspace_ / ("specificationsBeforeAI_replaced_" + stamp + ".xml")));
    write_text(spec, "completed again, then edited");
    EXPECT_FALSE(reset_xml_file(spec, notice, now));
    EXPECT_EQ(read_text(spec), "completed again, then edited");
    fs::remove(record);  // a completion that recorded nothing
    EXPECT_FALSE(reset_xml_file(spec, notice, now));
    EXPECT_EQ(read_text(spec), "completed again, then edited");
    EXPECT_EQ(told, (std::vector<std::string>{
                        "specifications.xml was not restored from specificationsBeforeAI.xml: it was changed after "
                        "the completion wrote it, so it holds your own changes",
                        "specifications.xml was not restored from specificationsBeforeAI.xml: it differs from the "
                        "backup, and there is no record (specificationsBeforeAI.sha256) that the completion wrote "
                        "it, so it may hold your own changes"}));

    // A completion over a specification that differs from the backup keeps
    // the earlier backup too.
    EXPECT_EQ(write_completed_specification(spec, "third", now),
              (std::vector<std::string>{
                  "the earlier specificationsBeforeAI.xml is kept as specificationsBeforeAI_replaced_" + stamp + ".xml",
                  "specifications.xml is kept as specificationsBeforeAI.xml"}));
    EXPECT_EQ(read_text(workspace_ / ("specificationsBeforeAI_replaced_" + stamp + ".xml")), "mine");
    EXPECT_EQ(read_text(backup), "completed again, then edited");
}

// One loader a host keeps for a view opens one workspace, then another:
// each specification file is read through its own workspace's pipeline,
// with close() between or not; an engine the host set is used for every
// file and stays the host's.
TEST_F(ParseStage, OneLoaderOpensOneWorkspaceThenAnother) {
    const fs::path scatter = workspace_ / "scatter";
    const fs::path sales = workspace_ / "timeseries";
    copy_example_workspace(kExamples / "scatter", scatter, fs::copy_options::recursive);
    copy_example_workspace(kExamples / "timeseries", sales, fs::copy_options::recursive);
    const auto series_count = [](const VizLoader& loader) { return loader.current_frame()->size(); };

    for (const bool close_between : {false, true}) {
        SCOPED_TRACE(close_between ? "closed between" : "kept open");
        VizLoader loader;
        ASSERT_TRUE(parse_and_load_frames(loader, scatter / "specifications.xml").ok);
        const auto first_engine = loader.engine();
        EXPECT_TRUE(loader.owns_engine());
        if (close_between) loader.close(true);
        const ParseResult second = parse_and_load_frames(loader, sales / "specifications.xml");
        ASSERT_TRUE(second.ok) << second.message;
        EXPECT_TRUE(loader.missing_sources().empty());
        EXPECT_NE(loader.engine(), first_engine);
        ASSERT_GE(series_count(loader), 1u);
        // Back to the first, and the same workspace again keeps its engine.
        ASSERT_TRUE(parse_and_load_frames(loader, scatter / "specifications.xml").ok);
        const auto back = loader.engine();
        ASSERT_TRUE(parse_and_load_frames(loader, scatter / "." / "specifications.xml").ok);
        EXPECT_EQ(loader.engine(), back);
        loader.close(true);
    }

    // The host's engine serves both files: the second, whose data it does
    // not serve, fails rather than being read through another pipeline.
    VizLoader hosted;
    const auto host_engine = make_loomwright_engine((scatter / "loomwright.xml").string(), scatter);
    host_engine->run();
    hosted.set_engine(host_engine);
    ASSERT_TRUE(parse_and_load_frames(hosted, scatter / "specifications.xml").ok);
    EXPECT_THROW(parse_and_load_frames(hosted, sales / "specifications.xml"), BuildError);
    EXPECT_EQ(hosted.engine(), host_engine);
    EXPECT_FALSE(hosted.owns_engine());
    hosted.close(true);
}

TEST_F(ParseStage, TimelineAndTimestepSwitch) {
    VizLoader loader;
    EXPECT_EQ(get_timeline_info(loader), std::nullopt);
    ASSERT_TRUE(parse_and_load_frames(loader, kExamples / "readings" / "specifications.xml").ok);
    const std::optional<Json> info = get_timeline_info(loader);
    ASSERT_TRUE(info);
    std::vector<std::string> keys;
    for (const auto& [key, value] : info->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"count", "values", "labels", "source_type"}));
    EXPECT_EQ((*info)["count"], 3);
    EXPECT_EQ((*info)["labels"], Json({"day0", "day1", "day2"}));
    EXPECT_EQ((*info)["source_type"], "file");

    const FrameListPtr first = loader.current_frame();
    const FrameListPtr second = switch_timestep(loader, (*info)["values"][1]);
    EXPECT_EQ(loader.current_frame(), second);
    EXPECT_NE(second, first);
    // The first timestep comes back from the frame cache as the same list.
    EXPECT_EQ(switch_timestep(loader, (*info)["values"][0]), first);
    EXPECT_EQ(loader.current_frame(), first);
    // A value that is not a timestep fails, naming the ones there are, and
    // keeps the current frames.
    try {
        switch_timestep(loader, Json("no such step"));
        ADD_FAILURE() << "no error";
    } catch (const vexo::KeyError& error) {
        EXPECT_NE(std::string(error.what()).find("no timestep \"no such step\"; its timesteps are "),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(loader.current_frame(), first);
    loader.close(true);

    // No timesteps: no timeline, and its one set of frames for any value, so
    // that a host may switch every view alike. A path may be a string literal.
    VizLoader single;
    const std::string scatter = (kExamples / "scatter" / "specifications.xml").string();
    ASSERT_TRUE(parse_and_load_frames(single, scatter.c_str()).ok);
    EXPECT_EQ(get_timeline_info(single), std::nullopt);
    const FrameListPtr only = single.current_frame();
    for (const Json& value : {Json(5), Json(0), Json("day1"), Json(nullptr)}) {
        EXPECT_EQ(switch_timestep(single, value), only) << value.dump();
        EXPECT_EQ(single.current_frame(), only);
    }
    single.close(true);

    // A loader that built nothing has nothing to switch.
    VizLoader unparsed;
    EXPECT_THROW(switch_timestep(unparsed, Json(0)), vexo::RuntimeError);
}

}  // namespace

namespace {

// Whether `call` throws the BuildError of a loader held by another thread.
template <class Call>
bool refused_as_in_use(Call&& call) {
    try {
        call();
    } catch (const BuildError& error) {
        return error.failure() == BuildFailure::loader_in_use;
    }
    return false;
}

}  // namespace

// While a build holds a loader, a second thread that reaches for it is
// refused with a code of its own, touching nothing: not its error callback,
// not the first build's document, failure or frames. Once the build has
// returned, the loader may pass to that thread.
TEST_F(ParseStage, ASecondThreadIsRefusedWhileABuildRuns) {
    const fs::path scatter = workspace_ / "scatter";
    const fs::path sales = workspace_ / "timeseries";
    copy_example_workspace(kExamples / "scatter", scatter, fs::copy_options::recursive);
    copy_example_workspace(kExamples / "timeseries", sales, fs::copy_options::recursive);
    const std::string scatter_name = vexo::xml::load_chartdoc_file(scatter / "specifications.xml").getName();
    const std::string sales_name = vexo::xml::load_chartdoc_file(sales / "specifications.xml").getName();
    ASSERT_NE(scatter_name, sales_name);

    VizLoader loader;
    std::promise<void> building;
    std::promise<void> tried;
    ErrorProbe probe;
    std::vector<std::string> refused;
    std::thread second([&] {
        building.get_future().wait();
        const auto attempt = [&](const char* what, auto&& call) {
            if (!refused_as_in_use(call)) refused.push_back(std::string(what) + " was not refused");
        };
        attempt("a build", [&] { parse_and_load_frames(loader, sales / "specifications.xml", {}, {}, probe.fn()); });
        attempt("a build with history", [&] { build_with_history(loader, sales / "specifications.xml", "r", "o"); });
        attempt("a timestep switch", [&] { switch_timestep(loader, Json(0)); });
        attempt("a parse", [&] { loader.parseChartDocToFrames(); });
        attempt("materialize_timestep", [&] { loader.materialize_timestep(Json(0)); });
        attempt("set_document", [&] { loader.set_document(nullptr); });
        attempt("set_engine", [&] { loader.set_engine(nullptr); });
        attempt("set_current_frame", [&] { loader.set_current_frame(nullptr); });
        attempt("close", [&] { loader.close(); });
        tried.set_value();
    });
    const ParseResult first = parse_and_load_frames(loader, scatter / "specifications.xml", [&](const std::string&) {
        building.set_value();
        tried.get_future().wait();
    });
    second.join();
    EXPECT_EQ(refused, std::vector<std::string>());
    EXPECT_EQ(probe.calls, 0);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(loader.document()->getName(), scatter_name);
    EXPECT_EQ(loader.last_failure(), nullptr);
    ASSERT_TRUE(loader.current_frame() && !loader.current_frame()->empty());

    // Handed over between builds: the other thread builds its own.
    std::thread([&] {
        const ParseResult next = parse_and_load_frames(loader, sales / "specifications.xml");
        EXPECT_TRUE(next.ok) << next.message;
        EXPECT_EQ(loader.document()->getName(), sales_name);
        loader.close(true);
    }).join();
}

// Two threads that build on one loader, each trying again when refused,
// until each has built ten times: each build either runs with its own
// document and data, or is refused as the loader is in use; none crashes
// or fails with the other's data. The second thread starts once the first
// is inside its first build, which waits until the second was refused, so
// the two meet however the threads are scheduled.
TEST_F(ParseStage, TwoThreadsOnOneLoaderEachBuildTheirOwnOrAreRefused) {
    const std::array<fs::path, 2> folders = {workspace_ / "scatter", workspace_ / "timeseries"};
    copy_example_workspace(kExamples / "scatter", folders[0], fs::copy_options::recursive);
    copy_example_workspace(kExamples / "timeseries", folders[1], fs::copy_options::recursive);
    VizLoader loader;
    struct Tally {
        int built = 0;
        std::atomic<int> refused = 0;
        std::vector<std::string> faults;
    };
    std::array<Tally, 2> tallies;
    std::atomic<bool> first_inside = false;
    const auto wait_for = [](const auto& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return done();
    };
    const auto run = [&](std::size_t who) {
        const fs::path spec = folders[who] / "specifications.xml";
        const std::string name = vexo::xml::load_chartdoc_file(spec).getName();
        Tally& tally = tallies[who];
        if (who == 1 && !wait_for([&] { return first_inside.load(); })) {
            tally.faults.push_back("the first thread never built");
        }
        for (int attempt = 0; tally.built < 10 && attempt < 1000000; ++attempt) {
            try {
                // Inside the build the loader is this thread's: what it
                // holds is this thread's document and frames.
                const ParseResult result = parse_and_load_frames(loader, spec, {}, [&](VizLoader& l, const std::string&) {
                    if (l.document()->getName() != name) tally.faults.push_back("the other thread's document");
                    if (!l.current_frame() || l.current_frame()->empty()) tally.faults.push_back("no frames");
                    if (who == 0 && !first_inside.exchange(true) &&
                        !wait_for([&] { return tallies[1].refused.load() > 0; })) {
                        tally.faults.push_back("the second thread was not refused while the first built");
                    }
                    return std::optional<std::string>();
                });
                if (result.ok) {
                    ++tally.built;
                } else {
                    tally.faults.push_back("failed: " + result.message);
                }
            } catch (const BuildError& error) {
                if (error.failure() == BuildFailure::loader_in_use) {
                    ++tally.refused;
                    std::this_thread::yield();
                } else {
                    tally.faults.push_back(std::string("failed: ") + error.what());
                }
            } catch (const std::exception& error) {
                tally.faults.push_back(std::string("threw: ") + error.what());
            }
        }
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    for (const Tally& tally : tallies) {
        EXPECT_EQ(tally.faults, std::vector<std::string>());
        EXPECT_EQ(tally.built, 10);
    }
    EXPECT_GT(tallies[1].refused.load(), 0);
    loader.close(true);
}
