#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace llm {

/// A pre-tokenizer's split pattern, compiled with PCRE2 in UTF mode with
/// Unicode properties (\p{L}, \s and case folding follow Unicode, as the
/// tokenizer files expect).
class SplitPattern
{
public:
    /// Compiles a regular expression; throws ModelError when it does not compile.
    explicit SplitPattern(const std::string& pattern);
    ~SplitPattern();
    SplitPattern(const SplitPattern&) = delete;
    SplitPattern& operator=(const SplitPattern&) = delete;

    /// Byte ranges [begin, end) of every non-overlapping match, left to right.
    /// `text` must be valid UTF-8.
    std::vector<std::pair<size_t, size_t>> matches(std::string_view text) const;

private:
    struct Code;
    std::unique_ptr<Code> m_code;
};

} // namespace llm
