#pragma once

#include <QWidget>

/// Text wrapped onto at most `maxLines` lines; a longer text is cut, with an
/// ellipsis, at its end (the title of a row) or at its head (a path, whose
/// end matters most).
class ElidingLabel : public QWidget
{
    Q_OBJECT
public:
    enum class Elision { tail, head };

    explicit ElidingLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setMaxLines(int lines);
    void setElision(Elision elision);
    void setAlignment(Qt::Alignment alignment);
    void setTextColour(const QColor& colour);
    /// What is drawn at `width`: the text, or its cut form with "…".
    QString shownText(int width) const;
    /// The lines drawn at `width`.
    QStringList shownLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// The distance from one line to the next, tall enough for the font's glyphs.
    int lineHeight() const;
    QStringList wrap(const QString& text, int width) const;
    bool fits(const QString& text, int width) const;

    QString m_text;
    int m_maxLines = 1;
    Elision m_elision = Elision::tail;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QColor m_colour;
};
