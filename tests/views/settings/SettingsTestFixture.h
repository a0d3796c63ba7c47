#pragma once

// The settings window's tests: a library over the test's own folder, a real
// Secret Service on a private bus, a yt-dlp installer whose bin folder is private
// (fake yt-dlp executables are small shell scripts) and the settings window,
// made on first use. Its model-list time-out is one only a hung server
// reaches: a loopback reply must never race it on a busy machine.

#include "views/ViewTestFixture.h"

#include "BuildSettings.h"
#include "library/settings/AppSettings.h"
#include "library/settings/KeychainHelper.h"
#include "platform/desktop/SecretStore.h"
#include "services/download/YtDlpInstaller.h"
#include "services/localserver/LocalServerModelList.h"
#include "support/LoopbackHttpServer.h"
#include "support/SecretServiceSession.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SummarizationSettingsView.h"
#include "views/settings/TranscriptionSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

class SettingsTestFixture : public ViewTestFixture
{
protected:
    explicit SettingsTestFixture(SecretServiceSession::Keyring kind = SecretServiceSession::Keyring::login)
        : keyring(kind)
    {
    }
    void SetUp() override
    {
        ViewTestFixture::SetUp();
        ASSERT_TRUE(tools.isValid());
        open();
    }
    void TearDown() override
    {
        window.reset();
        ytDlp.reset();
        ViewTestFixture::TearDown();
    }

    YtDlpInstaller& installer()
    {
        if (!ytDlp)
            ytDlp = std::make_unique<YtDlpInstaller>(settings, YtDlpInstaller::Configuration{releases.url(), binFolder()});
        return *ytDlp;
    }

    SettingsView& settingsWindow()
    {
        if (!window)
            window = std::make_unique<SettingsView>(*library, installer(), localModels);
        return *window;
    }
    /// The window on screen and active, so that focus moves as for a user.
    SettingsView& shownWindow()
    {
        SettingsView& view = settingsWindow();
        view.present();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::setActiveWindow(&view);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        return view;
    }
    SummarizationSettingsView& summarization() { return settingsWindow().summarizationPane(); }
    /// Waits until the key store has answered every call made so far.
    static void settleKeyStore()
    {
        EXPECT_TRUE(QTest::qWaitFor([] { return SecretStore::pendingCalls() == 0; }, 60'000));
    }
    TranscriptionSettingsView& transcription() { return settingsWindow().transcriptionPane(); }

    /// Chooses `index` as a user does: the picker changes, then says it was activated.
    static void choose(QComboBox& picker, int index)
    {
        picker.setCurrentIndex(index);
        emit picker.activated(index);
    }
    static void chooseData(QComboBox& picker, const QString& value)
    {
        const int index = picker.findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        choose(picker, index);
    }
    static QString selectedData(const QComboBox& picker)
    {
        return picker.currentIndex() < 0 ? QString("(none)") : picker.currentData().toString();
    }

    QString binFolder() const { return tools.filePath("bin"); }
    QString binaryPath() const { return QDir(binFolder()).filePath("yt-dlp_linux"); }
    /// Installs `body` as yt-dlp; every call appends its arguments to calls.log.
    void installYtDlp(const QByteArray& body)
    {
        ASSERT_TRUE(QDir().mkpath(binFolder()));
        QFile file(binaryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\nhere=$(dirname \"$0\")\nprintf '%s\\n' \"$*\" >> \"$here/calls.log\"\n" + body);
        file.close();
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    QStringList ytDlpCalls() const
    {
        QFile log(QDir(binFolder()).filePath("calls.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts)
                                             : QStringList();
    }

    static QString applicationId() { return QString::fromUtf8(BuildSettings::applicationId); }

    SecretServiceSession keyring;
    QTemporaryDir tools;
    LoopbackHttpServer releases;
    std::unique_ptr<YtDlpInstaller> ytDlp;
    /// The local server's model list the window shows.
    LocalServerModelList localModels{settings, std::chrono::seconds(60)};
    std::unique_ptr<SettingsView> window;
};
