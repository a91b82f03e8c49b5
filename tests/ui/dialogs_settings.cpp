// The settings dialog and EditServerSettings, driven through the real widgets.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <optional>

#include "app/edit_texts.h"
#include "app/settings_editor.h"
#include "app/settings_row.h"
#include "dialogs_support.h"
#include "ui/common/qt_registry_values.h"
#include "ui/store/character_picker.h"
#include "ui/store/settings_dialog.h"
#include "support/fake_prompts.h"
#include "support/temp_dir.h"

using namespace talvesso;
using namespace talvesso::test;

namespace {

// A port no one listens on right now.
int FreePort() {
  // Listening on port 0 lets the system pick an unused port; the probe closes when it goes out of
  // scope, so the port is free again but nothing holds it until the test uses it.
  QTcpServer probe;
  probe.listen(QHostAddress::Any, 0);
  return probe.serverPort();
}

}  // namespace

// Each test gets a fresh set of objects from init(): a temp registry folder, a program folder,
// recorded prompts, the picker, the registry values, the row, the editor and the dialog. cleanup()
// destroys them in the reverse order.
class TestSettingsDialog : public QObject {
  Q_OBJECT

  std::unique_ptr<TTempDir> Registry;
  std::unique_ptr<TProgramFolder> Folder;
  std::unique_ptr<TFakePrompts> Prompts;
  std::unique_ptr<TCharacterPicker> CharacterPicker;
  std::unique_ptr<TQtRegistryValues> RegistryValues;
  // Built over the program folder's databases, so saves land in the row that StoredSettings()
  // reads back.
  std::unique_ptr<TDatabaseSettingsRow> Row;
  // Joins the in-memory settings, the row and the registry values; the dialog saves through it.
  std::unique_ptr<TSettingsEditor> Editor;
  // Holds references to the editor, the prompts and the picker, so it must be destroyed before any
  // of them.
  std::unique_ptr<TSettingsDialog> Dialog;

  // Opens the dialog the way the toolbar does and waits until it has closed: whether the
  // values were saved, or nothing when it never closed.
  std::optional<bool> EditAndWait() {
    // Stays empty until the callback runs, so an empty result means the dialog never reported
    // closing.
    std::optional<bool> saved;
    // The test's act must already be scheduled with WhenShown, because this call only returns when
    // the dialog closes or the wait ends.
    EditServerSettings(*Dialog, [&saved](bool stored) { saved = stored; });
    // Processes events for up to 10000 ms; the act scheduled by WhenShown runs in this time and
    // must close the dialog.
    QTest::qWaitFor([&saved] { return saved.has_value(); }, 10000);
    return saved;
  }

 private slots:
  // Objects are built in dependency order: each one below takes references to those made before
  // it.
  void init() {
    // The registry values the dialog writes stay in this test's folder.
    Registry = std::make_unique<TTempDir>();
    // Set before any object below is created, so that values written under the user scope go to
    // this test's temp folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(Registry->Folder()));
    Folder = std::make_unique<TProgramFolder>();
    Prompts = std::make_unique<TFakePrompts>();
    CharacterPicker = std::make_unique<TCharacterPicker>();
    // The same name the tests pass to QSettings when they read the dialog's values back.
    RegistryValues = std::make_unique<TQtRegistryValues>("talvesso");
    Row = std::make_unique<TDatabaseSettingsRow>(Folder->Databases);
    Editor = std::make_unique<TSettingsEditor>(Folder->Settings, *Row, *RegistryValues);
    Dialog = std::make_unique<TSettingsDialog>(*Editor, *Prompts, *CharacterPicker);
  }
  // Reverse of init(): each object goes before what it refers to, and the temp registry folder
  // goes last, after everything that could write to it.
  void cleanup() {
    Dialog.reset();
    Editor.reset();
    Row.reset();
    RegistryValues.reset();
    CharacterPicker.reset();
    Prompts.reset();
    Folder.reset();
    Registry.reset();
  }

  void firstShowingWithEmptyPortChoosesAFreePortAndSaysSo() {
    bool looked = false;
    // Scheduled before EditAndWait opens the dialog; the lambda runs once the dialog is visible.
    WhenShown(Dialog.get(), [&] {
      // No server name stored yet: empty boxes, every switch on, the port box locked.
      looked = Dialog->edtSvrName->text().isEmpty() && Dialog->edtSvrPort->text().isEmpty() &&
               Dialog->chkAutoPort->isChecked() && Dialog->chkAutoLogin->isChecked() &&
               Dialog->chkAutoShare->isChecked() && !Dialog->edtSvrPort->isEnabled() &&
               Dialog->spnConnMax->value() == 50 && Dialog->spnPopupClose->value() == 2;
      // The leading and trailing spaces are trimmed on save, which is why the stored name below
      // has none.
      Dialog->edtSvrName->setText(QString::fromUtf8("  우리집 서버  "));
      // With the automatic port ticked and the port box empty, OK picks a port itself and reports
      // it in one information message.
      QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
    });
    QCOMPARE(EditAndWait(), std::optional<bool>(true));
    QVERIFY(looked);

    // Exactly one message: the port notice, and no error.
    QCOMPARE(Prompts->Messages.size(), size_t(1));
    const auto& message = Prompts->Messages[0];
    QCOMPARE(message.Kind, TMessageKind::Information);
    const TServerConfig stored = Folder->StoredSettings();
    QVERIFY(stored.Port > 0);
    // The message embeds the chosen port, so the expected text is built from the stored value.
    QCOMPARE(message.Text,
             "포트번호가 " + std::to_string(stored.Port) + "번으로 자동설정 되었습니다");
    // The chosen port is also written back into the port box.
    QCOMPARE(Dialog->edtSvrPort->text(), QString::number(stored.Port));
    QCOMPARE(stored.Name, std::string("우리집 서버"));
    QCOMPARE(stored.MaxConn, 50);
    QCOMPARE(stored.PopupClose, 2);
    QCOMPARE(stored.AutoPort, 1);
    QCOMPARE(stored.AutoLogin, 1);
    QCOMPARE(stored.AutoShare, 1);
    // The save updates the in-memory settings as well as the row.
    QCOMPARE(Folder->Settings.Snapshot().Port, stored.Port);
  }

  void freePortIsStoredWithoutAMessage() {
    const int port = FreePort();
    WhenShown(Dialog.get(), [&] {
      Dialog->edtSvrName->setText("srv");
      // The click runs the click handler, which unticks the box and enables the port edit.
      QTest::mouseClick(Dialog->chkAutoPort, Qt::LeftButton);  // unlocks the port box
      QVERIFY(Dialog->edtSvrPort->isEnabled());
      Dialog->edtSvrPort->setText(QString::number(port));
      // Stepping down by 40 from the default 50 gives 10, checked against the stored MaxConn
      // below.
      Dialog->spnConnMax->stepBy(-40);
      // Stepping up by 1 from the default 2 gives 3.
      Dialog->spnPopupClose->stepBy(1);
      QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
    });
    QCOMPARE(EditAndWait(), std::optional<bool>(true));
    // A typed port that is free is stored without any message.
    QVERIFY(Prompts->Messages.empty());
    const TServerConfig stored = Folder->StoredSettings();
    QCOMPARE(stored.Port, port);
    QCOMPARE(stored.AutoPort, 0);
    QCOMPARE(stored.MaxConn, 10);
    QCOMPARE(stored.PopupClose, 3);
  }

  void takenPortShowsTheErrorAndKeepsTheDialogOpen() {
    QTcpServer taken;
    // The listener keeps the port bound for the whole test, so the dialog's check of that port
    // fails.
    QVERIFY(taken.listen(QHostAddress::Any, 0));
    const int port = taken.serverPort();
    bool stayedOpen = false;
    WhenShown(Dialog.get(), [&] {
      Dialog->edtSvrName->setText("srv");
      // The automatic port is ticked and the box disabled: the shown port is checked anyway.
      Dialog->edtSvrPort->setText(QString::number(port));
      QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
      // Read straight after the click: the refusal leaves the dialog open rather than closing it.
      stayedOpen = Dialog->isVisible();
      // The act must close the dialog itself, otherwise EditAndWait would time out.
      QTest::mouseClick(Dialog->btnCancel, Qt::LeftButton);
    });
    QCOMPARE(EditAndWait(), std::optional<bool>(false));
    QVERIFY(stayedOpen);
    QCOMPARE(Prompts->Messages.size(), size_t(1));
    QCOMPARE(Prompts->Messages[0].Kind, TMessageKind::Error);
    QVERIFY(!Prompts->Messages[0].Text.empty());
    // The initial row has an empty name, so an empty name shows nothing was written.
    QCOMPARE(Folder->StoredSettings().Name, std::string());  // nothing stored
    QCOMPARE(Folder->Settings.Snapshot().Name, std::string());
  }

  void emptyNameIsRefused() {
    bool stayedOpen = false;
    WhenShown(Dialog.get(), [&] {
      // A name of only spaces trims to empty and counts as missing.
      Dialog->edtSvrName->setText("   ");
      QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
      stayedOpen = Dialog->isVisible();
      Dialog->close();  // the system menu's close counts as cancel
    });
    QCOMPARE(EditAndWait(), std::optional<bool>(false));
    QVERIFY(stayedOpen);
    QCOMPARE(Prompts->Messages.size(), size_t(1));
    QCOMPARE(Prompts->Messages[0].Kind, TMessageKind::Error);
    QCOMPARE(Prompts->Messages[0].Text, std::string("서버명은 반드시 입력해야 합니다!"));
  }

  void storedSettingsFillTheDialogAndCancelChangesNothing() {
    // Starting from the snapshot keeps every field not set below.
    TServerConfig config = Folder->Settings.Snapshot();
    config.Name = "보관된 서버";
    config.Port = 4321;
    config.MaxConn = 7;
    config.PopupClose = 4;
    config.AutoPort = 0;
    config.AutoLogin = 0;
    config.AutoShare = 1;
    config.UserID = "member";
    // Replace changes only the in-memory settings: the row's name stays empty (checked below).
    Folder->Settings.Replace(config);
    bool filled = false;
    WhenShown(Dialog.get(), [&] {
      // Filled from the in-memory settings; with AutoPort 0 the port box is enabled.
      filled = Dialog->edtSvrName->text() == QString::fromUtf8("보관된 서버") &&
               Dialog->edtSvrPort->text() == "4321" && Dialog->edtSvrPort->isEnabled() &&
               Dialog->spnConnMax->value() == 7 && Dialog->spnPopupClose->value() == 4 &&
               !Dialog->chkAutoPort->isChecked() && !Dialog->chkAutoLogin->isChecked() &&
               Dialog->chkAutoShare->isChecked();
      Dialog->edtSvrName->setText("changed");
      QTest::mouseClick(Dialog->btnCancel, Qt::LeftButton);
    });
    QCOMPARE(EditAndWait(), std::optional<bool>(false));
    QVERIFY(filled);
    // Cancel leaves the in-memory settings as they were before the edit.
    QCOMPARE(Folder->Settings.Snapshot().Name, std::string("보관된 서버"));
    // The row was never written, so it still has the empty name.
    QCOMPARE(Folder->StoredSettings().Name, std::string());

    // A settings record without a name: the spin boxes keep what they showed last.
    Folder->Settings.Replace(TServerConfig{});
    bool kept = false;
    WhenShown(Dialog.get(), [&] {
      // The same dialog object is reused across both showings, so the previous values can still be
      // on the spin boxes; the name box is empty and the automatic port is ticked.
      kept = Dialog->spnConnMax->value() == 7 && Dialog->spnPopupClose->value() == 4 &&
             Dialog->chkAutoPort->isChecked() && Dialog->edtSvrName->text().isEmpty();
      // reject() closes the dialog like Cancel, so EditAndWait reports false.
      Dialog->reject();
    });
    QCOMPARE(EditAndWait(), std::optional<bool>(false));
    QVERIFY(kept);
  }

  void acceptSavesAllStoredFieldsWithTheLoginValues() {
    // The save writes all eleven columns: the login's ID goes in with the settings.
    TServerConfig config = Folder->Settings.Snapshot();
    // The login values are set only in memory here; the row gets them through the save.
    config.UserID = "member";
    config.UserPass = "secret";
    Folder->Settings.Replace(config);
    const int port = FreePort();
    WhenShown(Dialog.get(), [&] {
      Dialog->edtSvrName->setText("srv");
      // setText works on the disabled box as well; a non-empty port is used as typed rather than
      // replaced by an automatic one.
      Dialog->edtSvrPort->setText(QString::number(port));
      QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
    });
    QCOMPARE(EditAndWait(), std::optional<bool>(true));
    const TServerConfig stored = Folder->StoredSettings();
    // The row now carries the login values, so the save writes the in-memory record together with
    // the dialog's fields.
    QCOMPARE(stored.UserID, std::string("member"));
    QCOMPARE(stored.UserPass, std::string("secret"));
    QCOMPARE(stored.Port, port);
  }

  // The router switch and the upload's automatic mode live in the registry, not in the row.
  void registrySwitchesFollowTheirValuesNotTheSettingsRow() {
    // Pairs a pointer to one of the dialog's check boxes with the name of the registry value it
    // writes, so one loop body drives both switches.
    struct TSwitch {
      QCheckBox* TSettingsDialog::*Box;
      const char* Value;
    };
    const TSwitch switches[] = {{&TSettingsDialog::chkUpnp, "upnp"},
                                {&TSettingsDialog::chkUploadAuto, "upload_auto"}};
    for (const TSwitch& box : switches) {
      // A new QSettings on each call, so every read sees what was written last.
      const auto registryValue = [&] {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "talvesso")
            .value(box.Value)
            .toString();
      };
      // A name and a free port make OK go through without a message on every showing.
      TServerConfig config = Folder->Settings.Snapshot();
      config.Name = "srv";
      config.Port = FreePort();
      Folder->Settings.Replace(config);
      // Missing means ticked; untick it and the registry says 0, the row stays as it was.
      bool tickedFirst = false;
      WhenShown(Dialog.get(), [&] {
        // Selects the check box through the member pointer of this entry.
        tickedFirst = ((*Dialog).*box.Box)->isChecked();
        ((*Dialog).*box.Box)->click();
        QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
      });
      QCOMPARE(EditAndWait(), std::optional<bool>(true));
      // On failure QVERIFY2 reports the value name, which tells which switch failed.
      QVERIFY2(tickedFirst, box.Value);
      // Unticking writes the string 0.
      QCOMPARE(registryValue(), QString("0"));
      // The row was saved as well, with the port set above.
      QCOMPARE(Folder->StoredSettings().Port, config.Port);

      bool untickedNext = false;
      WhenShown(Dialog.get(), [&] {
        // The second showing reads the 0 back, so the box starts unticked; clicking ticks it and
        // writes 1.
        untickedNext = !((*Dialog).*box.Box)->isChecked();
        ((*Dialog).*box.Box)->click();
        QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
      });
      QCOMPARE(EditAndWait(), std::optional<bool>(true));
      QVERIFY2(untickedNext, box.Value);
      QCOMPARE(registryValue(), QString("1"));
    }
  }

  void uploadLimitRoundTripsThroughTheRegistryValue() {
    // Returns the QVariant, so callers can both convert it and test whether it is there.
    const auto registryValue = [] {
      return QSettings(QSettings::NativeFormat, QSettings::UserScope, "talvesso")
          .value("upload_limit");
    };
    TServerConfig config = Folder->Settings.Snapshot();
    config.Name = "srv";
    config.Port = FreePort();
    Folder->Settings.Replace(config);
    QString shownFirst;
    WhenShown(Dialog.get(), [&] {
      shownFirst = Dialog->edtUploadLimit->text();
      Dialog->edtUploadLimit->setFocus();
      // Selecting all makes the typed keys replace the shown 0.
      Dialog->edtUploadLimit->selectAll();
      // The letter and the dot are dropped, so the box ends up holding 750.
      QTest::keyClicks(Dialog->edtUploadLimit, "7x5.0");  // only the digits get in
      QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
    });
    QCOMPARE(EditAndWait(), std::optional<bool>(true));
    // With no stored value the box shows 0.
    QCOMPARE(shownFirst, QString("0"));  // nothing stored: no limit
    QVERIFY(Prompts->Messages.empty());
    QCOMPARE(registryValue().toString(), QString("750"));
    // The editor reads the same value back as the number 750.
    QCOMPARE(Editor->UploadLimitKBps(), 750u);

    // Stored elsewhere (the agent's page): the next showing has it.
    QVERIFY(Editor->Set("upload-limit", "64").Ok);
    QString shownNext;
    WhenShown(Dialog.get(), [&] {
      shownNext = Dialog->edtUploadLimit->text();
      Dialog->reject();
    });
    QCOMPARE(EditAndWait(), std::optional<bool>(false));
    // The box shows the value stored through the editor.
    QCOMPARE(shownNext, QString("64"));
  }

  void refusedUploadLimitShowsTheEditorsMessageAndStoresNothing() {
    // One value too large and one empty; both must be refused with the same message.
    for (const char* typed : {"9999999", ""}) {
      // The prompts live for the whole test, so each round clears what the previous round
      // recorded.
      Prompts->Messages.clear();
      bool stayedOpen = false;
      bool focused = false;
      WhenShown(Dialog.get(), [&] {
        Dialog->edtSvrName->setText("srv");
        Dialog->edtUploadLimit->setText(QString::fromLatin1(typed));
        QTest::mouseClick(Dialog->btnOK, Qt::LeftButton);
        stayedOpen = Dialog->isVisible();
        // The refusal also moves the focus to the upload box.
        focused = Dialog->focusWidget() == Dialog->edtUploadLimit;
        QTest::mouseClick(Dialog->btnCancel, Qt::LeftButton);
      });
      QCOMPARE(EditAndWait(), std::optional<bool>(false));
      QVERIFY2(stayedOpen, typed);
      QVERIFY2(focused, typed);
      QCOMPARE(Prompts->Messages.size(), size_t(1));
      QCOMPARE(Prompts->Messages[0].Kind, TMessageKind::Error);
      // The message text is the editor's own range text, not one from the dialog.
      QCOMPARE(Prompts->Messages[0].Text, std::string(edit_text::kUploadLimitRange));
      // A refused limit writes nothing to the registry.
      QVERIFY(!QSettings(QSettings::NativeFormat, QSettings::UserScope, "talvesso")
                   .contains("upload_limit"));
      // The name srv is valid, yet the row is not saved either: the refusal stops the whole save.
      QCOMPARE(Folder->StoredSettings().Name, std::string());  // the row neither
    }
  }

  void portBoxTakesTypedDigitsOnly() {
    // Shown without a modal loop, so the test goes on right away and drives the widgets directly.
    Dialog->show();
    // Enabled by hand because the automatic port, ticked by default, keeps the box disabled.
    Dialog->edtSvrPort->setEnabled(true);
    Dialog->edtSvrPort->setFocus();
    // The digits typed are 8, 0, 8, 0, 1, 2, 3, 4, 5; only the first five get in, giving 80801.
    QTest::keyClicks(Dialog->edtSvrPort, "8a0-8 0x12345");
    QCOMPARE(Dialog->edtSvrPort->text(), QString("80801"));  // at most five characters
    QTest::keyClick(Dialog->edtSvrPort, Qt::Key_Backspace);  // discarded like any non-digit
    QCOMPARE(Dialog->edtSvrPort->text(), QString("80801"));
    // Home moves the cursor to the start, so Delete removes the first 8, unlike Backspace above.
    QTest::keyClick(Dialog->edtSvrPort, Qt::Key_Home);
    QTest::keyClick(Dialog->edtSvrPort, Qt::Key_Delete);
    QCOMPARE(Dialog->edtSvrPort->text(), QString("0801"));
    Dialog->hide();
  }

  void autoPortClickTogglesThePortBox() {
    // Ticked before showing, so the showing itself must lock the port box.
    Dialog->chkAutoPort->setChecked(true);
    Dialog->show();
    QVERIFY(!Dialog->edtSvrPort->isEnabled());  // locked when shown with the box ticked
    // A real click runs the handler: unticked and unlocked.
    QTest::mouseClick(Dialog->chkAutoPort, Qt::LeftButton);
    QVERIFY(!Dialog->chkAutoPort->isChecked());
    QVERIFY(Dialog->edtSvrPort->isEnabled());
    // A second click ticks the box again and locks the port box.
    QTest::mouseClick(Dialog->chkAutoPort, Qt::LeftButton);
    QVERIFY(!Dialog->edtSvrPort->isEnabled());
    // Setting the box from code does not run the click handler.
    Dialog->chkAutoPort->setChecked(false);
    // Still locked: only a click changes the port box.
    QVERIFY(!Dialog->edtSvrPort->isEnabled());
    Dialog->hide();
  }

  void spinBoxesKeepTheirRanges() {
    // The ranges are fixed by the dialog: 1 to 50 connections and 2 to 5 for the popup close
    // value.
    QCOMPARE(Dialog->spnConnMax->minimum(), 1);
    QCOMPARE(Dialog->spnConnMax->maximum(), 50);
    QCOMPARE(Dialog->spnPopupClose->minimum(), 2);
    QCOMPARE(Dialog->spnPopupClose->maximum(), 5);
    // A stored value outside the range shows as the nearest bound.
    TServerConfig config;
    config.Name = "srv";
    config.MaxConn = 0;
    config.PopupClose = 9;
    Folder->Settings.Replace(config);
    bool bounded = false;
    WhenShown(Dialog.get(), [&] {
      // QSpinBox clamps on setValue: 0 becomes the minimum 1, and 9 becomes the maximum 5.
      bounded = Dialog->spnConnMax->value() == 1 && Dialog->spnPopupClose->value() == 5;
      Dialog->reject();
    });
    // Only that the dialog closed; reject() reports false.
    QVERIFY(EditAndWait().has_value());
    QVERIFY(bounded);
  }

  void pickerInsertsIntoTheServerName() {
    WhenShown(Dialog.get(), [&] {
      Dialog->edtSvrName->setText("AB");
      // The cursor sits between A and B, where the picked character must go.
      Dialog->edtSvrName->setCursorPosition(1);
      // Scheduled inside the dialog's loop before the dialog's button opens the picker, so it runs
      // once the picker is showing.
      WhenShown(CharacterPicker.get(), [&] {
        // Selects the first cell, whose character is the one to insert.
        CharacterPicker->StringGrid1->setCurrentCell(0, 0);
        QTest::mouseClick(CharacterPicker->btnAddFolder, Qt::LeftButton);
        QTest::mouseClick(CharacterPicker->JvXPButton1, Qt::LeftButton);
        // Closes the settings dialog from inside the picker's act, so both loops end and
        // EditAndWait returns.
        Dialog->reject();
      });
      QTest::mouseClick(Dialog->btnAddFolder, Qt::LeftButton);
    });
    QVERIFY(EditAndWait().has_value());
    // The picked character went in at the cursor, between A and B, and closing with reject() did
    // not clear the box.
    QCOMPARE(Dialog->edtSvrName->text(), QString::fromUtf8("A！B"));
  }
};

// QTEST_MAIN builds the application and runs each private slot in turn, with init() before and
// cleanup() after each test.
QTEST_MAIN(TestSettingsDialog)
#include "dialogs_settings.moc"
