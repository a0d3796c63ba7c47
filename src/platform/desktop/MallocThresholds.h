#pragma once

/// The C library's allocator tuned as it tunes itself once a process has run
/// a while. glibc starts a process mapping every block of 128 KB or more
/// straight from the kernel and unmapping it when freed, and raises that
/// bound only as large blocks come and go (up to 32 MB). A new process that
/// opens a large library would otherwise take each of its large passing
/// buffers (the manifest's text, the parser's strings, the lists of records)
/// as fresh pages, faulted in one by one, and give them back, where a process
/// that has run a while reuses the same memory.
///
/// The heap also grows in steps of 64 MB, and its free top as the process
/// starts (a step at least) is backed by huge pages where the system gives
/// them on request (transparent huge pages in "madvise" mode): a new process
/// faults in every page the opening of a library touches, and one fault of a
/// 2 MB page costs a small part of the 512 faults of 4 KB pages it replaces
/// (a tenth of it on a virtual machine).
class MallocThresholds
{
public:
    /// Call once, first thing in main().
    static void applySteadyState();
};
