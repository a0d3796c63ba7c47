/*
 * Starts the running test binary again with a filter for one test and sorts the child's end into
 * passed, failed or killed, keeping its merged output.
 */
#include "support/ChildTestRun.h"

#include <QCoreApplication>
#include <QProcess>

ChildTestRun ChildTestRun::run(const QString& testName, const QProcessEnvironment& extra)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=" + testName, "--gtest_also_run_disabled_tests"});
    ChildTestRun result;
    // Up to 60 s to start, then 240 s to finish; past either, the child is killed and reaped, and
    // the end stays at its default, failed, not killed.
    if (!child.waitForStarted(60'000) || !child.waitForFinished(240'000)) {
        child.kill();
        child.waitForFinished();
        result.output = "the child did not end: " + QString::fromLocal8Bit(child.readAll());
        return result;
    }
    result.output = QString::fromLocal8Bit(child.readAll());
    // Checked first because the exit code means something only after a normal exit.
    if (child.exitStatus() == QProcess::CrashExit)
        result.end = End::killed;
    else
        result.end = child.exitCode() == 0 ? End::passed : End::failed;
    return result;
}

void ChildTestRun::adoptParentFolders()
{
    qputenv("XDG_DATA_HOME", qgetenv("SKIMWELL_CHILD_DATA_HOME"));
    qputenv("XDG_CONFIG_HOME", qgetenv("SKIMWELL_CHILD_CONFIG_HOME"));
}

bool ChildTestRun::isChild()
{
    return qEnvironmentVariableIsSet("SKIMWELL_CHILD_DATA_HOME");
}
