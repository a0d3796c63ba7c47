/*
 * Lets the user step or reset the summary's text scale and shows it as a percentage. The buttons
 * only write to the settings; the label and the enabled states change when the settings report a
 * new scale and refresh() runs. Each reading of the stored scale passes through
 * SummaryView::usableScale() before it is compared, stepped or shown.
 */
#include "views/detail/SummaryTextSizePanel.h"

#include "library/settings/AppSettings.h"
#include "views/summary/SummaryView.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr int iconSize = 16;
constexpr int percentWidth = 44;
// Far beyond any scale a view can draw, and well inside an int.
constexpr double largestPercent = 1e6;

} // namespace

SummaryTextSizePanel::SummaryTextSizePanel(AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_smaller(new QToolButton(this))
    , m_percent(new QToolButton(this))
    , m_bigger(new QToolButton(this))
{
    setObjectName(QStringLiteral("textSizePanel"));
    const QColor text = palette().color(QPalette::ButtonText);
    m_smaller->setObjectName(QStringLiteral("smallerTextButton"));
    m_smaller->setIcon(Symbol::icon(QStringLiteral("textformat.size.smaller"), iconSize, text));
    m_smaller->setToolTip(QStringLiteral("Make text smaller"));
    m_bigger->setObjectName(QStringLiteral("biggerTextButton"));
    m_bigger->setIcon(Symbol::icon(QStringLiteral("textformat.size.larger"), iconSize, text));
    m_bigger->setToolTip(QStringLiteral("Make text bigger"));

    m_percent->setObjectName(QStringLiteral("actualSizeButton"));
    m_percent->setAutoRaise(true);
    // A fixed width keeps the outer buttons in place when the text grows by a digit, as from 90%
    // to 100%.
    m_percent->setFixedWidth(percentWidth);
    m_percent->setToolTip(QStringLiteral("Reset to actual size"));
    // The system font's digits are of equal width, so the title does not jitter.
    m_percent->setFont(TypeScale::body());
    QPalette percentPalette = m_percent->palette();
    percentPalette.setColor(QPalette::ButtonText, ViewPalette::secondary(this));
    m_percent->setPalette(percentPalette);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(m_smaller);
    row->addWidget(m_percent);
    row->addWidget(m_bigger);

    connect(m_smaller, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_bigger, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_percent, &QToolButton::clicked, this,
            [this] { m_settings.setSummaryTextScale(AppSettings::defaultTextScale); });
    connect(&m_settings, &AppSettings::summaryTextScaleChanged, this, &SummaryTextSizePanel::refresh);
    refresh();
}

// The limit is applied before the cast, because converting a double that does not fit the integer
// type is undefined. Rounding matters for ordinary values too: 1.15 * 100 comes out just under 115
// in doubles, which a cast alone would turn into 114.
QString SummaryTextSizePanel::percentText(double storedScale)
{
    // Halves away from zero, as std::round does.
    const double percent = std::round(std::min(SummaryView::usableScale(storedScale) * 100, largestPercent));
    return QString::number(static_cast<long long>(percent)) + QLatin1Char('%');
}

void SummaryTextSizePanel::step(int steps)
{
    // The step starts from the usable scale, so the first click after an unusable stored value
    // moves from the size the label shows.
    m_settings.setSummaryTextScale(AppSettings::steppedTextScale(steps, SummaryView::usableScale(m_settings.summaryTextScale())));
}

void SummaryTextSizePanel::refresh()
{
    const double scale = SummaryView::usableScale(m_settings.summaryTextScale());
    m_percent->setText(percentText(scale));
    // A button is disabled once the scale is at or past its end of the steps. This relies on
    // textScaleSteps being in ascending order.
    m_smaller->setEnabled(scale > AppSettings::textScaleSteps.front());
    m_bigger->setEnabled(scale < AppSettings::textScaleSteps.back());
}
