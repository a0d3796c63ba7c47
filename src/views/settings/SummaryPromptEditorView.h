#pragma once

#include <QDialog>
#include <QString>

class AppSettings;
class QPlainTextEdit;
class QPushButton;

/// The sheet in which the user edits the summary prompt. It opens with the
/// stored prompt, or the default template while none is stored; "Save" stores
/// the text as it stands, or removes the stored prompt when the text is blank
/// or equals the default template. Nothing is stored before "Save".
///
/// Return types a new line in the text; Ctrl+Return saves and Escape cancels.
class SummaryPromptEditorView : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 580;
    static constexpr int sheetHeight = 480;

    /// Whether two texts are the same text: canonically equivalent Unicode
    /// forms count as equal, any other difference (a trailing blank) does not.
    static bool sameText(const QString& a, const QString& b);
    /// Whether `text` is the default template, by sameText().
    static bool isDefaultPrompt(const QString& text);

    explicit SummaryPromptEditorView(AppSettings& settings, QWidget* parent = nullptr);

    QString text() const;
    QPlainTextEdit& editor() const { return *m_editor; }
    QPushButton& resetButton() const { return *m_reset; }
    QPushButton& cancelButton() const { return *m_cancel; }
    QPushButton& saveButton() const { return *m_save; }

    /// "Reset to Default": puts the default template in the editor; stores nothing.
    void resetToDefault();
    /// The save rule, without closing.
    void save();
    /// "Save": save(), then close.
    void saveAndDismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followText();

    AppSettings& m_settings;
    QPlainTextEdit* m_editor;
    QPushButton* m_reset;
    QPushButton* m_cancel;
    QPushButton* m_save;
};
