// Read-outs with the real window, port and simulated scale when the chosen folder goes away,
// when no place takes the rows, and under a desktop locale with a decimal comma.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <set>

#include "support/live_link_fixture.h"
#include "support/locales.h"

namespace kav::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> scaleWithRecords = {"--rate",    "10", "--decimals", "2",
                                                   "--records", "10", "--seed",     "5"};

class ReadoutFaultTest : public LiveLinkTest {
  protected:
    void readInto(const std::string& folder) {
        WindowEvent press;
        press.values = std::map<Element, std::string>{{Element::folder, folder}};
        readdata_pressed(roomOf(*tool), press);
        ASSERT_TRUE(runUntil([this] { return logged("switch to read-mode"); })) << state.messages;
    }
    // A file takes the folder's place, as when a network share or a stick goes away.
    void breakFolder(const std::string& folder) {
        fs::rename(folder, folder + ".away");
        writeFile(folder, "not a folder");
    }
    void restoreFolder(const std::string& folder) {
        fs::remove(folder);
        fs::rename(folder + ".away", folder);
    }
    // Answers the next question box with `button` once it is up; counts the questions.
    void answerQuestions(QMessageBox::StandardButton button) {
        answering_ = std::make_unique<QTimer>();
        QObject::connect(answering_.get(), &QTimer::timeout, [this, button] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible() && box->button(button) != nullptr) {
                    ++questions;
                    box->button(button)->click();
                }
            }
        });
        answering_->start(20);
    }
    // Closes the window as the operator does; passes until the tool has left or asked.
    PassEnd closeWindow() {
        const int asked = questions;
        window->QMainWindow::close();
        PassEnd end = PassEnd::goOn;
        for (int pass = 0; pass < 20 && end == PassEnd::goOn && questions == asked; ++pass) {
            end = mainLoopPass(*tool, {settingsPath, ""});
        }
        return end;
    }
    std::string rowsReceived() const {
        const auto at = state.messages.find(" dataset(s) received");
        const auto start = state.messages.rfind('\n', at);
        return state.messages.substr(start + 1, at - start - 1);
    }

    int questions = 0;

  private:
    std::unique_ptr<QTimer> answering_;
};

TEST_F(ReadoutFaultTest, AFolderThatVanishesDuringAReadoutSendsItToTheWorkingDirectory) {
    const std::string out = scratch.file("out");
    fs::create_directory(out);
    start(scaleWithRecords, "9600", 0, out);
    readInto(out);
    breakFolder(out);
    ASSERT_TRUE(runUntil([this] { return logged("data saved in " + scratch.path().string()); }))
        << state.messages;
    EXPECT_TRUE(logged("File-Error: Not a directory: " + out + "/"));
    const auto files = csvFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::to_string(lineCount(scratch.file(files[0]))), rowsReceived());
}

TEST_F(ReadoutFaultTest, RowsNoPlaceTakesKeepTheScaleMemoryAndTheToolOpen) {
    const std::string out = scratch.file("out");
    fs::create_directory(out);
    start(scaleWithRecords, "9600", 0, out);
    state.workingdirectory = scratch.file("gone");
    readInto(out);
    breakFolder(out);
    ASSERT_TRUE(runUntil([this] { return logged("dataset(s) not saved yet: kept in memory"); }))
        << state.messages;

    press(Element::del);
    ASSERT_TRUE(runUntil([this] { return logged("delete refused"); })) << state.messages;

    // The operator is asked before the rows are given up, and stays.
    answerQuestions(QMessageBox::No);
    EXPECT_EQ(closeWindow(), PassEnd::goOn);
    EXPECT_EQ(questions, 1);
    EXPECT_NE(state.line.mode, Mode::exit);

    // With the folder back, Exit saves the rows without asking.
    restoreFolder(out);
    questions = 0;
    answerQuestions(QMessageBox::Yes);
    EXPECT_EQ(closeWindow(), PassEnd::exit);
    EXPECT_EQ(questions, 0);
    ASSERT_TRUE(logged("data saved in " + out + "/")) << state.messages;
    EXPECT_EQ(scale->events().find("delete"), std::string::npos) << scale->events();
}

TEST_F(ReadoutFaultTest, AReadoutUnderADecimalCommaLocaleWritesTheSameBytes) {
    start(scaleWithRecords);
    std::set<std::string> seen;
    std::vector<std::string> contents;
    for (const std::string locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        const ProcessLocale set(locale);
        if (!set.active()) {
            GTEST_SKIP() << "no locale sources for " << locale;
        }
        pressRead();
        ASSERT_TRUE(runUntil([&] { return csvFiles().size() > seen.size(); })) << state.messages;
        for (const auto& name : csvFiles()) {
            if (seen.insert(name).second) {
                contents.push_back(readFile(scratch.file(name)));
            }
        }
        // The live weights after it show the point as well.
        const auto* display = qobject_cast<QLabel*>(window->element(Element::weight));
        ASSERT_TRUE(runUntil([&] { return display->text().endsWith("kg"); }));
        EXPECT_TRUE(display->text().contains('.')) << display->text().toStdString() << locale;
    }
    ASSERT_EQ(contents.size(), 3u);
    EXPECT_NE(contents[0], "");
    EXPECT_EQ(contents[1], contents[0]);
    EXPECT_EQ(contents[2], contents[0]);
}

}  // namespace
}  // namespace kav::testing
