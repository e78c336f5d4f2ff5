#pragma once

#include "Resolver.h"
#include "SocketApi.h"

// Replaces entries of the client socket's system-call and resolver seams for one test and puts
// the real ones back when it goes out of scope.
class SystemCallFaults
{
public:
    SystemCallFaults() : saved_(SocketApi::Current()), savedResolver_(Resolver::Current()) {}
    ~SystemCallFaults()
    {
        SocketApi::Current() = saved_;
        Resolver::Current() = savedResolver_;
    }
    SystemCallFaults(const SystemCallFaults &) = delete;
    SystemCallFaults &operator=(const SystemCallFaults &) = delete;
    SocketApi &calls() { return SocketApi::Current(); }
    Resolver &resolver() { return Resolver::Current(); }

private:
    SocketApi saved_;
    Resolver savedResolver_;
};
