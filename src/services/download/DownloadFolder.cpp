/*
 * Creates a folder and its missing parents, using the error-code form of std::filesystem so that a
 * failure becomes a FileError with the path and the system's message; an existing folder is no
 * error.
 */
#include "services/download/DownloadFolder.h"

#include "platform/files/FileError.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace DownloadFolder {

void make(const QString& path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        throw FileError(QStringLiteral("Could not create the folder %1: %2")
                            .arg(path, QString::fromLocal8Bit(error.message().c_str())));
}

} // namespace DownloadFolder
