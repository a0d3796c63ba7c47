#pragma once

#include <QColor>
#include <QLabel>

/// An explanatory caption of a settings pane that starts under the control
/// column of the rows above it and wraps onto as many lines as it needs,
/// in the secondary text colour unless another is given.
class SettingsNote : public QLabel
{
    Q_OBJECT
public:
    explicit SettingsNote(const QString& text = {}, QWidget* parent = nullptr);

    /// Draws the note in `colour`; an invalid colour means the secondary colour.
    void setColour(const QColor& colour);
    /// The colour the text is drawn in.
    QColor colour() const { return m_colour; }

private:
    QColor m_secondary;
    QColor m_colour;
};
