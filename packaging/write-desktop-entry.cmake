# Writes the desktop entry from its template with Exec and TryExec naming the
# installed executable by its absolute path. The program lives in a folder of
# its own beside its settings file and is not on PATH, so a bare "kestrava"
# would not start.
#
# Runs at install time (included from the install code, where the prefix is
# only known then) and as a script of its own for the tests:
#   cmake -DTEMPLATE=<in> -DEXECUTABLE=<absolute path> -DOUTPUT=<file> -P write-desktop-entry.cmake

foreach(var TEMPLATE EXECUTABLE OUTPUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "write-desktop-entry: ${var} is not set")
  endif()
endforeach()
if(NOT IS_ABSOLUTE "${EXECUTABLE}")
  message(FATAL_ERROR "write-desktop-entry: the executable path must be absolute: ${EXECUTABLE}")
endif()
if(EXECUTABLE MATCHES "[\n\r\t]")
  message(FATAL_ERROR "write-desktop-entry: a desktop entry cannot name a path with a line break or tab in it")
endif()

# Exec is two-level quoted. First the command line: the path goes in double
# quotes, and inside them ", `, $ and \ take a backslash. Then the whole value
# is a desktop-entry string, where every backslash is doubled. A % would start
# a field code, so it is written %%.
set(arg "${EXECUTABLE}")
string(REPLACE "\\" "\\\\" arg "${arg}")
string(REPLACE "\"" "\\\"" arg "${arg}")
string(REPLACE "`" "\\`" arg "${arg}")
string(REPLACE "$" "\\$" arg "${arg}")
set(arg "\"${arg}\"")
string(REPLACE "\\" "\\\\" arg "${arg}")
string(REPLACE "%" "%%" KESTRAVA_DESKTOP_EXEC "${arg}")

# TryExec is a plain string: only the string-level escape applies.
string(REPLACE "\\" "\\\\" KESTRAVA_DESKTOP_TRYEXEC "${EXECUTABLE}")

configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY NEWLINE_STYLE UNIX)
