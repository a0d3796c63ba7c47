#pragma once

// Shared pieces of the yt-dlp installer's and downloader's tests: running a
// task to its end, a private folder layout, fake yt-dlp executables written
// as small shell scripts, and an installer pointed at a loopback release host
// with a downloader over it.

#include "library/settings/AppSettings.h"
#include "platform/desktop/SettingsStore.h"
#include "services/download/YtDlpDownloader.h"
#include "services/download/YtDlpInstaller.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

// Readable values in failure messages.
inline void PrintTo(const YtDlpUpdateOutcome& outcome, std::ostream* out)
{
    *out << "{\"" << outcome.message.toStdString() << "\", " << (outcome.isError ? "error" : "no error") << "}";
}

inline void PrintTo(YtDlpChannel channel, std::ostream* out)
{
    *out << rawValue(channel).toStdString();
}

inline void PrintTo(const WorkProgress& progress, std::ostream* out)
{
    *out << "{fraction " << (progress.fraction ? std::to_string(*progress.fraction) : std::string("none")) << ", status "
         << progress.status.value_or("none").toStdString() << "}";
}

// What the downloader reports.
namespace Reported {
inline WorkProgress progress(double fraction)
{
    return WorkProgress::at(fraction);
}
inline WorkProgress fetchingBinary()
{
    return WorkProgress::busy(QStringLiteral("Getting yt-dlp…"));
}
inline WorkProgress updating()
{
    return WorkProgress::busy(QStringLiteral("Updating yt-dlp…"));
}
/// A fraction of the download and nothing else.
inline bool isFraction(const WorkProgress& progress)
{
    return progress.fraction && !progress.status;
}
} // namespace Reported

namespace YtDlpTesting {

// Runs `task` to its end (see WaitForTask.h), then lets the events it
// posted run, and returns its value or rethrows its error.
template<typename T>
T finish(QCoro::Task<T> task)
{
    struct FlushPosted {
        ~FlushPosted() { QCoreApplication::sendPostedEvents(); }
    } flush;
    return waitForTask(task);
}

// The start of every fake yt-dlp: it records each call's arguments, one line
// per call, in "calls.log" beside itself.
inline QByteArray fakeScript(const QByteArray& body)
{
    return "#!/bin/sh\n"
           "here=$(dirname \"$0\")\n"
           "printf '%s\\n' \"$*\" >> \"$here/calls.log\"\n"
           + body;
}

// Answers "--version" with the contents of "version.txt" beside itself
// (2025.01.15 until an update wrote another), and "--update-to C" the way
// yt-dlp reports a successful update to C@2025.02.01.
inline QByteArray versionAndUpdateBody()
{
    return "case \"$1\" in\n"
           "--version)\n"
           "  if [ -f \"$here/version.txt\" ]; then cat \"$here/version.txt\"; else echo 2025.01.15; fi\n"
           "  exit 0 ;;\n"
           "--update-to)\n"
           "  echo \"Current version: stable@2025.01.15 from yt-dlp/yt-dlp\"\n"
           "  echo \"Latest version: $2@2025.02.01 from yt-dlp/yt-dlp-$2-builds\"\n"
           "  echo 2025.02.01 > \"$here/version.txt\"\n"
           "  echo \"Updated yt-dlp to $2@2025.02.01 from yt-dlp/yt-dlp-$2-builds\"\n"
           "  exit 0 ;;\n"
           "esac\n";
}

// A private folder with "bin", "Media" and "tmp", the settings cleared, an
// installer whose release host is a loopback server and a downloader whose
// caption folders go into "tmp".
class YtDlpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SettingsStore::shared().clear();
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(temporaryFolder()));
    }

    void TearDown() override { SettingsStore::shared().clear(); }

    QString binFolder() const { return root.filePath("bin"); }
    QString mediaFolder() const { return root.filePath("Media"); }
    QString temporaryFolder() const { return root.filePath("tmp"); }
    QString binaryPath() const { return QDir(binFolder()).filePath("yt-dlp_linux"); }

    YtDlpInstaller::Configuration configuration() const { return {server.url(), binFolder()}; }

    YtDlpInstaller& installer()
    {
        if (!m_installer)
            m_installer = std::make_unique<YtDlpInstaller>(settings, configuration());
        return *m_installer;
    }

    YtDlpDownloader& downloader()
    {
        if (!m_downloader)
            m_downloader = std::make_unique<YtDlpDownloader>(installer(), temporaryFolder());
        return *m_downloader;
    }

    // Installs `script` as the executable, mode 0755.
    void installExecutable(const QByteArray& script)
    {
        ASSERT_TRUE(QDir().mkpath(binFolder()));
        QFile file(binaryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        file.close();
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                        | QFileDevice::ExeOther));
    }

    QByteArray installedContents() const
    {
        QFile file(binaryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The argument lines of every call of the fake executable so far.
    QStringList calls() const
    {
        QFile log(QDir(binFolder()).filePath("calls.log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir root;
    LoopbackHttpServer server;
    AppSettings settings{SettingsStore::shared()};

private:
    std::unique_ptr<YtDlpInstaller> m_installer;
    std::unique_ptr<YtDlpDownloader> m_downloader;
};

} // namespace YtDlpTesting
