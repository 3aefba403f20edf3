#pragma once
// An in-process MainWindow on the test X server, with its settings and lock folders in temporary
// directories, plus a full-screen-ish noise picture so that a grab has something to get wrong.

#include "app/MainWindow.h"
#include "image/Bitmap24.h"
#include "tests/support/ShellTestSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace estampor::test {

// A borderless window showing random pixels over the top of the screen (the tray at the
// bottom stays reachable).
class NoiseWindow : public QWidget {
  public:
    explicit NoiseWindow(unsigned seed);
    // Shown and painted, with the root window no longer changing.
    void ShowAndSettle();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage noise_;
};

// The root window once two readings in a row agree.
Bitmap24 SettledRoot();

class ShellFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Creates the window and runs Initialise; `iniText` (CRLF added per line) when given.
    void CreateWindow(const QStringList& iniLines = {});
    // Brings the window through the start-up show to the resident state (enabled, hidden)
    // without waiting the 4 s.
    void MakeResident();
    // Our tray icon's window in the tray host, once it is embedded.
    unsigned long OurTrayIcon();
    // Makes each press on the tray icon a click of its own: two right presses closer than the
    // double-click interval reach the icon as one double-click, which grabs nothing.
    static void PressesNeverPair();
    QString SettingsPath() const;

    QTemporaryDir config_;
    QTemporaryDir runtime_;
    // Where the window keeps its settings: in config_ unless a test moves it.
    QString settingsPath_;
    AppState state_;
    // Answers the window's message boxes while set.
    platform::ShowBox onBox_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace estampor::test
