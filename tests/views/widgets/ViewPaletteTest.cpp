#include "views/ContrastCheck.h"
#include "views/DarkPalette.h"

#include "views/widgets/ViewPalette.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

struct StatusColourCase {
    const char* name;
    std::function<QColor()> fixed;
    std::function<QColor(const QWidget*)> onWidget;
};

class ViewPaletteStatusTest : public ::testing::TestWithParam<StatusColourCase>
{
};

// A status colour as text keeps its hue and reads (4.5:1 at least) on the
// light and the dark palette, also on a label already drawn in another
// colour (a note that was secondary before it turned into an error).
TEST_P(ViewPaletteStatusTest, AStatusColourReadsAsTextOnLightAndDark)
{
    for (const bool darkPalette : {false, true}) {
        std::optional<DarkPalette> dark;
        if (darkPalette)
            dark.emplace();
        const char* name = darkPalette ? "dark" : "light";
        QWidget window;
        auto* label = new QLabel("Unable to write to file", &window);
        ViewPalette::setTextColour(label, ViewPalette::secondary(label));
        const QColor background = label->palette().color(label->backgroundRole());
        const QColor text = GetParam().onWidget(label);
        EXPECT_GE(ContrastCheck::ratio(text, background), 4.5) << name;
        EXPECT_NEAR(text.hsvHueF() * 360, GetParam().fixed().hsvHueF() * 360, 8) << name << ": the same hue";
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, ViewPaletteStatusTest,
                         ::testing::Values(StatusColourCase{"red", ViewPalette::red,
                                                            [](const QWidget* w) { return ViewPalette::redOn(w); }},
                                           StatusColourCase{"orange", ViewPalette::orange,
                                                            [](const QWidget* w) { return ViewPalette::orangeOn(w); }}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
