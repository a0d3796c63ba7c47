/*
 * Lays out a fixed label column and a nested row of controls, which takes the remaining width. Who
 * gets the spare space depends on the number of controls: a single one fills it, several leave it
 * to a trailing spacer.
 */
#include "views/settings/SettingsRow.h"

#include <QHBoxLayout>
#include <QLabel>

SettingsRow::SettingsRow(const QString& label, QWidget* content, QWidget* parent)
    : SettingsRow(label, QList<QWidget*>{content}, parent)
{
    // A single control takes the rest of the width.
    m_controls->setStretch(0, 1);
}

SettingsRow::SettingsRow(const QString& label, const QList<QWidget*>& controls, QWidget* parent)
    : QWidget(parent)
    , m_controls(new QHBoxLayout)
    , m_label(new QLabel(label))
{
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFixedWidth(labelWidth);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(m_label);
    layout->addLayout(m_controls, 1);

    m_controls->setContentsMargins(0, 0, 0, 0);
    m_controls->setSpacing(spacing);
    for (QWidget* control : controls)
        m_controls->addWidget(control);
    if (controls.size() > 1)
        m_controls->addStretch(1);
}

void SettingsRow::stretchControl(QWidget* control)
{
    // The spacer would share the spare width with the control, so it goes first. Counting down
    // keeps the remaining indexes valid after a removal, and takeAt() hands over the item, which
    // must be deleted here.
    for (int index = m_controls->count() - 1; index >= 0; --index) {
        if (m_controls->itemAt(index)->spacerItem())
            delete m_controls->takeAt(index);
    }
    m_controls->setStretchFactor(control, 1);
}
