#pragma once
#include "LoopbackServer.h"
#include "TestSupport.h"
#include "online/StoreAccount.h"
#include <functional>
#include <map>

namespace test
{
/** The store back end on the loopback host, as OMBREX_STORE_SERVER points the program at
    it: answers "METHOD /api/tmbo/path" with scripted replies (404 for anything else) and
    records every request. A function answer sees the request (for bodies and sequences). */
class FakeStore
{
public:
    using Reply = LoopbackServer::Reply;
    using Request = LoopbackServer::Request;
    using Answer = std::function<Reply (const Request&)>;

    FakeStore()
    {
        server.handle ([this] (const Request& r) -> std::optional<Reply> {
            Answer answer;
            {
                const std::lock_guard<std::mutex> guard (lock);
                const auto key = r.method + " " + r.path;
                if (auto found = answers.find (key); found != answers.end())
                    answer = found->second;
                else
                    for (auto& [pattern, function] : answers)
                        if (pattern.endsWithChar ('*') && key.startsWith (pattern.dropLastCharacters (1)))
                            answer = function;
                if (! answer)
                    return std::nullopt;
            }
            return answer (r);
        });
    }

    /// An answer for a method and a path below the API root ("/genres"); a path ending in
    /// "*" answers every path that begins with what comes before it.
    void answer (const juce::String& method, const juce::String& apiPath, Answer function)
    {
        const std::lock_guard<std::mutex> guard (lock);
        answers[method + " /api/tmbo" + apiPath] = std::move (function);
    }
    void answer (const juce::String& method, const juce::String& apiPath, const juce::String& json, int status = 200)
    {
        answer (method, apiPath, [json, status] (const Request&) { return LoopbackServer::json (json, status); });
    }
    /// An answer for a path outside the API (upload hosts and redirects).
    void answerRaw (const juce::String& method, const juce::String& path, Answer function)
    {
        const std::lock_guard<std::mutex> guard (lock);
        answers[method + " " + path] = std::move (function);
    }

    /// The requests to this API path (any method when empty), in order.
    std::vector<Request> requests (const juce::String& apiPath, const juce::String& method = {})
    {
        std::vector<Request> out;
        for (auto& r : server.requests())
            if (r.path == "/api/tmbo" + apiPath && (method.isEmpty() || r.method == method))
                out.push_back (r);
        return out;
    }

    juce::String api (const juce::String& path) const { return server.base() + "/api/tmbo" + path; }

    ~FakeStore() { server.stop(); } // its handler uses the members below

    LoopbackServer server;
    ScopedEnv env { "OMBREX_STORE_SERVER", server.base() + "/" };
    ScopedEnv site { "OMBREX_STORE_SITE", "https://site.test/" };

private:
    std::mutex lock;
    std::map<juce::String, Answer> answers;
};

/** A multipart form as the upload host reads it: the field names in order (the file
    part's among them), the fields' values, and the one file part. */
struct Form
{
    juce::StringArray names, values;
    juce::String fileName, fileType;
    juce::MemoryBlock file;
    bool valid = false;
};

inline Form readForm (const LoopbackServer::Request& r)
{
    Form form;
    const auto type = r.headers["Content-Type"];
    if (! type.startsWith ("multipart/form-data; boundary="))
        return form;
    const auto boundary = "--" + type.fromFirstOccurrenceOf ("boundary=", false, false).trim();
    const auto* data = static_cast<const char*> (r.body.getData());
    const auto size = (int) r.body.getSize();
    const std::string body (data, (size_t) size);
    const std::string mark = boundary.toStdString();
    size_t at = body.find (mark);
    while (at != std::string::npos)
    {
        const auto start = at + mark.size();
        if (body.compare (start, 2, "--") == 0)
        {
            form.valid = true;
            break;
        }
        const auto next = body.find ("\r\n" + mark, start);
        if (next == std::string::npos)
            break;
        const auto part = body.substr (start + 2, next - start - 2); // after the "\r\n"
        const auto headEnd = part.find ("\r\n\r\n");
        const auto head = juce::String (part.substr (0, headEnd));
        const auto content = part.substr (headEnd + 4);
        const auto name = head.fromFirstOccurrenceOf ("name=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        form.names.add (name);
        if (head.contains ("filename=\""))
        {
            form.fileName = head.fromFirstOccurrenceOf ("filename=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            form.fileType =
                head.fromFirstOccurrenceOf ("Content-Type: ", false, false).upToFirstOccurrenceOf ("\r", false, false);
            form.file = juce::MemoryBlock (content.data(), content.size());
            form.values.add ({});
        }
        else
            form.values.add (juce::String (content));
        at = next + 2;
    }
    return form;
}

/// Exchange limits that only bound a hang: a loaded machine is never taken for a store that
/// stopped answering.
inline constexpr ombrex::storehttp::Limits patientLimits { 120000, 600000 };

/// Pumps the message loop until the condition holds; false after a generous bound.
template <typename Condition>
bool waitFor (Condition condition, int boundMs = 30000)
{
    for (int waited = 0; waited < boundMs; waited += 10)
    {
        if (condition())
            return true;
        pumpMessages (10);
    }
    return condition();
}
/** One account on a fresh settings file, its token kept in memory, its browser recorded. */
struct StoreHarness
{
    test::TempDataFolder data;
    FakeStore store;
    juce::PropertiesFile settings { data.file ("settings.xml"), juce::PropertiesFile::Options() };
    juce::String kept;
    std::vector<juce::String> opened;
    bool browserWorks = true;
    /// The account's clock once set; the system clock until then.
    std::function<juce::int64()> clock;
    std::unique_ptr<StoreAccount> account;

    StoreHarness() { make(); }

    void make()
    {
        account.reset();
        StoreAccount::TokenKeeper keeper;
        keeper.read = [this] { return kept; };
        keeper.write = [this] (const juce::String& t) { kept = t; };
        StoreAccount::Seams seams;
        seams.openBrowser = [this] (const juce::URL& page) {
            opened.push_back (page.toString (true));
            return browserWorks;
        };
        seams.clock = [this] { return clock ? clock() : juce::Time::currentTimeMillis(); };
        seams.pollIntervalMs = 20;
        seams.limits = patientLimits;
        account = std::make_unique<StoreAccount> (&settings, keeper, seams);
    }

    void signIn (const juce::String& token = "tok-1")
    {
        account->accept (juce::JSON::parse ("{\"token\": \"" + token + "\", \"user\": {\"email\": \"dj@example.com\"}}"),
                         "email");
    }
};

}
