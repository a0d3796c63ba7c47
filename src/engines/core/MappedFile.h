#pragma once

#include "engines/core/MappingGuard.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace core {

/// A file that cannot be opened or mapped; what() names it and the reason.
class MappedFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// A whole file mapped read-only. Moves, never copies; unmaps when destroyed.
/// Its pages belong to the page cache: they are read once, shared with other
/// processes and can be dropped under memory pressure, unlike a heap copy.
///
/// The file may change under the mapping: a user or another program
/// truncates it or writes into it (the project's own writers replace files
/// by renaming, which leaves a mapping alone), a disk fails, a share goes
/// away. Copying the file to private memory at load would make it safe but
/// cost what mapping saves (the engines give weights' pages back and read
/// them again), and a guarded read around each use cannot cover the worker
/// threads that read weights anywhere in a product. So the mapping stays and:
///   - a read that faults (SIGBUS) never kills the process: MappingGuard puts
///     zero pages in the mapping's place and notes it unreadable;
///   - a read lease, where the file system grants one (the file is this
///     user's, not open for writing elsewhere, not on NFS), announces another
///     open for writing or a truncation before it goes ahead, and the mapping
///     is cut loose from the file the same way before a byte changes;
///   - the file's size and modification time are compared with those at the
///     load whenever unchanged() is asked, which catches a writer that had
///     the file open before the load, where no lease could be had.
/// A reader asks unchanged() before it hands on what it computed from the
/// mapping, and discards it otherwise. What remains: a writer that restores
/// the size and the modification time of a file it opened before the load,
/// with no lease held, goes unseen.
class MappedFile
{
public:
    /// Maps the file; throws MappedFileError when it cannot be opened or mapped.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    const std::filesystem::path& path() const { return m_path; }

    /// Drops the pages of [offset, offset + length) from this process's
    /// memory once they have been read; the kernel may keep them cached.
    void release(size_t offset, size_t length) const;

    /// False from the moment the file is seen to have changed or failed to
    /// read since it was mapped; the mapping then reads as zeros or as the
    /// file as it was, never as a mix to be trusted.
    bool unchanged() const;
    /// How the file failed this mapping, for a sentence: "changed on disk …"
    /// or "could no longer be read …"; empty while unchanged().
    std::string changeDescription() const;
    /// Whether a read lease announces writers (for tests and diagnostics).
    bool leased() const { return m_leased; }

private:
    void close();

    std::filesystem::path m_path;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    int m_fd = -1;
    bool m_leased = false;
    timespec m_modified{};
    MappingGuard m_guard;
    mutable std::atomic<bool> m_seenChanged{false}; // a changed size or time, once seen
};

} // namespace core
