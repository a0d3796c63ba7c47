#pragma once

#include <QPixmap>
#include <QWidget>

/// The toast's capsule: a green check mark and the message, floating over
/// the item view. Clicks pass through it to what lies below. It draws
/// everything itself, so that `opacity` fades all of it, shadow included.
class ToastView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    explicit ToastView(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const { return m_message; }
    qreal opacity() const { return m_opacity; }
    /// 0 (not seen) to 1 (fully drawn); values outside are clamped.
    void setOpacity(qreal opacity);
    /// The widest the capsule may be; a longer message wraps onto more lines. 0: no limit.
    void setAvailableWidth(int width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// Where the message goes, at the capsule's width `width`.
    QRect textRect(int width) const;
    int singleLineHeight() const;

    QString m_message;
    int m_availableWidth = 0;
    QPixmap m_check;
    qreal m_opacity = 1;
};
