# Writes a C++ source that holds the bytes of one file as the string view
# embedded::k_<NAME>:
#     cmake -DIN=<file> -DOUT=<source> -DNAME=<name> -DSHOWN=<file as the source tree names it> -P embed_script.cmake
# The bytes go in one by one, so that whatever the file holds (quotes,
# backslashes, any line end) comes out exactly as it is.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${SHOWN} is empty")
endif()
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line.
string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "// Written by the build from ${SHOWN}; edit that file, not this one.
#include <string_view>

namespace embedded {

namespace {
constexpr char k_bytes[${size}] = {
${bytes}
};
}  // namespace

extern const std::string_view k_${NAME};
constinit const std::string_view k_${NAME}(k_bytes, sizeof k_bytes);

}  // namespace embedded
")
