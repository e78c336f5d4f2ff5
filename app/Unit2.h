#pragma once

#include "Forms.h"
#include "StdCtrls.h"

// The settings window: port, address and host of the client window's socket.
class TForm2 : public TForm
{
public:
    TLabel *Label1;
    TLabel *Label2;
    TLabel *Label3;
    TEdit *Edit1;
    TEdit *Edit2;
    TEdit *Edit3;
    TButton *Button1;

    void Button1Click(TObject *Sender);

    explicit TForm2(TComponent *Owner = nullptr);
};

extern TForm2 *Form2;
