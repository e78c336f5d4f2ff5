#pragma once

#include "SysUtils.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <any>
#include <functional>
#include <map>

// Sender of an event: the control or component that raised it.
using TObject = QObject;

using TNotifyEvent = std::function<void(TObject *Sender)>;

// A definition names a handler the form does not have, or one whose arguments do not fit.
class EComponentError : public Exception
{
public:
    using Exception::Exception;
    const char *ClassName() const override { return "EComponentError"; }
};

// The handler methods a form offers to its window definition, by name. Binding looks a name up
// with the signature its event needs, so a misspelt name or a wrong signature fails at creation.
class THandlerTable
{
public:
    template <class Form, class... Args>
    THandlerTable &Add(const char *name, Form *form, void (Form::*method)(Args...))
    {
        handlers_[name] = std::function<void(Args...)>(
            [form, method](Args... args) { (form->*method)(std::forward<Args>(args)...); });
        return *this;
    }

    template <class... Args>
    std::function<void(Args...)> Find(const QByteArray &name, const QByteArray &event) const
    {
        const auto it = handlers_.find(name);
        if (it == handlers_.end())
            throw EComponentError(QStringLiteral("%1 names the handler %2, which the form lacks")
                                      .arg(QString::fromLatin1(event), QString::fromLatin1(name)));
        if (const auto *handler = std::any_cast<std::function<void(Args...)>>(&it->second))
            return *handler;
        throw EComponentError(QStringLiteral("The handler %1 does not fit the event %2")
                                  .arg(QString::fromLatin1(name), QString::fromLatin1(event)));
    }

private:
    std::map<QByteArray, std::any> handlers_;
};

// What every control and component of a window definition can be given by it: a value for one
// of its settings, or the name of the handler of one of its events. An unknown name is an error.
class TComponent
{
public:
    virtual ~TComponent() = default;
    virtual void DefineProperty(const QByteArray &name, const QVariant &value);
    virtual void BindEvent(const QByteArray &event, const QByteArray &handler,
                           const THandlerTable &handlers);
    // Called once the whole definition has been applied.
    virtual void Loaded() {}
};
