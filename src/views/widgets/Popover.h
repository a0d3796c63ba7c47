#pragma once

#include <QFrame>
#include <QPointer>

/// A popup frame that hangs below the widget it belongs to, like a popover:
/// it closes when the user clicks elsewhere or presses Escape, and says so
/// through `closed()`, whatever closed it.
class Popover : public QFrame
{
    Q_OBJECT
public:
    /// A popover showing `content` (which it takes), anchored to `anchor`.
    Popover(QWidget* anchor, QWidget* content);

    QWidget* content() const { return m_content; }
    QWidget* anchor() const { return m_anchor; }
    /// Places the popover below its anchor, centred where it fits, inside the
    /// anchor's window and screen, and shows it.
    void present();
    /// `left` moved so that `width` pixels from it lie inside `area`; unchanged when they cannot.
    static int keptInside(int left, int width, const QRect& area);

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> m_anchor;
    QWidget* m_content;
};
