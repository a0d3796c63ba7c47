#pragma once

#include <QWidget>

class AppSettings;
class QToolButton;

/// The text-size popover's content: smaller, the percentage (which resets to
/// actual size) and bigger. It steps the stored summary text scale through
/// the settings' fixed steps and follows the scale however it changes.
class SummaryTextSizePanel : public QWidget
{
    Q_OBJECT
public:
    explicit SummaryTextSizePanel(AppSettings& settings, QWidget* parent = nullptr);

    /// The percentage button's title, e.g. "115%". A stored scale that is
    /// zero, negative or not a finite number reads (and steps) as actual
    /// size, as the summary draws it; no value that does not fit is cast.
    static QString percentText(double storedScale);

    QToolButton* smallerButton() const { return m_smaller; }
    QToolButton* percentButton() const { return m_percent; }
    QToolButton* biggerButton() const { return m_bigger; }

private:
    void step(int steps);
    void refresh();

    AppSettings& m_settings;
    QToolButton* m_smaller;
    QToolButton* m_percent;
    QToolButton* m_bigger;
};
