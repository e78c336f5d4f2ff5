#pragma once

#include <QRegularExpression>
#include <QStringList>

// Whether the boxes shown for one failure are a row of the failure table: nothing; the
// connection error followed by the component's own error; or the component's error alone.
inline bool isFailureTableRow(const QStringList &boxes)
{
    static const QRegularExpression async(QStringLiteral("^Asynchronous socket error -?\\d+\\.$"));
    static const QRegularExpression callFailed(
        QStringLiteral("^Windows socket error: .* \\(-?\\d+\\), on API '(send|recv)'$"));
    static const QRegularExpression alone(QStringLiteral(
        "^(Can't create new socket\\.|No address specified\\.|Windows socket error: .* "
        "\\(-?\\d+\\), on API '(connect|ASync Lookup|WSAASyncGetHostByName)')$"));
    if (boxes.isEmpty())
        return true;
    if (boxes.size() == 1)
        return alone.match(boxes[0]).hasMatch();
    return boxes.size() == 2 && boxes[0] == QStringLiteral("Ошибка соединения!") &&
           (async.match(boxes[1]).hasMatch() || callFailed.match(boxes[1]).hasMatch());
}
