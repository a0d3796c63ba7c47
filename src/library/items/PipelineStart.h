#pragma once

#include "library/items/ProcessingStep.h"

/// The first step of an item's processing run: `download` fetches the media
/// (or captions), then transcribes and summarises; `transcribe` starts at the
/// item's audio; `summarize` summarises the existing transcript.
using PipelineStart = ProcessingStep;
