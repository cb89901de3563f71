// The main job: k40-demo prints a receipt on the simulated printer and shows the exchange, then
// a station takes four simulated printers through one job.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(Demo, PrintsAReceiptOnTheSimulatedPrinterAndShowsTheExchange) {
    std::FILE* pipe = popen(K40_DEMO_PROGRAM, "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[512];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        output.append(chunk, n);
    }
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    for (const char* expected :
         {"  -->  C0 05 C1   ENQ\n", "  <--  00 C0 06 C1   ACK\n", "frame 'D', sequence '0'",
          "  <--  00 C0 04 C1   frame receipt\n", "  <--  C0 03 30 C1   done\n",
          "  -->  C0 04 C1   EOT\n", "K40 Device Manager\r\n", "k40_print_text returned 0",
          "$ k40ctl station run line.toml --simulate 4 --yes\n", ": printer SIM-0001\n",
          ": printer SIM-0004\n", "\nAll 4 printers passed.\n"}) {
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    }
    // Each printer got a key of its own: four KSNs, none twice.
    std::vector<std::string> ksns;
    for (size_t at = output.find(": KSN "); at != std::string::npos;
         at = output.find(": KSN ", at + 1)) {
        ksns.push_back(output.substr(at + 6, 20));
    }
    std::sort(ksns.begin(), ksns.end());
    EXPECT_EQ(ksns.size(), 4u) << output;
    EXPECT_EQ(std::unique(ksns.begin(), ksns.end()), ksns.end()) << output;
}

}  // namespace
