/*
 * Turns a juce::var tree into indented JSON text and reads JSON bytes back into such a tree.
 * Writing recurses through writeValue(), which sends string values and member names through
 * writeString() for UTF-8 repair and escaping. Reading goes in a fixed order: byte-order mark,
 * size and UTF-8 test, Checker's walk over the grammar, and only then the framework's parser.
 * Checker builds no values; it moves one pointer forward and answers whether the text fits.
 */
#include "state/JsonText.h"
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ombrex::json
{
namespace
{
    constexpr int indentSize = 2;
    // The outermost container counts as depth 1, so 200 nested containers pass and the 201st is
    // refused. This bounds the recursion of Checker and of the parser that runs after it.
    constexpr int maxDepth = 200;

    void newLine (juce::OutputStream& out) { out.write ("\r\n", 2); }
    void spaces (juce::OutputStream& out, int n) { out.writeRepeatedByte (' ', (size_t) n); }

    // Text that came in as broken UTF-8 is written with its broken bytes replaced,
    // so the file always reads back.
    juce::String validUtf8 (const juce::String& text)
    {
        const char* raw = text.toRawUTF8();
        if (juce::CharPointer_UTF8::isValidString (raw, std::numeric_limits<int>::max()))
            return text;
        juce::MemoryOutputStream fixed;
        for (const auto* p = reinterpret_cast<const unsigned char*> (raw); *p != 0;)
        {
            // The lead byte tells the sequence length: 0xc3 gives 2 and 0xe2 gives 3. A stray
            // continuation byte such as 0x80 gives 0 and counts as broken.
            int length = *p < 0x80 ? 1 : (*p >> 5) == 0x6 ? 2 : (*p >> 4) == 0xe ? 3 : (*p >> 3) == 0x1e ? 4 : 0;
            bool ok = length > 0;
            // The terminating zero is not a continuation byte, so a sequence cut off at the end
            // stops the loop before anything past the text is read.
            for (int i = 1; ok && i < length; ++i)
                ok = (p[i] >> 6) == 0x2;
            // The bits may have the right shape and still encode no valid character, so the
            // framework's test has the last word.
            if (ok && juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (p), length))
            {
                fixed.write (p, (size_t) length);
                p += length;
            }
            else
            {
                fixed.write ("\xef\xbf\xbd", 3); // U+FFFD
                // Only one byte is given up before trying again, so valid text right after a
                // broken byte survives: 0xc3 followed by "A" becomes U+FFFD and "A".
                ++p;
            }
        }
        return fixed.toUTF8();
    }

    void writeString (juce::OutputStream& out, const juce::String& original)
    {
        out.writeByte ('"');
        const auto text = validUtf8 (original);
        const char* s = text.toRawUTF8();
        // Bytes that need no escape are gathered into runs and written in one call. For a"b the
        // run "a" goes out, then the escaped quote, and the run "b" after the loop.
        const char* runStart = s;
        for (; *s != 0; ++s)
        {
            const auto c = (unsigned char) *s;
            const char* escape = nullptr;
            char hex[8];
            switch (c)
            {
                case '"':  escape = "\\\""; break;
                case '\\': escape = "\\\\"; break;
                case '\b': escape = "\\b"; break;
                case '\f': escape = "\\f"; break;
                case '\t': escape = "\\t"; break;
                case '\r': escape = "\\r"; break;
                case '\n': escape = "\\n"; break;
                default:
                    if (c < 0x20)
                    {
                        std::snprintf (hex, sizeof (hex), "\\u%04x", (unsigned) c);
                        escape = hex;
                    }
                    break;
            }
            if (escape != nullptr)
            {
                out.write (runStart, (size_t) (s - runStart));
                out.write (escape, std::strlen (escape));
                runStart = s + 1;
            }
        }
        out.write (runStart, (size_t) (s - runStart));
        out.writeByte ('"');
    }

    // The caller has already indented the line the value starts on; `indent` serves the lines that
    // follow. An object at indent 2 has its members at 4 and its closing brace at 2 again. Values
    // without a JSON form, such as binary data, become null.
    void writeValue (juce::OutputStream& out, const juce::var& v, int indent)
    {
        if (v.isString())
            writeString (out, v.toString());
        else if (v.isVoid() || v.isUndefined())
            out << "null";
        else if (v.isBool())
            out << ((bool) v ? "true" : "false");
        else if (v.isDouble())
        {
            const auto d = (double) v;
            if (std::isfinite (d))
                out << v.toString(); // the framework's own number text
            else
                out << "null";
        }
        else if (v.isInt() || v.isInt64())
            out << v.toString();
        else if (auto* array = v.getArray())
        {
            out.writeByte ('[');
            if (! array->isEmpty())
            {
                newLine (out);
                for (int i = 0; i < array->size(); ++i)
                {
                    spaces (out, indent + indentSize);
                    writeValue (out, array->getReference (i), indent + indentSize);
                    if (i < array->size() - 1)
                        out.writeByte (',');
                    newLine (out);
                }
                spaces (out, indent);
            }
            out.writeByte (']');
        }
        else if (auto* object = v.getDynamicObject())
        {
            const auto& props = object->getProperties();
            out.writeByte ('{');
            // This line break is written even for an object without members, which therefore takes
            // two lines, while an empty array stays "[]".
            newLine (out);
            for (int i = 0; i < props.size(); ++i)
            {
                spaces (out, indent + indentSize);
                writeString (out, props.getName (i).toString());
                out.write (": ", 2);
                writeValue (out, props.getValueAt (i), indent + indentSize);
                if (i < props.size() - 1)
                    out.writeByte (',');
                newLine (out);
            }
            spaces (out, indent);
            out.writeByte ('}');
        }
        else
            out << "null";
    }

    // A strict JSON grammar check (RFC 8259) with a nesting limit: the framework's
    // parser is recursive and reads past the end of some truncated numbers.
    struct Checker
    {
        const unsigned char* p;
        // One past the last byte. The input need not end in a zero, so a read through `p` must
        // come after a test against `end`.
        const unsigned char* end;

        void skipBlanks() { while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p; }
        bool isDigit() const { return p < end && *p >= '0' && *p <= '9'; }

        // Matches only the word itself. In "truex" the word passes, and the caller then fails on
        // the "x", where it expects a comma, a closing bracket or the end.
        bool literal (const char* word)
        {
            for (; *word != 0; ++word, ++p)
                if (p >= end || *p != (unsigned char) *word)
                    return false;
            return true;
        }

        // Expects `p` on the opening quote and leaves it just after the closing one. Raw control
        // characters are refused, since JSON allows them only as escapes.
        bool string()
        {
            ++p; // opening quote
            while (p < end)
            {
                const auto c = *p++;
                if (c == '"')
                    return true;
                if (c < 0x20)
                    return false;
                if (c == '\\')
                {
                    if (p >= end)
                        return false;
                    // strchr also finds the terminator of its own list, so a zero byte after the
                    // backslash needs the separate test for 0 below.
                    const auto e = *p++;
                    if (e == 'u')
                    {
                        unsigned value = 0;
                        for (int i = 0; i < 4; ++i, ++p)
                        {
                            if (p >= end || ! std::isxdigit (*p))
                                return false;
                            value = value * 16 + (unsigned) juce::CharacterFunctions::getHexDigitValue (*p);
                        }
                        if (value == 0) // the framework's parser cannot hold a NUL
                            return false;
                    }
                    else if (std::strchr ("\"\\/bfnrt", e) == nullptr || e == 0)
                        return false;
                }
            }
            return false;
        }

        bool number()
        {
            // value() sends every character that starts nothing else here, so stray text fails at
            // the digit test.
            if (*p == '-')
                ++p;
            if (! isDigit())
                return false;
            // A leading zero stands alone: in "01" the number ends after "0", and the caller then
            // refuses the "1".
            if (*p == '0')
                ++p;
            else
                while (isDigit()) ++p;
            if (p < end && *p == '.')
            {
                ++p;
                if (! isDigit()) return false;
                while (isDigit()) ++p;
            }
            if (p < end && (*p == 'e' || *p == 'E'))
            {
                ++p;
                if (p < end && (*p == '+' || *p == '-')) ++p;
                if (! isDigit()) return false;
                while (isDigit()) ++p;
            }
            return true;
        }

        bool value (int depth)
        {
            skipBlanks();
            if (p >= end)
                return false;
            switch (*p)
            {
                case '{': return container (depth + 1, '}', true);
                case '[': return container (depth + 1, ']', false);
                case '"': return string();
                case 't': return literal ("true");
                case 'f': return literal ("false");
                case 'n': return literal ("null");
                default:  return number();
            }
        }

        bool container (int depth, unsigned char close, bool isObject)
        {
            if (depth > maxDepth)
                return false;
            ++p;
            skipBlanks();
            // Empty containers are accepted here only. After a comma the loop demands another
            // element, so "[1,]" fails when value() meets the bracket.
            if (p < end && *p == close)
                return ++p, true;
            for (;;)
            {
                if (isObject)
                {
                    skipBlanks();
                    if (p >= end || *p != '"' || ! string())
                        return false;
                    skipBlanks();
                    if (p >= end || *p++ != ':')
                        return false;
                }
                if (! value (depth))
                    return false;
                skipBlanks();
                if (p >= end)
                    return false;
                const auto c = *p++;
                if (c == close)
                    return true;
                if (c != ',')
                    return false;
            }
        }
    };
}

void write (juce::OutputStream& out, const juce::var& value)
{
    writeValue (out, value, 0);
}

juce::String toString (const juce::var& value)
{
    juce::MemoryOutputStream out;
    write (out, value);
    return out.toUTF8();
}

juce::Result parse (const void* data, size_t size, juce::var& result)
{
    // Cleared first, so that a refusal by any of the checks below leaves the caller with a void
    // value rather than an old one.
    result = juce::var();
    auto bytes = static_cast<const char*> (data);
    if (size >= 3 && (unsigned char) bytes[0] == 0xef && (unsigned char) bytes[1] == 0xbb && (unsigned char) bytes[2] == 0xbf)
        bytes += 3, size -= 3; // a byte-order mark left by an editor

    // The size test comes first because the length is cast to int for the calls that follow.
    if (size > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return juce::Result::fail ("The text is not valid UTF-8.");

    Checker checker { reinterpret_cast<const unsigned char*> (bytes), reinterpret_cast<const unsigned char*> (bytes) + size };
    checker.skipBlanks();
    // A bare string, number or word is legal JSON but is refused here.
    if (checker.p >= checker.end || (*checker.p != '{' && *checker.p != '['))
        return juce::Result::fail ("The text is not a JSON object or array.");
    if (! checker.value (0))
        return juce::Result::fail ("The text is not well-formed JSON.");
    checker.skipBlanks();
    // value() stops after the first complete value, so "{} x" is caught only by this test.
    if (checker.p != checker.end)
        return juce::Result::fail ("The text has content after its end.");

    return juce::JSON::parse (juce::String::fromUTF8 (bytes, (int) size), result);
}
}
