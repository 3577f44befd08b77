/*
 * Tests TRegistry, a hive-based key and value store kept under the temporary config home that
 * TTempConfigHome provides. The tests cover opening keys by relative or absolute path, names that
 * match regardless of case but keep their first spelling, deletion of whole subtrees, and string
 * values with awkward names. They also check that each root hive has its own file and that the
 * exception messages name the key or value when a write cannot happen. ErrorOf turns a thrown
 * ERegistryException into its message so that text can be compared exactly.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "platform/Registry.h"
#include "tests/support/TempConfigHome.h"

using orvx::platform::ERegistryException;
using orvx::platform::TRegistry;
using orvx::platform::TRootKey;
using orvx::test::TTempConfigHome;

namespace {

// Returns the message of an ERegistryException thrown by action, or the "<no error>" text if
// nothing is thrown. Any other exception propagates.
QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ERegistryException& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

}  // namespace

TEST(Registry, KeysAreCreatedOpenedAndDeletedLikeTheRegistry) {
    TTempConfigHome home;
    TRegistry reg;
    // Opening a missing key without creating it fails and leaves no current key.
    EXPECT_FALSE(reg.OpenKey("Software\\Brenwick\\Orvenix", false));
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_FALSE(reg.KeyExists("Software"));

    ASSERT_TRUE(reg.OpenKey("Software\\Brenwick\\Orvenix", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Brenwick\\Orvenix");
    // Relative to the current key, then from the hive with a leading backslash.
    ASSERT_TRUE(reg.OpenKey("ocentral_repl_fixer\\TasksEditForm", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Brenwick\\Orvenix\\ocentral_repl_fixer\\TasksEditForm");
    // A failed open keeps the previous current key.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Brenwick\\Orvenix\\ocentral_repl_fixer\\TasksEditForm");
    ASSERT_TRUE(reg.OpenKey("\\Software\\Brenwick", false));
    EXPECT_EQ(reg.GetKeyNames(), QStringList{"Orvenix"});

    // An empty key stays; names compare without regard to case and keep their first spelling.
    TRegistry other;
    // A second TRegistry sees keys made by the first, whatever case its path uses.
    EXPECT_TRUE(other.KeyExists("SOFTWARE\\brenwick\\ORVENIX\\OCentral_Repl_Fixer\\tasksEDITform"));
    ASSERT_TRUE(other.OpenKey("software\\BRENWICK\\Orvenix\\New", true));
    ASSERT_TRUE(other.OpenKey("\\Software\\Brenwick\\Orvenix", false));
    EXPECT_EQ(other.GetKeyNames(), (QStringList{"New", "ocentral_repl_fixer"}));
    EXPECT_TRUE(other.HasSubKeys());

    // Deleting a key takes its sub-keys and values with it.
    other.OpenKey("ocentral_repl_fixer", false);
    other.WriteString("Left", "10");
    other.CloseKey();
    // Deletion matches the key regardless of case. Deleting the same key again returns false.
    EXPECT_TRUE(other.DeleteKey("Software\\Brenwick\\Orvenix\\OCENTRAL_REPL_FIXER"));
    EXPECT_FALSE(other.KeyExists("Software\\Brenwick\\Orvenix\\ocentral_repl_fixer"));
    EXPECT_FALSE(
        other.KeyExists("Software\\Brenwick\\Orvenix\\ocentral_repl_fixer\\TasksEditForm"));
    EXPECT_TRUE(other.KeyExists("Software\\Brenwick\\Orvenix\\New"));
    EXPECT_FALSE(other.DeleteKey("Software\\Brenwick\\Orvenix\\ocentral_repl_fixer"));
    // The recreated key is empty, which shows its earlier values were removed with it.
    ASSERT_TRUE(other.OpenKey("Software\\Brenwick\\Orvenix\\ocentral_repl_fixer", true));
    EXPECT_TRUE(other.GetValueNames().isEmpty());
}

TEST(Registry, StringValuesComeBackAsWritten) {
    TTempConfigHome home;
    // Each pair is a value name and the text it must return. The empty name is the default value.
    // Names starting with @, slashes, backslashes, percent signs, quotes, CRLF and Cyrillic must
    // all come back unchanged.
    const QList<std::pair<QString, QString>> values = {
        {"dgrTasks.PHARM_ID", "0,96,1,1,1,7,0"},
        {"", "18,1"},  // the key's default value
        {"Left", "-50"},
        {"Spaces", "  lead and trail  "},
        {"Quotes", "a\"b\\c;d=e"},
        {"Lines", "ред\r\nнов"},
        {"Empty", ""},
        {"@", "@Variant(not a variant)"},
        {"@key", "true"},
        {"a/b\\c%2F", "1, 2"},
        {"Име", "Кирилица"},
    };
    {
        // This writer is destroyed before the reads below, so the values must outlast the instance
        // that wrote them.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Test", true));
        // Before anything is written, the default value is absent and reads as empty text.
        EXPECT_FALSE(reg.ValueExists(""));
        EXPECT_EQ(reg.ReadString(""), "");
        for (const auto& [name, value] : values) {
            reg.WriteString(name, value);
        }
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Test"));
    for (const auto& [name, value] : values) {
        EXPECT_TRUE(reg.ValueExists(name)) << name.toStdString();
        EXPECT_EQ(reg.ReadString(name), value) << name.toStdString();
    }
    QStringList expectedNames;
    for (const auto& [name, value] : values) {
        expectedNames << name;
    }
    QStringList names = reg.GetValueNames();
    names.sort();
    expectedNames.sort();
    EXPECT_EQ(names, expectedNames);
    EXPECT_TRUE(reg.GetKeyNames().isEmpty());
    // Reads match value names regardless of case.
    EXPECT_EQ(reg.ReadString("LEFT"), "-50");
    EXPECT_FALSE(reg.ValueExists("Missing"));
    EXPECT_EQ(reg.ReadString("Missing"), "");

    // Rewriting a value keeps one value under its first spelling.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Test", false));
    reg.WriteString("LEFT", "7");
    EXPECT_EQ(reg.ReadString("Left"), "7");
    EXPECT_EQ(reg.GetValueNames().count("Left"), 1);
    EXPECT_TRUE(reg.DeleteValue("left"));
    EXPECT_FALSE(reg.ValueExists("Left"));
    EXPECT_FALSE(reg.DeleteValue("Left"));
    // Deleting the default value leaves a value literally named "@" in place.
    EXPECT_TRUE(reg.DeleteValue(""));
    EXPECT_FALSE(reg.ValueExists(""));
    EXPECT_TRUE(reg.ValueExists("@"));
}

TEST(Registry, TheTwoHivesAreKeptApart) {
    TTempConfigHome home;
    TRegistry machine(TRootKey::LocalMachine);
    ASSERT_TRUE(machine.OpenKey("Software\\Brenwick\\Orvenix\\OCentralRireRedod", true));
    machine.WriteString("Value", "machine");
    TRegistry user(TRootKey::CurrentUser);
    // A key written under LocalMachine is invisible under CurrentUser until that hive creates it
    // itself.
    EXPECT_FALSE(user.KeyExists("Software\\Brenwick\\Orvenix\\OCentralRireRedod"));
    ASSERT_TRUE(user.OpenKey("Software\\Brenwick\\Orvenix\\OCentralRireRedod", true));
    EXPECT_FALSE(user.ValueExists("Value"));
    EXPECT_TRUE(QFile::exists(home.HiveFile("HKEY_LOCAL_MACHINE")));
    EXPECT_TRUE(QFile::exists(home.HiveFile("HKEY_CURRENT_USER")));

    // Switching the root key drops the current key.
    user.SetRootKey(TRootKey::LocalMachine);
    EXPECT_FALSE(user.HasCurrentKey());
    ASSERT_TRUE(user.OpenKeyReadOnly("Software\\Brenwick\\Orvenix\\OCentralRireRedod"));
    EXPECT_EQ(user.ReadString("Value"), "machine");
}

TEST(Registry, WritesThatCannotHappenRaiseNamingTheKeyOrValue) {
    TTempConfigHome home;
    TRegistry reg;
    // Writing without an open key throws, and the message names the value.
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("Left", "1"); }), "Failed to set data for 'Left'");
    ASSERT_TRUE(reg.OpenKey("Software\\Test", true));
    reg.WriteString("Left", "1");
    // After a read-only open, WriteString throws, DeleteValue returns false, and the stored value
    // stays as it was.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Test"));
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("Left", "2"); }), "Failed to set data for 'Left'");
    EXPECT_FALSE(reg.DeleteValue("Left"));
    EXPECT_EQ(reg.ReadString("Left"), "1");

    // A configuration folder below a plain file cannot be created.
    QFile blocker(home.Path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Points the config home below a plain file, so no hive folder can be created under it.
    qputenv("XDG_CONFIG_HOME", (home.Path() + "/blocker/config").toLocal8Bit());
    TRegistry blocked(TRootKey::LocalMachine);
    EXPECT_EQ(
        ErrorOf([&] { blocked.OpenKey("Software\\Brenwick\\Orvenix\\OCentralRireRedod", true); }),
        "Failed to create key Software\\Brenwick\\Orvenix\\OCentralRireRedod");
    // A failed create leaves no current key. KeyExists then answers false instead of throwing.
    EXPECT_FALSE(blocked.HasCurrentKey());
    EXPECT_EQ(ErrorOf([&] { blocked.CreateKey("Software\\X"); }),
              "Failed to create key Software\\X");
    EXPECT_FALSE(blocked.KeyExists("Software\\Brenwick\\Orvenix\\OCentralRireRedod"));
    EXPECT_FALSE(blocked.KeyExists("Software"));
    // reg was made before the config home changed, yet its write now fails with the same message.
    EXPECT_EQ(ErrorOf([&] {
                  reg.OpenKey("\\Software\\Test", false);
                  reg.WriteString("Left", "3");
              }),
              "Failed to set data for 'Left'");
}
