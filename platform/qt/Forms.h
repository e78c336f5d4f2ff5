#pragma once

#include "Classes.h"
#include "SysUtils.h"

#include <QWidget>
#include <memory>
#include <vector>

class QTranslator;
class TForm;

// The application object: creates the windows in order (the first is the main window), runs the
// message loop until the main window closes, shows what a handler failed with, and destroys the
// windows at the end of the run.
class TApplication
{
public:
    TApplication(); // needs the QApplication to exist
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    void Initialize() {}

    template <class Form> void CreateForm(Form *&reference)
    {
        reference = new Form();
        Adopt(reference);
    }

    void Run();
    // Dispatches events until `done` is true; for the end of the run, once the windows are gone.
    void RunUntil(const bool &done);
    void Terminate();
    bool Terminated() const { return terminated_; }
    TForm *MainForm() const { return forms_.empty() ? nullptr : forms_.front(); }

    // Destroys every window, newest first, as the end of the run does.
    void DestroyForms();

    const QString &Title() const { return title_; }
    static QString TitleFromPath(const QString &programPath);

    // The default error display: a modal box with the error icon and the exception's message.
    void ShowException(const Exception &e);
    // Shows the exception being handled; call from a catch block.
    void HandleException();

    // The program entry: creates the Qt application and this object, runs the program's start-up,
    // and turns an exception that escapes it into the last-resort report and exit code 1.
    static int Main(int argc, char **argv, void (*program)());

    // The text of the last-resort report for an exception that escaped start-up.
    static QString LastResortText(const Exception &e);

private:
    void Adopt(TForm *form);

    std::vector<TForm *> forms_;
    std::unique_ptr<QTranslator> qtTexts_;
    QString title_;
    bool running_ = false;
    bool terminated_ = false;
};

extern TApplication *Application;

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

    void SetVisible(bool visible) { setVisible(visible); }
    void Show() { setVisible(true); }
    void Close() { close(); }
    QString Caption() const { return windowTitle(); }

    // Showing a hidden window maps it on top, restored if it was minimised, and activates it;
    // the first time it is placed as its Position asks, later it stays where it was left.
    void setVisible(bool visible) override;

    void DefineProperty(const std::string &name, const TValue &value) override;

protected:
    void Loaded(const THandlerTable &handlers);
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build(std::string_view definition);
    void placeForShow();
    // A window created after the main window belongs to it, as a program's secondary windows do.
    void ownBy(TForm *owner);

    TForm *owner_ = nullptr;
    bool centreOnFirstShow_ = false;
    bool shownBefore_ = false;
    bool definedVisible_ = false;
    friend class TApplication;
};
