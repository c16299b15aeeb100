// The Tcl scripts that tavel carries, each embedded from a .tcl file of its own.
#include <gtest/gtest.h>

#include <string>

#include "embedded/app.hpp"
#include "embedded/docs.hpp"
#include "embedded/support.hpp"
#include "support/files.hpp"
#include "support/tcl.hpp"

// Each holds the bytes of its file, and parses as Tcl: every bracket, brace
// and quote is closed.
TEST(EmbeddedScripts, EachIsItsFileAndACompleteTclScript) {
    auto check = [](const auto& scripts) {
        for (const auto& [file, text] : scripts) {
            SCOPED_TRACE(std::string(file));
            EXPECT_EQ(*text, readbytes(std::string(TAVEL_SOURCE_DIR) + "/" + std::string(file)));
            EXPECT_TRUE(tcl::command_complete(std::string(*text)));
        }
    };
    check(embedded::k_support);
    check(embedded::k_docs);
    check(embedded::k_app);
}
