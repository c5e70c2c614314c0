/*
 * Writes the tags and audio files of an export: it gives an MP3 fresh ID3 tags without re-encoding
 * it, and turns other audio into 16-bit WAV at 44.1 kHz. For an MP3, rewriteMp3 measures the old
 * tags at both ends, id3v23 builds the new front tag and takes over old frames through carryOver,
 * and the audio bytes between the old tags are copied unchanged before a new ID3v1 trailer. Frame
 * text is stored as Latin-1 where it fits and as UTF-16 otherwise, and the encoding byte in each
 * frame must agree with what encodedText writes.
 */
#include "interchange/DenonTags.h"
#include "interchange/DenonNames.h"
#include "analysis/AudioLoader.h"
#include "analysis/MusicalKey.h"
#include "core/CheckedStream.h"
#include "interchange/WavClip.h"
#include "core/FileReplace.h"
#include "core/ReadFile.h"
#include "library/Track.h"
#include <cmath>
#include <cstring>

namespace ombrex::Denon
{
namespace
{
// Zero bytes after the last frame, counted in the tag's size; a reader takes the first zero as the
// end of the frames, as carryOver does.
constexpr int padding = 1024;
// Bounds how much of an old tag is loaded into memory, since its size comes from the file.
constexpr juce::int64 largestTag = 64 * 1024 * 1024;
constexpr int streamBuffer = 16384;

// ID3 sizes with seven bits per byte. The bytes 00 00 02 01 mean 2 * 128 + 1 = 257 here but 513 in
// plain, so the two must not be mixed up.
uint32_t syncsafe (const uint8_t* p) noexcept
{
    return ((uint32_t) (p[0] & 0x7f) << 21) | ((uint32_t) (p[1] & 0x7f) << 14) | ((uint32_t) (p[2] & 0x7f) << 7)
        | (uint32_t) (p[3] & 0x7f);
}

uint32_t plain (const uint8_t* p) noexcept
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
}

void writeBigEndian (juce::MemoryOutputStream& out, uint32_t v)
{
    out.writeByte ((char) (v >> 24));
    out.writeByte ((char) (v >> 16));
    out.writeByte ((char) (v >> 8));
    out.writeByte ((char) v);
}

// Compares exactly four bytes, since frame ids in a tag have no terminator; id must point to at
// least four readable bytes.
bool isOneOf (const uint8_t* id, std::initializer_list<const char*> ids)
{
    for (auto* candidate : ids)
        if (std::memcmp (id, candidate, 4) == 0)
            return true;
    return false;
}

// The frames of an old v2.3 or v2.4 tag that the new tag keeps, as written in it.
void carryOver (juce::MemoryOutputStream& out, const juce::MemoryBlock& oldTag)
{
    const auto* b = (const uint8_t*) oldTag.getData();
    const size_t n = oldTag.getSize();
    // Needs more than the ten header bytes and version 3 or 4. A tag with the unsynchronisation
    // flag (0x80) is dropped whole, because its bytes would have to be decoded before they could
    // be copied.
    if (n <= 10 || std::memcmp (b, "ID3", 3) != 0 || (b[3] != 3 && b[3] != 4) || (b[5] & 0x80) != 0)
        return;
    const bool v4 = b[3] == 4;

    size_t pos = 10;
    if ((b[5] & 0x40) != 0)
    {
        if (n < 14)
            return;
        // Skips the extended header. Its size field counts itself in v2.4 but not in v2.3, hence
        // the extra 4 there.
        pos = v4 ? 10 + (size_t) syncsafe (b + 10) : 10 + (size_t) plain (b + 10) + 4;
    }
    // The block may be shorter than the size the tag declares, so the smaller of the two ends the
    // walk.
    const size_t end = std::min (n, (size_t) syncsafe (b + 6) + 10);

    while (pos + 10 <= end)
    {
        const uint8_t* header = b + pos;
        if (header[0] == 0)
            break;
        // Frame sizes are syncsafe only from v2.4 on; v2.3 stores them as ordinary 32-bit numbers.
        const size_t size = v4 ? syncsafe (header + 4) : plain (header + 4);
        // The loop condition guarantees pos + 10 <= end, so the subtraction can't wrap. A frame
        // that is empty or runs past the end stops the walk, and the frames kept so far remain.
        if (size == 0 || size > end - pos - 10)
            break;
        if (! v4)
        {
            // These are the frames id3v23 writes itself, so keeping the old ones would put them in
            // the tag twice.
            if (! isOneOf (header, { "TIT2", "TPE1", "TALB", "TCON", "TBPM", "TKEY", "COMM" }))
                out.write (header, 10 + size);
        }
        else if (isOneOf (header, { "PRIV", "GEOB" }) && header[9] == 0)
        {
            // A v2.4 frame gets a new header with a plain size and cleared flags. Its body can be
            // copied as it is because the format flags in header[9] were zero, which rules out
            // compression, encryption and an added length field.
            out.write (header, 4);
            writeBigEndian (out, (uint32_t) size);
            out.writeByte (0);
            out.writeByte (0);
            out.write (header + 10, size);
        }
        pos += 10 + size;
    }
}
}

// The placeholder "Unknown artist" becomes an empty artist, so no artist frame is written. The key
// is set only if the key text parses as a Camelot code, while the comment quotes the text either
// way.
Tags Tags::of (const Track& track)
{
    Tags t;
    t.title = track.title;
    t.artist = track.artist == "Unknown artist" ? juce::String() : track.artist;
    t.album = track.album;
    t.genre = track.genre;
    t.comment = track.keyText.isNotEmpty() ? "Key " + track.keyText + " (Ombrex)" : juce::String ("Ombrex");
    t.bpm = track.bpm;
    if (auto key = MusicalKey::fromCamelot (track.keyText.toStdString()))
        t.key = juce::String (key->name());
    return t;
}

bool isLatin1 (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() > 0xFF)
            return false;
    return true;
}

// Writes no encoding byte and no terminator; the caller has to put 0 (Latin-1) or 1 (UTF-16) in
// front, chosen by the same isLatin1 test.
void encodedText (juce::MemoryOutputStream& out, const juce::String& text)
{
    if (isLatin1 (text))
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            out.writeByte ((char) (uint8_t) p.getAndAdvance());
        return;
    }
    // FF FE marks little-endian UTF-16, which matches the byte order of writeShort.
    out.writeByte ((char) 0xFF);
    out.writeByte ((char) 0xFE);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = (uint32_t) p.getAndAdvance();
        if (c > 0xFFFF)
        {
            // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // which gives 0xD83D and 0xDE00.
            c -= 0x10000;
            out.writeShort ((short) (0xD800 + (c >> 10)));
            out.writeShort ((short) (0xDC00 + (c & 0x3FF)));
        }
        else
            out.writeShort ((short) c);
    }
}

// The id must have four characters. The size is written plain, as v2.3 wants it, and excludes the
// ten header bytes.
void frame (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body)
{
    out.write (id, 4);
    writeBigEndian (out, (uint32_t) body.getSize());
    out.writeByte (0);
    out.writeByte (0);
    out.write (body.getData(), body.getSize());
}

void textFrame (juce::MemoryOutputStream& out, const char* id, const juce::String& text)
{
    if (text.isEmpty())
        return;
    juce::MemoryOutputStream body;
    body.writeByte (isLatin1 (text) ? 0 : 1);
    encodedText (body, text);
    frame (out, id, body.getMemoryBlock());
}

juce::MemoryBlock id3v23 (const Tags& tags, const juce::MemoryBlock& oldTag)
{
    juce::MemoryOutputStream frames;
    textFrame (frames, "TIT2", tags.title);
    textFrame (frames, "TPE1", tags.artist);
    textFrame (frames, "TALB", tags.album);
    textFrame (frames, "TCON", tags.genre);
    // The tempo is rounded to a whole number, so 127.96 is written as "128"; a missing or zero
    // tempo writes no frame.
    if (tags.bpm && *tags.bpm > 0)
        textFrame (frames, "TBPM", juce::String ((juce::int64) std::llround (*tags.bpm)));
    textFrame (frames, "TKEY", tags.key);
    {
        const bool latin = isLatin1 (tags.comment);
        juce::MemoryOutputStream body;
        body.writeByte (latin ? 0 : 1);
        body.write ("eng", 3);
        // A comment frame holds a short description before its text. It is left empty here, yet
        // still needs a terminator in the chosen encoding: one zero byte, or a byte-order mark and
        // two zero bytes.
        if (latin)
            body.writeByte (0);
        else
            body.write ("\xFF\xFE\0\0", 4);
        encodedText (body, tags.comment);
        frame (frames, "COMM", body.getMemoryBlock());
    }
    carryOver (frames, oldTag);

    const auto size = (uint32_t) frames.getDataSize() + padding;
    juce::MemoryOutputStream tag;
    tag.write ("ID3\x03\x00\x00", 6);
    // The size covers frames and padding but not the header. For 300 bytes of frames it is 1324,
    // stored as 0, 0, 10, 44, since 10 * 128 + 44 = 1324.
    for (int shift : { 21, 14, 7, 0 })
        tag.writeByte ((char) ((size >> shift) & 0x7f));
    tag.write (frames.getData(), frames.getDataSize());
    tag.writeRepeatedByte (0, padding);
    return tag.getMemoryBlock();
}

// The block starts zeroed, so short fields are padded and unused ones stay empty. Text is folded
// before the cut to 30, which keeps one byte per character and stops a field from running into the
// next. The last byte, 255, means no genre.
juce::MemoryBlock id3v1 (const Tags& tags)
{
    juce::MemoryBlock tag (128, true);
    auto* b = (char*) tag.getData();
    std::memcpy (b, "TAG", 3);
    auto field = [b] (int offset, const juce::String& text) {
        const auto ascii = asciiFold (text).substring (0, 30);
        std::memcpy (b + offset, ascii.toRawUTF8(), (size_t) ascii.getNumBytesAsUTF8());
    };
    field (3, tags.title);
    field (33, tags.artist);
    field (63, tags.album);
    b[127] = (char) 255;
    return tag;
}

bool rewriteMp3 (const juce::File& source, const juce::File& out, const Tags& tags, juce::String* why)
{
    juce::String problem;
    auto opened = openForReading (source, &problem);
    if (opened == nullptr)
        return writeFailed (why, "the MP3 couldn't be read: " + problem);
    auto& in = *opened;

    const juce::int64 fileSize = in.getTotalLength();
    uint8_t head[10] {};
    juce::int64 tagEnd = 0;
    // The stored size leaves out the ten header bytes, and flag 0x10 announces a footer of ten
    // more. Without an "ID3" mark tagEnd stays 0 and the audio starts at the first byte.
    if (in.read (head, 10) == 10 && std::memcmp (head, "ID3", 3) == 0)
        tagEnd = (juce::int64) syncsafe (head + 6) + 10 + ((head[5] & 0x10) != 0 ? 10 : 0);

    juce::MemoryBlock oldTag;
    if (tagEnd > 0)
    {
        in.setPosition (0);
        in.readIntoMemoryBlock (oldTag, (ssize_t) std::min (tagEnd, largestTag));
    }

    juce::int64 audioEnd = fileSize;
    if (fileSize >= 128)
    {
        char trailer[3] {};
        in.setPosition (fileSize - 128);
        if (in.read (trailer, 3) == 3 && std::memcmp (trailer, "TAG", 3) == 0)
            audioEnd = fileSize - 128;
    }
    // Also catches an old tag that claims to reach past the end of the file.
    if (audioEnd <= tagEnd)
        return writeFailed (why, "the MP3 holds no audio");

    PartialFile partial (out);
    bool failed = false;
    juce::String reason;
    {
        auto file = std::make_unique<juce::FileOutputStream> (partial.file(), streamBuffer);
        if (! file->openedOk())
            return writeFailed (why, file->getStatus().getErrorMessage());
        CheckedStream stream (std::move (file), failed, &reason);
        const auto tag = id3v23 (tags, oldTag);
        stream.write (tag.getData(), tag.getSize());
        // The position was moved while looking for the trailer, so it is set back to the first
        // audio byte.
        in.setPosition (tagEnd);
        if (stream.writeFromInputStream (in, audioEnd - tagEnd) != audioEnd - tagEnd)
            return writeFailed (why, reason.isNotEmpty() ? reason : juce::String ("the MP3 couldn't be read"));
        const auto trailer = id3v1 (tags);
        stream.write (trailer.getData(), trailer.getSize());
        // The block then ends and closes the stream before failed is read and the file committed,
        // so late write errors are still noticed.
        stream.flush();
    }
    if (failed)
        return writeFailed (why, reason);
    return partial.commit() || writeFailed (why, partial.problem());
}
}

namespace DenonExport
{
bool toWav16 (const juce::File& source, const juce::File& out, const juce::String& title, const juce::String& artist,
              const std::function<bool()>& shouldStop, juce::String* why)
{
    constexpr double rate = 44100.0;
    auto reader = ombrex::AudioLoader::openReader (source);
    if (reader == nullptr || reader->sampleRate <= 0)
        return ombrex::writeFailed (why, ombrex::unreadableSource);

    juce::StringPairArray info;
    info.set ("INAM", ombrex::Denon::asciiFold (title));
    info.set ("IART", ombrex::Denon::asciiFold (artist));
    info.set ("ISFT", "Ombrex");
    // A 44.1 kHz stereo file is copied as it is; anything else goes through the resampler.
    const bool copy = std::abs (reader->sampleRate - rate) <= 1.0 && reader->numChannels == 2;
    // Rounds up so that the last partial frame is kept: 1000 samples at 48 kHz come to 918.75 and
    // give 919 frames. A mono file at 44.1 kHz keeps its length but still takes the resampling
    // path.
    const auto frames =
        copy ? reader->lengthInSamples : (juce::int64) std::ceil ((double) reader->lengthInSamples / (reader->sampleRate / rate));
    return ombrex::writeWavClip (*reader, 0, frames, rate, ! copy, out, info, shouldStop, why);
}
}
