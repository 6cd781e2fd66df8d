#include "loomwright/loomwright.hpp"

#include <fmt/format.h>

#include "vexo/core/parallel.hpp"
#include "vexo/core/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace loomwright {

namespace fs = std::filesystem;
using vexo::Json;
using vexo::Table;

namespace {

constexpr std::array<std::string_view, 12> kDirectReadFormats = {"MHD",  "DICOM", "DCM", "IMAGE", "PNG",  "JPG",
                                                                 "JPEG", "TIFF",  "TIF", "BMP",   "WEBP", "GIF"};

// Format names compare in any letter case.
std::string upper_ascii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

bool is_direct_upper(std::string_view upper) {
    return std::find(kDirectReadFormats.begin(), kDirectReadFormats.end(), upper) != kDirectReadFormats.end();
}

enum class FormatKind { Csv, Tsv, Json, Direct, Unknown };

FormatKind classify_format(std::string_view format) {
    const std::string upper = upper_ascii(format);
    if (upper == "CSV") return FormatKind::Csv;
    if (upper == "TSV") return FormatKind::Tsv;
    if (upper == "JSON") return FormatKind::Json;
    if (is_direct_upper(upper)) return FormatKind::Direct;
    return FormatKind::Unknown;
}

bool is_tabular(FormatKind kind) {
    return kind == FormatKind::Csv || kind == FormatKind::Tsv || kind == FormatKind::Json;
}

// The bytes of a file, read whole into memory. (A memory mapping would save
// the copy, but a file cut short while it is mapped kills the process with
// SIGBUS; a read only ever sees a shorter text.) A long file is read in
// blocks on several threads, which also spreads the cost of first touching
// the new memory.
class FileText {
public:
    // Reads the file open at `fd` (a regular file), which stays open.
    explicit FileText(int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) throw std::system_error(errno, std::generic_category());
        const auto size = static_cast<std::size_t>(info.st_size);
        if (S_ISREG(info.st_mode) && size >= kParallelMinBytes && read_blocks(fd, size)) return;
        read_sequential(fd);
    }

    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    // Giving a large text's pages back to the system takes tens of
    // milliseconds, which a thread of its own spends while the tables are
    // used; where no thread can be started, here.
    ~FileText() {
        if (size_ < kBackgroundFreeBytes) return;
        try {
            std::thread([data = std::move(data_)]() mutable { data.reset(); }).detach();
        } catch (const std::system_error&) {
            // The thread's function, and the text with it, is freed already.
        }
    }

    [[nodiscard]] std::string_view view() const { return {data_.get(), size_}; }

private:
    static constexpr std::size_t kParallelMinBytes = std::size_t{1} << 20;
    static constexpr std::size_t kBackgroundFreeBytes = std::size_t{32} << 20;

    // Reads [0, size) with positioned reads, one block per task. False when
    // the file turned out shorter or a read failed: then the caller reads
    // the file again from the start, one read after another.
    bool read_blocks(int fd, std::size_t size) {
        data_.reset(new char[size]);
        size_ = size;
        std::atomic<bool> complete{true};
        vexo::parallel_blocks(size, std::size_t{1} << 20, [&](std::size_t begin, std::size_t end) {
            std::size_t at = begin;
            while (at < end && complete.load(std::memory_order_relaxed)) {
                const ssize_t n = ::pread(fd, data_.get() + at, end - at, static_cast<off_t>(at));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    complete.store(false);
                    return;
                }
                at += static_cast<std::size_t>(n);
            }
        });
        return complete.load();
    }

    void read_sequential(int fd) {
        if (::lseek(fd, 0, SEEK_SET) < 0) throw std::system_error(errno, std::generic_category());
        std::string text;
        std::size_t got = 0;
        for (;;) {
            if (got == text.size()) text.resize(got + (std::size_t{1} << 16));
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category());
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
            // A file that grows as it is read: the caller refuses it.
            if (got > kMaxDelimitedFileBytes) break;
        }
        data_.reset(new char[got > 0 ? got : 1]);
        std::memcpy(data_.get(), text.data(), got);
        size_ = got;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// The offset of the first NUL byte among the first kTextProbeBytes of the
// file open at `fd`, read with positioned reads (the file stays as it is).
// Text has none; a file that shows one is refused before it is read whole.
constexpr std::size_t kTextProbeBytes = std::size_t{64} << 10;

std::optional<std::size_t> first_nul_byte(int fd) {
    std::array<char, kTextProbeBytes> block{};
    std::size_t got = 0;
    while (got < block.size()) {
        const ssize_t n = ::pread(fd, block.data() + got, block.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    const void* nul = std::memchr(block.data(), '\0', got);
    if (nul == nullptr) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const char*>(nul) - block.data());
}

// The size of the file open at `fd`; 0 when it cannot be told.
std::uintmax_t file_size(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

// A file of an input: its location, or one entry of its temporal collection.
struct FileRef {
    std::string declared;  // as written
    fs::path lexical;      // joined onto its base folder
    std::string what;      // "location", "temporal entry 2"
};

struct CacheEntry {
    std::mutex mutex;  // held while the file is read
    Served served;
};

}  // namespace

std::span<const std::string_view> direct_read_formats() {
    return kDirectReadFormats;
}

bool is_direct_read_format(std::string_view format) {
    return is_direct_upper(upper_ascii(format));
}

struct Loomwright::Impl {
    PipelineSpec spec;
    fs::path workspace;  // absolute, without "." components
    fs::path root;       // canonical workspace
    FileDescriptor root_fd;  // the workspace folder, which data files are opened below
    EngineOptions options;
    std::vector<std::vector<std::string>> collections;  // temporal entries per input; empty if none

    mutable std::mutex cache_mutex;
    mutable vexo::OrderedMap<std::string, std::shared_ptr<CacheEntry>> cache;  // least recently used first
    // Per input, the undeclared columns read as text (read_as_text); under
    // cache_mutex.
    mutable std::vector<std::vector<std::string>> text_columns;

    // The input's declared columns, with the columns read as text for a
    // delimited format.
    [[nodiscard]] std::vector<ColumnDecl> columns_of(std::size_t i) const {
        std::vector<ColumnDecl> columns = spec.inputs[i].columns;
        const FormatKind kind = classify_format(spec.inputs[i].format);
        if (kind != FormatKind::Csv && kind != FormatKind::Tsv) return columns;
        const std::lock_guard lock(cache_mutex);
        if (i < text_columns.size()) {
            for (const std::string& name : text_columns[i]) columns.push_back({name, ColumnKind::STRING});
        }
        return columns;
    }

    [[nodiscard]] std::string input_name(std::size_t i) const {
        return fmt::format("input '{}'", spec.inputs[i].id);
    }

    [[nodiscard]] std::optional<std::size_t> find(std::string_view identifier) const {
        const auto& inputs = spec.inputs;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].id == identifier) return i;
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (!inputs[i].label.empty() && inputs[i].label == identifier) return i;
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (!inputs[i].name.empty() && inputs[i].name == identifier) return i;
        }
        return std::nullopt;
    }

    // Whether the input's location may name a folder: the DICOM formats.
    [[nodiscard]] bool may_be_folder(std::size_t i) const {
        const std::string upper = upper_ascii(spec.inputs[i].format);
        return upper == "DICOM" || upper == "DCM";
    }

    [[nodiscard]] std::size_t file_count(std::size_t i) const {
        return collections[i].empty() ? 1 : collections[i].size();
    }

    // The file position that `time` selects (see get_dataset).
    [[nodiscard]] std::size_t position_for(std::size_t i, const std::optional<Json>& time) const {
        if (collections[i].empty() || !time || time->is_null()) return 0;
        const std::size_t count = collections[i].size();
        if (!time->is_number_integer()) {
            throw vexo::TypeError(
                fmt::format("{}: the time of a temporal collection is an integer position, not {}",
                            input_name(i), time->dump()));
        }
        const bool negative = !time->is_number_unsigned() && time->get<std::int64_t>() < 0;
        if (negative || time->get<std::uint64_t>() >= count) {
            throw vexo::IndexError(fmt::format("{}: time position {} is out of range for {} temporal files",
                                               input_name(i), time->dump(), count));
        }
        return static_cast<std::size_t>(time->get<std::uint64_t>());
    }

    [[nodiscard]] FileRef file_ref(std::size_t i, std::size_t position) const {
        const Input& input = spec.inputs[i];
        if (collections[i].empty()) return {input.declared_location, fs::path(input.location), "location"};
        const std::string& entry = collections[i][position];
        return {entry, fs::path(vexo::join_lexically(vexo::parent_text(input.location), entry)),
                fmt::format("temporal entry {}", position)};
    }

    [[nodiscard]] std::string escape_message(std::size_t i, const FileRef& ref) const {
        return fmt::format("{}: {} '{}' leaves the workspace folder '{}' and is not read", input_name(i),
                           ref.what, ref.declared, root.string());
    }

    [[nodiscard]] ReadError unreadable(std::size_t i, const FileRef& ref,
                                       const std::error_code& error) const {
        return ReadError(fmt::format("{}: cannot read {} '{}': {}", input_name(i), ref.what, ref.declared,
                                     error.message()));
    }

    // The file of `ref` with every link resolved. Throws PathError when it
    // lies outside the workspace, ReadError when it cannot be resolved.
    [[nodiscard]] fs::path resolve(std::size_t i, const FileRef& ref) const {
        std::error_code error;
        auto file = resolve_within(root, ref.lexical, error);
        if (error) throw unreadable(i, ref, error);
        if (!file) throw PathError(escape_message(i, ref));
        return std::move(*file);
    }

    // Opens a resolved regular file below the workspace folder: the kernel
    // refuses a path that has come to leave it since it was resolved.
    [[nodiscard]] FileDescriptor open(std::size_t i, const FileRef& ref, const fs::path& file,
                                      int flags) const {
        std::error_code error;
        FileDescriptor fd =
            open_beneath(root_fd.get(), file.lexically_relative(root), flags | O_CLOEXEC, error);
        if (error == std::errc::cross_device_link || error == std::errc::too_many_symbolic_link_levels) {
            throw PathError(escape_message(i, ref));
        }
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
            throw ReadError(fmt::format("{}: {} '{}' does not exist", input_name(i), ref.what, ref.declared));
        }
        if (error) throw unreadable(i, ref, error);
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0)
            throw unreadable(i, ref, std::error_code(errno, std::generic_category()));
        // A DICOM series is a folder of slices, which the host reads itself.
        if (!S_ISREG(info.st_mode) && !(S_ISDIR(info.st_mode) && may_be_folder(i))) {
            throw ReadError(fmt::format("{}: {} '{}' is not a file", input_name(i), ref.what, ref.declared));
        }
        return fd;
    }

    // Reads and parses one file; `file` has passed the workspace check.
    [[nodiscard]] Served read(std::size_t i, const FileRef& ref, const fs::path& file) const {
        const Input& input = spec.inputs[i];
        // O_NONBLOCK: opening a FIFO put in the file's place does not wait;
        // it is refused as not a file.
        const FileDescriptor fd = open(i, ref, file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        const std::string where = fmt::format("{}: {} '{}'", input_name(i), ref.what, ref.declared);
        std::optional<FileText> text;
        const bool json = classify_format(input.format) == FormatKind::Json;
        const std::size_t most = json ? kMaxJsonFileBytes : kMaxDelimitedFileBytes;
        const auto refuse_size = [&](std::uintmax_t size) {
            if (size <= most) return;
            if (json) {
                throw ReadError(fmt::format("{}: the file is {} bytes, more than the {} bytes a {} data file may "
                                            "have (its table takes up to {} times its bytes in memory, and a table "
                                            "at most {} bytes); give a smaller file, or split it",
                                            where, size, most, input.format, kJsonBytesPerByte, kMaxTableBytes));
            }
            throw ReadError(fmt::format("{}: the file is {} bytes, more than the {} bytes a {} data file may have "
                                        "(it is held whole while its table, at most {} bytes, is made); give a "
                                        "smaller file, or split it",
                                        where, size, most, input.format, kMaxTableBytes));
        };
        if (is_tabular(classify_format(input.format))) refuse_size(file_size(fd.get()));
        try {
            if (const auto nul = is_tabular(classify_format(input.format)) ? first_nul_byte(fd.get()) : std::nullopt) {
                throw ReadError(
                    fmt::format("{}: a NUL byte at offset {}: the file is binary, not {} text; "
                                "give a {} file",
                                where, *nul, input.format, input.format));
            }
            text.emplace(fd.get());
            refuse_size(text->view().size());
        } catch (const std::system_error& e) {
            throw unreadable(i, ref, e.code());
        } catch (const std::bad_alloc&) {
            throw ReadError(
                fmt::format("{}: not enough memory to read the file ({} bytes); free memory or "
                            "give a smaller file",
                            where, file_size(fd.get())));
        }
        const std::vector<ColumnDecl> columns = columns_of(i);
        Served served;
        try {
            switch (classify_format(input.format)) {
                case FormatKind::Csv:
                    served.table = read_delimited(text->view(), ',', columns, {}, &served.warnings);
                    break;
                case FormatKind::Tsv:
                    served.table = read_delimited(text->view(), '\t', columns, {}, &served.warnings);
                    break;
                case FormatKind::Json:
                    served.table = read_json_records(text->view(), columns, &served.warnings);
                    break;
                default:
                    throw PipelineError(
                        fmt::format("{}: format '{}' is not served as a table", input_name(i), input.format));
            }
        } catch (const ReadError& e) {
            throw ReadError(fmt::format("{}: {}", where, e.what()));
        } catch (const std::bad_alloc&) {
            throw ReadError(
                fmt::format("{}: not enough memory to parse the file ({} bytes) as a table; free "
                            "memory or give a smaller file",
                            where, text->view().size()));
        }
        for (std::string& warning : served.warnings) warning = fmt::format("{}: {}", where, warning);
        return served;
    }

    // The table of one file of an input, through the cache.
    [[nodiscard]] Served load(std::size_t i, std::size_t position) const {
        const FileRef ref = file_ref(i, position);
        return load_resolved(i, ref, resolve(i, ref));
    }

    // The same for a file reference already resolved to `file`.
    [[nodiscard]] Served load_resolved(std::size_t i, const FileRef& ref, const fs::path& file) const {
        if (options.cache_capacity == 0) return read(i, ref, file);

        std::string key = fmt::format("{}", i);
        key += '\0';
        key += file.string();
        std::shared_ptr<CacheEntry> entry;
        {
            const std::lock_guard lock(cache_mutex);
            if (const auto it = cache.find(key); it != cache.end()) {
                entry = it->second;
                cache.move_to_end(key);
            } else {
                entry = std::make_shared<CacheEntry>();
                cache.insert_or_assign(key, entry);
                while (cache.size() > options.cache_capacity) {
                    const std::string oldest = cache.begin()->first;
                    cache.erase(oldest);
                }
            }
        }
        // Only readers of this same file wait here; a failed read leaves
        // the entry empty and the next caller tries again.
        const std::lock_guard lock(entry->mutex);
        if (!entry->served.table) entry->served = read(i, ref, file);
        return entry->served;
    }
};

Loomwright::Loomwright(std::string pipeline_path, fs::path workspace_path, EngineOptions options)
    : impl_(std::make_unique<Impl>()) {
    if (workspace_path.empty()) workspace_path = ".";
    std::error_code ec;
    const fs::path absolute = fs::absolute(workspace_path, ec);
    if (ec || !fs::is_directory(absolute, ec)) {
        throw PipelineError(fmt::format("the workspace folder '{}' does not exist or is not a folder",
                                        workspace_path.string()));
    }
    impl_->workspace = vexo::join_lexically(absolute.native(), "");
    impl_->root = fs::canonical(impl_->workspace, ec);
    if (ec) {
        throw PipelineError(fmt::format("the workspace folder '{}' cannot be resolved: {}",
                                        workspace_path.string(), ec.message()));
    }
    impl_->root_fd = FileDescriptor(::open(impl_->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!impl_->root_fd) {
        throw PipelineError(fmt::format("the workspace folder '{}' cannot be opened: {}",
                                        workspace_path.string(),
                                        std::error_code(errno, std::generic_category()).message()));
    }
    impl_->options = options;
    impl_->spec = read_pipeline(pipeline_path, impl_->workspace);
    for (const Input& input : impl_->spec.inputs) {
        const std::string* files = input.option("temporalFiles");
        std::vector<std::string> entries =
            files != nullptr ? vexo::split_entries(*files) : std::vector<std::string>{};
        // A single entry is no collection: the location is served.
        if (entries.size() < 2) entries.clear();
        impl_->collections.push_back(std::move(entries));
    }
}

Loomwright::~Loomwright() = default;

const PipelineSpec& Loomwright::spec() const {
    return impl_->spec;
}

const fs::path& Loomwright::workspace_path() const {
    return impl_->workspace;
}

void Loomwright::run() const {
    RunResult result = run(true);
    if (!result.ok) throw PipelineError(result.message);
}

RunResult Loomwright::run(bool lazy) const {
    const Impl& m = *impl_;
    std::vector<std::string> problems;
    const auto& inputs = m.spec.inputs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (inputs[j].id == inputs[i].id) {
                problems.push_back(fmt::format("input '{}' is declared more than once (inputs {} and {})",
                                               inputs[i].id, j + 1, i + 1));
                break;
            }
        }
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const FormatKind kind = classify_format(inputs[i].format);
        if (kind == FormatKind::Unknown) {
            problems.push_back(
                fmt::format("{}: unknown format '{}' (expected CSV, TSV, JSON or an image or "
                            "volume format)",
                            m.input_name(i), inputs[i].format));
        }
        if (!m.collections[i].empty()) {
            // The location of a collection is only the base of its entries,
            // but it must not point outside either.
            try {
                (void)m.resolve(i, {inputs[i].declared_location, fs::path(inputs[i].location), "location"});
            } catch (const Error& e) {
                problems.emplace_back(e.what());
            }
        }
        for (std::size_t p = 0; p < m.file_count(i); ++p) {
            const FileRef ref = m.file_ref(i, p);
            try {
                // O_PATH: the lazy run asks that the file be there, not
                // that it can be read.
                const fs::path file = m.resolve(i, ref);
                (void)m.open(i, ref, file, O_PATH);
                if (!lazy && is_tabular(kind)) (void)m.load_resolved(i, ref, file);
            } catch (const std::exception& e) {
                problems.emplace_back(e.what());
            }
        }
    }
    RunResult result;
    result.ok = problems.empty();
    for (std::size_t k = 0; k < problems.size(); ++k) {
        if (k > 0) result.message += "; ";
        result.message += problems[k];
    }
    return result;
}

std::shared_ptr<const Table> Loomwright::get_dataset(std::string_view identifier,
                                                     std::optional<Json> time) const {
    return serve(identifier, std::move(time)).table;
}

Served Loomwright::serve(std::string_view identifier, std::optional<Json> time) const {
    const Impl& m = *impl_;
    const auto found = m.find(identifier);
    if (!found) return {};
    const std::size_t i = *found;
    const Input& input = m.spec.inputs[i];
    switch (classify_format(input.format)) {
        case FormatKind::Direct:
            throw PipelineError(
                fmt::format("{}: the {} file at its location is read by the host, not served as a table",
                            m.input_name(i), input.format));
        case FormatKind::Unknown:
            throw PipelineError(fmt::format("{}: unknown format '{}'", m.input_name(i), input.format));
        default:
            break;
    }
    return m.load(i, m.position_for(i, time));
}

std::optional<fs::path> Loomwright::file_path(std::string_view identifier, std::optional<Json> time) const {
    const Impl& m = *impl_;
    const auto found = m.find(identifier);
    if (!found) return std::nullopt;
    const FileRef ref = m.file_ref(*found, m.position_for(*found, time));
    return m.resolve(*found, ref);
}

bool Loomwright::read_as_text(std::string_view identifier, const std::string& column) const {
    const Impl& m = *impl_;
    const auto found = m.find(identifier);
    if (!found) return false;
    const std::size_t i = *found;
    for (const ColumnDecl& declared : m.spec.inputs[i].columns) {
        if (declared.name == column) return true;  // the pipeline file's type stands
    }
    const std::lock_guard lock(m.cache_mutex);
    if (m.text_columns.size() < m.spec.inputs.size()) m.text_columns.resize(m.spec.inputs.size());
    std::vector<std::string>& names = m.text_columns[i];
    if (std::find(names.begin(), names.end(), column) != names.end()) return true;
    names.push_back(column);
    // The tables of this input read before are read again.
    const std::string prefix = fmt::format("{}", i) + '\0';
    std::vector<std::string> stale;
    for (const auto& [key, entry] : m.cache) {
        if (key.starts_with(prefix)) stale.push_back(key);
    }
    for (const std::string& key : stale) m.cache.erase(key);
    return true;
}

void Loomwright::clear_cache() const {
    const std::lock_guard lock(impl_->cache_mutex);
    impl_->cache.clear();
}

}  // namespace loomwright
