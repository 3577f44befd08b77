/*
 * Saves and restores a top-level form's position, size and window state under a per-user registry
 * key. An event filter on the form restores once, on the first Show, and stores once, when the
 * native window goes away or the form is queued for deletion. FRestored and FStored hold each to
 * once per window, and FStored is reset when a new native window appears. Which values are read or
 * written depends on the form's position mode, whether it is sizeable and the StoredProps flags.
 * Registry access and the settings callbacks run inside UseKey, which swallows every exception.
 */
#include "components/NxFormStore.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "components/FormPosition.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

namespace orvx::components {
namespace {

// Runs before QObject's constructor, so a non-window owner fails before the store is given it as
// parent.
QObject* CheckedOwner(QObject* owner) {
    const auto* form = qobject_cast<QWidget*>(owner);
    if (!form || !form->isWindow()) {
        throw EFormStoreError(QStringLiteral("Owner must inherit from TForm"));
    }
    return owner;
}

// A missing value, or one that does not parse as an integer, gives the default.
int ReadInteger(const platform::TRegistry& reg, const QString& name, int defaultValue) {
    if (!reg.ValueExists(name)) {
        return defaultValue;
    }
    return platform::ParseIniInteger(reg.ReadString(name)).value_or(defaultValue);
}

}  // namespace

TNxFormStore::TNxFormStore(QObject* owner)
    : QObject(CheckedOwner(owner)), FForm(static_cast<QWidget*>(owner)) {
    setObjectName(QStringLiteral("FormStore"));
    FForm->installEventFilter(this);
    FHooked = true;
}

TNxFormStore::~TNxFormStore() = default;

bool TNxFormStore::HasWindow() const {
    // A native window exists only once the widget is created and has a non-zero window id.
    return FForm->testAttribute(Qt::WA_WState_Created) && FForm->internalWinId() != 0;
}

QString TNxFormStore::GetKey() {
    QString key = FKey;
    if (OnGetKey) {
        // OnGetKey may replace the key; an empty result skips all registry access.
        OnGetKey(this, key);
    }
    return key;
}

void TNxFormStore::RestoreNow() {
    Restore();
    // Marked restored, so a later Show does not restore again and the form may store when it
    // closes.
    FRestored = true;
}

void TNxFormStore::OwnerDestroying() {
    if (FHooked) {
        FForm->removeEventFilter(this);
        FHooked = false;
    }
    // FWindowClosing lets Store and WritePlacement run while the window handle may already be
    // gone.
    FWindowClosing = true;
    StoreOnce();
    FWindowClosing = false;
}

void TNxFormStore::StoreOnce() {
    // A form that was never restored stores nothing; FStored stops a second close from writing
    // again.
    if (FRestored && !FStored) {
        FStored = true;
        Store();
    }
}

bool TNxFormStore::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FForm) {
        return false;
    }
    switch (event->type()) {
        case QEvent::WinIdChange:
            if (FForm->internalWinId() != 0) {
                FStored = false;  // a new window: it may store again when it goes
            } else {
                // A zero id means the native window was destroyed: store now, as a closing window.
                FWindowClosing = true;
                StoreOnce();
                FWindowClosing = false;
            }
            break;
        case QEvent::Show:
            if (!FRestored) {
                FRestored = true;
                Restore();
            }
            break;
        case QEvent::DeferredDelete:
            OwnerDestroying();
            break;
        default:
            break;
    }
    // No event is ever consumed; the form still gets each one.
    return false;
}

bool TNxFormStore::PositionRuleApplies() const {
    const TPosition position = FormPosition(FForm);
    // The stored position is used only when the form's own position counts: designed, or default
    // size only.
    return position == TPosition::poDesigned || position == TPosition::poDefaultSizeOnly;
}

bool TNxFormStore::SizeRuleApplies() const {
    const TPosition position = FormPosition(FForm);
    // Size is used only for a sizeable form in one of these modes.
    return (position == TPosition::poDesigned || position == TPosition::poDefaultPosOnly ||
            position == TPosition::poScreenCenter || position == TPosition::poDesktopCenter) &&
           IsSizeableForm(FForm);
}

void TNxFormStore::Restore() {
    if (!HasWindow()) {
        // Raised outside UseKey's try, so it reaches whoever called Restore.
        throw EFormStoreError(QStringLiteral("Form does not have a Window-Handle"));
    }
    UseKey(&TNxFormStore::ReadPlacement, OnRestoreSettings);
}

void TNxFormStore::UseKey(void (TNxFormStore::*placement)(platform::TRegistry&),
                          const TSettingsEvent& event) {
    try {
        if (!FEnabled) {
            return;
        }
        const QString key = GetKey();
        if (key.isEmpty()) {
            return;
        }
        platform::TRegistry reg(platform::TRootKey::CurrentUser);
        reg.OpenKey(key, true);
        (this->*placement)(reg);
        if (event) {
            // The callback runs after the placement, with the registry still open on the form's
            // key.
            event(this, reg);
        }
        reg.CloseKey();
    } catch (...) {
        // Handed to the application's handler of escaped errors, which drops them; the
        // exception logger has recorded the error when it was raised.
    }
}

void TNxFormStore::ReadPlacement(platform::TRegistry& reg) {
    // The rectangle a window without a stored position is centred on, and the screen it is
    // kept on: the main form's, so that on a desktop of several screens it opens beside it.
    const QWidget* mainForm = ApplicationMainForm();
    const QRect reference = mainForm && mainForm != FForm
                                ? mainForm->geometry()
                                : QGuiApplication::primaryScreen()->geometry();
    const QRect screen = ScreenOfRect(reference)->geometry();

    // The normal (un-maximized) geometry, when valid, so a maximized form still gets its restore
    // size.
    const QRect normal =
        FForm->normalGeometry().isValid() ? FForm->normalGeometry() : FForm->geometry();
    int left = normal.left();
    int top = normal.top();
    int right = left + normal.width();
    int bottom = top + normal.height();

    if (SizeRuleApplies()) {
        if (FStoredProps.testFlag(sfpWidth)) {
            // A stored width wins; without one, FDefaultWidth when it is non-zero, otherwise the
            // current width.
            right = left + ReadInteger(reg, QStringLiteral("Width"),
                                       FDefaultWidth != 0 ? FDefaultWidth : right - left);
        }
        if (FStoredProps.testFlag(sfpHeight)) {
            bottom = top + ReadInteger(reg, QStringLiteral("Height"),
                                       FDefaultHeight != 0 ? FDefaultHeight : bottom - top);
        }
    }
    bool leftAbsent = false;
    bool topAbsent = false;
    if (PositionRuleApplies()) {
        if (FStoredProps.testFlag(sfpLeft)) {
            leftAbsent = !reg.ValueExists(QStringLiteral("Left"));
            const int newLeft = ReadInteger(reg, QStringLiteral("Left"), left);
            // Right moves with left, so the width is kept.
            right += newLeft - left;
            left = newLeft;
        }
        if (FStoredProps.testFlag(sfpTop)) {
            topAbsent = !reg.ValueExists(QStringLiteral("Top"));
            const int newTop = ReadInteger(reg, QStringLiteral("Top"), top);
            bottom += newTop - top;
            top = newTop;
        }
    }
    if (leftAbsent) {
        // Centres on the reference: a 1920-wide reference at x 0 and an 800-wide window give left
        // = (1920 - 800) / 2 = 560.
        const int shift = (reference.width() - (right - left)) / 2 + reference.left() - left;
        left += shift;
        right += shift;
    }
    if (topAbsent) {
        const int shift = (reference.height() - (bottom - top)) / 2 + reference.top() - top;
        top += shift;
        bottom += shift;
    }

    // Keep the window on the screen; one larger than the screen ends at its left/top edge.
    const int screenRight = screen.left() + screen.width();
    const int screenBottom = screen.top() + screen.height();
    // Right and bottom are clamped before left and top, so a window taller than a 1080 screen at
    // top 0 first goes to top -120, then back to top 0 with bottom 1200, sticking out below.
    if (bottom > screenBottom) {
        top -= bottom - screenBottom;
        bottom = screenBottom;
    }
    if (right > screenRight) {
        left -= right - screenRight;
        right = screenRight;
    }
    if (left < screen.left()) {
        right += screen.left() - left;
        left = screen.left();
    }
    if (top < screen.top()) {
        bottom += screen.top() - top;
        top = screen.top();
    }
    FForm->setGeometry(left, top, right - left, bottom - top);

    if (FStoredProps.testFlag(sfpState)) {
        // 1 minimized, 2 maximized, anything else normal: the codes WritePlacement writes.
        switch (ReadInteger(reg, QStringLiteral("State"), 0)) {
            case 1:
                FForm->setWindowState(Qt::WindowMinimized);
                break;
            case 2:
                FForm->setWindowState(Qt::WindowMaximized);
                break;
            default:
                FForm->setWindowState(Qt::WindowNoState);
                break;
        }
    }
}

void TNxFormStore::Store() {
    // Once the window is gone, only a store made while closing goes ahead.
    if (!HasWindow() && !FWindowClosing) {
        return;
    }
    UseKey(&TNxFormStore::WritePlacement, OnStoreSettings);
}

void TNxFormStore::WritePlacement(platform::TRegistry& reg) {
    if (!HasWindow() && !FWindowClosing) {
        throw EFormStoreError(QStringLiteral("Form does not have a Window-Handle"));
    }
    const QRect normal =
        FForm->normalGeometry().isValid() ? FForm->normalGeometry() : FForm->geometry();
    if (PositionRuleApplies()) {
        if (FStoredProps.testFlag(sfpLeft)) {
            reg.WriteString(QStringLiteral("Left"), QString::number(normal.left()));
        }
        if (FStoredProps.testFlag(sfpTop)) {
            reg.WriteString(QStringLiteral("Top"), QString::number(normal.top()));
        }
    }
    if (SizeRuleApplies()) {
        if (FStoredProps.testFlag(sfpWidth)) {
            reg.WriteString(QStringLiteral("Width"), QString::number(normal.width()));
        }
        if (FStoredProps.testFlag(sfpHeight)) {
            reg.WriteString(QStringLiteral("Height"), QString::number(normal.height()));
        }
    }
    if (FStoredProps.testFlag(sfpState)) {
        const Qt::WindowStates state = FForm->windowState();
        // Minimized is tested first, so a window minimized from maximized stores 1.
        const int value = state.testFlag(Qt::WindowMinimized)   ? 1
                          : state.testFlag(Qt::WindowMaximized) ? 2
                                                                : 0;
        reg.WriteString(QStringLiteral("State"), QString::number(value));
    }
}

}  // namespace orvx::components
