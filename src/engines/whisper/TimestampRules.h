#pragma once

#include "engines/whisper/Vocabulary.h"

#include <span>

namespace whisper {

/// Masks the logits of the next token (sets them to -inf) so that the
/// sampled text keeps Whisper's timestamp grammar:
/// - control tokens (start of transcript, languages, tasks, no-speech,
///   no-timestamps) are never sampled;
/// - the first token is a timestamp;
/// - timestamps come in pairs (a segment's end and the next one's start)
///   except just before the end of text: after a lone timestamp comes text
///   or another timestamp, after a pair comes text;
/// - timestamps never decrease, and a segment's end lies after its start;
/// - when the timestamps together are more probable than any one text
///   token, a timestamp is sampled.
/// `sampled` are the tokens sampled after the prompt.
void applyTimestampRules(std::span<float> logits, std::span<const int32_t> sampled, const Vocabulary& vocabulary);

} // namespace whisper
