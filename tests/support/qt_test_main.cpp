// The main of the Qt tests: a QApplication on the offscreen platform unless one is asked for.
#include <gtest/gtest.h>

#include <QApplication>

// GUI tests run the real widgets without a display unless one is asked for.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
