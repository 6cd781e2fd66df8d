// structure_bench: the figures of the three structure marks on large frames,
// built through their modules and written as compact JSON text.
//
//   structure_bench [--rows N] [--rounds R]
//
// The frames (made once, seeded, untimed):
//   treemap  : N rows, ids "n<i>", the first ten top-level (so a synthetic
//              root is added), every other row under a random earlier row,
//              sizes uniform in [1, 100);
//   sankey   : N flows between four layers of 300 named nodes, each flow
//              from one layer to the next, values uniform in [1, 100);
//   parallel : N rows of six numeric dimensions (x, y, z, dim4-dim6) and a
//              discrete colour of five groups.
// Each round builds every figure once and dumps it; the report gives the
// median, min and max per figure, with the length of its text. Not a test:
// it fails only when a figure comes out empty.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vexo/builder/construction/nestglyph/nestglyph.hpp"
#include "vexo/builder/construction/polyaxisglyph/polyaxisglyph.hpp"
#include "vexo/builder/construction/ribbonglyph/ribbonglyph.hpp"
#include "vexo/models/color.hpp"

namespace {

using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

std::shared_ptr<vexo::models::ColorPalette> palette() {
    return std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette(
        {.id = 1, .colors = {"#4E79A7", "#F28E2B", "#E15759", "#76B7B2", "#59A14F", "#EDC948"}}));
}

VizFrame treemap_frame(std::size_t rows, std::mt19937_64& gen) {
    std::uniform_real_distribution<double> size(1, 100);
    std::vector<std::string> ids;
    std::vector<Json> parents;
    std::vector<double> sizes;
    for (std::size_t i = 0; i < rows; ++i) {
        ids.push_back("n" + std::to_string(i));
        parents.push_back(i < 10 ? Json("") : Json("n" + std::to_string(gen() % i)));
        sizes.push_back(size(gen));
    }
    VizFrame frame;
    frame.x = Column::string(ids);
    frame.y = Column::float64(sizes);
    frame.yExtent = 99;
    frame.extraData["parent"] = Column::object(parents);
    frame.cp = palette();
    return frame;
}

VizFrame sankey_frame(std::size_t rows, std::mt19937_64& gen) {
    std::uniform_real_distribution<double> value(1, 100);
    std::vector<std::string> sources;
    std::vector<std::string> targets;
    std::vector<double> values;
    for (std::size_t i = 0; i < rows; ++i) {
        const auto layer = gen() % 3;
        sources.push_back("L" + std::to_string(layer) + " node " + std::to_string(gen() % 300));
        targets.push_back("L" + std::to_string(layer + 1) + " node " + std::to_string(gen() % 300));
        values.push_back(value(gen));
    }
    VizFrame frame;
    frame.extraData["source"] = Column::string(sources);
    frame.extraData["target"] = Column::string(targets);
    frame.z = Column::float64(values);
    frame.zExtent = 99;
    frame.cp = palette();
    return frame;
}

VizFrame parallel_frame(std::size_t rows, std::mt19937_64& gen) {
    std::normal_distribution<double> normal(0, 1);
    const auto column = [&] {
        std::vector<double> values(rows);
        for (double& v : values) v = normal(gen);
        return Column::float64(values);
    };
    VizFrame frame;
    frame.x = column();
    frame.y = column();
    frame.z = column();
    frame.xTitle = "a";
    frame.yTitle = "b";
    frame.zTitle = "c";
    frame.xExtent = frame.yExtent = frame.zExtent = 1;
    for (const char* key : {"dim4", "dim5", "dim6"}) frame.extraData[key] = column();
    std::vector<double> codes(rows);
    for (double& code : codes) code = double(gen() % 5);
    frame.useDiscreteColor = true;
    frame.color = Column::float64(codes);
    frame.colorTitle = "group";
    for (std::int64_t k = 0; k < 5; ++k) frame.labelToColor[k] = "g" + std::to_string(k);
    frame.cp = palette();
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t rows = 100000;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rows") rows = std::strtoull(argv[i + 1], nullptr, 10);
        if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    std::mt19937_64 gen(42);
    const VizFrame treemap = treemap_frame(rows, gen);
    const VizFrame sankey = sankey_frame(rows, gen);
    const VizFrame parallel = parallel_frame(rows, gen);

    namespace cons = vexo::builder::construction;
    struct Figure {
        const char* name;
        std::function<cons::ConstructionResult(State&)> build;
    };
    const Figure figures[] = {
        {"treemap", [&](State& s) { return cons::nestglyph::process_nestglyph_echarts(treemap, s); }},
        {"sankey", [&](State& s) { return cons::ribbonglyph::process_ribbonglyph_echarts(sankey, s); }},
        {"parallel", [&](State& s) { return cons::polyaxisglyph::process_polyaxisglyph_echarts(parallel, s); }},
    };
    std::printf("%zu rows, %d rounds\n", rows, rounds);
    for (const Figure& figure : figures) {
        std::vector<double> seconds;
        std::size_t length = 0;
        for (int round = 0; round < rounds; ++round) {
            State state;
            const auto start = std::chrono::steady_clock::now();
            const std::string text = std::get<Json>(figure.build(state).object).dump();
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            length = text.size();
        }
        if (length < 100) {
            std::fprintf(stderr, "%s: the figure is empty\n", figure.name);
            return 1;
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("%-9s median %.3f s (min %.3f, max %.3f), %zu characters\n", figure.name,
                    seconds[seconds.size() / 2], seconds.front(), seconds.back(), length);
    }
    return 0;
}
