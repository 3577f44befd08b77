/*
 * The main window of the tray program. It lists the pharmacies from the central database and shows
 * the selected one's address. It runs manual transfers and checks with itself as the replication
 * view, and it hosts the task scheduler through the nested TSchedulerHost. The constructor's steps
 * must keep their order: BuildActions creates the actions and the scheduler whose timer is
 * timCheck, the layout and tray use those actions, and FormCreate then connects, loads the list
 * and starts the timer. Selecting a pharmacy fills FVirtualHost, FOrvx2DBPath and
 * FPharmacyCredentials, and a starting run reads them. FProcessRunning is shared with the
 * scheduler so that manual and scheduled runs refuse each other. Closing the window hides it to
 * the tray unless Exit was chosen.
 */
#include "app/MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppOptions.h"
#include "app/Application.h"
#include "app/DataModule.h"
#include "app/NxOneInstance.h"
#include "app/PharmacyAccess.h"
#include "app/Presenter.h"
#include "app/ProgramIcon.h"
#include "components/ActionList.h"
#include "components/ElidedLabel.h"
#include "components/FormPosition.h"
#include "components/ImageList.h"
#include "components/NxBitBtn.h"
#include "components/NxObjectComboBox.h"
#include "components/TrayIcon.h"
#include "db/CentralWaitWatch.h"
#include "db/PharmacyDirectory.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/StartWithSystem.h"
#include "replication/DataCheck.h"
#include "replication/TransferEngine.h"
#include "tasks/SchedulerHost.h"
#include "tasks/TaskScheduler.h"
#include "tasks/TaskStore.h"
#include "tasks/TasksEditFrm.h"

namespace orvx::app {
namespace {

// Shown and stored as the host whenever no pharmacy is chosen or the lookup failed.
const QString kPlaceholderHost = QStringLiteral("0.0.0.0");

// The button is bound to the action, so its caption and enabled state follow the action;
// SetOwnEnabled and UpdateActionState rely on this.
QToolButton* ActionButton(QAction* action, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumSize(90, 25);
    return button;
}

// Matches the exact class only. A QListWidget or another QFrame subclass is not a panel, so it is
// enabled or disabled as a whole instead of being walked into.
bool IsPanel(const QWidget* widget) {
    const QMetaObject* kind = widget->metaObject();
    return kind == &QWidget::staticMetaObject || kind == &QFrame::staticMetaObject ||
           kind == &QGroupBox::staticMetaObject;
}

// A control's own enabled state, or its action's when it is bound to one.
void SetOwnEnabled(QWidget* control, bool value) {
    // For a button bound to an action, the action is switched instead, so the action's state and
    // the button agree.
    auto* button = qobject_cast<QToolButton*>(control);
    if (button && button->defaultAction()) {
        button->defaultAction()->setEnabled(value);
    } else {
        control->setEnabled(value);
    }
}

// Enables or disables the control and, recursively, every control on it.
void SetControlsEnabled(QWidget* control, bool value) {
    SetOwnEnabled(control, value);
    // Walks direct children only. A plain QWidget such as panPharmacyAddressInfo is recursed into,
    // while cbxPharmacy or a bound button is switched as one control.
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (IsPanel(child)) {
            SetControlsEnabled(child, value);
        } else {
            SetOwnEnabled(child, value);
        }
    }
}

}  // namespace

// The scheduler's way into the window.
class TMainForm::TSchedulerHost : public tasks::ISchedulerHost {
public:
    explicit TSchedulerHost(TMainForm& form) : FForm(form) {}

    // The key is set with signals blocked, so OnChange does not fire with its error dialog.
    // cbxPharmacyChange is then called directly, so a lookup failure reaches the scheduler as an
    // exception.
    void SelectPharmacy(int pharmId) override {
        {
            const QSignalBlocker blocker(FForm.cbxPharmacy);
            FForm.cbxPharmacy->SetKeyValue(pharmId);
        }
        FForm.cbxPharmacyChange();
    }
    // SetControlsEnabled(true) re-enables the transfer and check actions through their buttons, so
    // UpdateActionState has to switch them off again when no pharmacy is chosen.
    void SetControlsEnabled(bool enabled) override {
        app::SetControlsEnabled(FForm.panTop, enabled);
        FForm.UpdateActionState();
    }
    void ShowBalloon(const QString& title, const QString& text, int iconKind,
                     int timeoutSeconds) override {
        FForm.ShowBalloon(title, text, iconKind, timeoutSeconds);
    }
    // Reads and writes the form's own flag, so a manual run and a scheduled run each see the
    // other.
    bool ProcessRunning() const override { return FForm.FProcessRunning; }
    void SetProcessRunning(bool running) override { FForm.FProcessRunning = running; }
    db::TDMBase& CentralGateway() override { return FForm.CentralGateway(); }
    // The form is the view: scheduled runs fill the same table list, progress bars and log pane as
    // manual ones.
    replication::IReplicationView& ReplicationView() override { return FForm; }
    int ParallelPharmacies() override { return Options ? Options->ParallelPharmacies : 1; }
    db::TCentralSettings CentralSettings() override { return CentralSettingsFromOptions(); }
    // The opener copies the credentials of the pharmacy the form has selected at the moment of the
    // call.
    replication::TPharmacyOpener PharmacyOpener() override { return FForm.PharmacyOpener(); }

private:
    TMainForm& FForm;
};

// The later build steps depend on the earlier ones. The layout binds buttons to the actions, the
// tray uses acExit and acRestoreWindow, and FormCreate needs timCheck, MainOneInstance and
// cbxStartWithWindows.
TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainForm"));
    components::SetApplicationMainForm(this);
    setWindowTitle(QStringLiteral("Мениджър на репл. данни"));
    QFont dialogFont = font();
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    resize(870, 640);
    // Centred on the primary screen when there is one; otherwise the window keeps its default
    // position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    setWindowIcon(ProgramIcon());
    BuildActions();
    BuildLayout();
    BuildTray();
    BuildOneInstance();
    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::BuildActions() {
    acTransfer = new QAction(QStringLiteral("Трансфер"), this);
    acCheckData = new QAction(QStringLiteral("Проверка"), this);
    acRestoreWindow = new QAction(QStringLiteral("Покажи"), this);
    acExit = new QAction(QStringLiteral("Изход"), this);
    // No caption: the speed button shows the action's glyph from the action list's images,
    // and the hint.
    alMain = new components::TActionList(this);
    ilMain = new components::TImageList(16, 16, this);
    // The only image in the list: index 0, used by acEditTasks.
    ilMain->Add(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(16, 16).toImage());
    alMain->SetImages(ilMain);
    acEditTasks = new QAction(alMain);
    components::SetImageIndex(acEditTasks, 0);
    acEditTasks->setToolTip(QStringLiteral("Редактирай репликационните задачи"));
    acEditTasks->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::Key_F7));
    acEditTasks->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the form makes its window-wide shortcut active even when the button
    // does not have focus.
    addAction(acEditTasks);
    connect(acTransfer, &QAction::triggered, this, &TMainForm::acTransferExecute);
    connect(acCheckData, &QAction::triggered, this, &TMainForm::acCheckDataExecute);
    connect(acRestoreWindow, &QAction::triggered, this, &TMainForm::acRestoreWindowExecute);
    connect(acExit, &QAction::triggered, this, &TMainForm::acExitExecute);
    connect(acEditTasks, &QAction::triggered, this, &TMainForm::acEditTasksExecute);

    // The scheduler is created before the layout, but its timer timCheck is only started in
    // FormCreate once the pharmacy list has loaded.
    FSchedulerHost = std::make_unique<TSchedulerHost>(*this);
    FScheduler = new tasks::TTaskScheduler(*FSchedulerHost, tasks::GlobalTaskStore, this);
    timCheck = FScheduler->timCheck;
}

void TMainForm::BuildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    panTop = new QWidget(this);
    panTop->setObjectName(QStringLiteral("panTop"));
    // A fixed height keeps the top panel from taking any of the space the splitter area gets when
    // the window grows.
    panTop->setFixedHeight(113);
    auto* top = new QGridLayout(panTop);
    lblPharmacy = new QLabel(QStringLiteral("Аптека :"), panTop);
    cbxPharmacy = new components::TNxObjectComboBox(panTop);
    cbxPharmacy->setObjectName(QStringLiteral("cbxPharmacy"));
    cbxPharmacy->setFixedWidth(257);
    btnEditTasks = new components::TNxBitBtn(panTop);
    btnEditTasks->setObjectName(QStringLiteral("btnEditTasks"));
    btnEditTasks->SetAction(acEditTasks);
    btnEditTasks->setAutoRaise(true);

    panPharmacyAddressInfo = new QWidget(panTop);
    auto* address = new QGridLayout(panPharmacyAddressInfo);
    address->setContentsMargins(0, 0, 0, 0);
    lblVirtualHost = new QLabel(QStringLiteral("Виртуален сървър :"), panPharmacyAddressInfo);
    // The values may be of any length: they are elided, never widening the window.
    lblVirtualHostData =
        new components::TElidedLabel(QStringLiteral("..."), panPharmacyAddressInfo);
    lblOrvx2DataBasePath =
        new QLabel(QStringLiteral("Път до базата данни :"), panPharmacyAddressInfo);
    lblOrvx2DataBasePathData = new components::TElidedLabel(
        QStringLiteral("..."), panPharmacyAddressInfo, Qt::ElideMiddle);
    for (QLabel* value : {lblVirtualHostData, lblOrvx2DataBasePathData}) {
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    address->addWidget(lblVirtualHost, 0, 0);
    address->addWidget(lblVirtualHostData, 0, 1);
    address->addWidget(lblOrvx2DataBasePath, 1, 0);
    address->addWidget(lblOrvx2DataBasePathData, 1, 1);
    address->setColumnStretch(1, 1);

    btnCheckData = ActionButton(acCheckData, panTop);
    btnTransfer = ActionButton(acTransfer, panTop);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnCheckData);
    buttons->addWidget(btnTransfer);

    top->addWidget(lblPharmacy, 0, 0);
    top->addWidget(cbxPharmacy, 0, 1);
    top->addWidget(btnEditTasks, 0, 2);
    top->setColumnStretch(3, 1);
    top->addWidget(panPharmacyAddressInfo, 1, 0, 1, 4);
    top->addLayout(buttons, 2, 0, 1, 4);
    root->addWidget(panTop);

    panClient = new QWidget(this);
    auto* client = new QHBoxLayout(panClient);
    client->setContentsMargins(4, 4, 4, 4);
    auto* splitter = new QSplitter(Qt::Horizontal, panClient);
    lbReplTables = new QListWidget(splitter);
    lbReplTables->setObjectName(QStringLiteral("lbReplTables"));
    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(4, 0, 0, 0);
    panProgressInfo = new QWidget(right);
    auto* progress = new QGridLayout(panProgressInfo);
    progress->setContentsMargins(0, 0, 0, 0);
    lblTableName = new QLabel(QStringLiteral("Таблица :"), panProgressInfo);
    lblTableNameData = new components::TElidedLabel(QStringLiteral("..."), panProgressInfo);
    pbCurrentTableProgress = new QProgressBar(panProgressInfo);
    pbOverallProgress = new QProgressBar(panProgressInfo);
    for (QProgressBar* bar : {pbCurrentTableProgress, pbOverallProgress}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    progress->addWidget(lblTableName, 0, 0);
    progress->addWidget(lblTableNameData, 0, 1);
    progress->setColumnStretch(1, 1);
    progress->addWidget(pbCurrentTableProgress, 1, 0, 1, 2);
    progress->addWidget(pbOverallProgress, 2, 0, 1, 2);
    memLog = new QPlainTextEdit(right);
    memLog->setObjectName(QStringLiteral("memLog"));
    memLog->setReadOnly(true);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rightLayout->addWidget(panProgressInfo);
    rightLayout->addWidget(memLog, 1);
    splitter->addWidget(lbReplTables);
    splitter->addWidget(right);
    // Starts the table list at 361 pixels, with the rest of the initial 870-pixel width going to
    // the progress and log side.
    splitter->setSizes({361, 870 - 361});
    splitter->setStretchFactor(1, 1);
    client->addWidget(splitter);
    root->addWidget(panClient, 1);

    panBottom = new QWidget(this);
    panBottom->setFixedHeight(42);
    auto* bottom = new QHBoxLayout(panBottom);
    cbxStartWithWindows = new QCheckBox(QStringLiteral("Стартирай с Windows"), panBottom);
    bottom->addWidget(cbxStartWithWindows);
    // Every change of the box runs the handler, also the one made at start-up.
    connect(cbxStartWithWindows, &QCheckBox::toggled, this, &TMainForm::cbxStartWithWindowsClick);
    bottom->addStretch(1);
    root->addWidget(panBottom);

    // The operator's choice: a pharmacy whose address cannot be read is told at once.
    connect(cbxPharmacy, &components::TNxObjectComboBox::OnChange, this, [this] {
        // cbxPharmacyChange rethrows after resetting the selection, so here the operator gets the
        // reason in a dialog.
        try {
            cbxPharmacyChange();
        } catch (const std::exception& e) {
            ShowErrorDialog(ExceptionMessage(e));
        }
    });
}

void TMainForm::BuildTray() {
    // The program lives in the tray: closing or hiding its window does not end it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Index 0 is the exit icon, index 1 the restore icon.
    ilExit = {style()->standardIcon(QStyle::SP_DialogCloseButton),
              style()->standardIcon(QStyle::SP_TitleBarNormalButton)};
    acExit->setIcon(ilExit[0]);
    acRestoreWindow->setIcon(ilExit[1]);
    mnuTray = new QMenu(this);
    mnuTray->setObjectName(QStringLiteral("mnuTray"));
    mnuTray->addAction(acRestoreWindow);
    mnuTray->addSeparator();
    mnuTray->addAction(acExit);

    TrayIcon = new components::TTrayIcon(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->SetIcon(ProgramIcon());
    TrayIcon->SetHint(QString());
    TrayIcon->SetShowHint(true);
    TrayIcon->SetMinimizeToTray(true);
    TrayIcon->SetPopupMenu(mnuTray);
    connect(TrayIcon, &components::TTrayIcon::DblClick, this, &TMainForm::TrayIconDblClick);
    TrayIcon->SetIconVisible(true);
}

void TMainForm::BuildOneInstance() {
    MainOneInstance = new TNxOneInstance(this);
    MainOneInstance->setObjectName(QStringLiteral("MainOneInstance"));
    // Both start off. ApplicationExists turns raising on and shows the program's own message
    // instead.
    MainOneInstance->InformUser = false;
    MainOneInstance->RaisePriorInstance = false;
    connect(MainOneInstance, &TNxOneInstance::ApplicationExists, this,
            &TMainForm::MainOneInstanceApplicationExists);
    connect(MainOneInstance, &TNxOneInstance::ActivationRequested, this,
            &TMainForm::MainOneInstanceActivationRequested);
    // The window has been built: the guard makes its test before the creation steps.
    MainOneInstance->Loaded();
}

// The second copy keeps its hands off the configuration and the tasks file by turning off their
// save on destroy.
void TMainForm::MainOneInstanceApplicationExists() {
    MainOneInstance->RaisePriorInstance = true;
    // The copy that runs owns the files: this one leaves them as they are.
    if (Options) {
        Options->SaveOnDestroy = false;
    }
    if (tasks::GlobalTaskStore) {
        tasks::GlobalTaskStore->SetSaveOnDestroy(false);
    }
    Presenter().ShowMessage(QStringLiteral("Приложението вече е стартирано!"));
}

// Another copy asked this one to come forward: the window is restored, and any modal dialog over
// it comes forward as well.
void TMainForm::MainOneInstanceActivationRequested() {
    RestoreFromTray();
    raise();
    activateWindow();
    BringModalWindowForward();  // above the window again
}

void TMainForm::FormCreate() {
    FExitRequested = false;
    FHiddenToTray = false;
    FProcessRunning = false;
    SetDropEscapedExceptions(true);
    // A registration that fails is reported; the start goes on. A copy that is ending
    // because another one runs leaves the registration to that one.
    if (MainOneInstance->OwnsMutex()) {
        // The first start here creates the product key and registers the run value. Checking the
        // box also emits toggled, which writes the run value again with this executable's path.
        try {
            cbxStartWithWindows->setChecked(CheckStartWithWindows());
        } catch (const std::exception& e) {
            ReportStartWithWindowsFailure(ExceptionMessage(e));
        }
    }
    // A write that a busy cluster holds is told about in the pane (once the wait is over:
    // the window waits with it).
    db::SetCentralWaitNotice([this](const QString& line) {
        // The notice is queued to the form's event loop, so the line is appended on the window's
        // thread after the wait; FormDestroy clears the notice first.
        QMetaObject::invokeMethod(
            this, [this, line] { AddLogLine(line); }, Qt::QueuedConnection);
    });
    const db::TCentralSettings settings = CentralSettingsFromOptions();
    // Without loaded options TDMBase gets no settings.
    FDMBase = std::make_unique<db::TDMBase>(Options ? &settings : nullptr);
    if (!FDMBase->Connected()) {
        QString message =
            QStringLiteral("Грешка при свързването с БД!\r\n") + FDMBase->LastConnError();
        // Only when the configuration file was not found is the message extended with where it was
        // looked for.
        if (Options && !Options->FileFound) {
            // The defaults named the server: say where the configuration was looked for.
            message += QStringLiteral("\r\n") + TOptions::MissingFileMessage() +
                       QStringLiteral("; използвани са стойностите по подразбиране.");
        }
        ShowErrorDialog(message);
        RequestTerminate();
    }
    try {
        LoadPharmacyList();
        // The schedule timer starts only if the list has loaded; a failure in LoadPharmacyList
        // skips it.
        timCheck->start();
    } catch (...) {
        // Dropped silently: the steps after the failure are skipped.
    }
}

void TMainForm::FormDestroy() {
    // The notice captures `this`, so it is cleared before the connection and the form go away.
    db::SetCentralWaitNotice({});
    FDMBase.reset();
}

// Goes through RequireCentralConnection on every call, unlike the direct FDMBase uses elsewhere in
// this file.
db::TDMBase& TMainForm::CentralGateway() {
    replication::RequireCentralConnection(*FDMBase);
    return *FDMBase;
}

// The key list runs parallel to the items, with "0" and the prompt in front. For example,
// pharmacies 12 "A" and 15 "B" give keys "0", "12", "15" and items prompt, "A", "B". Signals are
// blocked so the rebuild does not run cbxPharmacyChange. The address goes back to the placeholder
// and the credentials to the configured ones.
void TMainForm::LoadPharmacyList() {
    const QSignalBlocker blocker(cbxPharmacy);
    cbxPharmacy->clear();
    cbxPharmacy->KeyValues().clear();
    QStringList items;
    for (const auto& pharmacy : db::TPharmacyDirectory(*FDMBase).List()) {
        cbxPharmacy->KeyValues() << QString::number(pharmacy.Id);
        items << pharmacy.Name;
    }
    cbxPharmacy->KeyValues().insert(0, QStringLiteral("0"));
    items.insert(0, QStringLiteral("Изберете обект..."));
    cbxPharmacy->SetItems(items);
    cbxPharmacy->SetKeyValue(0);
    cbxPharmacy->setCurrentIndex(0);
    FVirtualHost = kPlaceholderHost;
    FOrvx2DBPath.clear();
    FPharmacyCredentials = ConfiguredPharmacyCredentials();
    UpdateActionState();
}

void TMainForm::RefreshPharmacyInfo() {
    // Key 0 is the prompt row: it gets the placeholder address.
    if (cbxPharmacy->KeyValue() == 0) {
        ShowPharmacyAddress(kPlaceholderHost, QString());
    } else if (CentralGateway().TableExists(QStringLiteral("PHARMACY_SETTINGS"))) {
        ReadPharmacyAddress();
        ShowPharmacyAddress(FVirtualHost, FOrvx2DBPath);
    } else {
        ShowErrorDialog(
            QStringLiteral("Не са намерени метаданни за допълнителни настройки за обектите!"));
        const QSignalBlocker blocker(cbxPharmacy);
        cbxPharmacy->setCurrentIndex(0);
    }
}

// The credentials are read together with the address, so a later opener opens this pharmacy's
// database as its own user.
void TMainForm::ReadPharmacyAddress() {
    FVirtualHost = ReadPharmacySetting(QStringLiteral("VirtualHost"), cbxPharmacy->KeyValue());
    FOrvx2DBPath = ReadPharmacySetting(QStringLiteral("Orvx2DBPath"), cbxPharmacy->KeyValue());
    FPharmacyCredentials = ReadPharmacyCredentials(*FDMBase, cbxPharmacy->KeyValue());
}

// The opener takes a copy at the moment of the call, so changing the selection later does not
// affect an opener already handed out.
replication::TPharmacyOpener TMainForm::PharmacyOpener() const {
    // The credentials of the pharmacy selected now: several pharmacies may run at once.
    return OptionsPharmacyOpener([credentials = FPharmacyCredentials] { return credentials; });
}

QString TMainForm::ReadPharmacySetting(const QString& settingName, int pharmacyId) {
    return app::ReadPharmacySetting(*FDMBase, settingName, pharmacyId);
}

void TMainForm::ShowPharmacyAddress(const QString& host, const QString& path) {
    lblVirtualHostData->setText(host);
    lblOrvx2DataBasePathData->setText(path);
}

// No scheduler means no worker.
bool TMainForm::IsWorkerActive() const {
    return FScheduler && FScheduler->IsWorkerActive();
}

// On only while the top panel is enabled (the scheduler has not disabled it) and a real pharmacy
// rather than the prompt row is chosen.
void TMainForm::UpdateActionState() {
    const bool enabled = panTop->isEnabled() && cbxPharmacy->currentIndex() > 0;
    acTransfer->setEnabled(enabled);
    acCheckData->setEnabled(enabled);
}

// On a failure the state is reset before rethrowing. The OnChange handler then shows a dialog,
// while SelectPharmacy passes the exception on to the scheduler.
void TMainForm::cbxPharmacyChange() {
    try {
        RefreshPharmacyInfo();
    } catch (...) {
        // The address of the pharmacy chosen before must never serve this one: back to the
        // placeholder, the manual actions off.
        {
            const QSignalBlocker blocker(cbxPharmacy);
            cbxPharmacy->SetKeyValue(0);
        }
        FVirtualHost = kPlaceholderHost;
        FOrvx2DBPath.clear();
        FPharmacyCredentials = ConfiguredPharmacyCredentials();
        ShowPharmacyAddress(kPlaceholderHost, QString());
        UpdateActionState();
        throw;
    }
    UpdateActionState();
}

void TMainForm::acTransferExecute() {
    RunManualTransfer();
}

// The last two fields are the labels' texts, that is, the address as it is displayed.
replication::TPharmacyAddress TMainForm::SelectedPharmacy() const {
    return {cbxPharmacy->KeyValue(), FVirtualHost, FOrvx2DBPath, lblVirtualHostData->text(),
            lblOrvx2DataBasePathData->text()};
}

// Refuses while a manual run holds FProcessRunning or a scheduler worker is active, and tells the
// operator.
bool TMainForm::RefuseWhenBusy() {
    if (FProcessRunning || IsWorkerActive()) {
        ShowErrorDialog(QStringLiteral("Вече съществува започнат процес!"));
        return true;
    }
    return false;
}

// The schedule timer stays off for the whole transfer. The guard, declared after the flag is set,
// clears FProcessRunning and restarts the timer on every way out, including an exception.
void TMainForm::RunManualTransfer() {
    if (RefuseWhenBusy()) {
        return;
    }
    timCheck->stop();
    FProcessRunning = true;
    const TProcessGuard guard(*this, true);
    replication::TTransferEngine engine(*FDMBase, *this, PharmacyOpener());
    // Changed-rows-only applies only when the options exist and ask for it.
    engine.SetChangedRowsOnly(Options && Options->SyncChangedRowsOnly);
    const replication::TTransferOutcome outcome = engine.Run(SelectedPharmacy());
    if (outcome.Refused) {
        ShowErrorDialog(outcome.Message);  // the operator asked for it: say why nothing ran
    }
}

// Clears the busy flag and, when it was asked to, starts the schedule timer again.
TMainForm::TProcessGuard::~TProcessGuard() {
    FForm.FProcessRunning = false;
    if (FRestartTimer) {
        FForm.timCheck->start();
    }
}

void TMainForm::ShowProgress(const QString& caption, qint64 rowsDone, qint64 rowTotal,
                             qint64 tableIndex, qint64 tableCount) {
    pbCurrentTableProgress->setValue(replication::ProgressPercent(rowsDone, rowTotal));
    pbOverallProgress->setValue(replication::ProgressPercent(tableIndex, tableCount));
    lblTableNameData->setText(caption);
    // The window stays alive without costing a run its speed: pending events are processed
    // every 50 ms, and at the start and the end of every table.
    const bool tableEdge = rowsDone == 0 || rowsDone >= rowTotal;
    // For example, a call with rowsDone 0, or with rowsDone equal to rowTotal, always processes
    // events; the calls in between do so at most every 50 ms.
    if (tableEdge || !FEventsProcessed.isValid() || FEventsProcessed.hasExpired(50)) {
        QCoreApplication::processEvents();
        FEventsProcessed.start();
    }
}

void TMainForm::AddLogLine(const QString& text) {
    memLog->appendPlainText(text);
}

void TMainForm::ClearLog() {
    memLog->clear();
}

void TMainForm::ShowReplTables(const QStringList& tables) {
    lbReplTables->clear();
    lbReplTables->addItems(tables);
}

// The schedule timer keeps running here. A scheduled run still sees FProcessRunning through the
// host while the check lasts.
void TMainForm::acCheckDataExecute() {
    if (RefuseWhenBusy()) {
        return;
    }
    FProcessRunning = true;
    const TProcessGuard guard(*this, false);  // the schedule timer keeps running
    const replication::TPharmacyAddress address = SelectedPharmacy();
    QStringList tables;
    try {
        // If the table list cannot be read, the guard still clears the busy flag on return.
        tables = replication::LoadReplTables(PharmacyOpener(), address);
    } catch (const std::exception& e) {
        AddLogLine(ExceptionMessage(e));  // the operator must see why nothing happened
        return;
    }
    ShowReplTables(tables);
    replication::TCheckEngine engine(*FDMBase, *this, PharmacyOpener());
    engine.CheckTables(tables, address);
}

void TMainForm::ShowBalloon(const QString& title, const QString& text, int iconKind,
                            int timeoutSeconds) {
    TrayIcon->ShowBalloon(title, text, iconKind, timeoutSeconds);
}

void TMainForm::HideBalloon() {
    TrayIcon->HideBalloon();
}

// A refused close only hides the window. An accepted one stops the scheduler and ends the event
// loop.
void TMainForm::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    FScheduler->RequestStop();  // no further scheduled run; a running one ends at its next page
    QCoreApplication::exit(0);  // closing the main window ends the program
}

// The first close from the title bar hides the window to the tray and is refused. A close while
// the window is already hidden in the tray is accepted. After acExit the window closes without
// hiding.
bool TMainForm::FormCloseQuery() {
    const bool canClose = FExitRequested || FHiddenToTray;
    if (!FExitRequested) {
        HideToTray();
    }
    return canClose;
}

// FHiddenToTray is set only when the window really goes into the tray; a minimised window is still
// closed to the tray on the next close.
void TMainForm::HideToTray() {
    if (TrayIcon->InTray()) {
        FHiddenToTray = true;
        hide();
    } else {
        // No tray to come back from: the window stays within reach in the taskbar.
        showMinimized();
    }
}

// Clearing the flag means the next title-bar close hides the window again instead of ending the
// program.
void TMainForm::RestoreFromTray() {
    FHiddenToTray = false;
    if (isHidden() || isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    }
    BringModalWindowForward();
}

void TMainForm::BringModalWindowForward() {
    // The dialog or box open over the window is where the operator must answer: it comes
    // forward too, also when it was minimised with the window.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
        return;
    }
    if (modal->isMinimized()) {
        modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
    }
    modal->show();
    modal->raise();
    modal->activateWindow();
}

void TMainForm::TrayIconDblClick() {
    RestoreFromTray();
}

// On the first start, the missing product key is created and the run value written, and the result
// is true. On later starts, the result is whether the run value exists. A failure to create the
// key is rethrown with the place it was meant for.
bool TMainForm::CheckStartWithWindows() {
    platform::IStartWithSystem& registration = platform::StartWithSystem();
    if (!registration.ProductKeyExists()) {
        // The first start here registers the program.
        try {
            registration.CreateProductKey();
        } catch (const EError& e) {
            throw EError(QStringLiteral("Първото стартиране на програмата не можа да бъде "
                                        "записано в %1\r\n%2")
                             .arg(registration.ProductKeyPlace(), e.Message()));
        }
        SetStartWithWindows(true);
        return true;
    }
    return registration.RunValueExists();
}

// Writes the run value with this executable's path, or deletes it. A failure is rethrown with the
// place and the underlying message.
void TMainForm::SetStartWithWindows(bool enable) {
    platform::IStartWithSystem& registration = platform::StartWithSystem();
    // The operator is told where the entry could not be written, and why.
    try {
        if (enable) {
            registration.WriteRunValue(platform::ExePath());
        } else {
            registration.DeleteRunValue();
        }
    } catch (const EError& e) {
        const QString text =
            enable
                ? QStringLiteral("Стартирането с Windows не можа да бъде записано в %1\r\n%2")
                : QStringLiteral("Стартирането с Windows не можа да бъде премахнато от %1\r\n%2");
        throw EError(text.arg(registration.RunValuePlace(), e.Message()));
    }
}

// After a failure the box shows the real registration: false when even that lookup throws. Signals
// are blocked, so resetting the box does not run this handler again.
void TMainForm::cbxStartWithWindowsClick() {
    try {
        SetStartWithWindows(cbxStartWithWindows->isChecked());
    } catch (const std::exception& e) {
        // The box shows what is registered, not what was asked for.
        bool registered = false;
        try {
            registered = platform::StartWithSystem().RunValueExists();
        } catch (...) {
        }
        {
            const QSignalBlocker blocker(cbxStartWithWindows);
            cbxStartWithWindows->setChecked(registered);
        }
        ReportStartWithWindowsFailure(ExceptionMessage(e));
    }
}

// During start-up, before the log data module exists, the report is deferred to the event loop.
// The log is written only if the module exists by then; the dialog is always shown.
void TMainForm::ReportStartWithWindowsFailure(const QString& message) {
    const auto report = [message] {
        if (TServicesData* log = ServicesData.load()) {
            log->WriteLog(message);
        }
        ShowErrorDialog(message);
    };
    if (ServicesData.load() != nullptr) {
        report();
    } else {
        // During start-up: once the log data module exists and the window is up.
        QTimer::singleShot(0, this, report);
    }
}

// With a tray icon the window has no context menu of its own.
void TMainForm::contextMenuEvent(QContextMenuEvent* event) {
    // Without a tray the tray menu is the window's own, so that "Изход" stays in reach.
    if (!TrayIcon->InTray()) {
        mnuTray->popup(event->globalPos());
    }
}

void TMainForm::acRestoreWindowExecute() {
    RestoreFromTray();
}

// Setting the flag first makes FormCloseQuery allow the close instead of hiding to the tray.
void TMainForm::acExitExecute() {
    FExitRequested = true;
    close();
}

// Nothing happens while a scheduler worker runs, and a manual run gets an error dialog. The file
// is saved only when the editor reports a change and the store exists. An EAbort is passed on, and
// an EError is shown. The timer is restored by the scope guard in every case.
void TMainForm::acEditTasksExecute() {
    // No task starts while the tasks are edited; afterwards the timer is as it was found (a
    // manual transfer keeps it off for its own run).
    const bool timerWasActive = timCheck->isActive();
    timCheck->stop();
    const auto restoreTimer = qScopeGuard([this, timerWasActive] {
        if (timerWasActive) {
            timCheck->start();
        }
    });
    if (IsWorkerActive()) {
        return;
    }
    if (FProcessRunning) {
        ShowErrorDialog(QStringLiteral("Вече съществува започнат процес!"));
        return;
    }
    try {
        if (tasks::ShowTasksEditor(this, cbxPharmacy->KeyValues(), cbxPharmacy->Items()) &&
            tasks::GlobalTaskStore) {
            tasks::GlobalTaskStore->Save();
        }
    } catch (const EAbort&) {
        throw;
    } catch (const EError& e) {
        // The tasks file could not be read or written: the operator must know.
        ShowErrorDialog(e.Message());
    }
}

}  // namespace orvx::app
