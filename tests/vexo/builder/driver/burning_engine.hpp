// A host's data engine that serves the data set "points" (id "1") in name
// only: reading it fails with the engine's own words, "disk on fire".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vexo/builder/loader/dataengine.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"

namespace driver_tests {

class BurningEngine final : public vexo::builder::DataEngine {
public:
    void run() override {}
    [[nodiscard]] std::vector<vexo::builder::EngineInput> inputs() const override {
        vexo::builder::EngineInput input;
        input.id = "1";
        input.label = "points";
        input.format = "CSV";
        return {input};
    }
    vexo::builder::EngineAnswer get_dataset(const std::string&, const std::optional<vexo::Json>&) override {
        throw vexo::RuntimeError("disk on fire");
    }
};

}  // namespace driver_tests
