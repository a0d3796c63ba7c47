#pragma once

#include "BuildSettings.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

/// The feedback popover: the address feedback goes to, a button that copies
/// it ("Copied" for 1.5 s after), and "Open Email App", which closes the
/// popover and opens a new message to the address in the mail application
/// through a mailto: link whose subject names the product and its version.
/// Nothing is sent by the application itself.
class FeedbackPopover : public QWidget
{
    Q_OBJECT
public:
    static constexpr int popoverWidth = 340;
    static constexpr int copiedDurationMs = 1500;

    explicit FeedbackPopover(QString address = QString::fromUtf8(BuildSettings::feedbackAddress),
                             QString version = QString::fromUtf8(BuildSettings::applicationVersion),
                             QWidget* parent = nullptr);

    /// "Skimwell Feedback (v1.2)", or "Skimwell Feedback" without a version.
    static QString subject(const QString& version);
    /// "mailto:" the address "?subject=" the subject, encoded for a query
    /// (a blank as %20); none when the address makes no mail link.
    static std::optional<QUrl> mailtoURL(const QString& address, const QString& subject);

    /// Puts the address on the clipboard and shows "Copied".
    void copyAddress();
    /// Closes the popover, then opens the mail link.
    void openEmailApp();
    bool justCopied() const { return m_justCopied; }
    const QTimer& copiedTimer() const { return m_copiedTimer; }

    QLabel* addressLabel() const { return m_addressLabel; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* openEmailButton() const { return m_openEmail; }

signals:
    /// Close the enclosing popover.
    void dismissRequested();

private:
    void setJustCopied(bool copied);
    QWidget* makeAddressRow();

    QString m_address;
    QString m_version;
    bool m_justCopied = false;
    // A member, so the reset never outlives the popover.
    QTimer m_copiedTimer;
    QLabel* m_addressLabel = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_openEmail = nullptr;
};
