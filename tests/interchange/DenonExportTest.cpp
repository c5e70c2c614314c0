/*
 * Checks how a library track turns into names, ID3 tags and audio files for export. The helpers
 * build old tags byte by byte, so the expected bytes come from the format and not from the code
 * under test. Tag tests compare raw memory first; the file tests then write real audio and read it
 * back through external tools. Those tests need ffmpeg, ffprobe, id3v2 and eyeD3 on the machine.
 * The failure tests start from an existing destination file and require it to survive.
 */
#include "interchange/DenonNames.h"
#include "interchange/DenonTags.h"
#include "library/Track.h"
#include "../ExportCheckTools.h"
#include "../TestAudioFiles.h"
#include "../TestSupport.h"
#include <gtest/gtest.h>

using namespace ombrex::Denon;
namespace tools = test::tools;

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Appends the first byte in memory of each int, which is its low byte on a little-endian machine,
// so values belong in 0 to 255.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (int v : values)
        b.append (&v, 1);
    return b;
}

// The left operand is taken by value, so the append works on a copy and both operands stay usable
// in later sums.
juce::MemoryBlock operator+ (juce::MemoryBlock a, const juce::MemoryBlock& b)
{
    a.append (b.getData(), b.getSize());
    return a;
}

juce::MemoryBlock text (const char* s)
{
    return juce::MemoryBlock (s, std::strlen (s));
}

// ID3 sizes of this kind hold seven bits per byte with the top bit clear, so 1045 becomes 0, 0, 8,
// 21 (8 * 128 + 21).
juce::MemoryBlock syncsafe (uint32_t n)
{
    return bytes ({ (int) ((n >> 21) & 127), (int) ((n >> 14) & 127), (int) ((n >> 7) & 127), (int) (n & 127) });
}

// Ordinary big-endian, eight bits per byte: 128 is 0, 0, 0, 0x80 here but 0, 0, 1, 0 in syncsafe
// form. The two forms agree below 128, so only a larger body tells them apart.
juce::MemoryBlock plain (uint32_t n)
{
    return bytes ({ (int) (n >> 24), (int) ((n >> 16) & 255), (int) ((n >> 8) & 255), (int) (n & 255) });
}

// One frame of an old tag: id, size (plain for v2.3, syncsafe for v2.4), flags, body.
juce::MemoryBlock oldFrame (const char* id, const juce::MemoryBlock& body, bool v4, int flag1 = 0, int flag2 = 0)
{
    // The size counts the body alone and leaves out the ten bytes of id, size and flags.
    return text (id) + (v4 ? syncsafe ((uint32_t) body.getSize()) : plain ((uint32_t) body.getSize())) + bytes ({ flag1, flag2 })
        + body;
}

// Sixteen zero bytes of padding follow the frames and are counted in the tag's size, so a reader
// must stop at the padding and still skip past it to reach the audio.
juce::MemoryBlock oldTag (int version, int flags, const juce::MemoryBlock& frames)
{
    return text ("ID3") + bytes ({ version, 0, flags }) + syncsafe ((uint32_t) frames.getSize() + 16) + frames
        + juce::MemoryBlock (16, true);
}

juce::MemoryBlock readAll (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

// The frames and the ID3v1 fields as the id3v2 tool lists them: "TIT2" -> text, "v1 Title" -> text.
std::map<juce::String, juce::String> listedTags (const juce::File& file)
{
    std::map<juce::String, juce::String> tags;
    // The tool lists both kinds of tag in one output. Their header lines switch this flag, and it
    // decides how the lines that follow are taken apart.
    bool v1 = false;
    for (const auto& line : juce::StringArray::fromLines (tools::run ({ "id3v2", "-l", file.getFullPathName() })))
    {
        if (line.startsWith ("id3v1 tag info"))
            v1 = true;
        else if (line.startsWith ("id3v2 tag info"))
            v1 = false;
        else if (v1)
        {
            // Two fields can share a line, so a value ends at the first run of two spaces. The key
            // is the label without its padding or colon: "Title  :" gives "v1 Title".
            for (auto field : { "Title  :", "Artist:", "Album  :" })
                if (line.contains (field))
                    tags["v1 "
                         + juce::String (field)
                               .upToFirstOccurrenceOf (" ", false, false)
                               .upToFirstOccurrenceOf (":", false, false)] =
                        line.fromFirstOccurrenceOf (field, false, false).trim().upToFirstOccurrenceOf ("  ", false, false).trim();
        }
        else if (line.length() > 5 && line[4] == ' ')
            tags[line.substring (0, 4)] = line.fromFirstOccurrenceOf ("): ", false, false);
    }
    return tags;
}

// The container tags as ffprobe reads them ("title" -> text), decoded from any ID3 text encoding.
std::map<juce::String, juce::String> probedTags (const juce::File& file)
{
    std::map<juce::String, juce::String> tags;
    const auto out =
        tools::run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", file.getFullPathName() });
    // Splitting at the first equals sign keeps any later ones in the value.
    for (const auto& line : juce::StringArray::fromLines (out))
        if (line.startsWith ("TAG:"))
            tags[line.substring (4).upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
    return tags;
}

// Album and genre are fixed so that tests can expect them by value. The key goes in as the library
// spells it, such as 8A, and Tags::of turns it into the tag's spelling.
ombrex::Track track (const char* title, const char* artist, const char* key, std::optional<double> bpm)
{
    ombrex::Track t;
    t.title = utf8 (title);
    t.artist = utf8 (artist);
    t.album = "Album";
    t.genre = "Techno";
    t.keyText = key;
    t.bpm = bpm;
    return t;
}

// A second of MP3 frames without any tag, made by ffmpeg once per test program.
const juce::MemoryBlock& bareMp3()
{
    // The static is initialised on the first call, so ffmpeg runs once however many tests ask. The
    // Xing header and both ID3 versions are switched off because the rewrite test adds up exact
    // byte counts around these frames.
    static const juce::MemoryBlock frames = [] {
        const auto f = juce::File::createTempFile (".mp3");
        test::runFFmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
                           "-write_xing", "0", "-id3v2_version", "0", "-write_id3v1", "0", f.getFullPathName() });
        auto b = readAll (f);
        f.deleteFile();
        return b;
    }();
    return frames;
}
}

TEST (DenonNames, AsciiFoldSafeNamesAndFolders)
{
    // Some literals are split after a hex escape because the next letter, e or d, is itself a hex
    // digit and would be read as part of the escape. One unmapped character gives one underscore
    // whatever its UTF-8 length: two three-byte characters give "__" and one four-byte emoji gives
    // "_". Mapped characters may grow, as sharp s does into "ss".
    const std::vector<std::pair<const char*, const char*>> folds = {
        { "Mot\xc3\xb6rhead", "Motorhead" },
        { "Stra\xc3\x9f"
          "e",
          "Strasse" },
        { "a\tb", "a_b" },
        { "\xe6\x97\xa5\xe6\x9c\xac", "__" },
        { "\xe2\x80\x9cHi\xe2\x80\x9d", "\"Hi\"" },
        { "\xc5\x81\xc3\xb3"
          "d\xc5\xba \xe2\x80\x93 \xc5\x92uvre\xe2\x80\xa6",
          "Lodz - OEuvre..." },
        { "del\x7f", "del_" },
        { "\xf0\x9f\x8e\xb5", "_" },
    };
    for (auto& [in, out] : folds)
        EXPECT_EQ (asciiFold (utf8 (in)), out) << in;

    struct Name
    {
        juce::String in;
        int max;
        juce::String out;
    };
    // Dots and spaces go from both ends, inner runs of spaces shrink to one, and a name with
    // nothing left becomes "Untitled". In the long case a cut at 60 would leave 57 x's and " - ",
    // and that dangling separator must go too, while the dashes made from "/////" stay.
    const std::vector<Name> names = {
        { "AC/DC: Live", 60, "AC-DC- Live" },
        { "One, two; three", 60, "One, two; three" },
        { "  ..Spaced   out..  ", 60, "Spaced out" },
        { "...", 60, "Untitled" },
        { "", 60, "Untitled" },
        { "/////", 60, "-----" },
        { juce::String::repeatedString ("x", 57) + " - tail of a long title", 60, juce::String::repeatedString ("x", 57) },
        { "a<b>c|d?e*f\"g\\h", 60, "a-b-c-d-e-f-g-h" },
    };
    for (const auto& n : names)
        EXPECT_EQ (safeName (n.in, n.max), n.out) << n.in;

    // A folder holds at most 999 files, and numbers appear only when more than one folder is
    // needed. No files still give one folder name. The edge is at 2997 = 3 * 999, where one more
    // file opens a fourth folder.
    EXPECT_EQ (folderNames ("Music", 0), juce::StringArray ({ "Music" }));
    EXPECT_EQ (folderNames ("Music", 999), juce::StringArray ({ "Music" }));
    EXPECT_EQ (folderNames ("Music", 1000), juce::StringArray ({ "Music 1", "Music 2" }));
    EXPECT_EQ (folderNames ("Music", 2500), juce::StringArray ({ "Music 1", "Music 2", "Music 3" }));
    EXPECT_EQ (folderNames ("Music", 2997).size(), 3);
    EXPECT_EQ (folderNames ("Music", 2998).size(), 4);

    EXPECT_EQ (fileSystemName (juce::File ("/no/such/folder/here")), "");
    EXPECT_EQ (DenonExport::stemLabel (ombrex::StemKind::piano), "Piano");
    // A value outside the enum falls back to a general label, so a file name never lacks one.
    EXPECT_EQ (DenonExport::stemLabel ((ombrex::StemKind) 42), "Stem");
}

TEST (DenonTags, ValuesFromALibraryTrack)
{
    // "Unknown artist" is the library's placeholder and must come out as an empty artist. The key
    // is respelled from 8A to Am for the key field, while the comment keeps 8A.
    const auto a = Tags::of (track ("T", "Unknown artist", "8A", 127.5));
    EXPECT_EQ (a.artist, "");
    EXPECT_EQ (a.key, "Am");
    EXPECT_EQ (a.comment, "Key 8A (Ombrex)");
    const auto b = Tags::of (track ("T", "Someone", "", std::nullopt));
    EXPECT_EQ (b.artist, "Someone");
    EXPECT_EQ (b.key, "");
    EXPECT_EQ (b.comment, "Ombrex");
    // A key text that can't be understood gives an empty key and not the raw text.
    EXPECT_EQ (Tags::of (track ("T", "A", "bogus", {})).key, "");
}

TEST (DenonTags, TextEncodingsAndFrameLayout)
{
    juce::MemoryOutputStream latin;
    // Everything here fits Latin-1, so the encoding byte is 0 and e acute is the single byte 0xE9.
    // The size 5 is that encoding byte plus four characters; the first two zeros after it are the
    // frame flags.
    textFrame (latin, "TIT2", utf8 ("Caf\xc3\xa9"));
    EXPECT_EQ (latin.getMemoryBlock(), text ("TIT2") + plain (5) + bytes ({ 0, 0, 0, 'C', 'a', 'f', 0xE9 }));

    juce::MemoryOutputStream wide;
    // Characters beyond Latin-1 switch the frame to UTF-16 with a little-endian byte order mark.
    // The size 9 is 1 for the encoding, 2 for the mark and 6 for three units, as the emoji takes a
    // surrogate pair: D83C DFB5 is stored as 3C D8 B5 DF.
    textFrame (wide, "TIT2", utf8 ("\xe6\x97\xa5\xf0\x9f\x8e\xb5"));
    EXPECT_EQ (wide.getMemoryBlock(),
               text ("TIT2") + plain (9) + bytes ({ 0, 0, 1, 0xFF, 0xFE, 0xE5, 0x65, 0x3C, 0xD8, 0xB5, 0xDF }));

    juce::MemoryOutputStream none;
    // Empty text writes no frame at all, not a frame with an empty body.
    textFrame (none, "TALB", {});
    EXPECT_EQ (none.getDataSize(), 0u);

    // The tag's size is syncsafe and counts the frames and 1024 bytes of padding.
    Tags t;
    t.comment = "Ombrex";
    const auto tag = id3v23 (t, {});
    const auto* b = (const uint8_t*) tag.getData();
    // The 21 bytes are a frame header of 10, the encoding byte, a three-letter language, the
    // terminator of an empty description and the six letters of "Ombrex". The whole tag is then 10
    // + 21 + 1024 = 1055 bytes, and its size field says 1045.
    const int frames = 10 + 1 + 3 + 1 + 6; // COMM alone
    ASSERT_EQ ((int) tag.getSize(), 10 + frames + 1024);
    EXPECT_EQ (juce::MemoryBlock (b, 10), text ("ID3") + bytes ({ 3, 0, 0 }) + syncsafe ((uint32_t) frames + 1024));

    // ID3v1 is a fixed 128-byte block: the title takes 30 bytes from offset 3, the comment starts
    // at 97 and the genre is the last byte. Text is folded to ASCII before the cut, so the first
    // character is one underscore and counts as one of the thirty. An empty genre is written as
    // 255.
    const auto v1 = id3v1 (Tags { utf8 ("\xe6\x97\xa5 title that is much longer than thirty"), "Unknown", "", "", "", {}, "" });
    ASSERT_EQ (v1.getSize(), 128u);
    EXPECT_EQ (juce::String ((const char*) v1.getData() + 3, 30), "_ title that is much longer th");
    EXPECT_EQ (((const uint8_t*) v1.getData())[127], 255);
    EXPECT_EQ (((const uint8_t*) v1.getData())[97], 0);
}

TEST (DenonTags, OldFramesCarriedOver)
{
    Tags t;
    t.title = "New";
    t.comment = "Ombrex";
    const auto ours = id3v23 (t, {});
    // The result without an old tag is the yardstick. Its length less the padding is where
    // carried-over frames must begin, since they follow the new ones and come before the 1024
    // zeros.
    const size_t ourFrames = ours.getSize() - 1024;

    const auto txxx = oldFrame ("TXXX", text ("d") + bytes ({ 0 }) + text ("v"), false, 0x40, 0);
    const auto apic = oldFrame ("APIC", bytes ({ 0 }) + text ("image/png") + bytes ({ 0, 3, 0, 1, 2, 3 }), false);
    const auto priv = oldFrame ("PRIV", text ("owner") + bytes ({ 0, 9 }), false);
    // These three are frames the exporter writes itself, so the old ones must go. TKEY goes even
    // though the new tags have no key, or a stale key would survive.
    const auto dropped = oldFrame ("TIT2", bytes ({ 0 }) + text ("Old"), false)
        + oldFrame ("COMM", bytes ({ 0 }) + text ("eng") + bytes ({ 0 }), false)
        + oldFrame ("TKEY", bytes ({ 0 }) + text ("Am"), false);
    // The dropped frames sit between kept ones, which shows that the walk goes on after them and
    // that the survivors keep their order. In v2.3 a kept frame is copied whole, so the 0x40 flag
    // of TXXX stays.
    const auto v3 = id3v23 (t, oldTag (3, 0, txxx + dropped + apic + priv));
    EXPECT_EQ (juce::MemoryBlock ((const char*) v3.getData() + ourFrames, v3.getSize() - ourFrames - 1024), txxx + apic + priv);

    // v2.4: PRIV and GEOB only, sizes made plain, flags cleared; a format flag drops a frame.
    const auto body128 = juce::MemoryBlock (128, true);
    // The 128-byte body is the smallest whose size differs between the two forms: 0, 0, 1, 0 must
    // come out as 0, 0, 0, 0x80. A status flag, the first flag byte, is merely cleared, while the
    // format flag 0x02 in the second byte removes the first GEOB.
    const auto v4 = id3v23 (t,
                            oldTag (4, 0,
                                    oldFrame ("TXXX", text ("x"), true) + oldFrame ("PRIV", body128, true, 0x40, 0)
                                        + oldFrame ("GEOB", text ("g"), true, 0, 0x02) + oldFrame ("GEOB", text ("h"), true)));
    EXPECT_EQ (juce::MemoryBlock ((const char*) v4.getData() + ourFrames, v4.getSize() - ourFrames - 1024),
               text ("PRIV") + bytes ({ 0, 0, 0, 0x80, 0, 0 }) + body128 + text ("GEOB") + plain (1) + bytes ({ 0, 0 })
                   + text ("h"));

    // Tags that are not looked into: unsynchronised, version 2, cut short, frame sizes past the end.
    const std::vector<juce::MemoryBlock> ignored = {
        oldTag (3, 0x80, txxx), oldTag (2, 0, txxx), text ("ID3"), oldTag (3, 0, text ("TXXX") + plain (1000) + bytes ({ 0, 0 })),
        juce::MemoryBlock(),
    };
    // Nothing is carried over from any of these, so the result must equal the tag made without an
    // old one, byte for byte.
    for (const auto& old : ignored)
        EXPECT_EQ (id3v23 (t, old), ours);

    // A v2.3 extended header is skipped by its size plus the four size bytes.
    const auto extended = text ("ID3") + bytes ({ 3, 0, 0x40 }) + syncsafe (10 + (uint32_t) txxx.getSize()) + plain (6)
        + juce::MemoryBlock (6, true) + txxx;
    // The size field says 6 and leaves out its own four bytes, so the frames start ten bytes after
    // the tag header. This tag has no padding, so its last frame ends exactly where the tag does.
    const auto withExtended = id3v23 (t, extended);
    EXPECT_EQ (juce::MemoryBlock ((const char*) withExtended.getData() + ourFrames, withExtended.getSize() - ourFrames - 1024),
               txxx);
}

TEST (DenonTags, Mp3RewriteKeepsTheAudioBytesAndReadsBackInTagTools)
{
    test::TempDataFolder temp;
    const auto& audio = bareMp3();
    ASSERT_GT (audio.getSize(), 1000u);
    // A complete ID3v1 block: 3 + 124 + 1 = 128 bytes, with a genre number as its last byte.
    const auto oldV1 = text ("TAG") + juce::MemoryBlock (124, true) + bytes ({ 7 });

    struct Case
    {
        const char* name;
        juce::MemoryBlock before, after;
        bool keepsPriv;
    };
    const auto priv = oldFrame ("PRIV", text ("owner") + bytes ({ 0, 1, 2 }), false);
    // Old tags at either end must be replaced whether or not their frames can be carried over. The
    // v2.2 tag uses that version's shorter frame header, a three-letter id and a three-byte size.
    const std::vector<Case> cases = {
        { "no tags", {}, {}, false },
        { "v2.3 tag and v1 tag", oldTag (3, 0, oldFrame ("TIT2", bytes ({ 0 }) + text ("Old"), false) + priv), oldV1, true },
        { "unsynchronised tag", oldTag (3, 0x80, priv), {}, false },
        { "v2.2 tag", oldTag (2, 0, text ("TT2") + bytes ({ 0, 0, 2, 0, 'x' })), {}, false },
    };
    const auto t = Tags::of (track ("Caf\xc3\xa9 Night", "Bj\xc3\xb6rk", "8A", 127.5));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = temp.file ("source.mp3");
        ASSERT_TRUE (source.replaceWithData ((c.before + audio + c.after).getData(),
                                             c.before.getSize() + audio.getSize() + c.after.getSize()));
        const auto out = temp.file ("out.mp3");
        ASSERT_TRUE (rewriteMp3 (source, out, t));

        const auto written = readAll (out);
        // The old tag is passed in again because a kept PRIV frame makes the new tag longer, so
        // the expected offset of the audio differs from case to case.
        const auto tag = id3v23 (t, c.before);
        // New tag, audio and one 128-byte ID3v1 block are all there may be. An old tag left at
        // either end would make the file longer.
        ASSERT_EQ (written.getSize(), tag.getSize() + audio.getSize() + 128);
        EXPECT_EQ (juce::MemoryBlock ((const char*) written.getData() + tag.getSize(), audio.getSize()), audio)
            << "the audio frames are copied byte for byte";
        EXPECT_EQ (readAll (source), c.before + audio + c.after) << "the source is untouched";

        // Not const, because reading a map with [] inserts an empty string for a missing name; the
        // comparison then fails with a clear value.
        auto probed = probedTags (out);
        EXPECT_EQ (probed["title"], utf8 ("Caf\xc3\xa9 Night"));
        EXPECT_EQ (probed["artist"], utf8 ("Bj\xc3\xb6rk"));
        EXPECT_EQ (probed["album"], "Album");
        EXPECT_EQ (probed["genre"], "Techno");
        // The tempo is written as a whole number, with 127.5 rounded up.
        EXPECT_EQ (probed["TBPM"], "128");
        EXPECT_EQ (probed["TKEY"], "Am");
        EXPECT_EQ (probed["comment"], "Key 8A (Ombrex)");
        auto tags = listedTags (out);
        EXPECT_EQ (tags.count ("PRIV"), c.keepsPriv ? 1u : 0u);
        // The ID3v1 fields are folded to ASCII, while the v2 frames above keep their accents.
        EXPECT_EQ (tags["v1 Title"], "Cafe Night");
        EXPECT_EQ (tags["v1 Artist"], "Bjork");
        EXPECT_TRUE (tools::run ({ "eyeD3", "-2", out.getFullPathName() }).contains ("ID3 v2.3"));
        EXPECT_EQ (tools::probe (out)["codec_name"], "mp3");
    }

    // UTF-16 text reads back whole; no tempo and no key write no TBPM and no TKEY.
    const auto source = temp.file ("source.mp3");
    source.replaceWithData (audio.getData(), audio.getSize());
    const auto out = temp.file ("wide.mp3");
    ASSERT_TRUE (rewriteMp3 (source, out, Tags::of (track ("\xe6\x97\xa5\xe6\x9c\xac", "Unknown artist", "", std::nullopt))));
    EXPECT_EQ (probedTags (out)["title"], utf8 ("\xe6\x97\xa5\xe6\x9c\xac"));
    auto tags = listedTags (out);
    // count() is used because [] would add the very entries being checked for. The sum is zero
    // only if all three frames are missing; TPE1 is missing because "Unknown artist" counts as no
    // artist.
    EXPECT_EQ (tags.count ("TBPM") + tags.count ("TKEY") + tags.count ("TPE1"), 0u);
    EXPECT_EQ (tags["v1 Title"], "__");
    EXPECT_EQ (tags["v1 Artist"], "");
}

TEST (DenonTags, FailedRewriteLeavesNothingPartial)
{
    test::TempDataFolder temp;
    const auto out = temp.file ("out.mp3");
    // A real file stands at the destination first, so that a rewrite that truncates or deletes it
    // before failing is noticed.
    ASSERT_TRUE (out.replaceWithText ("what the user had"));
    const Tags t = Tags::of (track ("T", "A", "", {}));

    // A file that is nothing but a tag has no audio; a missing source; a folder as source.
    const auto tagOnly = temp.file ("tagonly.mp3");
    // The tag's size covers its padding, so skipping the tag lands exactly at the end of the file.
    const auto onlyTag = oldTag (3, 0, oldFrame ("TIT2", bytes ({ 0 }) + text ("x"), false));
    tagOnly.replaceWithData (onlyTag.getData(), onlyTag.getSize());
    EXPECT_FALSE (rewriteMp3 (tagOnly, out, t));
    EXPECT_FALSE (rewriteMp3 (temp.file ("missing.mp3"), out, t));
    EXPECT_FALSE (rewriteMp3 (temp.folder, out, t));
    // An unwritable destination folder.
    EXPECT_FALSE (rewriteMp3 (tagOnly, temp.file ("no/such/dir/out.mp3"), t));

    EXPECT_EQ (out.loadFileAsString(), "what the user had");
    // The two files are tagonly.mp3 and out.mp3; a leftover temporary would make three.
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 2)
        << "no partial file is left beside the destination";
}

TEST (DenonTags, WavConversionTo16Bit44k)
{
    test::TempDataFolder temp;
    struct Case
    {
        const char* name;
        const char* file;
        double rate;
        int channels;
    };
    // The sources differ in rate, channel count and container, yet all must come out as 16-bit
    // stereo at 44.1 kHz. They cover downsampling, no resampling and upsampling.
    const std::vector<Case> cases = {
        { "48 kHz mono FLAC", "mono48.flac", 48000, 1 },
        { "44.1 kHz stereo WAV", "stereo44.wav", 44100, 2 },
        { "22.05 kHz stereo 24-bit WAV", "stereo22.wav", 22050, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = temp.file (c.file);
        const int frames = (int) c.rate; // one second
        std::unique_ptr<juce::AudioFormat> format;
        if (source.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        // The second channel is 110 Hz higher than the first, so a stereo result that was mixed
        // down or doubled can be told apart. The peak of 0.5 is what the level check below
        // expects.
        ASSERT_TRUE (test::writeAudio (*format, source, c.rate, c.channels, frames, 24, [&] (int ch, int i) {
            return 0.5f * (float) std::sin (2 * M_PI * (220.0 + 110 * ch) * i / c.rate);
        }));
        const auto out = temp.file (juce::String (c.file) + ".wav");
        ASSERT_TRUE (DenonExport::toWav16 (source, out, utf8 ("T\xc3\xadtulo"), "Artist"));

        auto p = tools::probe (out);
        EXPECT_EQ (p["codec_name"], "pcm_s16le");
        EXPECT_EQ (p["sample_rate"], "44100");
        EXPECT_EQ (p["channels"], "2");
        EXPECT_NEAR (p["duration"].getDoubleValue(), 1.0, 0.01);
        auto tags = probedTags (out);
        // The title is folded to ASCII in the WAV's tags, so the accent is gone.
        EXPECT_EQ (tags["title"], "Titulo");
        EXPECT_EQ (tags["artist"], "Artist");
        EXPECT_EQ (tags["encoder"], "Ombrex");

        const auto decoded = tools::decode (out);
        // Samples are interleaved, so this asks for at least 44000 stereo pairs, slightly under
        // one second to leave room for the resampler's edges.
        ASSERT_GE (decoded.size(), 2u * 44000);
        double diff = 0, level = 0;
        // Takes the largest gap between left and right and the peak of the left channel over all
        // pairs; the i + 1 bound keeps an odd last sample from being read as a pair.
        for (size_t i = 0; i + 1 < decoded.size(); i += 2)
            diff = std::max (diff, (double) std::abs (decoded[i] - decoded[i + 1])),
            level = std::max (level, (double) std::abs (decoded[i]));
        // The peak must stay near 0.5, so spreading mono over two channels may not halve or double
        // it.
        EXPECT_NEAR (level, 0.5, 0.02);
        if (c.channels == 1)
        {
            EXPECT_EQ (diff, 0.0) << "a mono source gives two identical channels";
        }
        else
        {
            EXPECT_GT (diff, 0.1) << "a stereo source keeps its channels apart";
        }
    }
}

TEST (DenonTags, FailedOrStoppedConversionLeavesNothingPartial)
{
    test::TempDataFolder temp;
    const auto source = temp.file ("in.wav");
    juce::WavAudioFormat wav;
    // Three seconds of audio, long enough that the conversion is still running when the stop test
    // asks it to end.
    ASSERT_TRUE (test::writeAudio (wav, source, 48000, 2, 48000 * 3, 16, [] (int, int i) { return (float) (i % 100) / 200.0f; }));
    const auto out = temp.file ("out.wav");
    ASSERT_TRUE (out.replaceWithText ("what the user had"));

    const auto notAudio = temp.file ("notes.txt");
    notAudio.replaceWithText ("not audio");
    EXPECT_FALSE (DenonExport::toWav16 (notAudio, out, "T", "A"));
    EXPECT_FALSE (DenonExport::toWav16 (temp.file ("missing.wav"), out, "T", "A"));
    int blocks = 0;
    // The callback says stop on its fourth call. A count of exactly 4 then shows that the
    // conversion asks again for each block and not once more after it was told to stop.
    EXPECT_FALSE (DenonExport::toWav16 (source, out, "T", "A", [&] { return ++blocks > 3; }));
    EXPECT_EQ (blocks, 4) << "stopped between blocks";

    EXPECT_EQ (out.loadFileAsString(), "what the user had");
    // The three files are in.wav, out.wav and notes.txt.
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 3)
        << "no partial file is left beside the destination";
}
