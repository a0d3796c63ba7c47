/*
 * Edits the summary prompt in a window-modal dialog and writes it to the settings only on saving.
 * The editor starts with the stored prompt, or the default one when none is stored. Each text
 * change runs through followText(), which enables Reset only while the text differs from the
 * default. The Save button and Ctrl+Return both end in saveAndDismiss(), while Cancel rejects the
 * dialog and leaves the settings as they were.
 */
#include "views/settings/SummaryPromptEditorView.h"

#include "library/settings/AppSettings.h"
#include "services/summary/SummaryPrompts.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

bool SummaryPromptEditorView::sameText(const QString& a, const QString& b)
{
    // Canonically equal spellings count as the same text: "é" as U+00E9 and as "e" plus U+0301
    // both decompose to the latter. Identical strings skip the normalization.
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

bool SummaryPromptEditorView::isDefaultPrompt(const QString& text)
{
    return sameText(text, SummaryPrompts::defaultPrompt());
}

SummaryPromptEditorView::SummaryPromptEditorView(AppSettings& settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_editor(new QPlainTextEdit)
    , m_reset(new QPushButton(QStringLiteral("Reset to Default")))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
    , m_save(new QPushButton(QStringLiteral("Save")))
{
    setWindowTitle(QStringLiteral("Summary Prompt"));
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so a pointer kept to it elsewhere must be a guarded
    // one such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(sheetWidth, sheetHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* headline = new QLabel(QStringLiteral("Summary Prompt"));
    headline->setFont(TypeScale::body(QFont::DemiBold));
    layout->addWidget(headline);

    auto* explanation = new QLabel(QStringLiteral(
        "These instructions are sent with every summary request, for all providers. {title} is replaced with the "
        "item's title, and the timestamped transcript is appended below the prompt automatically."));
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setFont(TypeScale::caption());
    ViewPalette::setTextColour(explanation, ViewPalette::secondary(explanation));
    layout->addWidget(explanation);

    m_editor->setFont(TypeScale::monospace());
    m_editor->setAccessibleName(QStringLiteral("Summary prompt"));
    m_editor->setMinimumHeight(300);
    // Tab moves on to the buttons instead of inserting a tab character, so the keyboard can leave
    // the editor.
    m_editor->setTabChangesFocus(true);
    m_editor->setPlainText(settings.summaryPrompt().value_or(SummaryPrompts::defaultPrompt()));
    layout->addWidget(m_editor, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    // Return belongs to the text: no button takes it.
    for (QPushButton* button : {m_reset, m_cancel, m_save})
        button->setAutoDefault(false);

    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &SummaryPromptEditorView::saveAndDismiss);
    }
    m_save->setToolTip(QStringLiteral("Save (Ctrl+Return)"));

    connect(m_reset, &QPushButton::clicked, this, &SummaryPromptEditorView::resetToDefault);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &SummaryPromptEditorView::saveAndDismiss);
    // In the text, where the editor would take Ctrl+Return for a line end.
    m_editor->installEventFilter(this);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &SummaryPromptEditorView::followText);
    // The text was set before textChanged was connected, so the Reset button's first state has to
    // be worked out here.
    followText();
}

QString SummaryPromptEditorView::text() const
{
    // The raw text keeps no-break spaces, which toPlainText() would turn into blanks.
    return m_editor->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

void SummaryPromptEditorView::resetToDefault()
{
    // Only the editor changes: the stored prompt stays until save(), so Cancel after a reset still
    // keeps it. The resulting textChanged disables Reset again.
    m_editor->setPlainText(SummaryPrompts::defaultPrompt());
}

void SummaryPromptEditorView::save()
{
    const QString edited = text();
    // Blank text and the default are both stored as no prompt, which the constructor reads back as
    // the default. Trimming serves this test only: "  \n" clears the setting, but a custom prompt
    // keeps its outer whitespace, and the default plus one extra line end counts as custom.
    if (edited.trimmed().isEmpty() || isDefaultPrompt(edited))
        m_settings.setSummaryPrompt(std::nullopt);
    else
        m_settings.setSummaryPrompt(edited);
}

void SummaryPromptEditorView::saveAndDismiss()
{
    save();
    accept();
}

bool SummaryPromptEditorView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be exactly Ctrl: plain Return still breaks the line, and
        // Ctrl+Shift+Return goes on to the editor. Returning true keeps the handled key from
        // reaching the text.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::ControlModifier) {
            saveAndDismiss();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SummaryPromptEditorView::followText()
{
    m_reset->setEnabled(!isDefaultPrompt(text()));
}
