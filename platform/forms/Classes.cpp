/*
 * The defaults refuse every property and event, so a name that reaches them stops the loading with
 * an error instead of being silently ignored.
 */
#include "Classes.h"

#include <QVariant>

void TComponent::DefineProperty(const QByteArray &name, const QVariant &)
{
    throw EComponentError(
        QStringLiteral("The definition sets %1, which this component does not have")
            .arg(QString::fromLatin1(name)));
}

void TComponent::BindEvent(const QByteArray &event, const QByteArray &, const THandlerTable &)
{
    throw EComponentError(
        QStringLiteral("The definition binds %1, which this component does not raise")
            .arg(QString::fromLatin1(event)));
}
