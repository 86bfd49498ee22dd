// driver_installer on Linux: writes the three udev scripts (install the rule that lets the
// logged-in user open the scanner, remove it, reload the rules) into the current folder and
// runs the chosen one with root rights through pkexec.
//   driver_installer [--screenshot FILE]
#include "TForm53.h"

#include "base/AtomicFile.h" // pathToUtf8
#include "platform/Paths.h"
#include "ui/AppIdentity.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace {

constexpr const char* kUsage = "usage: driver_installer [--screenshot FILE]\n"
                               "  --screenshot FILE  save a picture of the window as FILE (PNG) and quit\n";
constexpr int kSettleMs = 300;

} // namespace

int main(int argc, char** argv) {
    using namespace kelvo;
    QApplication app(argc, argv); // takes Qt's own arguments (-platform and the like) out of argv
    std::optional<std::filesystem::path> screenshot;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--screenshot" && i + 1 < argc) {
            screenshot = platform::pathFromUtf8(argv[++i]);
        } else {
            std::cerr << (arg == "--help" || arg == "-h" ? "" : "unknown argument: " + arg + "\n") << kUsage;
            return 2;
        }
    }

    const std::filesystem::path exe = platform::executablePath();
    const std::string title = ui::applicationTitle(exe.empty() ? std::string("driver_installer") : pathToUtf8(exe.filename()));
    try {
        installer::Form53Setup setup;
        setup.logic.currentFolder = std::filesystem::current_path();
        setup.logic.executableFolder = pathToUtf8(platform::executableFolder()) + "/";
        setup.logic.style = installer::InstallerStyle::PosixScript;
        setup.title = QString::fromStdString(title);
        installer::TForm53 window(std::move(setup));
        if (screenshot)
            QTimer::singleShot(kSettleMs, &window, [&window, file = *screenshot] {
                const bool ok = window.grab().save(QString::fromStdString(pathToUtf8(file)), "PNG");
                std::cerr << (ok ? "saved " : "could not save ") << pathToUtf8(file) << '\n';
                QApplication::exit(ok ? 0 : 1);
            });
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        std::cerr << "driver_installer: " << e.what() << '\n';
        return 1;
    }
}
