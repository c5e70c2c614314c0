/*
 * Carries a pattern bank from the sell form to a submitted store listing. show() opens a Window
 * and hands its result to finish(), which saves the form, runs the checks in order and prepares
 * the renders before launching a job. The job's worker makes the files in a temporary folder and
 * then sends them; its closing callback deletes that folder and reports the outcome. Worker and
 * callback share their results through shared pointers, because finish() has returned long before
 * either is done.
 */
#include "store_ui/SellBeat.h"
#include "core/Opener.h"
#include "core/UsageEvents.h"
#include "hardware_ui/ExportJob.h"
#include "online/StoreAccount.h"
#include "studio/BankRenders.h"
#include "studio/PadSelection.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioFiles.h"
#include "app_state/AppState.h"
#include "store/BeatFiles.h"
#include "store_ui/BeatCover.h"
#include "ui/Theme.h"
#include "ui/FieldDialog.h"
#include <atomic>
#include <cmath>
#include <map>

namespace SellBeat
{
namespace
{
// The trailing space matters: update() appends the sign-in sentence directly after it.
const juce::String payoutsReminder = "Paid beats need payouts set up on tamberlo.app first. ";

juce::String settingOr (AppState& state, const juce::String& key, const juce::String& fallback)
{
    return state.settings()->getValue (key, fallback);
}

// Reduces a lease price to the coarse band sent with the usage event, so the exact price isn't in
// it. The lower bounds belong to their band, but 5 dollars still counts as "2to5": 199 gives
// "1to2", 200 and 500 give "2to5", 501 gives "over5".
juce::String priceBand (int cents)
{
    if (cents <= 0)
        return "free";
    if (cents < 100)
        return "under1";
    if (cents < 200)
        return "1to2";
    if (cents <= 500)
        return "2to5";
    return "over5";
}
}

// Strips dollar signs, commas and spaces before reading the number, so "$1,999" becomes 199900.
// The first character left must be a digit or a point, which makes "-5" and "free" 0. Rounding is
// needed because 19.99 * 100 can land just under 1999 in floating point, and a plain cast would
// then lose a cent.
int cents (const juce::String& typed)
{
    const auto text = typed.trim().removeCharacters ("$, ");
    if (text.isEmpty() || ! (juce::CharacterFunctions::isDigit (text[0]) || text[0] == '.'))
        return 0;
    return (int) std::round (text.getDoubleValue() * 100.0);
}

// Offers the pattern repeated 1 to 16 times, leaving out choices above 128 bars, and preselects
// the first that lasts 30 seconds or more, else the longest. A 32-step pattern at 120 BPM gives 2,
// 4, 8, 16 and 32 bars lasting 4 to 64 seconds, so "16 bars (0:32)" at index 3 is selected. When
// even one pass exceeds 128 bars, the lists stay empty and selected is -1.
Lengths lengths (int patternSteps, double tempo)
{
    Lengths out;
    // A bar is 16 steps and a started bar counts whole: 17 steps make 2 bars, 0 steps make 1.
    const int bars = std::max (1, (patternSteps + 15) / 16);
    // The floor keeps a zero or tiny tempo from dividing by zero or giving absurd lengths.
    const double beatTempo = std::max (tempo, 40.0);
    out.selected = -1;
    for (int multiplier : { 1, 2, 4, 8, 16 })
    {
        const int choice = bars * multiplier;
        if (choice > 128)
            continue;
        // Four beats of 60 / tempo seconds make a bar, hence 240.
        const double seconds = choice * 240.0 / beatTempo;
        const auto rounded = (int) std::round (seconds);
        out.bars.add (choice);
        out.texts.add (juce::String (choice) + (choice == 1 ? " bar" : " bars") + " (" + juce::String (rounded / 60) + ":"
                       + juce::String (rounded % 60).paddedLeft ('0', 2) + ")");
        if (out.selected < 0 && seconds >= 30.0)
            out.selected = out.bars.size() - 1;
    }
    if (out.selected < 0)
        out.selected = out.bars.size() - 1;
    return out;
}

// Takes off a card fee of 2.9% plus 30 cents, then 10% of the rest, rounding each to whole cents.
// For 1999 the fee is 88, the net 1911 and the cut 191, which leaves 1720, shown as $17.20. Prices
// smaller than the fee are held at zero rather than going negative.
juce::String payoutSentence (int c)
{
    const auto fee = (int) std::round (c * 0.029 + 30.0);
    const int net = std::max (0, c - fee);
    const int payout = net - (int) std::round (net * 0.1);
    // formatCents says "Free" for nothing; a payout of nothing is still an amount here.
    const auto amount = payout > 0 ? ombrex::OnlineMusic::formatCents (payout) : juce::String ("$0.00");
    return "You get about " + amount + " per lease after card fees and Tamberlo's 10%. ";
}

// Collects the names of sampled pads that the bank's pattern really plays; a sampled pad without
// any step doesn't count. With no such pad, or a bank index out of range, the label falls back to
// a general statement that starts unticked; otherwise it lists the names and starts ticked.
std::pair<juce::String, bool> sampledText (const ombrex::sampler::Kit& kit, int bankIndex)
{
    juce::StringArray names;
    if (bankIndex >= 0 && bankIndex < (int) kit.banks.size())
    {
        const auto& bank = kit.banks[(size_t) bankIndex];
        // Steps beyond the pattern's length may still be set but aren't heard, so they are not
        // scanned.
        const int steps = std::min (bank.length, ombrex::sampler::maxSteps);
        for (int p = 0; p < ombrex::sampler::padsPerBank; ++p)
        {
            const auto& pad = bank.pads[(size_t) p];
            // A pad needs a sample name or an instrument to make a sound at all.
            if (! pad.sampled || (pad.sample.isEmpty() && ! pad.instrument))
                continue;
            bool stepped = false;
            for (int s = 0; s < steps && ! stepped; ++s)
                stepped = bank.steps[(size_t) p][(size_t) s] != 0;
            if (stepped)
                names.add (pad.name.isNotEmpty() ? pad.name : "Pad " + juce::String (p + 1));
        }
    }
    if (names.isEmpty())
        return { "It uses sounds I sampled myself, and I hold the rights to them", false };
    // The joined names are cut at 60 characters to keep the tick box label short.
    return { "Sampled sounds (" + names.joinIntoString (", ").substring (0, 60) + "): I hold the rights to them", true };
}

// Builds the form from the current bank and the choices saved by the last finish(). Each control
// gets its starting value without a notification, and update() runs once at the end, when the
// fields and labels it reads exist.
Window::Window (AppState& s, SamplerStudio& st)
    : juce::AlertWindow ("Sell this beat", {}, juce::MessageBoxIconType::NoIcon), state (s), studio (&st)
{
    const auto& kit = studio->kit();
    // The clamp needs a kit with at least one bank; finish() picks its bank the same way.
    const int bankIndex = std::clamp (studio->selection().currentBank(), 0, (int) kit.banks.size() - 1);
    addTextBlock ("Bank " + juce::String::charToString ((juce::juce_wchar) ('A' + bankIndex))
                  + "'s pattern goes to the Tamberlo Store as a beat. People preview 30 seconds, then lease it to use in "
                    "their songs, or buy the exclusive rights. We review every beat, usually within a day.");
    // Until a title was typed once, the beat takes the session's name.
    const auto& session = studio->files().sessionName();
    addTextEditor ("title", settingOr (state, "sell.lastTitle", session.isNotEmpty() ? session : juce::String ("New beat")),
                   "Title");

    genreIds = ombrex::OnlineMusic::ombrexGenreIds();
    juce::StringArray genreNames;
    for (const auto& id : genreIds)
        genreNames.add (ombrex::OnlineMusic::ombrexGenreName (id));
    addComboBox ("genre", genreNames, "Genre");
    // A saved genre that is no longer listed gives -1, which becomes the first item.
    getComboBoxComponent ("genre")->setSelectedItemIndex (
        std::max (0, genreIds.indexOf (settingOr (state, "sell.genre", "hip-hop"))), juce::dontSendNotification);

    const auto menu = lengths (kit.banks[(size_t) bankIndex].length, kit.bpm);
    // Kept in the same order as the menu's items, because finish() looks up the bars by item
    // index.
    lengthBars = menu.bars;
    addComboBox ("length", menu.texts, "Length");
    getComboBoxComponent ("length")->setSelectedItemIndex (menu.selected, juce::dontSendNotification);

    addComboBox ("price", { "Free beat", "Paid lease" }, "Lease");
    getComboBoxComponent ("price")->setSelectedItemIndex (state.settings()->getBoolValue ("sell.paid", true) ? 1 : 0,
                                                          juce::dontSendNotification);
    getComboBoxComponent ("price")->addListener (this);
    addTextEditor ("lease", settingOr (state, "sell.lease", "19.99"), "Lease price (USD, $0.99 to $50)");
    addTextEditor ("exclusive", settingOr (state, "sell.exclusive", ""), "Exclusive price (USD, $50 to $2,000; empty for none)");
    getTextEditor ("lease")->onTextChange = [this] { update(); };

    stemsBox.setToggleState (state.settings()->getBoolValue ("sell.stems", true), juce::dontSendNotification);
    projectBox.setToggleState (state.settings()->getBoolValue ("sell.project", false), juce::dontSendNotification);
    const auto [sampledLabel, sampledOn] = sampledText (kit, bankIndex);
    sampledBox.setButtonText (sampledLabel);
    sampledBox.setTitle ("Sampled sounds");
    sampledBox.setToggleState (sampledOn, juce::dontSendNotification);
    // termsBox gets no saved state above, so the seller has to confirm the terms anew in each
    // dialog.
    for (auto* box : { &stemsBox, &projectBox, &sampledBox, &termsBox })
    {
        box->addListener (this);
        HardwareExport::addTickBox (*this, *box, 520);
    }
    note.setTitle ("Note");
    note.setSize (520, 44);
    note.setFont (Theme::font (13.0f));
    note.setJustificationType (juce::Justification::topLeft);
    // The window doesn't take ownership of custom components; the label and the tick boxes stay
    // members.
    addCustomComponent (&note);

    FieldDialog::addButtons (*this, "Sell");
    update();
}

// The price box belongs to the AlertWindow base, which is destroyed after this part of the object,
// so it must forget this listener while the listener still exists.
Window::~Window()
{
    if (auto* price = getComboBoxComponent ("price"))
        price->removeListener (this);
    for (auto* box : { &stemsBox, &projectBox, &sampledBox, &termsBox })
        box->removeListener (this);
}

// Runs after construction, on each edit of the lease price and on any tick or price choice, and
// rebuilds the note from scratch. The payout sentence appears only for a paid lease, and the
// exclusive price stays editable for a free beat too.
void Window::update()
{
    const bool paid = getComboBoxComponent ("price")->getSelectedItemIndex() == 1;
    getTextEditor ("lease")->setEnabled (paid);
    juce::String text;
    if (paid)
        text << payoutSentence (cents (getTextEditor ("lease")->getText()));
    text << payoutsReminder;
    auto& account = *state.store();
    if (account.signedIn())
        text << "Selling as " << state.settings()->getValue ("storeEmail") << ".";
    else
        text << "You'll sign in first.";
    note.setText (text, juce::dontSendNotification);
    note.setColour (juce::Label::textColourId, Theme::textSecondary);
}

// Any result but 1 leaves without saving. The checks run from cheap to costly, and each failure
// shows its message and returns; the dialog is then gone, so the user has to open it again.
void Window::finish (int result, juce::Component* around)
{
    if (result != 1)
        return;
    auto& kit = studio->kit();
    const bool paid = getComboBoxComponent ("price")->getSelectedItemIndex() == 1;
    beatsell::Listing listing;
    listing.title = getTextEditorContents ("title").trim();
    const int genre = getComboBoxComponent ("genre")->getSelectedItemIndex();
    listing.genre = genre >= 0 ? genreIds[genre] : juce::String();
    listing.bpm = kit.bpm;
    // Item 0 is the free beat: its price is 0 whatever the disabled lease field still holds.
    listing.priceCents = paid ? cents (getTextEditorContents ("lease")) : 0;
    listing.exclusiveCents = cents (getTextEditorContents ("exclusive"));
    listing.sampledSounds = sampledBox.getToggleState();

    // Saved before the checks, so a rejected form comes back with what was typed.
    auto* settings = state.settings();
    settings->setValue ("sell.lastTitle", listing.title);
    settings->setValue ("sell.genre", listing.genre);
    settings->setValue ("sell.paid", paid);
    settings->setValue ("sell.lease", getTextEditorContents ("lease"));
    settings->setValue ("sell.exclusive", getTextEditorContents ("exclusive"));
    settings->setValue ("sell.stems", stemsBox.getToggleState());
    settings->setValue ("sell.project", projectBox.getToggleState());
    settings->saveIfNeeded();

    if (const auto problem = beatsell::validate (listing); problem.isNotEmpty())
        return state.showGuidance ("Listing not ready", problem);
    if (! termsBox.getToggleState())
        return state.showGuidance ("Not confirmed yet",
                                   "Confirm the beat is yours to sell (the last box), then choose Sell again.");
    auto& account = *state.store();
    if (! account.signedIn())
    {
        // Sign-in continues in the browser and isn't waited for, so this attempt ends here.
        account.startBrowserSignIn();
        return state.showGuidance ("Sign in first",
                                   "Tamberlo is opening your Tamberlo account's sign-in page in your browser. "
                                   "When you're signed in, choose Sell this beat again.");
    }

    // From here on the folder has to be removed on each way out: below for an empty pattern,
    // otherwise in the job's closing callback.
    const auto folder = ombrex::store::makeBeatFolder();
    if (folder == juce::File())
        return state.showError ("Couldn't make a folder for the beat's files.");
    const int lengthItem = getComboBoxComponent ("length")->getSelectedItemIndex();
    // No selected item falls back to the first length; an empty menu gives 0 bars.
    const int bars = lengthBars.isEmpty() ? 0 : lengthBars[lengthItem >= 0 ? lengthItem : 0];
    const int bank = std::clamp (studio->selection().currentBank(), 0, (int) kit.banks.size() - 1);
    if (! ombrex::store::bankHasPattern (kit, bank))
    {
        folder.deleteRecursively();
        return state.showGuidance ("Empty pattern", "This bank's pattern is empty: program some steps first.");
    }
    // The studio's own bank renders, made ready here (the sounds the pads play, synced pads
    // stretched) and run behind the progress window: the beat, then each bus for the stems.
    const bool stems = stemsBox.getToggleState(), project = projectBox.getToggleState();
    // Keyed by bus, with -1 for the whole beat. Without stems the loop below runs for -1 only.
    std::map<int, std::shared_ptr<BankRenders::BankRenderJob>> jobs;
    for (int bus = -1; bus < (stems ? ombrex::sampler::busCount : 0); ++bus)
        jobs[bus] = studio->renders().prepareBankRender (kit.banks[(size_t) bank], bars, 48000, bus);
    // The worker reads this copy, so later edits in the studio can't change the kit in the middle
    // of the job.
    const auto kitCopy = std::make_shared<const ombrex::sampler::Kit> (kit);
    const auto samples = studio->samplesFolder();

    beatsell::Files files;
    files.cover = folder.getChildFile ("Cover.png");
    // These three are filled on the worker and read by the closing callback, so both lambdas hold
    // a share of them.
    auto outcome = std::make_shared<beatsell::Result>();
    auto sending = std::make_shared<std::atomic<bool>> (false);
    auto made = std::make_shared<ombrex::store::BeatFiles>();
    // Fetched here so that the worker doesn't have to touch the account object.
    const auto token = account.bearerToken();
    // A plain pointer, so the AppState has to outlive the job.
    auto* app = &state;
    HardwareExport::Job::launch (std::make_unique<HardwareExport::Job> (
        "Selling your beat", around,
        [token, listing, files, outcome, made, jobs, kitCopy, samples, bank, bars, stems, project, folder,
         sending] (const HardwareExport::Job::Stop& stop, const HardwareExport::Job::Progress& progress,
                   const ombrex::web::Stop& exchanges) mutable {
            // Ignores the bank and bars it is called with, since the prepared jobs already have
            // them fixed. A bus that was not prepared, or was rendered already, gives empty audio.
            const ombrex::store::BankRenderer render = [&] (int, int, bool loop, int bus) {
                const auto found = jobs.find (bus);
                if (found == jobs.end() || found->second == nullptr)
                    return ombrex::sampler::Audio {};
                // The whole beat has no bus to look up: index -1 would read outside the array.
                auto busName = bus < 0 ? juce::String() : kitCopy->buses[(size_t) bus].name;
                if (busName.isEmpty())
                    busName = "Bus " + juce::String (bus + 1);
                const auto text = bus < 0 ? juce::String ("Rendering the beat") : "Rendering the " + busName + " stem";
                auto job = std::move (found->second); // each render runs once; its engine goes with it
                // Returning false from the progress callback ends the render, which is how a
                // cancel takes effect midway.
                return BankRenders::renderPrepared (*job, loop, [&] (double p) {
                    progress (p, text);
                    return ! stop();
                });
            };
            *made = ombrex::store::makeBeatFiles (*kitCopy, samples, render, bank, bars, stems, project, listing.title, folder);
            // Tested before the error, so a cancelled render isn't reported as a failure.
            if (stop())
                return;
            if (made->error.isNotEmpty())
            {
                outcome->message = made->error;
                return;
            }
            // Read back from the finished WAV and held by a shared pointer, so copies of the
            // drawCover function don't copy the audio.
            auto beat = std::make_shared<ombrex::sampler::Audio> (ombrex::sampler::readRegion (made->beat, 0.0, 700.0, 700.0));
            files.beat = made->beat;
            files.stems = made->zip;
            files.project = made->project;
            // Drawing is left to a callback because the cover shows the artist's name, which
            // arrives only as its argument.
            files.drawCover = [beat, cover = files.cover, title = listing.title] (const juce::String& artist) {
                return BeatCover::write (cover, *beat, title, artist);
            };
            // Set just before the first exchange: the closing callback uses it to tell a cancel
            // with nothing sent from one that may have left a draft.
            sending->store (true);
            *outcome = beatsell::sell (
                token, listing, files, [&progress] (const juce::String& text, double fraction) { progress (fraction, text); },
                [&stop] { return stop(); }, {}, &exchanges);
        },
        [app, listing, made, folder, outcome, sending] (bool cancelled) {
            // Looked up before the folder is deleted, as afterwards both would be false.
            const bool hadStems = made->zip.existsAsFile(), hadProject = made->project.existsAsFile();
            folder.deleteRecursively();
            // Success comes first, so a cancel that arrives after the beat was accepted still
            // reports it as sent.
            if (outcome->ok)
            {
                juce::NamedValueSet values;
                values.set ("price_band", priceBand (listing.priceCents));
                values.set ("exclusive", listing.exclusiveCents > 0 ? 1 : 0);
                values.set ("stems", hadStems ? 1 : 0);
                values.set ("project", hadProject ? 1 : 0);
                Analytics::event ("beat_submit", values);
                app->showInfo ("Sent for review", outcome->message + " You'll find the beat under My tracks on tamberlo.app.");
            }
            else if (cancelled && ! sending->load())
                app->showInfo ("Not sent", "Selling was cancelled before anything was sent.");
            else if (cancelled)
                app->showInfo ("Not sent",
                               "Selling was cancelled. Anything already uploaded is saved as a draft under My "
                               "tracks on the website.");
            else if (outcome->need.isNotEmpty())
            {
                // Any need other than "artist" leads to the payouts page.
                const auto page = StoreAccount::site() + (outcome->need == "artist" ? "/artist" : "/artist/payouts");
                juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::InfoIcon,
                                                    outcome->need == "artist" ? "Create your artist profile" : "Set up payouts",
                                                    outcome->message, "Open the website", "Not now", nullptr,
                                                    juce::ModalCallbackFunction::create ([page] (int choice) {
                                                        // 1 is the "Open the website" button. The box
                                                        // returns at once, so the callback keeps its own
                                                        // copy of the page address.
                                                        if (choice == 1)
                                                            ombrex::openExternally (page);
                                                    }));
            }
            else
                app->showError (outcome->message.isNotEmpty() ? outcome->message
                                                              : juce::String ("The beat couldn't be sent. Please try again."));
        }));
}

// Allocates the window on the heap because the call returns while the form is still open; the
// modal callback then owns its deletion.
void show (AppState& state, juce::Component* around)
{
    auto* window = new Window (state, state.sampler());
    // The surrounding component may be deleted while the form is open; finish() then receives null
    // instead of a dangling pointer.
    juce::Component::SafePointer<juce::Component> safeAround (around);
    FieldDialog::enterModal (*window, juce::ModalCallbackFunction::create ([window, safeAround] (int result) {
        window->finish (result, safeAround.getComponent());
        // Deletion is posted to the message loop so the window outlives the modal callback that is
        // still running for it.
        juce::MessageManager::callAsync ([window] { delete window; });
    }));
}
}
