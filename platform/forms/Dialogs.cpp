#include "Dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

void showBox(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    // No parent: the box centres on the screen, not on a window.
    QMessageBox box(icon, caption, text, QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText); // text from the network or a field is never markup
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace

void ShowMessage(const QString &text)
{
    showBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), text);
}

namespace Dialogs {

void ShowErrorBox(const QString &caption, const QString &text)
{
    showBox(QMessageBox::Critical, caption, text);
}

} // namespace Dialogs
