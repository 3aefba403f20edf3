// The program as its own process while the CUPS scheduler hangs (stopped): a start with a
// remembered printer shows the window and the icon at once, and a termination signal ends the
// program in the middle of a print that waits for the scheduler.
#include "tests/print/CupsServer.h"
#include "tests/support/ProgramProcesses.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace estampor::test {
namespace {

class HungPrintService : public ProgramProcesses {
  protected:
    static void SetUpTestSuite() {
        server_ = new CupsServer;
        startError_ = server_->Start();
        if (startError_.empty()) {
            server_->AddQueue("EstampA", true);
            server_->AddQueue("EstampB_Salle", false);
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << startError_;
        }
        ASSERT_EQ(startError_, "");
        ProgramProcesses::SetUp();
    }
    void TearDown() override {
        server_->Thaw();
        ProgramProcesses::TearDown();
    }

    QByteArray SettingsFile() const {
        QFile file(config_.filePath(QStringLiteral("estampor.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static CupsServer* server_;
    static std::string startError_;
};

CupsServer* HungPrintService::server_ = nullptr;
std::string HungPrintService::startError_;

TEST_F(HungPrintService, StartShowsTheWindowAndASignalEndsAPrintThatWaits) {
    {
        QFile settings(config_.filePath(QStringLiteral("estampor.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Flag]\r\nImprime_Sans_Question=1\r\nImprime_Directement=1\r\nGarde_Image=0\r\n"
                       "Memorise_imprimante=1\r\n[Texte]\r\nImprimante=estampb_salle\r\n");
    }
    server_->Freeze();
    QProcess& program = Start();
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kProgramTitle, true).size() == 1; }, 60000))
        << "no window while the scheduler hangs";
    ASSERT_TRUE(WaitUntil([] { return TrayIconWindows().size() == 1; }, 60000))
        << "no icon while the scheduler hangs";
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kProgramTitle, true).empty(); }, 60000))
        << "the start-up show did not end";

    // The grab shows the window and prints at once; the print waits for the scheduler.
    QProcess& capture = Start({QStringLiteral("--capture")});
    ASSERT_TRUE(WaitUntil([&] { return Finished(capture); }, 60000));
    EXPECT_TRUE(EndedWith(capture, 0));
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kProgramTitle, true).size() == 1; }, 60000))
        << "the grab did not show the window";
    EXPECT_FALSE(Finished(program));

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(WaitUntil([&] { return Finished(program); }, 60000)) << "the signal did not end the program";
    EXPECT_TRUE(EndedWith(program, 0)) << "status " << program.exitStatus() << " code " << program.exitCode();
    // The settings were written on the way out, the remembered name as it was.
    EXPECT_TRUE(SettingsFile().contains("\r\nImprimante=estampb_salle\r\n")) << SettingsFile().constData();
    EXPECT_TRUE(SettingsFile().contains("\r\nMemorise_imprimante=1\r\n")) << SettingsFile().constData();

    // Nothing reaches the queue once the scheduler answers again: the job went with the program.
    server_->Thaw();
    EXPECT_EQ(server_->JobCount("EstampB_Salle"), 0);
    EXPECT_EQ(server_->JobCount("EstampA"), 0);
}

} // namespace
} // namespace estampor::test
