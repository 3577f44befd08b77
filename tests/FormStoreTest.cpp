/*
 * Tests how a form's store restores and saves its placement under a registry key. TStoredForm
 * gives each form a store and tells the store first when the form is freed, which is when settings
 * are written. The fixture makes a 600x400 main form at (100,100) for forms to centre on, and its
 * helpers read and write the key directly. Each test shows a form, which restores its settings
 * once, then frees or destroys it and checks what was stored. Screens are taken to be 1280x1024
 * except in the two-screen test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>

#include "components/FormPosition.h"
#include "components/NxFormStore.h"
#include "platform/Registry.h"
#include "tests/support/TempConfigHome.h"

using namespace orvx;
using components::TNxFormStore;
using components::TPosition;
using platform::TRegistry;

namespace {

// Every store and helper here uses this one key; tests delete it to start from no stored values.
const QString kKey = QStringLiteral("Software\\Brenwick\\Orvenix\\Test\\Form");

// A form with a store, freed the way the program's forms are: the form tells its store first.
class TStoredForm : public QWidget {
public:
    // A form with an owner gets Qt::Window so it stays a top-level form and not a child control,
    // which the store would refuse. The geometry set here is the designed placement the tests
    // expect whenever nothing is restored, e.g. (30, 77).
    explicit TStoredForm(QWidget* owner = nullptr, TPosition position = TPosition::poDesigned)
        : QWidget(owner, owner ? Qt::Window : Qt::WindowFlags()) {
        components::SetFormPosition(this, position);
        setGeometry(30, 77, 300, 200);
        FormStore = new TNxFormStore(this);
        FormStore->SetKey(kKey);
    }
    // Runs before the QWidget destructor, while the form is still whole, so the store can still
    // read its geometry and write it.
    ~TStoredForm() override { FormStore->OwnerDestroying(); }

    using QWidget::create;
    using QWidget::destroy;

    TNxFormStore* FormStore;
};

class FormStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        FMainForm.setGeometry(100, 100, 600, 400);
        components::SetApplicationMainForm(&FMainForm);
    }

    // The key is created if missing; ASSERT_TRUE only returns from this helper, so the test goes
    // on after a failure.
    static void StoreValues(const QList<std::pair<QString, QString>>& values) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        for (const auto& [name, value] : values) {
            reg.WriteString(name, value);
        }
    }

    // The sentinel tells a missing key apart from a key with no values; sorting makes the
    // comparison independent of registry order.
    static QStringList StoredNames() {
        TRegistry reg;
        if (!reg.OpenKeyReadOnly(kKey)) {
            return {"<no key>"};
        }
        QStringList names = reg.GetValueNames();
        names.sort();
        return names;
    }

    static QString Stored(const QString& name) {
        TRegistry reg;
        reg.OpenKeyReadOnly(kKey);
        return reg.ValueExists(name) ? reg.ReadString(name) : QStringLiteral("<none>");
    }

    // Shows the form, then frees it (which stores its settings).
    static QRect ShowAndFree(std::unique_ptr<TStoredForm> form) {
        form->show();
        // Taken while shown, because the reset that follows frees the form and writes its
        // settings.
        const QRect shown = form->geometry();
        form.reset();
        return shown;
    }

    // Declared before FMainForm, so it is destroyed after the main form.
    test::TTempConfigHome FConfigHome;
    QWidget FMainForm;
};

}  // namespace

TEST_F(FormStoreTest, FirstRunCentresOnTheMainFormAndTheNextRunComesBackThere) {
    // First run centres on the main form: left 100 + (600 - 300) / 2 = 250, top 100 + (400 - 200)
    // / 2 = 200.
    EXPECT_EQ(ShowAndFree(std::make_unique<TStoredForm>()), QRect(250, 200, 300, 200));
    EXPECT_EQ(StoredNames(), QStringList({"Height", "Left", "Top", "Width"}));
    EXPECT_EQ(Stored("Left"), "250");
    EXPECT_EQ(Stored("Top"), "200");
    EXPECT_EQ(Stored("Width"), "300");
    EXPECT_EQ(Stored("Height"), "200");

    StoreValues({{"Left", "40"}, {"Top", "60"}, {"Width", "500"}, {"Height", "350"}});
    auto form = std::make_unique<TStoredForm>();
    form->show();
    EXPECT_EQ(form->geometry(), QRect(40, 60, 500, 350));
    form->setGeometry(45, 65, 510, 360);
    form.reset();
    EXPECT_EQ(Stored("Left"), "45");
    EXPECT_EQ(Stored("Height"), "360");

    // The main form itself is centred on the screen.
    TRegistry().DeleteKey(kKey);
    // Cleared first so the new form becomes the main form and is centred on the screen rather than
    // on another form.
    components::SetApplicationMainForm(nullptr);
    TStoredForm mainForm;
    components::SetApplicationMainForm(&mainForm);
    mainForm.show();
    EXPECT_EQ(mainForm.geometry(), QRect((1280 - 300) / 2, (1024 - 200) / 2, 300, 200));
}

TEST_F(FormStoreTest, StoredPlacementIsKeptOnTheScreen) {
    struct Case {
        QList<std::pair<QString, QString>> Values;
        QRect Expected;
    };
    // Placements are pulled back onto the screen: Left 1200 + 300 passes 1280, so it becomes 980.
    // A missing Top falls back to centring, top 200, while an unreadable "abc" keeps the designed
    // 77. "$20" and "0x10" are read as hex, 32 and 16, and "1e3" is ignored.
    const QList<Case> cases = {
        {{{"Left", "-50"}, {"Top", "10"}}, QRect(0, 10, 300, 200)},
        {{{"Left", "10"}, {"Top", "-7"}}, QRect(10, 0, 300, 200)},
        {{{"Left", "1200"}, {"Top", "950"}}, QRect(980, 824, 300, 200)},
        {{{"Left", "100"}, {"Width", "5000"}}, QRect(0, 200, 5000, 200)},
        {{{"Left", "400"}, {"Top", "abc"}}, QRect(400, 77, 300, 200)},  // not centred
        {{{"Left", "$20"}, {"Top", "0x10"}, {"Height", "1e3"}}, QRect(32, 16, 300, 200)},
    };
    for (const Case& c : cases) {
        TRegistry().DeleteKey(kKey);
        StoreValues(c.Values);
        auto form = std::make_unique<TStoredForm>();
        form->show();
        EXPECT_EQ(form->geometry(), c.Expected) << c.Values.first().second.toStdString();
    }
}

TEST_F(FormStoreTest, DefaultSizesAndTheWindowState) {
    auto form = std::make_unique<TStoredForm>();
    form->FormStore->SetDefaultWidth(420);
    // No position flags, so the stored Left is neither read nor written. With no stored Width, the
    // default of 420 is used, and State 2 maximizes the form.
    form->FormStore->SetStoredProps(TNxFormStore::sfpWidth | TNxFormStore::sfpHeight |
                                    TNxFormStore::sfpState);
    StoreValues({{"Left", "5"}, {"State", "2"}});
    form->show();
    // normalGeometry is used because the form is maximized.
    EXPECT_EQ(form->normalGeometry(), QRect(30, 77, 420, 200));  // no position flags
    EXPECT_TRUE(form->isMaximized());
    form.reset();
    EXPECT_EQ(StoredNames(), QStringList({"Height", "Left", "State", "Width"}));
    EXPECT_EQ(Stored("State"), "2");
    EXPECT_EQ(Stored("Width"), "420");
    EXPECT_EQ(Stored("Left"), "5");  // left alone

    // A form whose size is fixed keeps it.
    auto fixed = std::make_unique<TStoredForm>();
    // A fixed size is not overridden by the stored 420 and is not written back, so Width stays
    // "420".
    fixed->setFixedSize(300, 200);
    fixed->show();
    EXPECT_EQ(fixed->size(), QSize(300, 200));
    fixed.reset();
    EXPECT_EQ(Stored("Width"), "420");
}

TEST_F(FormStoreTest, OwnerFormCentreKeepsOnlyWhatTheEventsStore) {
    StoreValues({{"Left", "1"}, {"Top", "2"}, {"Width", "3"}, {"Height", "4"}});
    int restored = 0;
    // Centring on the owner ignores all four stored values. Only the events change the key, so Top
    // keeps its "2".
    auto form = std::make_unique<TStoredForm>(&FMainForm, TPosition::poOwnerFormCenter);
    form->FormStore->OnRestoreSettings = [&](TNxFormStore*, TRegistry& key) {
        ++restored;
        EXPECT_EQ(key.CurrentPath(), kKey);
        EXPECT_EQ(key.ReadString("Left"), "1");
    };
    form->FormStore->OnStoreSettings = [](TNxFormStore*, TRegistry& key) {
        key.DeleteValue("Left");
        key.WriteString("Grid", "x");
    };
    form->show();
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(form->geometry(), QRect(250, 200, 300, 200));  // centred on its owner
    form->hide();
    form->show();
    // Hiding and showing again does not restore a second time.
    EXPECT_EQ(restored, 1);
    form.reset();
    EXPECT_EQ(StoredNames(), QStringList({"Grid", "Height", "Top", "Width"}));
    EXPECT_EQ(Stored("Top"), "2");
}

TEST_F(FormStoreTest, NothingIsReadOrWrittenWithoutAShowingAKeyOrEnabled) {
    // Never shown: nothing written.
    std::make_unique<TStoredForm>().reset();
    EXPECT_EQ(StoredNames(), QStringList({"<no key>"}));

    StoreValues({{"Left", "5"}, {"Top", "6"}});
    for (const bool enabled : {false, true}) {
        int events = 0;
        auto form = std::make_unique<TStoredForm>();
        // Disabled, or enabled with an empty key: neither event fires, and the stored values stay
        // untouched.
        form->FormStore->SetEnabled(enabled);
        if (enabled) {
            form->FormStore->SetKey(QString());
        }
        form->FormStore->OnRestoreSettings = [&](TNxFormStore*, TRegistry&) { ++events; };
        form->FormStore->OnStoreSettings = [&](TNxFormStore*, TRegistry&) { ++events; };
        form->show();
        EXPECT_EQ(form->geometry(), QRect(30, 77, 300, 200));
        form->move(500, 500);
        form.reset();
        EXPECT_EQ(events, 0);
        EXPECT_EQ(StoredNames(), QStringList({"Left", "Top"}));
        EXPECT_EQ(Stored("Left"), "5");
    }

    // The key can come from OnGetKey alone.
    auto form = std::make_unique<TStoredForm>();
    form->FormStore->SetKey(QString());
    form->FormStore->OnGetKey = [](TNxFormStore*, QString& key) { key = kKey; };
    form->show();
    EXPECT_EQ(form->geometry(), QRect(5, 6, 300, 200));
}

TEST_F(FormStoreTest, ErrorsAndTheStoreOnceRule) {
    QWidget form;
    QWidget child(&form);
    try {
        // An owner that is a child widget is rejected when the store is constructed.
        TNxFormStore store(&child);
        ADD_FAILURE() << "a child control was taken as a form";
    } catch (const components::EFormStoreError& e) {
        EXPECT_EQ(e.Message(), "Owner must inherit from TForm");
    }

    auto stored = std::make_unique<TStoredForm>();
    try {
        stored->FormStore->RestoreNow();
        ADD_FAILURE() << "restored without a window";
    } catch (const components::EFormStoreError& e) {
        EXPECT_EQ(e.Message(), "Form does not have a Window-Handle");
    }
    EXPECT_FALSE(stored->FormStore->Restored());

    // Restored before it is shown, as the tasks editor does; showing does not restore again.
    StoreValues({{"Left", "11"}, {"Top", "12"}});
    // winId() creates the native window that RestoreNow needs; after that, show() does not restore
    // again.
    stored->winId();
    stored->FormStore->RestoreNow();
    EXPECT_EQ(stored->geometry(), QRect(11, 12, 300, 200));
    stored->move(600, 600);
    stored->show();
    EXPECT_EQ(stored->geometry(), QRect(600, 600, 300, 200));

    // The window's destruction stores once; a new window may store again.
    stored->destroy();
    EXPECT_EQ(Stored("Left"), "600");
    stored->move(610, 610);
    stored->destroy();
    EXPECT_EQ(Stored("Left"), "600");
    stored->create();
    stored->move(620, 620);
    stored.reset();
    EXPECT_EQ(Stored("Left"), "620");
}

TEST_F(FormStoreTest, OnADesktopOfTwoScreensTheWindowStaysBesideTheMainForm) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    FMainForm.setGeometry(1400, 100, 600, 400);  // on the second screen (1280..2304 x 0..768)
    StoreValues({{"Left", "100"}, {"Top", "700"}});
    auto form = std::make_unique<TStoredForm>();
    form->show();
    // The window is kept on the main form's screen: left 100 becomes 1280, and top 700 + 200
    // passes 768, so it becomes 568.
    EXPECT_EQ(form->geometry(), QRect(1280, 568, 300, 200));
    form.reset();

    TRegistry().DeleteKey(kKey);
    StoreValues({{"Left", "3000"}});
    form = std::make_unique<TStoredForm>();
    form->show();
    // Left 3000 is clamped to 2304 - 300. With no stored Top, it is centred on the main form: 100
    // + (400 - 200) / 2 = 200.
    EXPECT_EQ(form->geometry(), QRect(2304 - 300, 200, 300, 200));  // centred vertically
}
