#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

/// The symbols the windows show, named as the design names them ("plus",
/// "play.fill", "star.fill", ...). Each is drawn as a glyph of the system
/// font in the colour asked for, so it looks the same under every icon theme
/// and on the offscreen platform.
namespace Symbol {

/// The glyph that stands for `name`; "?" for a name the table lacks.
QString glyph(const QString& name);
/// The symbol drawn `pixelSize` high in `colour`, for the device pixel ratio of the screen.
QPixmap pixmap(const QString& name, int pixelSize, const QColor& colour);
QIcon icon(const QString& name, int pixelSize, const QColor& colour);

} // namespace Symbol
