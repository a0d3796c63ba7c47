#include "platform/desktop/MallocThresholds.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include <malloc.h>
#include <unistd.h>

namespace {

// The "VmFlags" line of the mapping that holds `address`, from /proc/self/smaps.
QByteArray vmFlagsAt(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    bool inside = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // A mapping's first line is its range, "start-end perms …"; its fields are "Name: value".
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash && line[space - 1] != ':') {
            bool startRead = false;
            bool endRead = false;
            const auto start = line.left(dash).toULongLong(&startRead, 16);
            const auto end = line.mid(dash + 1, space - dash - 1).toULongLong(&endRead, 16);
            inside = startRead && endRead && start <= at && at < end;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line;
        }
    }
    return {};
}

// Whatever the heap held before, its free top is then long enough for a
// library's largest passing buffers, and asks for huge pages.
TEST(MallocThresholdsTest, TheHeapsFreeTopAsksForHugePages)
{
    if (!QFileInfo::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    MallocThresholds::applySteadyState();
    char* const end = static_cast<char*>(sbrk(0));
    const std::size_t top = mallinfo2().keepcost;
    EXPECT_GE(top, std::size_t(32 * 1024 * 1024));
    const QByteArray flags = vmFlagsAt(end - top / 2);
    ASSERT_FALSE(flags.isEmpty());
    EXPECT_TRUE(flags.split(' ').contains("hg")) << flags.constData();
}

} // namespace
