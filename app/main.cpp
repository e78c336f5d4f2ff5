/*
 * Starts the client with Form1 created before Form2, then runs the message loop.
 */
#include "Forms.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char *argv[])
{
    return TApplication::Main(argc, argv, [] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Application->Run();
    });
}
