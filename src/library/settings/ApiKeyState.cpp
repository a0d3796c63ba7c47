/*
 * Keeps a main-thread picture of the key store, updated by coroutines that call KeychainHelper and
 * record the answer once it arrives. The object may be destroyed while one is suspended, so each
 * takes a QPointer to itself beforehand and touches members afterwards only if that is still set.
 * m_calls goes up before the first wait and down when the answer is recorded; being a count, it
 * allows for overlapping calls.
 */
#include "library/settings/ApiKeyState.h"

#include "library/settings/KeychainHelper.h"

#include <QPointer>

ApiKeyState::ApiKeyState(QObject* parent)
    : QObject(parent)
{
}

QCoro::Task<SecretReading> ApiKeyState::load(SummaryProvider provider)
{
    const QPointer<ApiKeyState> self(this);
    ++m_calls;
    const bool reachable = co_await KeychainHelper::isReachable();
    SecretReading stored = SecretReading::unanswered();
    // A store that does not answer is not read, and the reading stays unanswered.
    if (reachable && self)
        stored = co_await KeychainHelper::read(*KeychainHelper::account(provider));
    if (!self)
        co_return stored;
    --m_calls;
    m_reachable = reachable;
    m_readings.insert_or_assign(provider, stored);
    co_return stored;
}

// The key is taken by value because the coroutine still needs it after the caller's argument may
// be gone.
QCoro::Task<bool> ApiKeyState::offer(SummaryProvider provider, QString key, Retry retry)
{
    const OwnedKey offered{provider, key};
    if (!needsStoring(offered, retry))
        co_return false;
    const QPointer<ApiKeyState> self(this);
    const QString account = *KeychainHelper::account(provider);
    // Set before the wait, so that a second offer of the same key meanwhile is turned down by
    // needsStoring().
    m_keyBeingStored = offered;
    ++m_calls;
    const bool stored = co_await KeychainHelper::save(key, account);
    bool reachable = true;
    // A save that succeeded already shows that the store answers; only a failure needs the extra
    // question.
    if (!stored)
        reachable = co_await KeychainHelper::isReachable();
    if (self)
        recordStore(offered, stored, reachable);
    co_return true;
}

bool ApiKeyState::needsStoring(const OwnedKey& offered, Retry retry) const
{
    // The store is still answering for this very key (its prompt may be up).
    if (m_keyBeingStored == offered)
        return false;
    if (retry == Retry::notIfRefused && m_refusedKey == offered)
        return false;
    const auto known = m_readings.find(offered.owner);
    return known == m_readings.end() || known->second.text() != offered.key;
}

void ApiKeyState::recordStore(const OwnedKey& offered, bool stored, bool reachable)
{
    --m_calls;
    // If key B was offered while A was still being stored, A's answer must leave B's mark in
    // place.
    if (m_keyBeingStored == offered)
        m_keyBeingStored.reset();
    m_reachable = reachable;
    if (stored) {
        m_readings.insert_or_assign(offered.owner, SecretReading::readable(offered.key));
        if (m_refusedKey && m_refusedKey->owner == offered.owner)
            m_refusedKey.reset();
    } else {
        m_refusedKey = offered;
    }
}

QCoro::Task<> ApiKeyState::remove(SummaryProvider provider)
{
    const QPointer<ApiKeyState> self(this);
    ++m_calls;
    co_await KeychainHelper::remove(*KeychainHelper::account(provider));
    if (!self)
        co_return;
    --m_calls;
    m_readings.insert_or_assign(provider, SecretReading::absent());
}

ApiKeyState::Standing ApiKeyState::standing(SummaryProvider provider) const
{
    // Never says a key is kept where none could be.
    if (m_reachable == false)
        return Standing::storeMissing;
    if (m_refusedKey && m_refusedKey->owner == provider)
        return Standing::refused;
    const std::optional<SecretReading> known = reading(provider);
    if (known && known->state() == SecretReading::State::unreadable)
        return Standing::unreadable;
    if (known && known->state() == SecretReading::State::unanswered)
        return Standing::notGiven;
    return Standing::usual;
}

std::optional<SecretReading> ApiKeyState::reading(SummaryProvider provider) const
{
    const auto known = m_readings.find(provider);
    if (known == m_readings.end())
        return std::nullopt;
    return known->second;
}
