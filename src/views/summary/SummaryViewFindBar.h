#pragma once

#include <QTextDocument>
#include <QWidget>

class QLineEdit;
class QTextEdit;

/// The find bar of the summary: searches the text as shown (chip labels
/// without brackets, no Markdown markers) while the user types, selecting the
/// next match from where the current selection begins. Return finds the next
/// match, Shift+Return the previous one, Escape dismisses the bar.
///
///   auto* bar = new SummaryViewFindBar(textView, parent);
///   bar->open();                          // Ctrl+F
class SummaryViewFindBar : public QWidget
{
    Q_OBJECT
public:
    explicit SummaryViewFindBar(QTextEdit* textView, QWidget* parent = nullptr);

    /// Shows the bar and puts the keyboard focus in its field.
    void open();
    void dismiss();
    /// Selects the next (or previous) match of the field's text; false when there is none.
    bool findNext(QTextDocument::FindFlags flags = {});

    QLineEdit* field() const { return m_field; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchAsTyped();

    QTextEdit* m_textView;
    QLineEdit* m_field;
};
