#include "app/Uimprime.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Estampor V3.8 Multi-ecrans"));
    estampor::AppState state;
    estampor::TImprime window(state);
    window.FormCreate();
    window.show();
    return QApplication::exec();
}
