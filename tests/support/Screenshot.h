#pragma once

// Saves what a widget test checked as a PNG, so that a person can look at
// every state: <build>/test-screenshots/<name>.png. A shown widget is saved
// as the screen shows it (its window's backing store, after pending events);
// a widget that was never shown is grabbed as it would look. Test code only.
//
//   saveScreenshot(window, "LibraryWindow-onboarding");
//   const QImage shown = screenImage(*view);   // what the user sees now, not a fresh paint

#include <QImage>
#include <QString>

class QWidget;

/// The folder the screenshots go to (created on first use).
QString screenshotFolder();
/// Saves `widget` into screenshotFolder()/`name`.png; answers the file's path,
/// empty when it could not be written.
QString saveScreenshot(QWidget& widget, const QString& name);
/// What the screen shows of `widget` now: its window's pixels read back from
/// the screen, no event handled and nothing painted afresh (unlike
/// QWidget::grab()), so a part that was never repainted shows as it stands.
/// Null while the window is not exposed.
QImage screenImage(QWidget& widget);
