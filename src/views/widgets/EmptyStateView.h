#pragma once

#include <QWidget>

class QLabel;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

/// What an area shows while it has nothing to show: a large symbol, a title,
/// an optional description and optional action buttons, centred.
class EmptyStateView : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyStateView(QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& title, const QString& description = {});
    /// Adds an action button below the description.
    QPushButton* addAction(const QString& title);
    /// Adds `widget` below the description and what was added before it,
    /// above the actions, inset by `padding`.
    void addDetail(QWidget* widget, const QMargins& padding = {});
    /// The space between the lines and between the action buttons.
    void setSpacing(int spacing);

    QString symbol() const { return m_symbolName; }
    QString title() const;
    QString description() const;

private:
    QString m_symbolName;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_description;
    QVBoxLayout* m_column;
    QHBoxLayout* m_actions;
};
