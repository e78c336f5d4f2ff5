#pragma once

// Reads the items of a program's list as a screen reader does: through the accessibility bus
// (AT-SPI over D-Bus), item by item, the text each item shows.

#include <QDBusConnection>
#include <QString>
#include <functional>

class ListReader
{
public:
    // `sessionBus` is the address of the session bus the program and the accessibility bus
    // launcher share.
    explicit ListReader(const QString &sessionBus);

    // Finds the list named `name` in the first application that has one, waiting up to
    // `timeoutMs` for it to appear with at least one item, and hands `item` each item's text in
    // order. Returns the number of items, or -1 if there was no such list.
    long long Read(const QString &name, int timeoutMs,
                   const std::function<void(const QString &)> &item);

    QString Error() const { return error_; }

private:
    struct Ref
    {
        QString service;
        QString path;
    };
    bool connect();
    bool findList(const Ref &at, const QString &name, int depth, Ref &found);
    QList<Ref> children(const Ref &of);
    QVariant property(const Ref &of, const char *name);

    QString sessionBus_;
    QDBusConnection bus_;
    QString error_;
};
