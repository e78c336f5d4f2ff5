#include "Unit2.h"

#include "Unit1.h"
#include "Unit2.definition.h"

TForm2 *Form2 = nullptr;

TForm2::TForm2(TComponent *Owner) : TForm(Owner, Unit2Definition)
{
    Label1 = Find<TLabel>("Label1");
    Label2 = Find<TLabel>("Label2");
    Label3 = Find<TLabel>("Label3");
    Edit1 = Find<TEdit>("Edit1");
    Edit2 = Find<TEdit>("Edit2");
    Edit3 = Find<TEdit>("Edit3");
    Button1 = Find<TButton>("Button1");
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
