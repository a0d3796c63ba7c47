#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

/// An open file or folder of the system, closed when it goes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }
    /// Closes it now; answers the error the close reports, 0 when none (a
    /// write can fail only at the close, on some file systems).
    int close();
    /// The names in the folder held open, but "." and "..", as bytes; nothing
    /// when it cannot be read completely, with the reason in `error` (left
    /// as it is when nothing is open: the caller knows why).
    std::optional<QList<QByteArray>> names(int& error) const;

private:
    int m_descriptor;
};
