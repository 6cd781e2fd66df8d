// The loader's view of the data-pipeline engine: its input declarations and
// the data sets it serves.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/scenebinder.h"

namespace loomwright {
class Loomwright;
}

namespace vexo::builder {

using TablePtr = std::shared_ptr<const Table>;

// One input declaration of the data-pipeline engine.
struct EngineInput {
    Json id = nullptr;                                   // as declared: a text or an integer
    Json label = nullptr;                                // compared with a data set's name
    std::string name = {};                               // the input's own name (never compared)
    std::string format = {};                             // "CSV", "JSON", "MHD" ...
    std::optional<std::string> location = std::nullopt;  // path text of the data file
    // "temporalFiles", "collectionTimeMode", "collectionTimeDelta", ...
    OrderedMap<std::string, std::string> options = {};
};

// What the engine answers for a data set: nothing, a table, or JSON (a
// mapping is one record, a list holds records).
using EngineAnswer = std::variant<std::monostate, TablePtr, Json>;

// The loader's view of the data-pipeline engine. Implementations must serve
// inputs() and get_dataset() from two threads at once.
class VEXO_SCENEBINDER_EXPORT DataEngine {
public:
    virtual ~DataEngine();
    // Runs the pipeline.
    virtual void run() = 0;
    // The input declarations, in declaration order.
    [[nodiscard]] virtual std::vector<EngineInput> inputs() const = 0;
    // A data set by id or name; `time` selects a timestep of it (the
    // position of a file in a temporal collection).
    virtual EngineAnswer get_dataset(const std::string& identifier, const std::optional<Json>& time) = 0;
    // The warnings for the user (text repaired while it was read, say) of
    // the data sets served to the calling thread since its last call; none
    // by default.
    virtual std::vector<std::string> take_warnings();
    // Asks that the column `column` of the data set `identifier` (found as
    // get_dataset finds it) be served as text from now on, where the
    // engine would otherwise type it by its cells; false when the engine
    // knows no such data set or does not do this (the default).
    virtual bool read_as_text(const std::string& identifier, const std::string& column);
    // The folder that the files of the image and volume formats must stay
    // in (the host reads them itself); none by default, for an engine
    // without a workspace.
    [[nodiscard]] virtual std::optional<std::filesystem::path> workspace_folder() const;
};

// Makes the engine of a workspace from its pipeline file.
using EngineFactory = std::function<std::shared_ptr<DataEngine>(const std::string& pipeline_file,
                                                                const std::filesystem::path& workspace_path)>;

// The engine of the loomwright library, from a pipeline file and its workspace.
VEXO_SCENEBINDER_EXPORT std::shared_ptr<DataEngine> make_loomwright_engine(
    const std::string& pipeline_file, const std::filesystem::path& workspace_path);

// An engine over a Loomwright the caller made (the one-call render entry
// hands its own engine to the loader this way).
VEXO_SCENEBINDER_EXPORT std::shared_ptr<DataEngine> wrap_loomwright(
    std::shared_ptr<loomwright::Loomwright> engine);

}  // namespace vexo::builder
