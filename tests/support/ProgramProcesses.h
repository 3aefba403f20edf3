#pragma once
// The real program started as processes on the test's X server, each with private settings and
// runtime folders, and every copy killed at the end. For the tests of starts and later starts.
// The including target defines ESTAMPOR_BINARY.

#include "tests/support/ShellTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace estampor::test {

inline const QString kProgramTitle = QStringLiteral("Estampor par Valmontin (V3.8 Multi-écrans)");

class ProgramProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        ASSERT_TRUE(runtime_.isValid());
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        // No session bus: the tray icon is the XEmbed one trayer shows.
        environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }

    void TearDown() override {
        for (auto& process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        processes_.clear();
        EXPECT_TRUE(WaitUntil([] { return WindowsTitled(kProgramTitle, false).empty(); }))
            << "a window outlived its process";
    }

    QProcess& Start(const QStringList& arguments = {}, const QProcessEnvironment* environment = nullptr) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment != nullptr ? *environment : environment_);
        process->start(QStringLiteral(ESTAMPOR_BINARY), arguments);
        EXPECT_TRUE(process->waitForStarted(30000));
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    static bool Finished(const QProcess& process) { return process.state() == QProcess::NotRunning; }
    static bool EndedWith(const QProcess& process, int code) {
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == code;
    }

    QTemporaryDir config_;
    QTemporaryDir runtime_;
    QProcessEnvironment environment_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

} // namespace estampor::test
