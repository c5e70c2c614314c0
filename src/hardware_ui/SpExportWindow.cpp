/*
 * Lets the user pick a sampler model, card, loop length and start bar, then turns a list of split
 * tracks into an export job. show sorts the track ids and opens the Window; its finish saves the
 * choices and hands start a copy of the options once a destination is known. start filters the
 * tracks again, has planFor lay out the files, lets refusal veto the plan, and only then creates
 * the Writer. The combo boxes work by item index, so the order of their entries is tied to the
 * model enum and to barsOfItem.
 */
#include "hardware_ui/SpExportWindow.h"
#include "hardware_ui/ExportJob.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "app_state/AppState.h"
#include "stems/StemCache.h"
#include "ui/Theme.h"
#include "ui/FieldDialog.h"

namespace SpExport
{
namespace
{
// Bars per entry of the "length" menu, looked up by item index; 0 stands for whole tracks. Item 4,
// "8 bars", gives barsOfItem[4] = 8. The order and the seven entries have to match the menu
// strings and the 0 to 6 clamps used with them.
constexpr double barsOfItem[] = { 0, 1, 2, 4, 8, 16, 32 };

// Reads back the key that finish stores from modelFacts, so the strings here must equal the keys
// of that table. An unknown key falls through to mk2, the same choice as the default for a missing
// setting.
ombrex::SP::Model modelOfKey (const juce::String& key)
{
    if (key == "sx")
        return ombrex::SP::Model::sx;
    if (key == "808")
        return ombrex::SP::Model::sp808;
    return ombrex::SP::Model::mk2;
}
}

// Fills each control from the "sp." settings before listening to it, so building the window
// triggers no callbacks and a single update at the end sets the note and the bar field.
Window::Window (AppState& a, juce::StringArray readyIds, int unsplitCount, const juce::String& unavailable)
    : juce::AlertWindow ("Export stems for SP sampler", {}, juce::MessageBoxIconType::NoIcon), app (a),
      ids (std::move (readyIds)), drives (CdjExport::removableDrives())
{
    auto* settings = app.settings();
    juce::String text = juce::String (ids.size()) + (ids.size() == 1 ? " split track" : " split tracks")
        + ": each stem and the full track on consecutive pads, with a read-me that lists them.";
    // The note about unsplit tracks belongs to the text block, which is fixed once added; the
    // changing hints go into the note label instead.
    if (unsplitCount > 0)
        text << "\n" << HardwareExport::unsplitNote (unsplitCount, unavailable);
    addTextBlock (text);

    addComboBox ("model",
                 { "SP-404MK2 (SD card IMPORT folder, 48 kHz)", "SP-404SX / SP-404A (SD card /ROLAND/IMPORT, 44.1 kHz)",
                   "SP-808 / SP-808EX (files to sample in, 44.1 kHz)" },
                 "Sampler");
    // The enum value doubles as the item index, so the three entries above must stay in the order
    // of ombrex::SP::Model.
    getComboBoxComponent ("model")->setSelectedItemIndex ((int) modelOfKey (settings->getValue ("sp.model", "mk2")),
                                                          juce::dontSendNotification);
    HardwareExport::addDestinationMenu (*this, "Card: ", drives, settings->getValue ("sp.lastDrive"));
    note.setTitle ("What the sampler gets");
    note.setSize (480, 66);
    note.setJustificationType (juce::Justification::topLeft);
    note.setFont (juce::Font (13.0f));
    // AlertWindow does not take ownership of a custom component, which is why the label is a
    // member that lives as long as the window.
    addCustomComponent (&note);
    addComboBox ("length", { "Whole tracks", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars", "32 bars" }, "Length");
    // A stored index outside the menu is clamped, so 9 selects "32 bars" and -3 selects "Whole
    // tracks".
    getComboBoxComponent ("length")->setSelectedItemIndex (juce::jlimit (0, 6, settings->getIntValue ("sp.length", 0)),
                                                           juce::dontSendNotification);
    addTextEditor ("from", juce::String (std::max (1, settings->getIntValue ("sp.fromBar", 1))), "From bar (on the beat grid)");
    getTextEditor ("from")->setDescription ("From bar");
    full.setToggleState (settings->getBoolValue ("sp.full", true), juce::dontSendNotification);
    HardwareExport::addTickBox (*this, full, 480);
    FieldDialog::addButtons (*this, "Export");
    // addDestinationMenu has to have added a combo box named "dest" by now, because the pointer is
    // used without a null check here and in the destructor.
    for (auto* name : { "model", "dest", "length" })
    {
        auto* box = getComboBoxComponent (name);
        // Wrapping the literals in juce::String makes these comparisons go by text; two plain char
        // pointers would be compared by address.
        box->setTitle (name == juce::String ("model") ? "Sampler" : name == juce::String ("dest") ? "Save to" : "Length");
        box->addListener (this);
    }
    update();
}

// The combo boxes belong to the AlertWindow base and are destroyed after this class's members, so
// the listener is taken off while the whole object still exists.
Window::~Window()
{
    for (auto* name : { "model", "dest", "length" })
        getComboBoxComponent (name)->removeListener (this);
}

void Window::comboBoxChanged (juce::ComboBox*)
{
    update();
}

// Rebuilds the note from scratch on each menu change: first the model's general text, then a card
// warning that replaces it, then the loop sentence that is appended to whichever text won.
void Window::update()
{
    // With nothing selected the index is -1, which the clamp turns into 0 before the cast to the
    // enum.
    const auto model = (ombrex::SP::Model) juce::jlimit (0, 2, getComboBoxComponent ("model")->getSelectedItemIndex());
    juce::String text;
    auto colour = Theme::textSecondary;
    switch (model)
    {
        case ombrex::SP::Model::sx:
            text = "16-bit 44.1 kHz WAV in the card's /ROLAND/IMPORT folder, numbered in pad order (at most 120 files). Use a "
                   "card formatted on the unit; the import fills pads from the one you pick.";
            break;
        case ombrex::SP::Model::sp808:
            text = "The SP-808 and SP-808EX record to Zip disks in Roland's own format and can't load files. You get 16-bit 44.1 "
                   "kHz WAVs (CD quality) to play into its inputs and sample.";
            break;
        case ombrex::SP::Model::mk2:
        default:
            text = "16-bit 48 kHz WAV in the card's IMPORT folder, a folder per track. Use a card formatted on the SP-404MK2, "
                   "then import them onto pads (SHIFT + pad 13 > IMPORT).";
            break;
    }
    // An empty File means that no drive is picked; there is then no card to inspect and the
    // general text stays.
    const auto drive = HardwareExport::chosenDrive (*this, drives);
    if (model == ombrex::SP::Model::sx && drive != juce::File())
    {
        // The missing ROLAND folder is tested first, since without it the import folder below it
        // cannot hold files either.
        if (! drive.getChildFile ("ROLAND").isDirectory())
        {
            text = "This card has no ROLAND folder: format it on the SP-404SX / SP-404A first, or the unit won't find the files.";
            colour = Theme::fx;
        }
        else if (drive.getChildFile ("ROLAND/IMPORT").getNumberOfChildFiles (juce::File::findFiles, "*.wav;*.aif;*.aiff") > 0)
        {
            text = "The card's /ROLAND/IMPORT folder already holds files: the unit imports those too, in name order.";
            colour = Theme::fx;
        }
    }
    // Item 0 is "Whole tracks", for which a start bar has no meaning, so the field is disabled but
    // keeps its text.
    const bool bars = getComboBoxComponent ("length")->getSelectedItemIndex() > 0;
    getTextEditor ("from")->setEnabled (bars);
    if (bars)
        text << " Loops start on the bar you pick, from each track's beat grid.";
    note.setText (text, juce::dontSendNotification);
    note.setColour (juce::Label::textColourId, colour);
}

// Reads the controls afresh on each call and keeps no copy, with the same clamps as update so both
// agree on the model.
Options Window::chosen()
{
    Options o;
    o.dest = HardwareExport::chosenDrive (*this, drives);
    o.model = (ombrex::SP::Model) juce::jlimit (0, 2, getComboBoxComponent ("model")->getSelectedItemIndex());
    o.length = barsOfItem[juce::jlimit (0, 6, getComboBoxComponent ("length")->getSelectedItemIndex())];
    // getIntValue gives 0 for text that is no number, so an empty field, "abc" and "-4" all become
    // bar 1.
    o.fromBar = std::max (1, getTextEditorContents ("from").getIntValue());
    o.full = full.getToggleState();
    return o;
}

// Has to run while the window still exists, because it reads the controls; what the export needs
// afterwards is copied out.
void Window::finish (int result, juce::Component* parent)
{
    if (result != 1)
        return;
    auto options = chosen();
    auto* settings = app.settings();
    settings->setValue ("sp.model", juce::String (ombrex::SP::modelFacts (options.model).key));
    // Stores the menu index rather than the bar count: "8 bars" is saved as 4, which is what the
    // constructor expects back.
    settings->setValue ("sp.length", juce::jlimit (0, 6, getComboBoxComponent ("length")->getSelectedItemIndex()));
    settings->setValue ("sp.fromBar", (int) options.fromBar);
    settings->setValue ("sp.full", options.full);
    // The callback owns copies of the ids and options and holds no reference to the window, so it
    // can run after the window is gone. It is mutable because the final destination, which may be
    // a chosen folder, overwrites options.dest.
    HardwareExport::toDriveOrFolder (
        app, "sp", "Export stems for SP sampler to", options.dest, parent,
        [appPtr = &app, trackIds = ids, options] (const juce::File& destination, juce::Component* p) mutable {
            options.dest = destination;
            start (*appPtr, trackIds, options, p);
        });
}

void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent)
{
    const auto split = HardwareExport::sortAndQueueSplits (app, trackIds);
    if (split.ready.isEmpty())
    {
        // An empty reason means there is nothing to say about splitting, so the general message is
        // shown instead.
        const auto why = HardwareExport::nothingSplit (split);
        if (why.isEmpty())
            app.showGuidance ("Nothing to export", "Nothing to export.");
        else
            app.showGuidance ("Stems not ready", why);
        return;
    }
    auto window = std::make_unique<Window> (app, split.ready, split.unsplit.size(), split.unavailable);
    // The parent can be deleted while the dialog is open; the safe pointer then yields null
    // instead of a dangling address.
    juce::Component::SafePointer<juce::Component> safeParent (parent);
    HardwareExport::runModal (std::move (window), [safeParent] (juce::AlertWindow& w, int result) {
        // The cast holds because the window handed to runModal is the Window created above.
        static_cast<Window&> (w).finish (result, safeParent.getComponent());
    });
}

// Tests the file count before the space and returns the first reason found. With a limit of 120,
// 24 tracks placed as five files each make 120 and pass, while 25 make 125 and are refused. The
// mk2 and any model with a limit below 1 skip the count.
juce::String refusal (const Plan& plan, const Options& options, juce::int64 freeBytes)
{
    const auto& row = ombrex::SP::modelFacts (options.model);
    const int entries = (int) plan.placed.size();
    if (options.model != ombrex::SP::Model::mk2 && row.importLimit >= 1 && entries > row.importLimit)
        return juce::String ("The ") + row.displayName + " imports at most " + juce::String (row.importLimit)
            + " files at once, and this export makes " + juce::String (entries)
            + ". Export fewer tracks, or leave out the full track.";
    // An exact fit passes. The figures are in units of 1e9 bytes, so a plan of 2,500,000,000 bytes
    // reads "2.5 GB".
    if (freeBytes > 0 && freeBytes < plan.bytes)
        return "Not enough room on " + options.dest.getFullPathName() + ": the export needs about "
            + juce::String ((double) plan.bytes / 1e9, 1) + " GB and " + juce::String ((double) freeBytes / 1e9, 1)
            + " GB is free.";
    return {};
}

void start (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent)
{
    std::vector<ombrex::Track> tracks;
    // Checks each id again, since the library and the stem cache may have changed while the window
    // was open. A track needs its source file even when the full track is left out. The tracks are
    // copied, so the plan does not depend on library pointers.
    for (const auto& id : trackIds)
        if (const auto* t = app.library().track (id))
            if (! ombrex::StemCache::stemsFor (id).empty() && juce::File (t->path).existsAsFile())
                tracks.push_back (*t);
    if (tracks.empty())
    {
        app.showGuidance ("Stems not ready", "None of these tracks are split into stems yet. Split them first, then export.");
        return;
    }
    auto plan = planFor (tracks, options);
    if (const auto why = refusal (plan, options, CdjExport::freeBytes (options.dest)); why.isNotEmpty())
    {
        app.showGuidance ("Export too large", why);
        return;
    }

    const int trackCount = (int) tracks.size();
    // Moves the plan, which refusal has finished with by now. Ownership is shared because the
    // completion callback below still asks the writer for its file count and result.
    auto writer = std::make_shared<Writer> (std::move (plan), options);
    HardwareExport::runWriter (app, "Exporting stems for SP sampler", parent, writer, [writer, options, trackCount] {
        const auto& row = ombrex::SP::modelFacts (options.model);
        juce::NamedValueSet values;
        values.set ("model", juce::String (row.key));
        values.set ("tracks", trackCount);
        values.set ("files", writer->written());
        // Whole tracks are reported as 0 bars.
        values.set ("bars", (int) options.length);
        values.set ("full", options.full ? 1 : 0);
        Analytics::event ("sp_export", values);
        ombrex::log ("sp",
                     juce::String (row.key) + ": " + juce::String (trackCount) + " tracks, " + juce::String (writer->written())
                         + " files, " + lengthText (options) + " -> " + options.dest.getFullPathName());

        const auto importFolder = options.dest.getChildFile (row.importFolder);
        const auto message = resultMessage (*writer, options);
        HardwareExport::showResult ("Exported for SP sampler", message, importFolder);
    });
}
}
