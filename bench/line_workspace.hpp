// The line of the line benchmarks: a CSV of N rows, a time 37 seconds
// after the one before from 2020-01-01 00:00:00 (every x distinct, written
// "YYYY-MM-DD HH:MM:SS") and a random walk of four decimals; one line mark
// of the value over the time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/core/random.hpp"

namespace bench_support {

// Builds the line workspace by handing csv_workspace a fixed specification and a callback that
// writes the rows. The callback advances an integer clock in seconds, passes its whole days to
// civil for the date and splits the remainder into a time of day. The specification finds its
// columns by numeric id, so the CSV header, the field ids, the channels and the mark's x and y
// must change together.
inline const char* kLineSpecification = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="bench line" schemaVersion="1.0.0">
  <coordinates>CARTESIAN</coordinates>
  <datas>
    <rawData id="1" name="series">
      <fields>
        <field id="1" name="time" dataType="DATETIME"/>
        <field id="2" name="value" dataType="FLOAT"/>
      </fields>
      <file format="CSV" location="data/series.csv"/>
    </rawData>
  </datas>
  <colorPalettes/>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>
      <numericChannel id="1" label="time" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>
      <numericChannel id="2" label="value" dataId="1" fieldId="2" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>
    </numericChannels>
    <colorChannels/>
    <shapeChannels/>
  </channels>
  <marks>
    <line id="1" name="series" x="1" y="2" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" size="UNDEFINED" upper_y="UNDEFINED" lower_y="UNDEFINED" smooth="UNDEFINED"/>
  </marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="bench line" description=""/>
</chartDoc>
)XML";

// The civil date of a day count from 1970-01-01 (Howard Hinnant's algorithm).
inline std::array<int, 3> civil(std::int64_t days) {
    days += 719468;
    // Division truncates toward zero, so negative days are shifted first to get the floor: -1
    // gives era -1 and doe 146096, keeping doe within 0..146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    // The last term matters only on an era's final day: doe 146096 gives 145999 / 365 = 399, where
    // without it the year would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Years here start in March, so January and February belong to the next civil year. Day 18262
    // gives era 5, yoe 19, doy 306, mp 10, hence 2020-01-01.
    return {static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

inline std::filesystem::path line_workspace(const std::filesystem::path& cache, std::size_t n) {
    // The directory name carries only the version and n, so changed rows need a new version to
    // avoid meeting a workspace made earlier.
    return csv_workspace(cache / fmt::format("v1-line-{}", n), "series", kLineSpecification, [&](std::ostream& out) {
        vexo::Random rng(20261221);
        constexpr std::int64_t kStart = 1577836800;  // 2020-01-01 00:00:00
        std::string text = "time,value\n";
        double value = 100.0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t t = kStart + 37 * static_cast<std::int64_t>(i);
            const auto [y, m, d] = civil(t / 86400);
            const std::int64_t s = t % 86400;
            value += 2.0 * rng.uniform() - 1.0;
            // Rounding happens only in the text; value keeps full precision, so rounding errors do
            // not build up along the walk.
            fmt::format_to(std::back_inserter(text), "{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:.4f}\n", y, m, d, s / 3600,
                           s / 60 % 60, s % 60, value);
        }
        out << text;
    });
}

}  // namespace bench_support
