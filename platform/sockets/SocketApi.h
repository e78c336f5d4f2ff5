#pragma once

#include <QHostInfo>
#include <QObject>
#include <functional>
#include <sys/socket.h>
#include <sys/types.h>

// The one narrow seam through which the client socket reaches the system. Tests replace entries
// to fail a chosen call with a realistic error; everything else goes straight to the kernel.
struct SocketApi
{
    int (*socket)(int domain, int type, int protocol);
    int (*connect)(int fd, const sockaddr *address, socklen_t length);
    ssize_t (*send)(int fd, const void *data, size_t length, int flags);
    ssize_t (*recv)(int fd, void *buffer, size_t length, int flags);
    int (*bytesAvailable)(int fd, int *count); // the FIONREAD query
    int (*pendingError)(int fd, int *error);   // SO_ERROR after a connect
    int (*close)(int fd);
    // Starts a background lookup of `host` whose answer reaches `done` on the calling thread while
    // `context` lives. Returns the lookup's id, or -1 with errno set when it cannot be started.
    int (*lookupHost)(const QString &host, QObject *context,
                      std::function<void(const QHostInfo &)> done);
    void (*abortLookup)(int id);

    static SocketApi &Current();
    static const SocketApi &System();
};
