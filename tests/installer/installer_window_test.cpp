// driver_installer's Linux window through its widgets: the layout, the scripts written on show,
// pkexec started for each button, and what each way pkexec can end is reported with. pkexec is
// a stand-in script that records its arguments and ends with the status the test chose.
#include "TForm53.h"

#include "installer/UdevScripts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using installer::InstallerButton;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Serves events until `done` holds or `ms` have passed; the result of `done` at the end.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// A scratch folder with a space in its name (the script path is one argument, never split), a
// stand-in pkexec, and the window over them.
class InstallerRig {
public:
    InstallerRig() {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("kelvo-installer-" + std::to_string(rd()));
        current = root_ / "current folder";
        fs::create_directories(current);
        pkexec = root_ / "pkexec";
        // One line per run: its arguments in brackets, appended in one write, since runs started
        // together append at the same time. While the hold file exists it waits.
        writeFile(pkexec, "#!/bin/sh\n"
                          "line=run; for a in \"$@\"; do line=\"$line [$a]\"; done\n"
                          "printf '%s\\n' \"$line\" >> '" +
                              log().string() + "'\n"
                              "while [ -e '" + hold().string() + "' ]; do sleep 0.02; done\n"
                              "exit $(cat '" + statusFile().string() + "')\n");
        fs::permissions(pkexec, fs::perms::owner_all);
        setStatus(0);
    }
    ~InstallerRig() {
        window.reset(); // ends any stand-in still running
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    InstallerRig(const InstallerRig&) = delete;
    InstallerRig& operator=(const InstallerRig&) = delete;

    // The window over the rig; with `recordReports` the texts are kept instead of shown.
    installer::TForm53& open(bool recordReports = true) {
        installer::Form53Setup setup;
        setup.logic.currentFolder = current;
        setup.logic.executableFolder = "/opt/kelvo/";
        setup.logic.style = installer::InstallerStyle::PosixScript;
        setup.logic.pkexec = pkexec;
        if (recordReports) setup.report = [this](QWidget*, const QString& text) { reports.push_back(text.toStdString()); };
        window = std::make_unique<installer::TForm53>(std::move(setup));
        return *window;
    }

    void press(const char* name) {
        auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    bool waitForEnds() { return waitUntil([this] { return window->runningScripts() == 0; }); }

    void setStatus(int status) { writeFile(statusFile(), std::to_string(status) + "\n"); }
    void holdRuns() { writeFile(hold(), ""); }
    void releaseRuns() { fs::remove(hold()); }
    // The recorded runs, one line each, sorted (runs started together may log in any order).
    std::vector<std::string> runs() const {
        std::istringstream in(readFile(log()));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    std::string runOf(const char* script) const {
        return "run [/bin/sh] [" + (current / script).string() + "]";
    }

    fs::path current;
    fs::path pkexec;
    std::vector<std::string> reports;
    std::unique_ptr<installer::TForm53> window;

private:
    fs::path log() const { return root_ / "pkexec.log"; }
    fs::path hold() const { return root_ / "hold"; }
    fs::path statusFile() const { return root_ / "status"; }
    fs::path root_;
};

TEST(InstallerWindow, LaidOutAsDesigned) {
    InstallerRig rig;
    auto& window = rig.open();
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Form53"));
    EXPECT_EQ(window.size(), QSize(635, 222));
    struct Button {
        const char* name;
        const char* caption;
        int left, top;
    };
    for (const Button b : {Button{"btn1", "Install DRIVER", 32, 24}, Button{"Button1", "Enable DRIVER", 32, 55},
                           Button{"btn2", "Remove DRIVER", 32, 152}}) {
        const auto* button = window.findChild<QPushButton*>(QString::fromLatin1(b.name));
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QString::fromLatin1(b.caption));
        EXPECT_EQ(button->geometry(), QRect(b.left, b.top, 129, 25)) << b.name;
        EXPECT_TRUE(button->isVisible() && button->isEnabled()) << b.name;
    }
}

TEST(InstallerWindow, ShowWritesTheThreeScriptsExecutableReplacingOldOnes) {
    InstallerRig rig;
    writeFile(rig.current / "uninstall_udev_rule.sh", std::string(400, 'x')); // longer than the new one
    auto& window = rig.open();
    EXPECT_FALSE(fs::exists(rig.current / "install_udev_rule.sh")); // not before the window shows
    window.show();
    const std::pair<const char*, std::string> expected[] = {{"install_udev_rule.sh", installer::installScript()},
                                                           {"uninstall_udev_rule.sh", installer::uninstallScript()},
                                                           {"reload_udev_rules.sh", installer::reloadScript()}};
    for (const auto& [name, text] : expected) {
        EXPECT_EQ(readFile(rig.current / name), text) << name;
        const auto perms = fs::status(rig.current / name).permissions();
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << name;
        EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none) << name;
    }
    EXPECT_NE(readFile(rig.current / "install_udev_rule.sh").find(installer::kUdevRule), std::string::npos);
    EXPECT_TRUE(rig.reports.empty());
}

TEST(InstallerWindow, AScriptThatCannotBeWrittenIsShownInAMessageBoxAndStopsTheRest) {
    InstallerRig rig;
    fs::create_directories(rig.current / "uninstall_udev_rule.sh"); // a folder where the file should go
    auto& window = rig.open(false);
    window.show();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        box = window.findChild<QMessageBox*>();
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_NE(box->text().toStdString().find("uninstall_udev_rule.sh"), std::string::npos) << box->text().toStdString();
    EXPECT_TRUE(fs::exists(rig.current / "install_udev_rule.sh"));
    EXPECT_FALSE(fs::exists(rig.current / "reload_udev_rules.sh"));
    box->accept();
    EXPECT_TRUE(waitUntil([&] { return window.findChild<QMessageBox*>() == nullptr; }));
}

TEST(InstallerWindow, EachButtonRunsItsScriptThroughPkexecAndTwoPressesRunItTwice) {
    InstallerRig rig;
    rig.open().show();
    rig.press("btn1");
    rig.press("btn1");
    rig.press("Button1");
    rig.press("btn2");
    ASSERT_TRUE(rig.waitForEnds());
    std::vector<std::string> expected{rig.runOf("install_udev_rule.sh"), rig.runOf("install_udev_rule.sh"),
                                      rig.runOf("reload_udev_rules.sh"), rig.runOf("uninstall_udev_rule.sh")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rig.runs(), expected);
    EXPECT_TRUE(rig.reports.empty()); // status 0: nothing to say
}

TEST(InstallerWindow, HowPkexecEndedIsReported) {
    struct Case {
        const char* button;
        std::optional<int> status; // none: pkexec missing
        std::vector<std::string> saying; // empty: no report
    };
    const Case cases[] = {
        {"btn1", 0, {}},
        {"btn1", 126,
         {"The administrator password was not given: the udev rule was not installed.",
          "Press \"Install DRIVER\" again"}},
        {"btn2", 126, {"password was not given: the udev rule was not removed."}},
        {"btn1", 127, {"did not let this user act as administrator", "the udev rule was not installed.", "sh '"}},
        {"Button1", 1, {"reload_udev_rules.sh stopped with status 1: the udev rules were not reloaded."}},
        {"btn1", std::nullopt, {"could not be started: the udev rule was not installed.", "package \"pkexec\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " status " + (c.status ? std::to_string(*c.status) : "none"));
        InstallerRig rig;
        if (c.status) rig.setStatus(*c.status);
        else rig.pkexec = rig.current / "no-pkexec-here";
        rig.open().show();
        rig.press(c.button);
        ASSERT_TRUE(rig.waitForEnds());
        if (c.saying.empty()) {
            EXPECT_TRUE(rig.reports.empty()) << rig.reports.front();
            continue;
        }
        ASSERT_EQ(rig.reports.size(), 1u);
        for (const auto& part : c.saying) EXPECT_NE(rig.reports[0].find(part), std::string::npos) << rig.reports[0];
    }
}

TEST(InstallerWindow, ServesEventsWhilePkexecWaitsAndASecondPressStartsAnother) {
    InstallerRig rig;
    rig.holdRuns(); // the stand-in waits, as pkexec does while its password window is up
    rig.open().show();
    rig.press("btn1");
    EXPECT_EQ(rig.window->runningScripts(), 1); // the press came back at once
    ASSERT_TRUE(waitUntil([&] { return rig.runs().size() == 1; }));
    rig.setStatus(126);
    rig.press("btn1");
    ASSERT_TRUE(waitUntil([&] { return rig.runs().size() == 2; }));
    EXPECT_EQ(rig.window->runningScripts(), 2);
    EXPECT_TRUE(rig.reports.empty());
    rig.releaseRuns();
    ASSERT_TRUE(rig.waitForEnds());
    EXPECT_EQ(rig.reports.size(), 2u); // both ended refused, each said so
}

} // namespace
} // namespace kelvo::test
