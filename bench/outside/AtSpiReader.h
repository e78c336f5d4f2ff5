#pragma once

// Reads a program's controls as a screen reader does: through the accessibility bus (AT-SPI
// over D-Bus), which the program joins once an accessibility bus launcher appears on its
// session bus.

#include <QDBusConnection>
#include <QString>
#include <functional>

class AtSpiReader
{
public:
    struct Ref
    {
        QString service;
        QString path;
    };
    enum Role : uint { List = 31, Text = 61 }; // ATSPI_ROLE_LIST, ATSPI_ROLE_TEXT

    // `sessionBus` is the address of the session bus the program and the launcher share.
    explicit AtSpiReader(const QString &sessionBus);

    // Waits up to `timeoutMs` for an application to show a control of `role` named `name`
    // (for a list: with at least one item).
    bool Find(Role role, const QString &name, int timeoutMs, Ref &found);
    // Hands `item` the text of each item of the list, in order; the number of items or -1.
    long long ReadItems(const Ref &list, const std::function<void(const QString &)> &item);
    // The number of characters a text control holds, or -1.
    long long CharacterCount(const Ref &text);
    // The registry the launcher's bus started, which outlives the launcher for a while.
    qint64 RegistryPid();

    QString Error() const { return error_; }

private:
    bool connect();
    bool find(const Ref &at, Role role, const QString &name, int depth, Ref &found);
    QList<Ref> children(const Ref &of);
    QVariant property(const Ref &of, const QString &interface, const char *name);

    QString sessionBus_;
    QDBusConnection bus_;
    bool connected_ = false;
    QString error_;
};
