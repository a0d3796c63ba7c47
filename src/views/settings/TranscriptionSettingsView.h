#pragma once

#include "views/settings/SettingsPane.h"

#include <QString>

#include <utility>

class AppSettings;
class YtDlpInstaller;
class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;
class QWidget;
class SettingsNote;

/// The settings window's transcription pane: YouTube captions, the speech
/// model and the yt-dlp release channel, with the installed version, an update
/// button and the outcome of the last update. The executable's state lives in
/// the shared YtDlpInstaller; update tasks run to their end even when the
/// window closes.
class TranscriptionSettingsView : public SettingsPane
{
    Q_OBJECT
public:
    TranscriptionSettingsView(AppSettings& settings, YtDlpInstaller& installer, QWidget* parent = nullptr);

    QCheckBox& captionsToggle() const { return *m_captions; }
    QComboBox& whisperModelPicker() const { return *m_whisperModel; }
    QComboBox& channelPicker() const { return *m_channel; }
    QPushButton& checkForUpdatesButton() const { return *m_checkForUpdates; }
    QProgressBar& spinner() const { return *m_spinner; }
    SettingsNote& installedLine() const { return *m_installed; }
    SettingsNote& outcomeLine() const { return *m_outcome; }

protected:
    void appeared() override;

private:
    QWidget* makeChannelRow();
    void showStoredValues();
    void showDownloaderState();
    void pickChannel(int index);

    AppSettings& m_settings;
    YtDlpInstaller& m_installer;
    QCheckBox* m_captions;
    QComboBox* m_whisperModel;
    QComboBox* m_channel;
    QPushButton* m_checkForUpdates;
    QProgressBar* m_spinner;
    SettingsNote* m_installed;
    SettingsNote* m_outcome;
};
