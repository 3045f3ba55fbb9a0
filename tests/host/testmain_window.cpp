// The host's own application object, as balance-host has it, on the offscreen platform.
#include "hostapplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    HostApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
