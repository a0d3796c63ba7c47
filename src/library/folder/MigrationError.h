#pragma once

#include <QString>

#include <stdexcept>

namespace LibraryLocation {

/// A copy that failed verification; nothing was moved.
class MigrationError : public std::runtime_error
{
public:
    enum class Case { verificationFailed };
    explicit MigrationError(const QString& detail);
    Case kind() const { return Case::verificationFailed; }
    /// The path, inside the library folder, of the first file that did not verify.
    QString detail() const { return m_detail; }
    QString message() const { return QString::fromStdString(what()); }

private:
    QString m_detail;
};

} // namespace LibraryLocation
