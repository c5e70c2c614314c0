/*
 * Turns XML text into framework elements without recursion, and separately measures how deep the
 * elements of a text nest. Both text overloads of parse end in one path that checks size and UTF-8
 * before handing the bytes to a Parser; readFile adds the reading of the bytes and a check of the
 * root's tag. The Parser moves a single cursor through prolog, root and epilog, keeping the open
 * elements on a stack of its own, and the first failure ends the pass with its message and
 * position. Element names stay views into the text, which therefore has to outlive the Parser. The
 * caller's result is filled as the last step, so a failure leaves it null.
 */
#include "core/XmlText.h"
#include "core/ReadFile.h"
#include "core/TextBytes.h"
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ombrex::xml
{
namespace
{
bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Works on single bytes, not characters. Bytes from 0x80 up count as name bytes, so a letter such
// as "é" (0xC3 0xA9) passes without being decoded and a name never ends in the middle of a
// character.
bool isNameStart (char c) noexcept
{
    const auto u = (unsigned char) c;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool isNameChar (char c) noexcept
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Only `a` is lowered, so `b` has to be given in lower case: "<!DOCTYPE" matches "<!doctype",
// while an upper-case `b` could never match.
bool sameIgnoringCase (std::string_view a, const char* b) noexcept
{
    const auto n = std::strlen (b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) a[i]) != (juce::juce_wchar) b[i])
            return false;
    return true;
}

// Four bytes hold any character up to U+10FFFF, the limit reference() applies before it calls
// this. 233 ("é") is written as the two bytes 0xC3 0xA9.
void appendCharacter (std::string& out, juce::juce_wchar c)
{
    char bytes[4];
    const auto n = juce::CharPointer_UTF8::getBytesRequiredFor (c);
    juce::CharPointer_UTF8 (bytes).write (c);
    out.append (bytes, n);
}

/// A character reference's number ("#65", "#x41"), or -1 when the form is not one.
juce::int64 referenceNumber (std::string_view name) noexcept
{
    if (name.size() < 2 || name[0] != '#')
        return -1;
    // "#x41" drops two characters and leaves "41"; "#65" drops one and leaves "65". A bare "#x"
    // leaves no digits and is refused below.
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const auto digits = name.substr (hex ? 2 : 1);
    // Eight hex or ten decimal digits hold any character and cannot overflow.
    if (digits.empty() || digits.size() > (hex ? 8u : 10u))
        return -1;
    juce::int64 value = 0;
    for (const char c : digits)
    {
        const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c)
                              : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return -1;
        // For "#x41" the value goes 4, then 4 * 16 + 1 = 65; for "#65" it goes 6, then 6 * 10 + 5
        // = 65.
        value = value * (hex ? 16 : 10) + digit;
    }
    return value;
}

/** One pass over the text with an explicit stack of open elements: nothing here recurses,
    so the depth of the text costs memory, never the thread's stack. An element's children
    are gathered and linked to it when it closes (the framework's append walks the list). */
class Parser
{
public:
    Parser (const char* text, size_t size, const Rules& r) : p (text), start (text), end (text + size), rules (r) {}

    // Meant for one call per Parser, since the cursor, the stack and the finished document are not
    // reset.
    juce::Result run (std::unique_ptr<juce::XmlElement>& result)
    {
        // Looked for over the whole text first, so the steps below need not watch for a NUL when
        // they build framework strings.
        if (std::memchr (start, 0, (size_t) (end - start)) != nullptr)
            return juce::Result::fail ("The text holds a NUL byte.");
        // A byte-order mark.
        if (end - p >= 3 && (unsigned char) p[0] == 0xef && (unsigned char) p[1] == 0xbb && (unsigned char) p[2] == 0xbf)
            p += 3;
        if (prolog() && root() && epilog())
        {
            result = std::move (document);
            return juce::Result::ok();
        }
        // The position counts from the first byte given, with a byte-order mark included, because
        // `start` stays put when the cursor skips the mark.
        return juce::Result::fail (problem + " (at byte " + juce::String ((juce::int64) (problemAt - start)) + ").");
    }

private:
    // An element whose closing tag has not come yet. Its children are owned here until endTag
    // links them; if parsing fails, they are freed along with the stack.
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        // Points into the text being parsed, so it stays valid when the element is moved away and
        // can be compared byte for byte with the closing tag.
        std::string_view name;
    };

    const char* p;
    const char* const start;
    const char* const end;
    // Held by reference: the caller's rules have to live as long as the Parser.
    const Rules& rules;
    std::vector<Open> stack;
    std::unique_ptr<juce::XmlElement> document;
    // `value` is scratch for one attribute at a time, reused so that its storage is kept. `text`
    // gathers element text across several content() steps until flushText takes it.
    std::string value, text;
    juce::String problem;
    const char* problemAt = nullptr;

    // Returns false so that a caller can record the problem and leave in one statement; each
    // caller up to run() passes that false on without overwriting the message.
    bool fail (const juce::String& why, const char* where)
    {
        problem = why;
        problemAt = where;
        return false;
    }

    bool startsWith (const char* marker) const noexcept
    {
        const auto n = std::strlen (marker);
        return (size_t) (end - p) >= n && std::memcmp (p, marker, n) == 0;
    }

    void skipSpace() noexcept
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    /// Moves past the next `marker`; fails when the text ends first.
    bool skipPast (const char* marker, const char* what)
    {
        // Kept for the message: an unclosed comment is reported where it begins, not at the end of
        // the text where the search gave up.
        const auto* from = p;
        const auto n = std::strlen (marker);
        const auto* found = static_cast<const char*> (memmem (p, (size_t) (end - p), marker, n));
        if (found == nullptr)
            return fail (juce::String (what) + " is not closed", from);
        p = found + n;
        return true;
    }

    /// A comment or processing instruction at p, skipped; nothing is done when there is none.
    bool skipMisc (bool& skipped)
    {
        // Two answers come back: the return value is false for an unclosed construct, and
        // `skipped` tells whether the cursor moved. Callers have to look at the return value
        // first.
        skipped = true;
        if (startsWith ("<!--"))
            return skipPast ("-->", "A comment");
        if (startsWith ("<?"))
            return skipPast ("?>", "A processing instruction");
        skipped = false;
        return true;
    }

    // Loops because comments, instructions and a document type may follow each other in any mix.
    // The "<?xml ...?>" line goes by as an ordinary instruction, so an encoding named there has no
    // effect: the text is read as UTF-8.
    bool prolog()
    {
        for (;;)
        {
            skipSpace();
            bool skipped = false;
            if (! skipMisc (skipped))
                return false;
            if (skipped)
                continue;
            if (end - p >= 9 && sameIgnoringCase ({ p, 9 }, "<!doctype"))
            {
                if (! documentType())
                    return false;
                continue;
            }
            return true;
        }
    }

    /// Skips a document type; one that declares entities is refused, since they are never expanded.
    bool documentType()
    {
        const auto* from = p;
        p += 9;
        // Steps over a quoted literal as a whole, so that a ">", "[" or "]" inside the quotes does
        // not end the document type early. An unclosed quote runs to the end of the text, and the
        // check for ">" below then fails.
        auto skipQuoted = [this] {
            const char quote = *p++;
            while (p < end && *p != quote)
                ++p;
            if (p < end)
                ++p;
        };
        while (p < end && *p != '>' && *p != '[')
        {
            if (*p == '"' || *p == '\'')
                skipQuoted();
            else
                ++p;
        }
        if (p < end && *p == '[')
        {
            // Inside the brackets, declarations are walked over byte by byte. Comments have to be
            // skipped whole, since an apostrophe in one would otherwise open a quoted literal and
            // swallow what follows.
            for (++p; p < end && *p != ']';)
            {
                if (*p == '"' || *p == '\'')
                    skipQuoted();
                else if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->", "A comment"))
                        return false;
                }
                else if (end - p >= 8 && sameIgnoringCase ({ p, 8 }, "<!entity"))
                    return fail ("The text declares entities, which are not read", p);
                else
                    ++p;
            }
            if (p < end)
                ++p;
            skipSpace();
        }
        if (p >= end || *p != '>')
            return fail ("A document type is not closed", from);
        ++p;
        return true;
    }

    bool root()
    {
        if (p >= end || *p != '<' || p + 1 >= end || ! isNameStart (p[1]))
            return fail ("The text is not an XML document", p);
        if (! startTag())
            return false;
        // startTag has either put the root on the stack or, for a root like "<a/>", already
        // finished the document. While `document` is null the stack is therefore not empty, which
        // content() and endTag() rely on when they use stack.back().
        while (document == nullptr)
            if (! content())
                return false;
        return true;
    }

    bool epilog()
    {
        for (;;)
        {
            skipSpace();
            if (p == end)
                return true;
            bool skipped = false;
            if (! skipMisc (skipped))
                return false;
            if (! skipped)
                return fail ("The text goes on after the document's end", p);
        }
    }

    /// One step inside the open elements: text, a comment, an instruction, CDATA, a child or a close.
    bool content()
    {
        // Text that runs to the end of the input is taken by one step, and the next step fails
        // here, so an unclosed element cannot pass as complete.
        if (p >= end)
            return fail ("The text ends inside <" + nameOf (stack.back()) + ">", p);
        if (*p != '<')
        {
            readText ('<', true, text);
            return true;
        }
        bool skipped = false;
        if (! skipMisc (skipped))
            return false;
        if (skipped)
            return true;
        if (startsWith ("<![CDATA["))
        {
            // Text before the section becomes a child first, which keeps the children in document
            // order.
            flushText();
            p += 9;
            const auto* from = p;
            if (! skipPast ("]]>", "A CDATA section"))
                return false;
            // The cursor stands after "]]>", so the section's length is p - 3 - from: for
            // "<![CDATA[ab]]>" that is 14 - 3 - 9 = 2. References inside are not decoded.
            stack.back().children.emplace_back (
                juce::XmlElement::createTextElement (juce::String::fromUTF8 (from, (int) (p - 3 - from))));
            return true;
        }
        if (startsWith ("</"))
            return endTag();
        if (startsWith ("<!"))
            return fail ("A declaration stands inside an element", p);
        return startTag();
    }

    bool startTag()
    {
        // Text gathered so far belongs to the parent and has to be added before this element is,
        // or the order of the children would change.
        flushText();
        const auto* from = p++;
        if (p >= end || ! isNameStart (*p))
            return fail ("A tag has no name", from);
        // The stack holds the ancestors, so this element would be level stack.size() + 1. With a
        // limit of 200, the 200th level is accepted and the 201st refused, also when its tag
        // closes itself.
        if (stack.size() >= rules.maxDepth)
            return fail ("The text nests deeper than " + juce::String ((juce::int64) rules.maxDepth) + " levels", from);
        const std::string_view name = readName();
        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name.data(), (int) name.size()));
        size_t attributes = 0;
        for (;;)
        {
            skipSpace();
            if (p >= end)
                return fail ("The text ends inside a tag", from);
            if (*p == '>')
            {
                ++p;
                stack.push_back ({ std::move (element), {}, name });
                return true;
            }
            if (*p == '/')
            {
                if (p + 1 >= end || p[1] != '>')
                    return fail ("A tag is malformed", p);
                p += 2;
                // A self-closing element never enters the stack; it goes straight to its parent,
                // or becomes the document when it is the root.
                finished (std::move (element));
                return true;
            }
            if (! isNameStart (*p))
                return fail ("A tag is malformed", p);
            // Counted as they are read, so a repeated name counts again although setAttribute then
            // just replaces the earlier value.
            if (++attributes > rules.maxAttributes)
                return fail ("An element has more than " + juce::String ((juce::int64) rules.maxAttributes) + " attributes", p);
            const auto attribute = readName();
            skipSpace();
            if (p >= end || *p != '=')
                return fail ("An attribute has no value", p);
            ++p;
            skipSpace();
            if (p >= end || (*p != '"' && *p != '\''))
                return fail ("An attribute's value is not quoted", p);
            const auto* quoted = p;
            const char quote = *p++;
            value.clear();
            // Stops at the quote character that opened the value, so the other kind may stand
            // inside: "it's" is read whole. Line ends are kept as they are here.
            readText (quote, false, value);
            if (p >= end)
                return fail ("An attribute's value is not closed", quoted);
            ++p;
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute.data(), (int) attribute.size())),
                                   juce::String::fromUTF8 (value.data(), (int) value.size()));
        }
    }

    bool endTag()
    {
        flushText();
        const auto* from = p;
        p += 2;
        // A closing tag without a name yields an empty view, which matches no open element because
        // startTag refuses empty names. The comparison is exact, including case.
        const std::string_view name = p < end && isNameStart (*p) ? readName() : std::string_view();
        auto& open = stack.back();
        if (name != open.name)
            return fail ("A closing tag does not match <" + nameOf (open) + ">", from);
        skipSpace();
        if (p >= end || *p != '>')
            return fail ("A closing tag is malformed", from);
        ++p;
        // The element is moved out before pop_back, which destroys the entry that `open` refers
        // to. Each child's ownership passes to the element through release().
        auto element = std::move (open.element);
        // Linked back to front: prepending is one step, appending a walk along the list.
        for (auto child = open.children.rbegin(); child != open.children.rend(); ++child)
            element->prependChildElement (child->release());
        stack.pop_back();
        finished (std::move (element));
        return true;
    }

    // Called after the element has left the stack, or without it having entered, so stack.back()
    // is the parent here. An empty stack means the root has closed, which ends the loop in root().
    void finished (std::unique_ptr<juce::XmlElement> element)
    {
        if (stack.empty())
            document = std::move (element);
        else
            stack.back().children.push_back (std::move (element));
    }

    /// Text gathered since the last tag (comments and instructions do not break it)
    /// becomes a text element unless it is only white space.
    void flushText()
    {
        if (text.empty())
            return;
        // Looks at the decoded text, so "&#32;" on its own counts as white space too. In
        // "a<!--x-->b" the text is still in one piece here and becomes a single "ab".
        bool blank = true;
        for (const char c : text)
            blank = blank && isSpace (c);
        if (! blank && ! stack.empty())
            stack.back().children.emplace_back (
                juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size())));
        text.clear();
    }

    std::string_view readName() noexcept
    {
        const auto* from = p;
        while (p < end && isNameChar (*p))
            ++p;
        return { from, (size_t) (p - from) };
    }

    static juce::String nameOf (const Open& open) { return juce::String::fromUTF8 (open.name.data(), (int) open.name.size()); }

    /// Appends text up to `stop` (left at p) with its references decoded; in element text a
    /// line end of CR LF or CR alone becomes LF, as the framework reads it.
    void readText (char stop, bool lineEnds, std::string& out)
    {
        while (p < end && *p != stop)
        {
            // Plain stretches are copied in one go: "a&amp;b" appends "a", then the decoded "&",
            // then "b".
            const auto* run = p;
            while (p < end && *p != stop && *p != '&' && ! (lineEnds && *p == '\r'))
                ++p;
            out.append (run, (size_t) (p - run));
            if (p >= end || *p == stop)
                return;
            if (*p == '\r')
            {
                // "x\r\ny" becomes "x\ny", and "\r\r" becomes two line feeds. A carriage return
                // written as "&#13;" is kept, since reference() appends it without coming through
                // here.
                out += '\n';
                if (++p < end && *p == '\n')
                    ++p;
                continue;
            }
            reference (out);
        }
    }

    /// The reference at p ("&amp;", "&#233;"); an "&" that starts none is kept as it is.
    void reference (std::string& out)
    {
        // Names and numbers are short: a ";" further away ends no reference.
        const auto* semicolon = p + 1;
        // Quotes and "<" are not accepted in this scan, so it cannot run past the end of the
        // attribute value or element text being read.
        while (semicolon < end && semicolon - p <= 32 && (isNameChar (*semicolon) || *semicolon == '#'))
            ++semicolon;
        // For "a & b" or "&;", just the "&" is copied and reading goes on behind it, so what
        // follows is still looked at normally.
        if (semicolon >= end || *semicolon != ';' || semicolon == p + 1)
        {
            out += *p++;
            return;
        }
        const std::string_view name (p + 1, (size_t) (semicolon - p - 1));
        juce::int64 character = -1;
        if (sameIgnoringCase (name, "amp"))
            character = '&';
        else if (sameIgnoringCase (name, "lt"))
            character = '<';
        else if (sameIgnoringCase (name, "gt"))
            character = '>';
        else if (sameIgnoringCase (name, "quot"))
            character = '"';
        else if (sameIgnoringCase (name, "apos"))
            character = '\'';
        else if ((character = referenceNumber (name)) >= 0
                 && (character == 0 || character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff)))
            character = 0xfffd;

        // A number outside the character range or in the surrogate range has become U+FFFD by now,
        // as "&#0;" and "&#xD800;" do. What is still negative is an unknown name such as "&foo;",
        // copied with its "&" and ";".
        if (character < 0)
            out.append (p, (size_t) (semicolon + 1 - p));
        else
            appendCharacter (out, (juce::juce_wchar) character);
        p = semicolon + 1;
    }
};
}

juce::Result parse (const char* text, size_t size, std::unique_ptr<juce::XmlElement>& result, const Rules& rules)
{
    // Cleared before the first check, so an element left from an earlier call cannot be taken for
    // the result of a failed one.
    result.reset();
    if (size > rules.maxBytes)
        return juce::Result::fail ("The text is larger than "
                                   + (rules.maxBytes >= ((size_t) 1 << 20)
                                          ? juce::String ((juce::int64) (rules.maxBytes >> 20)) + " MB."
                                          : juce::String ((juce::int64) rules.maxBytes) + " bytes."));
    if (! TextBytes::isWellFormedUTF8 (reinterpret_cast<const uint8_t*> (text), size))
    {
        // Checked once here, so every run of the text below can become framework text as it is.
        const auto repaired = TextBytes::fromUTF8 (reinterpret_cast<const uint8_t*> (text), size);
        const auto* utf8 = repaired.toRawUTF8();
        // `repaired` owns the bytes the Parser points into and lives until run() has returned.
        // Positions in a failure message count in the repaired text, where replaced bytes can have
        // shifted them.
        return Parser (utf8, std::strlen (utf8), rules).run (result);
    }
    return Parser (text, size, rules).run (result);
}

juce::Result parse (const juce::String& text, std::unique_ptr<juce::XmlElement>& result, const Rules& rules)
{
    const auto* utf8 = text.toRawUTF8();
    return parse (utf8, std::strlen (utf8), result, rules);
}

std::unique_ptr<juce::XmlElement> elementOf (const juce::String& text, const Rules& rules)
{
    std::unique_ptr<juce::XmlElement> element;
    // The outcome can be ignored here: the element is null unless parsing succeeded. Callers that
    // need the reason use parse.
    parse (text, element, rules);
    return element;
}

juce::Result readFile (const juce::File& file, const juce::String& rootTag, std::unique_ptr<juce::XmlElement>& result,
                       const Rules& rules)
{
    result.reset();
    juce::MemoryBlock bytes;
    if (const auto problem = readWholeFile (file, (juce::int64) rules.maxBytes, bytes); problem.isNotEmpty())
        return juce::Result::fail ("The file couldn't be read (" + problem + ").");
    // Parsed into a local first, so a document with the wrong root is freed and `result` stays
    // null.
    std::unique_ptr<juce::XmlElement> read;
    if (auto parsed = parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), read, rules); parsed.failed())
        return parsed;
    if (! read->hasTagName (rootTag))
        return juce::Result::fail ("The document is <" + read->getTagName() + ">, not <" + rootTag + ">.");
    result = std::move (read);
    return juce::Result::ok();
}

// The text need not be well formed: an unclosed construct runs to the end and stops the count. An
// opening tag adds a level; a self-closing one adds none, so "<a><b/></a>" gives 1.
size_t nestingDepth (const char* text, size_t size, size_t stopAbove)
{
    const auto* p = text;
    const auto* const end = text + size;
    size_t depth = 0, deepest = 0;

    auto skipPast = [&] (const char* marker) {
        const auto n = std::strlen (marker);
        const auto* found = static_cast<const char*> (memmem (p, (size_t) (end - p), marker, n));
        p = found != nullptr ? found + n : end;
    };

    // `deepest` grows by one at a time, so the answer is at most stopAbove + 1: a caller passing
    // 200 gets 201 for anything deeper, without the rest being read.
    while (p < end && deepest <= stopAbove)
    {
        p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)));
        if (p == nullptr)
            break;
        if (end - p >= 4 && std::memcmp (p, "<!--", 4) == 0)
        {
            skipPast ("-->");
            continue;
        }
        if (end - p >= 9 && std::memcmp (p, "<![CDATA[", 9) == 0)
        {
            skipPast ("]]>");
            continue;
        }
        if (end - p >= 2 && (p[1] == '?' || p[1] == '!'))
        {
            // Skips to the next ">". Declarations inside a document type's brackets begin with
            // "<!" themselves, so they come through here one after another.
            ++p;
            skipPast (">");
            continue;
        }

        const bool closing = end - p >= 2 && p[1] == '/';
        char quote = 0;
        // The last character outside quotes before the ">". It is "/" for "<br/>", but "=" for "<a
        // b="x/">", whose slash lies inside the value and must not make the tag self-closing.
        const char* last = p;
        for (++p; p < end; ++p)
        {
            if (quote != 0)
            {
                if (*p == quote)
                    quote = 0;
                continue;
            }
            if (*p == '"' || *p == '\'')
            {
                quote = *p;
                continue;
            }
            if (*p == '>')
                break;
            last = p;
        }
        const bool selfClosing = *last == '/';
        if (p < end)
            ++p;

        // A surplus closing tag leaves the depth at zero; without that check the unsigned count
        // would wrap around to a huge value.
        if (closing)
            depth = depth > 0 ? depth - 1 : 0;
        else if (! selfClosing)
            deepest = std::max (deepest, ++depth);
    }
    return deepest;
}
}
