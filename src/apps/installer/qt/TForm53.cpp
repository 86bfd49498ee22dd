/*
 * Qt window of the installer. Its buttons come from the kInstallerButtons table. A click asks the
 * logic for an elevated command and starts it as a QProcess without waiting. A normal finish or a
 * failed start comes back to ended, which turns the exit into report text through
 * elevatedRunReport. running_ counts processes started and not yet ended. Reports go to
 * setup_.report when set, otherwise to a message box that does not block.
 */
#include "TForm53.h"

#include "base/AtomicFile.h" // pathToUtf8
#include "installer/ElevatedRunReport.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QShowEvent>

#include <exception>

namespace kelvo::installer {
namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

} // namespace

TForm53::TForm53(Form53Setup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), logic_(setup_.logic) {
    setObjectName(QStringLiteral("Form53"));
    setWindowTitle(QString::fromLatin1(kInstallerCaption));
    setFixedSize(kInstallerClientWidth, kInstallerClientHeight);
    for (const auto& info : kInstallerButtons) {
        auto* button = new QPushButton(QString::fromLatin1(info.caption), this); // owned by the window
        button->setObjectName(QString::fromLatin1(info.name));
        button->setGeometry(info.left, info.top, kInstallerButtonWidth, kInstallerButtonHeight);
        const InstallerButton which = info.button;
        // which is captured by value, so each button reports its own entry after the loop has
        // moved on.
        connect(button, &QPushButton::clicked, this, [this, which] { buttonClick(which); });
    }
}

void TForm53::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Written each time the program shows the window, not when the desktop restores it.
    if (!event->spontaneous()) FormShow();
}

void TForm53::FormShow() {
    try {
        logic_.FormShow();
    } catch (const std::exception& e) {
        report(qtext(e.what()));
    }
}

void TForm53::buttonClick(InstallerButton button) {
    const ElevatedCommand command = logic_.elevatedCommand(button);
    auto* process = new QProcess(this); // the window owns it until it has ended
    process->setProgram(qtext(pathToUtf8(command.program)));
    QStringList arguments;
    for (const auto& a : command.arguments) arguments << qtext(a);
    process->setArguments(arguments);
    // The child reads from the null device, so it gets no input from the terminal.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels); // pkexec's own words go to stderr

    // A normal exit keeps its code; a crash is reported as End::Unknown with code −1.
    connect(process, &QProcess::finished, this, [this, process, button](int code, QProcess::ExitStatus how) {
        process->deleteLater();
        ended(button, how == QProcess::NormalExit ? platform::ProgramExit{platform::ProgramExit::End::Exited, code}
                                                  : platform::ProgramExit{platform::ProgramExit::End::Unknown, -1});
    });
    // Only a failed start ends without "finished".
    connect(process, &QProcess::errorOccurred, this, [this, process, button](QProcess::ProcessError error) {
        // Other errors are followed by finished, which already calls ended, so handling them here
        // would end the same run twice.
        if (error != QProcess::FailedToStart) return;
        process->deleteLater();
        // A default ProgramExit stands for a program that never started.
        ended(button, platform::ProgramExit{});
    });
    // Raised before start(), so an end reported during start() itself cannot take the count below
    // its true value.
    ++running_;
    process->start();
}

void TForm53::ended(InstallerButton button, const platform::ProgramExit& exit) {
    --running_;
    if (const auto text = elevatedRunReport(button, exit, logic_.scriptPath(button), logic_.pkexec())) report(qtext(*text));
}

void TForm53::report(const QString& text) {
    if (setup_.report) {
        setup_.report(this, text);
        return;
    }
    // Window-modal and not waited for: the other runs' ends still come through.
    auto* box = new QMessageBox(QMessageBox::Critical, setup_.title, text, QMessageBox::Ok, this);
    // The box deletes itself when closed, and window-modal open() returns at once, so several
    // reports can be open together.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace kelvo::installer
