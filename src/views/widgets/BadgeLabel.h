#pragma once

#include <QLabel>

/// A small capsule with one line of text, such as a header's badge. Given
/// less width than its text needs, it shows the text cut with "…" rather
/// than clipped; `text()` stays the whole text.
class BadgeLabel : public QLabel
{
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 3;

    BadgeLabel(const QString& text, const QColor& fill, const QColor& textColour, QWidget* parent = nullptr);

    /// What is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_textColour;
};
