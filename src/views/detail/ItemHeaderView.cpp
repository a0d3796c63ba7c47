/*
 * Shows an item's title, a line of facts and a row of badges, and follows the item's signals.
 * Every connected signal leads to refresh(), which gets its texts from the static functions
 * descriptionLine() and badges(), so these can be used without a header widget. The title takes a
 * second path: showTitle() fits it to the label's width, so the event filter runs it again
 * whenever the label is resized. The item is held by reference and has to outlive the header.
 */
#include "views/detail/ItemHeaderView.h"

#include "library/items/VideoItem.h"
#include "library/settings/ModelCatalogue.h"
#include "library/text/LocaleText.h"
#include "library/text/TimeFormatting.h"
#include "views/widgets/BadgeLabel.h"
#include "views/widgets/FiniteValue.h"
#include "views/widgets/FlowLayout.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

// Splits at single blanks and keeps empty pieces, so repeated blanks survive the join. "brazilian
// PORTUGUESE" becomes "Brazilian Portuguese", but a word after a hyphen stays in lower case.
QString capitalisedWords(const QString& text)
{
    QStringList words = text.split(' ');
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(' ');
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

ItemHeaderView::ItemHeaderView(VideoItem& item, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
    , m_badgeRow(new QWidget(this))
    , m_badges(new FlowLayout(m_badgeRow, 6))
{
    m_title->setObjectName(QStringLiteral("itemTitle"));
    m_title->setFont(TypeScale::title(TypeScale::TitleSize::item));
    m_title->setWordWrap(true);
    // Plain text, so that angle brackets in a title appear as typed and are not read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // With the width hint ignored, a long title cannot force the pane wider; the label takes the
    // width it is given, and showTitle() cuts the text to it.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->installEventFilter(this);

    m_description->setObjectName(QStringLiteral("itemDescription"));
    m_description->setFont(TypeScale::caption(TypeScale::CaptionSize::subtitle));
    m_description->setTextFormat(Qt::PlainText);
    // Wrapped, so that the header fits the detail column at its narrowest.
    m_description->setWordWrap(true);
    QPalette secondary = m_description->palette();
    secondary.setColor(QPalette::WindowText, ViewPalette::secondary(this));
    m_description->setPalette(secondary);

    m_badgeRow->setObjectName(QStringLiteral("badgeRow"));
    // Badges that do not fit beside each other wrap onto another row.
    m_badgeRow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_badges->setContentsMargins(0, 6, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 14);
    layout->setSpacing(6);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addWidget(m_badgeRow);

    // These signals cover the properties refresh() reads, apart from the added date, which is read
    // without one. Anything new shown in the header needs its signal in this list.
    for (void (VideoItem::*shown)() : {&VideoItem::titleChanged, &VideoItem::sourceChanged,
                                       &VideoItem::durationSecondsChanged, &VideoItem::detectedLanguageChanged,
                                       &VideoItem::whisperModelChanged, &VideoItem::transcriptionStatsChanged,
                                       &VideoItem::summaryProviderChanged, &VideoItem::summaryModelChanged})
        connect(&item, shown, this, &ItemHeaderView::refresh);
    refresh();
}

QList<ItemHeaderView::Badge> ItemHeaderView::badges(const VideoItem& item)
{
    QList<Badge> list;
    // The order here is the order on screen: language, transcription, summary. The language badge
    // is the accented one, and a missing value adds no badge.
    if (const auto language = item.detectedLanguage())
        list.append({languageName(*language), true});
    // The model wins when both are present; the stats text stands in only for an item without a
    // model.
    if (const auto model = item.whisperModel())
        list.append({QStringLiteral("Whisper ") + *model, false});
    else if (const auto stats = item.transcriptionStats())
        list.append({*stats, false});
    // Other providers get no summary badge. If the model's name is missing, the badge falls back
    // to "built-in model".
    if (item.summaryProvider() == QStringLiteral("builtin")) {
        const auto model = item.summaryModel();
        list.append({QStringLiteral("On-device summary · ")
                         + (model ? ModelCatalogue::displayName(*model) : QStringLiteral("built-in model")),
                     false});
    }
    return list;
}

QString ItemHeaderView::descriptionLine(const VideoItem& item)
{
    QStringList pieces{item.source().kindLabel()};
    // A stored duration that is not a number is left out.
    if (const auto duration = finiteOrNone(item.durationSeconds()))
        pieces.append(TimeFormatting::clock(*duration));
    // Converted to local time before the date is taken, so the day is the user's: an item added
    // late in the evening by UTC can already belong to the next day further east.
    pieces.append(QStringLiteral("added ") + abbreviatedDate(item.addedAt().toLocalTime().date()));
    return pieces.join(QStringLiteral(" · "));
}

QString ItemHeaderView::languageName(const QString& code)
{
    // A code without a known name is shown unchanged, without capitalising.
    const std::optional<QString> name = LocaleText::languageName(code);
    return name ? capitalisedWords(*name) : code;
}

QString ItemHeaderView::abbreviatedDate(const QDate& date)
{
    const QLocale locale;
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // Removes the weekday with its punctuation, whether it leads or ends the pattern; "d" and "dd"
    // for the day of the month are too short to match. "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy"
    // and, after the next step, "MMM d, yyyy", so the locale's own order is kept.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*,?\\s*d{4}"));
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, pattern.trimmed());
}

QList<QLabel*> ItemHeaderView::badgeLabels() const
{
    // Children come back in the order they were created, which is the order of the badge list;
    // refresh() relies on this when it compares by index.
    return m_badgeRow->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

QLabel* ItemHeaderView::makeBadge(const Badge& badge)
{
    const QColor window = palette().color(QPalette::Window);
    const QColor accentFill = withAlpha(ViewPalette::accent(this), 0.09);
    // The fill is only 9 % opaque, so it is first laid over the window colour, and the accent is
    // chosen against the blend that is really seen.
    const QColor accent = ViewPalette::accentOn(palette(), ViewPalette::over(accentFill, window));
    const QColor primary = palette().color(QPalette::WindowText);
    auto* label = new BadgeLabel(badge.text, badge.accented ? accentFill : withAlpha(primary, 0.06),
                                 badge.accented ? accent : withAlpha(ViewPalette::secondary(this), 0.55), m_badgeRow);
    label->setFont(TypeScale::caption(TypeScale::CaptionSize::regular, QFont::DemiBold));
    return label;
}

void ItemHeaderView::refresh()
{
    showTitle();
    m_description->setText(descriptionLine(m_item));

    const QList<Badge> list = badges(m_item);
    QList<QLabel*> shown = badgeLabels();
    // The sizes are compared first, which keeps shown[i] in range in the loop. Only texts are
    // compared, so a change that leaves the badges as they were, such as a new title, keeps the
    // existing labels.
    bool same = shown.size() == list.size();
    for (qsizetype i = 0; same && i < list.size(); ++i)
        same = shown[i]->text() == list[i].text;
    if (!same) {
        // Deleted at once and not deferred, so the next badgeLabels() call finds the new labels
        // alone.
        qDeleteAll(shown);
        for (const Badge& badge : list)
            m_badges->addWidget(makeBadge(badge));
    }
    // Hiding an empty row also removes its top margin and the layout's spacing before it.
    m_badgeRow->setVisible(!list.isEmpty());
}

bool ItemHeaderView::eventFilter(QObject* watched, QEvent* event)
{
    // Setting the text can change the label's height and so cause another resize, but the cut
    // depends on the width alone, so the result settles. The event is passed on and the label
    // still handles it.
    if (watched == m_title && event->type() == QEvent::Resize)
        showTitle();
    return QWidget::eventFilter(watched, event);
}

// The title cut to three lines at the label's width, with "…" at the end.
void ItemHeaderView::showTitle()
{
    const QString title = m_item.title();
    const int width = m_title->contentsRect().width();
    // Before the first layout there may be no usable width; the full title is set, and the resize
    // that brings a width cuts it.
    if (width <= 0) {
        m_title->setText(title);
        return;
    }
    QTextLayout layout(title, m_title->font());
    QTextOption option;
    // Breaks inside a word when the word alone is wider than the label, so a long unbroken title
    // still counts as several lines.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    // createLine() returns an invalid line once the text is used up. Each line needs its width
    // before the next is created, because the width decides where the next one starts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(line);
    }
    layout.endLayout();
    if (lines.size() <= maxTitleLines) {
        m_title->setText(title);
        return;
    }
    // Keeps the text before the last permitted line and shortens all the rest to one line's width.
    // If five lines start at 0, 40, 80, 120 and 160 and three are allowed, the first 80 characters
    // stay and the text from 80 on is elided.
    const int lastStart = lines[maxTitleLines - 1].textStart();
    const QFontMetrics metrics(m_title->font());
    m_title->setText(title.left(lastStart) + metrics.elidedText(title.mid(lastStart), Qt::ElideRight, width));
}
