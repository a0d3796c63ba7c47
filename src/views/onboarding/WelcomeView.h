#pragma once

#include <QWidget>

class PopoverPresenter;
class QLabel;
class QPushButton;
class QStackedLayout;
class VideoLibrary;

/// The first-run screen, shown while the library holds no items, in two
/// steps: an intro with four feature rows and "Start", then an invitation
/// to add the first link or file through the add-media popover, which
/// shares the library's flag with the toolbar's and the menu's. "Start"
/// is remembered in the settings, so later empty libraries open on the
/// second step. Being shown at the intro and leaving it are usage events.
class WelcomeView : public QWidget
{
    Q_OBJECT
public:
    enum class Step { intro, addMedia };

    static constexpr int iconSize = 108;
    static constexpr int fadeDurationMs = 200;

    explicit WelcomeView(VideoLibrary& library, QWidget* parent = nullptr);

    Step step() const { return m_step; }
    /// "Start": remembers the intro as seen, then shows the add-media step.
    void start();

    QPushButton* startButton() const { return m_start; }
    QPushButton* addMediaButton() const { return m_addMedia; }
    QPushButton* settingsLink() const { return m_settingsLink; }
    PopoverPresenter* popoverPresenter() const { return m_presenter; }

signals:
    /// "Switch in Settings.": bring up the settings window.
    void settingsRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeIntroStep();
    QWidget* makeAddMediaStep();
    QWidget* makeFeatureRow(const QString& symbol, const QString& title, const QString& detail, QWidget* parent);
    QWidget* makeProviderHint(QWidget* parent);
    QLabel* makeIcon(QWidget* parent);
    void showStep(bool animated);

    VideoLibrary& m_library;
    Step m_step;
    bool m_hasAppeared = false;
    QStackedLayout* m_steps = nullptr;
    QWidget* m_intro = nullptr;
    QWidget* m_addMediaStep = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_addMedia = nullptr;
    QPushButton* m_settingsLink = nullptr;
    PopoverPresenter* m_presenter = nullptr;
};
