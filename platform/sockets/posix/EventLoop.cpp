// The readiness and event-loop seam over Qt Core's event loop.
#include "EventLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace {

SocketApi &sys()
{
    return SocketApi::Current();
}

// POSIX reports only readability and writability; connect completion and the peer's close are
// read from them, as Windows Sockets reports them itself.
class QtSocketWatch : public SocketWatch
{
public:
    // The notifiers belong to `parent` as well, so that one whose deferred deletion never ran
    // still goes at the end.
    QtSocketWatch(NativeSocket socket, SocketEventHandler handler, QObject *parent)
        : socket_(socket), handler_(std::move(handler)),
          read_(new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, parent)),
          write_(new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, parent))
    {
        read_->setEnabled(false);
        write_->setEnabled(false);
        QObject::connect(read_, &QSocketNotifier::activated, read_, [this] { readable(); });
        QObject::connect(write_, &QSocketNotifier::activated, write_, [this] { writable(); });
    }

    ~QtSocketWatch() override
    {
        for (QSocketNotifier *notifier : {read_, write_}) {
            notifier->setEnabled(false);
            QObject::disconnect(notifier, nullptr, nullptr, nullptr);
            notifier->deleteLater(); // it may be the one whose report is being handled
        }
    }

    void SetInterest(SocketInterest interest) override
    {
        interest_ = interest;
        read_->setEnabled(interest.read);
        write_->setEnabled(interest.connect || interest.write);
    }

private:
    void readable()
    {
        if (!interest_.read)
            return;
        int available = 0;
        if (sys().bytesAvailable(socket_, &available) < 0)
            available = 0;
        if (available > 0)
            return handler_(SocketEvent::Readable, available);
        // Readable with nothing to read: the peer closed, or the connection broke.
        char byte;
        const std::ptrdiff_t peeked = sys().recv(socket_, &byte, 1, SocketApi::Peek);
        const int code = sys().lastError();
        if (peeked > 0)
            return handler_(SocketEvent::Readable, 0);
        if (peeked == 0)
            return handler_(SocketEvent::Closed, 0);
        if (sys().kindOf(code) == ErrorKind::Failed)
            return handler_(SocketEvent::Closed, code);
        // A spurious report: nothing to say.
    }

    void writable()
    {
        if (interest_.connect) {
            int code = 0;
            if (sys().pendingError(socket_, &code) < 0)
                code = sys().lastError();
            return handler_(SocketEvent::Connected, code);
        }
        if (interest_.write)
            handler_(SocketEvent::Writable, 0);
    }

    NativeSocket socket_;
    SocketEventHandler handler_;
    SocketInterest interest_;
    QSocketNotifier *read_;
    QSocketNotifier *write_;
};

// A call that Qt delivers ahead of the events of normal priority already posted.
class UrgentCall : public QEvent
{
public:
    static QEvent::Type Kind()
    {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    explicit UrgentCall(std::function<void()> action) : QEvent(Kind()), action_(std::move(action))
    {
    }
    void Run() { action_(); }

private:
    std::function<void()> action_;
};

class Mailbox : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() != UrgentCall::Kind())
            return QObject::event(event);
        static_cast<UrgentCall *>(event)->Run();
        return true;
    }
};

class QtEventLoop : public EventLoop
{
public:
    std::unique_ptr<SocketWatch> Watch(NativeSocket socket, SocketEventHandler handler) override
    {
        return std::make_unique<QtSocketWatch>(socket, std::move(handler), &mailbox_);
    }

    void Post(std::function<void()> action) override
    {
        // The mailbox lives on the GUI thread, so the call runs there whoever posts it.
        QMetaObject::invokeMethod(&mailbox_, std::move(action), Qt::QueuedConnection);
    }

    void PostUrgent(std::function<void()> action) override
    {
        QCoreApplication::postEvent(&mailbox_, new UrgentCall(std::move(action)),
                                    Qt::HighEventPriority);
    }

    void SingleShot(int milliseconds, std::function<void()> action) override
    {
        QTimer::singleShot(milliseconds, &mailbox_, std::move(action));
    }

private:
    Mailbox mailbox_;
};

} // namespace

EventLoop &EventLoop::Instance()
{
    // Made on the GUI thread by the first socket, before any worker could post.
    static QtEventLoop loop;
    return loop;
}
