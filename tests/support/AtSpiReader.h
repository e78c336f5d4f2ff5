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
    // ATSPI_ROLE_LABEL, ATSPI_ROLE_LIST, ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_POPUP_MENU,
    // ATSPI_ROLE_TEXT
    enum Role : uint { Label = 29, List = 31, MenuItem = 35, PopupMenu = 41, Text = 61 };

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

    // Joins the accessibility bus, once; the bus itself, for listening to the events on it.
    bool Connect();
    QDBusConnection &Bus() { return bus_; }
    // Asks the registry to have the applications send these events ("object:text-caret-moved"),
    // as a screen reader does before it listens.
    bool RegisterEvents(const QStringList &events);
    QString Name(const Ref &of);
    QList<Ref> Children(const Ref &of) { return children(of); }
    uint RoleOf(const Ref &of);
    // The objects `of` stands in relation `type` to (ATSPI_RELATION_LABELLED_BY is 2).
    QList<Ref> Related(const Ref &of, uint type);
    // One call of a method on `of`, answered or failed.
    QDBusMessage Call(const Ref &of, const QString &interface, const QString &method,
                      const QVariantList &arguments = {});

private:
    bool find(const Ref &at, Role role, const QString &name, int depth, Ref &found);
    QList<Ref> children(const Ref &of);
    QVariant property(const Ref &of, const QString &interface, const char *name);

    QString sessionBus_;
    QDBusConnection bus_;
    bool connected_ = false;
    QString error_;
};
