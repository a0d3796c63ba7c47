#pragma once

#include <stdexcept>
#include <string>

namespace llm {

/// A model folder that cannot be used: a missing, truncated or malformed file,
/// or an architecture or format the runtime does not support. what() names the
/// file and the problem.
class ModelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The model folder has no chat template (neither in tokenizer_config.json nor
/// in chat_template.jinja / chat_template.json).
class NoChatTemplateError : public ModelError
{
public:
    NoChatTemplateError()
        : ModelError("This model has no chat template, so it cannot be used for chat.")
    {
    }
};

/// A request that the loaded model cannot serve, such as a prompt longer than
/// its context.
class GenerationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace llm
