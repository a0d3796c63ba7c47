#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

/// One row of a settings pane: a label column 110 px wide with the text at its
/// right edge, 8 px, then the controls, so that every pane's controls start on
/// one vertical line (controlIndent from the row's left edge).
class SettingsRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int labelWidth = 110;
    static constexpr int spacing = 8;
    static constexpr int controlIndent = labelWidth + spacing;

    /// A row labelled `label` (shown as it stands) holding `content`; an
    /// empty label leaves the column blank.
    SettingsRow(const QString& label, QWidget* content, QWidget* parent = nullptr);
    /// A row whose controls sit side by side, left-aligned.
    SettingsRow(const QString& label, const QList<QWidget*>& controls, QWidget* parent = nullptr);

    QLabel& label() const { return *m_label; }
    /// Lets `control` take the width left over (a wrapping text after a button).
    void stretchControl(QWidget* control);

private:
    QHBoxLayout* m_controls;
    QLabel* m_label;
};
