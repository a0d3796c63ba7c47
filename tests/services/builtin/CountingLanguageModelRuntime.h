#pragma once

// The project's own language-model runtime, counting the models it loads.

#include "services/builtin/EngineLanguageModelRuntime.h"

#include <QStringList>

class CountingLanguageModelRuntime : public EngineLanguageModelRuntime
{
public:
    QStringList loadedFolders; // every load started, in order

    QCoro::Task<ContainerPointer> loadContainer(QString folder) override
    {
        loadedFolders.append(folder);
        return EngineLanguageModelRuntime::loadContainer(std::move(folder));
    }
};
