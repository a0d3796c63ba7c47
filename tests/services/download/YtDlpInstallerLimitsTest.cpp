// Fetching the yt-dlp release from a loopback host that sends an endless
// executable or checksum list, or drips them: each fetch ends with its words,
// holds no more than its limits and leaves the installed executable as it was.
#include "services/download/YtDlpTestSupport.h"

#include "services/download/DownloadServiceError.h"
#include "support/TestCaseName.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace {

using namespace std::chrono_literals;
using namespace YtDlpTesting;

// Counted in binary units, as the expected messages count them: a body of 2 * megabyte bytes is
// reported as "2 MB".
constexpr qint64 megabyte = 1024 * 1024;

// The two scripts must differ, or comparing the installed contents with oldScript could not tell a
// kept executable from a replaced one.
const QByteArray servedScript = fakeScript(versionAndUpdateBody());
const QByteArray oldScript = fakeScript("echo 2024.12.01\n");

// One line as sha256sum writes it: the hex digest, two spaces, the file name. The digest is
// computed from servedScript, so the list stays right when that script changes.
HttpResponse goodSums()
{
    return HttpResponse::text(QCryptographicHash::hash(servedScript, QCryptographicHash::Sha256).toHex()
                              + "  yt-dlp_linux\n");
}

// Small limits, so that every endless answer reaches them at once.
YtDlpRelease::Limits smallLimits()
{
    YtDlpRelease::Limits limits;
    // The first ceiling is for an answer that states no size, the second for one that does. Both
    // are 1 MB here, so the two cases differ in their message and not in their number.
    limits.executable.unstatedCeiling = megabyte;
    limits.executable.largestFile = megabyte;
    // A minimum speed: at least 1024 bytes in each 200 ms. One byte every 20 ms brings only about
    // 10 bytes in that time and falls short.
    limits.executable.floorBytes = 1024;
    limits.executable.floorWindow = 200ms;
    // At most 4 KB, and 300 ms for the whole list. This is a deadline and not a minimum speed, so
    // a list that keeps trickling in still ends.
    limits.checksums = {4 * 1024, 300ms};
    return limits;
}

// One misbehaving release. The name becomes the test's name through testCaseName, and the message
// is compared whole, so a changed word or unit in the installer's text fails the case.
struct LimitCase {
    const char* name;
    HttpResponse executable;
    HttpResponse sums;
    const char* message;
};

class YtDlpInstallerLimits : public YtDlpTest, public ::testing::WithParamInterface<LimitCase>
{
protected:
    // Everything in the bin folder but the installed executable: what a fetch left.
    qint64 bytesLeftBeside() const
    {
        qint64 bytes = 0;
        // Hidden files are asked for too, because a partial download under a dotted name would
        // otherwise go unseen.
        for (const QFileInfo& entry : QDir(binFolder()).entryInfoList(QDir::Files | QDir::Hidden))
            if (entry.fileName() != "yt-dlp_linux")
                bytes += entry.size();
        return bytes;
    }
};

TEST_P(YtDlpInstallerLimits, EndsTheFetchInWordsAndKeepsTheInstalledExecutable)
{
    installExecutable(oldScript);
    const LimitCase& limit = GetParam();
    // The handler keeps a reference to the parameter, which GoogleTest holds for longer than the
    // test runs. Paths are matched by their ending, so the release's leading path does not matter
    // here.
    server.setHandler([&limit](const HttpRequest& request) {
        if (request.pathOnly().endsWith("/yt-dlp_linux"))
            return limit.executable;
        if (request.pathOnly().endsWith("/SHA2-256SUMS"))
            return limit.sums;
        return HttpResponse::withStatus(404);
    });
    // A second installer beside the fixture's own, on the same bin folder, so that
    // installedContents() shows what this one did.
    YtDlpInstaller bounded(settings, {server.url(), binFolder(), smallLimits()});

    try {
        finish(bounded.fetchBinary(YtDlpChannel::stable));
        // FAIL() returns from the test at once, so the checks of the folder below run only after
        // the expected kind of error.
        FAIL() << "the fetch succeeded";
    } catch (const DownloadServiceError& error) {
        EXPECT_EQ(error.kind(), DownloadServiceError::Case::binaryDownloadFailed);
        EXPECT_EQ(error.message().toStdString(), limit.message);
    }
    EXPECT_EQ(installedContents(), oldScript);
    EXPECT_EQ(bytesLeftBeside(), 0);
}

// The pieces are sized so that just one limit is met. The endless executable sends 64 KB each
// millisecond and passes 1 MB with its 17th piece, long before the 200 ms window ends. The endless
// list passes 4 KB with its fifth piece, well within 300 ms. The dripping list has only about 15
// bytes by then, so time ends it and not size.
INSTANTIATE_TEST_SUITE_P(
    Releases, YtDlpInstallerLimits,
    ::testing::Values(
        LimitCase{"endless executable", HttpResponse::drip(QByteArray(64 * 1024, 'x'), 1ms, "application/octet-stream"),
                  goodSums(),
                  "Could not download yt-dlp: The server sent more than 1 MB without stating the file's size."},
        LimitCase{"executable said to be too large",
                  HttpResponse::withStatus(200, QByteArray(2 * megabyte, 'x')), goodSums(),
                  "Could not download yt-dlp: The server's file has 2 MB, more than the 1 MB this download may have."},
        LimitCase{"dripping executable", HttpResponse::drip("x", 20ms, "application/octet-stream"), goodSums(),
                  "Could not download yt-dlp: The download was too slow: less than 1 KB arrived in 0.2 seconds."},
        LimitCase{"endless checksum list", HttpResponse::text(servedScript, "application/octet-stream"),
                  HttpResponse::drip(QByteArray(1024, 's'), 1ms, "text/plain"),
                  "Could not download yt-dlp: the published checksums could not be read: the server sent more than "
                  "4 KB."},
        LimitCase{"dripping checksum list", HttpResponse::text(servedScript, "application/octet-stream"),
                  HttpResponse::drip("s", 20ms, "text/plain"),
                  "Could not download yt-dlp: the published checksums could not be read: the server did not finish "
                  "within 0.3 seconds."}),
    [](const auto& info) { return testCaseName(info.param.name); });

// A chunked answer states no size, so this also shows that a missing size alone is no reason to
// refuse a file below the ceiling.
TEST_F(YtDlpTest, TheReleaseWithinItsLimitsIsInstalled)
{
    server.setHandler([](const HttpRequest& request) {
        if (request.pathOnly().endsWith("/yt-dlp_linux"))
            return HttpResponse::chunked({servedScript.left(10), servedScript.mid(10)}, "application/octet-stream");
        return request.pathOnly().endsWith("/SHA2-256SUMS") ? goodSums() : HttpResponse::withStatus(404);
    });
    YtDlpInstaller bounded(settings, {server.url(), binFolder(), smallLimits()});
    finish(bounded.fetchBinary(YtDlpChannel::stable));
    EXPECT_EQ(installedContents(), servedScript);
    // The version is known without a call to refreshVersion(), so the fetch itself has to leave it
    // set.
    EXPECT_EQ(bounded.version(), "2025.01.15");
}

} // namespace
