/*
 * Writes JSON text piece by piece into a string and reads it back through simdjson. Writer calls
 * fill a block that `flush` and `finish` append to the destination, while a stack of levels
 * decides commas and indentation. Reading runs from `readText` through `Document::parseText` and
 * `checkLimits` to the caller's function. When the parser refuses a text, `Repair` walks it and
 * either names the problem or builds a copy that is parsed instead. Numbers beyond the parser's
 * range travel through that copy as marked strings, which the functions in `lenient` turn back
 * into numbers.
 */
#include "core/JsonText.h"
#include "core/TextBytes.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace ombrex::json
{
namespace
{
constexpr int indentSize = 2;

//==========================================================================
// The framework's number text (juce::var of a double): the sixteen significant
// digits of a fixed or exponent form, then its trailing zeros removed. This is
// the framework's own shortening, step for step, on bytes.
size_t shorten (char* text, size_t length)
{
    // Walks from the end back to the decimal point and notes two spans to cut: the fraction's
    // trailing zeros, and the plus sign and leading zeros of an exponent. `1.500000000000000e+06`
    // becomes `1.5e6`, and `2.500000000000000` becomes `2.5`.
    const char* const start = text;
    const char* const end = text + length;
    const char* trimStart = end;
    const char* trimEnd = trimStart;
    const char* exponentTrimStart = end;
    const char* exponentTrimEnd = exponentTrimStart;
    char currentChar = 0;

    for (auto* c = end - 1; c > start; --c)
    {
        currentChar = *c;

        if (currentChar == '0' && c + 1 == trimStart)
        {
            --trimStart;
        }
        else if (currentChar == '.')
        {
            // One zero stays after the point, so `3.000` gives `3.0` and not `3.`.
            if (trimStart == c + 1 && trimStart != end && *trimStart == '0')
                ++trimStart;
            break;
        }
        else if (currentChar == 'e' || currentChar == 'E')
        {
            auto* next = c + 1;
            if (next != end)
            {
                // A minus sign stays outside the cut, so `e-05` becomes `e-5`, while a plus sign
                // goes with the zeros.
                if (*next == '-')
                    ++next;
                exponentTrimStart = next;
                if (next != end && *next == '+')
                    ++next;
                exponentTrimEnd = next;
            }
            while (next != end && *next++ == '0')
                exponentTrimEnd = next;
            // An exponent of nothing but zeros is cut together with its `e`. writeNumber gives
            // zero the exponent form, so `0.000000000000000e+00` ends as `0.0`.
            if (exponentTrimEnd == end)
                exponentTrimStart = c;
            // Zeros trimmed so far belonged to the exponent, as in `1.5e+10`, and must stay; the
            // fraction's zeros are counted anew from the `e`.
            trimStart = c;
            trimEnd = trimStart;
        }
    }

    // Without a decimal point the trailing zeros are part of the number, as in `100`, so the text
    // is left alone.
    if (! ((trimStart != trimEnd && currentChar == '.') || exponentTrimStart != exponentTrimEnd))
        return length;

    // Pieces to keep, in order: [start, a) [b, c) [d, end).
    const char *a, *b, *c, *d;
    if (trimStart == trimEnd)
    {
        a = exponentTrimStart;
        b = c = a;
        d = exponentTrimEnd;
    }
    else if (exponentTrimStart == exponentTrimEnd)
    {
        a = trimStart;
        b = c = a;
        d = trimEnd;
    }
    else if (trimEnd == exponentTrimStart)
    {
        a = trimStart;
        b = c = a;
        d = exponentTrimEnd;
    }
    else
    {
        a = trimStart;
        b = trimEnd;
        c = exponentTrimStart;
        d = exponentTrimEnd;
    }

    // The pieces move only towards the front, so taking them in order never overwrites one that is
    // still needed. Source and destination may overlap, hence memmove.
    char* w = text + (a - start);
    std::memmove (w, b, (size_t) (c - b));
    w += c - b;
    std::memmove (w, d, (size_t) (end - d));
    w += end - d;
    return (size_t) (w - start);
}

int decimalPlaces (double magnitude)
{
    // Picks the decimals that leave sixteen significant digits: 123.25 has three before the point
    // and gets 13 after it, 0.05 gets 17 because its first decimal is a zero. Only magnitudes
    // between 1e-5 and 1e6 come here; the rest is written with an exponent.
    if (magnitude < 1.0)
    {
        if (magnitude >= 1.0e-3)
        {
            if (magnitude >= 1.0e-1)
                return 16;
            if (magnitude >= 1.0e-2)
                return 17;
            return 18;
        }
        if (magnitude >= 1.0e-4)
            return 19;
        return 20;
    }
    if (magnitude < 1.0e3)
    {
        if (magnitude < 1.0e1)
            return 15;
        if (magnitude < 1.0e2)
            return 14;
        return 13;
    }
    if (magnitude < 1.0e4)
        return 12;
    if (magnitude < 1.0e5)
        return 11;
    return 10;
}

//==========================================================================
// Byte classes of the string writer: 0 copied as it is, 1 escaped, 2 the start
// or part of a multi-byte sequence.
struct ByteClasses
{
    // Bytes from 0x80 up need no escape, but they make writeText check the UTF-8 first.
    std::array<unsigned char, 256> of {};
    constexpr ByteClasses()
    {
        for (int c = 0; c < 0x20; ++c)
            of[(size_t) c] = 1;
        of['"'] = of['\\'] = 1;
        for (int c = 0x80; c < 0x100; ++c)
            of[(size_t) c] = 2;
    }
};
constexpr ByteClasses byteClasses;

// newLine copies 32 of these at a time whatever the indentation, so the array must not get shorter
// than that.
const char spaces[] = "                                "; // 32
}

namespace
{
// Writes the number text at 'to', which has room for 64 bytes; returns its end.
char* writeNumber (char* to, double value)
{
    // The value must be finite. Large and tiny magnitudes, zero among them, take the exponent
    // form; the others are written in fixed form.
    const auto magnitude = std::abs (value);
    std::to_chars_result r;
    bool shortened = true;
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
    {
        r = std::to_chars (to, to + 64, value, std::chars_format::scientific, 15);
    }
    else if ((double) (int) value == value)
    {
        // Below 1e6 the cast to int cannot overflow. 42 gives `42.0`, which has nothing left to
        // shorten.
        r = std::to_chars (to, to + 64, value, std::chars_format::fixed, 1);
        shortened = false;
    }
    else
    {
        r = std::to_chars (to, to + 64, value, std::chars_format::fixed, decimalPlaces (magnitude));
    }
    auto length = (size_t) (r.ptr - to);
    if (shortened)
        length = shorten (to, length);

    // Sixteen digits do not always read back as the same number (0.1 + 0.2 would
    // read as 0.3): then the shortest text that does is written instead, so every
    // value survives a save exactly.
    double back = 0.0;
    const auto parsed = std::from_chars (to, to + length, back);
    if (parsed.ec == std::errc() && parsed.ptr == to + length && back == value)
        return to + length;
    const bool exponent = magnitude >= 1.0e6 || magnitude <= 1.0e-5;
    r = std::to_chars (to, to + 64, value, exponent ? std::chars_format::scientific : std::chars_format::fixed);
    length = (size_t) (r.ptr - to);
    // to_chars writes exponents with a plus sign and at least two digits, as in `e+06`, so shorten
    // tidies them. The shortest fixed form has no trailing zeros to cut.
    return to + (exponent ? shorten (to, length) : length);
}
}

namespace
{
// The shortest text that reads back as the same double; an integral one keeps a
// fraction, as the framework writes it, so it reads back as a double. 'to' has
// room for 64 bytes; returns the text's end.
char* writeShortest (char* to, double value)
{
    // to_chars takes the shorter of the fixed and exponent forms: 5 gives `5` and becomes `5.0`,
    // while 100000 gives `1e+05` and stays, as the `e` already marks a double. The longest such
    // text has 24 characters, so two more fit.
    auto* end = std::to_chars (to, to + 40, value).ptr;
    if (std::find_if (to, end, [] (char c) { return c == '.' || c == 'e'; }) == end)
    {
        *end++ = '.';
        *end++ = '0';
    }
    return end;
}
}

void appendNumber (std::string& out, double value)
{
    char buffer[64];
    out.append (buffer, (size_t) (writeNumber (buffer, value) - buffer));
}

//==============================================================================
namespace
{
// The block's size: a short text fits whole, a long one passes through 64 KiB at a time.
constexpr size_t smallestBlock = 4096, largestBlock = (size_t) 1 << 16;
}

// The expected size is only a hint; a low guess costs more flushes and growth. 10000 gives a block
// of 10256 bytes, 100 gives the smallest, 4096.
Writer::Writer (std::string& destination, size_t expectedSize, NumberText numberText)
    : out (destination), blockSize (std::clamp (expectedSize + 256, smallestBlock, largestBlock)), numbers (numberText)
{
    levels.reserve (16);
    out.reserve (out.size() + expectedSize);
    block.reset (new char[blockSize]); // left unset: every byte is written before it is read
    at = block.get();
    limit = at + blockSize;
}

// Empties the block and leaves room for at least `bytes` in a row. The block may be replaced here,
// so a pointer into it taken before the call must not be used afterwards.
void Writer::flush (size_t bytes)
{
    out.append (block.get(), (size_t) (at - block.get()));
    if (bytes > blockSize)
    {
        // Room for one long text with its escapes; rare, and kept for the rest.
        blockSize = bytes;
        block.reset (new char[blockSize]);
    }
    at = block.get();
    limit = at + blockSize;
}

// Hands over what is still in the block; until then the destination may lack the end of the text.
// The null `at` marks the writer as finished: a second call does nothing, and no value may be
// written after it.
void Writer::finish()
{
    if (at == nullptr)
        return;
    out.append (block.get(), (size_t) (at - block.get()));
    at = limit = nullptr;
}

void Writer::newLine (bool first, int indentLevel)
{
    const auto indent = (size_t) (indentLevel * indentSize);
    // The copies below come in steps of 32 and may run past the indentation, so a whole extra
    // block is asked for. With an indent of 2, 32 spaces are written and `at` moves by 2; what
    // follows overwrites the rest. The slack also covers the closing brace, which endObject writes
    // without asking for room.
    ensure (indent + sizeof (spaces) + 4);
    if (! first)
        *at++ = ',';
    put ("\r\n", 2);
    // Whole blocks of spaces, so the copies have a fixed size.
    constexpr size_t block = 32;
    for (size_t done = 0; done < indent; done += block)
        std::memcpy (at + done, spaces, block);
    at += indent;
}

// Each value writer calls this before its first byte, so that an array's elements get their comma
// and new line. The root gets neither.
void Writer::beforeValue()
{
    if (depth == 0)
        return;
    auto& level = levels[(size_t) depth - 1];
    if (! level.isArray)
        return; // the member's key is written already
    newLine (level.empty, depth);
    level.empty = false;
}

// `depth`, not the vector's size, says how many levels are open, so a closed level's entry is
// overwritten by the next one and its storage is used again.
void Writer::push (bool isArray)
{
    if ((size_t) depth == levels.size())
        levels.push_back ({});
    levels[(size_t) depth++] = { isArray, true };
}

void Writer::beginObject()
{
    beforeValue();
    ensure (1);
    *at++ = '{';
    push (false);
}

// The depth drops first, so the brace stands at the parent's indentation. An empty object still
// gets its line break, while an empty array is written as `[]`.
void Writer::endObject()
{
    --depth;
    newLine (true, depth);
    *at++ = '}';
}

void Writer::beginArray()
{
    beforeValue();
    ensure (1);
    *at++ = '[';
    push (true);
}

void Writer::endArray()
{
    const bool empty = levels[(size_t) --depth].empty;
    if (! empty)
        newLine (true, depth);
    ensure (1);
    *at++ = ']';
}

// Valid only inside an open object, and exactly one value must follow, since beforeValue adds no
// separator for it. Names of plain ASCII without quotes, backslashes or control characters skip
// the checks in writeText.
void Writer::key (std::string_view name)
{
    auto& level = levels[(size_t) depth - 1];
    newLine (level.empty, depth);
    level.empty = false;
    if (std::any_of (name.begin(), name.end(), [] (char c) { return byteClasses.of[(unsigned char) c] != 0; }))
    {
        writeText (name.data(), name.size());
    }
    else
    {
        ensure (name.size() + 2);
        *at++ = '"';
        put (name.data(), name.size());
        *at++ = '"';
    }
    ensure (2);
    put (": ", 2);
}

void Writer::number (double value)
{
    beforeValue();
    ensure (64);
    // JSON has no infinity or NaN, so these become null, which `lenient::number` reads back as 0.
    if (! std::isfinite (value))
        put ("null", 4);
    else if (numbers == NumberText::shortest)
        at = writeShortest (at, value);
    else
        at = writeNumber (at, value);
}

void Writer::integer (juce::int64 value)
{
    beforeValue();
    ensure (24);
    // There is no fraction, so the value reads back as an integer and not as a double. The
    // longest, -9223372036854775808, takes 20 characters.
    at = std::to_chars (at, at + 24, value).ptr;
}

void Writer::boolean (bool value)
{
    beforeValue();
    ensure (5);
    if (value)
        put ("true", 4);
    else
        put ("false", 5);
}

void Writer::null()
{
    beforeValue();
    ensure (4);
    put ("null", 4);
}

// Copies the text without looking at it, so it must be well-formed UTF-8 with no quote, backslash
// or control character. Other text has to go through `string`.
void Writer::word (std::string_view text)
{
    beforeValue();
    ensure (text.size() + 2);
    *at++ = '"';
    put (text.data(), text.size());
    *at++ = '"';
}

void Writer::string (const juce::String& text)
{
    beforeValue();
    const char* raw = text.toRawUTF8();
    writeText (raw, std::strlen (raw)); // the bytes as they are, also where they are not well-formed
}

void Writer::writeText (const char* raw, size_t size)
{
    // The first byte outside ASCII settles it: the whole text is checked once and the search ends.
    // Pure ASCII never pays for that check.
    for (size_t i = 0; i < size; ++i)
        if (byteClasses.of[(unsigned char) raw[i]] == 2)
        {
            // Text that came in as broken UTF-8 is written with its broken bytes
            // replaced, so the file always reads back.
            if (! TextBytes::isWellFormedUTF8 (reinterpret_cast<const uint8_t*> (raw), size))
            {
                const auto fixed = TextBytes::fromUTF8 (reinterpret_cast<const uint8_t*> (raw), size);
                writeEscaped (fixed.toRawUTF8(), std::strlen (fixed.toRawUTF8()));
                return;
            }
            break;
        }
    writeEscaped (raw, size);
}

// Goes by the type the var holds and converts nothing, so the string `12` stays a string. Arrays
// and objects recurse; a void var, or a kind not listed here, becomes null.
void Writer::value (const juce::var& v)
{
    if (v.isString())
    {
        string (v.toString());
    }
    else if (v.isBool())
    {
        boolean ((bool) v);
    }
    else if (v.isInt() || v.isInt64())
    {
        integer ((juce::int64) v);
    }
    else if (v.isDouble())
    {
        number ((double) v);
    }
    else if (const auto* elements = v.getArray())
    {
        beginArray();
        for (const auto& element : *elements)
            value (element);
        endArray();
    }
    else if (auto* object = v.getDynamicObject())
    {
        beginObject();
        for (const auto& property : object->getProperties()) // by reference: no identifier copies
        {
            const auto name = property.name.getCharPointer();
            // sizeInBytes counts the terminating zero, which is not part of the key.
            key ({ name.getAddress(), name.sizeInBytes() - 1 });
            value (property.value);
        }
        endObject();
    }
    else
    {
        null();
    }
}

void Writer::writeEscaped (const char* text, size_t size)
{
    ensure (size * 6 + 2); // at most \u00XX for each byte
    *at++ = '"';
    // Bytes between two escapes are copied as one run. For `a"b` the run `a` is put when the quote
    // is met, then the escape, and `b` after the loop.
    size_t runStart = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const auto c = (unsigned char) text[i];
        if (byteClasses.of[c] != 1)
            continue;
        put (text + runStart, i - runStart);
        runStart = i + 1;
        switch (c)
        {
            case '"':
                put ("\\\"", 2);
                break;
            case '\\':
                put ("\\\\", 2);
                break;
            case '\b':
                put ("\\b", 2);
                break;
            case '\f':
                put ("\\f", 2);
                break;
            case '\t':
                put ("\\t", 2);
                break;
            case '\r':
                put ("\\r", 2);
                break;
            case '\n':
                put ("\\n", 2);
                break;
            default:
            {
                const char hex[] = "0123456789abcdef";
                const char escape[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf] };
                put (escape, sizeof (escape));
                break;
            }
        }
    }
    put (text + runStart, size - runStart);
    *at++ = '"';
}

//==============================================================================
namespace
{
// A held number: a string whose first character is U+0000 followed by the
// number's JSON text. No other string can start so: "\u0000" is refused or read as U+FFFD.
std::optional<std::string_view> heldText (std::string_view s) noexcept
{
    // A marker with nothing after it is not a held number. For a held 1e999 the view returned is
    // `1e999`; it points into the bytes of `s` and lives no longer than they do.
    if (s.size() >= 2 && s[0] == '\0')
        return s.substr (1);
    return std::nullopt;
}

double parseNumberText (std::string_view token)
{
    // strtod reads as the framework did: out of range gives infinity or zero.
    static const locale_t c = newlocale (LC_ALL_MASK, "C", nullptr);
    // strtod_l needs a terminated text, which a view does not promise. The C locale keeps the
    // decimal separator a point whatever the user's locale says.
    const std::string copy (token);
    return strtod_l (copy.c_str(), nullptr, c);
}

bool isIntegerText (std::string_view token) noexcept
{
    // Tells plain digits from a fraction or an exponent, so that textView can return a long
    // integer exactly as it was written.
    return token.find_first_of (".eE") == std::string_view::npos;
}

/** The strict grammar walk used when the fast parser refused the text: it finds
        what is wrong and where, and writes a repaired copy in which the things the
        program reads though the parser does not take them (text the framework took as
        UTF-8, lone surrogate escapes, "\u0000" where it reads as U+FFFD, the
        framework's "\a", numbers beyond range) are in a form the parser takes. */
struct Repair
{
    enum class Problem
    {
        none,
        malformed,
        utf8,
        depth,
        trailing,
        notContainer
    };

    /// textStart: where offsets in messages count from; [from, to): the text to walk.
    Repair (const unsigned char* textStart, const unsigned char* from, const unsigned char* to, const Rules& r)
        : start (textStart), p (from), end (to), rules (r), copied (from)
    {
    }

    const unsigned char* const start;
    const unsigned char* p;
    const unsigned char* const end;
    const Rules& rules;
    // Input before this point is in `out` already, either as it was or replaced.
    const unsigned char* copied;
    std::string out;
    Problem problem = Problem::none;
    const unsigned char* problemAt = nullptr;

    bool fail (Problem what)
    {
        // The first problem found is the one kept, so callers further out cannot cover its place.
        // The result is false so that a caller can return it directly.
        if (problem == Problem::none)
        {
            problem = what;
            problemAt = std::min (p, end);
        }
        return false;
    }

    void replace (const unsigned char* from, const unsigned char* to, std::string_view with)
    {
        out.append (reinterpret_cast<const char*> (copied), (size_t) (from - copied));
        out.append (with);
        copied = to;
    }

    void skipBlanks()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
    }
    bool isDigit() const { return p < end && *p >= '0' && *p <= '9'; }

    bool literal (const char* word)
    {
        for (; *word != 0; ++word, ++p)
            if (p >= end || *p != (unsigned char) *word)
                return fail (Problem::malformed);
        return true;
    }

    int hexEscape (const unsigned char* at) const // the value of \uXXXX at 'at', or -1
    {
        // Too few bytes left also gives -1, so `string` can ask for a second escape without
        // checking the length itself.
        if (end - at < 6 || at[0] != '\\' || at[1] != 'u')
            return -1;
        int value = 0;
        for (int i = 2; i < 6; ++i)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) at[i]);
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    bool string()
    {
        ++p; // opening quote
        while (p < end)
        {
            const auto c = *p;
            if (c == '"')
                return ++p, true;
            if (c < 0x20)
                return fail (Problem::malformed);
            if (c == '\\')
            {
                if (p + 1 >= end)
                    return fail (Problem::malformed);
                const auto e = p[1];
                if (e == 'a' && rules.frameworkEscapes)
                {
                    replace (p, p + 2, "\\u0007");
                    p += 2;
                    continue;
                }
                if (e != 'u')
                {
                    // strchr also finds the terminating zero of its list, so a zero byte after the
                    // backslash needs its own test.
                    if (std::strchr ("\"\\/bfnrt", e) == nullptr || e == 0)
                        return fail (Problem::malformed);
                    p += 2;
                    continue;
                }
                const auto value = hexEscape (p);
                if (value < 0)
                    return fail (Problem::malformed);
                // Refused or replaced, U+0000 never reaches a string this way, so no text can pass
                // for a held number, which starts with it.
                if (value == 0)
                {
                    if (! rules.zeroAsReplacement)
                        return fail (Problem::malformed);
                    replace (p, p + 6, "\\ufffd");
                    p += 6;
                    continue;
                }
                if (value >= 0xd800 && value <= 0xdbff)
                {
                    const auto low = hexEscape (p + 6);
                    if (low >= 0xdc00 && low <= 0xdfff)
                    {
                        p += 12;
                        continue;
                    }
                }
                if (value >= 0xd800 && value <= 0xdfff)
                    replace (p, p + 6, "\\ufffd");
                p += 6;
                continue;
            }
            if (c < 0x80)
            {
                ++p;
                continue;
            }
            const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
            const bool wellFormed = (size_t) (end - p) >= length && TextBytes::isWellFormedUTF8 (p, length);
            if (! wellFormed)
            {
                // Without the strict rule the whole text passed the framework's UTF-8
                // check, so the lead byte tells the sequence's length.
                if (rules.strictUtf8 || (size_t) (end - p) < length)
                    return fail (Problem::utf8);
                replace (p, p + length, "\xef\xbf\xbd");
            }
            p += length;
        }
        return fail (Problem::malformed);
    }

    bool number()
    {
        // At least one byte must be left when this is called. After a leading zero no further
        // digit is taken, so `01` ends as the token `0` and the container refuses the `1`.
        const auto* first = p;
        if (*p == '-')
            ++p;
        if (! isDigit())
            return fail (Problem::malformed);
        if (*p == '0')
            ++p;
        else
            while (isDigit())
                ++p;
        bool integer = true;
        if (p < end && *p == '.')
        {
            integer = false;
            ++p;
            if (! isDigit())
                return fail (Problem::malformed);
            while (isDigit())
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E'))
        {
            integer = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (! isDigit())
                return fail (Problem::malformed);
            while (isDigit())
                ++p;
        }

        const std::string_view token (reinterpret_cast<const char*> (first), (size_t) (p - first));
        bool held;
        if (integer)
        {
            // The parser holds integers from -2^63 to 2^64 - 1.
            const bool negative = token[0] == '-';
            uint64_t magnitude = 0;
            const auto digits = token.substr (negative ? 1 : 0);
            // from_chars fails above 2^64 - 1, so 18446744073709551615 passes and
            // 18446744073709551616 is held. Negative numbers end at 2^63: -9223372036854775808
            // passes and -9223372036854775809 is held.
            const auto r = std::from_chars (digits.data(), digits.data() + digits.size(), magnitude);
            held = r.ec != std::errc() || (negative && magnitude > (uint64_t) 1 << 63);
        }
        else
        {
            held = std::isinf (parseNumberText (token));
        }
        if (held)
            replace (first, p, "\"\\u0000" + std::string (token) + "\"");
        return true;
    }

    bool value (size_t depth)
    {
        skipBlanks();
        if (p >= end)
            return fail (Problem::malformed);
        switch (*p)
        {
            case '{':
                return container (depth + 1, '}', true);
            case '[':
                return container (depth + 1, ']', false);
            case '"':
                return string();
            case 't':
                return literal ("true");
            case 'f':
                return literal ("false");
            case 'n':
                return literal ("null");
            default:
                // Whatever is left is tried as a number, which refuses a first byte that is
                // neither a minus sign nor a digit.
                return number();
        }
    }

    bool container (size_t depth, unsigned char close, bool isObject)
    {
        // The root container is level 1: with maxDepth 2, `[[1]]` passes and `[[[]]]` is refused.
        // The limit also bounds the recursion of this walk.
        if (depth > rules.maxDepth)
            return fail (Problem::depth);
        ++p;
        skipBlanks();
        if (p < end && *p == close)
            return ++p, true;
        // After a comma another item is required, so `[1,]` and `{"a":1,}` are both malformed.
        for (;;)
        {
            if (isObject)
            {
                skipBlanks();
                if (p >= end || *p != '"')
                    return fail (Problem::malformed);
                if (! string())
                    return false;
                skipBlanks();
                if (p >= end || *p != ':')
                    return fail (Problem::malformed);
                ++p;
            }
            if (! value (depth))
                return false;
            skipBlanks();
            if (p >= end)
                return fail (Problem::malformed);
            const auto c = *p;
            if (c == close)
                return ++p, true;
            if (c != ',')
                return fail (Problem::malformed);
            ++p;
        }
    }

    /// Walks the whole text; false with the problem set when it is refused.
    bool run()
    {
        skipBlanks();
        if (p >= end || (*p != '{' && *p != '['))
            return fail (Problem::notContainer);
        if (! value (0))
            return false;
        skipBlanks();
        if (p != end)
            return fail (Problem::trailing);
        // Copies the input behind the last replacement; without it `out` would lack the end of the
        // text.
        replace (end, end, {});
        return true;
    }

    juce::Result result() const
    {
        // Offsets count from the text as it was handed in, so a byte-order mark adds three.
        const auto at = " (at byte " + juce::String ((juce::int64) (problemAt - start)) + ").";
        switch (problem)
        {
            case Problem::utf8:
                return juce::Result::fail ("The text is not valid UTF-8" + at);
            case Problem::depth:
                return juce::Result::fail ("The text nests deeper than " + juce::String ((juce::int64) rules.maxDepth)
                                           + " levels.");
            case Problem::trailing:
                return juce::Result::fail ("The text has content after its end" + at);
            case Problem::notContainer:
                return juce::Result::fail ("The text is not a JSON object or array.");
            case Problem::malformed:
            case Problem::none:
            default:
                return juce::Result::fail ("The text is not well-formed JSON" + at);
        }
    }
};

// A "\u0000" escape: a backslash run of odd length before "u0000". Backslashes are
// rare in the program's files, so they are looked for alone, at memchr's speed.
bool hasZeroEscape (const char* text, size_t size)
{
    const char* from = text;
    const char* const end = text + size;
    while (from < end)
    {
        auto* found = static_cast<const char*> (std::memchr (from, '\\', (size_t) (end - from)));
        if (found == nullptr)
            return false;
        // The whole run of backslashes: each pair is one escaped backslash.
        auto* runEnd = found;
        while (runEnd < end && *runEnd == '\\')
            ++runEnd;
        // Two backslashes before `u0000` are an escaped backslash and plain letters; with three,
        // the last one starts the escape. The search goes on behind the run, because starting
        // inside it would make the count wrong.
        if ((runEnd - found) % 2 == 1 && end - runEnd >= 5 && std::memcmp (runEnd, "u0000", 5) == 0)
            return true;
        from = runEnd;
    }
    return false;
}

juce::String sizeText (size_t bytes)
{
    if (bytes >= (size_t) 1 << 20)
        return juce::String ((juce::int64) (bytes >> 20)) + " MB";
    return juce::String ((juce::int64) bytes) + " bytes";
}
}

juce::Result Document::parse (const void* data, size_t size, const Rules& rules)
{
    return parseText (static_cast<const char*> (data), size, false, rules, true);
}

juce::Result Document::parsePadded (const char* data, size_t size, const Rules& rules, bool mayHoldEscapes)
{
    // The caller vouches for simdjson's padding behind the text, so the parser makes no copy. With
    // `mayHoldEscapes` false the search for zero escapes is skipped, which is right only for a
    // text known to hold none.
    return parseText (data, size, true, rules, mayHoldEscapes);
}

juce::Result Document::parseText (const char* bytes, size_t size, bool padded, const Rules& rules, bool mayHoldEscapes)
{
    // Cleared first, so that after a failure the root does not refer to an earlier text, whose
    // buffers the parser may have overwritten.
    rootElement = {};
    repaired = simdjson::padded_string();
    if (size > rules.maxBytes)
        return juce::Result::fail ("The text is larger than " + sizeText (rules.maxBytes) + ".");
    const auto* const text = bytes;
    if (size >= 3 && (unsigned char) bytes[0] == 0xef && (unsigned char) bytes[1] == 0xbb && (unsigned char) bytes[2] == 0xbf)
        bytes += 3, size -= 3; // a byte-order mark left by an editor

    // The parser counts the values inside the innermost containers as a level of their
    // own (so one more level of empty containers passes). Its buffers are kept for the
    // next text that fits them: making them anew costs more than the parse.
    const auto depth = rules.maxDepth + 1;
    // A changed depth alone also calls for an allocation; the present capacity is then the lower
    // bound, so a small text does not shrink the buffers.
    if (parser.capacity() < size || parser.max_depth() != depth)
        if (auto e = parser.allocate (std::max ({ size, parser.capacity(), (size_t) 64 }), depth); e != simdjson::SUCCESS)
            return juce::Result::fail ("The text is too large to be read.");

    auto parsed = parser.parse (bytes, size, ! padded);
    switch (parsed.error())
    {
        case simdjson::SUCCESS:
            // The parser accepts a zero escape, but a string starting with one would look like a
            // held number. Such a text is therefore refused or sent through Repair although the
            // parse succeeded.
            if (! mayHoldEscapes || ! hasZeroEscape (bytes, size))
                break;
            if (! rules.zeroAsReplacement)
                return juce::Result::fail ("The text is not well-formed JSON: it holds a zero character.");
            [[fallthrough]];

        default:
        {
            // Maybe text the program reads though the parser refused it, else the walk
            // names what is wrong.
            if (! rules.strictUtf8
                && (size > (size_t) std::numeric_limits<int>::max()
                    || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size)))
                return juce::Result::fail ("The text is not valid UTF-8.");
            const auto* first = reinterpret_cast<const unsigned char*> (bytes);
            Repair repair { reinterpret_cast<const unsigned char*> (text), first, first + size, rules };
            if (! repair.run())
                return repair.result();
            // `repair` goes away with this block, so its text is copied, with padding, into a
            // buffer the document owns.
            repaired = simdjson::padded_string (repair.out);
            parsed = parser.parse (repaired);
            if (parsed.error() != simdjson::SUCCESS)
                return juce::Result::fail ("The text is not well-formed JSON.");
            break;
        }

        case simdjson::DEPTH_ERROR:
            return juce::Result::fail ("The text nests deeper than " + juce::String ((juce::int64) rules.maxDepth) + " levels.");

        case simdjson::CAPACITY:
        case simdjson::MEMALLOC:
            return juce::Result::fail ("The text is too large to be read.");
    }

    const auto root = parsed.value_unsafe();
    // The parser also accepts a lone value such as `5`, which is refused here.
    if (! root.is_object() && ! root.is_array())
        return juce::Result::fail ("The text is not a JSON object or array.");
    rootElement = root;
    return juce::Result::ok();
}

namespace
{
/// The walk of checkLimits, in text order.
struct LimitCheck
{
    const Rules& rules;
    size_t values = 0;
    juce::String problem;

    bool fail (const juce::String& why)
    {
        problem = why;
        return false;
    }

    bool walk (simdjson::dom::element e, size_t depth)
    {
        using Type = simdjson::dom::element_type;
        // Containers count as values and keys do not, so `{"a":[1,2]}` holds four.
        if (++values > rules.maxValues)
            return fail ("The text holds more than " + juce::String ((juce::int64) rules.maxValues) + " values.");
        const auto type = e.type();
        if (type != Type::OBJECT && type != Type::ARRAY)
            return true;
        // Levels are counted exactly, as in Repair. With maxDepth 2 the parser lets `[[[]]]`
        // through, and it is this test that stops it.
        if (++depth > rules.maxDepth)
            return fail ("The text nests deeper than " + juce::String ((juce::int64) rules.maxDepth) + " levels.");
        if (type == Type::ARRAY)
        {
            const simdjson::dom::array elements = e.get_array().value_unsafe();
            for (auto element : elements)
                if (! walk (element, depth))
                    return false;
            return true;
        }
        const simdjson::dom::object o = e.get_object().value_unsafe();
        if (o.size() > rules.maxMembers)
            return fail ("An object in the text has more than " + juce::String ((juce::int64) rules.maxMembers) + " members.");
        for (auto field : o)
            if (! walk (field.value, depth))
                return false;
        return true;
    }
};
}

juce::Result checkLimits (simdjson::dom::element root, const Rules& rules)
{
    LimitCheck check { rules, 0, {} };
    return check.walk (root, 0) ? juce::Result::ok() : juce::Result::fail (check.problem);
}

juce::Result readText (const char* text, size_t size, const Rules& rules,
                       const std::function<juce::Result (simdjson::dom::element root)>& read)
{
    auto checked = [&] (const Document& document) {
        if (auto limits = checkLimits (document.root(), rules); limits.failed())
            return limits;
        return read (document.root());
    };
    // A text read from inside `read` gets buffers of its own too: the kept ones hold the
    // document being read.
    constexpr size_t keptBytes = (size_t) 32 << 20;
    thread_local bool keptInUse = false;
    // A text over the limit takes this path too, so `parse` refuses it before it would be copied
    // into the kept buffer.
    if (size > keptBytes || size > rules.maxBytes || keptInUse)
    {
        Document document;
        if (auto parsed = document.parse (text, size, rules); parsed.failed())
            return parsed;
        return checked (document);
    }
    thread_local Document document;
    thread_local std::string padded;
    padded.assign (text, size);
    // simdjson may read this far past the end of the text, so the padding has to be there before
    // parsePadded is called.
    padded.resize (size + simdjson::SIMDJSON_PADDING, ' ');
    if (auto parsed = document.parsePadded (padded.data(), size, rules); parsed.failed())
        return parsed;
    // Until `read` returns, the kept document must not be parsed into again. What `read` is given
    // is valid only during the call, since a later text on this thread can go into the same
    // buffers.
    keptInUse = true;
    const auto result = checked (document);
    keptInUse = false;
    return result;
}

//==============================================================================
Value member (const Value& object, std::string_view name)
{
    Value found;
    // The loop does not stop at a match, so the last of repeated keys wins: `{"a":1,"a":2}` gives
    // 2. A missing key or a value that is no object gives an empty Value, while a null in the text
    // gives a Value holding null.
    if (const auto o = objectOf (object))
        for (auto field : *o)
            if (field.key == name)
                found = field.value;
    return found;
}

std::optional<simdjson::dom::object> objectOf (const Value& value)
{
    if (value && value->is_object())
        return value->get_object().value_unsafe();
    return std::nullopt;
}

std::optional<simdjson::dom::array> arrayOf (const Value& value)
{
    if (value && value->is_array())
        return value->get_array().value_unsafe();
    return std::nullopt;
}

namespace lenient
{
bool isHeldNumber (simdjson::dom::element value) noexcept
{
    return value.is_string() && heldText (value.get_string().value_unsafe()).has_value();
}

std::string_view textView (const Value& value, std::string& scratch)
{
    using Type = simdjson::dom::element_type;
    // The view returned points into the parsed document, into `scratch` or at a constant, so it
    // must be used before the document or `scratch` changes.
    scratch.clear();
    if (! value)
        return {};
    switch (value->type())
    {
        case Type::STRING:
        {
            const auto s = value->get_string().value_unsafe();
            const auto held = heldText (s);
            if (! held)
                return s;
            // An integer too long for the parser comes back digit for digit, as with
            // 18446744073709551616, where a double would round it.
            if (isIntegerText (*held))
                return *held;
            const auto d = parseNumberText (*held);
            if (std::isinf (d))
                scratch = d > 0 ? "inf" : "-inf";
            else
                appendNumber (scratch, d);
            return scratch;
        }
        case Type::INT64:
            scratch = std::to_string (value->get_int64().value_unsafe());
            return scratch;
        case Type::UINT64:
            scratch = std::to_string (value->get_uint64().value_unsafe());
            return scratch;
        case Type::DOUBLE:
            appendNumber (scratch, value->get_double().value_unsafe());
            return scratch;
        case Type::BOOL:
            return value->get_bool().value_unsafe() ? "1" : "0";
        case Type::NULL_VALUE:
        case Type::ARRAY:
        case Type::OBJECT:
        default:
            return {};
    }
}

juce::String text (const Value& value)
{
    std::string scratch;
    const auto view = textView (value, scratch);
    juce::String result;
    // The parser let only well-formed UTF-8 through, so the bytes are copied as they are
    // (the framework's constructors decode and encode each character, twice).
    if (! view.empty())
        result.appendCharPointer (juce::CharPointer_UTF8 (view.data()), juce::CharPointer_UTF8 (view.data() + view.size()));
    return result;
}

double number (const Value& value)
{
    using Type = simdjson::dom::element_type;
    if (! value)
        return 0.0;
    switch (value->type())
    {
        case Type::DOUBLE:
            return value->get_double().value_unsafe();
        case Type::INT64:
            return (double) value->get_int64().value_unsafe();
        case Type::UINT64:
            return (double) value->get_uint64().value_unsafe();
        case Type::BOOL:
            return value->get_bool().value_unsafe() ? 1.0 : 0.0;
        case Type::STRING:
        {
            const auto s = value->get_string().value_unsafe();
            // A held 1e999 gives infinity, so a caller that needs a finite number has to check for
            // it.
            if (const auto held = heldText (s))
                return parseNumberText (*held);
            // The framework reads the text's leading number.
            return juce::String (juce::CharPointer_UTF8 (s.data()), juce::CharPointer_UTF8 (s.data() + s.size()))
                .getDoubleValue();
        }
        case Type::NULL_VALUE:
        case Type::ARRAY:
        case Type::OBJECT:
        default:
            return 0.0;
    }
}

int integer (const Value& value)
{
    using Type = simdjson::dom::element_type;
    if (! value)
        return 0;
    // Numbers pass through a double so that one range check serves them all. A double holds every
    // 32-bit int exactly, and the digits it loses on larger values vanish in the clamp.
    double d = 0.0;
    switch (value->type())
    {
        case Type::INT64:
            d = (double) value->get_int64().value_unsafe();
            break;
        case Type::UINT64:
            d = (double) value->get_uint64().value_unsafe();
            break;
        case Type::DOUBLE:
            d = value->get_double().value_unsafe();
            break;
        case Type::BOOL:
            return value->get_bool().value_unsafe() ? 1 : 0;
        case Type::STRING:
        {
            const auto s = value->get_string().value_unsafe();
            if (const auto held = heldText (s))
                d = parseNumberText (*held);
            else
                d = (double) juce::String (juce::CharPointer_UTF8 (s.data()), juce::CharPointer_UTF8 (s.data() + s.size()))
                        .getLargeIntValue();
            break;
        }
        case Type::NULL_VALUE:
        case Type::ARRAY:
        case Type::OBJECT:
        default:
            return 0;
    }
    // Infinity gives 0, but a finite number out of range gives the nearest limit: 3000000000
    // becomes 2147483647. Fractions are cut towards zero, so -2.9 gives -2.
    if (! std::isfinite (d))
        return 0;
    return (int) std::clamp (d, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
}

bool boolean (const Value& value)
{
    using Type = simdjson::dom::element_type;
    if (! value)
        return false;
    switch (value->type())
    {
        case Type::BOOL:
            return value->get_bool().value_unsafe();
        case Type::INT64:
            return value->get_int64().value_unsafe() != 0;
        case Type::UINT64:
            return value->get_uint64().value_unsafe() != 0;
        case Type::DOUBLE:
            return value->get_double().value_unsafe() != 0.0;
        case Type::STRING:
        {
            const auto s = value->get_string().value_unsafe();
            if (const auto held = heldText (s))
                return parseNumberText (*held) != 0.0;
            const juce::String text (juce::CharPointer_UTF8 (s.data()), juce::CharPointer_UTF8 (s.data() + s.size()));
            // Only the leading integer of a text counts, so the string `0.5` is false although the
            // number 0.5 is true. The two words match in upper or lower case and with blanks
            // around them.
            return text.getIntValue() != 0 || text.trim().equalsIgnoreCase ("true") || text.trim().equalsIgnoreCase ("yes");
        }
        case Type::NULL_VALUE:
        case Type::ARRAY:
        case Type::OBJECT:
        default:
            return false;
    }
}
}
}
