// Preloaded into the test programs under ThreadSanitizer. Qt starts a child
// with clone(CLONE_VM | CLONE_VFORK): until it executes the program, the child
// runs on the parent's memory and through the sanitizer's interceptors, which
// then take the parent thread for a forked child and lose its ordering (every
// later hand-over to another thread is reported, new threads are refused).
// Without those two flags the child is a copy, as after fork(), and the
// parent's state stays its own. Threads are made by glibc's internal clone,
// which this does not see.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*CloneCall)(int (*)(void*), void*, int, void*, ...);

int clone(int (*function)(void*), void* stack, int flags, void* argument, ...)
{
    va_list more;
    va_start(more, argument);
    pid_t* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    pid_t* childTid = va_arg(more, pid_t*);
    va_end(more);
    static CloneCall next;
    if (!next)
        *(void**)&next = dlsym(RTLD_NEXT, "clone"); // POSIX: no cast from data to function pointer
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(function, stack, flags, argument, parentTid, tls, childTid);
}
