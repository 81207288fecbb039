// The toolkit's own texts in Korean under an English or C locale.
#include "ui/QtKoreanToolkit.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class KoreanToolkitTest : public testing::TestWithParam<QLocale::Language>
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(GetParam())); }
    void TearDown() override { QLocale::setDefault(m_previous); }

    QLocale m_previous;
};

TEST_P(KoreanToolkitTest, MessageBoxButtonsAndTheFileChooserSpeakKorean)
{
    CQtKoreanToolkit korean;
    ASSERT_TRUE(korean.IsLoaded()) << "qtbase_ko.qm (qt6-translations-l10n) is missing";
    EXPECT_EQ(QLocale().language(), QLocale::Korean);

    QMessageBox box;
    EXPECT_EQ(box.addButton(QMessageBox::Yes)->text(), QString::fromUtf8("예(&Y)"));
    EXPECT_EQ(box.addButton(QMessageBox::No)->text(), QString::fromUtf8("아니요(&N)"));

    QFileDialog chooser;
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    auto* pButtons = chooser.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(pButtons, nullptr);
    EXPECT_EQ(pButtons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("취소"));
    auto* pLookIn = chooser.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(pLookIn, nullptr);
    EXPECT_FALSE(pLookIn->text().contains(QStringLiteral("Look in"))) << pLookIn->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(SystemLocales, KoreanToolkitTest, testing::Values(QLocale::C, QLocale::English, QLocale::German));

TEST(KoreanToolkit, GoingAwayTakesTheTranslationWithIt)
{
    {
        CQtKoreanToolkit korean;
    }
    QMessageBox box;
    EXPECT_EQ(box.addButton(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
}

}  // namespace
