// OpenBLAS kept to one thread for the whole process: the workers it started
// as it was loaded end, and the engine's one-thread scopes start none again.
#include "engines/whisper/BlasThreads.h"

#include <gtest/gtest.h>

#include <cblas.h>

#include <dirent.h>

#include <vector>

using namespace whisper;

namespace {

int threadsOfThisProcess()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(tasks);
    return count;
}

TEST(BlasThreadsTest, KeepingTheProcessToOneThreadEndsTheWorkersForGood)
{
    const int workers = openblas_get_num_threads() - 1;
    const int before = threadsOfThisProcess();
    ASSERT_GT(before, 0);
    BlasThreads::keepProcessSingleThreaded();
    EXPECT_EQ(openblas_get_num_threads(), 1);
    EXPECT_EQ(threadsOfThisProcess(), before - workers);

    constexpr int n = 256;
    std::vector<float> a(n * n, 1.0f), b(n * n, 0.5f), c(n * n);
    {
        BlasThreads single(1);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0f, a.data(), n, b.data(), n, 0.0f,
                    c.data(), n);
    }
    EXPECT_EQ(c.front(), 0.5f * n);
    EXPECT_EQ(c.back(), 0.5f * n);
    EXPECT_EQ(threadsOfThisProcess(), before - workers);
    EXPECT_EQ(openblas_get_num_threads(), 1);
}

} // namespace
