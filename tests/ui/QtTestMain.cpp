// Runs the Qt window tests inside a QApplication.
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases (CTest's discovery, at build time) needs no display and runs no test.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
