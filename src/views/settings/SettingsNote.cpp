/*
 * A plain-text caption that wraps, indented by the width a settings row reserves for its label.
 */
#include "views/settings/SettingsNote.h"

#include "views/settings/SettingsRow.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

SettingsNote::SettingsNote(const QString& text, QWidget* parent)
    : QLabel(text, parent)
    , m_secondary(ViewPalette::secondary(this))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(TypeScale::caption());
    setContentsMargins(SettingsRow::controlIndent, 0, 0, 0);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setColour({});
}

void SettingsNote::setColour(const QColor& colour)
{
    // The secondary colour is read once, at construction; a default QColor is invalid and so
    // brings it back.
    m_colour = colour.isValid() ? colour : m_secondary;
    ViewPalette::setTextColour(this, m_colour);
}
