#pragma once

#include "EventLoop.h"
#include "Resolver.h"
#include "TestSockets.h"

#include <map>
#include <string>

// Answers the client socket's lookups from a table instead of the machine's resolver, a moment
// later on the event loop as a real one does; a name the table lacks is unknown. Puts the real
// resolver back when it goes out of scope.
class FakeResolver
{
public:
    explicit FakeResolver(std::map<std::string, LookupAnswer> answers) : saved_(Resolver::Current())
    {
        table() = std::move(answers);
        Resolver::Current().lookup = [](const std::string &host, LookupDone done) {
            const auto it = table().find(host);
            LookupAnswer answer;
            if (it != table().end())
                answer = it->second;
            else
                answer.error = TestSockets::Errors().unknownHost;
            EventLoop::Instance().Post([answer, done] { done(answer); });
            return 0;
        };
    }
    ~FakeResolver() { Resolver::Current() = saved_; }
    FakeResolver(const FakeResolver &) = delete;
    FakeResolver &operator=(const FakeResolver &) = delete;

private:
    static std::map<std::string, LookupAnswer> &table()
    {
        static std::map<std::string, LookupAnswer> answers;
        return answers;
    }
    Resolver saved_;
};
