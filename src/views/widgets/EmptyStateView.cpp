#include "views/widgets/EmptyStateView.h"

#include "views/widgets/Symbol.h"
#include "views/widgets/ViewPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EmptyStateView::EmptyStateView(QWidget* parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
    , m_actions(new QHBoxLayout)
{
    m_symbol->setObjectName(QStringLiteral("emptySymbol"));
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_description->setObjectName(QStringLiteral("emptyDescription"));
    QFont titleFont = font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    // Wrapped, so that a long title never widens its column.
    m_title->setWordWrap(true);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    ViewPalette::setTextColour(m_description, ViewPalette::secondary(this));
    m_symbol->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);
    layout->addWidget(m_symbol);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    m_actions->addStretch(1);
    m_actions->addStretch(1);
    layout->addLayout(m_actions);
    layout->addStretch(1);
}

void EmptyStateView::setContent(const QString& symbol, const QString& title, const QString& description)
{
    m_symbolName = symbol;
    m_symbol->setPixmap(Symbol::pixmap(symbol, 40, ViewPalette::secondary(this)));
    m_title->setText(title);
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

QPushButton* EmptyStateView::addAction(const QString& title)
{
    auto* button = new QPushButton(title, this);
    m_actions->insertWidget(m_actions->count() - 1, button);
    return button;
}

QString EmptyStateView::title() const
{
    return m_title->text();
}

QString EmptyStateView::description() const
{
    return m_description->text();
}
