#pragma once

// Answers the next application-modal message box by clicking the button with
// a given title, from a polling timer so that it works whichever event loop
// runs when the box comes up. Records what the box said. Test code only.
//
//   ModalAnswerer answer("Quit Anyway");
//   EXPECT_TRUE(guard.shouldTerminate());   // runs the box's own loop
//   EXPECT_EQ(answer.text, "“Keynote” is still transcribing.");

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

class ModalAnswerer
{
public:
    explicit ModalAnswerer(QString answer, std::function<void(QMessageBox&)> inspect = {})
        : m_answer(std::move(answer))
        , m_inspect(std::move(inspect))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    int answered = 0;
    QString text;
    QString informativeText;
    QStringList buttons;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        m_timer.stop();
        text = box->text();
        informativeText = box->informativeText();
        buttons.clear();
        for (QAbstractButton* button : box->buttons())
            buttons.append(button->text());
        if (m_inspect)
            m_inspect(*box);
        ++answered;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == m_answer) {
                button->click();
                return;
            }
        }
    }

    QString m_answer;
    std::function<void(QMessageBox&)> m_inspect;
    QTimer m_timer;
};
