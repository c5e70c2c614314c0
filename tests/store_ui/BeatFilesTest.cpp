// A beat's files from a real offline bank render: the WAVs, the stems ZIP, the pads project
// package and their failures, read back with the system's zip and ffprobe tools.
#include "TestSupport.h"
#include "studio/SamplerStudio.h"
#include "studio/BankRenders.h"
#include "studio/StudioFiles.h"
#include "store/BeatFiles.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
using namespace ombrex::sampler;
using ombrex::store::BeatFiles;

/** A kit whose bank A plays a kick on the Drums bus and a hat on the Music bus, with the
    samples in the studio's samples folder; the beat renders through the studio as the
    sell dialog's do. */
struct BeatRig
{
    // Declared first because the two paths below are built from it. It is also destroyed after the
    // studio, which keeps its data in this folder.
    test::TempDataFolder data;
    juce::File samples = data.file ("Sampler/Samples");
    juce::File folder = data.file ("beat");
    Kit kit;

    BeatRig()
    {
        samples.createDirectory();
        // The samples are written by a separate void method because ASSERT_TRUE returns from the
        // function it is in, which a constructor doesn't allow.
        writeSample ("kick.wav", 60.0);
        writeSample ("hat.wav", 3000.0);
        auto& bank = kit.banks[0];
        bank.pads[0].sample = "kick.wav";
        bank.pads[0].bus = 0;
        bank.pads[1].sample = "hat.wav";
        bank.pads[1].bus = 2;
        bank.pads[2].sample = "missing.wav"; // not in the folder: left out of the package
        bank.pads[3].sample = "../outside.wav";
        // The first index is the pad, the second the step, and the value is how hard it is hit. At
        // 120 BPM a step lasts 6000 frames at 48 kHz, so the kick falls on frames 0 and 48000 and
        // the hat, on step 4, on frame 24000.
        bank.steps[0][0] = 127;
        bank.steps[0][8] = 100;
        bank.steps[1][4] = 90;
        kit.banks.push_back (Bank());
        kit.banks[1].pads[5].sample = "kick.wav"; // shared: packaged once
        kit.bpm = 120.0;
        data.file ("outside.wav").replaceWithText ("not for the package");
    }

    void writeSample (const juce::String& name, double hz)
    {
        // 9600 frames are 0.2 seconds at 48 kHz, with the same sine at half of full scale on both
        // channels.
        juce::AudioBuffer<float> b (2, 9600);
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
        ASSERT_TRUE (writeWav (samples.getChildFile (name), b, 48000.0));
    }

    std::unique_ptr<SamplerStudio> studio;

    /// The studio's render of a bank of `kit` (which the studio takes over first).
    Audio render (int bank, int bars, bool loop, int bus)
    {
        // The studio is made on the first render, so tests that pass a renderer of their own never
        // start one.
        if (studio == nullptr)
        {
            StudioHost host;
            host.dataFolder = data.folder;
            studio = std::make_unique<SamplerStudio> (host);
        }
        // Loaded again for every render, so changes a test makes to the kit between two renders
        // are heard.
        studio->files().loadKit (kit);
        // A bank number outside the kit gives empty audio, before the number is used as an index.
        if (bank < 0 || bank >= (int) kit.banks.size())
            return {};
        return studio->renders().renderBank (kit.banks[(size_t) bank], bars, 48000, loop, bus);
    }

    // The returned function holds a pointer to this rig, so it must not be called after the rig is
    // gone.
    ombrex::store::BankRenderer renderer()
    {
        return [this] (int bank, int bars, bool loop, int bus) { return render (bank, bars, loop, bus); };
    }

    // Makes the files for one bar of the first bank. The default title contains a slash and a
    // colon on purpose, so that tests see where it is made into a legal file name and where it is
    // kept as typed.
    BeatFiles make (bool stems, bool project, const juce::String& title = "Night/Drive: 1")
    {
        return ombrex::store::makeBeatFiles (kit, samples, renderer(), 0, 1, stems, project, title, folder);
    }
};

// Gives the program's output, or an empty string when it can't be started, which then fails the
// caller's comparison.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess p;
    if (! p.start (command))
        return {};
    // The output is read before waiting for the end: a program that fills its pipe would otherwise
    // block, and the wait would run into its limit.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return out;
}

float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, b.getMagnitude (c, 0, b.getNumSamples()));
    return peak;
}
}

TEST (BankRender, LengthsBusesAndTheFoldedTail)
{
    BeatRig rig;
    const auto plain = 96000; // one bar at 120 BPM
    const auto mix = rig.render (0, 1, false, -1);
    EXPECT_EQ (mix.rate, 48000.0);
    // Without looping, 144000 frames, 3 seconds at 48 kHz, follow the bar so that the sounds can
    // ring out.
    ASSERT_EQ (mix.buffer.getNumSamples(), plain + 144000);
    EXPECT_GT (peakOf (mix.buffer), 0.05f);

    const auto looped = rig.render (0, 2, true, -1);
    // A looped render is exactly its bars long, 192000 frames here, with nothing added after them.
    EXPECT_EQ (looped.buffer.getNumSamples(), 2 * plain);

    // Bus -1 above is the whole mix, while 0 and up pick a single bus. No pad plays on bus 1, so
    // it must stay silent.
    EXPECT_GT (peakOf (rig.render (0, 1, false, 0).buffer), 0.05f);
    EXPECT_LT (peakOf (rig.render (0, 1, false, 1).buffer), 0.0001f);
    EXPECT_GT (peakOf (rig.render (0, 1, false, 2).buffer), 0.05f);

    // The kick alone starts on the first frame; the hat alone only at step 4.
    const auto drums = rig.render (0, 1, false, 0);
    const auto music = rig.render (0, 1, false, 2);
    EXPECT_GT (drums.buffer.getMagnitude (0, 0, 2000), 0.01f);
    // The hat starts at frame 24000, so the first 20000 frames must be silent with some room to
    // spare.
    EXPECT_LT (music.buffer.getMagnitude (0, 0, 20000), 0.0001f);
    EXPECT_GT (music.buffer.getMagnitude (0, 24000, 4000), 0.01f);
}

TEST (BeatFiles, BeatStemsAndPackageReadBack)
{
    BeatRig rig;
    const auto made = rig.make (true, true);
    ASSERT_TRUE (made.error.isEmpty()) << made.error;
    // One bar of 2 seconds plus the 3 seconds of tail: the length of a render that isn't looped.
    EXPECT_DOUBLE_EQ (made.seconds, 5.0);
    EXPECT_EQ (made.beat, rig.folder.getChildFile ("Beat.wav"));

    // Only the audible buses: Drums and Music.
    ASSERT_EQ (made.stems.size(), 2u);
    EXPECT_EQ (made.stems[0].first, "Drums");
    EXPECT_EQ (made.stems[1].first, "Music");
    const auto legal = juce::File::createLegalFileName ("Night/Drive: 1");
    // The title and the bus name are joined first and then made legal as a whole; the extension is
    // added afterwards.
    EXPECT_EQ (made.stems[0].second.getFileName(), juce::File::createLegalFileName ("Night/Drive: 1 - Drums") + ".wav");
    EXPECT_EQ (made.zip.getFileName(), juce::File::createLegalFileName ("Night/Drive: 1 stems") + ".zip");
    EXPECT_EQ (made.project.getFileName(), legal + ".tmbokit");

    for (const auto& file : { made.beat, made.stems[0].second, made.stems[1].second })
    {
        // This format prints the bare values on one line, separated by commas. The codec pcm_s24le
        // is 24-bit little-endian PCM.
        const auto probe = run ({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                                  "csv=p=0", file.getFullPathName() });
        EXPECT_EQ (probe.trim(), "pcm_s24le,48000,2") << file.getFileName();
    }

    // Stems: stored entries under their file names.
    const auto stemsList = run ({ "zipinfo", made.zip.getFullPathName() });
    // zipinfo shows the method of each entry: "stor" is stored as it is, "defN" is deflated.
    EXPECT_TRUE (stemsList.contains ("stor")) << stemsList;
    EXPECT_FALSE (stemsList.contains ("defN")) << stemsList;
    juce::ZipFile stemsZip (made.zip);
    ASSERT_EQ (stemsZip.getNumEntries(), 2);
    EXPECT_EQ (stemsZip.getEntry (0)->filename, made.stems[0].second.getFileName());

    // The package: package.json stored, kit.json deflated, each existing plain sample once.
    const auto lines = juce::StringArray::fromLines (run ({ "zipinfo", made.project.getFullPathName() }).trim());
    // Keeps the lines that name a method, which drops zipinfo's heading and totals. The entry's
    // name is what follows the last space, so a line for kit.json becomes "kit.json:defN".
    juce::StringArray entries;
    for (const auto& line : lines)
        if (line.contains (" stor ") || line.contains (" defN "))
            entries.add (line.fromLastOccurrenceOf (" ", false, false) + (line.contains (" stor ") ? ":stor" : ":defN"));
    EXPECT_EQ (entries.joinIntoString (","), "package.json:stor,kit.json:defN,samples/kick.wav:stor,samples/hat.wav:stor");

    juce::ZipFile package (made.project);
    // The stream belongs to the caller, hence the unique_ptr.
    std::unique_ptr<juce::InputStream> info (package.createStreamForEntry (*package.getEntry ("package.json")));
    ASSERT_NE (info, nullptr);
    // Inside the package the name is the title as typed, with its slash and colon; just the file's
    // name is made legal.
    EXPECT_EQ (
        info->readEntireStreamAsString(),
        "{\"type\": \"kit\", \"name\": \"Night/Drive: 1\", \"from\": \"pads\", \"platform\": \"desktop\", \"version\": 1}");
    std::unique_ptr<juce::InputStream> kitJson (package.createStreamForEntry (*package.getEntry ("kit.json")));
    // Both sides go through fromVar, so the kit is compared as it looks after one trip through its
    // saved form.
    EXPECT_TRUE (Kit::fromVar (juce::JSON::parse (kitJson->readEntireStreamAsString())) == Kit::fromVar (rig.kit.toVar()));
}

TEST (BeatFiles, EmptySilentAndMissingBanksAreRefused)
{
    {
        BeatRig rig;
        // Index 5 names no bank with a pattern, so the call stops with this text.
        EXPECT_EQ (ombrex::store::makeBeatFiles (rig.kit, rig.samples, rig.renderer(), 5, 1, false, false, "T", rig.folder).error,
                   "Pick a bank with a pattern.");
    }
    {
        // Steps beyond the pattern's length, and steps on pads without a sound, are no pattern.
        BeatRig rig;
        auto& bank = rig.kit.banks[0];
        bank.steps = {};
        bank.length = 16;
        // Step 20 lies past the length of 16, and pad 9 has no sample, so neither of these two
        // steps can sound.
        bank.steps[0][20] = 127;
        bank.steps[9][0] = 127;
        EXPECT_EQ (rig.make (false, false).error, "This bank's pattern is empty: program some steps first.");
        // The rig doesn't create this folder itself, so its absence shows that the refusal comes
        // before anything is written.
        EXPECT_FALSE (rig.folder.exists());
        // An instrument pad sounds without a sample, so the step already set on pad 9 now counts
        // as a pattern.
        bank.pads[9].instrument = true;
        EXPECT_TRUE (ombrex::store::bankHasPattern (rig.kit, 0));
    }
    {
        BeatRig rig;
        const auto quiet = [] (int, int, bool, int) {
            Audio a;
            a.rate = 48000.0;
            a.buffer.setSize (2, 48000);
            a.buffer.clear();
            // The peak is above zero and is still refused, so silence is judged against a
            // threshold and not by comparing with 0.
            a.buffer.setSample (0, 100, 0.00009f);
            return a;
        };
        EXPECT_EQ (ombrex::store::makeBeatFiles (rig.kit, rig.samples, quiet, 0, 1, true, false, "T", rig.folder).error,
                   "The pattern renders silent: check the pads' levels and mutes.");
    }
    {
        // No audible bus: no stems and no ZIP, and no error.
        BeatRig rig;
        // Answers the request for the whole mix with a peak of 0.5 and each request for a single
        // bus with silence.
        const auto mixOnly = [] (int, int, bool, int bus) {
            Audio a;
            a.rate = 48000.0;
            a.buffer.setSize (2, 4800);
            a.buffer.clear();
            if (bus < 0)
                a.buffer.setSample (0, 10, 0.5f);
            return a;
        };
        const auto made = ombrex::store::makeBeatFiles (rig.kit, rig.samples, mixOnly, 0, 1, true, false, "T", rig.folder);
        EXPECT_TRUE (made.error.isEmpty());
        EXPECT_TRUE (made.stems.empty());
        // A default File stands for no ZIP having been made.
        EXPECT_EQ (made.zip, juce::File());
    }
}

TEST (BeatFiles, TheTemporaryFolderIsNewAndPrivate)
{
    const auto a = ombrex::store::makeBeatFolder();
    const auto b = ombrex::store::makeBeatFolder();
    ASSERT_TRUE (a.isDirectory());
    ASSERT_TRUE (b.isDirectory());
    EXPECT_NE (a, b);
    EXPECT_TRUE (a.getFileName().startsWith ("Tamberlo beat "));
    struct stat info
    {
    };
    ASSERT_EQ (::stat (a.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type from the mode and leaves the permissions: everything for the
    // owner, nothing for the group or others.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    // A juce::File doesn't delete what it names, so the test removes both folders itself.
    a.deleteRecursively();
    b.deleteRecursively();
}
