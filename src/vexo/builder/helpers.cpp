/*
 * Builds the pieces that ECharts options are put together from: guarded texts, time and number
 * labels, axis geometry, tooltips, titles, colour scales and widget descriptors. Titles and labels
 * on axes pass through neutralize_text, while the formatters written here carry JSFN_PREFIX on
 * purpose and must stay unguarded. Times travel as nanoseconds and are divided down to
 * milliseconds where an axis or a JavaScript Date needs them. Colours, fonts and sizes come from
 * the tokens object, read with at(), so a missing key throws. echarts_gl_chart shows the usual
 * path: head first, then tooltip, then scene keys, then an empty series list for the caller to
 * fill. The functions share no mutable state, but the number texts exist twice, in C++ and in
 * JavaScript, and the two must give the same result.
 */
#include "vexo/builder/helpers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/datetime.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder {

// ------------------------------------------------------------- neutralising

bool is_jsfn_text(std::string_view text) {
    return text.starts_with(JSFN_PREFIX);
}

namespace {

// Whether a text takes a guard: it begins with the prefix, or is
// "__proto__", after any number of guards. Guarding those that already
// look guarded too keeps neutralize_text one-to-one: "__JSFN__x" and
// "\u200B__JSFN__x" stay two texts. A name "__proto__" set as a key of a
// plain object in the page (the chart library keeps series and legend
// entries so) sets that object's prototype instead, and the figure fails.
bool needs_guard(std::string_view text) {
    while (text.starts_with(JSFN_GUARD)) text.remove_prefix(JSFN_GUARD.size());
    return is_jsfn_text(text) || text == "__proto__";
}

}  // namespace

// Puts exactly one guard in front, even when the text already has some, so taking one guard off a
// changed text gives the original back. Other texts, the empty one included, come back as they
// were.
std::string neutralize_text(std::string text) {
    if (!needs_guard(text)) return text;
    std::string out(JSFN_GUARD);
    out += text;
    return out;
}

namespace {

// A read-only walk that stops at the first text in need of a guard. It lets neutralize_json and
// neutralize_column hand back their input without rebuilding it in the common case.
bool json_needs_guard(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return needs_guard(value.get_ref<const std::string&>());
        case Json::value_t::array:
            for (const Json& item : value) {
                if (json_needs_guard(item)) return true;
            }
            return false;
        case Json::value_t::object:
            // Keys count as well as values: an object whose values are all numbers still needs
            // rebuilding if one key is "__proto__".
            for (const auto& [key, item] : value.items()) {
                if (needs_guard(key) || json_needs_guard(item)) return true;
            }
            return false;
        default:
            return false;
    }
}

// Rebuilds the whole tree with its texts and keys guarded. Two different keys can't merge into one
// here, because neutralize_text gives different results for different texts.
Json guarded(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return neutralize_text(value.get<std::string>());
        case Json::value_t::array: {
            Json out = Json::array();
            for (const Json& item : value) out.push_back(guarded(item));
            return out;
        }
        case Json::value_t::object: {
            Json out = Json::object();
            for (const auto& [key, item] : value.items()) out[neutralize_text(key)] = guarded(item);
            return out;
        }
        default:
            return value;
    }
}

}  // namespace

// Scans first and copies only when the scan finds something, so a large value without such texts
// costs one walk and no rebuild.
Json neutralize_json(Json value) {
    if (!json_needs_guard(value)) return value;
    return guarded(value);
}

// Only string and object columns can hold text, so columns of other types are returned as they
// are. The result has the same length, order and missing cells as the input.
Column neutralize_column(const Column& column) {
    if (column.type() == ColumnType::String) {
        const auto cells = column.string_values();
        bool any = false;
        for (std::size_t i = 0; i < cells.size() && !any; ++i) {
            // A missing cell is not looked at: whatever text lies under it is no data and must not
            // cause a rebuild.
            any = !column.is_missing(i) && needs_guard(cells[i]);
        }
        if (!any) return column;
        std::vector<std::string> out(cells.begin(), cells.end());
        // The new column gets its own mask, since the missing cells would otherwise turn into
        // ordinary texts in the rebuilt one.
        std::vector<bool> valid(cells.size(), true);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (column.is_missing(i)) {
                valid[i] = false;
            } else {
                out[i] = neutralize_text(std::move(out[i]));
            }
        }
        return Column::string(std::move(out), std::move(valid));
    }
    if (column.type() == ColumnType::Object) {
        const auto cells = column.object_values();
        bool any = false;
        // No check for missing cells is needed here: a null cell falls into the default branch of
        // json_needs_guard and asks for no guard.
        for (std::size_t i = 0; i < cells.size() && !any; ++i) any = json_needs_guard(cells[i]);
        if (!any) return column;
        std::vector<Json> out;
        out.reserve(cells.size());
        for (const Json& cell : cells) out.push_back(neutralize_json(cell));
        return Column::object(std::move(out));
    }
    return column;
}

// ---------------------------------------------------------------- datetimes

namespace {

// NaN stands for a missing time and gives no value. Both infinities fail the range test and throw.
// A fraction of a nanosecond is cut towards zero, so 1.9 gives 1 and -1.9 gives -1. The lower
// bound is strict, so -2^63 itself is refused too.
std::optional<std::int64_t> from_double(double v) {
    if (std::isnan(v)) return std::nullopt;
    // 2^63 is exactly representable; anything at or above it overflows.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) {
        throw OverflowError(fmt::format("time value {} is out of the range of nanoseconds", v));
    }
    // The range test has to come first: converting a double that doesn't fit in the integer type
    // is undefined behaviour.
    return static_cast<std::int64_t>(v);
}

// Text that can't be parsed throws instead of counting as missing, so a returned optional from
// here holds a value.
std::optional<std::int64_t> from_text(const std::string& text) {
    if (auto ns = parse_iso8601(text, {.trim_blanks = true})) return ns;
    throw ValueError("Unknown datetime string format, unable to parse: " + text);
}

}  // namespace

// Numbers are taken as nanoseconds already and only texts are parsed. Null and NaN give no value;
// booleans, arrays and objects throw TypeError.
std::optional<std::int64_t> to_nanoseconds(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return std::nullopt;
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        // The JSON library keeps unsigned integers as a type of their own, with a range twice as
        // far up as the signed one. Values above the signed maximum would turn negative in the
        // cast, so they throw before it.
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                throw OverflowError(fmt::format("time value {} is out of the range of nanoseconds", u));
            }
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float:
            return from_double(value.get<double>());
        case Json::value_t::string:
            return from_text(value.get_ref<const std::string&>());
        default:
            throw TypeError(fmt::format("{} is not convertible to datetime", value.dump()));
    }
}

// The column form of the conversion above, cell by cell and by the same rules. The first cell that
// can't be converted throws, so no half-converted column is returned.
Column to_nanoseconds(const Column& values) {
    const std::size_t n = values.size();
    std::vector<std::int64_t> out(n, 0);
    std::vector<bool> valid(n, true);
    bool any_missing = false;
    // Collects each cell in one place: a missing one leaves the 0 that out was filled with and is
    // marked in the mask, so that 0 is not to be read as the epoch.
    auto put = [&](std::size_t i, std::optional<std::int64_t> ns) {
        if (ns) {
            out[i] = *ns;
        } else {
            valid[i] = false;
            any_missing = true;
        }
    };
    switch (values.type()) {
        case ColumnType::Datetime:
        case ColumnType::Int64: {
            const auto cells = values.int64_values();
            for (std::size_t i = 0; i < n; ++i) {
                put(i, values.is_missing(i) ? std::nullopt : std::optional<std::int64_t>(cells[i]));
            }
            break;
        }
        case ColumnType::Float64: {
            const auto cells = values.float64_values();
            // There is no is_missing test because a missing float is a NaN, which from_double
            // turns into a missing time.
            for (std::size_t i = 0; i < n; ++i) put(i, from_double(cells[i]));
            break;
        }
        case ColumnType::String: {
            const auto cells = values.string_values();
            for (std::size_t i = 0; i < n; ++i) {
                put(i, values.is_missing(i) ? std::nullopt : from_text(cells[i]));
            }
            break;
        }
        case ColumnType::Object: {
            const auto cells = values.object_values();
            // Each cell goes through the JSON overload, so one object column may mix nulls,
            // numbers and date texts.
            for (std::size_t i = 0; i < n; ++i) put(i, to_nanoseconds(cells[i]));
            break;
        }
        case ColumnType::Bool:
            throw TypeError("bool values are not convertible to datetime");
    }
    // The mask is dropped when no cell is missing; an empty one stands for a column without gaps.
    if (!any_missing) valid.clear();
    return Column::int64(std::move(out), std::move(valid));
}

// ------------------------------------------------------------- time texts

std::vector<std::string> ns_to_str(const std::vector<double>& values, const std::string& format) {
    // Seconds of 0001-01-01 and of 10000-01-01 since the epoch.
    constexpr double kFirstSecond = -62135596800.0;
    // The end is exclusive: 9999-12-31 23:59:59 is the last second written. Values outside the
    // range, NaN and infinities all become "NaT", which keeps the output as long as the input.
    constexpr double kPastLastSecond = 253402300800.0;
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const double value : values) {
        // Rounded down, not towards zero, so that times before 1970 fall into the second that
        // contains them: -1 gives second -1, written 23:59:59 of 1969-12-31, where truncation
        // would give 1970.
        const double seconds = std::floor(value / 1e9);
        if (!std::isfinite(seconds) || seconds < kFirstSecond || seconds >= kPastLastSecond) {
            out.emplace_back("NaT");
            continue;
        }
        const auto whole = static_cast<std::time_t>(seconds);
        std::tm utc{};
        // The reentrant form fills the local tm, so calls on several threads don't overwrite each
        // other's result. The text is in UTC whatever the machine's time zone.
        gmtime_r(&whole, &utc);
        char text[256];
        // strftime returns 0 when the text and its terminator don't fit in the buffer, and the
        // buffer's content is then unspecified. Building the string from the returned size gives
        // an empty text in that case.
        const std::size_t size = std::strftime(text, sizeof text, format.c_str(), &utc);
        out.emplace_back(text, size);
    }
    return out;
}

// ------------------------------------------------------------ ECharts pieces

const std::string_view JS_TOOLTIP_HELPERS =
    "function _escHtml(v){if(v===null||v===undefined)return '';"
    "return String(v).replace(/&/g,'&amp;').replace(/</g,'&lt;').replace(/>/g,'&gt;')"
    ".replace(/\"/g,'&quot;').replace(/'/g,'&#x27;');}"
    "function _fmtNum(v){if(v===null||v===undefined)return '';"
    "if(typeof v==='number'&&isFinite(v)){return v===0?'0':String(+v.toPrecision(15));}"
    "return _escHtml(v);}"
    "function _fmtDate(v){if(v===null||v===undefined)return '';var d=new Date(v);"
    "if(isNaN(d.getTime()))return _escHtml(v);return d.toISOString().slice(0,19).replace('T',' ');}";

// Takes a JavaScript expression, not a value, and writes it into the result four times, so it must
// be cheap and without side effects, such as "v[3]". Numbers are divided from nanoseconds to the
// milliseconds of Date, other values go to _fmtDate unchanged, and null gives ''. The script that
// uses the result must also contain JS_TOOLTIP_HELPERS, which defines _fmtDate.
std::string js_ns_date(std::string_view ns) {
    const std::string value(ns);
    return "(" + value + "==null?'':_fmtDate(typeof " + value + "==='number'?" + value + "/1e6:" + value + "))";
}

// Replaces the formatter of a colour scale whose numbers are nanoseconds. Midnight shows the date
// alone; other times go on a second line, with seconds only when they aren't 00. So
// 1700000000000000000 reads "2023-11-14" above "22:13:20". Anything that isn't a number or a valid
// date is shown as it is.
void label_key_as_times(Json& visual_map) {
    visual_map["formatter"] =
        std::string(JSFN_PREFIX) +
        "var d=new Date(params/1e6);if(typeof params!=='number'||isNaN(d.getTime()))return String(params);"
        "var t=d.toISOString();if(t.slice(11,19)==='00:00:00')return t.slice(0,10);"
        "return t.slice(0,10)+'\\n'+(t.slice(17,19)==='00'?t.slice(11,16):t.slice(11,19));";
    // Two lines apart, not drawn over each other.
    if (visual_map.contains("textStyle") && visual_map["textStyle"].is_object()) visual_map["textStyle"]["lineHeight"] = 14;
}

// ECharts' time axis counts in milliseconds, so datetime positions are scaled down while all other
// data types pass through untouched. The list keeps its length, and NaN stays NaN.
std::vector<double> axis_positions(std::vector<double> values, std::string_view data_type) {
    if (data_type != "DATETIME") return values;
    for (double& v : values) v /= static_cast<double>(NS_TO_MS);
    return values;
}

namespace {

// The text with the trailing zeros of its decimals dropped, and a point
// left bare; "-0" is "0".
std::string trimmed(std::string text) {
    // Only texts with a point are trimmed, or "100" would lose its zeros. The point also stops the
    // loop: "1.500" becomes "1.5", and "2.00" becomes "2." and then "2".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// Commas between the thousands of the whole part.
std::string grouped(const std::string& text) {
    const std::size_t start = text[0] == '-' ? 1 : 0;
    // Without a point find gives npos, and the minimum turns that into the end of the text, so the
    // whole text is grouped.
    const std::size_t end = std::min(text.find('.'), text.size());
    std::string out = text.substr(0, start);
    for (std::size_t i = start; i < end; ++i) {
        // The comma goes where the digits left before the point are a multiple of three, but not
        // before the first digit: "-1234567.5" becomes "-1,234,567.5".
        if (i > start && (end - i) % 3 == 0) out += ',';
        out += text[i];
    }
    return out + text.substr(end);
}

// Reads back what a formatter wrote, so that the tests below judge the rounded number a reader
// sees and not the exact one behind it.
double number_of(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// The fewest decimals that write the step to within 2% of itself.
int step_decimals(double step) {
    // From 1e21 on, JavaScript's toFixed switches to exponent form, and a step of that size needs
    // no decimals anyway. Below it, a step of 1/3 gives 2: 0.3 is 10% off, while 0.33 is 1% off.
    if (step >= 1e21) return 0;
    for (int d = 0; d < 20; ++d) {
        if (std::fabs(number_of(format_fixed_js(step, d)) - step) <= step * 0.02) return d;
    }
    return 20;
}

// Exponent form: three significant digits, or those the step needs.
std::string exponent_number_text(double v, double step) {
    int decimals = 2;
    if (step > 0) {
        const std::string rough = format_exponential_js(v, 2);
        // The power of ten is read from the rounded text, so 9.999e15, which rounds to 1.00e+16,
        // counts as 1e16. Dividing the step by it gives the step in units of the mantissa: for
        // 1.2345e15 with step 1e11 that is 0.0001, so four decimals are kept and the text is
        // "1.2345e15".
        const double scale = number_of("1e" + rough.substr(rough.find('e') + 1));
        decimals = std::clamp(step_decimals(step / scale), 2, 16);
    }
    std::string text = format_exponential_js(v, decimals);
    const std::size_t e = text.find('e');
    std::string exponent = text.substr(e + 1);
    // JavaScript's form writes a plus before positive exponents. It is dropped, and a minus stays.
    if (exponent[0] == '+') exponent.erase(0, 1);
    return trimmed(text.substr(0, e)) + "e" + exponent;
}

}  // namespace

// Writes a number on a colour key as briefly as its neighbours allow. step is the distance between
// ticks, where 0 or a non-finite value means there is none; reach tells how large the numbers get.
// With no step, 1234 is "1234" when reach is below 10000 and "1.23k" when it isn't. Any change
// here has to be made in JS_NUMBER_TEXT too, or the page and the server write different labels.
std::string key_number_text(double v, double step, double reach) {
    if (std::isnan(v)) return "";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    step = std::fabs(step);  // ticks from high to low are as far apart
    const bool stepped = std::isfinite(step) && step > 0;
    if (!stepped) step = 0;
    // A tick that should be 0 may be off by a rounding remainder, and would otherwise appear as
    // something like "1e-17". An unusable step has been set to 0 before this line; an infinite one
    // would turn every number into 0.
    if (std::fabs(v) < step * 1e-9) v = 0;
    if (v == 0) return "0";
    const double a = std::fabs(v);
    // Outside this range neither plain digits nor the units up to T read well, so exponent form
    // takes over.
    if (a < 1e-4 || a >= 1e15) return exponent_number_text(v, step);
    const int need = stepped ? step_decimals(step) : 0;
    // Among numbers that reach ten thousand, thousands are thousands.
    const double plain = std::fabs(reach) >= 1e4 ? 1e3 : 1e4;
    if (a < plain) {
        // Smaller numbers get more decimals of their own, and the step can ask for more but not
        // for fewer: 12.3456 is "12.35" alone and "12.346" with a step of 0.001.
        const int own = a >= 100 ? 0 : a >= 1 ? 2 : a >= 0.01 ? 3 : 5;
        std::string text = trimmed(format_fixed_js(v, std::max(own, need)));
        // Rounding can push a number over the limit: 9999.7 is written "10000". It is then not
        // returned here but falls through to the units and becomes "10k".
        if (std::fabs(number_of(text)) < plain) return text;
    }
    static constexpr std::array<std::pair<double, const char*>, 4> units = {
        {{1e3, "k"}, {1e6, "M"}, {1e9, "B"}, {1e12, "T"}}};
    // Finds the largest unit that isn't above the number. It stays at k for a number just under
    // 1000 that only got here by rounding up, so 999.9 among large numbers becomes "1k".
    std::size_t first = 0;
    while (first + 1 < units.size() && a >= units[first + 1].first) ++first;
    for (std::size_t i = first; i < units.size(); ++i) {
        const auto [unit, suffix] = units[i];
        const double s = v / unit;
        const double abs_s = std::fabs(s);
        const int own = abs_s >= 100 ? 0 : abs_s >= 10 ? 1 : 2;
        // Ticks closer than the unit's digits tell apart read as written.
        if (stepped && step_decimals(step / unit) > own) return grouped(trimmed(format_fixed_js(v, need)));
        // The test against 1000 uses the rounded text: 999999 without a step is "1000" in k, so
        // the loop goes on and gives "1M".
        std::string text = trimmed(format_fixed_js(s, own));
        if (std::fabs(number_of(text)) < 1000) return text + suffix;
        // It rounds up to a thousand of its unit: the next unit.
    }
    // Reached when a number rounds up to a thousand of the last unit: 9.999e14 would be "1000T"
    // and becomes "1e15".
    return exponent_number_text(v, step);
}

// Line for line key_number_text, its helpers above and JavaScript's own
// toFixed and toExponential.
const std::string_view JS_NUMBER_TEXT =
    "function _numberText(v,step,reach){"
    "if(typeof v!=='number')return v==null?'':String(v);"
    "if(v!==v)return '';if(v===Infinity)return 'inf';if(v===-Infinity)return '-inf';"
    "var trimmed=function(t){if(t.indexOf('.')>=0)t=t.replace(/0+$/,'').replace(/\\.$/,'');return t==='-0'?'0':t;};"
    "var grouped=function(t){var p=t.split('.');p[0]=p[0].replace(/\\B(?=(\\d{3})+(?!\\d))/g,',');return p.join('.');};"
    "var stepDecimals=function(s){if(s>=1e21)return 0;"
    "for(var d=0;d<20;++d){if(Math.abs(Number(s.toFixed(d))-s)<=s*0.02)return d;}return 20;};"
    "var exponent=function(v,step){var decimals=2;"
    "if(step>0){var rough=v.toExponential(2);var scale=Number('1e'+rough.slice(rough.indexOf('e')+1));"
    "decimals=Math.min(Math.max(stepDecimals(step/scale),2),16);}"
    "var t=v.toExponential(decimals),e=t.indexOf('e'),x=t.slice(e+1);if(x.charAt(0)==='+')x=x.slice(1);"
    "return trimmed(t.slice(0,e))+'e'+x;};"
    "step=Math.abs(step);var stepped=typeof step==='number'&&isFinite(step)&&step>0;if(!stepped)step=0;"
    "if(Math.abs(v)<step*1e-9)v=0;if(v===0)return '0';"
    "var a=Math.abs(v);if(a<1e-4||a>=1e15)return exponent(v,step);"
    "var need=stepped?stepDecimals(step):0;"
    "var plain=Math.abs(reach)>=1e4?1e3:1e4;"
    "if(a<plain){var own=a>=100?0:a>=1?2:a>=0.01?3:5;var text=trimmed(v.toFixed(Math.max(own,need)));"
    "if(Math.abs(Number(text))<plain)return text;}"
    "var units=[[1e3,'k'],[1e6,'M'],[1e9,'B'],[1e12,'T']];"
    "var first=0;while(first+1<units.length&&a>=units[first+1][0])++first;"
    "for(var i=first;i<units.length;++i){var unit=units[i][0],s=v/unit,as=Math.abs(s);"
    "var o=as>=100?0:as>=10?1:2;"
    "if(stepped&&stepDecimals(step/unit)>o)return grouped(trimmed(v.toFixed(need)));"
    "var t=trimmed(s.toFixed(o));if(Math.abs(Number(t))<1000)return t+units[i][1];}"
    "return exponent(v,step);}";

std::string key_time_text(double nanoseconds) {
    std::string text = ns_to_str({nanoseconds}, "%Y-%m-%d %H:%M:%S").front();
    // Only the full form of 19 characters is shortened; "NaT" passes through. Midnight leaves the
    // date, and whole minutes lose their seconds: "2023-11-14 22:13:00" becomes "2023-11-14
    // 22:13".
    if (text.size() != 19) return text;
    if (text.ends_with(" 00:00:00")) return text.substr(0, 10);
    return text.ends_with(":00") ? text.substr(0, 16) : text;
}

std::pair<double, double> axis_with_width(double lo, double hi, bool datetime) {
    // Only a finite range of zero width is changed. Ranges with two different ends, NaN or
    // infinities are returned as they came.
    if (!std::isfinite(lo) || lo != hi) return {lo, hi};
    constexpr double kDayNs = 86400e9;
    // Half a day either way for times and 0.5 for numbers, or a millionth of the value if that is
    // more. The last part matters for large numbers, where adding 0.5 could be lost in rounding
    // and leave the width at 0: 5000000 is widened by 5 on each side.
    const double half = std::max(datetime ? 0.5 * kDayNs : 0.5, 1e-6 * std::abs(lo));
    return {lo - half, hi + half};
}

std::vector<double> rescale_size(const std::vector<double>& values, double size_min, double size_max,
                                 double extent) {
    // The middle size is the answer for all entries when extent is zero, negative or not finite,
    // since the values then can't be told apart by size.
    std::vector<double> out(values.size(), (size_min + size_max) / 2.0);
    if (!(extent > 0.0) || !std::isfinite(extent)) return out;
    double lowest = std::numeric_limits<double>::infinity();
    // Sizes are measured from the smallest finite value. extent comes from the caller and may
    // differ from the span of these values, so the share computed below is clamped to 0 to 1.
    for (const double v : values) {
        if (std::isfinite(v)) lowest = std::min(lowest, v);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) {
            out[i] = size_min;
            continue;
        }
        const double t = std::clamp((v - lowest) / extent, 0.0, 1.0);
        // The square of the size grows evenly with the value, not the size itself, so that a
        // marker's area shows the value. Between sizes 4 and 20, a value halfway gives 16 + 0.5 *
        // 384 = 208 and a size of about 14.4, not 12.
        const double area = size_min * size_min + t * (size_max * size_max - size_min * size_min);
        // The clamp takes off rounding errors of the root. Its bounds are sorted first because
        // std::clamp needs them in order, and size_min may be the larger one.
        out[i] = std::clamp(std::sqrt(area), std::min(size_min, size_max), std::max(size_min, size_max));
    }
    return out;
}

// Labels are turned by 45 degrees when there are more than eight or when one is longer than ten
// bytes; length is counted in bytes, so accented letters weigh more than one. No labels means no
// turn.
int label_rotation(const std::vector<std::string>& labels) {
    if (labels.size() > 8) return 45;
    for (const std::string& label : labels) {
        if (label.size() > 10) return 45;
    }
    return 0;
}

// Aims at about five steps and rounds the step to 1, 2, 3, 5 or 10 times a power of ten. A span of
// 100 gives a raw step of 20, which is 2 times 10, and stays 20. The order of the ends doesn't
// matter. Callers must handle 0.0, which stands for a zero or non-finite span.
double nice_tick_step(double lo, double hi) {
    const double span = std::fabs(hi - lo);
    if (!(span > 0) || !std::isfinite(span)) return 0.0;
    const double raw = span / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    const double nice = fraction < 1.5 ? 1 : fraction < 2.5 ? 2 : fraction < 4 ? 3 : fraction < 7 ? 5 : 10;
    return nice * power;
}

// Moves both ends outward to multiples of half a tick step and returns them in ascending order.
// For 0.12 to 0.93 the tick step is 0.2, the half step 0.1, and the result 0.1 to 1. A range
// without a usable step is returned unwidened.
std::pair<double, double> widen_to_half_steps(double lo, double hi) {
    if (lo > hi) std::swap(lo, hi);
    const double step = nice_tick_step(lo, hi) / 2.0;
    if (!(step > 0)) return {lo, hi};
    // Rounded to a few digits past the step's, so that no binary remainder
    // (0.30000000000000004) reaches a label.
    const double digits = std::pow(10.0, std::max(0.0, 2.0 - std::floor(std::log10(step))));
    const auto tidy = [digits](double v) { return std::round(v * digits) / digits; };
    // The small shifts keep an end that already lies on a half step in place; without them a
    // division that gives 3.0000000001 instead of 3 would push it a whole half step further.
    return {tidy(std::floor(lo / step + 1e-9) * step), tidy(std::ceil(hi / step - 1e-9) * step)};
}

std::string exponent_label(double value) {
    // The value to 15 significant digits, written with the fewest digits
    // that give it back ("2e+307" is written "2e307", "1e-05" "1e-5").
    const double rounded = std::stod(fmt::format("{:.14e}", value));
    std::string text;
    // Tries ever more decimals until the text reads back as the rounded value. Because that value
    // was itself written with 14 decimals, the search succeeds by 14 at the latest.
    for (int decimals = 0; decimals <= 14; ++decimals) {
        text = fmt::format("{:.{}e}", rounded, decimals);
        if (std::stod(text) == rounded) break;
    }
    const std::size_t e = text.find('e');
    // Skips the "e" and the sign, which fmt writes for positive exponents too; a minus is put back
    // at the end.
    std::string digits = text.substr(e + 2);
    // Leading zeros go, but the last digit stays even if it is a zero, so "00" becomes "0" and not
    // an empty exponent.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return text.substr(0, e) + "e" + (text[e + 1] == '-' ? "-" : "") + digits;
}

// An empty result means the number needs no exponent form and the caller should write it its own
// way; value_tick_labels relies on this. Zero, NaN and infinities take that branch too.
std::string axis_number_label(double value) {
    const double magnitude = std::fabs(value);
    if (value != 0.0 && std::isfinite(value) && (magnitude >= kLabelExponentFrom || magnitude < kLabelExponentBelow))
        return exponent_label(value);
    return "";
}

// Works out the tick texts a value axis over this span is expected to carry, so that room can be
// kept for them before the chart is drawn. build_axis_2d uses them for the name gap and doesn't
// put them in the option.
std::vector<std::string> value_tick_labels(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
    if (lo > hi) std::swap(lo, hi);
    const auto commas = [](double value, int decimals) {
        // Very large and very small numbers in exponent form, as the page
        // writes them.
        if (std::string short_form = axis_number_label(value); !short_form.empty()) return short_form;
        // Rounded to the step's decimals and written as the number is
        // ("0.5", "1", not "1.0").
        std::string text = format_grouped(std::fabs(value), decimals);
        if (text.find('.') != std::string::npos) {
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.') text.pop_back();
        }
        // The sign was left out for formatting and returns only if a digit other than 0 survived
        // the rounding, so -0.001 with no decimals reads "0" and not "-0".
        const bool negative = value < 0 && text.find_first_not_of("0.,") != std::string::npos;
        return negative ? "-" + text : text;
    };
    const double step = nice_tick_step(lo, hi);
    if (!(step > 0)) {
        // One value: its own digits, as many as show it.
        const double magnitude = std::fabs(lo);
        // Below 1, enough decimals for three significant digits: 0.00123 has a logarithm that
        // rounds down to -3, which gives 5. Zero is tested first because its logarithm is minus
        // infinity, which can't be cast to an int.
        const int decimals = magnitude == 0 || magnitude >= 1 ? 0 : std::clamp(2 - static_cast<int>(std::floor(std::log10(magnitude))), 0, 20);
        return {commas(lo, decimals)};
    }
    // As many decimals as the step's leading digit needs: a step of 0.2 gives 1 and a step of 20
    // gives 0. The small addition guards against a logarithm that lands just under a whole number
    // and would add a decimal.
    const int decimals = std::clamp(-static_cast<int>(std::floor(std::log10(step) + 1e-9)), 0, 20);
    // Both ends go outward to whole steps, so the labels cover the data and include the longer
    // numbers that may stand at the ends.
    const double first = std::floor(lo / step) * step;
    const double last = std::ceil(hi / step) * step;
    std::vector<std::string> labels;
    const auto count = static_cast<std::int64_t>(std::llround((last - first) / step));
    // Ticks are computed from the index and not by repeated adding, which would pile up rounding
    // errors. The span holds fewer than 7.5 steps and rounding outward adds less than two, so the
    // limit of 64 is just a hard stop.
    for (std::int64_t k = 0; k <= count && k <= 64; ++k) {
        // A tick the steps leave a rounding remainder away from 0 is 0.
        const double tick = first + static_cast<double>(k) * step;
        labels.push_back(commas(std::fabs(tick) < 1e-9 * step ? 0.0 : tick, decimals));
    }
    return labels;
}

// An estimate from rough character widths in parts of the font size, since no font is at hand to
// measure with. "100" at size 12 is 3 * 0.56 * 12 = 20.16, rounded up to 21. Characters beyond
// ASCII count as a full em each, added at their lead byte.
double label_text_width(std::string_view text, double font_size) {
    double em = 0.0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A character beyond ASCII: its continuation bytes add nothing.
            if ((c & 0xC0) != 0x80) em += 1.0;
        } else if (c >= '0' && c <= '9') {
            em += 0.56;
        } else if (c >= 'A' && c <= 'Z') {
            em += c == 'M' || c == 'W' ? 0.9 : 0.68;
        } else if (c >= 'a' && c <= 'z') {
            em += c == 'm' || c == 'w' ? 0.85 : (c == 'i' || c == 'l' || c == 'j' || c == 't' || c == 'f') ? 0.3 : 0.56;
        } else if (c == ',' || c == '.' || c == ' ' || c == ':' || c == ';' || c == '\'' || c == '|' || c == '!') {
            em += 0.3;
        } else {
            em += 0.6;
        }
    }
    return std::ceil(em * font_size);
}

// Finds the smallest and largest finite number of a column, passing over NaN and infinities. The
// result is the same whatever order the threads finish in, because the blocks are merged by
// position afterwards.
std::optional<std::pair<double, double>> finite_span_of(const Column& values) {
    // Block by block on the pool, then over the blocks in order: of equal
    // extremes the first stays (0.0 before -0.0), as in one scan.
    const NumericView numbers(values);
    const Blocks blocks = plan_blocks(numbers.size(), std::size_t{1} << 16);
    std::vector<std::pair<double, double>> spans(
        blocks.count, {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()});
    const auto widen = [](std::pair<double, double>& span, double lo, double hi) {
        span.first = std::min(span.first, lo);
        span.second = std::max(span.second, hi);
    };
    // Each task writes only the entry of its own block, so no lock is needed, and the merge below
    // starts after the loop has returned.
    parallel_for(blocks.count, [&](std::size_t b) {
        // Kept in a local: neighbouring blocks' entries share a cache line.
        std::pair<double, double> span = spans[b];
        for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) {
            const double v = numbers[i];
            if (std::isfinite(v)) widen(span, v, v);
        }
        spans[b] = span;
    });
    std::pair<double, double> out{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const auto& [lo, hi] : spans) widen(out, lo, hi);
    // If no finite number was found, the ends are still plus and minus infinity, in the wrong
    // order. Equal ends pass, so a column with a single value gives a span of zero width.
    if (!(out.first <= out.second)) return std::nullopt;
    return out;
}

// Gives a span only if both bounds are finite numbers; one null is enough for none. The ends are
// sorted, so bounds given from high to low for a reversed axis work as well.
std::optional<std::pair<double, double>> bounds_span(const std::array<Json, 2>& bounds) {
    if (!bounds[0].is_number() || !bounds[1].is_number()) return std::nullopt;
    const double a = bounds[0].get<double>();
    const double b = bounds[1].get<double>();
    if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
    return std::make_pair(std::min(a, b), std::max(a, b));
}

namespace {

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    // In UTF-8 every byte of a character but the first has the form 10xxxxxx, so counting the
    // others counts the characters.
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

// Shortens a text to at most the given number of characters, the ellipsis included. With a limit
// of 10, 4 are kept at the start and 5 at the end: "abcdefghijklm" becomes "abcd…ijklm". Limits
// under 3 leave no room for both ends, and the text stays whole.
std::string elide_middle(std::string_view text, std::size_t most) {
    const std::size_t n = code_points(text);
    if (n <= most || most < 3) return std::string(text);
    const std::size_t head = (most - 1) / 2;
    const std::size_t tail = most - 1 - head;
    // Byte offsets of the head's end and the tail's start.
    std::size_t seen = 0, head_end = text.size(), tail_start = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the first byte of a character can be a cut, so none is split in two. As the text is
        // longer than the limit, the head ends before the tail starts and both cuts are found.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == head) head_end = i;
        if (seen == n - tail) tail_start = i;
        ++seen;
    }
    return std::string(text.substr(0, head_end)) + "\u2026" + std::string(text.substr(tail_start));
}

// Needs "rotate" to be set on the label object already; without it, or at 0, nothing happens. The
// cut is made by a formatter in the page, so the category names in the axis data stay whole.
void limit_turned_labels(Json& axis_label, const std::vector<std::string>& labels) {
    const auto rotate = axis_label.find("rotate");
    if (rotate == axis_label.end() || !rotate->is_number() || rotate->get<double>() == 0) return;
    // One long label is enough to stop looking, as the formatter is applied to all labels and
    // leaves the short ones alone.
    for (const std::string& label : labels) {
        if (code_points(label) > kTurnedLabelLength) {
            // The same cut as elide_middle, by characters of the label.
            axis_label["formatter"] = fmt::format(
                "{0}var c=Array.from(String(params));if(c.length<={1})return c.join('');"
                "var h={2};return c.slice(0,h).join('')+'\u2026'+c.slice(c.length-({1}-1-h)).join('');",
                JSFN_PREFIX, kTurnedLabelLength, (kTurnedLabelLength - 1) / 2);
            return;
        }
    }
}

// Finds how far the axis name must stand from the axis line to clear the tick labels. An upright
// axis whose widest label is "100" needs 8 + 21 + 10 = 39; an unturned horizontal axis needs 8 +
// 15 + 10 = 33 whatever its labels, as only their height counts.
int axis_name_gap(const std::vector<std::string>& labels, bool vertical, int rotate) {
    constexpr double kFont = 12.0;     // ECharts' axis label size
    constexpr double kMargin = 8.0;    // between the axis line and its labels
    constexpr double kClear = 10.0;    // between the labels and the name
    constexpr int kLeast = 32;
    double widest = 0.0;
    for (const std::string& label : labels) {
        // Turned labels are measured after the cut that limit_turned_labels makes in the page;
        // measured whole, one long name would push the axis name far away. The two must use the
        // same length.
        widest = std::max(widest, label_text_width(rotate != 0 ? elide_middle(label, kTurnedLabelLength) : label, kFont));
    }
    const double height = kFont * 1.25;
    const double turn = std::fabs(static_cast<double>(rotate)) * 3.14159265358979323846 / 180.0;
    // The labels' reach away from the axis line: along it, a label takes its
    // width on an upright axis; turned labels reach by both sides.
    const double across = vertical ? widest * std::cos(turn) + height * std::sin(turn)
                                   : widest * std::sin(turn) + height * std::cos(turn);
    const double gap = std::ceil(kMargin + across + kClear);
    return std::max(kLeast, static_cast<int>(gap));
}

namespace {

Json axis_style(const Json& tokens) {
    return {{"color", tokens.at("axis_line")}};
}

}  // namespace

// Builds a category, time or value axis. The labels and their angle are settled first because the
// name gap depends on both. A time axis has no texts to measure here, so its gap is the one
// axis_name_gap gives for an empty list.
Json build_axis_2d(const std::string& title, const Json& tokens, const Axis2dOptions& options) {
    Json axis = Json::object();
    const bool is_time = options.data_type == "DATETIME";
    axis["type"] = options.is_discrete ? "category" : (is_time ? "time" : "value");
    axis["name"] = neutralize_text(title);
    axis["nameLocation"] = "middle";
    std::vector<std::string> tick_labels;
    int rotate = 0;
    if (options.is_discrete && options.labels) {
        // The gap is measured on the labels as given, while the axis data below receives the
        // guarded ones.
        tick_labels = *options.labels;
        if (options.auto_rotate_labels) rotate = label_rotation(*options.labels);
    } else if (!options.is_discrete && !is_time && options.span) {
        tick_labels = value_tick_labels(options.span->first, options.span->second);
    }
    axis["nameGap"] = axis_name_gap(tick_labels, options.vertical, rotate);
    if (options.is_discrete) {
        Json data = Json::array();
        if (options.labels) {
            for (const std::string& label : *options.labels) data.push_back(neutralize_text(label));
        }
        axis["data"] = std::move(data);
    } else if (!is_time) {
        axis["scale"] = true;
    }
    axis["nameTextStyle"] = {{"color", tokens.at("axis_name")},
                             {"fontFamily", tokens.at("font_family")},
                             {"fontSize", tokens.at("font_size_axis_name")}};
    axis["axisLine"] = {{"lineStyle", axis_style(tokens)}};
    Json label = {{"color", tokens.at("axis_label")}, {"fontFamily", tokens.at("font_family")}};
    if (options.is_discrete && options.auto_rotate_labels && options.labels) {
        // The same function gave the angle used for the gap, so both agree. The angle has to be
        // stored before limit_turned_labels runs, since that reads it from this object.
        label["rotate"] = label_rotation(*options.labels);
        limit_turned_labels(label, *options.labels);
    }
    axis["axisLabel"] = std::move(label);
    axis["splitLine"] = {{"lineStyle", {{"color", tokens.at("split_line")}}}};
    return axis;
}

// Zooming with the wheel or by dragging, for either direction or both; with neither the list is
// empty. The filter mode "none" keeps points outside the window in the series, so lines still run
// on to the edge of the view.
Json build_data_zoom(const DataZoomOptions& options) {
    Json zooms = Json::array();
    if (options.inside_x) zooms.push_back({{"type", "inside"}, {"xAxisIndex", 0}, {"filterMode", "none"}});
    if (options.inside_y) zooms.push_back({{"type", "inside"}, {"yAxisIndex", 0}, {"filterMode", "none"}});
    return zooms;
}

namespace {

// How far the camera stands from the box's centre, in the box's units (its
// longest side is 100): far enough that the whole box, seen from ECharts
// GL's starting angles, lies inside its viewport with room for the labels
// at its corners (ECharts GL starts at 200, which puts the near corner past
// the viewport's foot).
constexpr double kSceneDistance = 280.0;

}  // namespace

Json build_scene_3d(const VizFrame& frame, const Json& tokens) {
    // The box keeps the proportions of the scaled extents (extent times
    // scaling), so the default scalings, which make those equal, draw a
    // cube. An axis without a usable scaled extent takes the longest side.
    const auto scaled = [](double extent, double scaling) {
        // Zero marks a side that can't be used: NaN, infinite, zero or negative. It is replaced
        // below once the longest side is known.
        const double side = extent * scaling;
        return std::isfinite(side) && side > 0 ? side : 0.0;
    };
    double sx = scaled(frame.xExtent, frame.xScaling);
    double sy = scaled(frame.yExtent, frame.yScaling);
    double sz = scaled(frame.zExtent, frame.zScaling);
    double longest = std::max({sx, sy, sz});
    // With no usable side at all, each becomes 1 and the box is a cube. Otherwise unusable sides
    // take the longest: scaled sides of 10, 20 and 0 give a box of 50 by 100 by 100.
    if (longest <= 0) longest = 1.0;
    for (double* side : {&sx, &sy, &sz}) {
        if (*side <= 0) *side = longest;
    }
    const Json line = {{"lineStyle", axis_style(tokens)}};
    const auto axis = [&](const std::string& title, const std::string& data_type) {
        Json out = Json::object();
        const bool is_time = data_type == "DATETIME";
        out["type"] = is_time ? "time" : "value";
        out["name"] = neutralize_text(title);
        // A value axis spans the data, as the 2D axes do, instead of
        // reaching out to 0.
        if (!is_time) out["scale"] = true;
        // ECharts GL draws each name and label into a texture as high as
        // its line height, which by default is its font size: the
        // descenders of g, p and y are cut off ("City" reads "Citv"). A
        // line half as high again as the text keeps them.
        out["nameTextStyle"] = {
            {"color", tokens.at("axis_name")}, {"fontFamily", tokens.at("font_family")}, {"lineHeight", 24}};
        out["axisLine"] = line;
        out["axisLabel"] = {{"color", tokens.at("axis_label")}, {"lineHeight", 18}};
        out["splitLine"] = {{"lineStyle", {{"color", tokens.at("split_line")}}}};
        return out;
    };
    Json scene = Json::object();
    scene["grid3D"] = {{"boxWidth", 100.0 * sx / longest},
                       {"boxDepth", 100.0 * sy / longest},
                       {"boxHeight", 100.0 * sz / longest},
                       {"axisLine", line},
                       {"viewControl", {{"projection", "perspective"}, {"distance", kSceneDistance}}}};
    scene["xAxis3D"] = axis(frame.xTitle, frame.xDataType);
    scene["yAxis3D"] = axis(frame.yTitle, frame.yDataType);
    scene["zAxis3D"] = axis(frame.zTitle, frame.zDataType);
    return scene;
}

// Writes the tooltip of a 3D point as JavaScript source. A point's data may be a plain list or an
// object with a "value" list; positions 0 to 2 are the coordinates and position 3, if there is
// one, the colour.
std::string echarts_gl_tooltip(const std::string& x_title, const std::string& y_title,
                               const std::string& z_title, const std::string& color_title,
                               const GlTooltipOptions& options) {
    // The title is escaped for HTML first and then made a JavaScript string, because the page
    // undoes them the other way round: the script is read first, and its result is then shown as
    // HTML.
    const auto line = [](const std::string& title, bool is_time, int index) {
        return "+'<b>'+" + js_string(html_escape(title)) + "+':</b> '+" + (is_time ? "_fmtDate" : "_fmtNum") +
               "(v[" + std::to_string(index) + "])";
    };
    // Starts from an empty string so that each line can be appended with a leading plus.
    std::string body = "var d=params.data;var v=Array.isArray(d)?d:(d&&d.value)||[];return ''";
    body += line(x_title, options.x_is_datetime, 0) + "+'<br/>'";
    body += line(y_title, options.y_is_datetime, 1) + "+'<br/>'";
    body += line(z_title, options.z_is_datetime, 2);
    // The title "EMPTY" counts as no colour, just like an empty one. If the point has no fourth
    // value, the colour is a category and the series name stands for it. A colour time is in
    // nanoseconds and needs js_ns_date, while the coordinates go to _fmtDate directly.
    if (!color_title.empty() && color_title != "EMPTY") {
        body += "+'<br/><b>'+" + js_string(html_escape(color_title)) + "+':</b> '+(v.length>3?" +
                (options.color_is_datetime ? js_ns_date("v[3]") : std::string("_fmtNum(v[3])")) +
                ":_escHtml(params.seriesName))";
    }
    return std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) + body + ";";
}

// ---- Opening keys shared by the chart options

Json echarts_title(const Json& tokens, const std::string& text) {
    return {{"text", neutralize_text(text)},
            {"textStyle",
             {{"color", tokens.at("title_text")},
              {"fontFamily", tokens.at("font_family")},
              {"fontSize", tokens.at("font_size_title")},
              {"fontWeight", "600"}}}};
}

// Gives the opening keys alone; tooltip, axes and series are for the caller to add, as
// echarts_gl_chart does.
Json echarts_option_head(const Json& tokens, const std::string& title_text, const OptionHeadOptions& options) {
    // Room for the keys of a whole option, so that keys added after the
    // series do not copy them.
    Json option = json_object_with_room(24);
    option["renderer"] = options.renderer;
    option["backgroundColor"] = tokens.at("background");
    option["textStyle"] = token_text_style(tokens, "text_secondary");
    Json title = echarts_title(tokens, title_text);
    if (options.with_subtext) {
        title["subtextStyle"] = {{"color", tokens.at("subtitle_text")},
                                 {"fontFamily", tokens.at("font_family")},
                                 {"fontSize", tokens.at("font_size_subtitle")}};
    }
    option["title"] = std::move(title);
    return option;
}

namespace {

// The theme's tooltip colours and text after the tooltip's own keys.
Json themed_tooltip(Json tooltip, const Json& tokens) {
    // The theme is assigned after the tooltip's own keys, so it wins where both set a colour, a
    // border or the text style.
    tooltip["backgroundColor"] = tokens.at("tooltip_bg");
    tooltip["borderColor"] = tokens.at("tooltip_border");
    tooltip["borderWidth"] = 1;
    tooltip["textStyle"] = {{"color", tokens.at("tooltip_text")},
                            {"fontFamily", tokens.at("font_family")},
                            {"fontSize", tokens.at("font_size_base")}};
    return tooltip;
}

}  // namespace

Json echarts_tooltip(const Json& tokens, const std::string& trigger, const std::optional<std::string>& formatter) {
    Json tooltip = {{"trigger", trigger}};
    // Stored as given and without neutralize_text, because a guard would turn a formatter that
    // begins with JSFN_PREFIX into plain text.
    if (formatter) tooltip["formatter"] = *formatter;
    return themed_tooltip(std::move(tooltip), tokens);
}

Json echarts_item_tooltip(const Json& tokens, const Json& leading) {
    Json tooltip = {{"trigger", "item"}};
    // These are copied after the trigger, so a "trigger" among the leading keys replaces "item".
    for (const auto& [key, value] : leading.items()) tooltip[key] = value;
    return themed_tooltip(std::move(tooltip), tokens);
}

// {"color": tokens[color_key], "fontFamily", "fontSize": tokens[size_key]}.
Json token_text_style(const Json& tokens, const char* color_key, const char* size_key) {
    return {{"color", tokens.at(color_key)},
            {"fontFamily", tokens.at("font_family")},
            {"fontSize", tokens.at(size_key)}};
}

Json legend_text_style(const Json& tokens) {
    return {{"color", tokens.at("legend_text")}, {"fontFamily", tokens.at("font_family")}};
}

Json echarts_value_tooltip(const Json& tokens, std::string_view trigger, bool shadow_pointer,
                           std::string value_formatter) {
    Json tooltip = {{"trigger", trigger}};
    if (shadow_pointer) tooltip["axisPointer"] = {{"type", "shadow"}};
    tooltip = themed_tooltip(std::move(tooltip), tokens);
    tooltip["valueFormatter"] = std::move(value_formatter);
    return tooltip;
}

// The caption is a free text element of its own and not part of the colour bar. Its place comes
// from tokens separate from those in append_color_bar_layout, so moving the bar means changing
// both sets.
Json echarts_color_scale_caption(const std::string& title, const Json& tokens) {
    return {{"type", "text"},
            {"right", tokens.at("visualmap_title_right")},
            {"top", tokens.at("visualmap_title_top")},
            {"rotation", tokens.at("visualmap_title_rotation")},
            {"style",
             {{"text", neutralize_text(title)},
              {"fill", tokens.at("visualmap_text")},
              {"fontFamily", tokens.at("font_family")},
              {"fontSize", tokens.at("visualmap_title_font_size")},
              {"fontWeight", tokens.at("visualmap_title_font_weight")},
              {"textAlign", "center"},
              {"textVerticalAlign", "middle"}}}};
}

std::int64_t bottom_legend_room(const Json& tokens) {
    // The legend's line, the title 30 pixels above the legend's foot, the
    // title's line and a margin.
    const Json& margin = tokens.at("figure_margin_bottom");
    // A margin that isn't a number, such as a percentage text, counts as 70, which gives 70 + 30 +
    // 16 + 14 = 130. A fractional margin is rounded up.
    const double bottom = margin.is_number() ? margin.get<double>() : 70.0;
    return static_cast<std::int64_t>(std::ceil(bottom)) + 30 + 16 + 14;
}

// Call this after the scene is in the option: echarts_gl_chart assigns "grid3D" as a whole, which
// would wipe out the keys set here. With the height on "auto", the bottom distance decides how
// tall the view is.
void place_scene_above_legend(Json& option, const Json& tokens) {
    Json& scene = option["grid3D"];
    scene["bottom"] = bottom_legend_room(tokens);
    scene["height"] = "auto";
}

Json echarts_gl_chart(const VizFrame& frame, const Json& tokens, const std::string& title_text) {
    Json option = echarts_option_head(tokens, title_text);
    // The colour counts as a time only when it is continuous; with discrete colours the tooltip
    // shows the series name instead of a number.
    option["tooltip"] = echarts_tooltip(
        tokens, "item",
        echarts_gl_tooltip(frame.xTitle, frame.yTitle, frame.zTitle, frame.colorTitle,
                           {.x_is_datetime = frame.xDataType == "DATETIME",
                            .y_is_datetime = frame.yDataType == "DATETIME",
                            .z_is_datetime = frame.zDataType == "DATETIME",
                            .color_is_datetime = frame.colorDataType == "DATETIME" && !frame.useDiscreteColor}));
    const Json scene = build_scene_3d(frame, tokens);
    for (const auto& [key, value] : scene.items()) option[key] = value;
    // Left empty for the caller, who adds the series that fit the kind of chart.
    option["series"] = Json::array();
    return option;
}

// ---- Category codes of discrete axes

std::string category_label(const Json& code, const std::vector<std::string>& labels) {
    std::int64_t position = 0;
    if (code.is_boolean()) {
        position = code.get<bool>() ? 1 : 0;
    } else if (code.is_number()) {
        position = round_to_int(code.get<double>());
    }
    // A position outside the labels falls back to the code's own text, so with three labels the
    // code 7 is still shown and doesn't read past the end.
    if (position >= 0 && static_cast<std::size_t>(position) < labels.size()) {
        return labels[static_cast<std::size_t>(position)];
    }
    return text_of(code);
}

// Returns positions in texts, not the texts: the first entry tells which text comes first. Texts
// known from the frame's colour labels lead, in the order of their codes; the rest follow by
// number and then in natural order, so "10", "b", "9" become "9", "10", "b".
std::vector<std::size_t> category_order(const std::vector<std::string>& texts, const VizFrame& frame) {
    vexo::KeyedMap<std::string, std::size_t> labelled;
    if (const auto labels = frame.color_labels()) {
        // By code: the codes are the categories' positions.
        std::vector<std::pair<std::int64_t, std::string>> by_code(labels->begin(), labels->end());
        std::stable_sort(by_code.begin(), by_code.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The map's size before each insertion serves as the rank. A text that appears under two
        // codes keeps its first rank, and the repeat uses up none.
        for (const auto& [code, text] : by_code) labelled.emplace(text, labelled.size());
    }
    // Numbers by value, before texts in natural order.
    struct Key {
        std::optional<double> number;
        NaturalKey text;
        bool operator<(const Key& other) const {
            if (number.has_value() != other.number.has_value()) return number.has_value();
            // Equal numbers written differently, such as "1" and "1.0", go on to the text
            // comparison, so their order is still settled.
            if (number && *number != *other.number) return *number < *other.number;
            return text < other.text;
        }
    };
    std::vector<Key> keys;
    keys.reserve(texts.size());
    for (const std::string& text : texts) {
        std::optional<double> number = parse_float(text);
        // NaN compares as neither smaller nor larger than any number, which would break the
        // ordering that the sort depends on, so such a text is sorted as text.
        if (number && std::isnan(*number)) number.reset();
        keys.push_back({number, natural_key(text)});
    }
    const auto place = [&](std::size_t i) {
        const auto found = labelled.find(texts[i]);
        // Texts without a label all share the rank after the last labelled one, which leaves their
        // order to the keys.
        return found != labelled.end() ? found->second : labelled.size();
    };
    std::vector<std::size_t> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::size_t pa = place(a);
        const std::size_t pb = place(b);
        if (pa != pb) return pa < pb;
        return keys[a] < keys[b];
    });
    return order;
}

std::vector<std::string> in_category_order(const std::vector<std::string>& texts, const VizFrame& frame) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::size_t i : category_order(texts, frame)) out.push_back(texts[i]);
    return out;
}

// ---- Figures without data and information panels

Json echarts_no_data_option(const Json& tokens, const std::string& title_text) {
    Json option = Json::object();
    option["backgroundColor"] = tokens.at("background");
    option["title"] = {{"text", title_text}};
    option["series"] = Json::array();
    return option;
}

Json info_note(std::string_view title_key, std::string_view text_key) {
    return Json::array({Json{{"type", "info"}, {"title", title_key}, {"text", text_key}}});
}

// ---- Colour scales

Json continuous_visual_map(const Json& tokens, double min, double max, int dimension, Json stops,
                           bool with_show) {
    Json scale = {{"type", "continuous"}};
    if (with_show) scale["show"] = true;
    scale["min"] = min;
    scale["max"] = max;
    // The position within each data item, counted from 0, whose number picks the colour.
    scale["dimension"] = dimension;
    append_color_bar_layout(scale, tokens, std::move(stops));
    return scale;
}

// Writes into the object it is given and replaces keys of the same name, but leaves type, range
// and dimension alone. That is why continuous_visual_map can set those first and hand over the
// rest.
void append_color_bar_layout(Json& bar, const Json& tokens, Json colors) {
    bar["calculable"] = true;
    bar["orient"] = "vertical";
    bar["align"] = tokens.at("visualmap_align");
    bar["right"] = tokens.at("visualmap_right");
    bar["top"] = tokens.at("visualmap_top");
    bar["itemWidth"] = tokens.at("visualmap_item_width");
    bar["itemHeight"] = tokens.at("visualmap_item_height");
    bar["precision"] = tokens.at("visualmap_precision");
    bar["inRange"] = {{"color", std::move(colors)}};
    bar["textStyle"] = token_text_style(tokens, "visualmap_text");
}

// ---- Widget descriptors

Json number_member_or(const Json& object, std::string_view name, const Json& fallback) {
    // The fallback is used in three cases: the value is no object, the member is absent, or it
    // isn't a number. A number is returned as stored, so an integer stays an integer.
    if (!object.is_object()) return fallback;
    const auto found = object.find(name);
    if (found != object.end() && found->is_number()) return *found;
    return fallback;
}

Json widget_slider(const std::string& key, const std::string& label, const Json& min, const Json& max,
                   const Json& step, const Json& start, const std::string& icon) {
    // The bounds and the step go in unchecked and as given, and the one tick marks the starting
    // value.
    return {{"type", "slider"}, {"key", key},   {"label", label},
            {"min", min},       {"max", max},   {"step", step},
            {"default", start}, {"icon", icon}, {"ticks", Json::array({start})}};
}

}  // namespace vexo::builder
