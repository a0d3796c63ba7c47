#pragma once

#include <QString>

#include <optional>

/// What the key store answered when one account's secret was asked for. Only
/// `absent` says there is no secret: a secret that is stored but is not text,
/// and a question the store left unanswered (a locked keyring whose prompt was
/// dismissed, no store on the bus, a failed call), say nothing of the kind, so
/// nothing may be removed or replaced on their account.
class SecretReading
{
public:
    enum class State {
        readable,   ///< stored, and its bytes are UTF-8 text
        unreadable, ///< stored, but its bytes are not UTF-8 text
        absent,     ///< the store answered that no item holds it
        unanswered, ///< the store did not say (unreachable, locked, dismissed, failed)
    };

    static SecretReading readable(QString text) { return SecretReading(State::readable, std::move(text)); }
    static SecretReading unreadable() { return SecretReading(State::unreadable, std::nullopt); }
    static SecretReading absent() { return SecretReading(State::absent, std::nullopt); }
    static SecretReading unanswered() { return SecretReading(State::unanswered, std::nullopt); }

    State state() const { return m_state; }
    /// The secret's text; only for a readable one.
    const std::optional<QString>& text() const { return m_text; }

    bool operator==(const SecretReading&) const = default;

private:
    SecretReading(State state, std::optional<QString> text)
        : m_state(state), m_text(std::move(text))
    {
    }

    State m_state;
    std::optional<QString> m_text;
};
