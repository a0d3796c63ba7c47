/*
 * Runs a test-data script in a child process and returns its exit code and both output streams; a
 * failed start or a run beyond two minutes returns the default result, -1 with no text.
 */
#include "PythonScript.h"

#include "ModelFolderWriter.h"

#include <QProcess>
#include <QStringList>

namespace llm::test {

ScriptResult runReferenceScript(const std::string& script, const std::vector<std::string>& arguments)
{
    QStringList list{QString::fromStdString(testDataPath(script).string())};
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    QProcess process;
    process.start("/usr/bin/python3", list);
    ScriptResult result;
    if (!process.waitForFinished(120000))
        return result;
    // After a crash exitCode() is not meaningful, so -1 stands for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput().toStdString();
    result.errors = process.readAllStandardError().toStdString();
    return result;
}

} // namespace llm::test
