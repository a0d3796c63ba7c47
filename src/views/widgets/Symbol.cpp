/*
 * Turns symbol names into text glyphs and paints them into pixmaps and icons. An icon request goes
 * through pixmap, which looks the name up with glyph, measures the text in the default font and
 * draws it centred. Sizes are logical pixels throughout, scaled by the device pixel ratio only
 * when the pixmap is allocated.
 */
#include "views/widgets/Symbol.h"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

namespace Symbol {

QString glyph(const QString& name)
{
    // Built on the first call and kept. Several names may share a glyph, as "play.fill" and
    // "play.circle.fill" do, and some entries hold two characters, so callers cannot assume a
    // single square one.
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("plus"), QStringLiteral("+")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("\u22EF")},
        {QStringLiteral("play.fill"), QStringLiteral("\u25B6")},
        {QStringLiteral("pause.fill"), QStringLiteral("\u275A\u275A")},
        {QStringLiteral("play.rectangle"), QStringLiteral("\u25B7")},
        {QStringLiteral("waveform"), QStringLiteral("\u223F")},
        {QStringLiteral("film.stack"), QStringLiteral("\u25A4")},
        {QStringLiteral("star"), QStringLiteral("\u2606")},
        {QStringLiteral("star.fill"), QStringLiteral("\u2605")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("\u2713")},
        {QStringLiteral("hourglass"), QStringLiteral("\u25F7")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("\u2B07")},
        {QStringLiteral("trash"), QStringLiteral("\u2716")},
        {QStringLiteral("externaldrive.badge.questionmark"), QStringLiteral("\u26C1?")},
        {QStringLiteral("circle.dotted"), QStringLiteral("\u25CC")},
        {QStringLiteral("gearshape"), QStringLiteral("\u2699")},
        {QStringLiteral("checkmark"), QStringLiteral("\u2713")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("\u2714")},
        {QStringLiteral("play.circle.fill"), QStringLiteral("\u25B6")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("\u2715")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("\u2750")},
        {QStringLiteral("apple.intelligence"), QStringLiteral("\u2726")},
        {QStringLiteral("sparkles"), QStringLiteral("\u2727")},
        {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("\u25C9")},
        {QStringLiteral("envelope"), QStringLiteral("\u2709")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("\u26A0")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u26A0")},
        {QStringLiteral("externaldrive"), QStringLiteral("\u26C1")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("\u2315")},
        {QStringLiteral("sidebar.right"), QStringLiteral("\u25E8")},
        {QStringLiteral("text.badge.checkmark"), QStringLiteral("\u2261\u2713")},
        {QStringLiteral("text.badge.star"), QStringLiteral("\u2261\u2605")},
        {QStringLiteral("text.page.slash"), QStringLiteral("\u2260")},
        {QStringLiteral("text.quote"), QStringLiteral("\u201C")},
        {QStringLiteral("textformat.size"), QStringLiteral("Aa")},
        {QStringLiteral("textformat.size.larger"), QStringLiteral("A+")},
        {QStringLiteral("textformat.size.smaller"), QStringLiteral("A\u2212")},
    };
    return glyphs.value(name, QStringLiteral("?"));
}

QPixmap pixmap(const QString& name, int pixelSize, const QColor& colour)
{
    // The application's ratio is the highest among its screens; without an application object, 1
    // is used.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QString text = glyph(name);
    QFont font;
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    // The requested size is a minimum, not an exact width: at 16 pixels, a two-character glyph
    // that advances 22 gets a pixmap 22 wide instead of being cut. The height grows in the same
    // way to hold the font's full line.
    const int width = qMax(pixelSize, metrics.horizontalAdvance(text));
    const int height = qMax(pixelSize, metrics.height());
    // Allocated in device pixels: 16 by 19 at a ratio of 2 becomes 32 by 38.
    QPixmap result(QSize(width, height) * ratio);
    // Set before the painter is opened, so that the font size and rectangle below are read as
    // logical pixels.
    result.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until it is filled.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, text);
    return result;
}

QIcon icon(const QString& name, int pixelSize, const QColor& colour)
{
    // The colour is baked into the pixels, so a palette change needs a new icon.
    return QIcon(pixmap(name, pixelSize, colour));
}

} // namespace Symbol
