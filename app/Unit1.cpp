/*
 * Ties the client window's controls to one socket: Button3 opens it, Button1 sends the typed line,
 * received text goes into ListBox1, and an error ends in a message. The constructor looks the
 * controls up by name and then registers the handlers by name. Form2 must exist before Button4 is
 * clicked.
 */
#include "Unit1.h"

#include "Dialogs.h"
#include "Unit1.definition.h"
#include "Unit2.h"

TForm1 *Form1 = nullptr;

TForm1::TForm1(TComponent *Owner) : TForm(Owner, Unit1Definition)
{
    ListBox1 = Find<TListBox>("ListBox1");
    Button1 = Find<TButton>("Button1");
    Button2 = Find<TButton>("Button2");
    Button3 = Find<TButton>("Button3");
    Edit1 = Find<TEdit>("Edit1");
    ClientSocket1 = new TClientSocket(this, "ClientSocket1");
    Button4 = Find<TButton>("Button4");
    // Comes last, when the members the handlers use are all set.
    Loaded(THandlerTable()
               .Add("Button3Click", this, &TForm1::Button3Click)
               .Add("Button2Click", this, &TForm1::Button2Click)
               .Add("ClientSocket1Read", this, &TForm1::ClientSocket1Read)
               .Add("ClientSocket1Error", this, &TForm1::ClientSocket1Error)
               .Add("Button1Click", this, &TForm1::Button1Click)
               .Add("Button4Click", this, &TForm1::Button4Click));
}

void TForm1::Button3Click(TObject *)
{
    if (!ClientSocket1->Active())
        ClientSocket1->SetActive(true);
}

void TForm1::Button2Click(TObject *)
{
    // Also abandons an attempt still under way, so a late answer connects nothing.
    ClientSocket1->Close();
    Close();
}

void TForm1::ClientSocket1Read(TObject *, TCustomWinSocket *Socket)
{
    Socket->ReceiveTextInto(*ListBox1->Items());
}

void TForm1::ClientSocket1Error(TObject *, TCustomWinSocket *, TErrorEvent, int &)
{
    // Switched off before the message, since Button3Click connects only while the socket is
    // inactive.
    if (ClientSocket1->Active())
        ClientSocket1->SetActive(false);
    ShowMessage("Ошибка соединения!");
}

void TForm1::Button1Click(TObject *)
{
    // Not connected: there is nowhere to send to, so the typed line stays.
    if (!ClientSocket1->Active())
        return;
    ClientSocket1->Socket()->SendText(Edit1->Text());
    // Cleared after the send, so an exception from SendText would leave the typed line in place.
    Edit1->SetText(AnsiString());
}

void TForm1::Button4Click(TObject *)
{
    // Hidden first, so that showing is a real change even when the window is already open.
    Form2->SetVisible(false);
    Form2->SetVisible(true);
}
