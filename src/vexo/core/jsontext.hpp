// Compact JSON text of large values.
//
// The same text as Json::dump(-1, ' ', true, replace) up to the digits of
// floating-point numbers, which are the shortest that read back as the
// same double (a whole double keeps a ".0"; NaN and the infinities are
// null). Strings are ASCII: control characters, '"', '\\' and everything
// past U+007E are escaped, invalid UTF-8 becomes U+FFFD. Long arrays are
// written block by block on the thread pool. Any depth of nesting is
// written (without recursion).
//
// Deferred arrays: a figure's long data array (a million scatter points)
// costs far more as Json values, one small array each, than as the columns
// it is made from. A builder that writes for a page can hand such an array
// to a DeferredArrays store instead: the option then holds a placeholder
// where the array belongs, and the text writer, given the store, writes the
// array's items straight from the columns in its place, with the same text
// as the Json values would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/export/core.h"

namespace vexo {

class DeferredArrays;

struct JsonTextOptions {
    // '<', '>' and '&' in strings as \u003c, \u003e and \u0026, so that
    // the text can stand inside an HTML <script> element.
    bool script_safe = false;
    // The store whose placeholders are written as their arrays; without
    // it (or for a placeholder of another store) a placeholder is written
    // as the binary value it is.
    const DeferredArrays* deferred = nullptr;
    // Where set, the texts of long arrays written on the pool are handed
    // over here as they stand instead of being copied into one text: the
    // text so far, then each block's text, in order. The whole text is
    // then these pieces followed by what the writer's string holds at the
    // end (a page is written out piece by piece, never joined).
    std::vector<std::string>* pieces = nullptr;

    // The options of a writer of one block: the same, without pieces.
    [[nodiscard]] JsonTextOptions inner() const {
        JsonTextOptions out = *this;
        out.pieces = nullptr;
        return out;
    }
};

// Appends the JSON text of values to a string, by the rules above.
class VEXO_CORE_EXPORT JsonTextWriter {
public:
    JsonTextWriter(std::string& out, const JsonTextOptions& options) : out_(out), options_(options) {}

    // A whole value; `may_split` lets a long array be written on the pool.
    void value(const Json& v, bool may_split = false);
    void null() { out_ += "null"; }
    // A double as a Json float is written (null when not finite).
    void number(double d);
    // An integer as a Json integer is written.
    void number(std::int64_t i);
    // A string, escaped.
    void string(std::string_view s);
    // Characters written as they are: punctuation, keys and numbers known
    // to need no escape, never text from data.
    void raw(std::string_view s) { out_ += s; }
    void raw(char c) { out_ += c; }

    // The same texts of numbers into a buffer with room for kNumberRoom
    // characters from `at`, for writers that put an item together before
    // they append it; each returns the end of what it wrote.
    static constexpr std::size_t kNumberRoom = 32;
    static char* format_number(double d, char* at);
    static char* format_number(std::int64_t i, char* at);

private:
    struct Open {
        const Json* container;
        std::size_t next;
    };

    template <class Int>
    void integer(Int i);
    void hex4(unsigned code);
    void binary(const Json::binary_t& bytes);
    void open(const Json& v, bool may_split);
    const Json* next(std::size_t base);
    // The items of a long array written block by block on the pool, each
    // block to a text of its own, then joined in order.
    template <class WriteItem>
    void split_items(std::size_t count, const WriteItem& write_item);
    // The items of an array of few items that hold many deferred items
    // between them, none enough to be split on its own (the series of a
    // scatter split by colour), each written to a text of its own on the
    // pool, then joined in order.
    [[nodiscard]] bool many_short_deferred_items(const Json::array_t& items) const;
    void split_heavy_items(const Json::array_t& items);
    // Hands the text so far and then `texts` over as pieces (with a comma
    // between two where `separate`), leaving the writer's string empty.
    void hand_over(std::vector<std::string>& texts, bool separate);
    // The items of the deferred arrays in `v`, its items and theirs (two
    // levels down), stopping once `enough` are counted.
    std::size_t deferred_items(const Json& v, int depth, std::size_t enough) const;

    std::string& out_;
    const JsonTextOptions& options_;
    std::vector<Open> stack_;
};

// The items of one long array, written straight into text. Item i must be
// written exactly as json_text writes the Json value it stands for. Items
// are written from several threads at once.
class VEXO_CORE_EXPORT DeferredArray {
public:
    virtual ~DeferredArray() = default;
    [[nodiscard]] virtual std::size_t size() const = 0;
    virtual void write_item(std::size_t i, JsonTextWriter& out) const = 0;
    // The Json value inside item i that a reader of the option looks into
    // (a map feature's geometry, for the view that frames the map); null
    // when there is none.
    [[nodiscard]] virtual const Json* json_part(std::size_t /*i*/) const { return nullptr; }
    // The items as numbers, for a page that writes them in a form of its
    // own: where every item is a list of numbers ([v0, v1, ...]), or such
    // a list inside {"value": [...], "symbolSize": s} (sized()), how many
    // numbers numbers() gives for each (the list's, then the size); 0 for
    // items of another form.
    [[nodiscard]] virtual std::size_t width() const { return 0; }
    [[nodiscard]] virtual bool sized() const { return false; }
    // Item i's width() numbers, NaN for a null (only where width() > 0).
    virtual void numbers(std::size_t /*i*/, double* /*out*/) const {}
};

// The deferred arrays of one page's options. hold() keeps an array and
// gives the placeholder that stands for it in an option (a binary value
// naming the store and the array), valid while the store lives. Safe to
// call from several threads.
class VEXO_CORE_EXPORT DeferredArrays {
public:
    DeferredArrays();
    DeferredArrays(const DeferredArrays&) = delete;
    DeferredArrays& operator=(const DeferredArrays&) = delete;

    Json hold(std::shared_ptr<const DeferredArray> array);
    // The array a placeholder of this store stands for; null for any other value.
    [[nodiscard]] const DeferredArray* find(const Json& placeholder) const;
    // A placeholder of the same array, written as one flat list of its
    // items' numbers ([v0, v1, ..., w0, w1, ...], null for NaN) where it
    // has a width() and no sizes; the placeholder itself otherwise.
    [[nodiscard]] Json flat(const Json& placeholder) const;
    // Whether a placeholder is of that flat form.
    [[nodiscard]] static bool is_flat(const Json& placeholder);

private:
    const std::uint64_t serial_;  // tells this store's placeholders from another's
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const DeferredArray>> arrays_;
};

// Where a State holds the DeferredArrays of the page being written (as a
// typed object, see State::set_object). Figure builders that find a store
// there hand their long data arrays to it; without one they build them as
// Json values, as a host expects.
inline constexpr std::string_view DEFERRED_ARRAYS_KEY = "vexo.deferredArrays";

VEXO_CORE_EXPORT std::string json_text(const Json& value, const JsonTextOptions& options = {});

// Appends the text of `value` to `out`.
VEXO_CORE_EXPORT void append_json_text(std::string& out, const Json& value, const JsonTextOptions& options = {});

}  // namespace vexo
