// The application seam over Qt Widgets: the QApplication, the loop, the program's icon and
// names, Qt's own Russian texts, the module lookup of the last-resort report.
#include "seams/NativeApplication.h"

#include "Forms.h"
#include "NativeWindow.h"
#include "ProgramIcon.h"
#include "QtText.h"
#include "WindowFrame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <dlfcn.h>

namespace {

// A screen reader announces a form as a window, by its caption.
QAccessibleInterface *formAccessible(const QString &className, QObject *object)
{
    if (className != u"QtFormWidget" || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

class QtApplication final : public NativeApplication
{
public:
    explicit QtApplication(const std::string &title)
    {
        // The interface is Russian whatever the user's locale, so are the toolkit's own texts
        // (the input lines' context menus); a missing catalogue leaves them in English.
        if (qtTexts_.load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qtTexts_);
        // The program's icon, compiled in as MAINICON, one picture per size.
        const QIcon icon = ProgramIcon::FromResources(QStringLiteral(":/MAINICON"));
        if (!icon.isNull())
            QApplication::setWindowIcon(icon);
        QCoreApplication::setApplicationName(QtText::FromUtf8(title));
        // The desktop entry is named after the program too, so desktops match its windows to it.
        QGuiApplication::setDesktopFileName(QtText::FromUtf8(title));
        static const bool accessibleForms = (QAccessible::installFactory(formAccessible), true);
        Q_UNUSED(accessibleForms);
        // The main window's closing ends the run, whatever other windows are open.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Whether the window manager tells frames in advance is learnt while the windows are
        // built.
        WindowFrame::AskEarly();
        // Qt's Wayland plugin follows every move of the keyboard focus inside the program (each
        // Tab, each window activated) with a request to the compositor to bring a window to the
        // front (xdg-activation), from the one receiver it connects to the focus-object signal
        // as the application starts; a compositor takes such a request from a window that is
        // not in front for a call for attention (sway marks it urgent). The program asks
        // itself where a window must come to the front: when it shows one, a box included.
        if (QGuiApplication::platformName() == u"wayland")
            QObject::disconnect(qApp, &QGuiApplication::focusObjectChanged, nullptr, nullptr);
    }

    void Run(const bool &) override { QApplication::exec(); }
    void Quit() override { QCoreApplication::exit(0); }
    void RunUntil(const bool &done) override
    {
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

private:
    QTranslator qtTexts_;
};

} // namespace

int NativeApplication::WithToolkit(int argc, char **argv, const std::function<int()> &body)
{
    QApplication qt(argc, argv);
    return body();
}

std::unique_ptr<NativeApplication> NativeApplication::Create(const std::string &title)
{
    return std::make_unique<QtApplication>(title);
}

std::string NativeApplication::ProgramPath()
{
    return QtText::ToUtf8(QCoreApplication::applicationFilePath());
}

std::string NativeApplication::SystemText(const char *text)
{
    return QtText::ToUtf8(QString::fromLocal8Bit(text));
}

std::string NativeApplication::LowerCase(std::string_view text)
{
    return QtText::ToUtf8(QtText::FromUtf8(text).toLower());
}

std::string NativeApplication::ModuleOf(const void *address, std::uintptr_t &offset)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return "?";
    offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return QtText::ToUtf8(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName());
}

TForm *NativeApplication::ActiveForm()
{
    auto *window = qobject_cast<QtFormWidget *>(QApplication::activeWindow());
    return window ? &window->Form() : nullptr;
}
