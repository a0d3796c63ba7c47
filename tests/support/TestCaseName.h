#pragma once

// The name of a parameterised test case from its description: every character
// that GoogleTest does not accept in a name becomes "_". Test code only.
//
//   INSTANTIATE_TEST_SUITE_P(Versions, VersionOrder, ::testing::Values(...),
//                            [](const auto& info) { return testCaseName(info.param.name); });

#include <cctype>
#include <string>

inline std::string testCaseName(const char* description)
{
    std::string name = description;
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
