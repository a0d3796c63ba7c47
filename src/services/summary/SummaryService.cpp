/*
 * Builds the provider clients over one shared network object. Members are initialised in the order
 * they are declared, so m_configuration and m_network must stay declared before the clients that
 * receive them.
 */
#include "services/summary/SummaryService.h"

SummaryService::SummaryService(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_anthropic(m_network, m_configuration.anthropicBaseUrl, m_configuration.transferTimeout)
    , m_openAI(m_network, SummaryProvider::openai, m_configuration)
    , m_gemini(m_network, SummaryProvider::gemini, m_configuration)
    , m_openRouter(m_network, SummaryProvider::openrouter, m_configuration)
    , m_localServer(m_network, SummaryProvider::local, m_configuration)
{
}

SummaryService::~SummaryService() = default;
