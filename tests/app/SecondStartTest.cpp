#include "BuildSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int hangMs = 60'000;

// The real application, started offscreen in a home of its own, the way a
// user starts it again from the desktop.
class SecondStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char* folder : {"run", "data", "config", "cache", "tmp"})
            ASSERT_TRUE(QDir().mkpath(home.filePath(folder)));
        QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        for (const auto& process : started) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(hangMs);
            }
        }
    }

    QProcess& start(const std::function<void(QProcessEnvironment&)>& adjust = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("TMPDIR", home.filePath("tmp"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_FORCE_STDERR_LOGGING", "1");
        if (adjust)
            adjust(environment);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(adjust ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        process->setReadChannel(QProcess::StandardError);
        process->start(QStringLiteral(SKIMWELL_EXECUTABLE), {});
        started.push_back(std::move(process));
        return *started.back();
    }

    QString socketPath() const
    {
        return home.filePath("run/") + BuildSettings::applicationId + '-' + QString::number(::getuid()) + ".instance";
    }
    QString mediaFolder() const { return home.filePath("data/Skimwell/Library/Media"); }

    // The instance answers on its socket and has opened its library, so
    // whatever it cleans at its start is behind it.
    bool isInstanceWithItsLibrary(QProcess& process)
    {
        return QTest::qWaitFor([&] {
            if (process.state() == QProcess::NotRunning)
                return true;
            QLocalSocket probe;
            probe.connectToServer(socketPath());
            return probe.waitForConnected(hangMs) && QFileInfo(mediaFolder()).isDir();
        }, hangMs) && process.state() == QProcess::Running;
    }

    // A temporary audio export of a running transcription, as the instance
    // writes it: a later start that cleaned up would remove it.
    QString exportBeingWritten() const
    {
        const QString path = home.filePath("tmp/skimwell-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                             + ".m4a";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        return path;
    }

    void expectToExitAtOnceWithoutCleaning(QProcess& later, const QString& exportPath)
    {
        ASSERT_TRUE(later.waitForFinished(hangMs)) << "a later start ends by itself";
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
        EXPECT_TRUE(QFileInfo::exists(exportPath)) << "the running instance's export stays";
    }

    /// Whether the start says `sentence` on its log before it ends.
    static bool says(QProcess& process, const QString& sentence)
    {
        QString said;
        for (;;) {
            while (process.canReadLine()) {
                said = QString::fromUtf8(process.readLine());
                if (said.contains(sentence))
                    return true;
            }
            if (!process.waitForReadyRead(hangMs))
                return false;
        }
    }
    bool hasOpenedALibrary() const { return QFileInfo::exists(home.filePath("data/Skimwell/Library")); }

    QTemporaryDir home;
    std::vector<std::unique_ptr<QProcess>> started;
};

TEST_F(SecondStartTest, HandsOverToTheRunningInstanceAndEndsBeforeItTouchesAnything)
{
    QProcess& first = start();
    ASSERT_TRUE(isInstanceWithItsLibrary(first));
    const QString exportPath = exportBeingWritten();
    const QDateTime manifestTime = QFileInfo(home.filePath("data/Skimwell/Library/library.json")).lastModified();

    expectToExitAtOnceWithoutCleaning(start(), exportPath);
    EXPECT_EQ(QFileInfo(home.filePath("data/Skimwell/Library/library.json")).lastModified(), manifestTime);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first instance runs on";

    first.terminate(); // nothing is being processed: the quit is let through at once
    ASSERT_TRUE(first.waitForFinished(hangMs));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(socketPath())) << "an instance that quits frees its name";
}

TEST_F(SecondStartTest, TheStartAfterACrashBecomesTheInstance)
{
    QProcess& crashed = start();
    ASSERT_TRUE(isInstanceWithItsLibrary(crashed));
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(hangMs));
    ASSERT_TRUE(QFileInfo::exists(socketPath())) << "a killed instance leaves its socket behind";
    // The next instance makes its own: only then is its start-up cleaning behind it.
    ASSERT_TRUE(QDir(mediaFolder()).removeRecursively());

    QProcess& next = start();
    ASSERT_TRUE(isInstanceWithItsLibrary(next));
    const QString exportPath = exportBeingWritten();
    expectToExitAtOnceWithoutCleaning(start(), exportPath);
    EXPECT_EQ(next.state(), QProcess::Running);
}

// A start that cannot prove it is alone opens nothing: it says why, in a box
// that waits for the user, and the library is never touched.
TEST_F(SecondStartTest, BesideAnInstanceThatTakesNoRequestsNothingIsOpened)
{
    // An instance that hangs: its socket listens, and its queue is full.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath());
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const auto* at = reinterpret_cast<const sockaddr*>(&address);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const int queued = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_EQ(::bind(listener, at, sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::connect(queued, at, sizeof address), 0);

    QProcess& later = start([](QProcessEnvironment&) {});
    EXPECT_TRUE(says(later, "Skimwell is already running but isn't answering, so this copy didn't open your library."));
    EXPECT_EQ(later.state(), QProcess::Running) << "the sentence stays until the user closes it";
    EXPECT_FALSE(hasOpenedALibrary());
    ::close(queued);
    ::close(listener);
}

TEST_F(SecondStartTest, WithoutAPrivateRuntimeFolderNothingIsOpened)
{
    // Qt refuses a runtime folder that is a file, and falls back to one named
    // for the user in the temporary folder: a file there too.
    QFile(home.filePath("run-file")).open(QIODevice::WriteOnly);
    QFile(home.filePath("tmp/runtime-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)))
        .open(QIODevice::WriteOnly);
    QProcess& start = this->start(
        [this](QProcessEnvironment& environment) { environment.insert("XDG_RUNTIME_DIR", home.filePath("run-file")); });
    EXPECT_TRUE(says(start, "your private runtime folder can't be used), so it didn't open your library."));
    EXPECT_FALSE(hasOpenedALibrary());
}

} // namespace
