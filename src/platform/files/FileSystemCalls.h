#pragma once

#include <dirent.h>
#include <sys/stat.h>

/// The system calls through which `OpenFolder` opens, checks and lists
/// folders. They are the system's own; a test may put others in their place
/// that fail where it wants, to see what an error of a real disk does.
struct FileSystemCalls {
    int (*open)(const char* path, int flags);
    int (*openat)(int folder, const char* path, int flags);
    int (*fstatat)(int folder, const char* path, struct stat* info, int flags);
    dirent* (*readdir)(DIR* folder);

    /// The system's own calls.
    static const FileSystemCalls& system();
    /// The calls in use; any thread.
    static const FileSystemCalls& current();
    /// Puts `calls` in use, or the system's again for nullptr. For tests:
    /// `calls` must stay valid while it is in use.
    static void use(const FileSystemCalls* calls);
};
