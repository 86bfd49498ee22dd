/*
 * Builds the Qt main window: three buttons and a status-bar label, drawn from what MainWindowLogic
 * holds whenever stateChanged is called. Shows, timer ticks, clicks, Esc and close requests are
 * handed to the logic. As MainWindowShell it opens the folder and message dialogs and reads and
 * applies placement. As RunUi it receives the worker's status texts, messages, selection requests
 * and run end on this thread. The constructor creates the runner before the logic, because the
 * logic is given a pointer to it. The destructor stops removal notices and the run before it calls
 * FormDestroy.
 */
#include "TForm68.h"

#include "CaptionButton.h"
#include "SmokySkin.h"
#include "ui/MainWindowLayout.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>

namespace kelvo::transfer {
namespace {

// Converting with the size given means the string needs no terminator and no byte is dropped.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Message texts break their lines with CR LF; a Qt label wants LF alone.
QString messageText(const std::string& text) { return fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

void place(QWidget& widget, const ui::layout::Box& box) { widget.setGeometry(box.left, box.top, box.width, box.height); }

} // namespace

std::optional<std::filesystem::path> folderDialog(QWidget* parent, const std::optional<std::filesystem::path>& last) {
    const QString start = last ? QString::fromStdString(pathToUtf8(*last))
                               : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The dialog returns an empty string when it is cancelled.
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString(), start, QFileDialog::ShowDirsOnly);
    // Every choice of this dialog is a folder of the file system: nothing else can be picked.
    if (chosen.isEmpty()) return std::nullopt;
    const QByteArray utf8 = chosen.toUtf8();
    // Going through UTF-8 lets names outside the local code page reach the path whole.
    return platform::pathFromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// The chooser comes from the setup; by default it is folderDialog above.
TForm68::TForm68(const TransferWindowSetup& setup) : chooseFolder_(setup.chooseFolder) {
    using namespace ui::layout;
    setObjectName(QStringLiteral("Form68"));
    setWindowTitle(QStringLiteral("Kelvo"));
    // A fixed dialog border: no resizing, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(skin::windowFont());
    setFixedSize(kClientWidth, kClientHeight);

    sButtonImages_ = new CaptionButton(QStringLiteral("Get Kelvo images"), this);
    sButtonImages_->setObjectName(QStringLiteral("sButtonImages"));
    sButtonBreak_ = new CaptionButton(QStringLiteral("Break"), this);
    sButtonBreak_->setObjectName(QStringLiteral("sButtonBreak"));
    sButtonCines_ = new CaptionButton(QStringLiteral("Get Kelvo\r\ncines"), this);
    sButtonCines_->setObjectName(QStringLiteral("sButtonCines"));
    // All three buttons start disabled; only stateChanged enables them, as the logic's button
    // states allow.
    for (QPushButton* b : {sButtonImages_, sButtonBreak_, sButtonCines_}) {
        b->setEnabled(false);
        // Key preview: the window sees Esc before the focused button does.
        b->installEventFilter(this);
    }
    setTabOrder(sButtonImages_, sButtonBreak_);
    setTabOrder(sButtonBreak_, sButtonCines_);

    sStatusBar1_ = new QStatusBar(this);
    sStatusBar1_->setObjectName(QStringLiteral("sStatusBar1"));
    sStatusBar1_->setSizeGripEnabled(false);
    panel0_ = new QLabel(sStatusBar1_);
    panel0_->setObjectName(QStringLiteral("sStatusPanel0"));
    panel0_->setFont(skin::statusFont());
    panel0_->setFixedWidth(kStatusPanelWidth);
    sStatusBar1_->addWidget(panel0_);

    // Both fetch buttons go to one handler, and the tag tells images from cines.
    connect(sButtonImages_, &QPushButton::clicked, this, [this] { logic_->sButtonImagesClick(ui::kImagesTag); });
    connect(sButtonCines_, &QPushButton::clicked, this, [this] { logic_->sButtonImagesClick(ui::kCinesTag); });
    connect(sButtonBreak_, &QPushButton::clicked, this, [this] { logic_->sButtonBreakClick(); });

    // selection_ is declared before FormSelect_, so it exists when the dialog is given it.
    FormSelect_ = std::make_unique<TFormSelect>(selection_, this);
    RunUi& runUi = *this; // a private base, reachable from here only
    // The runner sends its calls to this window through the RunUi base.
    runner_ = std::make_unique<WorkflowThread>(runUi);

    ui::MainWindowSetup s;
    s.backend = setup.backend;
    s.clock = setup.clock;
    s.shell = this;
    s.runner = runner_.get();
    s.starter = setup.starter;
    s.executableFileName = setup.executableFileName;
    s.projectSourceFileInWorkingFolder = setup.projectSourceFileInWorkingFolder;
    s.placementFile = setup.placementFile;
    // logic_ stays null until this line; the click, timer and removal handlers dereference it, and
    // none of them runs before the constructor has finished.
    logic_ = std::make_unique<ui::MainWindowLogic>(s);
    // The watch calls from a thread of its own; the logic is reached from the window's.
    removalWatch_ = setup.backend->watchRemovals([this] {
        // The queued invoke moves the notice onto the window's thread, where logic_ may be used.
        QMetaObject::invokeMethod(this, [this] { logic_->deviceRemoved(); }, Qt::QueuedConnection);
    });

    // One second; stateChanged alone starts and stops the timer, following the logic.
    Timer1_.setInterval(1000);
    connect(&Timer1_, &QTimer::timeout, this, &TForm68::Timer1Timer);
    layoutControls();
    // This must come after logic_ exists, because stateChanged reads from it.
    stateChanged(); // the timer runs from here on
}

TForm68::~TForm68() {
    // Once the watch is gone no notice can queue a call against a window being destroyed.
    removalWatch_.reset(); // no notice is handed over once the window starts to go
    // The runner's destructor waits for a run still in progress, so FormDestroy is called only
    // after the worker has finished.
    runner_.reset();
    logic_->FormDestroy();
}

QString TForm68::statusText() const { return panel0_->text(); }

void TForm68::Timer1Timer() { logic_->Timer1Timer(); }

void TForm68::stateChanged() {
    panel0_->setText(fromUtf8(logic_->statusText()));
    const ui::ButtonStates b = logic_->buttons();
    sButtonImages_->setEnabled(b.images);
    sButtonCines_->setEnabled(b.cines);
    sButtonBreak_->setEnabled(b.breakButton);
    // QTimer::start on an active timer would restart its interval, so the timer is started only
    // when it is stopped.
    if (!logic_->timerEnabled()) Timer1_.stop();
    else if (!Timer1_.isActive()) Timer1_.start();
    if (const auto outer = logic_->windowHeight()) {
        // The logic gives an outer height, which is turned into a client height. The size is set
        // only when it differs, and the resulting resizeEvent lays the controls out again.
        const int client = ui::layout::clientHeightFor(*outer);
        if (height() != client) setFixedSize(ui::layout::kClientWidth, client);
    }
}

void TForm68::layoutControls() {
    using namespace ui::layout;
    place(*sButtonImages_, kImagesButton);
    place(*sButtonCines_, kCinesButton);
    // Only Break's height follows the window's height; its position and width stay fixed.
    sButtonBreak_->setGeometry(kBreakButton.left, kBreakButton.top, kBreakButton.width, breakButtonHeight(height()));
    // Keeps the status bar at the bottom edge across the full width.
    sStatusBar1_->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
}

void TForm68::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControls();
}

void TForm68::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // showEvent also comes each time the window is shown again, so shown_ lets FormShow run only
    // the first time.
    if (shown_) return;
    shown_ = true;
    logic_->FormShow();
}

void TForm68::closeEvent(QCloseEvent* event) {
    // The close is accepted only when the logic answers Now; any other answer keeps the window
    // open.
    if (logic_->FormCloseQuery() == ui::CloseAnswer::Now) event->accept();
    else event->ignore(); // the run breaks off and the window closes itself afterwards
}

bool TForm68::handleKey(QKeyEvent* event) {
    // Only Esc goes to the logic; any other key returns false so that Qt handles it as usual.
    if (event->key() != Qt::Key_Escape) return false;
    return logic_->FormKeyDown(ui::kEscKey);
}

void TForm68::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event)) QWidget::keyPressEvent(event);
}

bool TForm68::eventFilter(QObject* watched, QEvent* event) {
    // Installed on the three buttons: when the logic takes Esc, the event is used up and the
    // focused button never sees it.
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

void TForm68::messageBox(const std::string& text, const std::string& detail) {
    // Critical icon, the logic's title and an OK button only; exec blocks in its own event loop
    // until the box is closed.
    QMessageBox box(QMessageBox::Critical, fromUtf8(logic_->title()), messageText(text), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("messageBox"));
    // The detail appears as the box's informative text, below the main text, and only when it is
    // not empty.
    if (!detail.empty()) box.setInformativeText(messageText(detail));
    box.exec();
}

void TForm68::errorReport(const std::string& text, const std::string& detail) { messageBox(text, detail); }

std::optional<std::filesystem::path> TForm68::chooseFolder() {
    // A cancel leaves lastFolder_ unchanged, so the next dialog still opens at the folder chosen
    // last.
    auto folder = chooseFolder_(this, lastFolder_);
    if (folder) lastFolder_ = folder;
    return folder;
}

void TForm68::closeWindow() {
    // Later, from the event loop: the logic is not re-entered from inside its own handler.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

ui::DesktopSize TForm68::desktopSize() {
    const QScreen* s = screen();
    // With no screen the size is the default-constructed DesktopSize.
    if (!s) return {};
    const QRect g = s->geometry();
    return {g.width(), g.height()};
}

void TForm68::applyPlacement(const ui::RestoredPlacement& placement) {
    if (placement.position) move(placement.position->x, placement.position->y);
    // A fixed dialog cannot be maximised; a minimised one comes back minimised.
    if (placement.showCmd == ui::kShowMinimized) setWindowState(windowState() | Qt::WindowMinimized);
}

ui::WindowPlacement TForm68::currentPlacement() {
    ui::WindowPlacement p;
    p.showCmd = isMinimized() ? ui::kShowMinimized : ui::kShowNormal;
    const QRect g = frameGeometry();
    // Right and bottom are left plus width and top plus height: a frame at left 100, 300 wide,
    // gives right 400. The frame geometry includes the window border.
    p.normalPosition = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    // Adding 0.5 before the cast rounds to the nearest whole number: 95.6 becomes 96.
    if (const QScreen* s = screen()) p.pixelsPerInch = static_cast<int>(s->logicalDotsPerInch() + 0.5);
    return p;
}

std::vector<ui::Rect> TForm68::screenWorkAreas() {
    std::vector<ui::Rect> areas;
    auto add = [&](const QScreen* s) {
        const QRect g = s->availableGeometry();
        areas.push_back({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    };
    const QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen's work area comes first and the others follow, the same order the Win32
    // window gives.
    if (primary) add(primary);
    for (const QScreen* s : QGuiApplication::screens())
        if (s != primary) add(s);
    return areas;
}

// The status text goes through the logic rather than straight to the label.
void TForm68::runStatus(const std::string& p_str) { logic_->UpdateSTR(p_str); }

void TForm68::runMessage(const std::string& text) { messageBox(text, {}); }

std::optional<std::vector<bool>> TForm68::runSelect(std::span<const std::unique_ptr<TImageData>> entries) {
    // The shared selection state is filled from the entries, and the dialog is shown modally
    // inside selectThroughDialog.
    return ui::selectThroughDialog(selection_, entries, [this](ui::SelectionLogic&) { return FormSelect_->showModal(); });
}

void TForm68::runEnded(ui::RunEnd end, const std::string& errorText) { logic_->runFinished(end, errorText); }

} // namespace kelvo::transfer
