#pragma once
#include <thread>

/** Turns SIGINT and SIGTERM into an ordinary quit on the message thread, at once and
    whatever the load. The framework only notices SIGINT when its event loop next wakes
    (up to two seconds later when idle), and SIGTERM would end the process without
    saving the last changes. Lives from the start of initialise to shutdown. */
class QuitSignals
{
public:
    QuitSignals();
    ~QuitSignals();

private:
    int pipeEnds[2] { -1, -1 };
    std::thread watcher; // waits on the pipe the signal handler writes to
};
