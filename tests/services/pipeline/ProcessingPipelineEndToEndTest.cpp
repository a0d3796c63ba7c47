// One library item from an added file to its summary with every real part
// that can run here: FFmpeg, the Whisper engine on a random model fetched
// from a loopback model hub, and a loopback OpenAI-compatible server.

#include "services/summary/SummaryServiceFixture.h"

#include "engines/whisper/support/ModelFileWriter.h"
#include "library/folder/LibraryLocation.h"
#include "library/settings/AppSettings.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/tasks/TaskHandle.h"
#include "services/download/YtDlpDownloader.h"
#include "services/download/YtDlpInstaller.h"
#include "services/pipeline/ProcessingPipeline.h"
#include "services/transcription/TranscriptionService.h"
#include "services/transcription/WhisperSpeechEngine.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Stage = VideoItem::Stage;

// The members are declared in the order of their dependence: the pipeline inside `library` is
// given `downloader`, which is given `installer`, so each one is destroyed before what it was
// built on.
class ProcessingPipelineEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is shared by the whole process, so values left by another test would otherwise
        // reach this one.
        SettingsStore::shared().clear();
        // The root is stored before the library is built below, so that items and manifest go to
        // the temporary folder.
        LibraryLocation::rememberRoot(SettingsStore::shared(), QUrl::fromLocalFile(folder.filePath("Library")));
        QDir().mkpath(folder.filePath("Library"));
        settings.setSummaryProvider(SummaryProvider::local);
        settings.setLocalServerURL(server.url("/v1").toString());
        settings.setModel(SummaryProvider::local, QStringLiteral("local-model"));
        // This name has to agree with the file served below: "tiny" makes the loader ask for
        // "ggml-tiny.bin".
        settings.setWhisperModel(QStringLiteral("tiny"));

        // Random weights in tiny dimensions make a loadable model without a real download. The
        // words it produces mean nothing, so the test checks that a transcript exists and not what
        // it says.
        whisper::test::RandomModelRecipe recipe;
        recipe.hparams = whisper::test::tinyTestDimensions();
        const QString model = folder.filePath("ggml-tiny.bin");
        whisper::test::writeRandomModel(model.toStdString(), recipe);
        QFile file(model);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray modelBytes = file.readAll();
        // The bytes are captured by value because the handler runs after SetUp has returned and
        // its locals are gone.
        server.setHandler([modelBytes](const HttpRequest& request) {
            if (request.pathOnly() == "/hub/test/whisper/resolve/main/ggml-tiny.bin")
                return HttpResponse::withStatus(200, modelBytes);
            // The reply comes in two pieces, which the summary must join without adding or losing
            // a character.
            if (request.pathOnly() == "/v1/chat/completions")
                return HttpResponse::chunked({SummaryStreams::chatReply({"## Gist\n", "Tones [00:00:01]."})},
                                             "text/event-stream");
            return HttpResponse::withStatus(404);
        });

        installer = std::make_unique<YtDlpInstaller>(
            settings, YtDlpInstaller::Configuration{server.url(), folder.filePath("bin")});
        downloader = std::make_unique<YtDlpDownloader>(*installer);
        // The podcast and built-in services stay unset: the item is a local file and the chosen
        // provider is the local server.
        ProcessingPipeline::Services services;
        // The hub address, the repository and the file name form the request path
        // "/hub/test/whisper/resolve/main/ggml-tiny.bin", and the same repository names the
        // subfolder of "Models" where the file is kept.
        services.transcriptionService = std::make_unique<TranscriptionService>(std::make_unique<WhisperModelLoader>(
            WhisperModelLoader::Configuration{server.url("/hub"), "test/whisper", folder.filePath("Models")}));
        services.summaryService = std::make_unique<SummaryService>();
        library = std::make_unique<VideoLibrary>(settings, std::make_unique<ProcessingPipeline>(settings, *downloader, std::move(services)));
    }
    void TearDown() override
    {
        // The library goes first, while the downloader, the settings and the server it works with
        // still exist.
        library.reset();
        SettingsStore::shared().clear();
    }

    QTemporaryDir folder;
    AppSettings settings{SettingsStore::shared()};
    LoopbackHttpServer server;
    std::unique_ptr<YtDlpInstaller> installer;
    std::unique_ptr<YtDlpDownloader> downloader;
    std::unique_ptr<VideoLibrary> library;
};

TEST_F(ProcessingPipelineEndToEndTest, SpokenAudioBecomesATranscriptAndASummaryOnDisk)
{
    const QString audio = folder.filePath("spoken.wav");
    ASSERT_TRUE(MediaFixtures::speech(audio, "Hello, this is a short test of the library.")) << MediaFixtures::lastError().toStdString();
    library->addFile(QUrl::fromLocalFile(audio));
    const auto item = library->items().first();
    QList<Stage::Kind> kinds;
    // The signal can fire several times within one stage, for instance when its progress or text
    // changes, so a kind is recorded just when it differs from the last one.
    QObject::connect(item.get(), &VideoItem::stageChanged, item.get(), [&] {
        if (kinds.isEmpty() || kinds.last() != item->stage().kind())
            kinds.append(item->stage().kind());
    });

    // A failed stage is terminal too and ends the wait early; the next assertion then prints its
    // message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->stage().isTerminal(); }, 120000));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    EXPECT_EQ(kinds, (QList<Stage::Kind>{Stage::Kind::transcribing, Stage::Kind::summarizing, Stage::Kind::ready}));
    EXPECT_EQ(item->whisperModel(), "tiny");
    EXPECT_TRUE(item->transcriptionStats()->contains("took "));
    EXPECT_EQ(item->summaryText(), "## Gist\nTones [00:00:01].");

    const QString itemFolder = folder.filePath("Library/" + item->idString());
    EXPECT_TRUE(QFile::exists(itemFolder + "/transcript.json"));
    EXPECT_TRUE(QFile::exists(itemFolder + "/summary.md"));
    // Saves are written in the background, so the manifest could still be missing or old if it
    // were read before this call.
    library->flushSaves();
    QFile manifest(folder.filePath("Library/library.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QJsonArray items = QJsonDocument::fromJson(manifest.readAll()).object().value("items").toArray();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toObject()["whisperModel"], "tiny");
    // The model was fetched through the hub and stored; the copy that SetUp wrote lies directly in
    // the temporary folder, not here.
    EXPECT_TRUE(QFile::exists(folder.filePath("Models/test/whisper/ggml-tiny.bin")));
}

} // namespace
