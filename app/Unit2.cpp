#include "Unit2.h"

#include "Unit1.h"
#include "ui_Unit2.h"

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *Owner) : TForm(Owner)
{
    Ui::TForm2 definition;
    definition.setupUi(this);
    Label1 = definition.Label1;
    Label2 = definition.Label2;
    Label3 = definition.Label3;
    Edit1 = definition.Edit1;
    Edit2 = definition.Edit2;
    Edit3 = definition.Edit3;
    Button1 = definition.Button1;
    Loaded(THandlerTable().Add("Button1Click", this, &TForm2::Button1Click));
}

void TForm2::Button1Click(TObject *)
{
    // Closing also abandons an attempt still under way, so nothing connects to the old target
    // after the user chose a new one.
    Form1->ClientSocket1->Close();
    const int port = StrToInt(Edit1->Text());
    // Port 0 and the values beyond 16 bits would silently connect somewhere else.
    if (port < 1 || port > 65535)
        throw Exception("Порт должен быть от 1 до 65535");
    Form1->ClientSocket1->SetPort(port);
    Form1->ClientSocket1->SetAddress(Edit2->Text());
    Form1->ClientSocket1->SetHost(Edit3->Text());
    SetVisible(false);
}
