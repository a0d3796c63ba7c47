#pragma once

/// What a screen reader finds of the links drawn in a SummaryTextView (the
/// time-stamp chips and web links): Qt's text-edit interface gives the text
/// but no links, so a reader met the chips as an unnamed filler. The text
/// view's viewport, already a child of the text in the tree, lists one link
/// per anchor of the document, in reading order: named by its text as
/// shown (a chip by its time), placed where the text is laid out, and
/// pressed as a click follows it (a chip seeks).
/// Qt asks for an interface once per object, so this is installed before the
/// text view is made (the main window does).
namespace SummaryLinksAccessibility {

/// Installs the interfaces; once per process, later calls do nothing.
void install();

} // namespace SummaryLinksAccessibility
