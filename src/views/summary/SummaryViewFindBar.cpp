/*
 * Searches a text view it does not own, with that view's text cursor as the place to search from.
 * Typing goes through searchAsTyped, while the buttons and keys call findNext directly; a match
 * ends up as the view's selection. The event filter sees the field's keys first and takes Escape
 * and Shift+Return before the line edit acts on them. The bar starts hidden and keeps its search
 * text between uses.
 */
#include "views/summary/SummaryViewFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

SummaryViewFindBar::SummaryViewFindBar(QTextEdit* textView, QWidget* parent)
    : QWidget(parent)
    , m_textView(textView)
    , m_field(new QLineEdit(this))
{
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);

    auto* previous = new QToolButton(this);
    previous->setText(QStringLiteral("\u2039"));
    previous->setAutoRaise(true);
    auto* next = new QToolButton(this);
    next->setText(QStringLiteral("\u203A"));
    next->setAutoRaise(true);
    auto* done = new QPushButton(tr("Done"), this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(6);
    layout->addWidget(m_field, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);

    connect(m_field, &QLineEdit::textEdited, this, &SummaryViewFindBar::searchAsTyped);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(previous, &QToolButton::clicked, this, [this] { findNext(QTextDocument::FindBackward); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(done, &QPushButton::clicked, this, &SummaryViewFindBar::dismiss);
    // Hidden explicitly, so that showing the parent does not show the bar.
    hide();
}

void SummaryViewFindBar::open()
{
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void SummaryViewFindBar::dismiss()
{
    hide();
    m_textView->setFocus(Qt::OtherFocusReason);
}

bool SummaryViewFindBar::findNext(QTextDocument::FindFlags flags)
{
    const QString needle = m_field->text();
    if (needle.isEmpty())
        return false;
    // QTextEdit::find goes on from the current selection, so a repeated call moves to the next
    // match.
    if (m_textView->find(needle, flags))
        return true;
    // Wrap around once.
    QTextCursor cursor = m_textView->textCursor();
    cursor.movePosition(flags.testFlag(QTextDocument::FindBackward) ? QTextCursor::End : QTextCursor::Start);
    m_textView->setTextCursor(cursor);
    return m_textView->find(needle, flags);
}

void SummaryViewFindBar::searchAsTyped()
{
    // Search again from where the current match begins, so the match grows with the text typed.
    QTextCursor cursor = m_textView->textCursor();
    // With "ca" selected at 0 to 2 in "cat cat", typing "t" searches again from 0 and selects the
    // first "cat"; from 2 it would find the second.
    cursor.setPosition(cursor.selectionStart());
    m_textView->setTextCursor(cursor);
    // After a fruitless wrap the caret stands at the start of the text, so it is put back.
    if (!findNext())
        m_textView->setTextCursor(cursor);
}

bool SummaryViewFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
        // Handled here because the line edit would emit returnPressed for it, which searches
        // forward.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers().testFlag(Qt::ShiftModifier)) {
            findNext(QTextDocument::FindBackward);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
