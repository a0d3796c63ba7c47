#include "platform/desktop/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int hangMs = 60'000;
const char* const pathVariable = "SKIMWELL_TEST_INSTANCE_PATH";
const char* const goVariable = "SKIMWELL_TEST_INSTANCE_WAITS";
const char* const claimPrefix = "claim: ";

// A second process of this test program that claims the path it is given
// (the child below) and reports its claim on its output.
std::unique_ptr<QProcess> startChild(const QString& path, bool waitForTheWord = false)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(pathVariable, path);
    if (waitForTheWord)
        environment.insert(goVariable, "1");
    child->setProcessEnvironment(environment);
    child->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_SingleInstanceChild.*"});
    return child;
}

// The rest of the first line of the child's output that begins with
// `prefix`, once the child has written it.
QString lineAfter(QProcess& child, const QByteArray& prefix)
{
    for (;;) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().chopped(1);
            if (line.startsWith(prefix))
                return QString::fromUtf8(line.mid(prefix.size()));
        }
        if (!child.waitForReadyRead(hangMs))
            return QStringLiteral("nothing");
    }
}

// What the child's claim came to, once it has said so.
QString claimOf(QProcess& child)
{
    return lineAfter(child, claimPrefix);
}

QString claimText(SingleInstance::Claim claim)
{
    switch (claim) {
    case SingleInstance::Claim::running:
        return QStringLiteral("running");
    case SingleInstance::Claim::handedOver:
        return QStringLiteral("handedOver");
    case SingleInstance::Claim::failed:
        break;
    }
    return QStringLiteral("failed");
}

// The child: claims, says how it went, and stays the instance until its input
// is closed, without running an event loop (later starts are queued by the kernel).
TEST(DISABLED_SingleInstanceChild, ClaimsThePathItIsGiven)
{
    const QString path = qEnvironmentVariable(pathVariable);
    ASSERT_FALSE(path.isEmpty());
    if (qEnvironmentVariableIsSet(goVariable)) { // ready, then wait for the word to claim together
        std::printf("ready\n");
        std::fflush(stdout);
        char byte;
        ASSERT_EQ(::read(STDIN_FILENO, &byte, 1), 1);
    }
    SingleInstance instance(path);
    const SingleInstance::Claim claim = instance.claim();
    std::printf("%s%s\n", claimPrefix, qPrintable(claimText(claim)));
    std::fflush(stdout);
    if (claim == SingleInstance::Claim::running) {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    QString path() const { return folder.filePath("app.skimwell.Test-1000.instance"); }

    // A later start hands over to `instance`, exits by itself and `instance` is asked to raise.
    void expectHandOverTo(SingleInstance& instance)
    {
        QSignalSpy raised(&instance, &SingleInstance::raiseRequested);
        const auto second = startChild(path());
        EXPECT_EQ(claimOf(*second), "handedOver");
        ASSERT_TRUE(second->waitForFinished(hangMs));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() > 0; }, hangMs));
        EXPECT_EQ(raised.count(), 1);
    }

    QTemporaryDir folder;
};

TEST_F(SingleInstanceTest, ALaterStartHandsOverAndTheRunningInstanceIsAskedToRaise)
{
    SingleInstance first(path());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::running);
    expectHandOverTo(first);
    expectHandOverTo(first); // and every start after it
}

TEST_F(SingleInstanceTest, TheSocketOfACrashedInstanceIsTakenOver)
{
    const auto crashed = startChild(path());
    ASSERT_EQ(claimOf(*crashed), "running");
    crashed->kill();
    ASSERT_TRUE(crashed->waitForFinished(hangMs));
    ASSERT_TRUE(QFileInfo(path()).exists()) << "a killed instance leaves its socket";

    SingleInstance next(path());
    EXPECT_EQ(next.claim(), SingleInstance::Claim::running);
    expectHandOverTo(next);
}

TEST_F(SingleInstanceTest, OfStartsAtOnceExactlyOneBecomesTheInstance)
{
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 6; ++i)
        starts.push_back(startChild(path(), true));
    for (const auto& start : starts) { // all started, then all claim at once
        ASSERT_EQ(lineAfter(*start, "ready"), "");
    }
    for (const auto& start : starts)
        start->write("g");
    for (const auto& start : starts)
        start->waitForBytesWritten(hangMs);
    QStringList claims;
    for (const auto& start : starts)
        claims.append(claimOf(*start));
    EXPECT_EQ(claims.count("running"), 1) << claims.join(", ").toStdString();
    EXPECT_EQ(claims.count("handedOver"), 5) << claims.join(", ").toStdString();
    for (const auto& start : starts) {
        start->closeWriteChannel(); // the instance, or every start that thinks it is one, ends
        EXPECT_TRUE(start->waitForFinished(hangMs));
        EXPECT_EQ(start->exitCode(), 0);
    }
}

TEST_F(SingleInstanceTest, AnInstanceThatEndsLeavesTheNameFree)
{
    {
        SingleInstance first(path());
        ASSERT_EQ(first.claim(), SingleInstance::Claim::running);
    }
    SingleInstance next(path());
    EXPECT_EQ(next.claim(), SingleInstance::Claim::running);
}

/// A listener that takes no more requests, as an instance that hangs: its
/// queue holds one connection and is full.
class FullListener
{
public:
    explicit FullListener(const QString& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
        const auto* at = reinterpret_cast<const sockaddr*>(&address);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        m_queued = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        m_isFull = ::bind(m_listener, at, sizeof address) == 0 && ::listen(m_listener, 0) == 0
                   && ::connect(m_queued, at, sizeof address) == 0;
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        m_isFull = m_isFull && ::connect(probe, at, sizeof address) != 0 && errno == EAGAIN;
        ::close(probe);
    }
    ~FullListener()
    {
        ::close(m_queued);
        ::close(m_listener);
    }
    bool isFull() const { return m_isFull; }

private:
    int m_listener = -1;
    int m_queued = -1;
    bool m_isFull = false;
};

struct Unprovable {
    const char* name;
    SingleInstance::Failure failure;
    /// Lays out what stands in the way at `path`; the path to claim.
    std::function<QString(const QString& path, std::unique_ptr<FullListener>& listener)> arrange;
};

void PrintTo(const Unprovable& c, std::ostream* os)
{
    *os << c.name;
}

class UnprovableClaimTest : public SingleInstanceTest, public ::testing::WithParamInterface<Unprovable>
{
};

// Each answers at once: nothing waits on a time-out.
TEST_P(UnprovableClaimTest, FailsAndSaysWhy)
{
    std::unique_ptr<FullListener> listener;
    const QString claimed = GetParam().arrange(path(), listener);
    SingleInstance instance(claimed);
    EXPECT_EQ(instance.claim(), SingleInstance::Claim::failed);
    EXPECT_EQ(instance.failure(), GetParam().failure);
    if (listener)
        EXPECT_TRUE(QFileInfo(path()).exists()) << "a live instance's socket stays";
}

INSTANTIATE_TEST_SUITE_P(
    Guard, UnprovableClaimTest,
    ::testing::Values(Unprovable{"AHungInstanceWithAFullQueue", SingleInstance::Failure::notAnswering,
                                 [](const QString& path, std::unique_ptr<FullListener>& listener) {
                                     listener = std::make_unique<FullListener>(path);
                                     EXPECT_TRUE(listener->isFull());
                                     return path;
                                 }},
                      Unprovable{"NoRuntimeFolder", SingleInstance::Failure::noRuntimeFolder,
                                 [](const QString&, std::unique_ptr<FullListener>&) { return QString(); }},
                      Unprovable{"ALockThatCannotBeTaken", SingleInstance::Failure::cannotCheck,
                                 [](const QString& path, std::unique_ptr<FullListener>&) {
                                     EXPECT_TRUE(QDir().mkpath(path + ".lock"));
                                     return path;
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SingleInstancePathTest, IsNoneWhenTheRuntimeFolderCannotBeUsed)
{
    const QTemporaryDir folder;
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray temporary = qgetenv("TMPDIR");
    // Qt refuses a runtime folder that is a file, and falls back to one named
    // for the user in the temporary folder: a file there too.
    QFile(folder.filePath("not a folder")).open(QIODevice::WriteOnly);
    QFile(folder.filePath("runtime-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)))
        .open(QIODevice::WriteOnly);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.filePath("not a folder")));
    qputenv("TMPDIR", QFile::encodeName(folder.path()));
    const QString path = SingleInstance::serverPath("app.skimwell.Skimwell");
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", runtime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", temporary);
    EXPECT_TRUE(path.isEmpty()) << path.toStdString();
}

TEST(SingleInstancePathTest, IsNamedForTheUserAndTheApplicationInTheRuntimeFolder)
{
    const QString path = SingleInstance::serverPath("app.skimwell.Skimwell");
    EXPECT_TRUE(path.endsWith("/app.skimwell.Skimwell-" + QString::number(::getuid()) + ".instance")) << path.toStdString();
    EXPECT_TRUE(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + '/'));
}

} // namespace
