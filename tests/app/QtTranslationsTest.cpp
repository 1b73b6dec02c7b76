// Qt's own texts (standard buttons, an edit field's context menu) in Traditional Chinese from
// Qt's translation package, and English without it.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/QtTranslations.h"

namespace {

// The texts of an edit field's context menu, without the keyboard mnemonics.
QStringList ContextMenuTexts() {
  QLineEdit edit;
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList texts;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) texts.append(action->text().section('\t', 0, 0));
  return texts;
}

QStringList StandardButtonTexts() {
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Yes | QDialogButtonBox::No);
  return {box.button(QDialogButtonBox::Ok)->text(), box.button(QDialogButtonBox::Yes)->text(),
          box.button(QDialogButtonBox::No)->text()};
}

// Collects what Qt reports while it lives.
class QtMessages {
 public:
  QtMessages() { previous_ = qInstallMessageHandler(&Collect); }
  ~QtMessages() { qInstallMessageHandler(previous_); }
  static QStringList& Seen() {
    static QStringList seen;
    return seen;
  }

 private:
  static void Collect(QtMsgType, const QMessageLogContext&, const QString& text) {
    Seen().append(text);
  }
  QtMessageHandler previous_;
};

TEST(QtTranslations, StandardButtonsReadInTraditionalChinese) {
  QTranslator* translator = app::InstallQtTranslations(*qApp);
  ASSERT_NE(translator, nullptr) << "qtbase_zh_TW.qm not found in "
                                 << app::QtTranslationsDir().toStdString()
                                 << " (package qt6-translations-l10n)";
  const QStringList texts = StandardButtonTexts();
  const QStringList menu = ContextMenuTexts();
  QCoreApplication::removeTranslator(translator);
  delete translator;
  // Yes and No carry their keyboard mnemonic after the word.
  ASSERT_EQ(texts.size(), 3);
  EXPECT_EQ(texts[0], QString::fromUtf8("確定"));
  EXPECT_TRUE(texts[1].startsWith(QString::fromUtf8("是"))) << texts[1].toStdString();
  EXPECT_TRUE(texts[2].startsWith(QString::fromUtf8("否"))) << texts[2].toStdString();
  EXPECT_EQ(menu.join(' '),
            QString::fromUtf8("復原(&U) 重做(&R) 剪下(&T) 複製(&C) 貼上(&P) 刪除 全部選擇"));
}

TEST(QtTranslations, WithoutTheFileQtStaysInEnglishWithoutAnError) {
  QTemporaryDir empty;
  QtMessages messages;
  EXPECT_EQ(app::InstallQtTranslations(*qApp, empty.path()), nullptr);
  EXPECT_EQ(StandardButtonTexts(), (QStringList{"OK", "&Yes", "&No"}));
  EXPECT_EQ(ContextMenuTexts().first(), "&Undo");
  EXPECT_TRUE(QtMessages::Seen().isEmpty()) << QtMessages::Seen().join('\n').toStdString();
}

}  // namespace
