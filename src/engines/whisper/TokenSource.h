#pragma once

#include <cstdint>
#include <span>

namespace whisper {

/// What the decoding strategy needs of a language model: feed tokens at the
/// end of the current sequence and get the logits that follow the last one;
/// drop the end of the sequence to decode again from an earlier point.
class TokenSource
{
public:
    virtual ~TokenSource() = default;

    /// Tokens fed so far.
    virtual int length() const = 0;
    /// The most tokens the sequence can hold.
    virtual int capacity() const = 0;
    /// Keeps the first `length` tokens.
    virtual void truncate(int length) = 0;
    /// Appends tokens; returns the logits over the vocabulary after the last,
    /// valid until the next call.
    virtual std::span<const float> feed(std::span<const int32_t> tokens) = 0;
};

} // namespace whisper
