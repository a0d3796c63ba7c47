#pragma once

// A dark desktop palette, as GNOME's dark style gives one (Adwaita dark:
// its window, base and text colours and its dark blue accent), set for the
// whole application while the object lives.
//
//   DarkPalette dark;   // before the widgets under test are made
//   ... build, grab and check the widgets ...

#include <QApplication>
#include <QPalette>

class DarkPalette
{
public:
    DarkPalette()
        : m_previous(QApplication::palette())
    {
        QApplication::setPalette(palette());
    }
    ~DarkPalette() { QApplication::setPalette(m_previous); }
    DarkPalette(const DarkPalette&) = delete;
    DarkPalette& operator=(const DarkPalette&) = delete;

    static QPalette palette()
    {
        const QColor window(0x35, 0x35, 0x35);
        const QColor base(0x2d, 0x2d, 0x2d);
        const QColor text(0xee, 0xee, 0xec);
        QPalette dark(text, window, window.lighter(130), window.darker(150), window.darker(120), text, Qt::white,
                      base, window);
        dark.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        dark.setColor(QPalette::Link, QColor(0x35, 0x84, 0xe4));
        dark.setColor(QPalette::ButtonText, text);
        dark.setColor(QPalette::ToolTipBase, base);
        dark.setColor(QPalette::ToolTipText, text);
        dark.setColor(QPalette::PlaceholderText, QColor(0x91, 0x91, 0x91));
        dark.setColor(QPalette::AlternateBase, window);
        return dark;
    }

private:
    QPalette m_previous;
};
