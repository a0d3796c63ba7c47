#pragma once

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class FolderLock;

/// The open library folder held against a second writer: one writer per
/// library folder, whatever the instance guard knows.
class FolderHold
{
public:
    FolderHold();
    ~FolderHold();

    /// Releases the folder held so far (it may be `folder`) and takes
    /// `folder`; nothing when it is held, else the sentence saying where it is
    /// open or why its lock could not be had.
    std::optional<QString> take(const QUrl& folder);

private:
    static QString heldFolderSentence(const FolderLock& lock);

    std::unique_ptr<FolderLock> m_lock;
};
