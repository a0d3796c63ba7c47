#pragma once

/// What a screen reader finds of the item list's play button: Qt's list
/// interface lists only the rows' cells, and its cells take no children, so
/// the one live button over a row (a child of the list's viewport) was in no
/// reader's tree. While it shows, it is the panel's child right after the
/// list, as Tab reaches it after the list; a button named by what it plays or
/// pauses ("Play “title”"), pressed as a click presses it.
/// Qt asks for an interface once per object, so this is installed before the
/// list is made (the main window does).
namespace ItemListAccessibility {

/// Installs the interfaces; once per process, later calls do nothing.
void install();

} // namespace ItemListAccessibility
