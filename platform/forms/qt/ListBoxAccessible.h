#pragma once

#include <QAccessibleWidget>
#include <unordered_map>

class ListView;

// What a screen reader sees of a list box: a list whose children are its items. An item's
// interface is made the first time it is asked for and kept until the items are cleared or
// the list goes, so a list of millions costs only for the items actually read.
class TListBoxAccessible : public QAccessibleWidget
{
public:
    // Makes Qt use this interface for every ListView; once is enough.
    static void Install();

    explicit TListBoxAccessible(ListView *list);
    ~TListBoxAccessible() override;

    bool isValid() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    ListView *List() const { return list_; }
    // The items are gone: their interfaces go too.
    void ItemsCleared();
    // The list is being destroyed; from now on the interface answers as an empty one.
    void Detach();

private:
    ListView *list_;
    mutable std::unordered_map<int, QAccessible::Id> items_;
};
