#pragma once

#include "library/settings/SummaryProvider.h"
#include "platform/desktop/SecretReading.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <optional>

/// What is known of the API keys in the desktop's key store, for a view that
/// shows it: what the store last said it holds for each provider, whether it
/// answers at all, the key it last refused and whether a call to it is still
/// running. Confined to the main thread. The key store is never waited on: it
/// may ask the user something (unlock a keyring, choose a password for a new
/// one) for as long as the user takes, and an object gone meanwhile records
/// nothing.
///
/// A key the store refused (or whose prompt the user cancelled) is not
/// offered again unless asked for (`Retry::evenIfRefused`) or another key is
/// offered; a key the store is answering for, or already holds, is never
/// offered twice.
class ApiKeyState : public QObject
{
public:
    /// How the provider's key stands, the first that applies.
    enum class Standing {
        storeMissing, ///< no key store answers: no key can be kept
        refused,      ///< the store did not take the last key offered for the provider
        unreadable,   ///< the store holds a key that is not text
        notGiven,     ///< the store answers but did not give the key out (locked)
        usual,        ///< none of these: a key typed is kept
    };
    /// Whether a key the store refused is offered again.
    enum class Retry { evenIfRefused, notIfRefused };

    explicit ApiKeyState(QObject* parent = nullptr);

    /// Asks whether the key store answers and, when it does, what it holds for
    /// `provider` (which has an account); unanswered where no store answers.
    QCoro::Task<SecretReading> load(SummaryProvider provider);
    /// Stores `key` as the provider's key unless it need not be (see the
    /// class comment); true when the store was asked, once it answered.
    QCoro::Task<bool> offer(SummaryProvider provider, QString key, Retry retry);
    /// Removes the provider's key from the store.
    QCoro::Task<> remove(SummaryProvider provider);
    /// Forgets the key last refused, whoever's it was: the user asked to keep nothing.
    void forgetRefusal() { m_refusedKey.reset(); }

    Standing standing(SummaryProvider provider) const;
    /// What the store last said it holds for the provider; none until it said.
    std::optional<SecretReading> reading(SummaryProvider provider) const;
    /// Whether the store answered at the last look; none until it was asked.
    std::optional<bool> isReachable() const { return m_reachable; }
    /// Whether a read, save or removal asked of the store is still running.
    bool isPending() const { return m_calls > 0; }

private:
    /// A key and the provider it is for.
    struct OwnedKey {
        SummaryProvider owner;
        QString key;
        bool operator==(const OwnedKey&) const = default;
    };

    bool needsStoring(const OwnedKey& offered, Retry retry) const;
    void recordStore(const OwnedKey& offered, bool stored, bool reachable);

    std::map<SummaryProvider, SecretReading> m_readings;
    std::optional<bool> m_reachable;
    /// The last key the store refused, until a key of its provider is stored.
    std::optional<OwnedKey> m_refusedKey;
    /// The key being stored now, while the store has not answered.
    std::optional<OwnedKey> m_keyBeingStored;
    int m_calls = 0;
};
