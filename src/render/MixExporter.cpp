/*
 * Renders a mix to a temporary float file while measuring it, then works out one gain and writes
 * the result in the chosen format. The gain depends on the loudness and peak of the whole window,
 * which is why the audio is read back in a second pass. Each step that fails returns early through
 * one helper, and a cleanup object declared before the writers deletes the temporary files on the
 * way out. The target is touched only by the final rename. The rest writes the text side files and
 * words the loudness for the user.
 */
#include "render/MixExporter.h"
#include "core/FileNames.h"
#include "render/AacEncoder.h"
#include "render/MixRenderer.h"
#include "analysis/LoudnessMeter.h"
#include "core/CheckedStream.h"
#include "core/FileReplace.h"
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
// Frames per block in both passes, and so the longest stretch between two cancel checks in those
// loops: about 0.74 s of audio at 44100 Hz.
constexpr int passBlock = 32768;
constexpr int streamBuffer = 16384;

// The largest sample an export writes: -1 dBFS less a hair, so that rounding to
// 24 bits can never carry a sample above -1 dBFS.
constexpr float sampleCeiling = 0.8912509f * (1.0f - 1.0f / 1048576.0f);

std::vector<MixExporter::Format> offeredFormats()
{
    std::vector<MixExporter::Format> list { MixExporter::Format::wav, MixExporter::Format::aiff, MixExporter::Format::flac };
    if (AacEncoder::isAvailable())
        list.push_back (MixExporter::Format::aac);
    return list;
}

juce::String uuidHex()
{
    return juce::Uuid().toString(); // 32 lower-case hexadecimal digits
}

/** An audio writer on a file whose every write, seek and final flush is checked. */
struct CheckedWriter
{
    bool failed = false;
    juce::String reason; ///< the system's words for the first failure, for the user
    // Declared last so that it is destroyed first: closing the file can still set failed and
    // reason, which must exist until then.
    std::unique_ptr<juce::AudioFormatWriter> writer;

    bool open (juce::AudioFormat& format, const juce::File& file, double rate, int bits)
    {
        // A FileOutputStream on an existing file appends to it, so an old file has to go first.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file, streamBuffer);
        if (! stream->openedOk())
        {
            reason = stream->getStatus().getErrorMessage();
            return false;
        }
        // The stream reports into this object's failed and reason, so the object must not be moved
        // or copied while the writer is open.
        auto checked = std::make_unique<ombrex::CheckedStream> (std::move (stream), failed, &reason);
        // createWriterFor takes the stream over only when it succeeds; after a null result the
        // unique_ptr still deletes it.
        writer.reset (format.createWriterFor (checked.get(), rate, 2, bits, {}, 0));
        if (writer == nullptr)
        {
            reason = "the audio format refused the file";
            return false;
        }
        checked.release(); // the writer owns it now
        return true;
    }

    /// "<what> (<reason>)", or what alone when no reason is known.
    juce::String describe (const juce::String& what) const { return reason.isEmpty() ? what : what + " (" + reason + ")"; }

    bool write (const juce::AudioBuffer<float>& buffer, int frames)
    {
        // Both are asked because a failed write or seek underneath may show only in the flag.
        return writer->writeFromAudioSampleBuffer (buffer, 0, frames) && ! failed;
    }

    /// Closes the file; false when anything of it did not reach the disk.
    bool close()
    {
        // Destroying the writer completes the header and flushes the buffer, so failed is final
        // only after this line.
        writer.reset();
        return ! failed;
    }
};

/** Files a call made that go when it returns, whatever the outcome. */
struct Leftovers
{
    std::vector<juce::File> files;
    ~Leftovers()
    {
        for (auto& f : files)
            f.deleteFile();
    }
};

// rename() replaces an existing target in one step but works only within one file system, which is
// why the partial file sits beside the output. On failure errno holds the cause for the caller's
// message.
bool renameOver (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

std::string withCRLF (const std::string& text)
{
    std::string out;
    out.reserve (text.size() + text.size() / 16);
    for (char c : text)
    {
        // Expects bare LF input; text that already had CR LF would end up with two CRs.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool writeText (const juce::File& file, const std::string& bytes)
{
    // replaceFile() answers with an error text, so empty means success.
    return ombrex::replaceFile (file, bytes.data(), bytes.size()).isEmpty();
}

juce::String nameFromPath (const juce::String& path)
{
    // Cuts at either kind of slash, then drops the last extension: "C:\Music\Song.mp3" gives
    // "Song". A part that isn't found leaves the string whole.
    return path.fromLastOccurrenceOf ("/", false, false)
        .fromLastOccurrenceOf ("\\", false, false)
        .upToLastOccurrenceOf (".", false, false);
}
}

// Filled once during static initialisation, so an ffmpeg installed later is offered only after a
// restart. isAvailable() must not depend on another source file's globals being set up already.
const std::vector<MixExporter::Format> MixExporter::formats = offeredFormats();

std::optional<MixExporter::Result> MixExporter::run (const ombrex::MixTimeline& timeline,
                                                     const std::map<std::string, juce::File>& files, const juce::File& out,
                                                     const Options& options, const std::function<void (double)>& progress,
                                                     const std::function<bool()>& cancelled, juce::String& error,
                                                     ombrex::TimeStretcherFactory makeStretcher)
{
    auto report = [&] (double fraction) {
        if (progress)
            progress (fraction);
    };
    auto isCancelled = [&] { return cancelled && cancelled(); };
    auto fail = [&] (const juce::String& message) -> std::optional<Result> {
        error = message;
        return std::nullopt;
    };

    const int format = (int) options.format;
    // Refuses a number cast to Format that names no enumerator, before any file is made. A new
    // format needs this bound raised.
    if (format < 0 || format > 3)
        return fail ("Unknown export format");
    const bool aac = options.format == Format::aac;
    const double rate = options.sampleRate;
    // Declared before the renderer, writers and reader, so it is destroyed after them and deletes
    // files that are already closed.
    Leftovers leftovers;

    // Set-up.
    MixRenderer renderer (timeline, files, rate, std::move (makeStretcher));
    renderer.setTailSeconds (2.0);

    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto renderFile = temp.getChildFile ("ombrex-render-" + uuidHex() + ".wav");
    // Listed before it is opened, so a file left by a failed open goes too.
    leftovers.files.push_back (renderFile);
    juce::WavAudioFormat wav;
    CheckedWriter first;
    // 32-bit WAV holds floats, so peaks above full scale survive until the gain is known.
    if (! first.open (wav, renderFile, rate, 32))
        return fail (first.describe ("Couldn't create a temporary file"));
    const ombrex::InUseMark renderInUse (renderFile); // kept by another copy's start-up clean-up

    ombrex::LoudnessMeter meter (rate, 2);
    const double start = std::max (0.0, options.start);
    if (start > 0.0)
        renderer.seek (start);
    double windowEnd = renderer.endSeconds();
    // A chosen end gets the tail added, but never runs past the renderer's own end: an end of 60 s
    // renders up to 62 s.
    if (options.end > options.start)
        windowEnd = std::min (options.end + renderer.tailSeconds(), windowEnd);
    // The floor keeps the progress division below from dividing by zero for an empty window.
    const double span = std::max (windowEnd - start, 0.001);
    juce::AudioBuffer<float> buffer (2, passBlock);

    // The frames the first pass renders: up to the window's end, in calls of passBlock.
    juce::int64 toRender = 0;
    // Counts in the same block steps as the render loop. One second at 44100 Hz gives 32768, then
    // 11332, then 0, which ends the count. It must come after the seek, since framesLeft() is read
    // once, here.
    for (const auto left = renderer.framesLeft();;)
    {
        const auto remaining = std::llround ((windowEnd - (start + (double) toRender / rate)) * rate);
        const auto frames = std::min<juce::int64> ({ remaining, passBlock, left - toRender });
        if (frames < 1)
            break;
        toRender += frames;
    }
    // hardware_concurrency() may return 0 when the number of cores is unknown, hence the minimum
    // of 1.
    const int threads = options.threads > 0 ? options.threads : (int) std::max (1u, std::thread::hardware_concurrency());
    if (threads > 1)
        renderer.stretchAhead (threads, toRender, temp, isCancelled);

    // First pass: render and measure.
    for (juce::int64 rendered = 0; rendered < toRender;)
    {
        if (isCancelled())
            return fail ("Cancelled");
        const int frames = renderer.render (buffer, 0, (int) std::min<juce::int64> (toRender - rendered, passBlock));
        // No frames while some are still due means a failure, or a cancel that came in since the
        // check above. Cancel is asked first so the user isn't shown an error for it. Without a
        // return here the loop would never end.
        if (frames == 0)
        {
            if (isCancelled())
                return fail ("Cancelled");
            const auto why = renderer.failure();
            return fail (why.isEmpty() ? juce::String ("Couldn't render the mix")
                                       : "Couldn't write the temporary file (" + why + ")");
        }
        rendered += frames;
        meter.process (buffer.getArrayOfReadPointers(), 2, frames);
        if (! first.write (buffer, frames))
            return fail (first.describe ("Couldn't write the temporary file"));
        report (std::min (0.8, (renderer.position() - start) / span * 0.8));
    }
    // The file must be closed before the second pass reads it, or its header and last samples
    // could be missing.
    if (! first.close())
        return fail (first.describe ("Couldn't write the temporary file"));

    // One gain: the loudness target, never letting the sample peak pass -1 dBFS.
    const double loudness = meter.integratedLoudness();
    const double peak = meter.peak();
    // A silent mix measures as minus infinity and gets no loudness gain.
    const double base = options.normalise && std::isfinite (loudness) ? options.targetLufs - loudness : 0.0;
    // The gain that would bring the peak to exactly -1 dBFS; the floor avoids the logarithm of
    // zero. At -20 LUFS with a peak of 0.8 and a target of -14, base is +6 dB but ceiling is about
    // +0.94 dB, so the file reaches only about -19.1 LUFS.
    const double ceiling = -1.0 - 20.0 * std::log10 (std::max (peak, 1.0e-9));
    // Applies without normalising too: base is then 0, so a loud mix is turned down but a quiet
    // one is never turned up.
    const double gainDb = std::min (base, ceiling);
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);

    // Second pass: read back, gain, write the output format.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (renderFile), true));
    if (reader == nullptr)
        return fail ("Couldn't read the rendered audio back");

    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    // Stays WAV for AAC as well, as the input file for ffmpeg.
    juce::AudioFormat* outputFormat = &wav;
    if (options.format == Format::aiff)
        outputFormat = &aiff;
    else if (options.format == Format::flac)
        outputFormat = &flac;

    out.getParentDirectory().createDirectory();
    // The output is made under a hidden temporary name beside it (keeping its
    // extension, which tells ffmpeg the container) and renamed over it at the end.
    const auto partial = out.getSiblingFile ("." + out.getFileNameWithoutExtension() + "." + uuidHex().substring (0, 12)
                                             + ".partial" + out.getFileExtension());
    // After a successful rename nothing is left under this name, so the cleanup does not touch the
    // finished file.
    leftovers.files.push_back (partial);
    juce::File target = partial;
    if (aac)
    {
        target = temp.getChildFile ("ombrex-aac-" + uuidHex() + ".wav");
        leftovers.files.push_back (target);
    }
    // The first pass fills 0 to 0.8. For AAC this pass stops at 0.88, where progress waits until
    // ffmpeg is done.
    const double endFraction = aac ? 0.88 : 1.0;

    CheckedWriter second;
    if (! second.open (*outputFormat, target, rate, 24))
        return fail (second.describe ("Couldn't create " + out.getFileName()));
    const ombrex::InUseMark targetInUse (target);

    const auto total = reader->lengthInSamples;
    for (juce::int64 done = 0; done < total;)
    {
        if (isCancelled())
            return fail ("Cancelled");
        const int frames = (int) std::min<juce::int64> (total - done, passBlock);
        if (! reader->read (&buffer, 0, frames, done, true, true))
            return fail ("Couldn't read the rendered audio back");
        for (int c = 0; c < 2; ++c)
        {
            auto* x = buffer.getWritePointer (c);
            juce::FloatVectorOperations::multiply (x, gain, frames);
            // Catches the loudest samples, which the gain can leave a hair above the ceiling.
            juce::FloatVectorOperations::clip (x, x, -sampleCeiling, sampleCeiling, frames);
        }
        if (! second.write (buffer, frames))
            return fail (second.describe ("Couldn't write " + out.getFileName()));
        done += frames;
        report (0.8 + (endFraction - 0.8) * (double) done / (double) total);
    }
    // Must happen before ffmpeg reads the file or the rename publishes it.
    if (! second.close())
        return fail (second.describe ("Couldn't write " + out.getFileName()));
    reader.reset();

    if (aac)
    {
        const auto ffmpeg = AacEncoder::ffmpeg();
        if (ffmpeg.isEmpty())
            return fail ("AAC export needs ffmpeg (sudo apt install ffmpeg)");
        const auto encoded = AacEncoder::encode (ffmpeg, target, partial, cancelled);
        if (encoded.outcome == AacEncoder::Run::Outcome::cancelled)
            return fail ("Cancelled");
        if (encoded.outcome == AacEncoder::Run::Outcome::couldNotStart)
            return fail ("Couldn't run ffmpeg");
        // A zero exit code alone isn't enough: without the file there is nothing to rename.
        if (encoded.exitCode != 0 || ! partial.existsAsFile())
        {
            const auto log = encoded.output.trim();
            // Keeps the last 200 characters, as ffmpeg prints its error at the end; a shorter log
            // is kept whole.
            return fail ("ffmpeg couldn't encode AAC: " + log.substring (std::max (0, log.length() - 200)));
        }
    }

    if (! renameOver (partial, out))
        return fail ("Couldn't write " + out.getFileName() + " (" + juce::String (std::strerror (errno)) + ")");

    report (1.0);
    Result result;
    result.file = out;
    // Counts the frames really written, tail included.
    result.seconds = (double) total / rate;
    result.loudness = loudness;
    result.gainDb = gainDb;
    // Left empty for a silent mix or without normalising; the loudness text chooses its wording by
    // this.
    if (options.normalise && std::isfinite (loudness))
        result.target = options.targetLufs;
    return result;
}

bool MixExporter::writeTracklists (const juce::File& out, const juce::String& title,
                                   const std::vector<ombrex::MixTrackInfo>& tracks, const std::vector<double>& cueTimes)
{
    const auto sheet = ombrex::MixTracklist::cueSheet (title.toStdString(), out.getFileName().toStdString(), tracks, cueTimes);
    const auto list = ombrex::MixTracklist::text (tracks, cueTimes);
    // When the CUE sheet can't be written, the text tracklist isn't tried.
    if (! writeText (ombrex::siblingFile (out, out.getFileNameWithoutExtension() + ".cue"), withCRLF (sheet)))
        return false;
    return writeText (ombrex::siblingFile (out, out.getFileNameWithoutExtension() + ".txt"), withCRLF (list));
}

juce::String MixExporter::playlistName (const juce::String& title)
{
    return ombrex::fileNameFor (title, "Mix");
}

bool MixExporter::writePlaylists (const juce::File& out, const juce::String& title,
                                  const std::vector<ombrex::Interop::TrackInfo>& tracks)
{
    const auto folder = out.getParentDirectory();
    const auto name = playlistName (title);

    ombrex::Interop::Playlist playlist;
    playlist.name = title;
    for (const auto& t : tracks)
        playlist.paths.add (t.path);
    // Brings the XML to LF line ends, the same as the M3U8 below.
    const auto xml = ombrex::Interop::rekordboxXMLString (tracks, { playlist }).replace ("\r\n", "\n");
    if (! writeText (ombrex::fileInFolder (folder, name, ".xml"), xml.toStdString()))
        return false;

    std::string m3u = "#EXTM3U\n";
    for (const auto& t : tracks)
    {
        const auto shown = t.title.isNotEmpty() ? t.title : nameFromPath (t.path);
        const auto display = t.artist.isNotEmpty() ? t.artist + " - " + shown : shown;
        // -1 is the M3U way to say the length is unknown; 215.6 s is written as 216.
        const long long seconds = t.duration > 0.0 ? std::llround (t.duration) : -1;
        m3u += "#EXTINF:" + std::to_string (seconds) + "," + display.toStdString() + "\n";
        m3u += t.path.toStdString() + "\n";
    }
    return writeText (ombrex::fileInFolder (folder, name, ".m3u8"), m3u);
}

double MixExporter::Result::shortOfTarget() const noexcept
{
    if (! target.has_value() || ! std::isfinite (loudness))
        return 0.0;
    // A shortfall under a twentieth of a dB is rounding, not the limit.
    const double missing = *target - reached();
    return missing >= 0.05 ? missing : 0.0;
}

juce::String MixExporter::Result::loudnessText() const
{
    if (! std::isfinite (loudness))
        return "silent";
    const auto lufs = [] (double v) { return juce::String (v, 1) + " LUFS"; };
    if (target.has_value())
    {
        if (const double missing = shortOfTarget(); missing > 0.0)
            return lufs (reached()) + ", " + juce::String (missing, 1) + " dB short of " + lufs (*target)
                + ": louder, the peaks would pass -1 dBFS (" + lufs (loudness) + " before normalising)";
        return lufs (reached()) + " (" + lufs (loudness) + " before normalising)";
    }
    // A cut under 0.05 dB would be shown as "0.0 dB", so it isn't mentioned. A peak at full scale
    // reads as turned down 1.0 dB.
    if (gainDb <= -0.05)
        return lufs (reached()) + " (turned down " + juce::String (-gainDb, 1) + " dB so the peaks stay under -1 dBFS)";
    return lufs (reached());
}
