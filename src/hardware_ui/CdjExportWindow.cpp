/*
 * Carries a CDJ stem export from a list of track ids to the result box. show() keeps the ids whose
 * stems are cached and opens a Window for them; when that closes, finish() saves the choices and
 * obtains a destination, and start() looks the ids up again and runs a StemWriter on a worker
 * thread. The ids and options are copied from stage to stage, since the window is deleted and the
 * parent may be gone before the later ones run. The AppState is shared by reference or pointer
 * throughout, so it must outlive the export.
 */
#include "hardware_ui/CdjExportWindow.h"
#include "hardware_ui/ExportJob.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "app_state/AppState.h"
#include "stems/StemCache.h"
#include "ui/FieldDialog.h"

namespace CdjExport
{
// The body counts ids because readyIds has been moved from by then. The drives are listed once,
// here: chosen() turns a menu index back into an entry of this vector, so it must not change while
// the window lives.
Window::Window (AppState& a, juce::StringArray readyIds, int stemCount, int unsplitCount, const juce::String& unavailable)
    : juce::AlertWindow ("Export stems for CDJ", {}, juce::MessageBoxIconType::NoIcon), app (a), ids (std::move (readyIds)),
      drives (removableDrives())
{
    auto* settings = app.settings();
    juce::String text = juce::String (ids.size()) + (ids.size() == 1 ? " track" : " tracks")
        + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (stemCount) + " stems";
    if (unsplitCount > 0)
        text << "\n" << HardwareExport::unsplitNote (unsplitCount, unavailable);
    addTextBlock (text);
    HardwareExport::addDestinationMenu (*this, "USB: ", drives, settings->getValue ("cdj.lastDrive"));
    addComboBox ("format", { "WAV 24-bit (CDJ-3000, CDJ-2000NXS2, XDJ-XZ)", "WAV 16-bit (older CDJs and XDJs)", "AIFF 24-bit" },
                 "Format");
    // The setting holds an item's index, so the order of the three entries above is part of what
    // is saved. The clamp keeps a stored number in range: 7 selects item 2, and -3 item 0.
    getComboBoxComponent ("format")->setSelectedItemIndex (juce::jlimit (0, 2, settings->getIntValue ("cdj.format", 0)),
                                                           juce::dontSendNotification);
    full.setToggleState (settings->getBoolValue ("cdj.full", true), juce::dontSendNotification);
    xml.setToggleState (settings->getBoolValue ("cdj.xml", true), juce::dontSendNotification);
    HardwareExport::addTickBox (*this, full, 460);
    HardwareExport::addTickBox (*this, xml, 460);
    FieldDialog::addButtons (*this, "Export");
}

Window::~Window()
{
    // Custom components are numbered in the order they were added, full as 0 and xml as 1. The
    // higher goes first, because removing 0 would shift xml down and leave nothing at 1.
    removeCustomComponent (1);
    removeCustomComponent (0);
}

Options Window::chosen()
{
    Options o;
    o.folder = HardwareExport::chosenDrive (*this, drives);
    // The index is -1 when nothing is selected, which the clamp turns into format 0.
    o.format = juce::jlimit (0, 2, getComboBoxComponent ("format")->getSelectedItemIndex());
    o.fullTrack = full.getToggleState();
    o.xml = xml.getToggleState();
    return o;
}

void Window::finish (int result, juce::Component* parent)
{
    if (result != 1)
        return;
    auto options = chosen();
    auto* settings = app.settings();
    settings->setValue ("cdj.format", options.format);
    settings->setValue ("cdj.full", options.fullTrack);
    settings->setValue ("cdj.xml", options.xml);
    // A folder chooser can answer after this window is deleted, so the lambda holds its own ids
    // and options and no pointer to the window. It is mutable because it writes the destination
    // into its copy of the options.
    HardwareExport::toDriveOrFolder (
        app, "cdj", "Export stems for CDJ to", options.folder, parent,
        [appPtr = &app, trackIds = ids, options] (const juce::File& destination, juce::Component* p) mutable {
            options.folder = destination;
            start (*appPtr, trackIds, options, p);
        });
}

void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent)
{
    // The unsplit tracks are queued here, before the window opens, so cancelling the window
    // doesn't take them back.
    const auto split = HardwareExport::sortAndQueueSplits (app, trackIds);
    if (split.ready.isEmpty())
    {
        const auto why = HardwareExport::nothingSplit (split);
        if (why.isEmpty())
            app.showGuidance ("Nothing to export", "Nothing to export.");
        else
            app.showGuidance ("Stems not ready", why);
        return;
    }
    auto window = std::make_unique<Window> (app, split.ready, split.stemCount, split.unsplit.size(), split.unavailable);
    // If the parent is deleted while the window is open, finish() gets null instead of a dangling
    // pointer.
    juce::Component::SafePointer<juce::Component> safeParent (parent);
    HardwareExport::runModal (std::move (window), [safeParent] (juce::AlertWindow& w, int result) {
        static_cast<Window&> (w).finish (result, safeParent.getComponent());
    });
}

void start (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent)
{
    std::vector<ombrex::Track> tracks;
    std::vector<std::vector<ombrex::StemKind>> stems;
    // Tracks or stems can disappear while the window or folder chooser is open, so both are looked
    // up again and an id that lacks either is skipped. The two vectors grow together: stems[i]
    // belongs to tracks[i].
    for (const auto& id : trackIds)
        if (const auto* t = app.library().track (id))
            if (auto s = ombrex::StemCache::stemsFor (id); ! s.empty())
            {
                tracks.push_back (*t);
                stems.push_back (std::move (s));
            }
    if (tracks.empty())
    {
        app.showGuidance ("Stems not ready", "None of these tracks are split into stems yet. Split them first, then export.");
        return;
    }

    auto writer = std::make_shared<StemWriter> (std::move (tracks), std::move (stems), options);
    // The work and this callback share the writer, which keeps it alive until its counts are read.
    // The worker has ended by then, and a cancelled or failed export doesn't get here.
    HardwareExport::runWriter (app, "Exporting stems for CDJ", parent, writer, [writer, options] {
        const int tracksDone = writer->exportedTracks(), files = writer->filesWritten();
        juce::NamedValueSet values;
        values.set ("tracks", tracksDone);
        values.set ("files", files);
        values.set ("xml", options.xml ? 1 : 0);
        Analytics::event ("cdj_export", values);
        ombrex::log ("cdj",
                     juce::String (tracksDone) + " tracks, " + juce::String (files) + " files -> "
                         + writer->root().getFullPathName());
        juce::String message = juce::String (tracksDone) + (tracksDone == 1 ? " track" : " tracks") + " (" + juce::String (files)
            + " files) are in " + writer->root().getFullPathName() + ".\n\n"
            + "On a CDJ: browse the USB's folders and load a stem on each deck.";
        if (options.xml)
            message
                << "\n\nWith rekordbox: File > Import > rekordbox xml (or Preferences > Advanced > rekordbox xml), pick \"Ombrex "
                   "stems.xml\", "
                   "then export the \"Ombrex stems\" playlists to the USB. Every stem keeps the track's beat grid and hot cues, "
                   "so Beat Sync keeps them together.";
        HardwareExport::showResult ("Stems exported for CDJ", message, writer->root());
    });
}
}
