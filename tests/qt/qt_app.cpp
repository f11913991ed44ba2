// The one QApplication of the widget tests, offscreen unless the environment says otherwise,
// with the profile kept away from the user's own.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QPalette>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

#include "gui/input_dialog.h"
#include "qt_support.h"

namespace quorlin::test {
namespace {

class CQtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QApplication>(argc_, argv_);
        }
        profile_ = std::make_unique<CTempProfile>();
    }
    void TearDown() override {
        profile_.reset();
        app_.reset();
    }

  private:
    int argc_ = 1;
    char name_[16] = "qt_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<CTempProfile> profile_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new CQtEnvironment);

}  // namespace

namespace {
QString currentProfilePath;
}  // namespace

CTempProfile::CTempProfile()
    : previous_(currentProfilePath), previousState_(qgetenv("XDG_STATE_HOME")) {
    currentProfilePath = dir_.path();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, currentProfilePath);
    qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome()));
}

CTempProfile::~CTempProfile() {
    currentProfilePath = previous_;
    if (!previous_.isEmpty()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, previous_);
    }
    qputenv("XDG_STATE_HOME", previousState_);
}

QString CTempProfile::SessionFolder() const {
    return StateHome() + QStringLiteral("/quorlin/sessions");
}

QString CTempProfile::File() const {
    return dir_.path() + QStringLiteral("/Brantmoor/Quorlin.conf");
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

CDialogScript::~CDialogScript() {
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " expected dialog(s) never shown";
}

int CDialogScript::Next(QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    seen << (box != nullptr ? box->text() : dialog.windowTitle());
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected dialog: " << seen.back().toStdString();
        dialog.reject();
        return QDialog::Rejected;
    }
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer(dialog);
}

QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::ToolTipBase, QColor(53, 53, 53));
    dark.setColor(QPalette::ToolTipText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    return dark;
}

CDialogScript::Answer CDialogScript::Accept() {
    return [](QDialog& dialog) {
        dialog.accept();
        return dialog.result();
    };
}

CDialogScript::Answer CDialogScript::Cancel() {
    return [](QDialog& dialog) {
        dialog.reject();
        return dialog.result();
    };
}

CDialogScript::Answer CDialogScript::Press(QMessageBox::StandardButton button) {
    return [button](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        EXPECT_NE(box, nullptr);
        if (box == nullptr || box->button(button) == nullptr) return int{QDialog::Rejected};
        box->button(button)->click();
        return box->result();
    };
}

CDialogScript::Answer CDialogScript::Type(const QString& text) {
    return [text](QDialog& dialog) {
        auto* input = qobject_cast<CInputDialog*>(&dialog);
        EXPECT_NE(input, nullptr);
        if (input == nullptr) return int{QDialog::Rejected};
        input->Edit()->setText(text);
        input->accept();
        return input->result();
    };
}

}  // namespace quorlin::test
