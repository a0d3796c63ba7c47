#pragma once

#include <cstddef>

namespace core {

/// What ended a guarded mapping's use of its file.
enum class MappingDamage {
    none,
    unreadable, ///< a read of the mapping faulted: the file was shortened, or the disk or share failed
    rewritten,  ///< another open for writing or a truncation was announced (the read lease broke)
};

/// Keeps a read-only file mapping from killing the process. A read of a
/// mapped page the file no longer backs (truncated, a failing disk, a share
/// gone) raises SIGBUS; for an address inside a watched mapping the
/// process-wide handler maps anonymous zero pages over the whole mapping,
/// notes the damage and returns, so the read goes on and sees zeros. When the
/// mapping's file holds a read lease, the lease's signal (SIGIO, sent before
/// another open for writing or a truncation goes ahead) does the same before
/// the file can change: the mapping never shows the new bytes. Whoever reads
/// the mapping asks damage() before trusting what it computed from it.
///
/// The handlers are installed once, on first use, and pass every other
/// SIGBUS and SIGIO on to the handlers that were there before. In them only
/// system calls run (mmap, fcntl) and lock-free atomics; the handler of a
/// fault spins only while another thread replaces the same mapping.
class MappingGuard
{
public:
    MappingGuard() = default;
    /// Watches [begin, begin + length), mapped read-only from `fd` (kept open
    /// while watched); throws std::runtime_error when every slot is taken.
    MappingGuard(const void* begin, size_t length, int fd);
    /// Stops watching; call it before the mapping is unmapped.
    ~MappingGuard();
    MappingGuard(MappingGuard&& other) noexcept;
    MappingGuard& operator=(MappingGuard&& other) noexcept;
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    /// Tries to take a read lease on the file, so that a writer who opens it
    /// later is announced before it changes anything. False where leases are
    /// refused: a file open for writing somewhere, not this user's, on NFS.
    bool takeReadLease();
    MappingDamage damage() const;

private:
    void stopWatching();

    int m_slot = -1;
};

} // namespace core
