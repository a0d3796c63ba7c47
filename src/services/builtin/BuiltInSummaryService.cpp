#include "services/builtin/BuiltInSummaryService.h"

#include "library/LibraryLocation.h"
#include "platform/CancellationError.h"
#include "platform/FileError.h"
#include "platform/SafeRemoval.h"
#include "services/builtin/HubCacheMigration.h"
#include "services/builtin/ModelFileSelection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

BuiltInSummaryService::Configuration BuiltInSummaryService::Configuration::defaults()
{
    return {ModelHubClient::defaultBaseURL(), LibraryLocation::modelsDirectory().toLocalFile(),
            LibraryLocation::mlxModelsDirectory().toLocalFile()};
}

BuiltInSummaryService::BuiltInSummaryService(QObject* parent)
    : BuiltInSummaryService(Configuration::defaults(), parent)
{
}

BuiltInSummaryService::BuiltInSummaryService(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_hub(m_configuration.hubBaseURL)
{
    m_startupMigration = QtConcurrent::run([from = m_configuration.modelsDirectory,
                                            to = m_configuration.mlxModelsDirectory] {
        QThread::currentThread()->setPriority(QThread::LowPriority);
        migrateHubCache(from, to);
        QThread::currentThread()->setPriority(QThread::NormalPriority);
    });
}

BuiltInSummaryService::~BuiltInSummaryService() = default;

QString BuiltInSummaryService::modelDirectory(const QString& modelID) const
{
    return m_configuration.mlxModelsDirectory + QLatin1Char('/') + ModelFileSelection::folderName(modelID);
}

void BuiltInSummaryService::migrateHubCache(const QString& from, const QString& to)
{
    HubCacheMigration::migrate(from, to);
}

std::optional<qint64> BuiltInSummaryService::localFileSize(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

QCoro::Task<BuiltInSummaryService::FileListing> BuiltInSummaryService::listModelFiles(QString modelID,
                                                                                     QString modelFolder,
                                                                                     std::stop_token token)
{
    const std::optional<QUrl> address = m_hub.listingURL(modelID);
    if (!ModelFileSelection::isValidModelID(modelID) || !address)
        throw BuiltInSummaryError::invalidModelID(modelID);

    std::optional<std::vector<TreeEntry>> listing = co_await m_hub.listFiles(*address, token);
    std::vector<TreeEntry> selected = listing ? ModelFileSelection::selected(*listing) : std::vector<TreeEntry>();
    // A listing that would write outside the model folder is not used at all.
    const bool safe = std::all_of(selected.begin(), selected.end(),
                                  [](const TreeEntry& entry) { return ModelFileSelection::isSafePath(entry.path); });
    if (!listing || !safe) {
        if (QFile::exists(modelFolder + QStringLiteral("/config.json")))
            co_return FileListing{true, {}, 0, 0};
        throw BuiltInSummaryError::modelListingFailed(modelID);
    }

    FileListing result;
    for (const TreeEntry& entry : selected)
        result.totalBytes += entry.size.value_or(0);
    if (!QDir().mkpath(modelFolder))
        throw FileError(QStringLiteral("The folder %1 could not be created.").arg(modelFolder));
    for (TreeEntry& entry : selected) {
        const bool complete = entry.size && *entry.size >= 1
            && localFileSize(modelFolder + QLatin1Char('/') + entry.path) == entry.size;
        if (complete)
            result.completeBytes += *entry.size;
        else
            result.toFetch.push_back(std::move(entry));
    }
    co_return result;
}

QCoro::Task<> BuiltInSummaryService::ensureModelFiles(QString modelID, QString modelFolder,
                                                      ProgressReporter onProgress, std::stop_token token)
{
    const FileListing listing = co_await listModelFiles(modelID, modelFolder, token);
    if (listing.useFolderAsIs || listing.toFetch.empty())
        co_return;
    const qint64 total = listing.totalBytes;
    const auto report = [&onProgress](qint64 completed, qint64 total) {
        if (onProgress)
            onProgress(completed, total);
    };
    report(listing.completeBytes, total);

    qint64 counted = listing.completeBytes;
    for (const TreeEntry& entry : listing.toFetch) {
        throwIfCancelled(token);
        const std::optional<QUrl> address = m_hub.fileURL(modelID, entry.path);
        if (!address)
            throw BuiltInSummaryError::invalidModelID(modelID);
        const QString destination = modelFolder + QLatin1Char('/') + entry.path;
        if (!SafeRemoval::isInside(modelFolder, destination))
            throw BuiltInSummaryError::modelListingFailed(modelID);
        const qint64 before = counted;
        co_await downloadFile(*address, destination, entry.size,
                              [before, total, report](qint64 received) { report(before + received, total); },
                              token);
        counted = before + entry.size.value_or(localFileSize(destination).value_or(0));
        report(std::min(counted, total), total);
    }
}

QCoro::Task<> BuiltInSummaryService::downloadFile(QUrl from, QString to, std::optional<qint64> listedSize,
                                                  FileProgress onProgress, std::stop_token token)
{
    qint64 lastReported = 0;
    const auto throttled = [&lastReported, &onProgress](qint64 received, std::optional<qint64>) {
        if (received - lastReported < progressStep)
            return;
        lastReported = received;
        if (onProgress)
            onProgress(received);
    };
    try {
        co_await m_hub.download(std::move(from), to, listedSize, throttled, token);
    } catch (const DownloadError& error) {
        if (error.httpStatus() > 0)
            throw BuiltInSummaryError::downloadFailed(QFileInfo(to).fileName(), error.httpStatus());
        throw;
    }
    if (onProgress)
        onProgress(localFileSize(to).value_or(lastReported));
}
