// The help command on a real X display: with no program for web addresses it says so, and
// with one it hands it the help page's address.
#include "app/MainWindow.h"
#include "platform/Messages.h"
#include "tests/support/TestServices.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace estampor {
namespace {

const QString kAddress = QStringLiteral("https://" ESTAMPOR_HELP_HOST "/downloadestampor.html");

// Both cases in one test: Qt remembers the browser it found, so "none" must come first.
TEST(HelpCommand, WithoutHandlerShowsTheAddressAndWithOneOpensIt) {
    std::vector<platform::BoxRecord> boxes;
    AppState state;
    MainWindow window(state, test::ServicesWithBoxes([&](const platform::BoxRecord& box) {
                          boxes.push_back(box);
                          return false;
                      }));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    const QByteArray path = qgetenv("PATH");
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qputenv("PATH", QFile::encodeName(folder.filePath("vide")));
    window.RunCommand([&] { window.HelpCommand(); });
    qputenv("PATH", path);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, platform::BoxKind::Plain);
    EXPECT_EQ(boxes[0].caption, "Estampor V3.8 Multi-ecrans");
    EXPECT_EQ(boxes[0].text, "Erreur d'ouverture du fichier " + kAddress);

    // A browser that writes down the address it was given.
    const QString browser = folder.filePath("navigateur");
    const QString received = folder.filePath("adresse");
    {
        QFile script(browser);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"" + QFile::encodeName(received) + ".part\" && mv \"" +
                     QFile::encodeName(received) + ".part\" \"" + QFile::encodeName(received) + "\"\n");
        script.close();
        ASSERT_TRUE(
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    qputenv("BROWSER", QFile::encodeName(browser));
    boxes.clear();
    window.RunCommand([&] { window.HelpCommand(); });
    qunsetenv("BROWSER");
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(received) && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    QFile got(received);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly)) << "the browser was not started";
    EXPECT_EQ(QString::fromUtf8(got.readAll()), kAddress);
}

} // namespace
} // namespace estampor
