#pragma once
// driver_installer's window on Linux (Qt 6 Widgets): three buttons over the core's installer
// logic. Showing the window writes the udev scripts into the current folder; each button runs
// its script through pkexec and reports how pkexec ended. pkexec runs in a QProcess, so the
// window keeps serving events while the password window is up, and two presses run it twice.
#include "installer/DriverInstallerLogic.h"
#include "platform/ProgramRun.h"

#include <QString>
#include <QWidget>

#include <functional>

class QShowEvent;

namespace kelvo::installer {

inline constexpr int kInstallerClientWidth = 635;
inline constexpr int kInstallerClientHeight = 222;

struct Form53Setup {
    InstallerSetup logic;
    QString title = QStringLiteral("Driver_installer"); // the message boxes' caption
    // Shows a failure; a window-modal message box when unset.
    std::function<void(QWidget* owner, const QString& text)> report;
};

class TForm53 final : public QWidget {
    Q_OBJECT
public:
    explicit TForm53(Form53Setup setup, QWidget* parent = nullptr);

    // Scripts started and not yet ended.
    int runningScripts() const { return running_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void buttonClick(InstallerButton button);
    void ended(InstallerButton button, const platform::ProgramExit& exit);
    void report(const QString& text);

    Form53Setup setup_;
    DriverInstallerLogic logic_;
    int running_ = 0;
};

} // namespace kelvo::installer
