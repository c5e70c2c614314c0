// Selling a beat against a loopback store and upload host: the listing rules, the order of
// requests, the multipart forms, withdrawals, processing waits and cancelling.
#include "FakeStore.h"
#include "online/BeatSell.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace
{
using test::FakeStore;
using Request = FakeStore::Request;

// The blanks around the title and the third decimal of the tempo are there to be cleaned up: the
// creation request must carry "Night Drive" and 120.46. Prices are in cents, so 1999 is $19.99,
// and an exclusive price of 0 means none is offered.
beatsell::Listing listing (int lease = 1999, int exclusive = 0)
{
    beatsell::Listing l;
    l.title = "  Night Drive ";
    l.genre = "hip-hop";
    l.bpm = 120.456;
    l.priceCents = lease;
    l.exclusiveCents = exclusive;
    l.sampledSounds = true;
    return l;
}

/** A store that knows a ready artist and a draft "d 1", an upload host at "/upload" that
    checks each form, and four files in a folder. */
struct SellRig
{
    test::TempDataFolder data;
    FakeStore store;
    beatsell::Files files;
    // Each progress report in order, as its text and its fraction of the whole. Several sales on
    // one rig add to the same list.
    std::vector<std::pair<juce::String, double>> steps;
    std::atomic<int> uploadFailsFor { -1 }; ///< the upload (0-based) the host refuses with 500
    std::atomic<int> uploads { 0 };
    // The upload forms in order of arrival. The store's handlers fill it outside the test's own
    // thread, which is why adding to it takes formsLock.
    std::vector<test::Form> forms;
    std::mutex formsLock;
    // The reply to the second and later status checks; the first one says "processing" whatever
    // stands here. It is read when the request comes in, so a test can change it after building
    // the rig.
    juce::String processing { "{\"state\": \"ready\"}" };
    std::atomic<int> statusChecks { 0 };
    /// Checks of the store's processing 10 ms apart, so the waits stay short; exchanges only
    /// bounded against a hang, as a loaded machine can take long over a 1.5 MB upload.
    beatsell::Timing timing { 10, 300000, 120000, test::patientLimits };
    // The reply to GET /me, also read at request time, which lets a test swap the profile between
    // two sales.
    juce::String artist { "{\"artist\": {\"name\": \"DJ Test\", \"payouts\": {\"status\": \"ready\"}}}" };

    // Without extras, the stems and the project point at files that were never written, and a sale
    // then makes two uploads instead of four.
    explicit SellRig (bool extras = true)
    {
        const auto write = [this] (const juce::String& name, int bytes) {
            const auto f = data.file (name);
            juce::MemoryBlock block ((size_t) bytes);
            // The byte pattern repeats only every 256 bytes, so a form whose file arrives shifted,
            // cut or padded will not compare equal to the file on disk.
            for (int i = 0; i < bytes; ++i)
                static_cast<char*> (block.getData())[i] = (char) (i * 13);
            f.replaceWithData (block.getData(), block.getSize());
            return f;
        };
        files.cover = write ("Cover.png", 2000);
        files.beat = write ("Beat.wav", 1500000);
        files.stems = extras ? write ("Night Drive stems.zip", 3000) : data.file ("none.zip");
        files.project = extras ? write ("Night Drive.tmbokit", 4000) : data.file ("none.tmbokit");

        store.answer ("GET", "/me", [this] (const Request&) { return test::LoopbackServer::json (artist); });
        // The id holds a space on purpose: each later path has to escape it as d%201, or it would
        // miss the routes below.
        store.answer ("POST", "/artist/tracks", "{\"id\": \"d 1\", \"page_url\": \"https://site.test/b/d1\"}", 201);
        // The key is made from the kind that was asked for ("k-audio" for the beat), so a test can
        // tell whether a form and its confirmation belong to the same request.
        store.answer ("POST", "/artist/tracks/d%201/upload-url", [this] (const Request& r) {
            const auto kind = juce::JSON::parse (r.bodyText())["kind"].toString();
            return test::LoopbackServer::json ("{\"url\": \"" + store.server.url ("/upload") + "\", \"key\": \"k-" + kind
                                               + "\", \"fields\": {\"key\": \"k-" + kind
                                               + "\", \"policy\": \"p\", \"x-sig\": \"s\"}}");
        });
        store.answerRaw ("POST", "/upload", [this] (const Request& r) {
            // uploads++ gives the count before this one, so n starts at 0: uploadFailsFor = 1
            // refuses the second upload, and the default of -1 matches none.
            const int n = uploads++;
            {
                const std::lock_guard<std::mutex> guard (formsLock);
                forms.push_back (test::readForm (r));
            }
            return test::LoopbackServer::json ("", n == uploadFailsFor ? 500 : 204);
        });
        store.answer ("POST", "/artist/tracks/d%201/uploaded", "{}");
        // The first check always finds the store busy, so a sale that reaches submission has asked
        // at least twice.
        store.answer ("GET", "/artist/tracks/d%201", [this] (const Request&) {
            ++statusChecks;
            return test::LoopbackServer::json (statusChecks == 1 ? "{\"state\": \"processing\"}" : processing);
        });
        store.answer ("DELETE", "/artist/tracks/d%201", "");
        store.answer ("POST", "/artist/tracks/d%201/submit", "{}");
    }

    ~SellRig()
    {
        // The store's handlers use the members above: a connection the seller gave up on (a
        // cancelled upload) may still be in one when the test ends.
        store.server.stop();
    }

    // Sells with the rig's files, timing and a fixed token, and records the progress. An empty
    // cancelled means that nobody asks to stop.
    beatsell::Result sell (const beatsell::Listing& l, std::function<bool()> cancelled = {})
    {
        return beatsell::sell (
            "tok-b", l, files, [this] (const juce::String& t, double f) { steps.emplace_back (t, f); }, std::move (cancelled),
            timing);
    }

    // The requests in order of arrival as "METHOD path", without the API prefix. One server plays
    // both the store and the upload host, so the uploads show up in their place among the store's
    // requests.
    juce::StringArray paths()
    {
        juce::StringArray out;
        for (auto& r : store.server.requests())
            out.add (r.method + " " + r.path.replace ("/api/tmbo", ""));
        return out;
    }
};
}

TEST (BeatSell, ListingRules)
{
    struct Case
    {
        juce::String title;
        juce::String genre;
        int lease, exclusive;
        const char* sentence;
    };
    // Exactly the longest title allowed: 120 characters pass, and the one more in the third case
    // is refused.
    const juce::String t120 = juce::String::repeatedString ("a", 120);
    // An empty sentence means the listing is accepted. Prices are in cents and both ends of a
    // range belong to it: 99 and 5000 pass as a lease, 98 and 5001 do not, and 0 is free. Likewise
    // 200000 passes as an exclusive price and 200001 does not. With 5000 for both, each price is
    // within its own range but the exclusive one has to be strictly higher.
    const Case cases[] = {
        { "Beat", "house", 0, 0, "" },
        { "   ", "house", 0, 0, "Give the beat a title (up to 120 characters)." },
        { t120 + "b", "house", 0, 0, "Give the beat a title (up to 120 characters)." },
        { t120, "house", 0, 0, "" },
        { "Beat", "", 0, 0, "Pick a genre." },
        { "Beat", "house", 98, 0, "The lease price is free or $0.99 to $50." },
        { "Beat", "house", 5001, 0, "The lease price is free or $0.99 to $50." },
        { "Beat", "house", 99, 0, "" },
        { "Beat", "house", 5000, 0, "" },
        { "Beat", "house", 99, 4999, "The exclusive price is $50 to $2,000." },
        { "Beat", "house", 99, 200001, "The exclusive price is $50 to $2,000." },
        { "Beat", "house", 5000, 5000, "Make the exclusive price higher than the lease." },
        { "Beat", "house", 0, 5000, "" },
        { "Beat", "house", 1999, 200000, "" },
    };
    for (const auto& c : cases)
    {
        beatsell::Listing l;
        l.title = c.title;
        l.genre = c.genre;
        l.priceCents = c.lease;
        l.exclusiveCents = c.exclusive;
        EXPECT_EQ (beatsell::validate (l), c.sentence) << c.title << " " << c.lease << "/" << c.exclusive;
    }
}

TEST (BeatSell, AFullListingGoesUpInOrderThroughTheStoresForms)
{
    SellRig rig;
    const auto result = rig.sell (listing (1999, 5000));
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.id, "d 1");
    EXPECT_EQ (result.pageUrl, "https://site.test/b/d1");
    EXPECT_EQ (result.message, "Sent for review. We usually review within a day and email you when it's live.");

    // Each file is asked for, uploaded and confirmed before the next one starts. The two status
    // checks come from the rig's first "processing" reply, and the submission follows only once
    // the state is "ready".
    EXPECT_EQ (rig.paths().joinIntoString ("|"),
               "GET /me|POST /artist/tracks"
               "|POST /artist/tracks/d%201/upload-url|POST /upload|POST /artist/tracks/d%201/uploaded"
               "|POST /artist/tracks/d%201/upload-url|POST /upload|POST /artist/tracks/d%201/uploaded"
               "|POST /artist/tracks/d%201/upload-url|POST /upload|POST /artist/tracks/d%201/uploaded"
               "|POST /artist/tracks/d%201/upload-url|POST /upload|POST /artist/tracks/d%201/uploaded"
               "|GET /artist/tracks/d%201|GET /artist/tracks/d%201|POST /artist/tracks/d%201/submit");

    const auto created = rig.store.requests ("/artist/tracks", "POST")[0];
    // The body is compared as text, so the order of the members and the spacing count too. The
    // title has lost its blanks and 120.456 is rounded to two decimals.
    EXPECT_EQ (created.bodyText(),
               "{\"kind\": \"beat\", \"title\": \"Night Drive\", \"genre\": \"hip-hop\", \"bpm\": 120.46, "
               "\"licence\": \"beat_lease\", \"price_cents\": 1999, \"exclusive_price_cents\": 5000, "
               "\"sampled_sounds\": true}");

    const juce::StringArray kinds { "artwork", "audio", "stems", "project" };
    const juce::StringArray types { "image/png", "audio/wav", "application/zip", "application/zip" };
    const juce::Array<juce::File> sent { rig.files.cover, rig.files.beat, rig.files.stems, rig.files.project };
    // Because the files go one at a time, the same index finds the request for an address, the
    // form and the confirmation of one file.
    const auto asks = rig.store.requests ("/artist/tracks/d%201/upload-url");
    const auto confirms = rig.store.requests ("/artist/tracks/d%201/uploaded");
    ASSERT_EQ (rig.forms.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (kinds[i].toStdString());
        const auto ask = juce::JSON::parse (asks[(size_t) i].bodyText());
        EXPECT_EQ (ask["kind"].toString(), kinds[i]);
        EXPECT_EQ (ask["filename"].toString(), sent[i].getFileName());
        EXPECT_EQ (ask["content_type"].toString(), types[i]);
        EXPECT_EQ ((juce::int64) ask["size"], sent[i].getSize());
        // The store needs the sign-in on each of these requests; the upload host must not see it,
        // as the loop over "/upload" below checks.
        EXPECT_EQ (asks[(size_t) i].headers["Authorization"], "Bearer tok-b");

        const auto& form = rig.forms[(size_t) i];
        EXPECT_TRUE (form.valid);
        // The fields the store handed out are passed on in the store's order, and the file comes
        // after them.
        EXPECT_EQ (form.names.joinIntoString (","), "key,policy,x-sig,file");
        EXPECT_EQ (form.values[0], "k-" + kinds[i]);
        EXPECT_EQ (form.fileName, sent[i].getFileName());
        EXPECT_EQ (form.fileType, types[i]);
        juce::MemoryBlock original;
        sent[i].loadFileAsData (original);
        EXPECT_TRUE (form.file == original);

        EXPECT_EQ (confirms[(size_t) i].bodyText(), "{\"kind\": \"" + kinds[i] + "\", \"key\": \"k-" + kinds[i] + "\"}");
    }
    // The upload host gets its permission from the form's fields alone. Neither the token nor
    // these two header values of the app's own may go along with the file.
    for (auto& r : rig.store.server.requests())
        if (r.path == "/upload")
        {
            EXPECT_FALSE (r.headers.containsKey ("Authorization"));
            EXPECT_NE (r.headers["Accept"], "application/json");
            EXPECT_NE (r.headers["User-Agent"], "Ombrex (desktop DJ app)");
        }
    EXPECT_EQ (rig.store.requests ("/artist/tracks/d%201/submit")[0].bodyText(), "{}");

    // After the two steps for the profile and the draft, the uploads share the stretch from 0.1 to
    // 0.7 evenly. With four files each takes 0.6 / 4 = 0.15, giving 0.1, 0.25, 0.4 and 0.55; with
    // two files each takes 0.3, which is where the 0.4 of the failed upload test comes from.
    const std::vector<double> fractions { 0.02, 0.06, 0.1, 0.25, 0.4, 0.55, 0.75, 0.95 };
    ASSERT_EQ (rig.steps.size(), fractions.size());
    for (size_t i = 0; i < fractions.size(); ++i)
        EXPECT_NEAR (rig.steps[i].second, fractions[i], 1e-9);
    // The beat is the second upload, after the cover, so its report is the fourth one.
    EXPECT_EQ (rig.steps[3].first, "Uploading the beat");
}

TEST (BeatSell, ProfileAndPayoutsAreCheckedBeforeAnythingIsCreated)
{
    {
        SellRig rig;
        // A null profile is the answer for a signed-in user who has none. Even a free beat is
        // refused then.
        rig.artist = "{\"artist\": null}";
        const auto r = rig.sell (listing (0, 0));
        // need names the setup that is lacking apart from the sentence, so a caller can act on it
        // without reading the message.
        EXPECT_EQ (r.need, "artist");
        EXPECT_EQ (r.message,
                   "Selling needs an artist profile. Create yours on the website (it takes a minute), then sell the beat again.");
        EXPECT_TRUE (rig.store.requests ("/artist/tracks").empty());
    }
    {
        SellRig rig;
        rig.artist = "{\"artist\": {\"name\": \"X\", \"payouts\": {\"status\": \"pending\"}}}";
        auto r = rig.sell (listing (0, 5000)); // a free lease with an exclusive price needs payouts
        EXPECT_EQ (r.need, "payouts");
        EXPECT_EQ (r.message, "Paid beats need payouts set up first. Set them up on the website, or sell this beat for free.");
        EXPECT_TRUE (rig.store.requests ("/artist/tracks").empty());

        r = rig.sell (listing (0, 0)); // a free beat does not look at payouts
        EXPECT_TRUE (r.ok) << r.message;
        // Index 0 is the creation of the second sale, as the first one stopped before it sent any.
        const auto body = juce::JSON::parse (rig.store.requests ("/artist/tracks")[0].bodyText());
        EXPECT_EQ ((double) body["bpm"], 120.46);
    }
    {
        SellRig rig;
        auto l = listing();
        l.bpm = 250.5;
        bool drawnWith = false;
        // The callback is handed the artist's name from GET /me, so it can only run after the
        // profile check. It is called although Cover.png is already on disk, and its false ends
        // the sale while there is no draft to withdraw.
        rig.files.drawCover = [&] (const juce::String& artist) {
            drawnWith = artist == "DJ Test";
            return false;
        };
        const auto r = rig.sell (l);
        EXPECT_TRUE (drawnWith);
        EXPECT_EQ (r.message, "Couldn't draw the cover.");
        EXPECT_TRUE (rig.store.requests ("/artist/tracks").empty());
    }
    {
        SellRig rig;
        // An answer given later for the same route takes the place of the one set in the
        // constructor.
        rig.store.answer ("GET", "/me", "{\"error_code\": \"unauthorized\"}", 401);
        EXPECT_EQ (rig.sell (listing()).message, "Your Tamberlo Store sign-in has expired. Sign in again.");
    }
}

TEST (BeatSell, AFailedUploadWithdrawsTheDraftAndNamesTheFile)
{
    {
        SellRig rig (false);
        rig.uploadFailsFor = 1;
        const auto r = rig.sell (listing());
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.message, "The upload of Beat.wav didn't go through (500).");
        EXPECT_EQ (rig.uploads.load(), 2); // the cover went once, the beat failed, nothing more
        // The draft was created before the first upload, so a failure from there on has to remove
        // it again, once and with the same sign-in.
        EXPECT_EQ (rig.store.requests ("/artist/tracks/d%201", "DELETE").size(), 1u);
        EXPECT_EQ (rig.store.requests ("/artist/tracks/d%201", "DELETE")[0].headers["Authorization"], "Bearer tok-b");
        EXPECT_TRUE (rig.store.requests ("/artist/tracks/d%201/submit").empty());
        EXPECT_NEAR (rig.steps.back().second, 0.4, 1e-9); // two files: 0.1 and 0.4
    }
    {
        // An upload host that is not https (or the loopback host) is never contacted.
        SellRig rig (false);
        rig.store.answer ("POST", "/artist/tracks/d%201/upload-url",
                          "{\"url\": \"http://upload.example.com/u\", \"key\": \"k\", \"fields\": {}}");
        const auto r = rig.sell (listing());
        EXPECT_EQ (r.message, "The upload of Cover.png didn't go through. Check your connection.");
        // The address is refused only after the draft exists, so this case withdraws it as well.
        EXPECT_EQ (rig.store.requests ("/artist/tracks/d%201", "DELETE").size(), 1u);
    }
    {
        SellRig rig (false);
        rig.store.answer ("POST", "/artist/tracks/d%201/uploaded",
                          "{\"error_code\": \"bad_key\", \"error\": {\"message\": \"Bad key.\"}}", 400);
        // The file itself has arrived here and only the confirmation is refused. The store's own
        // sentence is passed on unchanged, and the draft goes just as it does after a failed
        // upload.
        EXPECT_EQ (rig.sell (listing()).message, "Bad key.");
        EXPECT_EQ (rig.store.requests ("/artist/tracks/d%201", "DELETE").size(), 1u);
    }
}

TEST (BeatSell, AnUploadReplyOverItsCapOrBrokenOffIsAFailure)
{
    // A 200 whose body never ends was counted as "Sent for review".
    struct Case
    {
        const char* what;
        // Changes a reply that would otherwise be a plain success with status 200, so the body
        // alone makes the upload fail.
        std::function<void (test::LoopbackServer::Reply&)> shape;
        const char* message;
        // A second sentence that is accepted too, or null where only one is right.
        const char* otherMessage = nullptr;
    };
    // The second case ends properly, but its 65 * 1024 = 66560 bytes are over the cap. The third
    // promises 1000 bytes and sends 100, so the body is incomplete although the status was fine.
    const Case cases[] = {
        { "a body without end",
          [] (auto& r) {
              r.endless = true;
              r.body.setSize (4096, true);
          },
          "The upload of Cover.png didn't go through: the upload server's answer was too long." },
        { "65 KB", [] (auto& r) { r.body.setSize (65 * 1024, true); },
          "The upload of Cover.png didn't go through: the upload server's answer was too long." },
        { "announced longer than sent",
          [] (auto& r) {
              r.body.setSize (100, true);
              r.announcedLength = 1000;
          },
          // Whether the transport still reports the 200 once the connection drops depends on
          // when it notices: either sentence says the upload failed.
          "The upload of Cover.png didn't go through: the upload server's answer broke off.",
          "The upload of Cover.png didn't go through. Check your connection." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SellRig rig (false);
        // The handler holds c by reference. The rig is made anew in each round and its destructor
        // stops the server, so no handler outlives the case it refers to.
        rig.store.answerRaw ("POST", "/upload", [&] (const Request&) {
            auto reply = test::LoopbackServer::json ("", 200);
            c.shape (reply);
            return reply;
        });
        const auto r = rig.sell (listing());
        EXPECT_FALSE (r.ok);
        // The comparison is skipped only when the other accepted sentence came back. Any further
        // message still fails and is printed against the first one.
        if (c.otherMessage == nullptr || r.message != c.otherMessage)
        {
            EXPECT_EQ (r.message, c.message);
        }
        EXPECT_EQ (rig.store.requests ("/artist/tracks/d%201", "DELETE").size(), 1u) << "the draft is withdrawn";
        EXPECT_TRUE (rig.store.requests ("/artist/tracks/d%201/submit").empty());
    }
    // Within the cap, the upload host's answer is fine.
    SellRig rig (false);
    // The host may answer with another success status than 204 and with a body that is not JSON.
    rig.store.answerRaw ("POST", "/upload", [] (const Request&) { return test::LoopbackServer::json ("<ok/>", 201); });
    EXPECT_TRUE (rig.sell (listing()).ok);
}

TEST (BeatSell, ProcessingEndsInReviewAnErrorOrTheDraftMessage)
{
    {
        SellRig rig (false);
        // The upload went through and the store turned the audio down itself, so its reason is
        // shown and the draft stays, unlike after a failed upload.
        rig.processing = "{\"state\": \"failed\", \"processing_error\": \"The audio is clipped.\"}";
        EXPECT_EQ (rig.sell (listing()).message, "The audio is clipped.");
        EXPECT_TRUE (rig.store.requests ("/artist/tracks/d%201", "DELETE").empty());
    }
    {
        SellRig rig (false);
        // The state never changes, so the checks go on until the shortened limit of 300 ms runs
        // out. That is not treated as an error of the beat: the draft stays and the message says
        // where to submit it.
        rig.processing = "{\"state\": \"processing\"}";
        rig.timing.limitMs = 300;
        const auto r = rig.sell (listing());
        EXPECT_EQ (
            r.message,
            "The store is taking a while with the audio. Your beat is saved as a draft: submit it from My beats on the website.");
        // With checks 10 ms apart there could be about 30, but a loaded machine may manage only
        // one, so no higher number is asked for.
        EXPECT_GE (rig.statusChecks.load(), 1);
        EXPECT_TRUE (rig.store.requests ("/artist/tracks/d%201", "DELETE").empty());
    }
    {
        SellRig rig (false);
        // Payouts can stop being ready between the check at the start and the submission. The
        // error code leads to the same need as the early check, with the store's sentence as the
        // message.
        rig.store.answer ("POST", "/artist/tracks/d%201/submit",
                          "{\"error_code\": \"payouts_not_ready\", \"error\": {\"message\": \"Set up payouts.\"}}", 409);
        const auto r = rig.sell (listing());
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.need, "payouts");
        EXPECT_EQ (r.message, "Set up payouts.");
    }
}

TEST (BeatSell, CancellingStopsQuietlyAndKeepsTheDraft)
{
    {
        // Cancelled while the beat's file is going up (the flag outlives the store's handlers).
        std::atomic<bool> stop { false };
        SellRig rig;
        // The flag goes up when the address for the audio is asked for, at which point the cover
        // has been uploaded and confirmed. The address is still handed out, so it is the seller
        // that has to notice the stop.
        rig.store.answer ("POST", "/artist/tracks/d%201/upload-url", [&rig, &stop] (const Request& r) {
            if (juce::JSON::parse (r.bodyText())["kind"].toString() == "audio")
                stop = true;
            return test::LoopbackServer::json ("{\"url\": \"" + rig.store.server.url ("/upload")
                                               + "\", \"key\": \"k\", \"fields\": {}}");
        });
        const auto r = rig.sell (listing(), [&stop] { return stop.load(); });
        EXPECT_FALSE (r.ok);
        // A failed result with an empty message is how a cancelled sale differs from one that went
        // wrong. The id is still filled in, as the draft remains in the store.
        EXPECT_TRUE (r.message.isEmpty());
        EXPECT_EQ (r.id, "d 1");
        EXPECT_EQ (rig.store.requests ("/artist/tracks/d%201/uploaded").size(), 1u); // the cover only
        EXPECT_TRUE (rig.store.requests ("/artist/tracks/d%201", "DELETE").empty());
        EXPECT_TRUE (rig.store.requests ("/artist/tracks/d%201/submit").empty());
    }
    {
        // Cancelled while the store processes.
        std::atomic<bool> stop { false };
        SellRig rig (false);
        // The handler raises the flag and reports "processing" in the same reply, so without the
        // cancelling the seller would go on to wait and ask again.
        rig.store.answer ("GET", "/artist/tracks/d%201", [&stop] (const Request&) {
            stop = true;
            return test::LoopbackServer::json ("{\"state\": \"processing\"}");
        });
        const auto r = rig.sell (listing(), [&stop] { return stop.load(); });
        EXPECT_TRUE (r.message.isEmpty());
        EXPECT_TRUE (rig.store.requests ("/artist/tracks/d%201", "DELETE").empty());
        EXPECT_TRUE (rig.store.requests ("/artist/tracks/d%201/submit").empty());
    }
    {
        // Cancelled while a request waits on a store that answers nothing: the caller's stop
        // (the progress window's Cancel asks it) cuts the request, which would wait a minute,
        // within a poll step of its stream.
        SellRig rig (false);
        // A silent reply keeps the connection open without sending anything, so a flag that is
        // only looked at between requests would not be noticed in time.
        auto silent = test::LoopbackServer::json ("{}");
        silent.silent = true;
        rig.store.answer ("GET", "/artist/tracks/d%201", [silent] (const Request&) { return silent; });
        ombrex::web::Stop stop;
        // Stays 0 unless the store really received the status check, which lets the test tell a
        // cut request from a sale that ended earlier.
        std::atomic<double> askedAt { 0.0 };
        // Stop is requested even if no request shows up within 60 seconds, so the sale and the
        // join below both come to an end.
        std::thread canceller ([&] {
            if (rig.store.server.waitForHeld (1, 60000))
                askedAt = juce::Time::getMillisecondCounterHiRes();
            stop.request();
        });
        // Called directly because the rig's own sell() has no parameter for a Stop. The cancelled
        // function is left empty, so Stop is the only thing that can end the wait.
        const auto r = beatsell::sell ("tok-b", listing(), rig.files, {}, {}, rig.timing, &stop);
        // Taken before the join so that waiting for the other thread does not count as time the
        // sale took.
        const auto ended = juce::Time::getMillisecondCounterHiRes();
        canceller.join();
        // Has to come after the join: a failed ASSERT returns at once, and destroying a thread
        // that is still joinable ends the whole program.
        ASSERT_GT (askedAt.load(), 0.0) << "the processing check never reached the store";
        // Generous for a slow machine, yet far below the minute the request would wait by itself.
        EXPECT_LT (ended - askedAt.load(), 15000.0);
        EXPECT_FALSE (r.ok);
        EXPECT_TRUE (r.message.isEmpty()) << r.message;
        EXPECT_TRUE (rig.store.requests ("/artist/tracks/d%201", "DELETE").empty());
        rig.store.server.release();
    }
}
