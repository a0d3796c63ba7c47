/*
 * Puts the detail into the sentence that what() returns as UTF-8, and keeps it separately for
 * detail().
 */
#include "library/folder/MigrationError.h"

namespace LibraryLocation {

MigrationError::MigrationError(const QString& detail)
    : std::runtime_error(QStringLiteral("The copy could not be verified (%1). Nothing was moved — your library is untouched.")
                             .arg(detail)
                             .toStdString())
    , m_detail(detail)
{
}

} // namespace LibraryLocation
