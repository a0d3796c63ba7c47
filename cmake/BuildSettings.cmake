# Build settings: host names, identifiers and keys compiled into the program.
# Every service that talks to a host takes its base address from a configuration
# value whose default is one of these, so tests can pass a loopback address.

set(SKIMWELL_APPLICATION_ID "app.skimwell.Skimwell" CACHE STRING "Application id (key-store service name)")

# Usage analytics: off unless a key of the expected form is given.
set(SKIMWELL_ANALYTICS_KEY "" CACHE STRING "Analytics project key")
set(SKIMWELL_ANALYTICS_KEY_PREFIX "phc_" CACHE STRING "Prefix every valid analytics key starts with")
set(SKIMWELL_ANALYTICS_ENDPOINT "https://eu.i.posthog.com" CACHE STRING "Analytics endpoint (EU ingestion)")

# Feedback goes by e-mail to this address.
set(SKIMWELL_FEEDBACK_ADDRESS "feedback@skimwell.app" CACHE STRING "Address that receives feedback e-mail")

# Software updates: without a feed, "Check for Updates…" stays disabled.
set(SKIMWELL_UPDATE_FEED_URL "" CACHE STRING "Update feed address")

# Hosts of the outside services.
set(SKIMWELL_VIDEO_SITE_HOST "youtube.com" CACHE STRING "Video site's main host")
set(SKIMWELL_VIDEO_SHORT_LINK_HOST "youtu.be" CACHE STRING "Video site's short-link host")
set(SKIMWELL_PODCAST_HOST "podcasts.apple.com" CACHE STRING "Podcast catalogue's page host")
set(SKIMWELL_PODCAST_LOOKUP_BASE_URL "https://itunes.apple.com" CACHE STRING "Podcast lookup API base address")
set(SKIMWELL_TOOL_RELEASES_BASE_URL "https://github.com" CACHE STRING "Downloader release host")
set(SKIMWELL_MODEL_HUB_BASE_URL "https://huggingface.co" CACHE STRING "Model hub base address")
set(SKIMWELL_SPEECH_MODEL_REPOSITORY "ggerganov/whisper.cpp" CACHE STRING "Speech-model repository on the hub")
set(SKIMWELL_ANTHROPIC_BASE_URL "https://api.anthropic.com" CACHE STRING "Anthropic API base address")
set(SKIMWELL_OPENAI_BASE_URL "https://api.openai.com" CACHE STRING "OpenAI API base address")
set(SKIMWELL_GEMINI_BASE_URL "https://generativelanguage.googleapis.com" CACHE STRING "Gemini API base address")
set(SKIMWELL_OPENROUTER_BASE_URL "https://openrouter.ai" CACHE STRING "OpenRouter API base address")
set(SKIMWELL_DEFAULT_LOCAL_SERVER_URL "http://localhost:11434/v1" CACHE STRING "Default base address of a local summary server")
