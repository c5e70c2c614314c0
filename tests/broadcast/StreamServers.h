#pragma once
#include "core/JuceIncludes.h"
#include <gtest/gtest.h>
#include <fstream>
#include <iostream>
#include <arpa/inet.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test
{
/// Binds a socket (not listening) to a loopback port; the socket, or -1 when the port is
/// taken. While it is bound no other test can bind that port, and a connection to it is
/// refused as to a server that is down. `reuse` lets a port whose server just went, with
/// connections still closing on it, be held again.
inline int holdPort (int port, bool reuse)
{
    const int s = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (reuse)
        ::setsockopt (s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    a.sin_port = htons ((uint16_t) port);
    if (::bind (s, (sockaddr*) &a, sizeof (a)) != 0)
    {
        ::close (s);
        return -1;
    }
    return s;
}

/// Holds a free port below the kernel's ephemeral range. A server's port is let go for a
/// moment when the server starts; in the ephemeral range any test's listener or outgoing
/// connection could take it then, and this test would talk to that test's server. Below
/// it only another stream server could, and those pick at random from thousands of ports.
inline int holdServerPort()
{
    int low = 32768;
    if (auto* f = ::fopen ("/proc/sys/net/ipv4/ip_local_port_range", "r"))
    {
        if (::fscanf (f, "%d", &low) != 1)
            low = 32768;
        ::fclose (f);
    }
    const int first = 20000;
    if (low - first >= 1000)
    {
        auto& random = juce::Random::getSystemRandom();
        for (int attempt = 0; attempt < 500; ++attempt)
            if (const int s = holdPort (first + random.nextInt (low - first), false); s >= 0)
                return s;
    }
    return holdPort (0, false);
}

/// The port a socket is bound to.
inline int portOf (int socket)
{
    sockaddr_in a {};
    socklen_t len = sizeof (a);
    ::getsockname (socket, (sockaddr*) &a, &len);
    return ntohs (a.sin_port);
}

/// A loopback TCP port nobody listens on right now.
inline int freePort()
{
    const int s = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind (s, (sockaddr*) &a, sizeof (a));
    socklen_t len = sizeof (a);
    ::getsockname (s, (sockaddr*) &a, &len);
    ::close (s);
    return ntohs (a.sin_port);
}

/// Whether something listens on the loopback port, read from the kernel's socket table.
/// Knocking instead (connecting and hanging up at once) is what a test must not do: under
/// load, Icecast 2.4.4 crashes on a connection that goes while it is still starting up.
inline bool portListens (int port)
{
    char wanted[32];
    std::snprintf (wanted, sizeof (wanted), "0100007F:%04X 00000000:0000 0A", port);
    std::ifstream table ("/proc/net/tcp");
    std::string line;
    while (std::getline (table, line))
        if (line.find (wanted) != std::string::npos)
            return true;
    return false;
}

/// Waits (bounded, generously) until cond holds, pumping nothing; false on time-out. The
/// bound is wall-clock time, however long each look at cond takes.
template <typename Cond>
bool waitFor (Cond cond, int milliseconds = 60000)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        if (cond())
            return true;
        juce::Thread::sleep (10);
    }
    return cond();
}

/** A streaming server run as a child process from a config file in a temporary
    folder, on a free loopback port; stop() and start() again keep the port. */
class StreamServer
{
public:
    virtual ~StreamServer()
    {
        stop();
        // What the server said is the first thing to read when a test against it failed.
        if (::testing::Test::HasFailure())
            for (auto& log : folder.findChildFiles (juce::File::findFiles, true, "*.log"))
                std::cerr << log.getFullPathName() << ":\n" << log.loadFileAsString().getLastCharacters (4000) << "\n";
        release();
        folder.deleteRecursively();
    }

    bool start()
    {
        release();
        // A server that dies while starting up (Icecast can: see its ready()) is started again.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            writeConfig();
            process = std::make_unique<juce::ChildProcess>();
            if (! process->start (command(), juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return false;
            bool up = false;
            waitFor (
                [this, &up] {
                    up = ready();
                    return up || ! process->isRunning();
                },
                30000);
            if (up && process->isRunning())
                return true;
            process->kill();
            process->waitForProcessToFinish (30000);
            process.reset();
        }
        return false;
    }

    void stop()
    {
        if (process != nullptr)
        {
            process->kill();
            process->waitForProcessToFinish (30000);
            process.reset();
            waitFor ([this] { return ! portListens (port); }, 30000);
            held = holdPort (port, true);
        }
    }

    static bool available (const char* path) { return juce::File (path).existsAsFile(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tamberlo-stream-" + juce::String ((int) ::getpid()), "", false);
    // The port is held from the start and while the server is stopped, so that tests
    // running beside this one never pick it and start their own server on it.
    int held = holdServerPort();
    int port = portOf (held);

protected:
    virtual void writeConfig() = 0;
    /// Whether the server may be spoken to; listening on its port, unless it says more.
    virtual bool ready() const { return portListens (port); }
    virtual juce::StringArray command() const = 0;
    std::unique_ptr<juce::ChildProcess> process;

private:
    void release()
    {
        if (held >= 0)
            ::close (held);
        held = -1;
    }
};

/** Icecast on loopback with source password "hack me:@", mount /live dumped to a file. */
class IcecastServer : public StreamServer
{
public:
    static constexpr const char* binary = "/usr/bin/icecast2";
    juce::String password { "hack me:@" };
    juce::File dumpFile() const { return folder.getChildFile ("dump.bin"); }

private:
    // Icecast 2.4.4 crashes when it counts a connection before its statistics thread has
    // set its counters up, which a loaded machine makes likely for the first connections.
    // It is ready once its statistics hold the counters; the first request may be the one
    // that crashes it, and start() then starts it again.
    bool ready() const override
    {
        if (! portListens (port))
            return false;
        juce::URL stats ("http://127.0.0.1:" + juce::String (port) + "/admin/stats");
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                 .withExtraHeaders ("Authorization: Basic " + juce::Base64::toBase64 ("admin:adminpw"))
                                 .withConnectionTimeoutMs (5000);
        const auto reply = stats.createInputStream (options);
        return reply != nullptr && reply->readEntireStreamAsString().contains ("<client_connections>");
    }

    void writeConfig() override
    {
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
        const bool root = ::geteuid() == 0;
        const juce::String xml = "<icecast><limits><sources>4</sources></limits>"
                                 "<authentication><source-password>"
            + password
            + "</source-password><admin-user>admin</admin-user>"
              "<admin-password>adminpw</admin-password></authentication><hostname>127.0.0.1</hostname>"
              "<listen-socket><port>"
            + juce::String (port)
            + "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
              "<mount><mount-name>/live</mount-name><dump-file>"
            + dumpFile().getFullPathName()
            + "</dump-file></mount>"
              "<paths><basedir>/usr/share/icecast2</basedir><logdir>"
            + folder.getFullPathName()
            + "</logdir>"
              "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
              "<logging><errorlog>error.log</errorlog><accesslog>access.log</accesslog><loglevel>2</loglevel></logging>"
              "<security><chroot>0</chroot>"
            + juce::String (root ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "")
            + "</security></icecast>";
        folder.getChildFile ("icecast.xml").replaceWithText (xml);
    }
    juce::StringArray command() const override { return { binary, "-c", folder.getChildFile ("icecast.xml").getFullPathName() }; }
};

/** nginx with the RTMP module on loopback: application "live" records every stream to folder/rec. */
class RtmpServer : public StreamServer
{
public:
    static constexpr const char* binary = "/usr/sbin/nginx";
    static constexpr const char* module = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
    juce::File recordings() const { return folder.getChildFile ("rec"); }

private:
    void writeConfig() override
    {
        folder.getChildFile ("logs").createDirectory();
        recordings().createDirectory();
        const auto f = folder.getFullPathName();
        const juce::String conf = juce::String ("load_module ") + module
            + ";\ndaemon off;\nmaster_process off;\n"
              "error_log "
            + f + "/logs/error.log warn;\npid " + f
            + "/nginx.pid;\nevents { worker_connections 64; }\n"
              "rtmp { server { listen 127.0.0.1:"
            + juce::String (port) + "; application live { live on; record all; record_path " + recordings().getFullPathName()
            + "; record_unique on; } } }\n";
        folder.getChildFile ("nginx.conf").replaceWithText (conf);
    }
    juce::StringArray command() const override
    {
        return { binary, "-c", folder.getChildFile ("nginx.conf").getFullPathName(), "-p", folder.getFullPathName() + "/" };
    }
};

/** stunnel on loopback taking TLS and passing the plain stream to backendPort, with a
    self-signed certificate made by the openssl tool for `host` (an IP address or a
    name); certificate() is the file a client trusts it through. */
class TlsTerminator : public StreamServer
{
public:
    static constexpr const char* binary = "/usr/bin/stunnel4";
    TlsTerminator (int backend, juce::String certificateHost = "127.0.0.1") : backendPort (backend), host (certificateHost) {}
    juce::File certificate() const { return folder.getChildFile ("cert.pem"); }

private:
    int backendPort;
    juce::String host;

    void writeConfig() override
    {
        folder.createDirectory();
        const auto key = folder.getChildFile ("key.pem");
        if (! certificate().existsAsFile())
        {
            const bool ip = host.containsOnly ("0123456789.");
            juce::ChildProcess openssl;
            if (openssl.start ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + host,
                                 "-addext", "subjectAltName=" + juce::String (ip ? "IP:" : "DNS:") + host, "-keyout",
                                 key.getFullPathName(), "-out", certificate().getFullPathName() },
                               juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            {
                openssl.readAllProcessOutput();
                openssl.waitForProcessToFinish (30000);
            }
        }
        const juce::String conf = "foreground = yes\npid =\noutput = " + folder.getChildFile ("stunnel.log").getFullPathName()
            + "\n[tls]\naccept = 127.0.0.1:" + juce::String (port) + "\nconnect = 127.0.0.1:" + juce::String (backendPort)
            + "\ncert = " + certificate().getFullPathName() + "\nkey = " + key.getFullPathName() + "\n";
        folder.getChildFile ("stunnel.conf").replaceWithText (conf);
    }
    juce::StringArray command() const override { return { binary, folder.getChildFile ("stunnel.conf").getFullPathName() }; }
};

/** A loopback proxy in front of a stream server. Every connection is passed through, but
    one that opens as a source ("PUT " or "SOURCE ", as Icecast's source clients do) is
    held for `holdMs` before the server hears of it (a source that connects slowly), and
    dropSources() cuts the sources passed through so far (a connection lost mid-broadcast). */
class SourceProxy
{
public:
    SourceProxy (int serverPort, int holdMilliseconds) : backend (serverPort), holdMs (holdMilliseconds)
    {
        if (::pipe2 (wake, O_CLOEXEC) != 0)
            return;
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::bind (listener, (sockaddr*) &a, sizeof (a)) != 0 || ::listen (listener, 16) != 0)
            return;
        listening = portOf (listener);
        acceptor = std::thread ([this] { acceptAll(); });
    }

    ~SourceProxy()
    {
        // The wake pipe stays readable: every wait of every thread ends.
        if (wake[1] >= 0)
        {
            [[maybe_unused]] const auto written = ::write (wake[1], "x", 1);
        }
        if (acceptor.joinable())
            acceptor.join();
        for (auto& t : links)
            t.join();
        for (int fd : { listener, wake[0], wake[1] })
            if (fd >= 0)
                ::close (fd);
    }

    /// The port to connect to instead of the server's; 0 when the proxy could not start.
    int port() const { return listening; }

    /// Source connections seen so far (held or passed through).
    int sources() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return sourceCount;
    }

    /// Cuts every source connection passed through to the server and still open.
    void dropSources()
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (int fd : openSources)
            ::shutdown (fd, SHUT_RDWR);
    }

private:
    const int backend, holdMs;
    int wake[2] { -1, -1 };
    int listener = -1, listening = 0;
    std::thread acceptor;
    std::vector<std::thread> links; // the acceptor's until it ends
    mutable std::mutex lock;
    int sourceCount = 0;
    std::set<int> openSources; ///< both ends of each source passed through

    /// Waits until fd is readable or the proxy ends (then false); ms -1 waits without end.
    bool readable (int fd, int ms) const
    {
        pollfd p[2] { { fd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
        return ::poll (p, 2, ms) > 0 && p[1].revents == 0 && p[0].revents != 0;
    }

    void acceptAll()
    {
        while (readable (listener, -1))
            if (const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC); client >= 0)
                links.emplace_back ([this, client] { pass (client); });
    }

    void pass (int client)
    {
        char head[8192];
        const auto n = readable (client, -1) ? ::recv (client, head, sizeof (head), 0) : -1;
        const std::string start (head, (size_t) std::max<ssize_t> (0, std::min<ssize_t> (n, 7)));
        const bool source = start.rfind ("PUT ", 0) == 0 || start.rfind ("SOURCE ", 0) == 0;
        int server = -1;
        if (n > 0)
        {
            if (source)
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    ++sourceCount;
                }
                readable (wake[0], holdMs); // the hold: only the proxy's end cuts it short
            }
            server = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            a.sin_port = htons ((uint16_t) backend);
            if (::connect (server, (sockaddr*) &a, sizeof (a)) != 0 || ::send (server, head, (size_t) n, MSG_NOSIGNAL) != n)
            {
                ::close (server);
                server = -1;
            }
        }
        if (server >= 0)
        {
            if (source)
            {
                const std::lock_guard<std::mutex> guard (lock);
                openSources.insert ({ client, server });
            }
            pump (client, server);
            const std::lock_guard<std::mutex> guard (lock);
            openSources.erase (client);
            openSources.erase (server);
        }
        ::close (client);
        if (server >= 0)
            ::close (server);
    }

    /// Copies both ways until either side ends or the proxy does.
    void pump (int a, int b) const
    {
        char buffer[65536];
        for (;;)
        {
            pollfd p[3] { { a, POLLIN, 0 }, { b, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
            if (::poll (p, 3, -1) <= 0 || p[2].revents != 0)
                return;
            for (int i = 0; i < 2; ++i)
            {
                if (p[i].revents == 0)
                    continue;
                const auto got = ::recv (p[i].fd, buffer, sizeof (buffer), 0);
                if (got <= 0 || ::send (p[1 - i].fd, buffer, (size_t) got, MSG_NOSIGNAL) != got)
                    return;
            }
        }
    }
};

/** What ffprobe and ffmpeg's volumedetect say about a media file. */
struct Probe
{
    juce::var json;
    double maxVolumeDb = -200;

    juce::var stream (const juce::String& type) const
    {
        if (auto* streams = json["streams"].getArray())
            for (auto& s : *streams)
                if (s["codec_type"].toString() == type)
                    return s;
        return {};
    }
    double duration() const { return json["format"]["duration"].toString().getDoubleValue(); }

    static Probe of (const juce::File& file)
    {
        Probe p;
        juce::ChildProcess probe;
        if (probe.start ({ "ffprobe", "-v", "error", "-show_entries",
                           "stream=codec_type,codec_name,sample_rate,r_frame_rate,avg_frame_rate,width,height:format=duration",
                           "-of", "json", file.getFullPathName() }))
            p.json = juce::JSON::parse (probe.readAllProcessOutput());
        juce::ChildProcess level;
        if (level.start ({ "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName(), "-vn", "-af", "volumedetect", "-f",
                           "null", "-" },
                         juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            const auto out = level.readAllProcessOutput();
            const auto at = out.indexOf ("max_volume:");
            if (at >= 0)
                p.maxVolumeDb = out.substring (at + 11).trim().getDoubleValue();
        }
        return p;
    }
};
}
