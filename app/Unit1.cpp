#include "Unit1.h"

#include "Dialogs.h"
#include "Unit2.h"
#include "ui_Unit1.h"

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *Owner) : TForm(Owner)
{
    Ui::TForm1 definition;
    definition.setupUi(this);
    ListBox1 = definition.ListBox1;
    Button1 = definition.Button1;
    Button2 = definition.Button2;
    Button3 = definition.Button3;
    Edit1 = definition.Edit1;
    ClientSocket1 = new TClientSocket(this, "ClientSocket1");
    Button4 = definition.Button4;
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
    ListBox1->Items()->Add(Socket->ReceiveText());
}

void TForm1::ClientSocket1Error(TObject *, TCustomWinSocket *, TErrorEvent, int &)
{
    if (ClientSocket1->Active())
        ClientSocket1->SetActive(false);
    ShowMessage(QStringLiteral("Ошибка соединения!"));
}

void TForm1::Button1Click(TObject *)
{
    // Not connected: there is nowhere to send to, so the typed line stays.
    if (!ClientSocket1->Active())
        return;
    ClientSocket1->Socket()->SendText(Edit1->Text());
    Edit1->SetText(AnsiString());
}

void TForm1::Button4Click(TObject *)
{
    Form2->SetVisible(false);
    Form2->SetVisible(true);
}
