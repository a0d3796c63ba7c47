#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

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

private:
    std::filesystem::path m_path;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace core
