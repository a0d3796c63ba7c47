/* Preloaded into a child process of a test (LD_PRELOAD) to watch and cut
 * short what it does to files, deterministically. It acts only while the
 * environment holds SKIMWELL_SHIM_ARMED=1, which the child sets just before
 * the work under test:
 *   SKIMWELL_SHIM_TRACE=<file>     appends one line per call: "fsync <path>",
 *                                  "unlink <path>", "rename <from> <to>", ...
 *   SKIMWELL_SHIM_TRACE_THREADS=1  each traced line ends in " @<id>", the id
 *                                  of the thread that made the call (the
 *                                  process id for the main thread).
 *   SKIMWELL_SHIM_KILL_AFTER=<n>   the process kills itself (SIGKILL) right
 *                                  after the n-th call that changes a folder
 *                                  (rename, link, unlink, rmdir, remove).
 *   SKIMWELL_SHIM_OCCUPY=<path>    just before a rename or link onto <path>,
 *                                  a file holding "theirs" appears there.
 *   SKIMWELL_SHIM_EIO_FILE=<path>  with SKIMWELL_SHIM_EIO_AFTER=<n>: reads of
 *                                  that file fail with EIO from byte n on, as
 *                                  a failing disk does (a read that starts
 *                                  before byte n ends there).
 *   SKIMWELL_SHIM_HOLD_BELOW=<folder>, SKIMWELL_SHIM_HOLD_AT=<n>,
 *   SKIMWELL_SHIM_RELEASE=<path>   the n-th fsync of an entry below <folder>
 *                                  waits, on its own thread, until <path>
 *                                  exists: work held mid-way while the test
 *                                  does something else.
 *   SKIMWELL_SHIM_FAIL=<kind> <n> <errno>
 *                                  the n-th call of <kind> ("read", "write",
 *                                  "fsync" or "rename") on the path
 *                                  SKIMWELL_SHIM_FAIL_BELOW or below it fails
 *                                  with errno, doing nothing (a full disk, a
 *                                  bad sector). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int armed(void)
{
    const char* value = getenv("SKIMWELL_SHIM_ARMED");
    return value && strcmp(value, "1") == 0;
}

static void *next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

/* The absolute path that `path`, relative to the folder `folder`, names. */
static void resolve(int folder, const char* path, char* out, size_t size)
{
    char base[PATH_MAX] = "";
    if (path[0] == '/') {
        snprintf(out, size, "%s", path);
        return;
    }
    if (folder == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            base[0] = '\0';
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
        const ssize_t length = readlink(link, base, sizeof base - 1);
        base[length < 0 ? 0 : length] = '\0';
    }
    snprintf(out, size, "%s/%s", base, path);
}

static void trace(const char* call, const char* first, const char* second)
{
    const char* file = getenv("SKIMWELL_SHIM_TRACE");
    if (!file)
        return;
    FILE* (*open)(const char*, const char*) = (FILE * (*)(const char*, const char*)) next("fopen");
    FILE* out = open(file, "a");
    if (!out)
        return;
    fprintf(out, second ? "%s %s %s" : "%s %s", call, first, second);
    const char* threads = getenv("SKIMWELL_SHIM_TRACE_THREADS");
    if (threads && strcmp(threads, "1") == 0)
        fprintf(out, " @%ld", (long)gettid());
    fputc('\n', out);
    fclose(out);
}

static void occupy(const char* destination)
{
    static int done = 0;
    const char* target = getenv("SKIMWELL_SHIM_OCCUPY");
    if (done || !target || strcmp(target, destination) != 0)
        return;
    done = 1;
    const int file = open(target, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (file >= 0) {
        (void)!write(file, "theirs", 6);
        close(file);
    }
}

static void counted(void)
{
    static long calls = 0;
    const char* limit = getenv("SKIMWELL_SHIM_KILL_AFTER");
    if (limit && ++calls == atol(limit))
        raise(SIGKILL);
}

/* Whether this call of `kind` on `path` is the one that fails; sets errno. */
static int fails(const char* kind, const char* path)
{
    static long calls = 0;
    const char* mode = getenv("SKIMWELL_SHIM_FAIL");
    const char* below = getenv("SKIMWELL_SHIM_FAIL_BELOW");
    char failing[16];
    long nth = 0;
    int error = 0;
    if (!armed() || !mode || !below || sscanf(mode, "%15s %ld %d", failing, &nth, &error) != 3)
        return 0;
    const size_t length = strlen(below);
    if (strcmp(failing, kind) != 0 || strncmp(path, below, length) != 0 || (path[length] != '/' && path[length]))
        return 0;
    if (++calls != nth)
        return 0;
    errno = error;
    return 1;
}

static void descriptorPath(int descriptor, char* path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, path, size - 1);
    path[length < 0 ? 0 : length] = '\0';
}

static int failsOn(const char* kind, int descriptor)
{
    if (!armed() || !getenv("SKIMWELL_SHIM_FAIL"))
        return 0;
    char path[PATH_MAX];
    descriptorPath(descriptor, path, sizeof path);
    return fails(kind, path);
}

static int failsRename(int folder, const char* from)
{
    if (!armed() || !getenv("SKIMWELL_SHIM_FAIL"))
        return 0;
    char path[PATH_MAX];
    resolve(folder, from, path, sizeof path);
    return fails("rename", path);
}

static void before(const char* call, int fromFolder, const char* from, int toFolder, const char* to)
{
    if (!armed())
        return;
    char first[PATH_MAX];
    char second[PATH_MAX];
    resolve(fromFolder, from, first, sizeof first);
    if (to) {
        resolve(toFolder, to, second, sizeof second);
        occupy(second);
    }
    trace(call, first, to ? second : NULL);
}

static int after(int result)
{
    if (armed())
        counted();
    return result;
}

int rename(const char* from, const char* to)
{
    if (failsRename(AT_FDCWD, from))
        return -1;
    before("rename", AT_FDCWD, from, AT_FDCWD, to);
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))next("rename");
    return after(real(from, to));
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (failsRename(fromFolder, from))
        return -1;
    before("rename", fromFolder, from, toFolder, to);
    int (*real)(int, const char*, int, const char*) = (int (*)(int, const char*, int, const char*))next("renameat");
    return after(real(fromFolder, from, toFolder, to));
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (failsRename(fromFolder, from))
        return -1;
    before("rename", fromFolder, from, toFolder, to);
    int (*real)(int, const char*, int, const char*, unsigned int)
        = (int (*)(int, const char*, int, const char*, unsigned int))next("renameat2");
    return after(real(fromFolder, from, toFolder, to, flags));
}

int link(const char* from, const char* to)
{
    before("link", AT_FDCWD, from, AT_FDCWD, to);
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))next("link");
    return after(real(from, to));
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    before("link", fromFolder, from, toFolder, to);
    int (*real)(int, const char*, int, const char*, int) = (int (*)(int, const char*, int, const char*, int))next("linkat");
    return after(real(fromFolder, from, toFolder, to, flags));
}

int unlink(const char* path)
{
    before("unlink", AT_FDCWD, path, AT_FDCWD, NULL);
    int (*real)(const char*) = (int (*)(const char*))next("unlink");
    return after(real(path));
}

int unlinkat(int folder, const char* path, int flags)
{
    before("unlink", folder, path, AT_FDCWD, NULL);
    int (*real)(int, const char*, int) = (int (*)(int, const char*, int))next("unlinkat");
    return after(real(folder, path, flags));
}

int rmdir(const char* path)
{
    before("unlink", AT_FDCWD, path, AT_FDCWD, NULL);
    int (*real)(const char*) = (int (*)(const char*))next("rmdir");
    return after(real(path));
}

int remove(const char* path)
{
    before("unlink", AT_FDCWD, path, AT_FDCWD, NULL);
    int (*real)(const char*) = (int (*)(const char*))next("remove");
    return after(real(path));
}

/* The path of what the descriptor has open. */
static void traceDescriptor(const char* call, int descriptor)
{
    if (!armed())
        return;
    char path[PATH_MAX];
    descriptorPath(descriptor, path, sizeof path);
    trace(call, path, NULL);
}

static void holdIfAsked(int descriptor)
{
    static long syncs = 0;
    const char* below = getenv("SKIMWELL_SHIM_HOLD_BELOW");
    const char* at = getenv("SKIMWELL_SHIM_HOLD_AT");
    const char* release = getenv("SKIMWELL_SHIM_RELEASE");
    if (!armed() || !below || !at || !release)
        return;
    char path[PATH_MAX];
    descriptorPath(descriptor, path, sizeof path);
    const size_t prefix = strlen(below);
    if (strncmp(path, below, prefix) != 0 || path[prefix] != '/' || ++syncs != atol(at))
        return;
    struct stat info;
    const struct timespec pause = {0, 1000000};
    while (stat(release, &info) != 0)
        nanosleep(&pause, NULL);
}

int fsync(int descriptor)
{
    if (failsOn("fsync", descriptor))
        return -1;
    int (*real)(int) = (int (*)(int))next("fsync");
    const int result = real(descriptor);
    if (result == 0)
        traceDescriptor("fsync", descriptor);
    holdIfAsked(descriptor);
    return result;
}

int fdatasync(int descriptor)
{
    if (failsOn("fsync", descriptor))
        return -1;
    int (*real)(int) = (int (*)(int))next("fdatasync");
    const int result = real(descriptor);
    if (result == 0)
        traceDescriptor("fsync", descriptor);
    return result;
}

/* Whether a read of `count` bytes from `descriptor` fails with EIO; a read
 * that would pass the failing byte is shortened to end before it. */
static int failsWithEIO(int descriptor, size_t* count)
{
    const char* file = getenv("SKIMWELL_SHIM_EIO_FILE");
    const char* after = getenv("SKIMWELL_SHIM_EIO_AFTER");
    if (!file || !after)
        return 0;
    char path[PATH_MAX];
    descriptorPath(descriptor, path, sizeof path);
    if (strcmp(path, file) != 0)
        return 0;
    const off_t at = lseek(descriptor, 0, SEEK_CUR);
    const long long limit = atoll(after);
    if (at < 0)
        return 0;
    if ((long long)at >= limit)
        return 1;
    if ((long long)at + (long long)*count > limit)
        *count = (size_t)(limit - (long long)at);
    return 0;
}

ssize_t write(int descriptor, const void* bytes, size_t count)
{
    if (failsOn("write", descriptor))
        return -1;
    ssize_t (*real)(int, const void*, size_t) = (ssize_t (*)(int, const void*, size_t))next("write");
    return real(descriptor, bytes, count);
}

ssize_t pwrite(int descriptor, const void* bytes, size_t count, off_t offset)
{
    if (failsOn("write", descriptor))
        return -1;
    ssize_t (*real)(int, const void*, size_t, off_t) = (ssize_t (*)(int, const void*, size_t, off_t))next("pwrite");
    return real(descriptor, bytes, count, offset);
}

ssize_t read(int descriptor, void* bytes, size_t count)
{
    if (failsOn("read", descriptor))
        return -1;
    ssize_t (*real)(int, void*, size_t) = (ssize_t (*)(int, void*, size_t))next("read");
    if (armed() && failsWithEIO(descriptor, &count)) {
        errno = EIO;
        return -1;
    }
    return real(descriptor, bytes, count);
}
