#pragma once

#include <string>
#include <vector>

namespace llm::test {

struct ScriptResult
{
    int exitCode = -1;
    std::string output;
    std::string errors;
};

/// Runs one of the reference scripts of the tests' data folder with Debian's
/// Python (/usr/bin/python3, which has numpy, regex and jinja2).
ScriptResult runReferenceScript(const std::string& script, const std::vector<std::string>& arguments);

} // namespace llm::test
