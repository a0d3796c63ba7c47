#pragma once

#include "platform/tasks/WorkProgress.h"
#include "services/hub/ModelHubClient.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>

/// One model file of a hub repository, kept as the hub's listing names it.
///
/// A file on disk is used when it is the listed one: its size, and its
/// SHA-256 when the listing gives one (hashed once per state of the file, see
/// VerifiedHashes). While a file is on disk the listing gets a short time;
/// without an answer by then the file is used as it is (loading it checks its
/// form). A file that is not the listed one is replaced only by a fetched
/// file that has been verified: the fetch goes to "<file>.fetched" beside it
/// (its unfinished bytes in "<file>.fetched.part"), is checked against the
/// listing and is then renamed over the file; the file on disk is never
/// removed before. A file that cannot be read is an error said as such, and
/// stays.
class ListedModelFile
{
public:
    struct Limits {
        /// How long the listing may take while a file is on disk.
        std::chrono::milliseconds listingWithFileOnDisk = std::chrono::seconds(5);
    };

    /// The detail shown while a file on disk is checked.
    static QString checkingText();
    /// Where a fetch for `destination` is kept until it has been verified.
    static QString stagedPath(const QString& destination);

    ListedModelFile(ModelHubClient& hub, QString repository, QString file, QString destination, Limits limits);

    /// Makes the destination the listed file. Reports checkingText() while a
    /// file on disk is checked, and the fraction received (from 0) while a
    /// file is fetched. Returns whether a file was fetched. Throws
    /// DownloadError for a failed or unverified fetch, FileError for a file
    /// that cannot be read or put in place, and CancellationError.
    QCoro::Task<bool> ensure(ProgressHandler onProgress, std::stop_token token);

private:
    using TreeEntry = ModelHubClient::TreeEntry;

    QCoro::Task<std::optional<TreeEntry>> listedEntry(std::chrono::milliseconds limit, std::stop_token token);
    QCoro::Task<bool> isListed(TreeEntry entry, std::stop_token token);
    QCoro::Task<> fetchVerified(std::optional<TreeEntry> listed, ProgressHandler onProgress, std::stop_token token);
    void adoptOlderPart(const QString& staged) const;
    void replaceWith(const QString& staged) const;

    ModelHubClient& m_hub;
    QString m_repository;
    QString m_file;
    QString m_destination;
    Limits m_limits;
};
