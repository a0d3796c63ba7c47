// A mapped file changed under its mapping: the reads go on without killing
// the process, and the mapping says it no longer holds the file. Each case
// runs in a child process, since a read that is not guarded ends it.
#include "support/ChildTestCase.h"

#include "engines/core/MappedFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kFileBytes = 1 << 20;
constexpr char kOld = 'a';
constexpr char kNew = 'b';
const char* const kCaseVariable = "SKIMWELL_MAPPED_FILE_CHANGE";

std::filesystem::path freshFile(const std::string& name)
{
    const auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    const std::vector<char> bytes(kFileBytes, kOld);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
    return path;
}

void writeAll(int fd, size_t bytes, off_t at)
{
    const std::vector<char> data(bytes, kNew);
    EXPECT_EQ(::pwrite(fd, data.data(), data.size(), at), ssize_t(data.size()));
}

/// Reads every byte through the mapping, as an engine's threads would;
/// counts the bytes that are neither the old contents nor zero.
size_t newBytesRead(const core::MappedFile& file)
{
    size_t seen = 0;
    const volatile uint8_t* bytes = file.data();
    for (size_t i = 0; i < file.size(); ++i) {
        const uint8_t byte = bytes[i];
        seen += byte != uint8_t(kOld) && byte != 0;
    }
    return seen;
}

struct Change
{
    const char* name;
    bool writerOpenedBefore; // a writer that had the file open before it was mapped: no lease can be had
    void (*apply)(const std::filesystem::path& path, int earlierWriter);
};

const Change kChanges[] = {
    {"truncated_to_zero", false, [](const std::filesystem::path& path, int) { ::truncate(path.c_str(), 0); }},
    {"truncated_to_half", false,
     [](const std::filesystem::path& path, int) { ::truncate(path.c_str(), off_t(kFileBytes / 2)); }},
    {"copied_over", false,
     [](const std::filesystem::path& path, int) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
         writeAll(fd, kFileBytes, 0);
         ::close(fd);
     }},
    {"overwritten_in_place", false,
     [](const std::filesystem::path& path, int) {
         const int fd = ::open(path.c_str(), O_WRONLY);
         writeAll(fd, 4096, off_t(kFileBytes / 2));
         ::close(fd);
     }},
    {"truncated_by_an_earlier_writer", true, [](const std::filesystem::path&, int fd) { ::ftruncate(fd, 0); }},
    {"overwritten_by_an_earlier_writer", true,
     [](const std::filesystem::path&, int fd) { writeAll(fd, 4096, off_t(kFileBytes / 2)); }},
};

class MappedFileChange : public ::testing::TestWithParam<Change>
{
};

TEST_P(MappedFileChange, ReadsGoOnAndTheMappingSaysItChanged)
{
    const ChildTestRun child =
        runChildCase("MappedFileChangeChild.DISABLED_ReadsThroughTheChange", kCaseVariable, GetParam().name);
    EXPECT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, MappedFileChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MappedFileChangeChild, DISABLED_ReadsThroughTheChange)
{
    const Change* change = childCase(kChanges, kCaseVariable);
    if (!change)
        GTEST_SKIP() << "runs in a child process";
    const auto path = freshFile("mapped-change");
    const int earlierWriter = change->writerOpenedBefore ? ::open(path.c_str(), O_WRONLY) : -1;

    core::MappedFile file(path);
    EXPECT_EQ(newBytesRead(file), 0u);
    EXPECT_TRUE(file.unchanged());
    if (change->writerOpenedBefore)
        EXPECT_FALSE(file.leased());
    change->apply(path, earlierWriter);
    const size_t seen = newBytesRead(file);

    EXPECT_FALSE(file.unchanged());
    EXPECT_FALSE(file.changeDescription().empty());
    if (file.leased()) // told before the writer went on: not one new byte shows
        EXPECT_EQ(seen, 0u);
    if (earlierWriter >= 0)
        ::close(earlierWriter);
    std::filesystem::remove(path);
}

TEST(MappedFileTest, AnUnchangedFileStaysUnchangedAndItsPagesReadAgainAfterRelease)
{
    const auto path = freshFile("mapped-same");
    core::MappedFile file(path);
    file.release(0, file.size());
    EXPECT_EQ(newBytesRead(file), 0u);
    EXPECT_EQ(file.data()[file.size() - 1], uint8_t(kOld));
    // Reading the file, or replacing it by a rename as the project's writers do, changes nothing mapped.
    const auto replacement = freshFile("mapped-replacement");
    std::filesystem::rename(replacement, path);
    EXPECT_TRUE(file.unchanged());
    EXPECT_TRUE(file.changeDescription().empty());
    std::filesystem::remove(path);
}

TEST(MappedFileTest, AFaultOutsideEveryWatchedMappingStillEndsTheProcess)
{
    const ChildTestRun child =
        runChildCase("MappedFileChangeChild.DISABLED_FaultsInAnUnwatchedMapping", kCaseVariable, "unwatched");
    EXPECT_EQ(child.end, ChildTestRun::End::killed) << child.output.toStdString();
}

TEST(MappedFileChangeChild, DISABLED_FaultsInAnUnwatchedMapping)
{
    if (!std::getenv(kCaseVariable))
        GTEST_SKIP() << "runs in a child process";
    const auto watchedPath = freshFile("mapped-watched");
    const core::MappedFile watched(watchedPath); // the handler is in place
    const auto path = freshFile("mapped-unwatched");
    const int fd = ::open(path.c_str(), O_RDONLY);
    const auto* bytes = static_cast<const volatile uint8_t*>(::mmap(nullptr, kFileBytes, PROT_READ, MAP_SHARED, fd, 0));
    ::truncate(path.c_str(), 0);
    std::filesystem::remove(path);
    std::filesystem::remove(watchedPath);
    const uint8_t byte = bytes[kFileBytes - 1];
    ADD_FAILURE() << "read " << int(byte) << " past the end of a file that no guard watches";
}

} // namespace
