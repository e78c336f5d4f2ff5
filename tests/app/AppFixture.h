#pragma once

#include "Forms.h"
#include "Placement.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <memory>

// A real click, as the user gives it.
inline void click(QWidget *control)
{
    QTest::mouseClick(control, Qt::LeftButton);
}

// Every item of the client window's list, one after another, as the bytes they hold.
inline QByteArray allItems()
{
    QByteArray all;
    for (int i = 0; i < Form1->ListBox1->Items()->Count(); ++i)
        all += Form1->ListBox1->Items()->Strings(i);
    return all;
}

// Starts each test from a fresh program state: both windows created as start-up creates them.
class AppFixture
{
public:
    AppFixture() : application_(std::make_unique<TApplication>()) {}

    void start()
    {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
    }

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
