/*
 * Builds the first-run screen as two pages that exist from the start and lie on top of each other.
 * The stored setting picks the first page, and start() is the one way from the intro to the
 * add-media page; nothing leads back. showStep() makes the page named by m_step visible, fades if
 * asked, and moves the focus. The add button never opens the popover itself: it raises a flag in
 * the library, which the presenter follows. A request made during the intro is kept and raised
 * again once the second page shows.
 */
#include "views/onboarding/WelcomeView.h"

#include "library/settings/AppSettings.h"
#include "library/settings/Telemetry.h"
#include "library/VideoLibrary.h"
#include "views/adding/AddMediaPopover.h"
#include "views/widgets/PopoverPresenter.h"
#include "views/widgets/ProminentButton.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Builds a centred, wrapping label; a secondary one takes its colour from the parent's palette,
// the others keep the default colour.
QLabel* makeText(const QString& text, const QFont& font, QWidget* parent, bool secondary = false)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    if (secondary)
        ViewPalette::setTextColour(label, ViewPalette::secondary(parent));
    return label;
}

// Prepares an opacity animation without starting it. The widget owns the effect, and setting it
// deletes any earlier one; the animation belongs to `parent`, so it goes when the group does.
QPropertyAnimation* fade(QWidget* widget, double from, double to, QObject* parent)
{
    auto* effect = new QGraphicsOpacityEffect(widget);
    // Set before the animation runs, since a new opacity effect starts at 0.7 and the page could
    // otherwise be painted at the wrong strength.
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", parent);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(WelcomeView::fadeDurationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    return animation;
}

} // namespace

// The order matters: the pages come first because makeAddMediaStep() creates the button the
// presenter is given, and showStep() comes last because it uses the layout, both pages and the
// presenter.
WelcomeView::WelcomeView(VideoLibrary& library, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_step(library.settings().didSeeWelcomeIntro() ? Step::addMedia : Step::intro)
{
    setObjectName(QStringLiteral("welcomeView"));
    // A plain child widget paints no background of its own; this fills it with the window colour
    // so nothing behind it shows through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    m_intro = makeIntroStep();
    m_addMediaStep = makeAddMediaStep();
    m_steps = new QStackedLayout(this);
    // Both pages must be able to show at once for the fade. The default mode would hide the
    // leaving page as soon as the current one changes, so here showStep() has to hide it.
    m_steps->setStackingMode(QStackedLayout::StackAll);
    m_steps->addWidget(m_intro);
    m_steps->addWidget(m_addMediaStep);

    m_presenter = new PopoverPresenter(m_addMedia, [&library] { return addMediaPopoverContent(library); }, this);
    // The open state lives in the library alone: the presenter gets the signal to watch, a way to
    // read the flag and a way to clear it.
    m_presenter->bind(
        &library, &VideoLibrary::isAddPopoverPresentedChanged, [&library] { return library.isAddPopoverPresented(); },
        [&library] { library.setAddPopoverPresented(false); });
    // "Add Media…" pressed during the intro opens the popover once its button is here.
    m_presenter->setKeepsRequests(true);
    // The view is not visible yet, so this call places the page and the focus but leaves any kept
    // request alone.
    showStep(false);
}

// Called once for each page, as a label can sit in only one of them.
QLabel* WelcomeView::makeIcon(QWidget* parent)
{
    // The application's icon; without one, its waveform on the accent colour.
    QPixmap icon = QApplication::windowIcon().pixmap(iconSize, iconSize);
    if (icon.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // The pixmap is made in device pixels but drawn in logical ones: at ratio 2 it holds 216
        // by 216 pixels while the painter still works in 108 by 108. The ratio must be set before
        // the painter opens.
        icon = QPixmap(QSize(iconSize, iconSize) * ratio);
        icon.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined, so the area outside the rounded square has to be
        // cleared.
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewPalette::accent(this));
        // Leaves a margin of 6 on each side, so the square is 96 wide.
        painter.drawRoundedRect(QRectF(6, 6, iconSize - 12, iconSize - 12), 22, 22);
        const QPixmap symbol = Symbol::pixmap(QStringLiteral("waveform"), 60, Qt::white);
        const QSizeF size = symbol.deviceIndependentSize();
        painter.drawPixmap(QPointF((iconSize - size.width()) / 2, (iconSize - size.height()) / 2), symbol);
    }
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("welcomeIcon"));
    label->setPixmap(icon);
    label->setFixedSize(iconSize, iconSize);
    return label;
}

// Builds the intro page and sets m_start, which showStep() later focuses.
QWidget* WelcomeView::makeIntroStep()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("introStep"));
    auto* features = new QVBoxLayout;
    features->setSpacing(16);
    features->addWidget(makeFeatureRow(QStringLiteral("play.rectangle"), QStringLiteral("YouTube videos"),
                                       QStringLiteral("Paste a link — the audio downloads automatically."), step));
    features->addWidget(makeFeatureRow(QStringLiteral("antenna.radiowaves.left.and.right"),
                                       QStringLiteral("Podcast episodes"),
                                       QStringLiteral("Paste an episode link from Apple Podcasts."), step));
    features->addWidget(makeFeatureRow(QStringLiteral("waveform"), QStringLiteral("Your own files"),
                                       QStringLiteral("Drop mp4, mov, m4a, mp3 or wav anywhere in this window."), step));
    features->addWidget(
        makeFeatureRow(QStringLiteral("sparkles"), QStringLiteral("Private by default"),
                       QStringLiteral("Transcripts and summaries are made right on your computer — nothing to sign up for."),
                       step));

    m_start = new QPushButton(QStringLiteral("Start"), step);
    m_start->setObjectName(QStringLiteral("startButton"));
    // A default button that has the focus takes Enter as a click; keyPressEvent() covers Enter
    // when it reaches this view instead.
    m_start->setDefault(true);
    ProminentButton::apply(*m_start, ProminentButton::Size::large, 24);
    connect(m_start, &QPushButton::clicked, this, &WelcomeView::start);

    auto* column = new QVBoxLayout(step);
    column->setSpacing(0);
    // This stretch and the equal one at the end keep the column in the middle of the height.
    column->addStretch(1);
    column->addWidget(makeIcon(step), 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(makeText(QStringLiteral("Welcome to Skimwell"), TypeScale::title(TypeScale::TitleSize::welcome), step));
    column->addSpacing(6);
    column->addWidget(makeText(
        QStringLiteral("Turn videos and podcasts into transcripts and summaries you can actually read."),
        TypeScale::body(), step, true));
    column->addSpacing(30);
    column->addLayout(features);
    // addLayout() takes no alignment, so it is set afterwards. It keeps the rows at their own
    // width as one centred block, with their icons in line.
    column->setAlignment(features, Qt::AlignHCenter);
    column->addSpacing(30);
    column->addWidget(m_start, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return step;
}

QWidget* WelcomeView::makeFeatureRow(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* icon = new QLabel(row);
    icon->setPixmap(Symbol::pixmap(symbol, 19, ViewPalette::accent(this)));
    // One width for every icon, whatever the symbol's own, so all titles start at 30 + 14 = 44.
    icon->setFixedWidth(30);
    icon->setAlignment(Qt::AlignCenter);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setFont(TypeScale::body(QFont::DemiBold));
    auto* detailLabel = new QLabel(detail, row);
    detailLabel->setFont(TypeScale::caption(TypeScale::CaptionSize::callout));
    ViewPalette::setTextColour(detailLabel, ViewPalette::secondary(this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(titleLabel);
    texts->addWidget(detailLabel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(icon);
    layout->addLayout(texts);
    return row;
}

// Builds the second page and sets m_addMedia, and m_settingsLink through makeProviderHint().
QWidget* WelcomeView::makeAddMediaStep()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("addMediaStep"));
    m_addMedia = new QPushButton(QStringLiteral("Add Media"), step);
    m_addMedia->setObjectName(QStringLiteral("addMediaButton"));
    m_addMedia->setIcon(Symbol::icon(QStringLiteral("plus"), 14, palette().color(QPalette::HighlightedText)));
    m_addMedia->setDefault(true);
    ProminentButton::apply(*m_addMedia, ProminentButton::Size::large, 10);
    // Only raises the flag; the popover follows from the library's change signal, the same way as
    // for a request from elsewhere.
    connect(m_addMedia, &QPushButton::clicked, this, [this] { m_library.setAddPopoverPresented(true); });

    auto* column = new QVBoxLayout(step);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(makeIcon(step), 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(makeText(QStringLiteral("Add Your First Media"), TypeScale::title(TypeScale::TitleSize::welcome), step));
    column->addSpacing(6);
    column->addWidget(makeText(QStringLiteral("Paste a YouTube or podcast link, or open a file from your computer."),
                               TypeScale::body(), step, true));
    column->addSpacing(28);
    column->addWidget(m_addMedia, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(makeText(QStringLiteral("Or just drop a file or link anywhere in this window — Ctrl+N works too."),
                               TypeScale::caption(), step, true));
    column->addSpacing(24);
    column->addWidget(makeProviderHint(step), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return step;
}

// The link is a real button beside the text, so it can take the focus and be clicked by keyboard.
QWidget* WelcomeView::makeProviderHint(QWidget* parent)
{
    auto* hint = new QWidget(parent);
    hint->setObjectName(QStringLiteral("providerHint"));
    auto* text = new QLabel(
        QStringLiteral("Summaries use a built-in AI model on your computer — prefer Claude, ChatGPT or your own server?"), hint);
    text->setFont(TypeScale::caption());
    ViewPalette::setTextColour(text, ViewPalette::secondary(this));
    m_settingsLink = new QPushButton(QStringLiteral("Switch in Settings."), hint);
    m_settingsLink->setObjectName(QStringLiteral("switchInSettingsLink"));
    m_settingsLink->setFlat(true);
    m_settingsLink->setCursor(Qt::PointingHandCursor);
    m_settingsLink->setFont(TypeScale::caption());
    // Without border and padding the button reads as part of the sentence, and the palette
    // supplies the link colour.
    m_settingsLink->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
    connect(m_settingsLink, &QPushButton::clicked, this, &WelcomeView::settingsRequested);
    auto* row = new QHBoxLayout(hint);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(text);
    row->addWidget(m_settingsLink);
    return hint;
}

void WelcomeView::start()
{
    // The Start button is still on screen while it fades, so a second click or Enter lands here
    // and must not count or animate again.
    if (m_step != Step::intro)
        return;
    // The key first: quitting during the fade still skips the intro next time.
    m_library.settings().setDidSeeWelcomeIntro(true);
    Telemetry::capture(Telemetry::Event::onboardingAddMediaShown);
    // Must change before showStep(), which reads it to tell the shown page from the leaving one.
    m_step = Step::addMedia;
    showStep(true);
}

void WelcomeView::showStep(bool animated)
{
    const bool intro = m_step == Step::intro;
    QWidget* shown = intro ? m_intro : m_addMediaStep;
    QWidget* leaving = intro ? m_addMediaStep : m_intro;
    // With all pages stacked this only raises the page; it was hidden by an earlier call, so it
    // also needs show().
    m_steps->setCurrentWidget(shown);
    shown->show();
    if (!animated) {
        leaving->hide();
    } else {
        // The leaving step fades out while the new one fades in.
        auto* group = new QParallelAnimationGroup(this);
        group->addAnimation(fade(leaving, 1, 0, group));
        group->addAnimation(fade(shown, 0, 1, group));
        // Without the hide, the leaving page would return at full opacity once its effect is gone.
        // Clearing the effects deletes them and lets the pages paint directly again.
        connect(group, &QParallelAnimationGroup::finished, this, [leaving, shown] {
            leaving->hide();
            leaving->setGraphicsEffect(nullptr);
            shown->setGraphicsEffect(nullptr);
        });
        // The group deletes itself and both animations when it ends.
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
    (intro ? m_start : m_addMedia)->setFocus();
    // The request is taken last, so it stays kept while the intro is current or the view is
    // hidden. Once taken, the flag is raised again and the popover can open at the visible button.
    if (!intro && isVisible() && m_presenter->takeKeptRequest())
        m_library.setAddPopoverPresented(true);
}

void WelcomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window.
    // Together with the flag this counts one appearance per view, however often it is hidden and
    // shown.
    if (event->spontaneous() || m_hasAppeared)
        return;
    m_hasAppeared = true;
    if (m_step == Step::intro)
        Telemetry::capture(Telemetry::Event::onboardingStarted);
}

void WelcomeView::keyPressEvent(QKeyEvent* event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad. On the second page both go
    // to the base class.
    if (m_step == Step::intro && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        start();
        return;
    }
    QWidget::keyPressEvent(event);
}
