#pragma once

#include "services/builtin/BuiltInSummaryError.h"
#include "services/builtin/LanguageModelRuntime.h"
#include "services/builtin/ModelLoadTask.h"
#include "services/hub/ModelHubClient.h"
#include "services/summary/TextGenerator.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

/// The built-in provider's TextGenerator, the model on this computer. It
/// keeps at most one loaded model, loads it once per model id (fetching its
/// files from the model hub into the on-device model folder first, resuming
/// unfinished ones) and reuses it for every later summary with that id. Its
/// small context has long transcripts written in parts. At creation it
/// starts moving an older model cache into the model folder in the
/// background. One summary at a time, as the pipeline runs them; main thread.
///
/// Of a model's files "config.json" comes first, so a model type the
/// runtime does not run fails the load before any weights are fetched; a
/// listing with a path that is absolute or climbs out is not used at all.
class BuiltInSummaryService : public QObject, public TextGenerator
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

    /// The model's configuration, the file that names its architecture.
    static constexpr auto configFileName = "config.json";
    /// Progress of one file is reported at most once per this many bytes, and at its end.
    static constexpr qint64 progressStep = 4 * 1024 * 1024;

    using ContainerPointer = LanguageModelRuntime::ContainerPointer;

    /// Output limit of a single request and of the merge.
    static constexpr int summaryMaxTokens = 8000;
    /// The runtime's scratch memory kept between requests during a summary.
    static constexpr qint64 cacheLimitBytes = 256 * 1024 * 1024;

    /// The application's service: default folders and hub, the project's runtime.
    explicit BuiltInSummaryService(QObject* parent = nullptr);
    /// `runtime` none: the project's runtime.
    explicit BuiltInSummaryService(Configuration configuration, std::shared_ptr<LanguageModelRuntime> runtime = nullptr,
                                   QObject* parent = nullptr);
    ~BuiltInSummaryService() override;

    /// Starts loading the model, or reuses the load of the same id that is
    /// running or done (a failed one included, until a summary has received
    /// its failure). Another id cancels the current load and drops the loaded
    /// model. Never blocks; dropping the returned task does not stop the load.
    std::shared_ptr<ModelLoadTask> modelTask(const QString& modelID);
    /// Starts the model's load (modelTask); the load is the service's, so
    /// nothing that asked for it stops it.
    void prepare(const QString& model) override { modelTask(model); }

    bool writesInParts() const override { return true; }
    bool readiesWithStatus() const override { return true; }

    /// Loads the model (its hub id) when needed, waiting for a running load,
    /// which a cancellation does not stop; reports the model's download in
    /// bytes ("Downloading model — 1 MB of 2 MB") and "Loading model…".
    /// Throws BuiltInSummaryError, the model files' and the runtime's errors,
    /// or CancellationError; a failed load is delivered once.
    QCoro::Task<> ready(TextModel model, ProgressHandler onProgress, std::stop_token token) override;
    /// One request in a new session on the readied model; the runtime's
    /// scratch memory is emptied after notes. Throws the runtime's errors or
    /// CancellationError.
    QCoro::Task<QString> generate(TextModel model, TextPrompt prompt, TextSink onText,
                                  std::stop_token token) override;
    /// Empties the runtime's scratch memory and lets go of the readied model.
    void finish() override;

    /// The model that is loaded, or none.
    ContainerPointer container() const { return m_container; }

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
    /// missing; "config.json" comes first, and a model type the runtime does
    /// not run stops the fetch before any other file. Reports nothing when
    /// nothing is fetched. Throws the errors of the listing and the
    /// downloads, BuiltInSummaryError::unsupportedModel, or
    /// CancellationError; files fetched before a failure stay.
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
    /// Throws unsupportedModel when the folder's config.json names a model
    /// type the runtime does not run; a missing or unreadable file is left
    /// to the runtime's load.
    void refuseUnsupportedModel(const QString& modelID, const QString& modelFolder) const;
    static QCoro::Task<ContainerPointer> loadContainer(QPointer<BuiltInSummaryService> service, QString modelID,
                                                       QString modelFolder, std::stop_token token);
    void sendProgress(const WorkProgress& progress) const;

    Configuration m_configuration;
    ModelHubClient m_hub;
    std::shared_ptr<LanguageModelRuntime> m_runtime;
    QFuture<void> m_startupMigration;

    ContainerPointer m_container;              // the model of m_loadedModel, when loaded
    std::optional<QString> m_loadedModel;      // the id loaded or being loaded
    std::shared_ptr<ModelLoadTask> m_loadTask; // the current or last load
    ProgressHandler m_onProgress;              // set only while a summary readies its model
    ContainerPointer m_writing;                // the model of the summary being written
};
