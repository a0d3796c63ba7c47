/*
 * Maps a file read-only, has a MappingGuard watch the mapping, and keeps the size and modification
 * time that unchanged() later compares with those of the open descriptor. Construction runs from
 * open through fstat and mmap to the guard and then the lease; a failure after the open goes
 * through close() before it throws. Once a change has been seen, the mapping stays reported as
 * changed, also after a move.
 */
#include "engines/core/MappedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace core {

MappedFile::MappedFile(const std::filesystem::path& path)
    : m_path(path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw MappedFileError("Cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat info{};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The destructor does not run when the constructor throws, so the descriptor is closed
        // here.
        close();
        throw MappedFileError(path.string() + " is not a regular file");
    }
    m_size = size_t(info.st_size);
    m_modified = info.st_mtim;
    // mmap refuses a length of zero, so an empty file has no data, guard or lease; its descriptor
    // stays open for unchanged().
    if (m_size == 0)
        return;
    void* mapped = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
    if (mapped == MAP_FAILED) {
        // Saved first, since the system calls in close() may overwrite errno.
        const int error = errno;
        close();
        throw MappedFileError("Cannot map " + path.string() + ": " + std::strerror(error));
    }
    m_data = static_cast<const uint8_t*>(mapped);
    try {
        m_guard = MappingGuard(m_data, m_size, m_fd);
    } catch (const std::runtime_error& error) {
        close();
        throw MappedFileError("Cannot map " + path.string() + ": " + error.what());
    }
    // The lease is recorded in the guard's slot, so the guard comes first; a refusal is no error.
    m_leased = m_guard.takeReadLease();
    ::madvise(mapped, m_size, MADV_WILLNEED);
}

MappedFile::~MappedFile()
{
    close();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_leased(std::exchange(other.m_leased, false))
    , m_modified(other.m_modified)
    , m_guard(std::move(other.m_guard))
    , m_seenChanged(other.m_seenChanged.load())
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_fd = std::exchange(other.m_fd, -1);
        m_leased = std::exchange(other.m_leased, false);
        m_modified = other.m_modified;
        m_guard = std::move(other.m_guard);
        m_seenChanged = other.m_seenChanged.load();
    }
    return *this;
}

// The guard lets go of the mapping before it is unmapped and its file closed.
void MappedFile::close()
{
    m_guard = MappingGuard();
    if (m_data)
        ::munmap(const_cast<uint8_t*>(m_data), m_size);
    m_data = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void MappedFile::release(size_t offset, size_t length) const
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // Rounds inwards, so a page only partly in the range stays: with 4096-byte pages, offset 5000
    // and length 10000 give begin 8192 and end 12288, one page.
    const size_t begin = (offset + page - 1) / page * page;
    const size_t end = std::min(m_size, offset + length) / page * page;
    if (m_data && end > begin)
        ::madvise(const_cast<uint8_t*>(m_data) + begin, end - begin, MADV_DONTNEED);
}

bool MappedFile::unchanged() const
{
    if (m_guard.damage() != MappingDamage::none || m_seenChanged.load())
        return false;
    struct stat now{};
    const bool same = m_fd >= 0 && ::fstat(m_fd, &now) == 0 && size_t(now.st_size) == m_size
        && now.st_mtim.tv_sec == m_modified.tv_sec && now.st_mtim.tv_nsec == m_modified.tv_nsec;
    // Latched, so a file whose size and time are put back later still counts as changed.
    if (!same)
        m_seenChanged = true;
    return same;
}

std::string MappedFile::changeDescription() const
{
    if (unchanged())
        return {};
    if (m_guard.damage() == MappingDamage::unreadable)
        return "could no longer be read while it was in use (it was shortened, or its disk failed)";
    return "changed on disk while it was in use";
}

} // namespace core
