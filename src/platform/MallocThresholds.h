#pragma once

/// The C library's allocator tuned as it tunes itself once a process has run
/// a while. glibc starts a process mapping every block of 128 KB or more
/// straight from the kernel and unmapping it when freed, and raises that
/// bound only as large blocks come and go (up to 32 MB). A new process that
/// opens a large library would otherwise take each of its large passing
/// buffers (the manifest's text, the parser's strings, the lists of records)
/// as fresh pages, faulted in one by one, and give them back, where a process
/// that has run a while reuses the same memory.
class MallocThresholds
{
public:
    /// Call once, first thing in main().
    static void applySteadyState();
};
