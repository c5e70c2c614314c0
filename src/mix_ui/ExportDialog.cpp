/*
 * Runs the export form: it collects the choices, asks for a file, renders on a background thread
 * and reports the result. ExportSheets::show() puts an overlay holding the sheet over the window;
 * from there control goes through start(), the file chooser and exportTo(), after which a timer
 * polls the run until finished() writes the status and does the follow-up actions. The fields
 * mixId and entryId decide what is exported, while progress and status decide what paint() shows
 * below the rows. Controls are tied to their labels by row number alone. A separate entry point,
 * exportInBackground(), starts the same kind of run without a sheet and logs a report.
 */
#include "mix_ui/ExportDialog.h"
#include "core/FileNames.h"
#include "core/Opener.h"
#include "analysis/AudioLoader.h"
#include "analysis/LoudnessMeter.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "render/AacEncoder.h"
#include "stems/StemCache.h"
#include "ui/OmbrexSite.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace
{
const char* const soundcloudUpload = "https://soundcloud.com/upload";
const char* const mixcloudUpload = "https://www.mixcloud.com/upload/";
const juce::String dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// The row number is shared: 0 to 2 are the combo boxes and 3 to 8 the switches, in the order of
// the arrays in the constructor and in resized(). Moving a row means changing all three places.
// The default case serves row 8, the stems row.
juce::String rowLabel (int row, bool single)
{
    switch (row)
    {
        case 0:
            return single ? "Track" : "Mix";
        case 1:
            return "Format";
        case 2:
            return "Sample rate";
        // The literals are split after \x92 because a hex escape takes in every hex digit that
        // follows; \x9214 would be read as one value too large for a char.
        case 3:
            // Towards: the peak limit can keep a mix below the target, and the result says so.
            return juce::CharPointer_UTF8 ("Normalise towards \xe2\x88\x92"
                                           "14 LUFS (peaks under \xe2\x88\x92"
                                           "1 dBFS)");
        case 4:
            return "Include tracklist (.cue and .txt)";
        case 5:
            return "Then open SoundCloud upload";
        case 6:
            return "Then open Mixcloud upload";
        case 7:
            return "Also save rekordbox XML and M3U8 playlists";
        default:
            return single ? juce::CharPointer_UTF8 ("Also export the track\xe2\x80\x99s stems")
                          : juce::CharPointer_UTF8 ("Also export each track\xe2\x80\x99s stems");
    }
}

// An unset variable and an empty one are treated alike: both fall back to the Music folder in the
// user's home.
juce::File musicFolder()
{
    const auto music = juce::SystemStats::getEnvironmentVariable ("XDG_MUSIC_DIR", {});
    return music.isNotEmpty() ? juce::File (music) : juce::File ("~/Music");
}
}

void ExportDialog::Switch::paintButton (juce::Graphics& g, bool, bool)
{
    const auto on = getToggleState();
    const auto track = juce::Rectangle<float> ((float) ((getWidth() - 38) / 2), (float) ((getHeight() - 22) / 2), 38.0f, 22.0f);
    // The layer fades a disabled switch as a whole. Lowering the alpha of each colour instead
    // would let the track show through the knob.
    g.beginTransparencyLayer (isEnabled() ? 1.0f : 0.5f);
    g.setColour (on ? Theme::accentBlue : juce::Colour (0x26ffffff));
    g.fillRoundedRectangle (track, 11.0f);
    g.setColour (juce::Colours::white);
    // The knob centre sits 11 px from either end of the 38 px track, at 11 when off and 27 when
    // on; with a radius of 9 that leaves a 2 px rim.
    const auto cx = track.getX() + (on ? 38.0f - 11.0f : 11.0f);
    g.fillEllipse (cx - 9.0f, track.getCentreY() - 9.0f, 18.0f, 18.0f);
    g.endTransparencyLayer();
}

//==============================================================================
ExportDialog* ExportSheets::show (juce::Component* anchor, const juce::String& entryId)
{
    if (anchor == nullptr)
        return nullptr;
    auto* host = anchor->getTopLevelComponent();
    // Inside a resizable window the overlay goes into the content component, so it covers the
    // content and not the window's own title bar.
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (host); window != nullptr && window->getContentComponent() != nullptr)
        host = window->getContentComponent();
    // The host does not own its child components. The overlay is deleted either by
    // ExportDialog::close() or by closeAll(), and the list in open refers to it weakly.
    auto* overlay = new ExportSheetOverlay (controller, entryId);
    overlay->setWantsKeyboardFocus (true);
    host->addAndMakeVisible (overlay);
    overlay->setBounds (0, 0, host->getWidth(), host->getHeight());
    // Focus comes after the overlay is visible and has bounds, since a component that is not
    // showing cannot take it. Without focus, Escape would not reach keyPressed().
    overlay->grabKeyboardFocus();
    // Sheets that closed themselves leave null entries behind; they are dropped here so the list
    // does not grow with each export.
    std::erase_if (open, [] (const auto& sheet) { return sheet == nullptr; });
    open.emplace_back (overlay);
    // The sheet is a member of the overlay, so this pointer is valid just as long as the overlay
    // exists.
    return &overlay->sheet;
}

// The list is emptied before the first delete, so the loop runs over a local copy that nothing
// else can change. Entries already gone are null, and deleting null does nothing. Deleting an
// overlay also ends its export, because the sheet's destructor cancels the run and waits for it.
void ExportSheets::closeAll()
{
    for (auto& overlay : std::exchange (open, {}))
        delete overlay.getComponent();
}

// An empty entry means the whole mix, with a choice of mixes; otherwise the sheet is fixed to that
// one entry of the controller's current mix.
ExportDialog::ExportDialog (MixEditorController& c, const juce::String& entry) : entryId (entry), controller (c)
{
    // The actions after an export reach the file manager, the clipboard and the browser through
    // these three callables, so replacing them redirects what finished() does.
    desktop = { [] (const juce::File& f) { f.revealToUser(); },
                [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); },
                [] (const juce::URL& url) { ombrex::openExternally (url.toString (true)); } };
    setComponentID ("export_sheet");
    if (const auto* mix = controller.mix())
        mixId = mix->id;
    for (auto* box : { &mixBox, &formatBox, &rateBox })
        addAndMakeVisible (box);

    if (entryId.isEmpty())
    {
        // Item ids are the mix's index plus 1, because a combo box uses id 0 for no selection: the
        // third mix has index 2 and id 3. The onChange handler below subtracts the 1 again.
        int id = 1;
        for (const auto& m : controller.library().mixes())
            mixBox.addItem (m.name + " (" + juce::String ((int) m.entries.size()) + " tracks)", id++);
        for (size_t i = 0; i < controller.library().mixes().size(); ++i)
            if (controller.library().mixes()[i].id == mixId)
                mixBox.setSelectedId ((int) i + 1, juce::dontSendNotification);
    }
    else
    {
        // This title remains when the entry or its track can no longer be found.
        juce::String title = "Track";
        if (const auto* mix = controller.library().mix (mixId))
            for (const auto& e : mix->entries)
                if (e.id == entryId)
                    if (const auto* track = controller.library().track (e.track))
                        title = track->title;
        mixBox.addItem (title, 1);
        mixBox.setSelectedId (1, juce::dontSendNotification);
    }
    mixBox.onChange = [this] {
        if (entryId.isNotEmpty())
            return;
        const auto index = mixBox.getSelectedId() - 1;
        // With no selection the index is -1 and mixId stays as it was. The upper bound matters
        // because the box was filled once, while the library's list is read afresh here.
        if (index >= 0 && index < (int) controller.library().mixes().size())
            mixId = controller.library().mixes()[(size_t) index].id;
        refreshState();
    };

    // Named as the form's rows say, for screen readers and the UI script.
    const std::array<juce::ComboBox*, 3> boxes { &mixBox, &formatBox, &rateBox };
    for (int i = 0; i < 3; ++i)
        boxes[(size_t) i]->setTitle (rowLabel (i, entryId.isNotEmpty()));
    int formatId = 1;
    // Ids follow the order of MixExporter::formats, starting at 1; chosenFormat() relies on that
    // to get back from id to format.
    for (const auto format : MixExporter::formats)
        formatBox.addItem (MixExportText::formatName (format), formatId++);
    formatBox.setSelectedId (1, juce::dontSendNotification);
    // exportTo() maps these ids to rates: 2 means 48000, anything else 44100.
    rateBox.addItem ("44.1 kHz", 1);
    rateBox.addItem ("48 kHz", 2);
    rateBox.setSelectedId (1, juce::dontSendNotification);

    normaliseSwitch.setToggleState (true, juce::dontSendNotification);
    normaliseSwitch.setTooltip (juce::CharPointer_UTF8 ("Bring the mix to \xe2\x88\x92"
                                                        "14 LUFS, unless that would push its peaks past \xe2\x88\x92"
                                                        "1 dBFS: then it stops there, and the result says how loud the file is"));
    tracklistSwitch.setToggleState (true, juce::dontSendNotification);
    soundcloudSwitch.setTooltip (
        "When the export is done, open SoundCloud's upload page, show the file and copy a description with the tracklist");
    mixcloudSwitch.setTooltip (
        "When the export is done, open Mixcloud's upload page, show the file and copy a description with the tracklist");
    playlistsSwitch.setTooltip (
        "Also save the mix's tracklist as a rekordbox XML (with beat grids and hot cues) and an M3U8 playlist "
        "(Serato, Traktor, VirtualDJ, djay), next to the exported file");
    for (auto* s : { &normaliseSwitch, &tracklistSwitch, &soundcloudSwitch, &mixcloudSwitch, &playlistsSwitch })
        addAndMakeVisible (s);
    // A switch shows no text of its own: it takes its row's label as its title.
    const std::array<Switch*, 6> switches { &normaliseSwitch, &tracklistSwitch, &soundcloudSwitch,
                                            &mixcloudSwitch,  &playlistsSwitch, &stemsSwitch };
    // Switch i belongs to row 3 + i, after the three boxes: the Mixcloud switch is at index 3 and
    // takes the label of row 6.
    for (int i = 0; i < 6; ++i)
        switches[(size_t) i]->setTitle (rowLabel (3 + i, entryId.isNotEmpty()));
    // Added without being shown; refreshState() makes it visible once a track of the export has
    // stems.
    addChildComponent (stemsSwitch);

    exportButton.setColour (juce::TextButton::buttonColourId, Theme::accentBlue);
    cancelButton.setComponentID ("export_cancel"); // it reads "Cancel" or "Done"
    cancelButton.onClick = [this] { close(); };
    exportButton.onClick = [this] { start(); };
    addAndMakeVisible (helpButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (exportButton);
    // The size is set first because refreshState() may enlarge the sheet from 552 to 596, one 44
    // px row, when there are stems.
    setSize (480, 552);
    refreshState();
}

ExportDialog::~ExportDialog()
{
    stopTimer();
    // The exporter checks the cancel flag every block and kills ffmpeg at once, so
    // this wait is short. The run may outlive the sheet (whoever else holds it reads
    // its outcome), but its export does not.
    if (current != nullptr)
    {
        current->cancel();
        current->wait();
    }
}

// The delete is posted to the message loop because close() is called from the sheet's own button
// and from the overlay's key handler; deleting at once would destroy objects whose methods are
// still running. The weak pointer covers a second close, or a closeAll(), that comes before the
// message is handled. Without an overlay as parent nothing happens.
void ExportDialog::close()
{
    auto* overlay = dynamic_cast<ExportSheetOverlay*> (getParentComponent());
    if (overlay == nullptr)
        return;
    juce::MessageManager::callAsync (
        [weak = juce::Component::SafePointer<ExportSheetOverlay> (overlay)] { delete weak.getComponent(); });
}

// Recomputes everything that depends on the chosen mix, a running export or the last result. Call
// it after changing any of these, as the mix box, exportTo() and timerCallback() do.
void ExportDialog::refreshState()
{
    const auto busy = exporting();
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &mixBox, &formatBox, &rateBox, &normaliseSwitch, &tracklistSwitch,
                                                   &soundcloudSwitch, &mixcloudSwitch, &playlistsSwitch, &stemsSwitch })
        c->setEnabled (! busy);

    const auto* mix = controller.library().mix (mixId);
    bool hasStems = false;
    // The job is built here just for its list of tracks; one track with cached stems is enough to
    // offer the row.
    if (mix != nullptr)
        for (const auto& [trackId, title] : MixExportJob::make (controller.library(), *mix, entryId).stemTracks)
            if (! ombrex::StemCache::stemsFor (trackId).empty())
            {
                hasStems = true;
                break;
            }
    // Entered just when the row appears or disappears, so other refreshes leave the user's choice
    // alone. Hiding the row also switches it off, so it does not come back switched on for another
    // mix.
    if (hasStems != stemsSwitch.isVisible())
    {
        if (! hasStems)
            stemsSwitch.setToggleState (false, juce::dontSendNotification);
        stemsSwitch.setVisible (hasStems);
        // Taken before the resize, which keeps the top left corner in place. Growing by 44 px
        // around the same centre moves the top up by 22.
        const auto centre = getBounds().getCentre();
        setSize (480, hasStems ? 596 : 552);
        if (getParentComponent() != nullptr)
            setCentrePosition (centre);
        // setSize() lays out again just when the size differs, so this call makes sure the rows
        // match the new visibility.
        resized();
    }
    // A whole mix needs at least one entry; a single track needs its entry to be still in the mix.
    bool canExport = false;
    if (mix != nullptr)
        canExport = entryId.isEmpty()
            ? ! mix->entries.empty()
            : std::any_of (mix->entries.begin(), mix->entries.end(), [this] (const auto& e) { return e.id == entryId; });
    exportButton.setEnabled (! busy && canExport);
    cancelButton.setButtonText (succeeded ? "Done" : "Cancel");
    repaint();
}

// With nothing selected the id is 0, and the clamp turns index -1 into 0, the first format. The
// list must not be empty.
MixExporter::Format ExportDialog::chosenFormat() const
{
    const auto& list = MixExporter::formats;
    return list[(size_t) juce::jlimit (0, (int) list.size() - 1, formatBox.getSelectedId() - 1)];
}

void ExportDialog::start()
{
    const auto* mix = controller.library().mix (mixId);
    if (mix == nullptr)
        return;
    const auto format = chosenFormat();
    const auto extension = MixExportText::extensionOf (format);
    // This job serves the suggested file name alone. exportTo() builds a new one after the chooser
    // closes, so the export uses the mix as it is then.
    const auto title = MixExportJob::make (controller.library(), *mix, entryId).title;
    // Kept in a member because launchAsync() returns at once and the chooser has to live until its
    // callback has run.
    chooser = std::make_unique<juce::FileChooser> (
        "Export mix", ombrex::fileInFolder (musicFolder(), ombrex::fileNameFor (title, "Mix"), "." + extension),
        "*." + extension);
    // The sheet can be closed while the chooser is open, hence the weak pointer. A cancelled
    // chooser returns an empty File, and then nothing starts.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [weak = juce::Component::SafePointer<ExportDialog> (this)] (const juce::FileChooser& fc) {
                              if (weak != nullptr && fc.getResult() != juce::File())
                                  weak->exportTo (fc.getResult());
                          });
}

void ExportDialog::exportTo (const juce::File& chosen)
{
    const auto* mix = controller.library().mix (mixId);
    // Checked again because the chooser left time for the mix to be removed or for another export
    // to begin.
    if (mix == nullptr || exporting())
        return;
    const auto format = chosenFormat();
    auto job = MixExportJob::make (controller.library(), *mix, entryId);
    MixExporter::Options options;
    options.format = format;
    options.sampleRate = juce::jlimit (0, 1, rateBox.getSelectedId() - 1) == 1 ? 48000.0 : 44100.0;
    options.normalise = normaliseSwitch.getToggleState();
    // The range has to be read before the job is moved into the run below.
    options.start = job.startSeconds;
    options.end = job.endSeconds;
    // The run gets copies of every choice it needs; its thread never reads the switches.
    current = std::make_shared<MixExportRun> (std::move (job), MixExportText::withFormatExtension (chosen, format), options,
                                              tracklistSwitch.getToggleState(),
                                              stemsSwitch.isVisible() && stemsSwitch.getToggleState());
    // The previous result is cleared before the start, and a progress of 0 makes paint() show the
    // bar straight away.
    status.clear();
    statusIsError = false;
    succeeded = false;
    progress = 0.0;
    current->start (makeStretcher);
    // Polls about 15 times a second.
    startTimer (66);
    refreshState();
}

// Polls the run from the message thread, so the export thread does not touch the component. While
// it works, just the status area is repainted.
void ExportDialog::timerCallback()
{
    if (current == nullptr || ! current->isDone())
    {
        if (current != nullptr)
            progress = current->progress();
        repaint (statusArea);
        return;
    }
    stopTimer();
    // The thread is joined before finished() reads its outcome.
    current->wait();
    // A negative value tells paint() that nothing is rendering, so the status text takes the place
    // of the bar.
    progress = -1.0;
    finished();
    refreshState();
}

// Turns the outcome into the status line and carries out the chosen follow-ups. A failed export
// returns early: it reveals no file, opens no page and leaves succeeded false.
void ExportDialog::finished()
{
    const auto outcome = current->outcome();
    if (! outcome.result)
    {
        status = outcome.error;
        statusIsError = true;
        ombrex::log ("export", "failed: " + outcome.error);
        return;
    }
    const auto& result = *outcome.result;
    const auto& tl = current->job.timeline;
    ombrex::log ("export",
                 juce::String::formatted ("saved %s: %.2f s (timeline %.2f s)", result.file.getFullPathName().toRawUTF8(),
                                          result.seconds, tl.seconds (tl.totalBars())));
    status = "Saved " + result.file.getFileName() + dot + MixDraw::clock (result.seconds) + dot + result.loudnessText();
    // A negative count leaves stems out of the message; 0 is still reported, as "stems of 0
    // tracks".
    if (outcome.stemsCopied >= 0)
        status << dot << "stems of " << outcome.stemsCopied << (outcome.stemsCopied == 1 ? " track" : " tracks");
    statusIsError = false;
    succeeded = true;

    juce::NamedValueSet values;
    // Reduces the extension to a plain lower-case word, so ".WAV" is counted as "wav".
    values.set ("format", result.file.getFileExtension().trimCharactersAtStart (".").toLowerCase());
    values.set ("stems", outcome.stemsCopied >= 0 ? 1 : 0);
    values.set ("soundcloud", soundcloudSwitch.getToggleState() ? 1 : 0);
    values.set ("single_track", entryId.isNotEmpty() ? 1 : 0);
    Analytics::event ("mix_export", values);
    desktop.reveal (result.file);

    // The audio file is already saved at this point, so a failure here is added to the text but
    // does not turn the status into an error.
    if (playlistsSwitch.getToggleState())
        status << dot
               << (MixExporter::writePlaylists (current->output, current->job.title, current->job.infos)
                       ? "rekordbox XML and M3U8 saved"
                       : "couldn't save the playlists");
    // Both sites get the same description. With both switches on, two pages open and the second
    // copy puts the same text on the clipboard again.
    if (mixcloudSwitch.getToggleState())
    {
        desktop.copyText (soundcloudDescription());
        desktop.openPage (juce::URL (mixcloudUpload));
        status << dot << "Mixcloud is open: drag the file in and paste the copied description";
    }
    if (soundcloudSwitch.getToggleState())
    {
        desktop.copyText (soundcloudDescription());
        desktop.openPage (juce::URL (soundcloudUpload));
        status << dot << "SoundCloud is open: drag the file in and paste the copied description";
    }
}

// Built from the job of the last run and not from the library, so the tracklist matches the
// exported file even if the mix was edited since. Before the first export it is empty.
juce::String ExportDialog::soundcloudDescription() const
{
    if (current == nullptr)
        return {};
    const auto& job = current->job;
    juce::String text;
    if (job.title.isNotEmpty())
        text << job.title << "\n\n";
    text << "Tracklist\n" << juce::String::fromUTF8 (ombrex::MixTracklist::text (job.tracks, job.timeline.cueTimes()).c_str());
    // Ends the last tracklist line if needed, so that the line break opening the credit leaves a
    // blank line before it.
    if (! text.endsWithChar ('\n'))
        text << "\n";
    text << "\nMixed in Tamberlo: " << ombrexSite;
    return text;
}

//==============================================================================
void ExportDialog::resized()
{
    // Height is handed out from the top: left holds what remains, and each zone takes its wanted
    // size or the rest, so none becomes negative. At 552 with eight rows, 504 goes down by 42,
    // 352, 12 and 36, leaving 62 for the 30 px buttons, which sit at the bottom.
    const auto W = getWidth(), H = getHeight();
    const auto w = juce::jmax (0, W - 48);
    auto left = juce::jmax (0, H - 48);
    const auto header = juce::jmin (42, left);
    left -= header;
    const auto n = rows();
    rowsArea = { 24, 24 + header, w, juce::jmin (n * 44, left) };
    left -= rowsArea.getHeight();
    const auto gap = juce::jmin (12, left);
    left -= gap;
    statusArea = { 24, rowsArea.getBottom() + gap, w, juce::jmin (36, left) };
    left -= statusArea.getHeight();
    const auto bh = juce::jmin (30, left);
    const auto by = H - 24 - bh;
    const auto helpW = juce::jmin (30, w);
    helpButton.setBounds (24, by, helpW, bh);
    const auto exportW = juce::jmin (96, w - helpW);
    exportButton.setBounds (24 + w - exportW, by, exportW, bh);
    // Cancel gives way first: it gets the space between the help and export buttons, at most 84
    // px. At width 480 Export starts at 360, so Cancel runs from 266 to 350.
    const auto cancelW = juce::jmax (0, juce::jmin (84, exportButton.getX() - 10 - (24 + helpW)));
    cancelButton.setBounds (exportButton.getX() - 10 - cancelW, by, cancelW, bh);

    const auto r = n > 0 ? rowsArea.getHeight() / n : 0;
    auto rowAt = [this, r] (int i) {
        return juce::Rectangle<int> (rowsArea.getX(), rowsArea.getY() + i * r, rowsArea.getWidth(), r);
    };
    const std::array<juce::ComboBox*, 3> boxes { &mixBox, &formatBox, &rateBox };
    for (int i = 0; i < 3; ++i)
    {
        const auto inner = rowAt (i).reduced (10, 7);
        // Boxes are aligned to the right, which leaves the left of the row to the label paint()
        // draws. The 14 taken off the height below is the 7 px inset at top and bottom.
        const auto bw = juce::jmax (0, juce::jmin (i == 0 ? 250 : 170, w - 20));
        boxes[(size_t) i]->setBounds (inner.getRight() - bw, inner.getY(), juce::jmin (bw, inner.getWidth()),
                                      juce::jmax (0, r - 14));
    }
    const std::array<Switch*, 6> switches { &normaliseSwitch, &tracklistSwitch, &soundcloudSwitch,
                                            &mixcloudSwitch,  &playlistsSwitch, &stemsSwitch };
    // The stems switch gets bounds even while hidden; with eight rows its place lies directly
    // below the rows area.
    for (int i = 0; i < 6; ++i)
    {
        const auto row = rowAt (i + 3);
        const auto inner = row.reduced (14, 0);
        // A row too narrow for the 40 px switch has it centred instead of aligned to the right.
        const auto x = inner.getWidth() < 41 ? inner.getCentreX() - 20 : inner.getRight() - 40;
        switches[(size_t) i]->setBounds (x, row.getY() + (r - 24) / 2, 40, 24);
    }
}

void ExportDialog::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (Theme::face);
    g.fillRoundedRectangle (bounds, 14.0f);
    g.setColour (juce::Colour (0x1fffffff));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 14.0f, 1.0f);

    const auto single = entryId.isNotEmpty();
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (20.0f, Theme::SemiBold));
    g.drawText (single ? "Export this track as a mix" : "Export mix",
                juce::Rectangle<int> (24, 24, juce::jmax (0, getWidth() - 48), juce::jmin (26, juce::jmax (0, getHeight() - 48))),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0x0dffffff));
    g.fillRoundedRectangle (rowsArea.toFloat(), 8.0f);
    const auto n = rows();
    // The same row height as in resized() whenever the area divides evenly; at 44 px per row the
    // labels line up with the controls.
    const auto r = n > 0 ? (float) rowsArea.getHeight() / (float) n : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto row = juce::Rectangle<float> ((float) rowsArea.getX() + 14.0f, (float) rowsArea.getY() + (float) i * r,
                                                 (float) rowsArea.getWidth() - 28.0f, r);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (14.0f));
        g.drawText (rowLabel (i, single), row, juce::Justification::centredLeft, true);
        if (i > 0)
        {
            g.setColour (Theme::faceLine);
            g.fillRect (row.withHeight (1.0f));
        }
    }

    const auto* mix = controller.library().mix (mixId);
    const auto p = progress;
    // While rendering, the bar replaces the hint and the result, hence the return at the end. The
    // percentage is cut off, not rounded, so 0.999 reads 99%.
    if (p >= 0.0)
    {
        auto area = statusArea;
        g.setColour (Theme::label);
        g.setFont (Theme::font (11.0f));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("Rendering\xe2\x80\xa6 ")) + juce::String ((int) (p * 100.0)) + "%",
                    area.removeFromTop (juce::jmin (16, area.getHeight())), juce::Justification::centredLeft, false);
        const auto bar = area.removeFromTop (juce::jmin (6, area.getHeight())).toFloat();
        g.setColour (juce::Colour (0x1affffff));
        g.fillRoundedRectangle (bar, 3.0f);
        g.setColour (Theme::fx);
        g.fillRoundedRectangle (bar.withWidth (juce::jmax (0.0f, (float) p * bar.getWidth())), 3.0f);
        return;
    }
    if (mix == nullptr || mix->entries.empty())
    {
        g.setColour (Theme::label);
        g.setFont (Theme::font (12.0f));
        g.drawText (mix == nullptr ? "Create a mix first." : "This mix has no tracks yet.", statusArea,
                    juce::Justification::centredLeft, true);
    }
    if (status.isNotEmpty())
    {
        auto area = statusArea;
        const auto colour = statusIsError ? Theme::ledRed : Theme::ledGreen;
        // The icon starts 1 px into the area and the text 22 px in (16 + 6): for an area at x = 24
        // that is 25 and 46. The narrow case centres the icon instead.
        const auto iconBox = area.getWidth() < 16
            ? area.toFloat().withSizeKeepingCentre (14.0f, 14.0f)
            : juce::Rectangle<float> ((float) area.getX() + 1.0f, (float) area.getCentreY() - 7.0f, 14.0f, 14.0f);
        Icons::draw (g, statusIsError ? Icons::Warning : Icons::Check, iconBox, colour, 1.8f);
        const auto skip = juce::jmin (16, area.getWidth());
        area.removeFromLeft (skip + juce::jmin (6, area.getWidth() - skip));
        g.setColour (colour);
        g.setFont (Theme::font (12.0f));
        g.drawFittedText (status, area, juce::Justification::centredLeft, 2);
    }
}

//==============================================================================
std::unique_ptr<MixExportRun> ExportDialog::exportInBackground (MixEditorController& controller, const juce::File& file,
                                                                MixExporter::Options options, bool stems,
                                                                const juce::String& entryId)
{
    // Uses the controller's current mix, as there is no sheet to choose one. The caller gets
    // nullptr without a mix, and otherwise owns the run and has to keep it until the export is
    // done.
    const auto* mix = controller.mix();
    if (mix == nullptr)
    {
        ombrex::log ("export", "no mix");
        return nullptr;
    }
    auto job = MixExportJob::make (controller.library(), *mix, entryId);
    // Replaces the range in the options passed in by the one of the job, so entryId alone decides
    // which part is rendered.
    options.start = job.startSeconds;
    options.end = job.endSeconds;
    auto run = std::make_unique<MixExportRun> (std::move (job), file, options, true, stems);
    // The report runs on the export's thread once it is done; the run waits for that
    // thread before it goes, so the report may read it.
    run->start (ombrex::makeTimeStretcher, [report = run.get()] {
        const auto outcome = report->outcome();
        const auto& result = outcome.result;
        const auto& job = report->job;
        const auto& file = report->output;
        const auto& options = report->options;
        if (! result)
        {
            ombrex::log ("export", "FAILED: " + outcome.error);
            return;
        }
        if (outcome.stemsCopied >= 0)
            ombrex::log ("export",
                         "stems of " + juce::String (outcome.stemsCopied) + " of " + juce::String ((int) job.stemTracks.size())
                             + " tracks copied to "
                             + ombrex::siblingFile (file, file.getFileNameWithoutExtension() + " stems").getFullPathName());
        // The finished file is read back and measured independently of the render's own figures.
        // It stays at 0.0 if the file cannot be opened for reading.
        double output = 0.0;
        if (auto reader = ombrex::AudioLoader::openReader (file))
        {
            ombrex::LoudnessMeter meter (reader->sampleRate, 2);
            juce::AudioBuffer<float> block (2, 32768);
            // Reads in blocks of 32768 samples, the last one shorter: 100000 samples make three
            // full blocks and one of 1696. The buffer is reused, so the meter is given n and
            // ignores the older samples behind it.
            for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += 32768)
            {
                const auto n = (int) juce::jmin ((juce::int64) 32768, reader->lengthInSamples - pos);
                reader->read (&block, 0, n, pos, true, true);
                meter.process (block.getArrayOfReadPointers(), 2, n);
            }
            output = meter.integratedLoudness();
        }
        // A range with an end after its start marks a single-track export; otherwise this line is
        // left out of the log.
        if (options.end > options.start)
            ombrex::log ("export",
                         juce::String::formatted ("one track: %s, mix seconds %.2f to %.2f", job.title.toRawUTF8(), options.start,
                                                  options.end));
        // The divisor in the speed figure is kept at 0.001 or more, so a render time of zero
        // cannot divide by zero. An hour rendered in 60 seconds is logged as 60.0x.
        const auto elapsed = outcome.renderSeconds;
        ombrex::log ("export",
                     juce::String::formatted (
                         "file=%s duration=%.2fs (timeline %.2fs + 2s tail) measured=%.2f LUFS gain=%+.2f dB output=%.2f LUFS "
                         "rendered in %.1fs (%.1fx real time)",
                         file.getFullPathName().toRawUTF8(), result->seconds, job.timeline.seconds (job.timeline.totalBars()),
                         result->loudness, result->gainDb, output, elapsed, result->seconds / juce::jmax (0.001, elapsed)));
    });
    return run;
}

//==============================================================================
ExportSheetOverlay::ExportSheetOverlay (MixEditorController& controller, const juce::String& entryId)
    : sheet (controller, entryId)
{
    setComponentID ("export_overlay");
    addAndMakeVisible (sheet);
}

ExportSheetOverlay::~ExportSheetOverlay() = default;

void ExportSheetOverlay::paint (juce::Graphics& g)
{
    // Black at 0x73 of 0xff, about 45 percent, so the window behind stays visible but dimmed.
    g.fillAll (juce::Colour (0x73000000));
}

// Reports every key it receives as handled, so shortcuts do not pass on to the components behind
// the sheet. Escape closes it, but not together with a modifier.
bool ExportSheetOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
        sheet.close();
    return true;
}

// Centres the sheet without changing its size: in 1200 x 800 a sheet of 480 x 552 goes to 360,
// 124. When the sheet itself grows, refreshState() does the centring.
void ExportSheetOverlay::resized()
{
    sheet.setTopLeftPosition (getWidth() / 2 - sheet.getWidth() / 2, getHeight() / 2 - sheet.getHeight() / 2);
}

// Follows the host when the window is resized; the new bounds trigger resized(), which centres the
// sheet again.
void ExportSheetOverlay::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}
