// Qt's own texts in Traditional Chinese from Qt's translation package, and English without it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/QtTranslations.h"

namespace {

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
  static void Collect(QtMsgType, const QMessageLogContext&, const QString& text) { Seen().append(text); }
  QtMessageHandler previous_;
};

TEST(QtTranslations, StandardButtonsReadInTraditionalChinese) {
  QTranslator* translator = app::InstallQtTranslations(*qApp);
  ASSERT_NE(translator, nullptr) << "qtbase_zh_TW.qm not found in "
                                 << app::QtTranslationsDir().toStdString()
                                 << " (package qt6-translations-l10n)";
  const QStringList texts = StandardButtonTexts();
  QCoreApplication::removeTranslator(translator);
  delete translator;
  // Yes and No carry their keyboard mnemonic after the word.
  ASSERT_EQ(texts.size(), 3);
  EXPECT_EQ(texts[0], QString::fromUtf8("確定"));
  EXPECT_TRUE(texts[1].startsWith(QString::fromUtf8("是"))) << texts[1].toStdString();
  EXPECT_TRUE(texts[2].startsWith(QString::fromUtf8("否"))) << texts[2].toStdString();
}

TEST(QtTranslations, WithoutTheFileQtStaysInEnglishWithoutAnError) {
  QTemporaryDir empty;
  QtMessages messages;
  EXPECT_EQ(app::InstallQtTranslations(*qApp, empty.path()), nullptr);
  EXPECT_EQ(StandardButtonTexts(), (QStringList{"OK", "&Yes", "&No"}));
  EXPECT_TRUE(QtMessages::Seen().isEmpty()) << QtMessages::Seen().join('\n').toStdString();
}

}  // namespace
