/*
 * Makes the files of a beat for sale from one bank: a WAV of the mix and, if asked, zipped stems
 * per bus and a project archive. makeBeatFiles checks the pattern, renders through the function it
 * is given, and stops at the first failure with a message in the result's error. Paths are set
 * before their files are written, so a caller must look at the error before using them.
 * makeBeatFolder supplies a fresh private folder for the output.
 */
#include "store/BeatFiles.h"
#include "core/FileNames.h"
#include <cerrno>
#include <sys/random.h>
#include <sys/stat.h>

namespace ombrex::store
{
using namespace ombrex::sampler;

namespace
{
constexpr double rate = 48000.0;

bool silent (const juce::AudioBuffer<float>& b)
{
    if (b.hasBeenCleared() || b.getNumSamples() == 0)
        return true;
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, b.getMagnitude (c, 0, b.getNumSamples()));
    // The limit is about -80 dB below full scale, so a faint residue still counts as silence.
    return peak < 0.0001f;
}

/// A sample name is used only as a plain file name inside the samples folder.
bool plainName (const juce::String& name)
{
    return ombrex::isPlainFileName (name) && name == juce::File::createLegalFileName (name);
}

bool writeZip (juce::ZipFile::Builder& builder, const juce::File& target)
{
    // FileOutputStream appends to an existing file, so an old archive has to go first.
    target.deleteFile();
    juce::FileOutputStream out (target, 16384);
    if (! out.openedOk())
        return false;
    if (! builder.writeToStream (out, nullptr))
        return false;
    // The stream buffers its writes, so a full disk may only show up at the flush; the status is
    // read after it.
    out.flush();
    return ! out.getStatus().failed();
}

uint64_t randomWord()
{
    uint64_t word = 0;
    auto* bytes = reinterpret_cast<char*> (&word);
    size_t got = 0;
    while (got < sizeof (word))
    {
        // getrandom may fill only part of the word or be interrupted by a signal, so the loop goes
        // on from the bytes it has. Another error ends it and leaves the rest zero.
        const auto n = getrandom (bytes + got, sizeof (word) - got, 0);
        if (n > 0)
            got += (size_t) n;
        else if (n < 0 && errno != EINTR)
            break;
    }
    return word;
}
}

bool bankHasPattern (const Kit& kit, int bankIndex)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return false;
    const auto& bank = kit.banks[(size_t) bankIndex];
    // Steps beyond the bank's length don't count, and a length of 0 means no pattern. Mutes and
    // levels are not looked at here; makeBeatFiles finds those by testing the rendered mix for
    // silence.
    const int steps = std::clamp (bank.length, 0, maxSteps);
    for (int p = 0; p < padsPerBank; ++p)
    {
        const auto& pad = bank.pads[(size_t) p];
        if (pad.sample.isEmpty() && ! pad.instrument)
            continue;
        for (int s = 0; s < steps; ++s)
            if (bank.steps[(size_t) p][(size_t) s] != 0)
                return true;
    }
    return false;
}

juce::StringArray packageSamples (const Kit& kit)
{
    juce::StringArray names;
    // Goes through every bank, not just the one being rendered, because the project archive holds
    // the whole kit. A sample used by several pads is listed once.
    for (const auto& bank : kit.banks)
        for (const auto& pad : bank.pads)
            if (plainName (pad.sample))
                names.addIfNotAlreadyThere (pad.sample);
    return names;
}

juce::File makeBeatFolder()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto folder = temp.getChildFile ("Tamberlo beat " + juce::String::toHexString ((juce::int64) randomWord()));
        // mkdir fails on an existing name, so nobody else's folder (or link) is reused.
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0)
            return folder;
        // Only a name clash is worth another random name. Other errors end the attempts, and the
        // caller gets an empty File.
        if (errno != EEXIST)
            break;
    }
    return {};
}

BeatFiles makeBeatFiles (const Kit& kit, const juce::File& samplesFolder, const BankRenderer& render, int bank, int bars,
                         bool stems, bool project, const juce::String& title, const juce::File& folder)
{
    BeatFiles made;
    if (bank < 0 || bank >= (int) kit.banks.size())
    {
        made.error = "Pick a bank with a pattern.";
        return made;
    }
    if (! bankHasPattern (kit, bank))
    {
        made.error = "This bank's pattern is empty: program some steps first.";
        return made;
    }
    folder.createDirectory();

    const auto mix = render (bank, bars, false, -1);
    if (silent (mix.buffer))
    {
        made.error = "The pattern renders silent: check the pads' levels and mutes.";
        return made;
    }
    // The length includes the ringing tail, as the mix is rendered without looping: 240000 samples
    // give 5.0 seconds. The renderer must deliver 48000 Hz, since its own rate is not read here.
    made.seconds = mix.buffer.getNumSamples() / rate;
    made.beat = folder.getChildFile ("Beat.wav");
    if (! writeWav (made.beat, mix.buffer, rate))
    {
        made.error = "Couldn't write the beat's WAV.";
        return made;
    }

    const auto name = ombrex::fileNameFor (title, "Beat");
    if (stems)
    {
        for (int bus = 0; bus < busCount; ++bus)
        {
            const auto audio = render (bank, bars, false, bus);
            // A silent bus gets no file and is no error, so there can be fewer stems than buses.
            if (silent (audio.buffer))
                continue;
            auto busName = kit.buses[(size_t) bus].name;
            if (busName.isEmpty())
                busName = "Bus " + juce::String (bus + 1);
            const auto file = ombrex::fileInFolder (folder, title.trim() + " - " + busName, ".wav");
            if (! writeWav (file, audio.buffer, rate))
            {
                made.error = "Couldn't write the " + busName + " stem.";
                return made;
            }
            made.stems.emplace_back (busName, file);
        }
        if (! made.stems.empty())
        {
            juce::ZipFile::Builder zip;
            // The WAVs are stored uncompressed under their bare file names, so the archive has no
            // folders inside.
            for (const auto& [busName, file] : made.stems)
                zip.addFile (file, 0, file.getFileName());
            made.zip = ombrex::fileInFolder (folder, title.trim() + " stems", ".zip");
            if (! writeZip (zip, made.zip))
            {
                made.error = "Couldn't zip the stems.";
                return made;
            }
        }
    }

    if (project)
    {
        const auto madeAt = juce::Time::getCurrentTime();
        auto* info = new juce::DynamicObject();
        // The var shares ownership of the object and frees it, so info must not be deleted by
        // hand.
        const juce::var package (info);
        info->setProperty ("type", "kit");
        info->setProperty ("name", title.trim());
        info->setProperty ("from", "pads");
        info->setProperty ("platform", "desktop");
        info->setProperty ("version", 1);
        juce::ZipFile::Builder real;
        const auto packageText = juce::JSON::toString (package, true);
        const auto kitText = juce::JSON::toString (kit.toVar(), false, 15);
        // The builder owns the stream and reads it only in writeZip; the last argument makes the
        // stream keep its own copy of the text.
        real.addEntry (new juce::MemoryInputStream (packageText.toRawUTF8(), packageText.getNumBytesAsUTF8(), true), 0,
                       "package.json", madeAt);
        real.addEntry (new juce::MemoryInputStream (kitText.toRawUTF8(), kitText.getNumBytesAsUTF8(), true), 9, "kit.json",
                       madeAt);
        for (const auto& sample : packageSamples (kit))
        {
            const auto file = samplesFolder.getChildFile (sample);
            // A sample missing from the folder is left out and the project is still written.
            if (file.existsAsFile() && file.isAChildOf (samplesFolder))
                real.addFile (file, 0, "samples/" + sample);
        }
        made.project = folder.getChildFile (name + ".tmbokit");
        if (! writeZip (real, made.project))
        {
            made.error = "Couldn't write the Pads project.";
            return made;
        }
    }
    return made;
}
}
