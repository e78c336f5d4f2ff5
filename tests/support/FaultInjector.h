#pragma once

#include "SystemCallFaults.h"

#include <string>

// Counts every call the client socket makes through its seam and fails call number `failAt`
// (counting from 1; 0 fails none) with an error that call really gives (TestSockets::Errors()).
class FaultInjector
{
public:
    explicit FaultInjector(int failAt = 0);
    ~FaultInjector();
    FaultInjector(const FaultInjector &) = delete;
    FaultInjector &operator=(const FaultInjector &) = delete;

    int calls() const;
    // The name of the call that was failed (socket, connect, send, recv, FIONREAD, poll,
    // SO_ERROR, setsockopt, shutdown, close, lookup); empty when none was.
    std::string failedCall() const;

private:
    SystemCallFaults restore_;
};
