// Whole-file writes that another process cannot redirect. A folder is opened
// once, never through a symbolic link at its last component, and every file
// is written through that descriptor: first as a new file created
// exclusively under an unpredictable name (so a link planted in advance is
// never followed), then renamed over its name (a link of that name is
// replaced, not followed). Readers see the old file or the new one, never a
// part.
//
//   vexo::WriteFolder out("/tmp/out", vexo::WriteFolder::Missing::Create);
//   out.write("figure.html", html);
//   out.folder("vendor").write("echarts.min.js", bundle);
//   vexo::write_file("/ws/.vexo/project.json", text);
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "vexo/core/errors.hpp"
#include "vexo/export/core.h"

namespace vexo {

// A file or folder that cannot be written: the message names the path and
// the cause ("cannot write /out/figure.html: No space left on device";
// "cannot write into /out: it is a symbolic link, not a folder"), and
// path() and code() carry them for callers that report in their own form.
class VEXO_CORE_EXPORT FileError : public RuntimeError {
public:
    FileError(const std::string& message, std::filesystem::path path, std::error_code code);
    ~FileError() override;
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] std::error_code code() const noexcept { return code_; }

private:
    std::filesystem::path path_;
    std::error_code code_;
};

struct WriteOptions {
    mode_t mode = 0644;       // permission bits of a new file, less the umask
    bool exact_mode = false;  // `mode` as it is, the umask aside
    bool keep_mode = false;   // an existing file's permission bits win over `mode`
    bool sync = false;        // flush the new file to the disk before it is renamed
    // The access and modification times of the new file; the current time
    // when null.
    const struct timespec* times = nullptr;
};

// What tells one file or folder from another whatever path leads to it:
// its device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The folder `dir` (symbolic links followed) and the folders above it up to
// the root, nearest first, by identity: each found by opening ".." of the
// one before, so no link or ".." in the path leads the walk elsewhere.
// Empty when `dir` is not a folder that can be opened; the walk stops
// where a folder above cannot be opened, and after 4096 folders.
VEXO_CORE_EXPORT std::vector<FileIdentity> folder_ancestry(const std::filesystem::path& dir);

// "the user 'ann' (uid 1000)", or "the user of uid 1000" when the system
// knows no name for it.
VEXO_CORE_EXPORT std::string user_text(uid_t uid);

// A folder held open for writing. Names given to its members are single
// names: no "/", not "." or "..".
class VEXO_CORE_EXPORT WriteFolder {
public:
    enum class Missing { Fail, Create };
    // Whose folders are written into. Anyone: any folder this process may
    // write into. Own: only a folder of the running user's that no one else
    // can write into (no write bit for its group or for others; a folder
    // made here is made so), checked on the folder opened, and the same for
    // every member folder(): another user could replace what is written
    // into any other. A folder that fails is refused with a FileError
    // (EPERM) naming it and its owner, before anything is written into it.
    enum class Owner { Anyone, Own };

    // Opens `dir` with O_DIRECTORY | O_NOFOLLOW; with Missing::Create, a
    // missing folder and its missing parents are made first. FileError when
    // it cannot be opened, ELOOP ("it is a symbolic link, not a folder")
    // when its last component is a symbolic link, and as above for Own.
    explicit WriteFolder(const std::filesystem::path& dir, Missing missing = Missing::Fail,
                         Owner owner = Owner::Anyone);
    // The folder when it exists; nullopt when it does not; FileError as above
    // for any other failure.
    static std::optional<WriteFolder> open_existing(const std::filesystem::path& dir, Owner owner = Owner::Anyone);

    WriteFolder(WriteFolder&& other) noexcept;
    WriteFolder& operator=(WriteFolder&& other) noexcept;
    WriteFolder(const WriteFolder&) = delete;
    WriteFolder& operator=(const WriteFolder&) = delete;
    ~WriteFolder();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // This folder and the folders above it, as folder_ancestry() finds
    // them from the descriptor held.
    [[nodiscard]] std::vector<FileIdentity> ancestry() const;

    // The member folder `name`, made when missing; refused like the
    // constructor when it is a symbolic link, and held to the same Owner
    // rule as this folder.
    [[nodiscard]] WriteFolder folder(const std::string& name) const;
    // The member folder `name` when there is an entry of that name (checked
    // as folder() checks it), nullopt when there is none; nothing is made.
    [[nodiscard]] std::optional<WriteFolder> existing_folder(const std::string& name) const;

    // Writes `bytes` as the file `name` as described above. FileError naming
    // path()/name when it cannot; then nothing of the attempt stays.
    void write(const std::string& name, std::string_view bytes, const WriteOptions& options = {}) const;
    // The same for a file given as pieces, written one after another in
    // order, never joined into one text in memory.
    void write_pieces(const std::string& name, std::span<const std::string> pieces,
                      const WriteOptions& options = {}) const;

    // Writes the bytes of the regular file open at `source` (read from its
    // start to its end) as the file `name`, as write() writes: shared with
    // the source where the file system can (a reflink, copied on a later
    // write to either), copied inside the kernel otherwise. FileError
    // naming path()/name when it cannot be written or the source read.
    void write_copy(const std::string& name, int source, const WriteOptions& options = {}) const;

    // Writes `bytes` as the file `name` like write(), but only when there is
    // no entry of that name: it is moved into place without replacing
    // anything. False (and nothing written) when `name` is taken.
    bool create(const std::string& name, std::string_view bytes, const WriteOptions& options = {}) const;

    // Keeps the file `name` as it is under `kept` too (a hard link; a copy
    // where the file system has none), never replacing an entry: false when
    // `kept` is taken. A symbolic link is kept as the link itself. FileError
    // when `name` is neither a regular file nor a link, or cannot be kept.
    bool keep_as(const std::string& name, const std::string& kept) const;

    // The content of the regular file `name`, read without following a
    // link; nullopt when there is no entry of that name; FileError when it is
    // a link or not a regular file, or cannot be read. `owner`, when given,
    // receives the owner of the file read.
    [[nodiscard]] std::optional<std::string> read(const std::string& name, uid_t* owner = nullptr) const;

    // Whether `name` is an entry of the folder (of any kind, a link too).
    [[nodiscard]] bool contains(const std::string& name) const;

    // Removes `name` when it is a regular file; a link, a folder or anything
    // else stays. Returns whether it was removed.
    bool remove_file(const std::string& name) const;

    // What tells one version of the regular file `name` from another (its
    // device, inode, size and modification time, "dev:ino:size:sec.nsec"),
    // read without following a link; nullopt when there is no regular file
    // of that name. A file rewritten or edited since gets another stamp.
    [[nodiscard]] std::optional<std::string> stamp(const std::string& name) const;

    // Removes what a write of `name` that never ended (a process killed
    // while writing) left behind: the regular files of this folder named
    // as its temporary files are. The number removed. Only for a holder
    // that has the folder to itself (lock): another's write in
    // progress would lose its file.
    std::size_t remove_temporaries(const std::string& name) const;

    // What lock() found.
    struct Lock {
        enum class Outcome {
            Held,     // this holder has the folder alone until it is closed
            Busy,     // another holder of this user has it
            Foreign,  // the lock file belongs to another user: `owner`
        };
        Outcome outcome = Outcome::Held;
        uid_t owner = 0;
    };

    // Takes the folder for this holder alone with an advisory lock on its
    // member `name`, a lock file only this user can open: made with mode
    // 0600 when missing (never through a link), used only when it is a
    // regular file of this user's, and closed to others when it is open to
    // them. The lock lasts while the folder is held open. Busy when another
    // holder (in this process or another) has it; Foreign, naming the
    // owner, when the file is another user's, whose runs then have the
    // folder. On a file system that takes no locks, Held: no holder can be
    // seen there. FileError when the file cannot be made or opened, or is
    // not a regular file.
    Lock lock(const std::string& name);

    // The owner of the entry `name` (a link itself, not what it leads to);
    // nullopt when there is none.
    [[nodiscard]] std::optional<uid_t> owner(const std::string& name) const;

private:
    WriteFolder(int fd, std::filesystem::path path, Owner owner) : fd_(fd), owner_(owner), path_(std::move(path)) {}
    // The new file, written whole under a temporary name; returns that name.
    std::string write_temporary(const std::string& name, std::string_view bytes,
                                const WriteOptions& options) const;
    // The same, its content written by fill(fd), which returns 0 or the errno.
    std::string write_temporary(const std::string& name, const std::function<int(int)>& fill,
                                const WriteOptions& options) const;
    // Renames the temporary file into place as `name`.
    void place(const std::string& temporary, const std::string& name) const;
    int fd_ = -1;
    int lock_fd_ = -1;  // the lock file of lock(), held open
    Owner owner_ = Owner::Anyone;
    std::filesystem::path path_;
};

// Writes `bytes` to `path` through a WriteFolder of its folder (which must
// exist). FileError "cannot write <path>: <reason>".
VEXO_CORE_EXPORT void write_file(const std::filesystem::path& path, std::string_view bytes,
                                 const WriteOptions& options = {});

}  // namespace vexo
