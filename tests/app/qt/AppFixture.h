#pragma once

#include "DesignedSize.h"
#include "Forms.h"
#include "ListView.h"
#include "NativeControls.h"
#include "Startup.h"
#include "TestText.h"
#include "Unit1.definition.h"
#include "Unit1.h"
#include "Unit2.definition.h"
#include "Unit2.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <memory>

using QtForms::Widget;

// The client size a window's definition designs for it.
inline QSize designedSize(std::string_view definition)
{
    const DesignedSize::Size size = DesignedSize::Of(definition);
    return {size.width, size.height};
}

// Where the offscreen platform (an 800 x 800 screen, a frame of 2 px on each side) puts a window
// of that client size centred on the desktop by its outer frame.
inline QRect centredFrame(QSize client)
{
    const QSize outer = client + QSize(4, 4);
    return {QPoint((800 - outer.width()) / 2, (800 - outer.height()) / 2), outer};
}

// A real click, as the user gives it.
inline void click(QWidget *control)
{
    QTest::mouseClick(control, Qt::LeftButton);
}

inline void click(const TControl *control)
{
    click(Widget(control));
}

// Waits until `window` is the active window. (QTest::qWaitForWindowActive counts a window as
// active while a window it owns is, so it cannot tell the client window from its settings.)
inline bool waitActive(QWidget *window)
{
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

inline bool waitActive(const TForm *form)
{
    return waitActive(Widget(form));
}

// Points the client window's socket at 127.0.0.1:`port`, presses "Подключиться к серверу" and
// waits for the connection.
inline bool connectTo(quint16 port)
{
    Form1->ClientSocket1->SetPort(port);
    Form1->ClientSocket1->SetAddress("127.0.0.1");
    Form1->ClientSocket1->SetHost("");
    click(Form1->Button3);
    return QTest::qWaitFor([] { return Form1->ClientSocket1->Active(); }, 5000);
}

// Every item of the client window's list, one after another, as the bytes they hold.
inline QByteArray allItems()
{
    QByteArray all;
    for (int i = 0; i < Form1->ListBox1->Items()->Count(); ++i)
        all += TestText::Bytes(Form1->ListBox1->Items()->Strings(i));
    return all;
}

// Starts each test from a fresh program state: both windows created as start-up creates them.
class AppFixture
{
public:
    AppFixture() : application_(std::make_unique<TApplication>()) {}

    void start() { Startup::CreateForms(); }

    void stop()
    {
        Application->DestroyForms();
        Form1 = nullptr;
        Form2 = nullptr;
    }

    // Runs the message loop, as start-up does, with `during` dispatched from inside it.
    template <class Action> void run(Action during)
    {
        QTimer::singleShot(0, during);
        Application->Run();
    }

private:
    std::unique_ptr<TApplication> application_;
};
