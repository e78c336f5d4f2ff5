// An exception that escapes start-up: the program shows the last-resort report and ends with
// exit code 1. A test of its own, as it needs the program entry's own Qt application.
#include "Forms.h"
#include "ModalBoxes.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
QList<SeenBox> seen;
}

int main(int argc, char *argv[])
{
    const int code = TApplication::Main(argc, argv, [] {
        auto *boxes = new ModalBoxes;
        boxes->setParent(QCoreApplication::instance()); // goes with the Qt application
        boxes->onSeen = [](const SeenBox &box) { seen << box; };
        throw EConvertError("'x' is not a valid integer value");
    });
    const auto fail = [](const char *what) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        return 1;
    };
    if (code != 1)
        return fail("the exit code is not 1");
    if (seen.size() != 1)
        return fail("not exactly one box");
    const SeenBox &box = seen.first();
    std::printf("%s\n%s\n", qPrintable(box.title), qPrintable(box.text));
    if (box.title != u"Application Error" || box.icon != QMessageBox::Critical)
        return fail("not the last-resort box");
    if (!box.text.startsWith(u"Exception EConvertError in module ") ||
        !box.text.endsWith(u".\n'x' is not a valid integer value."))
        return fail("the report does not name the class, the module and the message");
    std::printf("PASS\n");
    return 0;
}
