/*
 * Builds a font for a role in two moves: a pixels() overload turns the role into a size, and
 * sized() puts that size and a weight on a copy of the application's font, or of the system's
 * fixed-width font. Nothing is cached, so each call reads the base font anew.
 */
#include "views/widgets/TypeScale.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace TypeScale {

namespace {

QFont sized(QFont font, double pixels, QFont::Weight weight)
{
    // setPixelSize() takes an int, so only whole sizes such as 12.0 can go this way unrounded.
    if (pixels == std::floor(pixels)) {
        font.setPixelSize(int(pixels));
    } else {
        // A pixel size between whole pixels: Qt takes it only as points.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double dotsPerInch = screen ? screen->logicalDotsPerInchY() : 96.0;
        // A point is 1/72 inch: 12.5 pixels at 96 dots per inch become 9.375 points.
        font.setPointSizeF(pixels * 72.0 / dotsPerInch);
    }
    font.setWeight(weight);
    return font;
}

int pixels(TitleSize size)
{
    switch (size) {
    case TitleSize::screen:
        return 17;
    case TitleSize::item:
        return 21;
    case TitleSize::welcome:
        return 28;
    }
    // Reached only by a value outside the enum; without a default label the compiler can still
    // warn about an enumerator that has no case.
    return 17;
}

double pixels(CaptionSize size)
{
    switch (size) {
    case CaptionSize::subtitle:
        return 12.5;
    case CaptionSize::callout:
        return 12;
    case CaptionSize::regular:
        return 11;
    case CaptionSize::small:
        return 10;
    case CaptionSize::badge:
        return 8;
    }
    return 11;
}

int pixels(MonospaceSize size)
{
    switch (size) {
    case MonospaceSize::regular:
        return 12;
    case MonospaceSize::time:
        return 11;
    case MonospaceSize::badge:
        return 9;
    }
    return 12;
}

} // namespace

QFont title(TitleSize size)
{
    return sized(QGuiApplication::font(), pixels(size), QFont::Bold);
}

QFont body(QFont::Weight weight)
{
    return sized(QGuiApplication::font(), 13, weight);
}

QFont caption(CaptionSize size, QFont::Weight weight)
{
    return sized(QGuiApplication::font(), pixels(size), weight);
}

QFont monospace(MonospaceSize size)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixels(size), QFont::Normal);
}

} // namespace TypeScale
