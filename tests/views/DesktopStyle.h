#pragma once

// A widget style of a Linux desktop (Qt's Fusion, adwaita-qt's Adwaita and
// Adwaita-Dark) set for the whole application while the object lives, with
// its own palette; the previous style and palette come back afterwards.
//
//   const DesktopStyle adwaita("Adwaita");
//   ASSERT_TRUE(adwaita.isSet()) << "adwaita-qt6 is installed by scripts/install-deps";

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

class DesktopStyle
{
public:
    explicit DesktopStyle(const QString& name)
        : m_previousStyle(QApplication::style()->name())
        , m_previousPalette(QApplication::palette())
    {
        if (QStyle* style = QStyleFactory::create(name)) {
            QApplication::setStyle(style);
            QApplication::setPalette(style->standardPalette());
            m_set = true;
        }
    }
    ~DesktopStyle()
    {
        if (m_set)
            QApplication::setStyle(QStyleFactory::create(m_previousStyle));
        QApplication::setPalette(m_previousPalette);
    }
    DesktopStyle(const DesktopStyle&) = delete;
    DesktopStyle& operator=(const DesktopStyle&) = delete;

    bool isSet() const { return m_set; }
    /// The styles a Linux desktop ships with Qt 6 on Debian 12.
    static QStringList names() { return {"Fusion", "Adwaita", "Adwaita-Dark"}; }

private:
    QString m_previousStyle;
    QPalette m_previousPalette;
    bool m_set = false;
};
