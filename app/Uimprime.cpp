#include "app/Uimprime.h"

#include "app/Widgets.h"
#include "platform/Messages.h"

#include <QCloseEvent>
#include <QPrinter>
#include <QTimer>
#include <QToolButton>

#include <exception>

namespace estampor {

TImprime::TImprime(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setWindowTitle(QStringLiteral("Estampor par Valmontin (V3.8 Multi-écrans)"));
    resize(520, 318);
    BuildToolbar();
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(4000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TImprime::~TImprime() = default;

void TImprime::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        platform::ShowErrorReport(QString::fromUtf8(e.what()));
    }
}

void TImprime::FormCreate() {}
void TImprime::FormActivate() {}
void TImprime::Timer1Timer() {}
void TImprime::TrayIconMessage(QSystemTrayIcon::ActivationReason) {}
bool TImprime::FormClose() { return true; }
void TImprime::LoadSettings() {}
void TImprime::SaveSettings() {}
void TImprime::ApplyStayOnTop() {}
void TImprime::CaptureDesktop() {}
void TImprime::PublishCapturedImage() {}

void TImprime::closeEvent(QCloseEvent* event) {
    if (FormClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TImprime::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TImprime::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

bool TImprime::event(QEvent* event) { return QWidget::event(event); }

} // namespace estampor
