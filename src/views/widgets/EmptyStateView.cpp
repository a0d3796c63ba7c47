/*
 * Stacks a symbol, a title, a description, optional detail widgets and a row of buttons in a
 * column centred by stretches above and below. The constructor builds the fixed parts,
 * setContent() fills them, and addDetail() and addAction() insert further widgets at positions
 * relative to the existing layout items.
 */
#include "views/widgets/EmptyStateView.h"

#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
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
    , m_column(new QVBoxLayout(this))
    , m_actions(new QHBoxLayout)
{
    m_symbol->setObjectName(QStringLiteral("emptySymbol"));
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_description->setObjectName(QStringLiteral("emptyDescription"));
    m_title->setFont(TypeScale::title());
    m_title->setAlignment(Qt::AlignCenter);
    // Wrapped, so that a long title never widens its column.
    m_title->setWordWrap(true);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    ViewPalette::setTextColour(m_description, ViewPalette::secondary(this));
    m_symbol->setAlignment(Qt::AlignCenter);

    m_column->setSpacing(8);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->addStretch(1);
    m_column->addWidget(m_symbol);
    m_column->addWidget(m_title);
    m_column->addWidget(m_description);
    m_actions->addStretch(1);
    // The two stretches centre the buttons placed between them; addAction() relies on the second
    // staying last.
    m_actions->addStretch(1);
    // Created without a parent, the button row gets its owner here.
    m_column->addLayout(m_actions);
    m_column->addStretch(1);
}

void EmptyStateView::setContent(const QString& symbol, const QString& title, const QString& description)
{
    m_symbolName = symbol;
    m_symbol->setPixmap(Symbol::pixmap(symbol, 40, ViewPalette::secondary(this)));
    m_title->setText(title);
    m_description->setText(description);
    // A hidden label takes neither height nor spacing in the column.
    m_description->setVisible(!description.isEmpty());
}

QPushButton* EmptyStateView::addAction(const QString& title)
{
    auto* button = new QPushButton(title, this);
    // Inserts before the closing stretch: the first button goes to index 1 of 2 items, the next to
    // index 2 of 3, so buttons keep the order they were added in.
    m_actions->insertWidget(m_actions->count() - 1, button);
    return button;
}

void EmptyStateView::addDetail(QWidget* widget, const QMargins& padding)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(padding);
    row->addWidget(widget);
    // Each detail goes directly above the buttons, hence below earlier details. Inserting the row
    // also makes this view the parent of the widget.
    m_column->insertLayout(m_column->indexOf(m_actions), row);
}

void EmptyStateView::setSpacing(int spacing)
{
    m_column->setSpacing(spacing);
    m_actions->setSpacing(spacing);
}

QString EmptyStateView::title() const
{
    return m_title->text();
}

QString EmptyStateView::description() const
{
    return m_description->text();
}
