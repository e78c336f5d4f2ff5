/*
 * Checks how component code contains exceptions, owns its children and converts setting values. An
 * exception that leaves a guarded event goes to one installed handler, which the whole process
 * shares, so a case that replaces it puts the old one back. With no handler, or one that throws,
 * the program aborts, so those two events run as children started by name, and the parent case
 * examines how they ended and what they wrote to standard error.
 */
#include "Classes.h"
#include "EventGuard.h"
#include "TestLoop.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> handled;

// An exception_ptr cannot be read directly, so the error is thrown again to get at its text.
void recordHandled(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        handled.push_back(e.what());
    }
}

struct Probe : TComponent
{
    using TComponent::TComponent;
    ~Probe() override { ++destroyed; }
    static inline int destroyed = 0;
};

bool contains(const std::string &text, const char *fragment)
{
    return text.find(fragment) != std::string::npos;
}

} // namespace

KLIENT_CHILD(eventWithNoHandler)
{
    Classes::SetExceptionHandler(nullptr);
    Classes::GuardEvent([] { throw EComponentError("nobody listens"); });
}

KLIENT_CHILD(eventWithFailingHandler)
{
    // The parent case looks for "again", the handler's own error, not "first".
    Classes::SetExceptionHandler([](std::exception_ptr) { throw Exception("again"); });
    Classes::GuardEvent([] { throw Exception("first"); });
}

KLIENT_CASE(anEscapingExceptionGoesToTheInstalledHandler)
{
    handled.clear();
    const auto previous = Classes::SetExceptionHandler(recordHandled);
    Classes::GuardEvent([] { throw Exception("boom"); });
    Classes::GuardEvent([] { throw std::runtime_error("raw"); });
    // An event that throws nothing must leave no entry, hence two texts from three events.
    Classes::GuardEvent([] {});
    Classes::SetExceptionHandler(previous);
    KLIENT_COMPARE(handled, (std::vector<std::string>{"boom", "raw"}));
}

KLIENT_CASE(withNoHandlerTheProgramEndsLoudly)
{
    const TestLoop::ChildEnd end = TestLoop::InChild("eventWithNoHandler");
    KLIENT_CHECK(end.aborted);
    KLIENT_CHECK(contains(end.standardError, "EComponentError: nobody listens"));
}

KLIENT_CASE(aFailingHandlerEndsTheProgramLoudly)
{
    const TestLoop::ChildEnd end = TestLoop::InChild("eventWithFailingHandler");
    KLIENT_CHECK(end.aborted);
    KLIENT_CHECK(contains(end.standardError, "again"));
}

KLIENT_CASE(ownedComponentsGoWithTheirOwner)
{
    Probe::destroyed = 0;
    auto *owner = new Probe(nullptr, "Form9");
    auto *first = new Probe(owner, "Socket1");
    // No pointer is kept: only the owner can delete this one.
    new Probe(owner, "Socket2");
    KLIENT_CHECK(owner->FindComponent("Socket1") == first);
    KLIENT_CHECK(owner->FindComponent("Socket3") == nullptr);
    delete first; // leaves its owner's list
    KLIENT_COMPARE(owner->Components().size(), size_t(1));
    delete owner;
    // One from deleting first, then two from the owner and Socket2; an entry left behind for first
    // would be deleted twice.
    KLIENT_COMPARE(Probe::destroyed, 3);
}

KLIENT_CASE(definitionValuesReadAsTheSettingNeeds)
{
    KLIENT_COMPARE(TValue("777").AsInt(), 777);
    // Text that is a number only in part gives 0, not its leading 7.
    KLIENT_COMPARE(TValue("7x").AsInt(), 0);
    KLIENT_COMPARE(TValue(777).AsText(), std::string("777"));
    KLIENT_COMPARE(TValue(true).AsText(), std::string("true"));
    KLIENT_CHECK(!TValue("false").AsBool());
    KLIENT_CHECK(!TValue("").AsBool());
    KLIENT_CHECK(TValue(1).AsBool());
}

KLIENT_CASE(anUnknownSettingOrEventIsAnError)
{
    TComponent component;
    KLIENT_CHECK_THROWS(component.DefineProperty("Colour", "red"), EComponentError, "");
    KLIENT_CHECK_THROWS(component.BindEvent("OnClick", "Clicked", THandlerTable()), EComponentError,
                        "");
}

int main(int argc, char **argv)
{
    return TestLoop::Main(argc, argv);
}
