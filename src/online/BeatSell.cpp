// Selling a beat: local checks, then the store exchange on the sell job's worker thread.
#include "online/BeatSell.h"
#include "online/StoreAccount.h"
#include "online/StoreHttp.h"
#include <cmath>

namespace beatsell
{
namespace
{
/// Stops a file's upload part-way when the seller cancels.
class UploadWatch : public juce::WebInputStream::Listener
{
public:
    // Keeps a reference to the callable, not a copy, so the function passed in must outlive the
    // watch.
    explicit UploadWatch (const std::function<bool()>& c) : cancelled (c) {}
    // Returning false makes the stream give up the upload. The answer is also kept in `stopped`,
    // which lets the caller tell a cancel from a failed upload.
    bool postDataSendProgress (juce::WebInputStream&, int, int) override { return ! (stopped = cancelled()); }
    bool stopped = false;

private:
    const std::function<bool()>& cancelled;
};

juce::var listingBody (const Listing& l)
{
    auto* o = new juce::DynamicObject();
    // The var takes ownership of the reference-counted object at once; the raw pointer is only for
    // filling it.
    const juce::var body (o);
    o->setProperty ("kind", "beat");
    o->setProperty ("title", l.title.trim());
    o->setProperty ("genre", l.genre);
    // A tempo outside 40 to 250, such as the default 0, is left out instead of sent. Others are
    // rounded to two decimals: 93.4567 goes out as 93.46.
    if (l.bpm >= 40.0 && l.bpm <= 250.0)
        o->setProperty ("bpm", std::round (l.bpm * 100.0) / 100.0);
    if (l.key.isNotEmpty())
        o->setProperty ("key", l.key);
    o->setProperty ("licence", "beat_lease");
    o->setProperty ("price_cents", l.priceCents);
    o->setProperty ("exclusive_price_cents", l.exclusiveCents);
    o->setProperty ("sampled_sounds", l.sampledSounds);
    if (l.description.isNotEmpty())
        o->setProperty ("description", l.description);
    return body;
}
}

// Rules are tested in order and the first one broken gives the text, so an empty string means the
// listing passes.
juce::String validate (const Listing& l)
{
    if (l.title.trim().isEmpty() || l.title.length() > 120)
        return "Give the beat a title (up to 120 characters).";
    if (l.genre.isEmpty())
        return "Pick a genre.";
    // Prices are in cents: 0 is free, 1 to 98 is refused, 99 to 5000 is accepted.
    if (l.priceCents != 0 && (l.priceCents < 99 || l.priceCents > 5000))
        return "The lease price is free or $0.99 to $50.";
    // Zero means no exclusive sale, so neither the range nor the comparison below applies.
    if (l.exclusiveCents == 0)
        return {};
    if (l.exclusiveCents < 5000 || l.exclusiveCents > 200000)
        return "The exclusive price is $50 to $2,000.";
    // The ranges meet only at 5000, so after the checks above this catches just a lease and an
    // exclusive price of $50 each.
    if (l.priceCents >= l.exclusiveCents)
        return "Make the exclusive price higher than the lease.";
    return {};
}

namespace
{
// Runs the steps in order and returns at the first that fails, with ok still false. A failed
// upload deletes the draft again, while the failures after the uploads leave it on the store with
// its id in the result.
Result sellSteps (const juce::String& token, const Listing& listing, const Files& files,
                  const std::function<void (const juce::String&, double)>& progress, const std::function<bool()>& cancelled,
                  const Timing& timing, const ombrex::web::Stop& stop)
{
    // Binds the token, time-outs and stop, so every exchange with the store is bounded and can be
    // cut in the same way.
    const auto request = [&token, &stop, &timing] (const juce::String& method, const juce::String& path,
                                                   const juce::var& body = {}) {
        return StoreAccount::call (method, StoreAccount::api (path), body, token, timing.exchanges, &stop);
    };

    Result result;
    if ((result.message = validate (listing)).isNotEmpty())
        return result;

    progress ("Checking your Tamberlo account", 0.02);
    const auto me = request ("GET", "/me");
    if (! me.ok())
    {
        result.message = me.message;
        return result;
    }
    const auto artist = me.json["artist"];
    if (! artist.isObject())
    {
        result.need = "artist";
        result.message =
            "Selling needs an artist profile. Create yours on the website (it takes a minute), then sell the beat again.";
        return result;
    }
    // Either price above zero makes the beat a paid one; a free beat goes through without payouts.
    if ((listing.priceCents > 0 || listing.exclusiveCents > 0) && artist["payouts"]["status"].toString() != "ready")
    {
        result.need = "payouts";
        result.message = "Paid beats need payouts set up first. Set them up on the website, or sell this beat for free.";
        return result;
    }
    if (cancelled())
        return result;
    // The cover needs the artist's name, so it waits for the profile. It comes before the listing
    // is created, so a failed drawing leaves no draft behind.
    if (files.drawCover && ! files.drawCover (artist["name"].toString()))
    {
        result.message = "Couldn't draw the cover.";
        return result;
    }

    progress ("Creating the listing", 0.06);
    const auto created = request ("POST", "/artist/tracks", listingBody (listing));
    if (! created.ok())
    {
        result.message = created.message;
        return result;
    }
    result.id = created.json["id"].toString();
    result.pageUrl = created.json["page_url"].toString();
    // The id comes from a reply and is put into a path, so it is escaped. All later store requests
    // build on this base.
    const auto base = "/artist/tracks/" + StoreAccount::escapeId (result.id);

    struct Up
    {
        juce::String kind;
        juce::File file;
        juce::String contentType, label;
    };
    std::vector<Up> ups { { "artwork", files.cover, "image/png", "Uploading the cover" },
                          { "audio", files.beat, "audio/wav", "Uploading the beat" } };
    // The optional files join only when they exist on disk; a default File does not, so leaving
    // the field unset skips the upload.
    if (files.stems.existsAsFile())
        ups.push_back ({ "stems", files.stems, "application/zip", "Uploading the stems" });
    if (files.project.existsAsFile())
        ups.push_back ({ "project", files.project, "application/zip", "Uploading the Pads project" });

    // A text here ends the loop, and the draft is then removed in one place below. Each file takes
    // three exchanges: ask the store for a form, send the file to the host it names, confirm to
    // the store.
    juce::String failure;
    for (size_t i = 0; i < ups.size() && failure.isEmpty(); ++i)
    {
        const auto& up = ups[i];
        if (cancelled())
            return result;
        // Uploads share the span from 0.1 to 0.7: four files start at 0.1, 0.25, 0.4 and 0.55, two
        // at 0.1 and 0.4.
        progress (up.label, 0.1 + 0.6 * (double) i / (double) ups.size());
        auto* askBody = new juce::DynamicObject();
        const juce::var ask (askBody);
        askBody->setProperty ("kind", up.kind);
        askBody->setProperty ("filename", up.file.getFileName());
        askBody->setProperty ("content_type", up.contentType);
        askBody->setProperty ("size", (juce::int64) up.file.getSize());
        const auto form = request ("POST", base + "/upload-url", ask);
        if (! form.ok())
        {
            failure = form.message;
            break;
        }

        // The form goes straight to the upload host: its own fields, no store headers.
        juce::StringArray names, values;
        if (auto* fields = form.json["fields"].getDynamicObject())
            for (auto& f : fields->getProperties())
                names.add (f.name.toString()), values.add (f.value.toString());
        ombrex::storehttp::Request upload;
        upload.method = "POST";
        upload.hasBody = true;
        // With libcurl a header without a value removes that header, so the upload does not wait
        // for a "100 Continue" first.
        upload.headers = "Expect:\r\n";
        upload.limits = { timing.uploadStallMs, timing.exchanges.totalMs };
        upload.maxRedirects = 5;
        upload.at = [&] (const juce::String& address) {
            // Without parsing, a query in the address stays part of it instead of being split off
            // into parameters that would mix with the form's fields.
            auto url = juce::URL::createWithoutParsing (address);
            for (int f = 0; f < names.size(); ++f)
                url = url.withParameter (names[f], values[f]);
            return url.withFileToUpload ("file", up.file, up.contentType);
        };
        UploadWatch watch (cancelled);
        upload.listener = &watch;
        // The file may take long to go out; the time starts once it has.
        upload.timeSending = false;
        // An upload host answers in a few hundred bytes: a reply past this, or one that never
        // ends, says nothing was stored.
        upload.maxReplyBytes = 64 << 10;
        upload.stop = &stop;
        const auto sent = ombrex::storehttp::exchange (form.json["url"].toString(), upload);
        // Must come before the status check: an upload that was stopped would otherwise be
        // reported as a failed one.
        if (watch.stopped)
            return result;
        // A status of 0 means no answer came, hence the hint about the connection; a 403 would
        // read "(403)" instead.
        if (sent.status < 200 || sent.status > 299)
        {
            failure = "The upload of " + up.file.getFileName() + " didn't go through"
                + (sent.status == 0 ? juce::String (". Check your connection.") : " (" + juce::String (sent.status) + ").");
            break;
        }
        if (sent.reply.end != ombrex::web::BodyEnd::whole)
        {
            failure = "The upload of " + up.file.getFileName() + " didn't go through: the upload server's answer "
                + (sent.reply.end == ombrex::web::BodyEnd::tooLarge ? "was too long." : "broke off.");
            break;
        }
        auto* doneBody = new juce::DynamicObject();
        const juce::var done (doneBody);
        doneBody->setProperty ("kind", up.kind);
        // The key from the form goes back with the confirmation, which ties the stored file to
        // this listing's kind.
        doneBody->setProperty ("key", form.json["key"].toString());
        const auto confirmed = request ("POST", base + "/uploaded", done);
        if (! confirmed.ok())
            failure = confirmed.message;
    }
    if (failure.isNotEmpty())
    {
        // The reply is ignored: the seller should read why the upload failed, not how the clean-up
        // went.
        request ("DELETE", base);
        result.message = failure;
        return result;
    }

    progress ("The store is checking the audio", 0.75);
    // Set once, so the time spent in the requests counts too: with the defaults of 300000 and 2000
    // ms there are at most about 150 checks. The limit is tested after a reply, so the state is
    // read at least once.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timing.limitMs;
    for (;;)
    {
        if (cancelled())
            return result;
        const auto state = request ("GET", base);
        if (! state.ok())
        {
            result.message = state.message;
            return result;
        }
        if (state.json["state"].toString() == "processing")
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
            {
                result.message = "The store is taking a while with the audio. Your beat is saved as a draft: submit it from My "
                                 "beats on the website.";
                return result;
            }
            // A cancel during this pause is noticed at the top of the next round, so at most
            // pollMs later.
            juce::Thread::sleep (timing.pollMs);
            continue;
        }
        // Processing has ended, but perhaps with an error. A missing, null or empty value counts
        // as none.
        const auto problem = state.json["processing_error"];
        if (problem.isString() && problem.toString().isNotEmpty())
        {
            result.message = problem.toString();
            return result;
        }
        break;
    }

    progress ("Sending it for review", 0.95);
    const auto submitted = request ("POST", base + "/submit", juce::var (new juce::DynamicObject()));
    if (submitted.ok())
    {
        result.ok = true;
        result.message = "Sent for review. We usually review within a day and email you when it's live.";
    }
    else
    {
        // Payouts were checked at the start, but the store can still refuse here; setting `need`
        // points the seller to the website as before.
        if (submitted.error == "payouts_not_ready")
            result.need = "payouts";
        result.message = submitted.message;
    }
    return result;
}
}

Result sell (const juce::String& token, const Listing& listing, const Files& files,
             std::function<void (const juce::String&, double)> progress, std::function<bool()> cancelled, Timing timing,
             const ombrex::web::Stop* given)
{
    // An empty callback becomes one that does nothing, so the steps can call it without asking.
    if (! progress)
        progress = [] (const juce::String&, double) {};
    // The program's quit cuts the exchanges still waiting (Stop::requestAll), and so does
    // the caller's stop, which counts as a cancel.
    ombrex::web::Stop own;
    const ombrex::web::Stop& stop = given != nullptr ? *given : own;
    // Joins both ways to cancel, the stop and the optional callback, into the one question the
    // steps ask. It is moved in here, so `cancelled` must not be used after this line.
    const auto stopped = [&stop, asked = std::move (cancelled)] { return stop.requested() || (asked && asked()); };
    auto result = sellSteps (token, listing, files, progress, stopped, timing, stop);
    // A cancel cuts the exchange in progress: what its failure said is no reason to give.
    if (! result.ok && stopped())
    {
        result.message.clear();
        result.need.clear();
    }
    return result;
}
}
