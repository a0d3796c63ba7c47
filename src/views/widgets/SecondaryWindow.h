#pragma once

class QWidget;

/// Where an application's secondary window (the settings window) opens: over
/// the window it belongs to, as GNOME and KDE place one. The window is made a
/// transient of its owner, so a window manager keeps it above the owner and
/// centres it there; it is also centred over the owner by position, inside
/// the owner's screen, for window managers that do not place transients.
/// Dialogs made with a parent get both from Qt already.
///
///   SecondaryWindow::setOwner(settingsWindow, mainWindow);
///   SecondaryWindow::centreOverOwner(settingsWindow);   // before each show
namespace SecondaryWindow {

void setOwner(QWidget& window, QWidget& owner);
/// Moves `window` (not shown) to the middle of its owner; nothing without one.
void centreOverOwner(QWidget& window);

} // namespace SecondaryWindow
