// "Выход" right after queueing 8 MiB for a peer that starts reading later: the window goes at
// once, the program stays while the text goes out, the peer gets every byte in order and then
// the end of the stream, and the program ends with exit code 0. A test of its own, as it needs
// the program's own start-up and end.
#include "CloseChecks.h"
#include "NativeControls.h"
#include "Startup.h"
#include "TestText.h"
#include "Unit1.h"

#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::shared_ptr<Received> received = std::make_shared<Received>();
LoopbackServer *server = nullptr;
const QByteArray sent = numberedBytes(8 * 1024 * 1024);
bool queued = false;
bool windowWentAtOnce = false;

void actAsTheUser()
{
    QTimer::singleShot(0, [] {
        Form1->ClientSocket1->SetPort(server->port());
        QTest::mouseClick(QtForms::Widget(Form1->Button3), Qt::LeftButton);
        if (!QTest::qWaitFor([] { return Form1->ClientSocket1->Active(); }, 5000) ||
            !received->waitReady())
            return;
        Form1->ClientSocket1->Socket()->SendText(TestText::Ansi(sent));
        queued = Form1->ClientSocket1->Socket()->PendingBytes() > 0;
        QTest::mouseClick(QtForms::Widget(Form1->Button2), Qt::LeftButton);
        windowWentAtOnce = !QtForms::Widget(Form1)->isVisible();
    });
}

int fail(const char *what)
{
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    LoopbackServer peer(slowReader(3000, received));
    server = &peer;
    const int code = Startup::Main(argc, argv, actAsTheUser);
    if (code != 0)
        return fail("the exit code is not 0");
    if (!queued)
        return fail("nothing was left queued at the close");
    if (!windowWentAtOnce)
        return fail("the window stayed after Выход");
    // The kernel holds the last bytes when the socket closes; the peer reads them a moment later.
    for (int waited = 0; !received->finished() && waited < 20000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!received->finished())
        return fail("the peer never saw the end of the stream");
    std::lock_guard<std::mutex> guard(received->lock);
    if (received->bytes != sent)
        return fail("the peer did not get every byte in order");
    if (!received->endOfStream)
        return fail("the peer did not see the end of the stream");
    std::printf("PASS\n");
    return 0;
}
