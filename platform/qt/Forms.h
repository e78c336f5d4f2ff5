#pragma once

#include "Application.h"
#include "Classes.h"
#include "FormSettings.h"
#include "SysUtils.h"

#include <QWidget>

class TForm;

// A window whose layout and settings come from its window definition (a Designer .ui file beside
// its unit, compiled in): the constructor makes the controls it holds, and Loaded() applies its
// settings at the end of the derived constructor.
class TForm : public QWidget, public TComponent
{
    Q_OBJECT

public:
    TForm(TComponent *owner, std::string_view definition);
    // A window without a definition, whose controls the caller adds.
    explicit TForm(QWidget *parent = nullptr);

    // The control of that name, of that class; EComponentError when there is none.
    template <class Control> Control *Find(std::string_view name) const
    {
        auto *found = findChild<Control *>(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                           Qt::FindDirectChildrenOnly);
        if (!found)
            throw EComponentError("The form has no " + std::string(name) + " of that kind");
        return found;
    }

    bool Visible() const { return isVisible(); }
    void SetVisible(bool visible) { setVisible(visible); }
    void Show() { setVisible(true); }
    void Close() { close(); }
    QString Caption() const { return windowTitle(); }

    // Showing a hidden window maps it on top, restored if it was minimised, and activates it;
    // the first time it is placed as its Position asks, later it stays where it was left.
    void setVisible(bool visible) override;

    void DefineProperty(const std::string &name, const TValue &value) override;

    // Shown as soon as the application object takes it.
    bool DefinedVisible() const { return settings_.visible; }
    // Made to belong to `owner`, the main window: no taskbar entry of its own, minimised with it.
    void OwnBy(TForm *owner);

protected:
    void Loaded(const THandlerTable &handlers);
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build(std::string_view definition);
    void placeForShow();

    FormSettings settings_;
    TForm *owner_ = nullptr;
    bool shownBefore_ = false;
};
