/*
 * Builds the program's shared services, links them by callbacks and takes them down in a fixed
 * order. Requests between parts pass through the state: the library's call for stems goes to the
 * stem service, the studio's questions to the engine and the library, and screen operations to the
 * host given at construction. The live decks come later and may be absent, so calls to them check
 * a pointer. Settings, the download watcher and the store account are made on first use. Messages
 * from these parts meet in show, which hands them to the notifier or opens a box.
 */
#include "app_state/AppState.h"
#include "core/Log.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "stems/StemCache.h"
#include "stems/StemService.h"
#include "analysis/AnalysisJob.h"
#include "library/DownloadsWatcher.h"
#include "core/FileReplace.h"
#include "core/SettingsFile.h"
#include "core/ReadFile.h"
#include "core/JsonVar.h"
#include "library/SecretStore.h"
#include "core/UsageEvents.h"
#include "online/OnlineMusic.h"
#include "online/StoreAccount.h"
#include "artwork/ArtworkCache.h"
#include "studio/SamplerStudio.h"
#include "sampler/TakeJournal.h"
#include "stems/StemCache.h"

// Members are built in the order the header declares them, whatever this list says: stale files go
// first, then the engine and preview are made, then loadLibrary runs, then the stem service is
// made. The body relies on these being ready and makes the sampler last.
AppState::AppState (Notifier n, AppHost* h, ombrex::Library::Options libraryOptions)
    : notifier (std::move (n)), appHost (h), libraryStore (std::move (libraryOptions)),
      engineOwner (std::make_unique<DeckEngine> (ombrex::Library::dataFolder())),
      previewOwner (std::make_unique<PreviewPlayer> (*engineOwner)), stemsOwner (std::make_unique<StemService> (libraryStore))
{
    if (engine().startProblem().isNotEmpty())
        showError (engine().startProblem());
    {
        auto* device = engine().deviceManager().getCurrentAudioDevice();
        // The title is empty unless the probe's answer was silent or failed, so other answers show
        // no box. An empty device name means the engine has no device open.
        const auto notice =
            soundServerNotice (engine().soundServerAnswer(), device != nullptr ? device->getName() : juce::String(),
                               SoundServerProbe().waitMilliseconds());
        if (notice.title.isNotEmpty())
            show (notice);
    }

    // Sets the screen directly instead of through setScreen, so choosing it this way records no
    // event and broadcasts nothing.
    const auto screenEnv = juce::SystemStats::getEnvironmentVariable ("OMBREX_SCREEN", {});
    if (screenEnv.isNotEmpty())
        shownScreen = screenFromEnvironmentValue (screenEnv);

    const auto importEnv = juce::SystemStats::getEnvironmentVariable ("OMBREX_IMPORT", {});
    if (importEnv.isNotEmpty())
    {
        // A leading "~" is replaced by the home folder's path: "~/a.wav" keeps "/a.wav" after it.
        auto path = importEnv.startsWith ("~")
            ? juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + importEnv.substring (1)
            : importEnv;
        // getChildFile returns an absolute path as it is and resolves a relative one against the
        // working directory, so both forms work.
        library().importFiles ({ juce::File::getCurrentWorkingDirectory().getChildFile (path) });
    }

    if (! library().mixes().empty())
        shownMix = library().mixes().front().id;

    stems().onReport = [this] (const ombrex::Notice& notice) { show (notice); };
    // Has to come before the stem count is read below, so that a value carried over from the old
    // file counts in this run already.
    foldInLegacyStemSettings();

    // Secrets never stay in settings.xml.
    SecretStore (settings()).migrateFromSettings();

    settings()->getValue ("stems.device");
    stems().setComputeDevice (0);
    // Only two counts come out: a stored 6 or more gives 6, a stored 5 or less gives 4, and no
    // stored value gives 6.
    stems().setStemCount (settings()->getIntValue ("stems.count", 6) > 5 ? 6 : 4);

    library().onTrackNeedsStems = [this] (const juce::String& id) { needsStems (id); };
    artworkCache = std::make_unique<ArtworkCache> (ombrex::OnlineMusic::fetchData);

    // Called for its effect: the watcher is made and, when enabled, started now instead of when a
    // screen first asks for it.
    downloads();

    const auto stored = ombrex::json::settingValue (*settings(), "library.smartCrates");
    // Stored order becomes the sidebar's order. A missing setting, or one that isn't an array,
    // leaves no crates.
    if (auto* array = stored.getArray())
        for (auto& element : *array)
            crates.push_back (ombrex::SmartCrate::fromVar (element));

    library().setAutoCues (settings()->getBoolValue ("library.autoCues", true));

    samplerStudio = makeSampler();
}

AppState::~AppState()
{
    // Boxes can still be open after the state has gone. Their settings button checks this token,
    // so it must be revoked before anything is taken down.
    alive.revoke();
    preview().stop();

    // Moving the pointer out leaves the member null before the object's destructor runs. The
    // studio goes first, since its callbacks reach the engine, the library and the settings
    // through this state.
    if (auto s = std::move (samplerStudio))
        s.reset();
    // downloadsIfMade already returns null while the watcher is going.
    if (auto w = std::move (watcher))
        w.reset();
    if (auto a = std::move (storeAccount))
        a.reset();

    // Writes pending changes now instead of after the usual delay, and after the owners above have
    // gone, so changes they make on their way out are included. The member is tested directly
    // because settings() would open the file if nobody had.
    if (settingsFile != nullptr && settingsFile->needsToBeSaved())
        settingsFile->saveIfNeeded();

    // The library is declared before the engine and the stem service and so outlives them. Its
    // callbacks into the state are cut while their targets still exist.
    library().onTrackNeedsStems = nullptr;
    library().onError = nullptr;
}

// Static because it runs as a member initializer, when the state is only partly built.
int AppState::removeStaleFiles()
{
    const auto data = ombrex::Library::dataFolder();
    ombrex::InUseGuard guard ("library", data);
    // The guard has to know the groove's files before the removal below consults it, or they could
    // be taken for leftovers.
    ombrex::sampler::keepGrooveFiles (guard, data.getChildFile ("Groove"));
    return ombrex::removeStaleTemporaryFiles (data, juce::File::getSpecialLocation (juce::File::tempDirectory), guard);
}

// Runs as a member initializer before the stem service exists, so nothing here may call stems().
// The result is true even after a reported problem; it only gives the initializer a value.
bool AppState::loadLibrary()
{
    // Set before load, so that errors raised during loading are shown too.
    library().onError = [this] (const juce::String& message) { showError (message); };
    if (auto problem = library().load(); problem.isNotEmpty())
        showError (problem);

    library().resumeAnalysis();
    return true;
}

juce::PropertiesFile::Options AppState::settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    // Keys differing only in case are separate settings.
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.processLock = nullptr;
    // Changes made close together become one write, 400 ms after the last. The destructor and
    // foldInLegacyStemSettings save without this wait.
    o.millisecondsBeforeSaving = 400;
    return o;
}

// Reads the values with the program's own reader and hands them to openSettingsFile. A missing or
// empty file starts with none and shows no box. A notifier called from here runs before
// settingsFile is set, so it must not ask for the settings itself.
juce::PropertiesFile* AppState::settings()
{
    if (settingsFile == nullptr)
    {
        const auto file = ombrex::Library::dataFolder().getChildFile ("settings.xml");
        auto options = settingsOptions();
        // The framework would read a damaged file as empty and overwrite it at the first
        // change, losing every other setting: keep it aside and start from the defaults.
        // Anything but a regular file (a FIFO would block its reader) goes aside too, and
        // so does a file nested deeper than the reader allows.
        std::map<juce::String, juce::String> values;
        // An empty regular file counts as having no settings, not as damaged. Size alone wouldn't
        // do, since a FIFO can report 0 as well.
        const bool emptyFile = ombrex::isRegularFile (file) && file.getSize() == 0;
        if (file.exists() && ! emptyFile)
            if (const auto read = ombrex::readSettingsValues (file, values); read.failed())
            {
                ombrex::log ("app", "settings.xml couldn't be read: " + read.getErrorMessage());
                // Drops whatever was read before the failure, so the start is from defaults and
                // not from a mixture.
                values.clear();
                const auto aside = ombrex::setAsideDamaged (file, "settings");
                if (aside.exists())
                    showError ("Your settings file couldn't be read. It was kept as \"" + aside.getFullPathName()
                               + "\", and Tamberlo started with its default settings.");
                else
                {
                    // The unreadable file is still in its place, and saving would overwrite it.
                    // Settings can still be changed, but last only for this run.
                    options.doNotSave = true;
                    showError ("Your settings file couldn't be read and couldn't be set aside, so Tamberlo won't save "
                               "settings until it is moved away. It is \""
                               + file.getFullPathName() + "\".");
                }
            }
        settingsFile = ombrex::openSettingsFile (file, options, values);
    }
    return settingsFile.get();
}

// Copies the old stem settings into settings.xml under a "stems." prefix, then deletes their file,
// so later starts return at the first test.
void AppState::foldInLegacyStemSettings()
{
    auto legacy = ombrex::Library::dataFolder().getChildFile ("stems.settings");
    if (! legacy.existsAsFile())
        return;

    // Only a regular file is read: the framework's reader would wait forever on a FIFO. Its
    // XML goes through our reader; the framework reads only its binary form, which it
    // tries first and which holds no XML.
    if (ombrex::isRegularFile (legacy))
    {
        std::map<juce::String, juce::String> values;
        if (ombrex::readSettingsValues (legacy, values).failed())
        {
            juce::MemoryBlock head;
            if (auto in = ombrex::openForReading (legacy))
                in->readIntoMemoryBlock (head, 4);
            // These tags open the framework's binary form, plain and compressed. A file that can't
            // be opened or is shorter than four bytes matches neither.
            if (head.matches ("PROP", 4) || head.matches ("CPRP", 4))
            {
                juce::PropertiesFile old (legacy, juce::PropertiesFile::Options());
                auto& all = old.getAllProperties();
                // insert_or_assign lets the binary form's values replace anything the failed XML
                // read left under the same name.
                for (int i = 0; i < all.size(); ++i)
                    values.insert_or_assign (all.getAllKeys()[i], all.getAllValues()[i]);
            }
        }
        for (const auto& [name, value] : values)
        {
            const auto key = "stems." + name;
            // A key already in settings.xml wins: an old "count" becomes "stems.count" only if
            // that isn't set yet.
            if (! settings()->containsKey (key))
                settings()->setValue (key, value);
        }
    }
    // Saved before the old file is deleted. If the program stops between the two steps, the next
    // start repeats the copy and skips the keys already there.
    settings()->saveIfNeeded();
    legacy.deleteFile();
}

DownloadsWatcher* AppState::downloads()
{
    if (watcher == nullptr)
    {
        watcher = std::make_unique<DownloadsWatcher> (libraryStore);
        // Only an absolute path (or one from the home folder) names the folder;
        // anything else falls back to the usual Downloads folder.
        const auto path = settings()->getValue ("watchFolderPath");
        if (path.startsWithChar ('/') || path.startsWithChar ('~'))
            watcher->setFolder (juce::File (path));
        else
            watcher->setFolder (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads"));
        // Started only after the folder is set. When disabled, the watcher still exists with its
        // folder chosen, ready to be started later.
        if (settings()->getBoolValue ("watchFolderEnabled", false))
            watcher->start();
    }
    return watcher.get();
}

namespace
{
const char* const storeTokenSecret = "store.token";
}

StoreAccount* AppState::store()
{
    if (storeAccount == nullptr)
    {
        // The token lives with the other secrets, never in settings.xml.
        StoreAccount::TokenKeeper keeper;
        // Both functions reach the settings through this state, so an account made here must go
        // before it, as the destructor arranges.
        keeper.read = [this] { return SecretStore (settings()).get (storeTokenSecret); };
        keeper.write = [this] (const juce::String& value) { SecretStore (settings()).set (storeTokenSecret, value); };
        storeAccount = std::make_unique<StoreAccount> (settings(), std::move (keeper));
    }
    return storeAccount.get();
}

// Valid from the end of the constructor until the destructor moves the studio out.
SamplerStudio& AppState::sampler()
{
    return *samplerStudio;
}

// Gives the studio its surroundings as plain values and callbacks, so it needs no knowledge of
// AppState. The callbacks capture this state.
std::unique_ptr<SamplerStudio> AppState::makeSampler()
{
    StudioHost host;
    host.engine = &engine();
    host.dataFolder = ombrex::Library::dataFolder();
    host.settings = settings();
    host.show = [this] (const ombrex::Notice& notice) { show (notice); };
    // The crossfader's side, from the gains it gives the decks (equal in the middle).
    host.crossfader = [this] {
        const float a = engine().deck (0).controls().crossfaderGain.load();
        const float b = engine().deck (1).controls().crossfaderGain.load();
        // Yields only a side, not a position: gains of 0.3 and 0.9 give 1.0, swapped they give
        // -1.0.
        return b > a ? 1.0 : (a > b ? -1.0 : 0.0);
    };
    host.importFile = [this] (const juce::File& file, std::optional<double> tempo) {
        library().importFiles ({ file });
        // Looks the file up after the import, so the answer is whether the library has it now. A
        // missing, zero or negative tempo sets no grid.
        const auto* track = library().trackWithFile (file);
        if (track != nullptr && tempo && *tempo > 0)
        {
            ombrex::CollectionTrack known;
            known.grid = ombrex::BeatGrid { *tempo, 0.0, {} };
            library().takeCollection (track->id, known);
        }
        return track != nullptr;
    };
    // The library's record of the file the deck plays.
    host.deckKey = [this] (int deck) {
        // An empty path means nothing is loaded and skips the lookup. The studio gets an empty key
        // both then and for a file the library doesn't know.
        const auto& path = engine().deck (deck).loadedPath();
        const auto* track = path.isNotEmpty() ? library().trackWithFile (juce::File (path)) : nullptr;
        return track != nullptr ? track->keyText : juce::String();
    };
    host.track = [this] (const juce::String& id) -> std::optional<StudioHost::Track> {
        const auto* t = library().track (id);
        if (t == nullptr)
            return std::nullopt;
        // Copied out by value, so the studio holds no pointer into the library. An unknown tempo
        // becomes 0.
        return StudioHost::Track { t->title, juce::File (t->path), t->duration, t->bpm.value_or (0.0), t->keyText, t->grid() };
    };
    // The live decks come after the studio: the host asks through the state, which
    // reaches them only while they are attached.
    host.switchMicOn = [this] (std::function<void (MicAnswer)> answered) { switchMicOn (std::move (answered)); };
    host.stemFile = [] (const juce::String& id, ombrex::StemKind kind) { return ombrex::StemCache::file (id, kind); };
    return std::make_unique<SamplerStudio> (std::move (host));
}

// One controller at a time; it must detach before it is destroyed, since only a plain pointer is
// kept.
void AppState::attachDecks (DecksHost& d)
{
    jassert (decksHost == nullptr);
    decksHost = &d;
}

void AppState::detachDecks (DecksHost& d)
{
    jassert (decksHost == &d);
    // Tested again because the assertion is absent from release builds: a controller that isn't
    // the attached one must not detach another.
    if (decksHost == &d)
        decksHost = nullptr;
}

bool AppState::loadOnDeck (const juce::String& trackId, int deck)
{
    if (decksHost == nullptr)
        return false;
    decksHost->loadOnDeck (trackId, deck);
    return true;
}

// Without decks the answer comes inside this call, before it returns, so callers must be ready for
// that. An empty callback is accepted then.
void AppState::switchMicOn (std::function<void (MicAnswer)> answered)
{
    if (decksHost != nullptr)
        decksHost->switchMicOn (std::move (answered));
    else if (answered)
        answered (MicAnswer::unavailable);
}

double AppState::micLoopOffsetMs() const
{
    return decksHost != nullptr ? decksHost->micLoopOffsetMs() : 0.0;
}

void AppState::pauseMixEditor()
{
    if (appHost != nullptr)
        appHost->pauseMixEditor();
}

void AppState::exportMix()
{
    if (appHost != nullptr)
        appHost->exportMix();
}

void AppState::showTrackInfo (const juce::String& trackId)
{
    if (appHost != nullptr)
        appHost->showTrackInfo (trackId);
}

void AppState::openSettings (const juce::String& target)
{
    if (appHost != nullptr)
        appHost->openSettings (target);
}

// Choosing the screen already shown does nothing: no event, no broadcast, and the preview plays
// on.
void AppState::setScreen (Screen s)
{
    if (s == shownScreen)
        return;
    shownScreen = s;
    juce::NamedValueSet values;
    values.set ("screen_name", juce::String (screenName (s)));
    Analytics::event ("screen_view", values);
    // The preview belongs to the library screen and stops when another is shown.
    if (s != Screen::library)
        preview().stop();
    sendChangeMessage();
}

// Has no early return for the same screen, because the mix may differ while the editor is already
// open.
void AppState::openMixEditor (const juce::String& mixId)
{
    shownMix = mixId;
    shownScreen = Screen::mixEditor;
    preview().stop();
    sendChangeMessage();
}

// Destroys the former account, so pointers got from store() earlier become invalid. Passing null
// makes the next store() build the usual one.
void AppState::replaceStore (std::unique_ptr<StoreAccount> account)
{
    storeAccount = std::move (account);
}

// The button numbers are a contract with showBox, whose callback acts on 1 and 2 and ignores the
// rest.
std::unique_ptr<juce::AlertWindow> AppState::makeBox (const ombrex::Notice& notice, juce::Component* over)
{
    const auto icon =
        notice.kind == ombrex::BoxKind::failure ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::InfoIcon;
    auto box = std::make_unique<juce::AlertWindow> (notice.title, notice.message, icon, over);
    if (notice.link.isNotEmpty())
    {
        // Selectable, so it can be copied in part too; the button copies all of it.
        box->addTextEditor ("link", notice.link);
        if (auto* field = box->getTextEditor ("link"))
            field->setReadOnly (true);
        box->addButton ("Copy link", 1);
    }
    if (notice.settingsTarget.isNotEmpty())
        box->addButton (notice.settingsButton, 2);
    // Return and Escape both answer 0, so dismissing a box by keyboard triggers nothing.
    box->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    return box;
}

ombrex::Notice AppState::soundServerNotice (SoundServerProbe::Answer answer, const juce::String& device, int waitMs)
{
    using Answer = SoundServerProbe::Answer;
    if (answer != Answer::silent && answer != Answer::failed)
        return {};
    const auto quote = [] (const juce::String& text) {
        return juce::String::fromUTF8 ("\xe2\x80\x9c") + text + juce::String::fromUTF8 ("\xe2\x80\x9d");
    };
    // Whole seconds lose their decimal: 3000 gives "3", 2500 gives "2.5". 1000 gives "1", which
    // selects the singular below.
    const auto seconds = juce::String (waitMs / 1000.0, waitMs % 1000 == 0 ? 0 : 1);
    const auto meanwhile =
        device.isNotEmpty() ? "plays through " + quote (device) + " for now" : juce::String ("started without sound");
    ombrex::Notice notice;
    notice.kind = ombrex::BoxKind::guidance;
    if (answer == Answer::silent)
    {
        notice.title = "The sound server doesn't answer";
        notice.message = "Tamberlo waited " + seconds + (seconds == "1" ? " second" : " seconds")
            + " for the JACK sound server and " + meanwhile + ".";
    }
    else
    {
        notice.title = "The sound server couldn't be reached";
        notice.message = "Tamberlo couldn't reach the JACK sound server and " + meanwhile + ".";
    }
    // Without a device the engine opens the server's as soon as it answers; one that plays
    // meanwhile stays until the user chooses.
    notice.message += device.isEmpty() ? " It connects to the server as soon as the server answers."
                                       : " Once the server answers, choose your output in the audio settings.";
    // Names the General tab with a search for "Audio". A target that isn't empty is also what
    // makes makeBox add the settings button.
    notice.settingsTarget = "General:find=Audio";
    notice.settingsButton = juce::String::fromUTF8 ("Audio Settings\xe2\x80\xa6");
    return notice;
}

namespace
{
/** Opens a message box over the main window from the message loop. Reports made while the
    window is being built would otherwise be mapped before it, and on a display without a
    window manager stay hidden behind it. */
void showBox (const ombrex::Notice& notice, std::function<void (const juce::String& target)> openSettings)
{
    // Logged at once, so the text is kept even if the message loop never gets to open the box.
    ombrex::log ("app",
                 "message box \"" + notice.title + "\": " + notice.message
                     + (notice.link.isEmpty() ? juce::String() : " " + notice.link));
    // The notice and the callback are captured by value, since the caller has returned by the time
    // this runs.
    juce::MessageManager::callAsync ([notice, openSettings] {
        juce::Component* over = nullptr;
        // Stops at the first visible document window on the desktop. With none, the box is made
        // without a component to sit over.
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && over == nullptr; ++i)
            if (auto* window = dynamic_cast<juce::DocumentWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (window->isOnDesktop() && window->isVisible())
                    over = window;
        // Ownership passes to the modal state: the final true below deletes the box once it is
        // dismissed.
        auto* box = AppState::makeBox (notice, over).release();
        box->enterModalState (
            true,
            juce::ModalCallbackFunction::create ([link = notice.link, target = notice.settingsTarget, openSettings] (int result) {
                if (result == 1)
                    juce::SystemClipboard::copyTextToClipboard (link);
                else if (result == 2 && openSettings)
                    openSettings (target);
            }),
            true);
        box->toFront (true);
    });
}
}

void AppState::show (const ombrex::Notice& notice)
{
    if (notifier)
        return notifier (notice);
    // The box may outlive the state, so the token is checked before this pointer is used.
    showBox (notice, [this, token = alive.token()] (const juce::String& target) {
        if (token.isAlive())
            openSettings (target);
    });
}

void AppState::showError (const juce::String& message)
{
    show (ombrex::Notice::failure (message));
}

void AppState::showGuidance (const juce::String& title, const juce::String& message)
{
    show (ombrex::Notice::guidance (title, message));
}

void AppState::showInfo (const juce::String& title, const juce::String& message)
{
    show (ombrex::Notice::success (title, message));
}

// Called by the library when a track needs stems. If stems of the chosen count can't be made, the
// request is dropped without a box.
void AppState::needsStems (const juce::String& trackId)
{
    if (StemService::unavailableReason (StemService::countFor (stems().stemCount())).isNotEmpty())
        return;
    stems().split (juce::StringArray (trackId));
}
