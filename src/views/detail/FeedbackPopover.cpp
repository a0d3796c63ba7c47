/*
 * Lays out a small form around one address and offers two ways to use it: the clipboard or a mail
 * link. The constructor builds the widgets, with makeAddressRow() supplying the row that holds the
 * copy button, and then puts that button in its resting state. Copying goes through
 * setJustCopied(), which a single-shot timer calls again to undo the change. Opening mail joins
 * the static helpers subject() and mailtoURL(), which depend on their arguments alone, and hands
 * the result to the desktop.
 */
#include "views/detail/FeedbackPopover.h"

#include "platform/desktop/Pasteboard.h"
#include "views/widgets/ProminentButton.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int symbolSize = 13;

/// The address row's faint rounded background.
class AddressRow : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The fill is the palette's text colour at 5 % opacity, so it tints a light theme darker and a
    // dark theme lighter without a colour of its own for either.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), 8, 8);
    }
};

} // namespace

FeedbackPopover::FeedbackPopover(QString address, QString version, QWidget* parent)
    : QWidget(parent)
    , m_address(std::move(address))
    , m_version(std::move(version))
{
    setObjectName(QStringLiteral("feedbackPopover"));
    setAccessibleName(QStringLiteral("Send feedback"));
    setFixedWidth(popoverWidth);

    auto* headline = new QLabel(QStringLiteral("Send feedback"), this);
    headline->setFont(TypeScale::body(QFont::DemiBold));
    auto* invitation = new QLabel(QStringLiteral("Found a bug or have an idea? Email me — I read everything."), this);
    invitation->setFont(TypeScale::caption());
    invitation->setWordWrap(true);
    ViewPalette::setTextColour(invitation, ViewPalette::secondary(this));

    m_openEmail = new QPushButton(QStringLiteral("Open Email App"), this);
    m_openEmail->setObjectName(QStringLiteral("openEmailButton"));
    m_openEmail->setDefault(true);
    ProminentButton::apply(*m_openEmail);
    connect(m_openEmail, &QPushButton::clicked, this, &FeedbackPopover::openEmailApp);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_openEmail);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(headline);
    column->addWidget(invitation);
    column->addWidget(makeAddressRow());
    column->addLayout(actions);

    // Single shot, because one timeout is enough to put the button back; copyAddress() starts the
    // timer again for a later copy.
    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(copiedDurationMs);
    connect(&m_copiedTimer, &QTimer::timeout, this, [this] { setJustCopied(false); });
    // Gives the copy button its first text and icon. It has to come after makeAddressRow(), which
    // creates m_copy.
    setJustCopied(false);
}

QWidget* FeedbackPopover::makeAddressRow()
{
    auto* row = new AddressRow(this);
    row->setObjectName(QStringLiteral("addressRow"));
    m_addressLabel = new QLabel(m_address, row);
    m_addressLabel->setObjectName(QStringLiteral("feedbackAddress"));
    QFont mono = TypeScale::monospace();
    m_addressLabel->setFont(mono);
    m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_copy = new QPushButton(row);
    m_copy->setObjectName(QStringLiteral("copyAddressButton"));
    connect(m_copy, &QPushButton::clicked, this, &FeedbackPopover::copyAddress);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    layout->addWidget(m_addressLabel);
    layout->addStretch(1);
    layout->addWidget(m_copy);
    return row;
}

QString FeedbackPopover::subject(const QString& version)
{
    const QString product = QStringLiteral("Skimwell Feedback");
    // The bracketed part is added whole or not at all, so an empty version leaves no "(v)" behind:
    // "1.2" gives " (v1.2)" after the name.
    return version.isEmpty() ? product : product + QStringLiteral(" (v") + version + QLatin1Char(')');
}

std::optional<QUrl> FeedbackPopover::mailtoURL(const QString& address, const QString& subject)
{
    // The address is the path; anything that would start a query or a
    // fragment there makes no mail link.
    if (address.trimmed().isEmpty() || address.contains(QLatin1Char('?')) || address.contains(QLatin1Char('#')))
        return std::nullopt;
    // Built from parts instead of parsed from one string, so a "%" in the address is taken as a
    // literal character, as setPath() does by default.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    // Percent-encoded as a query component: a blank is %20, never "+".
    url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject, "()")),
                 QUrl::StrictMode);
    // The brackets were exempted from the encoding and strict mode keeps the query as given, so a
    // subject "A (v1.2)" ends up as "subject=A%20(v1.2)".
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void FeedbackPopover::copyAddress()
{
    // The clipboard is written on every call, even while the button still says "Copied". With
    // copies at 0 ms and 1000 ms the text goes back to "Copy" at 1500 ms.
    Pasteboard::setPlainString(m_address);
    // A second copy while "Copied" shows does not restart the wait.
    if (!m_justCopied) {
        setJustCopied(true);
        m_copiedTimer.start();
    }
}

void FeedbackPopover::openEmailApp()
{
    // The link is a local value made before the signal goes out. Nothing after the emit touches a
    // member, so this stays correct even if the dismissal destroys the popover.
    const std::optional<QUrl> link = mailtoURL(m_address, subject(m_version));
    emit dismissRequested();
    // Without a link the popover still closes, and no application is opened.
    if (link)
        QDesktopServices::openUrl(*link);
}

void FeedbackPopover::setJustCopied(bool copied)
{
    // Flag, text and icon change together here, so justCopied() agrees with what the button shows.
    // Change the state through this method, not by setting the flag alone.
    m_justCopied = copied;
    m_copy->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    m_copy->setIcon(Symbol::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), symbolSize,
                                 palette().color(QPalette::ButtonText)));
}
