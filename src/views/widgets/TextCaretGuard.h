#pragma once

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

/// Keeps a read-only text view's caret, and with it the view's scroll
/// position, where it was while the program edits the document at `position`:
/// text inserted at the caret would otherwise drag it to the end of the new
/// text, and the view scrolls to the caret when it is first shown.
///
///   { TextCaretGuard guard(view, editPosition); /* edit the document */ }
class TextCaretGuard
{
public:
    TextCaretGuard(QTextEdit* view, int position)
        : m_view(view)
        , m_position(position)
        , m_caretAtEdit(!view->textCursor().hasSelection() && view->textCursor().position() == position)
    {
    }
    ~TextCaretGuard()
    {
        if (!m_caretAtEdit || m_view->textCursor().position() == m_position)
            return;
        const int x = m_view->horizontalScrollBar()->value();
        const int y = m_view->verticalScrollBar()->value();
        QTextCursor caret(m_view->document());
        caret.setPosition(qMin(m_position, m_view->document()->characterCount() - 1));
        m_view->setTextCursor(caret);
        m_view->horizontalScrollBar()->setValue(x);
        m_view->verticalScrollBar()->setValue(y);
    }
    TextCaretGuard(const TextCaretGuard&) = delete;
    TextCaretGuard& operator=(const TextCaretGuard&) = delete;

private:
    QTextEdit* m_view;
    int m_position;
    bool m_caretAtEdit;
};
