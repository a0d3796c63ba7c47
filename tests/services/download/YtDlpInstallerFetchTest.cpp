// Fetching the yt-dlp executable from a loopback server playing the release
// host: the checksum check, the replacement of an installed executable, and
// the settings action that fetches a missing one.
#include "services/download/YtDlpTestSupport.h"

#include "library/settings/AppSettings.h"
#include "platform/tasks/CancellationError.h"
#include "services/download/DownloadServiceError.h"
#include "services/download/DownloadTransferError.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

namespace {

using namespace YtDlpTesting;

// The served bytes are themselves a working fake, because the installer runs the new executable to
// read its version, 2025.01.15. The old one answers 2024.12.01, so contents and version tell which
// of them is installed.
const QByteArray servedScript = fakeScript(versionAndUpdateBody());
const QByteArray oldScript = fakeScript("echo 2024.12.01\n");

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray sumsListing(const QByteArray& digestOfLinuxBuild)
{
    // A line is a digest, two spaces and a file name. The wanted entry stands between two others
    // with different digests, so a reader that takes the first or the last line gets a mismatch.
    return sha256("other") + "  yt-dlp.exe\n" + digestOfLinuxBuild + "  yt-dlp_linux\n" + sha256("mac")
           + "  yt-dlp_macos\n";
}

QString releasePath(const QString& repository, const QString& asset)
{
    return "/yt-dlp/" + repository + "/releases/latest/download/" + asset;
}

int modeOf(const QString& path)
{
    struct stat info {};
    // The mask keeps the permission, set-id and sticky bits and drops the file type. A failed stat
    // gives -1, which equals no mode, so a missing file fails the comparison with 0755.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

class YtDlpInstallerFetchTest : public YtDlpTest
{
protected:
    // Serves `binary` and `sums` for every channel's latest release.
    void serveRelease(const HttpResponse& binary, const HttpResponse& sums)
    {
        // The handler runs after this method has returned, so it holds copies of both responses.
        // Matching the end of the path leaves the repository open; other paths get 404.
        server.setHandler([binary, sums](const HttpRequest& request) {
            if (request.pathOnly().endsWith("/releases/latest/download/yt-dlp_linux"))
                return binary;
            if (request.pathOnly().endsWith("/releases/latest/download/SHA2-256SUMS"))
                return sums;
            return HttpResponse::withStatus(404);
        });
    }

    void serveGoodRelease()
    {
        serveRelease(HttpResponse::text(servedScript, "application/octet-stream"),
                     HttpResponse::text(sumsListing(sha256(servedScript))));
    }

    // Entries of the bin folder besides the executable and the fake's own
    // files: leftovers of a fetch.
    QStringList strayFiles() const
    {
        // QDir leaves out dot files unless asked, and the partial files of a fetch begin with a
        // dot.
        QStringList names = QDir(binFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const char* expected : {"yt-dlp_linux", "calls.log", "version.txt"})
            names.removeAll(expected);
        return names;
    }
};

TEST_F(YtDlpInstallerFetchTest, CheckForUpdatesFetchesAndInstallsAVerifiedExecutable)
{
    settings.setYtDlpChannel(YtDlpChannel::nightly);
    serveGoodRelease();
    QSignalSpy updating(&installer(), &YtDlpInstaller::isUpdatingChanged);

    // With nothing installed, the update check turns into a fetch for the channel in the settings.
    finish(installer().checkForUpdates());

    ASSERT_TRUE(installer().isInstalled());
    EXPECT_EQ(installedContents(), servedScript);
    EXPECT_EQ(modeOf(binaryPath()), 0755);
    EXPECT_EQ(installer().version(), "2025.01.15");
    EXPECT_EQ(installer().installedChannel(), YtDlpChannel::nightly);
    EXPECT_EQ(SettingsStore::shared().value(AppSettings::Keys::ytDlpInstalledChannel).toString(), "nightly");
    EXPECT_EQ(installer().lastUpdate(), (YtDlpUpdateOutcome{"Downloaded yt-dlp 2025.01.15 (Nightly).", false}));
    EXPECT_FALSE(installer().isUpdating());
    // One signal for the start and one for the end; more would mean that the state changed back
    // and forth between the steps of the fetch.
    EXPECT_EQ(updating.count(), 2);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();

    QStringList paths;
    for (const HttpRequest& request : server.requests())
        paths.append(request.pathOnly());
    EXPECT_EQ(paths, (QStringList{releasePath("yt-dlp-nightly-builds", "yt-dlp_linux"),
                                  releasePath("yt-dlp-nightly-builds", "SHA2-256SUMS")}));
}

TEST_F(YtDlpInstallerFetchTest, FollowsTheReleaseHostsRedirects)
{
    // Both assets redirect to addresses without the asset's name, so the installer has to tell the
    // files apart by what it asked for and not by the final path.
    server.setHandler([this](const HttpRequest& request) {
        const QString path = request.pathOnly();
        if (path == releasePath("yt-dlp", "yt-dlp_linux"))
            return HttpResponse::withStatus(302).withHeader("Location", server.url("/objects/1").toEncoded());
        if (path == releasePath("yt-dlp", "SHA2-256SUMS"))
            return HttpResponse::withStatus(302).withHeader("Location", server.url("/objects/2").toEncoded());
        if (path == "/objects/1")
            return HttpResponse::text(servedScript, "application/octet-stream");
        if (path == "/objects/2")
            return HttpResponse::text(sumsListing(sha256(servedScript)));
        return HttpResponse::withStatus(404);
    });

    finish(installer().fetchBinary(YtDlpChannel::stable));

    EXPECT_EQ(installedContents(), servedScript);
    EXPECT_EQ(installer().installedChannel(), YtDlpChannel::stable);
}

TEST_F(YtDlpInstallerFetchTest, ReplacesAnInstalledExecutableOnceVerified)
{
    installExecutable(oldScript);
    serveGoodRelease();

    finish(installer().fetchBinary(YtDlpChannel::master));

    EXPECT_EQ(installedContents(), servedScript);
    EXPECT_EQ(modeOf(binaryPath()), 0755);
    EXPECT_EQ(installer().version(), "2025.01.15");
    EXPECT_EQ(installer().installedChannel(), YtDlpChannel::master);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
}

// One release that must not be installed: the responses for the executable and the checksums, and
// the whole expected error text.
struct FailedFetch {
    const char* name;
    HttpResponse binary;
    HttpResponse sums;
    QString message;
};

class YtDlpInstallerFailedFetch : public YtDlpInstallerFetchTest, public ::testing::WithParamInterface<FailedFetch>
{
};

TEST_P(YtDlpInstallerFailedFetch, LeavesTheInstalledExecutableUntouched)
{
    installExecutable(oldScript);
    serveRelease(GetParam().binary, GetParam().sums);

    try {
        finish(installer().fetchBinary(YtDlpChannel::stable));
        FAIL() << "the fetch succeeded";
    } catch (const DownloadServiceError& error) {
        EXPECT_EQ(error.kind(), DownloadServiceError::Case::binaryDownloadFailed);
        EXPECT_EQ(error.message(), GetParam().message);
    }
    EXPECT_EQ(installedContents(), oldScript);
    EXPECT_EQ(modeOf(binaryPath()), 0755);
    // The old executable is not run here, so its version stays unknown; a value would mean that
    // the failed fetch had gone on to read it.
    EXPECT_EQ(installer().version(), std::nullopt);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
}

// The same releases with an empty start: a failed fetch must not leave an unverified file in the
// executable's place.
TEST_P(YtDlpInstallerFailedFetch, InstallsNothingWhereNothingWas)
{
    serveRelease(GetParam().binary, GetParam().sums);

    EXPECT_THROW(finish(installer().fetchBinary(YtDlpChannel::stable)), DownloadServiceError);
    EXPECT_FALSE(installer().isInstalled());
    EXPECT_FALSE(QFileInfo::exists(binaryPath()));
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
}

// ChecksumMismatch lists the digest of the script without the added line. ChecksumNotListed
// carries the right digest under yt-dlp_macos, so the entry has to be found by file name and not
// by digest. ChecksumsNotFound shows that an executable whose checksums cannot be read is refused
// instead of being installed unchecked.
INSTANTIATE_TEST_SUITE_P(
    Releases, YtDlpInstallerFailedFetch,
    ::testing::Values(
        FailedFetch{"ExecutableNotFound", HttpResponse::withStatus(404, "Not Found"),
                    HttpResponse::text(sumsListing(sha256(servedScript))), "Could not download yt-dlp: HTTP 404"},
        FailedFetch{"ServerError", HttpResponse::withStatus(503), HttpResponse::text(""),
                    "Could not download yt-dlp: HTTP 503"},
        FailedFetch{"ChecksumMismatch", HttpResponse::text(servedScript + "tampered\n"),
                    HttpResponse::text(sumsListing(sha256(servedScript))),
                    "Could not download yt-dlp: the checksum does not match the release's"},
        FailedFetch{"ChecksumsNotFound", HttpResponse::text(servedScript), HttpResponse::withStatus(404),
                    "Could not download yt-dlp: the published checksums could not be read (HTTP 404)"},
        FailedFetch{"ChecksumNotListed", HttpResponse::text(servedScript),
                    HttpResponse::text(sha256(servedScript) + "  yt-dlp_macos\n"),
                    "Could not download yt-dlp: the release publishes no checksum for yt-dlp_linux"}),
    [](const ::testing::TestParamInfo<FailedFetch>& info) { return std::string(info.param.name); });

TEST_F(YtDlpInstallerFetchTest, ANotFoundExecutableFailsTheDownloadThatNeededIt)
{
    serveRelease(HttpResponse::withStatus(404), HttpResponse::withStatus(404));
    QList<WorkProgress> events;

    try {
        finish(downloader().download("https://www.youtube.com/watch?v=abc", mediaFolder(),
                                  [&](const WorkProgress& event) { events.append(event); }));
        FAIL() << "the download succeeded";
    } catch (const DownloadServiceError& error) {
        EXPECT_STREQ(error.what(), "Could not download yt-dlp: HTTP 404");
    }
    // No progress of 0 is reported, because the download proper has not begun. The single request
    // shows that a missing executable ends the fetch before the checksums are asked for, and that
    // there is no second attempt.
    EXPECT_EQ(events, QList<WorkProgress>{Reported::fetchingBinary()});
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(YtDlpInstallerFetchTest, AFailedFetchForTheSettingsWindowBecomesAnErrorOutcome)
{
    serveRelease(HttpResponse::withStatus(404), HttpResponse::withStatus(404));

    finish(installer().checkForUpdates());

    // checkForUpdates does not throw here: the error text goes into lastUpdate, with true marking
    // it as an error, and the updating state is reset.
    EXPECT_EQ(installer().lastUpdate(), (YtDlpUpdateOutcome{"Could not download yt-dlp: HTTP 404", true}));
    EXPECT_FALSE(installer().isUpdating());
    EXPECT_FALSE(installer().isInstalled());
}

TEST_F(YtDlpInstallerFetchTest, AnUnreachableHostIsATransferError)
{
    installExecutable(oldScript);
    // A second installer on the same bin folder, with a release address on loopback port 1, where
    // a connection is normally refused. The failure comes before there is an HTTP status, hence
    // the different error type.
    YtDlpInstaller unreachable(settings, {QUrl("http://127.0.0.1:1"), binFolder()});

    EXPECT_THROW(finish(unreachable.fetchBinary(YtDlpChannel::stable)), DownloadTransferError);
    EXPECT_EQ(installedContents(), oldScript);
}

TEST_F(YtDlpInstallerFetchTest, AnUnreachableHostSaysWhichDownloadFailed)
{
    YtDlpInstaller unreachable(settings, {QUrl("http://127.0.0.1:1"), binFolder()});

    try {
        finish(unreachable.fetchBinary(YtDlpChannel::stable));
        FAIL() << "the fetch succeeded";
    } catch (const DownloadTransferError& error) {
        // The prefix names the download that failed, and the transfer's own reason follows it.
        EXPECT_EQ(error.message(), "Could not download yt-dlp: Could not connect to the server.");
    }
}

TEST_F(YtDlpInstallerFetchTest, CancellingAbortsTheTransferAndInstallsNothing)
{
    installExecutable(oldScript);
    // The response stays open without an end, so the fetch cannot finish by itself. A first chunk
    // is sent before the stop is requested, which places the cancellation in the middle of the
    // transfer.
    server.setHandler([](const HttpRequest&) { return HttpResponse::stream("application/octet-stream"); });
    std::stop_source source;
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, &server, [&](int index) {
        server.sendChunk(index, "#!/bin/sh\n");
        source.request_stop();
    });

    EXPECT_THROW(finish(installer().fetchBinary(YtDlpChannel::stable, source.get_token())), CancellationError);
    EXPECT_EQ(installedContents(), oldScript);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The file is flushed and closed when it goes out of scope, before the test looks at the
    // folder. A failed assertion returns from this helper and not from the test that called it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST_F(YtDlpInstallerFetchTest, AKilledFetchsPartialExecutableIsRemovedAtTheNextStart)
{
    ASSERT_TRUE(QDir().mkpath(binFolder()));
    writeFile(QDir(binFolder()).filePath(".yt-dlp_linux-3f2a9c41d0e84b7c9a1e5d6f7b8c9d0e"), "half an exec");
    writeFile(QDir(binFolder()).filePath("notes.txt"), "the user's own file");

    // The first use creates the installer, and that alone clears the partial file; no fetch is
    // started. The partial file's name is a dot, the executable's name and 32 hex digits;
    // notes.txt has no such name and stays.
    installer();

    EXPECT_EQ(strayFiles(), QStringList{"notes.txt"});
}

TEST_F(YtDlpInstallerFetchTest, AKilledFetchsPartialExecutableIsRemovedAtTheNextInstall)
{
    // The installer is created before the partial file is written, so its clean-up at the start
    // has nothing to find and the removal has to come from the fetch.
    installer();
    ASSERT_TRUE(QDir().mkpath(binFolder()));
    writeFile(QDir(binFolder()).filePath(".yt-dlp_linux-0123456789abcdef0123456789abcdef"), "half an exec");
    serveGoodRelease();

    finish(installer().fetchBinary(YtDlpChannel::stable));

    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(", ").toStdString();
    EXPECT_TRUE(installer().isInstalled());
}

} // namespace
