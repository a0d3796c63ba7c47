// Which texts name an item: the form of the manifest's ids and the item folders.
#include "library/text/UuidText.h"

#include "support/TestCaseName.h"

#include <gtest/gtest.h>

namespace {

// The names contain spaces, which GoogleTest does not allow in test names, so testCaseName
// converts them when the suite is instantiated.
struct UuidCase {
    const char* name;
    const char* text;
    bool isUuid;
};

class UuidTextForm : public testing::TestWithParam<UuidCase>
{
};

TEST_P(UuidTextForm, AcceptsOnlyTheWholeForm)
{
    EXPECT_EQ(UuidText::isUuid(QString::fromUtf8(GetParam().text)), GetParam().isUuid);
}

// The accepted form is 8-4-4-4-12 hexadecimal digits in either case, with nothing around it. The
// trailing newline matters because "$" in a regular expression also matches just before a final
// newline. The moved dash keeps the length at 36, so a length check alone would miss it. Braces
// are refused although QUuid writes them by default.
INSTANTIATE_TEST_SUITE_P(
    Texts, UuidTextForm,
    testing::Values(UuidCase{"upper case", "0F8FAD5B-D9CB-469F-A165-70867728950E", true},
                    UuidCase{"lower case", "0f8fad5b-d9cb-469f-a165-70867728950e", true},
                    UuidCase{"trailing newline", "0F8FAD5B-D9CB-469F-A165-70867728950E\n", false},
                    UuidCase{"leading space", " 0F8FAD5B-D9CB-469F-A165-70867728950E", false},
                    UuidCase{"one digit short", "0F8FAD5B-D9CB-469F-A165-70867728950", false},
                    UuidCase{"dash moved", "0F8FAD5BD-9CB-469F-A165-70867728950E", false},
                    UuidCase{"not hexadecimal", "0F8FAD5B-D9CB-469F-A165-70867728950G", false},
                    UuidCase{"braces", "{0F8FAD5B-D9CB-469F-A165-70867728950E}", false},
                    UuidCase{"empty", "", false}),
    [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
