#include "app/huge_pages.h"
#include "app/main_form.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    RestartWithHugePages(argv);
    QApplication app(argc, argv);
    InitApplication();
    TMainForm MainForm;
    MainForm.show();
    return app.exec();
}
