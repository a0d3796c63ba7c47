#pragma once

// Saves what a widget test checked as a PNG, so that a person can look at
// every state: <build>/test-screenshots/<name>.png. The widget is laid out
// and painted first; a widget that was never shown is grabbed as it would
// look. Test code only.
//
//   saveScreenshot(window, "LibraryWindow-onboarding");

#include <QString>

class QWidget;

/// The folder the screenshots go to (created on first use).
QString screenshotFolder();
/// Grabs `widget` into screenshotFolder()/`name`.png; answers the file's path,
/// empty when it could not be written.
QString saveScreenshot(QWidget& widget, const QString& name);
