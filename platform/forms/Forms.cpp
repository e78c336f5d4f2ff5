#include "Forms.h"

#include "DefinitionFont.h"
#include "Dialogs.h"
#include "Placement.h"
#include "ProgramIcon.h"
#include "QtText.h"
#include "StdCtrls.h"
#include "WindowDefinition.h"
#include "WindowFrame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>
#include <QWindow>
#include <dlfcn.h>
#include <new>

TApplication *Application = nullptr;

namespace {

// A screen reader announces a form as a window, by its caption.
QAccessibleInterface *formAccessible(const QString &className, QObject *object)
{
    if (className != u"TForm" || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

// The event guard's handler while an application object exists: the default error display.
void showEventException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (...) {
        Application->HandleException();
    }
}

} // namespace

TApplication::TApplication()
    : qtTexts_(std::make_unique<QTranslator>()),
      title_(TitleFromPath(QCoreApplication::applicationFilePath()))
{
    Application = this;
    // Whether the window manager tells frames in advance is learnt while the windows are built.
    WindowFrame::AskEarly();
    // The interface is Russian whatever the user's locale, so are the toolkit's own texts (the
    // input lines' context menus); a missing catalogue leaves them in English.
    if (qtTexts_->load(QStringLiteral("qtbase_ru"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts_.get());
    // The program's icon, compiled in as MAINICON, one picture per size.
    const QIcon icon = ProgramIcon::FromResources(QStringLiteral(":/MAINICON"));
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
    QCoreApplication::setApplicationName(title_);
    // The desktop entry is named after the program too, so desktops match its windows to it.
    QGuiApplication::setDesktopFileName(title_);
    static const bool accessibleForms = (QAccessible::installFactory(formAccessible), true);
    Q_UNUSED(accessibleForms);
    // The main window's closing ends the run, whatever other windows are open.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Classes::SetExceptionHandler(showEventException);
}

TApplication::~TApplication()
{
    DestroyForms();
    if (Application == this) {
        Application = nullptr;
        Classes::SetExceptionHandler(nullptr);
    }
}

void TApplication::Adopt(TForm *form)
{
    if (forms_.empty())
        Dialogs::SetOwner(form);
    else
        form->ownBy(forms_.front());
    forms_.push_back(form);
    if (form->definedVisible_)
        form->Show();
}

void TApplication::DestroyForms()
{
    while (!forms_.empty()) {
        delete forms_.back();
        forms_.pop_back();
    }
    terminated_ = false;
}

void TApplication::Run()
{
    if (!MainForm() || terminated_)
        return;
    running_ = true;
    QApplication::exec();
    running_ = false;
}

void TApplication::RunUntil(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (running_)
        QCoreApplication::exit(0);
}

QString TApplication::TitleFromPath(const QString &programPath)
{
    QString name = QFileInfo(programPath).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

void TApplication::ShowException(const Exception &e)
{
    QString text = QtText::FromUtf8(e.Message());
    if (!text.isEmpty() && text.back() > u'.')
        text += u'.';
    Dialogs::ShowErrorBox(title_, text);
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const Exception &e) {
        ShowException(e);
    } catch (const std::bad_alloc &) {
        ShowException(Exception("Out of memory"));
    } catch (const std::exception &e) {
        ShowException(Exception(QString::fromLocal8Bit(e.what()).toStdString()));
    } catch (...) {
        ShowException(Exception("Unknown exception"));
    }
}

QString TApplication::LastResortText(const Exception &e)
{
    Dl_info info{};
    QString module = QStringLiteral("?");
    quintptr offset = quintptr(e.Address());
    if (dladdr(e.Address(), &info) && info.dli_fname) {
        module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
        offset -= quintptr(info.dli_fbase);
    }
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4.")
        .arg(QString::fromLatin1(e.ClassName()), module,
             QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0')).toUpper(),
             QtText::FromUtf8(e.Message()));
}

int TApplication::Main(int argc, char **argv, void (*program)())
{
    QApplication qt(argc, argv);
    TApplication application;
    try {
        program();
        return 0;
    } catch (const Exception &e) {
        Dialogs::ShowErrorBox(QStringLiteral("Application Error"), LastResortText(e));
    } catch (const std::exception &e) {
        Dialogs::ShowErrorBox(QStringLiteral("Application Error"),
                              LastResortText(Exception(e.what())));
    }
    return 1;
}

TForm::TForm(QWidget *parent) : QWidget(parent) {}

TForm::TForm(TComponent *owner, std::string_view definition) : TComponent(owner)
{
    build(definition);
}

namespace {

QVariant toVariant(const Definitions::Property &p)
{
    using Kind = Definitions::Value::Kind;
    switch (p.value.kind) {
    case Kind::String:
        return QtText::FromUtf8(p.value.text);
    case Kind::CString:
        return QByteArray::fromStdString(p.value.text);
    case Kind::Number:
        return int(p.value.number);
    case Kind::Bool:
        return p.value.flag;
    default:
        throw EComponentError("The setting " + p.name + " is neither text, number nor truth value");
    }
}

QRect toRect(const Definitions::Rect &r)
{
    return QRect(r.x, r.y, r.width, r.height);
}

} // namespace

// Makes what Designer's code generator would: the window's size, font and caption, then each
// control with its place and text, the labels' buddies and the tab order. Settings of the
// components (stdset="0") become dynamic properties, which Loaded() applies.
void TForm::build(std::string_view text)
{
    const Definitions::WindowDefinition definition = Definitions::Read(text);
    setObjectName(QtText::FromUtf8(definition.form.name));
    SetName(definition.form.name);
    for (const Definitions::Property &p : definition.form.properties) {
        if (!p.standard) {
            setProperty(p.name.c_str(), toVariant(p));
        } else if (p.name == "geometry") {
            resize(p.value.rect.width, p.value.rect.height);
        } else if (p.name == "windowTitle") {
            setWindowTitle(QtText::FromUtf8(p.value.text));
        } else if (p.name == "font") {
            QFont font;
            font.setFamilies({QtText::FromUtf8(p.value.font.family)});
            if (p.value.font.pointSize > 0)
                font.setPointSize(p.value.font.pointSize);
            font.setBold(p.value.font.bold);
            font.setItalic(p.value.font.italic);
            setFont(font);
        } else {
            throw EComponentError("The definition sets " + p.name + " of " + Name() +
                                  ", which a form does not have");
        }
    }
    std::vector<std::pair<TLabel *, std::string>> buddies;
    for (const Definitions::Widget &w : definition.form.children) {
        QWidget *control = nullptr;
        if (w.className == "TButton")
            control = new TButton(this);
        else if (w.className == "TEdit")
            control = new TEdit(this);
        else if (w.className == "TLabel")
            control = new TLabel(this);
        else if (w.className == "TListBox")
            control = new TListBox(this);
        else
            throw EComponentError("The definition holds a " + w.className + ", which is unknown");
        control->setObjectName(QtText::FromUtf8(w.name));
        for (const Definitions::Property &p : w.properties) {
            if (!p.standard)
                control->setProperty(p.name.c_str(), toVariant(p));
            else if (p.name == "geometry")
                control->setGeometry(toRect(p.value.rect));
            else if (p.name == "text" && dynamic_cast<TEdit *>(control))
                static_cast<TEdit *>(control)->SetText(CodePage::FromUtf8(p.value.text));
            else if (p.name == "text" && control->metaObject()->indexOfProperty("text") >= 0)
                control->setProperty("text", QtText::FromUtf8(p.value.text));
            else if (p.name == "accessibleName")
                control->setAccessibleName(QtText::FromUtf8(p.value.text));
            else if (p.name == "buddy" && dynamic_cast<TLabel *>(control))
                buddies.emplace_back(static_cast<TLabel *>(control), p.value.text);
            else
                throw EComponentError("The definition sets " + p.name + " of " + w.name +
                                      ", which this control does not have");
        }
    }
    for (const auto &[label, buddy] : buddies)
        label->setBuddy(Find<QWidget>(buddy));
    for (size_t i = 1; i < definition.tabStops.size(); ++i)
        QWidget::setTabOrder(Find<QWidget>(definition.tabStops[i - 1]),
                             Find<QWidget>(definition.tabStops[i]));
}

void TForm::changeEvent(QEvent *event)
{
    // The definition sets the window's font before it creates the controls, so settling it here
    // lays nothing out twice.
    if (event->type() == QEvent::FontChange && font().pointSizeF() > 0)
        setFont(DefinitionFont(font()));
    QWidget::changeEvent(event);
}

void TForm::DefineProperty(const std::string &name, const TValue &value)
{
    const QString text = QtText::FromUtf8(value.AsText());
    if (name == "Position") {
        if (text != u"poDesktopCenter" && text != u"poDesigned")
            throw EComponentError("Unknown Position " + value.AsText());
        centreOnFirstShow_ = text == u"poDesktopCenter";
    } else if (name == "BorderStyle") {
        if (text != u"bsSingle")
            throw EComponentError("Unknown BorderStyle " + value.AsText());
        setFixedSize(size());
    } else if (name == "BorderIcons") {
        Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        for (const QString &icon : text.split(u',', Qt::SkipEmptyParts)) {
            if (icon.trimmed() == u"biSystemMenu")
                flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            else if (icon.trimmed() == u"biMinimize")
                flags |= Qt::WindowMinimizeButtonHint;
            else if (icon.trimmed() == u"biMaximize")
                flags |= Qt::WindowMaximizeButtonHint;
            else
                throw EComponentError("Unknown border icon " + QtText::ToUtf8(icon));
        }
        setWindowFlags(flags);
    } else if (name == "Visible") {
        definedVisible_ = value.AsBool();
    } else {
        TComponent::DefineProperty(name, value);
    }
}

namespace {

// A definition's value, as the portable layers take it.
TValue toValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
        return value.toInt();
    default:
        return QtText::ToUtf8(value.toString());
    }
}

void defineFrom(QObject *holder, TComponent *target, const QByteArray &prefix,
                const THandlerTable &handlers)
{
    for (const QByteArray &full : holder->dynamicPropertyNames()) {
        if (!full.startsWith(prefix) || full.startsWith("_q_"))
            continue;
        const std::string name = full.mid(prefix.size()).toStdString();
        if (prefix.isEmpty() && name.find('.') != std::string::npos)
            continue; // a setting of one of the form's components, applied with that component
        const QVariant value = holder->property(full.constData());
        if (name.starts_with("On"))
            target->BindEvent(name, value.toByteArray().toStdString(), handlers);
        else
            target->DefineProperty(name, toValue(value));
    }
}

} // namespace

void TForm::Loaded(const THandlerTable &handlers)
{
    defineFrom(this, this, QByteArray(), handlers);
    // The controls, which their window's widget tree holds, then the non-visual components,
    // which the form owns as a component.
    for (QObject *child : children()) {
        auto *component = dynamic_cast<TComponent *>(child);
        if (!component)
            continue;
        defineFrom(child, component, QByteArray(), handlers);
        defineFrom(this, component, child->objectName().toLatin1() + '.', handlers);
        component->Loaded();
    }
    for (TComponent *component : Components()) {
        defineFrom(this, component, QByteArray::fromStdString(component->Name()) + '.', handlers);
        component->Loaded();
    }
    // A setting addressed to a component the form does not have.
    for (const QByteArray &full : dynamicPropertyNames()) {
        const qsizetype dot = full.indexOf('.');
        if (dot > 0 &&
            !findChild<QObject *>(QString::fromLatin1(full.left(dot)),
                                  Qt::FindDirectChildrenOnly) &&
            !FindComponent(full.left(dot).toStdString()))
            throw EComponentError("The definition sets " + full.toStdString() +
                                  ", but the form has no " + full.left(dot).toStdString());
    }
}

void TForm::ownBy(TForm *owner)
{
    owner_ = owner;
    // Qt names an owner to the window manager (WM_TRANSIENT_FOR) only for a dialog-type window;
    // the border icons and the fixed frame stay as the definition set them. Owned, the window has
    // no taskbar entry of its own and is minimised along with its owner.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
}

void TForm::placeForShow()
{
    if (!testAttribute(Qt::WA_WState_Created))
        create();
    if (owner_ && owner_->winId() && windowHandle()->transientParent() != owner_->windowHandle())
        windowHandle()->setTransientParent(owner_->windowHandle());
    if (owner_)
        WindowFrame::MarkSkipTaskbar(this);
    if (!shownBefore_) {
        // Centred by the outer edge, frame included, as the window manager will frame it, on
        // the whole desktop (all monitors together) counted from 0, 0.
        if (centreOnFirstShow_)
            WindowFrame::CentreOuter(
                this, QRect(QPoint(), QGuiApplication::primaryScreen()->virtualSize()));
        return;
    }
    // A window shown again on another monitor than the active main window joins it there.
    TForm *main = Application ? Application->MainForm() : nullptr;
    if (!main || main == this || !main->isVisible())
        return;
    QScreen *mine = QGuiApplication::screenAt(frameGeometry().center());
    QScreen *mainScreen = main->screen();
    if (mine && mainScreen && mine != mainScreen)
        move(Placement::OntoMonitor(frameGeometry(), mine->geometry(), mainScreen->geometry()));
}

void TForm::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        // Hidden a moment ago (as "Настройка" hides and shows), the window is shown again only
        // once the window manager has let it go.
        WindowFrame::AwaitWithdrawn(this);
        placeForShow();
    }
    // A window the user (or its owner) minimised would otherwise be mapped minimised again.
    if (visible && (windowState() & Qt::WindowMinimized))
        setWindowState(windowState() & ~Qt::WindowMinimized);
    const bool wasActive = isActiveWindow();
    QWidget::setVisible(visible);
    // Hiding the active window hands activation back to the main window, as desktops do for a
    // program's own windows; a bare X server would otherwise leave no window active.
    TForm *main = Application ? Application->MainForm() : nullptr;
    if (!visible && wasActive && main && main != this && main->isVisible())
        main->activateWindow();
    if (visible) {
        shownBefore_ = true;
        activateWindow();
    }
}

void TForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && Application && Application->MainForm() == this)
        Application->Terminate();
}
