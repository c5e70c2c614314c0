// Recording the pads' or the groove's output into WAV files. Message thread; the engines
// hand each block to a threaded writer whose disk writes run on the recorder thread.
#include "studio/StudioRecorder.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_engine/PadEngine.h"
#include "studio/StudioContext.h"

using namespace ombrex::sampler;

namespace
{
constexpr int recorderBufferFrames = 131072;        // about 2.7 s at 48 kHz: disk stalls stay off the audio thread
constexpr juce::int64 smallestKeptRecording = 1000; // a header and almost nothing
}

StudioRecorder::StudioRecorder (StudioContext& c, PadEngine& p, GrooveEngine& g) : context (c), padEngine (p), grooveEngine (g) {}

bool StudioRecorder::setRecorder (bool groove, QueuedAudioWriter* writer, std::shared_ptr<Writing> owner)
{
    return groove ? grooveEngine.setRecorder (writer, std::move (owner)) : padEngine.setRecorder (writer, std::move (owner));
}

void StudioRecorder::toggleRecord (bool groove)
{
    auto& recording = groove ? grooveRecording : padsRecording;

    if (recording.on)
    {
        // The engine frees the writer, which writes what it holds and closes the file,
        // once no callback can still be writing to it: now, or when a late one has ended.
        recording.on = false;
        if (setRecorder (groove, nullptr, nullptr))
            land (recording.file);
        else
            closing.push_back ({ recording.writing, recording.file });
        context.sendChangeMessage();
        return;
    }

    const auto name = juce::String (groove ? "Groove" : "Pads") + " recording "
        + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S") + ".wav";
    const auto folder =
        groove ? context.grooveFolder().getChildFile ("Exports") : context.padsFolder().getChildFile ("Recordings");
    auto file = folder.getChildFile (name);
    // A stream opened on an existing file writes after its end: a second recording
    // within the same second gets a name of its own instead.
    if (file.exists())
        file = file.getNonexistentSibling (true);
    recording.file = file;

    folder.createDirectory();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto stream = std::make_unique<juce::FileOutputStream> (file); stream->openedOk())
    {
        const double rate = context.engine() != nullptr ? context.engine()->sampleRate() : padEngine.getRate();
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer != nullptr)
            stream.release(); // the writer owns it now
    }
    if (writer == nullptr)
    {
        if (file.existsAsFile() && file.getSize() == 0)
            file.deleteFile(); // the empty file the failed attempt made
        context.showError ("Couldn't create " + file.getFullPathName());
        return;
    }

    if (! recorderThread->isThreadRunning())
        recorderThread->startThread();
    auto writing = std::make_shared<Writing>();
    writing->thread = recorderThread;
    writing->writer = std::make_unique<QueuedAudioWriter> (writer.release(), *recorderThread, recorderBufferFrames);
    recording.on = true;
    recording.writing = writing;
    auto* queued = writing->writer.get();
    setRecorder (groove, queued, std::move (writing));
    Analytics::event (groove ? "groove_record" : "pads_record", {});
    context.sendChangeMessage();
}

void StudioRecorder::land (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() <= smallestKeptRecording)
        return;
    if (context.host().importFile && context.host().importFile (file, std::nullopt))
        context.showInfo ("Recording saved", file.getFileNameWithoutExtension() + " is in your library.");
    else
        context.showInfo ("Recording saved",
                          file.getFileNameWithoutExtension() + " is in " + file.getParentDirectory().getFullPathName() + ".");
}

void StudioRecorder::landClosedRecordings()
{
    std::vector<juce::File> closed;
    for (auto it = closing.begin(); it != closing.end();)
        if (it->writing.expired())
        {
            closed.push_back (it->file);
            it = closing.erase (it);
        }
        else
            ++it;
    for (const auto& file : closed)
        land (file);
    if (! closed.empty())
        context.sendChangeMessage();
}

StudioRecorder::~StudioRecorder()
{
    // A late callback may still hold a writer: the engines keep it (and its thread) until then.
    padEngine.setRecorder (nullptr, nullptr);
    grooveEngine.setRecorder (nullptr, nullptr);
}
