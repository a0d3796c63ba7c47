#pragma once

#include <QFileDialog>

#include <functional>

/// The open panel for one local audio or video file, window-modal over
/// `parent`, opening where PickerFolder says. It offers the files whose type
/// is audio or video; `chosen` gets the picked file, and nothing happens when
/// the panel is cancelled.
class MediaFilePicker
{
public:
    /// The name filter listing every audio and video file-name pattern known.
    static QString nameFilter();
    /// Opens the panel; `closed` runs when it closes, whatever the answer.
    static QFileDialog* open(QWidget* parent, std::function<void(const QUrl&)> chosen,
                             std::function<void()> closed = {});
};
