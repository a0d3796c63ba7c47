/*
 * Decides whether a model file on disk can stay, and otherwise fetches it. ensure asks the hub for
 * the file's entry, compares the size and then the hash, and runs fetchVerified on a mismatch or
 * when there is no file. That downloads to a staged name in the same folder, hashes the result
 * when the listing gives a hash, and renames it over the destination. Hashes are kept through
 * VerifiedHashes, so a file whose fingerprint has not changed need not be read again at the next
 * check. Hashing is handed to a background task.
 */
#include "services/hub/ListedModelFile.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/FileError.h"
#include "platform/tasks/Background.h"
#include "services/hub/VerifiedHashes.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The file's SHA-256: the one remembered for its present state, else read.
QByteArray sha256Of(const QString& path, std::stop_token token)
{
    if (const std::optional<QByteArray> known = VerifiedHashes::remembered(path))
        return *known;
    const VerifiedHashes::Hash found = VerifiedHashes::hash(path, token);
    // No fingerprint means that no steady state of the file was seen during the read; the hash is
    // still returned for comparison, but no record is written.
    if (found.fingerprint)
        VerifiedHashes::remember(path, *found.fingerprint, found.sha256);
    return found.sha256;
}

} // namespace

QString ListedModelFile::checkingText()
{
    return QStringLiteral("Checking model…");
}

QString ListedModelFile::stagedPath(const QString& destination)
{
    return destination + QStringLiteral(".fetched");
}

ListedModelFile::ListedModelFile(ModelHubClient& hub, QString repository, QString file, QString destination,
                                 Limits limits)
    : m_hub(hub)
    , m_repository(std::move(repository))
    , m_file(std::move(file))
    , m_destination(std::move(destination))
    , m_limits(limits)
{
}

QCoro::Task<bool> ListedModelFile::ensure(ProgressHandler onProgress, std::stop_token token)
{
    const bool onDisk = QFileInfo(m_destination).isFile();
    report(onProgress, onDisk ? WorkProgress::busy(checkingText()) : WorkProgress::at(0));
    // Without a file on disk there is nothing to fall back on, so the listing gets the hub's full
    // two minutes instead of the short limit.
    const std::chrono::milliseconds limit = onDisk ? m_limits.listingWithFileOnDisk : ModelHubClient::listingDeadline;
    const std::optional<TreeEntry> listed = co_await listedEntry(limit, token);
    if (onDisk) {
        if (!listed)
            co_return false; // no answer in time: the file as it is
        const bool usable = co_await isListed(*listed, token);
        if (usable)
            co_return false;
        report(onProgress, WorkProgress::at(0));
    }
    // listed can be empty here only when no file was on disk; the fetch then goes ahead without a
    // known size or hash.
    co_await fetchVerified(listed, std::move(onProgress), token);
    co_return true;
}

QCoro::Task<std::optional<ModelHubClient::TreeEntry>> ListedModelFile::listedEntry(std::chrono::milliseconds limit,
                                                                                   std::stop_token token)
{
    const std::optional<QUrl> listing = m_hub.listingURL(m_repository);
    if (!listing)
        co_return std::nullopt;
    const auto entries = co_await m_hub.listFiles(*listing, token, limit);
    if (!entries)
        co_return std::nullopt;
    // An entry without a size is passed over, so a returned entry has one and isListed can compare
    // against it.
    for (const TreeEntry& entry : *entries)
        if (entry.isFile() && entry.path == m_file && entry.size)
            co_return entry;
    co_return std::nullopt;
}

QCoro::Task<bool> ListedModelFile::isListed(TreeEntry entry, std::stop_token token)
{
    // The size is compared first because that needs no read of the content; a difference settles
    // the matter before any hashing.
    if (QFileInfo(m_destination).size() != entry.size)
        co_return false;
    if (!entry.sha256)
        co_return true;
    auto hashing = [path = m_destination, token] { return sha256Of(path, token); };
    const QByteArray found = co_await runInBackground(std::move(hashing), token);
    co_return found == *entry.sha256;
}

QCoro::Task<> ListedModelFile::fetchVerified(std::optional<TreeEntry> listed, ProgressHandler onProgress,
                                             std::stop_token token)
{
    const std::optional<QUrl> url = m_hub.fileURL(m_repository, m_file);
    if (!url)
        throw DownloadError(QStringLiteral("The model's address is not valid."));
    const QString staged = stagedPath(m_destination);
    adoptOlderPart(staged);
    ResumableDownload::Progress onFraction = [onProgress](double fraction) {
        report(onProgress, WorkProgress::at(fraction));
    };
    // Every argument is a named value: g++ 12 mishandles temporaries inside co_await.
    const QUrl address = *url;
    const std::optional<qint64> size = listed ? listed->size : std::nullopt;
    co_await m_hub.download(address, staged, size, std::move(onFraction), token);
    if (!listed || !listed->sha256) {
        replaceWith(staged);
        // Without a listed hash the new file has not been hashed, so the record left by the file
        // it replaced is dropped.
        VerifiedHashes::forget(m_destination);
        co_return;
    }
    // The staged file is hashed outright, without asking for a remembered hash, because its bytes
    // have just arrived.
    auto hashing = [staged, token] { return VerifiedHashes::hash(staged, token); };
    const VerifiedHashes::Hash found = co_await runInBackground(std::move(hashing), token);
    if (found.sha256 != *listed->sha256) {
        QFile::remove(staged); // fetched here, never handed on
        throw DownloadError(QStringLiteral("The file does not match the model hub's listing."));
    }
    replaceWith(staged);
    // The rename may alter the status change time. remember allows for that: it compares the other
    // fields and records the fingerprint found under the final name.
    if (found.fingerprint)
        VerifiedHashes::remember(m_destination, *found.fingerprint, found.sha256);
}

// A transfer that an earlier version left under the file's own name goes on
// under the staged name instead of being left behind.
void ListedModelFile::adoptOlderPart(const QString& staged) const
{
    const QString older = ResumableDownload::partialPath(m_destination);
    const QString current = ResumableDownload::partialPath(staged);
    // A rename would overwrite a part already under the staged name, so that one is kept and the
    // older one stays where it is.
    if (QFileInfo(older).isFile() && !QFileInfo::exists(current))
        ::rename(QFile::encodeName(older).constData(), QFile::encodeName(current).constData());
}

// One rename: the destination is the old file or the new one, never neither.
void ListedModelFile::replaceWith(const QString& staged) const
{
    // POSIX rename replaces an existing destination in one step, while QFile::rename refuses to
    // overwrite.
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(m_destination).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        throw FileError(QStringLiteral("The downloaded file could not be moved into place: %1").arg(reason), reason);
    }
    AtomicFile::syncFolder(QFileInfo(m_destination).absolutePath()); // the name is in place either way; this makes it last
}
