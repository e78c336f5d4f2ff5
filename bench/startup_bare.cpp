// For scale: a bare Qt Widgets window with the client window's widgets, their places, captions
// and font, started and probed as the client's start-up is. One window only, no settings window.
// With --stay it has no probe and runs until it is ended, for bench/outside/run-outside.sh to
// time and measure from outside as it does the real program.

#include "DefinitionFont.h"
#include "StartupProbe.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

namespace {

// In place of the list: a scroll area that paints its background and nothing more.
class List : public QAbstractScrollArea
{
public:
    using QAbstractScrollArea::QAbstractScrollArea;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), palette().base());
    }
};

} // namespace

int main(int argc, char *argv[])
{
    const int64_t spawned = spawnedNs(argc, argv);
    QApplication app(argc, argv);
    QWidget window;
    StartupProbe probe(
        spawned, [&window](QObject *watched) { return watched == &window; },
        [] { QCoreApplication::quit(); });
    bool stay = false;
    for (int i = 1; i < argc; ++i)
        stay = stay || std::strcmp(argv[i], "--stay") == 0;
    if (!stay)
        app.installEventFilter(&probe);

    window.setWindowTitle(QStringLiteral("Клиент"));
    // The font the client's window ends up with: its definition's family and size, through the
    // same fallbacks.
    window.setFont(DefinitionFont(QFont(QStringLiteral("MS Sans Serif"), 8)));
    window.setFixedSize(519, 322);
    (new List(&window))->setGeometry(8, 8, 353, 281);
    const struct
    {
        const char *caption;
        int top;
    } buttons[] = {{"Подключиться к серверу", 8},
                   {"Послать сообщение", 40},
                   {"Настройка", 72},
                   {"Выход", 104}};
    for (const auto &button : buttons)
        (new QPushButton(QString::fromUtf8(button.caption), &window))
            ->setGeometry(368, button.top, 145, 25);
    (new QLineEdit(&window))->setGeometry(8, 296, 353, 21);
    window.show();
    return app.exec();
}
