/*
 * Converts a definition's values between text, number and truth value, and keeps the ownership
 * tree of components. A component enters its owner's list when constructed and leaves it when
 * destroyed, whichever of the two goes first. The base versions of setting a property and binding
 * an event only throw, so a derived class overrides them for the names it accepts.
 */
#include "Classes.h"

#include <algorithm>
#include <charconv>

std::string TValue::AsText() const
{
    if (const auto *text = std::get_if<std::string>(&value_))
        return *text;
    if (const auto *truth = std::get_if<bool>(&value_))
        return *truth ? "true" : "false";
    return std::to_string(std::get<int>(value_));
}

int TValue::AsInt() const
{
    if (const auto *number = std::get_if<int>(&value_))
        return *number;
    if (const auto *truth = std::get_if<bool>(&value_))
        return *truth ? 1 : 0;
    const std::string &text = std::get<std::string>(value_);
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number that fits an int: "42" gives 42, but "42x", " 42" and "+42"
    // give 0.
    return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

bool TValue::AsBool() const
{
    if (const auto *truth = std::get_if<bool>(&value_))
        return *truth;
    if (const auto *number = std::get_if<int>(&value_))
        return *number != 0;
    const std::string &text = std::get<std::string>(value_);
    // The match is exact, so "False" and "00" count as true.
    return !text.empty() && text != "0" && text != "false";
}

TComponent::TComponent(TComponent *owner, std::string name) : owner_(owner), name_(std::move(name))
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_) {
        auto &siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents()
{
    // The list shrinks during each delete, so it is read afresh every pass; an iterator would be
    // invalidated.
    while (!components_.empty())
        delete components_.back(); // its destructor takes it off the list
}

// Searches direct children only; among duplicate names the oldest wins.
TComponent *TComponent::FindComponent(std::string_view name) const
{
    for (TComponent *component : components_)
        if (component->Name() == name)
            return component;
    return nullptr;
}

void TComponent::DefineProperty(const std::string &name, const TValue &)
{
    throw EComponentError("The definition sets " + name + ", which this component does not have");
}

void TComponent::BindEvent(const std::string &event, const std::string &, const THandlerTable &)
{
    throw EComponentError("The definition binds " + event +
                          ", which this component does not raise");
}
