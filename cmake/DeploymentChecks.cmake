# Checks of the deployment values when configuring. A value that the bridge can never match
# (it compares lower-case host names without ports, and grants a server's parent domain) stops
# the configure step with the reason and what to write instead.

# Sets <out> to why <value> is not a usable host name of at least <min_labels> labels, or to ""
# when it is one.
function(wenk_host_name_problem value min_labels out)
  set(problem "")
  string(REGEX REPLACE "^.*\\." "" last_label "${value}")
  string(LENGTH "${value}" length)
  if(value STREQUAL "")
    set(problem "is empty")
  elseif(value MATCHES "://|/")
    set(problem "is a URL, not a host name")
  elseif(value MATCHES "^\\[" OR value MATCHES ":.*:")
    set(problem "is an IP address, and pages served from an IP address have no domain name to be admitted by")
  elseif(value MATCHES ":")
    string(CONCAT problem "carries a port, and the bridge compares host names without ports (the loader page "
                          "reaches servers 1 and 2 on port 80 and server 3 on port 443)")
  elseif(last_label MATCHES "^[0-9]+$" OR last_label MATCHES "^0[xX][0-9a-fA-F]*$")
    string(CONCAT problem "is an IP address (a name ending in a number is read as an IPv4 address), and pages "
                          "served from an IP address have no domain name to be admitted by")
  elseif(value MATCHES "[A-Z]")
    # Suggest the lower-case form only when it passes every other rule.
    string(TOLOWER "${value}" lower)
    wenk_host_name_problem("${lower}" ${min_labels} lower_problem)
    string(CONCAT problem "has upper-case letters, and page addresses are compared in lower case, so it would "
                          "never match")
    if(lower_problem STREQUAL "")
      string(APPEND problem "; write \"${lower}\"")
    else()
      string(APPEND problem "; it also ${lower_problem}")
    endif()
  elseif(NOT value MATCHES "^[ -~]+$")
    string(CONCAT problem "has characters outside ASCII; write the ASCII form of an internationalised name "
                          "(labels beginning with xn--)")
  elseif(NOT value MATCHES "^[a-z0-9.-]+$")
    set(problem "has characters outside host-name rules (only letters a-z, digits, hyphens and dots)")
  elseif(value MATCHES "^\\.|\\.\\.|\\.$")
    set(problem "has an empty label (a dot at the start, at the end or twice in a row)")
  elseif(length GREATER 253)
    set(problem "is longer than 253 characters")
  else()
    string(REPLACE "." ";" labels "${value}")
    list(LENGTH labels label_count)
    foreach(label IN LISTS labels)
      string(LENGTH "${label}" label_length)
      if(label_length GREATER 63)
        set(problem "has a label longer than 63 characters")
        break()
      elseif(label MATCHES "^-|-$")
        set(problem "has a label that begins or ends with a hyphen")
        break()
      endif()
    endforeach()
    if(problem STREQUAL "" AND label_count LESS min_labels)
      set(problem "has ${label_count} label(s) but needs at least ${min_labels}")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Sets <out> to why <value> of the brand value <name> (APP_ID, APP_NAME, PACKAGE_NAME, VERSION,
# ICON) cannot work, or to "" when it can.
function(wenk_brand_problem name value out)
  set(problem "")
  string(LENGTH "${value}" length)
  if(name STREQUAL "APP_ID")
    # The desktop's rules for application ids (they are also D-Bus names and desktop file names).
    if(NOT value MATCHES "^[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+$")
      string(CONCAT problem "is not an application id: two or more parts joined by dots, each of letters, "
                            "digits, _ and -, none beginning with a digit")
    elseif(length GREATER 255)
      set(problem "is longer than 255 characters")
    endif()
  elseif(name STREQUAL "APP_NAME")
    if(value STREQUAL "")
      set(problem "is empty")
    elseif(value MATCHES "[\n\r\t]")
      set(problem "has a line break or a tab, which a menu entry cannot show")
    endif()
  elseif(name STREQUAL "PACKAGE_NAME")
    # Debian's rule for package names; it is the binary's name too.
    if(NOT value MATCHES "^[a-z0-9][a-z0-9+.-]+$")
      string(CONCAT problem "is not a package name: at least two characters, lower-case letters, digits, "
                            "+, - and ., beginning with a letter or digit")
    endif()
  elseif(name STREQUAL "VERSION")
    if(NOT value MATCHES "^[0-9][A-Za-z0-9.+~]*$")
      string(CONCAT problem "is not a version: it begins with a digit and has only letters, digits, ., + "
                            "and ~")
    endif()
  elseif(name STREQUAL "ICON")
    string(TOLOWER "${value}" lower)
    if(NOT EXISTS "${value}" OR IS_DIRECTORY "${value}")
      set(problem "is not a file")
    elseif(NOT lower MATCHES "\\.(png|svg|ico)$")
      set(problem "is not a PNG, SVG or ICO file (by its name)")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Stops the configure step when a brand value cannot work.
function(wenk_check_brand_values)
  set(examples
    "APP_ID|com.example.Notes" "APP_NAME|Notes" "PACKAGE_NAME|notes" "VERSION|1.2.0" "ICON|/path/to/icon.svg")
  foreach(entry IN LISTS examples)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 example)
    wenk_brand_problem(${name} "${WENK_${name}}" problem)
    if(NOT problem STREQUAL "")
      message(FATAL_ERROR "WENK_${name} \"${WENK_${name}}\" ${problem}.\n"
                          "Write, for example, -DWENK_${name}=${example}")
    endif()
  endforeach()
endfunction()

# Stops the configure step when one of the four deployment values is unusable.
function(wenk_check_deployment_values)
  foreach(number 1 2 3)
    set(name WENK_SERVER${number}_HOST)
    wenk_host_name_problem("${${name}}" 3 problem)
    if(NOT problem STREQUAL "")
      message(FATAL_ERROR
        "${name} \"${${name}}\" ${problem}.\n"
        "A build with it could never admit its own server ${number} to the bridge: access is granted to "
        "pages whose lower-case host name equals it, and the HTTP scope to its parent domain (the name "
        "without its first label).\n"
        "Write a lower-case host name of three labels, without scheme, port or path, for example "
        "-D${name}=app.example.com")
    endif()
  endforeach()
  wenk_host_name_problem("${WENK_PRODUCT_NAME}" 2 problem)
  if(NOT problem STREQUAL "")
    message(FATAL_ERROR
      "WENK_PRODUCT_NAME \"${WENK_PRODUCT_NAME}\" ${problem}.\n"
      "The product name is a domain name: the documentation links of the access refusals point at it.\n"
      "Write a lower-case domain name, without scheme, port or path, for example "
      "-DWENK_PRODUCT_NAME=wenkplus.example.com")
  endif()
endfunction()
