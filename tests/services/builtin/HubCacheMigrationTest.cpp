// The move of an older model cache ("models--org--name/snapshots/<rev>/…",
// files often links into the same folder) into the on-device model folder.
#include "services/builtin/BuiltInSummaryService.h"
#include "support/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary folder, removed with its contents when the fixture is
// destroyed. The destination lies inside the source (Models/MLX under Models), so a migration
// scanning the source can also meet its own target folder and must not take it for an old model.
class HubCacheMigrationTest : public ::testing::Test
{
protected:
    QString models() const { return folder.filePath("Models"); }
    QString mlx() const { return folder.filePath("Models/MLX"); }
    // The ASSERT macros return from the function they stand in, so this helper has to be void. A
    // failed write marks the test as failed but does not stop the test body that called it.
    static void write(const QString& path, const QByteArray& content) { ASSERT_TRUE(writeFile(path, content)); }
    // The target is stored as given. A relative one is resolved from the folder of the link, not
    // from the working directory: "../../blobs/1111" in snapshots/abc123 climbs two levels and
    // reaches the blobs folder of the same model.
    void link(const QString& target, const QString& path)
    {
        // QFile::link does not create missing parent folders, so they are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::link(target, path));
    }
    static QByteArray read(const QString& path) { return readFile(path); }
    // An old cache folder: blobs with the real files, a snapshot of links to them.
    void oldModel(const QString& name)
    {
        const QString old = models() + "/" + name;
        write(old + "/blobs/1111", R"({"model_type":"qwen3"})");
        write(old + "/blobs/2222", "weights");
        link("../../blobs/1111", old + "/snapshots/abc123/config.json");
        link("../../blobs/2222", old + "/snapshots/abc123/model.safetensors");
        // A real file, not a link, so its leading dot is what sets it apart from the other
        // snapshot entries.
        write(old + "/snapshots/abc123/.hidden.json", "hidden");
        write(old + "/refs/main", "abc123");
    }

    QTemporaryDir folder;
};

TEST_F(HubCacheMigrationTest, MovesTheRealFilesAndRemovesTheOldFolder)
{
    oldModel("models--acme--tiny");
    BuiltInSummaryService::migrateHubCache(models(), mlx());
    const QString moved = mlx() + "/acme_tiny";
    EXPECT_EQ(read(moved + "/config.json"), R"({"model_type":"qwen3"})");
    // Reading the content would also succeed through a link, so the kind of entry is checked
    // separately. A moved link would lose its target once the blobs are removed with the old
    // folder.
    EXPECT_FALSE(QFileInfo(moved + "/config.json").isSymLink());
    EXPECT_EQ(read(moved + "/model.safetensors"), "weights");
    EXPECT_FALSE(QFile::exists(moved + "/.hidden.json"));
    EXPECT_FALSE(QFileInfo::exists(models() + "/models--acme--tiny"));
}

TEST_F(HubCacheMigrationTest, AFileAlreadyPresentIsNotReplaced)
{
    oldModel("models--acme--tiny");
    // Written before the migration so that one of the two files collides. The choice is made per
    // file: config.json keeps "newer" while the weights still move, and the old folder goes even
    // though its own config.json was not used.
    write(mlx() + "/acme_tiny/config.json", "newer");
    BuiltInSummaryService::migrateHubCache(models(), mlx());
    EXPECT_EQ(read(mlx() + "/acme_tiny/config.json"), "newer");
    EXPECT_EQ(read(mlx() + "/acme_tiny/model.safetensors"), "weights");
    EXPECT_FALSE(QFileInfo::exists(models() + "/models--acme--tiny"));
}

TEST_F(HubCacheMigrationTest, LeavesOtherEntriesAlone)
{
    // Three near misses of the folder name pattern: "models--acme" has no second "--" to split
    // organisation from name, "ggerganov" lacks the prefix, and the last one begins with a dot.
    write(models() + "/models--acme/snapshots/r/config.json", "no second separator");
    write(models() + "/ggerganov/whisper.cpp/ggml-tiny.bin", "speech");
    write(models() + "/.models--hidden--x/snapshots/r/a.json", "hidden name");
    BuiltInSummaryService::migrateHubCache(models(), mlx());
    EXPECT_EQ(read(models() + "/models--acme/snapshots/r/config.json"), "no second separator");
    EXPECT_EQ(read(models() + "/ggerganov/whisper.cpp/ggml-tiny.bin"), "speech");
    EXPECT_EQ(read(models() + "/.models--hidden--x/snapshots/r/a.json"), "hidden name");
    // A folder that does not exist also lists as empty, so this holds whether or not the migration
    // created the destination.
    EXPECT_EQ(QDir(mlx()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
}

TEST_F(HubCacheMigrationTest, NothingOutsideTheOldFolderIsMovedOrRemoved)
{
    const QString outside = folder.filePath("elsewhere");
    write(outside + "/secret.json", "keep me");
    oldModel("models--acme--tiny");
    // This link sits beside valid ones but leads out of the old model folder. Its target must stay
    // where it is, and no copy of it may appear under the new folder, while the link itself may
    // go.
    link(outside + "/secret.json", models() + "/models--acme--tiny/snapshots/abc123/tokenizer.json");
    write(outside + "/cache/snapshots/r/config.json", "shared cache");
    // Here the model folder itself is a link. Its name fits the pattern, yet following it would
    // move files out of a cache that lies elsewhere.
    link(outside + "/cache", models() + "/models--other--linked");
    BuiltInSummaryService::migrateHubCache(models(), mlx());
    EXPECT_EQ(read(outside + "/secret.json"), "keep me");
    EXPECT_FALSE(QFile::exists(mlx() + "/acme_tiny/tokenizer.json"));
    EXPECT_EQ(read(outside + "/cache/snapshots/r/config.json"), "shared cache");
    EXPECT_TRUE(QFileInfo(models() + "/models--other--linked").isSymLink());
}

TEST_F(HubCacheMigrationTest, AMissingSourceDoesNothing)
{
    BuiltInSummaryService::migrateHubCache(folder.filePath("absent"), mlx());
    // Even the empty destination folder must not be created when there is nothing to read from.
    EXPECT_FALSE(QFileInfo::exists(mlx()));
}

TEST_F(HubCacheMigrationTest, CreatingTheServiceMovesTheOldLayoutInTheBackground)
{
    oldModel("models--acme--tiny");
    BuiltInSummaryService service(BuiltInSummaryService::Configuration{QUrl("http://127.0.0.1:9"), models(), mlx()});
    // The constructor only starts the move, so the checks below would race with it without this
    // wait.
    service.startupMigration().waitForFinished();
    // Looking the file up through modelDirectory also shows that the service and the migration
    // turn "acme/tiny" into the same folder.
    EXPECT_EQ(read(service.modelDirectory("acme/tiny") + "/model.safetensors"), "weights");
    EXPECT_FALSE(QFileInfo::exists(models() + "/models--acme--tiny"));
}

} // namespace
