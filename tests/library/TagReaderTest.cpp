/*
 * Checks what TagReader::read returns for whole, damaged and random files. The first test has
 * ffmpeg write real files and compares the result with ffprobe's report and with the texts put in.
 * The others assemble ID3, FLAC and MP4 data byte by byte with the helpers here, write it into a
 * folder made for the test, read it back and check fields or cover. Covers are compared byte for
 * byte, so the fake images need a plausible signature but no decodable picture.
 */
#include "library/TagReader.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace
{
// Returns what the program printed. If it can't be started, the result is empty and exitCode keeps
// its old value, so a caller has to preset it to something other than 0 to notice.
juce::String run (const juce::StringArray& args, int* exitCode = nullptr)
{
    juce::ChildProcess process;
    if (! process.start (args, juce::ChildProcess::wantStdOut))
        return {};
    // Output is drained before the wait: a child that fills the pipe would otherwise block on
    // writing while this side waits for it to end. The exit code is read last, once the process
    // has finished.
    const auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    if (exitCode != nullptr)
        *exitCode = (int) process.getExitCode();
    return out;
}

// Copies the first byte in memory of each int, which is the low byte on a little-endian machine,
// so values from 0 to 255 come out as written.
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (auto v : values)
        b.append (&v, 1);
    return b;
}

// Adds no terminating zero; callers whose format needs one append it themselves.
void append (juce::MemoryBlock& b, const juce::String& text)
{
    b.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
// Used for v2.3 frame sizes, MP4 atom sizes and the fields of a FLAC picture.
void appendBE32 (juce::MemoryBlock& b, uint32_t v)
{
    const uint8_t x[] = { (uint8_t) (v >> 24), (uint8_t) (v >> 16), (uint8_t) (v >> 8), (uint8_t) v };
    b.append (x, 4);
}
// RIFF chunk sizes are little-endian, unlike the other sizes built here.
void appendLE32 (juce::MemoryBlock& b, uint32_t v)
{
    const uint8_t x[] = { (uint8_t) v, (uint8_t) (v >> 8), (uint8_t) (v >> 16), (uint8_t) (v >> 24) };
    b.append (x, 4);
}
// Puts seven bits in each byte and leaves the top bit clear, as ID3v2 does for the tag size and
// for v2.4 frame sizes. 257 becomes 0, 0, 2, 1. Only the low 28 bits of v are kept, so the largest
// size it can express is 268435455.
void appendSynchsafe (juce::MemoryBlock& b, uint32_t v)
{
    const uint8_t x[] = { (uint8_t) ((v >> 21) & 0x7f), (uint8_t) ((v >> 14) & 0x7f), (uint8_t) ((v >> 7) & 0x7f),
                          (uint8_t) (v & 0x7f) };
    b.append (x, 4);
}

/// A small JPEG / PNG file: the signature and some bytes (enough for the reader's checks).
juce::MemoryBlock fakeJpeg (uint8_t fill)
{
    // The fill byte tells one fake image from another when a test asks which of several pictures
    // was chosen. The result is 24 bytes long.
    auto b = bytesOf ({ 0xff, 0xd8, 0xff, 0xe0 });
    for (int i = 0; i < 20; ++i)
        b.append (&fill, 1);
    return b;
}
juce::MemoryBlock fakePng()
{
    auto b = bytesOf ({ 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a });
    for (int i = 0; i < 20; ++i)
        b.append ("x", 1);
    return b;
}
// Stands for an image that is neither JPEG nor PNG, which the tests expect the reader to leave
// out.
juce::MemoryBlock fakeGif()
{
    juce::MemoryBlock b;
    append (b, "GIF89a0123456789abcdef");
    return b;
}

/** Builds ID3v2 tags frame by frame. */
struct ID3Builder
{
    // Set this before adding frames: each frame is laid out for the version in force when it is
    // added, while build() writes the version into the header at the end.
    int version = 3;
    juce::MemoryBlock frames;

    // Writes the id as given, so the caller has to pass three letters for version 2 and four for
    // the others. Returns the builder so that calls can be chained.
    ID3Builder& frame (const juce::String& id, const juce::MemoryBlock& payload)
    {
        append (frames, id);
        if (version == 2)
        {
            // A v2.2 frame header is six bytes, the id and a 24-bit size, with no flags.
            const auto n = (uint32_t) payload.getSize();
            const uint8_t x[] = { (uint8_t) (n >> 16), (uint8_t) (n >> 8), (uint8_t) n };
            frames.append (x, 3);
        }
        else
        {
            // The two versions differ from a size of 128 up: 200 is written as 0, 0, 1, 72 in v2.4
            // but as 0, 0, 0, 200 in v2.3. Mixing them up would shift every frame that follows.
            if (version == 4)
                appendSynchsafe (frames, (uint32_t) payload.getSize());
            else
                appendBE32 (frames, (uint32_t) payload.getSize());
            // Two flag bytes, both zero. The length is passed explicitly because the text is
            // nothing but zeros.
            frames.append ("\0\0", 2);
        }
        frames.append (payload.getData(), payload.getSize());
        return *this;
    }

    ID3Builder& text (const juce::String& id, const juce::String& value)
    {
        // The leading 3 marks the text as UTF-8, which is what append() writes. It counts towards
        // the frame size, so "Kept" makes a payload of five bytes.
        auto payload = bytesOf ({ 3 });
        append (payload, value);
        return frame (id, payload);
    }

    // The format text says JPEG whatever image is passed in. A GIF added this way can therefore be
    // told apart by its bytes alone, not by its label.
    ID3Builder& picture (int type, const juce::MemoryBlock& image)
    {
        juce::MemoryBlock p;
        if (version == 2)
        {
            // v2.2 has a fixed three-letter format with no terminator, then the picture type and
            // an empty description.
            p = bytesOf ({ 0 });
            append (p, "JPG");
            p.append (&type, 1);
            p.append ("\0", 1);
            p.append (image.getData(), image.getSize());
            return frame ("PIC", p);
        }
        // Later versions have a zero-terminated MIME type, the picture type and a zero-terminated
        // description before the image.
        p = bytesOf ({ 0 });
        append (p, "image/jpeg");
        p.append ("\0", 1);
        p.append (&type, 1);
        append (p, "desc");
        p.append ("\0", 1);
        p.append (image.getData(), image.getSize());
        return frame ("APIC", p);
    }

    // declaredExtra is added to the size in the header but not to the data, which gives a tag that
    // claims to be longer than it is.
    juce::MemoryBlock build (int declaredExtra = 0) const
    {
        juce::MemoryBlock tag;
        append (tag, "ID3");
        const uint8_t v[] = { (uint8_t) version, 0, 0 };
        tag.append (v, 3);
        appendSynchsafe (tag, (uint32_t) (frames.getSize() + (size_t) declaredExtra));
        tag.append (frames.getData(), frames.getSize());
        return tag;
    }
};

// Gives each test a folder of its own with a random name, so runs side by side don't collide, and
// deletes it with everything in it afterwards.
class TagReaderTest : public ::testing::Test
{
protected:
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-tags-" + juce::Uuid().toString());
    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    // Replaces a file of the same name, so a test that reuses a name has to read the file before
    // writing the next one.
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
// One output file: ffmpeg picks the container from the extension, and withCover decides both
// whether a picture is added and whether one is expected back.
struct FfmpegCase
{
    const char* file;
    std::vector<const char*> codecArgs;
    bool withCover;
};

// Returns one object with lower-case tag names, so a lookup doesn't depend on how a container
// spells them. The first value found for a name wins, which puts the format's tags before the
// stream's.
juce::var probeTags (const juce::File& f)
{
    const auto json =
        run ({ "ffprobe", "-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", f.getFullPathName() });
    auto parsed = juce::JSON::parse (json);
    // Ogg keeps its comments on the stream, the other containers on the format.
    auto* merged = new juce::DynamicObject();
    auto add = [merged] (const juce::var& tags) {
        if (auto* o = tags.getDynamicObject())
            for (auto& p : o->getProperties())
                if (! merged->hasProperty (p.name.toString().toLowerCase()))
                    merged->setProperty (p.name.toString().toLowerCase(), p.value);
    };
    add (parsed["format"]["tags"]);
    // Only the first stream is merged. That is the audio in the files written here; the cover is
    // mapped after it and carries a comment of its own.
    if (auto* streams = parsed["streams"].getArray())
        if (! streams->isEmpty())
            add ((*streams)[0]["tags"]);
    // The var shares ownership of the object, which is freed with the last var that holds it.
    return juce::var (merged);
}
}

TEST_F (TagReaderTest, FilesWrittenByFfmpegGiveWhatFfprobeReports)
{
    // Starts as a failure, so a program that can't be started doesn't pass for one that ended with
    // 0.
    int code = -1;
    run ({ "ffmpeg", "-version" }, &code);
    ASSERT_EQ (code, 0) << "the ffmpeg program is needed (scripts/setup.sh installs it)";

    const auto cover = folder.getChildFile ("cover.jpg");
    run ({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x48:d=1", "-frames:v", "1",
           cover.getFullPathName() },
         &code);
    ASSERT_EQ (code, 0);
    juce::MemoryBlock coverBytes;
    ASSERT_TRUE (cover.loadFileAsData (coverBytes));
    // What a cover read back byte for byte must decode to (ffprobe's decoder: these tests
    // build without the framework's image code).
    ASSERT_EQ (
        run ({ "ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", cover.getFullPathName() })
            .trim(),
        "64,48");

    // The two MP3 entries differ in ID3 version, and so in how frame sizes are stored. Later parts
    // of this test open t.mp3 and t.wav by name, so those two have to stay in the list.
    const std::vector<FfmpegCase> cases = {
        { "t.mp3", { "-c:a", "libmp3lame", "-id3v2_version", "3" }, true },
        { "t24.mp3", { "-c:a", "libmp3lame", "-id3v2_version", "4" }, true },
        { "t.m4a", { "-c:a", "aac", "-disposition:v", "attached_pic" }, true },
        { "t.flac", { "-c:a", "flac", "-disposition:v", "attached_pic" }, true },
        { "t.aiff", { "-c:a", "pcm_s16be", "-write_id3v2", "1" }, true },
        { "t.wav", { "-c:a", "pcm_s16le", "-write_id3v2", "1" }, false },
        { "t.ogg", { "-c:a", "libvorbis" }, false },
    };

    // Holds a two-byte and a three-byte UTF-8 character, so a reader that mistakes the encoding
    // returns a different title.
    const auto title = juce::String::fromUTF8 ("S\xc3\xb3ng of \xe6\x97\xa5");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto out = folder.getChildFile (c.file);
        juce::StringArray args { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.4" };
        // The picture is copied, not encoded again, which is what lets the cover be compared byte
        // for byte with cover.jpg.
        if (c.withCover)
            args.addArray (juce::StringArray { "-i", cover.getFullPathName(), "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                                               "-metadata:s:v", "comment=Cover (front)" });
        for (auto* a : c.codecArgs)
            args.add (a);
        args.addArray (juce::StringArray { "-metadata", "title=" + title, "-metadata", "artist=The Artist", "-metadata",
                                           "album=An Album", "-metadata", "genre=Deep House", "-metadata", "date=2019",
                                           "-metadata", "comment=Played at dawn" });
        // ffmpeg applies options to the file named after them, so the output has to come last.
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
        // Compared with the fixed texts as well, because two empty results would also agree with
        // each other.
        EXPECT_EQ (tags.title, title);
        EXPECT_EQ (tags.year, 2019);

        if (c.withCover)
        {
            EXPECT_EQ (tags.cover, coverBytes); // the picture decoded above
        }
        else
        {
            EXPECT_TRUE (tags.cover.isEmpty());
        }

        // Cut short anywhere, the file still reads without harm; a cover is whole or absent.
        juce::MemoryBlock whole;
        ASSERT_TRUE (out.loadFileAsData (whole));
        // Ten bytes is exactly an ID3 header and eleven is one byte into what follows; the last
        // entry lacks only the final byte of the file. The jmin below covers files shorter than a
        // fixed cut.
        for (size_t cut : { (size_t) 0, (size_t) 3, (size_t) 10, (size_t) 11, (size_t) 40, (size_t) 200, whole.getSize() / 3,
                            whole.getSize() / 2, whole.getSize() - 1 })
        {
            const auto part =
                write (juce::String ("cut-") + c.file, juce::MemoryBlock (whole.getData(), juce::jmin (cut, whole.getSize())));
            const auto t = ombrex::TagReader::read (part);
            EXPECT_TRUE (t.cover.isEmpty() || t.cover == coverBytes) << "cut at " << cut;
        }
    }

    // Several threads read the same files at once and get what one thread gets.
    std::vector<juce::File> files;
    for (const auto& c : cases)
        files.push_back (folder.getChildFile (c.file));
    // Read on this thread before the others start, so there is a result to hold theirs against.
    std::vector<ombrex::TrackTags> expected;
    for (const auto& f : files)
        expected.push_back (ombrex::TagReader::read (f));
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> readers;
    // Four threads make five rounds over the seven files, 140 reads in all. They use files,
    // expected and mismatches by reference, so they have to be joined before those go out of
    // scope.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back ([&] {
            for (int round = 0; round < 5; ++round)
                for (size_t i = 0; i < files.size(); ++i)
                {
                    const auto got = ombrex::TagReader::read (files[i]);
                    if (got.title != expected[i].title || got.comment != expected[i].comment || got.cover != expected[i].cover)
                        ++mismatches;
                }
        });
    for (auto& r : readers)
        r.join();
    EXPECT_EQ (mismatches.load(), 0);

    // An AIFF file without an ID3 chunk keeps its texts in its own chunks, which ffprobe shows
    // as title, author and comment; with an ID3 chunk too, the ID3 fields come first.
    for (const bool withId3 : { false, true })
    {
        SCOPED_TRACE (withId3 ? "AIFF with ID3" : "AIFF text chunks");
        const auto out = folder.getChildFile (withId3 ? "both.aiff" : "texts.aiff");
        juce::StringArray args { "ffmpeg",       "-v",
                                 "error",        "-y",
                                 "-f",           "lavfi",
                                 "-i",           "sine=frequency=440:duration=0.4",
                                 "-c:a",         "pcm_s16be",
                                 "-write_id3v2", withId3 ? "1" : "0",
                                 "-metadata",    "title=" + title,
                                 "-metadata",    "author=Chunk Author",
                                 "-metadata",    "comment=Chunk comment" };
        // The author text is written in both rounds and the artist only with ID3, so in the second
        // round the artist field shows which source won.
        if (withId3)
            args.addArray (juce::StringArray { "-metadata", "artist=The Artist" });
        args.add (out.getFullPathName());
        run (args, &code);
        ASSERT_EQ (code, 0) << args.joinIntoString (" ");
        const auto probe = probeTags (out);
        const auto tags = ombrex::TagReader::read (out);
        EXPECT_EQ (tags.title, probe["title"].toString());
        EXPECT_EQ (tags.title, title);
        EXPECT_EQ (tags.comment, probe["comment"].toString());
        EXPECT_EQ (tags.artist, withId3 ? juce::String ("The Artist") : probe["author"].toString());
        EXPECT_EQ (tags.artist, withId3 ? juce::String ("The Artist") : juce::String ("Chunk Author"));
    }

    // A WAV file whose "id3 " chunk holds the tag ffmpeg wrote into an MP3, cover included.
    juce::MemoryBlock mp3, wav;
    ASSERT_TRUE (folder.getChildFile ("t.mp3").loadFileAsData (mp3));
    ASSERT_TRUE (folder.getChildFile ("t.wav").loadFileAsData (wav));
    const auto* m = static_cast<const uint8_t*> (mp3.getData());
    // Undoes the seven-bit packing of the size in the tag header and adds the ten header bytes,
    // which that size leaves out. Size bytes 0, 0, 2, 1 mean 257, so the tag is 267 bytes long.
    const size_t tagLength = 10 + (((size_t) m[6] << 21) | ((size_t) m[7] << 14) | ((size_t) m[8] << 7) | m[9]);
    juce::MemoryBlock riff;
    riff.append (wav.getData(), 12); // "RIFF", size, "WAVE"
    append (riff, "id3 ");
    appendLE32 (riff, (uint32_t) tagLength);
    riff.append (mp3.getData(), tagLength);
    // RIFF chunks start at even offsets. The padding byte isn't counted in the chunk's own size,
    // but it is part of the RIFF size worked out below.
    if (tagLength % 2 != 0)
        riff.append ("\0", 1);
    riff.append (static_cast<const char*> (wav.getData()) + 12, wav.getSize() - 12);
    // The RIFF size leaves out the first eight bytes, the id and the size field itself. It is
    // copied to offset 4 in the machine's byte order, which has to be little-endian for the file
    // to be right.
    const auto riffSize = (uint32_t) riff.getSize() - 8;
    riff.copyFrom (&riffSize, 4, 4);
    const auto tagged = write ("chunk.wav", riff);
    const auto tags = ombrex::TagReader::read (tagged);
    EXPECT_EQ (tags.cover, coverBytes);
    EXPECT_EQ (tags.artist, "The Artist");
    EXPECT_EQ (tags.comment, "Played at dawn");
}

//==============================================================================
// Hand-built tags for the cases real writers rarely produce.

namespace
{
juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock out;
    for (auto& p : parts)
        out.append (p.getData(), p.getSize());
    return out;
}

// The first byte is the text encoding of the ID3 frame, the rest is the text in that encoding.
juce::MemoryBlock textPayload (std::initializer_list<int> bytes)
{
    return bytesOf (bytes);
}

// The size includes the atom's own eight header bytes, so a payload of four bytes gives 12.
// Exactly four characters of type are used.
juce::MemoryBlock atom (const char* type, const juce::MemoryBlock& payload)
{
    juce::MemoryBlock out;
    appendBE32 (out, (uint32_t) payload.getSize() + 8);
    out.append (type, 4);
    out.append (payload.getData(), payload.getSize());
    return out;
}

// Nests the images as moov, udta, meta, ilst, covr, with one data atom for each. The mvhd and hdlr
// atoms are neighbours that a reader has to step over to get there.
juce::MemoryBlock mp4WithCovers (std::initializer_list<juce::MemoryBlock> images)
{
    juce::MemoryBlock covr;
    // A data atom has eight header bytes and eight more before the image, hence the 16. The
    // temporary atom lives until the end of the statement, so its pointer stays valid for the
    // append.
    for (auto& image : images)
        covr.append (atom ("data", concat ({ bytesOf ({ 0, 0, 0, 13, 0, 0, 0, 0 }), image })).getData(), image.getSize() + 16);
    const auto ilst = atom ("ilst", atom ("covr", covr));
    // Unlike the other containers here, meta has four bytes of its own before its first child.
    const auto meta = atom ("meta", concat ({ bytesOf ({ 0, 0, 0, 0 }), atom ("hdlr", bytesOf ({ 0, 0, 0, 0 })), ilst }));
    const auto moov = atom ("moov", concat ({ atom ("mvhd", bytesOf ({ 0, 0, 0, 0 })), atom ("udta", meta) }));
    juce::MemoryBlock ftyp;
    append (ftyp, "M4A ");
    appendBE32 (ftyp, 0);
    return concat ({ atom ("ftyp", ftyp), atom ("free", {}), moov, atom ("mdat", bytesOf ({ 1, 2, 3, 4 })) });
}

// Lays out the type, the MIME length and text, an empty description, four numeric fields, and the
// image length and data. A 24-byte fake JPEG gives a body of 66 bytes.
juce::MemoryBlock flacPictureBlock (int type, const juce::MemoryBlock& image, bool last)
{
    juce::MemoryBlock body;
    appendBE32 (body, (uint32_t) type);
    appendBE32 (body, 10);
    append (body, "image/jpeg");
    appendBE32 (body, 0);
    for (int i = 0; i < 4; ++i)
        appendBE32 (body, 1);
    appendBE32 (body, (uint32_t) image.getSize());
    body.append (image.getData(), image.getSize());
    const auto n = (uint32_t) body.getSize();
    // The top bit of the first byte marks the last metadata block and the lower seven hold the
    // block type. The length that follows is 24 bits and leaves out these four bytes.
    auto header = bytesOf ({ (last ? 0x80 : 0) | 6, (int) (n >> 16) & 0xff, (int) (n >> 8) & 0xff, (int) n & 0xff });
    return concat ({ header, body });
}

juce::MemoryBlock flacPadding (bool last)
{
    return bytesOf ({ (last ? 0x80 : 0) | 1, 0, 0, 4, 0, 0, 0, 0 });
}

juce::MemoryBlock flacStreamInfo()
{
    // A four-byte header announcing 34 bytes, grown to 38 with zeros so that the block is as long
    // as it says.
    auto b = bytesOf ({ 0, 0, 0, 34 });
    b.ensureSize (38, true);
    return b;
}
}

TEST_F (TagReaderTest, ID3TextFramesFollowTheirVersionsAndEncodings)
{
    struct Case
    {
        const char* name;
        // Holds a copy of the builder; the tag is built and read in the loop at the end of the
        // test.
        ID3Builder tag;
        std::function<void (const ombrex::TrackTags&)> check;
    };

    std::vector<Case> cases;
    {
        ID3Builder b;
        // The number in brackets before a genre name is dropped, so "(17)Rock" reads as "Rock".
        b.text ("TIT2", "Song").text ("TPE1", "Artist").text ("TCON", "(17)Rock").text ("TYER", "1999");
        cases.push_back ({ "v2.3 texts", b, [] (auto& t) {
                              EXPECT_EQ (t.title, "Song");
                              EXPECT_EQ (t.artist, "Artist");
                              EXPECT_EQ (t.genre, "Rock");
                              EXPECT_EQ (t.year, 1999);
                          } });
    }
    {
        ID3Builder b;
        // With nothing after it the bracketed number is kept as text instead of leaving the genre
        // empty.
        b.text ("TCON", "(13)")
            .text ("TPE2", "Band")
            .text ("TPUB", "Label")
            .text ("TSRC", "GBAAA0000001")
            .text ("TCOM", "Writer");
        cases.push_back ({ "genre reference alone, other fields", b, [] (auto& t) {
                              EXPECT_EQ (t.genre, "(13)");
                              EXPECT_EQ (t.albumArtist, "Band");
                              EXPECT_EQ (t.label, "Label");
                              EXPECT_EQ (t.isrc, "GBAAA0000001");
                              EXPECT_EQ (t.composer, "Writer");
                          } });
    }
    {
        ID3Builder b;
        b.version = 4;
        // The second title is only spaces and must not replace the first.
        b.text ("TDRC", "2021-03-04").text ("TIT2", "Song").text ("TIT2", "   ");
        cases.push_back ({ "v2.4 date and a blank text", b, [] (auto& t) {
                              EXPECT_EQ (t.year, 2021);
                              EXPECT_EQ (t.title, "Song");
                          } });
    }
    {
        ID3Builder b;
        b.text ("TDRC", "circa");
        cases.push_back ({ "date without digits", b, [] (auto& t) { EXPECT_EQ (t.year, 0); } });
    }
    {
        ID3Builder b;
        // UTF-16 with a byte order mark, in either byte order; the artist also has a surrogate
        // pair, which must become one character. The album is a mark with no text and reads as
        // empty. Encoding 2 is big-endian without a mark. In the Latin-1 composer the zero ends
        // the text, so the "z" behind it is left out.
        b.frame ("TIT2", textPayload ({ 1, 0xff, 0xfe, 'L', 0, 'E', 0 }))
            .frame ("TPE1", textPayload ({ 1, 0xfe, 0xff, 0, 'B', 0, 'E', 0xd8, 0x3c, 0xdf, 0xb5 }))
            .frame ("TALB", textPayload ({ 1, 0xff, 0xfe }))
            .frame ("TCON", textPayload ({ 2, 0, 'X' }))
            .frame ("TCOM", textPayload ({ 0, 'C', 0xe9, 0, 'z' }));
        cases.push_back ({ "UTF-16 and Latin-1", b, [] (auto& t) {
                              EXPECT_EQ (t.title, "LE");
                              EXPECT_EQ (t.artist, juce::String::fromUTF8 ("BE\xf0\x9f\x8e\xb5"));
                              EXPECT_EQ (t.album, "");
                              EXPECT_EQ (t.genre, "X");
                              EXPECT_EQ (t.composer, juce::String::fromUTF8 ("C\xc3\xa9"));
                          } });
    }
    {
        ID3Builder b;
        b.version = 2;
        b.text ("TT2", "Two").text ("TP1", "Two artist").picture (3, fakeJpeg (7));
        cases.push_back ({ "v2.2 with PIC", b, [] (auto& t) {
                              EXPECT_EQ (t.title, "Two");
                              EXPECT_EQ (t.artist, "Two artist");
                              EXPECT_EQ (t.cover, fakeJpeg (7));
                          } });
    }
    {
        ID3Builder b;
        // Together with the next case this shows that type 3 wins whether it comes first or last,
        // so neither "first picture" nor "last picture" would pass both.
        b.picture (0, fakeJpeg (1)).picture (3, fakeJpeg (2));
        cases.push_back ({ "other picture, then front cover", b, [] (auto& t) { EXPECT_EQ (t.cover, fakeJpeg (2)); } });
    }
    {
        ID3Builder b;
        b.picture (3, fakeJpeg (2)).picture (0, fakePng());
        cases.push_back ({ "front cover, then other picture", b, [] (auto& t) { EXPECT_EQ (t.cover, fakeJpeg (2)); } });
    }
    {
        ID3Builder b;
        b.picture (3, fakeGif());
        cases.push_back ({ "a picture that is neither JPEG nor PNG", b, [] (auto& t) { EXPECT_TRUE (t.cover.isEmpty()); } });
    }
    {
        juce::MemoryBlock comm = bytesOf ({ 0 });
        append (comm, "eng");
        comm.append ("\0", 1);
        append (comm, "A comment");
        // This comment has a description between the language and the text. It comes second and
        // still must not replace the plain one.
        juce::MemoryBlock described = bytesOf ({ 0 });
        append (described, "engiTunNORM");
        described.append ("\0", 1);
        append (described, " 0000 0000");
        ID3Builder b;
        b.frame ("COMM", comm).frame ("COMM", described);
        cases.push_back ({ "comment frames", b, [] (auto& t) { EXPECT_EQ (t.comment, "A comment"); } });
    }

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (ombrex::TagReader::read (write ("tag.mp3", c.tag.build())));
    }
}

TEST_F (TagReaderTest, DeclaredSizesBeyondTheFileAndTinyFiles)
{
    ID3Builder b;
    b.text ("TIT2", "Kept").text ("TPE1", "Also kept");
    // The header claims 5000000 bytes more than the 35 that follow it.
    const auto full = b.build (5000000);
    EXPECT_EQ (ombrex::TagReader::read (write ("long.mp3", full)).artist, "Also kept");

    // Cut in the middle of the second frame: the first stays.
    juce::MemoryBlock cut (full.getData(), 10 + 10 + 5 + 12);
    const auto t = ombrex::TagReader::read (write ("cut.mp3", cut));
    EXPECT_EQ (t.title, "Kept");
    EXPECT_EQ (t.artist, "");

    const auto tiny = ombrex::TagReader::read (write ("tiny.mp3", juce::MemoryBlock (full.getData(), 10)));
    EXPECT_EQ (tiny.title, "");
    EXPECT_TRUE (tiny.cover.isEmpty());
    // A file that doesn't exist gives empty tags.
    EXPECT_EQ (ombrex::TagReader::read (folder.getChildFile ("missing.mp3")).title, "");
}

TEST_F (TagReaderTest, FlacPicturesAfterAnID3TagAndWithinTheBlockLimit)
{
    ID3Builder id3;
    id3.text ("TIT2", "Front");
    juce::MemoryBlock magic;
    append (magic, "fLaC");
    // The front cover, type 3, stands between two other pictures, so taking the first or the last
    // one would fail.
    const auto withId3 = concat ({ id3.build(), magic, flacStreamInfo(), flacPictureBlock (0, fakePng(), false),
                                   flacPictureBlock (3, fakeJpeg (4), false), flacPictureBlock (4, fakeJpeg (5), true) });
    const auto t = ombrex::TagReader::read (write ("id3.flac", withId3));
    EXPECT_EQ (t.title, "Front");
    EXPECT_EQ (t.cover, fakeJpeg (4));

    // Block 0 is the stream info and blocks 1 to 199 follow, padding except for one picture. A
    // picture at 100 is found and one at 150 is not, so the reader's limit has to lie between
    // them.
    auto manyBlocks = [&] (int pictureBlock) {
        auto data = concat ({ magic, flacStreamInfo() });
        for (int i = 1; i < 200; ++i)
        {
            const auto block = i == pictureBlock ? flacPictureBlock (3, fakeJpeg (9), i == 199) : flacPadding (i == 199);
            data.append (block.getData(), block.getSize());
        }
        return ombrex::TagReader::read (write ("many.flac", data)).cover;
    };
    EXPECT_TRUE (manyBlocks (150).isEmpty());
    EXPECT_EQ (manyBlocks (100), fakeJpeg (9));
}

TEST_F (TagReaderTest, MP4CoverIsTheFirstDataAtomOfCovr)
{
    EXPECT_EQ (ombrex::TagReader::read (write ("png.m4a", mp4WithCovers ({ fakePng() }))).cover, fakePng());
    // The GIF comes first and is rejected; the JPEG behind it must not be used in its place.
    EXPECT_TRUE (ombrex::TagReader::read (write ("gif.m4a", mp4WithCovers ({ fakeGif(), fakeJpeg (3) }))).cover.isEmpty());
}

TEST_F (TagReaderTest, HostileInputsReadWithoutHarm)
{
    juce::MemoryBlock magic;
    append (magic, "fLaC");
    ID3Builder big;
    big.text ("TIT2", "x");

    std::vector<std::pair<const char*, juce::MemoryBlock>> inputs;
    inputs.push_back ({ "empty", {} });
    // The size bytes give 268435455, one short of 256 MiB, while 12 bytes follow.
    inputs.push_back (
        { "ID3 header claiming 256 MiB", concat ({ bytesOf ({ 'I', 'D', '3', 3, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f }), big.frames }) });
    inputs.push_back (
        { "frame size past the end", concat ({ bytesOf ({ 'I', 'D', '3', 3,    0,    0,    0,    0, 1, 0, 'T',
                                                          'I', 'T', '2', 0x7f, 0xff, 0xff, 0xff, 0, 0, 3, 'a' }) }) });
    inputs.push_back ({ "extended header past the end",
                        bytesOf ({ 'I', 'D', '3', 3, 0, 0x40, 0, 0, 0, 20, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0 }) });
    // The frame itself is complete. Its description is in a two-byte encoding and has no double
    // zero to end it, so a search for the end runs to the end of the frame.
    inputs.push_back ({ "APIC without terminators",
                        concat ({ bytesOf ({ 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20, 'A', 'P', 'I', 'C', 0, 0, 0, 10, 0, 0 }),
                                  bytesOf ({ 1, 'i', 'm', 'g', 0, 3, 0xff, 0xd8, 0xff, 0xff }) }) });
    inputs.push_back ({ "FLAC block length 16 MiB", concat ({ magic, bytesOf ({ 0x86, 0xff, 0xff, 0xff, 0, 0, 0, 3 }) }) });
    // The MIME length is so near the top of 32 bits that adding an offset of 16 in 32-bit
    // arithmetic gives 0, which would look like a position inside the block.
    inputs.push_back (
        { "FLAC picture lengths past the end",
          concat ({ magic, bytesOf ({ 0x86, 0, 0, 40, 0, 0, 0, 3, 0xff, 0xff, 0xff, 0xf0 }), juce::MemoryBlock (36, true) }) });
    // The block is complete up to the first comment, which claims five bytes that aren't there.
    inputs.push_back ({ "FLAC Vorbis comment count 4 billion",
                        concat ({ magic, bytesOf ({ 0x84, 0, 0, 12, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 5, 0, 0, 0 }) }) });
    inputs.push_back ({ "MP4 atom of 4 GiB",
                        concat ({ bytesOf ({ 0, 0, 0, 16, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0 }),
                                  bytesOf ({ 0xff, 0xff, 0xff, 0xff, 'm', 'o', 'o', 'v' }) }) });
    // A size of 1 means that a 64-bit size follows the type. This one turns negative if held in a
    // signed 64-bit integer.
    inputs.push_back ({ "MP4 64-bit size of 2^63",
                        concat ({ bytesOf ({ 0, 0, 0, 16, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0 }),
                                  bytesOf ({ 0, 0, 0, 1, 'm', 'o', 'o', 'v', 0x80, 0, 0, 0, 0, 0, 0, 0 }) }) });
    // Stepping ahead by this size would land inside the header just read.
    inputs.push_back ({ "MP4 atom smaller than its header",
                        concat ({ bytesOf ({ 0, 0, 0, 16, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0 }),
                                  bytesOf ({ 0, 0, 0, 3, 'm', 'o', 'o', 'v' }) }) });
    inputs.push_back (
        { "RIFF INFO entry past the end",
          concat ({ bytesOf ({ 'R', 'I', 'F', 'F', 0,   0,   0,   0,   'W', 'A', 'V', 'E', 'L',  'I',  'S',  'T',
                               30,  0,   0,   0,   'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 0xff, 0xff, 0xff, 0x7f }),
                    juce::MemoryBlock (20, true) }) });
    inputs.push_back (
        { "Ogg page with 255 segments of 255",
          concat ({ bytesOf ({ 'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255 }),
                    juce::MemoryBlock (255, true) }) });

    const auto mp4 = mp4WithCovers ({ fakeJpeg (1) });
    // Steps of seven against eight-byte atom headers make the cuts fall at changing places within
    // them. The file is 144 bytes long, which gives 21 inputs.
    for (size_t cut = 0; cut < mp4.getSize(); cut += 7)
        inputs.push_back ({ "truncated MP4", juce::MemoryBlock (mp4.getData(), cut) });

    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random (1234);
    for (int i = 0; i < 40; ++i)
    {
        juce::MemoryBlock noise ((size_t) (random() % 4000));
        for (size_t k = 0; k < noise.getSize(); ++k)
            noise[k] = (char) random();
        // Half of them start like a real container so the parsers go deeper.
        static const char* const starts[] = { "ID3\x03", "fLaC", "OggS", "RIFF" };
        // Even rounds take the four signatures in turn: round 0 the first, round 2 the second,
        // round 8 the first again. Blocks shorter than four bytes are left as they are.
        if (i % 2 == 0 && noise.getSize() >= 4)
            noise.copyFrom (starts[(i / 2) % 4], 0, 4);
        inputs.push_back ({ "random bytes", noise });
    }

    for (auto& [name, bytes] : inputs)
    {
        SCOPED_TRACE (name);
        const auto t = ombrex::TagReader::read (write ("hostile.bin", bytes));
        const auto* c = static_cast<const uint8_t*> (t.cover.getData());
        // The size is checked before the first byte is looked at, so an empty cover is not
        // dereferenced. What does come back must start like a JPEG or a PNG.
        EXPECT_TRUE (t.cover.isEmpty() || (t.cover.getSize() > 8 && (c[0] == 0xff || c[0] == 0x89)));
    }
}
