#pragma once
#include "core/JuceIncludes.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test
{
/// Binds a socket (not listening) to a loopback port, 0 for any free one; the socket, or -1.
/// While it is bound no other test's free port can be that one, and a connection to it is
/// refused as to a server that is down.
inline int holdPort (int port)
{
    const int s = ::socket (AF_INET, SOCK_STREAM, 0);
    // A port just given up by a server may still have connections closing on it. Any free
    // port is asked for without reuse, so that two holds never share one.
    const int on = 1;
    if (port != 0)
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

inline bool portAnswers (int port)
{
    const int s = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    a.sin_port = htons ((uint16_t) port);
    const bool ok = ::connect (s, (sockaddr*) &a, sizeof (a)) == 0;
    ::close (s);
    return ok;
}

/// Waits (bounded, generously) until cond holds, pumping nothing; false on time-out.
template <typename Cond>
bool waitFor (Cond cond, int milliseconds = 60000)
{
    for (int waited = 0; waited < milliseconds; waited += 10)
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
        release();
        folder.deleteRecursively();
    }

    bool start()
    {
        release();
        writeConfig();
        process = std::make_unique<juce::ChildProcess>();
        if (! process->start (command(), juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return false;
        return waitFor ([this] { return portAnswers (port); }, 30000);
    }

    void stop()
    {
        if (process != nullptr)
        {
            process->kill();
            process->waitForProcessToFinish (30000);
            process.reset();
            waitFor ([this] { return ! portAnswers (port); }, 30000);
            held = holdPort (port);
        }
    }

    static bool available (const char* path) { return juce::File (path).existsAsFile(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tamberlo-stream-" + juce::String ((int) ::getpid()), "", false);
    // The port is held from the start and while the server is stopped, so that tests
    // running beside this one never pick it and start their own server on it.
    int held = holdPort (0);
    int port = portOf (held);

protected:
    virtual void writeConfig() = 0;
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
        const juce::String conf = "foreground = yes\npid =\n[tls]\naccept = 127.0.0.1:" + juce::String (port)
            + "\nconnect = 127.0.0.1:" + juce::String (backendPort) + "\ncert = " + certificate().getFullPathName()
            + "\nkey = " + key.getFullPathName() + "\n";
        folder.getChildFile ("stunnel.conf").replaceWithText (conf);
    }
    juce::StringArray command() const override { return { binary, folder.getChildFile ("stunnel.conf").getFullPathName() }; }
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
