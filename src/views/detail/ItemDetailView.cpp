/*
 * Composes the pane for one item and keeps its toolbar in step with the item and the selected tab.
 * The constructor builds the toolbar first, because showTabContent() and the refresh methods write
 * to its buttons. A tab change runs through setTab() to showTabContent(), which creates the
 * content, connects its signals and refreshes the toolbar; m_seekTarget carries a moment in the
 * summary over to the transcript. Toasts float outside the layout: m_toast says whether one is
 * wanted, while the view may stay visible a little longer to animate out.
 */
#include "views/detail/ItemDetailView.h"

#include "library/items/VideoItem.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/Pasteboard.h"
#include "services/summary/SummaryPrompts.h"
#include "views/detail/SummaryTabView.h"
#include "views/detail/ToastView.h"
#include "views/detail/TranscriptTabView.h"
#include "views/widgets/Divider.h"
#include "views/widgets/ReduceMotion.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TabButton.h"
#include "views/widgets/TabRow.h"
#include "views/widgets/ToolOverflowRow.h"
#include "views/widgets/ViewPalette.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int iconSize = 16;
// Gap between the toast's lower edge and the pane's, used by toastPosition().
constexpr int toastBottomSpace = 16;
// The least room beside the toast, so that a narrow pane wraps its message.
constexpr int toastSideSpace = 12;

} // namespace

ItemDetailView::ItemDetailView(VideoLibrary& library, std::shared_ptr<VideoItem> item, AudioPlayer& player,
                               DetailViewAccessories accessories, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_item(std::move(item))
    , m_player(player)
    , m_accessories(std::move(accessories))
    , m_header(new ItemHeaderView(*m_item, this))
    , m_tabs(new TabContentStack<DetailTab>(this))
    , m_toastView(new ToastView(this))
    , m_toastMotion(new QParallelAnimationGroup(this))
    , m_toastSlide(new QPropertyAnimation(m_toastView, "pos", m_toastMotion))
    , m_toastFade(new QPropertyAnimation(m_toastView, "opacity", m_toastMotion))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = makeToolbar();
    layout->addWidget(m_toolbar);
    layout->addWidget(makeDivider(this));
    layout->addWidget(m_header);
    layout->addWidget(makeDivider(this));
    layout->addWidget(m_tabs, 1);

    // The toast view is not added to the layout, so it covers the content without pushing it
    // aside; placeToast() and the animation position it by hand.
    m_toastView->hide();
    m_toastTimer.setSingleShot(true);
    m_toastTimer.setInterval(toastDurationMs);
    connect(&m_toastTimer, &QTimer::timeout, this, &ItemDetailView::hideToast);
    m_toastMotion->addAnimation(m_toastSlide);
    m_toastMotion->addAnimation(m_toastFade);
    // The same group animates both ways, and m_toast tells them apart: it is set after a slide in,
    // so the view stays, and already empty after a slide out, so the view is hidden.
    connect(m_toastMotion, &QParallelAnimationGroup::finished, this, [this] {
        if (!m_toast)
            m_toastView->hide();
    });

    // Each signal refreshes just the controls that depend on it. A button that starts to read
    // another property of the item needs a connection here as well.
    connect(m_item.get(), &VideoItem::isStarredChanged, this, &ItemDetailView::refreshStar);
    connect(m_item.get(), &VideoItem::segmentsChanged, this, &ItemDetailView::refreshCopyCommands);
    connect(m_item.get(), &VideoItem::segmentsInserted, this, &ItemDetailView::refreshCopyCommands);
    connect(m_item.get(), &VideoItem::summaryTextChanged, this, &ItemDetailView::refreshCopyCommands);
    connect(m_item.get(), &VideoItem::sourceChanged, this, &ItemDetailView::refreshSourceLink);
    // Called directly because m_tab already holds the summary, so setTab(DetailTab::summary) would
    // return without creating anything.
    showTabContent();
}

QToolButton* ItemDetailView::makeToolButton(const QString& objectName)
{
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    return button;
}

// Creates the controls without their changing parts: the star and web buttons have no icon or text
// until refreshToolbar() runs at the end of showTabContent().
QWidget* ItemDetailView::makeToolbar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("detailToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(4);

    // The tab picker: two segments, one of them always selected.
    // Assistive technology reads them as a tab list and its tabs.
    auto* pickerBox = new TabRow(bar);
    m_summaryButton = new TabButton(QStringLiteral("Summary"), pickerBox);
    m_summaryButton->setObjectName(QStringLiteral("summaryTab"));
    m_transcriptButton = new TabButton(QStringLiteral("Transcript"), pickerBox);
    m_transcriptButton->setObjectName(QStringLiteral("transcriptTab"));
    auto* picker = new QButtonGroup(bar);
    picker->setExclusive(true);
    for (QToolButton* segment : {m_summaryButton, m_transcriptButton})
        picker->addButton(segment);
    // Checked before the handlers are connected, to match the initial value of m_tab.
    m_summaryButton->setChecked(true);
    pickerBox->setAccessibleName(QStringLiteral("View"));
    auto* pickerRow = new QHBoxLayout(pickerBox);
    pickerRow->setContentsMargins(0, 0, 4, 0);
    pickerRow->setSpacing(0);
    pickerRow->addWidget(m_summaryButton);
    pickerRow->addWidget(m_transcriptButton);
    row->addWidget(pickerBox);
    // Listens to clicked, which setChecked() does not emit, so showTabContent() can move the
    // selection in code without being called again from here.
    connect(m_summaryButton, &QToolButton::clicked, this, [this] { setTab(DetailTab::summary); });
    connect(m_transcriptButton, &QToolButton::clicked, this, [this] { setTab(DetailTab::transcript); });

    m_star = makeToolButton(QStringLiteral("starButton"));
    connect(m_star, &QToolButton::clicked, this, [this] { m_library.toggleStar(*m_item); });
    m_copy = makeToolButton(QStringLiteral("copyButton"));
    m_copy->setText(QStringLiteral("Copy"));
    m_copy->setIcon(Symbol::icon(QStringLiteral("doc.on.doc"), iconSize, palette().color(QPalette::WindowText)));
    connect(m_copy, &QToolButton::clicked, this, &ItemDetailView::copyCurrentTab);
    m_magicCopy = makeToolButton(QStringLiteral("magicCopyButton"));
    m_magicCopy->setText(QStringLiteral("Magic Copy"));
    m_magicCopy->setIcon(
        Symbol::icon(QStringLiteral("apple.intelligence"), iconSize, palette().color(QPalette::WindowText)));
    m_magicCopy->setToolTip(
        QStringLiteral("Copy the transcript with a ready-made summary prompt — paste it into Claude or ChatGPT"));
    connect(m_magicCopy, &QToolButton::clicked, this, &ItemDetailView::copyWithPrompt);
    m_web = makeToolButton(QStringLiteral("webButton"));
    connect(m_web, &QToolButton::clicked, this, [this] {
        // The link is looked up at the moment of the click, so a source that has changed since is
        // honoured, and one without a page does nothing.
        if (const auto url = m_item->source().webURL())
            QDesktopServices::openUrl(*url);
    });
    // What does not fit the pane's width stays reachable behind "More".
    m_tools = new ToolOverflowRow(bar);
    m_tools->setObjectName(QStringLiteral("detailTools"));
    // This is also the order on the bar. The text-size control is later inserted at position 0,
    // ahead of the star.
    for (QToolButton* button : {m_star, m_copy, m_magicCopy, m_web})
        m_tools->addWidget(button);
    // The toggle users reach most.
    m_tools->keepOnBar(m_star);
    row->addWidget(m_tools, 1);

    // The feedback button is an optional accessory: without a factory for it, the bar ends with
    // the tool row.
    if (m_accessories.feedbackButton)
        row->addWidget(m_accessories.feedbackButton(bar));
    return bar;
}

// Example: with a bar hint of 600, of which the tool row takes 200, and a kept width of 60, the
// result is 600 - 200 + 60 = 460.
int ItemDetailView::toolbarKeepingWidth() const
{
    // The bar's own width, with its tool row only as wide as it keeps.
    return m_toolbar->sizeHint().width() - m_tools->sizeHint().width() + m_tools->keptWidth();
}

void ItemDetailView::setTab(DetailTab tab)
{
    // Choosing the current tab again leaves its content alone; going on would replace it with a
    // new widget.
    if (tab == m_tab)
        return;
    // Set before the content is made, because showTabContent() and the refresh methods decide by
    // m_tab.
    m_tab = tab;
    showTabContent();
}

void ItemDetailView::seekToTranscript(double seconds)
{
    // Stored before any switch, since showTabContent() passes it to the new transcript's
    // constructor. A click at 83.5 on the Summary tab thus reaches the transcript through the
    // member; if the transcript is already up, it is handed over directly below.
    m_seekTarget = seconds;
    if (m_tab != DetailTab::transcript)
        setTab(DetailTab::transcript);
    else if (TranscriptTabView* transcript = transcriptTab())
        transcript->setSeekTarget(seconds);
}

void ItemDetailView::showTabContent()
{
    // The content widgets are new after each switch, so their signals have to be connected here
    // every time and not once in the constructor.
    if (m_tab == DetailTab::summary) {
        m_summaryTab = m_tabs->show(m_tab, new SummaryTabView(m_library, m_item, m_tabs));
        connect(m_summaryTab, &SummaryTabView::seekRequested, this, &ItemDetailView::seekToTranscript);
        connect(m_summaryTab, &SummaryTabView::settingsRequested, this, &ItemDetailView::settingsRequested);
    } else {
        m_transcriptTab =
            m_tabs->show(m_tab, new TranscriptTabView(m_library, m_item, m_player, m_seekTarget, m_tabs));
        // Writes the transcript's own changes back to the pane. Once the tab reports an empty
        // target, a later switch to the transcript does not jump to the old moment again.
        connect(m_transcriptTab, &TranscriptTabView::seekTargetChanged, this,
                [this](std::optional<double> seconds) { m_seekTarget = seconds; });
        connect(m_transcriptTab, &TranscriptTabView::settingsRequested, this, &ItemDetailView::settingsRequested);
    }
    // Keeps a toast that is still showing above the pane's other children after the switch.
    m_toastView->raise();

    // The text-size control belongs to the Summary tab.
    delete m_textSizeControl;
    // The QPointer became null when the old control was deleted, so textSizeControl() returns null
    // on the Transcript tab and when no factory is given.
    if (m_tab == DetailTab::summary && m_accessories.textSizeControl) {
        m_textSizeControl = m_accessories.textSizeControl(this);
        m_tools->insertWidget(0, m_textSizeControl);
    }
    {
        // Needed for switches that do not start at the picker, such as a time stamp in the
        // summary. The blockers keep the change from being announced as toggled. In an exclusive
        // group the checked button cannot be unchecked directly, so going to the transcript it is
        // checking the second button that clears the first.
        const QSignalBlocker summaryBlocker(m_summaryButton);
        const QSignalBlocker transcriptBlocker(m_transcriptButton);
        m_summaryButton->setChecked(m_tab == DetailTab::summary);
        m_transcriptButton->setChecked(m_tab == DetailTab::transcript);
    }
    refreshToolbar();
}

// Decides by m_tab before looking at the pointer, so the other tab's widget is not handed out even
// if it is still alive. The result can be null.
SummaryTabView* ItemDetailView::summaryTab() const
{
    return m_tab == DetailTab::summary ? m_summaryTab.data() : nullptr;
}

TranscriptTabView* ItemDetailView::transcriptTab() const
{
    return m_tab == DetailTab::transcript ? m_transcriptTab.data() : nullptr;
}

void ItemDetailView::refreshToolbar()
{
    refreshStar();
    refreshCopyCommands();
    refreshSourceLink();
}

// Runs on the item's own signal, so the button shows the stored state even when the star was
// changed somewhere else.
void ItemDetailView::refreshStar()
{
    const bool starred = m_item->isStarred();
    m_star->setText(starred ? QStringLiteral("Unstar") : QStringLiteral("Star"));
    m_star->setIcon(starred ? Symbol::icon(QStringLiteral("star.fill"), iconSize, ViewPalette::yellow())
                            : Symbol::icon(QStringLiteral("star"), iconSize, palette().color(QPalette::WindowText)));
    m_star->setToolTip(starred ? QStringLiteral("Remove from Starred") : QStringLiteral("Add to Starred"));
}

void ItemDetailView::refreshCopyCommands()
{
    // Every segment makes a line, so the transcript's text is empty exactly without segments.
    const bool hasTranscript = !m_item->segments().isEmpty();
    // Copy follows the current tab, while Magic Copy needs the transcript on both tabs. With
    // segments but no summary yet, the Summary tab has Copy disabled and Magic Copy enabled.
    const bool onTranscript = m_tab == DetailTab::transcript;
    m_copy->setToolTip(onTranscript ? QStringLiteral("Copy transcript") : QStringLiteral("Copy summary"));
    ToolOverflowRow::setMenuText(m_copy, onTranscript ? QStringLiteral("Copy Transcript") : QStringLiteral("Copy Summary"));
    m_copy->setEnabled(onTranscript ? hasTranscript : !m_item->summaryText().isEmpty());
    m_magicCopy->setEnabled(hasTranscript);
}

void ItemDetailView::refreshSourceLink()
{
    const VideoItem::Source& source = m_item->source();
    // Visibility goes through the tool row, which also decides what moves behind "More", and not
    // through the button itself.
    m_tools->setWidgetShown(m_web, source.webURL().has_value());
    m_web->setText(source.webLinkLabel());
    m_web->setToolTip(source.webLinkLabel());
    m_web->setIcon(Symbol::icon(source.isYouTube() ? QStringLiteral("play.rectangle")
                                                   : QStringLiteral("antenna.radiowaves.left.and.right"),
                                iconSize, palette().color(QPalette::WindowText)));
}

void ItemDetailView::copyCurrentTab()
{
    const bool onTranscript = m_tab == DetailTab::transcript;
    Pasteboard::setPlainString(onTranscript ? m_item->transcriptText() : m_item->summaryText());
    showToast(onTranscript ? QStringLiteral("Transcript copied") : QStringLiteral("Summary copied"));
}

void ItemDetailView::copyWithPrompt()
{
    // The prompt is put together at the time of the call from the current settings, title and
    // transcript, whichever tab is open.
    Pasteboard::setPlainString(SummaryPrompts::fullPrompt(m_library.settings(), m_item->title(), m_item->transcriptText()));
    showToast(QStringLiteral("Prompt copied — paste into Claude or ChatGPT"));
}

void ItemDetailView::showToast(const QString& message)
{
    // Has to be read before m_toast is overwritten: it separates a toast that is replaced in place
    // from one that must slide in.
    const bool wasShown = m_toast.has_value();
    m_toast = Toast{message};
    m_toastView->setMessage(message);
    // Message and width come before toastPosition(), which computes from the view's resulting
    // size.
    m_toastView->setAvailableWidth(width() - 2 * toastSideSpace);
    const QPoint target = toastPosition();
    // Stopped first, because a running animation would go on writing position and opacity over the
    // values set below. Stopping early does not emit finished, so a view on its way out stays
    // visible.
    m_toastMotion->stop();
    if (wasShown || ReduceMotion::isOn()) {
        m_toastView->move(target);
        m_toastView->setOpacity(1);
    } else {
        // In from the bottom edge with a little spring, fading in; a toast
        // still on its way out turns back from where it is.
        const bool leaving = m_toastView->isVisible();
        // A new toast starts with its top at the pane's lower edge, just out of sight. In a pane
        // 600 high, a toast 40 high slides from y = 600 to 600 - 16 - 40 = 544.
        animateToast(leaving ? m_toastView->pos() : QPoint(target.x(), height()), target,
                     leaving ? m_toastView->opacity() : 0, 1, 300, QEasingCurve::OutBack);
    }
    m_toastView->show();
    m_toastView->raise();
    // Each toast gets its own full time on screen.
    m_toastTimer.start();
}

void ItemDetailView::hideToast()
{
    // Callers can hide the toast before its time is up; the pending timeout is then no longer
    // needed.
    m_toastTimer.stop();
    if (!m_toast)
        return;
    // Emptied before the animation starts, since the finished handler hides the view only if
    // m_toast is empty. toast() therefore reports none while the view is still sliding out.
    m_toast.reset();
    m_toastMotion->stop();
    if (ReduceMotion::isOn()) {
        // No animation runs in this case, so the finished handler will not hide the view.
        m_toastView->hide();
        return;
    }
    // Out to the bottom edge, fading out.
    animateToast(m_toastView->pos(), QPoint(m_toastView->x(), height()), m_toastView->opacity(), 0, 250,
                 QEasingCurve::OutQuad);
}

void ItemDetailView::animateToast(const QPoint& from, const QPoint& to, qreal fromOpacity, qreal toOpacity,
                                  int durationMs, QEasingCurve::Type slideCurve)
{
    // Start and end are set on every run because the same two animations serve both directions.
    m_toastSlide->setStartValue(from);
    m_toastSlide->setEndValue(to);
    m_toastSlide->setDuration(durationMs);
    m_toastSlide->setEasingCurve(slideCurve);
    m_toastFade->setStartValue(fromOpacity);
    m_toastFade->setEndValue(toOpacity);
    m_toastFade->setDuration(durationMs);
    // The fade keeps this curve even when the slide uses OutBack, which overshoots its end value
    // and would take the opacity past 1 on the way in.
    m_toastFade->setEasingCurve(QEasingCurve::OutQuad);
    m_toastMotion->start();
}

QPoint ItemDetailView::toastPosition() const
{
    // Centred across the pane: width 400 and a toast of 200 give x = 100. The result holds for the
    // view's current size, so set message and width first.
    return {(width() - m_toastView->width()) / 2, height() - toastBottomSpace - m_toastView->height()};
}

void ItemDetailView::placeToast()
{
    // The width is updated even with no toast showing, but the view is moved only at rest: during
    // an animation the next step would overwrite the position.
    m_toastView->setAvailableWidth(width() - 2 * toastSideSpace);
    if (m_toast && m_toastMotion->state() != QAbstractAnimation::Running)
        m_toastView->move(toastPosition());
}

void ItemDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeToast();
}
