#pragma once

#include "services/builtin/BuiltInSummaryError.h"
#include "services/builtin/BuiltInSummaryEvent.h"
#include "services/hub/ModelHubClient.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

/// The on-device summariser for the built-in provider. It keeps the
/// on-device model folder ("Models/MLX", one subfolder per model id): at
/// creation it starts moving an older model cache into it in the background,
/// and before a model is loaded it fetches the model's files from the model
/// hub, resuming unfinished ones. Main thread.
class BuiltInSummaryService : public QObject
{
    Q_OBJECT
public:
    struct Configuration {
        QUrl hubBaseURL;            ///< default: the model-hub build setting
        QString modelsDirectory;    ///< where an older cache may lie; default: the speech-model folder
        QString mlxModelsDirectory; ///< the on-device model folder
        static Configuration defaults();
    };

    using TreeEntry = ModelHubClient::TreeEntry;

    /// What a model load has to fetch.
    struct FileListing {
        bool useFolderAsIs = false;   ///< the listing failed but the folder holds "config.json"
        std::vector<TreeEntry> toFetch; ///< selected files missing or of another length, in listed order
        qint64 totalBytes = 0;        ///< listed sizes of all selected files
        qint64 completeBytes = 0;     ///< listed sizes of the selected files already complete
    };

    /// (completed bytes, total bytes) of a model's files; main thread.
    using ProgressReporter = std::function<void(qint64 completed, qint64 total)>;
    /// The bytes of one file present so far.
    using FileProgress = std::function<void(qint64 received)>;

    /// Progress of one file is reported at most once per this many bytes, and at its end.
    static constexpr qint64 progressStep = 4 * 1024 * 1024;

    explicit BuiltInSummaryService(QObject* parent = nullptr);
    explicit BuiltInSummaryService(Configuration configuration, QObject* parent = nullptr);
    ~BuiltInSummaryService() override;

    /// The folder of a model: the on-device model folder + the id with "/" replaced by "_".
    QString modelDirectory(const QString& modelID) const;

    /// Moves older-layout folders of `from` into `to` (see HubCacheMigration); never fails.
    static void migrateHubCache(const QString& from, const QString& to);
    /// The move that creation started; it runs on its own and is never awaited by the service.
    QFuture<void> startupMigration() const { return m_startupMigration; }

    /// Lists the model's files on the hub and compares them with the folder.
    /// Throws BuiltInSummaryError (invalidModelID, modelListingFailed),
    /// FileError when the folder cannot be created, or CancellationError.
    QCoro::Task<FileListing> listModelFiles(QString modelID, QString modelFolder, std::stop_token token);

    /// Makes sure the model's files are in its folder, fetching what is
    /// missing. Reports nothing when nothing is fetched. Throws the errors of
    /// the listing and the downloads, or CancellationError; files fetched
    /// before a failure stay.
    QCoro::Task<> ensureModelFiles(QString modelID, QString modelFolder, ProgressReporter onProgress,
                                   std::stop_token token);

    /// Fetches one file, continuing an unfinished earlier transfer with a
    /// "Range" request. Throws BuiltInSummaryError::downloadFailed for a
    /// refusing HTTP status, DownloadError for other failures, or
    /// CancellationError.
    QCoro::Task<> downloadFile(QUrl from, QString to, std::optional<qint64> listedSize, FileProgress onProgress,
                               std::stop_token token);

    /// The size of the file at `path`, or none when there is none.
    static std::optional<qint64> localFileSize(const QString& path);

private:
    Configuration m_configuration;
    ModelHubClient m_hub;
    QFuture<void> m_startupMigration;
};
