#pragma once

#include "Forms.h"
#include "Placement.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <memory>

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
    template <class Action>
    void run(Action during)
    {
        QTimer::singleShot(0, during);
        Application->Run();
    }

private:
    std::unique_ptr<TApplication> application_;
};
