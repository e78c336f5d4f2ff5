/*
 * Walks the accessibility tree over D-Bus to one named list and hands its items' names to a
 * callback. Read drives everything: it repeats connect until the accessibility bus answers,
 * searches from the registry root with findList, children and property, then fetches the items by
 * index. These helpers talk through bus_, so connect must have succeeded before them. Failed steps
 * in connect and Read leave their reason in error_ and surface as -1.
 */
#include "ListReader.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

namespace {

const QString Accessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint RoleList = 31; // ATSPI_ROLE_LIST

} // namespace

// QDBusConnection has no default constructor, so bus_ starts as an unconnected placeholder until
// connect replaces it.
ListReader::ListReader(const QString &sessionBus)
    : sessionBus_(sessionBus), bus_(QStringLiteral("none"))
{
}

// Goes in two hops: the session bus only tells the address of the accessibility bus, which is a
// bus of its own. A failure at either hop sets error_.
bool ListReader::connect()
{
    QDBusConnection session =
        QDBusConnection::connectToBus(sessionBus_, QStringLiteral("outside-session"));
    const QDBusReply<QString> address = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!address.isValid()) {
        error_ = QStringLiteral("no accessibility bus: ") + address.error().message();
        return false;
    }
    bus_ = QDBusConnection::connectToBus(address.value(), QStringLiteral("outside-a11y"));
    if (!bus_.isConnected()) {
        error_ = QStringLiteral("cannot connect to the accessibility bus");
        return false;
    }
    return true;
}

// A failed call gives an empty list, which findList treats like an object without children.
QList<ListReader::Ref> ListReader::children(const Ref &of)
{
    QList<Ref> refs;
    const QDBusMessage reply = bus_.call(
        QDBusMessage::createMethodCall(of.service, of.path, Accessible, "GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return refs;
    // The argument must be const: on a non-const QDBusArgument, beginStructure would start writing
    // instead of reading.
    const QDBusArgument array = reply.arguments().first().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        Ref ref;
        QDBusObjectPath path;
        array.beginStructure();
        array >> ref.service >> path;
        array.endStructure();
        ref.path = path.path();
        refs.append(ref);
    }
    array.endArray();
    return refs;
}

// A failed query gives an invalid QVariant, which converts to an empty string or 0; Read uses
// isValid to tell an item without an answer from one with empty text.
QVariant ListReader::property(const Ref &of, const char *name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(of.service, of.path, Properties, "Get");
    call << Accessible << QString::fromLatin1(name);
    const QDBusMessage reply = bus_.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

bool ListReader::findList(const Ref &at, const QString &name, int depth, Ref &found)
{
    const QDBusReply<uint> role =
        bus_.call(QDBusMessage::createMethodCall(at.service, at.path, Accessible, "GetRole"));
    // The name is asked for only when the role matches, which saves a round trip on other objects.
    if (role.isValid() && role.value() == RoleList && property(at, "Name").toString() == name) {
        found = at;
        return true;
    }
    // Read passes applications at depth 0, so objects down to four levels below them are tested
    // and nothing deeper is visited.
    if (depth >= 4)
        return false;
    for (const Ref &child : children(at))
        if (findList(child, name, depth + 1, found))
            return true;
    return false;
}

long long ListReader::Read(const QString &name, int timeoutMs,
                           const std::function<void(const QString &)> &item)
{
    QElapsedTimer clock;
    clock.start();
    // The launcher and the program's bridge take a moment to meet.
    while (!connect()) {
        if (clock.elapsed() > timeoutMs)
            return -1;
        QThread::msleep(100);
    }
    Ref list;
    long long count = 0;
    for (;;) {
        bool found = false;
        for (const Ref &application :
             children({QStringLiteral("org.a11y.atspi.Registry"),
                       QStringLiteral("/org/a11y/atspi/accessible/root")}))
            if ((found = findList(application, name, 0, list)))
                break;
        // count stays 0 for a missing list, an empty one or a failed query, and all three lead to
        // another search from the root.
        if (found)
            count = property(list, "ChildCount").toLongLong();
        if (count > 0)
            break;
        if (clock.elapsed() > timeoutMs) {
            error_ = QStringLiteral("no list \"") + name + QStringLiteral("\" with items");
            return -1;
        }
        QThread::msleep(100);
    }

    // One call after the other: calls in flight together went unanswered by the program's
    // bridge, and the transfer of the text is what takes the time anyway.
    for (long long i = 0; i < count; ++i) {
        QDBusMessage at = QDBusMessage::createMethodCall(list.service, list.path, Accessible,
                                                         QStringLiteral("GetChildAtIndex"));
        at << int(i);
        const QDBusMessage reply = bus_.call(at);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            error_ = QStringLiteral("item %1 did not answer: ").arg(i) + reply.errorMessage();
            return -1;
        }
        const QDBusArgument pair = reply.arguments().first().value<QDBusArgument>();
        Ref ref;
        QDBusObjectPath path;
        pair.beginStructure();
        pair >> ref.service >> path;
        pair.endStructure();
        ref.path = path.path();
        const QVariant text = property(ref, "Name");
        if (!text.isValid()) {
            error_ = QStringLiteral("item %1 has no text").arg(i);
            return -1;
        }
        item(text.toString());
    }
    return count;
}
