#pragma once

#include <QProcessEnvironment>
#include <QString>

/// Runs one test of the running test program in a child process, with the
/// given environment added, and tells how it ended. The child's test is
/// usually a DISABLED_ one that does its work only when the environment says
/// so: `SKIMWELL_CHILD_DATA_HOME` and `SKIMWELL_CHILD_CONFIG_HOME` name the
/// data and configuration folders it works in (see `adoptParentFolders`).
struct ChildTestRun {
    enum class End { passed, failed, killed };
    End end = End::failed;
    QString output;

    static ChildTestRun run(const QString& testName, const QProcessEnvironment& extra);
    /// In the child: works in the data and configuration folders it was
    /// given; call it before anything reads them.
    static void adoptParentFolders();
    /// Whether this process is such a child.
    static bool isChild();
};
