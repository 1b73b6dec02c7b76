// The window as the operator meets it: controls and their first states, the keyboard of the
// entry fields, byte limits, the date mask and the cancel command.
#include <QApplication>
#include <QClipboard>

#include "app/QtBig5.h"
#include "app/WindowTexts.h"
#include "platform/Big5.h"
#include "tests/support/WindowFixture.h"

namespace {

using testing_support::WindowFixture;

// Drives the window through real key presses, clicks and pastes, then compares the controls with
// what the operator should see. Each test creates its own window with no database behind it, so a
// query ends in an error box that the recording dialogs hand over and forget on Take. The entry
// fields are checked through their Qt text and, for the date, through Text, which gives the masked
// value with its slashes and blanks. U turns the UTF-8 literals of the tests into Qt strings.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class WindowTest : public WindowFixture {};

// The controls are looked up by object name, so renaming one in the window breaks this test even
// if its member in WindowControls still works.
TEST_F(WindowTest, EveryDesignedControlExistsUnderItsDesignName) {
  testing_support::WindowControls& w = Create();
  // clang-format off
  const char* names[] = {
      "Panel1",       "Panel2",      "GroupBox1",   "Label6",      "MaskEdit1",    "Label1",
      "Ed_Mchno",     "Label2",      "Ed_Salno",    "SpeedButton1", "SpeedButton3", "PageControl1",
      "TabSheet1",    "Panel3",      "Panel4",      "Label3",      "Ed_Vip",       "Label7",
      "Ed_Name",      "Ed_Memberid", "SpeedButton2", "Label8",     "Ed_BusNum",    "SpeedButton4",
      "fcImageBtn134", "Prn_NameBox", "SpeedButton5", "Label10",   "Ed_Old",       "Label9",
      "Combo_Inv",    "ED_CO_NAME",  "SpeedButton6", "SpeedButton7", "Panel5",      "Ed_LOC",
      "CheckBox1",    "Memo2",       "Panel6",      "Label4",      "ED_Surplus",   "Label5",
      "Ed_IPOINT",    "Shape1",      "Memo1",       "Panel7",      "DBGrid2",      "DBGrid1",
      "Memo3"};
  // clang-format on
  for (const char* name : names) EXPECT_NE(w.Form().findChild<QWidget*>(name), nullptr) << name;
  // A few samples stand for the rest of the design: the title, one Chinese caption, and some
  // positions and sizes in pixels.
  EXPECT_EQ(w.Form().windowTitle(), U("前台銷售更動"));
  EXPECT_EQ(w.SpeedButton6->text(), U("交易發票異動(交易別)"));
  EXPECT_EQ(w.Ed_Salno->geometry(), QRect(284, 20, 61, 21));
  EXPECT_EQ(w.Memo2->width(), 461);
  EXPECT_EQ(w.DBGrid1->height(), 59);
}

// These are the states before any query. The cancel test below sets several of them to the
// opposite first, so that a change can be told from a start value.
TEST_F(WindowTest, ControlsStartAsDesigned) {
  testing_support::WindowControls& w = Create();
  EXPECT_FALSE(w.Form().findChild<QWidget*>("fcImageBtn134")->isVisible());
  EXPECT_FALSE(w.Prn_NameBox->isVisible());
  EXPECT_FALSE(w.SpeedButton5->isVisible());
  EXPECT_FALSE(w.Memo3->isVisible());
  EXPECT_EQ(w.Memo3->toPlainText(), "Memo3");
  EXPECT_EQ(w.Ed_Old->text(), "Ed_Old");
  EXPECT_EQ(w.Form().findChild<QLineEdit*>("ED_Surplus")->text(), "0");
  EXPECT_EQ(w.Ed_IPOINT->text(), "0");
  // No invoice kind is chosen at the start, although the five choices are already in the list.
  EXPECT_EQ(w.Combo_Inv->currentIndex(), -1);
  ASSERT_EQ(w.Combo_Inv->count(), 5);
  EXPECT_EQ(w.Combo_Inv->itemText(4), U("8,電子二三聯"));
  EXPECT_FALSE(w.SpeedButton2->isEnabled());
  EXPECT_TRUE(w.SpeedButton4->isEnabled());
  EXPECT_FALSE(w.CheckBox1->isChecked());
  EXPECT_EQ(w.MaskEdit1->Text(), "   /  /  ");
  EXPECT_EQ(Focused(), w.MaskEdit1);
  // Both datasets stay closed until a sale is queried.
  EXPECT_FALSE(w.Desk().CDS_Main.Active());
  EXPECT_FALSE(w.Desk().CDS_Mast.Active());
}

// Return goes forward and Escape goes back, through date, terminal number and sale number. Escape
// in the first field stays there. An untouched date may be left, unlike a partly typed year.
// Return is not pressed in the sale number, as that would run the query and bring up a box.
TEST_F(WindowTest, EnterAndEscapeMoveThroughTheEntryFields) {
  testing_support::WindowControls& w = Create();
  Press(w.MaskEdit1, Qt::Key_Escape);
  EXPECT_EQ(Focused(), w.MaskEdit1);
  Press(w.MaskEdit1, Qt::Key_Return);
  EXPECT_EQ(Focused(), w.Ed_Mchno);
  Press(w.Ed_Mchno, Qt::Key_Return);
  EXPECT_EQ(Focused(), w.Ed_Salno);
  Press(w.Ed_Salno, Qt::Key_Escape);
  EXPECT_EQ(Focused(), w.Ed_Mchno);
  Press(w.Ed_Mchno, Qt::Key_Escape);
  EXPECT_EQ(Focused(), w.MaskEdit1);
  EXPECT_TRUE(dialogs->Take().empty());
}

TEST_F(WindowTest, EnterInTheSaleNumberRunsTheQueryAsAClickDoes) {
  testing_support::WindowControls& w = Create();
  Press(w.MaskEdit1, Qt::Key_Return);
  Type(w.Ed_Mchno, "0001");
  Press(w.Ed_Mchno, Qt::Key_Return);
  Type(w.Ed_Salno, "00023");
  // This is the keypad's Enter; the undo test below uses Return in the same field.
  Press(w.Ed_Salno, Qt::Key_Enter);
  // With no database the terminal lookup fails: the default error box shows the driver's text.
  std::vector<std::string> byKeyboard = dialogs->Take();
  ASSERT_EQ(byKeyboard.size(), 1u);
  EXPECT_EQ(byKeyboard[0], "error: no database in this test");
  QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
  // The first Take emptied the record, so this compares the click's own box with the one from the
  // keyboard.
  EXPECT_EQ(dialogs->Take(), byKeyboard);
  // The window goes on working after the error box.
  Press(w.Ed_Salno, Qt::Key_Escape);
  EXPECT_EQ(Focused(), w.Ed_Mchno);
}

// The query drops the undo history of the three key fields but leaves their texts as typed, even
// when the lookup then fails.
TEST_F(WindowTest, TheQueryTakesTheTypedKeyOutOfTheUndoHistory) {
  testing_support::WindowControls& w = Create();
  Type(w.MaskEdit1, "1140315");
  Press(w.MaskEdit1, Qt::Key_Return);
  Type(w.Ed_Mchno, "0001");
  Press(w.Ed_Mchno, Qt::Key_Return);
  Type(w.Ed_Salno, "00002");
  Press(w.Ed_Salno, Qt::Key_Return);
  dialogs->Take();  // no database in this test: the lookup fails after the key is taken
  for (QLineEdit* field : std::initializer_list<QLineEdit*>{w.MaskEdit1, w.Ed_Mchno, w.Ed_Salno})
    EXPECT_FALSE(field->isUndoAvailable()) << field->objectName().toStdString();
  EXPECT_EQ(w.MaskEdit1->Text(), "114/03/15");
  EXPECT_EQ(w.Ed_Mchno->text(), "0001");
  EXPECT_EQ(w.Ed_Salno->text(), "00002");
  // What is typed after the query is undone as before.
  w.Ed_Salno->setFocus();
  // The field is full at five bytes, so a character must go before another fits. Backspace and the
  // typed 3 are two undo steps: 00002 becomes 0000, then 00003, and two undos lead back to 00002.
  // There the history ends, so undo cannot reach back into the key that was queried.
  Press(w.Ed_Salno, Qt::Key_Backspace);
  Type(w.Ed_Salno, "3");
  QTest::keyClick(w.Ed_Salno, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(w.Ed_Salno, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(w.Ed_Salno->text(), "00002");
  EXPECT_FALSE(w.Ed_Salno->isUndoAvailable());
}

TEST_F(WindowTest, DroppingTheUndoHistoryKeepsTextCursorSelectionAndModifiedFlag) {
  testing_support::WindowControls& w = Create();
  // Each case brings a field into one state of text, cursor and selection, drops the history, and
  // expects that state unchanged.
  struct Case {
    QLineEdit* field;
    const char* typed;
    int selectionStart;  // -1: none; else from here to the cursor
    // The cursor is also the moving end of the selection. Start 1 with cursor 4 and start 4 with
    // cursor 1 select the same three characters, and the cursor position tells the two apart.
    int cursor;
    bool undone;  // the typing undone: there is a redo, and the field is no longer modified
  } cases[] = {
      {w.Ed_Salno, "00023", -1, 2, false},
      {w.Ed_Salno, "00023", 1, 4, false},  // selected forwards
      {w.Ed_Salno, "00023", 4, 1, false},  // selected backwards
      {w.Ed_Salno, "00023", -1, 0, true},
      {w.MaskEdit1, "0945", -1, 5, false},  // a part left blank
      {w.MaskEdit1, "1140315", 0, 9, false},
  };
  for (const Case& c : cases) {
    const std::string name = c.field->objectName().toStdString() + " " + c.typed;
    // Setting the text also resets the history left by the previous case on the same field.
    c.field->setText("");
    c.field->setCursorPosition(0);
    c.field->setFocus();
    Type(c.field, c.typed);
    if (c.undone) c.field->undo();
    if (c.selectionStart < 0)
      c.field->setCursorPosition(c.cursor);
    else
      c.field->setSelection(c.selectionStart, c.cursor - c.selectionStart);
    // The displayed text is compared because it shows the blanks of the mask, which text() leaves
    // out.
    const QString shown = c.field->displayText();
    const QString selected = c.field->selectedText();
    // Without a history to drop, the checks after the call would pass even if it did nothing.
    ASSERT_TRUE(c.field->isUndoAvailable() || c.field->isRedoAvailable()) << name;
    const bool modified = c.field->isModified();

    app::DropUndoHistory(*c.field);

    EXPECT_FALSE(c.field->isUndoAvailable()) << name;
    EXPECT_FALSE(c.field->isRedoAvailable()) << name;
    EXPECT_EQ(c.field->displayText(), shown) << name;
    EXPECT_EQ(c.field->cursorPosition(), c.cursor) << name;
    EXPECT_EQ(c.field->selectedText(), selected) << name;
    EXPECT_EQ(c.field->isModified(), modified) << name;
  }
}

// The exception to the rule above: with a gap in front of a digit in the same part, the look is
// kept and the undo history stays. In the 0945 case the blank follows the digit, and there the
// history is dropped.
TEST_F(WindowTest, ADateWithABlankBeforeADigitKeepsItsLookAndItsUndo) {
  testing_support::WindowControls& w = Create();
  Type(w.MaskEdit1, "1");
  // The arrow key steps over the second place of the year, so the 4 lands in the third.
  Press(w.MaskEdit1, Qt::Key_Right);
  Type(w.MaskEdit1, "4");
  const QString shown = w.MaskEdit1->displayText();
  ASSERT_EQ(shown, "1_4/__/__");
  app::DropUndoHistory(*w.MaskEdit1);
  EXPECT_EQ(w.MaskEdit1->displayText(), shown);
  EXPECT_TRUE(w.MaskEdit1->isUndoAvailable());
}

// The limits are 4 bytes for the terminal number, 5 for the sale number, 8 for the business number
// and 10 for the invoice number. A Chinese character counts as two, so 機碼 fills the terminal
// number and the a after it is refused.
TEST_F(WindowTest, LengthLimitsCountBig5BytesTypedOrPasted) {
  testing_support::WindowControls& w = Create();
  struct Case {
    app::Big5Edit* field;
    const char* typed;
    const char* kept;
  } cases[] = {
      {w.Ed_Mchno, "12345", "1234"},
      {w.Ed_Mchno, "機碼a", "機碼"},
      {w.Ed_Salno, "abcd機", "abcd"},  // a Chinese character is never split
      {w.Ed_Salno, "a機碼b", "a機碼"},
      {w.Ed_BusNum, "123456789", "12345678"},
      {w.ED_CO_NAME, "AB123456789", "AB12345678"},
      {w.Ed_Vip, "a😀b", "ab"},  // no Big5 form: cannot be stored or printed
  };
  for (const Case& c : cases) {
    // Typing is refused once a field is full, so each case must start from an empty one.
    c.field->clear();
    Type(c.field, U(c.typed));
    EXPECT_EQ(c.field->text(), U(c.kept)) << c.field->objectName().toStdString() << " " << c.typed;
  }
  // A paste that is too long is cut at the last whole character that fits, not refused. With ab in
  // the sale number, 一 makes four bytes and 二 would make six, so ab一 remains. A character without
  // a Big5 form is left out and the text after it is still taken.
  struct Paste {
    app::Big5Edit* field;
    const char* before;
    const char* pasted;
    const char* kept;
  } pastes[] = {
      {w.Ed_BusNum, "", "1234567890", "12345678"},
      {w.ED_CO_NAME, "", "一二三四五六", "一二三四五"},
      {w.Ed_Salno, "ab", "一二三", "ab一"},
      {w.Ed_Mchno, "", "a😀一b", "a一b"},
  };
  for (const Paste& p : pastes) {
    p.field->setText(U(p.before));
    // The paste goes in at the cursor, here behind the text already present.
    p.field->end(false);
    QApplication::clipboard()->setText(U(p.pasted));
    p.field->paste();
    EXPECT_EQ(p.field->text(), U(p.kept)) << p.field->objectName().toStdString() << " " << p.pasted;
  }
}

TEST_F(WindowTest, InvoiceNumberLettersBecomeCapitals) {
  testing_support::WindowControls& w = Create();
  Type(w.ED_CO_NAME, "ab12cd");
  EXPECT_EQ(w.ED_CO_NAME->text(), "AB12CD");
  EXPECT_EQ(w.ED_CO_NAME->Text(), "AB12CD");
}

// A single digit in a part reads with its blank in front: 0945 gives month " 5", not "5 ". Parts
// not typed read as blanks, so the result has nine characters in every case.
TEST_F(WindowTest, DateMaskReadsWithSlashesAndLeadingBlanks) {
  struct Case {
    const char* typed;
    const char* text;
  } cases[] = {
      {"0940503", "094/05/03"}, {"094", "094/  /  "},     {"0945", "094/ 5/  "},
      {"", "   /  /  "},        {"1131231", "113/12/31"},
  };
  testing_support::WindowControls& w = Create();
  for (const Case& c : cases) {
    w.MaskEdit1->Clear();
    // Typing into a mask starts at the cursor, so it goes back to the first place of the year.
    w.MaskEdit1->setCursorPosition(0);
    Type(w.MaskEdit1, c.typed);
    EXPECT_EQ(w.MaskEdit1->Text(), c.text) << c.typed;
  }
}

// The year needs its three digits before Return or Tab may leave the field. Once 094 is complete
// the focus moves on, although month and day are still blank.
TEST_F(WindowTest, FocusCannotLeaveAnIncompleteYear) {
  testing_support::WindowControls& w = Create();
  Type(w.MaskEdit1, "09");
  Press(w.MaskEdit1, Qt::Key_Return);
  EXPECT_EQ(Focused(), w.MaskEdit1);
  Press(w.MaskEdit1, Qt::Key_Tab);
  EXPECT_EQ(Focused(), w.MaskEdit1);
  Type(w.MaskEdit1, "4");
  Press(w.MaskEdit1, Qt::Key_Return);
  EXPECT_EQ(Focused(), w.Ed_Mchno);
}

// Cancel empties the date, terminal and sale number and disables SpeedButton2. The member, invoice
// and points fields, the log and the check box keep what they hold.
TEST_F(WindowTest, CancelClearsTheKeyAndTheLoadedSaleOnly) {
  testing_support::WindowControls& w = Create();
  Type(w.MaskEdit1, "0940503");
  Type(w.Ed_Mchno, "0001");
  Type(w.Ed_Salno, "00023");
  Type(w.Ed_Vip, "WL123");
  w.Ed_Name->setText(U("王小明"));
  w.Ed_Memberid->setText("M0001");
  w.Ed_BusNum->setText("12345678");
  w.Combo_Inv->setCurrentIndex(3);
  w.ED_CO_NAME->setText("AB12345678");
  w.Ed_IPOINT->setText("150");
  w.Memo1->appendPlainText("log");
  w.CheckBox1->setChecked(true);
  // Both buttons are set against their starting states, so the checks show that cancel switches
  // SpeedButton2 off and leaves SpeedButton4 alone.
  w.SpeedButton2->setEnabled(true);
  w.SpeedButton4->setEnabled(false);
  // The focus is put outside the key fields to show that clicking cancel does not move it.
  w.Ed_Vip->setFocus();
  QApplication::processEvents();

  QTest::mouseClick(w.SpeedButton3, Qt::LeftButton);

  EXPECT_FALSE(w.SpeedButton2->isEnabled());
  EXPECT_EQ(w.MaskEdit1->Text(), "   /  /  ");
  EXPECT_EQ(w.Ed_Mchno->text(), "");
  EXPECT_EQ(w.Ed_Salno->text(), "");
  EXPECT_FALSE(w.Desk().CDS_Main.Active());
  EXPECT_FALSE(w.Desk().CDS_Mast.Active());
  EXPECT_EQ(Focused(), w.Ed_Vip);
  EXPECT_EQ(w.Ed_Vip->text(), "WL123");
  EXPECT_EQ(w.Ed_Name->text(), U("王小明"));
  EXPECT_EQ(w.Ed_Memberid->text(), "M0001");
  EXPECT_EQ(w.Ed_BusNum->text(), "12345678");
  EXPECT_EQ(w.Combo_Inv->currentIndex(), 3);
  EXPECT_EQ(w.ED_CO_NAME->text(), "AB12345678");
  EXPECT_EQ(w.Ed_IPOINT->text(), "150");
  EXPECT_EQ(w.Memo1->toPlainText(), "log");
  EXPECT_TRUE(w.CheckBox1->isChecked());
  EXPECT_FALSE(w.SpeedButton4->isEnabled());
  EXPECT_TRUE(dialogs->Take().empty());
}

}  // namespace
