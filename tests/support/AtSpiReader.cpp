/*
 * Reads another program's accessible objects over D-Bus with blocking calls. The session bus gives
 * the address of the accessibility bus, and the objects are then read through that second
 * connection, so Connect (or Find or RegisterEvents, which call it) has to succeed before the
 * other readers get answers. An object is addressed by a Ref, a bus name with an object path,
 * usually taken from an earlier reply. Failures come back as empty or marked values, and some
 * methods also leave a text in error_.
 */
#include "AtSpiReader.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

namespace {

const QString Accessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString Registry = QStringLiteral("org.a11y.atspi.Registry");

// Reads one (so) pair and moves the argument's read position past it; the loops over arrays rely
// on that to reach atEnd.
AtSpiReader::Ref refOf(const QDBusArgument &pair)
{
    AtSpiReader::Ref ref;
    QDBusObjectPath path;
    pair.beginStructure();
    pair >> ref.service >> path;
    pair.endStructure();
    ref.path = path.path();
    return ref;
}

} // namespace

// QDBusConnection has no default constructor, so bus_ starts under a name that is not opened here,
// until Connect replaces it.
AtSpiReader::AtSpiReader(const QString &sessionBus)
    : sessionBus_(sessionBus), bus_(QStringLiteral("none"))
{
}

bool AtSpiReader::Connect()
{
    if (connected_)
        return true;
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
    // Set only on success, so after a failure the next call tries again, as Find does while it
    // waits.
    connected_ = bus_.isConnected();
    if (!connected_)
        error_ = QStringLiteral("cannot connect to the accessibility bus");
    return connected_;
}

// A failed call gives an empty list, the same as an object without children, so a search passes
// over an application that does not answer.
QList<AtSpiReader::Ref> AtSpiReader::children(const Ref &of)
{
    QList<Ref> refs;
    const QDBusMessage reply =
        bus_.call(QDBusMessage::createMethodCall(of.service, of.path, Accessible, "GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return refs;
    // The const matters: QDBusArgument's const overloads of beginArray and beginStructure read,
    // the others write.
    const QDBusArgument array = reply.arguments().first().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd())
        refs.append(refOf(array));
    array.endArray();
    return refs;
}

// Get wraps its answer in a variant, which is unpacked here. An invalid QVariant means the call
// failed; ReadItems uses that to tell a missing answer from an empty text.
QVariant AtSpiReader::property(const Ref &of, const QString &interface, const char *name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(of.service, of.path, Properties, "Get");
    call << interface << QString::fromLatin1(name);
    const QDBusMessage reply = bus_.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QDBusMessage AtSpiReader::Call(const Ref &of, const QString &interface, const QString &method,
                               const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(of.service, of.path, interface, method);
    call.setArguments(arguments);
    return bus_.call(call);
}

bool AtSpiReader::RegisterEvents(const QStringList &events)
{
    if (!Connect())
        return false;
    // Stops at the first event refused; those accepted before it are not withdrawn.
    for (const QString &event : events) {
        const QDBusMessage reply = Call({Registry, QStringLiteral("/org/a11y/atspi/registry")},
                                        Registry, QStringLiteral("RegisterEvent"), {event});
        if (reply.type() != QDBusMessage::ReplyMessage) {
            error_ = QStringLiteral("the registry took no \"") + event + QStringLiteral("\": ") +
                     reply.errorMessage();
            return false;
        }
    }
    return true;
}

QString AtSpiReader::Name(const Ref &of)
{
    return property(of, Accessible, "Name").toString();
}

uint AtSpiReader::RoleOf(const Ref &of)
{
    const QDBusReply<uint> role = Call(of, Accessible, QStringLiteral("GetRole"));
    return role.isValid() ? role.value() : 0;
}

QList<AtSpiReader::Ref> AtSpiReader::Related(const Ref &of, uint type)
{
    // GetRelationSet answers a(ua(so)): each relation's type and its targets.
    QList<Ref> refs;
    const QDBusMessage reply = Call(of, Accessible, QStringLiteral("GetRelationSet"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return refs;
    const QDBusArgument relations = reply.arguments().first().value<QDBusArgument>();
    relations.beginArray();
    while (!relations.atEnd()) {
        uint relation = 0;
        relations.beginStructure();
        relations >> relation;
        relations.beginArray();
        while (!relations.atEnd()) {
            // Each target is read even when its relation is of another type, since only reading
            // moves on to the next one.
            const Ref target = refOf(relations);
            if (relation == type)
                refs.append(target);
        }
        relations.endArray();
        relations.endStructure();
    }
    relations.endArray();
    return refs;
}

// Depth-first, the object itself before its children; found is written only on a match. The name
// is asked for only when the role fits, which saves a call otherwise.
bool AtSpiReader::find(const Ref &at, Role role, const QString &name, int depth, Ref &found)
{
    if (RoleOf(at) == role && Name(at) == name) {
        found = at;
        return true;
    }
    // Find starts each application at depth 0, so five levels, 0 to 4, are compared and the
    // children of objects at depth 4 are not fetched.
    if (depth >= 4)
        return false;
    for (const Ref &child : children(at))
        if (find(child, role, name, depth + 1, found))
            return true;
    return false;
}

bool AtSpiReader::Find(Role role, const QString &name, int timeoutMs, Ref &found)
{
    QElapsedTimer clock;
    clock.start();
    // The launcher, the registry and the program's bridge take a moment to meet.
    for (;;) {
        if (Connect()) {
            // A list without items is treated as not shown yet and looked for again on the next
            // pass. By then found may already name it, so found counts only when Find returns
            // true.
            for (const Ref &application :
                 children({Registry, QStringLiteral("/org/a11y/atspi/accessible/root")}))
                if (find(application, role, name, 0, found) &&
                    (role != List || property(found, Accessible, "ChildCount").toInt() > 0))
                    return true;
            error_ = QStringLiteral("no control \"") + name + QStringLiteral("\" shown");
        }
        // Checked after a full pass, so even a timeout of 0 makes one attempt, and a slow pass can
        // overrun the limit.
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(100);
    }
}

long long AtSpiReader::ReadItems(const Ref &list, const std::function<void(const QString &)> &item)
{
    const long long count = property(list, Accessible, "ChildCount").toLongLong();
    // One call after the other: calls in flight together went unanswered by the program's
    // bridge, and the transfer of the text is what takes the time anyway.
    for (long long i = 0; i < count; ++i) {
        QDBusMessage at = QDBusMessage::createMethodCall(list.service, list.path, Accessible,
                                                         QStringLiteral("GetChildAtIndex"));
        // The method takes a 32-bit index; a long long would be sent as another D-Bus type.
        at << int(i);
        const QDBusMessage reply = bus_.call(at);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            error_ = QStringLiteral("item %1 did not answer: ").arg(i) + reply.errorMessage();
            return -1;
        }
        const QVariant text =
            property(refOf(reply.arguments().first().value<QDBusArgument>()), Accessible, "Name");
        if (!text.isValid()) {
            error_ = QStringLiteral("item %1 has no text").arg(i);
            return -1;
        }
        item(text.toString());
    }
    return count;
}

// -1 keeps a failed call apart from an empty text, whose count is 0.
long long AtSpiReader::CharacterCount(const Ref &text)
{
    const QVariant count = property(text, QStringLiteral("org.a11y.atspi.Text"), "CharacterCount");
    return count.isValid() ? count.toLongLong() : -1;
}

// Asks the accessibility bus's own daemon which process owns the registry's name, so bus_ must be
// connected first.
qint64 AtSpiReader::RegistryPid()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    call << Registry;
    const QDBusReply<uint> pid = bus_.call(call);
    return pid.isValid() ? qint64(pid.value()) : -1;
}
