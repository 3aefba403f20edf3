#pragma once
// What later starts ask of the running copy ("capture", "show") and what this start was asked
// on its command line, carried out on the window. A request that arrives during the start-up
// show waits for its end: the show's window would otherwise be in the picture, and the show's
// end would hide the window that was asked for.

#include <QObject>
#include <QString>

namespace estampor {

class MainWindow;

class RemoteCommands : public QObject {
    Q_OBJECT
  public:
    explicit RemoteCommands(MainWindow& window);

    // "capture" or "show"; anything else is ignored.
    void Request(const QString& request);
    // Carries out the waiting requests once the start-up show is over.
    void Flush();

  private:
    bool StartUpShowOver() const;

    MainWindow& window_;
    bool captureWaiting_ = false;
    bool showWaiting_ = false;
};

// Shows the window as a left press on a hidden window's icon does, minimised or not.
void ShowMainWindow(MainWindow& window);

} // namespace estampor
