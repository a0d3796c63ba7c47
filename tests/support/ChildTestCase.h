#pragma once

// Cases of a table, each run by the same child test (see ChildTestRun): the
// parent names the case in an environment variable, the child looks it up.

#include "support/ChildTestRun.h"

#include <QProcessEnvironment>

#include <cstddef>
#include <cstdlib>
#include <cstring>

/// Runs `childTest` in a child process for the case `name`; true when it passed.
inline ChildTestRun runChildCase(const char* childTest, const char* variable, const char* name)
{
    QProcessEnvironment environment;
    environment.insert(variable, name);
    return ChildTestRun::run(childTest, environment);
}

/// In the child: the case of `cases` (each with a `name`) that `variable`
/// names; none outside a child.
template<typename Case, size_t N>
const Case* childCase(const Case (&cases)[N], const char* variable)
{
    const char* name = std::getenv(variable);
    for (const Case& c : cases)
        if (name && std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}
