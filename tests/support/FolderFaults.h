#pragma once

#include "platform/files/FileSystemCalls.h"

#include <QList>
#include <QString>

#include <mutex>

/// Puts faults into the calls through which folders are opened, checked and
/// listed (`FileSystemCalls`) while it exists; every other call goes to the
/// system. A call's path is what it names, a relative one joined to the
/// folder its descriptor holds, and real paths are compared (links
/// resolved), so the folders given must exist. One at a time; any thread.
class FolderFaults
{
public:
    FolderFaults();
    ~FolderFaults();
    FolderFaults(const FolderFaults&) = delete;
    FolderFaults& operator=(const FolderFaults&) = delete;

    /// The `nth` opening of the folder `path` (counted from 1; 0: every one) fails with `error`.
    void failOpen(const QString& path, int error, int nth = 0);
    /// Every `every`-th check (1: every one) of an entry below `folder` fails with `error`.
    void failChecks(const QString& folder, int error, int every = 1);
    /// Each listing of `folder` ends with `error` after the system handed out
    /// `entries` of its entries ("." and ".." count too).
    void cutListing(const QString& folder, int error, int entries);

private:
    enum class Call { open, check, read };
    struct Rule {
        Call call;
        QByteArray path; // the folder opened or listed, or the one checks fall below
        int error;
        int nth;   // for opens: which one fails; for checks: every how many
        int count; // calls seen so far (opens, checks) or names handed out (listings)
    };
    static FolderFaults* active;
    static int open(const char* path, int flags);
    static int openat(int folder, const char* path, int flags);
    static int fstatat(int folder, const char* path, struct stat* info, int flags);
    static dirent* readdir(DIR* folder);
    /// The error that a call of `call` on `path` fails with now, or 0.
    int fault(Call call, const QByteArray& path);
    void add(Call call, const QString& path, int error, int nth);

    std::mutex m_mutex;
    QList<Rule> m_rules;
    FileSystemCalls m_calls;
};
