#include "sampler/SamplerJson.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace ombrex::sampler::json
{
namespace
{
    constexpr int indentSize = 2;

    //==========================================================================
    // UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
    // Returns the length of the sequence at p, or 0 when it is not valid.
    int utf8Length (const unsigned char* p, const unsigned char* end) noexcept
    {
        const auto c = p[0];
        if (c < 0x80)
            return 1;
        auto cont = [&] (int i, unsigned char lo = 0x80, unsigned char hi = 0xbf) {
            return p + i < end && p[i] >= lo && p[i] <= hi;
        };
        if (c >= 0xc2 && c <= 0xdf)
            return cont (1) ? 2 : 0;
        if (c == 0xe0)
            return cont (1, 0xa0) && cont (2) ? 3 : 0;
        if ((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef)
            return cont (1) && cont (2) ? 3 : 0;
        if (c == 0xed)
            return cont (1, 0x80, 0x9f) && cont (2) ? 3 : 0;
        if (c == 0xf0)
            return cont (1, 0x90) && cont (2) && cont (3) ? 4 : 0;
        if (c >= 0xf1 && c <= 0xf3)
            return cont (1) && cont (2) && cont (3) ? 4 : 0;
        if (c == 0xf4)
            return cont (1, 0x80, 0x8f) && cont (2) && cont (3) ? 4 : 0;
        return 0;
    }

    void appendUtf8 (std::string& out, uint32_t code)
    {
        if (code < 0x80)
            out += (char) code;
        else if (code < 0x800)
        {
            out += (char) (0xc0 | (code >> 6));
            out += (char) (0x80 | (code & 0x3f));
        }
        else if (code < 0x10000)
        {
            out += (char) (0xe0 | (code >> 12));
            out += (char) (0x80 | ((code >> 6) & 0x3f));
            out += (char) (0x80 | (code & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (code >> 18));
            out += (char) (0x80 | ((code >> 12) & 0x3f));
            out += (char) (0x80 | ((code >> 6) & 0x3f));
            out += (char) (0x80 | (code & 0x3f));
        }
    }

    constexpr uint32_t replacementCharacter = 0xfffd;

    //==========================================================================
    void newLine (std::string& out) { out.append ("\r\n", 2); }
    void spaces (std::string& out, int n) { out.append ((size_t) n, ' '); }

    void writeString (std::string& out, const char* s)
    {
        out += '"';
        const auto* p = reinterpret_cast<const unsigned char*> (s);
        const auto* end = p + std::strlen (s);
        while (p < end)
        {
            // A run of bytes written as they are.
            const auto* run = p;
            while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
                ++p;
            out.append (reinterpret_cast<const char*> (run), (size_t) (p - run));
            if (p >= end)
                break;
            const auto c = *p;
            if (c >= 0x80)
            {
                // Text that came in broken is written with U+FFFD in place of its bad bytes,
                // so the file always reads back.
                if (const int n = utf8Length (p, end); n > 0)
                {
                    out.append (reinterpret_cast<const char*> (p), (size_t) n);
                    p += n;
                }
                else
                {
                    appendUtf8 (out, replacementCharacter);
                    ++p;
                }
                continue;
            }
            switch (c)
            {
                case '"':  out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                case '\n': out += "\\n"; break;
                default:
                {
                    char hex[8];
                    std::snprintf (hex, sizeof (hex), "\\u%04x", (unsigned) c);
                    out += hex;
                    break;
                }
            }
            ++p;
        }
        out += '"';
    }

    void writeDouble (std::string& out, double d)
    {
        if (! std::isfinite (d))
        {
            out += "null";
            return;
        }
        char buffer[40];
        const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), d);
        const std::string_view text (buffer, (size_t) (end - buffer));
        out += text;
        // An integral double keeps a fraction, as the framework writes it, so it reads
        // back as a double.
        if (text.find_first_of (".e") == std::string_view::npos)
            out += ".0";
    }

    template <typename Integer>
    void writeInteger (std::string& out, Integer value)
    {
        char buffer[24];
        const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value);
        out.append (buffer, (size_t) (end - buffer));
    }

    void writeValue (std::string& out, const juce::var& v, int indent)
    {
        if (v.isString())
            writeString (out, v.toString().toRawUTF8());
        else if (v.isBool())
            out += (bool) v ? "true" : "false";
        else if (v.isInt())
            writeInteger (out, (int) v);
        else if (v.isInt64())
            writeInteger (out, (juce::int64) v);
        else if (v.isDouble())
            writeDouble (out, (double) v);
        else if (const auto* elements = v.getArray())
        {
            out += '[';
            if (! elements->isEmpty())
            {
                newLine (out);
                for (int i = 0; i < elements->size(); ++i)
                {
                    spaces (out, indent + indentSize);
                    writeValue (out, elements->getReference (i), indent + indentSize);
                    if (i < elements->size() - 1)
                        out += ',';
                    newLine (out);
                }
                spaces (out, indent);
            }
            out += ']';
        }
        else if (auto* object = v.getDynamicObject())
        {
            const auto& properties = object->getProperties();
            out += '{';
            newLine (out);
            int left = properties.size();
            for (const auto& property : properties) // by reference: no identifier copies
            {
                spaces (out, indent + indentSize);
                writeString (out, property.name.getCharPointer().getAddress());
                out += ": ";
                writeValue (out, property.value, indent + indentSize);
                if (--left > 0)
                    out += ',';
                newLine (out);
            }
            spaces (out, indent);
            out += '}';
        }
        else
            out += "null";
    }

    /// At least the length writeValue gives the value (every byte of text escaped, every
    /// number at its longest).
    size_t sizeBound (const juce::var& v, int indent)
    {
        constexpr size_t longestNumber = 26, line = 3; // a comma and CR LF
        if (v.isString())
            return 2 + 6 * (size_t) v.toString().getNumBytesAsUTF8();
        if (const auto* elements = v.getArray())
        {
            size_t total = 2 + line + (size_t) indent;
            for (const auto& e : *elements)
                total += (size_t) (indent + indentSize) + sizeBound (e, indent + indentSize) + line;
            return total;
        }
        if (auto* object = v.getDynamicObject())
        {
            size_t total = 2 + line + (size_t) indent;
            for (const auto& p : object->getProperties())
                total += (size_t) (indent + indentSize) + 4 + 6 * std::strlen (p.name.getCharPointer().getAddress())
                         + sizeBound (p.value, indent + indentSize) + line;
            return total;
        }
        return longestNumber;
    }

    //==========================================================================
    /** Texts that come back again and again in one file (keys, "always", kind names) made
        once per parse: a framework identifier costs a look-up in the global string pool and
        a text an allocation. Fills up to half its slots, then stops keeping new ones. */
    template <typename Value>
    class Interned
    {
    public:
        template <typename Make>
        const Value* get (std::string_view text, Make&& make)
        {
            if (text.size() > maxLength)
                return nullptr;
            uint32_t hash = 2166136261u; // FNV-1a
            for (const auto c : text)
                hash = (hash ^ (unsigned char) c) * 16777619u;
            for (size_t i = hash & mask;; i = (i + 1) & mask)
            {
                auto& slot = slots[i];
                if (! slot.used)
                {
                    if (count >= capacity / 2)
                        return nullptr;
                    slot.used = true;
                    slot.hash = hash;
                    slot.text.assign (text);
                    slot.value = make (text);
                    ++count;
                    return &slot.value;
                }
                if (slot.hash == hash && slot.text == text)
                    return &slot.value;
            }
        }

    private:
        static constexpr size_t capacity = 2048, mask = capacity - 1, maxLength = 48;
        struct Slot
        {
            bool used = false;
            uint32_t hash = 0;
            std::string text;
            Value value;
        };
        std::vector<Slot> slots = std::vector<Slot> (capacity);
        size_t count = 0;
    };

    juce::String makeText (std::string_view text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

    //==========================================================================
    /** A recursive-descent reader with limits; the framework's own parser has no depth
        limit and reads past the end of some truncated numbers. */
    class Parser
    {
    public:
        Parser (const char* text, size_t size)
            : p (reinterpret_cast<const unsigned char*> (text)), start (p), end (p + size) {}

        juce::Result run (juce::var& result)
        {
            if (end - p >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
                p += 3; // a byte-order mark left by an editor
            skipBlanks();
            if (p >= end || (*p != '{' && *p != '['))
                return juce::Result::fail ("The file is not a JSON object or array.");
            if (! value (result, 0))
                return juce::Result::fail (problem);
            skipBlanks();
            if (p != end)
            {
                result = juce::var();
                return juce::Result::fail ("The file has content after its end (at byte " + juce::String (offset()) + ").");
            }
            return juce::Result::ok();
        }

    private:
        const unsigned char* p;
        const unsigned char* const start;
        const unsigned char* const end;
        juce::String problem;
        int values = 0;
        std::string scratch;
        Interned<juce::Identifier> keys;
        Interned<juce::String> texts;

        juce::int64 offset() const { return (juce::int64) (p - start); }

        bool fail (const juce::String& why)
        {
            if (problem.isEmpty())
                problem = why;
            return false;
        }

        bool malformed() { return fail ("The file is not well-formed JSON (at byte " + juce::String (offset()) + ")."); }

        void skipBlanks() noexcept
        {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
                ++p;
        }

        bool literal (const char* word) noexcept
        {
            const auto n = std::strlen (word);
            if ((size_t) (end - p) < n || std::memcmp (p, word, n) != 0)
                return false;
            p += n;
            return true;
        }

        bool value (juce::var& out, int depth)
        {
            if (++values > maxValues)
                return fail ("The file holds more than " + juce::String (maxValues) + " values.");
            skipBlanks();
            if (p >= end)
                return malformed();
            switch (*p)
            {
                case '{': return object (out, depth + 1);
                case '[': return list (out, depth + 1);
                case '"':
                {
                    std::string_view text;
                    if (! string (text))
                        return false;
                    if (const auto* known = texts.get (text, makeText))
                        out = *known;
                    else
                        out = makeText (text);
                    return true;
                }
                case 't': out = true; return literal ("true") || malformed();
                case 'f': out = false; return literal ("false") || malformed();
                case 'n': out = juce::var(); return literal ("null") || malformed();
                default: return number (out);
            }
        }

        bool isDigit() const noexcept { return p < end && *p >= '0' && *p <= '9'; }

        bool number (juce::var& out)
        {
            const auto* first = p;
            if (p < end && *p == '-')
                ++p;
            if (! isDigit())
                return malformed();
            if (*p == '0')
                ++p;
            else
                while (isDigit())
                    ++p;
            bool integral = true;
            if (p < end && *p == '.')
            {
                integral = false;
                ++p;
                if (! isDigit())
                    return malformed();
                while (isDigit())
                    ++p;
            }
            bool negativeExponent = false;
            if (p < end && (*p == 'e' || *p == 'E'))
            {
                integral = false;
                ++p;
                if (p < end && (*p == '+' || *p == '-'))
                    negativeExponent = *p++ == '-';
                if (! isDigit())
                    return malformed();
                while (isDigit())
                    ++p;
            }
            const auto* text = reinterpret_cast<const char*> (first);
            const auto* textEnd = reinterpret_cast<const char*> (p);
            if (integral)
            {
                juce::int64 whole = 0;
                if (std::from_chars (text, textEnd, whole).ec == std::errc())
                {
                    if (whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())
                        out = (int) whole;
                    else
                        out = whole;
                    return true;
                }
            }
            double d = 0.0;
            const auto [stop, error] = std::from_chars (text, textEnd, d);
            if (error == std::errc::result_out_of_range)
            {
                // Beyond a double: too large reads as infinite (a reader then ignores it),
                // too small as zero.
                const bool negative = *first == '-';
                d = negativeExponent ? (negative ? -0.0 : 0.0)
                                     : (negative ? -std::numeric_limits<double>::infinity()
                                                 : std::numeric_limits<double>::infinity());
            }
            else if (error != std::errc() || stop != textEnd)
                return malformed();
            out = d;
            return true;
        }

        int hex4()
        {
            if (end - p < 4)
                return -1;
            int v = 0;
            for (int i = 0; i < 4; ++i)
            {
                const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) p[i]);
                if (digit < 0)
                    return -1;
                v = v * 16 + digit;
            }
            p += 4;
            return v;
        }

        /// Reads a string: `text` is the UTF-8 text, valid until the next string is read.
        bool string (std::string_view& text)
        {
            const auto* first = ++p; // after the opening quote
            // Most texts are plain ASCII without escapes: they are used where they lie.
            while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
                ++p;
            if (p < end && *p == '"')
            {
                text = std::string_view (reinterpret_cast<const char*> (first), (size_t) (p - first));
                ++p;
                return true;
            }
            scratch.assign (reinterpret_cast<const char*> (first), (size_t) (p - first));
            while (p < end)
            {
                const auto c = *p;
                if (c == '"')
                {
                    ++p;
                    text = scratch;
                    return true;
                }
                if (c < 0x20)
                    return malformed();
                if (c >= 0x80)
                {
                    const int n = utf8Length (p, end);
                    if (n == 0)
                        return fail ("The file is not valid UTF-8 (at byte " + juce::String (offset()) + ").");
                    scratch.append (reinterpret_cast<const char*> (p), (size_t) n);
                    p += n;
                    continue;
                }
                if (c != '\\')
                {
                    scratch += (char) c;
                    ++p;
                    continue;
                }
                if (++p >= end)
                    return malformed();
                const auto e = *p++;
                switch (e)
                {
                    case '"': scratch += '"'; break;
                    case '\\': scratch += '\\'; break;
                    case '/': scratch += '/'; break;
                    case 'b': scratch += '\b'; break;
                    case 'f': scratch += '\f'; break;
                    case 'n': scratch += '\n'; break;
                    case 'r': scratch += '\r'; break;
                    case 't': scratch += '\t'; break;
                    case 'u':
                    {
                        int code = hex4();
                        if (code < 0)
                            return malformed();
                        if (code >= 0xd800 && code <= 0xdbff && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                        {
                            const auto* back = p;
                            p += 2;
                            const int low = hex4();
                            if (low >= 0xdc00 && low <= 0xdfff)
                                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                            else
                                p = back;
                        }
                        // A lone surrogate, and NUL (which the framework's text cannot hold),
                        // become U+FFFD.
                        if (code == 0 || (code >= 0xd800 && code <= 0xdfff))
                            code = (int) replacementCharacter;
                        appendUtf8 (scratch, (uint32_t) code);
                        break;
                    }
                    default: return malformed();
                }
            }
            return malformed();
        }

        bool object (juce::var& out, int depth)
        {
            if (depth > maxDepth)
                return fail ("The file nests deeper than " + juce::String (maxDepth) + " levels.");
            ++p;
            juce::DynamicObject::Ptr result (new juce::DynamicObject());
            skipBlanks();
            if (p < end && *p == '}')
            {
                ++p;
                out = result.get();
                return true;
            }
            for (int members = 0;; ++members)
            {
                if (members >= maxMembers)
                    return fail ("An object in the file has more than " + juce::String (maxMembers) + " members.");
                skipBlanks();
                if (p >= end || *p != '"')
                    return malformed();
                std::string_view name;
                if (! string (name))
                    return false;
                // The key is kept aside: reading the value reuses the scratch text.
                const bool named = ! name.empty();
                juce::Identifier uncommon;
                const juce::Identifier* key = named ? keys.get (name, [] (std::string_view t) { return juce::Identifier (makeText (t)); })
                                                    : nullptr;
                if (named && key == nullptr)
                    key = &(uncommon = juce::Identifier (makeText (name)));
                skipBlanks();
                if (p >= end || *p != ':')
                    return malformed();
                ++p;
                juce::var member;
                if (! value (member, depth))
                    return false;
                if (named) // a framework identifier cannot be empty; no reader asks for one
                    result->getProperties().set (*key, std::move (member));
                skipBlanks();
                if (p >= end)
                    return malformed();
                const auto c = *p++;
                if (c == '}')
                    break;
                if (c != ',')
                    return --p, malformed();
            }
            out = result.get();
            return true;
        }

        bool list (juce::var& out, int depth)
        {
            if (depth > maxDepth)
                return fail ("The file nests deeper than " + juce::String (maxDepth) + " levels.");
            ++p;
            juce::Array<juce::var> elements;
            skipBlanks();
            if (p < end && *p == ']')
            {
                ++p;
                out = std::move (elements);
                return true;
            }
            for (;;)
            {
                juce::var element;
                if (! value (element, depth))
                    return false;
                elements.add (std::move (element));
                skipBlanks();
                if (p >= end)
                    return malformed();
                const auto c = *p++;
                if (c == ']')
                    break;
                if (c != ',')
                    return --p, malformed();
            }
            out = std::move (elements);
            return true;
        }
    };
}

std::string toText (const juce::var& value)
{
    std::string out;
    write (out, value);
    return out;
}

void write (std::string& out, const juce::var& value)
{
    // Room for the whole text first: regrowing a text of megabytes, copy after copy, cost
    // more than writing it. Room that is never written is never touched.
    out.clear();
    out.reserve (sizeBound (value, 0));
    writeValue (out, value, 0);
}

juce::Result parse (const char* text, size_t size, juce::var& result)
{
    result = juce::var();
    if (size > (size_t) maxFileBytes)
        return juce::Result::fail ("The file is larger than " + juce::String (maxFileBytes / (1024 * 1024)) + " MB.");
    Parser parser (text, size);
    auto outcome = parser.run (result);
    if (outcome.failed())
        result = juce::var();
    return outcome;
}

//==============================================================================
double number (const juce::var& value, double fallback) noexcept
{
    if (value.isInt())
        return (int) value;
    if (value.isInt64())
        return (double) (juce::int64) value;
    if (value.isDouble())
    {
        const auto d = (double) value;
        return std::isfinite (d) ? d : fallback;
    }
    return fallback;
}

double number (const juce::var& value, double fallback, double lo, double hi) noexcept
{
    return juce::jlimit (lo, hi, number (value, fallback));
}

int integer (const juce::var& value, int fallback) noexcept
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (value.isInt())
        return (int) value;
    if (value.isInt64())
        return (int) juce::jlimit ((juce::int64) lowest, (juce::int64) highest, (juce::int64) value);
    if (value.isDouble())
    {
        const auto d = (double) value;
        if (! std::isfinite (d))
            return fallback;
        if (d >= (double) highest)
            return highest;
        if (d <= (double) lowest)
            return lowest;
        return (int) d; // toward zero, as the framework converts
    }
    return fallback;
}

int integer (const juce::var& value, int fallback, int lo, int hi) noexcept
{
    return juce::jlimit (lo, hi, integer (value, fallback));
}

bool boolean (const juce::var& value, bool fallback) noexcept
{
    return value.isBool() ? (bool) value : fallback;
}

juce::String text (const juce::var& value)
{
    return value.isString() ? value.toString() : juce::String();
}

const juce::var& member (const juce::var& object, const juce::Identifier& key) noexcept
{
    static const juce::var none;
    if (auto* o = object.getDynamicObject())
        return o->getProperties()[key];
    return none;
}

bool isObject (const juce::var& value) noexcept
{
    return value.getDynamicObject() != nullptr;
}

const juce::Array<juce::var>* array (const juce::var& value) noexcept
{
    return value.getArray();
}

bool isBareFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

juce::String fileName (const juce::var& value)
{
    auto name = text (value);
    return isBareFileName (name) ? name : juce::String();
}
}
