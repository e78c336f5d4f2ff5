#pragma once

#include "EventGuard.h"
#include "SysUtils.h"

#include <any>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The component core: what every control and component shares, whatever toolkit draws it.
// No toolkit and no system call here; backends derive from these classes.

// The plain polymorphic base of everything that raises events; handlers get it as Sender.
class TObject
{
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject *Sender)>;

// A definition names a handler the form does not have, or one whose arguments do not fit.
class EComponentError : public Exception
{
public:
    using Exception::Exception;
    const char *ClassName() const override { return "EComponentError"; }
};

// A list refuses a new item: out of memory, or at its item limit. Both list backends raise it.
class EOutOfResources : public Exception
{
public:
    using Exception::Exception;
    const char *ClassName() const override { return "EOutOfResources"; }
};

// An item index outside a list.
class EStringListError : public Exception
{
public:
    using Exception::Exception;
    const char *ClassName() const override { return "EStringListError"; }
};

// One value of a window definition: a text (UTF-8), a whole number or a truth value.
class TValue
{
public:
    TValue(std::string text) : value_(std::move(text)) {}
    TValue(const char *text) : value_(std::string(text)) {}
    TValue(int number) : value_(number) {}
    TValue(bool truth) : value_(truth) {}

    bool IsText() const { return std::holds_alternative<std::string>(value_); }
    // A number or truth value reads as its decimal or "true"/"false" text.
    std::string AsText() const;
    // A text reads as its decimal number, 0 when it is none; a truth value as 0 or 1.
    int AsInt() const;
    // A text is true unless it is empty, "0" or "false"; a number unless it is 0.
    bool AsBool() const;

private:
    std::variant<std::string, int, bool> value_;
};

// The handler methods a form offers to its window definition, by name. Binding looks a name up
// with the signature its event needs, so a misspelt name or a wrong signature fails at creation.
class THandlerTable
{
public:
    template <class Form, class... Args>
    THandlerTable &Add(const std::string &name, Form *form, void (Form::*method)(Args...))
    {
        handlers_[name] = std::function<void(Args...)>(
            [form, method](Args... args) { (form->*method)(std::forward<Args>(args)...); });
        return *this;
    }

    template <class... Args>
    std::function<void(Args...)> Find(const std::string &name, const std::string &event) const
    {
        const auto it = handlers_.find(name);
        if (it == handlers_.end())
            throw EComponentError(event + " names the handler " + name + ", which the form lacks");
        if (const auto *handler = std::any_cast<std::function<void(Args...)>>(&it->second))
            return *handler;
        throw EComponentError("The handler " + name + " does not fit the event " + event);
    }

private:
    std::map<std::string, std::any> handlers_;
};

// What every control and component of a window definition can be given by it: a value for one
// of its settings, or the name of the handler of one of its events. An unknown name is an error.
//
// A component created with an owner is destroyed with it, as non-visual components are with
// their form (controls are owned by their toolkit's parent instead and pass no owner).
class TComponent : public TObject
{
public:
    explicit TComponent(TComponent *owner = nullptr, std::string name = std::string());
    ~TComponent() override;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    const std::string &Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TComponent *Owner() const { return owner_; }
    // The components this one owns, in order of creation.
    const std::vector<TComponent *> &Components() const { return components_; }
    TComponent *FindComponent(std::string_view name) const;

    virtual void DefineProperty(const std::string &name, const TValue &value);
    virtual void BindEvent(const std::string &event, const std::string &handler,
                           const THandlerTable &handlers);
    // Called once the whole definition has been applied.
    virtual void Loaded() {}

protected:
    // Destroys the owned components, newest first; a derived destructor that must outlive them
    // calls it first.
    void DestroyComponents();

private:
    TComponent *owner_;
    std::string name_;
    std::vector<TComponent *> components_;
};
