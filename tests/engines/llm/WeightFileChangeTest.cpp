// A weight file changes between its mapping and the reading of its weights:
// the load fails with the runtime's own error saying so, the process lives,
// and a load of the folder as it was works. Each case runs in a child
// process, which a fault in the mapping would end.
#include "support/ModelFolderWriter.h"

#include "engines/whisper/support/TempFolder.h"
#include "support/ChildTestCase.h"

#include "engines/core/WorkerPool.h"
#include "engines/llm/LanguageModel.h"
#include "engines/llm/ModelConfig.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/ModelWeights.h"
#include "engines/llm/Safetensors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace llm;

namespace {

// The environment variable through which the parent test tells the child which change to apply, by
// name.
const char* const kCaseVariable = "SKIMWELL_WEIGHT_FILE_CHANGE";

struct Change
{
    const char* name;
    // A plain function pointer, so the changes below cannot capture anything. The first path is
    // the file being loaded, the second a file of the same shape with other values.
    void (*apply)(const std::filesystem::path& weights, const std::filesystem::path& other);
};

// Truncation leaves mapped pages with no file behind them, and touching one raises SIGBUS. The
// other two changes write into the same file, so the existing mapping can show new bytes without
// any fault.
const Change kChanges[] = {
    {"truncated_to_zero", [](const auto& weights, const auto&) { ::truncate(weights.c_str(), 0); }},
    {"truncated_to_half",
     [](const auto& weights, const auto&) {
         ::truncate(weights.c_str(), off_t(std::filesystem::file_size(weights) / 2));
     }},
    {"copied_over_with_cp",
     [](const auto& weights, const auto& other) {
         // cp writes into the existing target instead of replacing it, so the mapping stays
         // attached to the changed file.
         ASSERT_EQ(std::system(("cp " + other.string() + " " + weights.string()).c_str()), 0);
     }},
    {"overwritten_in_place",
     [](const auto& weights, const auto&) {
         const int fd = ::open(weights.c_str(), O_WRONLY);
         const std::vector<char> bytes(4096, 0x5a);
         ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(std::filesystem::file_size(weights) / 2)),
                   ssize_t(bytes.size()));
         ::close(fd);
     }},
};

class WeightFileChange : public ::testing::TestWithParam<Change>
{
};

TEST_P(WeightFileChange, FailsTheLoadWithAnErrorAndTheNextLoadWorks)
{
    // The child test is disabled, so an ordinary run leaves it out and it runs when started from
    // here. A crash there becomes a failed expectation in this process.
    const ChildTestRun child =
        runChildCase("WeightFileChangeChild.DISABLED_LoadsThroughTheChange", kCaseVariable, GetParam().name);
    EXPECT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, WeightFileChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WeightFileChangeChild, DISABLED_LoadsThroughTheChange)
{
    const Change* change = childCase(kChanges, kCaseVariable);
    // Reached when disabled tests are run directly, with no case named.
    if (!change)
        GTEST_SKIP() << "runs in a child process";

    whisper::test::TempFolder folder;
    test::ModelShape shape = test::tinyShape(test::Family::Qwen3);
    test::writeModelFolder(folder.file("model"), shape);
    // Another seed gives different weights in the same shape.
    shape.seed = 2;
    test::writeModelFolder(folder.file("other"), shape);
    const auto weights = folder.file("model") / "model.safetensors";
    // Saved before the change, since the change destroys the only other copy.
    std::filesystem::copy_file(weights, folder.file("original.safetensors"));

    const ModelConfig config = ModelConfig::read(folder.file("model"));
    core::WorkerPool pool(2);
    {
        // The files must be opened before the change is applied; opened afterwards, they would
        // simply be a different folder.
        const TensorFiles files = TensorFiles::openFolder(folder.file("model"));
        change->apply(weights, folder.file("other") / "model.safetensors");
        try {
            ModelWeights::load(files, config, pool);
            // A change that only alters bytes may let the load finish, so this check inside the
            // same try has to catch it. Either call may throw.
            files.checkUnchanged();
            ADD_FAILURE() << "the weights loaded as if their file were unchanged";
        } catch (const ModelError& error) {
            EXPECT_NE(std::string(error.what()).find("The weight file model.safetensors "), std::string::npos)
                << error.what();
        }
    }

    std::filesystem::copy_file(folder.file("original.safetensors"), folder.file("restored"));
    // Renaming a finished copy over the damaged file puts a new file under the old name, instead
    // of writing into the damaged one.
    std::filesystem::rename(folder.file("restored"), weights);
    EXPECT_NO_THROW(LanguageModel::load(folder.file("model"), LoadOptions{2}));
}

} // namespace
