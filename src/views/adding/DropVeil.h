#pragma once

#include <QWidget>

/// The veil over the window while something is dragged over it: a faint
/// accent wash and a card that says the drop will be taken, or that it must
/// wait while an item is processing. It lets every mouse and drag event pass.
class DropVeil : public QWidget
{
    Q_OBJECT
public:
    explicit DropVeil(QWidget* parent = nullptr);

    void setBlocked(bool blocked);
    bool isBlocked() const { return m_blocked; }
    QString symbolName() const;
    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF cardRect() const;

    bool m_blocked = false;
};
