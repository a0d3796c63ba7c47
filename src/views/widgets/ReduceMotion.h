#pragma once

/// The desktop's request for less motion: GTK's "gtk-enable-animations"
/// switched off in the user's GTK settings (the setting GNOME's "Animations"
/// switch and most desktops write). Read once per process.
namespace ReduceMotion {

bool isOn();

} // namespace ReduceMotion
