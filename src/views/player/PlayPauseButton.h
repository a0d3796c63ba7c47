#pragma once

#include <QAbstractButton>

class QPainter;

/// The round play/pause button over a thumbnail: the symbol in white on a
/// dark circle, 26 by 26. It takes the focus from the keyboard (Tab), never
/// from a click, and shows it with a ring; its accessible name says what it
/// plays or pauses.
class PlayPauseButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PlayPauseButton(QWidget* parent = nullptr);

    /// Shows "pause.fill" with the tool tip "Pause", else "play.fill" with "Play audio".
    void setShowsPause(bool pause);
    bool showsPause() const { return m_pause; }
    /// The title of what the button plays, for its accessible name.
    void setSubject(const QString& title);

    QSize sizeHint() const override { return {26, 26}; }

    /// Draws the button's face in `rect`, for a list that paints the button of a row it does not hover.
    static void paintFace(QPainter& painter, const QRectF& rect, bool pause);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showTexts();

    bool m_pause = false;
    QString m_subject;
};
