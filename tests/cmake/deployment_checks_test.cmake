# cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch> -P deployment_checks_test.cmake
# The host-name rules of the deployment values over a table of cases, then one real configure
# run that must stop on a bad value with its reason.
cmake_minimum_required(VERSION 3.22)
include(${SOURCE_DIR}/cmake/DeploymentChecks.cmake)

set(failures 0)
# value | least labels | expected problem ("" for a good name; else a regular expression)
set(cases
  "app.example.com|3|"
  "app.wenk-one.example|3|"
  "a.b.c.d|3|"
  "xn--bcher-kva.example.com|3|"
  "wenkplus.example|2|"
  "example.com|3|has 2 label\\(s\\) but needs at least 3"
  "localhost|2|has 1 label"
  "app.example.com:8080|3|carries a port, and the bridge compares host names without ports \\(the loader page reaches servers 1"
  "app.example.7|3|read as an IPv4 address\\), and pages served from"
  "localhost:8089|3|carries a port"
  "127.0.0.1|3|is an IP address"
  "app.example.0x1f|3|is an IP address"
  "[::1]|3|is an IP address"
  "fe80::1|3|is an IP address"
  "App.Example.com|3|upper-case.*write \"app.example.com\""
  "My Notes.example.com|3|upper-case.*never match. it also has characters outside host-name rules \\(only"
  "App.Example|3|upper-case.*never match. it also has 2 label\\(s\\) but needs at least 3$"
  "http://app.example.com|3|is a URL"
  "app.example.com/ai|3|is a URL"
  "app_1.example.com|3|outside host-name rules"
  "app example.com|3|outside host-name rules"
  "bücher.example.com|3|outside ASCII"
  "app..example.com|3|empty label"
  "app.example.com.|3|empty label"
  ".app.example.com|3|empty label"
  "-app.example.com|3|begins or ends with a hyphen"
  "app.example-.com|3|begins or ends with a hyphen"
  "|3|is empty"
)
string(REPEAT "a" 64 long_label)
list(APPEND cases "${long_label}.example.com|3|longer than 63")
string(REPEAT "abcdefghi." 26 long_name)
list(APPEND cases "${long_name}com|3|longer than 253")

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 value)
  list(GET fields 1 least)
  list(LENGTH fields field_count)
  set(expected "")
  if(field_count GREATER 2)
    list(GET fields 2 expected)
  endif()
  wenk_host_name_problem("${value}" ${least} problem)
  if(expected STREQUAL "" AND NOT problem STREQUAL "")
    message(SEND_ERROR "\"${value}\" was refused: ${problem}")
  elseif(NOT expected STREQUAL "" AND NOT problem MATCHES "${expected}")
    message(SEND_ERROR "\"${value}\": expected a problem matching '${expected}', got '${problem}'")
  endif()
endforeach()

# The brand values: name | value | expected problem ("" for a good value).
set(brand_cases
  "APP_ID|com.quelm.dev|"
  "APP_ID|org.example.My_App-2|"
  "APP_ID|notes|not an application id"
  "APP_ID|com.2example.app|not an application id"
  "APP_ID|com..example|not an application id"
  "APP_ID|com.example.app.|not an application id"
  "APP_ID|com.exa mple|not an application id"
  "APP_NAME|WenkPlus|"
  "APP_NAME|Mes notes ✓|"
  "APP_NAME||is empty"
  "PACKAGE_NAME|wenkplus|"
  "PACKAGE_NAME|my-notes2|"
  "PACKAGE_NAME|Notes|not a package name"
  "PACKAGE_NAME|n|not a package name"
  "PACKAGE_NAME|-notes|not a package name"
  "PACKAGE_NAME|my notes|not a package name"
  "VERSION|0.0.0|"
  "VERSION|1.2.0+git20261216~rc1|"
  "VERSION|v1.2|not a version"
  "VERSION|1.2-3|not a version"
  "ICON|${SOURCE_DIR}/host/icons/wenk_tray_128.ico|"
  "ICON|${SOURCE_DIR}/host/icons/nothing.svg|is not a file"
  "ICON|${SOURCE_DIR}/host/icons|is not a file"
  "ICON|${SOURCE_DIR}/README.md|not a PNG, SVG or ICO"
)
foreach(case IN LISTS brand_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 value)
  list(LENGTH fields field_count)
  set(expected "")
  if(field_count GREATER 2)
    list(GET fields 2 expected)
  endif()
  wenk_brand_problem(${name} "${value}" problem)
  if(expected STREQUAL "" AND NOT problem STREQUAL "")
    message(SEND_ERROR "WENK_${name} \"${value}\" was refused: ${problem}")
  elseif(NOT expected STREQUAL "" AND NOT problem MATCHES "${expected}")
    message(SEND_ERROR "WENK_${name} \"${value}\": expected a problem matching '${expected}', got '${problem}'")
  endif()
endforeach()
wenk_brand_problem(APP_NAME "two\nlines" problem)
if(NOT problem MATCHES "line break")
  message(SEND_ERROR "a name with a line break was not refused: '${problem}'")
endif()

# The configure step itself stops on a bad value, before it looks for any library.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja -DWENK_SERVER2_HOST=App.Wenk-Two.example
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja -DWENK_PACKAGE_NAME=My-Notes
  RESULT_VARIABLE brand_status OUTPUT_VARIABLE out ERROR_VARIABLE brand_err)
file(REMOVE_RECURSE "${WORK_DIR}")
if(brand_status EQUAL 0)
  message(SEND_ERROR "configuring with an upper-case package name succeeded")
elseif(NOT brand_err MATCHES "WENK_PACKAGE_NAME \"My-Notes\" is not a package name"
       OR NOT brand_err MATCHES "-DWENK_PACKAGE_NAME=notes")
  message(SEND_ERROR "configure failed without naming the reason and the remedy:\n${brand_err}")
endif()
if(status EQUAL 0)
  message(SEND_ERROR "configuring with an upper-case server host succeeded")
elseif(NOT err MATCHES "WENK_SERVER2_HOST \"App.Wenk-Two.example\" has upper-case letters"
       OR NOT err MATCHES "-DWENK_SERVER2_HOST=app.example.com")
  message(SEND_ERROR "configure failed without naming the reason and the remedy:\n${err}")
endif()
