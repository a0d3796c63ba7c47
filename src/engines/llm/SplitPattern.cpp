/*
 * Compiles a regular expression once and then walks it over a text, collecting the byte ranges of
 * the matches. The constructor either leaves a compiled pattern in m_code or throws. Each call of
 * matches makes its own match data and only reads the compiled pattern.
 */
#include "engines/llm/SplitPattern.h"

#include "engines/llm/ModelError.h"

// Must come before pcre2.h, where it makes the unsuffixed names mean the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace llm {

struct SplitPattern::Code
{
    pcre2_code* code = nullptr;
    ~Code()
    {
        if (code)
            pcre2_code_free(code);
    }
};

SplitPattern::SplitPattern(const std::string& pattern)
    : m_code(std::make_unique<Code>())
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK, &error, &offset, nullptr);
    if (!m_code->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw ModelError("The tokenizer's split pattern does not compile: " + std::string(reinterpret_cast<char*>(message)));
    }
    pcre2_jit_compile(m_code->code, PCRE2_JIT_COMPLETE); // falls back to the interpreter when JIT is unavailable
}

// Defaulted here because unique_ptr can delete Code only where Code is complete.
SplitPattern::~SplitPattern() = default;

std::vector<std::pair<size_t, size_t>> SplitPattern::matches(std::string_view text) const
{
    std::vector<std::pair<size_t, size_t>> found;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_code->code, nullptr);
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    size_t start = 0;
    // Start may equal the size, so an empty match at the very end is still tried.
    while (start <= text.size()) {
        const int rc = pcre2_match(m_code->code, subject, text.size(), start, PCRE2_NO_UTF_CHECK, data, nullptr);
        if (rc < 0)
            break;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const size_t begin = ovector[0];
        const size_t end = ovector[1];
        if (end > begin) {
            found.emplace_back(begin, end);
            start = end;
        } else {
            // An empty match: step over one character.
            start = end + 1;
            // The next search must begin on a character boundary, as PCRE2 is told not to check.
            // An empty match before a two-byte character at 0 gives start 1, then 2.
            while (start < text.size() && (uint8_t(text[start]) & 0xc0) == 0x80)
                ++start;
        }
    }
    pcre2_match_data_free(data);
    return found;
}

} // namespace llm
