// Pictures of the nine pages for the documentation, in the folder "pages" of the one that
// QUORLIN_SCREENSHOT_DIR names (scripts/screenshot-pages.sh does that under Xvfb); skipped
// when it is not set.
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include "gui/prop_sheet.h"
#include "pages_test_support.h"

namespace quorlin::test {
namespace {

class CIdleOwner : public CSheetOwner {
  public:
    void PostCommand(SCommandRequest) override {}
    bool EncryptSetting() const override { return true; }
    int DestinationSetting() const override { return 40; }
};

TEST_F(PagesTest, ScreenshotOfEveryPage) {
    const QString root = qEnvironmentVariable("QUORLIN_SCREENSHOT_DIR");
    if (root.isEmpty()) GTEST_SKIP() << "QUORLIN_SCREENSHOT_DIR not set";
    const QString folder = root + QStringLiteral("/pages");
    ASSERT_TRUE(QDir().mkpath(folder));

    CIdleOwner owner;
    CPropSheet sheet(owner);
    sheet.setWindowTitle(QStringLiteral("Quorlin"));
    sheet.resize(sheet.sizeHint());
    sheet.show();
    for (int page = 0; page < sheet.count(); ++page) {
        sheet.setCurrentIndex(page);
        QApplication::processEvents();
        const QString name = QStringLiteral("%1/page%2-%3.png")
                                 .arg(folder)
                                 .arg(page + 1)
                                 .arg(sheet.tabText(page).toLower().replace(' ', '-'));
        EXPECT_TRUE(sheet.grab().save(name)) << name.toStdString();
    }
}

}  // namespace
}  // namespace quorlin::test
