/*
 * Fetches a language model's files, loads them into a runtime and streams replies from it. A
 * summary calls ready(), then generate() for each request, then finish(); ready() leaves the model
 * in m_writing, which generate() reads. Behind ready(), modelTask() picks or starts a load,
 * loadContainer() has ensureModelFiles() compare the hub's listing with the folder and download
 * the gaps, and only then does the runtime load the folder. Progress travels back through
 * sendProgress() to the handler that ready() has set for the time of its wait.
 */
#include "services/builtin/BuiltInSummaryService.h"

#include "library/folder/LibraryLocation.h"
#include "library/text/ByteCountText.h"
#include "platform/files/FileError.h"
#include "platform/files/SafeRemoval.h"
#include "platform/tasks/CancellationError.h"
#include "services/builtin/EngineLanguageModelRuntime.h"
#include "services/builtin/HubCacheMigration.h"
#include "services/builtin/ModelFileSelection.h"
#include "services/summary/SummaryPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

QString fileSizeText(qint64 bytes)
{
    // A negative count is shown as zero bytes.
    return ByteCountText::text(std::max<qint64>(bytes, 0));
}

WorkProgress modelDownload(qint64 completed, qint64 total)
{
    // With a total of 0 there is nothing to measure against, so the text names only the bytes
    // present.
    if (total >= 1)
        return WorkProgress::busy(
            QStringLiteral("Downloading model — %1 of %2").arg(fileSizeText(completed), fileSizeText(total)));
    return WorkProgress::busy(QStringLiteral("Downloading model — %1").arg(fileSizeText(completed)));
}

} // namespace

BuiltInSummaryService::Configuration BuiltInSummaryService::Configuration::defaults()
{
    return {ModelHubClient::defaultBaseURL(), LibraryLocation::modelsDirectory().toLocalFile(),
            LibraryLocation::mlxModelsDirectory().toLocalFile()};
}

BuiltInSummaryService::BuiltInSummaryService(QObject* parent)
    : BuiltInSummaryService(Configuration::defaults(), nullptr, parent)
{
}

BuiltInSummaryService::BuiltInSummaryService(Configuration configuration, std::shared_ptr<LanguageModelRuntime> runtime,
                                             QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_hub(m_configuration.hubBaseURL)
    , m_runtime(runtime ? std::move(runtime) : std::make_shared<EngineLanguageModelRuntime>())
{
    // The job copies both paths and holds no pointer to the service, so it may outlive it.
    m_startupMigration = QtConcurrent::run([from = m_configuration.modelsDirectory,
                                            to = m_configuration.mlxModelsDirectory] {
        // Pool threads are reused, so the lowered priority is put back after the move; later jobs
        // would otherwise inherit it.
        QThread::currentThread()->setPriority(QThread::LowPriority);
        migrateHubCache(from, to);
        QThread::currentThread()->setPriority(QThread::NormalPriority);
    });
}

// A load still fetching files stops with the service; one inside the
// runtime finishes on its own and finds the service gone.
BuiltInSummaryService::~BuiltInSummaryService()
{
    if (m_loadTask)
        m_loadTask->cancel();
}

// Decides in order: a loaded model of this id gives an already finished task, a load of this id is
// shared, and anything else is cancelled and replaced. After a load has ended well, m_container
// answers and m_loadTask no longer matters.
std::shared_ptr<ModelLoadTask> BuiltInSummaryService::modelTask(const QString& modelID)
{
    if (m_container && m_loadedModel == modelID)
        return ModelLoadTask::finished(m_container);
    if (m_loadTask) {
        if (m_loadedModel == modelID)
            return m_loadTask;
        m_loadTask->cancel();
    }
    // The id changes together with the container, so m_container never stands for a model other
    // than m_loadedModel.
    m_container.reset();
    m_loadedModel = modelID;
    m_loadTask = ModelLoadTask::start(
        [service = QPointer(this), modelID, folder = modelDirectory(modelID)](std::stop_token token) {
            return loadContainer(service, modelID, folder, std::move(token));
        });
    return m_loadTask;
}

// Static, with the service held by QPointer, because the load can go on after the service is
// destroyed. The pointer is therefore tested again after a wait before the service is used.
QCoro::Task<BuiltInSummaryService::ContainerPointer> BuiltInSummaryService::loadContainer(
    QPointer<BuiltInSummaryService> service, QString modelID, QString modelFolder, std::stop_token token)
{
    if (!ModelFileSelection::isValidModelID(modelID))
        throw BuiltInSummaryError::invalidModelID(modelID);
    if (!service)
        throw CancellationError();
    ProgressReporter onProgress = [service](qint64 completed, qint64 total) {
        if (service)
            service->sendProgress(modelDownload(completed, total));
    };
    co_await service->ensureModelFiles(modelID, modelFolder, std::move(onProgress), token);
    throwIfCancelled(token);
    if (!service)
        throw CancellationError();
    service->sendProgress(WorkProgress::busy(QStringLiteral("Loading model…")));
    // This reference keeps the runtime alive through the wait below even when the service goes
    // meanwhile.
    const std::shared_ptr<LanguageModelRuntime> runtime = service->m_runtime;
    ContainerPointer container = co_await runtime->loadContainer(modelFolder);
    // A load superseded by another id leaves the service alone.
    if (service && service->m_loadedModel == modelID)
        service->m_container = container;
    co_return container;
}

void BuiltInSummaryService::sendProgress(const WorkProgress& progress) const
{
    report(m_onProgress, progress);
}

// Waits for the shared load and takes its container into m_writing. The stop token is left unnamed
// since the load belongs to the service and may serve other callers.
QCoro::Task<> BuiltInSummaryService::ready(TextModel model, ProgressHandler onProgress, std::stop_token)
{
    m_onProgress = std::move(onProgress);
    const std::shared_ptr<ModelLoadTask> load = modelTask(model.name);
    try {
        // Holding the container here keeps the model for this summary even if modelTask() drops
        // m_container for another id.
        m_writing = co_await load->result();
    } catch (...) {
        // The failure is delivered once; the next request loads again.
        if (m_loadTask == load)
            m_loadTask.reset();
        m_onProgress = {};
        throw;
    }
    m_onProgress = {};
    m_runtime->setCacheLimit(cacheLimitBytes);
}

QCoro::Task<QString> BuiltInSummaryService::generate(TextModel, TextPrompt prompt, TextSink onText,
                                                     std::stop_token token)
{
    // A whole summary gets the fixed 8000 tokens; other lengths take their limit from
    // SummaryPrompts.
    const int maxTokens
        = prompt.length == TextLength::summary ? summaryMaxTokens : SummaryPrompts::maxTokens(prompt.length);
    LanguageModelRuntime::Session session{std::move(prompt.system), maxTokens};
    QString text;
    // Captures by reference are sound because text and onText live in this coroutine's frame,
    // which lasts until streamReply() has been awaited. The sink gets the accumulated text, so the
    // pieces "Hel" and "lo" arrive as "Hel" and "Hello".
    LanguageModelRuntime::PieceHandler onPiece = [&text, &onText](const QString& piece) {
        text += piece;
        report(onText, text);
    };
    const std::shared_ptr<LanguageModelRuntime> runtime = m_runtime;
    co_await runtime->streamReply(m_writing, std::move(session), std::move(prompt.user), std::move(onPiece), token);
    if (prompt.length == TextLength::notes)
        runtime->clearCache();
    co_return text;
}

void BuiltInSummaryService::finish()
{
    m_runtime->clearCache();
    // Only the summary's own reference goes; m_container stays, so the next summary with the same
    // id skips the load.
    m_writing.reset();
}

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

// Sorts the selected files into complete and still to fetch. With listed sizes 100 and 200 and
// only the first on disk at 100 bytes, totalBytes is 300, completeBytes is 100 and toFetch holds
// the second.
QCoro::Task<BuiltInSummaryService::FileListing> BuiltInSummaryService::listModelFiles(QString modelID,
                                                                                     QString modelFolder,
                                                                                     std::stop_token token)
{
    const std::optional<QUrl> address = m_hub.listingURL(modelID);
    if (!ModelFileSelection::isValidModelID(modelID) || !address)
        throw BuiltInSummaryError::invalidModelID(modelID);

    std::optional<std::vector<TreeEntry>> listing = co_await m_hub.listFiles(*address, token);
    std::vector<TreeEntry> selected = listing ? ModelFileSelection::selected(*listing) : std::vector<TreeEntry>();
    // A listing that would write outside the model folder, or whose sizes
    // add up past what a number holds, is not used at all.
    const bool safe = !listing || std::all_of(listing->begin(), listing->end(), [](const TreeEntry& entry) {
        // Entries that are not files are never written, so their paths do not count.
        return !entry.isFile() || ModelFileSelection::isSafePath(entry.path);
    });
    const std::optional<qint64> total = ModelFileSelection::totalSize(selected);
    // No listing, an unsafe path and an unusable total all end alike: a folder that already has
    // its configuration is used as it stands, which lets a model load offline; otherwise the load
    // fails.
    if (!listing || !safe || !total) {
        if (QFile::exists(modelFolder + QLatin1Char('/') + QLatin1String(configFileName)))
            co_return FileListing{true, {}, 0, 0};
        throw BuiltInSummaryError::modelListingFailed(modelID);
    }

    FileListing result;
    result.totalBytes = *total;
    if (!QDir().mkpath(modelFolder))
        throw FileError(QStringLiteral("The folder %1 could not be created.").arg(modelFolder));
    for (TreeEntry& entry : selected) {
        // An entry without a listed size, or with size 0, cannot be proved complete and is
        // fetched. A missing local file yields none, which never equals a listed size.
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
    // Hides the free function report() inside this method and tolerates an empty handler.
    const auto report = [&onProgress](qint64 completed, qint64 total) {
        if (onProgress)
            onProgress(completed, total);
    };
    report(listing.completeBytes, total);

    // The small config.json says whether the runtime can run the model at
    // all, before gigabytes of weights come.
    std::vector<TreeEntry> toFetch = listing.toFetch;
    const auto isConfig = [](const TreeEntry& entry) { return entry.path == QLatin1String(configFileName); };
    // The other files keep their listed order. The early return above guarantees at least one
    // element for front().
    std::stable_partition(toFetch.begin(), toFetch.end(), isConfig);
    if (!isConfig(toFetch.front()))
        refuseUnsupportedModel(modelID, modelFolder); // already on disk

    qint64 counted = listing.completeBytes;
    for (const TreeEntry& entry : toFetch) {
        throwIfCancelled(token);
        const std::optional<QUrl> address = m_hub.fileURL(modelID, entry.path);
        if (!address)
            throw BuiltInSummaryError::invalidModelID(modelID);
        const QString destination = modelFolder + QLatin1Char('/') + entry.path;
        if (!SafeRemoval::isInside(modelFolder, destination))
            throw BuiltInSummaryError::modelListingFailed(modelID);
        // Fixed per file, so progress adds this file's bytes to those finished before it: with 100
        // of 300 counted, 50 received reports 150.
        const qint64 before = counted;
        co_await downloadFile(*address, destination, entry.size,
                              [before, total, report](qint64 received) { report(before + received, total); },
                              token);
        // Without a listed size the length on disk counts, or 0 if the file cannot be found.
        counted = before + entry.size.value_or(localFileSize(destination).value_or(0));
        // Files of unlisted size can push the sum beyond the total; the cap keeps the report from
        // passing 100 percent.
        report(std::min(counted, total), total);
        if (isConfig(entry))
            refuseUnsupportedModel(modelID, modelFolder);
    }
}

void BuiltInSummaryService::refuseUnsupportedModel(const QString& modelID, const QString& modelFolder) const
{
    QFile file(modelFolder + QLatin1Char('/') + QLatin1String(configFileName));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Malformed JSON gives an empty object here, so the value is not a string and the model passes
    // on to the runtime.
    const QJsonValue type = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("model_type"));
    if (type.isString() && !m_runtime->runsModelType(type.toString()))
        throw BuiltInSummaryError::unsupportedModel(modelID, type.toString());
}

QCoro::Task<> BuiltInSummaryService::downloadFile(QUrl from, QString to, std::optional<qint64> listedSize,
                                                  FileProgress onProgress, std::stop_token token)
{
    qint64 lastReported = 0;
    // Measured from the last report, not from multiples of the step: 3 MiB stays silent, 5 MiB is
    // reported, and the next report waits for 9 MiB.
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
        // Only a refusal by the server has a status to show; other download failures, such as
        // those without a response, are rethrown unchanged.
        if (error.httpStatus() > 0)
            throw BuiltInSummaryError::downloadFailed(QFileInfo(to).fileName(), error.httpStatus());
        throw;
    }
    // The last stretch is usually shorter than a step, so the end is reported separately, from the
    // length on disk.
    if (onProgress)
        onProgress(localFileSize(to).value_or(lastReported));
}
