// The main of the window's test programs. The program itself leaves by _Exit, since
// detached workers (device scans, preview grabs, cameras) may still be ending; a test
// program that ran the libraries' destructors under them could crash after passing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
