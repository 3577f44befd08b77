#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "platform/Errors.h"

class QWidget;

namespace orvx::platform {
class TRegistry;
}

namespace orvx::components {

class EFormStoreError : public EError {
public:
    using EError::EError;
};

// Keeps its form's window placement under HKEY_CURRENT_USER\<Key> between runs: restores it
// when the form's window is first shown (or at RestoreNow) and stores it once when the window
// is destroyed or the form is freed, but only after it was restored, so a form that was never
// shown does not overwrite what is stored. The events let the form keep further settings
// under the same key. It watches the form through an event filter, which sees the form's
// events before the form does.
//
// Qt deletes a form's children only after the form's own destructor has run, so a form calls
// OwnerDestroying first thing in its destructor; that is where the store learns that its
// form is being freed (a form deleted with deleteLater is seen without it).
class TNxFormStore : public QObject {
    Q_OBJECT
public:
    enum TStoredFormProp {
        sfpLeft = 0x01,
        sfpTop = 0x02,
        sfpWidth = 0x04,
        sfpHeight = 0x08,
        sfpState = 0x10,
    };
    Q_DECLARE_FLAGS(TStoredFormProps, TStoredFormProp)
    Q_FLAG(TStoredFormProps)

    Q_PROPERTY(int DefaultHeight READ DefaultHeight WRITE SetDefaultHeight)
    Q_PROPERTY(int DefaultWidth READ DefaultWidth WRITE SetDefaultWidth)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Key READ Key WRITE SetKey)
    Q_PROPERTY(TStoredFormProps StoredProps READ StoredProps WRITE SetStoredProps)

    // The owner must be a form (a top-level widget), else EFormStoreError
    // "Owner must inherit from TForm".
    explicit TNxFormStore(QObject* owner);
    ~TNxFormStore() override;

    int DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int value) { FDefaultHeight = value; }
    int DefaultWidth() const { return FDefaultWidth; }
    void SetDefaultWidth(int value) { FDefaultWidth = value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    const QString& Key() const { return FKey; }
    void SetKey(const QString& value) { FKey = value; }
    TStoredFormProps StoredProps() const { return FStoredProps; }
    void SetStoredProps(TStoredFormProps value) { FStoredProps = value; }

    // Called each time the key is needed; may change it.
    std::function<void(TNxFormStore* sender, QString& key)> OnGetKey;
    // Called after the placement was restored or stored, with the key open.
    using TSettingsEvent = std::function<void(TNxFormStore* sender, platform::TRegistry& key)>;
    TSettingsEvent OnRestoreSettings;
    TSettingsEvent OnStoreSettings;

    // Fails with "Form does not have a Window-Handle" before the form's window exists;
    // registry and placement errors go to the application's handler (which drops them).
    void Restore();
    void Store();
    // Restore, and no second restore when the window is shown.
    void RestoreNow();
    QString GetKey();

    // The form is being freed: stop watching it and store once.
    void OwnerDestroying();

    bool Restored() const { return FRestored; }
    bool Stored() const { return FStored; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HasWindow() const;
    // With Enabled and a key: opens the key (creating it), runs the placement step, then the
    // event; errors go to the application's handler.
    void UseKey(void (TNxFormStore::*placement)(platform::TRegistry&), const TSettingsEvent& event);
    void StoreOnce();
    void ReadPlacement(platform::TRegistry& reg);
    void WritePlacement(platform::TRegistry& reg);
    bool PositionRuleApplies() const;
    bool SizeRuleApplies() const;

    QWidget* FForm;
    int FDefaultHeight = 0;
    int FDefaultWidth = 0;
    bool FEnabled = true;
    QString FKey;
    TStoredFormProps FStoredProps = {sfpLeft, sfpTop, sfpWidth, sfpHeight};
    bool FHooked = false;
    bool FRestored = false;
    bool FStored = false;
    // The window is going away: storing may read its last bounds although it has no handle.
    bool FWindowClosing = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TNxFormStore::TStoredFormProps)

}  // namespace orvx::components
