// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunAllTests.h"
#include "SiteFixture.h"

// Google Test takes ownership of the environment and runs its SetUp once, before any test.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new halvik::test::PostgresEnvironment);
    return halvik::testing::RunAllTestsReportingSkips();
}
