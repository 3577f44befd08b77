#include <QApplication>
#include <QLabel>

#include "app/AppOptions.h"

int main(int argc, char* argv[]) {
    orvx::app::TOptionsModule options;
    QApplication app(argc, argv);
    app.setApplicationDisplayName(QStringLiteral("Орвеникс - Репликатор на данни"));
    QLabel placeholder(QStringLiteral("Мениджър на репл. данни"));
    placeholder.resize(870, 640);
    placeholder.show();
    return app.exec();
}
