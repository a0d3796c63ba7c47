#pragma once

#include <QString>

#include <stdexcept>

/// A file operation that failed, with a message the user can read.
class FileError : public std::runtime_error
{
public:
    explicit FileError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
