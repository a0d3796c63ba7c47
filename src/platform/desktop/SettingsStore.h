#pragma once

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QVariant>

#include <memory>

/// The user's persistent key-value store. Values keep their type across runs
/// (a boolean stays a boolean, bytes stay bytes), so readers can tell a value
/// of the wrong type from a usable one. Every change announces its key, so
/// bound views follow the store live. Safe to read and write from any thread;
/// the change signal is emitted on the thread that made the change.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    /// The application's store: "Skimwell.json" in the user's configuration
    /// folder ("~/.config/Skimwell").
    static SettingsStore& shared();

    /// A store kept in the given file (tests use their own).
    explicit SettingsStore(const QString& filePath, QObject* parent = nullptr);
    ~SettingsStore() override;

    /// The value under `key`, or an invalid variant when there is none.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    /// Removes every key (tests start from an empty store).
    void clear();
    /// Writes pending changes to disk, durably: the file is replaced by a
    /// rename and its folder is synced after it, so a value a caller goes by
    /// (where the library lives, which downloads were moved) survives a crash
    /// once this returns true. False when the file could not be written.
    bool sync();

signals:
    void valueChanged(const QString& key);

private:
    static QSettings::Format jsonFormat();

    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};
