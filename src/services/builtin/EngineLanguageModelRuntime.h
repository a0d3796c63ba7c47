#pragma once

#include "services/builtin/LanguageModelRuntime.h"

/// LanguageModelRuntime over the project's own runtime (src/engines/llm):
/// loading and generation run on a background thread; replies are sampled
/// with the summariser's settings (temperature 0.7, top-p 0.8, top-k 20,
/// min-p 0, no seed, no penalties), an 8-bit key-value cache in groups of 64
/// and prompt steps of 512 tokens.
class EngineLanguageModelRuntime : public LanguageModelRuntime
{
public:
    QCoro::Task<ContainerPointer> loadContainer(QString folder) override;
    /// The architectures the runtime reads: "qwen3" and "llama".
    bool runsModelType(const QString& modelType) const override;
    QCoro::Task<> streamReply(ContainerPointer container, Session session, QString prompt, PieceHandler onPiece,
                              std::stop_token token) override;
    void setCacheLimit(qint64 bytes) override;
    void clearCache() override;
};
