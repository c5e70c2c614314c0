// Texts in the source beyond ASCII: every one is read as UTF-8. A juce::String made
// straight from a char literal reads its bytes one by one, so "→" written as its
// three UTF-8 bytes would show as three odd characters.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace
{
/** A run of adjacent string literals (the compiler joins them) and what precedes it. */
struct LiteralGroup
{
    // Counted from 1, at the opening quote of the group's first literal.
    int line = 0;
    std::string text;   ///< the literals as written, quotes included
    std::string before; ///< the source before the first literal, up to 40 characters, trailing blanks dropped
    bool beyondAscii = false;
};

// The cast matters: isalnum() is undefined for negative values, which a plain char of a UTF-8
// sequence may have.
bool isIdentifierChar (char c)
{
    return std::isalnum ((unsigned char) c) != 0 || c == '_';
}

/// The string literal groups of C++ source, skipping comments, character literals and raw strings.
std::vector<LiteralGroup> literalGroups (const std::string& s)
{
    std::vector<LiteralGroup> groups;
    // Index just past the closing quote of the latest literal, from which the next one is tested
    // for adjacency.
    size_t lastEnd = std::string::npos;
    const auto n = s.size();
    // There is no step here: each branch moves i past what it has consumed. Comments are tried
    // before quotes, so a quote inside a comment opens nothing.
    for (size_t i = 0; i < n;)
    {
        if (s.compare (i, 2, "//") == 0)
        {
            i = s.find ('\n', i);
            i = i == std::string::npos ? n : i;
        }
        else if (s.compare (i, 2, "/*") == 0)
        {
            const auto end = s.find ("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        }
        else if (s[i] == '\'' && ! (i > 0 && std::isxdigit ((unsigned char) s[i - 1]) != 0)) // not a digit separator
        {
            // A backslash skips two characters, so '\'' doesn't end early. Without this branch,
            // '"' would open a string that isn't there.
            for (++i; i < n && s[i] != '\''; i += s[i] == '\\' ? 2 : 1)
            {
            }
            ++i;
        }
        else if (s[i] == 'R' && i + 1 < n && s[i + 1] == '"' && ! (i > 0 && isIdentifierChar (s[i - 1])))
        {
            // A raw string ends at its own delimiter: for R"xy( the text between quote and
            // parenthesis is "xy", so the end sought is )xy". Quotes and backslashes inside it
            // mean nothing.
            const auto open = s.find ('(', i);
            const auto close = ")" + s.substr (i + 2, open - i - 2) + "\"";
            const auto end = s.find (close, open);
            i = end == std::string::npos ? n : end + close.size();
        }
        else if (s[i] == '"')
        {
            const auto start = i;
            bool beyond = false;
            for (++i; i < n && s[i] != '"';)
            {
                const auto c = (unsigned char) s[i];
                if (c == '\\')
                {
                    const auto next = i + 1 < n ? s[i + 1] : '\0';
                    if (next == 'x')
                    {
                        // A hex escape takes as many hex digits as follow, with no upper limit, so
                        // the loop runs until one is missing. \xe2 gives 14 * 16 + 2 = 226, which
                        // is beyond ASCII.
                        size_t j = i + 2;
                        unsigned value = 0;
                        for (; j < n && std::isxdigit ((unsigned char) s[j]) != 0; ++j)
                            value = value * 16 + (unsigned) std::stoi (std::string (1, s[j]), nullptr, 16);
                        beyond = beyond || value >= 0x80;
                        i = j;
                        continue;
                    }
                    if (next >= '0' && next <= '7')
                    {
                        // An octal escape ends after three digits at most, hence the bound i + 4.
                        // \342 gives 3 * 64 + 4 * 8 + 2 = 226.
                        size_t j = i + 1;
                        unsigned value = 0;
                        for (; j < n && j < i + 4 && s[j] >= '0' && s[j] <= '7'; ++j)
                            value = value * 8 + (unsigned) (s[j] - '0');
                        beyond = beyond || value >= 0x80;
                        i = j;
                        continue;
                    }
                    beyond = beyond || next == 'u' || next == 'U';
                    i += 2;
                    continue;
                }
                // Each byte of a multi-byte UTF-8 character is 0x80 or more, so testing single
                // bytes is enough.
                beyond = beyond || c >= 0x80;
                ++i;
            }
            ++i;
            // Adjacent means that nothing but blanks lies between the two quotes. A comma, a
            // comment or a prefix such as u8 starts a new group.
            const bool joined =
                lastEnd != std::string::npos && s.find_first_not_of (" \t\r\n", lastEnd) == start && ! groups.empty();
            if (joined)
            {
                // The group keeps the line and the preceding source of its first literal, since a
                // conversion wrapped around the run stands before that one.
                groups.back().text += s.substr (lastEnd, i - lastEnd);
                groups.back().beyondAscii = groups.back().beyondAscii || beyond;
            }
            else
            {
                LiteralGroup g;
                g.line = 1 + (int) std::count (s.begin(), s.begin() + (std::ptrdiff_t) start, '\n');
                g.text = s.substr (start, i - start);
                auto before = s.substr (start >= 40 ? start - 40 : 0, start >= 40 ? 40 : start);
                while (! before.empty() && std::isspace ((unsigned char) before.back()) != 0)
                    before.pop_back();
                g.before = before;
                g.beyondAscii = beyond;
                groups.push_back (g);
            }
            lastEnd = i;
        }
        else
            ++i;
    }
    return groups;
}

/// Whether a literal group is handed straight to a UTF-8 conversion (or is a u8 literal).
bool readAsUtf8 (const LiteralGroup& g)
{
    const auto& b = g.before;
    // Tested before the parenthesis, because in g (u8"x") the source before the quote ends in
    // "u8", not in "(".
    if (b.size() >= 2 && b.compare (b.size() - 2, 2, "u8") == 0)
        return true;
    if (b.empty() || b.back() != '(')
        return false;
    // From the parenthesis, walk back over blanks and then over the identifier.
    // "juce::String::fromUTF8 (" stops at the colon and yields "fromUTF8", so qualified and plain
    // names compare alike.
    auto end = b.size() - 1;
    while (end > 0 && std::isspace ((unsigned char) b[end - 1]) != 0)
        --end;
    auto start = end;
    while (start > 0 && isIdentifierChar (b[start - 1]))
        --start;
    const auto name = b.substr (start, end - start);
    return name == "CharPointer_UTF8" || name == "fromUTF8" || name == "utf8";
}
}

TEST (SourceTexts, TheScannerFindsTextsBeyondAsciiAndTheirConversion)
{
    struct Case
    {
        const char* source;
        bool beyondAscii, utf8;
    };
    // The sources are raw strings, so the scanner meets backslashes and quotes as they would stand
    // in a file.
    const Case cases[] = {
        { R"(f ("plain");)", false, false },
        { R"(addNote ("Find music \xe2\x86\x92 FMA");)", true, false },
        { R"(juce::String::fromUTF8 ("a \xc2\xb7 b");)", true, true },
        { R"(juce::CharPointer_UTF8 ("x" "\xe2\x80\xa6");)", true, true },
        { R"(utf8 ( "\342\200\246");)", true, true },
        { R"(g (u8"é");)", true, true },
        { R"(d == 0 ? utf8 ("a") : "\xe2\x80\x94";)", true, false },
        { R"(// "\xe2\x80\xa6" in a comment
             f ("ok");)",
          false, false },
        { R"(char c = '"'; f ("\x7f");)", false, false },
    };
    for (const auto& c : cases)
    {
        const auto groups = literalGroups (c.source);
        ASSERT_FALSE (groups.empty()) << c.source;
        // The last group is the one judged. In the row with "d == 0 ?" the first text is
        // converted, but the second follows a colon and so counts as unconverted.
        const auto& last = groups.back();
        EXPECT_EQ (last.beyondAscii, c.beyondAscii) << c.source;
        if (c.beyondAscii)
        {
            EXPECT_EQ (readAsUtf8 (last), c.utf8) << c.source;
        }
    }
}

TEST (SourceTexts, EveryTextBeyondAsciiIsReadAsUtf8)
{
    // Byte strings that are no texts for the window: MP4 atom names, a UTF-16 byte-order
    // mark, and UTF-8 bytes written into std::string on purpose.
    const juce::StringArray bytesNotTexts { "library/TagParsers.cpp", "interchange/DenonTags.cpp", "core/JsonText.cpp",
                                            "render/MixTracklist.cpp" };
    const juce::File src = juce::File (TAMBERLO_SOURCE_DIR).getChildFile ("src");
    ASSERT_TRUE (src.isDirectory());
    int scanned = 0;
    juce::StringArray wrong;
    for (const auto& entry : juce::RangedDirectoryIterator (src, true, "*.cpp;*.h"))
    {
        const auto file = entry.getFile();
        const auto relative = file.getRelativePathFrom (src);
        if (bytesNotTexts.contains (relative))
            continue;
        juce::MemoryBlock bytes;
        // Loaded as bytes, not as text, so the scanner sees the file's own encoding.
        ASSERT_TRUE (file.loadFileAsData (bytes)) << relative;
        ++scanned;
        for (const auto& g : literalGroups (std::string ((const char*) bytes.getData(), bytes.getSize())))
            if (g.beyondAscii && ! readAsUtf8 (g))
                wrong.add (relative + ":" + juce::String (g.line) + ": "
                           + juce::String::fromUTF8 (g.text.c_str()).substring (0, 60));
    }
    // Without this, a walk that found no files would leave the list of wrong texts empty and pass.
    EXPECT_GT (scanned, 100);
    EXPECT_TRUE (wrong.isEmpty()) << "texts beyond ASCII not read as UTF-8 (wrap them in juce::String::fromUTF8):\n"
                                  << wrong.joinIntoString ("\n");
}
