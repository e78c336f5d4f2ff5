#pragma once

#include "Forms.h"
#include "ScktComp.h"
#include "StdCtrls.h"

// The client window: the list of received text, the input line and the four commands.
class TForm1 : public TForm
{
public:
    TListBox *ListBox1;
    TButton *Button1;
    TButton *Button2;
    TButton *Button3;
    TEdit *Edit1;
    TClientSocket *ClientSocket1;
    TButton *Button4;

    void Button3Click(TObject *Sender);
    void Button2Click(TObject *Sender);
    void ClientSocket1Read(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Error(TObject *Sender, TCustomWinSocket *Socket, TErrorEvent ErrorEvent,
                            int &ErrorCode);
    void Button1Click(TObject *Sender);
    void Button4Click(TObject *Sender);

    explicit TForm1(TComponent *Owner = nullptr);
};

extern TForm1 *Form1;
