#pragma once

#include <QWidget>

class QLayoutItem;
class QVBoxLayout;

/// The common frame of a settings pane: a column with 10 px between its
/// elements and 20 px around them, and the moments the pane appears (its tab
/// is chosen or the window opens) and disappears (another tab is chosen, the
/// window closes). Minimising the window is neither.
class SettingsPane : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPane(QWidget* parent = nullptr);

    bool isOnScreen() const { return m_onScreen; }

    /// The height the pane needs at `width`, as it is now, shown or not.
    static int neededHeight(QWidget& pane, int width);
    /// The most height the pane can need at `width`, whatever rows it shows
    /// (the settings window keeps one height that fits every pane).
    virtual int tallestHeight(int width) { return neededHeight(*this, width); }

protected:
    QVBoxLayout& column() const { return *m_column; }

    virtual void appeared() {}
    virtual void disappeared() {}
    /// A pane whose disappearance must not be skipped calls this from its
    /// destructor (a window destroyed while open).
    void endAppearance();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static void forgetMeasures(QLayoutItem& item);

    QVBoxLayout* m_column;
    bool m_onScreen = false;
};
