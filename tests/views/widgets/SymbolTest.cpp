/*
 * Looks up each listed symbol name, checks its characters against the default font and renders it
 * to a pixmap. An unknown name yields "?", which is why the loop treats that answer as a missing
 * glyph and the last line checks it directly. The list is written by hand, so a new name is
 * covered only once it is added here.
 */
#include "views/widgets/Symbol.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

// Every symbol the windows name has a glyph, and the system font can draw it.
TEST(SymbolTest, EveryNamedSymbolHasADrawableGlyph)
{
    const char* names[] = {"plus", "play.fill", "pause.fill", "play.rectangle", "waveform", "film.stack", "star",
                           "star.fill", "checkmark.circle", "hourglass", "arrow.down.circle", "trash",
                           "externaldrive.badge.questionmark", "circle.dotted", "gearshape", "checkmark",
                           "checkmark.circle.fill", "play.circle.fill", "xmark.circle.fill", "doc.on.doc",
                           "apple.intelligence", "antenna.radiowaves.left.and.right", "envelope",
                           "exclamationmark.triangle", "exclamationmark.triangle.fill", "externaldrive",
                           "magnifyingglass", "sidebar.right", "text.badge.checkmark", "text.badge.star",
                           "text.page.slash", "text.quote", "textformat.size", "textformat.size.larger",
                           "textformat.size.smaller", "ellipsis.circle"};
    const QFontMetrics metrics{QFont()};
    for (const char* name : names) {
        const QString glyph = Symbol::glyph(name);
        EXPECT_NE(glyph, "?") << name;
        // toUcs4 joins surrogate pairs, so a character above U+FFFF is looked up whole and not as
        // two halves.
        for (const char32_t code : glyph.toUcs4())
            EXPECT_TRUE(metrics.inFontUcs4(code)) << name << " U+" << std::hex << static_cast<unsigned>(code);
        EXPECT_FALSE(Symbol::pixmap(name, 14, Qt::black).isNull()) << name;
    }
    EXPECT_EQ(Symbol::glyph("no.such.symbol"), "?");
}

} // namespace
