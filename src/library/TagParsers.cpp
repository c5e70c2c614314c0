// The embedded tag parsers: ID3v2 (at the start of a file or in a RIFF/AIFF "id3 "
// chunk), MP4 covers and texts, FLAC pictures and Vorbis comments. Every length
// read from a file is checked against the bytes really present before use, and
// nothing is allocated beyond what the file holds.
#include "library/TagReader.h"
#include "core/ReadFile.h"
#include "core/TextBytes.h"

namespace ombrex::TagReader
{
namespace
{
// Reads the first 512 KiB of a file, picks parsers by its leading bytes and fills two outputs. ID3
// frames and pictures go straight into the TrackTags; Vorbis, MP4, RIFF INFO and AIFF texts go
// into a string map, which applyMetadata later uses only for fields still empty. Inside the map
// the first non-empty value of a key stays, while a later ID3 text frame replaces an earlier one.
// The parsers reopen the file where they need bytes beyond the head. Malformed input ends the
// parser concerned and keeps what was already stored.
constexpr juce::int64 headSize = 524288;
constexpr juce::int64 maxTagSize = 33554432;
constexpr int maxFlacBlocks = 128;
// Eight bytes more than 32 MiB, because the limit is compared with the "data" atom's content,
// which has 8 bytes in front of the image.
constexpr juce::int64 maxMP4Cover = 33554440;
constexpr juce::int64 maxMP4Text = 65536;
constexpr juce::uint32 maxVorbisComments = 4096;

using Bytes = juce::MemoryBlock;

// Does no bounds check: the caller compares i with the block's size before reading through the
// result.
const uint8_t* at (const Bytes& b, size_t i) noexcept
{
    return static_cast<const uint8_t*> (b.getData()) + i;
}

// Each byte is widened before the shift; a plain uint8_t becomes a signed int, and a first byte of
// 0x80 or more shifted by 24 would not fit in it.
uint32_t be32 (const uint8_t* p) noexcept
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
}
uint32_t le32 (const uint8_t* p) noexcept
{
    return ((uint32_t) p[3] << 24) | ((uint32_t) p[2] << 16) | ((uint32_t) p[1] << 8) | (uint32_t) p[0];
}
// Joins the low seven bits of four bytes, so 00 00 02 01 gives 2 * 128 + 1 = 257. The result stays
// below 2^28, so adding header lengths to it cannot overflow.
uint32_t synchsafe (const uint8_t* p) noexcept
{
    return ((uint32_t) (p[0] & 0x7f) << 21) | ((uint32_t) (p[1] & 0x7f) << 14) | ((uint32_t) (p[2] & 0x7f) << 7)
        | (uint32_t) (p[3] & 0x7f);
}
// Reads as many bytes as text has characters, so the caller must know that they are present at p.
bool matches (const uint8_t* p, const char* text) noexcept
{
    return std::memcmp (p, text, std::strlen (text)) == 0;
}

// Accepts JPEG (ff d8) and PNG by their first bytes. The size test comes first so that p[0] to
// p[3] are read only when they exist; nine bytes is the least that passes.
bool isImage (const uint8_t* p, size_t size) noexcept
{
    return size > 8 && ((p[0] == 0xff && p[1] == 0xd8) || (p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G'));
}

/** Up to count bytes from offset; shorter when the file ends first, empty when it cannot be read. */
Bytes readRange (const juce::File& file, juce::int64 offset, juce::int64 count)
{
    Bytes out;
    auto opened = openForReading (file);
    if (opened == nullptr || offset < 0 || count <= 0 || ! opened->setPosition (offset))
        return out;
    auto& in = *opened;
    // Never allocate for bytes the file does not have.
    const auto available = in.getTotalLength() - offset;
    // An offset past the end makes available negative, so count drops to zero or less and the
    // empty block is returned.
    count = juce::jmin (count, available);
    if (count <= 0)
        return out;
    out.setSize ((size_t) count);
    // The cast to int holds because callers ask for 32 MiB at most. The block is then cut to what
    // really arrived, and a negative result counts as nothing read.
    const auto got = in.read (out.getData(), (int) count);
    out.setSize ((size_t) juce::jmax (0, got));
    return out;
}

/// Leading digits of the first four characters as a number (0 when none).
int yearFrom (const juce::String& text)
{
    // "2019-05-01" gives 2019 and "99" gives 99; text that starts with a letter gives 0, which
    // applyMetadata treats as no year yet.
    int year = 0;
    for (int i = 0; i < juce::jmin (4, text.length()) && juce::CharacterFunctions::isDigit (text[i]); ++i)
        year = year * 10 + (text[i] - '0');
    return year;
}

// Stops at the first zero byte or after n bytes, so a missing terminator is fine and only the
// first of several zero-separated values is returned.
juce::String singleByteText (const uint8_t* p, size_t n, bool utf8)
{
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return utf8 ? TextBytes::fromUTF8 (p, len) : TextBytes::fromLatin1 (p, len);
}

// Decodes a payload made of one encoding byte and then text. id3UserText also calls it on small
// blocks that it builds in this same shape.
juce::String id3Text (const uint8_t* payload, size_t size)
{
    if (size < 1)
        return {};
    const uint8_t encoding = payload[0];
    const uint8_t* t = payload + 1;
    const size_t n = size - 1;
    switch (encoding)
    {
        // Encoding 1 is UTF-16 with a byte-order mark. The mark takes two bytes and a character at
        // least two more, hence the minimum of 4; fe ff means big-endian and anything else is read
        // as little-endian.
        case 1:
            if (n < 4)
                return {};
            return TextBytes::fromUTF16 (t + 2, n - 2, t[0] == 0xfe && t[1] == 0xff, true);
        // Encoding 2 is big-endian UTF-16 with no mark, so the text starts at t itself.
        case 2:
            return n < 2 ? juce::String() : TextBytes::fromUTF16 (t, n, true, true);
        case 3:
            return singleByteText (t, n, true);
        // Encoding 0 and values outside the known range are both read as Latin-1.
        default:
            return singleByteText (t, n, false);
    }
}

// Takes the four-letter ids and the three-letter ids of version 2.2 alike and ignores ids it does
// not list. A blank frame returns early, so it cannot wipe a value stored by an earlier one.
void storeText (TrackTags& tags, const juce::String& id, const juce::String& raw)
{
    const auto text = raw.trim();
    if (text.isEmpty())
        return;
    if (id == "TIT2" || id == "TT2")
        tags.title = text;
    else if (id == "TPE1" || id == "TP1")
        tags.artist = text;
    else if (id == "TALB" || id == "TAL")
        tags.album = text;
    else if (id == "TPE2" || id == "TP2")
        tags.albumArtist = text;
    else if (id == "TPUB" || id == "TPB")
        tags.label = text;
    else if (id == "TSRC" || id == "TRC")
        tags.isrc = text;
    else if (id == "TCOM" || id == "TCM")
        tags.composer = text;
    else if (id == "TCON" || id == "TCO")
    {
        // "(17)Rock" names the genre after the numeric reference; "(17)" alone stays as it is.
        const int close = text.lastIndexOfChar (')');
        // The search is for the last bracket, so "(4)(17)Rock" gives "Rock" as well; without a
        // bracket the index is -1 and the text is kept whole.
        const auto after = close >= 0 ? text.substring (close + 1).trim() : juce::String();
        tags.genre = after.isNotEmpty() ? after : text;
    }
    else if (id == "TYER" || id == "TDRC" || id == "TYE")
        tags.year = yearFrom (text);
}

// The first valid image is kept until one of type 3, the front cover, replaces it. With pictures
// of type 4, 3 and 0 in that order, the second one ends up as the cover. Shared by the ID3 and
// FLAC parsers, so the rule also holds between the two.
void takePicture (TrackTags& tags, const uint8_t* data, size_t size, int pictureType)
{
    if (isImage (data, size) && (tags.cover.isEmpty() || pictureType == 3))
        tags.cover.replaceAll (data, size);
}

/** Moves pos past a description that ends at a zero byte, or at a zero pair at an
    even distance from its start for UTF-16; false when the terminator is missing. */
bool skipDescription (const uint8_t* p, size_t n, size_t& pos, bool wide)
{
    // Wide text has to be stepped in pairs: "A" in little-endian is 41 00 and its terminator 00
    // 00, and a byte-wise search would stop one byte early and shift all that follows. On success
    // pos may equal n, which leaves the caller an empty rest.
    for (;;)
    {
        if (wide)
        {
            if (pos + 1 >= n)
                return false;
            const bool end = p[pos] == 0 && p[pos + 1] == 0;
            pos += 2;
            if (end)
                return true;
        }
        else
        {
            if (pos >= n)
                return false;
            if (p[pos++] == 0)
                return true;
        }
    }
}

// Finds the picture type and the start of the description, whose position depends on the tag
// version, then skips the description; the remaining bytes are the image.
void id3Picture (TrackTags& tags, bool v2, const uint8_t* p, size_t n)
{
    if (n < 6)
        return;
    const uint8_t encoding = p[0];
    size_t pos;
    int type;
    if (v2)
    {
        // Version 2.2 has a fixed three-byte image format after the encoding byte, so the type is
        // at 4 and the description starts at 5.
        type = p[4];
        pos = 5;
    }
    else
    {
        // Later versions have a zero-terminated MIME type instead. With "image/png" in bytes 1 to
        // 9, z stops at 10, the type is p[11] and the description starts at 12.
        size_t z = 1;
        while (z < n && p[z] != 0)
            ++z;
        // The type byte after the terminator must exist too, hence the second test.
        if (z >= n || z + 1 >= n)
            return;
        type = p[z + 1];
        pos = z + 2;
    }

    if (! skipDescription (p, n, pos, encoding == 1 || encoding == 2))
        return;
    takePicture (tags, p + pos, n - pos, type);
}

// A comment frame: encoding, language, a description, then the text. Only the
// comment without a description is the track's comment (others are players' data).
void id3Comment (TrackTags& tags, const uint8_t* p, size_t n)
{
    if (n < 5)
        return;
    const uint8_t encoding = p[0];
    // One encoding byte and three language bytes come before the description.
    size_t pos = 4;
    const bool wide = encoding == 1 || encoding == 2;
    const size_t descStart = pos;
    if (! skipDescription (p, n, pos, wide))
        return;
    // pos is now past the terminator, so its width is taken off. An empty UTF-16 description ff fe
    // 00 00 moves pos from 4 to 8, and 8 - 4 - 2 leaves 2, just the mark.
    const size_t descLength = pos - descStart - (wide ? 2 : 1);
    // A UTF-16 description holds at least its byte-order mark.
    if (descLength > (encoding == 1 ? 2u : 0u))
        return;

    juce::String text;
    if (encoding == 1)
    {
        // The text carries its own byte-order mark.
        if (n - pos >= 2)
            text = TextBytes::fromUTF16 (p + pos + 2, n - pos - 2, p[pos] == 0xfe && p[pos + 1] == 0xff, true);
    }
    else if (encoding == 2)
        text = TextBytes::fromUTF16 (p + pos, n - pos, true, true);
    else
        text = singleByteText (p + pos, n - pos, encoding == 3);
    // A later comment replaces an earlier one, but a blank one changes nothing.
    if (text.trim().isNotEmpty())
        tags.comment = text.trim();
}

// A user text frame: encoding, a description, then the value. Some writers
// (ffmpeg among them) put the comment in one described as "comment".
void id3UserText (TrackTags& tags, const uint8_t* p, size_t n)
{
    if (n < 2)
        return;
    const uint8_t encoding = p[0];
    const bool wide = encoding == 1 || encoding == 2;
    size_t pos = 1;
    if (! skipDescription (p, n, pos, wide))
        return;
    // Puts the encoding byte in front of the bare description so that id3Text can decode it. For
    // encoding 3 with "comment", pos is 9 after the skip and 9 - 1 - 1 = 7 bytes are appended.
    juce::MemoryBlock description (1, true);
    description[0] = (char) encoding;
    description.append (p + 1, pos - 1 - (wide ? 2 : 1));
    if (! id3Text (static_cast<const uint8_t*> (description.getData()), description.getSize())
              .trim()
              .equalsIgnoreCase ("comment"))
        return;

    // The value gets the same treatment. In encoding 1 it brings its own byte-order mark, which
    // id3Text removes.
    juce::MemoryBlock value (1, true);
    value[0] = (char) encoding;
    value.append (p + pos, n - pos);
    if (auto text = id3Text (static_cast<const uint8_t*> (value.getData()), value.getSize()).trim(); text.isNotEmpty())
        tags.comment = text;
}

// Walks the frames of one tag that starts at offset in the block. The block may hold less than the
// whole tag; only frames that lie completely inside it are used.
void parseID3 (const Bytes& block, size_t offset, TrackTags& tags)
{
    // The first test keeps the subtraction in the second from wrapping around.
    if (block.getSize() < offset || block.getSize() - offset < 10)
        return;
    const uint8_t* b = at (block, offset);
    if (! matches (b, "ID3"))
        return;

    const int version = b[3];
    // The stored size leaves out the 10-byte header, so it is added; the smaller of this and the
    // bytes present bounds every later read. end and pos both count from b, not from the start of
    // the block.
    const size_t end = (size_t) juce::jmin ((juce::uint64) (block.getSize() - offset), (juce::uint64) synchsafe (b + 6) + 10);
    // A version 2.2 frame header is a 3-byte id and a 3-byte size; later versions use 4 and 4 plus
    // two flag bytes.
    const size_t idLength = version == 2 ? 3 : 4;
    const size_t headerLength = version == 2 ? 6 : 10;

    size_t pos = 10;
    // Bit 0x40 announces an extended header only after version 2.2, so the older version is left
    // out.
    if ((b[5] & 0x40) != 0 && version > 2)
    {
        if (end < 14)
            return;
        // Version 2.4 counts the size field itself, version 2.3 does not, hence the + 4. A stored
        // size of 6 puts the first frame at 16 in version 2.4 and at 20 in version 2.3.
        const juce::uint64 extended = version == 4 ? synchsafe (b + 10) : (juce::uint64) be32 (b + 10) + 4;
        if (extended > end)
            return;
        pos = 10 + (size_t) extended;
    }

    while (pos + headerLength <= end)
    {
        const uint8_t* h = b + pos;
        // No frame id starts with a zero byte, so this is the padding after the last frame.
        if (h[0] == 0)
            break;
        const juce::String id = TextBytes::fromLatin1 (h, idLength);
        juce::uint64 size;
        if (version == 2)
            size = ((juce::uint64) h[3] << 16) | ((juce::uint64) h[4] << 8) | h[5];
        else if (version == 4)
            size = synchsafe (h + 4);
        else
            size = be32 (h + 4);
        // The loop condition has already shown that the frame header fits, so the subtraction
        // cannot wrap. A frame that is empty or reaches past the end stops the walk, and the
        // values stored so far remain.
        if (size == 0 || size > end - pos - headerLength)
            break;

        const uint8_t* payload = h + headerLength;
        // Must come before the general 'T' test: storeText knows neither id, so a comment held in
        // such a frame would be lost.
        if (id == "TXXX" || id == "TXX")
        {
            id3UserText (tags, payload, (size_t) size);
        }
        else if (id.startsWithChar ('T'))
        {
            storeText (tags, id, id3Text (payload, (size_t) size));
        }
        else if ((version == 2 && id == "COM") || (version != 2 && id == "COMM"))
        {
            id3Comment (tags, payload, (size_t) size);
        }
        else if ((version == 2 && id == "PIC") || (version != 2 && id == "APIC"))
        {
            // With this version 2.4 flag set, four bytes of data length stand before the picture's
            // own fields, and they are skipped so that id3Picture starts at the encoding byte.
            const bool lengthIndicator = version == 4 && (h[9] & 0x01) != 0;
            if (lengthIndicator)
            {
                if (size > 4)
                    id3Picture (tags, false, payload + 4, (size_t) size - 4);
            }
            else
            {
                id3Picture (tags, version == 2, payload, (size_t) size);
            }
        }
        pos += headerLength + (size_t) size;
    }
}

/** Total length of the ID3 tag at p (10-byte header included). */
juce::int64 id3Length (const uint8_t* p) noexcept
{
    // The caller must have ten bytes at p, since the size sits in bytes 6 to 9.
    return (juce::int64) synchsafe (p + 6) + 10;
}

//==============================================================================
// MP4: one walker over atom ranges, following a fixed path of atom types.
struct MP4Walker
{
    // Owns the file stream and is null when the file cannot be opened. It and the empty stream
    // below are declared before the reference and fileSize because members are initialised in that
    // order, and both depend on them.
    std::unique_ptr<juce::InputStream> opened;
    // Gives the reference something to bind to when opening failed; fileSize is then 0 and the
    // readers do not start a walk.
    juce::MemoryInputStream nothing { nullptr, 0, false };
    juce::InputStream& in;
    juce::int64 fileSize;

    // Real files have a few dozen atoms on the path; a file of millions of tiny
    // atoms is not walked to its end.
    int atomsLeft = 100000;

    explicit MP4Walker (const juce::File& f)
        : opened (openForReading (f)), in (opened != nullptr ? *opened : nothing), fileSize (in.getTotalLength())
    {
    }

    struct Atom
    {
        // size counts the whole atom including its header, and header is 8 or 16, so the content
        // runs from start + header to start + size.
        juce::int64 start = 0, size = 0, header = 0;
        char type[5] {};
    };

    /** Reads the header of the atom at pos inside [pos, end); false when there is none. */
    bool header (juce::int64 pos, juce::int64 end, Atom& atom)
    {
        uint8_t h[16];
        // Each call uses up one unit of a budget shared by all levels of the recursion; once it is
        // spent, every further call fails and the walk unwinds.
        if (--atomsLeft < 0 || ! in.setPosition (pos) || in.read (h, 8) != 8)
            return false;
        atom.start = pos;
        juce::int64 size = be32 (h);
        std::memcpy (atom.type, h + 4, 4);
        atom.header = 8;
        // A size of 1 says that the real size follows as 64 bits, which makes the header 16 bytes
        // long.
        if (size == 1)
        {
            if (in.read (h + 8, 8) != 8)
                return false;
            const juce::uint64 big = ((juce::uint64) be32 (h + 8) << 32) | be32 (h + 12);
            // A size too large for the signed type becomes -1, which the final test rejects.
            size = big > (juce::uint64) std::numeric_limits<juce::int64>::max() ? -1 : (juce::int64) big;
            atom.header = 16;
        }
        else if (size == 0)
        {
            // A size of 0 means that the atom runs to the end of the enclosing range.
            size = end - pos;
        }
        atom.size = size;
        // The lower bound makes sure that a walk always moves forward by at least 8 bytes; the
        // upper one keeps an atom, and so its children, inside its parent.
        return size >= atom.header && size <= end - pos;
    }
};

// Indexed by the depth argument of walkCover; depth 2 is "meta" and depth 5 the atom with the
// image.
const char* const coverPath[] = { "moov", "udta", "meta", "ilst", "covr", "data" };

// Returns true when the search has ended (a "data" atom inside "covr" was reached).
bool walkCover (MP4Walker& w, const juce::File& file, juce::int64 start, juce::int64 end, int depth, TrackTags& tags)
{
    for (juce::int64 pos = start; end - pos >= 8;)
    {
        MP4Walker::Atom atom;
        // A bad header ends only this level: the caller gets false and goes on with the atom after
        // the parent.
        if (! w.header (pos, end, atom))
            return false;
        const bool wanted = std::memcmp (atom.type, coverPath[depth], 4) == 0;
        if (depth == 2)
        {
            // "meta" has four bytes of version and flags before its children, so they start 4
            // bytes later than in the other containers.
            if (wanted && walkCover (w, file, pos + atom.header + 4, pos + atom.size, 3, tags))
                return true;
        }
        else if (wanted && depth == 5)
        {
            const auto content = atom.size - atom.header;
            // Content is 8 bytes of type and locale and then the image. 17 is 8 plus the 9 bytes
            // that isImage needs at least.
            if (content < 17 || content > maxMP4Cover)
                return false;
            const auto data = readRange (file, pos + atom.header + 8, content - 8);
            if (isImage (at (data, 0), data.getSize()))
                tags.cover = data;
            // Ends the search even if the bytes were no known image; the cover is then left as it
            // was.
            return true;
        }
        else if (wanted)
        {
            if (walkCover (w, file, pos + atom.header, pos + atom.size, depth + 1, tags))
                return true;
        }
        pos += atom.size;
    }
    return false;
}

void readMP4Artwork (const juce::File& file, TrackTags& tags)
{
    MP4Walker w (file);
    if (w.fileSize > 0)
        walkCover (w, file, 0, w.fileSize, 0, tags);
}

// The framework has no MP4 reader on this platform, so the iTunes-style text
// atoms are read here and handed on as metadata under the framework's key names.
const char* metadataKeyForAtom (const char* type)
{
    // Some names are split after \xa9 because a hex escape takes in every hex digit that follows:
    // the A of "ART" would become part of the number. "nam", "gen" and "wrt" start with other
    // letters and need no split.
    static const char* const table[][2] = { { "\xa9nam", "title" },
                                            { "\xa9"
                                              "ART",
                                              "artist" },
                                            { "\xa9"
                                              "alb",
                                              "album" },
                                            { "\xa9gen", "genre" },
                                            { "\xa9"
                                              "cmt",
                                              "comment" },
                                            { "\xa9"
                                              "day",
                                              "DATE" },
                                            { "\xa9wrt", "composer" } };
    for (auto& row : table)
        if (std::memcmp (type, row[0], 4) == 0)
            return row[1];
    return nullptr;
}

// Goes down the containers to "ilst" and collects its known items at depth 4. Unlike walkCover, it
// enters only the first matching container on each level.
void walkTexts (MP4Walker& w, const juce::File& file, juce::int64 start, juce::int64 end, int depth,
                juce::StringPairArray& metadata)
{
    static const char* const path[] = { "moov", "udta", "meta", "ilst" };
    for (juce::int64 pos = start; end - pos >= 8;)
    {
        MP4Walker::Atom atom;
        if (! w.header (pos, end, atom))
            return;
        if (depth == 4)
        {
            // An item atom of "ilst": its first child is a "data" atom holding the value.
            MP4Walker::Atom data;
            const auto* key = metadataKeyForAtom (atom.type);
            const auto inner = pos + atom.header;
            // The child's header is checked against the item's end, so an item without content
            // fails here. A value over 64 KiB is left out, not shortened.
            if (key != nullptr && w.header (inner, pos + atom.size, data) && std::memcmp (data.type, "data", 4) == 0
                && data.size - data.header > 8 && data.size - data.header - 8 <= maxMP4Text)
            {
                // The 8 bytes skipped are the value's type and locale.
                const auto bytes = readRange (file, inner + data.header + 8, data.size - data.header - 8);
                const auto value = TextBytes::fromUTF8 (at (bytes, 0), bytes.getSize()).trim();
                if (value.isNotEmpty() && ! metadata.containsKey (key))
                    metadata.set (key, value);
            }
        }
        else if (std::memcmp (atom.type, path[depth], 4) == 0)
        {
            // The extra 4 bytes are the version and flags of "meta", as in walkCover.
            walkTexts (w, file, pos + atom.header + (depth == 2 ? 4 : 0), pos + atom.size, depth + 1, metadata);
            return;
        }
        pos += atom.size;
    }
}

void readMP4Texts (const juce::File& file, juce::StringPairArray& metadata)
{
    MP4Walker w (file);
    if (w.fileSize > 0)
        walkTexts (w, file, 0, w.fileSize, 0, metadata);
}

//==============================================================================
// FLAC

void flacPicture (TrackTags& tags, const Bytes& body)
{
    // Kept in 64 bits so that sums of the 32-bit lengths below cannot wrap and slip past the
    // checks.
    const auto size = (juce::uint64) body.getSize();
    // 32 bytes are the eight 4-byte fields of a picture block whose texts and image are all empty.
    if (size < 32)
        return;
    const uint8_t* p = at (body, 0);
    const int type = (int) be32 (p);
    const juce::uint64 n = be32 (p + 4);
    // Each length is checked before the field behind it is read. With a 9-byte MIME type and no
    // description, the description length is at 17, the image length at 37 and the image at 41.
    if (n + 12 > size)
        return;
    const juce::uint64 m = be32 (p + 8 + n);
    if (n + m + 32 > size)
        return;
    const juce::uint64 d = be32 (p + n + m + 28);
    if (n + m + 32 + d > size || d <= 8)
        return;
    takePicture (tags, p + n + m + 32, (size_t) d, type);
}

/** A Vorbis comment block (FLAC, Ogg Vorbis, Opus): little-endian vendor
    length and text, a count, then "KEY=value" entries in UTF-8. The first
    non-empty value of a key is kept. */
void vorbisComments (const uint8_t* p, juce::uint64 size, juce::StringPairArray& metadata)
{
    if (size < 8)
        return;
    // The vendor text is skipped unread; in 64 bits its length plus 4 cannot wrap.
    juce::uint64 pos = 4 + (juce::uint64) le32 (p);
    if (pos + 4 > size)
        return;
    const auto count = le32 (p + pos);
    pos += 4;
    // The stored count is only an upper limit: the loop also ends at 4096 entries or when no
    // length field fits any more.
    for (juce::uint32 i = 0; i < count && i < maxVorbisComments && pos + 4 <= size; ++i)
    {
        const juce::uint64 len = le32 (p + pos);
        pos += 4;
        if (len > size - pos)
            return;
        const auto entry = TextBytes::fromUTF8 (p + pos, (size_t) len);
        pos += len;
        // Splits at the first '=', so "TITLE=A=B" gives the value "A=B". Entries with no '=' or
        // with an empty key are skipped.
        const int eq = entry.indexOfChar ('=');
        if (eq <= 0)
            continue;
        const auto key = entry.substring (0, eq);
        const auto value = entry.substring (eq + 1).trim();
        if (value.isNotEmpty() && ! metadata.containsKey (key))
            metadata.set (key, value);
    }
}

// The framework's Ogg reader decodes comments as 8-bit text and leaves some
// keys out, so the comment packet is read here from the pages in the head.
void readOggComments (const Bytes& head, juce::StringPairArray& metadata)
{
    const uint8_t* h = at (head, 0);
    const size_t size = head.getSize();
    juce::MemoryBlock packet;
    int packetIndex = 0;
    // Packet 0 identifies the codec and packet 1 holds the comments, so the walk over the pages
    // stops after the second. A page header has 27 fixed bytes, the last of which is the number of
    // segments.
    for (size_t pos = 0; packetIndex < 2 && pos + 27 <= size && matches (h + pos, "OggS");)
    {
        const size_t segments = h[pos + 26];
        if (pos + 27 + segments > size)
            return;
        size_t data = pos + 27 + segments;
        for (size_t i = 0; i < segments && packetIndex < 2; ++i)
        {
            const size_t length = h[pos + 27 + i];
            // A page cut off by the end of the head gives up altogether, so a partly collected
            // packet is never parsed.
            if (data + length > size)
                return;
            if (packetIndex == 1)
                packet.append (h + data, length);
            data += length;
            // A segment shorter than 255 ends its packet, while 255 means that it goes on, even
            // into the next page. A packet of 600 bytes is stored as 255, 255 and 90.
            if (length < 255)
                ++packetIndex;
        }
        size_t end = pos + 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            end += h[pos + 27 + i];
        pos = end;
    }
    if (packetIndex < 2)
        return;
    const auto* p = at (packet, 0);
    const auto n = packet.getSize();
    // Both codecs use the same comment block after their own signature, of 7 bytes for Vorbis and
    // 8 for Opus.
    if (n > 7 && std::memcmp (p, "\x03vorbis", 7) == 0)
        vorbisComments (p + 7, n - 7, metadata);
    else if (n > 8 && std::memcmp (p, "OpusTags", 8) == 0)
        vorbisComments (p + 8, n - 8, metadata);
}

// The framework's WAV reader loses every INFO entry after one of odd length (it
// skips the pad byte wrongly), so the INFO list is read here as well.
void readRiffInfo (const juce::File& file, juce::StringPairArray& metadata)
{
    auto opened = openForReading (file);
    if (opened == nullptr)
        return;
    auto& in = *opened;
    const auto fileSize = in.getTotalLength();
    // Skips "RIFF", the size and "WAVE"; the chunks start behind them.
    juce::int64 pos = 12;
    for (int chunk = 0; chunk < 256 && pos + 8 <= fileSize; ++chunk)
    {
        uint8_t header[12];
        if (! in.setPosition (pos) || in.read (header, 8) != 8)
            return;
        const juce::int64 length = le32 (header + 4);
        // The list type is read only when the chunk is a LIST with room for it; the next round
        // sets the stream position again, so this extra read does no harm.
        if (matches (header, "LIST") && length >= 4 && in.read (header + 8, 4) == 4 && matches (header + 8, "INFO"))
        {
            const auto body = readRange (file, pos + 12, juce::jmin (length - 4, (juce::int64) 1 << 20));
            const auto* p = at (body, 0);
            const size_t n = body.getSize();
            for (size_t q = 0; q + 8 <= n;)
            {
                const size_t entryLength = le32 (p + q + 4);
                // The loop condition guarantees the 8 bytes subtracted here. An entry that reaches
                // past the list ends it, and earlier entries stay.
                if (entryLength > n - q - 8)
                    break;
                const auto key = TextBytes::fromLatin1 (p + q, 4);
                size_t textLength = 0;
                while (textLength < entryLength && p[q + 8 + textLength] != 0)
                    ++textLength;
                const auto* text = p + q + 8;
                // The entry does not state its encoding. Text that is valid UTF-8 is read as such,
                // otherwise as Latin-1: a lone e9 is not valid UTF-8 and becomes "é".
                const auto value = (TextBytes::isWellFormedUTF8 (text, textLength) ? TextBytes::fromUTF8 (text, textLength)
                                                                                   : TextBytes::fromLatin1 (text, textLength))
                                       .trim();
                if (value.isNotEmpty() && ! metadata.containsKey (key))
                    metadata.set (key, value);
                // Entries start at even positions, so an entry of 5 bytes moves q on by 8 + 5 + 1
                // = 14.
                q += 8 + entryLength + (entryLength & 1);
            }
        }
        pos += 8 + length + (length & 1);
    }
}

// AIFF keeps its texts in chunks of its own ("NAME", "AUTH", "ANNO"), which the
// framework's reader ignores; an ID3 chunk, when there is one, is read first.
void readAiffTexts (const juce::File& file, juce::StringPairArray& metadata)
{
    auto opened = openForReading (file);
    if (opened == nullptr)
        return;
    auto& in = *opened;
    const auto fileSize = in.getTotalLength();
    juce::int64 pos = 12;
    for (int chunk = 0; chunk < 256 && pos + 8 <= fileSize; ++chunk)
    {
        uint8_t header[8];
        if (! in.setPosition (pos) || in.read (header, 8) != 8)
            return;
        // AIFF stores its lengths big-endian, unlike the RIFF chunks above.
        const juce::int64 length = be32 (header + 4);
        const auto key = TextBytes::fromLatin1 (header, 4);
        // The chunk name itself becomes the key; applyMetadata looks these up for title, artist
        // and comment.
        if (key == "NAME" || key == "AUTH" || key == "ANNO")
        {
            const auto body = readRange (file, pos + 8, juce::jmin (length, (juce::int64) 1 << 16));
            const auto* text = at (body, 0);
            size_t textLength = 0;
            while (textLength < body.getSize() && text[textLength] != 0)
                ++textLength;
            const auto value = (TextBytes::isWellFormedUTF8 (text, textLength) ? TextBytes::fromUTF8 (text, textLength)
                                                                               : TextBytes::fromLatin1 (text, textLength))
                                   .trim();
            if (value.isNotEmpty() && ! metadata.containsKey (key))
                metadata.set (key, value);
        }
        // The pad byte after an odd length is not counted in it, so it is added here; the step
        // uses the full length even when the text was cut at 64 KiB.
        pos += 8 + length + (length & 1);
    }
}

void readFlac (const juce::File& file, const Bytes& head, TrackTags& tags, juce::StringPairArray& metadata)
{
    auto opened = openForReading (file);
    if (opened == nullptr)
        return;
    auto& in = *opened;
    juce::int64 pos = 0;
    // An ID3 tag may stand before the FLAC signature, so its length gives the place to look.
    if (head.getSize() >= 10 && matches (at (head, 0), "ID3"))
        pos = id3Length (at (head, 0));

    uint8_t h[4];
    // This makes the call harmless for other formats, since readEmbedded comes here for all but
    // MP4 files.
    if (! in.setPosition (pos) || in.read (h, 4) != 4 || ! matches (h, "fLaC"))
        return;
    pos += 4;

    for (int block = 0; block < maxFlacBlocks; ++block)
    {
        if (! in.setPosition (pos) || in.read (h, 4) != 4)
            return;
        // The top bit of the first byte marks the last block, the other seven are the type, and
        // three bytes of length follow, so a block stays below 16 MiB.
        const bool last = (h[0] & 0x80) != 0;
        const int type = h[0] & 0x7f;
        const juce::int64 length = ((juce::int64) h[1] << 16) | ((juce::int64) h[2] << 8) | h[3];
        // Type 6 is a picture and type 4 the Vorbis comments; other blocks are stepped over by
        // their length.
        if (type == 6)
            flacPicture (tags, readRange (file, pos + 4, length));
        else if (type == 4)
        {
            const auto body = readRange (file, pos + 4, length);
            vorbisComments (at (body, 0), body.getSize(), metadata);
        }
        pos += 4 + length;
        if (last)
            return;
    }
}
}

// Expects tags and fileMetadata to be fresh, as read passes them, since covers and map entries
// already present are kept in most cases.
void readEmbedded (const juce::File& file, TrackTags& tags, juce::StringPairArray& fileMetadata)
{
    const auto head = readRange (file, 0, headSize);
    const auto headLength = (juce::int64) head.getSize();
    // More than ten bytes are needed so that the signature tests and the ID3 size field below stay
    // inside the head.
    if (headLength <= 10)
        return;
    const uint8_t* h = at (head, 0);

    if (matches (h, "OggS"))
        readOggComments (head, fileMetadata);

    if (matches (h, "ID3"))
    {
        const auto length = id3Length (h);
        // A tag longer than the head is read again in full, up to 32 MiB; beyond that only the
        // frames in the head are used.
        if (length <= maxTagSize && length > headLength)
            parseID3 (readRange (file, 0, length), 0, tags);
        else
            parseID3 (head, 0, tags);
    }
    else if (headLength > 12 && matches (h + 4, "ftyp"))
    {
        readMP4Artwork (file, tags);
        readMP4Texts (file, fileMetadata);
        return;
    }
    else if (headLength > 30)
    {
        if (matches (h, "RIFF") && matches (h + 8, "WAVE"))
            readRiffInfo (file, fileMetadata);
        if (matches (h, "FORM") && (matches (h + 8, "AIFF") || matches (h + 8, "AIFC")))
            readAiffTexts (file, fileMetadata);

        // A RIFF (WAV) or AIFF file keeps its ID3 tag in an "id3 " or "ID3 " chunk.
        for (juce::int64 j = 12; j <= headLength - 19; ++j)
        {
            // Steps byte by byte instead of following chunks, so both the chunk name and the "ID3"
            // signature 8 bytes later must match before it counts as a tag.
            if (! (matches (h + j, "ID3 ") || matches (h + j, "id3 ")) || ! matches (h + j + 8, "ID3"))
                continue;
            const auto start = j + 8;
            const auto length = headLength - start >= 10 ? id3Length (h + start) : 0;
            if (headLength - start < 10 || length > maxTagSize || start + length <= headLength)
                parseID3 (head, (size_t) start, tags);
            else
                parseID3 (readRange (file, start, length), 0, tags);
            // Only the first tag found is parsed.
            break;
        }
    }

    // Also reached after an ID3 tag at the start, because a FLAC file may follow it. The tag's
    // texts then win, as the Vorbis comments only go into the map.
    readFlac (file, head, tags, fileMetadata);
}
}
