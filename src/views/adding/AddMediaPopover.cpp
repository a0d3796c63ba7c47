/*
 * Takes a media link from the field or the clipboard and hands it to the library, or asks the
 * library to present its file importer. Edits of the field and changes in whether work may start
 * run refresh(), which sets the help line and the Add button. The form does not close itself: it
 * emits dismissRequested, which addMediaPopoverContent() ties to the window around it.
 */
#include "views/adding/AddMediaPopover.h"

#include "library/runs/MediaLink.h"
#include "library/runs/PodcastLink.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/Pasteboard.h"
#include "views/widgets/ProminentButton.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool parsesAsLink(const QString& text)
{
    return MediaLink::parse(text).has_value();
}

} // namespace

AddMediaPopover::AddMediaPopover(VideoLibrary& library, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_field(new QLineEdit(this))
    , m_help(new QLabel(this))
    , m_openFile(new QPushButton(QStringLiteral("Open File…"), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_add(new QPushButton(QStringLiteral("Add && Process"), this)) // "&&": a button reads "&" as a mnemonic
{
    setObjectName(QStringLiteral("addMediaPopover"));
    setAccessibleName(QStringLiteral("Add media"));

    auto* title = new QLabel(QStringLiteral("Add media"), this);
    title->setFont(TypeScale::body(QFont::Bold));

    m_field->setObjectName(QStringLiteral("linkField"));
    m_field->setPlaceholderText(QStringLiteral("YouTube or Apple Podcasts link"));
    m_field->setClearButtonEnabled(false);

    m_help->setObjectName(QStringLiteral("helpLine"));
    m_help->setWordWrap(true);
    m_help->setFont(TypeScale::caption());
    m_help->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setDefault(true);
    ProminentButton::apply(*m_add);
    m_openFile->setObjectName(QStringLiteral("openFileButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // In a dialog, an auto-default button answers Return while it has the focus. With this off,
    // only the explicit default, Add, is left to do so.
    for (QPushButton* button : {m_openFile, m_cancel, m_add})
        button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_openFile);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(m_field);
    layout->addWidget(m_help);
    layout->addLayout(buttons);
    // The form's width, or wider where the style's buttons need more room
    // (Adwaita pads them more than Fusion): a button is never cut.
    setFixedWidth(std::max(formWidth, layout->minimumSize().width()));

    connect(m_field, &QLineEdit::textChanged, this, &AddMediaPopover::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, &AddMediaPopover::submit);
    connect(m_add, &QPushButton::clicked, this, &AddMediaPopover::submit);
    connect(m_cancel, &QPushButton::clicked, this, &AddMediaPopover::dismissRequested);
    connect(m_openFile, &QPushButton::clicked, this, [this] {
        // Bound before the signal, because dismissing may destroy this form and m_library could
        // then no longer be reached through it. The popover is asked to close first, so the
        // importer does not open behind it.
        VideoLibrary& library = m_library;
        emit dismissRequested();
        library.setFileImporterPresented(true);
    });
    connect(&m_library, &VideoLibrary::mayStartOrEditChanged, this, &AddMediaPopover::refresh);
    refresh();
}

bool AddMediaPopover::isValidLink() const
{
    return parsesAsLink(m_field->text());
}

bool AddMediaPopover::showsShowLinkWarning() const
{
    return PodcastLink::isShowLink(m_field->text());
}

void AddMediaPopover::refresh()
{
    const bool warning = showsShowLinkWarning();
    m_help->setText(warning ? showLinkWarning : hint);
    ViewPalette::setTextColour(m_help, warning ? ViewPalette::orangeOn(m_help) : ViewPalette::secondary(this));
    // A valid link is not enough while the library may not start; mayStartOrEditChanged brings the
    // next check.
    m_add->setEnabled(m_library.mayStart() && isValidLink());
}

void AddMediaPopover::submit()
{
    // Return in the field gets here even while the Add button is disabled, so addLink() has the
    // final say.
    if (m_library.addLink(m_field->text()))
        emit dismissRequested();
}

void AddMediaPopover::prefillFromPasteboard()
{
    // Focus comes first, so the field is ready for typing even when the clipboard offers no link.
    m_field->setFocus(Qt::PopupFocusReason);
    const QString text = Pasteboard::plainString();
    if (text.isEmpty() || !parsesAsLink(text))
        return;
    // A changed text emits textChanged, so refresh() enables the Add button without a call from
    // here.
    m_field->setText(text.trimmed());
}

void AddMediaPopover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing prefills; showing the same form again keeps what was typed.
    if (!m_wasShown) {
        m_wasShown = true;
        prefillFromPasteboard();
    }
}

QWidget* addMediaPopoverContent(VideoLibrary& library)
{
    auto* form = new AddMediaPopover(library);
    QObject::connect(form, &AddMediaPopover::dismissRequested, form, [form] {
        // A form that was never placed inside a popup is its own window(), and is left open.
        if (QWidget* popup = form->window(); popup && popup != form)
            popup->close();
    });
    return form;
}
