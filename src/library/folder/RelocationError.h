#pragma once

#include <QString>

#include <stdexcept>

/// Why moving, adopting or reconnecting a library was refused; what() is
/// the message the user sees.
class RelocationError : public std::runtime_error
{
public:
    enum class Case {
        insufficientSpace,
        rootUnavailable,
        busy,
        notAFolder,
        sameFolder,
        insideLibrary,
        containsLibrary,
        notWritable,
        noLibraryAtLocation,
        destinationHoldsLibraryFiles,
    };

    explicit RelocationError(Case kind, qint64 neededBytes = 0);

    Case kind() const { return m_kind; }
    /// The library's size, for `insufficientSpace`.
    qint64 neededBytes() const { return m_neededBytes; }
    QString message() const { return QString::fromStdString(what()); }

    static QString messageFor(Case kind, qint64 neededBytes);

private:
    Case m_kind;
    qint64 m_neededBytes;
};
