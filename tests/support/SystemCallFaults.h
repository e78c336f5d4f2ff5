#pragma once

#include "SocketApi.h"

// Replaces entries of the client socket's system-call seam for one test and puts the real ones
// back when it goes out of scope.
class SystemCallFaults
{
public:
    SystemCallFaults() : saved_(SocketApi::Current()) {}
    ~SystemCallFaults() { SocketApi::Current() = saved_; }
    SystemCallFaults(const SystemCallFaults &) = delete;
    SystemCallFaults &operator=(const SystemCallFaults &) = delete;
    SocketApi &calls() { return SocketApi::Current(); }

private:
    SocketApi saved_;
};
