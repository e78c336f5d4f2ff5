#include "WindowFrame.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

// Qt knows a window's frame only once the window manager has framed it, after the window is
// mapped: too late to place it without a visible jump. Extended Window Manager Hints let a
// client ask beforehand; Qt has no call for it, nor for the other hints here, so they go over
// Qt's own X connection. The window manager speaks in device pixels, Qt's geometry in logical
// ones: frames and places stay in device pixels and are converted once, when a window moves.
namespace {

using namespace std::chrono;

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t intern(xcb_connection_t *connection, const char *name)
{
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The atoms used here, interned once for the program's one X connection.
struct Atoms
{
    explicit Atoms(xcb_connection_t *c)
        : supportingWmCheck(intern(c, "_NET_SUPPORTING_WM_CHECK")),
          supported(intern(c, "_NET_SUPPORTED")), frameExtents(intern(c, "_NET_FRAME_EXTENTS")),
          requestFrameExtents(intern(c, "_NET_REQUEST_FRAME_EXTENTS")),
          wmState(intern(c, "_NET_WM_STATE")), skipTaskbar(intern(c, "_NET_WM_STATE_SKIP_TASKBAR")),
          icccmState(intern(c, "WM_STATE"))
    {
    }
    xcb_atom_t supportingWmCheck, supported, frameExtents, requestFrameExtents, wmState,
        skipTaskbar, icccmState;
};

const Atoms &atoms(xcb_connection_t *connection)
{
    static const Atoms interned(connection);
    return interned;
}

ReplyPtr<xcb_get_property_reply_t> property(xcb_connection_t *connection, xcb_window_t window,
                                            xcb_atom_t name, xcb_atom_t type, uint32_t length)
{
    return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, name, type, 0, length), nullptr));
}

// The one window a property of type WINDOW names, or none.
xcb_window_t windowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name)
{
    const auto reply = property(connection, window, name, XCB_ATOM_WINDOW, 1);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
}

xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The check window of the window manager that follows the Extended Window Manager Hints, or
// none: the root names it, and it names itself (a manager that has gone leaves a stale list of
// hints behind).
xcb_window_t managerCheck(xcb_connection_t *connection)
{
    const xcb_atom_t check = atoms(connection).supportingWmCheck;
    const xcb_window_t child = windowProperty(connection, rootOf(connection), check);
    if (child == XCB_WINDOW_NONE || windowProperty(connection, child, check) != child)
        return XCB_WINDOW_NONE;
    return child;
}

bool supported(xcb_connection_t *connection, xcb_atom_t hint)
{
    const auto reply =
        property(connection, rootOf(connection), atoms(connection).supported, XCB_ATOM_ATOM, 4096);
    if (!reply || reply->format != 32)
        return false;
    const auto *list = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(list, list + count, hint) != list + count;
}

// _NET_FRAME_EXTENTS, in device pixels: left, right, top, bottom.
std::optional<QMargins> readExtents(xcb_connection_t *connection, xcb_window_t window)
{
    const auto reply =
        property(connection, window, atoms(connection).frameExtents, XCB_ATOM_CARDINAL, 4);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
}

// What is known of the running window manager's answers to _NET_REQUEST_FRAME_EXTENTS.
struct Manager
{
    xcb_window_t check = XCB_WINDOW_NONE; // whose answers these are
    bool answers = false;                 // it has answered: worth the wait
    bool silent = false;                  // it let a request go unanswered: not worth one
    QMargins lastFrame;                   // the last frame it gave a window, for a guess
    xcb_window_t probe = XCB_WINDOW_NONE; // a window never shown, asked about early
    steady_clock::time_point probeAsked;
};
Manager &manager()
{
    static Manager known;
    return known;
}

// A manager that has not answered yet gets this long, from the first request, to show that it
// does: a silent one costs start-up no more. One known to answer gets longer, as a busy machine
// may need; one that answers late has its windows put right after they show.
constexpr milliseconds FirstWait(10), KnownWait(200);

void requestFrame(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms(connection).requestFrameExtents;
    xcb_send_event(connection, false, rootOf(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

// Waits until `window` has its frame extents or `deadline` passes.
std::optional<QMargins> awaitExtents(xcb_connection_t *connection, xcb_window_t window,
                                     steady_clock::time_point deadline)
{
    for (;;) {
        if (auto extents = readExtents(connection, window))
            return extents;
        if (steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(milliseconds(1));
    }
}

// Settles whether the manager answers, from the early probe's answer if one was asked for.
void learnWhetherAnswers(xcb_connection_t *connection, Manager &known)
{
    if (known.answers || known.silent || known.probe == XCB_WINDOW_NONE)
        return;
    known.answers = bool(awaitExtents(connection, known.probe, known.probeAsked + FirstWait));
    known.silent = !known.answers;
    xcb_destroy_window(connection, known.probe);
    known.probe = XCB_WINDOW_NONE;
}

// Asks the window manager for the frame `window` is about to get, waiting for the answer unless
// the manager is known to keep silent. None when it cannot tell.
std::optional<QMargins> askFrame(xcb_connection_t *connection, xcb_window_t window)
{
    if (auto extents = readExtents(connection, window))
        return extents; // framed before, or answered already
    Manager &known = manager();
    learnWhetherAnswers(connection, known);
    if (known.silent || !supported(connection, atoms(connection).requestFrameExtents))
        return std::nullopt;
    requestFrame(connection, window);
    // The answer is a property the window manager sets.
    auto extents = awaitExtents(connection, window,
                                steady_clock::now() + (known.answers ? KnownWait : FirstWait));
    known.answers = known.answers || extents;
    known.silent = !known.answers;
    return extents;
}

// The manager now running, what is known of it reset when it is another.
Manager &managerNow(xcb_window_t check)
{
    Manager &known = manager();
    if (known.check != check) {
        known = Manager();
        known.check = check;
    }
    return known;
}

qreal ratioOf(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle ? handle->devicePixelRatio() : window->devicePixelRatioF();
}

qreal screenRatio()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->devicePixelRatio() : 1.0;
}

QRect scaled(QRect logical, qreal ratio)
{
    return QRect(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                 QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

// Windows placed by a guessed frame, put right when the window manager sets their real one.
class FrameWatch final : public QAbstractNativeEventFilter
{
public:
    struct Pending
    {
        QPointer<QWidget> window;
        QMargins guessed;
        std::function<void()> settled;
        steady_clock::time_point until;
    };

    static FrameWatch &instance()
    {
        static FrameWatch *watch = [] {
            auto *created = new FrameWatch; // lives as long as the application's event loop
            QCoreApplication::instance()->installNativeEventFilter(created);
            return created;
        }();
        return *watch;
    }

    void watch(xcb_window_t id, Pending pending)
    {
        // Those whose frame never came (a manager that does not set it) are let go.
        std::erase_if(pending_, [now = steady_clock::now()](const auto &entry) {
            return !entry.second.window || entry.second.until < now;
        });
        pending_[id] = std::move(pending);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (pending_.empty() || type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        xcb_connection_t *connection = x11Connection();
        if (!connection || notify->atom != atoms(connection).frameExtents)
            return false;
        const auto found = pending_.find(notify->window);
        if (found == pending_.end())
            return false;
        const Pending pending = std::move(found->second);
        pending_.erase(found);
        const auto frame = readExtents(connection, notify->window);
        if (!frame || !pending.window || steady_clock::now() > pending.until)
            return false;
        manager().lastFrame = *frame;
        if (*frame != pending.guessed)
            pending.settled();
        return false;
    }

private:
    std::map<xcb_window_t, Pending> pending_;
};

// A guessed frame is put right only this soon after the window was shown: later the user may
// have moved it.
constexpr milliseconds CorrectionWindow(3000);

} // namespace

namespace WindowFrame {

Frame Extents(QWidget *window)
{
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_connection_t *connection = x11Connection();
    if (!connection) {
        // Elsewhere the toolkit's own idea of the frame, in its own pixels.
        const QRect frame = window->frameGeometry(), client = window->geometry();
        const qreal ratio = ratioOf(window);
        return {QMargins(qRound((client.left() - frame.left()) * ratio),
                         qRound((client.top() - frame.top()) * ratio),
                         qRound((frame.right() - client.right()) * ratio),
                         qRound((frame.bottom() - client.bottom()) * ratio)),
                true};
    }
    const xcb_window_t check = managerCheck(connection);
    if (check == XCB_WINDOW_NONE)
        return {QMargins(), true}; // no window manager, no frame
    Manager &known = managerNow(check);
    if (const auto frame = askFrame(connection, id)) {
        known.lastFrame = *frame;
        return {*frame, true};
    }
    return {known.lastFrame, false};
}

void WhenFramed(QWidget *window, QMargins guessed, std::function<void()> settled)
{
    if (!x11Connection())
        return;
    FrameWatch::instance().watch(
        xcb_window_t(window->winId()),
        {window, guessed, std::move(settled), steady_clock::now() + CorrectionWindow});
}

QRect DeviceDesktop()
{
    // The root window's own size: scaling the logical size back would round.
    if (xcb_connection_t *connection = x11Connection()) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    }
    QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? scaled(primary->virtualGeometry(), screenRatio()) : QRect();
}

QRect ToDevice(QRect logical)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary && logical == primary->virtualGeometry())
        return DeviceDesktop();
    return scaled(logical, screenRatio());
}

QRect Outer(const QWidget *window, QMargins extents)
{
    return scaled(window->geometry(), ratioOf(window)) + extents;
}

void MoveOuterTo(QWidget *window, QPoint outerTopLeft, QMargins extents)
{
    const qreal ratio = ratioOf(window);
    const QPoint client = outerTopLeft + QPoint(extents.left(), extents.top());
    window->setGeometry(
        QRect(QPoint(qRound(client.x() / ratio), qRound(client.y() / ratio)), window->size()));
}

void AskEarly()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_window_t check = managerCheck(connection);
    if (check == XCB_WINDOW_NONE || !supported(connection, atoms(connection).requestFrameExtents))
        return;
    Manager &known = managerNow(check);
    if (known.answers || known.silent || known.probe != XCB_WINDOW_NONE)
        return;
    // A top-level window that is never shown, framed as a main window would be.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    known.probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, known.probe, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    known.probeAsked = steady_clock::now();
    requestFrame(connection, known.probe);
}

void MarkSkipTaskbar(QWidget *window)
{
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return; // on Wayland a window with a parent has no entry of its own
    const Atoms &a = atoms(connection);
    if (window->isVisible()) {
        // A mapped window's state is the window manager's: it is asked to change it.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = a.wmState;
        message.data.data32[0] = 1; // _NET_WM_STATE_ADD
        message.data.data32[1] = a.skipTaskbar;
        message.data.data32[3] = 1; // from an application
        xcb_send_event(connection, false, rootOf(connection),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(connection);
        return;
    }
    // An unmapped window carries its initial state itself; Qt keeps what it finds there when it
    // adds its own states at the map.
    std::vector<xcb_atom_t> states;
    if (const auto reply = property(connection, id, a.wmState, XCB_ATOM_ATOM, 1024);
        reply && reply->format == 32) {
        const auto *list = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        states.assign(list, list + xcb_get_property_value_length(reply.get()) / 4);
    }
    if (std::find(states.begin(), states.end(), a.skipTaskbar) != states.end())
        return;
    states.push_back(a.skipTaskbar);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, a.wmState, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
}

void AwaitWithdrawn(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = atoms(connection).icccmState;
    // WM_STATE is the window manager's: absent, or Withdrawn (0), it has let the window go. With
    // no window manager it never appears.
    const auto withdrawn = [&] {
        const auto reply = property(connection, id, state, state, 1);
        return !reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4 ||
               *static_cast<const uint32_t *>(xcb_get_property_value(reply.get())) == 0;
    };
    const auto deadline = steady_clock::now() + KnownWait;
    while (!withdrawn() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(1));
}

} // namespace WindowFrame
