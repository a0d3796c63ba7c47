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
    /// Places the popover centred below its anchor, inside the anchor's screen, and shows it.
    void present();

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> m_anchor;
    QWidget* m_content;
};
