#pragma once

#include <thread>

// One connection's worth of flood: accepts, sends the flood's pattern as fast as the socket
// takes it, shuts its side down and times until the client has closed too.
class FloodServer
{
public:
    explicit FloodServer(long long bytes);
    ~FloodServer();

    int port() const { return port_; }

    // Waits for the connection to end; the seconds from accept to the client's close, or < 0.
    double result();

private:
    void serve();

    long long bytes_;
    int listener_ = -1;
    int port_ = 0;
    double seconds_ = -1;
    std::thread thread_;
};
