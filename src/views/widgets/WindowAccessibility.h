#pragma once

#include <QAccessible>

class QWidget;

/// What assistive technology (a screen reader over AT-SPI) finds in the
/// windows beyond Qt's own accessible interfaces:
/// - an open popover, as a dialog inside the window it hangs from: Qt lists
///   popup windows nowhere in the tree, so a reader walking it would never
///   reach the add-media form;
/// - a TabRow of TabButtons, as a page tab list whose buttons are its tabs
///   (selected while checked), not check boxes.
/// Qt asks for an interface once per object, so this is installed before the
/// windows are made (the main window, a popover and the tab widgets do).
namespace WindowAccessibility {

/// Installs the interfaces; once per process, later calls do nothing.
void install();

/// Installs `factory` for the interfaces of other parts of the windows, once
/// per process whoever calls; later calls with it do nothing.
void installFactory(QAccessible::InterfaceFactory factory);

} // namespace WindowAccessibility
