/*
 * Checks TagReader::read on audio files that ffmpeg encodes during the test, with ffprobe's report
 * on the same file as the expected values. A temporary folder made for the test holds the cover
 * image, the encoded files and one WAV put together from two of them. The external programs go
 * through run, probeTags flattens ffprobe's JSON into one map, and small byte helpers lay out
 * sizes in the byte orders that ID3 and RIFF use. The hand-made WAV is built last, because it
 * reuses t.mp3 and t.wav from the encoding loop.
 */
#include "state/TagReader.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <random>

namespace
{
// Returns what the program writes to standard output. If it can't be started the result is empty
// and exitCode keeps its old value, which is why the test starts its code at -1.
juce::String run (const juce::StringArray& args, int* exitCode = nullptr)
{
    juce::ChildProcess process;
    if (! process.start (args, juce::ChildProcess::wantStdOut))
        return {};
    // The pipe is read to its end before the wait, since a child that fills the pipe would block
    // and never exit.
    const auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    if (exitCode != nullptr)
        *exitCode = (int) process.getExitCode();
    return out;
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    // Copies the first byte in memory of each int, which is its low byte on a little-endian
    // machine, so 0xff gives the single byte ff.
    for (auto v : values)
        b.append (&v, 1);
    return b;
}

// Writes the UTF-8 bytes without a terminating zero; callers add one where a format needs it.
void append (juce::MemoryBlock& b, const juce::String& text) { b.append (text.toRawUTF8(), text.getNumBytesAsUTF8()); }
void appendBE32 (juce::MemoryBlock& b, uint32_t v)
{
    // Most significant byte first: 258 becomes 00 00 01 02.
    const uint8_t x[] = { (uint8_t) (v >> 24), (uint8_t) (v >> 16), (uint8_t) (v >> 8), (uint8_t) v };
    b.append (x, 4);
}
void appendLE32 (juce::MemoryBlock& b, uint32_t v)
{
    const uint8_t x[] = { (uint8_t) v, (uint8_t) (v >> 8), (uint8_t) (v >> 16), (uint8_t) (v >> 24) };
    b.append (x, 4);
}
void appendSynchsafe (juce::MemoryBlock& b, uint32_t v)
{
    // Seven bits go into each byte and the top bit stays clear, so sizes must stay below 2^28. For
    // example 300 is 2 * 128 + 44 and becomes 00 00 02 2c.
    const uint8_t x[] = { (uint8_t) ((v >> 21) & 0x7f), (uint8_t) ((v >> 14) & 0x7f), (uint8_t) ((v >> 7) & 0x7f), (uint8_t) (v & 0x7f) };
    b.append (x, 4);
}

/// A small JPEG / PNG file: the signature and some bytes (enough for the reader's checks).
juce::MemoryBlock fakeJpeg (uint8_t fill) { auto b = bytesOf ({ 0xff, 0xd8, 0xff, 0xe0 }); for (int i = 0; i < 20; ++i) b.append (&fill, 1); return b; }
juce::MemoryBlock fakePng() { auto b = bytesOf ({ 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a }); for (int i = 0; i < 20; ++i) b.append ("x", 1); return b; }
juce::MemoryBlock fakeGif() { juce::MemoryBlock b; append (b, "GIF89a0123456789abcdef"); return b; }

/** Builds ID3v2 tags frame by frame. */
struct ID3Builder
{
    // Set this before adding the first frame: frame() encodes sizes for the version at once, while
    // build() writes it to the header later, and the two have to agree.
    int version = 3;
    juce::MemoryBlock frames;

    // The id must already have the length the version uses, three characters for version 2 and
    // four otherwise, because it is written unchanged. Version 2 has a 24-bit size and no flags,
    // version 3 a plain 32-bit size, version 4 a synchsafe one.
    ID3Builder& frame (const juce::String& id, const juce::MemoryBlock& payload)
    {
        append (frames, id);
        if (version == 2)
        {
            const auto n = (uint32_t) payload.getSize();
            const uint8_t x[] = { (uint8_t) (n >> 16), (uint8_t) (n >> 8), (uint8_t) n };
            frames.append (x, 3);
        }
        else
        {
            if (version == 4)
                appendSynchsafe (frames, (uint32_t) payload.getSize());
            else
                appendBE32 (frames, (uint32_t) payload.getSize());
            frames.append ("\0\0", 2);
        }
        frames.append (payload.getData(), payload.getSize());
        return *this;
    }

    ID3Builder& text (const juce::String& id, const juce::String& value)
    {
        // The leading 3 is the ID3 encoding byte for UTF-8, matching how append writes the value.
        auto payload = bytesOf ({ 3 });
        append (payload, value);
        return frame (id, payload);
    }

    // The older layout names the format in three letters and has an empty description; the newer
    // one has a zero-terminated MIME type and the description "desc". Both declare JPEG whatever
    // bytes are passed in.
    ID3Builder& picture (int type, const juce::MemoryBlock& image)
    {
        juce::MemoryBlock p;
        if (version == 2)
        {
            p = bytesOf ({ 0 });
            append (p, "JPG");
            p.append (&type, 1);
            p.append ("\0", 1);
            p.append (image.getData(), image.getSize());
            return frame ("PIC", p);
        }
        p = bytesOf ({ 0 });
        append (p, "image/jpeg");
        p.append ("\0", 1);
        p.append (&type, 1);
        append (p, "desc");
        p.append ("\0", 1);
        p.append (image.getData(), image.getSize());
        return frame ("APIC", p);
    }

    juce::MemoryBlock build (int declaredExtra = 0) const
    {
        juce::MemoryBlock tag;
        append (tag, "ID3");
        const uint8_t v[] = { (uint8_t) version, 0, 0 };
        tag.append (v, 3);
        // The size leaves out the ten header bytes. declaredExtra changes this number alone, so 30
        // bytes of frames with an extra of 5 declare 35 and the tag claims more than it holds.
        appendSynchsafe (tag, (uint32_t) (frames.getSize() + (size_t) declaredExtra));
        tag.append (frames.getData(), frames.getSize());
        return tag;
    }
};

class TagReaderTest : public ::testing::Test
{
protected:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tamberlo-tags", "", false);
    void SetUp() override { folder.createDirectory(); }
    // Setting the KEEP_TAGS environment variable leaves the folder in place, so the generated
    // files can be inspected.
    void TearDown() override { if (getenv ("KEEP_TAGS") == nullptr) folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::MemoryBlock& data)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithData (data.getData(), data.getSize());
        return f;
    }
};
}

//==============================================================================
// Real files written by ffmpeg, compared with what ffprobe reports.

namespace
{
struct FfmpegCase
{
    const char* file;
    std::vector<const char*> codecArgs;
    // Decides both whether the image is passed to ffmpeg and whether the test expects its bytes or
    // an empty cover.
    bool withCover;
};

juce::var probeTags (const juce::File& f)
{
    const auto json = run ({ "ffprobe", "-v", "quiet", "-print_format", "json", "-show_format", "-show_streams",
                             f.getFullPathName() });
    auto parsed = juce::JSON::parse (json);
    // Ogg keeps its comments on the stream, the other containers on the format.
    auto* merged = new juce::DynamicObject();
    // The first value seen for a key wins, so the format's tags take precedence over those of
    // stream 0. Keys are lower-cased so that TITLE and title meet in one entry; a value that isn't
    // an object adds nothing.
    auto add = [merged] (const juce::var& tags) {
        if (auto* o = tags.getDynamicObject())
            for (auto& p : o->getProperties())
                if (! merged->hasProperty (p.name.toString().toLowerCase()))
                    merged->setProperty (p.name.toString().toLowerCase(), p.value);
    };
    add (parsed["format"]["tags"]);
    if (auto* streams = parsed["streams"].getArray())
        if (! streams->isEmpty())
            add ((*streams)[0]["tags"]);
    // The var shares ownership of the reference-counted object, so merged must not be deleted by
    // hand.
    return juce::var (merged);
}
}

TEST_F (TagReaderTest, FilesWrittenByFfmpegGiveWhatFfprobeReports)
{
    int code = -1;
    run ({ "ffmpeg", "-version" }, &code);
    ASSERT_EQ (code, 0) << "the ffmpeg program is needed (scripts/setup.sh installs it)";

    const auto cover = folder.getChildFile ("cover.jpg");
    run ({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x48:d=1", "-frames:v", "1",
           cover.getFullPathName() }, &code);
    ASSERT_EQ (code, 0);
    juce::MemoryBlock coverBytes;
    ASSERT_TRUE (cover.loadFileAsData (coverBytes));

    const std::vector<FfmpegCase> cases = {
        { "t.mp3", { "-c:a", "libmp3lame", "-id3v2_version", "3" }, true },
        { "t24.mp3", { "-c:a", "libmp3lame", "-id3v2_version", "4" }, true },
        { "t.m4a", { "-c:a", "aac", "-disposition:v", "attached_pic" }, true },
        { "t.flac", { "-c:a", "flac", "-disposition:v", "attached_pic" }, true },
        { "t.aiff", { "-c:a", "pcm_s16be", "-write_id3v2", "1" }, true },
        { "t.wav", { "-c:a", "pcm_s16le", "-write_id3v2", "1" }, false },
        { "t.ogg", { "-c:a", "libvorbis" }, false },
    };

    // Holds a two-byte and a three-byte UTF-8 sequence, so a reader that takes the text for
    // Latin-1 fails the comparison.
    const auto title = juce::String::fromUTF8 ("S\xc3\xb3ng of \xe6\x97\xa5");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto out = folder.getChildFile (c.file);
        juce::StringArray args { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.4" };
        // Copying the video stream keeps the JPEG bytes as they are, which the exact comparison
        // with coverBytes depends on. The maps take sound from the sine input and the picture from
        // the image.
        if (c.withCover)
            args.addArray (juce::StringArray { "-i", cover.getFullPathName(), "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                                               "-metadata:s:v", "comment=Cover (front)" });
        for (auto* a : c.codecArgs)
            args.add (a);
        args.addArray (juce::StringArray { "-metadata", "title=" + title,
                                           "-metadata", "artist=The Artist", "-metadata", "album=An Album",
                                           "-metadata", "genre=Deep House", "-metadata", "date=2019",
                                           "-metadata", "comment=Played at dawn" });
        // ffmpeg applies options to the file named after them, so the output path has to come
        // last.
        args.add (out.getFullPathName());
        run (args, &code);
        ASSERT_EQ (code, 0) << args.joinIntoString (" ");

        const auto probe = probeTags (out);
        const auto tags = ombrex::TagReader::read (out);
        EXPECT_EQ (tags.title, probe["title"].toString());
        EXPECT_EQ (tags.artist, probe["artist"].toString());
        EXPECT_EQ (tags.album, probe["album"].toString());
        EXPECT_EQ (tags.genre, probe["genre"].toString());
        EXPECT_EQ (tags.comment, probe["comment"].toString());
        EXPECT_EQ (tags.year, probe["date"].toString().substring (0, 4).getIntValue());
        // Comparing with the literal values too catches the case where both the reader and ffprobe
        // come back empty.
        EXPECT_EQ (tags.title, title);
        EXPECT_EQ (tags.year, 2019);

        if (c.withCover)
        {
            EXPECT_EQ (tags.cover, coverBytes);
            const auto image = juce::ImageFileFormat::loadFrom (tags.cover.getData(), tags.cover.getSize());
            EXPECT_EQ (image.getWidth(), 64);
            EXPECT_EQ (image.getHeight(), 48);
        }
        else
        {
            EXPECT_TRUE (tags.cover.isEmpty());
        }
    }

    // A WAV file whose "id3 " chunk holds the tag ffmpeg wrote into an MP3, cover included.
    juce::MemoryBlock mp3, wav;
    ASSERT_TRUE (folder.getChildFile ("t.mp3").loadFileAsData (mp3));
    ASSERT_TRUE (folder.getChildFile ("t.wav").loadFileAsData (wav));
    const auto* m = static_cast<const uint8_t*> (mp3.getData());
    // The tag stands at the start of the MP3. Its length is the ten header bytes plus the
    // synchsafe size in bytes 6 to 9: 00 00 02 2c gives 300, so 310 in all.
    const size_t tagLength = 10 + (((size_t) m[6] << 21) | ((size_t) m[7] << 14) | ((size_t) m[8] << 7) | m[9]);
    juce::MemoryBlock riff;
    riff.append (wav.getData(), 12); // "RIFF", size, "WAVE"
    append (riff, "id3 ");
    appendLE32 (riff, (uint32_t) tagLength);
    riff.append (mp3.getData(), tagLength);
    // RIFF chunks start at even offsets, so an odd tag is followed by a zero byte that the chunk
    // size doesn't count.
    if (tagLength % 2 != 0)
        riff.append ("\0", 1);
    riff.append (static_cast<const char*> (wav.getData()) + 12, wav.getSize() - 12);
    // The header copied above still holds the old size. The new one counts everything after the
    // first eight bytes and goes to offset 4, in host byte order, which matches RIFF on a
    // little-endian machine.
    const auto riffSize = (uint32_t) riff.getSize() - 8;
    riff.copyFrom (&riffSize, 4, 4);
    const auto tagged = write ("chunk.wav", riff);
    const auto tags = ombrex::TagReader::read (tagged);
    EXPECT_EQ (tags.cover, coverBytes);
    EXPECT_EQ (tags.artist, "The Artist");
    EXPECT_EQ (tags.comment, "Played at dawn");
}
