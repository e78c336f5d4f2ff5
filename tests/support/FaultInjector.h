#pragma once

#include "SystemCallFaults.h"

#include <QString>

// Counts every call the client socket makes through its seam and fails call number `failAt`
// (counting from 1; 0 fails none) with an error that call really gives.
class FaultInjector
{
public:
    explicit FaultInjector(int failAt = 0);
    ~FaultInjector();
    FaultInjector(const FaultInjector &) = delete;
    FaultInjector &operator=(const FaultInjector &) = delete;

    int calls() const;
    QString failedCall() const; // empty when none was failed

private:
    SystemCallFaults restore_;
};
