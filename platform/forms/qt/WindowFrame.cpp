#include "WindowFrame.h"

#include "DevicePixels.h"
#include "X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

// Qt knows a window's frame only once the window manager has framed it, after the window is
// mapped: too late to place it without a visible jump. Extended Window Manager Hints let a
// client ask beforehand (_NET_REQUEST_FRAME_EXTENTS, answered in _NET_FRAME_EXTENTS).
namespace {

using namespace std::chrono;

// _NET_FRAME_EXTENTS, in device pixels: left, right, top, bottom.
std::optional<QMargins> readExtents(xcb_connection_t *connection, xcb_window_t window)
{
    const auto reply = X11::Property(connection, window, X11::AtomsOf(connection).frameExtents,
                                     XCB_ATOM_CARDINAL, 4);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
}

// The frame a reparenting window manager has put `window` in, measured: its outermost ancestor
// below the root against the window itself. None while the window is not reparented.
std::optional<QMargins> measureFrame(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_window_t root = X11::Root(connection);
    xcb_window_t outer = window;
    for (;;) {
        const X11::ReplyPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, outer), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == root)
            break;
        outer = tree->parent;
    }
    if (outer == window)
        return std::nullopt;
    const X11::ReplyPtr<xcb_get_geometry_reply_t> frame(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, outer), nullptr));
    const X11::ReplyPtr<xcb_get_geometry_reply_t> client(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    const X11::ReplyPtr<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!frame || !client || !place)
        return std::nullopt;
    const QRect outside(frame->x, frame->y, frame->width + 2 * frame->border_width,
                        frame->height + 2 * frame->border_width);
    const QRect inside(place->dst_x, place->dst_y, client->width, client->height);
    // While the manager is still building the frame, the window may not lie inside it yet.
    if (!outside.contains(inside))
        return std::nullopt;
    return QMargins(inside.left() - outside.left(), inside.top() - outside.top(),
                    outside.right() - inside.right(), outside.bottom() - inside.bottom());
}

// The frame `window` has now: the one the window manager announces, or, from one that
// announces none (i3), the one it has put the window in.
std::optional<QMargins> currentFrame(xcb_connection_t *connection, xcb_window_t window)
{
    if (X11::Supported(connection, X11::AtomsOf(connection).frameExtents))
        return readExtents(connection, window);
    return measureFrame(connection, window);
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
    X11::SendToManager(connection, window, X11::AtomsOf(connection).requestFrameExtents, {});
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
    if (auto extents = currentFrame(connection, window))
        return extents; // framed before, or answered already
    Manager &known = manager();
    learnWhetherAnswers(connection, known);
    if (known.silent || !X11::Supported(connection, X11::AtomsOf(connection).requestFrameExtents))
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

// Windows placed by a guessed frame, put right when the window manager sets their real one, or,
// one that announces none, once it has framed them.
class FrameWatch final : public QAbstractNativeEventFilter
{
public:
    struct Pending
    {
        QPointer<QWidget> window;
        QMargins guessed;
        std::function<void()> settled;
        steady_clock::time_point until;
        bool measured = false; // put right by a frame measured once framed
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
        xcb_connection_t *connection = X11::Connection();
        const xcb_window_t window = framedWindow(connection, message);
        const auto found = pending_.find(window);
        if (found == pending_.end())
            return false;
        Pending &pending = found->second;
        if (!pending.window || steady_clock::now() > pending.until) {
            pending_.erase(found);
            return false;
        }
        // A manager that announces no frame (i3) puts the one it makes where the window asked
        // to be, not around it: the window is put right once it is framed, whatever the guess.
        const bool announced = X11::Supported(connection, X11::AtomsOf(connection).frameExtents);
        const auto frame =
            announced ? readExtents(connection, window) : measureFrame(connection, window);
        if (!frame || (*frame == pending.guessed && (announced || pending.measured)))
            return false;
        // The window is put right by this frame; it stays watched, as a manager that announces
        // no frame may still be settling it.
        manager().lastFrame = *frame;
        pending.guessed = *frame;
        pending.measured = !announced;
        // Put right once the toolkit has taken in the event too: it may be the one that tells it
        // where the window now stands.
        QMetaObject::invokeMethod(
            pending.window,
            [window = pending.window, settled = pending.settled] {
                if (window)
                    settled();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    // The window whose frame `message` may have told or changed: a change of its
    // _NET_FRAME_EXTENTS, or its being reparented, mapped or moved by a manager that announces
    // no frame.
    static xcb_window_t framedWindow(xcb_connection_t *connection, void *message)
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (!connection)
            return xcb_window_t(XCB_WINDOW_NONE);
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->atom != X11::AtomsOf(connection).frameExtents)
                return xcb_window_t(XCB_WINDOW_NONE);
            return notify->window;
        }
        case XCB_MAP_NOTIFY:
            return reinterpret_cast<const xcb_map_notify_event_t *>(event)->window;
        case XCB_CONFIGURE_NOTIFY:
            return reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window;
        case XCB_REPARENT_NOTIFY:
            return reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window;
        default:
            return xcb_window_t(XCB_WINDOW_NONE);
        }
    }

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
    xcb_connection_t *connection = X11::Connection();
    if (!connection) {
        // Elsewhere the toolkit's own idea of the frame, in its own pixels.
        const QRect frame = window->frameGeometry(), client = window->geometry();
        const qreal ratio = DevicePixels::RatioOf(window);
        return {QMargins(qRound((client.left() - frame.left()) * ratio),
                         qRound((client.top() - frame.top()) * ratio),
                         qRound((frame.right() - client.right()) * ratio),
                         qRound((frame.bottom() - client.bottom()) * ratio)),
                true};
    }
    const xcb_window_t check = X11::ManagerCheck(connection);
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
    if (!X11::Connection())
        return;
    FrameWatch::instance().watch(
        xcb_window_t(window->winId()),
        {window, guessed, std::move(settled), steady_clock::now() + CorrectionWindow});
}

void AskEarly()
{
    xcb_connection_t *connection = X11::Connection();
    if (!connection)
        return;
    const xcb_window_t check = X11::ManagerCheck(connection);
    if (check == XCB_WINDOW_NONE ||
        !X11::Supported(connection, X11::AtomsOf(connection).requestFrameExtents))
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

} // namespace WindowFrame
