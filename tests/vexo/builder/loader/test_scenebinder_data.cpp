// Engine start, engine input lookup, data source resolution and the
// conversion of engine answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scenebinder_support.hpp"
#include "vexo/core/logging.hpp"

namespace {

using namespace scenebinder_test;
using vexo::logging::ScopedCapture;
namespace logging = vexo::logging;
namespace fs = std::filesystem;

// The id and label are Json so that a case can give either a number or a text. The location is the
// same for all inputs, and the resolution tests below look for it.
EngineInput input(Json id, Json label, std::string format = "CSV", std::string name = "") {
    EngineInput in;
    in.id = std::move(id);
    in.label = std::move(label);
    in.format = std::move(format);
    in.name = std::move(name);
    in.location = "/data/in/a.csv";
    return in;
}

TEST(FindLoomwrightInput, IdTextWinsOverLabelAndNameIsNeverCompared) {
    VizLoader loader;
    models::RawData ds7{models::RawData::Init{.id = 7, .name = "sales"}};
    // Having no engine, like having an engine without inputs, gives an empty optional and not an
    // error.
    EXPECT_FALSE(loader._find_loomwright_input(ds7));  // no engine

    auto engine = std::make_shared<FakeEngine>();
    loader.set_engine(engine);
    EXPECT_FALSE(loader._find_loomwright_input(ds7));  // no inputs

    struct Case {
        std::vector<EngineInput> inputs;
        // Inputs may share an id or a label, so each carries its own format as a tag that tells
        // which one was picked. No value means that no input may match.
        std::optional<std::string> expected_format;  // identifies the match
    };
    const Case cases[] = {
        // The text id "7" matches the integer id 7; the first of two wins.
        {{input("7", "x", "A"), input(7, "y", "B")}, "A"},
        // A label match declared first loses to a later id match.
        {{input("1", "sales", "LABEL"), input("7", "z", "ID")}, "ID"},
        // No id match: the first input labelled like the data set's name.
        {{input("1", "other", "A", "sales"), input("2", "sales", "B"), input("3", "sales", "C")}, "B"},
        // A label that is the integer 5 does not match the name "5".
        {{input("1", 5, "A")}, std::nullopt},
        // An id written as 7.0 is not the text 7.
        {{input(7.0, "x", "A")}, std::nullopt},
    };
    for (const auto& c : cases) {
        engine->declared = c.inputs;
        // The id stays 7 in all cases. The name is "sales" unless the first label is the integer
        // 5; then it is the text "5", so that only the type of the label differs.
        models::RawData ds{
            models::RawData::Init{.id = 7, .name = c.inputs.front().label == Json(5) ? "5" : "sales"}};
        const auto found = loader._find_loomwright_input(ds);
        // This has to stop the test on a mismatch, because the check below dereferences the
        // expected format whenever something was found.
        ASSERT_EQ(found.has_value(), c.expected_format.has_value());
        if (found) {
            EXPECT_EQ(found->format, *c.expected_format);
        }
    }
}

// The data sets 2 to 5 each have a field "f", so the id of the resolved data set tells which slot
// decided the result.
struct ResolveFixture : ::testing::Test {
    DocBuilder b;
    VizLoader loader;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();

    void SetUp() override {
        for (int id : {2, 3, 4, 5}) {
            b.data(id, "d" + std::to_string(id));
            b.field(id, "f");
        }
    }
    // Hands over the document again before each call, so that an edit made between calls, such as
    // the zeroed id below, is part of what the loader gets.
    DataSourceResolution resolve(const models::Mark& mark) {
        loader.set_document(b.doc);
        return loader._resolve_data_source(mark);
    }
};

TEST_F(ResolveFixture, FixedSlotsFirstThenEveryResolvedSlotThenTheVolumeFallback) {
    const auto c2 = b.numeric(2, "f");
    const auto c3 = b.numeric(3, "f");
    const auto c4 = b.numeric(4, "f");
    const auto c5 = b.color(5, "f");
    // No data set has this field, so the channel stays without a source even though the slot is
    // filled.
    const auto unresolved = b.numeric(2, "no such field");
    auto x_unresolved_y3 = b.mark<models::PointMark>({.x = unresolved, .y = c3});
    auto x2_color5 = b.mark<models::PointMark>({.x = c2, .color = c5});
    auto only_time = b.mark<models::PointMark>({.time = c4});
    auto bare_point = b.mark<models::PointMark>({});
    auto bare_voxel = b.mark<models::Voxel>({});
    b.resolve();

    // The x slot is filled but unresolved, so it is skipped and y decides: data set 3, not 2.
    EXPECT_EQ(resolve(*x_unresolved_y3).data_source->id, 3);
    EXPECT_EQ(resolve(*x2_color5).data_source->id, 2);
    // Time is not one of the fixed slots. It is found in the second step, which looks at every
    // slot that resolved.
    EXPECT_EQ(resolve(*only_time).data_source->id, 4);
    EXPECT_EQ(resolve(*bare_point).data_source, nullptr);
    EXPECT_EQ(resolve(*bare_voxel).data_source->id, 2);  // the document's first data set
    const auto none = resolve(*x2_color5);
    EXPECT_FALSE(none.is_direct_format);  // no engine
    EXPECT_FALSE(none.file_path);

    // A data set with id 0 is passed over.
    b.doc->datas[0]->id = 0;
    // The x channel's data set now has id 0, so the search goes on to the color channel and data
    // set 5.
    EXPECT_EQ(resolve(*x2_color5).data_source->id, 5);

    models::ChartDoc empty = models::ChartDoc::defaults();
    loader.set_document(std::make_shared<models::ChartDoc>(std::move(empty)));
    // The volume fallback takes the document's first data set. This document has none, so the
    // result is null.
    const auto nothing = loader._resolve_data_source(*bare_voxel);
    EXPECT_EQ(nothing.data_source, nullptr);
}

TEST_F(ResolveFixture, DirectFormatsAreRecognisedAfterUpperCasing) {
    const auto c2 = b.numeric(2, "f");
    auto mark = b.mark<models::PointMark>({.x = c2});
    b.resolve();
    loader.set_engine(engine);
    // The entry "Mhd " ends in a space. Upper-casing does not trim it, so it is not recognised as
    // MHD.
    const std::pair<std::string, bool> formats[] = {{"mhd", true}, {"Mhd ", false}, {"CSV", false},
                                                    {"png", true}, {"Gif", true},   {"DICOM", true}};
    for (const auto& [format, direct] : formats) {
        engine->declared = {input(2, "d2", format)};
        const auto r = resolve(*mark);
        EXPECT_EQ(r.is_direct_format, direct) << format;
        // The location is handed on for direct formats only. A CSV input has the same location
        // here, but no path comes back.
        EXPECT_EQ(r.file_path, direct ? std::optional<std::string>("/data/in/a.csv") : std::nullopt)
            << format;
    }
    engine->declared = {input(2, "d2", "MHD")};
    engine->declared[0].location = "";
    // An empty location is still a location and comes back as an empty text. A direct format with
    // no location at all is an error.
    EXPECT_EQ(resolve(*mark).file_path, std::optional<std::string>(""));
    engine->declared[0].location = std::nullopt;
    EXPECT_THROW(resolve(*mark), vexo::AttributeError);
}

// ---------------------------------------------------------- engine start

struct EngineStartFixture : ::testing::Test {
    // The process id keeps the directories of test programs running at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("vexo-engine-start-" + std::to_string(::getpid()));
    VizLoader loader;
    // One entry for each call of the factory, with the pipeline file and the workspace it was
    // given.
    std::vector<std::pair<std::string, fs::path>> made;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();

    void SetUp() override {
        fs::create_directories(dir);
        std::ofstream(dir / "specifications.xml") << "<chartDoc/>";
        // The factory returns the fixture's own fake engine, so the tests can compare pointers and
        // count its runs.
        loader.set_engine_factory([this](const std::string& file,
                                       const fs::path& ws) -> std::shared_ptr<DataEngine> {
            made.emplace_back(file, ws);
            return engine;
        });
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(EngineStartFixture, WithoutAPipelineFileThereIsNoEngineAndAClearError) {
    ScopedCapture log("vexo.builder", logging::INFO);
    loader._ensure_loomwright((dir / "specifications.xml").string());
    EXPECT_TRUE(made.empty());  // the specification is never handed to the engine
    EXPECT_EQ(loader.engine(), nullptr);
    // The same text goes to the user's error list and to the log, where it has the level ERROR.
    ASSERT_EQ(loader.user_errors().size(), 1u);
    EXPECT_EQ(loader.user_errors()[0], "Failed to initialize Loomwright: the workspace " + dir.string() +
                                         " has no pipeline file \"loomwright.xml\": write one beside specifications.xml that names each data file in an <input> element (docs/workspace.md)");
    EXPECT_EQ(log->messages(),
              (std::vector<std::string>{"Initializing Loomwright from VizLoader...", loader.user_errors()[0]}));
    EXPECT_TRUE(log->contains(logging::ERROR, "Failed to initialize Loomwright"));
}

TEST_F(EngineStartFixture, StartsOnceFromThePipelineFileBesideTheSpecification) {
    std::ofstream(dir / "loomwright.xml") << "<loomwright/>";
    ScopedCapture log("vexo.builder", logging::INFO);
    loader._ensure_loomwright((dir / "specifications.xml").string());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, (dir / "loomwright.xml").string());
    EXPECT_EQ(made[0].second, dir);
    EXPECT_EQ(loader.engine(), engine);
    // Starting the engine includes running the pipeline once, right after construction.
    EXPECT_EQ(engine->runs, 1);
    EXPECT_EQ(log->messages(),
              (std::vector<std::string>{"Initializing Loomwright from VizLoader...",
                                        "Loading Loomwright spec from: " + (dir / "loomwright.xml").string(),
                                        "Loomwright initialized successfully."}));
    log->clear();
    // The engine is already there, so the second call returns without calling the factory or
    // logging a line.
    loader._ensure_loomwright((dir / "specifications.xml").string());
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(log->empty());
}

TEST_F(EngineStartFixture, AFailedRunKeepsTheEngineAndAFailedConstructionRetries) {
    std::ofstream(dir / "loomwright.xml") << "<loomwright/>";
    engine->fail_run = true;
    loader._ensure_loomwright((dir / "specifications.xml").string());
    // Construction succeeded and only the run failed, so the engine stays attached while the user
    // gets the error.
    EXPECT_EQ(loader.engine(), engine);
    EXPECT_EQ(loader.user_errors(),
              std::vector<std::string>{"Failed to initialize Loomwright: pipeline run failed"});

    VizLoader other;
    int attempts = 0;
    other.set_engine_factory([&](const std::string&, const fs::path&) -> std::shared_ptr<DataEngine> {
        ++attempts;
        throw vexo::RuntimeError("malformed pipeline");
    });
    other._ensure_loomwright((dir / "specifications.xml").string());
    other._ensure_loomwright((dir / "specifications.xml").string());
    // A factory that throws leaves the engine pointer null, so the second call finds no engine and
    // tries again.
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(other.engine(), nullptr);
}

// ------------------------------------------------------- engine answers

TEST(EngineAnswers, MappingsListsAndFailuresAsTheLoaderSeesThem) {
    VizLoader loader;
    auto engine = std::make_shared<FakeEngine>();
    loader.set_engine(engine);
    // A single mapping becomes a table of one row whose columns are the mapping's keys, and the
    // integer 1 stays an integer.
    engine->answers["1"] = Json{{"a", 1}, {"b", 2.5}};
    // A list gives one row for each mapping. Column "c" is missing from the first mapping, so its
    // cell in row 0 is null.
    engine->answers["2"] = Json::array({{{"a", 1}}, {{"a", 2}, {"c", "x"}}});
    // A bare number cannot be made into a table. The loader warns, returns null and caches
    // nothing.
    engine->answers["3"] = Json(42);
    engine->fail["4"] = "no id";
    engine->fail["four"] = "no name";

    const auto one = loader._get_dataset(models::RawData({.id = 1}));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->num_rows(), 1u);
    EXPECT_EQ(one->column_names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(one->cell(0, "a").is_number_integer());

    const auto two = loader._get_dataset(models::RawData({.id = 2}));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->num_rows(), 2u);
    EXPECT_TRUE(two->cell(0, "c").is_null());

    ScopedCapture log("vexo.builder");
    EXPECT_EQ(loader._get_dataset(models::RawData({.id = 3})), nullptr);
    EXPECT_FALSE(has_dataset(loader, "3"));
    ASSERT_EQ(log->size(), 1u);
    EXPECT_TRUE(log->contains(logging::WARNING, "Failed to convert JSON data to DataFrame for source 3: "));

    log->clear();
    EXPECT_EQ(loader._get_dataset(models::RawData({.id = 4, .name = "four"})), nullptr);
    // The id is tried first and the name after it, and each failure gets its own line.
    EXPECT_EQ(log->messages(), (std::vector<std::string>{"Failed to load dataset ID '4': no id",
                                                         "Failed to load dataset Name 'four': no name"}));
}

}  // namespace
