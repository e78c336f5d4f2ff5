#include "Classes.h"
#include "EventGuard.h"

#include <QTest>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList handled;

void recordHandled(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        handled << QString::fromStdString(e.what());
    }
}

// Runs `body` in a child process; returns its signal (0 when it exited) and what it wrote to
// standard error.
std::pair<int, QByteArray> inChild(void (*body)())
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {-1, {}};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        body();
        _exit(0);
    }
    close(pipeFds[1]);
    QByteArray err;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFSIGNALED(status) ? WTERMSIG(status) : 0, err};
}

struct Probe : TComponent
{
    using TComponent::TComponent;
    ~Probe() override { ++destroyed; }
    static inline int destroyed = 0;
};

} // namespace

class TestClasses : public QObject
{
    Q_OBJECT

private slots:
    void anEscapingExceptionGoesToTheInstalledHandler()
    {
        handled.clear();
        const auto previous = Classes::SetExceptionHandler(recordHandled);
        Classes::GuardEvent([] { throw Exception("boom"); });
        Classes::GuardEvent([] { throw std::runtime_error("raw"); });
        Classes::GuardEvent([] {});
        Classes::SetExceptionHandler(previous);
        QCOMPARE(handled, QStringList({"boom", "raw"}));
    }

    void withNoHandlerTheProgramEndsLoudly()
    {
        const auto [signal, err] = inChild([] {
            Classes::SetExceptionHandler(nullptr);
            Classes::GuardEvent([] { throw EComponentError("nobody listens"); });
        });
        QCOMPARE(signal, SIGABRT);
        QVERIFY2(err.contains("EComponentError: nobody listens"), err.constData());
    }

    void aFailingHandlerEndsTheProgramLoudly()
    {
        const auto [signal, err] = inChild([] {
            Classes::SetExceptionHandler([](std::exception_ptr) { throw Exception("again"); });
            Classes::GuardEvent([] { throw Exception("first"); });
        });
        QCOMPARE(signal, SIGABRT);
        QVERIFY2(err.contains("again"), err.constData());
    }

    void ownedComponentsGoWithTheirOwner()
    {
        Probe::destroyed = 0;
        auto *owner = new Probe(nullptr, "Form9");
        auto *first = new Probe(owner, "Socket1");
        new Probe(owner, "Socket2");
        QCOMPARE(owner->FindComponent("Socket1"), first);
        QCOMPARE(owner->FindComponent("Socket3"), nullptr);
        delete first; // leaves its owner's list
        QCOMPARE(owner->Components().size(), size_t(1));
        delete owner;
        QCOMPARE(Probe::destroyed, 3);
    }

    void definitionValuesReadAsTheSettingNeeds()
    {
        QCOMPARE(TValue("777").AsInt(), 777);
        QCOMPARE(TValue("7x").AsInt(), 0);
        QCOMPARE(TValue(777).AsText(), std::string("777"));
        QCOMPARE(TValue(true).AsText(), std::string("true"));
        QVERIFY(!TValue("false").AsBool());
        QVERIFY(!TValue("").AsBool());
        QVERIFY(TValue(1).AsBool());
    }

    void anUnknownSettingOrEventIsAnError()
    {
        TComponent component;
        QVERIFY_THROWS_EXCEPTION(EComponentError, component.DefineProperty("Colour", "red"));
        QVERIFY_THROWS_EXCEPTION(EComponentError,
                                 component.BindEvent("OnClick", "Clicked", THandlerTable()));
    }
};

QTEST_GUILESS_MAIN(TestClasses)
#include "tst_Classes.moc"
