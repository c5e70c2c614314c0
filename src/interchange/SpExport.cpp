/*
 * Plans and writes WAV clips of tracks and their stems for three sampler models, along with a text
 * file that lists them. planFor turns tracks and options into two parallel lists, sources to read
 * and places to write, and Writer::run walks both by the same index, so they must stay in step.
 * Names, folders, banks and pads are settled in the plan, and run only carries it out. readMe and
 * resultMessage then describe the outcome, the latter from state that run has set.
 */
#include "interchange/SpExport.h"
#include "interchange/DenonNames.h"
#include "interchange/WavClip.h"
#include "analysis/AudioLoader.h"
#include "core/FileReplace.h"
#include "stems/StemCache.h"
#include <cmath>

namespace ombrex::SP
{
namespace
{
// modelFacts indexes this table by the enum's value, so the rows must keep the order of Model. The
// zeros in the sp808 row make planFor skip bank and pad numbers for it.
const ModelFacts table[] = {
    { Model::mk2, "mk2", "SP-404MK2", 48000.0, 16, 16, 10, 0, 23, "IMPORT" },
    { Model::sx, "sx", "SP-404SX / SP-404A", 44100.0, 16, 12, 10, 120, 23, "ROLAND/IMPORT" },
    { Model::sp808, "808", "SP-808 / SP-808EX", 44100.0, 16, 0, 0, 0, 60, "Tamberlo for SP-808" },
};
}

const ModelFacts& modelFacts (Model model)
{
    const auto i = (int) model;
    // A value outside the table falls back to the mk2 row, in line with the switches below that
    // handle mk2 and default together.
    return table[i >= 0 && i <= 2 ? i : 0];
}

juce::String fileName (const juce::String& text, int maxLength)
{
    // The limit covers the name alone, as callers add ".wav" afterwards. The listed characters
    // include those that Windows doesn't allow in file names.
    return Denon::cleanName (text, maxLength, "\\/:,;*?\"<>|");
}

bool writeClip (juce::AudioFormatReader& reader, std::optional<Range> range, Model model, const juce::File& out,
                const juce::String& title, const juce::String& artist, const std::function<bool()>& stop, juce::String* why)
{
    const double sourceRate = reader.sampleRate;
    // Checked first because the length in seconds is a division by this rate.
    if (sourceRate <= 0)
        return writeFailed (why, unreadableSource);
    const auto r = range.value_or (Range { 0, (double) reader.lengthInSamples / sourceRate });
    const auto targetRate = modelFacts (model).sampleRate;
    // The length is counted in frames at the model's rate, while the start passed on below is in
    // samples of the source. For mk2, 2 s to 10 s of a 44.1 kHz source starts at sample 88200 and
    // gives 8 * 48000 = 384000 frames.
    const auto frames = (juce::int64) std::llround ((r.end - r.start) * targetRate);
    if (frames <= 0)
        return writeFailed (why, "the clip is empty");
    juce::StringPairArray info;
    info.set ("INAM", Denon::asciiFold (title));
    info.set ("IART", Denon::asciiFold (artist));
    info.set ("ISFT", "Tamberlo");
    return writeWavClip (reader, (juce::int64) std::llround (sourceRate * r.start), frames, targetRate,
                         std::abs (sourceRate - targetRate) >= 0.5, out, info, stop, why);
}

juce::String readMeName (Model model)
{
    switch (model)
    {
        case Model::mk2:
            return "Tamberlo SP-404MK2 pads.txt";
        case Model::sx:
            return "Tamberlo SP-404SX pads.txt";
        case Model::sp808:
            return "Tamberlo SP-808 files.txt";
    }
    return "Tamberlo pads.txt";
}
}

namespace SpExport
{
using namespace ombrex;

namespace
{
juce::String displayName (const juce::String& artist, const juce::String& title)
{
    // The placeholder artist is treated like a missing one, so neither ends up in folder names and
    // headings.
    if (artist.isEmpty() || artist == "Unknown artist")
        return title;
    return artist + " - " + title;
}
}

juce::String lengthText (const Options& options)
{
    // A length of zero or less stands for whole tracks, the same test that planFor makes.
    if (options.length <= 0)
        return "whole tracks";
    const auto bars = (juce::int64) options.length;
    return juce::String (bars) + (bars == 1 ? " bar" : " bars") + " from bar " + juce::String ((juce::int64) options.fromBar);
}

Plan planFor (const std::vector<Track>& tracks, const Options& options)
{
    Plan plan;
    std::vector<SP::TrackParts> parts;
    // Used only for the size estimate; writeClip takes its rate from the model table, so the two
    // have to agree.
    const double rate = (options.model == SP::Model::sx || options.model == SP::Model::sp808) ? 44100.0 : 48000.0;

    for (const auto& track : tracks)
    {
        SP::TrackParts p { track.title, track.artist, {} };
        std::optional<SP::Range> range;
        double seconds = track.duration;
        if (options.length > 0)
        {
            const auto grid = track.grid();
            if (grid && grid->bpm > 0)
            {
                // Bars count from 1 and have four beats. Eight bars from bar 5 run from beat 16 to
                // beat 48, which is 8 s to 24 s at a steady 120 bpm with beat 0 at 0 s. A fromBar
                // below 1 starts at beat 0.
                const double startBeat = options.fromBar - 1 > 0 ? (options.fromBar - 1) * 4 : 0.0;
                // The grid can reach past either end of the audio, so both times are held within
                // the track.
                const double start = std::max (0.0, grid->beatTime (startBeat));
                const double end = std::min (track.duration, grid->beatTime (startBeat + options.length * 4));
                // A start beyond the track or a clip under 0.1 s leaves the range empty. The whole
                // track is then used and counted in wentWhole.
                if (track.duration > start && end - start >= 0.1)
                {
                    range = SP::Range { start, end };
                    seconds = end - start;
                }
            }
            if (! range)
                ++plan.wentWhole;
        }

        const auto add = [&] (const juce::File& file, const juce::String& title, const juce::String& label) {
            p.parts.add (label);
            // Every file of a track gets the same range, so its stems stay aligned with each
            // other. Sources are added in the order in which the places are made further down, and
            // Writer::run relies on that.
            plan.sources.push_back ({ file, title, track.artist, range });
            // Four bytes a frame for 16-bit stereo, plus 1024 for each file: 10 s at 48 kHz counts
            // as 1,921,024 bytes.
            plan.bytes += (juce::int64) (std::max (0.0, seconds) * rate) * 4 + 1024;
        };
        for (auto kind : StemCache::stemsFor (track.id))
        {
            const auto label = DenonExport::stemLabel (kind);
            add (StemCache::file (track.id, kind), track.title + " [" + label + "]", label);
        }
        if (options.full)
            add (juce::File (track.path), track.title, "Full");
        parts.push_back (std::move (p));
    }

    const auto& row = SP::modelFacts (options.model);
    int count = 0;
    for (const auto& p : parts)
        count += p.parts.size();
    // Running numbers have at least three digits, and more once the count needs them, so that
    // sorting by name keeps the planned order.
    const int width = std::max (3, juce::String (count).length());
    int bank = 0, pad = 1, n = 0;
    for (const auto& p : parts)
    {
        const auto name = displayName (p.artist, p.title);
        // On mk2 a track that doesn't fit in the rest of a bank moves to the next one. With pad 14
        // next, four parts give 4 + 13 = 17, more than 16, so they start on pad 1 of the next
        // bank; from pad 13 they just fit. The test for pad > 1 avoids leaving a bank empty when a
        // track is too big for any.
        if (options.model == SP::Model::mk2 && pad > 1 && p.parts.size() + pad - 1 > row.padsPerBank)
            ++bank, pad = 1;
        for (int j = 0; j < p.parts.size(); ++j)
        {
            // Bank -1 means no pad, and it stays that way unless a bank is free below.
            SP::Placed e { name, p.parts[j], {}, {}, -1, 0 };
            switch (options.model)
            {
                case SP::Model::sx:
                    e.folder = row.importFolder;
                    // The number leads because the unit loads files in name order. n counts the
                    // files of earlier tracks, so with n = 4 the third part is 4 + 2 + 1 = 7,
                    // written "007".
                    e.file = SP::fileName (juce::String (n + j + 1).paddedLeft ('0', width) + " " + p.parts[j] + " " + p.title,
                                           row.nameLength)
                        + ".wav";
                    break;
                case SP::Model::sp808:
                    e.folder = juce::String (row.importFolder) + "/" + SP::fileName (name, 60);
                    e.file = SP::fileName (juce::String (j + 1) + " " + p.parts[j], row.nameLength) + ".wav";
                    break;
                case SP::Model::mk2:
                default:
                    e.folder = juce::String (row.importFolder) + "/" + SP::fileName (name, 32);
                    e.file = SP::fileName (juce::String (j + 1) + " " + p.parts[j] + " " + p.title, row.nameLength) + ".wav";
                    break;
            }
            if (row.padsPerBank > 0)
            {
                // Once the banks run out, files are still planned and written, but without a pad.
                // The count goes on past the last bank, so every later file ends up without one
                // too.
                if (bank < row.banks)
                    e.bank = bank, e.pad = pad;
                if (++pad > row.padsPerBank)
                    ++bank, pad = 1;
            }
            plan.placed.push_back (std::move (e));
        }
        n += p.parts.size();
    }
    return plan;
}

juce::String readMe (const Plan& plan, const Options& options)
{
    const auto& row = SP::modelFacts (options.model);
    juce::StringArray lines;
    lines.add (juce::String ("Stems for the Roland ") + row.displayName + ", made by Tamberlo");
    lines.add ("Tamberlo isn't affiliated with or endorsed by Roland. Product names belong to their owners.");
    lines.add ({});
    lines.add ("Files: " + juce::String ((int) plan.placed.size()) + ", " + lengthText (options) + ", 16-bit "
               + (row.sampleRate > 46000 ? "48" : "44.1") + " kHz stereo WAV.");
    lines.add ({});
    switch (options.model)
    {
        case SP::Model::sx:
            lines.addArray (
                { "Loading them (SP-404SX Owner's Manual and SP-404A Reference Manual, \"Importing WAVE Files\"):",
                  "1. Use a card formatted on the unit. The files are in its /ROLAND/IMPORT folder.",
                  "2. On the unit: FUNC (SP-404SX) or SHIFT (SP-404A) + pad 3 (IMPORT), choose bank A, press pad 1, press REC.",
                  "3. The files load in name order from that pad, overwriting what's there, and leave the IMPORT folder.",
                  "   Roland's manual doesn't say whether an import carries on into the next bank after pad 12: if it",
                  "   stops there, import the rest from the next bank's pad 1.", "", "Pads (when you start from A-1):" });
            break;
        case SP::Model::sp808:
            lines.addArray (
                { "The SP-808 and SP-808EX can't load files from a computer: they record to Zip disks in Roland's own format.",
                  "Play these files into the unit and sample them: from a computer or an audio CD",
                  "into the LINE or AUX inputs, or digitally with the OP1 / OP2 expansion's S/PDIF input on a disk formatted at",
                  "44.1 kHz. A track's stems all start at the same moment, so sample each from the start of its file.", "",
                  "Files:" });
            break;
        case SP::Model::mk2:
        default:
            lines.addArray (
                { "Loading them (SP-404MK2 Reference Manual, \"Importing samples\"):",
                  "1. Use a card formatted on the SP-404MK2. The files are in the IMPORT folder at the card's root, a folder per "
                  "track.",
                  "2. On the unit: hold SHIFT and press pad 13, choose IMPORT > IMPORT from SD-CARD > SAMPLE.",
                  "3. Choose the bank and pad below, open the track's folder with the VALUE knob and press it on the file.",
                  "   SHIFT + VALUE selects several files at once.", "",
                  "Suggested pads (each track on consecutive pads of one bank):" });
            break;
    }

    juce::String heading;
    bool unplaced = false;
    for (const auto& e : plan.placed)
    {
        // A heading is printed when the track name changes, so neighbouring tracks of the same
        // name share one.
        if (e.track.isNotEmpty() && e.track != heading)
        {
            lines.add ({});
            lines.add (e.track);
            heading = e.track;
        }
        juce::String padText;
        // Banks count from 0 and pads from 1: bank 1 with pad 3 reads "B-3".
        if (e.bank >= 0)
            padText = (juce::String::charToString ((juce::juce_wchar) ('A' + e.bank)) + "-" + juce::String (e.pad))
                          .paddedRight (' ', 6);
        unplaced = unplaced || e.bank < 0;
        lines.add ("  " + padText + e.part.paddedRight (' ', 8) + e.folder + "/" + e.file);
    }
    // Files for sp808 have no bank either, so the pad count is tested as well to keep this note
    // out of their list.
    if (row.padsPerBank > 0 && unplaced)
    {
        lines.add ({});
        lines.add ("More files than one project's " + juce::String (row.banks)
                   + " banks hold: those without a pad go in another project.");
    }
    // Windows line endings, including one after the last line.
    return lines.joinIntoString ("\r\n") + "\r\n";
}

juce::String resultMessage (const Writer& writer, const Options& options)
{
    // The writer's results are filled in by run, so this message makes sense only after it.
    const auto& row = ombrex::SP::modelFacts (options.model);
    const auto importFolder = options.dest.getChildFile (row.importFolder);
    juce::String message =
        juce::String (writer.written()) + " files for the " + row.displayName + " are in " + importFolder.getFullPathName();
    // Only point at the read-me when it was written.
    if (writer.readMeWritten())
        message << ", with \"" << ombrex::SP::readMeName (options.model) << "\" listing what goes on which pad.";
    else
        message << ". The read-me listing the pads couldn't be written.";
    message << "\n\n";
    switch (options.model)
    {
        case ombrex::SP::Model::sx:
            message << "On the SP-404SX (FUNC + pad 3) or SP-404A (SHIFT + pad 3): choose bank A, press pad 1, then REC. The "
                       "files load in order from that pad and leave the IMPORT folder.";
            break;
        case ombrex::SP::Model::sp808:
            message << "The SP-808 can't load files: play these into its inputs and sample them (see the read-me).";
            break;
        case ombrex::SP::Model::mk2:
        default:
            message << "On the SP-404MK2: SHIFT + pad 13 > IMPORT > IMPORT from SD-CARD > SAMPLE, pick the pad, open the track's "
                       "folder and choose the file (SHIFT + VALUE picks several).";
            break;
    }
    const int whole = writer.plan().wentWhole;
    if (whole >= 1)
        message << "\n\n"
                << whole << (whole == 1 ? " track has" : " tracks have")
                << " no beat grid (or is shorter than that), so it went whole.";
    // The sp808 files are played into the unit rather than loaded from a card, so there is nothing
    // to eject.
    if (options.model != ombrex::SP::Model::sp808)
        message << "\n\nEject the card before you take it out.";
    return message;
}

// The writer holds its own plan and options, so what the caller does with theirs later has no
// effect on a run.
Writer::Writer (Plan p, Options o) : thePlan (std::move (p)), options (std::move (o)) {}

// Returns true once every clip is written, even if the read-me fails. A stop returns false without
// setting failure, while an error returns false with the reason in it. stop may be empty, but
// progress is called unchecked and must be set. Clips already written stay on the card when a run
// ends early.
bool Writer::run (const std::function<bool()>& stop, const std::function<void (double, const juce::String&)>& progress)
{
    const int count = (int) thePlan.placed.size();
    for (int i = 0; i < count; ++i)
    {
        if (stop && stop())
            return false;
        const auto& entry = thePlan.placed[(size_t) i];
        const auto& source = thePlan.sources[(size_t) i];
        const auto folder = options.dest.getChildFile (entry.folder);
        // Creates missing parent folders as well, and succeeds when the folder already exists, as
        // it does from a track's second file on.
        if (! folder.createDirectory())
        {
            failure = "Couldn't create " + folder.getFullPathName() + " (is the card locked or full?)";
            return false;
        }
        const auto clip = folder.getChildFile (entry.file);
        progress ((double) i / std::max (1, count),
                  entry.file + "  (" + juce::String (i + 1) + " of " + juce::String (count) + ")");
        auto reader = AudioLoader::openReader (source.file);
        juce::String why = reader == nullptr ? juce::String (unreadableSource) : juce::String();
        if (reader == nullptr
            || ! SP::writeClip (*reader, source.range, options.model, clip, source.title, source.artist, stop, &why))
        {
            // writeClip is given stop too, so its failure may just be the user cancelling. Asking
            // again keeps that from being reported as an error.
            if (stop && stop())
                return false;
            failure = "Couldn't write " + clip.getFullPathName() + " from " + source.file.getFullPathName()
                + (why.isEmpty() ? juce::String() : " (" + why + ")");
            return false;
        }
        ++clips;
        progress ((double) (i + 1) / std::max (1, count), entry.file);
    }
    if (stop && stop())
        return false;

    // The result box tells the user to read this file, so whether it is there is known.
    const auto text = readMe (thePlan, options);
    // replaceFile returns the problem as text, so an empty result means the file was written. It
    // goes in the chosen folder itself, not in the import folder.
    readMeDone =
        replaceFile (options.dest.getChildFile (SP::readMeName (options.model)), text.toRawUTF8(), text.getNumBytesAsUTF8())
            .isEmpty();
    return true;
}
}
