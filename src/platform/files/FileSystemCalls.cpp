/*
 * Forwards four calls to the operating system through a constant table, and keeps an atomic
 * pointer to the table in use, which can be swapped at run time.
 */
#include "platform/files/FileSystemCalls.h"

#include <atomic>

#include <fcntl.h>

namespace {

const FileSystemCalls systemCalls{
    .open = [](const char* path, int flags) { return ::open(path, flags); },
    .openat = [](int folder, const char* path, int flags) { return ::openat(folder, path, flags); },
    .fstatat = [](int folder, const char* path, struct stat* info, int flags) {
        return ::fstatat(folder, path, info, flags);
    },
    .readdir = [](DIR* folder) { return ::readdir(folder); },
};

std::atomic<const FileSystemCalls*> currentCalls{&systemCalls};

} // namespace

const FileSystemCalls& FileSystemCalls::system()
{
    return systemCalls;
}

const FileSystemCalls& FileSystemCalls::current()
{
    return *currentCalls.load(std::memory_order_acquire);
}

void FileSystemCalls::use(const FileSystemCalls* calls)
{
    // Pairs with the acquire load in current(): a thread that sees the new pointer also sees the
    // table as it was filled before this store.
    currentCalls.store(calls ? calls : &systemCalls, std::memory_order_release);
}
