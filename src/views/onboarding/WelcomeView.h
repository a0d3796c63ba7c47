#pragma once

#include <QWidget>

class PopoverPresenter;
class QPushButton;
class VideoLibrary;

/// What the window shows while the library holds no items: a greeting and
/// the "Add Media" button, whose popover shares the library's flag with the
/// toolbar's and the menu's.
class WelcomeView : public QWidget
{
    Q_OBJECT
public:
    explicit WelcomeView(VideoLibrary& library, QWidget* parent = nullptr);

    QPushButton* addMediaButton() const { return m_addMedia; }
    PopoverPresenter* popoverPresenter() const { return m_presenter; }

private:
    VideoLibrary& m_library;
    QPushButton* m_addMedia;
    PopoverPresenter* m_presenter;
};
