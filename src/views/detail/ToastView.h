#pragma once

#include <QWidget>

class QLabel;

/// The toast's capsule: a green check mark and the message, floating over
/// the item view. Clicks pass through it to what lies below.
class ToastView : public QWidget
{
    Q_OBJECT
public:
    explicit ToastView(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message;
};
