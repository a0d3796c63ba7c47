#pragma once

#include <QString>

#include <stdexcept>

/// A file operation that failed, with a message the user can read.
class FileError : public std::runtime_error
{
public:
    explicit FileError(const QString& message) : std::runtime_error(message.toStdString()), m_reason(message) {}
    /// `reason` is the system's own, such as "No space left on device".
    FileError(const QString& message, const QString& reason)
        : std::runtime_error(message.toStdString())
        , m_reason(reason)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    /// Why it failed, without the file: the system's reason when there is one.
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};
