/*
 * Presents a ListView to assistive technology as a list interface with one child interface per
 * item. Qt's factory hook creates the list interface; child makes the items on demand, registers
 * them in Qt's accessibility cache and keeps their ids. An item holds just the list interface and
 * an index and reads the rest from the list when asked, so it must be deleted before that
 * interface. The list and its interface point at each other, and whichever goes first clears the
 * other's pointer.
 */
#include "ListBoxAccessible.h"

#include "ListView.h"

#include <QScrollBar>

namespace {

// One item. It is no QObject, so it answers object() with null; the list's interface owns it
// through the accessibility cache and deletes it before it could outlive the list.
class TListBoxItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TListBoxItemAccessible(const TListBoxAccessible *list, int index) : list_(list), index_(index)
    {
    }

    const TListBoxAccessible *ListInterface() const { return list_; }
    int Index() const { return index_; }

    // False once the list is detached or has too few items. Methods that read the list check this
    // first, since List() can be null.
    bool isValid() const override
    {
        const ListView *box = list_->List();
        return box && index_ < box->Items()->Count();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return list_->window(); }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        // Qt wants a pointer to non-const, while items are made in the const method child and so
        // hold a const one.
        return const_cast<TListBoxAccessible *>(list_);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return QString();
        return list_->List()->DisplayText(index_);
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const ListView *box = list_->List();
        // A row partly in view is cut to its visible part: with rows of 20 pixels in a viewport of
        // 50, the third is 10 high.
        const QRect row = box->ItemRect(index_).intersected(box->viewport()->rect());
        if (row.isEmpty())
            return QRect();
        return QRect(box->viewport()->mapToGlobal(row.topLeft()), row.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const ListView *box = list_->List();
        state.selectable = true;
        state.focusable = true;
        state.selected = box->ItemIndex() == index_;
        state.focused = state.selected && box->hasFocus();
        // ItemRect is empty for rows scrolled out of view; a row partly in view does not count as
        // offscreen.
        state.offscreen = box->ItemRect(index_).isEmpty();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast picks the right base: the caller gets a bare void pointer, and the two bases
        // lie at different addresses.
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    // A screen reader can select an item as a click would.
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString &name) override
    {
        if (!isValid() || !actionNames().contains(name))
            return;
        ListView *box = list_->List();
        // Both actions select the item. The focus is set first because the list announces a
        // focused item only while it has the focus itself.
        if (name == setFocusAction())
            box->setFocus(Qt::OtherFocusReason);
        box->SetItemIndex(index_);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    const TListBoxAccessible *list_;
    int index_;
};

QAccessibleInterface *makeInterface(const QString &key, QObject *object)
{
    // Qt asks with a class name; null leaves the object to other factories.
    if (key != QLatin1String("ListView"))
        return nullptr;
    if (auto *list = qobject_cast<ListView *>(object))
        return new TListBoxAccessible(list);
    return nullptr;
}

} // namespace

void TListBoxAccessible::Install()
{
    // Every ListView calls Install, and the static's initializer runs only once, so the factory is
    // not added again.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

TListBoxAccessible::TListBoxAccessible(ListView *list)
    : QAccessibleWidget(list, QAccessible::List), list_(list)
{
    // Through this pointer the list reports cleared items and its own end.
    list->accessible_ = this;
}

TListBoxAccessible::~TListBoxAccessible()
{
    if (list_)
        list_->accessible_ = nullptr;
    // The items hold a raw pointer to this interface, so they cannot outlast it.
    ItemsCleared();
}

bool TListBoxAccessible::isValid() const
{
    return list_ && QAccessibleWidget::isValid();
}

int TListBoxAccessible::childCount() const
{
    return list_ ? list_->Items()->Count() : 0;
}

QAccessibleInterface *TListBoxAccessible::child(int index) const
{
    // Also catches the -1 that focusChild passes when nothing is selected.
    if (index < 0 || index >= childCount())
        return nullptr;
    if (const auto it = items_.find(index); it != items_.end())
        return QAccessible::accessibleInterface(it->second);
    auto *item = new TListBoxItemAccessible(this, index);
    // Registering hands the item to Qt's cache, so it is freed by id in ItemsCleared and not with
    // delete.
    items_.emplace(index, QAccessible::registerAccessibleInterface(item));
    return item;
}

int TListBoxAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // A null child or one of another kind fails the cast, and an item of another list is turned
    // away as well; each gives -1.
    const auto *item = dynamic_cast<const TListBoxItemAccessible *>(child);
    if (!item || item->ListInterface() != this || !item->isValid())
        return -1;
    return item->Index();
}

QAccessibleInterface *TListBoxAccessible::childAt(int x, int y) const
{
    if (!list_)
        return nullptr;
    // The point comes in screen coordinates. ItemAt gives -1 outside the viewport and below the
    // last row.
    const int row = list_->ItemAt(list_->viewport()->mapFromGlobal(QPoint(x, y)));
    return row >= 0 ? child(row) : nullptr;
}

QAccessibleInterface *TListBoxAccessible::focusChild() const
{
    if (!list_ || !list_->hasFocus())
        return nullptr;
    return child(list_->ItemIndex());
}

void TListBoxAccessible::ItemsCleared()
{
    // Swap first: deleting an interface must not find itself still listed.
    std::unordered_map<int, QAccessible::Id> items;
    items.swap(items_);
    for (const auto &[index, id] : items)
        QAccessible::deleteAccessibleInterface(id);
}

void TListBoxAccessible::Detach()
{
    ItemsCleared();
    // The null is what the other methods test to answer as an empty list, and it keeps the
    // destructor from touching the list.
    list_ = nullptr;
}
