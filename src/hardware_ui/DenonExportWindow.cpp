/*
 * Exports tracks for older Denon players, from the options window to the text of the result box.
 * show() drops ids the library doesn't know and opens a Window, whose finish() saves the choices
 * and resolves a destination; start() then gathers the tracks whose files exist, asks refusal()
 * whether the export may go ahead and runs a Writer on a worker thread. Stems are an extra here,
 * so a track without them is still exported. The drive menu also drives a note on the file system,
 * which is advice and doesn't change the options.
 */
#include "hardware_ui/DenonExportWindow.h"
#include "hardware_ui/ExportJob.h"
#include "interchange/DenonNames.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "app_state/AppState.h"
#include "stems/StemCache.h"
#include "ui/Theme.h"
#include "ui/FieldDialog.h"

namespace DenonExport
{
Window::Window (AppState& a, juce::StringArray trackIds)
    : juce::AlertWindow ("Export for Denon player", {}, juce::MessageBoxIconType::NoIcon), app (a), ids (std::move (trackIds)),
      drives (CdjExport::removableDrives())
{
    auto* settings = app.settings();
    int mp3s = 0, split = 0;
    // Both counts serve the wording and the stems box alone; start() gathers tracks and stems
    // afresh. The extension test ignores case, so "A.MP3" counts as an MP3.
    for (const auto& id : ids)
        if (const auto* t = app.library().track (id))
        {
            mp3s += juce::File (t->path).hasFileExtension ("mp3") ? 1 : 0;
            split += ombrex::StemCache::stemsFor (id).empty() ? 0 : 1;
        }
    // The subtraction relies on show() having removed unknown ids, since one would be counted here
    // as a track that isn't MP3. With 5 ids and 3 MP3s, 2 are announced as becoming WAV.
    const int others = ids.size() - mp3s;
    juce::String text = juce::String (ids.size()) + (ids.size() == 1 ? " track" : " tracks")
        + " for older Denon DJ players (DN-S1200, DN-S3700, HS5500, DN-HC5000, DN-HD2500...).\n";
    if (mp3s > 0)
        text << "MP3s are copied as they are, with their BPM, key and genre in the tags. ";
    if (others > 0)
        text << others << (others == 1 ? " track isn't MP3: it becomes" : " tracks aren't MP3: they become")
             << " 16-bit WAV (the players read MP3 and WAV).";
    addTextBlock (text);
    HardwareExport::addDestinationMenu (*this, "USB: ", drives, settings->getValue ("denon.lastDrive"));
    // The menu's first selection was made without a notification, so listening from here on
    // catches the user's changes and not that one.
    getComboBoxComponent ("dest")->addListener (this);
    note.setTitle ("Drive's file system");
    // The window lays a custom component out at the size it already has, so the size is set before
    // the note is added.
    note.setSize (460, 36);
    note.setJustificationType (juce::Justification::topLeft);
    note.setFont (juce::Font (13.0f));
    addCustomComponent (&note);
    addTextEditor ("folder", settings->getValue ("denon.folder", "Ombrex"), "Folder on the drive");
    // The text must be in place before addTickBox(), which works out the box's height from it.
    stems.setButtonText ("Also the stems of split tracks (" + juce::String (split) + "), as WAV in a \"Stems\" folder");
    // With no split track the box is both cleared and disabled, whatever the setting says, so
    // chosen() can't ask for stems that don't exist.
    stems.setToggleState (split >= 1 && settings->getBoolValue ("denon.stems", false), juce::dontSendNotification);
    stems.setEnabled (split > 0);
    HardwareExport::addTickBox (*this, stems, 460);
    numbered.setToggleState (settings->getBoolValue ("denon.numbered", true), juce::dontSendNotification);
    HardwareExport::addTickBox (*this, numbered, 460);
    FieldDialog::addButtons (*this, "Export");
    // Fills the note for the drive selected at opening. The handler ignores its argument and reads
    // the menu itself, so null will do.
    comboBoxChanged (nullptr);
}

Window::~Window()
{
    // The menu belongs to the base window, which is destroyed after this class's part, so it must
    // stop calling back here first.
    getComboBoxComponent ("dest")->removeListener (this);
}

void Window::comboBoxChanged (juce::ComboBox*)
{
    // An empty File stands for the "Choose a folder" item: no drive is known yet, so there is no
    // file system to judge.
    const auto drive = HardwareExport::chosenDrive (*this, drives);
    if (drive == juce::File())
    {
        note.setText ("Pick a folder to copy to a drive later.", juce::dontSendNotification);
        return;
    }
    const auto fs = ombrex::Denon::fileSystemName (drive);
    // The names are compared whole, so "exFAT" doesn't match and gets the warning below.
    if (fs == "FAT" || fs == "FAT32" || fs == "FAT16" || fs == "FAT12")
    {
        note.setText ("This drive is FAT32: the players can read it.", juce::dontSendNotification);
        note.setColour (juce::Label::textColourId, Theme::ledGreen);
        return;
    }
    note.setText (
        "This drive is " + (fs.isEmpty() ? juce::String ("not FAT") : fs)
            + ". The players only read FAT32 (or FAT16): format it as FAT32 (MS-DOS FAT) first, or they won't see the files.",
        juce::dontSendNotification);
    note.setColour (juce::Label::textColourId, Theme::fx);
}

Options Window::chosen()
{
    Options o;
    o.dest = HardwareExport::chosenDrive (*this, drives);
    // A name of nothing but spaces counts as empty and becomes "Ombrex". finish() saves the
    // result, so the replaced name is what the next window shows.
    const auto typed = getTextEditorContents ("folder").trim();
    o.folder = typed.isEmpty() ? juce::String ("Ombrex") : typed;
    o.stems = stems.getToggleState();
    o.numbered = numbered.getToggleState();
    return o;
}

void Window::finish (int result, juce::Component* parent)
{
    if (result != 1)
        return;
    auto options = chosen();
    auto* settings = app.settings();
    settings->setValue ("denon.folder", options.folder);
    settings->setValue ("denon.stems", options.stems);
    settings->setValue ("denon.numbered", options.numbered);
    // The lambda may run after the window is deleted, when a folder has to be picked first, so it
    // carries copies of the ids and options. What arrives is stored in dest, the drive or
    // directory; folder remains the name typed for use inside it.
    HardwareExport::toDriveOrFolder (
        app, "denon", "Export for Denon player to", options.dest, parent,
        [appPtr = &app, trackIds = ids, options] (const juce::File& destination, juce::Component* p) mutable {
            options.dest = destination;
            start (*appPtr, trackIds, options, p);
        });
}

void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent)
{
    // Window's counts depend on this filter. The order of the ids is kept, and an id given twice
    // stays twice.
    juce::StringArray known;
    for (const auto& id : trackIds)
        if (app.library().track (id) != nullptr)
            known.add (id);
    if (known.isEmpty())
    {
        app.showGuidance ("Nothing to export", "Nothing to export.");
        return;
    }
    juce::Component::SafePointer<juce::Component> safeParent (parent);
    HardwareExport::runModal (std::make_unique<Window> (app, known), [safeParent] (juce::AlertWindow& w, int result) {
        static_cast<Window&> (w).finish (result, safeParent.getComponent());
    });
}

// Builds the text from its arguments alone. For 3 tracks, 2 MP3s, 1 WAV and 4 stems in "Ombrex" it
// begins: 3 tracks are in the "Ombrex" folder on the destination (2 MP3 files and 1 WAV file),
// with 4 stems as WAV files in "Ombrex Stems".
juce::String doneMessage (int tracks, int mp3s, int wavs, int stemFiles, const juce::String& folder, const juce::File& dest)
{
    const auto files = [] (int count, const char* format) {
        return juce::String (count) + " " + format + (count == 1 ? " file" : " files");
    };
    // A format with no files is left out, and when both are zero the brackets go too.
    juce::StringArray formats;
    if (mp3s > 0)
        formats.add (files (mp3s, "MP3"));
    if (wavs > 0)
        formats.add (files (wavs, "WAV"));
    juce::String message = juce::String (tracks) + (tracks == 1 ? " track is" : " tracks are") + " in the \"" + folder
        + "\" folder on " + dest.getFullPathName();
    if (! formats.isEmpty())
        message << " (" << formats.joinIntoString (" and ") << ")";
    if (stemFiles >= 1)
        message << ", with " << stemFiles << (stemFiles == 1 ? " stem" : " stems") << " as WAV files in \"" << folder
                << " Stems\"";
    message << ".\n\nOn the player: browse the drive's folders and load a track.";
    // Only MP3s got the tempo, key and genre; a WAV carries its title and artist.
    if (mp3s > 0)
        message << " To search by BPM, artist or genre, build the database on the player (DB Create on the DN-S1200, DN-S3700 "
                   "and HS5500): it reads the BPM, key and genre Tamberlo wrote into each MP3's tags.";
    // Stem files are WAVs as well, so they bring up this sentence even when no track became one.
    // After the MP3 sentence "only" is enough; without it the missing tags have to be named.
    if (wavs > 0 || stemFiles > 0)
        message << (mp3s > 0 ? " The WAV files carry their title and artist only."
                             : " The WAV files carry their title and artist, not the BPM, key or genre.");
    message << " Eject the drive before unplugging it.";
    return message;
}

void start (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent)
{
    std::vector<ombrex::Track> tracks;
    std::vector<std::vector<ombrex::StemKind>> stems;
    std::vector<int> stemCounts;
    // A file may have been moved or deleted since the window opened, so its existence is tested
    // now. A track without stems still adds an empty list and a 0, which keeps the three vectors
    // in step by index.
    for (const auto& id : trackIds)
        if (const auto* t = app.library().track (id); t != nullptr && juce::File (t->path).existsAsFile())
        {
            tracks.push_back (*t);
            stems.push_back (ombrex::StemCache::stemsFor (id));
            stemCounts.push_back ((int) stems.back().size());
        }
    // This has to come before the vectors are moved into the writer, and needs options.dest filled
    // in, since the free space is measured there. An empty answer lets the export go ahead.
    if (const auto why = refusal (tracks, stemCounts, options, CdjExport::freeBytes (options.dest)); why.isNotEmpty())
    {
        // Files gone since the choice are a failure; a drive too small or too many files, guidance.
        if (tracks.empty())
            app.showError (why);
        else
            app.showGuidance ("Export too large", why);
        return;
    }

    // Taken before the move below, which leaves tracks unfit for counting; the callback reports
    // this number.
    const int n = (int) tracks.size();
    auto writer = std::make_shared<Writer> (std::move (tracks), std::move (stems), options);
    HardwareExport::runWriter (app, "Exporting for Denon player", parent, writer, [writer, options, n] {
        juce::NamedValueSet values;
        values.set ("tracks", n);
        values.set ("files", writer->files());
        values.set ("mp3", writer->mp3s());
        values.set ("wav", writer->wavs());
        values.set ("stems", writer->stemFiles());
        Analytics::event ("denon_export", values);
        const auto name = writer->folder();
        ombrex::log ("denon",
                     juce::String::formatted ("%d tracks, %d files (%d MP3, %d WAV, %d stems) -> ", n, writer->files(),
                                              writer->mp3s(), writer->wavs(), writer->stemFiles())
                         + options.dest.getChildFile (name).getFullPathName());
        const auto message = doneMessage (n, writer->mp3s(), writer->wavs(), writer->stemFiles(), name, options.dest);
        HardwareExport::showResult ("Exported for Denon player", message, writer->firstFolder());
    });
}
}
