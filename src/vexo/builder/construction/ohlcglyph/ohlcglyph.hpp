// Candlestick marks: one candle per row (open in y, close in z, high and
// low in the frame's extra columns "high" and "low") as an ECharts
// candlestick chart on a time axis (x of data type "DATETIME") or a
// category axis, with the mark's description, its information widget and
// its insights. Only the "echarts" back end is offered; the chart has no
// click or hover handlers.
//
// The module exports its MarkModule through the C entry
// "vexo_ohlcglyph_mark_module" (see ohlcglyph_module()).
#pragma once

#include <memory>
#include <string>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/ohlcglyph.h"

namespace vexo::builder::construction::ohlcglyph {

// The candlestick option, as ("echarts" kind). n candles, n the shortest
// of the four price columns; rows [open, close, low, high], on a time axis
// with the time in epoch milliseconds first. The tooltip lists the hovered
// candle under the series titles (y and z titles, "high_title" and
// "low_title" of the extra data, with defaults Open, Close, High, Low).
VEXO_OHLCGLYPH_EXPORT ConstructionResult process_ohlcglyph_echarts(const VizFrame& frame, const State& state);

// "echarts" only (else ValueError "Candle mark does not support backend
// 'vtk' — use 'echarts'").
VEXO_OHLCGLYPH_EXPORT ConstructionResult process_ohlcglyph(VizFrame& frame, State& state, ViewContext* renderer,
                                                           const std::string& backend);

// ("Candlestick chart", [`high: "<high title>"`, `low: "<low title>"`]),
// the titles from the extra data, defaults "high" and "low".
VEXO_OHLCGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// One information descriptor {"type": "info", "title": "CandleNoteTitle",
// "text": "CandleNote"}.
VEXO_OHLCGLYPH_EXPORT Json candle_widget_descriptors(const State& state, const VizFrame& markFrame);

// Over the candles with a finite open and close (at least two):
// "overall_trend" (change of the close in percent, "bullish" or
// "bearish"), "bullish_ratio", "avg_volatility" (mean high-low range over
// the mean open, when highs and lows are complete and the mean open is
// positive) and, from three candles, "longest_streak".
VEXO_OHLCGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                            const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_OHLCGLYPH_EXPORT const MarkModule& ohlcglyph_module();

}  // namespace vexo::builder::construction::ohlcglyph
