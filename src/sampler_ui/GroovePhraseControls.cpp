// The groove screen's Phrases panel: recording the master or the pads as a phrase,
// cutting a phrase from a library track, and relinking missing phrase audio.
#include "sampler_ui/GrooveRelink.h"
#include "core/ThreadNames.h"
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/PadSelection.h"
#include "studio/SampleStore.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioFiles.h"
#include "studio/StudioSampling.h"

/** Copies the chosen audio in on a worker thread behind a progress window with a stop
    button, which waits for the copy to stop at its next step (a thread is never killed);
    the result is taken in on the message thread. */
class GrooveScreen::RelinkJob : public juce::ThreadWithProgressWindow
{
public:
    // Everything the worker needs is copied in or worked out here, the folder included, so run()
    // never has to read the screen or the groove from its own thread.
    RelinkJob (GrooveScreen& s, juce::String id, juce::File file, juce::String name, juce::StringArray others)
        : juce::ThreadWithProgressWindow ("Relinking phrase audio", true, true, -1), screen (s), phraseId (std::move (id)),
          chosen (std::move (file)), fileName (std::move (name)), otherMissing (std::move (others)),
          folder (s.studio.grooveFolder().getChildFile ("Phrases"))
    {
    }

    // Runs on the worker thread and touches only the job's own members. The result is read later,
    // on the message thread, once the thread has finished.
    void run() override
    {
        ombrex::nameThisThread ("relink");
        result = samplerui::relinkPhraseFiles (
            folder, chosen, fileName, otherMissing, [this] { return threadShouldExit(); },
            [this] (double p) { setProgress (p); });
    }

    // The screen owns this job, so taking the result in here would destroy the object while its
    // own method is running. The work is posted to the message loop instead. The flag for a
    // stopped job is ignored: whatever result the copy returned is passed on.
    void threadComplete (bool) override
    {
        juce::Component::SafePointer<GrooveScreen> safe (&screen);
        // The raw pointer is only compared until the screen is known to exist and still to hold
        // this very job; before that it may point to a deleted object.
        juce::MessageManager::callAsync ([safe, self = this] {
            if (safe == nullptr || safe->relinkJob.get() != self)
                return;
            // Taking the job out of the screen first leaves relinkJob empty, so another relink can
            // start. The job itself lives until the end of this lambda, after its id and result
            // have been used.
            const auto owned = std::move (safe->relinkJob);
            safe->takeRelinked (self->phraseId, std::move (self->result));
        });
    }

private:
    GrooveScreen& screen;
    juce::String phraseId;
    juce::File chosen;
    juce::String fileName;
    juce::StringArray otherMissing;
    juce::File folder;
    samplerui::RelinkResult result;
};

void GrooveScreen::buildPhraseControls()
{
    for (auto* c :
         std::initializer_list<juce::Component*> { &sourceChoice, phraseList.get(), &captureBarsChoice, &recordMasterButton,
                                                   &recordPadsButton, &trackPicker, &fromBarBox, &addPhraseButton, &tipLabel })
        phrasesPanel.addAndMakeVisible (c);
    captureBarsChoice.setSelected (2);
    fromBarBox.setValue (1);
    typing.add (fromBarBox.typedFields());
    sourceChoice.setSelected (0);
    tipLabel.setTitle ("Tip");
    tipLabel.setFont (Theme::font (11.0f));
    tipLabel.setColour (juce::Label::textColourId, Theme::textMuted);
    tipLabel.setJustificationType (juce::Justification::topLeft);
    recordMasterButton.setTooltip ("Record the decks as a phrase, from the playing deck's next bar");
    recordPadsButton.setTooltip ("Record the Pads screen's pattern as a phrase, from its next bar");
    addPhraseButton.setTooltip ("Make a phrase of the picked track (or stem), from that bar");

    // The handler sets the selection itself and then lays the screen out again for the new source.
    sourceChoice.onChange = [this] (int i) {
        sourceChoice.setSelected (i);
        resized();
    };
    captureBarsChoice.onChange = [this] (int i) { captureBarsChoice.setSelected (i); };
    recordMasterButton.onClick = [this] { studio.sampling().recordMasterPhrase (captureBars()); };
    recordPadsButton.onClick = [this] { studio.sampling().recordPadsPhrase (captureBars()); };
    addPhraseButton.onClick = [this] { addPhraseClicked(); };
}

void GrooveScreen::addPhraseClicked()
{
    if (trackPicker.selectedTrack().isEmpty())
    {
        state.showGuidance ("No track picked", "Pick a track in the list first.");
        return;
    }
    addPhraseFrom (trackPicker.selectedTrack(), trackPicker.pickedStem());
    sourceChoice.setSelected (0);
    resized();
}

// Bar 1 is beat 0 and bar 5 is beat 16, hence (bar - 1) * 4. A track that is not found or has no
// beat grid starts at 0, whatever bar is set. The bar and the length are read from the panel's
// controls at the time of the call.
void GrooveScreen::addPhraseFrom (const juce::String& trackId, std::optional<ombrex::StemKind> stem)
{
    double start = 0;
    if (const auto* track = state.library().track (trackId))
        if (const auto grid = track->grid())
            start = grid->beatTime ((fromBarBox.value() - 1) * 4);
    studio.phrases().addPhraseFromTrack (trackId, stem, start, captureBars());
}

void GrooveScreen::relink (const juce::String& phraseId)
{
    const auto* phrase = studio.groove().phrase (phraseId);
    if (phrase == nullptr)
        return;
    // The chooser is a member because launchAsync returns at once and the dialog needs its chooser
    // to stay alive.
    relinkChooser = std::make_unique<juce::FileChooser> ("Find the audio for \"" + phrase->name + "\" (" + phrase->file + ")",
                                                         juce::File(), "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg;*.m4a");
    // The screen or the phrase may be gone when the dialog closes, so the callback holds a pointer
    // that clears itself and the phrase's id rather than its address. A cancelled dialog gives no
    // existing file and does nothing.
    juce::Component::SafePointer<GrooveScreen> safe (this);
    relinkChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safe, phraseId] (const juce::FileChooser& chooser) {
                                    const auto file = chooser.getResult();
                                    if (safe != nullptr && file.existsAsFile())
                                        safe->relinkFrom (phraseId, file);
                                });
}

// Lists file names, not phrases: several missing phrases may share a file, which is then named
// once.
juce::StringArray GrooveScreen::otherMissingFiles (const juce::String& phraseId) const
{
    juce::StringArray others;
    for (const auto& p : studio.groove().phrases)
        if (p.id != phraseId && studio.groovePlayer().missingPhrases().count (p.id) > 0)
            others.addIfNotAlreadyThere (p.file);
    return others;
}

void GrooveScreen::relinkFrom (const juce::String& phraseId, const juce::File& chosen)
{
    const auto* phrase = studio.groove().phrase (phraseId);
    // The phrase is looked up again because it may have been removed while the dialog was open.
    // Only one job runs at a time; a request made during another is dropped without a message.
    if (phrase == nullptr || relinkJob != nullptr)
        return;
    // The job must be stored before its thread starts, since its completion is accepted only if
    // relinkJob holds that same job.
    relinkJob = std::make_unique<RelinkJob> (*this, phraseId, chosen, phrase->file, otherMissingFiles (phraseId));
    relinkJob->launchThread();
}

void GrooveScreen::takeRelinked (const juce::String& phraseId, samplerui::RelinkResult result)
{
    // An error ends things before the phrases are touched. The same goes for a phrase deleted
    // during the copy, though without a message.
    if (result.error.isNotEmpty())
    {
        state.showError (result.error);
        return;
    }
    if (studio.groove().phrase (phraseId) == nullptr)
        return;
    // The count is taken before the list is moved away, as a moved-from list can no longer be
    // relied on for its size.
    const int count = (int) result.written.size();
    studio.phrases().takeRelinked (std::move (result.written));
    state.showInfo ("Relinked",
                    count <= 1 ? juce::String ("The phrase plays again.") : juce::String (count) + " phrases play again.");
}
