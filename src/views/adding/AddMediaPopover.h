#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class VideoLibrary;

/// The small form that adds a YouTube or Apple Podcasts episode link, or asks
/// for a local file. A new one is made each time a popover opens, so the field
/// starts empty and the clipboard's link, if any, is offered again.
class AddMediaPopover : public QWidget
{
    Q_OBJECT
public:
    static constexpr int formWidth = 330;
    static inline const QString showLinkWarning = QStringLiteral(
        "That's a link to a whole show. Open an episode in Apple Podcasts and copy its link instead.");
    static inline const QString hint = QStringLiteral(
        "Paste a YouTube link or an Apple Podcasts episode link — or just drop a video or audio file anywhere in the "
        "window. Processing starts automatically.");

    explicit AddMediaPopover(VideoLibrary& library, QWidget* parent = nullptr);

    /// Whether the field holds a YouTube link or, failing that, an Apple Podcasts episode link.
    bool isValidLink() const;
    /// "Add & Process" and Return in the field: hands the text to the library
    /// as typed and closes on success; a refused text leaves everything as it is.
    void submit();
    /// Focuses the field and offers a link found on the clipboard, trimmed.
    void prefillFromPasteboard();

    QLineEdit* linkField() const { return m_field; }
    QLabel* helpLine() const { return m_help; }
    bool showsShowLinkWarning() const;
    QPushButton* addButton() const { return m_add; }
    QPushButton* openFileButton() const { return m_openFile; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    /// The popover that shows this form should close.
    void dismissRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    VideoLibrary& m_library;
    QLineEdit* m_field;
    QLabel* m_help;
    QPushButton* m_openFile;
    QPushButton* m_cancel;
    QPushButton* m_add;
    bool m_wasShown = false;
};

/// The one content of the add-media popovers (toolbar, empty detail pane,
/// onboarding screen): a new form that closes its popover when it asks to.
QWidget* addMediaPopoverContent(VideoLibrary& library);
