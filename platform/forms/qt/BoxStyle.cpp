/*
 * A proxy over the application's style that changes two answers, the critical icon and the size of
 * a message box's icon, and passes the rest through.
 */
#include "BoxStyle.h"

#include "ProgramIcon.h"

#include <QApplication>
#include <QProxyStyle>

namespace {

class ScalableErrorIcon final : public QProxyStyle
{
public:
    ScalableErrorIcon() : errorIcon_(ProgramIcon::FromResources(QStringLiteral(":/ERRORICON"))) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option,
                       const QWidget *widget) const override
    {
        if (which == SP_MessageBoxCritical)
            return errorIcon_;
        return QProxyStyle::standardIcon(which, option, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        if (metric != PM_MessageBoxIconSize)
            return value;
        // The base class is named so that the override above is bypassed and the style's own icon
        // is measured: where the metric says 48 but that picture is 32 pixels, the answer is 32.
        return QProxyStyle::standardIcon(SP_MessageBoxCritical, option, widget)
            .actualSize(QSize(value, value))
            .width();
    }

private:
    QIcon errorIcon_; // pictures of the sizes a box asks for, from icons/error.svg
};

} // namespace

namespace BoxStyle {

QStyle *Instance()
{
    // Made at the first call, which must come after the application object exists, since that
    // becomes its parent.
    static QStyle *style = [] {
        auto *created = new ScalableErrorIcon;
        created->setParent(qApp); // gone with the application, after the last box
        return created;
    }();
    return style;
}

} // namespace BoxStyle
